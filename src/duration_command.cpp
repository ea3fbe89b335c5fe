/*
 * Undoable changes to the window's image durations, time base and sound tracks. Each command saves
 * the old value when it is built, so it must be created before the window is changed. All three
 * announce themselves through durations_changed, even where no duration was touched, so that
 * signal also tells listeners about a new rate or track list.
 */
#include "duration_command.h"

#include "durations.h"
#include "tolvane.h"

DurationCommand::DurationCommand(Tolvane &w, const QStringList &paths_, int new_ms_)
    : main_window(w), paths(paths_), new_ms(new_ms_)
{
    // Filled in the order of paths, which undo relies on to pair them by index. An image without
    // an entry is saved as the default.
    for (const QString &path : paths)
        old_ms << duration_of(w.durations_ms, path);
    setText(QStringLiteral("Duration"));
}

bool DurationCommand::changes_anything() const
{
    for (int ms : old_ms)
        if (ms != new_ms)
            return true;
    return false;
}

void DurationCommand::redo()
{
    for (const QString &path : std::as_const(paths))
        _store(path, new_ms);
    // Sent once after the whole loop, so listeners see all the new durations together.
    emit main_window.durations_changed();
}

void DurationCommand::undo()
{
    for (int i = 0; i < paths.size(); ++i)
        _store(paths[i], old_ms[i]);
    emit main_window.durations_changed();
}

TimeBaseCommand::TimeBaseCommand(Tolvane &w, const TimeBase &next_)
    : main_window(w), before(w.time_base), next(next_)
{
    setText(QStringLiteral("Frame Rate"));
}

void TimeBaseCommand::redo()
{
    main_window.time_base = next;
    emit main_window.durations_changed();
}

void TimeBaseCommand::undo()
{
    main_window.time_base = before;
    emit main_window.durations_changed();
}

AudioTracksCommand::AudioTracksCommand(Tolvane &w, const QList<AudioTrack> &next_, const QString &text)
    : main_window(w), before(w.audio_tracks), next(next_)
{
    setText(text);
}

void AudioTracksCommand::redo()
{
    main_window.audio_tracks = next;
    emit main_window.durations_changed();
}

void AudioTracksCommand::undo()
{
    main_window.audio_tracks = before;
    emit main_window.durations_changed();
}

void DurationCommand::_store(const QString &path, int ms)
{
    // Removing the entry is enough, because duration_of answers with the default for a missing
    // path. Undo goes through here too and so leaves no default entries behind.
    if (ms == DEFAULT_DURATION_MS)
        main_window.durations_ms.remove(path);
    else
        main_window.durations_ms.insert(path, ms);
}
