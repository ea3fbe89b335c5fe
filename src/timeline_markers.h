#pragma once

// Markers on the sequence's time line: a time with a name and a note, as editors place them on the ruler.
// Kept in the sequence file's top level (and so in the session) as
//   "markers": [ { "ms": 12500, "name": "Beat", "note": "she turns" }, … ]
// sorted by time; a marker stands on the frame its time falls nearest to, so a change of frame rate keeps
// its time. Pure functions.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "time_base.h"

inline const QString KEY_MARKERS = QStringLiteral("markers");
constexpr int MARKER_MAX_NAME_CHARS = 200;
constexpr int MARKER_MAX_NOTE_CHARS = 2000;
constexpr int MARKER_MAX_COUNT = 10000;

struct TimelineMarker
{
    qint64 ms = 0;   // from the start of the sequence, 0 … SEQUENCE_MAX_DURATION_MS × images
    QString name;    // may be empty (an unnamed marker)
    QString note;

    bool operator==(const TimelineMarker &o) const { return ms == o.ms && name == o.name && note == o.note; }
    bool operator!=(const TimelineMarker &o) const { return !(*this == o); }
};

// The markers of a sequence's top-level fields, sorted by time; entries that are not objects with a whole
// "ms" of at least 0 are left out, overlong texts cut.
QList<TimelineMarker> markers_from(const QJsonObject &top);
// Writes `markers` into `top` (removes the key when there are none).
void store_markers(QList<TimelineMarker> markers, QJsonObject *top);

// The frame a marker stands on at `rate`, and the time a marker placed on `frame` keeps.
qint64 marker_frame(const TimelineMarker &marker, const FrameRate &rate);
qint64 marker_ms_at_frame(qint64 frame, const FrameRate &rate);

// `markers` with `marker` put in at its time (after any at the same time): the index it got.
int insert_marker(QList<TimelineMarker> *markers, const TimelineMarker &marker);

// "Name — note" (an unnamed marker reads "Marker"; the note only when there is one).
QString marker_label(const TimelineMarker &marker);

// The markers standing on frames [first_frame, end_frame), as board lines: "01:00:02:05  Name — note".
QStringList marker_lines(const QList<TimelineMarker> &markers, qint64 first_frame, qint64 end_frame,
                         const TimeBase &base);

// An edit decision list (timeline_files) with each marker as a comment line "* LOC: {record timecode} RED
// {label}" in the picture event it falls in, the way editors read markers from such a list. Lists of
// several parts each get the markers of their own stretch.
QByteArray edl_with_markers(const QByteArray &edl, const QList<TimelineMarker> &markers, const TimeBase &base);
