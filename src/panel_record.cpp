/*
 * Keeps panel records in two hashes that change together: path to identity, and identity to
 * record. Lookups go through both, and removals end in _erase, which keeps them in step. Moving or
 * restoring a record is built from take and put, so the identity survives a change of path. Each
 * change raises the generation, which tells PanelField that its cached map is stale.
 */
#include "panel_record.h"

#include <algorithm>

bool PanelRecord::operator==(const PanelRecord &other) const
{
    return id == other.id && path == other.path && note == other.note && color == other.color
           && duration_ms == other.duration_ms && extra == other.extra;
}

const PanelRecord *PanelStore::find(const QString &path) const
{
    const auto id = _ids.constFind(path);
    if (id == _ids.cend())
        return nullptr;
    const auto record = _records.constFind(*id);
    return record == _records.cend() ? nullptr : &*record;
}

std::optional<PanelRecord> PanelStore::record(const QString &path) const
{
    const PanelRecord *found = find(path);
    return found ? std::optional<PanelRecord>(*found) : std::nullopt;
}

PanelRecord &PanelStore::edit(const QString &path)
{
    // Raised even for an existing record, because the caller gets a reference to write through and
    // the store cannot see that write. Use the reference at once: a later insertion or removal may
    // invalidate it.
    ++_generation;
    const auto id = _ids.constFind(path);
    if (id != _ids.cend())
        return _records[*id];
    PanelRecord record;
    record.id = _next_id++;
    record.path = path;
    _ids.insert(path, record.id);
    return _records.insert(record.id, record).value();
}

void PanelStore::drop_if_blank(const QString &path)
{
    const PanelRecord *record = find(path);
    if (record && record->is_blank())
        _erase(record->id);
}

std::optional<PanelRecord> PanelStore::take(const QString &path)
{
    std::optional<PanelRecord> taken = record(path);
    if (taken)
        _erase(taken->id);
    return taken;
}

std::optional<PanelRecord> PanelStore::put(const PanelRecord &record)
{
    std::optional<PanelRecord> displaced = take(record.path);
    // The same record elsewhere (it was moved since it was copied) comes back to this path.
    if (_records.contains(record.id))
        _erase(record.id);
    if (record.is_blank())
        return displaced;
    ++_generation;
    _records.insert(record.id, record);
    _ids.insert(record.path, record.id);
    // Keeps new identities above the one put back: with 5 as the next and record 7 returning, the
    // next becomes 8.
    _next_id = std::max(_next_id, record.id + 1);
    return displaced;
}

void PanelStore::restore(const QString &path, const std::optional<PanelRecord> &record)
{
    if (record && record->path == path)
        put(*record);
    else
        take(path);
}

std::optional<PanelRecord> PanelStore::relink(const QString &from, const QString &to)
{
    if (from == to)
        return std::nullopt;
    // Both records are taken out before the path changes, so put finds `to` free and its result
    // can be ignored.
    std::optional<PanelRecord> moving = take(from);
    std::optional<PanelRecord> displaced = take(to);
    if (moving) {
        moving->path = to;
        put(*moving);
    }
    return displaced;
}

void PanelStore::clear()
{
    ++_generation;
    _records.clear();
    _ids.clear();
}

void PanelStore::_erase(quint64 id)
{
    const auto record = _records.constFind(id);
    if (record == _records.cend())
        return;
    ++_generation;
    // Only the path's own identity is dropped: a path held since by another record keeps it.
    if (_ids.value(record->path) == id)
        _ids.remove(record->path);
    _records.erase(record);
}
