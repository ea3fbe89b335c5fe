// Duplicate panel: the use addresses of a picture, and a further use in the working window with its own
// note, tag, duration, panel text and shot, through undo, the sequence file, the session, exports and the
// file on disk.
#include <QtTest>

#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QUndoStack>

#include "duplicate_panel.h"
#include "file_watch.h"
#include "picture_address.h"
#include "production.h"
#include "production_ui.h"
#include "session_keeper.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "utils_workers.h"
#include "video_export.h"

// Runs the duplicate feature through a whole window: pictures are imported, given state,
// duplicated by key or by duplicate_selected(), and the grid order, the undo stack and the
// per-address state are then compared. The small tests at the top pin the address rules that the
// rest builds on: a further use is the picture's address with a mark behind it, and that address
// is the key for notes, colours, durations, panels and cards. Files live in a temporary folder
// that is renewed for each test, and windows are local to a test, so what crosses from one window
// to another goes through disk.
class DuplicatePanelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;

    // Joins a name to the current test's folder without creating anything. It is usable only once
    // init() has made _dir.
    QString path(const QString &name) const { return _dir->filePath(name); }

    // The caller owns the window, so the end of a scope destroys it.
    // both_uses_are_kept_and_exported() relies on that to start again from what was written to
    // disk.
    static std::unique_ptr<Tolvane> window()
    {
        auto w = std::make_unique<Tolvane>();
        w->resize(1200, 800);
        w->show();
        return w;
    }

    // Sets the state of every card, so a card not listed is deselected and an empty list clears
    // the selection. A path without a card is passed over silently.
    static void select(Tolvane &w, const QStringList &paths)
    {
        for (ThumbnailCard *c : w.cards)
            c->set_selected(paths.contains(c->path));
    }

    // Calls the window's handler directly with an event on the stack, so neither keyboard focus
    // nor the event loop matters. The result is the handler's own answer, which the tests take as
    // "the key was used".
    static bool press(Tolvane &w, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        return w._handle_key_press(&w, &event);
    }

    // Sorted, so the result can be compared with a literal list whatever order the file system
    // gives. Subfolders are left out.
    static QStringList folder_files(const QString &folder)
    {
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }

    // A field without text reads as an empty string, which is how the tests see that one use's
    // dialogue has not reached the other.
    static QString dialogue(const Tolvane &w, const QString &p)
    {
        return panel_text(panel_item(w, p)).value(QStringLiteral("Dialogue"));
    }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    // Qt Test calls this before each test and each data row. Replacing the pointer deletes the
    // previous folder, so no row sees another row's files.
    void init() { _dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { testutils::flush_deferred_deletes(); }

    // An address is the file, then an optional page mark, then an optional use mark. Pages count
    // from 1 in the address and from 0 in the code, so "#page=3" is expected as 2. In export names
    // the use goes before the extension, and a page of a PDF is exported as a PNG.
    void use_addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("use");
        QTest::addColumn<int>("page");      // -1: not a page
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("export_name");
        QTest::newRow("plain") << "/b/wide.png" << "/b/wide.png" << 1 << -1 << "wide.png" << "wide.png";
        QTest::newRow("second use") << "/b/wide.png/#use=2" << "/b/wide.png" << 2 << -1 << "wide.png — use 2"
                                    << "wide — use 2.png";
        QTest::newRow("twelfth use") << "/b/wide.JPG/#use=12" << "/b/wide.JPG" << 12 << -1 << "wide.JPG — use 12"
                                     << "wide — use 12.JPG";
        QTest::newRow("page") << "/b/act.pdf/#page=3" << "/b/act.pdf" << 1 << 2 << "act.pdf — page 3"
                              << "act.pdf — page 3.png";
        QTest::newRow("page, second use") << "/b/act.pdf/#page=3/#use=2" << "/b/act.pdf" << 2 << 2
                                          << "act.pdf — page 3 — use 2" << "act.pdf — page 3 — use 2.png";
        // Not use marks: the address is taken as the path it is.
        QTest::newRow("use 1 is no mark") << "/b/wide.png/#use=1" << "/b/wide.png/#use=1" << 1 << -1 << "#use=1"
                                          << "#use=1";
        // Only the spelling without a leading zero is a mark, so use 2 has one address and not a
        // second one written "02".
        QTest::newRow("leading zero") << "/b/wide.png/#use=02" << "/b/wide.png/#use=02" << 1 << -1 << "#use=02"
                                      << "#use=02";
        QTest::newRow("no picture before") << "/#use=2" << "/#use=2" << 1 << -1 << "#use=2" << "#use=2";
        QTest::newRow("not a number") << "/b/w.png/#use=2x" << "/b/w.png/#use=2x" << 1 << -1 << "#use=2x" << "#use=2x";
    }
    void use_addresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, file);
        QFETCH(int, use);
        QFETCH(int, page);
        QFETCH(QString, name);
        QFETCH(QString, export_name);
        QCOMPARE(picture_file(address), file);
        QCOMPARE(picture_use(address), use);
        // The first use is the plain address, so an address counts as a use address only from 2
        // up.
        QCOMPARE(is_use_address(address), use > 1);
        QCOMPARE(is_page_address(address), page >= 0);
        // An address that is not a page still answers page 0, so picture_page() alone can't tell a
        // first page from a plain picture; is_page_address() can.
        QCOMPARE(picture_page(address), std::max(page, 0));
        QCOMPARE(picture_name(address), name);
        QCOMPARE(export_source_name(address), export_name);
        // Taking the mark off and putting it back must give the same address, and asking for use 1
        // must give the unmarked one. A page mark survives both: "/b/act.pdf/#page=3/#use=2" has
        // "/b/act.pdf/#page=3" as its first use.
        if (use > 1) {
            QCOMPARE(use_address(first_use(address), use), address);
            QCOMPARE(use_address(address, 1), first_use(address));
            // Moving to another file keeps all that follows the file part. With "/b/act.pdf", 10
            // characters long, the rest "/#page=3/#use=2" is put behind "/c/new.pdf".
            QCOMPARE(readdress(address, QStringLiteral("/c/new.pdf")), QStringLiteral("/c/new.pdf") + address.mid(file.size()));
        }
    }

    // Every reader takes a further use's picture from the file: the card's thumbnail, the exports' full
    // picture and the video's fitted frame.
    void readers_read_a_use_from_its_file_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("thumbnail") << "thumbnail";
        QTest::newRow("full picture") << "full";
        QTest::newRow("video frame") << "video";
    }
    void readers_read_a_use_from_its_file()
    {
        QFETCH(QString, reader);
        // The one file on disk is a.png. The address with the mark names no file of its own, so a
        // reader that opened it as a path would get nothing.
        const QString a2 = use_address(testutils::make_image(path("a.png"), 40, 30, Qt::green), 2);
        QImage image;
        if (reader == QLatin1String("thumbnail"))
            image = decode_image(a2, 20);
        else if (reader == QLatin1String("full"))
            image = load_image_safely(a2, 0);
        else
            image = load_fitted(a2, QSize(80, 60));
        // Checked first, because a null image has no centre pixel to read. The readers return
        // different sizes, so the centre is worked out from the image itself.
        QVERIFY(!image.isNull());
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::green));
    }

    // The file is watched once for all its uses; a change is told under each address; removing one use
    // keeps the others (and the first use) watched.
    void file_watch_tells_every_use()
    {
        const QString a = testutils::make_image(path("a.png"), 8, 8);
        const QString a2 = use_address(a, 2);
        FileWatch watch;
        QVERIFY(watch.addPaths({a2}).isEmpty());
        QVERIFY(watch.contains(a2));
        // Watching goes by address: use 2 is watched here while the first use of the same file is
        // not.
        QVERIFY(!watch.contains(a));
        QVERIFY(watch.addPath(a));
        QVERIFY(watch.contains(a));
        // Two addresses are watched by now, yet files() holds the one real file.
        QCOMPARE(watch.files(), QStringList{a});
        QSignalSpy spy(&watch, &FileWatch::fileChanged);
        testutils::make_image(a, 9, 9, Qt::green);
        // The notices arrive through the event loop, so the count is waited for: one for each
        // address from a single write.
        QTRY_COMPARE(spy.count(), 2);
        // Compared as a set, because the order of the two notices is not part of the rule.
        QCOMPARE(QSet<QString>({spy.at(0).at(0).toString(), spy.at(1).at(0).toString()}), QSet<QString>({a, a2}));
        // The file stays in files() as long as one address still needs it, and leaves with the
        // last one.
        QVERIFY(watch.removePath(a));
        QVERIFY(watch.contains(a2));
        QCOMPARE(watch.files(), QStringList{a});
        QVERIFY(watch.removePath(a2));
        QVERIFY(watch.files().isEmpty());
    }

    // A further use, right after its original, with a copy of its state that it then keeps on its own;
    // undo and redo; the key and the status line; imports still skip the file.
    void duplicate_is_one_undo_step_with_state_of_its_own()
    {
        auto w = window();
        const QStringList paths = {testutils::make_image(path("a.png"), 8, 8), testutils::make_image(path("b.png"), 8, 8),
                                   testutils::make_image(path("c.png"), 8, 8)};
        w->_add_images_bulk(paths);
        const QString b = paths.at(1);
        w->custom_notes.insert(b, QStringLiteral("wide"));
        w->temp_colors.insert(b, QStringLiteral("#FF9100"));
        w->durations_ms.insert(b, 2500);
        // Shot and dialogue are set on b before the duplicate is made, like the note, colour and
        // duration above, since the copy takes the state as it stands at that moment.
        select(*w, {b, paths.at(2)});
        QVERIFY(press(*w, Qt::Key_G));
        set_panel_field_text(*w, b, QStringLiteral("Dialogue"), QStringLiteral("Où est-il ?"), 1);
        // Taken after the setup, because the setup may put steps of its own on the stack. All
        // later counts are relative to this index.
        const int base = w->undo_stack->index();

        select(*w, {b});
        QVERIFY(press(*w, Qt::Key_U));
        const QString b2 = use_address(b, 2);
        QCOMPARE(w->_card_paths(), QStringList({paths.at(0), b, b2, paths.at(2)}));
        QCOMPARE(w->undo_stack->index(), base + 1);
        QCOMPARE(w->undo_stack->undoText(), QStringLiteral("Duplicate Panel"));
        QCOMPARE(w->status_label->text(), QStringLiteral("✓ Panel duplicated"));
        // The selection moves from the duplicated card to the new one.
        QVERIFY(w->cards.at(2)->_selected && !w->cards.at(1)->_selected);
        QCOMPARE(w->cards.at(2)->name_label->text(), QStringLiteral("b.png — use 2"));
        QCOMPARE(w->custom_notes.value(b2), QStringLiteral("wide"));
        QCOMPARE(w->temp_colors.value(b2), QStringLiteral("#FF9100"));
        QCOMPARE(w->durations_ms.value(b2), 2500);
        QCOMPARE(dialogue(*w, b2), QStringLiteral("Où est-il ?"));
        QCOMPARE(panel_shot(panel_item(*w, b2)), panel_shot(panel_item(*w, b)));
        QVERIFY(w->_watcher->contains(b2));

        // From now on its own.
        w->cards.at(2)->set_note_text(QStringLiteral("return to wide"));
        // Colour and duration are written straight into the window's maps, under the use's own
        // address. The entries under b are read afterwards to show that the two keys share
        // nothing.
        w->temp_colors.insert(b2, QStringLiteral("#2979FF"));
        w->durations_ms.insert(b2, 1000 / 2);
        set_panel_field_text(*w, b2, QStringLiteral("Dialogue"), QStringLiteral("Là !"), 2);
        QCOMPARE(w->custom_notes.value(b), QStringLiteral("wide"));
        QCOMPARE(w->temp_colors.value(b), QStringLiteral("#FF9100"));
        QCOMPARE(w->durations_ms.value(b), 2500);
        QCOMPARE(dialogue(*w, b), QStringLiteral("Où est-il ?"));
        QCOMPARE(dialogue(*w, b2), QStringLiteral("Là !"));

        // Undo takes the use and its state away; redo brings it back as it was made.
        w->undo_stack->setIndex(base);
        // Going back to the stored index undoes the later edits as well as the duplicate, however
        // many steps those edits made.
        QCOMPARE(w->_card_paths(), paths);
        QVERIFY(!w->panels.find(b2));
        QCOMPARE(w->custom_notes.value(b), QStringLiteral("wide"));
        // Redoes one step, the duplicate alone. The note edited afterwards lies further up the
        // stack, so use 2 has "wide" again and not "return to wide".
        w->undo_stack->redo();
        QCOMPARE(w->_card_paths(), QStringList({paths.at(0), b, b2, paths.at(2)}));
        QCOMPARE(w->custom_notes.value(b2), QStringLiteral("wide"));

        // A second duplicate of either use is the third use, right after the one duplicated.
        select(*w, {b});
        QVERIFY(press(*w, Qt::Key_U));
        // Numbers follow what is already in the grid, not the position: 1 and 2 are taken, so the
        // new use is 3 although it stands before use 2.
        QCOMPARE(w->_card_paths(), QStringList({paths.at(0), b, use_address(b, 3), b2, paths.at(2)}));
        w->undo_stack->undo();
        // Several at once: each after its own original.
        select(*w, {paths.at(0), b2});
        // The result is the number of panels duplicated. a gets its use 2, while duplicating b's
        // use 2 gives b's use 3.
        QCOMPARE(duplicate_selected(*w), 2);
        QCOMPARE(w->_card_paths(), QStringList({paths.at(0), use_address(paths.at(0), 2), b, b2, use_address(b, 3),
                                                paths.at(2)}));
        // One undo takes both new cards away, which leaves a, b, b's use 2 and c: the four cards
        // counted at the end.
        w->undo_stack->undo();
        // Nothing selected: nothing happens.
        select(*w, {});
        // An empty selection must not leave an empty step on the undo stack.
        const int before_none = w->undo_stack->index();
        QCOMPARE(duplicate_selected(*w), 0);
        QCOMPARE(w->undo_stack->index(), before_none);

        // An import of the file again is still skipped.
        w->_add_images_bulk({b});
        QCOMPARE(w->cards.size(), 4);
    }

    // The sequence file and the session keep both uses with their own state; exports write two copies;
    // the summary file and the shot list list both.
    void both_uses_are_kept_and_exported()
    {
        const QString a = testutils::make_image(path("src/a.png"), 8, 8);
        const QString b = testutils::make_image(path("src/b.png"), 8, 8);
        const QString b2 = use_address(b, 2);
        const QString file = path("seq.tolvane");
        {
            // This window is gone at the end of the block, so the ones below know only what the
            // sequence file and the session hold.
            auto w = window();
            w->_add_images_bulk({a, b});
            w->custom_notes.insert(b, QStringLiteral("first"));
            select(*w, {b});
            duplicate_selected(*w);
            w->cards.at(2)->set_note_text(QStringLiteral("second"));
            w->temp_colors.insert(b2, QStringLiteral("#2979FF"));
            set_panel_field_text(*w, b2, QStringLiteral("Dialogue"), QStringLiteral("Encore"), 1);
            QVERIFY(w->_save_sequence_to(file));
            QString error;
            QVERIFY2(w->session_keeper->write_now(&error), qPrintable(error));
        }
        // The use is stored as its address in plain text, mark included.
        QVERIFY(testutils::read_bytes(file).contains("b.png/#use=2"));
        // The same checks run twice: round 0 loads the sequence file, round 1 restores the
        // session.
        for (int round = 0; round < 2; ++round) {
            auto w = window();
            if (round == 0) {
                QString error;
                QVERIFY2(w->_load_sequence(file, &error), qPrintable(error));
            } else {
                QVERIFY(w->session_keeper->restore());
            }
            QCOMPARE(w->_card_paths(), QStringList({a, b, b2}));
            QCOMPARE(w->custom_notes.value(b), QStringLiteral("first"));
            QCOMPARE(w->custom_notes.value(b2), QStringLiteral("second"));
            // The first use had no colour and no dialogue, so this and the dialogue check below
            // catch state that spills over from use 2 on loading.
            QVERIFY(!w->temp_colors.contains(b));
            QCOMPARE(w->temp_colors.value(b2), QStringLiteral("#2979FF"));
            QCOMPARE(dialogue(*w, b2), QStringLiteral("Encore"));
            QVERIFY(dialogue(*w, b).isEmpty());
            QVERIFY(w->_watcher->contains(b2));
        }

        auto w = window();
        QString error;
        QVERIFY2(w->_load_sequence(file, &error), qPrintable(error));
        const QString out = path("out");
        QDir().mkpath(out);
        // Queued before the export starts, because the export opens a modal dialog that blocks
        // with its own event loop. The lambda runs inside that loop, fills in the dialog and
        // accepts it; without it the test would wait there.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<ExportPreviewDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->prefix_edit->setText(QStringLiteral("x_"));
            dialog->_folder_edit->setText(out);
            dialog->accept();
        });
        w->_export_images();
        // Exported pictures are numbered by grid position, so a is 1, b is 2 and b's use 2 is 3,
        // each an ordinary file beside the summary.
        QCOMPARE(folder_files(out), QStringList({"x_1.png", "x_2.png", "x_3.png", "x_tolvane_data.txt"}));
        QCOMPARE(testutils::read_bytes(out + "/x_2.png"), testutils::read_bytes(b));
        QCOMPARE(testutils::read_bytes(out + "/x_3.png"), testutils::read_bytes(b));
        const QByteArray summary = testutils::read_bytes(out + "/x_tolvane_data.txt");
        // NOTE follows FILE directly here: a use without colour or text gets no lines for them,
        // whereas the second use below has all of them.
        QVERIFY(summary.contains("FILE: x_2.png\nNOTE: first"));
        QVERIFY(summary.contains("FILE: x_3.png\nCOLOR: #2979FF\nTEXT: Dialogue = Encore\nNOTE: second"));

        w->_run_shot_list_export(out, QStringLiteral("x_"));
        const QString csv = QString::fromUtf8(testutils::read_bytes(out + "/x_shot_list.csv"));
        // Counts the file name in the whole list, so each of the two uses must name it exactly
        // once.
        QCOMPARE(csv.count(QStringLiteral("b.png")), 2);
        QVERIFY(csv.contains(QStringLiteral("Encore")));
    }

    // A file deleted on disk takes all its uses out of the grid in one removal, as for one card.
    void deleted_file_takes_all_its_uses()
    {
        auto w = window();
        const QStringList paths = {testutils::make_image(path("a.png"), 8, 8), testutils::make_image(path("b.png"), 8, 8)};
        w->_add_images_bulk(paths);
        select(*w, {paths.at(1)});
        duplicate_selected(*w);
        select(*w, {paths.at(0)});
        // Moves a behind b and its second use, so that the undo at the end has to restore this
        // order and not the order of import.
        w->_move_selection_absolute(QStringLiteral("end"));
        QCOMPARE(w->_card_paths(), QStringList({paths.at(1), use_address(paths.at(1), 2), paths.at(0)}));
        const int base = w->undo_stack->index();
        QVERIFY(QFile::remove(paths.at(1)));
        // The removal starts from the file watch, so it needs the event loop and is waited for.
        // Both uses must go, which leaves a alone.
        QTRY_COMPARE(w->cards.size(), 1);
        QCOMPARE(w->undo_stack->index(), base + 1);
        // The message names the file once, although two cards went.
        QCOMPARE(w->status_label->text(), QStringLiteral("⚠ b.png was deleted on disk — removed; Ctrl+Z keeps it"));
        QVERIFY(w->_watcher->files().isEmpty() || !w->_watcher->files().contains(paths.at(1)));
        // Both cards come back in their places even though the file no longer exists.
        w->undo_stack->undo();
        QCOMPARE(w->_card_paths(), QStringList({paths.at(1), use_address(paths.at(1), 2), paths.at(0)}));
    }
};

QTEST_MAIN(DuplicatePanelTest)
#include "tst_duplicate_panel.moc"
