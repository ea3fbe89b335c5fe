/*
 * Compares successive listings of the watched folders and emits one signal per look that found
 * something. Timers and system notices lead to look_now, which lets one look run at a time.
 * _start_look copies the state and does the listing, the settling pause and the comparison on a
 * pool thread, then queues _look_done back to the object's own thread. Only there are _known,
 * _unreadable and the pending baselines updated from a look, so these members need no lock.
 */
#include "folder_watch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "constants.h"

namespace {

bool is_image_name(const QString &name)
{
    if (name.startsWith(QLatin1Char('.')))
        return false;
    const QString lower = name.toLower();
    for (const QString &ext : IMAGE_EXTS) {
        if (lower.endsWith(ext))
            return true;
    }
    return false;
}

// A path that is gone or is no plain file gives the default stamp, size -1, which the settling
// test rejects because it wants a size above 0.
FileStamp stamp_of(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void list_below(const QString &folder, int depth, int max_depth, QHash<QString, FileStamp> *files)
{
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable);
    for (const QFileInfo &entry : entries) {
        // Links are not followed into folders: a loop of links cannot make the listing endless.
        if (entry.isDir()) {
            // The watched folder is depth 0, so with max_depth 8 files are found down to eight
            // levels of subfolders below it.
            if (!entry.isSymLink() && depth < max_depth)
                list_below(entry.absoluteFilePath(), depth + 1, max_depth, files);
            continue;
        }
        // A link counts as the file it leads to, as for the loader; one that leads to anything but a
        // file (a pipe, a device) is no image.
        if (entry.isFile() && is_image_name(entry.fileName()))
            files->insert(entry.absoluteFilePath(), {entry.size(), entry.lastModified().toMSecsSinceEpoch()});
    }
}

} // namespace

// Entries are added to `files` without clearing it, so the caller hands in an empty hash. On false
// nothing has been added, which lets the caller tell an unreadable folder from an empty one.
bool list_folder_images(const QString &folder, QHash<QString, FileStamp> *files, int max_depth)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return false;
    list_below(folder, 0, max_depth, files);
    return true;
}

// Reads only the tail, so the cost does not grow with the file. A PNG or JPEG that cannot be
// opened or has under 12 bytes counts as incomplete.
bool file_looks_complete(const QString &path)
{
    const QString lower = path.toLower();
    const bool png = lower.endsWith(QStringLiteral(".png"));
    const bool jpeg = lower.endsWith(QStringLiteral(".jpg")) || lower.endsWith(QStringLiteral(".jpeg"));
    if (!png && !jpeg)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 12)
        return false;
    file.seek(file.size() - 12);
    const QByteArray tail = file.read(12);
    // A PNG closes with a 12-byte chunk: 4 bytes of length, 4 of type, 4 of checksum. The type
    // therefore sits at offset 4 of the tail.
    if (png)
        return tail.mid(4, 4) == "IEND";
    // Some writers pad after the marker; a JPEG whose last bytes hold it is complete.
    return tail.contains("\xFF\xD9");
}

FolderWatch::FolderWatch(QObject *parent) : QObject(parent)
{
    _pool.setMaxThreadCount(1);
    _system = new QFileSystemWatcher(this);
    _poll = new QTimer(this);
    _poll->setInterval(POLL_MS);
    _soon = new QTimer(this);
    _soon->setSingleShot(true);
    _soon->setInterval(150);
    connect(_poll, &QTimer::timeout, this, &FolderWatch::look_now);
    connect(_soon, &QTimer::timeout, this, &FolderWatch::look_now);
    // Each notice restarts the 150 ms timer, so a burst folds into one look: notices at 0, 100 and
    // 200 ms give a look at about 350 ms.
    connect(_system, &QFileSystemWatcher::directoryChanged, _soon, qOverload<>(&QTimer::start));
}

FolderWatch::~FolderWatch()
{
    // The flag goes down before the wait, so a look busy with its candidates stops at the next
    // one. The wait keeps the object alive until the worker has finished with it.
    _alive->store(false);
    _pool.waitForDone();
}

void FolderWatch::set_folders(const QStringList &folders)
{
    QStringList cleaned;
    for (const QString &folder : folders) {
        const QString clean = QDir::cleanPath(folder);
        if (!clean.isEmpty() && !cleaned.contains(clean))
            cleaned.append(clean);
    }
    if (cleaned == _folders)
        return;
    // Only folders not watched before get a baseline. One that stays in the list keeps its known
    // files, so reordering the list does not report them again.
    for (const QString &folder : std::as_const(cleaned)) {
        if (!_folders.contains(folder))
            _baseline_pending.insert(folder);
    }
    for (const QString &folder : std::as_const(_folders)) {
        if (!cleaned.contains(folder)) {
            _known.remove(folder);
            _unreadable.remove(folder);
            _baseline_pending.remove(folder);
        }
    }
    _folders = cleaned;
    if (!_system->directories().isEmpty())
        _system->removePaths(_system->directories());
    for (const QString &folder : std::as_const(_folders)) {
        // A folder that does not exist yet is left to the poll; its first look reports it lost,
        // and _look_done adds it to the system watcher once it is back.
        if (QFileInfo(folder).isDir())
            _system->addPath(folder);
    }
    if (_folders.isEmpty())
        _poll->stop();
    else {
        _poll->start();
        look_now();
    }
}

bool FolderWatch::covers(const QString &path) const
{
    for (const QString &folder : _folders) {
        // The slash test keeps siblings apart: "/a/pics" covers "/a/pics/x.png" but not
        // "/a/pics2/x.png", nor "/a/pics" itself.
        if (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == QLatin1Char('/'))
            return true;
    }
    return false;
}

void FolderWatch::look_now()
{
    if (_looking) {
        _again = true;
        return;
    }
    if (!_folders.isEmpty())
        _start_look();
}

void FolderWatch::wait()
{
    _pool.waitForDone();
    // The finished worker has only queued its result. Delivering the posted events here runs
    // _look_done before returning.
    QCoreApplication::sendPostedEvents(this);
}

void FolderWatch::_start_look()
{
    _looking = true;
    _again = false;
    // The worker gets copies, so set_folders may change the members while a look runs.
    const QStringList folders = _folders;
    const QHash<QString, QHash<QString, FileStamp>> known = _known;
    const QSet<QString> baseline = _baseline_pending;
    const QSet<QString> was_unreadable = _unreadable;
    QPointer<FolderWatch> self(this);
    const auto alive = _alive;
    _pool.start([self, alive, folders, known, baseline, was_unreadable] {
        QHash<QString, QHash<QString, FileStamp>> seen;
        QSet<QString> unreadable;
        FolderChanges changes;
        QHash<QString, QString> candidates;   // path → folder
        QHash<QString, FileStamp> first;
        for (const QString &folder : folders) {
            QHash<QString, FileStamp> files;
            if (!list_folder_images(folder, &files)) {
                unreadable.insert(folder);
                if (!was_unreadable.contains(folder))
                    changes.lost.append(folder);
                // The old listing is carried over, so the files of an unreadable folder are not
                // reported gone. When it returns, they are compared with what was known before.
                seen.insert(folder, known.value(folder));
                continue;
            }
            if (was_unreadable.contains(folder))
                changes.returned.append(folder);
            const QHash<QString, FileStamp> &before = known.value(folder);
            QHash<QString, FileStamp> reported;
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                const auto old = before.constFind(it.key());
                // An unchanged stamp needs no settling. A file known with 4096 bytes and now at
                // 8192 becomes a candidate instead.
                if (old != before.cend() && *old == it.value()) {
                    reported.insert(it.key(), it.value());
                } else {
                    // At a folder's first look every file is checked for having settled, so one still
                    // being written is not taken as known in its unfinished state.
                    candidates.insert(it.key(), folder);
                    first.insert(it.key(), it.value());
                }
            }
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                if (!files.contains(it.key()))
                    changes.gone.append(it.key());
            }
            // Candidates are left out of the listing until they settle, so one that fails the test
            // differs from the known state again at the next look.
            seen.insert(folder, reported);
        }
        bool unsettled = false;
        if (!candidates.isEmpty()) {
            // One pause serves all candidates, so a hundred new files wait 300 ms together, not
            // each.
            QThread::msleep(FolderWatch::SETTLE_MS);
            for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
                if (!alive->load())
                    return;
                const FileStamp now = stamp_of(it.key());
                if (now == first.value(it.key()) && now.size > 0 && file_looks_complete(it.key())) {
                    seen[it.value()].insert(it.key(), now);
                    (baseline.contains(it.value()) ? changes.first_listing : changes.settled).append(it.key());
                } else {
                    unsettled = true;
                }
            }
        }
        if (!alive->load())
            return;
        // Queued, so the members are touched on the object's thread and not on the pool's.
        QMetaObject::invokeMethod(
            self.data(),
            [self, seen, unreadable, changes, unsettled] {
                if (self)
                    self->_look_done(seen, unreadable, changes, unsettled);
            },
            Qt::QueuedConnection);
    });
}

void FolderWatch::_look_done(const QHash<QString, QHash<QString, FileStamp>> &seen, const QSet<QString> &unreadable,
                             const FolderChanges &changes, bool unsettled)
{
    _looking = false;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        // A folder let go of while the look ran is not taken back.
        if (!_folders.contains(it.key()))
            continue;
        _known.insert(it.key(), it.value());
        // An unreadable folder keeps its baseline pending, so its images still arrive as a first
        // listing at the first look that can read it.
        if (!unreadable.contains(it.key()))
            _baseline_pending.remove(it.key());
    }
    _unreadable = unreadable;
    // A folder that came back is watched by the system again.
    for (const QString &folder : changes.returned) {
        if (!_system->directories().contains(folder))
            _system->addPath(folder);
    }
    FolderChanges wanted = changes;
    // The folders may have changed during the look; paths outside the present ones are dropped
    // before anyone hears of them.
    const auto drop_other = [this](QStringList &list) {
        list.erase(std::remove_if(list.begin(), list.end(), [this](const QString &p) { return !covers(p) && !_folders.contains(p); }),
                   list.end());
    };
    drop_other(wanted.settled);
    drop_other(wanted.gone);
    drop_other(wanted.first_listing);
    if (!wanted.settled.isEmpty() || !wanted.gone.isEmpty() || !wanted.lost.isEmpty() || !wanted.returned.isEmpty()
        || !wanted.first_listing.isEmpty())
        emit changed(wanted);
    // Runs after the signal, through the short timer: a request made during the look, or a file
    // still being written, brings another look without waiting for the poll.
    if (_again || unsettled)
        _soon->start();
}
