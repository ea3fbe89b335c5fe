#include "sequence_commands.h"

#include <algorithm>

#include <QFileSystemWatcher>
#include <QSet>
#include <QUndoStack>

#include "card_build.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_stash.h"

namespace {

// A detached card is hidden and has no parent: out of the layout, not drawn, kept by its holds.
void detach_all(Tolvane &w, const QList<CardHold> &holds)
{
    QSet<ThumbnailCard *> leaving;
    for (const CardHold &hold : holds) {
        if (hold.get())
            leaving.insert(hold.get());
    }
    w.cards.erase(std::remove_if(w.cards.begin(), w.cards.end(),
                                 [&leaving](ThumbnailCard *c) { return leaving.contains(c); }),
                  w.cards.end());
    w._hold_grid_repaints();
    detach_cards(leaving.values());
}

void set_entry(PanelField<QString> &field, const QString &path, const std::optional<QString> &value)
{
    if (value && !value->isEmpty())
        field.insert(path, *value);
    else
        field.remove(path);
}

void set_entry(PanelField<int> &field, const QString &path, const std::optional<int> &value)
{
    if (value)
        field.insert(path, *value);
    else
        field.remove(path);
}

void replace_stash(Tolvane &w, const QStringList &paths)
{
    w.stash_zone->_clear_no_undo();
    if (!paths.isEmpty())
        w.stash_zone->add_paths(paths);
}

} // namespace

// --- OpenSequenceCommand -----------------------------------------------------------------------------

OpenSequenceCommand::OpenSequenceCommand(Tolvane &w, const SequenceSnapshot &next_) : main_window(w), next(next_)
{
    setText(QStringLiteral("Open Sequence"));
    // Only images with a record now need it kept: the others have none again after an undo. An open of
    // a long file into an empty window keeps nothing, instead of an entry for each of its images.
    const auto remember = [this, &w](const QString &path) {
        if (const PanelRecord *record = w.panels.find(path))
            _before.insert(path, *record);
    };
    for (const QString &path : next.grid)
        remember(path);
    for (const QString &path : next.stash)
        remember(path);
    _stash_before = w.stash_zone->_paths;
    _item_extra_before = w.session_keeper->item_extra;
    _top_extra_before = w.session_keeper->top_extra;
    _card_shape_before = w._card_shape_key();
    _exr_exposure_before = w.exr_exposure_stops;
    _file_before = w.session_keeper->sequence_file;
    _time_base_before = w.time_base;
    _durations_in_frames_before = w.durations_in_frames;
    _audio_tracks_before = w.audio_tracks;
}

void OpenSequenceCommand::redo()
{
    Tolvane &w = main_window;
    // Images with a record take the file's values or lose theirs; the others had nothing to lose and
    // only gain what the file gives them.
    for (auto it = _before.cbegin(); it != _before.cend(); ++it) {
        set_entry(w.custom_notes, it.key(), next.notes.contains(it.key()) ? next.notes.value(it.key()) : QString());
        set_entry(w.temp_colors, it.key(), next.colors.contains(it.key()) ? std::optional(next.colors.value(it.key()))
                                                                          : std::nullopt);
        set_entry(w.durations_ms, it.key(),
                  next.durations_ms.contains(it.key()) ? std::optional(next.durations_ms.value(it.key()))
                                                       : std::nullopt);
    }
    for (auto it = next.notes.cbegin(); it != next.notes.cend(); ++it) {
        if (!_before.contains(it.key()))
            set_entry(w.custom_notes, it.key(), it.value());
    }
    for (auto it = next.colors.cbegin(); it != next.colors.cend(); ++it) {
        if (!_before.contains(it.key()))
            set_entry(w.temp_colors, it.key(), it.value());
    }
    for (auto it = next.durations_ms.cbegin(); it != next.durations_ms.cend(); ++it) {
        if (!_before.contains(it.key()))
            set_entry(w.durations_ms, it.key(), it.value());
    }
    w.session_keeper->item_extra = next.item_extra;
    w.session_keeper->top_extra = next.top_extra;
    w.session_keeper->sequence_file = next.file;
    w.time_base = next.time_base;
    w.durations_in_frames = next.durations_in_frames;
    w.audio_tracks = next.audio_tracks;
    w._restore_card_shape(next.card_shape);
    w._apply_exr_exposure(next.exr_exposure);

    // Whatever the grid holds now is what undo puts back (an earlier command's redo may have made new
    // cards since this one was built).
    _previous_cards.clear();
    for (ThumbnailCard *card : std::as_const(w.cards))
        _previous_cards.append(CardHold(card));
    detach_all(w, _previous_cards);
    w._last_clicked.reset();
    // The cards of an earlier redo, detached since its undo, go with their holds.
    _added_cards.clear();
    // A long sequence goes on building from the event loop after the push; the build marks missing files.
    w._create_sequence_cards(
        next.grid, [this](ThumbnailCard *card) { _added_cards.append(CardHold(card)); },
        [this](bool cancelled) { _on_built(cancelled); });
    if (w._card_build && w._card_build->running())
        _build = w._card_build;
    replace_stash(w, next.stash);
    emit w.durations_changed();
}

OpenSequenceCommand::~OpenSequenceCommand()
{
    if (_build)
        _build->abandon();
}

void OpenSequenceCommand::_on_built(bool cancelled)
{
    _build.clear();
    if (!cancelled)
        return;
    // A cancelled open is undone as a whole and leaves the history, so the window is as it was before.
    QUndoStack *stack = main_window.undo_stack;
    if (stack->index() > 0 && stack->command(stack->index() - 1) == this) {
        _leave_history = true;
        stack->undo();   // deletes this command
    }
}

void OpenSequenceCommand::undo()
{
    Tolvane &w = main_window;
    detach_all(w, _added_cards);
    QStringList rewatched;
    for (const CardHold &hold : std::as_const(_previous_cards)) {
        ThumbnailCard *card = hold.get();
        if (!card)
            continue;
        w.cards.append(card);
        attach_card(w, card);
        rewatched.append(card->path);
    }
    w._watch_paths(rewatched);
    w._last_clicked.reset();
    for (auto it = _before.cbegin(); it != _before.cend(); ++it)
        w.panels.restore(it.key(), it.value());
    for (const QStringList *paths : {&next.grid, &next.stash}) {
        for (const QString &path : *paths) {
            if (!_before.contains(path))
                w.panels.restore(path, std::nullopt);
        }
    }
    w.session_keeper->item_extra = _item_extra_before;
    w.session_keeper->top_extra = _top_extra_before;
    w.session_keeper->sequence_file = _file_before;
    w.time_base = _time_base_before;
    w.durations_in_frames = _durations_in_frames_before;
    w.audio_tracks = _audio_tracks_before;
    w._restore_card_shape(_card_shape_before);
    w._apply_exr_exposure(_exr_exposure_before);
    w._rebuild_flow_completely();
    w._update_count();
    replace_stash(w, _stash_before);
    w._update_missing_marks();
    emit w.durations_changed();
    if (_leave_history)
        setObsolete(true);
}

// --- RelinkImagesCommand -------------------------------------------------------------------------------

RelinkImagesCommand::RelinkImagesCommand(Tolvane &w, const QList<QPair<QString, QString>> &relinks_)
    : main_window(w), relinks(relinks_)
{
    setText(QStringLiteral("Locate Missing Images"));
}

void RelinkImagesCommand::redo()
{
    _displaced.clear();
    for (const auto &pair : std::as_const(relinks))
        _displaced.append(main_window._relink_path(pair.first, pair.second));
    if (sounds_after != sounds_before) {
        main_window.audio_tracks = sounds_after;
        emit main_window.durations_changed();
    }
    main_window._update_missing_marks();
    main_window._update_visible_cards();
}

void RelinkImagesCommand::undo()
{
    for (qsizetype i = relinks.size() - 1; i >= 0; --i) {
        main_window._relink_path(relinks[i].second, relinks[i].first);
        if (i < _displaced.size() && _displaced[i])
            main_window.panels.put(*_displaced[i]);
    }
    if (sounds_after != sounds_before) {
        main_window.audio_tracks = sounds_before;
        emit main_window.durations_changed();
    }
    main_window._update_missing_marks();
    main_window._update_visible_cards();
}
