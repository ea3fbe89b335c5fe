/*
 * Maps frames, milliseconds and view pixels onto each other, and derives block hits, ruler ticks
 * and waveform columns from that. block_starts turns durations into a strictly ascending list of
 * boundaries closed by the end of the last block; the block lookups run binary searches over that
 * list and need it in that form. TimelineScale supplies zoom and scroll wherever a pixel is
 * involved. No call keeps state, so a change of durations, zoom or scroll only needs fresh
 * arguments.
 */
#include "timeline_layout.h"

#include <algorithm>
#include <cmath>

#include "durations.h"

double clamp_timeline_zoom(double px_per_s)
{
    // NaN would pass through std::clamp, as its comparisons are false; infinity takes the default
    // too, not the nearest bound.
    if (!std::isfinite(px_per_s))
        return TIMELINE_DEFAULT_PX_PER_S;
    return std::clamp(px_per_s, TIMELINE_MIN_PX_PER_S, TIMELINE_MAX_PX_PER_S);
}

QList<qint64> block_starts(const QList<int> &frames)
{
    QList<qint64> starts;
    starts.reserve(frames.size() + 1);
    qint64 at = 0;
    for (int f : frames) {
        starts << at;
        // A duration below 1 counts as one frame, so no two starts are equal: {10, 0, 5} gives 0,
        // 10, 11 and 16.
        at += std::max(1, f);
    }
    starts << at;
    return starts;
}

double TimelineScale::px_per_frame() const
{
    if (rate.num <= 0 || rate.den <= 0)
        return px_per_s / 24.0;
    // One frame lasts den / num seconds: at 60 px/s a 24/1 rate gives 2.5 px and 30000/1001 gives
    // 2.002 px.
    return px_per_s * rate.den / rate.num;
}

double TimelineScale::x_of_frame(double frame) const
{
    return frame * px_per_frame() - scroll_px;
}

double TimelineScale::x_of_ms(qint64 ms) const
{
    return ms * px_per_s / 1000.0 - scroll_px;
}

double TimelineScale::frame_at(double x) const
{
    const double ppf = px_per_frame();
    return ppf > 0 ? (x + scroll_px) / ppf : 0.0;
}

qint64 TimelineScale::snapped_frame_at(double x) const
{
    return std::max<qint64>(0, qint64(std::llround(frame_at(x))));
}

qint64 TimelineScale::frame_under(double x) const
{
    return std::max<qint64>(0, qint64(std::floor(frame_at(x))));
}

qint64 TimelineScale::ms_at(double x) const
{
    return px_per_s > 0 ? qint64(std::llround((x + scroll_px) * 1000.0 / px_per_s)) : 0;
}

double content_width(const QList<qint64> &starts, const TimelineScale &scale)
{
    return starts.isEmpty() ? 0.0 : starts.last() * scale.px_per_frame();
}

std::pair<int, int> visible_blocks(const QList<qint64> &starts, double first_frame, double last_frame)
{
    const int n = int(starts.size()) - 1;
    if (n <= 0 || last_frame <= first_frame)
        return {0, 0};
    // The first block that ends after first_frame, and the first that starts at or after last_frame.
    const auto end_after = std::upper_bound(starts.begin() + 1, starts.end(), first_frame,
                                            [](double f, qint64 s) { return f < double(s); });
    // Entry k is the end of block k - 1, hence the 1 taken off. With starts {0, 10, 20, 30} and
    // the view [10, 20), the first end past 10 is entry 2, so first is 1 and block 0 stays out.
    const int first = int(end_after - starts.begin()) - 1;
    const auto start_at = std::lower_bound(starts.begin(), starts.end() - 1, last_frame,
                                           [](qint64 s, double f) { return double(s) < f; });
    const int last = int(start_at - starts.begin());
    return first < last ? std::pair<int, int>{first, last} : std::pair<int, int>{0, 0};
}

int block_at(const QList<qint64> &starts, qint64 frame)
{
    if (starts.size() < 2 || frame < starts.first() || frame >= starts.last())
        return -1;
    // A frame on a boundary belongs to the block starting there: with {0, 10, 20}, frame 10 gives
    // block 1.
    const auto it = std::upper_bound(starts.begin(), starts.end(), frame);
    return int(it - starts.begin()) - 1;
}

int edge_at(const QList<qint64> &starts, double x, const TimelineScale &scale, int grab_px)
{
    const int n = int(starts.size()) - 1;
    if (n <= 0)
        return -1;
    // The block ends (starts[i + 1]) nearest to the pointer's frame: the one at or after it and the one before.
    const double frame = scale.frame_at(x);
    const auto it = std::lower_bound(starts.begin() + 1, starts.end(), frame,
                                     [](qint64 s, double f) { return double(s) < f; });
    int best = -1;
    double best_distance = grab_px + 0.5;
    // Either candidate may be no block end: entry 0 is the sequence's start, and a pointer past
    // the last end finds entry n + 1.
    for (int k : {int(it - starts.begin()) - 1, int(it - starts.begin())}) {
        if (k < 1 || k > n)
            continue;
        const double distance = std::abs(scale.x_of_frame(double(starts[k])) - x);
        // Among edges equally near (blocks narrower than the grab), the later one: its block can grow.
        if (distance < best_distance || (distance == best_distance && best >= 0)) {
            best_distance = distance;
            best = k - 1;
        }
    }
    return best;
}

int retimed_frames(qint64 start_frame, double x, const TimelineScale &scale, int max_frames)
{
    const qint64 end = scale.snapped_frame_at(x);
    // A drop at or left of the block's start gives one frame. The upper bound is raised to 1 as
    // well, because std::clamp is undefined when its bounds cross.
    return int(std::clamp<qint64>(end - start_frame, 1, std::max(1, max_frames)));
}

int max_block_frames(const FrameRate &rate)
{
    // The longest whole number of frames whose milliseconds stay within the longest duration.
    qint64 frames = frames_for_ms(MAX_DURATION_MS, rate);
    while (frames > 1 && ms_for_frames(frames, rate) > MAX_DURATION_MS)
        --frames;
    return int(std::max<qint64>(1, frames));
}

std::optional<std::pair<int, int>> cut_here(const QList<qint64> &starts, qint64 playhead_frame)
{
    const int i = block_at(starts, playhead_frame);
    // The index is tested first, since -1 must not reach starts[i].
    if (i < 0 || playhead_frame <= starts[i])
        return std::nullopt;
    return std::pair<int, int>{i, int(playhead_frame - starts[i])};
}

qint64 frame_at_ms(qint64 ms, const FrameRate &rate)
{
    if (rate.num <= 0 || rate.den <= 0 || ms <= 0)
        return 0;
    // ms · num / (1000 · den), rounded down, in integers; one millisecond of slack so the start of a
    // frame given in whole milliseconds (rounded to the nearest) falls in that frame.
    const qint64 frame = (ms * rate.num) / (1000LL * rate.den);
    // At 24/1, frame 2 starts at 83.33 ms, given as 83: 83 · 24 / 1000 rounds down to 1, but frame
    // 2's rounded start is not after 83, so 2 is returned.
    return ms_for_frames(frame + 1, rate) <= ms ? frame + 1 : frame;
}

qint64 ruler_step_frames(const TimelineScale &scale, double min_px)
{
    const int fps = timecode_fps(scale.rate);
    const double ppf = scale.px_per_frame();
    QList<qint64> steps{1, 2, 5, 10};
    for (int s : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600})
        steps << qint64(s) * fps;
    for (qint64 step : std::as_const(steps)) {
        if (step * ppf >= min_px)
            return step;
    }
    // Hours beyond: whole hours.
    const qint64 hour = 3600LL * fps;
    qint64 step = hour;
    // Doubling gives 2, 4, 8 hours and so on; the cap ends the loop when a zero zoom leaves every
    // step zero pixels wide.
    while (step * ppf < min_px && step < (1LL << 50))
        step *= 2;
    return step;
}

QList<qint64> ruler_tick_frames(qint64 first, qint64 last, qint64 step, const TimeBase &base)
{
    QList<qint64> ticks;
    step = std::max<qint64>(1, step);
    first = std::max<qint64>(0, first);
    if (last < first)
        return ticks;
    if (!(base.drop_frame && can_drop_frame(base.rate))) {
        for (qint64 f = (first / step) * step; f <= last; f += step)
            ticks << f;
        return ticks;
    }
    // Frame numbers as the timecode counts them (with the skipped ones) and back.
    const qint64 fps = timecode_fps(base.rate);
    const qint64 drop = fps / 15;
    const qint64 numbers_per_minute = fps * 60;
    const qint64 per_minute = numbers_per_minute - drop;
    const qint64 per_ten = per_minute * 10 + drop;
    // Each full ten minutes skips nine times, and in the rest each minute but the first skips
    // once. At 30 numbers a second, frame 1800 becomes number 1802.
    const auto number_of = [&](qint64 frame) {
        const qint64 rest = frame % per_ten;
        return frame + 9 * drop * (frame / per_ten) + (rest > drop ? drop * ((rest - drop) / per_minute) : 0);
    };
    const auto frame_of = [&](qint64 number) {
        const qint64 minutes = number / numbers_per_minute;
        // The skipped numbers of a minute's start name its first frame.
        if (minutes % 10 != 0 && number % numbers_per_minute < drop)
            number = minutes * numbers_per_minute + drop;
        return number - drop * (minutes - minutes / 10);
    };
    const qint64 origin = number_of(base.start_frame);
    const qint64 from = number_of(base.start_frame + first) - origin;
    const qint64 to = number_of(base.start_frame + last) - origin;
    for (qint64 n = (from / step) * step; n <= to; n += step) {
        const qint64 f = frame_of(origin + n) - base.start_frame;
        // Skipped numbers share a frame: at 30 numbers a second from start 0 with step 1, numbers
        // 1800, 1801 and 1802 all give frame 1800, which is kept once.
        if (f >= 0 && (ticks.isEmpty() || f > ticks.last()))
            ticks << f;
    }
    return ticks;
}

QByteArray reduce_peaks(const QByteArray &peaks, int peaks_per_s, double first_s, double s_per_column, int columns)
{
    QByteArray out(std::max(0, columns), '\0');
    if (peaks.isEmpty() || peaks_per_s <= 0 || !(s_per_column > 0))
        return out;
    const qint64 n = peaks.size();
    const auto *data = reinterpret_cast<const uchar *>(peaks.constData());
    for (int c = 0; c < columns; ++c) {
        const double from = (first_s + c * s_per_column) * peaks_per_s;
        const double to = from + s_per_column * peaks_per_s;
        if (to <= 0)
            continue;
        if (from >= n)
            break;
        // Both ends widen to whole slices, so neighbours can share one: at 10 slices a second and
        // 0.25 s columns, column 0 reads slices 0 to 2 and column 1 reads 2 to 4.
        qint64 a = std::max<qint64>(0, qint64(std::floor(from)));
        // A column narrower than a slice still shows the slice it lies in.
        qint64 b = std::min<qint64>(n, std::max<qint64>(a + 1, qint64(std::ceil(to))));
        uchar level = 0;
        for (qint64 k = a; k < b; ++k)
            level = std::max(level, data[k]);
        out[c] = char(level);
    }
    return out;
}
