#pragma once

// The sequence file ("*.tolvane"): a UTF-8 JSON record of an arrangement — the grid's images in order, the
// stash's images, and per image its note, colour tag and duration. Pure functions without widgets: the window's
// piece that opens, saves and keeps sessions is session_keeper.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "audio_tracks.h"
#include "time_base.h"

inline const QString SEQUENCE_FORMAT_NAME = QStringLiteral("tolvane-sequence");
constexpr int SEQUENCE_FORMAT_VERSION = 1;
inline const QString SEQUENCE_FILE_SUFFIX = QStringLiteral(".tolvane");

// Limits past which a file is refused rather than read: far beyond any real board, small enough that a
// hostile file cannot make the program allocate without bound.
constexpr qint64 SEQUENCE_MAX_FILE_BYTES = 64 * 1024 * 1024;
constexpr int SEQUENCE_MAX_ITEMS = 100000;        // per list
constexpr int SEQUENCE_MAX_PATH_CHARS = 4096;
constexpr int SEQUENCE_MAX_NOTE_CHARS = 20000;    // the card keeps at most 1000 of them
constexpr int SEQUENCE_MAX_DURATION_MS = 24 * 3600 * 1000;   // one day
// Panel identities are whole numbers a JSON reader keeps exactly.
constexpr quint64 SEQUENCE_MAX_PANEL_ID = (quint64(1) << 53) - 1;

// One image of the grid or the stash.
struct SequenceItem
{
    QString path;                  // absolute once resolved; as stored in the file before that
    QString note;                  // empty: no note
    std::optional<QString> color;  // "#" and six hex digits, letter case as stored
    std::optional<int> duration_ms; // 1 .. SEQUENCE_MAX_DURATION_MS; none: the default duration
    QJsonObject extra;             // fields this version does not know, written back unchanged
    // "id": the panel's identity (1 .. SEQUENCE_MAX_PANEL_ID); 0 when the file keeps none.
    quint64 panel_id = 0;

    bool operator==(const SequenceItem &other) const
    {
        return path == other.path && note == other.note && color == other.color && duration_ms == other.duration_ms
               && extra == other.extra && panel_id == other.panel_id;
    }
};

struct Sequence
{
    QList<SequenceItem> grid;
    QList<SequenceItem> stash;
    QString saved_folder;   // the folder the file was written in ("folder"), tried for relative paths
    // "frame_rate", "drop_frame" and "start_timecode"; written only when they differ from 24 fps,
    // non-drop, 00:00:00:00, so a file without them opens at those.
    TimeBase time_base;
    bool durations_in_frames = false;   // "duration_unit": "frames" (written only then)
    QList<AudioTrack> audio_tracks;     // "audio_tracks", paths stored and resolved like the images' 
    QString card_shape;     // "card_shape": the cards' shape key (card_shape.h); empty: square
    double exr_exposure = 0.0;   // "exr_exposure": stops EXR pictures are shown with; written when not 0
    QJsonObject extra;      // top-level fields this version does not know
};

// Parses and checks file bytes. Paths stay as stored; resolve_sequence_paths makes them absolute. On any
// fault returns false with a one-line description in *error and leaves *out untouched.
bool parse_sequence(const QByteArray &bytes, Sequence *out, QString *error);

// Makes every path absolute. A relative path is tried below `file_folder` first, then below the folder
// the file was saved in; an absolute path as it is, then (when it lay below the saved folder) at the same
// place below `file_folder`. The first candidate that `exists` wins; with none, the first candidate is
// kept (the image is missing). Two entries of one list that lead to the same image fail.
bool resolve_sequence_paths(Sequence *sequence, const QString &file_folder,
                            const std::function<bool(const QString &)> &exists, QString *error);

// The file's bytes (indented UTF-8 JSON). Paths below `file_folder` are written relative to it with "/"
// separators, others absolute.
QByteArray sequence_file_bytes(const Sequence &sequence, const QString &file_folder);

// Reads, parses and resolves a file in one go; refuses files larger than SEQUENCE_MAX_FILE_BYTES.
bool read_sequence_file(const QString &path, Sequence *out, QString *error);

// The stored form of a path: relative to `folder` when the path lies below it, else absolute.
QString stored_path(const QString &absolute_path, const QString &folder);

// For each missing path, the best match among `found` with the same file name: the one sharing the most
// trailing folder names with the missing path, the first in `found` among equals. Paths without a match
// are left out.
QHash<QString, QString> match_missing_by_name(const QStringList &missing, const QStringList &found);
