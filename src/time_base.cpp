/*
 * Converts between milliseconds, frame counts and timecode text, and between frame rates and their
 * labels. Frame counts link the conversions: milliseconds become frames at the exact rate, while
 * timecode counts them at the whole number timecode_fps rounds that rate to. frames_to_timecode
 * and parse_timecode mirror each other, so a change to the drop-frame sums in one needs the
 * matching change in the other. No state is kept between calls except a compiled pattern.
 */
#include "time_base.h"

#include <QRegularExpression>
#include <cmath>

QList<FrameRate> standard_frame_rates()
{
    return {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60, 1}};
}

bool is_standard_rate(const FrameRate &rate)
{
    return standard_frame_rates().contains(rate);
}

bool can_drop_frame(const FrameRate &rate)
{
    return rate == FrameRate{30000, 1001};
}

int timecode_fps(const FrameRate &rate)
{
    // A rate that is zero or negative counts as 1, so the division below and callers dividing by
    // the result never meet a zero.
    if (rate.den <= 0 || rate.num <= 0)
        return 1;
    // Adding half of den rounds to nearest: 24000/1001 gives 24500 / 1001 = 24, where plain
    // division would give 23.
    return int((rate.num + rate.den / 2) / rate.den);
}

QString rate_label(const FrameRate &rate)
{
    if (rate.den == 1)
        return QString::number(rate.num);
    // Three decimals at most, trailing zeros dropped: 23.976, 29.97.
    QString text = QString::number(double(rate.num) / rate.den, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString rate_label(const TimeBase &base)
{
    return rate_label(base.rate) + (base.drop_frame && can_drop_frame(base.rate) ? QStringLiteral(" DF") : QString());
}

std::optional<TimeBase> parse_rate_label(const QString &text)
{
    QString t = text.trimmed();
    bool drop = false;
    if (t.endsWith(QLatin1String(" DF"), Qt::CaseInsensitive)) {
        drop = true;
        t = t.chopped(3).trimmed();
    }
    for (const FrameRate &rate : standard_frame_rates()) {
        // Labels are compared as text, so only the exact spelling matches: "23.976" is found,
        // "23.98" is not.
        if (rate_label(rate) != t)
            continue;
        if (drop && !can_drop_frame(rate))
            return std::nullopt;
        TimeBase base;
        base.rate = rate;
        base.drop_frame = drop;
        return base;
    }
    return std::nullopt;
}

qint64 frames_for_ms(qint64 ms, const FrameRate &rate)
{
    // ms · num / (1000 · den), rounded to the nearest frame, in integers (no drift over hours).
    const qint64 d = 1000LL * rate.den;
    const qint64 n = ms * rate.num;
    // Integer division cuts towards zero, so half the divisor is added first, and negative values
    // are rounded as their positive mirror. 1000 ms at 24000/1001 is 24000000 / 1001000, which
    // gives 24 frames.
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

qint64 ms_for_frames(qint64 frames, const FrameRate &rate)
{
    const qint64 n = frames * 1000LL * rate.den;
    return n >= 0 ? (n + rate.num / 2) / rate.num : -((-n + rate.num / 2) / rate.num);
}

namespace {

// Frame numbers skipped at the start of each minute (but every tenth) in drop-frame timecode.
int dropped_per_minute(int fps)
{
    return fps / 15;  // 2 at 29.97
}

}  // namespace

QString frames_to_timecode(qint64 frame, int fps, bool drop_frame)
{
    fps = qMax(1, fps);
    qint64 f = qMax<qint64>(0, frame);
    if (drop_frame) {
        const int drop = dropped_per_minute(fps);
        // At 30 a minute holds 1798 real frames and ten minutes 17982, because the tenth minute
        // skips nothing. Frame 1799 stays 00:00:59;29; frame 1800 has 2 added, becomes 1802 and
        // reads 00:01:00;02.
        const qint64 per_minute = qint64(fps) * 60 - drop;
        const qint64 per_ten_minutes = per_minute * 10 + drop;
        const qint64 tens = f / per_ten_minutes;
        const qint64 rest = f % per_ten_minutes;
        // The numbers skipped before this frame: 9 minutes' worth per whole ten minutes, then one
        // minute's worth per whole minute after the first of the ten.
        f += 9 * drop * tens + (rest > drop ? drop * ((rest - drop) / per_minute) : 0);
    }
    const qint64 ff = f % fps;
    const qint64 seconds = f / fps;
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(drop_frame ? QLatin1Char(';') : QLatin1Char(':'))
        .arg(ff, 2, 10, QLatin1Char('0'));
}

QString position_timecode(qint64 frame, const TimeBase &base)
{
    // The start is added as a frame count before the conversion, so the skipped numbers are worked
    // out for the final position, not for the offset alone.
    return frames_to_timecode(base.start_frame + frame, timecode_fps(base.rate),
                              base.drop_frame && can_drop_frame(base.rate));
}

QString duration_timecode(qint64 frames, const TimeBase &base)
{
    return frames_to_timecode(frames, timecode_fps(base.rate), base.drop_frame && can_drop_frame(base.rate));
}

std::optional<qint64> parse_timecode(const QString &text, int fps, bool drop_frame)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,3}):(\\d{2}):(\\d{2})[:;.](\\d{2,3})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch() || fps < 1)
        return std::nullopt;
    const qint64 hh = m.captured(1).toLongLong();
    const qint64 mm = m.captured(2).toLongLong();
    const qint64 ss = m.captured(3).toLongLong();
    const qint64 ff = m.captured(4).toLongLong();
    if (mm >= 60 || ss >= 60 || ff >= fps)
        return std::nullopt;
    const qint64 minutes = hh * 60 + mm;
    qint64 frames = (minutes * 60 + ss) * fps + ff;
    if (drop_frame) {
        const int drop = dropped_per_minute(fps);
        if (ss == 0 && ff < drop && mm % 10 != 0)
            return std::nullopt;  // a frame number this timecode skips
        // Takes out the numbers skipped in every minute but each tenth: 00:01:00;02 counts as
        // 1802, less 2 * (1 - 0), which is frame 1800.
        frames -= drop * (minutes - minutes / 10);
    }
    return frames;
}

TimeBase new_sequence_time_base()
{
    TimeBase base;
    base.start_frame = qint64(3600) * timecode_fps(base.rate);
    return base;
}
