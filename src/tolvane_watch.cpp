// Watching the image files of the grid on disk: rewritten files are reloaded (or marked), deleted files
// leave the grid as an undoable removal.
#include "tolvane.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QUndoStack>

#include "commands.h"
#include "folder_presence.h"
#include "live_folders.h"
#include "picture_address.h"
#include "ui_canvas.h"
#include "settings_manager.h"
#include "ui_cards.h"

namespace {

constexpr int CHANGE_DELAY_MS = 400;
constexpr int FLASH_MS = 600;
// Deleted files found within this time of the first one leave the grid together.
constexpr int DELETED_GATHER_MS = 150;
const QString FLASH_STYLE = QStringLiteral("background:#2a1a00;border:2px solid #e8872a;border-radius:5px;");
// Card property: the number of the card's newest flash. Only that flash may end the orange look, so
// overlapping flashes end together 600 ms after the last one started.
const char *const FLASH_ID_PROPERTY = "_tolvane_flash_id";

// Whether a watched path still leads to a picture file. As for the loader, a symbolic link is the file it
// leads to: a link that leads nowhere, or to a folder, a pipe or a device, is no picture, as a deleted file.
bool leads_to_file(const QString &path)
{
    return QFileInfo(picture_file(path)).isFile();
}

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
    if (!leads_to_file(path)) {
        // The deletion brought its own notification. While that one is still waiting, the file may yet
        // come back (an editor that deletes and writes again); its own handling decides, 400 ms after
        // the deletion, so a file that reappears within that time never loses its card.
        if (_pending_file_changes.value(path) > 0)
            return;
        // A file of a watched folder stays in the grid, marked missing, until it comes back.
        if (LiveFolders::of(*this)->keeps_missing(path))
            return;
        // So does a file whose folder went with it (moved, renamed or deleted as a whole).
        if (FolderPresence::of(*this)->keeps_missing(path))
            return;
        // A long operation (add, import, export) walks `cards` while it processes events; taking a card
        // out under it would pull the list from under its feet, so the removal waits until it is over.
        if (!progress_bar->isHidden()) {
            QTimer::singleShot(CHANGE_DELAY_MS, this, [this, path] { _handle_changed(path); });
            return;
        }
        // Files deleted together (a folder emptied, a series cleared) leave as one removal, with one word.
        if (!_deleted_on_disk.contains(path))
            _deleted_on_disk.append(path);
        if (_deleted_on_disk.size() == 1)
            QTimer::singleShot(DELETED_GATHER_MS, this, &Tolvane::_remove_deleted_files);
        return;
    }

    // A file replaced by a new one (written elsewhere and renamed over it) drops out of the watch list.
    if (!_watcher->contains(path))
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

void Tolvane::_remove_deleted_files()
{
    if (!progress_bar->isHidden()) {
        QTimer::singleShot(CHANGE_DELAY_MS, this, &Tolvane::_remove_deleted_files);
        return;
    }
    QSet<QString> gone;
    for (const QString &path : std::exchange(_deleted_on_disk, {})) {
        // A file back by now, or with a notification still waiting, is left to its own handling; one
        // whose folder has gone since is kept, marked missing.
        if (!leads_to_file(path) && _pending_file_changes.value(path) <= 0
            && !FolderPresence::of(*this)->keeps_missing(path))
            gone.insert(path);
    }
    QList<RemovalEntry> entries;
    QStringList removed;
    for (int i = 0; i < cards.size(); ++i) {
        const QString &path = cards.at(i)->path;
        if (!gone.contains(path))
            continue;
        entries.append(RemovalEntry{path, i});
        // The uses of one picture leave with it, under its name.
        if (!removed.contains(first_use(path)))
            removed.append(first_use(path));
    }
    if (entries.isEmpty())
        return;
    for (const RemovalEntry &entry : std::as_const(entries)) {
        if (_watcher->contains(entry.first))
            _watcher->removePath(entry.first);
    }
    undo_stack->push(new RemoveSelectedCommand(*this, entries));
    if (removed.size() == 1) {
        // A name with line breaks stays on the one status line.
        QString name = picture_name(removed.first());
        for (QChar &c : name) {
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
        }
        show_status(QStringLiteral("⚠ %1 was deleted on disk — removed; Ctrl+Z keeps it").arg(name),
                    StatusKind::Warning);
    } else {
        show_status(QStringLiteral("⚠ %1 files were deleted on disk — removed; Ctrl+Z keeps them").arg(removed.size()),
                    StatusKind::Warning);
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
