#pragma once

// Undo commands of sequence files: opening one replaces the whole arrangement in one step, and finding
// missing images again relinks them in one step.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUndoCommand>
#include <optional>

#include "commands.h"
#include "panel_record.h"
#include "session_keeper.h"

class CardBuild;
class Tolvane;

// Replaces the grid, the stash, and the notes, colour tags and durations of the opened images with those
// of a sequence file. Undo puts back the same grid cards, the stash and the former notes, tags and durations.
class OpenSequenceCommand : public QUndoCommand
{
public:
    OpenSequenceCommand(Tolvane &main_window, const SequenceSnapshot &next);
    ~OpenSequenceCommand() override;
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    SequenceSnapshot next;

private:
    // The former record (note, tag, duration, kept fields) of each image the file names that had one.
    QHash<QString, std::optional<PanelRecord>> _before;
    QStringList _stash_before;
    QHash<QString, QJsonObject> _item_extra_before;
    QJsonObject _top_extra_before;
    QString _card_shape_before;
    double _exr_exposure_before = 0.0;
    QString _file_before;
    TimeBase _time_base_before;
    bool _durations_in_frames_before = false;
    QList<AudioTrack> _audio_tracks_before;
    QList<CardHold> _previous_cards;   // the grid before, detached while done
    QList<CardHold> _added_cards;      // the grid of the file, detached while undone

    // The build of the file's cards while it runs; a cancelled build undoes the open, which then leaves
    // the history.
    void _on_built(bool cancelled);
    QPointer<CardBuild> _build;
    bool _leave_history = false;
};

// Points images at new files: each pair is (old path, new path), for grid cards, stash images and the
// panel record (notes, tags, durations, kept fields) alike. A record kept for the new path (its card was
// taken out by an open or a removal that can still be undone) is displaced, and undo puts it back.
class RelinkImagesCommand : public QUndoCommand
{
public:
    RelinkImagesCommand(Tolvane &main_window, const QList<QPair<QString, QString>> &relinks);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QList<QPair<QString, QString>> relinks;
    // Sound tracks found again in the same step: the list before and after (both empty: none).
    QList<AudioTrack> sounds_before;
    QList<AudioTrack> sounds_after;

private:
    // Per pair, the record its new path held before the last redo.
    QList<std::optional<PanelRecord>> _displaced;
};
