#pragma once

// The timeline strip's transport keys, as an editor has them: Space plays and stops, L plays forward and
// J backward (again: twice as fast, up to 8×), K stops, K held with J or L steps one frame, Left/Right one
// frame, Shift+Left/Right one second, Up/Down to the previous/next cut, Home/End to the start/end. What a
// key does to the playhead and the speed, from the state before it. Pure functions.

#include <QList>
#include <Qt>
#include <optional>

#include "time_base.h"

// The fastest shuttle, in times real time.
constexpr int STRIP_MAX_SPEED = 8;

struct StripTransport
{
    int speed = 0;        // 0 stopped; 1, 2, 4, 8 forward; -1, -2, -4, -8 backward
    bool k_held = false;  // K is held down (J and L then step one frame)
};

struct StripKeyEffect
{
    bool handled = false;
    std::optional<qint64> playhead;   // where the playhead goes (playback stops first)
    std::optional<int> speed;         // the new speed (0: stop)
    bool toggle_play = false;         // Space: play at 1× from the playhead, or stop
};

// The effect of `key` (with `modifiers`) pressed in the strip. `starts` are the blocks' start frames with
// the end after them (block_starts); the playhead stays within [0, end].
StripKeyEffect strip_key_effect(int key, Qt::KeyboardModifiers modifiers, const StripTransport &state,
                                qint64 playhead, const QList<qint64> &starts, const FrameRate &rate);

// The speed after L (forward) or J (backward) from `speed`: doubled in the same direction up to
// STRIP_MAX_SPEED, else 1× in the new direction.
int shuttle_speed(int speed, bool forward);

// Frames in one second at `rate` (24 at 23.976, 30 at 29.97).
qint64 frames_per_second(const FrameRate &rate);

// The cut before `frame` (the start of the block it is in, or of the one before when it stands on a
// start), and the cut after it (the end at the latest).
qint64 previous_cut(const QList<qint64> &starts, qint64 frame);
qint64 next_cut(const QList<qint64> &starts, qint64 frame);

// The frame playback at `speed` times real time stands on `elapsed_ns` after it left `from_frame`.
qint64 playback_frame(qint64 from_frame, int speed, qint64 elapsed_ns, const FrameRate &rate);
