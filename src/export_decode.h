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

// True when the file decodes to an image with both sides above 0, with the waits and retries of the
// blocking loader. A JPEG is decoded at an eighth of its size: the whole compressed stream is still read
// and checked, but most of the work of a full decode is skipped.
bool image_is_readable(const QString &path, int retries = 3);

// The image, upright, fitted into thumb_sz × thumb_sz (aspect kept, smooth scaling), with the loader's
// retries; null when it does not decode. A JPEG is decoded at the smallest scale that still gives at
// least twice the drawn size, which draws as a full decode would at a fraction of its cost.
QImage load_sheet_thumbnail(const QString &path, int thumb_sz, int retries = 3);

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
