/*
 * Keeps panel data by path in two independent classes. PanelStore holds the field records by
 * identity plus an index from path to identity; both hashes change together, and a generation
 * counter rises with each change so PanelField can tell that its cached map is stale. PanelIds
 * keeps one identity per path and place, with a reverse map to the holder, and new pairs enter
 * through _set, which keeps both directions one to one. A record's id counts up from 1, while a
 * panel's identity is drawn at random, so the two numbers are unrelated.
 */
#include "panel_record.h"

#include <algorithm>

#include <QRandomGenerator>
#include <QSet>

bool PanelRecord::operator==(const PanelRecord &other) const
{
    return id == other.id && path == other.path && note == other.note && color == other.color
           && duration_ms == other.duration_ms && extra == other.extra;
}

// The pointer leads into the hash, so it holds only until the next change of the store.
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
    // Counted before the caller writes, since the store cannot see a write through the returned
    // reference. Write at once: a map derived in between would pass as current.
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
    // A copy, because _erase destroys the stored record.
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
    // A blank record still empties its path, but is not stored.
    if (record.is_blank())
        return displaced;
    ++_generation;
    _records.insert(record.id, record);
    _ids.insert(record.path, record.id);
    // Keeps edit from reusing a restored identity: with _next_id at 3, putting back record 7 moves
    // it to 8.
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
    std::optional<PanelRecord> moving = take(from);
    // Taken here, because the put below finds the path already empty and its own result is
    // dropped.
    std::optional<PanelRecord> displaced = take(to);
    if (moving) {
        moving->path = to;
        put(*moving);
    }
    return displaced;
}

void PanelStore::clear()
{
    // _next_id is left alone, so records made later get identities not used before.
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

quint64 PanelIds::_new_id() const
{
    for (;;) {
        // The upper bound is exclusive and 0 is never drawn, as find returns 0 for no identity.
        const quint64 id = QRandomGenerator::global()->bounded(quint64(1), quint64(1) << 53);
        if (!_holders.contains(id))
            return id;
    }
}

void PanelIds::_set(PanelPlace place, const QString &path, quint64 id) const
{
    QHash<QString, quint64> &ids = _ids[int(place)];
    const auto old = ids.constFind(path);
    // Frees the path's old identity first, so setting the same one again finds no holder below.
    if (old != ids.cend())
        _holders.remove(*old);
    const auto holder = _holders.constFind(id);
    // The previous holder loses the identity; find then gives 0 for it, and of draws a new one.
    if (holder != _holders.cend())
        _ids[holder->first].remove(holder->second);
    ids.insert(path, id);
    _holders.insert(id, {int(place), path});
}

quint64 PanelIds::of(PanelPlace place, const QString &path) const
{
    const quint64 known = find(place, path);
    if (known)
        return known;
    const quint64 id = _new_id();
    _set(place, path, id);
    return id;
}

QHash<QString, quint64> PanelIds::ids_for(PanelPlace place, const QStringList &paths) const
{
    // A reference to the live map, so it shows what _set adds and a path listed twice gets one
    // identity.
    const QHash<QString, quint64> &ids = _ids[int(place)];
    for (const QString &path : paths) {
        if (!ids.contains(path))
            _set(place, path, _new_id());
    }
    return ids;
}

quint64 PanelIds::find(PanelPlace place, const QString &path) const
{
    return _ids[int(place)].value(path, 0);
}

void PanelIds::adopt(const QList<QPair<QString, quint64>> &grid, const QList<QPair<QString, quint64>> &stash)
{
    // Shared by both lists, so the grid wins: with a=5 and b=5 in the grid and c=5 in the stash, a
    // keeps 5 while b and c need others.
    QSet<quint64> seen;
    seen.reserve(grid.size() + stash.size());
    _holders.reserve(_holders.size() + grid.size() + stash.size());
    _ids[int(PanelPlace::Grid)].reserve(_ids[int(PanelPlace::Grid)].size() + grid.size());
    _ids[int(PanelPlace::Stash)].reserve(_ids[int(PanelPlace::Stash)].size() + stash.size());
    const auto take = [this, &seen](PanelPlace place, const QList<QPair<QString, quint64>> &panels) {
        for (const auto &panel : panels) {
            if (panel.second == 0 || seen.contains(panel.second)) {
                // Not the identity of a panel of this file: a panel of an earlier board keeps it.
                const quint64 old = find(place, panel.first);
                if (old == 0 || seen.contains(old))
                    _set(place, panel.first, _new_id());
                // Marks a kept or new identity as used, so a later entry carrying it cannot take
                // it away.
                seen.insert(find(place, panel.first));
                continue;
            }
            seen.insert(panel.second);
            _set(place, panel.first, panel.second);
        }
    };
    take(PanelPlace::Grid, grid);
    take(PanelPlace::Stash, stash);
}

void PanelIds::move(PanelPlace from, PanelPlace to, const QString &path)
{
    const quint64 id = find(from, path);
    if (id == 0 || from == to)
        return;
    _ids[int(from)].remove(path);
    _holders.remove(id);
    // An identity the path already had in the target place is dropped.
    _set(to, path, id);
}

void PanelIds::relink(const QString &from, const QString &to)
{
    if (from == to)
        return;
    for (const PanelPlace place : {PanelPlace::Grid, PanelPlace::Stash}) {
        const quint64 id = find(place, from);
        // Here, unlike in PanelStore::relink, the target keeps its own identity when the source
        // has none.
        if (id == 0)
            continue;
        _ids[int(place)].remove(from);
        _holders.remove(id);
        _set(place, to, id);
    }
}
