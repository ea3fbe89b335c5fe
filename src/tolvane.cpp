#include "tolvane.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include "constants.h"
#include "desktop_open.h"
#include "durations.h"
#include "note_command.h"
#include "production_ui.h"
#include "duplicate_panel.h"
#include "strip_editing.h"
#include "scene_folding.h"
#include "session_keeper.h"
#include "settings_manager.h"
#include "status_history.h"
#include "count_label.h"
#include "status_line.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_sidebar.h"
#include "ui_stash.h"
#include "utils_workers.h"

Tolvane::Tolvane(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Tolvane"));
    resize(1200, 750);
    setStyleSheet(APP_STYLE);
    setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));

    settings_manager = new SettingsManager(QStringLiteral("Tolvane"), QStringLiteral("tolvane_settings.json"), this);
    const auto s = [this](const char *key) { return settings_manager->get(QString::fromLatin1(key)); };

    // A hand-edited zoom beyond the largest step would give every card a giant picture; cap it there.
    icon_size = zoom_to_px(std::min(s("zoom_pct").toDouble(), double(ZOOM_STEPS.last())));
    // The settings menu offers 0 to 100; a hand-edited gap beyond that would overflow the layout's sums.
    current_spacing = std::clamp(s("gap").toInt(), 0, 100);
    last_export_dir = s("last_export_dir").toString();
    saved_export_prefix = s("export_prefix").toString();
    saved_contact_prefix = s("contact_export_prefix").toString();
    saved_contact_cols = s("contact_cols").toInt();
    saved_contact_thumb = s("contact_thumb").toInt();
    saved_contact_labels = s("contact_labels").toBool();
    saved_contact_notes = s("contact_notes").toBool();
    saved_contact_index = s("contact_show_index").toBool();
    saved_contact_grid_per_page = s("contact_grid_per_page").toInt();
    saved_contact_list_per_page = s("contact_list_per_page").toInt();
    custom_color = s("custom_color").toString();

    limit_allocator_heaps();
    thread_pool = new QThreadPool(this);
    thread_pool->setMaxThreadCount(6);

    undo_stack = new QUndoStack(this);
    undo_stack->setUndoLimit(s("undo_limit").toInt());

    _resize_timer = new QTimer(this);
    _resize_timer->setSingleShot(true);
    connect(_resize_timer, &QTimer::timeout, this, &Tolvane::_rebuild_flow_completely);
    _lazy_timer = new QTimer(this);
    _lazy_timer->setSingleShot(true);
    connect(_lazy_timer, &QTimer::timeout, this, &Tolvane::_update_visible_cards);

    _build_ui();

    _status_timer = new QTimer(this);
    _status_timer->setSingleShot(true);
    connect(_status_timer, &QTimer::timeout, this, [this] {
        status_label->clear();
        _share_status_room();
    });

    qApp->installEventFilter(this);

    // The entry point asks it to restore the last session; until then it only keeps the work.
    session_keeper = new SessionKeeper(*this);
    connect(undo_stack, &QUndoStack::indexChanged, session_keeper, &SessionKeeper::schedule);
    _setup_sequence_files();
    // Shot and scene markers follow every change of the order and of the production.
    new ShotMarkers(*this);
    install_duplicate_panel(*this);
    install_strip_editing(*this);
    install_scene_folding(*this);
    connect(undo_stack, &QUndoStack::indexChanged, this, [this] { production_changed(*this); });

    const int zoom_pct = s("zoom_pct").toInt();
    if (ZOOM_STEPS.contains(zoom_pct) && s("zoom_pct").toDouble() == zoom_pct) {
        const QSignalBlocker blocker(zoom_box);
        zoom_box->setCurrentIndex(zoom_box->findData(zoom_pct));
    }
    flow_layout->setSpacing(current_spacing);
    _update_count();
    _update_empty_state();
}

Tolvane::~Tolvane()
{
    qApp->removeEventFilter(this);
    // The undo stack dies with the window's children and says its clean state changed as it goes; by
    // then this is no longer a whole window to update.
    undo_stack->disconnect(this);
    // Pending thumbnail tasks must not outlive the cards they report to. Running ones are told to stop
    // first, so none of them goes on waiting for a file to settle.
    thread_pool->clear();
    for (ThumbnailCard *card : std::as_const(cards))
        card->unload_thumbnail();
    thread_pool->waitForDone();
}

// --- status, progress, counters ---------------------------------------------------------------------

void Tolvane::show_status(const QString &message, StatusKind kind)
{
    if (kind == StatusKind::Working) {
        // Neither a result nor a warning: no sign, not kept in the history, there until the work ends.
        status_label->setText(message);
        _share_status_room();
        _status_timer->stop();
        return;
    }
    // A message that brings its own warning sign is a warning, whichever kind its caller gave.
    const bool warning = kind == StatusKind::Warning || message.startsWith(QStringLiteral("⚠"));
    if (!warning)
        status_label->setText(QStringLiteral("✓ ") + message);
    else
        status_label->setText(message.startsWith(QStringLiteral("⚠")) ? message : QStringLiteral("⚠ ") + message);
    if (auto *line = qobject_cast<StatusLine *>(status_label))
        line->history.add(status_label->text(), warning, QDateTime::currentDateTime());
    _share_status_room();
    // A warning stays until the next message: it may say what went wrong while the user looked away.
    const int clear_after = status_clear_after_ms(warning);
    if (clear_after > 0)
        _status_timer->start(clear_after);
    else
        _status_timer->stop();
}

void Tolvane::end_status_work(const QString &message)
{
    if (status_label->text() != message)
        return;
    status_label->clear();
    _share_status_room();
}

void Tolvane::_start_progress(int total)
{
    _cancelled = false;
    progress_bar->setMaximum(total);
    progress_bar->setValue(0);
    if (progress_bar->isVisible())
        return;
    // The status line takes back the room it lent the count: the bar replaces all of it.
    if (auto *line = qobject_cast<StatusLine *>(status_label))
        share_status_room(*line, *qobject_cast<CountLabel *>(count_label), true);
    // The progress display must fit the width the window has: it is wider than the status line it
    // replaces, so where the toolbar has no spare width the image count makes room until it goes, and
    // where that is not enough (the count keeps no least width) the bar is shorter.
    // (A layout that needs more than the window's width widens the window, which never shrinks back.)
    const int spacing = status_container->spacing();
    const int full_bar = 150;
    const int needed = full_bar + cancel_btn->sizeHint().width() + spacing - status_label->minimumWidth();
    const int spare = width() - minimumSizeHint().width();
    const bool make_room = spare < needed;
    progress_bar->setFixedWidth(std::clamp(full_bar - (needed - spare), 40, full_bar));
    // The status line goes first: showing a widget lays the toolbar out at once.
    status_label->hide();
    if (make_room)
        count_label->hide();
    progress_bar->show();
    cancel_btn->show();
}

void Tolvane::_stop_progress()
{
    progress_bar->hide();
    cancel_btn->hide();
    status_label->show();
    count_label->show();
    _share_status_room();
}

void Tolvane::_share_status_room()
{
    auto *line = qobject_cast<StatusLine *>(status_label);
    auto *count = qobject_cast<CountLabel *>(count_label);
    if (line && count)
        share_status_room(*line, *count, progress_bar->isVisible());
}

void Tolvane::_cancel_operation()
{
    _cancelled = true;
}

void Tolvane::_update_count()
{
    int selected = 0;
    for (const ThumbnailCard *card : qAsConst(cards))
        selected += card->_selected ? 1 : 0;
    const int total = int(cards.size());
    if (selected > 0)
        count_label->setText(QStringLiteral("%1 images · %2 selected").arg(total).arg(selected));
    else
        count_label->setText(QStringLiteral("%1 images").arg(total));
    // The running time once images have durations of their own.
    if (_durations_in_use())
        count_label->setText(count_label->text() + QStringLiteral(" · ⏱ ")
                             + duration_timecode(total_frames(frames_of(_card_paths(), durations_ms, time_base.rate)),
                                                 time_base));
    // The label keeps no least width of its own (CountLabel): it borrows the empty status line's.
    _share_status_room();
}

void Tolvane::_update_window_title()
{
    const int n = int(cards.size());
    QString title = n == 0 ? QStringLiteral("Tolvane")
                           : QStringLiteral("Tolvane — %1 image%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
    // A named sequence file goes first, after "● " while changes are unsaved.
    const QString file = session_keeper ? session_keeper->sequence_file : QString();
    if (!file.isEmpty())
        title = QStringLiteral("%1%2 — %3")
                    .arg(_sequence_modified() ? QStringLiteral("● ") : QString(), QFileInfo(file).fileName(), title);
    setWindowTitle(title);
    if (_mark_check && !file.isEmpty() && _sequence_modified())
        _mark_check->start();
}

void Tolvane::_update_empty_state()
{
    if (cards.isEmpty()) {
        empty_state->setGeometry(QRect(QPoint(0, 0), scroll->viewport()->size()));
        empty_state->show();
        empty_state->raise();
    } else {
        empty_state->hide();
    }
}

// --- settings --------------------------------------------------------------------------------------

void Tolvane::_save_settings()
{
    SettingsManager &sm = *settings_manager;
    sm.set("last_export_dir", last_export_dir);
    sm.set("gap", current_spacing);
    sm.set("zoom_pct", zoom_box->currentData().toInt());
    sm.set("export_prefix", saved_export_prefix);
    sm.set("contact_export_prefix", saved_contact_prefix);
    sm.set("contact_cols", saved_contact_cols);
    sm.set("contact_thumb", saved_contact_thumb);
    sm.set("contact_labels", saved_contact_labels);
    sm.set("contact_notes", saved_contact_notes);
    sm.set("contact_show_index", saved_contact_index);
    sm.set("contact_grid_per_page", saved_contact_grid_per_page);
    sm.set("contact_list_per_page", saved_contact_list_per_page);
    sm.set("custom_color", custom_color);
    sm.set("sidebar_visible", !sidebar->isHidden());
    sm.set("stash_visible", stash_zone->is_expanded());
    sm.request_save();
}

void Tolvane::_save_last_dir(const QString &path)
{
    last_export_dir = path;
    settings_manager->update_export_dir(path);
    _save_settings();
}

void Tolvane::_apply_label_settings()
{
    const bool show_index = settings_manager->get("show_index").toBool();
    const bool show_filename = settings_manager->get("show_filename").toBool();
    const bool show_notes = settings_manager->get("show_notes").toBool();
    const int y = scroll->verticalScrollBar()->value();
    const int h = scroll->viewport()->height();
    const int margin = int(h * 0.1);
    for (ThumbnailCard *card : qAsConst(cards)) {
        const QRect g = card->geometry();
        if (g.bottom() >= y - margin && g.top() <= y + h + margin) {
            card->set_label_visibility(show_index, show_filename, show_notes);
            if (show_notes)
                card->set_note_text(custom_notes.value(card->path));
        }
    }
}

// --- notes and chrome ------------------------------------------------------------------------------

void Tolvane::handle_custom_note(const QString &path, const QString &text)
{
    // Cards report their note each time they are given it (on every visible-card pass while notes are
    // shown): the same note again is no change.
    if (text == custom_notes.value(path))
        return;
    if (!text.isEmpty())
        custom_notes[path] = text;
    else
        custom_notes.remove(path);
    _mark_sequence_edited();
    if (session_keeper)
        session_keeper->schedule();
}

void Tolvane::_on_note_typed(const QString &path, const QString &text, int edit)
{
    // A change typed back to the stored note still goes into the editing's step, so its redo never
    // brings back an older text.
    const auto *top = dynamic_cast<const NoteCommand *>(undo_stack->command(undo_stack->index() - 1));
    const bool same_editing = top && top->path == path && top->edit == edit;
    const QString stored = custom_notes.value(path);
    if (stored == text && !same_editing)
        return;
    undo_stack->push(new NoteCommand(*this, path, stored, text, edit));
}

void Tolvane::_toggle_sidebar()
{
    if (!sidebar->isHidden()) {
        sidebar->hide();
        sidebar_toggle->setText(QStringLiteral("›"));
    } else {
        sidebar->show();
        sidebar_toggle->setText(QStringLiteral("‹"));
    }
    // The session keeps the panels' state, so a restart after a crash shows them as they were.
    if (session_keeper)
        session_keeper->schedule();
}

void Tolvane::_toggle_stash()
{
    stash_zone->toggle();
}

QWidget *Tolvane::_sep()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color:#444;"));
    return line;
}

void Tolvane::_show_about()
{
    const auto open = findChildren<AboutDialog *>();
    if (!open.isEmpty()) {
        open.first()->raise();
        open.first()->activateWindow();
        return;
    }
    auto *dialog = new AboutDialog(this);
    dialog->exec();
}

void Tolvane::_open_image(const QString &path)
{
    QString error;
    if (!open_with_desktop(path, &error))
        QMessageBox::warning(this, QStringLiteral("Cannot open"), error);
}

void Tolvane::_open_folder(const QString &path)
{
    if (!QFileInfo(path).isDir()) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Path is not a directory:\n") + path);
        return;
    }
    QString error;
    if (!open_with_desktop(path, &error))
        QMessageBox::warning(this, QStringLiteral("Cannot open folder"), open_folder_failure_text(path, error));
}

// --- events ----------------------------------------------------------------------------------------

void Tolvane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _resize_timer->start(120);
    if (empty_state && scroll)
        empty_state->setGeometry(QRect(QPoint(0, 0), scroll->viewport()->size()));
    for (QWidget *lightbox : findChildren<Lightbox *>(QString(), Qt::FindDirectChildrenOnly)) {
        lightbox->move(mapToGlobal(QPoint(0, 0)));
        lightbox->resize(size());
    }
}

void Tolvane::closeEvent(QCloseEvent *event)
{
    if (!_confirm_close_during_video()) {
        event->ignore();
        return;
    }
    _save_settings();
    settings_manager->_save_timer->stop();
    settings_manager->save();
    // The arrangement goes to the session file, read back at the next start; only when that write fails
    // does closing ask, offering to save the sequence elsewhere.
    QString error;
    if (!session_keeper->write_now(&error) && !session_keeper->confirm_close_unsaved(error)) {
        event->ignore();
        return;
    }
    event->accept();
}
