#pragma once

// A timeline export from start to end, without widgets: the PNGs of the pictures an editor cannot
// read (timeline_media.h), the sound files' lengths, the timeline's files written atomically (an EDL's
// parts and its further tracks' lists), and an earlier, longer export's part files taken away.

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>

#include "audio_tracks.h"
#include "editorial_timeline.h"
#include "time_base.h"
#include "timeline_files.h"
#include "timeline_markers.h"
#include "timeline_media.h"

// MLT XML, CMX 3600 EDL, and the editors' timelines: FCP 7 XML, FCPXML, OpenTimelineIO.
enum class TimelineKind { Mlt, Edl, Xmeml, Fcpxml, Otio };

struct TimelineExportJob
{
    TimelineKind kind = TimelineKind::Mlt;
    QList<TimelineClip> clips;  // path: the picture's address; file is filled in here
    TimeBase base;
    QSize frame;                // MLT: the profile's frame
    QString target;
    // MLT: every track whose file is there (the ones that do not sound are kept, hidden); EDL: the
    // tracks that sound.
    QList<AudioTrack> audio;
    // EDL: the sequence's markers, as comment lines in the picture events they fall in.
    QList<TimelineMarker> markers;
    // The editors' timelines: what they say of the sequence (clips in the order of `clips`, whose media
    // is filled in here); `clips` gives the pictures whose PNGs are made.
    EditorialTimeline editorial;
};

struct TimelineExportOutcome
{
    bool ok = false;
    bool cancelled = false;
    QString error;            // for the status line: what failed
    QStringList written;      // the files written, in order
    QStringList replaced;     // those among them that were there before
    QStringList removed;      // part files of an earlier, longer export that were taken away
    TimelineMediaOutcome media;
};

// The length of a sound file in milliseconds, as ffprobe reads it; -1 when it cannot tell (no ffprobe,
// not a sound file, no answer within 10 seconds). Blocking: not for the GUI thread.
qint64 sound_file_ms(const QString &path);

// The files `job` writes, before any is: for the dialog to say which it replaces. The EDL's parts and
// its tracks' lists, or the one MLT file.
QStringList timeline_export_paths(const TimelineExportJob &job);

// Runs the export. The decodes and probes run on `pool`; the calling thread waits, calling
// `progress(done, total)` (false ends the export, nothing written).
TimelineExportOutcome export_timeline(TimelineExportJob job, QThreadPool *pool,
                                      const std::function<bool(int, int)> &progress = {});

// The status line's report of a finished export: the files written ("cut.edl … cut_part3.edl"), the
// pictures written as PNG or reused, those left as they are because they could not be read, and the
// earlier files replaced or taken away.
QString timeline_export_message(const TimelineExportOutcome &outcome);
