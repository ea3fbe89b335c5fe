// Keeping the work in the window: saving and opening sequence files (one undo step, nothing changed by a
// refused file), missing images kept and found again, and the session written after changes and at close
// and restored at the next start.

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QUndoStack>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "commands.h"
#include "duration_command.h"
#include "export_files.h"
#include "external_program.h"
#include "name_search.h"
#include "sequence_file.h"
#include "settings_manager.h"
#include "session_keeper.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_sidebar.h"
#include "ui_stash.h"
#include "ui_animatic_export.h"
#include "ui_audio_tracks.h"

using testutils::flush_deferred_deletes;

namespace {

// Answers the modal boxes and file dialogs that open while it lives: a message box by clicking the
// button with `button_text`, a file dialog by choosing `file`. Counts the boxes it saw.
class ModalAnswer : public QObject
{
public:
    // The poll is needed because a modal box blocks its caller in a nested event loop, where
    // timers still fire. So the object has to exist before the call that opens the box, and it
    // stops answering once it goes out of scope.
    ModalAnswer(const QString &button_text, const QString &file = QString()) : _button(button_text), _file(file)
    {
        _timer.setInterval(50);
        connect(&_timer, &QTimer::timeout, this, [this] {
            // With no modal widget open this is null, both casts give null and the tick does
            // nothing.
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                // The text is noted once per tick that meets a box, before the click, so a test
                // can read it after the box is gone.
                texts << box->text();
                for (QAbstractButton *b : box->buttons()) {
                    if (b->text() == _button) {
                        b->click();
                        // Leaving at once keeps the loop from going on over the buttons of a box
                        // that has just been answered, and keeps the reject below from overruling
                        // the click.
                        return;
                    }
                }
                // Without a button of the wanted text the box is dismissed all the same, so the
                // test goes on to a failing check instead of hanging in the modal loop.
                box->reject();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                // The folder is set first and only the bare name goes into the edit, which is the
                // line edit inside Qt's own file dialog. If no such edit is found, the dialog is
                // accepted with what it already holds.
                dialog->setDirectory(QFileInfo(_file).absolutePath());
                if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    edit->setText(QFileInfo(_file).fileName());
                // QFileDialog declares accept() protected while QDialog has it public, hence the
                // cast. The call is virtual, so the file dialog's own version still runs.
                static_cast<QDialog *>(dialog)->accept();
            }
        });
        _timer.start();
    }
    QStringList texts;

private:
    QString _button;
    QString _file;
    QTimer _timer;
};

} // namespace

// QtTest runs the private slots that take no arguments and return nothing, pairing each with its
// _data slot. The other functions are helpers, including the two among the slots that return a
// QString. One temporary folder serves the whole run, so most tests work in a subfolder of their
// own, and files left by one test are still there for the next.
class SessionTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // All windows of the run share this one path, which is why init() has to clear it before each
    // test.
    static QString session_path()
    {
        return QDir(testutils::isolated_config().path()).filePath(QStringLiteral("Tolvane/tolvane_session.json"));
    }

    // The window is shown but its session is not restored. Tests that want the restore build a
    // Tolvane themselves and call restore() before show().
    static std::unique_ptr<Tolvane> window()
    {
        auto w = std::make_unique<Tolvane>();
        w->show();
        return w;
    }

    // Reducing paths to file names lets the checks name images without the temporary folder. Order
    // and repeats are kept, so a comparison also checks the sequence.
    static QStringList names(const QStringList &paths)
    {
        QStringList out;
        for (const QString &p : paths)
            out << QFileInfo(p).fileName();
        return out;
    }

    static QStringList grid(const Tolvane &w) { return names(w._card_paths()); }
    static QStringList stash(const Tolvane &w) { return names(w.stash_zone->_paths); }

    // Gives the first card with that file name, or null. The callers use the result unchecked, so
    // the image has to be in the grid and not in the stash.
    static ThumbnailCard *card(const Tolvane &w, const QString &name)
    {
        for (ThumbnailCard *c : w.cards)
            if (QFileInfo(c->path).fileName() == name)
                return c;
        return nullptr;
    }

    QString image(const QString &relative) { return testutils::make_image(_dir.filePath(relative)); }

    // The tag before the change is handed over as an optional: nullopt when the path has no entry,
    // which stays distinct from an entry holding an empty string. The command must therefore be
    // built before the color changes.
    static void tag(Tolvane &w, const QString &path, const QString &color)
    {
        w.undo_stack->push(new ColorCommand(w, {{path, w.temp_colors.contains(path)
                                                           ? std::optional(w.temp_colors.value(path))
                                                           : std::nullopt,
                                                 color}}));
    }

    // Four images: three in the grid (notes, tags, durations, awkward names) and one in the stash.
    QStringList arrange(Tolvane &w)
    {
        // The names carry a comma, an umlaut, a line break and a check mark, so a saved file has
        // to quote and encode them properly to bring the same paths back.
        const QStringList paths = {image("set/Szene 1, Bild ä.png"), image("set/new\nline.png"),
                                   image("set/c.png"), image("set/stashed ✓.png")};
        w._add_images_bulk(paths);
        card(w, "c.png")->set_note_text(QStringLiteral("note, with comma\nsecond line ü"));
        card(w, "Szene 1, Bild ä.png")->set_note_text(QStringLiteral("🎬 first"));
        tag(w, paths[0], QStringLiteral("#FF9100"));
        tag(w, paths[3], QStringLiteral("#2979ff"));
        // This note goes straight into the map, without the card and without an undo step. The tag
        // and duration of the same image are given while it is still in the grid, so they have to
        // follow it into the stash.
        w.custom_notes.insert(paths[3], QStringLiteral("stash note"));
        w.undo_stack->push(new DurationCommand(w, {paths[0]}, 1500));
        w.undo_stack->push(new DurationCommand(w, {paths[3]}, 83));
        w.undo_stack->push(new MoveToStashCommand(w, {paths[3]}));
        // The stash move comes first, so the current order here is paths 0, 1, 2. The new order 2,
        // 0, 1 gives c.png, the scene image, then the name with the line break, which is what
        // expect_arrangement() looks for.
        w.undo_stack->push(new MoveCardsCommand(w, w._card_paths(), {paths[2], paths[0], paths[1]}));
        return paths;
    }

    // The arrangement `arrange` made, as another window shows it.
    void expect_arrangement(const Tolvane &w, const QStringList &paths)
    {
        QCOMPARE(grid(w), QStringList({"c.png", "Szene 1, Bild ä.png", "new\nline.png"}));
        QCOMPARE(stash(w), QStringList({"stashed ✓.png"}));
        QCOMPARE(w.custom_notes.value(paths[2]), QStringLiteral("note, with comma\nsecond line ü"));
        QCOMPARE(w.custom_notes.value(paths[0]), QStringLiteral("🎬 first"));
        QCOMPARE(w.custom_notes.value(paths[3]), QStringLiteral("stash note"));
        QCOMPARE(w.temp_colors.value(paths[0]), QStringLiteral("#FF9100"));
        QCOMPARE(w.temp_colors.value(paths[3]), QStringLiteral("#2979ff"));
        QVERIFY(!w.temp_colors.contains(paths[1]));
        QCOMPARE(w.durations_ms.value(paths[0]), 1500);
        QCOMPARE(w.durations_ms.value(paths[3]), 83);
        // Two entries for four images: pictures without a duration of their own must not gain an
        // entry through saving and loading.
        QCOMPARE(w.durations_ms.size(), 2);
        // The other checks read the window's maps. This one reads the card, to show that the note
        // also reached the widget.
        QCOMPARE(card(w, "c.png")->_note_plain_text(), QStringLiteral("note, with comma\nsecond line ü"));
    }

private slots:
    void initTestCase()
    {
        testutils::isolated_config();
        QVERIFY(_dir.isValid());
    }

    // Runs before every test and every data row. Several tests take the mere existence of the
    // session file as proof of a write, so a file left by an earlier row would let them pass for
    // the wrong reason. The folder is made too, since some tests write the file themselves.
    void init()
    {
        QDir().mkpath(QFileInfo(session_path()).absolutePath());
        QFile::remove(session_path());
        // These are the two tags under which an unreadable session is set aside. The copies are
        // removed because the test of that behaviour counts them from one in each of its rows.
        for (const QString &tag : {"broken", "newer"})
            for (const QString &copy : set_aside_copies(session_path(), tag))
                QFile::remove(copy);
    }

    // Widgets given to deleteLater() may outlive their test. Flushing them here keeps them out of
    // the next test, one of which counts the live cards.
    void cleanup() { flush_deferred_deletes(); }

    // --- sequence files ----------------------------------------------------------------------------

    void save_then_open_brings_everything_back()
    {
        const QString file = _dir.filePath("board.tolvane");
        QStringList paths;
        {
            // The inner scope destroys the first window before the second is built, so the
            // arrangement can reach the second one only through the file.
            auto a = window();
            paths = arrange(*a);
            QVERIFY(a->_save_sequence_to(file));
            QCOMPARE(a->status_label->text(), QStringLiteral("✓ Saved board.tolvane"));
            QCOMPARE(a->session_keeper->sequence_file, file);
        }
        auto b = window();
        QString error;
        QVERIFY2(b->_load_sequence(file, &error), qPrintable(error));
        expect_arrangement(*b, paths);
        QCOMPARE(b->status_label->text(), QStringLiteral("✓ Opened board.tolvane"));
        QCOMPARE(b->session_keeper->sequence_file, file);
    }

    void opening_is_one_undo_step()
    {
        const QString file = _dir.filePath("other.tolvane");
        {
            Sequence s;
            // The file and the window overlap on purpose. C.png is in both with different note and
            // duration, D.png has no values at all, E.png goes to the stash, and A.png and B.png
            // are known to the window alone.
            s.grid = {SequenceItem{image("o/C.png"), "from file", QString("#00ff00"), 2500, {}},
                      SequenceItem{image("o/D.png"), {}, {}, {}, {}}};
            s.stash = {SequenceItem{image("o/E.png"), {}, {}, 300, {}}};
            s.time_base.rate = 25;
            // At 25 frames a second, 90000 frames are 3600 seconds, one hour. The label of
            // position 0 checked further down follows from this.
            s.time_base.start_frame = 90000;   // 01:00:00:00
            s.durations_in_frames = true;
            QString error;
            QVERIFY(write_file_atomically(file, sequence_file_bytes(s, _dir.path()), &error));
        }
        auto w = window();
        w->_add_images_bulk({image("o/A.png"), image("o/B.png"), image("o/C.png")});
        w->cards[2]->set_note_text("before");
        w->undo_stack->push(new DurationCommand(*w, {_dir.filePath("o/B.png"), _dir.filePath("o/C.png")}, 4000));
        // These are the card pointers, not the paths. The comparison after undo therefore demands
        // the very same widgets back, not new cards made for the same files.
        const QList<ThumbnailCard *> before = w->cards;
        const int steps = w->undo_stack->count();

        QString error;
        QVERIFY(w->_load_sequence(file, &error));
        QCOMPARE(w->undo_stack->count(), steps + 1);
        QCOMPARE(grid(*w), QStringList({"C.png", "D.png"}));
        QCOMPARE(stash(*w), QStringList({"E.png"}));
        QCOMPARE(w->custom_notes.value(_dir.filePath("o/C.png")), QStringLiteral("from file"));
        QCOMPARE(w->durations_ms.value(_dir.filePath("o/C.png")), 2500);
        QCOMPARE(w->durations_ms.value(_dir.filePath("o/E.png")), 300);
        // D.png has no duration in the file, so it must have no entry either, rather than a
        // default written into the map.
        QVERIFY(!w->durations_ms.contains(_dir.filePath("o/D.png")));
        QCOMPARE(rate_label(w->time_base), QStringLiteral("25"));
        QCOMPARE(position_timecode(0, w->time_base), QStringLiteral("01:00:00:00"));
        QVERIFY(w->durations_in_frames);

        w->undo_stack->undo();
        // The time base and the choice to show durations in frames belong to the same undo step as
        // the images, so one undo has to return both to what a new window has.
        QVERIFY(w->time_base == new_sequence_time_base());
        QVERIFY(!w->durations_in_frames);
        QCOMPARE(w->cards, before);
        QVERIFY(stash(*w).isEmpty());
        QCOMPARE(w->custom_notes.value(_dir.filePath("o/C.png")), QStringLiteral("before"));
        QVERIFY(!w->temp_colors.contains(_dir.filePath("o/C.png")));
        // C.png was in the grid before and after the open. Its old 4000 ms must replace the file's
        // 2500 ms, while B.png, which left the grid, gets its 4000 ms back.
        QCOMPARE(w->durations_ms.value(_dir.filePath("o/C.png")), 4000);
        QCOMPARE(w->durations_ms.value(_dir.filePath("o/B.png")), 4000);
        QVERIFY(!w->durations_ms.contains(_dir.filePath("o/E.png")));
        // The link to the sequence file is undone too, and redo sets it again. Were it left in
        // place, a save after the undo would put the old arrangement into the opened file.
        QVERIFY(w->session_keeper->sequence_file.isEmpty());

        w->undo_stack->redo();
        QCOMPARE(grid(*w), QStringList({"C.png", "D.png"}));
        QCOMPARE(stash(*w), QStringList({"E.png"}));
        QCOMPARE(w->session_keeper->sequence_file, file);

        // The cards the command kept out of the grid go with it; the grid's stay.
        w->undo_stack->clear();
        // After the clear, the cards may still wait for their deferred deletion, so the queue is
        // flushed before counting. Only C.png and D.png may be left; the three cards from before
        // the open are gone.
        flush_deferred_deletes();
        QCOMPARE(testutils::live_widgets<ThumbnailCard>(), 2);
        QCOMPARE(grid(*w), QStringList({"C.png", "D.png"}));
    }

    // Each row is refused at a different point: text that does not parse, a string where the list
    // of images belongs, one path used twice, and a relative path that climbs out of the file's
    // folder. That x.png does not exist is no ground for refusal, since missing images are kept.
    void refused_file_changes_nothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{ not json");
        QTest::newRow("wrong types") << QByteArray(R"({"format":"tolvane-sequence","version":1,"grid":"a.png"})");
        QTest::newRow("duplicate paths")
            << QByteArray(R"({"format":"tolvane-sequence","version":1,"grid":[{"path":"x.png"},{"path":"x.png"}]})");
        QTest::newRow("hostile path")
            << QByteArray(R"({"format":"tolvane-sequence","version":1,"grid":[{"path":"../../etc/passwd.png"}]})");
    }

    void refused_file_changes_nothing()
    {
        QFETCH(QByteArray, bytes);
        const QString file = testutils::make_file(_dir.filePath("bad.tolvane"), bytes);
        auto w = window();
        // The window is filled first, so that a load that clears or half applies before it refuses
        // would show.
        const QStringList paths = arrange(*w);
        const QList<ThumbnailCard *> cards = w->cards;
        // Taken by value, the hashes keep the state from before the load even when the window
        // changes its own.
        const QHash<QString, QString> notes = w->custom_notes;
        const QHash<QString, QString> colors = w->temp_colors;
        const int steps = w->undo_stack->count();
        QString error;
        QVERIFY(!w->_load_sequence(file, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(w->cards, cards);
        QCOMPARE(stash(*w), QStringList({"stashed ✓.png"}));
        QCOMPARE(w->custom_notes, notes);
        QCOMPARE(w->temp_colors, colors);
        // An unchanged count shows that no step was pushed, not even an empty one that the user
        // would have to undo.
        QCOMPARE(w->undo_stack->count(), steps);
        QVERIFY(w->session_keeper->sequence_file.isEmpty());
    }

    void dropping_a_sequence_file_opens_it()
    {
        const QString file = _dir.filePath("dropped.tolvane");
        {
            auto a = window();
            a->_add_images_bulk({image("d/one.png"), image("d/two.png")});
            QVERIFY(a->_save_sequence_to(file));
        }
        auto w = window();
        // The drop goes to the canvas handler directly, with a local file URL and a point near the
        // corner. The check after it runs the event loop, so it holds whether the file is opened
        // within the call or a little later.
        w->container->_drop_files({QUrl::fromLocalFile(file)}, QPoint(5, 5));
        QTRY_COMPARE(grid(*w), QStringList({"one.png", "two.png"}));
    }

    void ctrl_s_saves_to_the_sequence_file()
    {
        const QString file = _dir.filePath("keys.tolvane");
        auto w = window();
        const QStringList paths = {image("k/a.png"), image("k/b.png")};
        w->_add_images_bulk(paths);
        // This first save ties the window to the file. Ctrl+S then has a target and needs no file
        // dialog, which nothing in this test would answer.
        QVERIFY(w->_save_sequence_to(file));
        w->undo_stack->push(new MoveCardsCommand(*w, paths, {paths[1], paths[0]}));
        QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
        // The first save wrote a.png before b.png. After the move their order in the bytes is
        // reversed, so the check can come true only through a second write to the same file.
        QTRY_VERIFY(testutils::read_bytes(file).indexOf("b.png") < testutils::read_bytes(file).indexOf("a.png"));
    }

    void export_menu_holds_only_exports()
    {
        auto w = window();
        // Declared after the window, the button is destroyed first and takes itself off its
        // parent, so the window does not delete it a second time.
        QPushButton button("Export", w.get());
        w->_show_export_menu(&button);
        // This takes the first menu found below the window, so the check relies on the export menu
        // being that one.
        auto *menu = w->findChild<QMenu *>();
        QVERIFY(menu);
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
        // Separators are written as dashes, so the list fixes the grouping and order of the
        // entries as well as their texts. A new export has to be added here in its place.
        QCOMPARE(texts, QStringList({"🖼 Export images…", "📄 Export contact sheet…", "—", "📂 Open last export folder",
                                     "—", "📑 Export PDF…", "📋 Export shot list (CSV)…", "—",
                                     "🎬 Export video…", "🎞 Export timeline…", "🔊 Export audio mix (WAV)…", "—",
                                     "🗂 Export board PDF…", "💬 Export subtitles (SRT, WebVTT)…"}));
        menu->close();
    }

    // --- missing images ----------------------------------------------------------------------------

    void missing_images_are_kept_and_found_again()
    {
        const QString file = _dir.filePath("m/board.tolvane");
        const QStringList paths = {image("m/shots/a.png"), image("m/shots/b.png"), image("m/shots/s.png")};
        {
            auto a = window();
            a->_add_images_bulk(paths);
            a->cards[1]->set_note_text("kept note");
            a->undo_stack->push(new DurationCommand(*a, {paths[2]}, 700));
            a->undo_stack->push(new MoveToStashCommand(*a, {paths[2]}));
            QVERIFY(a->_save_sequence_to(file));
        }
        const QString moved_b = _dir.filePath("m/found/deep/shots/b.png");
        const QString moved_s = _dir.filePath("m/found/s.png");
        QDir().mkpath(QFileInfo(moved_b).absolutePath());
        // The images are moved only after the save, so the file still names the old places. One
        // lands several folders down and one directly in the search folder, to cover both depths.
        QVERIFY(QFile::rename(paths[1], moved_b));
        QVERIFY(QFile::rename(paths[2], moved_s));

        auto w = window();
        QString error;
        QVERIFY(w->_load_sequence(file, &error));
        QCOMPARE(grid(*w), QStringList({"a.png", "b.png"}));
        QCOMPARE(stash(*w), QStringList({"s.png"}));
        QVERIFY(!w->cards[0]->_missing);
        QVERIFY(w->cards[1]->_missing);
        QVERIFY(w->cards[1]->missing_label && w->cards[1]->missing_label->isVisible());
        QVERIFY(!w->cards[1]->img_label->isVisible());
        // The count takes in the stash as well: b.png in the grid and s.png in the stash make two.
        QVERIFY(w->status_label->text() == (QStringLiteral("✓ Opened board.tolvane · ⚠ 2 missing")));
        QCOMPARE(w->custom_notes.value(paths[1]), QStringLiteral("kept note"));

        const int steps = w->undo_stack->count();
        // This form of the search is finished when it returns, and gives the number of files
        // found. Grid and stash are relinked in a single undo step.
        QCOMPARE(w->_relink_missing_in(_dir.filePath("m/found")), 2);
        QCOMPARE(w->status_label->text(), QStringLiteral("✓ Found 2 of 2 missing"));
        QCOMPARE(w->undo_stack->count(), steps + 1);
        QCOMPARE(w->cards[1]->path, moved_b);
        QVERIFY(!w->cards[1]->_missing);
        QVERIFY(w->cards[1]->img_label->isVisible());
        QCOMPARE(w->stash_zone->_paths, QStringList{moved_s});
        // Notes and durations are keyed by path, so a relink has to move each entry to the new
        // key. The checks that the old keys are gone catch a copy that leaves the former entry
        // behind.
        QCOMPARE(w->custom_notes.value(moved_b), QStringLiteral("kept note"));
        QCOMPARE(w->durations_ms.value(moved_s), 700);
        QVERIFY(!w->durations_ms.contains(paths[2]));
        QVERIFY(!w->custom_notes.contains(paths[1]));
        // The watcher goes by path as well. Without the new path in it, later changes to the found
        // image would go unnoticed.
        QVERIFY(w->_watcher->files().contains(moved_b));

        w->undo_stack->undo();
        QCOMPARE(w->cards[1]->path, paths[1]);
        // Undo changes paths only; the file stays where it was moved on disk. So the card is
        // marked missing again, this time without a load.
        QVERIFY(w->cards[1]->_missing);
        QCOMPARE(w->stash_zone->_paths, QStringList{paths[2]});
        QCOMPARE(w->custom_notes.value(paths[1]), QStringLiteral("kept note"));
        QCOMPARE(w->durations_ms.value(paths[2]), 700);
        QVERIFY(!w->durations_ms.contains(moved_s));
    }

    // "Locate missing images" searches on a worker: the window goes on while the bar shows the search, the
    // relink comes when it is over, and Cancel ends it with no change.
    void the_folder_search_runs_beside_the_window()
    {
        const QStringList paths = {image("lw/a.png"), image("lw/b.png")};
        auto w = window();
        w->_add_images_bulk(paths);
        const QString moved = _dir.filePath("lw/found/deep/b.png");
        QDir().mkpath(QFileInfo(moved).absolutePath());
        QVERIFY(QFile::rename(paths[1], moved));
        // The forty extra folders give the worker something to walk, so the search is not over the
        // moment it starts.
        for (int i = 0; i < 40; ++i)
            QDir().mkpath(_dir.filePath(QStringLiteral("lw/found/other %1/x").arg(i)));
        // The images were present when they were added, so the marks have to be brought up to date
        // first. The result is the number of missing images.
        QCOMPARE(w->_update_missing_marks(), 1);

        // Cancelled: nothing changes, the bar goes.
        const int steps = w->undo_stack->count();
        w->_locate_missing_in(_dir.filePath("lw/found"));
        QVERIFY(w->progress_bar->isVisible());
        QVERIFY(w->cancel_btn->isVisible());
        // No event has been handled since the search began, so the card must still have its old
        // path. A relink done inside the call would show here.
        QCOMPARE(w->cards[1]->path, paths[1]);
        w->cancel_btn->click();
        QTRY_VERIFY(!w->progress_bar->isVisible());
        QCOMPARE(w->status_label->text(), QStringLiteral("⚠ Search for missing images cancelled"));
        QCOMPARE(w->cards[1]->path, paths[1]);
        QCOMPARE(w->undo_stack->count(), steps);

        // Let run: found, in one step.
        w->_locate_missing_in(_dir.filePath("lw/found"));
        // Again the old path straight after the call, and the new one only once the event loop
        // runs, which is what the waiting check below does.
        QCOMPARE(w->cards[1]->path, paths[1]);
        QTRY_COMPARE(w->cards[1]->path, moved);
        // Checked without a wait: by the time the relinked path can be seen, the bar has to be
        // gone already.
        QVERIFY(!w->progress_bar->isVisible());
        QCOMPARE(w->undo_stack->count(), steps + 1);
        QCOMPARE(w->status_label->text(), QStringLiteral("✓ Found 1 of 1 missing"));
    }

    // The search itself: hidden files and deep folders are found, a loop of folder links is not walked,
    // and a cancel ends it early.
    void name_search_finds_deep_files_and_stops_when_asked()
    {
        const QString root = _dir.filePath("ns");
        image("ns/a/b/c/wanted.png");
        image("ns/.hidden/wanted2.png");
        image("ns/wanted3.png");
        image("ns/a/other.png");
        // The link leads from ns/a back to ns. Followed, it would give wanted.png once more as
        // ns/a/loop/a/b/c/wanted.png, and so on without end, so the exact list of three below also
        // proves that it is not walked.
        QVERIFY(QFile::link(root, _dir.filePath("ns/a/loop")));
        const QSet<QString> names{"wanted.png", "wanted2.png", "wanted3.png"};
        QList<QPair<int, int>> steps;
        // The empty third argument means that there is no cancel check. The last one gathers the
        // progress reports, whose final pair has to be 3 of 3, one for each wanted name.
        NameSearchResult result = find_files_named(root, names, {}, [&](int done, int total) { steps.append({done, total}); });
        QVERIFY(!result.cancelled);
        // The order of the hits follows the folder walk, so they are sorted before comparing. The
        // dot sorts before the letters, which puts the hidden folder first.
        result.found.sort();
        QCOMPARE(result.found, QStringList({root + "/.hidden/wanted2.png", root + "/a/b/c/wanted.png", root + "/wanted3.png"}));
        QCOMPARE(steps.last(), qMakePair(3, 3));
        // The check answers yes from the first time it is asked, so the search has to say that it
        // was cancelled instead of passing off a short list as complete.
        result = find_files_named(root, names, [] { return true; });
        QVERIFY(result.cancelled);
    }

    // A sound file moved away shows as missing among the audio tracks and is found again with the images,
    // in the same folder search and the same step; undo puts back both.
    void missing_sounds_are_found_with_the_images()
    {
        const QString file = _dir.filePath("ms/board.tolvane");
        const QStringList paths = {image("ms/shots/a.png"), image("ms/shots/b.png")};
        const QString sound = _dir.filePath("ms/sound/dialogue, take 1.wav");
        const QString kept_sound = _dir.filePath("ms/sound/music.wav");
        QDir().mkpath(QFileInfo(sound).absolutePath());
        for (const QString &path : {sound, kept_sound}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Four bytes do not make a playable sound. Only the presence of the files matters
            // here, so nothing in this test may depend on decoding them.
            f.write("RIFF");
        }
        {
            auto a = window();
            a->_add_images_bulk(paths);
            AudioTrack dialogue;
            dialogue.path = sound;
            // The offset stands for the settings of a track beside its path. It must still be 250
            // after the relink, which may replace only the path.
            dialogue.offset_ms = 250;
            AudioTrack music;
            music.path = kept_sound;
            a->undo_stack->push(new AudioTracksCommand(*a, {dialogue, music}, "Audio Tracks"));
            QVERIFY(a->_save_sequence_to(file));
        }
        const QString moved_b = _dir.filePath("ms/found/b.png");
        const QString moved_sound = _dir.filePath("ms/found/deep/dialogue, take 1.wav");
        QDir().mkpath(QFileInfo(moved_sound).absolutePath());
        QVERIFY(QFile::rename(paths[1], moved_b));
        QVERIFY(QFile::rename(sound, moved_sound));

        auto w = window();
        QString error;
        QVERIFY(w->_load_sequence(file, &error));
        QCOMPARE(w->audio_tracks.size(), 2);
        {
            // The dialog is built anew for each look, in a scope of its own, so its list shows the
            // tracks as they are at that moment. Item 0 is the moved dialogue, item 1 the music
            // that stayed in place.
            AudioTracksDialog dialog(*w);
            QVERIFY(dialog.list->item(0)->text().contains(QStringLiteral("⚠ missing")));
            QVERIFY(!dialog.list->item(1)->text().contains(QStringLiteral("missing")));
        }
        const int steps = w->undo_stack->count();
        // One image and one sound make two. The sound has to be part of the count, of the message
        // and of the single undo step.
        QCOMPARE(w->_relink_missing_in(_dir.filePath("ms/found")), 2);
        QCOMPARE(w->status_label->text(), QStringLiteral("✓ Found 2 of 2 missing"));
        QCOMPARE(w->undo_stack->count(), steps + 1);
        QCOMPARE(w->cards[1]->path, moved_b);
        QCOMPARE(w->audio_tracks[0].path, moved_sound);
        QCOMPARE(w->audio_tracks[0].offset_ms, 250);
        QCOMPARE(w->audio_tracks[1].path, kept_sound);
        {
            AudioTracksDialog dialog(*w);
            QVERIFY(!dialog.list->item(0)->text().contains(QStringLiteral("missing")));
        }
        w->undo_stack->undo();
        QCOMPARE(w->cards[1]->path, paths[1]);
        QCOMPARE(w->audio_tracks[0].path, sound);
        QCOMPARE(w->audio_tracks[1].path, kept_sound);
        w->undo_stack->redo();
        QCOMPARE(w->audio_tracks[0].path, moved_sound);

        // Only the sound missing: found all the same.
        QVERIFY(QFile::rename(moved_sound, sound + ".gone"));
        // The sound is first moved away from the place just relinked and then into a folder not
        // searched yet. Since b.png is still where it was found, the result has to be one.
        QDir().mkpath(_dir.filePath("ms/again"));
        QVERIFY(QFile::rename(sound + ".gone", _dir.filePath("ms/again/dialogue, take 1.wav")));
        QCOMPARE(w->_relink_missing_in(_dir.filePath("ms/again")), 1);
        QCOMPARE(w->audio_tracks[0].path, _dir.filePath("ms/again/dialogue, take 1.wav"));
    }

    // What the window keeps for one path: note, tag, duration and the file's own fields, "-" for none.
    static QString kept(const Tolvane &w, const QString &path)
    {
        const auto field = [&path](const auto &map, const auto &show) {
            return map.contains(path) ? show(map.value(path)) : QStringLiteral("-");
        };
        const auto text = [](const QString &v) { return v; };
        return QStringList({field(w.custom_notes, text), field(w.temp_colors, text),
                            field(w.durations_ms, [](int v) { return QString::number(v); }),
                            field(w.session_keeper->item_extra,
                                  [](const QJsonObject &v) { return QString::fromUtf8(QJsonDocument(v).toJson()); })})
            .join(QStringLiteral(" | "));
    }

    void relink_undo_puts_back_every_record_data()
    {
        QTest::addColumn<bool>("target_kept");
        QTest::addColumn<bool>("source_kept");
        QTest::addColumn<QString>("taken_out_by");
        for (const QString by : {QStringLiteral("open"), QStringLiteral("removal")}) {
            for (const bool target_kept : {true, false}) {
                for (const bool source_kept : {true, false}) {
                    // The row's name has to be unique and usable as a folder name, because the
                    // test builds its folder from it. Three choices of two give eight rows.
                    const QString row = QStringLiteral("target %1 kept, source %2 kept, out by %3")
                                            .arg(target_kept ? "with" : "none", source_kept ? "with" : "none", by);
                    QTest::newRow(qPrintable(row)) << target_kept << source_kept << by;
                }
            }
        }
    }

    // The file a missing image is found as again had a card that an open or a removal took out, and
    // what the window keeps for it waits for that step's undo: the relink and its undo leave it whole.
    void relink_undo_puts_back_every_record()
    {
        QFETCH(bool, target_kept);
        QFETCH(bool, source_kept);
        QFETCH(QString, taken_out_by);
        const QString root = QStringLiteral("relink/%1/").arg(QTest::currentDataTag());
        // Both files are called m.png, in different folders, so the search by name leads from the
        // missing source to the target.
        const QString source = image(root + "shots/m.png");
        const QString target = image(root + "found/m.png");
        auto w = window();
        w->_add_images_bulk({target, source});
        // Tag and duration go through commands, note and extra fields straight into the maps. All
        // of these steps lie below the removal or open on the undo stack, so the undos at the end
        // never reach them.
        const auto keep = [&w](const QString &path, const QString &note, const QString &color, int ms,
                               const QString &shot) {
            w->custom_notes.insert(path, note);
            tag(*w, path, color);
            w->undo_stack->push(new DurationCommand(*w, {path}, ms));
            w->session_keeper->item_extra.insert(path, QJsonObject{{"shot", shot}});
        };
        if (target_kept)
            keep(target, QStringLiteral("target note"), QStringLiteral("#E74C3C"), 2500, QStringLiteral("T1"));
        if (source_kept)
            keep(source, QStringLiteral("source note"), QStringLiteral("#2979ff"), 700, QStringLiteral("S1"));
        const QString target_at_start = kept(*w, target);
        w->undo_stack->push(new RemoveSelectedCommand(*w, {{target, 0}}));
        // The removal is used only to save a file that holds the source alone. Undoing it shows
        // both cards again, and the load then takes the target out, so the step on top of the
        // stack is the open and not the removal.
        if (taken_out_by == QLatin1String("open")) {
            // A file of the source alone, opened over the grid that shows the target too.
            const QString file = _dir.filePath(root + "board.tolvane");
            QVERIFY(w->_save_sequence_to(file));
            w->undo_stack->undo();
            QCOMPARE(w->cards.size(), 2);
            QString error;
            QVERIFY2(w->_load_sequence(file, &error), qPrintable(error));
        }
        QCOMPARE(w->_card_paths(), QStringList{source});
        // Deleting the source is what makes it missing; the target with the same name is the only
        // m.png in the folder searched.
        QVERIFY(QFile::remove(source));

        const QString source_before = kept(*w, source);
        // Read after the target's card was taken out, whatever the window still keeps for it then.
        // The undo of the relink has to return exactly this, which need not equal target_at_start.
        const QString target_before = kept(*w, target);
        const QString none = kept(*w, QStringLiteral("/nowhere.png"));
        QCOMPARE(w->_relink_missing_in(_dir.filePath(root + "found")), 1);
        QCOMPARE(w->_card_paths(), QStringList{target});
        // The first round checks the relink and its undo, then redoes it; the second checks the
        // redo in the same way. It ends undone, so the next undo meets the step that took the
        // target out.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(kept(*w, target), source_before);
            QCOMPARE(kept(*w, source), none);
            w->undo_stack->undo();
            QCOMPARE(w->_card_paths(), QStringList{source});
            QCOMPARE(kept(*w, source), source_before);
            QCOMPARE(kept(*w, target), target_before);
            if (round == 0)
                w->undo_stack->redo();
        }

        // The step that took the target's card out comes undone with all the target had.
        w->undo_stack->undo();
        QVERIFY(w->_card_paths().contains(target));
        QCOMPARE(kept(*w, target), target_at_start);
        if (target_kept) {
            QCOMPARE(w->custom_notes.value(target), QStringLiteral("target note"));
            QCOMPARE(w->durations_ms.value(target), 2500);
        }
    }

    // --- session -----------------------------------------------------------------------------------

    // Every panel keeps its identity through a saved file and a restored session: one for each picture
    // in its place in the grid and one for each stash entry, also for a file in both.
    void panel_identities_survive_files_and_sessions()
    {
        const QString file = _dir.filePath("identities.tolvane");
        // Gives entries such as "grid c.png 3", with place, name and identity in order. Comparing
        // two such lists therefore also catches identities that were swapped between panels.
        const auto ids_of = [](Tolvane &w) {
            QStringList out;
            for (const QString &p : w._card_paths())
                out << QStringLiteral("grid %1 %2").arg(QFileInfo(p).fileName()).arg(w.panel_ids.of(PanelPlace::Grid, p));
            for (const QString &p : w.stash_zone->_paths)
                out << QStringLiteral("stash %1 %2").arg(QFileInfo(p).fileName()).arg(w.panel_ids.of(PanelPlace::Stash, p));
            return out;
        };
        QStringList before;
        {
            auto a = window();
            const QStringList paths = arrange(*a);
            // The same file in the stash too: a panel of its own.
            a->stash_zone->add_paths({paths[2]});
            QCOMPARE(stash(*a), QStringList({"stashed ✓.png", "c.png"}));
            before = ids_of(*a);
            QSet<QString> distinct;
            // The identity is taken from behind the last space, because file names may hold spaces
            // themselves. Three grid and two stash entries have to give five different values,
            // with c.png in both places.
            for (const QString &entry : before)
                distinct.insert(entry.section(u' ', -1));
            QCOMPARE(distinct.size(), before.size());
            QVERIFY(a->_save_sequence_to(file));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(session_path()), 5000);
            // The file may exist while a write is still under way. Waiting here lets the session
            // be complete before the window goes.
            a->session_keeper->wait_for_writes();
        }
        {
            auto b = window();
            QString error;
            QVERIFY2(b->_load_sequence(file, &error), qPrintable(error));
            QCOMPARE(ids_of(*b), before);
        }
        // Restored before it is shown, and from the session file alone: the sequence file is not
        // opened in this window.
        auto c = std::make_unique<Tolvane>();
        QVERIFY(c->session_keeper->restore());
        c->show();
        QTRY_COMPARE(c->cards.size(), 3);
        QCOMPARE(ids_of(*c), before);
    }

    // Files written before panels kept identities open as they did, each panel given an identity of its
    // own; saved again, they keep what they held and the identities too.
    void earlier_file_forms_open_as_before_data()
    {
        // Each body is put inside the braces of a version 1 file, behind its format and version.
        // None of them has panel identities, which is the point of the rows.
        QTest::addColumn<QString>("body");
        QTest::newRow("paths only") << R"("grid": [{"path": "a.png"}, {"path": "b.png"}])";
        QTest::newRow("notes, tags and durations")
            << R"("grid": [{"path": "a.png", "note": "n", "color": "#ff9100", "duration_ms": 1500}, {"path": "b.png"}],
                  "stash": [{"path": "s.png", "note": "stashed"}])";
        QTest::newRow("a second use by its address")
            << R"("grid": [{"path": "a.png", "note": "first"}, {"path": "b.png"}, {"path": "a.png/#use=2", "note": "again"}])";
        QTest::newRow("one file in the grid and the stash")
            << R"("grid": [{"path": "a.png", "note": "both"}], "stash": [{"path": "a.png", "note": "both"}])";
        // The fields "made_with" and "rating" are there to be carried along: the first has to come
        // back in the extra fields of the sequence, the second in those of its image.
        QTest::newRow("time base and fields of a later version")
            << R"("frame_rate": "25", "made_with": "later", "grid": [{"path": "a.png", "rating": 4}])";
    }
    void earlier_file_forms_open_as_before()
    {
        QFETCH(QString, body);
        for (const char *name : {"a.png", "b.png", "s.png"})
            image(QStringLiteral("earlier/%1").arg(QLatin1String(name)));
        const QString file = _dir.filePath("earlier/board.tolvane");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QStringLiteral(R"({"format": "tolvane-sequence", "version": 1, %1})").arg(body).toUtf8());
        out.close();
        // The file is also read without a window. That result is the yardstick for what the window
        // shows and for what it writes again.
        Sequence stored;
        QString error;
        QVERIFY2(read_sequence_file(file, &stored, &error), qPrintable(error));

        auto w = window();
        QVERIFY2(w->_load_sequence(file, &error), qPrintable(error));
        QTRY_COMPARE(w->cards.size(), stored.grid.size());
        QCOMPARE(w->_card_paths().size(), stored.grid.size());
        // Giving the panels their identities must not count as a change, or a file just opened
        // would at once seem to need saving.
        QVERIFY(!w->_sequence_modified());
        QSet<quint64> ids;
        for (const SequenceItem &item : std::as_const(stored.grid)) {
            QVERIFY(w->_card_paths().contains(item.path));
            QCOMPARE(w->custom_notes.value(item.path), item.note);
            ids.insert(w->panel_ids.of(PanelPlace::Grid, item.path));
        }
        QCOMPARE(w->_card_paths(), [&] { QStringList p; for (const auto &i : stored.grid) p << i.path; return p; }());
        QCOMPARE(w->stash_zone->_paths, [&] { QStringList p; for (const auto &i : stored.stash) p << i.path; return p; }());
        for (const SequenceItem &item : std::as_const(stored.stash))
            ids.insert(w->panel_ids.of(PanelPlace::Stash, item.path));
        // The set drops repeats, so equal sizes mean that no two panels share an identity. For
        // a.png, b.png and the second use of a.png that makes three, and a file in both grid and
        // stash counts twice.
        QCOMPARE(ids.size(), stored.grid.size() + stored.stash.size());
        QVERIFY(!ids.contains(0));

        const QString again = _dir.filePath("earlier/again.tolvane");
        QVERIFY(w->_save_sequence_to(again));
        Sequence resaved;
        QVERIFY2(read_sequence_file(again, &resaved, &error), qPrintable(error));
        QCOMPARE(resaved.extra, stored.extra);
        QCOMPARE(resaved.time_base, stored.time_base);
        QCOMPARE(resaved.grid.size(), stored.grid.size());
        for (qsizetype i = 0; i < stored.grid.size(); ++i) {
            QCOMPARE(resaved.grid[i].panel_id, w->panel_ids.of(PanelPlace::Grid, stored.grid[i].path));
            // The new identity is checked and then set to zero, the value in a file without any.
            // The whole items can then be compared in one go, extra fields included.
            resaved.grid[i].panel_id = 0;
        }
        for (qsizetype i = 0; i < resaved.stash.size(); ++i) {
            QVERIFY(resaved.stash[i].panel_id != 0);
            resaved.stash[i].panel_id = 0;
        }
        QCOMPARE(resaved.grid, stored.grid);
        QCOMPARE(resaved.stash, stored.stash);
    }

    void session_is_written_after_a_change_and_restored()
    {
        QStringList paths;
        {
            auto a = window();
            a->resize(1300, 700);
            paths = arrange(*a);
            TimeBase ntsc;
            // The exact fraction 30000/1001 is about 29.97 frames a second. Together with drop
            // frame it has to come back as the label "29.97 DF".
            ntsc.rate = {30000, 1001};
            ntsc.drop_frame = true;
            a->durations_in_frames = true;
            a->undo_stack->push(new TimeBaseCommand(*a, ntsc));
            // Written about a second after the last change, not at once.
            QVERIFY(!QFileInfo::exists(session_path()));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(session_path()), 5000);
            // The check above sees only that the file exists. Reading it has to wait until the
            // writer is done.
            a->session_keeper->wait_for_writes();
            Sequence written;
            QString error;
            QVERIFY2(read_sequence_file(session_path(), &written, &error), qPrintable(error));
            QCOMPARE(written.grid.size(), 3);
            QCOMPARE(written.stash.size(), 1);

            // A note alone (no undo step) is a change too.
            card(*a, "new\nline.png")->set_note_text(QStringLiteral("later note"));
            // The file exists already, so the check looks for the new text instead of the file.
            QTRY_VERIFY_WITH_TIMEOUT(testutils::read_bytes(session_path()).contains("later note"), 5000);
            // Killed now, the session file holds the arrangement: what follows never calls close.
        }
        auto b = std::make_unique<Tolvane>();
        QVERIFY(b->session_keeper->restore());
        b->show();
        expect_arrangement(*b, paths);
        QCOMPARE(b->custom_notes.value(paths[1]), QStringLiteral("later note"));
        QCOMPARE(rate_label(b->time_base), QStringLiteral("29.97 DF"));
        QVERIFY(b->durations_in_frames);
        // The size differs from the 1200 by 750 of a plain window, so it can only have come from
        // the session.
        QCOMPARE(b->size(), QSize(1300, 700));
        // A restored session is the starting state: there is no step to undo, so undo cannot empty
        // the window.
        QCOMPARE(b->undo_stack->count(), 0);
        QCOMPARE(b->status_label->text(), QStringLiteral("✓ Session restored"));
    }

    // The sidebar and the stash come back as they were when the program stopped without closing (a
    // crash); the settings file, written at close, would still hold their state of the start.
    void panel_states_come_back_with_the_session_data()
    {
        QTest::addColumn<bool>("sidebar");
        QTest::addColumn<bool>("stash");
        QTest::newRow("sidebar shown, stash open") << true << true;
        QTest::newRow("sidebar shown, stash closed") << true << false;
        QTest::newRow("sidebar hidden, stash open") << false << true;
        QTest::newRow("sidebar hidden, stash closed") << false << false;
    }
    void panel_states_come_back_with_the_session()
    {
        QFETCH(bool, sidebar);
        QFETCH(bool, stash);
        {
            auto a = window();
            const QStringList paths = {image("panels/a.png"), image("panels/s.png")};
            a->_add_images_bulk(paths);
            a->undo_stack->push(new MoveToStashCommand(*a, {paths[1]}));
            // The write due from the images has to be over before the file is removed. Otherwise
            // it could come late and be taken for the write that the toggles should cause.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(session_path()), 5000);
            a->session_keeper->wait_for_writes();
            // Toggling a panel is a change of the session by itself.
            QVERIFY(QFile::remove(session_path()));
            // The panel is hidden exactly when it should be shown, or the other way round, so one
            // toggle brings it to the wanted state. If hidden and wanted shown, both sides are
            // true and it toggles.
            if (a->sidebar->isHidden() == sidebar)
                a->_toggle_sidebar();
            if (a->stash_zone->is_expanded() != stash)
                a->_toggle_stash();
            if (a->sidebar->isHidden() != sidebar && a->stash_zone->is_expanded() == stash) {
                // Both already as wanted: toggle one twice so that a write falls due.
                a->_toggle_sidebar();
                a->_toggle_sidebar();
            }
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(session_path()), 5000);
            a->session_keeper->wait_for_writes();
        }
        auto b = std::make_unique<Tolvane>();
        QVERIFY(b->session_keeper->restore());
        b->show();
        QCOMPARE(names(b->stash_zone->_paths), QStringList({"s.png"}));
        // isHidden() tells whether the panel itself was hidden, whatever the state of the windows
        // around it, and so suits a saved panel state better than isVisible().
        QCOMPARE(!b->sidebar->isHidden(), sidebar);
        QCOMPARE(b->sidebar_toggle->text(), sidebar ? QStringLiteral("‹") : QStringLiteral("›"));
        QCOMPARE(b->stash_zone->is_expanded(), stash);
    }

    void closing_writes_at_once_and_an_empty_close_leaves_no_session()
    {
        {
            auto a = window();
            a->_add_images_bulk({image("c/x.png"), image("c/y.png")});
            a->close();
            // No wait: the close itself wrote it.
            QVERIFY(QFileInfo::exists(session_path()));
        }
        {
            auto b = std::make_unique<Tolvane>();
            QVERIFY(b->session_keeper->restore());
            QCOMPARE(grid(*b), QStringList({"x.png", "y.png"}));
            b->show();
            b->_select_all();
            b->_remove_selected();
            // Closing an emptied window has to remove the file that the earlier close wrote. Left
            // behind, it would bring the two removed images back at the next start.
            b->close();
            QVERIFY(!QFileInfo::exists(session_path()));
        }
        auto c = std::make_unique<Tolvane>();
        // With no session file, restore() answers false and leaves the window with its usual size
        // and no cards.
        QVERIFY(!c->session_keeper->restore());
        QVERIFY(c->cards.isEmpty());
        QCOMPARE(c->size(), QSize(1200, 750));
    }

    // Only the entry point restores: a window built elsewhere (every other test) starts plain.
    void a_window_is_not_restored_unless_asked()
    {
        {
            auto a = window();
            a->_add_images_bulk({image("p/x.png")});
            a->close();
        }
        QVERIFY(QFileInfo::exists(session_path()));
        // The session file is there, as just checked, so an empty window shows that the
        // constructor does not read it.
        Tolvane plain;
        QVERIFY(plain.cards.isEmpty());
        QVERIFY(plain.stash_zone->_paths.isEmpty());
    }

    void an_unreadable_session_is_set_aside_and_said_in_the_window_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QByteArray>("bytes");
        // The %1 in the bytes takes the number of the round, so every copy has its own content and
        // can be told apart later. The first row is not valid JSON; the second is, and is refused
        // for its version.
        QTest::newRow("broken") << "broken" << "Last session unreadable"
                                << QByteArray("{\"format\": \"tolvane-sequence\", broken %1");
        QTest::newRow("newer version") << "newer" << "Last session is from a newer version"
                                       << QByteArray("{\"format\": \"tolvane-sequence\", \"version\": 999, \"round\": %1}");
    }
    // Each start with an unreadable session moves it aside under a name of its own; the last few stay.
    void an_unreadable_session_is_set_aside_and_said_in_the_window()
    {
        QFETCH(QString, tag);
        QFETCH(QString, notice);
        QFETCH(QByteArray, bytes);
        for (int round = 1; round <= SET_ASIDE_KEPT + 2; ++round) {
            const QByteArray written = QByteArray(bytes).replace("%1", QByteArray::number(round));
            testutils::make_file(session_path(), written);
            // Declared before the window, the capture outlives it and is renewed for each round,
            // so the message found has to come from this round's restore.
            testutils::StdoutCapture out;
            Tolvane w;
            QVERIFY(!w.session_keeper->restore());
            QVERIFY(w.cards.isEmpty());
            QVERIFY(!QFileInfo::exists(session_path()));
            QVERIFY(out.text().contains(QStringLiteral("Error loading session:")));
            // The window is never shown, so isVisible() would be false in any case. isVisibleTo()
            // asks whether the button would show along with its window.
            QVERIFY(w.session_keeper->warning_btn->isVisibleTo(&w));
            QCOMPARE(w.session_keeper->warning_btn->text(), QStringLiteral("⚠  ") + notice);
            const QStringList copies = set_aside_copies(session_path(), tag);
            // The number of copies grows with the rounds until it reaches the limit and then stays
            // there. The list runs from oldest to newest, so the last copy is the one just set
            // aside.
            QCOMPARE(copies.size(), std::min(round, SET_ASIDE_KEPT));
            QCOMPARE(testutils::read_bytes(copies.last()), written);
            QVERIFY(w.session_keeper->warning_btn->toolTip().contains(copies.last()));
        }
        // The oldest went; the newest are the last rounds'.
        QCOMPARE(testutils::read_bytes(set_aside_copies(session_path(), tag).first()),
                 QByteArray(bytes).replace("%1", "3"));
    }

    void unreadable_settings_are_said_in_the_window()
    {
        const QString settings = QFileInfo(session_path()).dir().filePath(QStringLiteral("tolvane_settings.json"));
        // The settings file is shared with the other tests, so its presence and content are noted
        // here and put back below. Otherwise the doubled comma would stay for every window built
        // later.
        const bool existed = QFileInfo::exists(settings);
        const QByteArray before = testutils::read_bytes(settings);
        testutils::make_file(settings, "{\"gap\": 12,,}");
        {
            testutils::StdoutCapture out;
            Tolvane w;
            // The warning is there after construction alone. Unlike the session, the settings are
            // read without a call to restore().
            QVERIFY(w.session_keeper->warning_btn->isVisibleTo(&w));
            QCOMPARE(w.session_keeper->warning_btn->text(), QStringLiteral("⚠  Settings unreadable, defaults used"));
            QVERIFY(w.session_keeper->warning_btn->toolTip().contains(QStringLiteral("tolvane_settings.json.unreadable-")));
        }
        for (const QString &copy : set_aside_copies(settings, QStringLiteral("unreadable")))
            QFile::remove(copy);
        if (existed)
            testutils::make_file(settings, before);
        else
            QFile::remove(settings);
        // With the settings put back, a new window shows no warning, so the notice depends on the
        // file it read and not on an earlier start.
        Tolvane clean;
        QVERIFY(!clean.session_keeper->warning_btn->isVisibleTo(&clean));
    }

    // Changes that keep coming (a note typed on and on) are written about a second after the first one
    // not yet written, not only once they stop.
    void continuous_changes_are_written_while_they_go_on()
    {
        auto w = window();
        const QString path = image("burst/a.png");
        w->_add_images_bulk({path});
        // Writes the picture without a note, so a file that never sees the burst would fail on its
        // note and not on a missing file.
        w->session_keeper->write_now();
        QElapsedTimer burst;
        burst.start();
        int step = 0;
        // A change comes every 100 ms for three seconds. A timer started again by each change
        // would never run out in that time, while one counted from the first unwritten change does
        // so well within it.
        while (burst.elapsed() < 3000) {
            w->handle_custom_note(path, QStringLiteral("burst %1").arg(++step));
            QTest::qWait(100);
        }
        // No event is handled from here on: what the file holds was written during the burst.
        w->session_keeper->wait_for_writes();
        Sequence written;
        QString error;
        QVERIFY2(read_sequence_file(session_path(), &written, &error), qPrintable(error));
        QCOMPARE(written.grid.size(), 1);
        // Any step of the burst will do, since which one was written last depends on timing.
        QVERIFY2(written.grid.first().note.startsWith(QStringLiteral("burst ")), qPrintable(written.grid.first().note));
    }

    // An add's loop holds the writes back; the write runs as soon as the loop is over.
    void writes_wait_for_a_hold_and_follow_its_end()
    {
        auto w = window();
        const QString path = image("hold/a.png");
        w->_add_images_bulk({path});
        w->session_keeper->write_now();
        {
            // The hold lasts until the end of the scope. The wait inside it is longer than the
            // normal delay, so without the hold the note would have been written.
            SessionKeeper::Hold hold(w->session_keeper);
            w->handle_custom_note(path, QStringLiteral("held"));
            QTest::qWait(SessionKeeper::DEBOUNCE_MS + 500);
            w->session_keeper->wait_for_writes();
            QVERIFY(!testutils::read_bytes(session_path()).contains("held"));
        }
        // No further change is made after the hold, so the note can get into the file only if the
        // write held back is made up for.
        QTRY_VERIFY_WITH_TIMEOUT(testutils::read_bytes(session_path()).contains("held"), 5000);
    }

    // A video export encodes on its own thread for minutes: the session is written meanwhile.
    void writes_go_on_during_a_video_export()
    {
        if (ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        auto w = window();
        const QStringList paths = {image("video/a.png"), image("video/b.png")};
        w->_add_images_bulk(paths);
        // Two images of 60000 ms each make two minutes of video, to keep the encoder busy while
        // the session is written. The durations go straight into the map, without undo steps.
        for (const QString &p : paths)
            w->durations_ms.insert(p, 60000);
        const QString target = _dir.filePath("video/long.mp4");
        w->_run_animatic_export(AnimaticExportDialog::Mp4, target, QSize(1280, 720));
        QVERIFY(w->_video_run);
        w->handle_custom_note(paths[0], QStringLiteral("written while encoding"));
        QTRY_VERIFY_WITH_TIMEOUT(testutils::read_bytes(session_path()).contains("written while encoding"), 5000);
        // Still encoding after the note was found in the file, which proves that the write did not
        // just wait for the export to end.
        QVERIFY(w->_video_run);
        w->findChild<QPushButton *>(QStringLiteral("video_cancel_btn"))->click();
        // The cancelled run has to be over before the window is destroyed at the end of the test.
        // The long limit gives the encoder time to stop.
        QTRY_VERIFY_WITH_TIMEOUT(!w->_video_run, 30000);
    }

    // --- a session that cannot be written -----------------------------------------------------------

    // A folder path below a regular file cannot be written, not even by root.
    QString unwritable_config_folder()
    {
        // This makes a regular file and then names a folder below it, as in "blocker/Tolvane". The
        // path is only put together, never created, and creating it fails because its parent is
        // not a folder.
        const QString blocker = testutils::make_file(_dir.filePath("blocker"), "a file, not a folder");
        return QDir(blocker).filePath(QStringLiteral("Tolvane"));
    }

    void a_failed_write_stays_in_sight_until_one_succeeds()
    {
        auto w = window();
        // The good folder is kept because the test later switches back to it, to see the warning
        // go once a write succeeds.
        const QString good = w->settings_manager->config_dir;
        w->settings_manager->config_dir = unwritable_config_folder();
        testutils::StdoutCapture out;
        w->_add_images_bulk({image("fail/a.png")});
        QPushButton *warning = w->session_keeper->warning_btn;
        QTRY_VERIFY_WITH_TIMEOUT(warning->isVisible(), 5000);
        QCOMPARE(warning->text(), QStringLiteral("⚠  Session not saved"));
        QVERIFY(!w->session_keeper->write_error.isEmpty());
        QVERIFY(out.text().contains(QStringLiteral("Error saving session:")));
        // Later failures keep it.
        w->_add_images_bulk({image("fail/b.png")});
        QTest::qWait(SessionKeeper::DEBOUNCE_MS + 300);
        w->session_keeper->wait_for_writes();
        // Handles what the finished write may have posted to the window, so the warning is judged
        // after this failure too.
        QCoreApplication::processEvents();
        QVERIFY(warning->isVisible());

        w->settings_manager->config_dir = good;
        // The new image is the change that makes another write fall due; the warning has to go
        // with the success of that write.
        w->_add_images_bulk({image("fail/c.png")});
        QTRY_VERIFY_WITH_TIMEOUT(!warning->isVisible(), 5000);
        QVERIFY(w->session_keeper->write_error.isEmpty());
        QVERIFY(testutils::read_bytes(session_path()).contains("c.png"));
    }

    void closing_with_an_unsaved_session_offers_to_save_elsewhere_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("cancel") << "Cancel" << false << false;
        QTest::newRow("close anyway") << "Close anyway" << true << false;
        // Saving to another file lets the window close although the session itself still cannot be
        // written.
        QTest::newRow("save sequence as") << "Save sequence as…" << true << true;
    }
    void closing_with_an_unsaved_session_offers_to_save_elsewhere()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        auto w = window();
        const QString good = w->settings_manager->config_dir;
        w->_add_images_bulk({image("close/a.png"), image("close/b.png")});
        w->settings_manager->config_dir = unwritable_config_folder();
        // Each row gets its own target, with the spaces of its name replaced, such as
        // "close/close_anyway.tolvane". Removing it first means that a file found later was
        // written by this row.
        const QString target = _dir.filePath(QStringLiteral("close/%1.tolvane").arg(QTest::currentDataTag()).replace(' ', '_'));
        QFile::remove(target);
        testutils::StdoutCapture out;
        {
            // Has to be in place before close(), which does not return until the box is answered.
            // In the saving row the same object also fills in the file dialog that follows.
            ModalAnswer answering(answer, target);
            w->close();
            // Only message boxes add a text, so the file dialog does not count and one is right
            // for every row.
            QCOMPARE(answering.texts.size(), 1);
            QVERIFY2(answering.texts.first().contains(QStringLiteral("could not be saved")), qPrintable(answering.texts.first()));
        }
        QCOMPARE(w->isVisible(), !closed);
        QCOMPARE(QFileInfo::exists(target), saved);
        if (saved) {
            Sequence written;
            QString error;
            QVERIFY2(read_sequence_file(target, &written, &error), qPrintable(error));
            QCOMPARE(written.grid.size(), 2);
        }
        w->settings_manager->config_dir = good;
        // With a session that can be written, closing asks nothing.
        if (!closed) {
            ModalAnswer answering(QStringLiteral("Cancel"));
            w->close();
            QVERIFY(answering.texts.isEmpty());
            QVERIFY(!w->isVisible());
        }
    }
};

// Supplies a main() that creates the application object and runs the slots. The moc file included
// after it is needed because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(SessionTest)
#include "tst_session.moc"
