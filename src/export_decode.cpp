/*
 * Decodes images for the exports, either to check that they can be read or to make thumbnails, and
 * tries again when a file may still be arriving. Both jobs go through with_retries and differ in
 * the decode they hand it. SheetThumbnailBatch queues the thumbnail job on a pool a little ahead
 * of the caller, who collects results by index through one future per path. A stop flag shared
 * with the tasks turns decodes that have not begun into null images once the batch is gone.
 */
#include "export_decode.h"

#include "picture_address.h"
#include "picture_formats.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>

#include "utils_workers.h"

namespace {

bool usable(const QImage &image)
{
    return !image.isNull() && image.width() > 0 && image.height() > 0;
}

// The blocking loader's attempts around any decoder: at once, then up to `retries` more once the file
// has stood still for 0.2 seconds, with a 0.2-second pause after each.
template <typename Decode>
QImage with_retries(const QString &path, int retries, Decode decode_once)
{
    // Only regular files are opened: a named pipe would block the reader until a writer came.
    if (QFileInfo(picture_file(path)).isFile()) {
        QImage image = decode_once();
        if (usable(image))
            return image;
    }
    // With 3 retries, a file that never decodes costs up to 1.2 seconds of sleep; a missing or
    // empty one skips the first pause and costs 0.6.
    for (int attempt = 0; attempt < retries; ++attempt) {
        QFileInfo info(picture_file(path));
        if (info.isFile() && info.size() > 0) {
            const qint64 size = info.size();
            const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
            QThread::msleep(200);
            info.refresh();
            // A size or time that moved during the pause means the file is still being written, so
            // this round does not decode it.
            if (info.isFile() && info.size() == size && info.fileTime(QFileDevice::FileModificationTime) == modified) {
                QImage image = decode_once();
                if (usable(image))
                    return image;
            }
        }
        QThread::msleep(200);
    }
    return {};
}

} // namespace

bool image_is_readable(const QString &path, int retries)
{
    return usable(with_retries(path, retries, [&] { return decode_image_at_least(path, QSize(1, 1)); }));
}

QImage load_sheet_thumbnail(const QString &path, int thumb_sz, int retries, bool upscale)
{
    const QSize box(thumb_sz, thumb_sz);
    const QImage image = with_retries(path, retries, [&] {
        // A 4000 × 3000 picture in a box of 150 is drawn at 150 × 112, so at least 300 × 224 is
        // asked for.
        const QSize upright = picture_size(path, picture_kind(path));
        // Twice the drawn size, then one smooth scale: draws as a full decode would.
        const QSize min_size = upright.isValid() ? upright.scaled(box, Qt::KeepAspectRatio) * 2 : QSize(1, 1);
        return decode_image_at_least(path, min_size);
    });
    if (!usable(image))
        return {};
    if (!upscale && image.width() <= box.width() && image.height() <= box.height())
        return image;
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

SheetThumbnailBatch::SheetThumbnailBatch(QThreadPool *pool, const QStringList &paths, int box, bool upscale)
    : _pool(pool), _paths(paths), _box(box), _upscale(upscale), _ahead(std::max(2, 2 * pool->maxThreadCount())),
      _stop(std::make_shared<std::atomic_bool>(false))
{
    _results.resize(size_t(paths.size()));
    _start_until(_ahead);
}

// No wait is needed here: the tasks hold copies of their inputs and a share of the flag, never a
// pointer to the batch.
SheetThumbnailBatch::~SheetThumbnailBatch()
{
    _stop->store(true);
}

QImage SheetThumbnailBatch::take(int k)
{
    // With 4 pool threads _ahead is 8, so take(0) queues images 0 to 8. Take each k once, as get()
    // uses up its future.
    _start_until(k + 1 + _ahead);
    try {
        return _results[size_t(k)].get();
    } catch (const std::exception &) {
        return {};
    }
}

void SheetThumbnailBatch::_start_until(int end)
{
    for (end = std::min(end, int(_paths.size())); _started < end; ++_started) {
        const QString path = _paths[_started];
        const int box = _box;
        const bool upscale = _upscale;
        const auto stop = _stop;
        _results[size_t(_started)] = run_on_pool<QImage>(_pool, [path, box, upscale, stop] {
            return stop->load() ? QImage() : load_sheet_thumbnail(path, box, 3, upscale);
        });
    }
}
