/*
 * Polls the folders that hold the window's pictures and marks cards missing when their folder
 * goes, or present again when it returns with their files. A timer, or a caller in need of a fresh
 * answer, starts a look. The window's state is copied first, then a worker thread tests the
 * folders against the set known to be gone, and the result is queued back to the object's own
 * thread, where the cards are changed. At most one look runs at a time. The path list is copied
 * again only when a fingerprint of the window's state differs or a returned folder needs its
 * pictures checked.
 */
#include "folder_presence.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>

#include "picture_address.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_stash.h"

QString picture_folder(const QString &path)
{
    // A page address is reduced to its file first. "/a/b.png" gives "/a", "/b.png" gives "/", and
    // a bare "b.png" gives an empty string, which callers treat as having no folder to test.
    const QString file = picture_file(path);
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : file.left(slash);
}

// Folders come out once each, in order of first appearance: "/a/1", "/a/2", "/b/3", "/a/4" give
// "/a", "/b". The last path differs from the previous folder, so it gets past the quick comparison
// and is stopped by the set.
QStringList folders_of_pictures(const QStringList &paths)
{
    QStringList out;
    QSet<QString> seen;
    QString last;
    for (const QString &path : paths) {
        const QString folder = picture_folder(path);
        // Pictures of one folder usually come together: most paths cost one comparison.
        if (folder.isEmpty() || folder == last)
            continue;
        last = folder;
        if (!seen.contains(folder)) {
            seen.insert(folder);
            out.append(folder);
        }
    }
    return out;
}

namespace {

// Whether a folder is there to read pictures from.
bool folder_there(const QString &folder)
{
    return QFileInfo(folder).isDir();
}

QString shown_folder(const QString &folder)
{
    return QDir::toNativeSeparators(folder);
}

} // namespace

FolderPresence::FolderPresence(Tolvane &window) : QObject(&window), _window(window)
{
    // of() finds the object again by this name among the window's direct children; with another
    // name here, each call would create a further poller.
    setObjectName(QStringLiteral("folder_presence"));
    _pool.setMaxThreadCount(1);
    _timer = new QTimer(this);
    _timer->setInterval(POLL_MS);
    connect(_timer, &QTimer::timeout, this, &FolderPresence::look_now);
    _timer->start();
}

FolderPresence::~FolderPresence()
{
    // The flag is cleared before waiting, so a running look ends at its next folder instead of
    // testing them all. The wait keeps this object in place while the worker may still post to it.
    _alive->store(false);
    _pool.waitForDone();
}

FolderPresence *FolderPresence::of(Tolvane &window)
{
    if (auto *presence = window.findChild<FolderPresence *>(QStringLiteral("folder_presence"), Qt::FindDirectChildrenOnly))
        return presence;
    return new FolderPresence(window);
}

// Order matters in this mix, since each step multiplies what came before: index 2 with 3 cards
// starts as 2 * 1000003 + 3. Unsigned overflow simply wraps.
quint64 FolderPresence::_fingerprint() const
{
    // Any change of the pictures goes through the undo stack or changes the lists' sizes or ends (an open,
    // a restore); the look hands the paths over again only then.
    quint64 print = quint64(_window.undo_stack ? _window.undo_stack->index() : 0);
    print = print * 1000003u + quint64(_window.cards.size());
    print = print * 1000003u + quint64(_window.stash_zone ? _window.stash_zone->_paths.size() : 0);
    if (!_window.cards.isEmpty()) {
        print = print * 1000003u + quint64(reinterpret_cast<quintptr>(_window.cards.first()));
        print = print * 1000003u + quint64(reinterpret_cast<quintptr>(_window.cards.last()));
    }
    // Undoing one step and then pushing a new command leaves the index as it was; the address of
    // the latest command tells the two states apart. At index 0 the stack returns null for -1.
    if (_window.undo_stack)
        print = print * 1000003u + quint64(reinterpret_cast<quintptr>(_window.undo_stack->command(_window.undo_stack->index() - 1)));
    return print;
}

void FolderPresence::look_now()
{
    // Requests made during a look collapse into a single further one, which _look_done starts.
    if (_looking) {
        _again = true;
        return;
    }
    // The grid is being built (an open, a restore, a long add): its pictures are handed over after.
    if (!_window.stash_zone || (_window.progress_bar && !_window.progress_bar->isHidden()))
        return;
    _looking = true;
    _again = false;
    const quint64 print = _fingerprint();
    // Without a hand-over the worker tests the folder list of the previous look and has no picture
    // paths, so it can tell that a folder is back but not which files are.
    const bool handed = !_looked || print != _print || std::exchange(_hand_over, false);
    QStringList paths;
    if (handed) {
        paths.reserve(_window.cards.size() + _window.stash_zone->_paths.size());
        for (const ThumbnailCard *card : std::as_const(_window.cards))
            paths.append(card->path);
        paths += _window.stash_zone->_paths;
        _print = print;
    }
    const QStringList folders = _folders;
    const QSet<QString> gone_before = _gone;
    _looked = true;
    QPointer<FolderPresence> self(this);
    const auto alive = _alive;
    // The worker gets copies only and never touches the cards, which belong to the window's
    // thread.
    _pool.start([self, alive, handed, paths, folders, gone_before] {
        const QStringList now_folders = handed ? folders_of_pictures(paths) : folders;
        QSet<QString> gone;
        FolderPresenceChanges changes;
        changes.with_pictures = handed;
        for (const QString &folder : now_folders) {
            if (!alive->load())
                return;
            if (folder_there(folder)) {
                if (gone_before.contains(folder))
                    changes.back.append(folder);
            } else {
                gone.insert(folder);
                if (!gone_before.contains(folder))
                    changes.gone.append(folder);
            }
        }
        // Of the pictures of the folders back, those whose files are there again.
        if (!changes.back.isEmpty() && handed) {
            const QSet<QString> back(changes.back.cbegin(), changes.back.cend());
            for (const QString &path : paths) {
                if (back.contains(picture_folder(path)) && QFileInfo(picture_file(path)).isFile())
                    changes.found_again.append(path);
            }
        }
        if (!alive->load())
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, now_folders, gone, changes] {
                if (self)
                    self->_look_done(now_folders, gone, changes);
            },
            Qt::QueuedConnection);
    });
}

// True means the picture's whole folder is away, not just the file. The folder is tested directly
// in the calling thread; the look started here then brings the other cards up to date.
bool FolderPresence::keeps_missing(const QString &path)
{
    const QString folder = picture_folder(path);
    if (folder.isEmpty() || folder_there(folder))
        return false;
    look_now();
    return true;
}

// Waiting for the worker is not enough: its result is still a queued event, and sending the posted
// events runs _look_done before this returns.
void FolderPresence::wait()
{
    _pool.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

void FolderPresence::_look_done(const QStringList &folders, const QSet<QString> &gone, const FolderPresenceChanges &changes)
{
    _looking = false;
    // This list is what the next look tests when it gets no paths.
    _folders = folders;
    // Many folders are looked at less often.
    _timer->setInterval(POLL_MS * std::max<int>(1, int(folders.size() / FOLDERS_PER_SECOND)));
    if (!changes.back.isEmpty() && !changes.with_pictures) {
        // Which pictures of the folders back are there again is known only with the pictures at hand: the
        // next look, at once, takes them and reports those folders back.
        QSet<QString> still = gone;
        for (const QString &folder : changes.back)
            still.insert(folder);
        // The returned folders stay recorded as gone, otherwise the next look would not see them
        // as changed and their cards would remain missing.
        _gone = still;
        FolderPresenceChanges gone_only = changes;
        gone_only.back.clear();
        _apply(gone_only);
        // The fingerprint may well be unchanged, so the hand-over has to be forced.
        _hand_over = true;
        QTimer::singleShot(0, this, &FolderPresence::look_now);
        return;
    }
    _gone = gone;
    _apply(changes);
    if (_again)
        QTimer::singleShot(0, this, &FolderPresence::look_now);
}

void FolderPresence::_apply(const FolderPresenceChanges &changes)
{
    if (!changes.gone.isEmpty()) {
        const QSet<QString> gone(changes.gone.cbegin(), changes.gone.cend());
        // Pictures marked already (by an open or a restore) are no news.
        int marked = 0;
        for (ThumbnailCard *card : std::as_const(_window.cards)) {
            if (card->_missing || !gone.contains(picture_folder(card->path)))
                continue;
            card->set_missing(true);
            ++marked;
        }
        const QStringList &stash = _window.stash_zone->_paths;
        for (int i = 0; i < stash.size(); ++i) {
            // Stash paths and cards are matched by index; a path without a card gives null and is
            // skipped.
            StashCard *card = _window.stash_zone->_cards.value(i);
            if (!card || card->_missing || !gone.contains(picture_folder(stash.at(i))))
                continue;
            card->set_missing(true);
            ++marked;
        }
        if (marked > 0) {
            const QString images = marked == 1 ? QStringLiteral("1 image") : QStringLiteral("%1 images").arg(marked);
            const QString text = changes.gone.size() == 1
                                     ? QStringLiteral("⚠ Folder %1 is gone (moved, renamed or deleted): %2 missing")
                                           .arg(shown_folder(changes.gone.first()), images)
                                     : QStringLiteral("⚠ %1 folders are gone (moved, renamed or deleted): %2 missing")
                                           .arg(changes.gone.size())
                                           .arg(images);
            _window.show_status(text, Tolvane::StatusKind::Warning);
        }
    }
    // A folder that returns without any of its pictures changes no card and shows no message.
    if (!changes.found_again.isEmpty()) {
        const QSet<QString> found(changes.found_again.cbegin(), changes.found_again.cend());
        QStringList watch;
        for (ThumbnailCard *card : std::as_const(_window.cards)) {
            if (!card->_missing || !found.contains(card->path))
                continue;
            card->set_missing(false);
            // Dropped before the reload below, so that a thumbnail cached before the folder went
            // is not used for a file that may have changed.
            _window.thumbnail_cache.drop(card->path);
            watch.append(card->path);
            if (card->is_built())
                card->load_thumbnail(true);
        }
        const QStringList &stash = _window.stash_zone->_paths;
        for (int i = 0; i < stash.size(); ++i) {
            StashCard *card = _window.stash_zone->_cards.value(i);
            if (!card || !card->_missing || !found.contains(stash.at(i)))
                continue;
            card->set_missing(false);
            card->load_thumbnail();
        }
        // The system's watch on a file ends when the file is deleted, so the grid's recovered
        // pictures are handed over to be watched anew.
        _window._watch_paths(watch);
        const int count = int(changes.found_again.size());
        const QString images = count == 1 ? QStringLiteral("1 image") : QStringLiteral("%1 images").arg(count);
        _window.show_status(changes.back.size() == 1
                                ? QStringLiteral("Folder %1 is back: %2 found again").arg(shown_folder(changes.back.first()), images)
                                : QStringLiteral("%1 folders are back: %2 found again").arg(changes.back.size()).arg(images));
    }
}
