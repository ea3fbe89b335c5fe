#pragma once

// Timelines for editors: the sequence as one track of still clips, each as long as its image's
// duration in whole frames. Pure writers; the export part writes their bytes atomically.

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include "audio_tracks.h"
#include "board_panel.h"
#include "time_base.h"

struct TimelineClip
{
    QString path;    // absolute path of the image
    int frames = 1;  // at the timeline's frame rate
    QString name;    // the clip's name in an editor ("SC001_SH0010 P2"); empty: the file's name
};

// The name a timeline gives a panel's clip: its shot and its place in the shot ("SH0010 P2"), its shot
// alone, or empty (the file's name is used) when it is in no shot.
QString board_clip_name(const BoardPanel &panel);

// An MLT XML document: a profile of `size` at `fps`, one producer per clip, a playlist of the clips in
// order and a tractor over it, as video editors built on MLT open it. Each sound track is a playlist of
// its own under the pictures: a blank for a later start (or an in point inside the file for an earlier
// one), its gain as a volume filter in dB, summed into the mix; tracks that do not sound (muted, or not
// on solo while another is) are kept but hidden.
QByteArray mlt_xml(const QList<TimelineClip> &clips, FrameRate fps, const QSize &size,
                   const QList<AudioTrack> &audio = {});

// Events one edit decision list can number (three digits).
constexpr int EDL_MAX_EVENTS = 999;

// A CMX 3600 edit decision list: one cut event per clip on the video track, the record times running
// from the time base's start timecode (from 01:00:00:00 when that is zero), drop-frame timecode when the
// time base drops frames, the file name of each clip in a comment line. Control characters in the title and
// the names (a line break would start a line of its own) are written as "?". After the pictures, one
// event per sound track (pass the tracks that sound) on the stereo pair "AA" (A1 and A2): its source
// times inside the sound file, its record times where it sounds on the time line, from its start (or the
// sequence's) to the end of the pictures. Holds at most EDL_MAX_EVENTS events: see cmx3600_edl_parts
// for more.
QByteArray cmx3600_edl(const QList<TimelineClip> &clips, const TimeBase &base, const QString &title,
                       const QList<AudioTrack> &audio = {});

// The timeline as as many edit decision lists as it needs, EDL_MAX_EVENTS events each (the sound
// tracks' events, cut to each part's stretch of time, count in every part). The record times run on
// from one part to the next, so the parts line up one after another; with more than one part each title
// ends in " (part {k} of {n})".
QList<QByteArray> cmx3600_edl_parts(const QList<TimelineClip> &clips, const TimeBase &base, const QString &title,
                                    const QList<AudioTrack> &audio = {});

// The file of part `part` (1-based) of an EDL export to `target`: the target itself for the first,
// "{name}_part{part}{.ext}" beside it for the others.
QString edl_part_path(const QString &target, int part);

// `text` with every control character (line breaks and tabs too) replaced by "?".
QString without_control_characters(const QString &text);
