#pragma once

// Watching whole folders for images that appear, change or go: the folders are listed off the GUI thread
// (on a notice from the system and every second), and a file counts only once it has settled: its size
// and time read twice 0.3 s apart agree, it is not empty, and a PNG or JPEG has its end marker, so a file
// still being written is never reported half. Folders are followed below, but never through symbolic
// links (no loops). A folder that goes or cannot be read is reported once and watched again when back.

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>

class QFileSystemWatcher;
class QTimer;

struct FileStamp
{
    qint64 size = -1;
    qint64 time_ms = -1;
    bool operator==(const FileStamp &o) const { return size == o.size && time_ms == o.time_ms; }
    bool operator!=(const FileStamp &o) const { return !(*this == o); }
};

// The image files below `folder` (depth-limited, without following links), or false when the folder
// cannot be read. Hidden files and names that are not images (temporary files of a writer) are left out.
bool list_folder_images(const QString &folder, QHash<QString, FileStamp> *files, int max_depth = 8);
// Whether a file ends as its format requires (PNG: the IEND chunk; JPEG: the end-of-image marker);
// other formats always do.
bool file_looks_complete(const QString &path);

// What one look at the folders found: files that settled since the last look (new or rewritten), and
// files gone since.
struct FolderChanges
{
    QStringList settled;
    QStringList gone;
    // The settled images of folders looked at for the first time (just watched, or watched since the
    // program started): they were there before, so they are not news, but the sequence may lack them.
    QStringList first_listing;
    QStringList lost;       // folders that went or became unreadable since the last look
    QStringList returned;   // folders back since
};
Q_DECLARE_METATYPE(FolderChanges)

class FolderWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int SETTLE_MS = 300;
    static constexpr int POLL_MS = 1000;

    explicit FolderWatch(QObject *parent = nullptr);
    ~FolderWatch() override;

    QStringList folders() const { return _folders; }
    // Watches these folders. A new folder's images at this moment are its baseline, not news: those
    // that have settled are reported once as its first listing; one still being written is news once it
    // has settled.
    void set_folders(const QStringList &folders);
    bool covers(const QString &path) const;
    // Looks now (a look in flight is followed by another).
    void look_now();
    // Waits for a look in flight (tests, close).
    void wait();

signals:
    void changed(const FolderChanges &changes);

private:
    void _start_look();
    void _look_done(const QHash<QString, QHash<QString, FileStamp>> &seen, const QSet<QString> &unreadable,
                    const FolderChanges &changes, bool unsettled);

    QStringList _folders;
    QHash<QString, QHash<QString, FileStamp>> _known;   // per folder, the files as last reported
    QSet<QString> _unreadable;
    QSet<QString> _baseline_pending;   // folders whose first look is their baseline
    QFileSystemWatcher *_system = nullptr;
    QTimer *_poll = nullptr;
    QTimer *_soon = nullptr;
    QThreadPool _pool;
    bool _looking = false;
    bool _again = false;
    std::shared_ptr<std::atomic<bool>> _alive = std::make_shared<std::atomic<bool>>(true);
};
