/*
 * Plays a list of images for set numbers of frames, working out the current image from a clock
 * rather than by counting timer wake-ups, so late wake-ups do not add up. Starting builds a table
 * of start times and an origin, and the position is the clock minus that origin. A single-shot
 * timer aims at the next image change, where the tick reads the clock again, signals a new index
 * and re-arms the timer.
 */
#include "animatic_player.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

AnimaticPlayer::AnimaticPlayer(QObject *parent, Clock clock) : QObject(parent), _clock(std::move(clock))
{
    // The steady clock never jumps when the system time is changed, which would otherwise shift
    // the position.
    if (!_clock)
        _clock = [] {
            return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    _timer->setTimerType(Qt::PreciseTimer);
    connect(_timer, &QTimer::timeout, this, &AnimaticPlayer::tick);
    _position_timer = new QTimer(this);
    _position_timer->setInterval(POSITION_INTERVAL_MS);
    connect(_position_timer, &QTimer::timeout, this, [this] { emit position_changed(position_ns() / 1000000); });
}

namespace {

// Start of frame `frame` in nanoseconds, exact to the nanosecond (NTSC rates included).
qint64 frame_start_ns(qint64 frame, FrameRate rate)
{
    // With a denominator of 1001, the product would overflow 64 bits after about 9.2 million
    // frames.
    return qint64(__int128(frame) * rate.den * 1000000000 / rate.num);
}

} // namespace

void AnimaticPlayer::start(const QList<int> &frames, FrameRate fps, int from, qint64 offset_ns)
{
    _starts.clear();
    if (frames.isEmpty() || fps.num <= 0 || fps.den <= 0)
        return;
    _rate = fps;
    qint64 total_frames = 0;
    _starts.reserve(frames.size() + 1);
    for (int f : frames) {
        // Exact to the nanosecond from whole frames, so image k starts where its frame k starts.
        _starts << frame_start_ns(total_frames, fps);
        total_frames += std::max(1, f);
    }
    // One extra entry marks the end, so the last image also has a next start: 24 and 12 frames at
    // 24 fps give 0, 1 s and 1.5 s.
    _starts << frame_start_ns(total_frames, fps);
    _index = std::clamp(from, 0, int(frames.size()) - 1);
    const qint64 length = _starts[_index + 1] - _starts[_index];
    // The offset stops 1 ns short of the image's length, so playback begins inside the chosen
    // image.
    _origin = _clock() - _starts[_index] - std::clamp<qint64>(offset_ns, 0, std::max<qint64>(0, length - 1));
    _playing = true;
    _schedule();
    _position_timer->start();
    emit position_changed(position_ns() / 1000000);
}

void AnimaticPlayer::stop()
{
    if (!_playing)
        return;
    // Read before the flag is cleared, since afterwards the position is just the stored value.
    _stopped_at = position_ns();
    _playing = false;
    _timer->stop();
    _position_timer->stop();
    emit position_changed(_stopped_at / 1000000);
    emit stopped();
}

qint64 AnimaticPlayer::image_start_ns(int i) const
{
    return i >= 0 && i < _starts.size() ? _starts[i] : 0;
}

qint64 AnimaticPlayer::position_ns() const
{
    if (!_playing)
        return _stopped_at;
    const qint64 position = _clock() - _origin;
    return loop && total_ns() > 0 ? position % total_ns() : std::min(position, total_ns());
}

qint64 AnimaticPlayer::position_frame() const
{
    return qint64(__int128(position_ns()) * _rate.num / (__int128(_rate.den) * 1000000000));
}

qint64 AnimaticPlayer::offset_in_image_ns() const
{
    // After a loop wraps, the position can lie before the start of the old index until the next
    // tick, hence the floor of 0.
    return _starts.isEmpty() ? 0 : std::max<qint64>(0, position_ns() - image_start_ns(_index));
}

qint64 AnimaticPlayer::next_change_in_ns() const
{
    if (!_playing)
        return 0;
    return _origin + _starts[_index + 1] - _clock();
}

int AnimaticPlayer::_index_at(qint64 position) const
{
    // A position exactly on a start belongs to the image starting there; the clamp keeps the end
    // entry from counting as an image.
    const auto it = std::upper_bound(_starts.cbegin(), _starts.cend(), position);
    return std::clamp(int(it - _starts.cbegin()) - 1, 0, int(_starts.size()) - 2);
}

void AnimaticPlayer::tick()
{
    if (!_playing)
        return;
    qint64 position = _clock() - _origin;
    if (position >= total_ns()) {
        if (!loop) {
            _stopped_at = total_ns();
            _playing = false;
            _timer->stop();
            _position_timer->stop();
            emit position_changed(_stopped_at / 1000000);
            emit stopped();
            return;
        }
        // Whole laps move the origin, so the next lap is timed from the same clock.
        _origin += (position / total_ns()) * total_ns();
        position = _clock() - _origin;
    }
    const int index = _index_at(position);
    // After a long delay several images may have passed; only the one now due is signalled.
    if (index != _index) {
        _index = index;
        emit index_changed(index);
    }
    _schedule();
}

void AnimaticPlayer::_schedule()
{
    if (!_playing)
        return;
    // Round up: a wake-up just before the change would only schedule another.
    const qint64 wait = next_change_in_ns();
    _timer->start(int(std::max<qint64>(0, (wait + 999999) / 1000000)));
}
