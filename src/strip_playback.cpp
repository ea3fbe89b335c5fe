/*
 * Decodes pictures on a small thread pool and moves a playhead along a clock, asking for the
 * pictures just ahead of it. A request goes through _ask() to a worker, and the result comes back
 * as a queued call on the application's thread, where the cache and the pending and failed sets
 * change without a lock. Playback keeps an origin, a frame with its clock reading, and tick()
 * works out the playhead from it, so late ticks add no drift. A change of speed or clock during
 * playback has to set a new origin.
 */
#include "strip_playback.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "strip_transport.h"
#include "timeline_layout.h"
#include "utils_workers.h"

// --- reading ahead ----------------------------------------------------------------------------------------

StripPrefetch::StripPrefetch(int max_side, QObject *parent) : QObject(parent), _max_side(max_side)
{
    // Some 48 MB: dozens of pictures at preview size.
    _cache.setMaxCost(48 * 1024 * 1024);
    _pool.setMaxThreadCount(2);
    _pool.setExpiryTimeout(5000);
}

// The flag makes a job that starts late return at once, clear() drops the queued ones, and
// waitForDone() blocks until running decodes end.
StripPrefetch::~StripPrefetch()
{
    *_alive = false;
    _pool.clear();
    _pool.waitForDone();
}

void StripPrefetch::set_paths(const QStringList &paths)
{
    if (paths == _paths)
        return;
    _paths = paths;
    // Files that could not be read are tried again once the sequence changed (a file may have come).
    _failed.clear();
}

QImage StripPrefetch::picture(int index)
{
    const QString path = _paths.value(index);
    if (path.isEmpty())
        return QImage();
    // The cache owns the image and may drop it on a later insert, so the caller gets a copy, which
    // shares the pixels.
    if (const QImage *kept = _cache.object(path))
        return *kept;
    _ask(path);
    return QImage();
}

void StripPrefetch::look_ahead(const QList<int> &indices)
{
    for (int index : indices) {
        if (_pending.size() >= MAX_PENDING)
            break;
        const QString path = _paths.value(index);
        if (!path.isEmpty() && !_cache.contains(path))
            _ask(path);
    }
}

void StripPrefetch::_ask(const QString &path)
{
    // A file used by several blocks is read once. A request refused for lack of room is not
    // remembered, so the caller has to ask again.
    if (_pending.contains(path) || _failed.contains(path) || _pending.size() >= MAX_PENDING)
        return;
    _pending.insert(path);
    const QPointer<StripPrefetch> self(this);
    const int side = _max_side;
    const std::shared_ptr<std::atomic_bool> alive = _alive;
    _pool.start([self, path, side, alive] {
        if (!*alive)
            return;
        QImage image = decode_image(path, side);
        if (!image.isNull())
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Posted to qApp because the worker must not touch this object, which may be going away;
        // self is tested on the application's thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, path, image] {
                if (!self)
                    return;
                self->_pending.remove(path);
                if (image.isNull()) {
                    self->_failed.insert(path);
                    return;
                }
                // The cost is in bytes: a 640 by 360 picture takes 921600, so 54 of them fit.
                self->_cache.insert(path, new QImage(image), int(std::max<qint64>(1, image.sizeInBytes())));
                emit self->ready(path);
            },
            Qt::QueuedConnection);
    });
}

// --- playback ---------------------------------------------------------------------------------------------

StripPlayback::StripPlayback(QObject *parent, Clock clock) : QObject(parent)
{
    set_clock(std::move(clock));
    _timer = new QTimer(this);
    _timer->setTimerType(Qt::PreciseTimer);
    _timer->setInterval(TICK_MS);
    connect(_timer, &QTimer::timeout, this, &StripPlayback::tick);
}

void StripPlayback::set_clock(Clock clock)
{
    _clock = std::move(clock);
    if (!_clock)
        _clock = [] {
            return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    // Readings of two different clocks cannot be subtracted, so playback goes on from the current
    // frame with a fresh reading.
    if (_speed != 0) {
        _origin_frame = _frame;
        _origin_clock = _clock();
    }
}

void StripPlayback::start(qint64 from_frame, int speed, const QList<qint64> &starts, FrameRate rate)
{
    _starts = starts;
    _rate = rate;
    const qint64 end = _starts.isEmpty() ? 0 : _starts.last();
    _frame = std::clamp<qint64>(from_frame, 0, end);
    _looked_from = -2;
    // Cleared first so that set_speed() does not tick with the old origin against the new starts.
    _speed = 0;
    set_speed(speed);
}

void StripPlayback::set_speed(int speed)
{
    speed = std::clamp(speed, -STRIP_MAX_SPEED, STRIP_MAX_SPEED);
    if (speed == 0) {
        stop();
        return;
    }
    // Counts the time since the last tick at the old speed; the new origin below would otherwise
    // lose it.
    if (_speed != 0)
        tick();
    _speed = speed;
    _origin_frame = _frame;
    _origin_clock = _clock();
    _looked_from = -2;
    _look_ahead();
    _timer->start();
}

void StripPlayback::stop()
{
    if (_speed == 0)
        return;
    // Set before the signal, so a slot sees playback as over and a second stop() emits nothing.
    _speed = 0;
    _timer->stop();
    emit stopped(_frame);
}

void StripPlayback::tick()
{
    if (_speed == 0)
        return;
    const qint64 end = _starts.isEmpty() ? 0 : _starts.last();
    const qint64 f = std::clamp<qint64>(playback_frame(_origin_frame, _speed, _clock() - _origin_clock, _rate), 0, end);
    if (f != _frame) {
        const qint64 moved = std::abs(f - _frame);
        // At 1× a step from 10 to 13 counts 2 skipped frames; at higher speeds gaps are normal.
        if (std::abs(_speed) == 1 && moved > 1)
            dropped_frames += int(moved - 1);
        _frame = f;
        ++shown_frames;
        const int index = block_at(_starts, f);
        if (pictures && index >= 0 && pictures->picture(index).isNull())
            ++dropped_frames;
        _look_ahead();
        emit frame_changed(f);
    }
    // If a slot stopped playback during the signal, the speed is 0 and neither test holds.
    if ((_speed > 0 && f >= end) || (_speed < 0 && f <= 0))
        stop();
}

void StripPlayback::_look_ahead()
{
    if (!pictures)
        return;
    const int index = block_at(_starts, _frame);
    if (index < 0 || index == _looked_from)
        return;
    _looked_from = index;
    // The blocks the next few seconds of playback pass, in the direction it runs.
    const qint64 span = frames_for_ms(LOOK_AHEAD_MS, _rate) * std::abs(_speed);
    QList<int> ahead;
    const int step = _speed < 0 ? -1 : 1;
    for (int i = index; i >= 0 && i + 1 < _starts.size(); i += step) {
        // The current block stays in even if it began before the span: at frame 200 of a block
        // starting at 0, the span at 25 fps and 1× is 75.
        if (std::abs(_starts[i] - _frame) > span && i != index)
            break;
        ahead << i;
    }
    pictures->look_ahead(ahead);
}
