/*
 * Turns a key press in the strip into a description of its effect, and holds the frame arithmetic
 * behind it. strip_key_effect() changes no state itself: the caller applies the result, and
 * handled stays false for a key that was not taken. The cut functions rely on starts being in
 * ascending order with the end frame last.
 */
#include "strip_transport.h"

#include <algorithm>
#include <cstdlib>

qint64 frames_per_second(const FrameRate &rate)
{
    return std::max<qint64>(1, frames_for_ms(1000, rate));
}

// From 4, L gives 8 and then stays at 8; from -4, L gives 1 at once instead of slowing down in
// steps.
int shuttle_speed(int speed, bool forward)
{
    if (forward ? speed > 0 : speed < 0)
        return std::clamp(speed * 2, -STRIP_MAX_SPEED, STRIP_MAX_SPEED);
    return forward ? 1 : -1;
}

qint64 previous_cut(const QList<qint64> &starts, qint64 frame)
{
    qint64 best = 0;
    for (qint64 s : starts) {
        if (s >= frame)
            break;
        best = s;
    }
    return best;
}

// With starts 0, 48 and 120, frame 48 gives 120, as upper_bound passes over an equal start; frame
// 120 gives 120 again.
qint64 next_cut(const QList<qint64> &starts, qint64 frame)
{
    const auto it = std::upper_bound(starts.cbegin(), starts.cend(), frame);
    if (it != starts.cend())
        return *it;
    return starts.isEmpty() ? 0 : starts.last();
}

// The product needs 128 bits: eleven hours at 8× with a num of 30000 would overflow 64. At 25 fps,
// 500 ms at 2× moves 25 frames.
qint64 playback_frame(qint64 from_frame, int speed, qint64 elapsed_ns, const FrameRate &rate)
{
    // Frames moved: elapsed × speed × num / den, rounded down towards where playback came from.
    const __int128 moved = __int128(elapsed_ns) * std::abs(speed) * rate.num / (__int128(1000000000) * rate.den);
    return speed >= 0 ? from_frame + qint64(moved) : from_frame - qint64(moved);
}

StripKeyEffect strip_key_effect(int key, Qt::KeyboardModifiers modifiers, const StripTransport &state,
                                qint64 playhead, const QList<qint64> &starts, const FrameRate &rate)
{
    StripKeyEffect effect;
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return effect;
    const qint64 end = starts.isEmpty() ? 0 : std::max<qint64>(0, starts.last());
    const auto go = [&](qint64 frame) {
        effect.handled = true;
        effect.playhead = std::clamp<qint64>(frame, 0, end);
        // A jump or single step also stops running playback.
        effect.speed = 0;
    };
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Space:
        effect.handled = true;
        effect.toggle_play = true;
        break;
    case Qt::Key_K:
        effect.handled = true;
        effect.speed = 0;
        break;
    case Qt::Key_L:
    case Qt::Key_J: {
        const bool forward = key == Qt::Key_L;
        if (state.k_held) {
            go(playhead + (forward ? 1 : -1));
            break;
        }
        effect.handled = true;
        effect.speed = shuttle_speed(state.speed, forward);
        break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const qint64 step = shift ? frames_per_second(rate) : 1;
        go(playhead + (key == Qt::Key_Right ? step : -step));
        break;
    }
    case Qt::Key_Up:
        go(previous_cut(starts, playhead));
        break;
    case Qt::Key_Down:
        go(next_cut(starts, playhead));
        break;
    case Qt::Key_Home:
        go(0);
        break;
    case Qt::Key_End:
        go(end);
        break;
    default:
        break;
    }
    return effect;
}
