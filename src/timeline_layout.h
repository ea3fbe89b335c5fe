#pragma once

// The geometry of the timeline strip: where each image's block lies on the time axis at a zoom, which
// blocks a view shows, which block edge a pointer is on, the whole-frame durations a drag or a cut gives,
// the ruler's ticks and the waveform columns. Frames and milliseconds go through time_base. Pure functions.

#include <QByteArray>
#include <QList>
#include <optional>
#include <utility>

#include "time_base.h"

// The zoom of the time axis: pixels per second, within these bounds.
constexpr double TIMELINE_MIN_PX_PER_S = 0.02;
constexpr double TIMELINE_MAX_PX_PER_S = 2400.0;
constexpr double TIMELINE_DEFAULT_PX_PER_S = 60.0;
// How near (pixels) the pointer must be to a block's right edge to take it.
constexpr int TIMELINE_EDGE_GRAB_PX = 5;

// The zoom limited to its bounds (a value that is not a number gives the default).
double clamp_timeline_zoom(double px_per_s);

// Where each block starts, in frames from the start of the sequence, and after them the end of the last:
// one entry more than `frames`.
QList<qint64> block_starts(const QList<int> &frames);

// The time axis as the view shows it: the sequence's frame rate, the zoom and how far the view is scrolled
// (the sequence's start lies `scroll_px` pixels left of the view's x = 0).
struct TimelineScale
{
    FrameRate rate;
    double px_per_s = TIMELINE_DEFAULT_PX_PER_S;
    double scroll_px = 0;

    double px_per_frame() const;
    // View x of the start of `frame` (fractional frames allowed).
    double x_of_frame(double frame) const;
    double x_of_ms(qint64 ms) const;
    // The fractional frame at view x.
    double frame_at(double x) const;
    // The whole frame whose boundary is nearest to x (never before the start).
    qint64 snapped_frame_at(double x) const;
    // The frame x falls in (rounded down, never before the start).
    qint64 frame_under(double x) const;
    // Milliseconds of view x from the start of the sequence (negative before it).
    qint64 ms_at(double x) const;
};

// Width in pixels of the whole sequence.
double content_width(const QList<qint64> &starts, const TimelineScale &scale);

// The blocks that overlap the frames [first_frame, last_frame): [first, last) indices, found by binary
// search (an empty range when none).
std::pair<int, int> visible_blocks(const QList<qint64> &starts, double first_frame, double last_frame);

// The block `frame` falls in; -1 before the start or at or after the end.
int block_at(const QList<qint64> &starts, qint64 frame);

// The block whose right edge lies within `grab_px` of view x (the nearest when two do); -1 when none.
int edge_at(const QList<qint64> &starts, double x, const TimelineScale &scale, int grab_px = TIMELINE_EDGE_GRAB_PX);

// The frames a block starting at `start_frame` lasts when its right edge is dropped at view x: snapped to
// the nearest whole frame, at least one, at most `max_frames`.
int retimed_frames(qint64 start_frame, double x, const TimelineScale &scale, int max_frames);

// The most frames one image can last at `rate` (the longest duration an image can have).
int max_block_frames(const FrameRate &rate);

// "Cut here": the block under the playhead at `playhead_frame` and the frames that make it end there. No
// value when the playhead stands on a block's first frame (it would last no frame) or off the sequence.
std::optional<std::pair<int, int>> cut_here(const QList<qint64> &starts, qint64 playhead_frame);

// The frame a time falls in, `ms` from the start (rounded down: the frame shown at that moment).
qint64 frame_at_ms(qint64 ms, const FrameRate &rate);

// The ruler's step in frames: the smallest of whole frames, seconds and minutes steps (1, 2, 5, 10 frames;
// 1, 2, 5, 10, 15, 30 seconds; 1, 2, 5, 10, 15, 30 minutes; 1 hour …) whose ticks stand at least
// `min_px` apart.
qint64 ruler_step_frames(const TimelineScale &scale, double min_px);
// The ticks of a ruler `step` timecode frames apart over the frames first … last from the sequence's start.
// In drop-frame timecode the step counts frame numbers, so the ticks stand where the timecode reads whole
// seconds and minutes (each minute's first frame), not where whole frame counts drift from them.
QList<qint64> ruler_tick_frames(qint64 first, qint64 last, qint64 step, const TimeBase &base);

// Waveform columns: `peaks` are the loudest levels (0 … 255) of consecutive slices of the sound,
// `peaks_per_s` slices a second. Column c covers the seconds [first_s + c · s_per_column, … + s_per_column);
// its level is the loudest slice it covers (0 where it covers none).
QByteArray reduce_peaks(const QByteArray &peaks, int peaks_per_s, double first_s, double s_per_column, int columns);
