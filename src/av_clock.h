#pragma once

// The picture clock of playback with sound: where in the sequence the sound being heard stands, as a
// smooth, steadily running time that pictures can be timed against. The sound device tells how much
// sound it has taken and how much of that still waits in its buffers; those readings come late, in
// steps and with jitter, and the device's sample clock runs a little faster or slower than the
// computer's. The clock runs on the monotonic clock and is pulled gently towards every fresh reading,
// so it follows the sound over any length without jumping at each reading. Without readings (no sound
// device) it is the monotonic clock alone. Pure: every time is given by the caller, in nanoseconds.

#include <QtGlobal>

class AvClock
{
public:
    // Playback starts (or resumes, or was moved) at `position_ns` of the sequence at monotonic time `now_ns`.
    void start(qint64 position_ns, qint64 now_ns);

    // A reading of the sound device at monotonic time `now_ns`: `taken_ns` of sound handed to it since
    // start, of which `latency_ns` are not heard yet. A reading that repeats the last one (the device
    // counts in blocks) carries nothing new and is ignored. Readings before any sound is heard hold the
    // pictures at the start, so they wait for the sound.
    void audio_reading(qint64 now_ns, qint64 taken_ns, qint64 latency_ns);

    // The position in the sequence at monotonic time `now_ns`: never earlier than a position this
    // clock gave before.
    qint64 position_ns(qint64 now_ns) const;

    // Rate of the sound clock against the monotonic clock as estimated so far (1.0: the same).
    double rate() const { return _rate; }
    bool following_sound() const { return _readings > 0; }

    // A reading farther than this from the clock is a jump (the device stalled, skipped, or started
    // late): the clock goes straight to it rather than glide.
    static constexpr qint64 RESYNC_NS = 120'000'000;

private:
    qint64 _raw(qint64 now_ns) const;

    qint64 _start_ns = 0;        // position of the start
    qint64 _anchor_now = 0;      // monotonic time of the anchor
    qint64 _anchor_pos = 0;      // position at the anchor
    double _rate = 1.0;
    qint64 _last_taken = -1;
    qint64 _last_latency = -1;
    qint64 _last_reading_now = 0;
    int _readings = 0;           // readings that moved the clock
    bool _waiting = false;       // sound not heard yet: hold at the start
    mutable qint64 _floor = 0;   // the latest position given out
};
