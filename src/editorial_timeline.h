#pragma once

// What a timeline for an editor (FCP 7 XML, FCPXML, OpenTimelineIO) says about the sequence: the
// pictures in order as still clips with their panel's text, the sound tracks, the markers and the time
// base. Gathered by the window once per export (or by a command-line program) and read by the pure
// writers, which never open a widget and never read a picture.

#include <QList>
#include <QSize>
#include <QString>

#include "audio_tracks.h"
#include "board_panel.h"
#include "time_base.h"

struct EditorialClip
{
    QString path;        // the panel's picture address (a file, a page or a use of one)
    QString media;       // the file the editor opens for it; empty: the picture's own file
    int frames = 1;      // at the time base's rate
    QString name;        // the clip's name in the editor; empty: the picture's name
    QString panel_id;    // the panel's identity, kept by each format so a conform finds the panel again
    QString shot;
    QString scene;
    QString dialogue;
    QString action;
    QString note;
    QString color;       // "#rrggbb" or empty
    QString color_name;  // the sequence's name for the colour, or empty
    QSize picture_size;  // the picture's own size; empty: the timeline's frame size

    // The file the timeline names, and the name it shows.
    QString media_file() const;
    QString clip_name() const;
};

// A sound track placed on the time line, in frames of the time base.
struct EditorialSound
{
    QString path;
    QString name;              // empty: the file's name
    qint64 offset_frames = 0;  // where it starts sounding on the time line (0 or later)
    qint64 in_frames = 0;      // where in the file it starts (0 or later)
    double gain_db = 0;
    bool mute = false;

    QString label() const;
};

struct EditorialMarker
{
    qint64 frame = 0;      // from the start of the time line
    qint64 duration = 0;   // frames; 0 for a point
    QString name;
    QString comment;
    QString color;         // "#rrggbb" or empty
};

struct EditorialTimeline
{
    QString name;                      // the sequence's name in the editor
    TimeBase base;
    QSize frame_size{1920, 1080};
    QList<EditorialClip> clips;
    QList<EditorialSound> sounds;
    QList<EditorialMarker> markers;

    qint64 total_frames() const;
};

// The frame each clip starts at on the time line, and after the last one the end.
QList<qint64> clip_starts(const EditorialTimeline &timeline);

// Sound tracks as the timelines place them: a negative offset becomes an in point inside the file.
QList<EditorialSound> editorial_sounds(const QList<AudioTrack> &tracks, const FrameRate &rate);

// The markers a hand-off gives the editor: one at the start of each shot (the shot's name, its first
// panel's dialogue as the comment, the panel's colour), and with `per_panel` one at each panel that has
// a note (the note as comment).
QList<EditorialMarker> editorial_markers(const QList<EditorialClip> &clips, bool per_panel);

// The clip of a panel of the hand-off, as the window gathers it.
EditorialClip editorial_clip(const BoardPanel &panel, int frames, const QString &clip_name);

// The text a timeline keeps a panel's identity in ("[tolvane:42]"), and the identity found in a text.
QString panel_id_tag(const QString &panel_id);
QString panel_id_in(const QString &text);

// A local file as a "file://" URL with every character outside the unreserved set percent-encoded
// (spaces, "#", "%", commas and non-ASCII as UTF-8), with "localhost" as host when `localhost`.
QString file_url(const QString &path, bool localhost = false);
