#include "utils_workers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSemaphore>
#include <QThread>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "constants.h"
#include "decode_budget.h"
#include "jpeg_reader.h"
#include "picture_address.h"
#include "picture_formats.h"
#include "png_reader.h"
#include "tiff_reader.h"
#include "webp_reader.h"

int zoom_to_px(double pct)
{
    return std::max(1, int(std::floor(BASE_SIZE * pct / 100.0)));
}

QString resource_path(const QString &relative)
{
    // Beside the built binary first, then the installed data folder, then the source tree.
    QStringList roots;
    if (QCoreApplication::instance()) {
        const QString app_dir = QCoreApplication::applicationDirPath();
        roots << QDir(app_dir).filePath("resources")
              << QDir(app_dir).filePath("../share/tolvane");
    }
#ifdef TOLVANE_INSTALL_DATADIR
    roots << QStringLiteral(TOLVANE_INSTALL_DATADIR);
#endif
#ifdef TOLVANE_SOURCE_RESOURCES
    roots << QStringLiteral(TOLVANE_SOURCE_RESOURCES);
#endif
    for (const QString &root : roots) {
        const QString candidate = QDir(root).filePath(relative);
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return roots.isEmpty() ? relative : QDir(roots.first()).filePath(relative);
}

// --- decoding ---------------------------------------------------------------------------------------

QSize capped_size(const QSize &size, int max_side)
{
    if (max_side <= 0 || size.width() <= 0 || size.height() <= 0)
        return size;
    const double ratio = std::min({double(max_side) / size.width(), double(max_side) / size.height(), 1.0});
    // A very long, thin image would round one side to 0 and get no picture at all; keep it 1 pixel.
    const QSize box(std::max(1, int(size.width() * ratio)), std::max(1, int(size.height() * ratio)));
    QSize fitted = size.scaled(box, Qt::KeepAspectRatio);
    return QSize(std::max(1, fitted.width()), std::max(1, fitted.height()));
}

namespace {

enum class Fit { Full, Cap, AtLeast };

// Smallest k (of k/8) whose JPEG output still covers `need` on both sides.
int jpeg_scale_num(const QSize &stored, const QSize &need)
{
    for (int num = 1; num < 8; ++num) {
        if (qint64(stored.width()) * num / 8 >= need.width() && qint64(stored.height()) * num / 8 >= need.height())
            return num;
    }
    return 8;
}

QImage apply_transformation(QImage image, QImageIOHandler::Transformations t)
{
    // Same order as Qt's own automatic transform: mirror and flip, then the quarter turn.
    if (t == QImageIOHandler::TransformationNone)
        return image;
    if (t == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = std::move(image).mirrored(t & QImageIOHandler::TransformationMirror,
                                      t & QImageIOHandler::TransformationFlip);
    if (t & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// Pool tasks decode no more images at once than the machine has cores: more would only share the same
// cores while each holds a full decode buffer (tens of MB for a large photo).
int decode_slot_count()
{
    return std::clamp(QThread::idealThreadCount(), 1, 6);
}

QSemaphore &decode_slots()
{
    static QSemaphore semaphore(decode_slot_count());
    return semaphore;
}

// The size of the buffer a decode fills: the (scaled) picture at the depth its header announces, at
// least 32 bits a pixel since palette pictures are widened.
qint64 decode_bytes(const QImageReader &reader, const QSize &stored)
{
    const QSize size = reader.scaledSize().isValid() ? reader.scaledSize() : stored;
    if (!size.isValid() || size.isEmpty())
        return 0;
    const QImage::Format format = reader.imageFormat();
    const int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    return qint64(size.width()) * size.height() * std::max(4, bits / 8);
}

// The scale (k of k/8) for a JPEG thumbnail of final_size, stored orientation: the smallest of 1/8, 2/8
// and 4/8 that is still at least twice the final size (closer to it, the smooth scale that follows makes
// fine lines shimmer), else the full size. Only these, since the library has fast transforms for them
// alone: 3/8 decodes slower than 4/8.
int jpeg_thumbnail_num(const JpegReader &jpeg, const QSize &final_size)
{
    for (int num : {1, 2, 4}) {
        const QSize s = jpeg.scaled_size(num);
        if (s.width() >= final_size.width() * 2 && s.height() >= final_size.height() * 2)
            return num;
    }
    return 8;
}

template <typename F>
QImage read_within_limits(qint64 bytes, bool limit_concurrency, F read)
{
    const ByteBudget::Hold hold(decode_budget(), bytes);
    if (!limit_concurrency)
        return read();
    decode_slots().acquire();
    QImage image = read();
    decode_slots().release();
    return image;
}

// Decodes of more pixels than this are shrunk as their rows arrive.
constexpr qint64 STREAMED_PIXELS = 4'000'000;

// The capped thumbnail of a JPEG the JPEG library reads directly: decoded at a reduced scale, brought to
// the final size, then turned upright.
QImage decode_jpeg_capped(JpegReader &jpeg, int max_side, bool limit_concurrency)
{
    const QImageIOHandler::Transformations transform = jpeg.transformation();
    const bool quarter_turn = transform & QImageIOHandler::TransformationRotate90;
    const auto turned = [quarter_turn](const QSize &s) { return quarter_turn ? s.transposed() : s; };
    const QSize final_size = turned(capped_size(turned(jpeg.size()), max_side));
    const int num = jpeg_thumbnail_num(jpeg, final_size);
    // A large decode is averaged down to the final size row by row as it is decoded, so the picture at
    // num/8 (tens of MB) is never in memory whole; a small one is decoded whole and scaled, which is
    // faster for it.
    const QSize decoded = jpeg.scaled_size(num);
    const bool shrink = qint64(decoded.width()) * decoded.height() > STREAMED_PIXELS && decoded != final_size;
    const QSize held = shrink ? final_size : decoded;
    QImage image = read_within_limits(qint64(held.width()) * held.height() * 4, limit_concurrency,
                                      [&] { return shrink ? jpeg.read_shrunk(num, final_size) : jpeg.read(num); });
    if (image.isNull())
        return QImage();
    if (image.size() != final_size)
        image = image.scaled(final_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return apply_transformation(std::move(image), transform);
}

// Qt's limit on one image's bytes (the readers' max_bytes).
qint64 allocation_limit_bytes()
{
    const int limit_mb = QImageReader::allocationLimit();
    return limit_mb > 0 ? qint64(limit_mb) * 1024 * 1024 : std::numeric_limits<qint64>::max() / 2;
}

// A PNG whose header claims more pixels than the decode budget holds at 4 bytes each is unreadable: it is
// refused before any reader allocates for it.
bool png_too_large(const PngHeader &png)
{
    return qint64(png.size.width()) * png.size.height() * 4 > DECODE_BUDGET_BYTES;
}

// Brings a picture read at any size to the capped size; 16-bit pictures are scaled before they are
// brought to 8 bits per channel.
QImage to_capped(QImage image, int max_side)
{
    const QSize final_size = capped_size(image.size(), max_side);
    if (image.size() != final_size)
        image = image.scaled(final_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.depth() > 32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return image;
}

// The capped thumbnail of a PNG read by libspng; null when it cannot read the file.
QImage decode_png_capped(const QString &path, const PngHeader &png, int max_side, bool limit_concurrency)
{
    const QSize final_size = capped_size(png.size, max_side);
    QImage image = read_within_limits(png_read_bytes(png, final_size), limit_concurrency,
                                      [&] { return read_png(path, final_size, allocation_limit_bytes()); });
    return image.isNull() ? QImage() : to_capped(std::move(image), max_side);
}

// A TIFF whose first page has more pixels than the decode budget holds at 4 bytes each is unreadable, as
// for PNG files: refused before any reader allocates for it.
bool tiff_too_large(const TiffReader &tiff)
{
    return tiff.size().isValid() && qint64(tiff.size().width()) * tiff.size().height() * 4 > DECODE_BUDGET_BYTES;
}

// The capped thumbnail of a TIFF read by libtiff, upright: its rows shrunk at 16 bits as they are decoded,
// then brought to 8 bits. Null when the reader cannot read it.
QImage decode_tiff_capped(TiffReader &tiff, int max_side, bool limit_concurrency)
{
    const QImageIOHandler::Transformations transform = tiff.transformation();
    const bool quarter_turn = transform & QImageIOHandler::TransformationRotate90;
    const auto turned = [quarter_turn](const QSize &s) { return quarter_turn ? s.transposed() : s; };
    const QSize final_size = turned(capped_size(turned(tiff.size()), max_side));
    QImage image = read_within_limits(tiff.read_bytes(final_size), limit_concurrency,
                                      [&] { return tiff.read(final_size, allocation_limit_bytes()); });
    if (image.isNull())
        return QImage();
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return apply_transformation(std::move(image), transform);
}

// The capped thumbnail of a still WebP picture, scaled by libwebp as it decodes; null when the file is
// not one it reads (animations are left to QImageReader).
QImage decode_webp_capped(const QString &path, int max_side, bool limit_concurrency)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray head = file.read(64);
    file.close();
    WebpHeader webp;
    if (!parse_webp_header(reinterpret_cast<const uchar *>(head.constData()), head.size(), &webp) || webp.animated)
        return QImage();
    const QSize final_size = capped_size(webp.size, max_side);
    return read_within_limits(qint64(final_size.width()) * final_size.height() * 4, limit_concurrency,
                              [&] { return read_webp(path, final_size, allocation_limit_bytes()); });
}

// Formats with readers of their own (picture_formats): read whole, then brought to the size asked for.
QImage decode_other(const QString &path, PictureKind kind, Fit fit, int max_side, QSize min_size,
                    bool limit_concurrency)
{
    const QSize stored = picture_size(path, kind);
    if (!stored.isValid() || stored.isEmpty())
        return QImage();
    // Pages are drawn at the size they are needed; pictures are read at theirs.
    QSize box;
    if (fit == Fit::Cap)
        box = QSize(max_side, max_side);
    else if (fit == Fit::AtLeast && min_size.isValid() && !min_size.isEmpty())
        box = stored.scaled(min_size, Qt::KeepAspectRatioByExpanding);
    const int limit_mb = QImageReader::allocationLimit();
    const qint64 limit = limit_mb > 0 ? qint64(limit_mb) * 1024 * 1024 : std::numeric_limits<qint64>::max() / 2;
    const QSize read_size = kind == PictureKind::Pdf ? (box.isEmpty() ? stored * 2 : stored.scaled(box, Qt::KeepAspectRatio))
                                                     : stored;
    const qint64 bytes = qint64(read_size.width()) * read_size.height() * (kind == PictureKind::Pdf ? 4 : 8);
    if (bytes > limit)
        return QImage();
    // A page waits for its turn before it claims a decode slot and its share of the budget.
    std::optional<PdfTurn> turn;
    if (kind == PictureKind::Pdf)
        turn.emplace();
    QImage image = read_within_limits(bytes, limit_concurrency, [&] { return read_picture(path, kind, box, limit); });
    turn.reset();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return QImage();
    if (fit == Fit::Cap) {
        const QSize final_size = capped_size(image.size(), max_side);
        if (image.size() != final_size)
            image = image.scaled(final_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // 16-bit pictures keep their precision up to here, the scale to display size.
        if (image.depth() > 32 || image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_RGBA8888)
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    return image;
}

QImage decode(const QString &address, Fit fit, int max_side, QSize min_size, bool limit_concurrency)
{
    const PictureKind kind = picture_kind(address);
    if (kind != PictureKind::Qt)
        return QFileInfo(picture_file(address)).isFile() ? decode_other(address, kind, fit, max_side, min_size, limit_concurrency) : QImage();
    // A further use of a picture reads the picture's file.
    const QString path = picture_file(address);
    // Only regular files: the reader's open of a named pipe would wait for a writer forever.
    if (!QFileInfo(path).isFile())
        return QImage();
    if (fit == Fit::Cap) {
        JpegReader jpeg(path);
        if (jpeg.can_read())
            return decode_jpeg_capped(jpeg, max_side, limit_concurrency);
    }
    PngHeader png;
    const bool is_png = read_png_header(path, &png);
    if (is_png && png_too_large(png))
        return QImage();
    if (!is_png && tiff_reader_available()) {
        TiffReader tiff(path);
        if (tiff.status() != TiffReader::Status::NotTiff) {
            if (tiff_too_large(tiff) || tiff.stored_bytes() > allocation_limit_bytes())
                return QImage();
            // A TIFF that libtiff finds damaged (or too large to read) cannot be read: Qt's plug-in reads it
            // with the same library. The kinds this reader leaves aside go on to the plug-in.
            if (fit == Fit::Cap && tiff.status() != TiffReader::Status::Unsupported) {
                return tiff.status() == TiffReader::Status::Ok ? decode_tiff_capped(tiff, max_side, limit_concurrency)
                                                                : QImage();
            }
        }
    }
    if (fit == Fit::Cap) {
        // Files these readers cannot read go on to QImageReader, which reads them as before.
        QImage fast;
        if (is_png && png_reader_available())
            fast = decode_png_capped(path, png, max_side, limit_concurrency);
        else if (!is_png && webp_reader_available())
            fast = decode_webp_capped(path, max_side, limit_concurrency);
        if (!fast.isNull())
            return fast;
    }
    QImageReader reader(path);
    // The orientation is applied by hand after scaling, so only the small result is turned.
    reader.setAutoTransform(false);
    const QImageIOHandler::Transformations transform = reader.transformation();
    const bool quarter_turn = transform & QImageIOHandler::TransformationRotate90;
    const auto turned = [quarter_turn](const QSize &s) { return quarter_turn ? s.transposed() : s; };

    const QSize stored = reader.size();
    QSize final_size;   // stored orientation
    QSize need;         // smallest decode that keeps the quality, stored orientation
    if (stored.isValid() && !stored.isEmpty()) {
        if (fit == Fit::Cap) {
            final_size = turned(capped_size(turned(stored), max_side));
            // Below twice the final size the smooth scale visibly loses quality.
            need = final_size * 2;
        } else if (fit == Fit::AtLeast) {
            need = turned(min_size);
        }
        if (need.isValid() && !need.isEmpty() && reader.format() == "jpeg"
            && reader.supportsOption(QImageIOHandler::ScaledSize)) {
            const int num = jpeg_scale_num(stored, need);
            // libjpeg rounds its output up; asking for the rounded-down size keeps the decoder at k/8
            // (when a side does not divide evenly it then trims that one pixel).
            if (num < 8)
                reader.setScaledSize(QSize(int(qint64(stored.width()) * num / 8),
                                           int(qint64(stored.height()) * num / 8)));
        }
    }

    QImage image = read_within_limits(decode_bytes(reader, stored), limit_concurrency, [&] { return reader.read(); });
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return QImage();
    // Palette and 1-bit pictures in 32 bits: Qt's smooth scale of such formats dithers, which turns a
    // one-colour picture into noise wherever it is scaled later (cards, lightbox, sheets).
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB
        || image.format() == QImage::Format_Indexed8)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);

    if (fit == Fit::Cap) {
        if (final_size.isEmpty())
            final_size = turned(capped_size(turned(image.size()), max_side));
        if (image.size() != final_size)
            image = image.scaled(final_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A display copy needs no more than 8 bits per channel; it halves the memory of 16-bit files.
        if (image.depth() > 32)
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    return apply_transformation(std::move(image), transform);
}

// Size and modification time of a file, to see whether it is still being written.
struct FileStamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 mtime_ms = 0;
    bool operator==(const FileStamp &o) const { return exists == o.exists && size == o.size && mtime_ms == o.mtime_ms; }
};

FileStamp file_stamp(const QString &path)
{
    const QFileInfo info(picture_file(path));
    FileStamp stamp;
    stamp.exists = info.exists() && info.isFile();
    if (stamp.exists) {
        stamp.size = info.size();
        stamp.mtime_ms = info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
    }
    return stamp;
}

bool is_valid(const QImage &image)
{
    return !image.isNull() && image.width() > 0 && image.height() > 0;
}

} // namespace

void limit_allocator_heaps()
{
#ifdef __GLIBC__
    // One heap per core instead of one per decoding thread: each heap keeps its freed decode buffers
    // (tens of MB for a large photo) for the next picture, which is what keeps decoding fast, but six
    // of them kept six sets.
    mallopt(M_ARENA_MAX, std::clamp(QThread::idealThreadCount(), 1, 8));
#endif
}

QImage decode_image(const QString &path, int max_side)
{
    return decode(path, max_side > 0 ? Fit::Cap : Fit::Full, max_side, QSize(), false);
}

int decode_slots_in_use()
{
    return decode_slot_count() - decode_slots().available();
}

QImage decode_image_at_least(const QString &path, const QSize &min_size)
{
    return decode(path, Fit::AtLeast, 0, min_size, false);
}

QImage load_image_safely(const QString &path, int retries)
{
    if (picture_exists(path)) {
        QImage image = decode_image(path, 0);
        if (is_valid(image))
            return image;
    }
    for (int i = 0; i < retries; ++i) {
        const FileStamp before = file_stamp(path);
        if (before.exists && before.size > 0) {
            QThread::msleep(200);
            if (file_stamp(path) == before) {
                QImage image = decode_image(path, 0);
                if (is_valid(image))
                    return image;
            }
        }
        QThread::msleep(200);
    }
    return QImage();
}

// --- thumbnail loading task -------------------------------------------------------------------------

ImageLoadWorker::ImageLoadWorker(const QString &p, int s, WorkerSignals *signals_object, int r, QThreadPool *pool)
    : path(p), size(s), signals_(signals_object), retries(r), _pool(pool ? pool : QThreadPool::globalInstance())
{
    setAutoDelete(true);
}

ImageLoadWorker::~ImageLoadWorker()
{
    // Posted after any queued result of this task, so the result is delivered before the object goes.
    if (signals_)
        signals_->deleteLater();
}

namespace {

// One load as it goes through its steps. The decode starts at once, while the file settles; its picture
// is kept only when the file's size and time read before the decode, after it and at least
// SETTLE_WAIT_MS after the first read all agree, so no picture of a file that changed within that time
// is ever shown. The rest of the wait holds no pool thread: a timer in the carrier's thread starts the
// last read on the pool when the wait is over, so every waiting load waits at once and the decoders are
// kept for decoding.
struct SettlingLoad
{
    QString path;
    WorkerSignals *signals_ = nullptr;
    CancelFlag cancelled;
    QPointer<QThreadPool> pool;   // read in the carrier's thread only
    int retries = 4;
    int attempt = 0;
    FileStamp before;
    QImage image;                 // decoded in this attempt, not yet known to be settled
    QElapsedTimer waiting;

    ~SettlingLoad()
    {
        // A step still queued when the application ends is dropped with the event that carried it, while
        // Qt holds the event queue's lock: posting the carrier's deletion then would wait on that lock.
        if (signals_ && !QCoreApplication::closingDown())
            signals_->deleteLater();
    }
};

using Step = void (*)(const std::shared_ptr<SettlingLoad> &);

// The pool of the steps that only read a file's size and time, beside a loading pool (and going with
// it): they never wait for a decoder, which may be busy for a tenth of a second with a large picture, so a
// picture decoded already is delivered as soon as its wait is over. Made in the GUI thread.
QThreadPool *looks_beside(QThreadPool *pool)
{
    static const QString name = QStringLiteral("tolvane_settle_looks");
    if (auto *looks = pool->findChild<QThreadPool *>(name, Qt::FindDirectChildrenOnly))
        return looks;
    auto *looks = new QThreadPool(pool);
    looks->setObjectName(name);
    looks->setMaxThreadCount(2);
    return looks;
}

// Runs `step` on the pool once SETTLE_WAIT_MS have passed since load->waiting was started; a step that
// only reads the file's size and time (`quick`) on the pool of such steps.
void after_wait(const std::shared_ptr<SettlingLoad> &load, Step step, bool quick = false)
{
    WorkerSignals *carrier = load->signals_;
    QMetaObject::invokeMethod(
        carrier,
        [load, step, carrier, quick] {
            const int left = int(std::max<qint64>(0, SETTLE_WAIT_MS - load->waiting.elapsed()));
            QTimer::singleShot(left, Qt::PreciseTimer, carrier, [load, step, quick] {
                if (load->cancelled->load() || !load->pool)
                    return;
                QThreadPool *pool = quick ? looks_beside(load->pool) : load->pool.data();
                pool->start([load, step] { step(load); });
            });
        },
        Qt::QueuedConnection);
}

void look_at_file(const std::shared_ptr<SettlingLoad> &load);

// The attempt failed or the file had not settled: the next one after a wait, or the end.
void next_attempt(const std::shared_ptr<SettlingLoad> &load)
{
    load->image = QImage();
    if (load->cancelled->load())
        return;
    if (load->attempt < load->retries) {
        ++load->attempt;
        load->waiting.start();
        after_wait(load, look_at_file);
        return;
    }
    emit load->signals_->failed(load->path);
}

// The attempt's last read, at least SETTLE_WAIT_MS after its first (`now`): the picture is delivered
// only when the file is as it was before the decode.
void end_attempt(const std::shared_ptr<SettlingLoad> &load, const FileStamp &now)
{
    if (load->cancelled->load())
        return;
    if (now == load->before && is_valid(load->image)) {
        emit load->signals_->finished(load->path, std::exchange(load->image, QImage()));
        return;
    }
    next_attempt(load);
}

void read_after_wait(const std::shared_ptr<SettlingLoad> &load)
{
    // A timer may fire a moment early; the read is never less than the wait after the first.
    const qint64 early = SETTLE_WAIT_MS - load->waiting.elapsed();
    if (early > 0)
        QThread::msleep(quint64(early));
    end_attempt(load, file_stamp(load->path));
}

// The decode, during the wait that began at the first look.
void decode_while_settling(const std::shared_ptr<SettlingLoad> &load)
{
    if (load->cancelled->load())
        return;
    load->image = decode(load->path, Fit::Cap, MAX_QUALITY_SIZE, QSize(), true);
    if (load->cancelled->load())
        return;
    const FileStamp after = file_stamp(load->path);
    // Written to while it was read: this attempt has not settled.
    if (!(after == load->before)) {
        next_attempt(load);
        return;
    }
    // A decode that took the whole wait was itself read at its end.
    if (load->waiting.elapsed() >= SETTLE_WAIT_MS)
        end_attempt(load, after);
    else
        after_wait(load, read_after_wait, true);
}

void look_at_file(const std::shared_ptr<SettlingLoad> &load)
{
    if (load->cancelled->load())
        return;
    load->before = file_stamp(load->path);
    if (!load->before.exists || load->before.size <= 0) {
        next_attempt(load);
        return;
    }
    load->waiting.start();
    // The decode waits in the pool behind the first looks of the loads asked for with this one: each of
    // them starts its wait at once, not when a decoder is free. The pool outlives the steps it runs.
    if (QThreadPool *pool = load->pool.data())
        pool->start([load] { decode_while_settling(load); });
    else
        decode_while_settling(load);
}

} // namespace

void ImageLoadWorker::run()
{
    if (cancelled->load() || !signals_)
        return;
    auto load = std::make_shared<SettlingLoad>();
    load->path = path;
    load->signals_ = std::exchange(signals_, nullptr);
    load->cancelled = cancelled;
    load->pool = _pool;
    load->retries = retries;
    look_at_file(load);
}
