#include "av_clock.h"

#include <algorithm>
#include <cmath>

namespace {

// How much of a reading's error is taken at once; the rest is left to the next readings, which
// averages their jitter away.
constexpr double PULL = 0.08;
// How fast the rate estimate follows a steady error, per reading.
constexpr double RATE_PULL = 0.02;
// The sound clock is never taken to run more than 2 % off the monotonic clock.
constexpr double MAX_RATE_OFF = 0.02;

} // namespace

void AvClock::start(qint64 position_ns, qint64 now_ns)
{
    _start_ns = position_ns;
    _anchor_now = now_ns;
    _anchor_pos = position_ns;
    _last_taken = -1;
    _last_latency = -1;
    _last_reading_now = now_ns;
    _readings = 0;
    _waiting = false;
    _floor = position_ns;
    // The rate estimate of the device is kept: the next playback runs on the same device.
}

qint64 AvClock::_raw(qint64 now_ns) const
{
    if (_waiting)
        return _anchor_pos;
    return _anchor_pos + qint64(std::llround(double(now_ns - _anchor_now) * _rate));
}

qint64 AvClock::position_ns(qint64 now_ns) const
{
    _floor = std::max(_floor, _raw(now_ns));
    return _floor;
}

void AvClock::audio_reading(qint64 now_ns, qint64 taken_ns, qint64 latency_ns)
{
    if (taken_ns == _last_taken && latency_ns == _last_latency)
        return;
    _last_taken = taken_ns;
    _last_latency = latency_ns;
    const qint64 heard = taken_ns - std::max<qint64>(0, latency_ns);
    if (heard <= 0) {
        // The device has the first sound but plays none of it yet: the pictures wait at the start.
        if (_readings == 0) {
            _waiting = true;
            _anchor_pos = std::max(_floor, _start_ns);
            _anchor_now = now_ns;
        }
        return;
    }
    const qint64 measured = _start_ns + heard;
    const qint64 predicted = _raw(now_ns);
    const qint64 error = measured - predicted;
    const qint64 since = now_ns - _last_reading_now;
    _last_reading_now = now_ns;
    if (_waiting || _readings == 0 || std::abs(error) > RESYNC_NS) {
        _waiting = false;
        _anchor_now = now_ns;
        _anchor_pos = measured;
        // A jump is taken as it is, even backwards: the sound is where it is.
        _floor = std::min(_floor, measured);
        ++_readings;
        return;
    }
    ++_readings;
    _anchor_now = now_ns;
    _anchor_pos = predicted + qint64(std::llround(double(error) * PULL));
    if (since > 0) {
        const double off = _rate - 1.0 + RATE_PULL * PULL * double(error) / double(since);
        _rate = 1.0 + std::clamp(off, -MAX_RATE_OFF, MAX_RATE_OFF);
    }
}
