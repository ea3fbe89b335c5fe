/*
 * Sends key presses, and a few clicks, to the main window and checks which widget acts on them:
 * the window's shortcuts, a note editor, a modal dialog, a popup menu or the stash. Events go in
 * by two routes: press() hands a key event to a chosen object, while QTest::keyClick on the window
 * handle leaves it to Qt to pick the receiver from the focus. Results are read back from the card
 * order, the undo stack, the stash and the scroll bar. Images are named A, B, C and so on, so an
 * order such as A C D B tells at once which card went where.
 */
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QtTest>

#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_sidebar.h"
#include "ui_stash.h"
#include "ui_styles.h"

class KeyboardTest : public QObject
{
    Q_OBJECT

private:
    // Made anew by init() for each test function and data row. Deleting it removes the images from
    // disk as well.
    QTemporaryDir *dir = nullptr;
    // Null until a test makes its window, and set back to null by cleanup(), so a test that stops
    // before making one does not delete the previous window a second time.
    Tolvane *w = nullptr;

    // Leaves an active window with count cards and the focus on the card container. A count of 4
    // gives A, B, C, D. The images go in as one command, so the undo stack is not empty afterwards
    // and a single undo takes out all of them.
    void open_window(int count = 4)
    {
        w = new Tolvane;
        w->show();
        w->activateWindow();
        // Focus takes effect only in an active window, and activation arrives asynchronously.
        // Without the wait, setFocus() below and the focus checks in the tests would depend on
        // timing.
        QVERIFY(QTest::qWaitForWindowActive(w));
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(testutils::make_image(dir->path() + "/" + QChar('A' + i) + ".png"));
        w->_add_images_bulk(paths);
        QCOMPARE(w->cards.size(), count);
        w->container->setFocus();
    }

    // A real key press sent the way Qt delivers it: through the application, so the window's filter sees it.
    bool press(QObject *target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {})
    {
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack and be asked for its flag afterwards. A key event starts out accepted; a
        // widget with no use for it calls ignore(), and Qt then offers it to the parent.
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    QStringList order() const
    {
        // Cuts each path down to its base name, so a path ending in /A.png becomes A.
        QStringList out;
        for (const QString &p : w->_card_paths())
            out.append(QFileInfo(p).completeBaseName());
        return out;
    }

    // Sets the state of each card, not just the listed ones, so the former selection is replaced.
    // Indexes are positions in the current order: after push_a_move(), index 1 is C and index 3 is
    // B.
    void select(const QList<int> &indexes)
    {
        for (int i = 0; i < w->cards.size(); ++i)
            w->cards.at(i)->set_selected(indexes.contains(i));
    }

    // One undoable move: B to the end.
    void push_a_move()
    {
        select({1});
        w->_move_selection_absolute("end");
        QCOMPARE(order(), (QStringList{"A", "C", "D", "B"}));
    }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init() { dir = new QTemporaryDir; }
    void cleanup()
    {
        // The window goes first, since deleting the directory removes the image files its cards
        // refer to.
        delete w;
        w = nullptr;
        delete dir;
    }

    // Ctrl+Z and Ctrl+Y in a note editor must work on the window's undo stack. That holds the add,
    // the move and then the typing, and the test walks down it and up again: x goes, B returns to
    // second place, B is last again, x comes back.
    void undo_and_redo_act_while_a_note_is_typed()
    {
        open_window();
        push_a_move();
        ThumbnailCard *card = w->cards.at(0);
        card->toggle_mode();
        // The focus may arrive only after events have been processed, so the check is retried. The
        // keys below must not be sent before it, since the window treats them differently while an
        // editor has the focus.
        QTRY_VERIFY(qobject_cast<QTextEdit *>(QApplication::focusWidget()));
        QTextEdit *editor = card->note_editor;
        // The editor inserts the event's text, not its key code, so a typing key needs the text
        // argument.
        press(editor, Qt::Key_X, Qt::NoModifier, "x");
        QCOMPARE(editor->toPlainText(), QString("x"));

        // The note being typed is the last step; the move before it comes next.
        press(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), QString());
        QCOMPARE(order(), (QStringList{"A", "C", "D", "B"}));
        press(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(order(), (QStringList{"A", "B", "C", "D"}));
        QCOMPARE(editor->toPlainText(), QString());   // the editor never saw the key
        // Ctrl+Shift+Z redoes just like Ctrl+Y. It brings back the move alone, since the note lies
        // one step further up.
        press(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(order(), (QStringList{"A", "C", "D", "B"}));
        press(editor, Qt::Key_Z, Qt::ControlModifier);
        press(editor, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(order(), (QStringList{"A", "C", "D", "B"}));
        press(editor, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), QString("x"));

        // Typing keys stay the editor's: Tab types, arrows move its cursor, not the selection.
        select({3});
        press(editor, Qt::Key_Tab, Qt::NoModifier, "\t");
        QCOMPARE(editor->toPlainText(), QString("x\t"));
        QVERIFY(!w->stash_zone->is_expanded());
        // B is selected and last, so a Left taken by the window would give A C B D.
        press(editor, Qt::Key_Left);
        QCOMPARE(order(), (QStringList{"A", "C", "D", "B"}));
        // The text is x and a tab, so the cursor stood at 2 before Left.
        QCOMPARE(editor->textCursor().position(), 1);
    }

    // One editing of one note is one undo step, so Ctrl+Z while typing gives back the note as it was
    // before, and never reaches past it to another card's change.
    void undo_while_typing_restores_the_note()
    {
        open_window();
        const QString a = w->cards.at(0)->path, b = w->cards.at(1)->path;
        w->cards.at(0)->set_note_text("first");
        // The tag goes on the second card and the note on the first, so an undo that reaches one
        // step too far shows as a missing tag.
        select({1});
        w->_apply_color_to_selection("#2979FF");
        QCOMPARE(w->temp_colors.value(b), QString("#2979FF"));
        // Taken after the tag, so the checks below count just the steps that typing adds.
        const int steps = w->undo_stack->index();

        ThumbnailCard *card = w->cards.at(0);
        card->toggle_mode();
        QTRY_VERIFY(card->note_editor->hasFocus());
        QTextEdit *editor = card->note_editor;
        // Puts the cursor behind the existing text, so that the typed words are appended wherever
        // the editor had placed it.
        QTextCursor cursor = editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        editor->setTextCursor(cursor);
        // Six key presses, which have to merge into one step.
        QTest::keyClicks(editor, " draft");
        QCOMPARE(w->custom_notes.value(a), QString("first draft"));
        QCOMPARE(w->undo_stack->index(), steps + 1);   // the typing is one step

        press(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), QString("first"));
        QCOMPARE(w->custom_notes.value(a), QString("first"));
        QCOMPARE(w->temp_colors.value(b), QString("#2979FF"));   // the other card's tag stays
        press(editor, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), QString("first draft"));
        QCOMPARE(w->custom_notes.value(a), QString("first draft"));

        // Typing on after the redo belongs to the same editing; a new editing is a step of its own.
        QTest::keyClicks(editor, "s");
        QCOMPARE(w->undo_stack->index(), steps + 1);
        // Losing the focus and getting it back is what ends one editing and starts the next.
        // Without it the "!" would join the step that the "s" went into.
        w->container->setFocus();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        QTest::keyClicks(editor, "!");
        QCOMPARE(w->undo_stack->index(), steps + 2);
        // Takes back the "!" alone. The undo after it removes " draft" and "s" together, as both
        // belong to the first editing.
        press(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), QString("first drafts"));
        press(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), QString("first"));

        // Typing after an undo starts from the note given back; erasing it all is a step too.
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(w->custom_notes.value(a), QString("firs"));
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(editor, Qt::Key_Backspace);
        // An emptied note leaves the map altogether and is not kept as an empty string.
        QVERIFY(!w->custom_notes.contains(a));
        // The five Backspaces form one step, so one undo returns the whole word.
        press(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), QString("first"));
        QCOMPARE(w->custom_notes.value(a), QString("first"));
        press(editor, Qt::Key_Z, Qt::ControlModifier);   // only now the tag
        QVERIFY(!w->temp_colors.contains(b));
        QCOMPARE(editor->toPlainText(), QString("first"));
    }

    void modal_dialog_keeps_its_keys_but_not_undo()
    {
        open_window();
        push_a_move();
        // On the stack with w as its parent: it is destroyed when the test returns, before
        // cleanup() deletes w, so it is not deleted twice.
        QDialog dialog(w);
        auto *line = new QLineEdit("abc", &dialog);
        (new QVBoxLayout(&dialog))->addWidget(line);
        // show() returns at once where exec() would block. The modality set here is enough to make
        // it the active modal widget.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(QApplication::activeModalWidget());
        line->setCursorPosition(3);
        select({0});

        press(line, Qt::Key_Left);
        QCOMPARE(line->cursorPosition(), 2);
        QCOMPARE(order(), (QStringList{"A", "C", "D", "B"}));
        press(line, Qt::Key_Tab);
        QVERIFY(!w->stash_zone->is_expanded());

        // Undo reaches the window's stack although the focus is in a line edit, which has an undo
        // key of its own.
        press(line, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(order(), (QStringList{"A", "B", "C", "D"}));
        QCOMPARE(line->text(), QString("abc"));
    }

    void tab_toggles_the_stash_anywhere_else()
    {
        open_window();
        QVERIFY(!w->stash_zone->is_expanded());
        QVERIFY(press(w->container, Qt::Key_Tab));
        QVERIFY(w->stash_zone->is_expanded());
        // Shift+Tab arrives as Key_Backtab, so the toggle has to know both keys. Sending it to the
        // zoom box shows that it works from a widget other than the canvas too.
        QVERIFY(press(w->zoom_box, Qt::Key_Backtab, Qt::ShiftModifier));
        QVERIFY(!w->stash_zone->is_expanded());
        QCOMPARE(QApplication::focusWidget(), w->container);   // Tab never moves the focus
    }

    void arrows_move_the_selection_data()
    {
        // Kept as int, with casts in the rows, because a streamed value must have exactly the type
        // of its column.
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<QStringList>("expected");
        // The rows start from A B C D with B selected. A single step takes B from index 1 to 0 or
        // 2, Ctrl takes it to 0 or 3.
        const Qt::KeyboardModifiers none, ctrl(Qt::ControlModifier), shift(Qt::ShiftModifier);
        QTest::newRow("right: one step forward") << int(Qt::Key_Right) << none << QStringList{"A", "C", "B", "D"};
        QTest::newRow("down: one step forward") << int(Qt::Key_Down) << none << QStringList{"A", "C", "B", "D"};
        QTest::newRow("left: one step back") << int(Qt::Key_Left) << none << QStringList{"B", "A", "C", "D"};
        QTest::newRow("shift makes no difference") << int(Qt::Key_Up) << shift << QStringList{"B", "A", "C", "D"};
        QTest::newRow("ctrl+right: to the end") << int(Qt::Key_Right) << ctrl << QStringList{"A", "C", "D", "B"};
        QTest::newRow("ctrl+up: to the start") << int(Qt::Key_Up) << ctrl << QStringList{"B", "A", "C", "D"};
    }
    void arrows_move_the_selection()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(QStringList, expected);
        open_window();
        select({1});
        QVERIFY(press(w->container, key, mods));
        QCOMPARE(order(), expected);
    }

    // The stash having the focus must not redirect the arrows. A goes from index 0 to 1 and then
    // to 2, which also shows that the selection travels with the card.
    void arrows_move_the_grid_selection_while_the_stash_has_the_focus()
    {
        open_window();
        select({0});
        w->stash_zone->container->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w->stash_zone->container);
        press(w->stash_zone->container, Qt::Key_Right);
        press(w->stash_zone->container, Qt::Key_Right);   // an auto-repeated press moves again
        QCOMPARE(order(), (QStringList{"B", "C", "A", "D"}));
    }

    void open_popup_menu_keeps_its_arrow_keys()
    {
        open_window();
        select({1});
        QMenu menu;
        menu.addAction("one");
        menu.addAction("two");
        // popup() returns at once, so the test can go on while the menu is open.
        menu.popup(w->mapToGlobal(QPoint(50, 50)));
        QTRY_VERIFY(QApplication::activePopupWidget());
        press(&menu, Qt::Key_Down);
        press(&menu, Qt::Key_Tab);
        // With B selected, a Down that got through would have given A C B D, and a Tab would have
        // opened the stash.
        QCOMPARE(order(), (QStringList{"A", "B", "C", "D"}));
        QVERIFY(!w->stash_zone->is_expanded());
        press(&menu, Qt::Key_Z, Qt::ControlModifier);   // undo still acts: nothing to undo but the add
        QCOMPARE(w->cards.size(), 0);
        menu.close();
    }

    // Keys that no widget took reach the window; sent to the focused canvas they travel up to it.
    void window_keys_reach_the_window_through_the_focused_canvas()
    {
        open_window();
        select({0, 2});
        w->_apply_color_to_selection("#ff0000");
        QCOMPARE(w->temp_colors.size(), 2);
        // Ctrl+C clears color tags here. Both tagged cards are still selected, hence the 2 in the
        // status text.
        QVERIFY(press(w->container, Qt::Key_C, Qt::ControlModifier));
        QVERIFY(w->temp_colors.isEmpty());
        QVERIFY(w->status_label->text().contains("Cleared colors from 2 cards"));
        QCOMPARE(w->undo_stack->undoText(), QString("Color Tag"));

        // Compared with the state before the key, so it does not matter whether the sidebar starts
        // out visible.
        const bool sidebar = w->sidebar->isVisible();
        press(w->container, Qt::Key_B);
        QCOMPARE(w->sidebar->isVisible(), !sidebar);

        press(w->container, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w->_selected_card_paths().size(), 4);
        press(w->container, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(w->_selected_card_paths().isEmpty());

        // Needs an entry on either side of the current one: plus goes to zoom + 1, two presses of
        // minus to zoom - 1, and the equals key, which acts like plus, returns to zoom.
        const int zoom = w->zoom_box->currentIndex();
        press(w->container, Qt::Key_Plus, Qt::NoModifier, "+");
        QCOMPARE(w->zoom_box->currentIndex(), zoom + 1);
        press(w->container, Qt::Key_Minus, Qt::NoModifier, "-");
        press(w->container, Qt::Key_Minus, Qt::NoModifier, "-");
        QCOMPARE(w->zoom_box->currentIndex(), zoom - 1);
        press(w->container, Qt::Key_Equal, Qt::NoModifier, "=");
        QCOMPARE(w->zoom_box->currentIndex(), zoom);

        // W sends B to the stash and leaves A C D, so index 0 below is A and Delete leaves C D.
        select({1});
        press(w->container, Qt::Key_W);
        QCOMPARE(order(), (QStringList{"A", "C", "D"}));
        QCOMPARE(w->stash_zone->_paths.size(), 1);
        select({0});
        press(w->container, Qt::Key_Delete);
        QCOMPARE(order(), (QStringList{"C", "D"}));
    }

    void window_keys_wait_while_a_note_is_typed()
    {
        open_window();
        // Gives Delete and W a card they could take, so four cards at the end mean that neither
        // acted.
        select({0});
        w->cards.at(1)->toggle_mode();
        QTRY_VERIFY(qobject_cast<QTextEdit *>(QApplication::focusWidget()));
        // Even a key sent to the window itself is left alone while the editor has the focus.
        press(w, Qt::Key_Delete);
        press(w, Qt::Key_W);
        QCOMPARE(w->cards.size(), 4);
    }

    void home_and_end_scroll_the_grid()
    {
        open_window(12);
        // 200 is the data of a zoom entry, not its index. At this size the grid must be taller
        // than the viewport, or there would be nothing to scroll.
        w->zoom_box->setCurrentIndex(w->zoom_box->findData(200));
        QScrollBar *bar = w->scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        press(w->container, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        press(w->container, Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
    }

    // Right after an import the grid's own keys work, as the window system delivers them.
    void page_down_scrolls_the_grid_right_after_an_import_data()
    {
        QTest::addColumn<bool>("by_button");
        QTest::newRow("import button") << true;
        QTest::newRow("Ctrl+O") << false;
    }
    void page_down_scrolls_the_grid_right_after_an_import()
    {
        QFETCH(bool, by_button);
        // Built by hand, since open_window() would add images directly and set the focus itself,
        // which is just what the import has to manage here.
        w = new Tolvane;
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->zoom_box->setCurrentIndex(w->zoom_box->findData(200));
        QStringList names;
        // Quoted, because the file dialog reads several files from its name field as "f0.png"
        // "f1.png" and so on.
        for (int i = 0; i < 24; ++i)
            names << QString("\"%1\"").arg(QFileInfo(testutils::make_image(dir->filePath(QString("f%1.png").arg(i)))).fileName());
        bool seen = false;
        // Importing blocks in the dialog's own event loop, so the code that fills in the dialog is
        // queued beforehand and runs inside that loop. seen records that it really met a file
        // dialog.
        QTimer::singleShot(100, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            dialog->setDirectory(dir->path());
            // fileNameEdit is an object name inside Qt's own dialog; a native one has no such
            // child.
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(names.join(' '));
            // accept() is protected in QFileDialog but public in QDialog. Being virtual, it still
            // runs the QFileDialog version.
            static_cast<QDialog *>(dialog)->accept();
        });
        // Found by its label, so a changed label has to be changed here too. A miss leaves null,
        // which the check after the loop catches.
        QPushButton *import_btn = nullptr;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == QString::fromUtf8("＋ Import"))
                import_btn = b;
        QVERIFY(import_btn);
        if (by_button)
            QTest::mouseClick(import_btn, Qt::LeftButton);
        else
            QTest::keyClick(w->windowHandle(), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(seen);
        QCOMPARE(w->cards.size(), 24);
        // The window manager gives the window back its activation when the dialog closes.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QScrollBar *bar = w->scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        // Goes to the window handle, so that Qt picks the receiver from the focus the import left
        // behind, with no help from the test.
        QTest::keyClick(w->windowHandle(), Qt::Key_PageDown);
        QVERIFY(bar->value() > 0);
    }

    // A toolbar button keeps the focus once its menu has closed; Page Up and Page Down still page the
    // grid, with no click into it first.
    void page_keys_scroll_the_grid_after_a_toolbar_menu()
    {
        open_window(24);
        w->zoom_box->setCurrentIndex(w->zoom_box->findData(200));
        QScrollBar *bar = w->scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(0);
        QPushButton *sort_btn = nullptr;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == QString::fromUtf8("⇅ Sort ▾"))
                sort_btn = b;
        QVERIFY(sort_btn);
        // The menu runs its own loop until Escape closes it.
        bool closed = false;
        // Repeats every 20 ms because the moment the menu opens is not known. It has to run before
        // the click, which does not return while the menu is open.
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&closed] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                QTest::keyClick(menu, Qt::Key_Escape);
                closed = true;
            }
        });
        closer.start(20);
        QTest::mouseClick(sort_btn, Qt::LeftButton);
        QTRY_VERIFY(closed);
        closer.stop();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // Makes sure the focus really is elsewhere; with the canvas focused the page keys would
        // prove nothing about the toolbar.
        QVERIFY(QApplication::focusWidget() != w->container);
        QTest::keyClick(w->windowHandle(), Qt::Key_PageDown);
        const int paged = bar->value();
        QVERIFY(paged > 0);
        // One page, cut off at the end of the range: a step of 500 with a maximum of 300 would
        // stop at 300. As the bar moved by no more than a page, one Page Up returns it to 0.
        QCOMPARE(paged, std::min(bar->pageStep(), bar->maximum()));
        QTest::keyClick(w->windowHandle(), Qt::Key_PageUp);
        QCOMPARE(bar->value(), 0);
    }

    void delete_with_the_stash_focused_and_nothing_selected_does_nothing()
    {
        open_window();
        select({0});
        w->_move_selected_to_stash();
        // A is in the stash now, so index 1 of B C D selects C in the grid.
        select({1});
        const int commands = w->undo_stack->count();
        w->stash_zone->container->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w->stash_zone->container);
        // The stash uses up the key even with nothing of its own selected. Were it passed on, the
        // window would remove the card selected in the grid.
        QVERIFY(press(w->stash_zone->container, Qt::Key_Delete));
        QCOMPARE(w->undo_stack->count(), commands);
        QCOMPARE(w->stash_zone->_paths.size(), 1);
        QCOMPARE(w->_selected_card_paths().size(), 1);
        QCOMPARE(w->cards.size(), 3);
    }

    void press_on_the_window_itself_leaves_the_stash()
    {
        open_window(1);
        w->stash_zone->set_active(true);
        // Sent to w itself, so no child widget at that point gets the press first. The stash was
        // made active above, so its header has to change style for the check to hold.
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(w->mapToGlobal(QPoint(2, 2))),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
        QCOMPARE(w->stash_zone->header->styleSheet(), ui_styles::STYLE_STASH_HEADER_INACTIVE);
    }
};

// Supplies the QApplication that widgets need and runs the private slots. The .moc include has to
// follow because a class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
