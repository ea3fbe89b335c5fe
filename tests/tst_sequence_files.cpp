// The sequence file as the window names it: the title shows the file and unsaved changes, recent files
// are offered for opening, Save as never replaces a file it did not ask about, Save writes through a
// symbolic link, and a file changed on disk by someone else is replaced only when the user says so.

#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>
#include <functional>
#include <memory>

#include "card_build.h"
#include "commands.h"
#include "duplicate_panel.h"
#include "fixture_images.h"
#include "live_folders.h"
#include "production_ui.h"
#include "recent_sequences.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"

namespace {

// Answers the modal dialogs a call opens, from a timer, in the order they come: each answer is handed
// the top-level dialog that appeared and returns whether it took it. Dialogs left unanswered are
// rejected after a while, so a question nobody expected fails the test instead of hanging it.
class Answers : public QObject
{
public:
    using Answer = std::function<bool(QDialog *)>;
    // Create it before the call that opens the dialogs: such a call blocks in the dialog's own
    // event loop, and the timer keeps firing there.
    explicit Answers(QList<Answer> answers) : _answers(std::move(answers))
    {
        _timer.setInterval(50);
        // Connecting by member pointer works without Q_OBJECT, so this class needs no moc run of
        // its own.
        connect(&_timer, &QTimer::timeout, this, &Answers::_poll);
        _timer.start();
    }
    // A dialog that comes back after another one was met is listed again, and one turned away as
    // unexpected is listed with a prefix. Comparing the size with the number of answers therefore
    // catches extra questions too.
    QStringList seen;   // the titles of the dialogs met, in order
    // An answer leaves the list when its dialog is met, so 0 means that at least as many dialogs
    // came up as there were answers.
    int left() const { return int(_answers.size()); }

private:
    void _poll()
    {
        QDialog *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // The same dialog is still the active one on later ticks while its answer is pending.
        // Without the comparison with _last, the next answer would be spent on it.
        if (!dialog || !dialog->isVisible() || dialog == _last)
            return;
        if (_answers.isEmpty()) {
            // The limit is passed on the 101st tick at 50 ms each, a little over five seconds. The
            // count is not set back here, so a further unexpected dialog is rejected on the first
            // tick that meets it.
            if (++_idle > 100) {   // unexpected: five seconds, then away with it
                seen << QStringLiteral("unexpected: ") + dialog->windowTitle();
                dialog->reject();
            }
            return;
        }
        _idle = 0;
        // Remembering just the latest dialog lets an earlier one be met again: file dialog,
        // question, then the same file dialog uses up three answers.
        _last = dialog;
        seen << dialog->windowTitle();
        // Copied out because it runs after this function has returned. Accepting a file dialog can
        // open a question inside that very call, and a timer does not fire again while its own
        // handler runs, so the poll has to be over before the answer starts. With the dialog as
        // context, the answer is dropped if the dialog is destroyed first.
        const Answer answer = _answers.takeFirst();
        // Answered after this tick, out of the dialog's own event handling.
        QTimer::singleShot(0, dialog, [answer, dialog] { answer(dialog); });
    }
    QList<Answer> _answers;
    QTimer _timer;
    // A QPointer turns null when the dialog is destroyed, so a new dialog that happens to get the
    // same address is not mistaken for the old one.
    QPointer<QDialog> _last;
    int _idle = 0;
};

// For boxes with standard buttons. The button is looked up by its role in the box, so the wording
// or language of its label does not matter.
Answers::Answer click(QMessageBox::StandardButton which)
{
    return [which](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        if (!box || !box->button(which))
            return false;
        box->button(which)->click();
        return true;
    };
}

// For buttons that are told apart by their label. The text must match exactly, including the
// single "…" character in "Save as…".
Answers::Answer click_text(const QString &text)
{
    return [text](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        if (!box)
            return false;
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == text) {
                b->click();
                return true;
            }
        }
        return false;
    };
}

// Types a name into the save dialog and presses its accept button, as a person would.
Answers::Answer type_name(const QString &name)
{
    return [name](QDialog *d) {
        auto *dialog = qobject_cast<QFileDialog *>(d);
        if (!dialog)
            return false;
        // This is the object name of the name field in Qt's own file dialog. A dialog without that
        // field gets the name through selectFile instead.
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (edit)
            edit->setText(name);
        else
            dialog->selectFile(name);
        // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so the file dialog's own version still runs, with its suffix and overwrite
        // handling.
        static_cast<QDialog *>(dialog)->accept();
        return true;
    };
}

// Closes whatever dialog is met, as Cancel would; it takes any kind of dialog.
Answers::Answer reject()
{
    return [](QDialog *d) {
        d->reject();
        return true;
    };
}

} // namespace

// Images and sequence files live in a temporary folder made anew for each test row. The settings,
// the recent list and the session file sit in a config folder shared by all rows, so tests that
// change them have to put them back.
class SequenceFilesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;

    QString path(const QString &relative) const { return _dir->filePath(relative); }
    // Writes the image to disk as well as naming it, so calling it twice with one name writes the
    // same file again.
    QString image(const QString &relative) { return testutils::make_image(path(relative)); }

    // Gives a window that is already shown. The restart cases build theirs by hand instead,
    // because they restore the session before showing it.
    static std::unique_ptr<Tolvane> window()
    {
        auto w = std::make_unique<Tolvane>();
        w->show();
        return w;
    }

    // The list as the application stores it on disk, in the shared config folder and not in the
    // temporary one.
    static QString recent_file()
    {
        return QDir(testutils::isolated_config().path()).filePath("Tolvane/" + RecentSequences::FILE_NAME);
    }

    // Three images in the grid, saved as `file` (when given).
    QStringList arrange(Tolvane &w, const QString &file)
    {
        // The order matters to the tests: the first card is a.png and the last is c.png, so
        // removing the first leaves b and c.
        const QStringList paths = {image("i/a.png"), image("i/b.png"), image("i/c.png")};
        w._add_images_bulk(paths);
        // QVERIFY returns without a value, which a function returning a list cannot do, so it sits
        // in a lambda. A failed save marks the test as failed, but arrange still returns the paths
        // and the caller goes on.
        if (!file.isEmpty())
            [&] { QVERIFY(w._save_sequence_to(file)); }();
        return paths;
    }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        // The recent list outlives the temporary folder; left in place, it would carry files of an
        // earlier test into the next one.
        QFile::remove(recent_file());
    }
    // Destroying the QTemporaryDir deletes the folder with all the files the test made in it.
    void cleanup() { _dir.reset(); }

    // --- the title -----------------------------------------------------------------------------------

    void title_names_the_file_and_unsaved_changes_data()
    {
        // The steps are words run from left to right. "add save remove" adds three images, saves,
        // then removes c.png: the title has the mark, the file name and "2 images".
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("title");
        QTest::newRow("empty window") << "" << "Tolvane";
        QTest::newRow("images, no file") << "add" << "Tolvane — 3 images";
        QTest::newRow("one image, no file") << "add1" << "Tolvane — 1 image";
        QTest::newRow("changes without a file keep the plain title") << "add note remove" << "Tolvane — 2 images";
        QTest::newRow("saved") << "add save" << "board.tolvane — Tolvane — 3 images";
        QTest::newRow("a command after saving") << "add save remove" << "● board.tolvane — Tolvane — 2 images";
        QTest::newRow("undone back to the saved state") << "add save remove undo"
                                                        << "board.tolvane — Tolvane — 3 images";
        QTest::newRow("a note after saving") << "add save note" << "● board.tolvane — Tolvane — 3 images";
        QTest::newRow("a note, then saved again") << "add save note save" << "board.tolvane — Tolvane — 3 images";
        QTest::newRow("opened in a new window") << "add save open" << "board.tolvane — Tolvane — 3 images";
        QTest::newRow("restored unchanged") << "add save restore" << "board.tolvane — Tolvane — 3 images";
        QTest::newRow("restored with unsaved changes") << "add save remove restore"
                                                       << "● board.tolvane — Tolvane — 2 images";
    }

    void title_names_the_file_and_unsaved_changes()
    {
        QFETCH(QString, steps);
        QFETCH(QString, title);
        const QString file = path("board.tolvane");
        auto w = window();
        QStringList paths;
        for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
            if (step == "add") {
                // Arranged without a file so that saving stays a step of its own. The paths are
                // kept for "note", which therefore has to come after "add".
                paths = arrange(*w, QString());
            } else if (step == "add1") {
                w->_add_images_bulk({image("i/one.png")});
            } else if (step == "save") {
                QVERIFY(w->_save_sequence_to(file));
            } else if (step == "note") {
                w->cards.first()->set_note_text("a note");
                w->handle_custom_note(paths.first(), "a note");
            } else if (step == "remove") {
                // Takes the last card, c.png, so a note on the first one is not removed with it.
                w->cards.last()->_selected = true;
                w->_remove_selected();
            } else if (step == "undo") {
                w->undo_stack->undo();
            } else if (step == "open") {
                // The new window is built before the assignment destroys the old one, so for a
                // moment both exist.
                w = window();
                QString error;
                QVERIFY2(w->_load_sequence(file, &error), qPrintable(error));
            } else if (step == "restore") {
                // Imitates a restart: the session is written while the old window still holds its
                // state, and that window is gone before the next one is built. Restoring comes
                // before show(), so the title is judged on a window that starts with its sequence
                // in place.
                w->session_keeper->write_now();
                w.reset();
                w = std::make_unique<Tolvane>();
                QVERIFY(w->session_keeper->restore());
                w->_sequence_restored();
                w->show();
            }
        }
        QCOMPARE(w->windowTitle(), title);
        // The session file is in the shared config folder. It is deleted after the window is gone,
        // so that one written during closing would go as well and the next row finds none.
        w->session_keeper->sequence_file.clear();
        w.reset();
        QFile::remove(QDir(testutils::isolated_config().path()).filePath("Tolvane/tolvane_session.json"));
    }

    // A sequence with nothing changed since it was saved is not marked unsaved when it comes back, by a
    // restart's session or by an open, also once its cards are built and the window has settled.
    void nothing_changed_shows_no_unsaved_mark_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("restart");
        // Fifteen contents, each brought back in two ways, make thirty rows. "plain" has no branch
        // in the test: it is the three images alone.
        for (const char *content : {"plain", "shot and text", "durations", "watched folder", "stash", "frames",
                                    "long", "versions", "pdf", "duplicate", "sound", "fps", "notes", "notes shown", "colours"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, restarted").arg(content))) << content << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, opened").arg(content))) << content << false;
        }
    }
    void nothing_changed_shows_no_unsaved_mark()
    {
        QFETCH(QString, content);
        QFETCH(bool, restart);
        const QString file = path("board.tolvane");
        {
            // The block ends this window before the second one is built, so the state can come
            // back only through what was written to disk.
            auto w = window();
            QStringList paths = arrange(*w, QString());
            // Makes 303 images in all; they are tiny so that writing them stays quick.
            if (content == "long") {
                QStringList more;
                for (int i = 0; i < 300; ++i)
                    more << testutils::make_image(path(QStringLiteral("l/%1.png").arg(i)), 8, 8);
                w->_add_images_bulk(more);
            } else if (content == "versions") {
                w->_add_images_bulk({image("v/shot_v001.png"), image("v/shot_v002.png")});
            } else if (content == "shot and text") {
                // All three images go into one shot, and the text is set on the second. Its
                // accented letter has to come back the same from the file and from the session.
                for (ThumbnailCard *card : w->cards)
                    card->_selected = true;
                QVERIFY(make_shot(*w));
                set_panel_field_text(*w, paths.at(1), QStringLiteral("Dialogue"), QStringLiteral("Là"), 1);
            } else if (content == "durations") {
                // The value is put straight into the map, which tells nobody, so the signal is
                // sent by hand. The sound and fps cases do the same.
                w->durations_ms.insert(paths.at(0), 2500);
                emit w->durations_changed();
            } else if (content == "watched folder") {
                QDir().mkpath(path("renders"));
                LiveFolders::of(*w)->watch_folder(path("renders"));
            } else if (content == "stash") {
                w->cards.last()->_selected = true;
                w->_move_selected_to_stash();
            } else if (content == "pdf") {
                // The two pages become two cards next to the three images, 5 in all. They arrive
                // after the call returns, and saving before that would leave them out of the file.
                w->_add_images_bulk({testutils::make_pdf(path("i/story.pdf"), {Qt::red, Qt::blue})});
                QTRY_COMPARE(w->cards.size(), 5);
            } else if (content == "duplicate") {
                // Puts the same path in the grid twice, so the images cannot be told apart by path
                // alone.
                w->cards.first()->_selected = true;
                QCOMPARE(duplicate_selected(*w), 1);
            } else if (content == "notes shown") {
                // Cards on screen are given their notes again while notes are shown.
                w->handle_custom_note(paths.first(), "a note");
            } else if (content == "notes") {
                // The card's text ends in two spaces and the note handed to the window does not.
                // Neither that difference nor the line break may count as a change later.
                w->cards.first()->set_note_text("a note\nwith two lines  ");
                w->handle_custom_note(paths.first(), "a note\nwith two lines");
                w->handle_custom_note(paths.at(1), QStringLiteral("x"));
            } else if (content == "colours") {
                w->cards.first()->_selected = true;
                w->_apply_color_to_selection("#FF9100");
            } else if (content == "sound") {
                AudioTrack track;
                // Filler bytes and not real audio; this case is about the path, the offset and the
                // gain coming back.
                track.path = testutils::make_file(path("i/voice.wav"), QByteArray(64, 'x'));
                track.offset_ms = 250;
                track.gain_db = -3.5;
                w->audio_tracks = {track};
                emit w->durations_changed();
            } else if (content == "fps") {
                // A rate that has no exact decimal form, about 23.976, kept as a fraction.
                w->time_base.rate = FrameRate{24000, 1001};
                w->time_base.start_frame = 86400;
                w->durations_in_frames = true;
                emit w->durations_changed();
            } else if (content == "frames") {
                w->_set_card_shape(CardShape::Frame);
            }
            // Save first, check that the window agrees nothing is unsaved, then write the session.
            // A mark seen later must then come from the restore or the open and not from the
            // setup.
            QVERIFY(w->_save_sequence_to(file));
            QVERIFY(!w->_sequence_modified());
            w->session_keeper->write_now();
        }
        auto w = std::make_unique<Tolvane>();
        // Set before the sequence comes back, because the notes have to be showing while its cards
        // are built.
        if (content == "notes shown")
            w->settings_manager->set("show_notes", true);
        if (restart) {
            QVERIFY(w->session_keeper->restore());
            w->_sequence_restored();
            w->show();
        } else {
            // Without a session on disk, what this window shows comes from the sequence file
            // alone.
            QFile::remove(QDir(testutils::isolated_config().path()).filePath("Tolvane/tolvane_session.json"));
            w->show();
            w->_open_sequence(file);
            // Opening goes on after the call returns; the file's name in the session keeper is the
            // sign that the sequence has been taken over.
            QTRY_COMPARE(w->session_keeper->sequence_file, QFileInfo(file).absoluteFilePath());
        }
        // Never shown, not even for a moment before the window finds the sequence unchanged.
        for (int i = 0; i < 40 || (w->_card_build && w->_card_build->running()); ++i) {
            QTest::qWait(15);
            QVERIFY2(!w->windowTitle().startsWith(QStringLiteral("●")), qPrintable(w->windowTitle()));
        }
        if (content == "notes shown") {
            // Proves that the note really came back; an empty card would also have left the title
            // without a mark.
            QCOMPARE(w->cards.first()->_note_plain_text(), QStringLiteral("a note"));
            // Settings are shared by the rows, so the value is put back for those that follow.
            w->settings_manager->set("show_notes", false);
        }
        w->session_keeper->sequence_file.clear();
        w.reset();
        QFile::remove(QDir(testutils::isolated_config().path()).filePath("Tolvane/tolvane_session.json"));
    }

    // Changes made and taken back leave the sequence as its file holds it: the mark goes once the window
    // sees that; a change kept keeps it.
    void changes_taken_back_leave_no_mark_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("marked");
        QTest::newRow("note typed back") << "note back" << false;
        QTest::newRow("folder watched and let go") << "watch back" << false;
        QTest::newRow("moved and moved back") << "move back" << false;
        QTest::newRow("a note kept") << "note" << true;
    }
    void changes_taken_back_leave_no_mark()
    {
        QFETCH(QString, change);
        QFETCH(bool, marked);
        const QString file = path("board.tolvane");
        auto w = window();
        const QStringList paths = arrange(*w, file);
        // Covers both "note" and "note back"; the second then clears the text again, which returns
        // the first image to having no note.
        if (change.startsWith("note")) {
            w->handle_custom_note(paths.first(), "a note");
            if (change == "note back")
                w->handle_custom_note(paths.first(), QString());
        } else if (change == "watch back") {
            QDir().mkpath(path("renders"));
            LiveFolders::of(*w)->watch_folder(path("renders"));
            LiveFolders::of(*w)->stop_watching(QDir::cleanPath(path("renders")));
        } else if (change == "move back") {
            w->cards.first()->_selected = true;
            // The order goes from a, b, c to b, c, a and back to a, b, c. The comparison below
            // makes sure that the moves really cancel out.
            w->_move_selection_absolute(QStringLiteral("end"));
            w->_move_selection_absolute(QStringLiteral("start"));
            QCOMPARE(w->_card_paths(), paths);
        }
        // Every row is marked right after its change, also where the change was taken back: the
        // comparison with the file's content comes later.
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("●")));
        // A fixed wait, not a QTRY check: the row that keeps its mark would pass such a check at
        // once, before the window had compared anything.
        QTest::qWait(700);
        QCOMPARE(w->windowTitle().startsWith(QStringLiteral("●")), marked);
        // Undoing past the file's state is a change again.
        if (change == "move back") {
            // Takes back the second move, so the order is b, c, a once more while the file still
            // holds a, b, c.
            w->undo_stack->undo();
            QVERIFY(w->windowTitle().startsWith(QStringLiteral("●")));
        }
    }

    // The file's state on disk is the one it was read in: a colleague's save while a long open still
    // builds its cards makes the next save ask.
    void a_change_during_a_long_open_is_noticed()
    {
        const QString file = path("long.tolvane");
        Sequence sequence;
        // None of these images exists on disk. The number is there to keep the card build busy
        // long enough for the file to be rewritten meanwhile.
        for (int i = 0; i < 6000; ++i)
            sequence.grid.append({path(QStringLiteral("gone/%1.png").arg(i)), QString(), std::nullopt, std::nullopt, {}});
        testutils::make_file(file, sequence_file_bytes(sequence, QFileInfo(file).absolutePath()));
        auto w = window();
        w->_open_sequence(file);
        QTRY_VERIFY(w->_card_build && w->_card_build->running());
        // One entry fewer gives the file another content and length, not just a newer time.
        sequence.grid.removeLast();
        testutils::make_file(file, sequence_file_bytes(sequence, QFileInfo(file).absolutePath()));
        QTRY_VERIFY_WITH_TIMEOUT(!w->_card_build || !w->_card_build->running(), 20000);
        QCOMPARE(w->session_keeper->sequence_file, QFileInfo(file).absoluteFilePath());
        // Had the file's state been noted when the build ended, it would be that of the rewritten
        // file, and the difference would go unseen.
        QVERIFY(w->_sequence_changed_on_disk());
        w->session_keeper->sequence_file.clear();
    }

    // --- recent sequence files -----------------------------------------------------------------------

    void recent_files_are_bounded_newest_first_and_kept()
    {
        // Three more than the list holds, so boards 0, 1 and 2 fall off the end while board 5 is
        // still in it.
        const int count = RecentSequences::LIMIT + 3;
        QStringList files;
        {
            auto w = window();
            arrange(*w, QString());
            for (int i = 0; i < count; ++i) {
                // The space, the comma and the "ä" have to survive both the stored list and the
                // menu text.
                files << path(QStringLiteral("r/board %1, ä.tolvane").arg(i));
                QDir().mkpath(path("r"));
                QVERIFY(w->_save_sequence_to(files.last()));
            }
            // Opening an older one moves it to the front, once.
            QString error;
            QVERIFY2(w->_load_sequence(files[5], &error), qPrintable(error));
            QVERIFY(w->_save_sequence_to(files[5]));
        }
        QStringList expected = {files[5]};
        // After board 5 come the others from the newest down, leaving out 5 so that it is not
        // expected twice.
        for (int i = count - 1; expected.size() < RecentSequences::LIMIT; --i)
            if (i != 5)
                expected << files[i];

        // A later start reads the list from its own file; the settings file does not hold it.
        QVERIFY(QFileInfo(recent_file()).isFile());
        QVERIFY(!testutils::read_bytes(QDir(testutils::isolated_config().path())
                                           .filePath("Tolvane/tolvane_settings.json"))
                     .contains("board"));
        // Removed after the list was written. The list still names it, as the comparison below
        // shows; the menu is where it is treated differently.
        QVERIFY(QFile::remove(files[count - 1]));
        auto w = window();
        QCOMPARE(w->recent_sequences->paths(), expected);

        // The sequence menu offers them after the sequence file entries; a file gone from disk is not offered.
        QPushButton button("Sequence", w.get());
        w->_show_sequence_menu(&button);
        auto *menu = w->findChild<QMenu *>();
        QVERIFY(menu);
        // The recent files are expected as the fourth entry, so adding or moving entries above it
        // means changing this index.
        QAction *last = menu->actions().at(3);
        QVERIFY(last->menu());
        QCOMPARE(last->text(), QString("🕘 Recent sequences"));
        const QList<QAction *> entries = last->menu()->actions();
        QCOMPARE(entries.size(), RecentSequences::LIMIT);
        QCOMPARE(entries[0]->text(), QStringLiteral("board 5, ä.tolvane  —  ") + QDir::toNativeSeparators(path("r")));
        QVERIFY(entries[0]->isEnabled());
        QVERIFY(!entries[1]->isEnabled());   // the newest one, removed from disk
        menu->close();

        // Choosing an entry opens it.
        entries[2]->trigger();
        // The third entry is chosen because the second is the file just deleted. Opening finishes
        // after the trigger returns, hence the wait.
        QTRY_COMPARE(w->session_keeper->sequence_file, expected[2]);
        QCOMPARE(w->cards.size(), 3);
    }

    void broken_recent_file_gives_an_empty_list()
    {
        // The array and the outer object are not closed, so this is not valid JSON as a whole.
        testutils::make_file(recent_file(), "{\"recent_sequences\": [1, {\"path\": \"relative\"}, {}");
        RecentSequences recent(QFileInfo(recent_file()).absolutePath());
        QVERIFY(recent.paths().isEmpty());
    }

    // --- saving ----------------------------------------------------------------------------------------

    // A bare name in Save as: the dialog adds the suffix before it checks, so the existing file is asked
    // about; No keeps it.
    void save_as_with_a_bare_name_asks_before_replacing()
    {
        const QString file = path("board.tolvane");
        auto w = window();
        const QStringList paths = arrange(*w, file);
        const QByteArray before = testutils::read_bytes(file);
        // Changes the sequence so that a replaced file would differ from the bytes read before.
        w->cards.first()->_selected = true;
        w->_remove_selected();

        // The typed "board" becomes board.tolvane, which exists, so a question follows. No leads
        // back to the file dialog, which is met a second time and closed by the third answer:
        // three dialogs seen.
        Answers answers({type_name(path("board")), click(QMessageBox::No), reject()});
        w->_save_sequence_as();
        QCOMPARE(answers.left(), 0);
        QCOMPARE(answers.seen.size(), 3);
        QCOMPARE(testutils::read_bytes(file), before);

        // Yes replaces it.
        Answers yes({type_name(path("board")), click(QMessageBox::Yes)});
        // The first Answers object is still alive with nothing left to give, so it counts ticks
        // while these dialogs are open. They are answered long before it would reject them.
        w->_save_sequence_as();
        QCOMPARE(yes.left(), 0);
        QVERIFY(testutils::read_bytes(file) != before);
        // The name without its suffix must not have been written as a file of its own.
        QVERIFY(!QFileInfo::exists(path("board")));
    }

    void save_writes_through_a_symbolic_link()
    {
        const QString real = path("store/real.tolvane");
        const QString link = path("work/board.tolvane");
        QDir().mkpath(path("store"));
        QDir().mkpath(path("work"));
        {
            auto a = window();
            arrange(*a, real);
        }
        QVERIFY(QFile::link(real, link));
        auto w = window();
        QString error;
        QVERIFY2(w->_load_sequence(link, &error), qPrintable(error));
        w->cards.first()->_selected = true;
        w->_remove_selected();
        w->_save_sequence();
        // A save that put a new file in place of the path would have turned the link into an
        // ordinary file and left the target as it was.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), real);
        // The window goes on naming the link and not its target, and the title below is made from
        // that name.
        QCOMPARE(w->session_keeper->sequence_file, link);
        Sequence read;
        QVERIFY2(read_sequence_file(real, &read, &error), qPrintable(error));
        QCOMPARE(read.grid.size(), 2);
        // The folder is listed with hidden files, so a temporary file left beside the link would
        // be counted.
        QVERIFY(QFileInfo(link).dir().entryList(QDir::Files | QDir::Hidden).size() == 1);   // no leftovers
        QCOMPARE(w->windowTitle(), QString("board.tolvane — Tolvane — 2 images"));
    }

    // Another program rewrote the file after it was saved here: Save asks, and only Replace replaces.
    void save_asks_when_the_file_changed_on_disk_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("result");   // which content the file ends with: ours, theirs
        QTest::newRow("unchanged: no question") << "" << false << "ours";
        QTest::newRow("changed, Replace") << "Replace" << true << "ours";
        QTest::newRow("changed, Cancel") << "Cancel" << true << "theirs";
        QTest::newRow("changed, Save as… elsewhere") << "Save as…" << true << "theirs";
    }

    void save_asks_when_the_file_changed_on_disk()
    {
        QFETCH(QString, answer);
        QFETCH(bool, changed);
        QFETCH(QString, result);
        const QString file = path("shared/board.tolvane");
        QDir().mkpath(path("shared"));
        auto w = window();
        arrange(*w, file);
        // A valid sequence without images, so it cannot be confused with what this window saves.
        const QByteArray theirs = "{\"format\": \"tolvane-sequence\", \"version\": 1, \"grid\": [], \"stash\": []}\n";
        if (changed) {
            QFile other(file);   // written in place, as some editors do
            // The file object goes out of scope before Save is called, which closes it and flushes
            // the bytes to disk.
            QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
            other.write(theirs);
        }
        // Removing a.png gives the content saved here its sign: b.png is in it and a.png is not.
        w->cards.first()->_selected = true;
        w->_remove_selected();

        // Stays empty in the unchanged row, so any dialog there is recorded as unexpected and the
        // sizes differ. "Save as…" needs two answers, and no third one since mine.tolvane does not
        // exist yet.
        QList<Answers::Answer> steps;
        if (answer == "Replace" || answer == "Cancel")
            steps << click_text(answer);
        if (answer == "Save as…")
            steps << click_text(answer) << type_name(path("shared/mine.tolvane"));
        Answers answers(steps);
        w->_save_sequence();
        QCOMPARE(answers.left(), 0);
        QCOMPARE(answers.seen.size(), steps.size());
        if (changed)
            QCOMPARE(answers.seen.first(), QString("Sequence changed on disk"));
        const QByteArray now = testutils::read_bytes(file);
        // Compares two truths, so it checks both ways: the other program's bytes are there exactly
        // in the rows that expect them.
        QCOMPARE(now == theirs, result == "theirs");
        if (result == "ours")
            QVERIFY(now.contains("b.png") && !now.contains("a.png"));
        if (answer == "Save as…") {
            QVERIFY(testutils::read_bytes(path("shared/mine.tolvane")).contains("b.png"));
            // After saving elsewhere the window belongs to the new file, and the shared one stays
            // as the other program left it.
            QCOMPARE(w->session_keeper->sequence_file, path("shared/mine.tolvane"));
        }
        if (answer == "Replace") {
            // Written here now: the next Save asks nothing.
            Answers none({});
            // A question here would be rejected after about five seconds and listed in seen, which
            // makes the check below fail.
            w->_save_sequence();
            QVERIFY(none.seen.isEmpty());
        }
    }
};

// Supplies main() with the application object that the windows need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SequenceFilesTest)
#include "tst_sequence_files.moc"
