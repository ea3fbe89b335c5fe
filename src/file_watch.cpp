#include "file_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

#include "picture_address.h"

FileWatch::FileWatch(QObject *parent) : QObject(parent) {}

namespace {

QString folder_of(const QString &file)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : file.left(slash);
}

// Where a link leads, through any chain of links; empty when it leads nowhere.
QString link_target(const QFileInfo &info)
{
    return info.canonicalFilePath();
}

} // namespace

void FileWatch::_note_link(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isSymLink()) {
        _forget_link(file);
        return;
    }
    _links.insert(file, link_target(info));
    const QString folder = folder_of(file);
    QSet<QString> &links = _links_in[folder];
    if (links.isEmpty()) {
        if (!_link_folders) {
            _link_folders = new QFileSystemWatcher(this);
            connect(_link_folders, &QFileSystemWatcher::directoryChanged, this, &FileWatch::_on_link_folder_changed);
        }
        _link_folders->addPath(folder);
    }
    links.insert(file);
}

void FileWatch::_forget_link(const QString &file)
{
    if (!_links.remove(file))
        return;
    const QString folder = folder_of(file);
    auto links = _links_in.find(folder);
    if (links == _links_in.end())
        return;
    links->remove(file);
    if (links->isEmpty()) {
        _links_in.erase(links);
        if (_link_folders)
            _link_folders->removePath(folder);
    }
}

void FileWatch::_on_link_folder_changed(const QString &folder)
{
    // A folder that went takes its watch with it; it is watched again when a link in it is.
    if (_link_folders && !_link_folders->directories().contains(folder))
        _links_in.remove(folder);
    const QSet<QString> links = _links_in.value(folder);
    for (const QString &file : links) {
        const QFileInfo info(file);
        const QString now = info.isSymLink() ? link_target(info) : QString();
        if (info.isSymLink() && now == _links.value(file))
            continue;
        // The link leads elsewhere now (or is no link any more): the system's watch is on what it led to.
        if (QFileSystemWatcher *watcher = _holder.take(file))
            watcher->removePath(file);
        if (info.isSymLink())
            _links.insert(file, now);
        else
            _forget_link(file);
        _report(file);
    }
}

QStringList FileWatch::files() const
{
    QStringList all;
    for (const QFileSystemWatcher *watcher : _watchers)
        all += watcher->files();
    return all;
}

bool FileWatch::contains(const QString &path) const
{
    const QString file = picture_file(path);
    if (file != path)
        return _holder.contains(file) && _pages.value(file).contains(path);
    // A file watched only for its pages or further uses is not yet watched for itself.
    return _holder.contains(path) && (_own.contains(path) || _pages.value(path).isEmpty());
}

QFileSystemWatcher *FileWatch::_watcher_with_room()
{
    // Copying a watcher's list shares it, so its size costs nothing.
    for (auto it = _watchers.crbegin(); it != _watchers.crend(); ++it) {
        if ((*it)->files().size() < FILES_PER_WATCHER)
            return *it;
    }
    auto *watcher = new QFileSystemWatcher(this);
    connect(watcher, &QFileSystemWatcher::fileChanged, this,
            [this, watcher](const QString &path) { _on_changed(watcher, path); });
    _watchers.append(watcher);
    return watcher;
}

QStringList FileWatch::addPaths(const QStringList &given)
{
    // A page or a further use is watched through its file, which is watched once for all of them.
    QStringList paths;
    paths.reserve(given.size());
    for (const QString &path : given) {
        const QString file = picture_file(path);
        if (file != path) {
            _pages[file].insert(path);
            paths.append(file);
        } else if (!path.isEmpty()) {
            _own.insert(path);
            paths.append(path);
        }
    }
    QStringList failed;
    QStringList batch;
    QSet<QString> seen;
    const auto flush = [&] {
        if (batch.isEmpty())
            return;
        QFileSystemWatcher *watcher = _watcher_with_room();
        const QStringList room = batch.mid(0, FILES_PER_WATCHER - watcher->files().size());
        batch = batch.mid(room.size());
        const QStringList refused = watcher->addPaths(room);
        const QSet<QString> refused_set(refused.cbegin(), refused.cend());
        for (const QString &path : room) {
            if (!refused_set.contains(path))
                _holder.insert(path, watcher);
        }
        failed += refused;
    };
    for (const QString &path : paths) {
        if (path.isEmpty() || _holder.contains(path) || seen.contains(path))
            continue;
        seen.insert(path);
        batch.append(path);
    }
    while (!batch.isEmpty())
        flush();
    // Links are few: each one's folder is watched for where it leads.
    for (const QString &path : std::as_const(seen)) {
        if (_holder.contains(path) && QFileInfo(path).isSymLink())
            _note_link(path);
    }
    return failed;
}

bool FileWatch::addPath(const QString &path)
{
    if (path.isEmpty() || contains(path))
        return false;
    return addPaths({path}).isEmpty();
}

QStringList FileWatch::removePaths(const QStringList &paths)
{
    QStringList failed;
    for (const QString &path : paths) {
        if (!removePath(path))
            failed.append(path);
    }
    return failed;
}

bool FileWatch::removePath(const QString &path)
{
    const QString file = picture_file(path);
    if (file != path) {
        // The file stays watched while another of its pages or uses is, or the file itself.
        auto pages = _pages.find(file);
        if (pages == _pages.end() || !pages->remove(path))
            return false;
        if (!pages->isEmpty())
            return true;
        _pages.erase(pages);
        if (_own.contains(file))
            return true;
        _forget_link(file);
        QFileSystemWatcher *watcher = _holder.take(file);
        return watcher && watcher->removePath(file);
    }
    _own.remove(path);
    if (!_pages.value(path).isEmpty())
        return _holder.contains(path);
    _forget_link(path);
    QFileSystemWatcher *watcher = _holder.take(path);
    return watcher && watcher->removePath(path);
}

void FileWatch::_on_changed(QFileSystemWatcher *watcher, const QString &path)
{
    // A file deleted or replaced on disk has left the watcher's list: it is not watched any more.
    if (_holder.value(path) == watcher && !watcher->files().contains(path)) {
        _holder.remove(path);
        // It may have been replaced by a link, or a link by a file: watched again, it is noted anew.
        _forget_link(path);
    }
    _report(path);
}

void FileWatch::_report(const QString &path)
{
    // The pages and further uses first: handling the file's own notice cannot then take their cards'
    // watch away.
    const QSet<QString> pages = _pages.value(path);
    for (const QString &page : pages)
        emit fileChanged(page);
    if (pages.isEmpty() || _own.contains(path))
        emit fileChanged(path);
}
