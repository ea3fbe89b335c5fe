// Sequence files of the main window: save, save as, open (one undoable step), missing images and finding
// them again. The file format is sequence_file's; the session file is the session keeper's.
#include "tolvane.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QUndoStack>

#include "ordering.h"
#include "sequence_commands.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_stash.h"

namespace {

const QString SEQUENCE_FILTER = QStringLiteral("Tolvane sequences (*.tolvane)");

QString missing_text(int missing)
{
    return missing > 0 ? QStringLiteral(" · ⚠ %1 missing").arg(missing) : QString();
}

// Where a file dialog starts: beside the current sequence file, else the first image's folder.
QString start_folder(const Tolvane &w)
{
    if (!w.session_keeper->sequence_file.isEmpty())
        return QFileInfo(w.session_keeper->sequence_file).absolutePath();
    if (!w.cards.isEmpty())
        return QFileInfo(w.cards.first()->path).absolutePath();
    return QString();
}

} // namespace

void Tolvane::_add_sequence_menu_entries(QMenu *menu)
{
    menu->addSeparator();
    // Queued like the export entries: a dialog must not run inside the closing menu's handler.
    const auto entry = [menu, this](const QString &text, void (Tolvane::*slot)()) {
        connect(menu->addAction(text), &QAction::triggered, this, slot, Qt::QueuedConnection);
    };
    entry(QStringLiteral("💾 Save sequence\tCtrl+S"), &Tolvane::_save_sequence);
    entry(QStringLiteral("💾 Save sequence as…\tCtrl+Shift+S"), &Tolvane::_save_sequence_as);
    entry(QStringLiteral("📂 Open sequence…\tCtrl+L"), &Tolvane::_open_sequence_dialog);
    entry(QStringLiteral("🔎 Locate missing images…"), &Tolvane::_locate_missing_images);
}

// --- saving ----------------------------------------------------------------------------------------

void Tolvane::_save_sequence()
{
    if (session_keeper->sequence_file.isEmpty()) {
        _save_sequence_as();
        return;
    }
    _save_sequence_to(session_keeper->sequence_file);
}

void Tolvane::_save_sequence_as()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save sequence"), start_folder(*this),
                                                SEQUENCE_FILTER);
    if (path.isEmpty())
        return;
    if (!path.endsWith(SEQUENCE_FILE_SUFFIX, Qt::CaseInsensitive))
        path += SEQUENCE_FILE_SUFFIX;
    _save_sequence_to(path);
}

bool Tolvane::_save_sequence_to(const QString &path)
{
    QString error;
    if (!session_keeper->save_sequence_to(path, &error)) {
        show_status(QStringLiteral("⚠ Sequence not saved: ") + error);
        QMessageBox::warning(this, QStringLiteral("Cannot save sequence"), error);
        return false;
    }
    // Short: the status line has little room beside the toolbar; the counter shows the images.
    show_status(QStringLiteral("Saved %1").arg(QFileInfo(path).fileName()));
    return true;
}

// --- opening ---------------------------------------------------------------------------------------

void Tolvane::_open_sequence_dialog()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open sequence"), start_folder(*this),
                                                      SEQUENCE_FILTER + QStringLiteral(";;All files (*)"));
    if (!path.isEmpty())
        _open_sequence(path);
}

void Tolvane::_open_sequence(const QString &path)
{
    QString error;
    if (!_load_sequence(path, &error)) {
        show_status(QStringLiteral("⚠ Sequence not opened"));
        QMessageBox::warning(this, QStringLiteral("Cannot open sequence"), error);
    }
}

bool Tolvane::_load_sequence(const QString &path, QString *error)
{
    Sequence sequence;
    if (!read_sequence_file(path, &sequence, error))
        return false;
    const SequenceSnapshot next = snapshot_from_sequence(sequence, QFileInfo(path).absoluteFilePath());
    const SequenceSnapshot now = session_keeper->snapshot();
    const auto same_maps = [&](const QStringList &paths) {
        for (const QString &p : paths) {
            if (now.notes.value(p) != next.notes.value(p) || now.colors.value(p) != next.colors.value(p)
                || now.durations_ms.value(p) != next.durations_ms.value(p))
                return false;
        }
        return true;
    };
    // The arrangement on screen already is the file's: no undo step, it only becomes the sequence file.
    if (now.grid == next.grid && now.stash == next.stash && same_maps(next.grid) && same_maps(next.stash)) {
        session_keeper->sequence_file = next.file;
        session_keeper->top_extra = next.top_extra;
        session_keeper->item_extra = next.item_extra;
        session_keeper->schedule();
    } else {
        undo_stack->push(new OpenSequenceCommand(*this, next));
    }
    const int missing = _update_missing_marks();
    show_status(QStringLiteral("Opened %1%2").arg(QFileInfo(path).fileName(), missing_text(missing)));
    return true;
}

QList<ThumbnailCard *> Tolvane::_create_sequence_cards(const QStringList &paths)
{
    QList<ThumbnailCard *> created;
    created.reserve(paths.size());
    // Beyond a screenful the loads are dropped at once; the visible-card pass after the rebuild starts
    // those that land near the viewport.
    const int eager = first_screen_capacity(scroll->viewport()->width(), scroll->viewport()->height(), icon_size,
                                            current_spacing);
    for (const QString &path : paths) {
        ThumbnailCard *card = _add_image_internal(path, std::nullopt, false);
        if (created.size() < eager) {
            card->_ensure_built();
            card->load_thumbnail();
        }
        created.append(card);
    }
    _watch_paths(paths);
    _rebuild_flow_completely();
    _update_count();
    return created;
}

// --- missing images --------------------------------------------------------------------------------

int Tolvane::_update_missing_marks()
{
    QSet<QString> missing;
    for (ThumbnailCard *card : std::as_const(cards)) {
        const bool gone = !QFileInfo::exists(card->path);
        card->set_missing(gone);
        if (gone)
            missing.insert(card->path);
    }
    for (const QString &path : std::as_const(stash_zone->_paths)) {
        if (!QFileInfo::exists(path))
            missing.insert(path);
    }
    return int(missing.size());
}

std::optional<PanelRecord> Tolvane::_relink_path(const QString &from, const QString &to)
{
    for (ThumbnailCard *card : std::as_const(cards)) {
        if (card->path != from)
            continue;
        card->path = to;
        card->name_label->setText(QFileInfo(to).fileName());
        // The visible-card pass loads it again if it is near the viewport.
        card->unload_thumbnail();
    }
    const qsizetype i = stash_zone->_paths.indexOf(from);
    if (i >= 0) {
        stash_zone->_paths[i] = to;
        StashCard *stash_card = stash_zone->_cards.value(i);
        if (stash_card) {
            stash_card->path = to;
            stash_card->unload_thumbnail();
            stash_card->load_thumbnail();
        }
    }
    if (!_watcher->files().contains(to) && QFileInfo::exists(to))
        _watcher->addPath(to);
    return panels.relink(from, to);
}

void Tolvane::_locate_missing_images()
{
    if (_update_missing_marks() == 0) {
        show_status(QStringLiteral("No missing images"));
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Locate missing images"),
                                                             start_folder(*this));
    if (!folder.isEmpty())
        _relink_missing_in(folder);
}

int Tolvane::_relink_missing_in(const QString &folder)
{
    QStringList missing;
    QSet<QString> names;
    QSet<QString> present;
    for (const ThumbnailCard *card : std::as_const(cards)) {
        present.insert(card->path);
        if (!QFileInfo::exists(card->path))
            missing.append(card->path);
    }
    for (const QString &path : std::as_const(stash_zone->_paths)) {
        // A path in the grid too is counted once.
        if (!present.contains(path) && !QFileInfo::exists(path))
            missing.append(path);
        present.insert(path);
    }
    if (missing.isEmpty()) {
        show_status(QStringLiteral("No missing images"));
        return 0;
    }
    for (const QString &path : std::as_const(missing))
        names.insert(QFileInfo(path).fileName());

    // Only files whose names are wanted are kept; symbolic links to folders are not followed, so a
    // loop of links cannot keep the search going.
    QStringList found;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (names.contains(it.fileName()))
            found.append(path);
    }
    QApplication::restoreOverrideCursor();

    QList<QPair<QString, QString>> relinks;
    const QHash<QString, QString> matches = match_missing_by_name(missing, found);
    for (const QString &path : std::as_const(missing)) {
        const QString target = matches.value(path);
        // An image already in the grid or stash is not given a second entry.
        if (target.isEmpty() || present.contains(target))
            continue;
        present.insert(target);
        relinks.append({path, target});
    }
    if (relinks.isEmpty()) {
        show_status(QStringLiteral("⚠ %1 missing, none found").arg(missing.size()));
        return 0;
    }
    undo_stack->push(new RelinkImagesCommand(*this, relinks));
    const int left = int(missing.size() - relinks.size());
    show_status(QStringLiteral("Found %1 of %2 missing%3")
                    .arg(relinks.size())
                    .arg(missing.size())
                    .arg(left > 0 ? QStringLiteral(" · ⚠ %1 still missing").arg(left) : QString()));
    return int(relinks.size());
}
