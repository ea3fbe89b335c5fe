#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <memory>

// Card image size in pixels for a zoom percentage: max(1, int(BASE_SIZE * pct / 100)).
int zoom_to_px(double pct);

// Absolute path of a resource file (icons) in the program's resource folder.
QString resource_path(const QString &relative);

// --- decoding ---------------------------------------------------------------------------------------

// The longest side of a delivered thumbnail.
constexpr int MAX_QUALITY_SIZE = 1200;

// The size an image of `size` is delivered at when capped at max_side on both sides: with
// ratio = min(max_side / w, max_side / h, 1), int(w * ratio) × int(h * ratio), then fitted into that
// box keeping the aspect ratio as QImage::scaled does. A side never drops below 1 pixel.
// A max_side of 0 or less means no cap.
QSize capped_size(const QSize &size, int max_side);

// Decodes an image file for display.
// - The result is upright: the file's own orientation (EXIF) is applied.
// - max_side > 0: the result has exactly capped_size(upright size, max_side) and equals, within
//   rounding, a full decode followed by a smooth scale to that size. JPEGs are decoded directly at a
//   reduced scale (k/8) that is still at least twice that size, so the quality of the smooth scale is kept
//   while most of the decoding work and memory is skipped.
// - max_side <= 0: the full image.
// - With max_side > 0, images with more than 8 bits per channel come back as 8-bit RGB32 or ARGB32.
// Returns a null image when the file is missing, unreadable, corrupt or larger than Qt's allocation limit.
// Thread-safe; never touches widgets.
QImage decode_image(const QString &path, int max_side);

// Keeps the C library to one heap per core. Each heap keeps the freed decode buffer of the last picture
// for the next one (which keeps decoding fast); one heap per decoding thread kept hundreds of megabytes
// of them after a scroll through large photos. Called once, before decoding.
void limit_allocator_heaps();

// Decodes at the smallest scale the format decodes directly (JPEG: k/8) whose result still covers
// min_size in both directions (min_size is in upright orientation), without any further scaling: callers
// scale it themselves. Formats without scaled decoding, and images smaller than min_size, come back at
// full size. Upright like decode_image; null when the file cannot be decoded.
QImage decode_image_at_least(const QString &path, const QSize &min_size);

// How many thumbnail decodes hold one of the decode slots (as many as the machine has cores, at most 6)
// right now.
int decode_slots_in_use();

// Blocking load for the export loops, in the calling thread: a valid full-size image or a null one. A
// file that is still being written is given `retries` further chances, 0.2 s apart.
QImage load_image_safely(const QString &path, int retries = 3);

// --- thumbnail loading task -------------------------------------------------------------------------

// Carries one load's result to the GUI thread. Made per request by the card in the GUI thread; the task
// deletes it (deleteLater) when it ends, which is after its queued result has been posted, so the object
// outlives the delivery of that result.
class WorkerSignals : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void finished(const QString &path, const QImage &image);
    // The file could not be decoded in any attempt (missing, empty, corrupt, not an image).
    void failed(const QString &path);
};

// The cancel flag shared by a card and its task, so setting it stays safe after the pool has deleted the
// task.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// How long a file's size and time must stay unchanged before its picture is shown.
constexpr int SETTLE_WAIT_MS = 300;

// One thumbnail load, started once on a pool thread (the pool deletes it): decodes the file capped at
// MAX_QUALITY_SIZE and emits `finished` once the file has settled, or `failed` when no attempt gave a
// picture; a cancelled load emits nothing. Touches no other state.
// The decode starts at once, during the settle wait, and its picture is kept only when the file's size and
// time read before the decode, after it and at least SETTLE_WAIT_MS after the first read are all equal;
// otherwise the attempt has not settled and the next one follows after a wait. The rest of the wait holds
// no pool thread: a timer in the carrier's thread (which needs a running event loop) starts the last read
// on `pool` when the wait is over. The carrier is released when the last step ends.
class ImageLoadWorker : public QRunnable
{
public:
    // pool: where the steps after a wait run (the global pool when null).
    ImageLoadWorker(const QString &path, int size, WorkerSignals *signals_object, int retries = 4,
                    QThreadPool *pool = nullptr);
    ~ImageLoadWorker() override;

    void run() override;
    void cancel() { cancelled->store(true); }

    QString path;
    int size = 0;                          // the requesting card's size: sets the delivered size
    WorkerSignals *signals_ = nullptr;     // "signals" is a Qt keyword
    CancelFlag cancelled = std::make_shared<std::atomic<bool>>(false);
    int retries = 4;                       // retries after the first attempt

private:
    QPointer<QThreadPool> _pool;
};
