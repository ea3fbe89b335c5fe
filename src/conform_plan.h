#pragma once

// Bringing the board to an editor's cut: which panel each clip of the cut's first video track is, the
// order and durations that follow, the panels that come in (new pictures, second uses, placeholders for
// other media) and those the cut no longer uses (to the stash, never deleted), and optionally the cut's
// sound tracks. A pure planner and its report; the window applies a plan in one undo step.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "audio_tracks.h"
#include "editorial_cut.h"
#include "time_base.h"

// The board as a conform sees it.
struct ConformBoard
{
    QStringList grid;                     // picture addresses in order
    QStringList stash;
    QHash<QString, int> durations_ms;     // only durations other than the default
    QHash<QString, QString> panel_ids;    // address → the identity a timeline keeps for it
    QHash<QString, QString> media;        // address → the file a timeline names for it (when not its own)
    QHash<QString, QString> clip_names;   // address → the name a timeline gives its clip
    TimeBase base;
    QList<AudioTrack> audio;
};

struct ConformOptions
{
    bool replace_sound = false;
    // Where placeholder pictures for clips of other media go.
    QString placeholder_folder;
    // Whether a file is there (a stat, never a read); by default QFileInfo::exists.
    std::function<bool(const QString &)> exists;
};

struct ConformPlan
{
    struct Retime
    {
        QString path;
        int old_frames = 0;
        int new_frames = 0;
    };
    struct Placeholder
    {
        QString path;    // the picture to write
        QString name;    // the clip's name, drawn on it
        QString media;   // what the clip showed, for its note
        bool unmatched = false;   // an image the board cannot reach (missing, or its path left aside)
    };

    QStringList grid;                     // the board after the conform
    QStringList stash;
    QHash<QString, int> durations_ms;     // the new duration of each panel whose frames change, and of new ones
    QList<Retime> retimed;
    QStringList moved;
    QStringList added;                    // new image panels
    QStringList second_uses;              // new uses of pictures the cut shows twice
    QList<Placeholder> placeholders;
    QStringList to_stash;
    QStringList from_stash;               // stashed panels the cut uses again
    std::optional<QList<AudioTrack>> sounds;   // the cut's sound, replacing the board's
    FrameRate cut_rate;
    FrameRate board_rate;
    QStringList warnings;
    int clips = 0;

    bool rate_changed() const { return cut_rate != board_rate; }
    bool changes_nothing() const;
};

// The cut's length of `frames` at `from` in whole frames at `to` (at least one).
int convert_frames(qint64 frames, const FrameRate &from, const FrameRate &to);

ConformPlan plan_conform(const EditorialCut &cut, const ConformBoard &board, const ConformOptions &options = {});

// What the plan does, as lines of text for the report dialog and its saved copy.
QString conform_report(const ConformPlan &plan, const QString &cut_name);

// The name of a cut's format, as the report says it.
QString cut_format_name(CutFormat format);
