#pragma once

// Folders joined to the sequence ("Watch folder…"): an image that appears in one and has settled joins
// the sequence. A new version of a panel becomes its shown version (unless the panel is pinned) and the
// card shows the "new" mark until it is looked at; a new panel goes to its natural-sort place among the
// images of that folder, or to the end (a choice per folder); a file that goes is marked missing, never
// removed. What joins in one burst is one undo step, added in batches from the event loop so a burst of
// hundreds of files never holds the window. The folders are kept with the sequence ("watched_folders").

#include <QElapsedTimer>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUndoCommand>
#include <memory>

#include "folder_watch.h"

class IngestIndex;
class QMenu;
class QMessageBox;
class Tolvane;

// One burst of files joining: its parts (adds, version changes) as one undo step; later batches of the
// same burst merge into it.
class FolderIngestCommand : public QUndoCommand
{
public:
    static constexpr int ID = 0x7646;
    FolderIngestCommand(Tolvane &window, quint64 burst, QList<std::shared_ptr<QUndoCommand>> parts);
    void redo() override;
    void undo() override;
    int id() const override { return ID; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    Tolvane &_window;
    quint64 _burst;
    QList<std::shared_ptr<QUndoCommand>> _parts;
};

class LiveFolders : public QObject
{
    Q_OBJECT
public:
    static inline const QString KEY_FOLDERS = QStringLiteral("watched_folders");
    // New files added per step of the event loop: at most BATCH, fewer while a step of BATCH would hold
    // the window longer than BATCH_MS (the layout and the visible-card pass that follow a step come on top),
    // but never fewer than BATCH_MIN, so a busy machine does not stretch a burst over many more steps.
    static constexpr int BATCH = 25;
    static constexpr int BATCH_MIN = 5;
    static constexpr int BATCH_MS = 15;
    // Files that join within this time of the last ones belong to the same burst (one undo step).
    static constexpr int BURST_GAP_MS = 3000;

    struct Folder
    {
        QString path;
        bool sorted = true;   // new panels at their natural-sort place; false: at the end
    };

    explicit LiveFolders(Tolvane &window);
    static LiveFolders *of(Tolvane &window);

    // The folders as the sequence keeps them.
    QList<Folder> folders() const;
    void set_folders(const QList<Folder> &folders);
    void watch_folder(const QString &folder, bool sorted = true);
    void stop_watching(const QString &folder);
    // Follows the sequence's list (after an open, a restore, an undo).
    void sync();
    FolderWatch *watch() const { return _watch; }
    // Whether files are still waiting to join.
    bool busy() const { return !_queue.isEmpty(); }
    // What the joining looks up in the grid, kept between batches (none before the first files came).
    IngestIndex *index() const { return _index; }

    // A grid file found deleted: when it lies in a watched folder its card is marked missing and true is
    // returned (the card stays); false leaves the deletion to the usual handling.
    bool keeps_missing(const QString &path);

    void add_menu_entries(QMenu *menu);
    void choose_folder();

    // The images found in a folder's first listing (at start, or when it is first watched) that the
    // sequence does not hold: the grid's panels with all their versions and the stash. They are offered
    // in a box that stays until answered; accepted, they join as the watching joins files, in one undo
    // step. Offers that come while one is open are merged into it.
    QStringList offered() const { return _offer_paths; }
    QMessageBox *offer_box() const { return _offer_box; }
    void accept_offer();
    void decline_offer();
    // Of `paths`, those the sequence holds nowhere (and that are not already waiting to join).
    QStringList not_held(const QStringList &paths) const;

private:
    void _on_changed(const FolderChanges &changes);
    void _consider_offer();
    void _show_offer();
    void _close_offer();
    void _ingest_next();
    Tolvane &_window;
    FolderWatch *_watch = nullptr;
    QStringList _queue;
    int _batch_size = BATCH / 2;   // until a step was timed
    IngestIndex *_index = nullptr;
    bool _index_waited = false;
    bool _ingesting = false;
    quint64 _burst = 0;
    bool _fresh_burst = false;   // the next files to join begin a burst of their own
    QElapsedTimer _since_last;
    QStringList _first_listed;   // first listings waiting for the sequence to be built
    QStringList _offer_paths;
    QStringList _offer_folders;
    QPointer<QMessageBox> _offer_box;
    QJsonArray _synced;
};
