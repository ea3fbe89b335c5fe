#pragma once

// Decoding for the exports, run on a pool beside the GUI thread: the check that an image is readable
// before it is copied, and the thumbnails drawn on sheet pages.

#include <QImage>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <QStringList>

// True when the file decodes to an image with both sides above 0, with the waits and retries of the
// blocking loader. A JPEG is decoded at an eighth of its size: the whole compressed stream is still read
// and checked, but most of the work of a full decode is skipped.
bool image_is_readable(const QString &path, int retries = 3);

// The image, upright, fitted into thumb_sz × thumb_sz (aspect kept, smooth scaling), with the loader's
// retries; null when it does not decode. A JPEG is decoded at the smallest scale that still gives at
// least twice the drawn size, which draws as a full decode would at a fraction of its cost.
// With `upscale` false a smaller image keeps its own size (print pages gain nothing from enlarging it).
QImage load_sheet_thumbnail(const QString &path, int thumb_sz, int retries = 3, bool upscale = true);

// Runs `work` on `pool` and hands back its future. A task the pool drops before running it leaves a
// broken promise, which get() reports by throwing.
template <typename T>
std::future<T> run_on_pool(QThreadPool *pool, std::function<T()> work)
{
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    std::future<T> result = task->get_future();
    pool->start([task] { (*task)(); });
    return result;
}

// The thumbnails of one page, decoded on `pool` while the GUI thread measures and paints. Only a few run
// ahead of the one being taken, so a page of hundreds holds a few pictures at a time, not all of them.
// Dropping the batch stops the decodes that have not begun.
class SheetThumbnailBatch
{
public:
    // Each image is fitted into box × box (see load_sheet_thumbnail for `upscale`).
    SheetThumbnailBatch(QThreadPool *pool, const QStringList &paths, int box, bool upscale = true);
    ~SheetThumbnailBatch();
    SheetThumbnailBatch(const SheetThumbnailBatch &) = delete;
    SheetThumbnailBatch &operator=(const SheetThumbnailBatch &) = delete;

    // Waits for image k; null when it could not be read.
    QImage take(int k);

private:
    void _start_until(int end);

    QThreadPool *_pool;
    QStringList _paths;
    int _box;
    bool _upscale;
    int _ahead;
    int _started = 0;
    std::shared_ptr<std::atomic_bool> _stop;
    std::vector<std::future<QImage>> _results;
};
