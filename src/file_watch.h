#pragma once

// Watches image files for changes, as QFileSystemWatcher does, for any number of files. One watcher
// looks for each new path through its whole list, so adding n files one after another costs n² string
// comparisons (about 15 s for 100,000 images); here the files are spread over watchers of a bounded
// size, and a hash knows which one holds a path.
//
// A symbolic link is watched as the file it leads to, as the loader reads it: a change of that file is a
// change of the link's picture, and so is a change of where the link leads (another link renamed over
// it, or the link pointed elsewhere), which the system's watch of the file it led to never sees; the
// folders holding links are watched for that.

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;

class FileWatch : public QObject
{
    Q_OBJECT
public:
    // Files per watcher: each costs the system one watch descriptor set (100,000 files take 49, well
    // within the usual 128 per user). A watcher looks through its whole list for each path it is given,
    // so a smaller one takes new files faster.
    static constexpr int FILES_PER_WATCHER = 2048;

    explicit FileWatch(QObject *parent = nullptr);

    // The watched files (a file deleted or replaced on disk drops out, as with QFileSystemWatcher).
    QStringList files() const;
    bool contains(const QString &path) const;
    // Watches files not watched yet; returns those that could not be watched (missing files). A page
    // address or a further use (picture_address.h) watches its file; a change of the file is reported
    // once for each of its watched addresses, under the address.
    QStringList addPaths(const QStringList &paths);
    bool addPath(const QString &path);
    QStringList removePaths(const QStringList &paths);
    bool removePath(const QString &path);

signals:
    void fileChanged(const QString &path);

private:
    QFileSystemWatcher *_watcher_with_room();
    void _on_changed(QFileSystemWatcher *watcher, const QString &path);
    // Notes whether a watched file is a link and where it leads; forgets it when it is not.
    void _note_link(const QString &file);
    void _forget_link(const QString &file);
    void _on_link_folder_changed(const QString &folder);
    void _report(const QString &file);

    QList<QFileSystemWatcher *> _watchers;
    QHash<QString, QFileSystemWatcher *> _holder;
    QHash<QString, QSet<QString>> _pages;   // file → the page and use addresses watched through it
    QSet<QString> _own;                     // files watched for themselves too
    QFileSystemWatcher *_link_folders = nullptr;
    QHash<QString, QString> _links;             // watched link → the file it leads to (empty: nowhere)
    QHash<QString, QSet<QString>> _links_in;    // folder → its watched links
};
