// Sequence files of the main window: save, save as, open (one undoable step), missing images and finding
// them again. The file format is sequence_file's; the session file is the session keeper's.
#include "tolvane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QUndoStack>

#include "production_ui.h"
#include "card_build.h"
#include "export_choices.h"
#include "folder_presence.h"
#include "live_folders.h"
#include "name_search.h"
#include "ordering.h"
#include "picture_address.h"
#include "recent_sequences.h"
#include "sequence_commands.h"
#include "sound_relink.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "settings_manager.h"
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
        return QFileInfo(picture_file(w.cards.first()->path)).absolutePath();
    return QString();
}

// Asks before a name the save dialog did not check is replaced (a name it gave without the suffix).
bool confirm_replace(QWidget *parent, const QString &path)
{
    return QMessageBox::question(parent, QStringLiteral("Replace sequence?"),
                                 QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                     .arg(QFileInfo(path).fileName()),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

// Whether two arrangements are the same sequence file content (what the file keeps, not how it is written).
bool same_arrangement(const Sequence &a, const Sequence &b)
{
    // A file of an earlier version keeps no identities: its panels are the same without them.
    const auto same_items = [](const QList<SequenceItem> &kept, QList<SequenceItem> here) {
        if (kept.size() != here.size())
            return false;
        for (qsizetype i = 0; i < here.size(); ++i) {
            if (kept[i].panel_id == 0)
                here[i].panel_id = 0;
        }
        return kept == here;
    };
    return same_items(a.grid, b.grid) && same_items(a.stash, b.stash) && a.extra == b.extra && a.time_base == b.time_base
           && a.durations_in_frames == b.durations_in_frames && a.audio_tracks == b.audio_tracks
           && card_shape_from_key(a.card_shape).value_or(CardShape::Square)
                  == card_shape_from_key(b.card_shape).value_or(CardShape::Square)
           && a.exr_exposure == b.exr_exposure;
}

// How long the window waits after a change before it checks whether the unsaved mark is true.
constexpr int MARK_CHECK_MS = 300;

} // namespace

void Tolvane::_setup_sequence_files()
{
    recent_sequences = std::make_shared<RecentSequences>(settings_manager->config_dir);
    connect(undo_stack, &QUndoStack::cleanChanged, this, &Tolvane::_update_window_title);
    connect(this, &Tolvane::durations_changed, this, &Tolvane::_mark_sequence_edited);
    grid_choices = load_grid_choices(settings_manager->config_dir);
    connect(this, &Tolvane::durations_changed, this, &Tolvane::_update_duration_badges);
    // Watched folders follow the sequence from the start (a restored session brings them).
    LiveFolders::of(*this);
    // So does the presence of the pictures' folders.
    FolderPresence::of(*this);
    _mark_check = new QTimer(this);
    _mark_check->setSingleShot(true);
    _mark_check->setInterval(MARK_CHECK_MS);
    connect(_mark_check, &QTimer::timeout, this, &Tolvane::_check_unsaved_mark);
    connect(undo_stack, &QUndoStack::indexChanged, this, [this] {
        if (!undo_stack->isClean() && !session_keeper->sequence_file.isEmpty())
            _mark_check->start();
    });
}

void Tolvane::_check_unsaved_mark()
{
    if (!_sequence_modified() || !_saved_sequence || session_keeper->sequence_file.isEmpty()
        || session_keeper->sequence_file != _saved_sequence_file)
        return;
    // Not while cards are built or a long operation lets events run in its midst (an undo step may be
    // half made then).
    if ((_card_build && _card_build->running()) || progress_bar->isVisible()) {
        _mark_check->start();
        return;
    }
    // Changes made and taken back (a note typed back, a folder watched and let go) leave the sequence as
    // the file holds it: that is no unsaved change.
    if (!same_arrangement(*_saved_sequence, sequence_from_snapshot(session_keeper->snapshot())))
        return;
    _sequence_edited = false;
    undo_stack->setClean();
    _update_window_title();
}

bool Tolvane::_sequence_modified() const
{
    return _sequence_edited || (undo_stack && !undo_stack->isClean());
}

void Tolvane::_mark_sequence_edited()
{
    if (_mark_check && session_keeper && !session_keeper->sequence_file.isEmpty())
        _mark_check->start();
    if (_sequence_edited)
        return;
    _sequence_edited = true;
    _update_window_title();
}

void Tolvane::_mark_sequence_saved(const std::optional<DiskStamp> &stamp)
{
    _sequence_edited = false;
    undo_stack->setClean();
    _saved_sequence = std::make_shared<const Sequence>(sequence_from_snapshot(session_keeper->snapshot()));
    _saved_sequence_file = session_keeper->sequence_file;
    if (!session_keeper->sequence_file.isEmpty())
        recent_sequences->add(session_keeper->sequence_file, stamp);
    _update_window_title();
}

void Tolvane::_sequence_restored()
{
    const QString file = session_keeper->sequence_file;
    if (file.isEmpty())
        return;
    // Unsaved unless the file still holds exactly the restored arrangement.
    auto on_disk = std::make_shared<Sequence>();
    QString error;
    const Sequence now = sequence_from_snapshot(session_keeper->snapshot());
    const bool read = read_sequence_file(file, on_disk.get(), &error);
    _sequence_edited = !read || !same_arrangement(*on_disk, now);
    _saved_sequence = read ? on_disk : nullptr;
    _saved_sequence_file = file;
    _update_window_title();
}

bool Tolvane::_sequence_changed_on_disk() const
{
    const QString file = session_keeper->sequence_file;
    if (file.isEmpty())
        return false;
    const std::optional<DiskStamp> known = recent_sequences->stamp(file);
    const DiskStamp now = disk_stamp(file);
    // A file gone from disk is simply written again.
    return known && now.exists && now != *known;
}

void Tolvane::_add_sequence_menu_entries(QMenu *menu)
{
    // Queued like the export entries: a dialog must not run inside the closing menu's handler.
    const auto entry = [menu, this](const QString &text, void (Tolvane::*slot)()) {
        connect(menu->addAction(text), &QAction::triggered, this, slot, Qt::QueuedConnection);
    };
    entry(QStringLiteral("📂 Open sequence…\tCtrl+L"), &Tolvane::_open_sequence_dialog);
    entry(QStringLiteral("💾 Save sequence\tCtrl+S"), &Tolvane::_save_sequence);
    entry(QStringLiteral("💾 Save sequence as…\tCtrl+Shift+S"), &Tolvane::_save_sequence_as);

    // Files gone from disk stay in the list, shown but not offered.
    QMenu *recent = menu->addMenu(QStringLiteral("🕘 Recent sequences"));
    const QStringList paths = recent_sequences->paths();
    for (const QString &path : paths) {
        const QFileInfo info(path);
        QAction *action = recent->addAction(
            QStringLiteral("%1  —  %2").arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath())));
        action->setToolTip(QDir::toNativeSeparators(path));
        action->setEnabled(info.isFile());
        connect(action, &QAction::triggered, this, [this, path] { _open_sequence(path); }, Qt::QueuedConnection);
    }
    if (paths.isEmpty())
        recent->addAction(QStringLiteral("No recent sequences"))->setEnabled(false);
    menu->addSeparator();
    entry(QStringLiteral("🔎 Locate missing images…"), &Tolvane::_locate_missing_images);
}

// --- saving ----------------------------------------------------------------------------------------

void Tolvane::_save_sequence()
{
    const QString file = session_keeper->sequence_file;
    if (file.isEmpty()) {
        _save_sequence_as();
        return;
    }
    // Boards live on shared folders: a file someone else changed since it was read or written here is
    // replaced only when the user says so.
    if (_sequence_changed_on_disk()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Sequence changed on disk"),
                        QStringLiteral("%1 was changed on disk since it was opened or saved here, by another "
                                       "person or program.\nReplace it with this window's sequence?")
                            .arg(QFileInfo(file).fileName()),
                        QMessageBox::NoButton, this);
        QAbstractButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
        QAbstractButton *save_as = box.addButton(QStringLiteral("Save as…"), QMessageBox::AcceptRole);
        QPushButton *cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == save_as) {
            _save_sequence_as();
            return;
        }
        if (box.clickedButton() != replace) {
            show_status(QStringLiteral("Sequence not saved: %1 changed on disk").arg(QFileInfo(file).fileName()),
                        StatusKind::Warning);
            return;
        }
    }
    _save_sequence_to(file);
}

void Tolvane::_save_sequence_as()
{
    QFileDialog dialog(this, QStringLiteral("Save sequence"), start_folder(*this), SEQUENCE_FILTER);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog adds the suffix to a bare name before it checks whether the file exists.
    dialog.setDefaultSuffix(SEQUENCE_FILE_SUFFIX.mid(1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty())
        return;
    // A name with another suffix (or from a dialog that ignores the default one) gets it here; the
    // dialog never saw that name, so replacing it is asked here.
    if (!path.endsWith(SEQUENCE_FILE_SUFFIX, Qt::CaseInsensitive)) {
        path += SEQUENCE_FILE_SUFFIX;
        if (QFileInfo::exists(path) && !confirm_replace(this, path))
            return;
    }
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
    _mark_sequence_saved();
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

namespace {

// A sequence file read on a worker: the sequence, or why it was refused.
struct SequenceRead
{
    bool ok = false;
    DiskStamp stamp;   // the file's state before it was read
    Sequence sequence;
    QString error;
};

} // namespace

void Tolvane::_open_sequence(const QString &path)
{
    // Reading, checking and resolving every image of a long file on disk takes a while: a worker does it
    // while the window runs; the open itself happens when it is done.
    auto promise = std::make_shared<QPromise<SequenceRead>>();
    auto *reading = new QFutureWatcher<SequenceRead>(this);
    connect(reading, &QFutureWatcherBase::finished, this, [this, reading, path] {
        reading->deleteLater();
        const SequenceRead read = reading->future().resultCount() > 0 ? reading->result() : SequenceRead();
        // An open still building its cards finishes first.
        _when_cards_built([this, read, path](bool) {
            if (read.ok) {
                _apply_sequence(read.sequence, path, read.stamp);
                return;
            }
            show_status(QStringLiteral("⚠ Sequence not opened"));
            QMessageBox::warning(this, QStringLiteral("Cannot open sequence"), read.error);
        });
    });
    reading->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, path] {
        SequenceRead read;
        // Taken before the read: a change on disk while it reads makes the next save ask.
        read.stamp = disk_stamp(path);
        read.ok = read_sequence_file(path, &read.sequence, &read.error);
        promise->addResult(read);
        promise->finish();
    });
}

bool Tolvane::_load_sequence(const QString &path, QString *error)
{
    Sequence sequence;
    const DiskStamp stamp = disk_stamp(path);
    if (!read_sequence_file(path, &sequence, error))
        return false;
    _apply_sequence(sequence, path, stamp);
    return true;
}

void Tolvane::_apply_sequence(const Sequence &sequence, const QString &path, const std::optional<DiskStamp> &read_stamp)
{
    const SequenceSnapshot next = snapshot_from_sequence(sequence, QFileInfo(path).absoluteFilePath());
    const SequenceSnapshot now = session_keeper->snapshot();
    adopt_panel_ids(panel_ids, next);
    const auto same_maps = [&](const QStringList &paths) {
        for (const QString &p : paths) {
            if (now.notes.value(p) != next.notes.value(p) || now.colors.value(p) != next.colors.value(p)
                || now.durations_ms.value(p) != next.durations_ms.value(p))
                return false;
        }
        return true;
    };
    // The arrangement on screen already is the file's: no undo step, it only becomes the sequence file.
    const bool same_shape = card_shape_from_key(next.card_shape).value_or(CardShape::Square) == card_shape;
    if (now.grid == next.grid && now.stash == next.stash && same_maps(next.grid) && same_maps(next.stash)
        && now.same_settings(next) && same_shape && now.exr_exposure == next.exr_exposure) {
        session_keeper->sequence_file = next.file;
        session_keeper->top_extra = next.top_extra;
        session_keeper->item_extra = next.item_extra;
        session_keeper->schedule();
        production_changed(*this);
        _update_missing_marks();
    } else {
        undo_stack->push(new OpenSequenceCommand(*this, next));
    }
    // A long sequence is still being built here; the open says how it went when it is over.
    const QString name = QFileInfo(path).fileName();
    _when_cards_built([this, name, read_stamp](bool cancelled) {
        if (cancelled)
            show_status(QStringLiteral("⚠ Opening %1 cancelled").arg(name), StatusKind::Warning);
        else {
            _mark_sequence_saved(read_stamp);
            show_status(QStringLiteral("Opened %1%2").arg(name, missing_text(_count_missing())));
        }
    });
}

void Tolvane::_create_sequence_cards(const QStringList &paths, const std::function<void(ThumbnailCard *)> &on_card,
                                     const std::function<void(bool)> &on_end)
{
    auto *build = new CardBuild(*this, paths, on_card);
    _card_build = build;
    if (on_end)
        build->when_over(on_end);
    build->start();
}

void Tolvane::_when_cards_built(const std::function<void(bool)> &action)
{
    if (_card_build)
        _card_build->when_over(action);
    else
        action(false);
}

int Tolvane::_count_missing() const
{
    QSet<QString> missing;
    for (const ThumbnailCard *card : std::as_const(cards)) {
        if (card->_missing)
            missing.insert(card->path);
    }
    for (const QString &path : std::as_const(stash_zone->_paths)) {
        if (!missing.contains(path) && !picture_exists(path))
            missing.insert(path);
    }
    return int(missing.size());
}

// --- missing images --------------------------------------------------------------------------------

int Tolvane::_update_missing_marks()
{
    QSet<QString> missing;
    for (ThumbnailCard *card : std::as_const(cards)) {
        const bool gone = !picture_exists(card->path);
        card->set_missing(gone);
        if (gone)
            missing.insert(card->path);
    }
    for (const QString &path : stash_zone->update_missing_marks())
        missing.insert(path);
    return int(missing.size());
}

std::optional<PanelRecord> Tolvane::_relink_path(const QString &from, const QString &to)
{
    for (ThumbnailCard *card : std::as_const(cards)) {
        if (card->path != from)
            continue;
        card->path = to;
        card->name_label->setText(picture_name(to));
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
    if (!_watcher->contains(to) && picture_exists(to))
        _watcher->addPath(to);
    panel_ids.relink(from, to);
    return panels.relink(from, to);
}

void Tolvane::_locate_missing_images()
{
    if (_update_missing_marks() == 0 && missing_sound_paths(audio_tracks).isEmpty()) {
        show_status(QStringLiteral("No missing images"));
        return;
    }
    // The folder chosen last time, while it is there; the images are often found in the same place.
    ExportChoices choices = load_export_choices(settings_manager->config_dir);
    const QString start = !choices.locate_folder.isEmpty() && QFileInfo(choices.locate_folder).isDir()
                              ? choices.locate_folder
                              : start_folder(*this);
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Locate missing images"), start);
    if (folder.isEmpty())
        return;
    choices.locate_folder = folder;
    _store_export_choices(choices);
    _locate_missing_in(folder);
}

namespace {

// The images and sounds missing now: grid and stash images (each once), then the sound files; and the
// paths the grid and stash hold.
struct MissingNow
{
    QStringList missing;
    QStringList sounds;
    QSet<QString> present;
    QSet<QString> names() const
    {
        QSet<QString> names;
        for (const QString &path : missing)
            names.insert(QFileInfo(picture_file(path)).fileName());
        return names;
    }
};

MissingNow missing_now(const Tolvane &w)
{
    MissingNow now;
    for (const ThumbnailCard *card : std::as_const(w.cards)) {
        now.present.insert(card->path);
        if (!picture_exists(card->path))
            now.missing.append(card->path);
    }
    for (const QString &path : std::as_const(w.stash_zone->_paths)) {
        // A path in the grid too is counted once.
        if (!now.present.contains(path) && !picture_exists(path))
            now.missing.append(path);
        now.present.insert(path);
    }
    // Sound files are looked for in the same search and found again in the same step.
    now.sounds = missing_sound_paths(w.audio_tracks);
    now.missing += now.sounds;
    return now;
}

} // namespace

int Tolvane::_relink_missing_in(const QString &folder)
{
    const MissingNow now = missing_now(*this);
    if (now.missing.isEmpty()) {
        show_status(QStringLiteral("No missing images"));
        return 0;
    }
    return _relink_found(find_files_named(folder, now.names()).found);
}

void Tolvane::_locate_missing_in(const QString &folder)
{
    if (_locate_search) {
        show_status(QStringLiteral("⚠ A search for missing images is running"), StatusKind::Warning);
        return;
    }
    if (progress_bar->isVisible()) {
        show_status(QStringLiteral("⚠ Wait for the running operation to finish"), StatusKind::Warning);
        return;
    }
    const MissingNow now = missing_now(*this);
    if (now.missing.isEmpty()) {
        show_status(QStringLiteral("No missing images"));
        return;
    }
    // The worker tells how far it is through the folder's entries; Cancel (or closing the window) stops it.
    struct Search
    {
        std::atomic<bool> stop{false};
        std::atomic<int> done{0};
        std::atomic<int> total{0};
    };
    auto search = std::make_shared<Search>();
    auto promise = std::make_shared<QPromise<NameSearchResult>>();
    auto *watcher = new QFutureWatcher<NameSearchResult>(this);
    auto *ticker = new QTimer(watcher);
    _locate_search = watcher;
    _start_progress(1);
    progress_bar->setMaximum(0);   // busy until the first figures come
    ticker->setInterval(100);
    connect(ticker, &QTimer::timeout, this, [this, search] {
        if (_cancelled)
            search->stop = true;
        const int total = search->total;
        if (total > 0) {
            progress_bar->setMaximum(total);
            progress_bar->setValue(search->done);
        }
    });
    ticker->start();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, search] {
        watcher->deleteLater();
        _stop_progress();
        const NameSearchResult result = watcher->future().resultCount() > 0 ? watcher->result() : NameSearchResult{{}, true};
        if (result.cancelled || search->stop || _cancelled) {
            show_status(QStringLiteral("Search for missing images cancelled"), StatusKind::Warning);
            return;
        }
        _relink_found(result.found);
    });
    // A window closed during the search stops it; the worker holds only the shared flags.
    connect(this, &QObject::destroyed, watcher, [search] { search->stop = true; });
    watcher->setFuture(promise->future());
    promise->start();
    const QSet<QString> names = now.names();
    QThreadPool::globalInstance()->start([promise, search, folder, names] {
        promise->addResult(find_files_named(
            folder, names, [search] { return search->stop.load(); },
            [search](int done, int total) {
                search->total = total;
                search->done = done;
            }));
        promise->finish();
    });
}

int Tolvane::_relink_found(const QStringList &found)
{
    const MissingNow now = missing_now(*this);
    const QStringList &missing = now.missing;
    const QStringList &missing_sounds = now.sounds;
    QSet<QString> present = now.present;
    if (missing.isEmpty()) {
        show_status(QStringLiteral("No missing images"));
        return 0;
    }

    QList<QPair<QString, QString>> relinks;
    const QHash<QString, QString> matches = match_missing_by_name(missing, found);
    QHash<QString, QString> sound_matches;
    for (const QString &path : missing_sounds) {
        if (!matches.value(path).isEmpty())
            sound_matches.insert(path, matches.value(path));
    }
    for (const QString &path : std::as_const(missing)) {
        if (missing_sounds.contains(path))
            continue;
        const QString target = matches.value(path);
        // An image already in the grid or stash is not given a second entry.
        if (target.isEmpty() || present.contains(target))
            continue;
        present.insert(target);
        relinks.append({path, target});
    }
    if (relinks.isEmpty() && sound_matches.isEmpty()) {
        show_status(QStringLiteral("⚠ %1 missing, none found").arg(missing.size()));
        return 0;
    }
    auto *command = new RelinkImagesCommand(*this, relinks);
    command->sounds_before = audio_tracks;
    command->sounds_after = relinked_tracks(audio_tracks, sound_matches);
    undo_stack->push(command);
    const int found_count = int(relinks.size() + sound_matches.size());
    const int left = int(missing.size()) - found_count;
    show_status(QStringLiteral("Found %1 of %2 missing%3")
                    .arg(found_count)
                    .arg(missing.size())
                    .arg(left > 0 ? QStringLiteral(" · ⚠ %1 still missing").arg(left) : QString()));
    return found_count;
}
