#pragma once

// Durations of the images of an animatic: kept in milliseconds, entered and shown as seconds or as
// frames at the sequence's frame rate, and played and exported as whole frames. Pure functions.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "time_base.h"

// Every image lasts this long until it is given a duration of its own.
constexpr int DEFAULT_DURATION_MS = 1000;
// The frame rates a sequence can have, and the one it starts with.
constexpr int FRAME_RATES[] = {24, 25, 30};
constexpr int DEFAULT_FRAME_RATE = 24;
// The longest duration one image can have (one hour).
constexpr int MAX_DURATION_MS = 3600 * 1000;

// How a bare number is read and how durations are shown.
enum class DurationUnit { Seconds, Frames };

bool is_frame_rate(int fps);

// Reads "1.5", "1.5s", "1.5 s" (seconds), "36f", "36 f" (frames at `fps`) or timecode "00:00:01:12"
// (frames at `fps`; ";" before the frames reads drop-frame timecode); a bare number counts in `unit`.
// Letter case does not matter, a comma may stand for the decimal point. Empty, negative, zero, fractional
// frames, more than an hour or anything else give no value.
std::optional<int> parse_duration(const QString &text, FrameRate fps, DurationUnit unit = DurationUnit::Seconds);

// Whole frames an image of `ms` lasts at `fps`: the nearest whole number, at least one.
int duration_frames(int ms, FrameRate fps);

// Seconds with up to three decimals and no trailing zeros, but at least one decimal: "1.0", "1.5", "0.042".
QString format_seconds(int ms);

// "1.5 s" or "36 f" as the unit asks.
QString format_duration(int ms, FrameRate fps, DurationUnit unit);

// A running time as "mm:ss.d", or "mm:ss.dd" where the hundredths are not zero, rounded to the nearest
// hundredth: 12 500 ms is "00:12.5", 46 375 ms "00:46.38"; minutes go past 59.
QString format_clock(qint64 ms);

// "00:12.5 / 01:03.0": where playback stands and how long the sequence runs.
QString format_running_time(qint64 position_ms, qint64 total_ms);

// The duration of `path` in the map of non-default durations (a QHash or the window's durations_ms).
template <typename DurationMap>
int duration_of(const DurationMap &durations_ms, const QString &path)
{
    return durations_ms.value(path, DEFAULT_DURATION_MS);
}

// The cuts of a sequence on whole frames of its running time, as editors place them: panel k ends at the
// frame nearest to the sum of the durations up to k, so the sequence never drifts from its sound by more
// than half a frame (500 panels of 1.2 s at 24 fps make 14 400 frames, not 500 × 29). A duration that is
// a whole number of frames (as "29f" is kept: the milliseconds nearest to 29 frames) counts as those
// frames exactly. Every panel gets at least one frame.
class RunningCut
{
public:
    explicit RunningCut(FrameRate fps) : _fps(fps) {}
    // Adds a panel of `ms`; returns the frames it gets.
    int add(int ms);
    // Adds a panel of exactly `frames` frames (at least one).
    void add_frames(int frames);
    // Whether a panel of `ms` after the panels added so far would end on frame `end`.
    bool would_end_on(int ms, qint64 end) const;
    // The frame the last panel ended on (0 before the first).
    qint64 cut() const { return _cut; }

private:
    qint64 _end_of(int ms) const;
    FrameRate _fps;
    qint64 _position = 0;   // the running time in 1 / (1000 · den) frames
    qint64 _cut = 0;
};

// Frames of each panel of a sequence whose panels last `durations_ms` in order, at `fps` (RunningCut).
QList<int> cut_frames(const QList<int> &durations_ms, FrameRate fps);

// Frames of each image in order, at `fps`, with the cuts on whole frames of the running time.
template <typename DurationMap>
QList<int> frames_of(const QStringList &paths, const DurationMap &durations_ms, FrameRate fps)
{
    QList<int> ms;
    ms.reserve(paths.size());
    for (const QString &path : paths)
        ms << duration_of(durations_ms, path);
    return cut_frames(ms, fps);
}

// All the frames of a sequence.
qint64 total_frames(const QList<int> &frames);

// "01:00:12:05 / 00:01:03:00": the timecode of the frame at `position` (start timecode added) and the
// length of the sequence.
QString format_timecode_position(qint64 position, qint64 total, const TimeBase &base);

// Running time of a sequence in whole frames at `fps`, in milliseconds.
qint64 running_time_ms(const QList<int> &frames, FrameRate fps);
