// Shots, scenes and panel text in the working window: grouping and dissolving as undo steps with moves
// in between, names between neighbours, renumbering as one step, panel text through the editor, the
// sequence file and the session, imports grouped by file name, and the hand-off panel's fields.
#include <QtTest>

#include <memory>

#include <QJsonArray>
#include <QPushButton>
#include <QTextEdit>
#include <QUndoStack>

#include "board_panel.h"
#include "panel_versions.h"
#include "production.h"
#include "production_ui.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"

// Works a real window through the calls and key presses a user's actions lead to, then reads the
// result back as text: shots() turns the grid into one line, and the undo stack's index tells how
// many steps an action took. Tests that need a window build a new one, so cards, history and
// production start empty. The temporary folder and the configuration are shared by all of them,
// which is why image sets sit in sub-folders of their own where a test must not meet another's
// files.
class ProductionTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // The window is shown and not merely built, because the editor's isVisible() checks, the focus
    // waits and the mouse click need it on screen. The caller owns it, so it goes away at the end
    // of the enclosing block.
    static std::unique_ptr<Tolvane> window()
    {
        auto w = std::make_unique<Tolvane>();
        w->resize(1200, 800);
        w->show();
        return w;
    }

    // Makes one small picture per letter and returns the paths in the order of the letters: "dacb"
    // gives d, a, c, b, not the alphabet. The letter is the file's base name, which select() and
    // shots() use to tell the cards apart.
    QStringList images(const QString &letters, const QString &folder = QStringLiteral("p/"))
    {
        QStringList paths;
        for (const QChar c : letters)
            paths << testutils::make_image(_dir.filePath(folder + QString(c) + ".png"), 8, 8);
        return paths;
    }

    // Replaces the selection: cards outside the letters are deselected in the same pass. The test
    // is whether the base name occurs somewhere in the string, so "cde" picks three one-letter
    // cards, while "a_v2" picks the card of that longer name and leaves b alone.
    static void select(Tolvane &w, const QString &letters)
    {
        for (ThumbnailCard *c : w.cards)
            c->set_selected(letters.contains(QFileInfo(c->path).completeBaseName()));
    }

    // The grid as "a:SH0010 b:SH0010 c:-", shot names per image in order.
    static QString shots(const Tolvane &w)
    {
        // The names live in the production and the cards' items hold ids, so the text needs both.
        // A card without an id, or with an id the production no longer has, finds no name.
        const Production p = window_production(w);
        QStringList out;
        for (const ThumbnailCard *c : w.cards) {
            const QString shot = p.shot_names.value(panel_shot(panel_item(w, c->path)));
            const QString scene = p.scenes.value(panel_scene(panel_item(w, c->path))).name;
            // The scene part is written only where there is a scene: "a:SC001/-" is a panel in a
            // scene but in no shot, "a:-" one in neither, "a:SC001_SH0010" one in a shot outside
            // scenes.
            out << QFileInfo(c->path).completeBaseName() + u':' + (scene.isEmpty() ? QString() : scene + u'/')
                       + (shot.isEmpty() ? QStringLiteral("-") : shot);
        }
        return out.join(u' ');
    }

    // Hands the key straight to the window's handler, so the outcome does not hang on which widget
    // has the focus. The result says that the key was taken, not that anything changed: a refused
    // grouping returns true as well.
    static bool press(Tolvane &w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, mods);
        return w._handle_key_press(&w, &event);
    }

private slots:
    void initTestCase()
    {
        // Runs once before the first test, so that every window built later finds the isolated
        // configuration.
        testutils::isolated_config();
    }

    void grouping_and_dissolving_are_undo_steps_with_moves_between()
    {
        auto w = window();
        w->_add_images_bulk(images("abcdef"));
        // Taken after the import, so going back to this index undoes the groupings and moves but
        // leaves the six cards in place.
        const int base = w->undo_stack->index();

        select(*w, "ab");
        QVERIFY(press(*w, Qt::Key_G));
        select(*w, "cde");
        QVERIFY(press(*w, Qt::Key_G));
        // Shots are numbered in steps of ten, which leaves room for a name between two neighbours
        // later on.
        QCOMPARE(shots(*w), QStringLiteral("a:SC001_SH0010 b:SC001_SH0010 c:SC001_SH0020 d:SC001_SH0020 "
                                           "e:SC001_SH0020 f:-"));
        QCOMPARE(w->undo_stack->index(), base + 2);

        // A shot made between two numbered ones gets a name between theirs; nothing else is renamed.
        select(*w, "b");
        QVERIFY(press(*w, Qt::Key_G));
        // Between SH0010 and SH0020 comes SH0015. Taking b out of the first shot leaves a alone in
        // it under its old name, and the shot after it keeps SH0020.
        QCOMPARE(shots(*w), QStringLiteral("a:SC001_SH0010 b:SC001_SH0015 c:SC001_SH0020 d:SC001_SH0020 "
                                           "e:SC001_SH0020 f:-"));
        // Takes the in-between shot away again, so that the next check starts from the two shots
        // and the index is back at base + 2.
        w->undo_stack->undo();
        // After the last one: the next step.
        select(*w, "f");
        QVERIFY(press(*w, Qt::Key_G));
        // The last 14 characters are exactly "f:" and the 12 of the name, so only the new shot is
        // looked at here.
        QCOMPARE(shots(*w).right(14), QStringLiteral("f:SC001_SH0030"));
        w->undo_stack->undo();

        // Not consecutive: refused, no step.
        select(*w, "af");
        // Between a and f lie four unselected cards. The key still counts as handled, so the
        // refusal shows in the index, which stays where it was.
        QVERIFY(press(*w, Qt::Key_G));
        QCOMPARE(w->undo_stack->index(), base + 2);

        // Moving a shot's images moves the shot.
        select(*w, "ab");
        w->_move_selection_absolute(QStringLiteral("end"));
        // Membership is kept with the image's item and not as a range of positions, so a and b
        // arrive at the end still in their shot, with the name unchanged although it now comes
        // after SH0020.
        QCOMPARE(shots(*w), QStringLiteral("c:SC001_SH0020 d:SC001_SH0020 e:SC001_SH0020 f:- a:SC001_SH0010 "
                                           "b:SC001_SH0010"));
        // A scene of whole shots: selecting one image of a shot takes the whole shot in.
        select(*w, "d");
        // Only d is selected, but c and e share its shot, so the scene covers all three. A scene
        // that cut through a shot would leave one shot in two places.
        QVERIFY(press(*w, Qt::Key_G, Qt::ControlModifier));
        QCOMPARE(shots(*w), QStringLiteral("c:SC001/SC001_SH0020 d:SC001/SC001_SH0020 e:SC001/SC001_SH0020 f:- "
                                           "a:SC001_SH0010 b:SC001_SH0010"));

        // Renumber all: one step, in grid order, restarting per scene.
        const int before_renumber = w->undo_stack->index();
        renumber_all(*w);
        QCOMPARE(w->undo_stack->index(), before_renumber + 1);
        // In scene SC001 the count starts at SH0010, so the former SH0020 becomes SH0010. The shot
        // of a and b lies outside every scene: it gets the prefix SC000 and its own count, again
        // from SH0010.
        QCOMPARE(shots(*w), QStringLiteral("c:SC001/SC001_SH0010 d:SC001/SC001_SH0010 e:SC001/SC001_SH0010 f:- "
                                           "a:SC000_SH0010 b:SC000_SH0010"));
        w->undo_stack->undo();
        QCOMPARE(shots(*w), QStringLiteral("c:SC001/SC001_SH0020 d:SC001/SC001_SH0020 e:SC001/SC001_SH0020 f:- "
                                           "a:SC001_SH0010 b:SC001_SH0010"));

        // Dissolving takes the whole shot apart, and the scene with Ctrl+Shift+G.
        select(*w, "b");
        // One image of the shot is enough: b is selected, and a loses the shot too.
        QVERIFY(press(*w, Qt::Key_G, Qt::ShiftModifier));
        select(*w, "e");
        QVERIFY(press(*w, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier));
        // Dissolving the scene takes away the "SC001/" part alone. The shot of c, d and e stays,
        // and its name keeps the SC001 it was given as text.
        QCOMPARE(shots(*w), QStringLiteral("c:SC001_SH0020 d:SC001_SH0020 e:SC001_SH0020 f:- a:- b:-"));
        // The name has to leave the production's table as well as the panels; an entry left behind
        // would be saved with the board though no panel uses it.
        QVERIFY(!window_production(*w).shot_names.values().contains(QStringLiteral("SC001_SH0010")));

        // Every step back, through the move, to the plain grid.
        while (w->undo_stack->index() > base)
            w->undo_stack->undo();
        QCOMPARE(shots(*w), QStringLiteral("a:- b:- c:- d:- e:- f:-"));
        // Empty texts in the grid would also come out if the ids alone were removed, so the table
        // of names is checked by itself.
        QVERIFY(window_production(*w).shot_names.isEmpty());
        // Redoing everything must give the same grid as before the undos, with the move replayed
        // between the groupings.
        while (w->undo_stack->canRedo())
            w->undo_stack->redo();
        QCOMPARE(shots(*w), QStringLiteral("c:SC001_SH0020 d:SC001_SH0020 e:SC001_SH0020 f:- a:- b:-"));

        // The markers show the names, the cards keep their sizes.
        ShotMarkers *markers = ShotMarkers::of(*w);
        QVERIFY(markers);
        // Refreshed by hand, so the names are up to date now and the check need not wait for the
        // window to do it.
        markers->refresh();
        QCOMPARE(markers->shown_names(), QStringList{QStringLiteral("SC001_SH0020")});
        // The first card, c, is in a shot and the last, b, is in none, so equal sizes show that a
        // marker takes no room from the card it belongs to.
        QCOMPARE(w->cards.first()->size(), w->cards.last()->size());
    }

    // What other parts of the window keep beside the production (the watched folders at the top, a
    // panel's versions) is neither dropped nor brought back by undoing a shot, scene or text edit.
    void undo_puts_back_only_what_the_step_changed()
    {
        auto w = window();
        const QStringList paths = images("abc", QStringLiteral("u/"));
        w->_add_images_bulk(paths);
        select(*w, "ab");
        QVERIFY(make_shot(*w));
        const QJsonArray watched{QJsonObject{{"folder", _dir.filePath("renders")}, {"place", "end"}}};
        // Written directly into the keeper and not through the undo stack, so no step knows of it.
        // An undo that restored a whole earlier copy of the fields would lose it, and kept() would
        // then fail.
        w->session_keeper->top_extra.insert(QStringLiteral("watched_folders"), watched);
        QJsonObject fields = panel_item(*w, paths.at(0));
        // The item is read first and then extended, because the insert below replaces everything
        // stored under this path, the shot included.
        fields.insert(QStringLiteral("versions"), QJsonArray{"a.png", "a_v2.png"});
        w->session_keeper->item_extra.insert(paths.at(0), fields);

        const int base = w->undo_stack->index();
        set_panel_field_text(*w, paths.at(0), QStringLiteral("Dialogue"), QStringLiteral("H"), 1);
        set_panel_field_text(*w, paths.at(0), QStringLiteral("Dialogue"), QStringLiteral("Hi"), 1);
        // Two edits of the same field of the same panel merge into one step, as typing letter by
        // letter must; otherwise each undo would take back a single character.
        QCOMPARE(w->undo_stack->index(), base + 1);
        select(*w, "abc");
        QVERIFY(make_scene(*w));
        // Reads the live state at each call, so the same question can be asked again after every
        // undo and redo below.
        const auto kept = [&] {
            return w->session_keeper->top_extra.value(QStringLiteral("watched_folders")).toArray() == watched
                   && panel_item(*w, paths.at(0)).value(QStringLiteral("versions")).toArray().size() == 2;
        };
        w->undo_stack->undo();
        QVERIFY(kept());
        w->undo_stack->undo();
        QVERIFY(kept());
        // The merged step goes back to before its first edit: the field is empty, not "H".
        QVERIFY(panel_text(panel_item(*w, paths.at(0))).value(QStringLiteral("Dialogue")).isEmpty());
        w->undo_stack->undo();   // the shot
        QVERIFY(kept());
        QCOMPARE(shots(*w), QStringLiteral("a:- b:- c:-"));
        w->undo_stack->redo();
        // Two redos bring back the shot and the text; the scene stays undone. That makes the text
        // edit the step which the undo further down takes back.
        w->undo_stack->redo();
        // The merged step redoes to its last text, "Hi", without stopping at "H".
        QCOMPARE(panel_text(panel_item(*w, paths.at(0))).value(QStringLiteral("Dialogue")), QStringLiteral("Hi"));
        QVERIFY(kept());

        // Watching stopped after a step is not brought back by its undo.
        w->session_keeper->top_extra.remove(QStringLiteral("watched_folders"));
        w->undo_stack->undo();
        QVERIFY(!w->session_keeper->top_extra.contains(QStringLiteral("watched_folders")));
        QCOMPARE(panel_item(*w, paths.at(0)).value(QStringLiteral("versions")).toArray().size(), 2);
    }

    // A new scene's shots take its number; panels put inside a shot join it (one run, one name), and
    // panels put between two shots join neither.
    void new_scenes_and_inserted_panels_keep_names_right()
    {
        auto w = window();
        w->_add_images_bulk(images("abcdef", QStringLiteral("s/")));
        select(*w, "ab");
        // A scene may cover panels that are in no shot, which the grid text shows as "SC001/-".
        QVERIFY(make_scene(*w));
        select(*w, "cd");
        QVERIFY(make_shot(*w));
        select(*w, "e");
        QVERIFY(make_shot(*w));
        // Now that a scene exists, shots made outside it carry the prefix SC000, whereas in a
        // board without scenes the first shot is named SC001.
        QCOMPARE(shots(*w), QStringLiteral("a:SC001/- b:SC001/- c:SC000_SH0010 d:SC000_SH0010 e:SC000_SH0020 f:-"));
        select(*w, "cde");
        QVERIFY(make_scene(*w));
        // The new scene comes after SC001 and becomes SC002. Its shots change their prefix and
        // keep their own numbers: SC000_SH0020 turns into SC002_SH0020.
        QCOMPARE(shots(*w), QStringLiteral("a:SC001/- b:SC001/- c:SC002/SC002_SH0010 d:SC002/SC002_SH0010 "
                                           "e:SC002/SC002_SH0020 f:-"));
        // A shot made inside a scene is named with the scene's number.
        select(*w, "a");
        QVERIFY(make_shot(*w));
        // Compares 18 characters, up to "SH00", and so leaves the last two digits of the number
        // open; what matters here is the scene's prefix.
        QCOMPARE(shots(*w).left(18), QStringLiteral("a:SC001/SC001_SH00"));

        const int base = w->undo_stack->index();
        // Position 3 is between c and d, which are in the same shot, so x joins it. If it stayed
        // outside, the shot would fall into two runs under one name.
        w->_add_images_bulk(images("x", QStringLiteral("s2/")), QString(), 3);
        QCOMPARE(shots(*w).mid(shots(*w).indexOf("c:")),
                 QStringLiteral("c:SC002/SC002_SH0010 x:SC002/SC002_SH0010 d:SC002/SC002_SH0010 e:SC002/SC002_SH0020 f:-"));
        // With x inside, d is the card at index 4 and the third panel of its shot, counted over
        // the whole grid although only d is asked for.
        QCOMPARE(w->board_panels({w->cards.at(4)->path}).value(0).panel_in_shot, 3);
        // Between two shots of the scene: in the scene, in no shot.
        w->_add_images_bulk(images("y", QStringLiteral("s3/")), QString(), 5);
        QCOMPARE(shots(*w).mid(shots(*w).indexOf("d:")), QStringLiteral("d:SC002/SC002_SH0010 y:SC002/- e:SC002/SC002_SH0020 f:-"));
        w->undo_stack->undo();
        w->undo_stack->undo();
        // Each insertion and the joining that follows from it are one step, so two undos are
        // enough to get back to the index taken before x.
        QCOMPARE(w->undo_stack->index(), base);
        QCOMPARE(shots(*w).mid(shots(*w).indexOf("c:")),
                 QStringLiteral("c:SC002/SC002_SH0010 d:SC002/SC002_SH0010 e:SC002/SC002_SH0020 f:-"));
        w->undo_stack->redo();
        // Redoing the insertion must put x back into the shot too, not merely back into the grid.
        QVERIFY(shots(*w).contains(QStringLiteral("x:SC002/SC002_SH0010 d:")));
    }

    void clicking_a_shot_name_selects_its_images()
    {
        auto w = window();
        w->_add_images_bulk(images("abcd"));
        select(*w, "bc");
        make_shot(*w);
        // Cleared first, so that whatever is selected at the end can come from the click alone.
        select(*w, "");
        ShotMarkers::of(*w)->refresh();
        auto tabs = w->container->findChildren<QWidget *>(QStringLiteral("shot_tab"));
        // One shot over two images gives one tab, not one per image.
        QCOMPARE(tabs.size(), 1);
        QTest::mouseClick(tabs.first(), Qt::LeftButton);
        QString selected;
        for (const ThumbnailCard *c : w->cards)
            if (c->_selected)
                selected += QFileInfo(c->path).completeBaseName();
        QCOMPARE(selected, QStringLiteral("bc"));
    }

    void panel_text_round_trip_and_undo()
    {
        const QStringList paths = images("xyz", QStringLiteral("t/"));
        const QString file = _dir.filePath("t/board.tolvane");
        {
            // The inner block ends this window's life before another one restores the session, so
            // nothing can be passed on in memory.
            auto w = window();
            w->_add_images_bulk(paths);
            select(*w, "xy");
            make_shot(*w);
            select(*w, "y");
            // The selection is made in code, so the index a real click would have left is set as
            // well: y is card 1, and the editor has to open on it.
            w->_last_clicked = 1;
            toggle_panel_editor(*w);
            PanelTextEditor *editor = PanelTextEditor::of(*w);
            QVERIFY(editor && editor->isVisible());
            QCOMPARE(editor->current_path(), paths.at(1));
            QTextEdit *dialogue = editor->field_box(QStringLiteral("Dialogue"));
            QVERIFY(dialogue);
            QApplication::setActiveWindow(w.get());
            // Activation and focus come from the window system after a delay. Typing or pressing
            // Tab before they arrive would make the checks below depend on timing.
            QVERIFY(QTest::qWaitForWindowActive(w.get()));
            dialogue->setFocus();
            QVERIFY(QTest::qWaitFor([&] { return dialogue->hasFocus(); }));
            const int base = w->undo_stack->index();
            QTest::keyClicks(dialogue, QStringLiteral("Wait "));
            // The dash and the accented letter go in as the text of one key event. They must join
            // the step begun by the letters before them and survive the file as they are.
            QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("— où?"));
            QApplication::sendEvent(dialogue, &typed);
            // Typing in one box is one step; Tab goes to the next field.
            QCOMPARE(w->undo_stack->index(), base + 1);
            QTest::keyClick(dialogue, Qt::Key_Tab);
            QTextEdit *action = editor->field_box(QStringLiteral("Action"));
            QVERIFY(QTest::qWaitFor([&] { return action->hasFocus(); }));
            QTest::keyClicks(action, QStringLiteral("He runs"));
            QCOMPARE(w->undo_stack->index(), base + 2);
            QCOMPARE(panel_text(panel_item(*w, paths.at(1))).value(QStringLiteral("Dialogue")), QStringLiteral("Wait — où?"));
            w->undo_stack->undo();
            QVERIFY(panel_text(panel_item(*w, paths.at(1))).value(QStringLiteral("Action")).isEmpty());
            // The undo has to reach the open box as well as the stored text; a box still showing
            // the old words would write them back at the next key.
            QCOMPARE(action->toPlainText(), QString());
            w->undo_stack->redo();
            QCOMPARE(action->toPlainText(), QStringLiteral("He runs"));
            QVERIFY(w->_save_sequence_to(file));
            QString error;
            // Written out explicitly, so the session file is complete before the window goes and
            // the restore below has something to read.
            QVERIFY2(w->session_keeper->write_now(&error), qPrintable(error));
        }
        const QByteArray bytes = testutils::read_bytes(file);
        // The text stands in the file as plain UTF-8, not as escape sequences, so a board can be
        // read and searched outside the program.
        QVERIFY(bytes.contains("\"Dialogue\": \"Wait — où?\""));
        QVERIFY(bytes.contains("\"shots\""));
        {
            // The session brings it back too.
            auto s = std::make_unique<Tolvane>();
            QVERIFY(s->session_keeper->restore());
            QCOMPARE(panel_text(panel_item(*s, paths.at(1))).value(QStringLiteral("Action")), QStringLiteral("He runs"));
        }
        // Fields a newer version wrote are kept; an older file (no production fields) opens unchanged.
        QByteArray newer = bytes;
        // Puts a key the program does not know beside "folder", and the next line puts one beside
        // a panel's "text", so both levels of the file are covered.
        newer.replace("\"folder\"", "\"future_field\": {\"a\": 1},\n    \"folder\"");
        newer.replace("\"text\": {", "\"mood\": \"calm\",\n            \"text\": {");
        testutils::make_file(file, newer);
        auto w = window();
        QString error;
        QVERIFY2(w->_load_sequence(file, &error), qPrintable(error));
        QCOMPARE(panel_text(panel_item(*w, paths.at(1))).value(QStringLiteral("Dialogue")), QStringLiteral("Wait — où?"));
        QCOMPARE(window_production(*w).shot_names.size(), 1);
        QVERIFY(w->_save_sequence_to(file));
        const QByteArray again = testutils::read_bytes(file);
        // Keys the reader does not understand have to travel through the window to the next save.
        // Otherwise opening a board in this version and saving it would delete what another one
        // stored.
        QVERIFY(again.contains("\"future_field\""));
        QVERIFY(again.contains("\"mood\": \"calm\""));
        QVERIFY(again.contains("\"Action\": \"He runs\""));

        Sequence old;
        old.grid.append({paths.at(0), QStringLiteral("note"), std::nullopt, std::nullopt, {}});
        testutils::make_file(file, sequence_file_bytes(old, QFileInfo(file).absolutePath()));
        const QByteArray old_bytes = testutils::read_bytes(file);
        QVERIFY2(w->_load_sequence(file, &error), qPrintable(error));
        // The window still held this panel in a shot from the board loaded before. Loading
        // replaces that state, so nothing of it may cling to the same path.
        QVERIFY(panel_item(*w, paths.at(0)).isEmpty());
        QVERIFY(w->_save_sequence_to(file));
        // Saved again, it holds what it held, and the identity its panel got when it was read.
        QString resaved = QString::fromUtf8(testutils::read_bytes(file));
        // One panel, so one id line. Removing that whole line, break included, lets the rest be
        // compared byte for byte with the file as it was before loading.
        QCOMPARE(resaved.count(QRegularExpression(QStringLiteral("(?m)^\\s*\"id\": \\d+,\n"))), 1);
        resaved.remove(QRegularExpression(QStringLiteral("(?m)^\\s*\"id\": \\d+,\n")));
        QCOMPARE(resaved.toUtf8(), old_bytes);
    }

    // Right after a click on another card or a switch of version, typing goes to the panel now current,
    // not to the one the editor showed a moment before.
    void panel_text_goes_to_the_panel_now_current_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("click on another card") << "click";
        QTest::newRow("version switch") << "version";
    }
    void panel_text_goes_to_the_panel_now_current()
    {
        QFETCH(QString, change);
        const QString v1 = testutils::make_image(_dir.filePath("e/a_v1.png"), 8, 8);
        const QString v2 = testutils::make_image(_dir.filePath("e/a_v2.png"), 8, 8);
        const QString b = testutils::make_image(_dir.filePath("e/b.png"), 8, 8);
        auto w = window();
        w->_add_images_bulk({v1, v2, b});
        // Two versions of a picture share one card, so three files give two cards; the newer
        // version is the one shown.
        QCOMPARE(w->cards.size(), 2);
        select(*w, "a_v2");
        w->_last_clicked = 0;
        toggle_panel_editor(*w);
        PanelTextEditor *editor = PanelTextEditor::of(*w);
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->current_path(), v2);
        QTextEdit *dialogue = editor->field_box(QStringLiteral("Dialogue"));
        QVERIFY(dialogue);
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        dialogue->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return dialogue->hasFocus(); }));
        QTest::keyClicks(dialogue, QStringLiteral("first"));

        // Another panel (its own text), or the same panel in another version (its text goes along).
        const bool click = change == "click";
        if (click) {
            // Selection and index are set without a mouse event, so the editor has had no chance
            // to follow when the typing starts.
            select(*w, "b");
            w->_last_clicked = 1;
        } else {
            VersionKeeper::of(*w)->step_selected(-1);
            QCOMPARE(w->cards.first()->path, v1);
        }
        const QString now = click ? b : v1;
        // At once, before the editor's own look at the selection.
        QTest::keyClicks(dialogue, QStringLiteral("next"));
        // The key press itself must make the editor move to the current panel before the letters
        // are stored.
        QCOMPARE(editor->current_path(), now);
        // Panel b had no text and gets "next" alone. In the other version the panel's "first" came
        // along, and typing goes on behind it: "firstnext".
        QCOMPARE(panel_text(panel_item(*w, now)).value(QStringLiteral("Dialogue")), click ? QStringLiteral("next") : QStringLiteral("firstnext"));
        // After the click v2 keeps its "first". After the switch the panel's text belongs to v1
        // and nothing stays under the path of v2.
        QCOMPARE(panel_text(panel_item(*w, v2)).value(QStringLiteral("Dialogue")), click ? QStringLiteral("first") : QString());
    }

    void fields_renamed_and_hidden()
    {
        auto w = window();
        const QStringList paths = images("m", QStringLiteral("f/"));
        w->_add_images_bulk(paths);
        set_panel_field_text(*w, paths.at(0), QStringLiteral("Action"), QStringLiteral("jumps"), 1);
        // A copy is changed and handed over whole, so the new list of fields becomes one undoable
        // step.
        Production p = window_production(*w);
        p.fields = {{QStringLiteral("Dialogue"), true}, {QStringLiteral("Action"), false}, {QStringLiteral("Camera"), false}};
        push_production(*w, QStringLiteral("Panel fields"), {}, &p);
        BoardPanel panel;
        fill_board_panel_text(panel, window_production(*w), {panel_item(*w, paths.at(0))}, 0, QStringLiteral("#FF9100"));
        // Dialogue is marked hidden and drops out; Action and Camera remain. Camera is listed
        // although this panel has no text for it.
        QCOMPARE(panel.fields.size(), 2);
        QCOMPARE(panel.field(QStringLiteral("Action")), QStringLiteral("jumps"));
        QCOMPARE(panel.fields.at(1).first, QStringLiteral("Camera"));
        QVERIFY(panel.shot.isEmpty());
        QCOMPARE(panel.panel_in_shot, 0);
        w->undo_stack->undo();
        QCOMPARE(window_production(*w).visible_fields(), (QStringList{"Dialogue", "Action"}));
    }

    void board_panel_fields_from_the_model()
    {
        // Works on plain values without a window: two items in shot s1, a third in none, and all
        // three in scene c1.
        Production p;
        p.shot_names.insert(QStringLiteral("s1"), QStringLiteral("SC001_SH0010"));
        p.scenes.insert(QStringLiteral("c1"), {QStringLiteral("SC001"), false});
        p.color_names.insert(QStringLiteral("#ff9100"), QStringLiteral("approved"));
        QList<QJsonObject> items(3);
        for (int i = 0; i < 3; ++i) {
            set_panel_shot(&items[i], i < 2 ? QStringLiteral("s1") : QString());
            set_panel_scene(&items[i], QStringLiteral("c1"));
        }
        set_panel_text(&items[1], {{QStringLiteral("Dialogue"), QStringLiteral("Hi")}});
        BoardPanel panel;
        // The colour is given in capitals while the name is stored under a lower-case key, so the
        // lookup must not depend on case.
        fill_board_panel_text(panel, p, items, 1, QStringLiteral("#FF9100"));
        QCOMPARE(panel.shot, QStringLiteral("SC001_SH0010"));
        QCOMPARE(panel.scene, QStringLiteral("SC001"));
        QCOMPARE(panel.panel_in_shot, 2);
        QCOMPARE(panel.color_name, QStringLiteral("approved"));
        QCOMPARE(panel.field(QStringLiteral("Dialogue")), QStringLiteral("Hi"));
        QCOMPARE(panel.fields.size(), 2);
        // Fills the same panel a second time on purpose: shot, place and colour name from the
        // first call have to be cleared, not left standing.
        fill_board_panel_text(panel, p, items, 2, QString());
        QVERIFY(panel.shot.isEmpty());
        QCOMPARE(panel.panel_in_shot, 0);
        QCOMPARE(panel.scene, QStringLiteral("SC001"));
        QVERIFY(panel.color_name.isEmpty());
    }

    // The exports gather their panels from the window: shot names, places in shots and text reach them.
    void hand_offs_read_shots_and_text_from_the_window()
    {
        const QStringList paths = images("uvw", QStringLiteral("h/"));
        auto w = window();
        w->_add_images_bulk(paths);
        select(*w, "vw");
        QVERIFY(make_shot(*w));
        set_panel_field_text(*w, paths.at(2), QStringLiteral("Dialogue"), QStringLiteral("Là-bas!"), 0);
        const QList<BoardPanel> panels = w->board_panels(paths);
        QCOMPARE(panels.size(), 3);
        QVERIFY(panels.at(0).shot.isEmpty());
        QCOMPARE(panels.at(0).panel_in_shot, 0);
        QVERIFY(!panels.at(1).shot.isEmpty());
        QCOMPARE(panels.at(2).shot, panels.at(1).shot);
        QCOMPARE(panels.at(2).panel_in_shot, 2);
        // The number counts through the board and the place counts within the shot: w is panel 3
        // and second in its shot.
        QCOMPARE(panels.at(2).number, 3);
        QCOMPARE(panels.at(2).field(QStringLiteral("Dialogue")), QStringLiteral("Là-bas!"));
        // One panel asked for alone, or the panels in another order: the same places.
        QCOMPARE(w->board_panels({paths.at(2)}).value(0).panel_in_shot, 2);
        QCOMPARE(w->board_panels({paths.at(2), paths.at(1)}).value(1).panel_in_shot, 1);
        // Places restart at each run of a shot, and a panel in no shot has none.
        const auto in = [](const QString &shot) {
            QJsonObject item;
            set_panel_shot(&item, shot);
            return item;
        };
        // The fourth item is in shot "a" again, but after a panel without one, so it counts as 1
        // and not as 3.
        QCOMPARE(panels_in_shot({in("a"), in("a"), in({}), in("a"), in("b"), in("b"), in("b")}),
                 (QList<int>{1, 2, 0, 1, 1, 2, 3}));
    }

    // An export folder imported with its summary comes back in the exported order, with its scenes, shots
    // and panel text, in one step.
    void export_folder_comes_back_in_order_with_its_production()
    {
        const QStringList paths = images("dacb", QStringLiteral("x/"));
        auto w = window();
        w->_add_images_bulk(paths);
        select(*w, "dacb");
        QVERIFY(make_scene(*w));
        select(*w, "da");
        QVERIFY(make_shot(*w));
        select(*w, "c");
        QVERIFY(make_shot(*w));
        Production p = window_production(*w);
        const QString zeta = panel_shot(panel_item(*w, paths.at(0)));
        // The new names sort against the grid, ALPHA after ZETA on the board but before it in the
        // folder, so an import that merely followed file names would be found out.
        p.shot_names.insert(zeta, QStringLiteral("ZETA"));
        p.shot_names.insert(panel_shot(panel_item(*w, paths.at(2))), QStringLiteral("ALPHA"));
        push_production(*w, QStringLiteral("names"), {}, &p);
        // The text has a line break and a second line that looks like a labelled entry. It must
        // come back from the summary as one value.
        set_panel_field_text(*w, paths.at(1), QStringLiteral("Dialogue"), QStringLiteral("Wait:\nNOTE: no"), 1);
        w->custom_notes.insert(paths.at(3), QStringLiteral("b's note"));
        const QString dest = _dir.filePath("x-out");
        QDir().mkpath(dest);
        w->_run_image_export(dest, QStringLiteral("{shot}"), false);
        QStringList copies = QDir(dest).entryList({"*.png"}, QDir::Files, QDir::Name);
        // A shot with two panels gets a counter, one with a single panel gets the bare name, and
        // the panel without a shot falls back to its number on the board, 4.
        QCOMPARE(copies, QStringList({"4.png", "ALPHA.png", "ZETA_1.png", "ZETA_2.png"}));

        auto v = window();
        QStringList files;
        for (const QString &name : copies)
            files << QDir(dest).filePath(name);
        const int base = v->undo_stack->index();
        v->_add_images_bulk(files, QDir(dest).filePath(QStringLiteral("_tolvane_data.txt")));
        QCOMPARE(v->undo_stack->index(), base + 1);
        QStringList order;
        for (const ThumbnailCard *c : v->cards)
            order << QFileInfo(c->path).fileName();
        QCOMPARE(order, QStringList({"ZETA_1.png", "ZETA_2.png", "ALPHA.png", "4.png"}));
        QCOMPARE(shots(*v), QStringLiteral("ZETA_1:SC001/ZETA ZETA_2:SC001/ZETA ALPHA:SC001/ALPHA 4:SC001/-"));
        // The two panels must share one shot id. Two separate shots that both happen to be called
        // ZETA would look the same in the grid text.
        QCOMPARE(panel_shot(panel_item(*v, v->cards.at(0)->path)), panel_shot(panel_item(*v, v->cards.at(1)->path)));
        QCOMPARE(panel_text(panel_item(*v, v->cards.at(1)->path)).value(QStringLiteral("Dialogue")),
                 QStringLiteral("Wait:\nNOTE: no"));
        QCOMPARE(v->custom_notes.value(v->cards.at(3)->path), QStringLiteral("b's note"));
        v->undo_stack->undo();
        QVERIFY(v->cards.isEmpty());
        QVERIFY(window_production(*v).shot_names.isEmpty());

        // Part of the folder keeps the summary's order; with an image from elsewhere the order is the one given.
        const QString summary = QDir(dest).filePath(QStringLiteral("_tolvane_data.txt"));
        // files follows the names, so entries 0 and 3 are 4.png and ZETA_2.png. In the summary
        // ZETA_2 comes first, and the import turns them round.
        v->_add_images_bulk({files.at(0), files.at(3)}, summary);
        QCOMPARE(QFileInfo(v->cards.at(0)->path).fileName(), QStringLiteral("ZETA_2.png"));
        v->undo_stack->undo();
        // The added picture is the original of d, which is not one of the exported copies, so the
        // order given holds and 4.png stays first.
        v->_add_images_bulk({files.at(0), files.at(3), paths.at(0)}, summary);
        QCOMPARE(QFileInfo(v->cards.at(0)->path).fileName(), QStringLiteral("4.png"));
    }

    void import_groups_by_file_name()
    {
        auto w = window();
        QStringList paths;
        for (const QString &name : {"ep01_sc012_sh030_p01.png", "ep01_sc012_sh030_p02.png", "ep01_sc012_sh040_p01.png",
                                    "ep01_sc013_sh010_p01.png", "loose.png"})
            paths << testutils::make_image(_dir.filePath(QStringLiteral("n/") + name), 8, 8);
        const int base = w->undo_stack->index();
        w->_add_images_bulk(paths);
        // The import and its grouping are one step.
        QCOMPARE(w->undo_stack->index(), base + 1);
        // The digits in the file name become the names: sc012 gives SC012 and sh030 gives SH0030,
        // filled up to four places. Files that differ only in the p part share a shot, and
        // loose.png gets neither shot nor scene.
        QCOMPARE(shots(*w), QStringLiteral("ep01_sc012_sh030_p01:SC012/SC012_SH0030 ep01_sc012_sh030_p02:SC012/SC012_SH0030 "
                                           "ep01_sc012_sh040_p01:SC012/SC012_SH0040 ep01_sc013_sh010_p01:SC013/SC013_SH0010 "
                                           "loose:-"));
        w->undo_stack->undo();
        QVERIFY(w->cards.isEmpty());
        QVERIFY(window_production(*w).shot_names.isEmpty());
        // Nothing matching: no grouping at all.
        w->_add_images_bulk(images("qr", QStringLiteral("n2/")));
        QCOMPARE(shots(*w), QStringLiteral("q:- r:-"));
        // Neither the undone grouping nor the plain import may leave production fields behind, so
        // that a board without shots is saved without them.
        QVERIFY(w->session_keeper->top_extra.isEmpty());
    }
};

QTEST_MAIN(ProductionTest)
#include "tst_production.moc"
