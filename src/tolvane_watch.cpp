// Watching the image files of the grid on disk: rewritten files are reloaded (or marked), deleted files
// leave the grid as an undoable removal.
#include "tolvane.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>

#include "commands.h"
#include "ui_canvas.h"
#include "settings_manager.h"
#include "ui_cards.h"

namespace {

constexpr int CHANGE_DELAY_MS = 400;
constexpr int FLASH_MS = 600;
const QString FLASH_STYLE = QStringLiteral("background:#2a1a00;border:2px solid #e8872a;border-radius:5px;");
// Card property: the number of the card's newest flash. Only that flash may end the orange look, so
// overlapping flashes end together 600 ms after the last one started.
const char *const FLASH_ID_PROPERTY = "_tolvane_flash_id";

} // namespace

void Tolvane::_on_file_changed(const QString &path)
{
    // Every notification gets its own delayed handling; nothing is merged. An editor's quick series of
    // writes is thus handled after it settles, and the loading task's stability wait covers the rest.
    ++_pending_file_changes[path];
    QTimer::singleShot(CHANGE_DELAY_MS, this, [this, path] {
        if (--_pending_file_changes[path] <= 0)
            _pending_file_changes.remove(path);
        _handle_changed(path);
    });
}

void Tolvane::_handle_changed(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        // The deletion brought its own notification. While that one is still waiting, the file may yet
        // come back (an editor that deletes and writes again); its own handling decides, 400 ms after
        // the deletion, so a file that reappears within that time never loses its card.
        if (_pending_file_changes.value(path) > 0)
            return;
        // A long operation (add, import, export) walks `cards` while it processes events; taking a card
        // out under it would pull the list from under its feet, so the removal waits until it is over.
        if (!progress_bar->isHidden()) {
            QTimer::singleShot(CHANGE_DELAY_MS, this, [this, path] { _handle_changed(path); });
            return;
        }
        QList<RemovalEntry> entries;
        for (int i = 0; i < cards.size(); ++i) {
            if (cards.at(i)->path == path)
                entries.append(RemovalEntry{path, i});
        }
        if (entries.isEmpty())
            return;
        if (_watcher->files().contains(path))
            _watcher->removePath(path);
        undo_stack->push(new RemoveSelectedCommand(*this, entries));
        return;
    }

    // A file replaced by a new one (written elsewhere and renamed over it) drops out of the watch list.
    if (!_watcher->files().contains(path))
        _watcher->addPath(path);

    QList<ThumbnailCard *> changed;
    for (ThumbnailCard *card : qAsConst(cards)) {
        if (card->path == path)
            changed.append(card);
    }
    if (changed.isEmpty())
        return; // held only by the stash, or its card was removed meanwhile

    thumbnail_cache.drop(path);
    if (settings_manager->get(QStringLiteral("auto_reload"), true).toBool()) {
        for (ThumbnailCard *card : qAsConst(changed)) {
            // A card out of view only lets go of its old picture; the visible-card pass reads the file
            // again when the card comes into view.
            if (!card->is_built() || card->isHidden()
                || !in_visible_band(card->geometry(), scroll->verticalScrollBar()->value(),
                                    scroll->viewport()->height())) {
                card->unload_thumbnail();
                continue;
            }
            card->load_thumbnail(true);
            _flash_card(card);
        }
    } else {
        for (ThumbnailCard *card : qAsConst(changed))
            card->mark_changed(true);
    }
}

void Tolvane::_flash_card(ThumbnailCard *card)
{
    // A light card is out of view: nobody would see the flash.
    if (!card || !card->is_built())
        return;
    const qulonglong flash_id = card->property(FLASH_ID_PROPERTY).toULongLong() + 1;
    card->setProperty(FLASH_ID_PROPERTY, flash_id);
    card->setStyleSheet(FLASH_STYLE);
    // The timer's context is the card, so a destroyed card is never touched. When the flash ends the card
    // takes its own current look (selected, drag-over, changed or default), not the sheet it had when the
    // flash began, which a selection or a second flash in the meantime may have made stale.
    QTimer::singleShot(FLASH_MS, card, [card, flash_id] {
        if (card->property(FLASH_ID_PROPERTY).toULongLong() != flash_id)
            return; // a newer flash is running and will end the orange look itself
        if (card->_current_style)
            card->setStyleSheet(*card->_current_style);
        else
            card->_apply_style();
    });
}
