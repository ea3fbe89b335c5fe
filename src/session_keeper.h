#pragma once

// Keeps the work of the main window: the session file in the configuration folder, written about a second
// after the first change not yet written and at close, and read back at start; and the sequence files the
// user saves and opens. The file format itself is sequence_file's. A write that fails, and a session or
// settings file found unreadable at start, are shown by a lasting warning beside the status line.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <atomic>

#include "panel_record.h"
#include "sequence_file.h"

class QPushButton;
class Tolvane;

// What the window's sequence is, in plain values: the grid and stash orders and the maps. Copying the
// maps shares their data, so taking one on the GUI thread costs little more than listing the cards' paths.
struct SequenceSnapshot
{
    QStringList grid;
    QStringList stash;
    QHash<QString, QString> notes;
    QHash<QString, QString> colors;
    QHash<QString, int> durations_ms;   // only durations other than the default
    QHash<QString, QJsonObject> item_extra;
    // The panels' identities, per place; a panel without one has none kept.
    QHash<QString, quint64> grid_ids;
    QHash<QString, quint64> stash_ids;
    QJsonObject top_extra;
    QString card_shape;   // the cards' shape key; empty: square
    double exr_exposure = 0.0;   // stops EXR pictures are shown with
    QString file;   // the sequence file it belongs to, if any
    TimeBase time_base;
    bool durations_in_frames = false;
    QList<AudioTrack> audio_tracks;

    // The sequence's own settings (time base, duration unit, sound tracks) are those of `other`.
    bool same_settings(const SequenceSnapshot &other) const
    {
        return time_base == other.time_base && durations_in_frames == other.durations_in_frames
               && audio_tracks == other.audio_tracks;
    }
};

// The file record of a snapshot, on any thread.
Sequence sequence_from_snapshot(const SequenceSnapshot &snapshot);
// A read file as a snapshot: notes, colours and durations of its images (a path in both lists takes the grid's).
SequenceSnapshot snapshot_from_sequence(const Sequence &sequence, const QString &file);
// Gives the panels of a read snapshot the identities its file kept (those without get new ones).
void adopt_panel_ids(PanelIds &ids, const SequenceSnapshot &snapshot);

class SessionKeeper : public QObject
{
    Q_OBJECT
public:
    static constexpr int DEBOUNCE_MS = 1000;
    static inline const QString SESSION_FILE_NAME = QStringLiteral("tolvane_session.json");
    // Where a session whose restore was cancelled is kept, as a sequence file.
    static inline const QString CANCELLED_SESSION_NAME = QStringLiteral("cancelled_session.tolvane");

    explicit SessionKeeper(Tolvane &window);
    ~SessionKeeper() override;

    // The session file, beside the settings file.
    QString session_file() const;

    // A change happened: the session is written DEBOUNCE_MS after the first change not yet written, off
    // the GUI thread. Changes that keep coming never push that write back.
    void schedule();
    // Writes the session at once on the calling thread, after any write in flight (the window closes).
    // With an empty grid and stash the session file is removed, so the next start is a plain one.
    // Returns whether the file now holds the work; `error` says why not.
    bool write_now(QString *error = nullptr);
    // At close, after write_now failed: offers to save a sequence file elsewhere. True when the window
    // may close (saved, or the user closes anyway).
    bool confirm_close_unsaved(const QString &error);

    // While one lives, session writes wait (an add's loop, which processes events between its steps);
    // a write that fell due meanwhile runs as soon as the last hold ends.
    class Hold
    {
    public:
        explicit Hold(SessionKeeper *keeper);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        QPointer<SessionKeeper> _keeper;
    };
    // Waits until background writes are done (tests, close).
    void wait_for_writes();
    // Reads the session file and puts its arrangement, window geometry and sequence file back. Returns
    // false (and changes nothing) when there is none or it is empty; an unreadable one is moved aside as
    // "<name>.broken-<date>-<time>" (one written by a newer version as "<name>.newer-…"), the last
    // SET_ASIDE_KEPT of each kept, with a line on standard output and a lasting warning in the window.
    bool restore();

    SequenceSnapshot snapshot() const;
    // Saves the window's sequence to `path` (atomically) and makes it the sequence file.
    bool save_sequence_to(const QString &path, QString *error);

    // What the debounce runs: takes the snapshot on the GUI thread and hands the writing to the writer.
    void _write_in_background();

    // The file Save sequence writes to; empty until one is saved or opened.
    QString sequence_file;
    // Fields of the last opened file that this version does not know, written back on save.
    QJsonObject top_extra;
    // (kept in the window's panel records, by path).
    PanelField<QJsonObject> item_extra;

    // The lasting warning beside the status line: "⚠  Session not saved" while the last write failed
    // (until one succeeds), otherwise the notices of the start until it is clicked. Hidden when all is well.
    QPushButton *warning_btn = nullptr;
    // Why the last write failed; empty while the session file holds the work.
    QString write_error;
    // Adds a notice of the start (a file set aside): `short_text` on the warning, `details` in its tool
    // tip and in the box a click opens.
    void add_notice(const QString &short_text, const QString &details);
    // What a click on the warning does.
    void _warning_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The session file's bytes for a snapshot, with the window's own fields.
    static QByteArray _session_bytes(const SequenceSnapshot &snapshot, const QJsonObject &window_fields,
                                     const QString &folder);
    QJsonObject _window_fields() const;
    void _restore_window(const QJsonObject &window);
    // The user cancelled the restore's build: back to an empty window, the session kept aside.
    void _restore_cancelled();
    // Writes or (for an empty sequence) removes the session file; reports failures.
    static bool _store(const QString &file, const QByteArray &bytes, bool empty, QString *error);
    // The outcome of the write of `generation`; an older write's outcome that arrives late is ignored.
    void _write_done(quint64 generation, bool ok, const QString &error);
    void _update_warning();

    Tolvane &_window;
    QTimer _timer;
    int _holds = 0;
    bool _due_while_held = false;
    quint64 _reported_generation = 0;
    int _sequence_saves = 0;
    QStringList _notice_texts;
    QStringList _notice_details;
    QThreadPool _writer;
    std::atomic<quint64> _generation{0};
};
