#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <list>

// Pictures the grid has shown, at the size they were shown, so a card that comes back into view shows its
// picture at once instead of decoding the file again. Least recently used pictures leave first once the
// kept pictures pass the byte budget. Keyed by path, card size and view (the exposure of EXR files),
// each with the file time it was read
// at, which the card checks (off the GUI thread) whenever it shows a kept picture; the window also drops a
// path whose file changes on disk. GUI thread only.
class ThumbnailCache
{
public:
    explicit ThumbnailCache(qint64 budget_bytes = DEFAULT_BUDGET) : _budget(budget_bytes) {}

    static constexpr qint64 DEFAULT_BUDGET = 64LL * 1024 * 1024;

    struct Kept
    {
        QImage image;          // null when nothing is kept
        qint64 file_time = -1; // the file's modification time (ms since the epoch) when it was read
    };
    // The picture kept for `path` at card size `size`; a hit becomes the most recent.
    Kept find(const QString &path, int size);
    // Keeps `image` (a null image is ignored), replacing an older one for the same key, then trims.
    void insert(const QString &path, int size, const QImage &image, qint64 file_time);
    // Forgets every picture of `path` (all sizes).
    void drop(const QString &path);
    void clear();

    qint64 bytes() const { return _bytes; }
    qint64 budget() const { return _budget; }
    void set_budget(qint64 budget_bytes);
    int count() const { return int(_entries.size()); }

    // What besides the path and size tells kept pictures apart: for EXR files the exposure they were
    // shown with (picture_formats), 0 for all others.
    static qint64 view_of(const QString &path);

private:
    struct Entry
    {
        QString path;
        qint64 size = 0;   // the card size and the view, as in the key
        QImage image;
        qint64 file_time = -1;
    };
    using Key = QPair<QString, qint64>;
    static Key _key(const QString &path, int size);
    void _trim();
    void _erase(std::list<Entry>::iterator it);

    qint64 _budget;
    qint64 _bytes = 0;
    std::list<Entry> _entries;   // most recent first
    QHash<Key, std::list<Entry>::iterator> _index;
    QHash<QString, int> _sizes_per_path;   // how many entries each path has
};
