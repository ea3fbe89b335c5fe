#pragma once

// Whether the folders of the sequence's pictures are still there. A file's watch follows the file, not
// its place: a folder that is moved or renamed (or a drive that goes) gives its files no notice, and a
// folder deleted as a whole is not the user deleting pictures. So every folder that holds a picture of the
// grid or the stash is looked at every second, off the GUI thread; the pictures of a folder that goes are
// marked missing, as at start (they keep their place, notes and fields, and "Locate missing images…"
// finds them), and get their pictures back when the folder returns.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>

class QTimer;
class Tolvane;

// The folders that hold the pictures of `paths` (page and use addresses count as their file), each once,
// in the order first met.
QStringList folders_of_pictures(const QStringList &paths);
// The folder of a picture's file.
QString picture_folder(const QString &path);

// What one look found: the folders gone since the last look and those back, and of the pictures in the
// folders back, those whose files are there again.
struct FolderPresenceChanges
{
    QStringList gone;
    QStringList back;
    QStringList found_again;
    bool with_pictures = false;   // the look had the pictures at hand (found_again is complete)
};

class FolderPresence : public QObject
{
    Q_OBJECT
public:
    static constexpr int POLL_MS = 1000;
    // Folders looked at per second at most: more stretch the time between two looks.
    static constexpr int FOLDERS_PER_SECOND = 5000;

    explicit FolderPresence(Tolvane &window);
    ~FolderPresence() override;
    // The window's watcher of folders, made on first use.
    static FolderPresence *of(Tolvane &window);

    // Looks now (a look in flight is followed by another).
    void look_now();
    // A picture found deleted: when its folder is gone too, its cards stay, marked missing by the look
    // that follows, and true is returned; false leaves the deletion to the usual handling.
    bool keeps_missing(const QString &path);
    // Waits for a look in flight and takes in its result (tests).
    void wait();
    QSet<QString> gone() const { return _gone; }

private:
    void _look_done(const QStringList &folders, const QSet<QString> &gone, const FolderPresenceChanges &changes);
    void _apply(const FolderPresenceChanges &changes);
    quint64 _fingerprint() const;

    Tolvane &_window;
    QTimer *_timer = nullptr;
    QThreadPool _pool;
    bool _looking = false;
    bool _again = false;
    quint64 _print = 0;
    bool _looked = false;
    bool _hand_over = false;   // the next look takes the pictures again
    QStringList _folders;   // of the pictures as last handed over
    QSet<QString> _gone;
    std::shared_ptr<std::atomic<bool>> _alive = std::make_shared<std::atomic<bool>>(true);
};
