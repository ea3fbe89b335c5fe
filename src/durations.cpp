/*
 * Converts panel durations between typed text, milliseconds and whole frames, and formats them for
 * display. parse_duration yields milliseconds; cut_frames feeds a list of them through one
 * RunningCut, which carries the exact running time from panel to panel and rounds only where a cut
 * falls. Panels therefore have to be added in sequence order, and a RunningCut serves one
 * sequence. The totals and running times are then worked out from the frame counts it returns.
 */
#include "durations.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

bool is_frame_rate(int fps)
{
    for (int rate : FRAME_RATES)
        if (rate == fps)
            return true;
    return false;
}

std::optional<int> parse_duration(const QString &text, FrameRate fps, DurationUnit unit)
{
    if (fps.num <= 0 || fps.den <= 0)
        return std::nullopt;
    if (text.count(u':') == 3) {
        const bool drop = text.contains(u';') && can_drop_frame(fps);
        const std::optional<qint64> frames = parse_timecode(text, timecode_fps(fps), drop);
        if (!frames || *frames < 1)
            return std::nullopt;
        // At 24 fps 00:00:01:12 is 36 frames, which gives 1500 ms.
        const qint64 ms = ms_for_frames(*frames, fps);
        if (ms < 1 || ms > MAX_DURATION_MS)
            return std::nullopt;
        return int(ms);
    }
    // The form has no place for a sign, so negative input fails here; the digit limits keep the
    // number small enough for a double to hold it well.
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,7}(?:[.,]\\d{0,6})?|[.,]\\d{1,6})\\s*(s|sec|f|fr)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString number = m.captured(1);
    number.replace(u',', u'.');
    const QString suffix = m.captured(2).toLower();
    // A suffix overrides `unit`; the first letter is enough to tell "f" and "fr" from "s" and
    // "sec".
    const bool frames = suffix.isEmpty() ? unit == DurationUnit::Frames : suffix.startsWith(u'f');
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !(value > 0))
        return std::nullopt;
    double ms = 0;
    if (frames) {
        if (value != std::floor(value))
            return std::nullopt;
        // "29f" at 24 fps is 1208.33 ms and is kept as 1208.
        ms = value * 1000.0 * fps.den / fps.num;
    } else {
        ms = value * 1000.0;
    }
    ms = std::round(ms);
    // Tested after rounding, so 0.0004 s, which rounds to 0 ms, is refused; the upper bound also
    // keeps the cast to int in range.
    if (ms < 1 || ms > MAX_DURATION_MS)
        return std::nullopt;
    return int(ms);
}

int duration_frames(int ms, FrameRate fps)
{
    if (fps.num <= 0 || fps.den <= 0)
        return 1;
    return int(std::max<qint64>(1, frames_for_ms(ms, fps)));
}

namespace {

// What a panel of `ms` adds to the running time, in 1 / (1000 · den) frames.
qint64 time_of(int ms, FrameRate fps)
{
    const qint64 ms64 = std::max(0, ms);
    const qint64 whole = frames_for_ms(ms64, fps);
    // True when `ms` is what a whole number of frames rounds to. At 24 fps 1208 ms counts as 29
    // frames, 29000 units, where the plain product would give 28992; 1200 ms is no whole number of
    // frames and stays at 28800.
    if (whole > 0 && ms_for_frames(whole, fps) == ms64)
        return whole * 1000 * fps.den;
    return ms64 * fps.num;
}

} // namespace

qint64 RunningCut::_end_of(int ms) const
{
    const qint64 unit = 1000LL * _fps.den;
    const qint64 position = _position + time_of(ms, _fps);
    // Rounds to the nearest frame, but at least one past the last cut. Panels of 1200 ms at 24 fps
    // reach 28.8, 57.6 and 86.4 frames, so they end on 29, 58 and 86 and get 29, 29 and 28 frames.
    return std::max(_cut + 1, (position + unit / 2) / unit);
}

int RunningCut::add(int ms)
{
    // Without a usable rate each panel counts as one frame.
    if (_fps.num <= 0 || _fps.den <= 0) {
        ++_cut;
        return 1;
    }
    // Worked out before _position moves, since _end_of adds the panel's time itself.
    const qint64 end = _end_of(ms);
    // Advances by the exact time, not by the rounded frames, so rounding does not add up over the
    // panels.
    _position += time_of(ms, _fps);
    const int frames = int(end - _cut);
    _cut = end;
    return frames;
}

void RunningCut::add_frames(int frames)
{
    const qint64 n = std::max(1, frames);
    // Whole frames after the last cut: the running time moves by exactly that much past it.
    const qint64 unit = 1000LL * std::max(1, _fps.den);
    _position += n * unit;
    _cut += n;
}

bool RunningCut::would_end_on(int ms, qint64 end) const
{
    // Mirrors what add does without a usable rate.
    if (_fps.num <= 0 || _fps.den <= 0)
        return end == _cut + 1;
    return _end_of(ms) == end;
}

QList<int> cut_frames(const QList<int> &durations_ms, FrameRate fps)
{
    QList<int> frames;
    frames.reserve(durations_ms.size());
    RunningCut running(fps);
    for (const int ms : durations_ms)
        frames << running.add(ms);
    return frames;
}

QString format_seconds(int ms)
{
    QString text = QString::number(ms / 1000) + u'.' + QStringLiteral("%1").arg(ms % 1000, 3, 10, QChar(u'0'));
    // Stops with one decimal left: 1500 gives "1.500" and then "1.5", 1000 gives "1.0".
    while (text.endsWith(u'0') && text.indexOf(u'.') < text.size() - 2)
        text.chop(1);
    return text;
}

QString format_duration(int ms, FrameRate fps, DurationUnit unit)
{
    if (unit == DurationUnit::Frames)
        return QString::number(duration_frames(ms, fps)) + QStringLiteral(" f");
    return format_seconds(ms) + QStringLiteral(" s");
}

QString format_clock(qint64 ms)
{
    // Frame lengths are not whole tenths (a frame at 24 fps is 41.67 ms): a running time cut to tenths
    // reads up to a tenth short of the exact sum of its frames.
    const qint64 hundredths = (std::max<qint64>(0, ms) + 5) / 10;
    // A multiple of ten is shown as one digit, so 50 hundredths read ".5" and 5 read ".05".
    const qint64 fraction = hundredths % 100;
    return QStringLiteral("%1:%2.%3")
        .arg(hundredths / 6000, 2, 10, QChar(u'0'))
        .arg((hundredths / 100) % 60, 2, 10, QChar(u'0'))
        .arg(fraction % 10 == 0 ? QString::number(fraction / 10) : QStringLiteral("%1").arg(fraction, 2, 10, QChar(u'0')));
}

QString format_running_time(qint64 position_ms, qint64 total_ms)
{
    return format_clock(position_ms) + QStringLiteral(" / ") + format_clock(total_ms);
}

qint64 total_frames(const QList<int> &frames)
{
    qint64 total = 0;
    for (int f : frames)
        total += f;
    return total;
}

QString format_timecode_position(qint64 position, qint64 total, const TimeBase &base)
{
    return position_timecode(position, base) + QStringLiteral(" / ") + duration_timecode(total, base);
}

qint64 running_time_ms(const QList<int> &frames, FrameRate fps)
{
    qint64 total = 0;
    for (int f : frames)
        total += f;
    // Multiplies before dividing to keep the fraction until the end; 36 frames at 24 fps are 1500
    // ms.
    return fps.num > 0 && fps.den > 0 ? total * 1000 * fps.den / fps.num : 0;
}
