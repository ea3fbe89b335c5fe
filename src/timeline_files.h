#pragma once

// Timelines for editors: the sequence as one track of still clips, each as long as its image's
// duration in whole frames. Pure writers; the export part writes their bytes atomically.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include "audio_tracks.h"
#include "board_panel.h"
#include "time_base.h"

struct TimelineClip
{
    QString path;    // the picture's address (a page, a further use: picture_address.h)
    int frames = 1;  // at the timeline's frame rate
    QString name;    // the clip's name in an editor ("SC001_SH0010 P2"); empty: the file's name
    QString file;    // the file the timeline names (a PNG of it, timeline_media.h); empty: the picture's own file

    // The file the timeline names.
    QString named_file() const;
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
// from the time base's start timecode, drop-frame timecode when the time base drops frames, the file
// name of each clip in a comment line. Control characters in the title and the names (a line break would
// start a line of its own) are written as "?". After the pictures, one event for each of the first two
// sound tracks (pass the tracks that sound), each on channels of its own: the first on "AA" (channels 1
// and 2), the second on channels 3 and 4 ("NONE" and a line "AUD   3    4"); its source times inside
// the sound file (which ends after `lengths_ms`, one per track, negative or missing: not known), its
// record times where it sounds on the time line, from its start (or the sequence's) to the end of the
// pictures or of the file. Holds at most EDL_MAX_EVENTS events: see cmx3600_edl_parts for more, and
// edl_export_files for further tracks.
QByteArray cmx3600_edl(const QList<TimelineClip> &clips, const TimeBase &base, const QString &title,
                       const QList<AudioTrack> &audio = {}, const QList<qint64> &lengths_ms = {});

// The timeline as as many edit decision lists as it needs, EDL_MAX_EVENTS events each (the sound
// tracks' events, cut to each part's stretch of time, count in every part). The record times run on
// from one part to the next, so the parts line up one after another; with more than one part each title
// ends in " (part {k} of {n})".
QList<QByteArray> cmx3600_edl_parts(const QList<TimelineClip> &clips, const TimeBase &base, const QString &title,
                                    const QList<AudioTrack> &audio = {}, const QList<qint64> &lengths_ms = {});

// Every file of an EDL export to `target` (path, bytes): the parts (cmx3600_edl_parts, titled after the
// target's name) with the first two sound tracks, then a list of its own for each further track, on
// channels 1 and 2 over the whole time line, named after the track (edl_track_path).
QList<QPair<QString, QByteArray>> edl_export_files(const QList<TimelineClip> &clips, const TimeBase &base,
                                                   const QString &target, const QList<AudioTrack> &audio = {},
                                                   const QList<qint64> &lengths_ms = {});

// The files edl_export_files writes for `clips` clips and `audio`, in its order, without making them.
QStringList edl_file_paths(const QString &target, qsizetype clips, const QList<AudioTrack> &audio);

// The list of a sound track of an EDL export to `target`: "{name}_{track}{.ext}" beside it, the track's
// name made fit for a file name.
QString edl_track_path(const QString &target, const QString &track);

// The part files an earlier, longer export to `target` left beyond `parts` parts ("{name}_part{k}"
// from k = parts + 1 on, as long as they follow one another).
QStringList stale_edl_parts(const QString &target, int parts);

// The file of part `part` (1-based) of an EDL export to `target`: the target itself for the first,
// "{name}_part{part}{.ext}" beside it for the others.
QString edl_part_path(const QString &target, int part);

// `text` with every control character (line breaks and tabs too) replaced by "?".
QString without_control_characters(const QString &text);
