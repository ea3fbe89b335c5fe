/*
 * Runs the application's main window inside Qt Test and compares its members, widgets, settings
 * file and message boxes with expected values. Before a test function or data row runs, init()
 * makes a new temporary folder and exports it as the configuration home, so a window built
 * afterwards loads and saves its settings there. A test that needs stored values therefore writes
 * the file first and constructs Tolvane second. The tests call the window's own methods and timers
 * directly, and wait with the QTRY macros where a layout, a timer or a child process needs the
 * event loop.
 */
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>
#include <memory>

#include "status_history.h"
#include "count_label.h"
#include "status_line.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_sidebar.h"
#include "ui_stash.h"

namespace {

// Filled in by the timer of close_next_box(). Both strings stay empty until a box has been seen,
// so a test in which no box came up fails on the title. The struct must outlive the timer, which
// writes through a plain pointer.
struct BoxSeen
{
    QString title;
    QString text;
};

// Closes the next modal message box once it is up, remembering what it said. The returned timer polls
// until then; the test keeps it for the length of the call that shows the box.
std::unique_ptr<QTimer> close_next_box(BoxSeen *seen)
{
    auto poll = std::make_unique<QTimer>();
    QTimer *timer = poll.get();
    // A modal box blocks its caller in a nested event loop, and this timer keeps firing inside
    // that loop; that is why it has to be started before the call that shows the box. The lambda
    // takes the raw pointer because ownership moves out to the caller with the unique_ptr.
    QObject::connect(timer, &QTimer::timeout, [timer, seen] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen->title = box->windowTitle();
            seen->text = box->text();
            // Stopping before done() limits the timer to a single box: a second one would stay
            // open instead of being dismissed unnoticed.
            timer->stop();
            box->done(QMessageBox::Ok);
        }
    });
    poll->start(10);
    return poll;
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir *dir = nullptr;

    QString settings_path() const { return dir->path() + "/Tolvane/tolvane_settings.json"; }
    void write_settings(const QJsonObject &values)
    {
        testutils::make_file(settings_path(), QJsonDocument(values).toJson());
    }
    QJsonObject read_settings() const
    {
        QFile f(settings_path());
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Puts a card straight into the window's list without importing a file. The index is the list
    // size before the append, so it equals the card's position: 0 for the first, 1 for the second.
    // Title, count and empty state are left for the caller to refresh.
    static ThumbnailCard *add_card(Tolvane &w, const QString &path, bool selected = false)
    {
        auto *card = new ThumbnailCard(path, int(w.cards.size()), w.icon_size, w.thread_pool, w, w.container);
        card->_selected = selected;
        w.cards.append(card);
        return card;
    }

private slots:
    void init()
    {
        dir = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", dir->path().toUtf8());
    }
    void cleanup() { delete dir; }

    void members_start_from_stored_settings()
    {
        write_settings({{"last_export_dir", "/data/out"}, {"gap", 14}, {"zoom_pct", 150},
                        {"export_prefix", "shot_"}, {"contact_export_prefix", "CS_"}, {"contact_cols", 3},
                        {"contact_thumb", 90}, {"contact_labels", false}, {"contact_notes", false},
                        {"contact_show_index", false}, {"contact_grid_per_page", 12},
                        {"contact_list_per_page", 4}, {"custom_color", "#abcdef"}, {"undo_limit", 7}});
        Tolvane w;
        QCOMPARE(w.last_export_dir, QStringLiteral("/data/out"));
        QCOMPARE(w.current_spacing, 14);
        QCOMPARE(w.flow_layout->spacing(), 14);
        // The icon size is 2 pixels per percent, 200 at 100 %, so a stored zoom of 150 gives 300.
        QCOMPARE(w.icon_size, 300);
        QCOMPARE(w.zoom_box->currentData().toInt(), 150);
        QCOMPARE(w.saved_export_prefix, QStringLiteral("shot_"));
        QCOMPARE(w.saved_contact_prefix, QStringLiteral("CS_"));
        QCOMPARE(w.saved_contact_cols, 3);
        QCOMPARE(w.saved_contact_thumb, 90);
        QCOMPARE(w.saved_contact_labels, false);
        QCOMPARE(w.saved_contact_notes, false);
        QCOMPARE(w.saved_contact_index, false);
        QCOMPARE(w.saved_contact_grid_per_page, 12);
        QCOMPARE(w.saved_contact_list_per_page, 4);
        QCOMPARE(w.custom_color, QStringLiteral("#abcdef"));
        QCOMPARE(w.undo_stack->undoLimit(), 7);
        QCOMPARE(w.thread_pool->maxThreadCount(), 6);
        QVERIFY(w.thread_pool != QThreadPool::globalInstance());
        QCOMPARE(w.windowTitle(), QStringLiteral("Tolvane"));
        QCOMPARE(w.styleSheet(), Tolvane::APP_STYLE);
    }

    // Stored gaps are clamped to 0..100 rather than rejected: 37 stays, -50 becomes 0, 2000000000
    // becomes 100. The huge value still fits a 32-bit int, so the row tests the clamp and not an
    // overflow in the JSON conversion.
    void stored_gap_is_kept_to_the_menu_range_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("spacing");
        QTest::newRow("in range") << 37 << 37;
        QTest::newRow("negative") << -50 << 0;
        QTest::newRow("huge") << 2000000000 << 100;
    }
    void stored_gap_is_kept_to_the_menu_range()
    {
        QFETCH(int, gap);
        QFETCH(int, spacing);
        write_settings({{"gap", gap}});
        Tolvane w;
        QCOMPARE(w.current_spacing, spacing);
        QCOMPARE(w.flow_layout->spacing(), spacing);
    }

    // Two results come from one stored value. The icon size is twice the percentage, held within
    // 1..400, so 110 gives 220, 0 gives 1 and 100000 gives 400. The box can show just the
    // percentages it lists, and falls back to 100 for a value it lacks; for 110 the two therefore
    // differ.
    void stored_zoom_sets_icon_size_but_box_takes_only_steps_data()
    {
        QTest::addColumn<int>("zoom_pct");
        QTest::addColumn<int>("icon_size");
        QTest::addColumn<int>("box_pct");
        QTest::newRow("a step") << 25 << 50 << 25;
        QTest::newRow("largest step") << 200 << 400 << 200;
        QTest::newRow("between steps") << 110 << 220 << 100;
        QTest::newRow("zero") << 0 << 1 << 100;
        // A hand-edited huge zoom would make every card allocate a giant picture.
        QTest::newRow("beyond the largest step") << 100000 << 400 << 100;
    }
    void stored_zoom_sets_icon_size_but_box_takes_only_steps()
    {
        QFETCH(int, zoom_pct);
        QFETCH(int, icon_size);
        QFETCH(int, box_pct);
        write_settings({{"zoom_pct", zoom_pct}});
        Tolvane w;
        QCOMPARE(w.icon_size, icon_size);
        QCOMPARE(w.zoom_box->currentData().toInt(), box_pct);
        // The box was set with its signals blocked: no zoom change ran, so no save was asked for.
        QVERIFY(!w.settings_manager->_save_timer->isActive());
    }

    void title_count_and_empty_state_follow_cards_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("count");
        QTest::newRow("none") << 0 << 0 << "Tolvane" << "0 images";
        QTest::newRow("one") << 1 << 0 << "Tolvane — 1 image" << "1 images";
        QTest::newRow("one selected") << 1 << 1 << "Tolvane — 1 image" << "1 images · 1 selected";
        QTest::newRow("two") << 2 << 0 << "Tolvane — 2 images" << "2 images";
        QTest::newRow("three, two selected") << 3 << 2 << "Tolvane — 3 images" << "3 images · 2 selected";
    }
    void title_count_and_empty_state_follow_cards()
    {
        QFETCH(int, total);
        QFETCH(int, selected);
        QFETCH(QString, title);
        QFETCH(QString, count);
        Tolvane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.count_label->text(), QStringLiteral("0 images"));
        for (int i = 0; i < total; ++i)
            add_card(w, dir->path() + QStringLiteral("/img %1.png").arg(i), i < selected);
        w._update_window_title();
        w._update_count();
        w._update_empty_state();
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(w.count_label->text(), count);
        // At the window's first size the count shows whole.
        QTRY_VERIFY(qobject_cast<CountLabel *>(w.count_label)->text_shown());
        // The whole text shows where the window has room; at its narrowest the count gives up its room
        // first, and then shows nothing rather than a cut text.
        auto *count_label = qobject_cast<CountLabel *>(w.count_label);
        QVERIFY(count_label);
        w.resize(w.minimumSizeHint().width() + 300, w.minimumSizeHint().height());
        QTRY_VERIFY(w.count_label->width() >= w.count_label->fontMetrics().horizontalAdvance(count));
        QVERIFY(count_label->text_shown());
        w.resize(w.minimumSizeHint());
        QTRY_COMPARE(w.width(), w.minimumSizeHint().width());
        // With no message the count shows whole even at the window's least width: it borrows the
        // empty status line's room. A message takes the room back, and the window stays as wide.
        const int least = w.width();
        QTRY_VERIFY(count_label->text_shown());
        w.show_status(QStringLiteral("A message long enough to need all of its least width"), Tolvane::StatusKind::Warning);
        QTRY_VERIFY(w.status_label->width() >= 150);
        // The room is moved between the two labels and not added: the status line's 150 pixels
        // come out of the count's share, so the minimum the window asks for is unchanged.
        QCOMPARE(w.minimumSizeHint().width(), least);
        QTRY_VERIFY(!count_label->text_shown());
        QCOMPARE(w.empty_state->isVisible(), total == 0);
        if (total == 0)
            QCOMPARE(w.empty_state->geometry(), QRect(QPoint(0, 0), w.scroll->viewport()->size()));
    }

    void status_message_replaces_and_clears_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Sorted by name" << false << "✓ Sorted by name";
        QTest::newRow("warning in place of the check mark") << "Import failed" << true << "⚠ Import failed";
        QTest::newRow("warning with its own sign") << "⚠ 2 images already present, skipped" << true
                                                   << "⚠ 2 images already present, skipped";
        // A failure handed over as done never gets the check mark.
        QTest::newRow("warning sign given as done") << "⚠ Sequence not saved: disk full" << false
                                                    << "⚠ Sequence not saved: disk full";
        QTest::newRow("missing, given as done") << "⚠ 3 missing, none found" << false << "⚠ 3 missing, none found";
    }
    void status_message_replaces_and_clears()
    {
        QFETCH(QString, message);
        QFETCH(bool, warning);
        QFETCH(QString, shown);
        Tolvane w;
        w.show_status(QStringLiteral("first"));
        QCOMPARE(w.status_label->text(), QStringLiteral("✓ first"));
        QVERIFY(w._status_timer->isSingleShot());
        QCOMPARE(w._status_timer->interval(), 5000);
        QTest::qWait(1000);
        w.show_status(message, warning ? Tolvane::StatusKind::Warning : Tolvane::StatusKind::Done);
        QCOMPARE(w.status_label->text(), shown);
        // Branches on the shown text and not on the warning column, since a message passed as done
        // but starting with the sign is treated as a warning as well.
        if (shown.startsWith(QStringLiteral("⚠"))) {
            // A warning stays until the next message, which clears as its own kind does.
            QVERIFY(!w._status_timer->isActive());
            w.show_status(QStringLiteral("next"));
            QCOMPARE(w.status_label->text(), QStringLiteral("✓ next"));
            QVERIFY(w._status_timer->isActive());
            return;
        }
        // Restarted: the newer message gets its own five seconds (a coarse timer may be 5 % off either way).
        const int left = w._status_timer->remainingTime();
        // After the one-second wait, a timer left running from the first message would have about
        // 4000 ms left, at most about 4250 with the coarse error; a restarted one has about 5000,
        // at least about 4750. 4500 lies between them.
        QVERIFY2(left > 4500, qPrintable(QString::number(left)));
        // start(1) sets a new interval on the same single-shot timer, so its own timeout handler
        // clears the text without a real five-second wait.
        w._status_timer->start(1);  // let the five seconds run out now
        QTRY_COMPARE(w.status_label->text(), QString());
    }

    // Every message goes into the status line's history with its time; the last 50 are kept, and a
    // click on the status line lists them, newest first, warnings marked.
    void status_history_keeps_the_last_fifty_with_times()
    {
        Tolvane w;
        w.show();
        auto *line = qobject_cast<StatusLine *>(w.status_label);
        QVERIFY(line);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // 54 messages push out the 4 oldest, so index i of the kept list holds message i + 5:
        // index 5 is message 10, a warning, and index 4 is message 9, a plain one. Multiples of
        // ten are sent as warnings.
        for (int i = 1; i <= 54; ++i)
            w.show_status(QStringLiteral("message %1").arg(i),
                          i % 10 == 0 ? Tolvane::StatusKind::Warning : Tolvane::StatusKind::Done);
        const QList<StatusMessage> &kept = line->history.messages();
        QCOMPARE(kept.size(), 50);
        QCOMPARE(kept.first().text, QStringLiteral("✓ message 5"));
        QCOMPARE(kept.last().text, QStringLiteral("✓ message 54"));
        QCOMPARE(kept[5].text, QStringLiteral("⚠ message 10"));
        QVERIFY(kept[5].warning);
        QVERIFY(!kept[4].warning);
        for (const StatusMessage &m : kept)
            QVERIFY(m.time >= before && m.time <= QDateTime::currentDateTime());
        // lines() runs the other way round from messages(): its first entry is the newest message,
        // its last the oldest kept. An entry is the time, two blanks and the text as shown.
        const QStringList lines = line->history.lines();
        QCOMPARE(lines.size(), 50);
        QCOMPARE(lines.first(), kept.last().time.toString("HH:mm:ss") + QStringLiteral("  ✓ message 54"));
        QCOMPARE(lines.last(), kept.first().time.toString("HH:mm:ss") + QStringLiteral("  ✓ message 5"));

        QTest::mouseClick(line, Qt::LeftButton);
        auto *popup = w.findChild<QWidget *>(QStringLiteral("status_history"));
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        auto *list = popup->findChild<QListWidget *>();
        QVERIFY(list);
        QCOMPARE(list->count(), 50);
        QCOMPARE(list->item(0)->text(), lines.first());
        QCOMPARE(list->item(4)->foreground().color(), QColor(QStringLiteral("#ffb74d")));   // message 50
        popup->close();
    }

    void status_history_pure_rules()
    {
        // 0 stands for no automatic clearing, which matches the inactive status timer after a
        // warning.
        QCOMPARE(status_clear_after_ms(false), 5000);
        QCOMPARE(status_clear_after_ms(true), 0);
        StatusHistory history;
        QVERIFY(history.lines().isEmpty());
        // Single-digit hour, minute and second show that the time is padded: 9:5:7 has to come out
        // as 09:05:07. The warning flag adds nothing to the text, whose sign is already there when
        // it is added.
        const QDateTime t(QDate(2026, 1, 2), QTime(9, 5, 7));
        history.add(QStringLiteral("⚠ a"), true, t);
        QCOMPARE(history.lines(), QStringList{QStringLiteral("09:05:07  ⚠ a")});
    }

    void progress_display_shows_a_percentage()
    {
        Tolvane w;
        w._start_progress(8);
        // 3 of 8 is 37.5 %; the bar cuts the fraction off, so the text is 37% and not 38%.
        w.progress_bar->setValue(3);
        QVERIFY(w.progress_bar->isTextVisible());
        QCOMPARE(w.progress_bar->text(), QStringLiteral("37%"));
        w._stop_progress();
    }

    void progress_display_swaps_with_status_and_cancel_sets_flag()
    {
        Tolvane w;
        // Set beforehand to prove that starting a run clears it. A flag left over from a cancelled
        // run would otherwise make the next run look cancelled from the start.
        w._cancelled = true;
        w._start_progress(7);
        QVERIFY(!w._cancelled);
        QCOMPARE(w.progress_bar->maximum(), 7);
        QCOMPARE(w.progress_bar->value(), 0);
        // isHidden() is used because this window is never shown: isVisible() would be false for
        // all its children, whatever the code did to them.
        QVERIFY(!w.progress_bar->isHidden());
        QVERIFY(!w.cancel_btn->isHidden());
        QVERIFY(w.status_label->isHidden());
        w.cancel_btn->click();
        QVERIFY(w._cancelled);
        w._stop_progress();
        QVERIFY(w.progress_bar->isHidden());
        QVERIFY(w.cancel_btn->isHidden());
        QVERIFY(!w.status_label->isHidden());
    }

    // The status line is the only report of an export: a message longer than its least width uses the
    // toolbar's free width, is cut with "…" only where it cannot fit, and shows whole in its tool tip.
    // Neither a long message nor the progress display widens the window.
    void status_line_shows_long_messages_without_widening()
    {
        Tolvane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(w.minimumSizeHint().width(), 700);
        QTRY_COMPARE(w.width(), w.minimumSizeHint().width());
        const int narrow = w.width();
        const QString message = QStringLiteral("Exported 26 images in 3 sheet(s) — ⚠ 3 sheet(s) could not be written");
        w.show_status(message, Tolvane::StatusKind::Warning);
        // A minimum width raised by the new text would widen the window at the next layout pass.
        // Running the pending events first gives that a chance to happen, so the comparison below
        // means something.
        QCoreApplication::processEvents();
        QCOMPARE(w.width(), narrow);
        QCOMPARE(w.status_label->text(), QString::fromUtf8("⚠ ") + message);
        auto *line = qobject_cast<StatusLine *>(w.status_label);
        QVERIFY(line);
        QVERIFY(line->is_elided());   // 150 pixels at the least window width

        w.resize(narrow + 400, 700);
        QTRY_VERIFY(!line->is_elided());   // free toolbar width goes to the message

        w.resize(narrow, 700);
        QTRY_COMPARE(w.width(), narrow);
        // Start and stop swap the status line for the bar and the cancel button. Three rounds
        // would also reveal a width that creeps up a little with each swap.
        for (int round = 0; round < 3; ++round) {
            w._start_progress(10);
            QCoreApplication::processEvents();
            QCOMPARE(w.width(), narrow);
            w._stop_progress();
            QCoreApplication::processEvents();
            QCOMPARE(w.width(), narrow);
            QVERIFY(!w.count_label->isHidden());
        }
    }

    void close_writes_settings_once_with_current_state()
    {
        Tolvane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.zoom_box->setCurrentIndex(w.zoom_box->findData(150));
        w.saved_export_prefix = QStringLiteral("take_");
        w.custom_color = QStringLiteral("#123456");
        w._save_settings();  // a debounced save is now pending
        QVERIFY(w.settings_manager->_save_timer->isActive());
        const bool sidebar_was = !w.sidebar->isHidden();
        const bool stash_was = w.stash_zone->is_expanded();
        w._toggle_sidebar();
        w._toggle_stash();
        QVERIFY(!QFile::exists(settings_path()));

        QVERIFY(w.close());
        QVERIFY(QFile::exists(settings_path()));
        const QJsonObject saved = read_settings();
        // The number of stored keys is fixed here: a setting added or dropped has to change it
        // too.
        QCOMPARE(saved.size(), 23);
        QCOMPARE(saved["zoom_pct"].toInt(), 150);
        QCOMPARE(saved["export_prefix"].toString(), QStringLiteral("take_"));
        QCOMPARE(saved["custom_color"].toString(), QStringLiteral("#123456"));
        QCOMPARE(saved["sidebar_visible"].toBool(), !sidebar_was);
        QCOMPARE(saved["stash_visible"].toBool(), !stash_was);

        // The pending debounced save was dropped: nothing writes the file again.
        QVERIFY(!w.settings_manager->_save_timer->isActive());
        // With the file deleted, a late write would show as its reappearance; 700 ms is waited for
        // one.
        QFile::remove(settings_path());
        QTest::qWait(700);
        QVERIFY(!QFile::exists(settings_path()));
    }

    void save_last_dir_creates_folder_and_stores_it()
    {
        Tolvane w;
        // Neither level of the path exists yet, and the names hold a non-ASCII letter, a comma and
        // blanks. The call has to create both levels and bring the text unchanged through the JSON
        // file.
        const QString folder = dir->path() + QString::fromUtf8("/Ausgabe ö/ein, zwei");
        w._save_last_dir(folder);
        QCOMPARE(w.last_export_dir, folder);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(w.settings_manager->get("last_export_dir").toString(), folder);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settings_path()), 2000);
        QCOMPARE(read_settings()["last_export_dir"].toString(), folder);
    }

    void resizes_within_the_debounce_rebuild_once()
    {
        Tolvane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(200);  // let the resize of the first show run out
        QSignalSpy rebuilds(w._resize_timer, &QTimer::timeout);
        for (int i = 1; i <= 5; ++i) {
            // Five different sizes, 920 x 610 up to 1000 x 650, each restart the 120 ms timer. The
            // empty state is checked in the same pass, since it follows the viewport at once and
            // does not wait for the rebuild.
            w.resize(900 + 20 * i, 600 + 10 * i);
            QVERIFY(w._resize_timer->isActive());
            QCOMPARE(w._resize_timer->interval(), 120);
            QCOMPARE(w.empty_state->geometry(), QRect(QPoint(0, 0), w.scroll->viewport()->size()));
        }
        QCOMPARE(rebuilds.count(), 0);
        QTRY_COMPARE(rebuilds.count(), 1);
        QTest::qWait(300);
        QCOMPARE(rebuilds.count(), 1);
    }

    void notes_map_keeps_only_non_empty_notes()
    {
        Tolvane w;
        const QString path = QStringLiteral("/imgs/a, b.png");
        w.handle_custom_note(path, QStringLiteral("first take"));
        QCOMPARE(w.custom_notes.value(path), QStringLiteral("first take"));
        // An empty text deletes the entry instead of storing an empty note, so contains() can be
        // read as "has a note".
        w.handle_custom_note(path, QString());
        QVERIFY(!w.custom_notes.contains(path));
        w.handle_custom_note(QStringLiteral("/imgs/never.png"), QString());
        QVERIFY(w.custom_notes.isEmpty());
    }

    void sidebar_toggle_switches_visibility_and_glyph()
    {
        write_settings({{"sidebar_visible", false}});
        Tolvane w;
        QVERIFY(w.sidebar->isHidden());
        w._toggle_sidebar();
        QVERIFY(!w.sidebar->isHidden());
        QCOMPARE(w.sidebar_toggle->text(), QStringLiteral("‹"));
        w._toggle_sidebar();
        QVERIFY(w.sidebar->isHidden());
        QCOMPARE(w.sidebar_toggle->text(), QStringLiteral("›"));
    }

    // The path reaches the desktop opener as one argument, untouched by any shell.
    void open_passes_the_path_as_one_argument()
    {
        const QString bin = dir->path() + "/bin";
        QDir().mkpath(bin);
        // This script takes the opener's place on PATH. It writes the argument count, then the
        // arguments with a NUL after each, because a newline can be part of a name. It fills
        // args.tmp and renames it, so the file the test polls for is complete the moment it
        // exists.
        testutils::make_file(bin + "/xdg-open",
                             "#!/bin/sh\n"
                             "out=\"$(dirname \"$0\")/args\"\n"
                             "printf '%s\\n' \"$#\" > \"$out.tmp\"\n"
                             "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                             "mv \"$out.tmp\" \"$out\"\n");
        QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray old_path = qgetenv("PATH");
        // The folder goes in front so the script is found first, and the old path stays behind it
        // because the script itself needs dirname and mv.
        qputenv("PATH", bin.toUtf8() + ":" + old_path);
        // Quotes, a command substitution, a semicolon and a newline: passed through a shell, this
        // name would be split or would run touch and leave a pwned file behind.
        const QString folder = dir->path() + "/it's a $(touch pwned) folder; \"x\"\nline";
        QDir().mkpath(folder);
        const QString image = folder + "/-shot `touch pwned2`.png";

        Tolvane w;
        w._open_image(image);
        QTRY_VERIFY(QFile::exists(bin + "/args"));
        QFile args(bin + "/args");
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()), "1\n" + image + QChar(0));
        args.close();
        // Removed so that the next wait sees the file of the second call and not this one.
        QFile::remove(bin + "/args");

        w._open_folder(folder);
        QTRY_VERIFY(QFile::exists(bin + "/args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()), "1\n" + folder + QChar(0));
        qputenv("PATH", old_path);
        QVERIFY(!QFile::exists("pwned") && !QFile::exists("pwned2"));
    }

    // FILE, DIR and an empty target are filled in by the test, because rows are built before
    // init() makes the folder. The missing-opener rows must name xdg-open; the two directory rows
    // must give the directory error although no opener is available either, so that check comes
    // first.
    void open_failures_show_warning_boxes_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // Which program is missing, and for a folder which folder, not the bare "execv" error.
        QTest::newRow("no opener for a file") << false << "/nonexistent/a.png" << "Cannot open"
                                              << "No program to open files and folders was found: xdg-open is not installed.";
        QTest::newRow("no opener for a folder") << true << "" << "Cannot open folder"
                                                << "The folder\nDIR\ncould not be opened. No program to open files and "
                                                   "folders was found: xdg-open is not installed.";
        QTest::newRow("folder that is missing") << true << "/nonexistent/folder" << "Error"
                                                << "Path is not a directory:\n/nonexistent/folder";
        QTest::newRow("folder that is a file") << true << "FILE" << "Error" << "Path is not a directory:\nFILE";
    }
    void open_failures_show_warning_boxes()
    {
        QFETCH(bool, folder);
        QFETCH(QString, target);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QString file = testutils::make_file(dir->path() + "/plain.txt", "x");
        target.replace("FILE", file);
        text.replace("FILE", file);
        if (target.isEmpty())
            target = dir->path();
        text.replace("DIR", dir->path());
        // No desktop opener can be found on an empty search path.
        const QByteArray old_path = qgetenv("PATH");
        qputenv("PATH", (dir->path() + "/empty").toUtf8());
        Tolvane w;
        BoxSeen seen;
        // Must exist before the call and outlive it: destroying the timer earlier would leave the
        // modal box open and the test hanging.
        const auto closer = close_next_box(&seen);
        if (folder)
            w._open_folder(target);
        else
            w._open_image(target);
        // Put back before the comparisons, because a failing QCOMPARE returns from the test at
        // once and would leave the changed PATH to the tests after it.
        qputenv("PATH", old_path);
        QCOMPARE(seen.title, title);
        if (text.isEmpty())
            QVERIFY(!seen.text.trimmed().isEmpty());
        else
            QCOMPARE(seen.text, text);
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
