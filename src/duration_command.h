#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUndoCommand>

#include "audio_tracks.h"
#include "time_base.h"

class Tolvane;

// Gives images a new duration; undo gives each its old one back. Default durations are kept out of
// the window's map, so an image set back to the default has no entry.
class DurationCommand : public QUndoCommand
{
public:
    DurationCommand(Tolvane &main_window, const QStringList &paths, int new_ms);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QStringList paths;
    QList<int> old_ms;
    int new_ms;

    // True when the command would change any duration (only then is it pushed).
    bool changes_anything() const;

private:
    void _store(const QString &path, int ms);
};

// Gives the sequence a new time base (frame rate, drop-frame, start timecode). Durations stay as they
// are in milliseconds: only the frames they are played and shown in follow the rate.
class TimeBaseCommand : public QUndoCommand
{
public:
    TimeBaseCommand(Tolvane &main_window, const TimeBase &next);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    TimeBase before;
    TimeBase next;
};

// Gives the sequence a new list of sound tracks (added, removed, moved, retimed, their gain, mute or
// solo changed); undo puts back the list before.
class AudioTracksCommand : public QUndoCommand
{
public:
    AudioTracksCommand(Tolvane &main_window, const QList<AudioTrack> &next, const QString &text);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QList<AudioTrack> before;
    QList<AudioTrack> next;
};
