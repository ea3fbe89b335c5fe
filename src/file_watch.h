#pragma once

// Watches image files for changes, as QFileSystemWatcher does, for any number of files. One watcher
// looks for each new path through its whole list, so adding n files one after another costs n² string
// comparisons (about 15 s for 100,000 images); here the files are spread over watchers of a bounded
// size, and a hash knows which one holds a path.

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

    QList<QFileSystemWatcher *> _watchers;
    QHash<QString, QFileSystemWatcher *> _holder;
    QHash<QString, QSet<QString>> _pages;   // file → the page and use addresses watched through it
    QSet<QString> _own;                     // files watched for themselves too
};
