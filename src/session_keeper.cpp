/*
 * Carries the window's arrangement from one run to the next by storing it as a sequence file in
 * the settings folder, and writes the same kind of file where the user asks. A snapshot of the
 * window's state, taken on the GUI thread, is turned into a sequence and then into bytes;
 * restoring goes the other way. Changes start a timer, the timer queues a write on a single writer
 * thread, and the outcome comes back to the GUI thread to drive the warning button. A rising
 * generation number orders the writes, so older requests and older results give way to newer ones.
 */
#include "session_keeper.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <utility>

#include "card_build.h"
#include "durations.h"
#include "export_files.h"
#include "recent_sequences.h"
#include "settings_manager.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_sidebar.h"
#include "ui_stash.h"
#include "ui_timeline.h"

namespace {

// The first key names one top-level object of the file, and the others are fields inside that
// object. The rest of the file is an ordinary sequence.
const QString KEY_SESSION = QStringLiteral("session");
const QString KEY_WINDOW = QStringLiteral("window");
const QString KEY_SCROLL = QStringLiteral("scroll");
const QString KEY_SEQUENCE_FILE = QStringLiteral("sequence_file");
const QString KEY_SIDEBAR_VISIBLE = QStringLiteral("sidebar_visible");
const QString KEY_STASH_EXPANDED = QStringLiteral("stash_expanded");
const QString KEY_TIMELINE = QStringLiteral("timeline");   // {"shown": bool, "zoom": pixels per second}

// The lasting warning beside the status line, in the colours of the dialogs' warnings.
const QString STYLE_SESSION_WARNING = QStringLiteral(
    "QPushButton { background: #3a1010; color: #ff7070; border: 1px solid #7a2020; border-radius: 4px; "
    "padding: 0 8px; font-size: 11px; font-weight: bold; }\n"
    "QPushButton:hover { background: #5a1a1a; }\n");

// Flushed at once, as stdout may be buffered and the line would otherwise appear late or be lost
// when the program ends abruptly. It runs on the writer thread too, so it must not touch widgets.
void print_session_error(const QString &error)
{
    std::printf("Error saving session: %s\n", qPrintable(error));
    std::fflush(stdout);
}

// The identities come in as a separate argument because one path may stand in both the grid and
// the stash with a different identity in each, say 7 and 12. Note, colour, duration and extra
// fields are looked up by path alone and so are the same in both places.
SequenceItem item_for(const SequenceSnapshot &s, const QString &path, const QHash<QString, quint64> &ids)
{
    SequenceItem item;
    item.path = path;
    item.panel_id = ids.value(path, 0);
    item.note = s.notes.value(path);
    const auto color = s.colors.constFind(path);
    // Looked up by iterator so that a path without a colour leaves the optional empty; a plain
    // value() would give an empty string that counts as a set colour. The duration below is
    // handled alike.
    if (color != s.colors.cend())
        item.color = *color;
    const auto duration = s.durations_ms.constFind(path);
    if (duration != s.durations_ms.cend())
        item.duration_ms = *duration;
    item.extra = s.item_extra.value(path);
    return item;
}

} // namespace

// Works from its argument alone, which lets the writer thread call it while the window goes on
// changing. The snapshot's file name is not carried over; the session stores it among its window
// fields instead.
Sequence sequence_from_snapshot(const SequenceSnapshot &s)
{
    Sequence sequence;
    sequence.extra = s.top_extra;
    sequence.time_base = s.time_base;
    sequence.durations_in_frames = s.durations_in_frames;
    sequence.audio_tracks = s.audio_tracks;
    sequence.card_shape = s.card_shape;
    sequence.exr_exposure = s.exr_exposure;
    sequence.grid.reserve(s.grid.size());
    for (const QString &path : s.grid)
        sequence.grid.append(item_for(s, path, s.grid_ids));
    sequence.stash.reserve(s.stash.size());
    for (const QString &path : s.stash)
        sequence.stash.append(item_for(s, path, s.stash_ids));
    return sequence;
}

// The grid is taken before the stash, and that order decides which entry's note, colour, duration
// and extra fields count when an image is in both.
SequenceSnapshot snapshot_from_sequence(const Sequence &sequence, const QString &file)
{
    SequenceSnapshot s;
    s.top_extra = sequence.extra;
    s.card_shape = sequence.card_shape;
    s.exr_exposure = sequence.exr_exposure;
    s.file = file;
    s.time_base = sequence.time_base;
    s.durations_in_frames = sequence.durations_in_frames;
    s.audio_tracks = sequence.audio_tracks;
    QSet<QString> seen;
    // Each entry joins its list and keeps its identity, but only the first entry of a path gives
    // the per-image fields. With note "a" in the grid and "b" in the stash for one path, the path
    // ends up in both lists and "a" is kept.
    const auto take = [&s, &seen](const SequenceItem &item, QStringList &list, QHash<QString, quint64> &ids) {
        list.append(item.path);
        // Zero means the file keeps no identity. Such a path is left out of the hash, and
        // adopt_panel_ids turns the gap back into 0.
        if (item.panel_id)
            ids.insert(item.path, item.panel_id);
        if (seen.contains(item.path))
            return;
        seen.insert(item.path);
        if (!item.note.isEmpty())
            s.notes.insert(item.path, item.note);
        if (item.color)
            s.colors.insert(item.path, *item.color);
        // The window keeps only durations that differ from the default.
        if (item.duration_ms && *item.duration_ms != DEFAULT_DURATION_MS)
            s.durations_ms.insert(item.path, *item.duration_ms);
        if (!item.extra.isEmpty())
            s.item_extra.insert(item.path, item.extra);
    };
    for (const SequenceItem &item : sequence.grid)
        take(item, s.grid, s.grid_ids);
    for (const SequenceItem &item : sequence.stash)
        take(item, s.stash, s.stash_ids);
    return s;
}

void adopt_panel_ids(PanelIds &ids, const SequenceSnapshot &s)
{
    // Pairs are built by walking the path list, not the hash, so they keep the order of the panels
    // and include those without an identity.
    const auto listed = [](const QStringList &paths, const QHash<QString, quint64> &kept) {
        QList<QPair<QString, quint64>> panels;
        panels.reserve(paths.size());
        for (const QString &path : paths)
            panels.append({path, kept.value(path, 0)});
        return panels;
    };
    ids.adopt(listed(s.grid, s.grid_ids), listed(s.stash, s.stash_ids));
}

SessionKeeper::SessionKeeper(Tolvane &window)
    : QObject(&window), item_extra(window.panels, &PanelRecord::extra), _window(window)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &SessionKeeper::_write_in_background);
    // One writer, so writes land in the order they were asked for.
    _writer.setMaxThreadCount(1);
    // A negative expiry keeps the idle writer thread alive instead of ending it between writes.
    _writer.setExpiryTimeout(-1);
    window.installEventFilter(this);

    warning_btn = new QPushButton(&window);
    warning_btn->setObjectName(QStringLiteral("session_warning"));
    warning_btn->setFixedHeight(20);
    warning_btn->setCursor(Qt::PointingHandCursor);
    warning_btn->setStyleSheet(STYLE_SESSION_WARNING);
    warning_btn->hide();
    connect(warning_btn, &QPushButton::clicked, this, &SessionKeeper::_warning_clicked);
    // Before the status line: it stays in sight while a progress display takes the line's place.
    if (window.status_container)
        window.status_container->insertWidget(std::max(0, window.status_container->indexOf(window.status_label)),
                                              warning_btn);
    // The settings were read before there was a window to say it in.
    const QString settings_problem = window.settings_manager ? window.settings_manager->load_problem : QString();
    if (!settings_problem.isEmpty())
        add_notice(QStringLiteral("Settings unreadable, defaults used"),
                   QStringLiteral("The settings file could not be read: %1\nThe program started with the default "
                                  "settings.")
                       .arg(settings_problem));
}

// Queued tasks hold a pointer to this object and read its generation counter, so the object must
// outlive them. Results they have posted but that were not yet delivered are dropped by Qt along
// with the receiver.
SessionKeeper::~SessionKeeper()
{
    _writer.waitForDone();
}

QString SessionKeeper::session_file() const
{
    return QDir(_window.settings_manager->config_dir).filePath(SESSION_FILE_NAME);
}

// A steady stream of changes therefore cannot put the write off forever. Changes that arrive while
// the timer runs are covered by the same write, since the snapshot is taken only when it fires.
void SessionKeeper::schedule()
{
    // Not restarted: the first change not yet written sets when the write comes.
    if (!_timer.isActive())
        _timer.start(DEBOUNCE_MS);
}

// Holds may nest and the keeper may be null. They put off only the timer's writes; write_now goes
// ahead regardless of them.
SessionKeeper::Hold::Hold(SessionKeeper *keeper) : _keeper(keeper)
{
    if (_keeper)
        ++_keeper->_holds;
}

SessionKeeper::Hold::~Hold()
{
    // The count goes down inside the condition. With two holds open, the first to end takes it
    // from 2 to 1 and returns; the second reaches 0 and goes on to the write that was put off.
    if (!_keeper || --_keeper->_holds > 0)
        return;
    // The flag is cleared as it is read, so one delayed request gives one write. A timer of 0 ms
    // fires from the event loop, after the code that held the write has returned, rather than
    // inside this destructor.
    if (std::exchange(_keeper->_due_while_held, false))
        _keeper->_timer.start(0);
}

bool SessionKeeper::eventFilter(QObject *watched, QEvent *event)
{
    // Where the window stands and how large it is belong to the session too.
    if (watched == &_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        schedule();
    // The event is only observed; returning true would keep the window from handling its own moves
    // and resizes.
    return false;
}

// Reads live window state, so it belongs on the GUI thread. The result is what the writer thread
// works on.
SequenceSnapshot SessionKeeper::snapshot() const
{
    SequenceSnapshot s;
    s.grid = _window._card_paths();
    // The cards of an open or a restore still being built belong to the sequence already.
    if (_window._card_build && _window._card_build->running())
        s.grid += _window._card_build->pending_paths();
    if (_window.stash_zone)
        s.stash = _window.stash_zone->_paths;
    // Asked for only after the pending paths have joined the grid list, so that cards still to be
    // built are covered by the lookup too.
    s.grid_ids = _window.panel_ids.ids_for(PanelPlace::Grid, s.grid);
    s.stash_ids = _window.panel_ids.ids_for(PanelPlace::Stash, s.stash);
    s.notes = _window.custom_notes;
    s.colors = _window.temp_colors;
    s.durations_ms = _window.durations_ms;
    s.item_extra = item_extra;
    s.top_extra = top_extra;
    s.card_shape = _window._card_shape_key();
    s.exr_exposure = _window.exr_exposure_stops;
    s.file = sequence_file;
    s.time_base = _window.time_base;
    s.durations_in_frames = _window.durations_in_frames;
    s.audio_tracks = _window.audio_tracks;
    return s;
}

QJsonObject SessionKeeper::_window_fields() const
{
    QJsonObject fields;
    // The frame's position and the window's size, as move and resize take them on every platform (a
    // saved frame geometry comes back shifted by a guessed title bar where no window manager draws one).
    const QRect normal = _window.isMaximized() ? _window.normalGeometry() : QRect(_window.pos(), _window.size());
    fields.insert(KEY_WINDOW, QJsonObject{{"x", normal.x()},
                                          {"y", normal.y()},
                                          {"width", normal.width()},
                                          {"height", normal.height()},
                                          {"maximized", _window.isMaximized()}});
    if (_window.scroll)
        fields.insert(KEY_SCROLL, _window.scroll->verticalScrollBar()->value());
    // Left out when the arrangement has no file of its own; restore then reads the missing field
    // as an empty string, which means the same.
    if (!sequence_file.isEmpty())
        fields.insert(KEY_SEQUENCE_FILE, sequence_file);
    // The panels as they are now; the settings file learns them only when the window closes.
    if (_window.sidebar)
        fields.insert(KEY_SIDEBAR_VISIBLE, !_window.sidebar->isHidden());
    if (_window.stash_zone)
        fields.insert(KEY_STASH_EXPANDED, _window.stash_zone->is_expanded());
    if (const TimelineStrip *strip = TimelineStrip::of(_window))
        fields.insert(KEY_TIMELINE, QJsonObject{{"shown", !strip->isHidden()}, {"zoom", strip->zoom()},
                                                {"scrub_sound", strip->scrub_sound},
                                                {"return_on_stop", strip->return_on_stop}});
    return fields;
}

// The window fields go in after the snapshot is converted and replace any "session" entry among
// the unknown top-level fields.
QByteArray SessionKeeper::_session_bytes(const SequenceSnapshot &snapshot, const QJsonObject &window_fields,
                                         const QString &folder)
{
    Sequence sequence = sequence_from_snapshot(snapshot);
    sequence.extra.insert(KEY_SESSION, window_fields);
    return sequence_file_bytes(sequence, folder);
}

// An empty arrangement is stored as no file at all, so the next start is a plain one. If there was
// no file to begin with, that counts as success.
bool SessionKeeper::_store(const QString &file, const QByteArray &bytes, bool empty, QString *error)
{
    if (empty) {
        if (QFile::exists(file) && !QFile::remove(file)) {
            *error = QStringLiteral("cannot remove %1").arg(file);
            return false;
        }
        return true;
    }
    return write_file_atomically(file, bytes, error);
}

void SessionKeeper::_write_in_background()
{
    // An add is halfway through its loop: its end is a change of its own, and a write meanwhile would
    // only take processor time from it. The write runs as soon as the loop is over.
    if (_holds > 0) {
        _due_while_held = true;
        return;
    }
    // The GUI thread only copies; turning the snapshot into JSON and writing it happen on the writer.
    SequenceSnapshot s = snapshot();
    const QJsonObject fields = _window_fields();
    const QString file = session_file();
    const QString folder = _window.settings_manager->config_dir;
    // Raised for each request, here and in write_now. If requests 4 and 5 queue up while 3 is
    // being written, 4 finds the counter at 5 and returns without writing, and 5 stores the newest
    // state.
    const quint64 generation = ++_generation;
    _writer.start([this, s = std::move(s), fields, file, folder, generation] {
        // A newer request is queued behind this one: it writes the newer state.
        if (generation != _generation.load())
            return;
        const bool empty = s.grid.isEmpty() && s.stash.isEmpty();
        QString error;
        const bool ok = _store(file, empty ? QByteArray() : _session_bytes(s, fields, folder), empty, &error);
        if (!ok)
            print_session_error(error);
        // The outcome changes widgets, so it is posted to this object's thread and handled there
        // by its event loop.
        QMetaObject::invokeMethod(
            this, [this, generation, ok, error] { _write_done(generation, ok, error); }, Qt::QueuedConnection);
    });
}

void SessionKeeper::_write_done(quint64 generation, bool ok, const QString &error)
{
    // A background write numbered 6 may finish while write_now, numbered 7, waits for it. Result 7
    // is reported directly and 6 arrives from the event queue afterwards; it is dropped here so
    // that it cannot overwrite the newer outcome.
    if (generation < _reported_generation)
        return;
    _reported_generation = generation;
    const bool was_failing = !write_error.isEmpty();
    // An empty write_error stands for "the last write worked", so a failure without a text needs a
    // substitute or it would pass for a success.
    write_error = ok ? QString() : (error.isEmpty() ? QStringLiteral("unknown error") : error);
    // The status line speaks only when the state flips. Repeated failures refresh the button's
    // text without a new message for each attempt.
    if (!ok && !was_failing)
        _window.show_status(QStringLiteral("Session not saved: %1").arg(write_error), Tolvane::StatusKind::Warning);
    else if (ok && was_failing)
        _window.show_status(QStringLiteral("Session saved"));
    _update_warning();
}

// The two lists run in parallel: the short texts label the button, the details fill its tooltip
// and the dialog. Both are cleared together when the button is clicked.
void SessionKeeper::add_notice(const QString &short_text, const QString &details)
{
    _notice_texts << short_text;
    _notice_details << details;
    _update_warning();
}

void SessionKeeper::_update_warning()
{
    if (!warning_btn)
        return;
    // A write error takes precedence over notices. These stay in their lists and show again once a
    // write succeeds.
    if (!write_error.isEmpty()) {
        warning_btn->setText(QStringLiteral("⚠  Session not saved"));
        warning_btn->setToolTip(QStringLiteral("The session file could not be written: %1\nUntil a write succeeds, "
                                               "the work is kept in this window only. Click to save the sequence "
                                               "to a file elsewhere.")
                                    .arg(write_error));
    } else if (!_notice_texts.isEmpty()) {
        warning_btn->setText(QStringLiteral("⚠  ") + _notice_texts.join(QStringLiteral(" · ")));
        warning_btn->setToolTip(_notice_details.join(QStringLiteral("\n\n")) + QStringLiteral("\nClick to dismiss."));
    }
    warning_btn->setVisible(!write_error.isEmpty() || !_notice_texts.isEmpty());
}

void SessionKeeper::_warning_clicked()
{
    if (!write_error.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Session not saved"),
                        QStringLiteral("⚠  The session file could not be written: %1\n\nUntil a write succeeds, the "
                                       "work is kept in this window only.")
                            .arg(write_error),
                        QMessageBox::NoButton, &_window);
        QPushButton *save = box.addButton(QStringLiteral("Save sequence as…"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Close);
        box.setDefaultButton(save);
        box.exec();
        if (box.clickedButton() == save)
            _window._save_sequence_as();
        return;
    }
    // The details are joined before the lists are emptied, and the lists are emptied before the
    // dialog opens. The dialog runs its own event loop, so a notice added while it is open
    // survives instead of being cleared unseen.
    const QString details = _notice_details.join(QStringLiteral("\n\n"));
    _notice_texts.clear();
    _notice_details.clear();
    _update_warning();
    QMessageBox::information(&_window, QStringLiteral("Tolvane"), details);
}

void SessionKeeper::wait_for_writes()
{
    _writer.waitForDone();
}

// Writes on the calling thread and returns the outcome, for callers that must know it before going
// on. It also reports through _write_done, so the warning matches the result.
bool SessionKeeper::write_now(QString *error_out)
{
    _timer.stop();
    // Raising the counter before the wait makes tasks that have not started return early, so at
    // most the write in progress is waited for. The wait also keeps two writes from working on the
    // session file at once.
    const quint64 generation = ++_generation;   // queued writes hold an older state now
    _writer.waitForDone();
    const SequenceSnapshot s = snapshot();
    const bool empty = s.grid.isEmpty() && s.stash.isEmpty();
    QString error;
    const QString folder = _window.settings_manager->config_dir;
    const bool ok =
        _store(session_file(), empty ? QByteArray() : _session_bytes(s, _window_fields(), folder), empty, &error);
    if (!ok)
        print_session_error(error);
    _write_done(generation, ok, error);
    if (error_out)
        *error_out = error;
    return ok;
}

// Returns true when closing may go on: there is nothing to lose, the user accepts the loss, or the
// sequence has been saved elsewhere. Escape counts as Cancel.
bool SessionKeeper::confirm_close_unsaved(const QString &error)
{
    // Nothing to lose: an empty window whose old session file could not be removed.
    if (_window.cards.isEmpty() && (!_window.stash_zone || _window.stash_zone->_paths.isEmpty()))
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Session not saved"),
                    QStringLiteral("⚠  The session could not be saved: %1\n\nClosing now loses this arrangement "
                                   "with its notes and tags. Save the sequence to a file elsewhere?")
                        .arg(error),
                    QMessageBox::NoButton, &_window);
    QPushButton *save = box.addButton(QStringLiteral("Save sequence as…"), QMessageBox::AcceptRole);
    QPushButton *close = box.addButton(QStringLiteral("Close anyway"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == close)
        return true;
    if (box.clickedButton() != save)
        return false;
    // The counter rises only when save_sequence_to succeeds, which tells a real save from a
    // dismissed dialog or a failed write. From 2 to 3 the window may close; if it stays at 2, it
    // remains open.
    const int saves = _sequence_saves;
    _window._save_sequence_as();
    return _sequence_saves > saves;
}

// True means the arrangement is being put back, though the grid's cards may still be under
// construction. False means a plain start: no file, an unreadable one, or one without images.
bool SessionKeeper::restore()
{
    const QString file = session_file();
    if (!QFileInfo::exists(file))
        return false;
    Sequence sequence;
    QString error;
    if (!read_sequence_file(file, &sequence, &error)) {
        // Kept for a person (or a newer version) to look at; the next write would replace it otherwise.
        const bool newer = error.contains(QStringLiteral("newer Tolvane"));
        // The suffix and the notice depend on the wording of the reader's error message, so the
        // phrase tested above must stay in step with it.
        const QString aside = set_aside_file(file, newer ? QStringLiteral("newer") : QStringLiteral("broken"), true);
        const QString where = aside.isEmpty() ? QStringLiteral("it could not be moved aside")
                                              : QStringLiteral("kept as %1").arg(aside);
        std::printf("Error loading session: %s (%s)\n", qPrintable(error), qPrintable(where));
        std::fflush(stdout);
        add_notice(newer ? QStringLiteral("Last session is from a newer version") : QStringLiteral("Last session unreadable"),
                   QStringLiteral("The last session could not be read: %1\nThe file is %2; this start is a plain one.")
                       .arg(error, where));
        return false;
    }
    // Taken out, not just read: what remains in extra becomes top_extra, which goes into every
    // sequence file the user saves. Window fields left there would travel along.
    const QJsonObject fields = sequence.extra.take(KEY_SESSION).toObject();
    if (sequence.grid.isEmpty() && sequence.stash.isEmpty())
        return false;

    const SequenceSnapshot s = snapshot_from_sequence(sequence, fields.value(KEY_SEQUENCE_FILE).toString());
    adopt_panel_ids(_window.panel_ids, s);
    for (auto it = s.notes.cbegin(); it != s.notes.cend(); ++it)
        _window.custom_notes.insert(it.key(), it.value());
    for (auto it = s.colors.cbegin(); it != s.colors.cend(); ++it)
        _window.temp_colors.insert(it.key(), it.value());
    for (auto it = s.durations_ms.cbegin(); it != s.durations_ms.cend(); ++it)
        _window.durations_ms.insert(it.key(), it.value());
    item_extra = s.item_extra;
    top_extra = s.top_extra;
    sequence_file = s.file;
    _window.time_base = s.time_base;
    _window.durations_in_frames = s.durations_in_frames;
    _window.audio_tracks = s.audio_tracks;
    _window._restore_card_shape(s.card_shape);
    _window._apply_exr_exposure(s.exr_exposure);

    _restore_window(fields.value(KEY_WINDOW).toObject());
    // Putting the stash's images back opens it; it stays as the session (or, in an older session file,
    // the settings) left it. So does the sidebar.
    const QJsonValue stash_field = fields.value(KEY_STASH_EXPANDED);
    // Decided before add_paths runs further down, because that call opens the stash and
    // is_expanded would then no longer tell how it was left.
    const bool stash_open = stash_field.isBool() ? stash_field.toBool() : _window.stash_zone->is_expanded();
    const QJsonValue sidebar_field = fields.value(KEY_SIDEBAR_VISIBLE);
    // Toggles only on a mismatch. A stored "visible" (true) equals isHidden() (true) exactly when
    // the sidebar is hidden but should show; a missing field changes nothing. The timeline strip
    // uses the same comparison.
    if (sidebar_field.isBool() && sidebar_field.toBool() == _window.sidebar->isHidden())
        _window._toggle_sidebar();
    if (TimelineStrip *strip = TimelineStrip::of(_window)) {
        const QJsonObject timeline = fields.value(KEY_TIMELINE).toObject();
        if (timeline.value(QStringLiteral("zoom")).isDouble())
            strip->set_zoom(timeline.value(QStringLiteral("zoom")).toDouble());
        strip->scrub_sound = timeline.value(QStringLiteral("scrub_sound")).toBool(true);
        strip->grains.enabled = strip->scrub_sound;
        strip->return_on_stop = timeline.value(QStringLiteral("return_on_stop")).toBool(true);
        const QJsonValue shown = timeline.value(QStringLiteral("shown"));
        if (shown.isBool() && shown.toBool() == strip->isHidden())
            strip->toggle();
    }
    const int scroll = fields.value(KEY_SCROLL).toInt(0);
    // A long grid goes on building once the window is shown; the status and the scroll position wait for it.
    _window._create_sequence_cards(s.grid, {}, [this, scroll](bool cancelled) {
        // May run after restore has returned, so it captures the scroll value by copy and uses
        // nothing else of restore's locals.
        if (cancelled) {
            _restore_cancelled();
            return;
        }
        const int missing = _window._count_missing();
        _window.show_status(QStringLiteral("Session restored%1")
                                .arg(missing > 0 ? QStringLiteral(" · ⚠ %1 missing").arg(missing) : QString()));
        if (scroll > 0) {
            // The grid has its height once the rebuild's layout has run.
            QTimer::singleShot(200, &_window, [w = &_window, scroll] {
                w->scroll->verticalScrollBar()->setValue(scroll);
            });
        }
    });
    _window.stash_zone->add_paths(s.stash);
    _window.stash_zone->update_missing_marks();
    if (_window.stash_zone->is_expanded() != stash_open)
        _window.stash_zone->toggle();
    if (!s.durations_ms.isEmpty() || !s.same_settings(SequenceSnapshot()))
        emit _window.durations_changed();
    return true;
}

void SessionKeeper::_restore_cancelled()
{
    // The window starts empty, as without a session; the session's arrangement is kept as a sequence file
    // beside it, since the next write would remove the session file.
    const QString kept = QDir(_window.settings_manager->config_dir).filePath(CANCELLED_SESSION_NAME);
    // QFile::copy does not overwrite an existing file, so a copy kept from an earlier cancelled
    // restore has to go first.
    QFile::remove(kept);
    const bool copied = QFile::copy(session_file(), kept);
    // The window's list is emptied before the cards go, so the rebuild and the count below see no
    // cards. deleteLater keeps the objects valid until control is back in the event loop.
    const QList<ThumbnailCard *> made = std::exchange(_window.cards, {});
    for (ThumbnailCard *card : made) {
        card->hide();
        card->deleteLater();
    }
    _window.stash_zone->_clear_no_undo();
    _window._rebuild_flow_completely();
    _window._update_count();
    _window.show_status(copied ? QStringLiteral("⚠ Session not restored; kept as %1 (Ctrl+L opens it)").arg(kept)
                               : QStringLiteral("⚠ Session not restored"),
                        Tolvane::StatusKind::Warning);
}

void SessionKeeper::_restore_window(const QJsonObject &window)
{
    // Missing fields read as 0, so a session without a window entry leaves size and position as
    // they are.
    const int width = window.value("width").toInt(0);
    const int height = window.value("height").toInt(0);
    if (width <= 0 || height <= 0)
        return;
    _window.resize(width, height);
    // Moved only onto a screen that is there now: a screen unplugged since would hide the window.
    const QPoint position(window.value("x").toInt(), window.value("y").toInt());
    // Tests a point slightly inside the window, not its corner. A window saved at (-10, -5) is
    // tested at (30, 15), which lies on a screen starting at (0, 0); it is moved back to x = -10,
    // with y raised to the top of the usable area.
    if (QScreen *screen = QGuiApplication::screenAt(position + QPoint(40, 20)))
        _window.move(position.x(), std::max(position.y(), screen->availableGeometry().top()));
    // Comes after the resize and move, so the stored normal geometry is in place for when the
    // window leaves the maximized state.
    if (window.value("maximized").toBool())
        _window.setWindowState(_window.windowState() | Qt::WindowMaximized);
}

// Writes the arrangement without the session's window fields. On failure the remembered file name
// and the save counter stay as they were.
bool SessionKeeper::save_sequence_to(const QString &path, QString *error)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Through a symbolic link the file it leads to is replaced; the link stays a link.
    const QString target = write_target(absolute);
    // Paths are made relative to the folder of the real target, not that of the link. With a link
    // in /a leading to a file in /b, the image /b/img/1.png is stored as img/1.png.
    const QByteArray bytes = sequence_file_bytes(sequence_from_snapshot(snapshot()), QFileInfo(target).absolutePath());
    if (!write_file_atomically(target, bytes, error))
        return false;
    ++_sequence_saves;
    // Remembers the path as the user chose it, even if it is a link. The write scheduled next
    // records that name in the session.
    sequence_file = absolute;
    schedule();
    return true;
}
