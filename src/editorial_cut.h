#pragma once

// An editor's cut read back: the clips of its first video track in order, with the media each names and
// the panel identity a Tolvane timeline gave it, the sound tracks, and the cut's time base. Reads FCP 7
// XML ("xmeml"), FCPXML, OpenTimelineIO JSON and CMX 3600 edit decision lists. Pure functions, safe on
// any thread.
//
// The file is untrusted: its size is checked before it is read, XML with a document type that declares
// entities is refused (nothing is ever expanded or fetched), nesting, rates, durations and counts are
// bounded, and a media path is kept only when it names a local absolute file without ".." (a URL to
// another host, a relative path or a path that climbs is dropped and said so). Nothing the cut names is
// read here.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "time_base.h"

constexpr qint64 CUT_MAX_BYTES = 64LL * 1024 * 1024;
constexpr int CUT_MAX_CLIPS = 200000;
constexpr int CUT_MAX_DEPTH = 64;
// The longest clip, and the longest cut, a conform takes (a day).
constexpr qint64 CUT_MAX_SECONDS = 24LL * 3600;

enum class CutFormat { Xmeml, Fcpxml, Otio, Edl };

struct CutClip
{
    QString name;
    QString media;      // a local absolute path, or empty (none, or refused)
    QString url;        // the media as the file names it, for the report
    QString panel_id;   // from a Tolvane timeline: the panel's identity, else empty
    int frames = 1;     // at the cut's rate
    bool is_title = false;   // a generated clip (a title, a colour, a nested sequence)
};

struct CutSound
{
    QString name;
    QString media;
    qint64 offset_frames = 0;   // on the cut's time line, from its start
    qint64 in_frames = 0;       // inside the file
    double gain_db = 0;
    bool mute = false;
};

struct EditorialCut
{
    CutFormat format = CutFormat::Xmeml;
    QString name;
    TimeBase base;              // its rate, drop-frame timecode and start timecode
    bool rate_known = true;     // false for an edit decision list without a rate of its own
    QList<CutClip> clips;
    QList<CutSound> sounds;
    QStringList warnings;       // what was left out, one line each
};

// The format of a file by its content (and its name's ending for an EDL); nothing when it is none of them.
std::optional<CutFormat> detect_cut_format(const QByteArray &data, const QString &file_name);

// Reads a cut. An edit decision list has no rate of its own: `edl_base` gives it (the board's), with
// drop-frame timecode when its FCM line says so. Nothing and a one-line *error for a file that is not a
// cut or breaks a bound.
std::optional<EditorialCut> read_editorial_cut(const QByteArray &data, const QString &file_name,
                                               const TimeBase &edl_base, QString *error);
// The same from a file, its size checked before anything is read.
std::optional<EditorialCut> read_editorial_cut_file(const QString &path, const TimeBase &edl_base, QString *error);

// A media reference of a cut as a local path: "file://localhost/…", "file:///…" or an absolute path,
// percent-decoded; empty with a *reason for another host or scheme, a relative path, or ".." in it.
QString cut_media_path(const QString &reference, QString *reason);
