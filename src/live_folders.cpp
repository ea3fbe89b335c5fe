/*
 * Turns reports from a folder watch into steps on the undo stack. Settled files go into a queue;
 * _ingest_next takes one batch per turn of the event loop, plans versions and insertion places,
 * pushes one command and starts itself again while files are left. Images from a first listing are
 * compared with what the sequence holds, offered in a box, and reach the same queue only when
 * accepted. The folder list lives in the session keeper's top_extra, and sync passes its paths to
 * the watch when it differs from the copy last seen.
 */
#include "live_folders.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>

#include "card_build.h"
#include "commands.h"
#include "file_watch.h"
#include "grid_insert.h"
#include "ingest_index.h"
#include "ordering.h"
#include "panel_versions.h"
#include "picture_address.h"
#include "session_keeper.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_stash.h"

// --- the command -----------------------------------------------------------------------------------------

FolderIngestCommand::FolderIngestCommand(Tolvane &window, quint64 burst, QList<std::shared_ptr<QUndoCommand>> parts)
    : _window(window), _burst(burst), _parts(std::move(parts))
{
    setText(QStringLiteral("Files from Watched Folder"));
}

void FolderIngestCommand::redo()
{
    // The parts' new cards go into the grid together, once.
    const GridInsertBatch batch(_window);
    for (const auto &part : std::as_const(_parts))
        part->redo();
}

void FolderIngestCommand::undo()
{
    // Backwards, since each part was applied to the grid that the parts before it had left: a
    // step's version changes are taken back first, then its adds.
    for (auto it = _parts.crbegin(); it != _parts.crend(); ++it)
        (*it)->undo();
}

bool FolderIngestCommand::mergeWith(const QUndoCommand *other)
{
    // The undo stack offers the command just pushed, whose redo has already run, when both ids
    // match. The burst number decides whether they are one undo step, and nothing is redone here.
    const auto *next = dynamic_cast<const FolderIngestCommand *>(other);
    if (!next || next->_burst != _burst)
        return false;
    // The parts are shared, so they outlive the merged command the stack deletes.
    _parts += next->_parts;
    return true;
}

// --- the folders ---------------------------------------------------------------------------------------

LiveFolders::LiveFolders(Tolvane &window) : QObject(&window), _window(window)
{
    // of() finds the object by this name, so the two must stay alike.
    setObjectName(QStringLiteral("live_folders"));
    _watch = new FolderWatch(this);
    connect(_watch, &FolderWatch::changed, this, &LiveFolders::_on_changed);
    // Queued, so the list is read after the undo or redo has returned, not in the middle of it.
    if (window.undo_stack)
        connect(window.undo_stack, &QUndoStack::indexChanged, this, &LiveFolders::sync, Qt::QueuedConnection);
    // An open or a restore changes the sequence's fields without a signal of its own.
    auto *timer = new QTimer(this);
    timer->setInterval(FolderWatch::POLL_MS);
    connect(timer, &QTimer::timeout, this, &LiveFolders::sync);
    timer->start();
    QTimer::singleShot(0, this, &LiveFolders::sync);
}

LiveFolders *LiveFolders::of(Tolvane &window)
{
    // One object per window: the first call makes it, and the window, as its parent, deletes it.
    if (auto *live = window.findChild<LiveFolders *>(QStringLiteral("live_folders"), Qt::FindDirectChildrenOnly))
        return live;
    return new LiveFolders(window);
}

QList<LiveFolders::Folder> LiveFolders::folders() const
{
    QList<Folder> out;
    if (!_window.session_keeper)
        return out;
    // Read afresh at each call, so no second list can fall out of step. Entries with an empty or
    // relative path are passed over but stay stored until set_folders writes the list again.
    for (const QJsonValue &value : _window.session_keeper->top_extra.value(KEY_FOLDERS).toArray()) {
        const QJsonObject object = value.toObject();
        const QString path = object.value(QStringLiteral("folder")).toString();
        if (path.isEmpty() || !QDir::isAbsolutePath(path))
            continue;
        // Anything but "end", a missing value included, means sorted.
        out.append({QDir::cleanPath(path), object.value(QStringLiteral("place")).toString() != QStringLiteral("end")});
    }
    return out;
}

void LiveFolders::set_folders(const QList<Folder> &list)
{
    QJsonArray array;
    for (const Folder &folder : list) {
        QJsonObject object;
        object.insert(QStringLiteral("folder"), folder.path);
        object.insert(QStringLiteral("place"), folder.sorted ? QStringLiteral("sorted") : QStringLiteral("end"));
        array.append(object);
    }
    if (array.isEmpty())
        _window.session_keeper->top_extra.remove(KEY_FOLDERS);
    else
        _window.session_keeper->top_extra.insert(KEY_FOLDERS, array);
    _window._mark_sequence_edited();
    _window.session_keeper->schedule();
    // Not left to the timer, so the watch follows at once.
    sync();
}

void LiveFolders::watch_folder(const QString &folder, bool sorted)
{
    // Cleaned as folders() cleans its paths, so a folder given with a trailing slash is recognised
    // below and has its sorting changed instead of being listed twice.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QList<Folder> list = folders();
    for (Folder &f : list) {
        if (f.path == clean) {
            f.sorted = sorted;
            set_folders(list);
            return;
        }
    }
    list.append({clean, sorted});
    set_folders(list);
    _window.show_status(QStringLiteral("Watching %1: new images join the sequence").arg(QDir::toNativeSeparators(clean)));
}

void LiveFolders::stop_watching(const QString &folder)
{
    QList<Folder> list = folders();
    // Compared as it stands, without cleaning, so the path has to be one that folders() returned.
    list.erase(std::remove_if(list.begin(), list.end(), [&folder](const Folder &f) { return f.path == folder; }),
               list.end());
    set_folders(list);
    _window.show_status(QStringLiteral("Stopped watching %1").arg(QDir::toNativeSeparators(folder)));
}

void LiveFolders::sync()
{
    if (!_window.session_keeper)
        return;
    const QJsonArray now = _window.session_keeper->top_extra.value(KEY_FOLDERS).toArray();
    // The comparison keeps the frequent calls cheap. Its second half covers an empty list that
    // equals the initial empty _synced while the watch still has folders: they are cleared all the
    // same.
    if (now == _synced && !(now.isEmpty() && !_watch->folders().isEmpty()))
        return;
    _synced = now;
    QStringList paths;
    for (const Folder &folder : folders())
        paths.append(folder.path);
    _watch->set_folders(paths);
}

// The result depends on the watch alone: a covered path that no card shows still returns true. The
// loop does not stop at the first match, so every card showing the file is marked.
bool LiveFolders::keeps_missing(const QString &path)
{
    if (!_watch->covers(path))
        return false;
    for (ThumbnailCard *card : std::as_const(_window.cards)) {
        if (card->path == path)
            card->set_missing(true);
    }
    return true;
}

void LiveFolders::_on_changed(const FolderChanges &changes)
{
    for (const QString &folder : changes.lost)
        _window.show_status(QStringLiteral("⚠ Watched folder %1 is gone or unreadable; watching for its return")
                                .arg(QDir::toNativeSeparators(folder)),
                            Tolvane::StatusKind::Warning);
    for (const QString &folder : changes.returned)
        _window.show_status(QStringLiteral("Watched folder %1 is back").arg(QDir::toNativeSeparators(folder)));
    if (!changes.gone.isEmpty()) {
        const QSet<QString> gone(changes.gone.cbegin(), changes.gone.cend());
        for (ThumbnailCard *card : std::as_const(_window.cards)) {
            if (gone.contains(card->path))
                card->set_missing(true);
        }
    }
    for (const QString &path : changes.settled) {
        // A file reported again while it waits is not queued twice.
        if (!_queue.contains(path))
            _queue.append(path);
    }
    // During a step nothing is started here, because _ingest_next starts the next turn itself when
    // files are left.
    if (!_queue.isEmpty() && !_ingesting)
        QTimer::singleShot(0, this, &LiveFolders::_ingest_next);
    if (!changes.first_listing.isEmpty()) {
        // A list that was not empty already has a _consider_offer call pending, so only the first
        // listing starts one.
        const bool waiting = !_first_listed.isEmpty();
        _first_listed += changes.first_listing;
        if (!waiting)
            QTimer::singleShot(0, this, &LiveFolders::_consider_offer);
    }
}

// --- what a first listing finds ---------------------------------------------------------------------------

QStringList LiveFolders::not_held(const QStringList &paths) const
{
    // Starts with all the paths and strikes out what is found in the grid, the stash and the
    // queue.
    QSet<QString> lacking(paths.cbegin(), paths.cend());
    VersionKeeper *versions = VersionKeeper::of(_window);
    for (const ThumbnailCard *card : std::as_const(_window.cards)) {
        if (lacking.isEmpty())
            return {};
        const QString file = picture_file(card->path);
        lacking.remove(file);
        // Only panels of watched folders can hold versions that lie there.
        if (_watch->covers(file)) {
            for (const QString &version : versions->versions_of(card->path))
                lacking.remove(version);
        }
    }
    for (const QString &path : std::as_const(_window.stash_zone->_paths))
        lacking.remove(picture_file(path));
    for (const QString &path : std::as_const(_queue))
        lacking.remove(path);
    QStringList out;
    for (const QString &path : paths) {
        // Keeps the order of the input, and because remove succeeds only once per path, a path
        // given twice comes out once.
        if (lacking.remove(path))
            out.append(path);
    }
    return out;
}

void LiveFolders::_consider_offer()
{
    if (_first_listed.isEmpty())
        return;
    // What the sequence holds is known once it is built (a restore or an open still running, an add).
    if (!_window.progress_bar->isHidden() || (_window._card_build && _window._card_build->running())) {
        // The listings stay in _first_listed during the wait, so paths that arrive meanwhile join
        // them without starting a second call.
        QTimer::singleShot(200, this, &LiveFolders::_consider_offer);
        return;
    }
    // Only the folders still watched.
    QStringList listed;
    // Emptied in the same step, so a listing that comes later starts a check of its own.
    for (const QString &path : std::exchange(_first_listed, {})) {
        if (_watch->covers(path))
            listed.append(path);
    }
    const QStringList lacking = not_held(listed);
    if (lacking.isEmpty())
        return;
    // Only paths new to the open offer are appended, which keeps the count in its text right.
    const QSet<QString> offered(_offer_paths.cbegin(), _offer_paths.cend());
    for (const QString &path : lacking) {
        if (!offered.contains(path))
            _offer_paths.append(path);
    }
    for (const Folder &folder : folders()) {
        const bool holds = std::any_of(lacking.cbegin(), lacking.cend(), [&folder](const QString &p) {
            // The slash keeps /pics from claiming files in /pics2.
            return p.startsWith(folder.path + QLatin1Char('/'));
        });
        if (holds && !_offer_folders.contains(folder.path))
            _offer_folders.append(folder.path);
    }
    _show_offer();
}

void LiveFolders::_show_offer()
{
    const int count = int(_offer_paths.size());
    const QString images = count == 1 ? QStringLiteral("1 image") : QStringLiteral("%1 images").arg(count);
    const QString where = _offer_folders.size() == 1
                              ? QDir::toNativeSeparators(_offer_folders.first())
                              : QStringLiteral("%1 watched folders").arg(_offer_folders.size());
    // One image reads "1 image in /pics is not in the sequence."; three from two folders read "3
    // images in 2 watched folders are not in the sequence."
    const QString text = QStringLiteral("%1 in %2 %3 not in the sequence.")
                             .arg(images, where, count == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    if (!_offer_box) {
        _offer_box = new QMessageBox(QMessageBox::Question, QStringLiteral("Images in watched folders"), text,
                                     QMessageBox::NoButton, &_window);
        _offer_box->setObjectName(QStringLiteral("watched_folder_offer"));
        _offer_box->setAttribute(Qt::WA_DeleteOnClose);
        _offer_box->setWindowModality(Qt::NonModal);
        _offer_box->setInformativeText(
            QStringLiteral("They were there before the folder was watched, or arrived while Tolvane was closed. "
                           "Added, they join as new images of the folder do, in one step that Ctrl+Z takes back."));
        QPushButton *add = _offer_box->addButton(QStringLiteral("Add"), QMessageBox::AcceptRole);
        QPushButton *later = _offer_box->addButton(QStringLiteral("Not now"), QMessageBox::RejectRole);
        _offer_box->setDefaultButton(add);
        _offer_box->setEscapeButton(later);
        connect(add, &QPushButton::clicked, this, &LiveFolders::accept_offer);
        connect(later, &QPushButton::clicked, this, &LiveFolders::decline_offer);
        // Covers a box that goes without either button's slot having run, so its paths are not
        // carried into the count of a later offer.
        connect(_offer_box, &QObject::destroyed, this, [this] {
            _offer_paths.clear();
            _offer_folders.clear();
        });
    }
    _offer_box->setText(text);
    if (auto *add = qobject_cast<QPushButton *>(_offer_box->defaultButton()))
        add->setText(QStringLiteral("Add %1").arg(images));
    _offer_box->show();
}

void LiveFolders::accept_offer()
{
    // Files that joined or went meanwhile are left out.
    QStringList paths;
    // The paths are taken out and checked again, since the grid, the queue, the watched folders
    // and the disk may have changed while the box stood open.
    for (const QString &path : not_held(std::exchange(_offer_paths, {}))) {
        if (_watch->covers(path) && QFileInfo(path).isFile())
            paths.append(path);
    }
    _offer_folders.clear();
    _close_offer();
    if (paths.isEmpty())
        return;
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) { return compare_natural(a, b) < 0; });
    _fresh_burst = true;
    // not_held has left out what is queued already, so this adds no duplicates.
    _queue += paths;
    if (!_ingesting)
        QTimer::singleShot(0, this, &LiveFolders::_ingest_next);
}

void LiveFolders::decline_offer()
{
    _offer_paths.clear();
    _offer_folders.clear();
    _close_offer();
}

void LiveFolders::_close_offer()
{
    // The box goes at once for what follows: a later offer makes a new one.
    QMessageBox *box = _offer_box.data();
    _offer_box.clear();
    if (!box)
        return;
    // Closing deletes the box, and its destroyed signal may come after a new offer has filled the
    // lists; without this line the handler would clear them.
    disconnect(box, nullptr, this, nullptr);
    box->close();
}

void LiveFolders::_ingest_next()
{
    // A long operation (an add, an export, an open still being built) walks the grid; the files wait.
    if (_ingesting || _queue.isEmpty())
        return;
    // Nothing has been taken from the queue yet, so trying again 200 ms later loses no file.
    if (!_window.progress_bar->isHidden() || (_window._card_build && _window._card_build->running())) {
        QTimer::singleShot(200, this, &LiveFolders::_ingest_next);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    if (!_index)
        _index = new IngestIndex(_window, this);
    // Building the index passes over the whole grid: when it had to, the files wait for the next turn of
    // the loop (once), so the pass and a batch do not hold the window together.
    bool built = _index->ready();
    // The card lists of sorted folders are fetched here, so their cost falls before the timed
    // batch.
    for (const Folder &folder : folders()) {
        if (folder.sorted && !_index->knows_folder(folder.path)) {
            _index->folder_cards(folder.path);
            built = true;
        }
    }
    // BATCH_MS / 2 is 7 in whole numbers, so a pass of 8 ms or more gives up this turn.
    // _index_waited lets the next turn through however long it takes; without it a slow index
    // could put the files off for ever.
    if (built && !_index_waited && clock.elapsed() > BATCH_MS / 2) {
        _index_waited = true;
        QTimer::singleShot(0, this, &LiveFolders::_ingest_next);
        return;
    }
    _index_waited = false;
    // Started again so that the index's time does not count in the time per file below.
    clock.start();
    // While this is set, a call that arrives during the step returns at once, and _on_changed only
    // queues.
    _ingesting = true;
    const QStringList batch = _queue.mid(0, _batch_size);
    _queue.remove(0, batch.size());

    // Files the sequence has: a file back after it went loses its missing mark and is shown again.
    QStringList unknown;
    for (const QString &path : batch) {
        // A known file adds nothing to the sequence, and a card not marked missing is left as it
        // is. The thumbnail is loaded again only for a card that is built.
        if (ThumbnailCard *card = _index->card_of(path)) {
            if (card->_missing) {
                card->set_missing(false);
                _window._watch_paths({path});
                if (card->is_built())
                    card->load_thumbnail(true);
            }
            continue;
        }
        if (!_window.stash_zone->_paths.contains(path))
            unknown.append(path);
    }

    // Only the panels the files may join are planned with: the plan is the same as with every panel.
    const QList<VersionPanel> panels = _index->panels_for(unknown);
    const VersionPlan plan = plan_versions(panels, unknown, _index->pattern());
    QList<PanelVersionsCommand::Change> changes;
    for (const VersionPlan::Change &change : plan.changes) {
        // change.panel is an index into panels, so this must be the very list handed to
        // plan_versions.
        const VersionPanel &panel = panels.at(change.panel);
        changes.append({panel.path, change.to, change.versions, panel.pinned, true});
    }

    // New panels: at their natural place among the cards of their watched folder, or at the end.
    const QList<Folder> watched = folders();
    QMap<int, QStringList> by_place;   // insertion index → paths, in natural order
    QStringList added;
    for (const VersionPlan::NewPanel &panel : plan.added)
        added.append(panel.path);
    std::sort(added.begin(), added.end(), [](const QString &a, const QString &b) { return compare_natural(a, b) < 0; });
    for (const QString &path : std::as_const(added)) {
        const Folder *home = nullptr;
        for (const Folder &f : watched) {
            // The longest watched path that holds the file wins: with /pics and /pics/cats
            // watched, /pics/cats/a.png follows the setting of /pics/cats.
            if (path.startsWith(f.path + QLatin1Char('/')) && (!home || f.path.size() > home->path.size()))
                home = &f;
        }
        // The end is the place for a folder set so, and for a sorted folder that has no cards yet.
        int place = int(_window.cards.size());
        if (home && home->sorted) {
            const IngestIndex::FolderCards &cards = _index->folder_cards(home->path);
            const QList<int> &indexes = cards.indexes;
            if (!indexes.isEmpty()) {
                // Right behind the folder's last card, unless some card sorts after the file. With
                // 2.png, 4.png and 9.png at indexes 3, 4 and 7, a new 3.png takes place 4, 5.png
                // takes 7 and 12.png takes 8.
                place = indexes.last() + 1;
                // The first card of the folder that sorts after the new file; cards of a folder usually lie
                // in natural order, so this is found by halving when they do.
                const auto after = [&](int i) { return compare_natural(_window.cards.at(i)->path, path) > 0; };
                if (cards.ordered) {
                    // Halving needs the cards that sort before the file to come first; in a list
                    // out of order it could miss the first later card, hence the plain search
                    // below.
                    const auto it = std::partition_point(indexes.cbegin(), indexes.cend(), [&](int i) { return !after(i); });
                    if (it != indexes.cend())
                        place = *it;
                } else {
                    for (int i : indexes) {
                        if (after(i)) {
                            place = i;
                            break;
                        }
                    }
                }
            }
        }
        // Files for the same place stay in natural order, since added was sorted above.
        by_place[place].append(path);
    }
    // The same path stands on both sides, so a new panel only gets its versions and is not
    // relinked below.
    for (const VersionPlan::NewPanel &panel : plan.added)
        changes.append({panel.path, panel.path, panel.versions, false, true});

    QList<std::shared_ptr<QUndoCommand>> parts;
    QList<QPair<int, std::shared_ptr<AddImagesCommand>>> adds;
    // From the last place back, so the earlier places stay right.
    const QList<int> places = by_place.keys();
    // With two files for place 4 and one for place 8, inserting at 8 first leaves 4 valid. The
    // other way round, the cards from 4 on would move by two and 8 would have to become 10.
    for (auto it = places.crbegin(); it != places.crend(); ++it) {
        auto add = std::make_shared<AddImagesCommand>(_window, by_place.value(*it), *it);
        adds.append({*it, add});
        parts.append(add);
    }
    // Last among the parts, so redo reaches the version changes after the adds of the new cards.
    if (!changes.isEmpty())
        parts.append(std::make_shared<PanelVersionsCommand>(_window, changes, QStringLiteral("Versions")));
    // A batch of files the sequence already has gives no parts, and so no empty undo step and no
    // message.
    if (!parts.isEmpty()) {
        // By time alone, a step 2 s after the last one keeps the burst number and can merge into
        // it; after more than 3 s the number goes up and a separate undo step begins.
        if (!_since_last.isValid() || _since_last.elapsed() > BURST_GAP_MS || std::exchange(_fresh_burst, false))
            ++_burst;
        _window.undo_stack->push(new FolderIngestCommand(_window, _burst, parts));
        // Counted from the latest step, not the first, so a long burst stays one while its pauses
        // are short.
        _since_last.start();

        // The index follows what the step did, so the next batch need not look at the whole grid again.
        QList<IngestIndex::Group> groups;
        for (const auto &[place, add] : std::as_const(adds)) {
            IngestIndex::Group group{place, {}};
            // push has run redo by now, so added_cards is filled. It may also have merged and
            // deleted the command, so the adds are held here by shared pointers of their own.
            for (const QPointer<ThumbnailCard> &card : std::as_const(add->added_cards)) {
                if (card)
                    group.cards.append(card);
            }
            groups.append(group);
        }
        QList<QPair<QString, QString>> relinks;
        QStringList touched;
        for (const PanelVersionsCommand::Change &change : std::as_const(changes)) {
            if (change.from != change.to)
                relinks.append({change.from, change.to});
            touched.append(change.to);
        }
        _index->joined(groups, relinks, touched);

        int versions = 0;
        // Counts versions that joined panels already there; those that came with a new panel are
        // not in this number.
        for (const VersionPlan::Change &change : plan.changes)
            versions += int(change.joined.size());
        _window.show_status(QStringLiteral("From watched folders: %1 new image%2, %3 new version%4")
                                .arg(added.size())
                                .arg(added.size() == 1 ? QString() : QStringLiteral("s"))
                                .arg(versions)
                                .arg(versions == 1 ? QString() : QStringLiteral("s")));
    }
    // The next batch takes as many files as fit in the time a step may hold the window, at most BATCH.
    const double per_file = std::max<qint64>(clock.elapsed(), 1) / double(batch.size());
    // 12 files in 30 ms are 2.5 ms each, which gives 15 / 2.5 = 6 for the next batch. 12 in 6 ms
    // would give 30, held to 25, and 12 in 60 ms would give 3, raised to 5. Elapsed time counts as
    // at least 1 ms, so the divisor is never zero.
    _batch_size = std::clamp(int(BATCH_MS / per_file), BATCH_MIN, BATCH);
    _ingesting = false;
    if (!_queue.isEmpty())
        QTimer::singleShot(0, this, &LiveFolders::_ingest_next);
}

// --- menu ------------------------------------------------------------------------------------------------

void LiveFolders::add_menu_entries(QMenu *menu)
{
    QAction *watch = menu->addAction(QStringLiteral("👁 Watch folder…"));
    // Queued, so the dialog opens from the event loop and not inside the menu's own handling.
    connect(watch, &QAction::triggered, this, &LiveFolders::choose_folder, Qt::QueuedConnection);
    for (const Folder &folder : folders()) {
        // A root folder has no file name, so its whole path is shown instead.
        const QString name = QFileInfo(folder.path).fileName().isEmpty() ? folder.path : QFileInfo(folder.path).fileName();
        QAction *place = menu->addAction((folder.sorted ? QStringLiteral("☑  ") : QStringLiteral("☐  "))
                                         + QStringLiteral("New images of %1 at their sorted place").arg(name));
        // The actions run later, when the list this loop goes over is gone, so they carry copies.
        // A click applies the opposite of the setting the menu showed.
        const QString path = folder.path;
        const bool sorted = folder.sorted;
        connect(place, &QAction::triggered, this, [this, path, sorted] { watch_folder(path, !sorted); }, Qt::QueuedConnection);
        QAction *stop = menu->addAction(QStringLiteral("✕ Stop watching %1").arg(name));
        stop->setToolTip(folder.path);
        connect(stop, &QAction::triggered, this, [this, path] { stop_watching(path); }, Qt::QueuedConnection);
    }
}

void LiveFolders::choose_folder()
{
    const QString folder = QFileDialog::getExistingDirectory(&_window, QStringLiteral("Watch folder"));
    // A cancelled dialog gives an empty string. Choosing a folder that is already watched sets it
    // back to sorted, the default of watch_folder.
    if (!folder.isEmpty())
        watch_folder(folder);
}
