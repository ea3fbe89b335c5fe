#pragma once

// Text burned into the video's frames and the slate at its head: the panel's shot name and number and
// its dialogue in a box (top or bottom, inside the safe margins, sized after the frame), the running
// timecode in a small box of its own in the opposite corner, and a slate of the project, version and
// date. Pure painting on images, used by the video export's worker.

#include <QDate>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include "board_panel.h"
#include "handoff_choices.h"
#include "time_base.h"

struct BurnInPlan
{
    VideoHandoff options;
    QList<BoardPanel> panels;  // one per image of the job, in its order
    TimeBase base;             // for the running timecode
    QDate date;                // on the slate

    // Frames the slate lasts at `fps` (0 without a slate).
    qint64 slate_frames(const FrameRate &fps) const;
    // Whether anything is painted on the pictures themselves.
    bool paints_panels() const;
    bool paints_timecode() const { return options.burn_in && options.burn_timecode; }
};

// The first line of a panel's burn-in: "SH0010  ·  Panel 12", as chosen (empty when nothing is).
QString burn_in_caption(const BoardPanel &panel, const VideoHandoff &options);

// The dialogue's lines in the box of a frame of `size`: wrapped, at most three, the last ending in one
// "…" when more text follows.
QStringList burn_in_dialogue_lines(const QString &dialogue, const QSize &size, const VideoHandoff &options);

// Paints the panel's caption and dialogue onto `frame` (RGB32).
void paint_panel_burn_in(QImage &frame, const BoardPanel &panel, const VideoHandoff &options);

// Where the timecode box sits in a frame of `size`: in the corner across from the panel text.
QRect timecode_box(const QSize &size, const VideoHandoff &options);

// Paints `timecode` into its box on `frame` (RGB32 or RGB888), over what is there.
void paint_timecode(QImage &frame, const QString &timecode, const VideoHandoff &options);
// The same on `patch`, a copy of the box alone cut from a frame `frame_height` tall.
void paint_timecode_patch(QImage &patch, const QString &timecode, const VideoHandoff &options, int frame_height);

// The running timecode as ffmpeg draws it on the video (filtergraph text for a chain of -vf): a black box
// where timecode_box puts it (or the text's shadow without one) and the timecode in the burn-in's bold
// type centred in it, from the time base's start timecode at its rate, drop-frame included, counting
// every frame that reaches it. Empty when the frame has no room for the box.
QString timecode_filter(const QSize &frame, const VideoHandoff &options, const TimeBase &base);

// `text` as one option value inside a filtergraph: escaped for the option parser, then for the graph.
QString filter_value(const QString &text);

// The slate: project, version and date in large type on black.
QImage slate_image(const QSize &size, const VideoHandoff &options, const QDate &date);
