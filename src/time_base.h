#pragma once

// A sequence's time base: its frame rate (whole or NTSC, such as 24000/1001), whether its timecode drops
// frame numbers (29.97 only), and the timecode its first frame carries. Every conversion between
// milliseconds, frames and SMPTE timecode goes through here. Pure functions.

#include <QList>
#include <QString>
#include <optional>

struct FrameRate
{
    constexpr FrameRate() = default;
    // A whole number of frames per second, as the rates of older files and the tests name them.
    constexpr FrameRate(int fps) : num(fps) {}  // NOLINT(google-explicit-constructor)
    constexpr FrameRate(int num_, int den_) : num(num_), den(den_) {}

    int num = 24;  // frames per `den` seconds
    int den = 1;

    bool operator==(const FrameRate &o) const { return num == o.num && den == o.den; }
    bool operator!=(const FrameRate &o) const { return !(*this == o); }
};

// 23.976, 24, 25, 29.97, 30, 50 and 60 frames per second, in that order.
QList<FrameRate> standard_frame_rates();

struct TimeBase
{
    FrameRate rate;
    bool drop_frame = false;  // only at 29.97: "HH:MM:SS;FF", frame numbers 0 and 1 skipped each minute but every tenth
    qint64 start_frame = 0;   // the frame the first picture starts at, as the start timecode reads it

    bool operator==(const TimeBase &o) const
    {
        return rate == o.rate && drop_frame == o.drop_frame && start_frame == o.start_frame;
    }
};

// The time base a new sequence starts with: 24 fps, its first frame at 01:00:00:00, as editors expect of
// a programme. (A sequence file without a start timecode starts at 00:00:00:00, as it always has.)
TimeBase new_sequence_time_base();

bool is_standard_rate(const FrameRate &rate);
// Drop-frame timecode exists for 29.97 only.
bool can_drop_frame(const FrameRate &rate);
// Frame numbers a second of timecode counts: 24 at 23.976, 30 at 29.97.
int timecode_fps(const FrameRate &rate);
// "23.976", "24", "29.97", …; with " DF" for a drop-frame time base.
QString rate_label(const FrameRate &rate);
QString rate_label(const TimeBase &base);
// Reads a label as rate_label writes it ("29.97 DF" too): the rate and whether it drops frames.
std::optional<TimeBase> parse_rate_label(const QString &text);

// The frame `ms` milliseconds after the start falls in (nearest frame boundary), and back.
qint64 frames_for_ms(qint64 ms, const FrameRate &rate);
qint64 ms_for_frames(qint64 frames, const FrameRate &rate);

// Frame `frame` counted from zero as timecode: "01:00:00:00", or "01:00:00;00" when dropping frames.
// Hours are not wrapped at 24. Negative frames read as zero.
QString frames_to_timecode(qint64 frame, int fps, bool drop_frame);
// The timecode of a position `frame` frames after the start of the sequence (the start timecode added).
QString position_timecode(qint64 frame, const TimeBase &base);
// A length of `frames` frames as timecode from 00:00:00:00.
QString duration_timecode(qint64 frames, const TimeBase &base);

// Reads "HH:MM:SS:FF" (or ";" / "." before the frames) as a frame count from 00:00:00:00. Minutes and
// seconds must be below 60 and frames below the timecode's frames per second; in drop-frame timecode the
// skipped frame numbers are refused. Surrounding spaces are allowed; anything else gives no value.
std::optional<qint64> parse_timecode(const QString &text, int fps, bool drop_frame);
