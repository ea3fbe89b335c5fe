// Card collection operations of the main window: adding, selecting, moving, removing, sorting, colouring.
#include "tolvane.h"

#include <QFileDialog>
#include <QGridLayout>
#include <algorithm>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QUndoStack>

#include "production_ui.h"
#include "commands.h"
#include "constants.h"
#include "ordering.h"
#include "panel_versions.h"
#include "pdf_import.h"
#include "settings_manager.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_stash.h"
#include "ui_styles.h"

// Holds the grid's user actions and the two steps that edit the card list itself,
// _add_image_internal and _apply_order_by_paths. Moves, sorting, removal, stashing and colouring
// do not touch the list here: they gather paths, compare or collect what would change, and push an
// undo command. Selection is the exception, set on the cards directly without an undo step. Cards
// are named by path in the commands because a position is outdated as soon as the order changes.
// Imports run from the file dialog into _add_images_bulk, which filters out known paths and puts
// the rest into one undo macro.
QStringList Tolvane::_card_paths() const
{
    QStringList paths;
    paths.reserve(cards.size());
    for (const ThumbnailCard *card : cards)
        paths.append(card->path);
    return paths;
}

// The result follows the grid's order, not the order in which the cards were clicked, so moved
// cards can keep their relative order. An empty list means no selection, which the callers take as
// nothing to do.
QStringList Tolvane::_selected_card_paths() const
{
    QStringList paths;
    for (const ThumbnailCard *card : cards) {
        if (card->_selected)
            paths.append(card->path);
    }
    return paths;
}

// --- adding ------------------------------------------------------------------------------------------

void Tolvane::_add_files_dialog()
{
    // arg() replaces both occurrences of %1, so the combined entry and the image entry share one
    // pattern list.
    const QString filter =
        QStringLiteral("Images & Summary (%1 *.txt);;Images (%1);;Summary Files (*.txt)").arg(image_name_filter());
    const bool any_selected = std::any_of(cards.cbegin(), cards.cend(), [](const ThumbnailCard *c) { return c->_selected; });
    QStringList chosen;
    if (!any_selected) {
        chosen = QFileDialog::getOpenFileNames(this, QStringLiteral("Importieren"), QString(), filter);
    } else {
        // With a selection the dialog offers where the images go: after the last selected card, or the end.
        // The desktop's own dialog cannot hold that choice, so this one is the toolkit's.
        QFileDialog dialog(this, QStringLiteral("Importieren"), QString(), filter);
        // Set before the other properties: it decides whether the dialog is built from widgets,
        // and the layout used further down belongs to those widgets.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // A dialog built by hand starts out accepting a single name that need not exist; this
        // allows several existing files, as getOpenFileNames does in the other branch.
        dialog.setFileMode(QFileDialog::ExistingFiles);
        // The dialog owns the button and lives to the end of this block, so the button can still
        // be read after exec() returns.
        auto *after = new QPushButton(&dialog);
        after->setObjectName(QStringLiteral("after_selection_btn"));
        after->setCheckable(true);
        // Reached with Tab; a click leaves the focus in the file name field.
        after->setFocusPolicy(Qt::TabFocus);
        after->setCursor(Qt::PointingHandCursor);
        const auto label = [after] {
            after->setText(after->isChecked() ? QStringLiteral("☑  Insert after selection")
                                              : QStringLiteral("☐  Insert after selection"));
            after->setStyleSheet(after->isChecked() ? ui_styles::STYLE_TOGGLE_ACTIVE : ui_styles::STYLE_TOGGLE_INACTIVE);
        };
        after->setChecked(grid_choices.insert_after_selection);
        // Called once by hand, because toggled is connected after setChecked, and
        // setChecked(false) on a fresh button emits nothing. Without it the button would open with
        // no text.
        label();
        connect(after, &QPushButton::toggled, after, label);
        after->setToolTip(QStringLiteral("Place the new images after the last selected card instead of at the end"));
        // rowCount() is one past the last row, so the button gets a row of its own across all
        // columns.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
            grid->addWidget(after, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
        if (dialog.exec() != QDialog::Accepted)
            return;
        chosen = dialog.selectedFiles();
        // Reached after acceptance, so cancelling also discards a changed toggle. The settings are
        // written just when the choice differs.
        if (after->isChecked() != grid_choices.insert_after_selection) {
            grid_choices.insert_after_selection = after->isChecked();
            _save_grid_choices();
        }
    }
    // Cancelling the static dialog gives an empty list; it has no separate result code to test.
    if (chosen.isEmpty())
        return;
    // The grid's keys (Page Up, Page Down) need the grid to have the focus, not the import button that
    // opened the dialog. Set now, it also holds when the window is activated again after the dialog.
    if (container)
        container->setFocus(Qt::OtherFocusReason);

    QStringList image_paths;
    QStringList text_paths;
    // The choice is split by file type; a file that is neither an image nor a .txt is dropped
    // without a message.
    for (const QString &path : chosen) {
        if (is_image_path(path))
            image_paths.append(path);
        else if (path.toLower().endsWith(QLatin1String(".txt")))
            text_paths.append(path);
    }
    // When images were picked without a text file, the folder of the first image is searched for
    // one. It still has to pass is_summary_file below, so an unrelated text file does no more than
    // leave the summary empty.
    if (!image_paths.isEmpty() && text_paths.isEmpty()) {
        const QString beside = first_text_file_in(QFileInfo(image_paths.first()).absolutePath());
        if (!beside.isEmpty())
            text_paths.append(beside);
    }
    QString summary;
    // The first file recognised as a summary wins and later ones are ignored.
    for (const QString &path : qAsConst(text_paths)) {
        if (is_summary_file(path)) {
            summary = path;
            break;
        }
    }

    // With images, the summary goes along and its notes are imported once the cards have been
    // handled. A summary chosen alone is applied at once.
    if (!image_paths.isEmpty())
        _add_images_bulk(image_paths, summary, _import_insert_index());
    else if (!summary.isEmpty())
        import_notes_from_summary(summary);
}

// Runs twice when the batch holds PDF documents: the first call starts the expansion and returns,
// and the callback calls again with the resulting paths. Callers therefore cannot count on the
// cards being there on return. The expanded paths must hold no PDF documents, or the round would
// start again.
void Tolvane::_add_images_bulk(const QStringList &paths, const QString &summary_path, std::optional<int> insert_index)
{
    // A PDF document brings its pages; they are counted off the GUI thread, then added like images.
    if (has_pdf_documents(paths)) {
        show_status(QStringLiteral("Reading pages…"), StatusKind::Working);
        // The lambda keeps copies of summary_path and insert_index, since the references passed in
        // may be gone when it runs.
        expand_pdf_documents_later(thread_pool, this, paths,
                                   [this, summary_path, insert_index](const PageExpansion &expansion) {
                                       end_status_work(QStringLiteral("Reading pages…"));
                                       if (!expansion.warnings.isEmpty())
                                           show_status(expansion.warnings.join(QStringLiteral(" · ")),
                                                       StatusKind::Warning);
                                       // A document that yields no pages still leads to the second
                                       // call if there is a summary, so its notes are imported all
                                       // the same.
                                       if (!expansion.paths.isEmpty() || !summary_path.isEmpty())
                                           _add_images_bulk(expansion.paths, summary_path, insert_index);
                                   });
        return;
    }
    // Built after the PDF branch, so for expanded pages it reflects the grid at the moment they
    // arrive, not when the import began.
    QSet<QString> present;
    present.reserve(cards.size());
    for (const ThumbnailCard *card : qAsConst(cards))
        present.insert(card->path);

    // A whole export folder imported with its summary comes back in the summary's order, with the scenes,
    // shots and panel text it records.
    SummaryData summary;
    if (!summary_path.isEmpty()) {
        QString error;
        // A failed read is reset to an empty summary, so nothing half read counts. The empty order
        // then leaves the batch in the order it was given.
        if (!read_summary_file(summary_path, &summary, &error))
            summary = SummaryData();
    }
    QStringList new_paths;
    QSet<QString> taken;
    int skipped = 0;
    // With a in the grid and the batch a, b, b, one image is skipped and new_paths holds b once.
    // The second b is not counted as skipped, because the message speaks of images already
    // present.
    for (const QString &path : paths) {
        if (present.contains(path))
            ++skipped;
        else if (!taken.contains(path)) {
            // A path named twice in one batch still gets one card.
            taken.insert(path);
            new_paths.append(path);
        }
    }
    if (skipped > 0)
        show_status(QStringLiteral("⚠ %1 image%2 already present, skipped")
                        .arg(skipped)
                        .arg(skipped > 1 ? QStringLiteral("s") : QString()),
                    StatusKind::Warning);
    // Just the new paths are sorted here, after the filter; cards already in the grid keep their
    // places.
    if (!summary.order.isEmpty())
        new_paths = in_summary_order(new_paths, summary, QFileInfo(summary_path).absolutePath());
    if (!new_paths.isEmpty()) {
        // Files named by scene and shot come in grouped, in the same undo step.
        undo_stack->beginMacro(QStringLiteral("Add Images"));
        // Versions of one panel make one card; new versions of a panel in the grid join it.
        if (!VersionKeeper::of(*this)->fold_import(new_paths, insert_index))
            undo_stack->push(new AddImagesCommand(*this, new_paths, insert_index));
        // Grouping by file name is the fallback for when the summary grouped nothing, so the two
        // are not mixed. It comes after the cards are added and before endMacro, which keeps it in
        // the same undo step.
        if (group_imported_by_summary(*this, summary, new_paths) == 0)
            group_imported_by_name(*this, new_paths);
        // beginMacro and endMacro must stay paired. A return between them would leave the macro
        // open, and later commands would be swallowed by this step.
        undo_stack->endMacro();
    }
    // Outside the check for new paths, so importing a folder again whose images are all present
    // still brings in its notes.
    if (!summary_path.isEmpty())
        import_notes_from_summary(summary_path);
}

ThumbnailCard *Tolvane::_add_image_internal(const QString &path, std::optional<int> index, bool rebuild)
{
    // Under the container from the start, so a card is never a parentless window and always has an owner.
    // Light until it comes near the viewport.
    auto *card = new ThumbnailCard(path, index.value_or(int(cards.size())), icon_size, thread_pool, *this,
                                   container, true);
    connect(card, &ThumbnailCard::clicked, this, &Tolvane::_on_card_clicked);
    connect(card, &ThumbnailCard::note_typed, this, &Tolvane::_on_note_typed);
    connect(card, &ThumbnailCard::note_changed, this, &Tolvane::handle_custom_note);
    card->set_label_visibility(settings_manager->get(QStringLiteral("show_index")).toBool(),
                               settings_manager->get(QStringLiteral("show_filename")).toBool(),
                               settings_manager->get(QStringLiteral("show_notes")).toBool());
    // Notes, colours and durations are stored by path outside the card, so a new card for a known
    // path takes up what is stored for it.
    const auto note = custom_notes.constFind(path);
    if (note != custom_notes.constEnd())
        card->set_note_text(*note);
    const auto color = temp_colors.constFind(path);
    if (color != temp_colors.constEnd())
        card->set_color(*color);
    // As soon as any path has a duration, new cards ask for a badge, including those without an
    // entry of their own.
    if (!durations_ms.isEmpty())
        card->set_duration_badge(_duration_badge_for(path));
    VersionKeeper::of(*this)->card_made(card);

    // An index beyond the list is clamped instead of failing: with 5 cards, 9 inserts at 5 and -2
    // at 0. No index appends.
    if (index)
        cards.insert(std::clamp(*index, 0, int(cards.size())), card);
    else
        cards.append(card);

    // With rebuild off, the caller has to do the layout, the count and the file watch itself,
    // which lets a batch do them once instead of per card.
    if (rebuild) {
        _rebuild_flow_completely();
        _update_count();
        _watch_paths({path});
    }
    return card;
}

void Tolvane::_watch_paths(const QStringList &paths)
{
    // The watch passes over files it holds already, and over a path named twice.
    _watcher->addPaths(paths);
}

// --- selection ---------------------------------------------------------------------------------------

void Tolvane::_on_card_clicked(int index)
{
    // The signal carries just the card's index, so the modifier keys are asked from the
    // application.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    QList<bool> selected;
    selected.reserve(cards.size());
    for (const ThumbnailCard *card : qAsConst(cards))
        selected.append(card->_selected);
    // The Shift and Ctrl rules work on a plain list of flags. The loop below then touches just the
    // cards whose flag changed. The index must be the card's current position, or the wrong card
    // would be selected.
    apply_click(selected, _last_clicked, index, mods.testFlag(Qt::ShiftModifier),
                mods.testFlag(Qt::ControlModifier));
    // Holds painting while many cards change. It must be matched by _release_grid_repaints_later
    // on every way out, so no early return belongs between the two.
    _hold_grid_repaints();
    for (int i = 0; i < cards.size(); ++i) {
        if (cards.at(i)->_selected != selected.at(i))
            cards.at(i)->set_selected(selected.at(i));
    }
    _release_grid_repaints_later();
    _update_count();
    container->setFocus();
    // _handle_key_press and _scroll_to_selected ask the stash first, so a click in the grid has to
    // end its claim on the keys.
    stash_zone->set_active(false);
}

void Tolvane::_select_all()
{
    _hold_grid_repaints();
    for (ThumbnailCard *card : qAsConst(cards)) {
        if (!card->_selected)
            card->set_selected(true);
    }
    _release_grid_repaints_later();
    _update_count();
}

void Tolvane::_deselect_all()
{
    _hold_grid_repaints();
    for (ThumbnailCard *card : qAsConst(cards)) {
        if (card->_selected)
            card->set_selected(false);
    }
    _release_grid_repaints_later();
    // Forgets the last click too, so the next one does not refer back to the cleared selection.
    // _select_all and _select_by_color leave it as it is.
    _last_clicked.reset();
    _update_count();
}

// A plain call replaces the selection and Shift adds to it. With cards red, blue, red and the blue
// one selected, choosing red leaves the two red ones selected, or all three with Shift. A card
// without a colour does not match.
void Tolvane::_select_by_color(const QString &color)
{
    const bool add = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    _hold_grid_repaints();
    for (ThumbnailCard *card : qAsConst(cards)) {
        const auto tag = temp_colors.constFind(card->path);
        const bool match = tag != temp_colors.constEnd() && *tag == color;
        if (add && !match)
            continue;
        if (card->_selected != match)
            card->set_selected(match);
    }
    _release_grid_repaints_later();
    _update_count();
}

// --- moves -------------------------------------------------------------------------------------------

void Tolvane::_move_selected(int direction)
{
    QList<int> selected;
    for (int i = 0; i < cards.size(); ++i) {
        if (cards.at(i)->_selected)
            selected.append(i);
    }
    std::optional<int> target = step_target(selected, int(cards.size()), direction);
    if (!target)
        return;
    // The hidden cards of a folded scene are passed over, so every step shows.
    while (cards.at(*target)->folded) {
        // With direction 1, target 3 and cards 3 and 4 folded, the loop goes to 4 and then to 5,
        // which shows. The grid's end or a selected card stops it early, leaving the target where
        // it is. direction must not be 0, or next would stay on the same card and the loop could
        // run on.
        const int next = *target + direction;
        if (next < 0 || next >= cards.size() || cards.at(next)->_selected)
            break;
        target = next;
    }
    _move_cards_by_paths(_selected_card_paths(), *target, direction);
}

void Tolvane::_move_cards_by_paths(const QStringList &src_paths, int dst_index, int direction)
{
    if (src_paths.isEmpty())
        return;
    const QStringList old_order = _card_paths();
    const QStringList new_order = moved_order(old_order, src_paths, dst_index, direction);
    // An unchanged order pushes nothing: a push would add an undo step without effect and discard
    // the steps waiting for redo.
    if (new_order != old_order)
        undo_stack->push(new MoveCardsCommand(*this, old_order, new_order));
}

void Tolvane::_move_selection_absolute(const QString &target)
{
    const QStringList selected = _selected_card_paths();
    if (selected.isEmpty())
        return;
    const QStringList old_order = _card_paths();
    // Any target other than "start" means the end.
    const QStringList new_order =
        order_with_selection_at_end(old_order, selected, target == QLatin1String("start"));
    if (new_order != old_order)
        undo_stack->push(new MoveCardsCommand(*this, old_order, new_order));
}

void Tolvane::_move_selected_with_modifier(int direction)
{
    if (QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier))
        _move_selection_absolute(direction < 0 ? QStringLiteral("start") : QStringLiteral("end"));
    else
        _move_selected(direction);
    // push() runs the command at once, so the new order is in place here; only the refresh waits.
    // With the window as context, the timer does not fire once the window is gone.
    QTimer::singleShot(100, this, &Tolvane::_refresh_after_move);
}

void Tolvane::_refresh_after_move()
{
    flow_layout->invalidate();
    // The layout was just marked as outdated. The second delay gives the event loop a turn to lay
    // it out before the visible cards are worked out from it.
    QTimer::singleShot(50, this, &Tolvane::_finalize_move_refresh);
}

void Tolvane::_finalize_move_refresh()
{
    _update_visible_cards();
    _update_count();
}

// Reuses the existing cards, so selection and notes move with them. Unknown paths are passed over
// and cards not named go to the end: cards a, b, c with the list c, x, a, c become c, a, b.
void Tolvane::_apply_order_by_paths(const QStringList &path_list)
{
    QHash<QString, ThumbnailCard *> by_path;
    by_path.reserve(cards.size());
    for (ThumbnailCard *card : qAsConst(cards))
        by_path.insert(card->path, card);
    QList<ThumbnailCard *> ordered;
    ordered.reserve(path_list.size());
    for (const QString &path : path_list) {
        // take(): a path listed twice must not put one card in two places.
        if (ThumbnailCard *card = by_path.take(path))
            ordered.append(card);
    }
    // Cards the list does not name stay, after the others: a card dropped from the list would be left
    // under the container with nobody owning it.
    if (ordered.size() != cards.size()) {
        // take() hands out each card at most once, so equal sizes prove that none is missing and
        // this search can be left out.
        const QSet<ThumbnailCard *> placed(ordered.cbegin(), ordered.cend());
        for (ThumbnailCard *card : qAsConst(cards)) {
            if (!placed.contains(card))
                ordered.append(card);
        }
    }
    cards = ordered;
    // _on_card_clicked uses the index a card reports as its position in the list, so every card is
    // renumbered after a change of order.
    for (int i = 0; i < cards.size(); ++i)
        cards.at(i)->update_index(i);
    _reorder_flow_widgets();
    _update_count();
}

// --- removal, stash, colours -------------------------------------------------------------------------

void Tolvane::_remove_selected()
{
    QList<RemovalEntry> entries;
    QStringList paths;
    for (int i = 0; i < cards.size(); ++i) {
        if (cards.at(i)->_selected) {
            // Positions are taken before anything is removed, in rising order. With b and c
            // selected in a, b, c, d the entries are b at 1 and c at 2; inserted again in that
            // order, both land where they were.
            entries.append({cards.at(i)->path, i});
            paths.append(cards.at(i)->path);
        }
    }
    if (entries.isEmpty())
        return;
    _watcher->removePaths(paths);
    undo_stack->push(new RemoveSelectedCommand(*this, entries));
}

void Tolvane::_move_selected_to_stash()
{
    const QStringList paths = _selected_card_paths();
    if (paths.isEmpty())
        return;
    undo_stack->push(new MoveToStashCommand(*this, paths));
}

void Tolvane::_apply_color_to_selection(const QString &color_hex)
{
    QList<ColorChange> changes;
    for (const ThumbnailCard *card : qAsConst(cards)) {
        if (!card->_selected)
            continue;
        const auto old = temp_colors.constFind(card->path);
        // nullopt stands for a card that had no colour, so undo can tell removing the tag from
        // restoring an earlier one.
        changes.append({card->path, old != temp_colors.constEnd() ? std::optional<QString>(*old) : std::nullopt,
                        color_hex});
    }
    if (!changes.isEmpty())
        undo_stack->push(new ColorCommand(*this, changes));
}

void Tolvane::_clear_selected_colors()
{
    QList<ColorChange> changes;
    for (const ThumbnailCard *card : qAsConst(cards)) {
        // Selected cards without a colour are left out, so the status counts real changes: 5
        // selected cards of which 2 are coloured report 2. If none is coloured there is neither an
        // undo step nor a message.
        const auto old = temp_colors.constFind(card->path);
        if (card->_selected && old != temp_colors.constEnd())
            changes.append({card->path, *old, std::nullopt});
    }
    if (changes.isEmpty())
        return;
    undo_stack->push(new ColorCommand(*this, changes));
    show_status(QStringLiteral("Cleared colors from %1 cards").arg(changes.size()));
}

// --- sorting -----------------------------------------------------------------------------------------

void Tolvane::_show_sort_menu()
{
    // sender() is set just while a signal is calling this slot. A direct call gets null and shows
    // no menu, as there would be no button to place it under.
    auto *button = qobject_cast<QWidget *>(sender());
    if (!button)
        return;
    QMenu menu(this);
    menu.setStyleSheet(MENU_STYLE);
    // The text after the tab is shown in the shortcut column but registers no key. The keys
    // themselves are decided in _handle_key_press, so a change there has to be repeated in these
    // texts.
    const auto entry = [this, &menu](const QString &text, auto slot) {
        connect(menu.addAction(text), &QAction::triggered, this, slot);
    };
    entry(QStringLiteral("☑ Select All\tCtrl+A"), [this] { _select_all(); });
    entry(QStringLiteral("☐ Deselect All\tCtrl+D"), [this] { _deselect_all(); });
    menu.addSeparator();
    entry(QStringLiteral("🔤 Sort A → Z"), [this] { _sort_by(QStringLiteral("name_asc")); });
    entry(QStringLiteral("🔤 Sort Z → A"), [this] { _sort_by(QStringLiteral("name_desc")); });
    menu.addSeparator();
    entry(QStringLiteral("🕒 Oldest First"), [this] { _sort_by(QStringLiteral("date_asc")); });
    entry(QStringLiteral("🕓 Newest First"), [this] { _sort_by(QStringLiteral("date_desc")); });
    menu.addSeparator();
    entry(QStringLiteral("🔄 Reverse Order"), [this] { _sort_by(QStringLiteral("reverse")); });
    menu.addSeparator();
    entry(QStringLiteral("🎯 Focus selected\tF"), [this] { _scroll_to_selected(); });
    menu.addSeparator();
    entry(QStringLiteral("↓ Move to Stash\tW"), [this] { _move_selected_to_stash(); });
    entry(QStringLiteral("🔍 Lightbox\tSpace"), [this] { _open_lightbox(); });
    menu.addSeparator();
    entry(QStringLiteral("🔢 Name (natural) A→Z"), [this] { _sort_by(QStringLiteral("name_natural_asc")); });
    entry(QStringLiteral("🔢 Name (natural) Z→A"), [this] { _sort_by(QStringLiteral("name_natural_desc")); });
    // exec() blocks until the menu closes, which lets the menu live on the stack.
    menu.exec(button->mapToGlobal(QPoint(0, button->height())));
}

void Tolvane::_sort_by(const QString &mode)
{
    if (cards.isEmpty())
        return;
    const QStringList old_order = _card_paths();
    const std::optional<QStringList> new_order = sorted_order(old_order, mode);
    // A missing result or an order that is already right leaves the undo stack alone.
    if (!new_order || *new_order == old_order)
        return;
    undo_stack->push(new SortCommand(*this, old_order, *new_order, sort_undo_text(mode)));
}

// --- focus and viewing -------------------------------------------------------------------------------

void Tolvane::_scroll_to_selected()
{
    if (stash_zone->_has_focus()) {
        stash_zone->_scroll_to_selected();
        return;
    }
    for (int i = 0; i < cards.size(); ++i) {
        if (cards.at(i)->_selected) {
            // A card of a folded scene: the scene's line, which stands for it.
            int shown = i;
            // Walks back to the nearest card that shows: if 4 shows, 5 and 6 are folded and 6 is
            // selected, the view goes to 4. The test for 0 keeps the walk inside the list.
            while (shown > 0 && cards.at(shown)->folded)
                --shown;
            scroll->ensureWidgetVisible(cards.at(shown));
            return;
        }
    }
}

void Tolvane::_open_lightbox()
{
    if (cards.isEmpty())
        return;
    // Starts at the first selected card, or at the first card of the grid when nothing is
    // selected.
    int start = 0;
    for (int i = 0; i < cards.size(); ++i) {
        if (cards.at(i)->_selected) {
            start = i;
            break;
        }
    }
    auto *lightbox = new Lightbox(cards, start, *this);
    // Global coordinates, so that the lightbox lies exactly over the window's own area. Since it
    // releases itself, the pointer must not be used after exec().
    lightbox->move(mapToGlobal(QPoint(0, 0)));
    lightbox->resize(size());
    // The lightbox releases itself once closed.
    lightbox->exec();
}
