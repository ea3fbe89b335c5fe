/*
 * Keeps decoded pictures in a list ordered by last use, with a hash from key to list position for
 * lookup. Inserts and hits go to the front; trimming takes from the back until the byte total fits
 * the budget. List, hash, per-path counts and byte total must agree, so single removals go through
 * `_erase`.
 */
#include "thumbnail_cache.h"

#include <cmath>

#include "picture_formats.h"

qint64 ThumbnailCache::view_of(const QString &path)
{
    // EXR pictures look different at every exposure: a picture kept at another one is another picture.
    if (picture_kind(path) != PictureKind::Exr)
        return 0;
    // The offset keeps ordinary negative exposures positive and apart from the 0 of other kinds:
    // -1.5 gives 99850.
    return std::lround(exr_exposure() * 100.0) + 100000;
}

ThumbnailCache::Key ThumbnailCache::_key(const QString &path, int size)
{
    // The unsigned cast stops a negative size from spreading its sign bits over the view.
    return Key(path, (view_of(path) << 32) | quint32(size));
}

ThumbnailCache::Kept ThumbnailCache::find(const QString &path, int size)
{
    const auto it = _index.constFind(_key(path, size));
    if (it == _index.constEnd())
        return {};
    // Splicing relinks the node without copying, so the iterator in `_index` stays valid.
    _entries.splice(_entries.begin(), _entries, *it);
    return {(*it)->image, (*it)->file_time};
}

void ThumbnailCache::insert(const QString &path, int size, const QImage &image, qint64 file_time)
{
    if (image.isNull())
        return;
    const Key key = _key(path, size);
    // The old picture goes before the budget check, so an oversized replacement leaves nothing
    // under this key.
    const auto old = _index.constFind(key);
    if (old != _index.constEnd())
        _erase(*old);
    // A picture larger than the whole budget would only push everything else out.
    if (image.sizeInBytes() > _budget)
        return;
    _entries.push_front(Entry{path, key.second, image, file_time});
    _index.insert(key, _entries.begin());
    ++_sizes_per_path[path];
    _bytes += image.sizeInBytes();
    _trim();
}

void ThumbnailCache::drop(const QString &path)
{
    if (!_sizes_per_path.contains(path))
        return;
    for (auto it = _entries.begin(); it != _entries.end();) {
        auto next = std::next(it);
        if (it->path == path)
            _erase(it);
        it = next;
    }
}

void ThumbnailCache::clear()
{
    _entries.clear();
    _index.clear();
    _sizes_per_path.clear();
    _bytes = 0;
}

void ThumbnailCache::set_budget(qint64 budget_bytes)
{
    _budget = budget_bytes;
    _trim();
}

void ThumbnailCache::_trim()
{
    while (_bytes > _budget && !_entries.empty())
        _erase(std::prev(_entries.end()));
}

// The node goes last, as the steps before still read it.
void ThumbnailCache::_erase(std::list<Entry>::iterator it)
{
    _bytes -= it->image.sizeInBytes();
    _index.remove(Key(it->path, it->size));   // `size` holds the whole key here
    auto count = _sizes_per_path.find(it->path);
    if (count != _sizes_per_path.end() && --*count <= 0)
        _sizes_per_path.erase(count);
    _entries.erase(it);
}
