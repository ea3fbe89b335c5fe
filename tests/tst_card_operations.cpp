// The working window: toolbar assembly and the card operations as the user reaches them.
#include <QtTest>

#include <memory>

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QUndoStack>

#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_sidebar.h"
#include "ui_stash.h"

// Drives a real Tolvane window as a user would, through toolbar clicks, wheel and key events,
// menus and dialogs, and compares card order, selection, status text and undo history. Each test
// function and data row gets a fresh window from init() and loses it in cleanup(), while the
// generated images stay in one temporary folder for the whole run. Images are named by single
// letters, so order() and selection() reduce the grid to short strings such as "ACEBD". Dialogs
// and popups can hold their caller until they close, so the code that handles them is put on a
// single-shot timer before the call that opens them.
class CardOperationsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Declared after _dir and therefore destroyed before it, so a window still alive at the end
    // goes before the image files it refers to.
    std::unique_ptr<Tolvane> w;

    // Makes one 8 x 8 PNG per letter and returns the paths in letter order. The folder is glued on
    // as a plain prefix and must bring its own slash: images("AB", "shoot/") gives shoot/A.png and
    // shoot/B.png. A later case that asks for the same letters gets the same paths again.
    QStringList images(const QString &letters, const QString &folder = QString())
    {
        QStringList paths;
        for (const QChar c : letters)
            paths << testutils::make_image(_dir.filePath(folder + QString(c) + ".png"), 8, 8);
        return paths;
    }

    // Joins the base names in the order of w->cards. The result can be read back card by card
    // because the names used with it have one letter each.
    QString order() const
    {
        QString s;
        for (const ThumbnailCard *card : w->cards)
            s += QFileInfo(card->path).completeBaseName();
        return s;
    }

    QString selection() const
    {
        QString s;
        for (const ThumbnailCard *card : w->cards)
            if (card->_selected)
                s += QFileInfo(card->path).completeBaseName();
        return s;
    }

    // Sets the selected state on each card directly, without a mouse event, so no click position
    // is involved. A card is chosen when its base name occurs in the letters, and the others are
    // switched off in the same pass, so an empty string clears the selection.
    void select(const QString &letters)
    {
        for (ThumbnailCard *c : w->cards)
            c->set_selected(letters.contains(QFileInfo(c->path).completeBaseName()));
    }

    // Matches the whole text among the window's direct children, so "⇠" does not find "⇠|" and an
    // equal text inside the sidebar, the stash or a dialog does not count. Returns null when
    // nothing matches.
    QPushButton *toolbar_button(const QString &text) const
    {
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->parentWidget() == w.get() && b->text() == text)
                return b;
        return nullptr;
    }

    // Runs `inspect` on the popup menu that `open` shows, then closes it.
    template <class Open, class Inspect>
    static void with_popup(Open open, Inspect inspect)
    {
        // The check after open() comes at once, so it holds only if open() kept an event loop
        // running for the 50 ms the timer needs. A failed QVERIFY here leaves this helper alone;
        // the calling test goes on.
        bool seen = false;
        QTimer::singleShot(50, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (menu) {
                seen = true;
                // A failing comparison inside inspect returns from that lambda only, so the menu
                // is still closed and open() can come back.
                inspect(menu);
                menu->close();
            }
        });
        open();
        QVERIFY(seen);
    }

private slots:
    // Runs once, before init() makes the first window, so the configuration folder is in place by
    // the time a window is constructed.
    void initTestCase()
    {
        testutils::isolated_config();
        QVERIFY(_dir.isValid());
    }

    void init()
    {
        // The wait for exposure matters because isVisible() is true only once the parents are
        // shown too. If it fails, Qt Test skips the test function but still runs cleanup().
        w = std::make_unique<Tolvane>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The modifiers of the last input event count as held; start each case with none.
        QTest::mouseClick(w->count_label, Qt::LeftButton, Qt::NoModifier);
    }

    // Destroys the window after each case, failed ones included. Leaving that to the assignment in
    // init() would construct the next window while the old one still lived.
    void cleanup() { w.reset(); }

    // --- assembly ---------------------------------------------------------------------------------------

    void toolbar_buttons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::newRow("import") << QString::fromUtf8("＋ Import")
                                << "Import images\nSummary file in the same folder is applied automatically\nCtrl+O";
        QTest::newRow("remove") << QString::fromUtf8("✕ Remove") << "Remove selected image(s) from the sequence\nDel";
        QTest::newRow("export") << QString::fromUtf8("↓ Export ▾") << "Export images or contact sheet";
        QTest::newRow("sort") << QString::fromUtf8("⇅ Sort ▾") << "Sort images by name or date";
        QTest::newRow("undo") << QString::fromUtf8("↺") << "Undo\nCtrl+Z";
        QTest::newRow("redo") << QString::fromUtf8("↻") << "Redo\nCtrl+Y";
        QTest::newRow("to start") << QString::fromUtf8("⇠|") << QString::fromUtf8("Move selection to start\nCtrl+←");
        QTest::newRow("left") << QString::fromUtf8("⇠")
                              << QString::fromUtf8("Move selection one step left\n← / Ctrl+← to move to start");
        QTest::newRow("right") << QString::fromUtf8("⇢")
                               << QString::fromUtf8("Move selection one step right\n→ / Ctrl+→ to move to end");
        QTest::newRow("to end") << QString::fromUtf8("|⇢") << QString::fromUtf8("Move selection to end\nCtrl+→");
        QTest::newRow("settings") << QString::fromUtf8("⚙") << "Settings";
        QTest::newRow("about") << QString::fromUtf8("ℹ") << "About Tolvane";
    }
    // The row's text is the lookup key and the tip is compared whole, line break and shortcut
    // included, so a change to either needs the table changed with it. The height is checked as a
    // lower bound, which leaves room for fonts and styles that make a button taller.
    void toolbar_buttons()
    {
        QFETCH(QString, text);
        QFETCH(QString, tip);
        QPushButton *button = toolbar_button(text);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), tip);
        QVERIFY(button->isVisible());
        QVERIFY(button->height() >= 32);
    }

    // Describes a window without cards. The window is new but already exposed, so the visibility
    // checks speak of the widgets themselves and not of a parent that has yet to be shown.
    void first_start_state()
    {
        QCOMPARE(w->zoom_box->count(), 8);
        QStringList items;
        for (int i = 0; i < w->zoom_box->count(); ++i)
            items << w->zoom_box->itemText(i);
        QCOMPARE(items.join(' '), QString("25% 50% 75% 100% 125% 150% 175% 200%"));
        // The entry's data holds the percentage as a plain number, and other code finds an entry
        // by that data instead of by its text or position.
        QCOMPARE(w->zoom_box->currentData().toInt(), 100);
        QCOMPARE(w->zoom_box->toolTip(), QString("Zoom\nCtrl+Scroll"));
        QCOMPARE(w->count_label->text(), QString("0 images"));
        QVERIFY(!w->progress_bar->isVisible());
        QVERIFY(!w->cancel_btn->isVisible());
        QCOMPARE(w->cancel_btn->text(), QString::fromUtf8("✕ Cancel"));
        QVERIFY(w->status_label->isVisible());
        QVERIFY(!w->sidebar->isVisible());
        QCOMPARE(w->sidebar_toggle->text(), QString::fromUtf8("›"));
        QCOMPARE(w->sidebar_toggle->size(), QSize(16, 30));
        QVERIFY(!w->stash_zone->is_expanded());
        QCOMPARE(w->stash_zone->height(), 28);
        QVERIFY(w->empty_state->isVisible());
        // The placeholder covers the whole viewport. The mouse attribute checked next lets clicks
        // pass through it to what lies underneath; without it the empty grid could not be clicked.
        QCOMPARE(w->empty_state->size(), w->scroll->viewport()->size());
        QVERIFY(w->empty_state->testAttribute(Qt::WA_TransparentForMouseEvents));
        // QCOMPARE wants both sides of one type, so the member pointers are cast to the base types
        // that widget() and layout() return.
        QCOMPARE(w->scroll->widget(), static_cast<QWidget *>(w->container));
        QCOMPARE(w->container->layout(), static_cast<QLayout *>(w->flow_layout));
        QCOMPARE(w->flow_layout->contentsMargins(), QMargins(10, 10, 10, 10));
        QCOMPARE(w->layout()->contentsMargins(), QMargins(10, 8, 10, 0));
        // Under the grid: the timeline strip (hidden at first), then the stash.
        QCOMPARE(w->workspace_layout->itemAt(1)->widget()->objectName(), QStringLiteral("timeline_strip"));
        // isHidden() asks whether the strip itself was hidden, whereas isVisible() would also be
        // false because of a hidden parent.
        QVERIFY(w->workspace_layout->itemAt(1)->widget()->isHidden());
        QCOMPARE(w->workspace_layout->itemAt(2)->widget(), static_cast<QWidget *>(w->stash_zone));
        QCOMPARE(w->status_container->spacing(), 10);
    }

    // Two halves: a burst of scrolling on an idle timer gives one pass, and scrolling while the
    // timer already runs leaves that run as it was.
    void scroll_throttle_does_not_restart_a_running_timer()
    {
        w->_add_images_bulk(images("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        w->resize(500, 400);
        // The scroll range must exceed 40, the highest value set below. Past the maximum the bar
        // would clamp the value, and steps that change nothing emit no signal.
        QTRY_VERIFY(w->scroll->verticalScrollBar()->maximum() > 40);
        // No rebuild pending from the resize either: it would start a pass of its own.
        QTRY_VERIFY(!w->_resize_timer->isActive() && !w->_lazy_timer->isActive());
        // A burst of scroll steps with the timer idle: one pass, 30 ms after the first step.
        QSignalSpy passes(w->_lazy_timer, &QTimer::timeout);
        // Eight steps, 5 to 40, with no event processing between them, so the timer cannot fire
        // before the loop ends. The spy then counts a single timeout for all eight.
        for (int value = 5; value <= 40; value += 5)
            w->scroll->verticalScrollBar()->setValue(value);
        QVERIFY(w->_lazy_timer->isActive());
        QCOMPARE(w->_lazy_timer->interval(), 30);
        QTRY_VERIFY(!w->_lazy_timer->isActive());
        QCOMPARE(passes.count(), 1);
        // The 80 ms start after a rebuild is neither restarted nor cut short by scrolling.
        w->_lazy_timer->start(80);
        w->scroll->verticalScrollBar()->setValue(0);
        QCOMPARE(w->_lazy_timer->interval(), 80);
    }

    // A wheel notch is 120 units in Qt. The first event is a full notch and steps from 100 to 125.
    // The next, of -60, is half a notch and changes nothing, but it is remembered: the second -60
    // completes -120 and brings the zoom back to 100.
    void ctrl_wheel_steps_the_zoom()
    {
        const QPoint at = w->scroll->viewport()->rect().center();
        const auto wheel = [&](int delta) {
            QWheelEvent event(at, w->scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            // sendEvent() delivers at once, so the zoom box can be read on the next line without
            // waiting.
            QApplication::sendEvent(w->scroll->viewport(), &event);
        };
        wheel(120);
        QCOMPARE(w->zoom_box->currentData().toInt(), 125);
        wheel(-60);
        QCOMPARE(w->zoom_box->currentData().toInt(), 125);
        wheel(-60);
        QCOMPARE(w->zoom_box->currentData().toInt(), 100);
    }

    // --- adding ---------------------------------------------------------------------------------------

    void already_present_images_are_reported_and_skipped()
    {
        // The first call adds A, and the second adds B and C and skips A, which makes two undo
        // steps. The third names A, B, C and A again: each mention counts, hence 4 skipped from
        // three files, and as nothing was added the history stays at two steps.
        const QStringList paths = images("ABC");
        w->_add_images_bulk(paths.mid(0, 1));
        w->_add_images_bulk(paths);
        QCOMPARE(order(), QString("ABC"));
        QCOMPARE(w->status_label->text(), QString::fromUtf8("⚠ 1 image already present, skipped"));
        w->_add_images_bulk(paths + paths.mid(0, 1));
        QCOMPARE(w->status_label->text(), QString::fromUtf8("⚠ 4 images already present, skipped"));
        QCOMPARE(w->undo_stack->count(), 2);
        QCOMPARE(w->count_label->text(), QString("3 images"));
        QCOMPARE(w->windowTitle(), QString::fromUtf8("Tolvane — 3 images"));
    }

    // When the call starts, A is not yet on the grid, so a check against the existing cards alone
    // would let its second mention through. Repeats have to be noticed within the batch as well.
    void a_path_named_twice_in_one_batch_gets_one_card()
    {
        const QStringList paths = images("AB");
        w->_add_images_bulk({paths.at(0), paths.at(1), paths.at(0)});
        QCOMPARE(order(), QString("AB"));
    }

    // A card depends on the path and not on whether the picture can be decoded: the text file and
    // the empty file named .png get cards too. The images are written as PNG whatever their suffix
    // says, so "  .jpg" is a PNG inside. Paths must come back unchanged, comma, line break and
    // leading spaces included.
    void odd_file_names_get_cards()
    {
        const QStringList names = {"a, b.png", "new\nline.png", QString::fromUtf8("Überschrift ✓.PNG"), "  .jpg"};
        QStringList paths;
        for (const QString &n : names)
            paths << testutils::make_image(_dir.filePath("odd/" + n), 8, 8, Qt::green, "PNG");
        paths << testutils::make_file(_dir.filePath("odd/broken.png"), "not an image");
        paths << testutils::make_file(_dir.filePath("odd/empty.png"), QByteArray());
        w->_add_images_bulk(paths);
        QCOMPARE(w->cards.size(), paths.size());
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(w->cards.at(i)->path, paths.at(i));
    }

    void import_dialog_applies_the_summary_beside_the_images()
    {
        const QStringList paths = images("AB", "shoot/");
        // The summary lies beside the images and is not picked in the dialog, so the note and the
        // colour checked at the end can only reach A.png by way of the folder.
        testutils::make_file(_dir.filePath("shoot/x_tolvane_data.txt"),
                             "TOLVANE_DATA\n===================================\n\nFILE: A.png\nCOLOR: #FF0000\n"
                             "NOTE: hello\n--------------------\n");
        bool seen = false;
        // Armed before _add_files_dialog(), which does not return while the modal dialog is open.
        // The flag tells a dialog that was handled from one that never appeared.
        QTimer::singleShot(100, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            QCOMPARE(dialog->windowTitle(), QString("Importieren"));
            QCOMPARE(dialog->nameFilters(),
                     QStringList({"Images & Summary (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff *.psd *.psb "
                                  "*.kra *.ora *.exr *.heic *.heif *.avif *.pdf *.txt)",
                                  "Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff *.psd *.psb *.kra *.ora "
                                  "*.exr *.heic *.heif *.avif *.pdf)",
                                  "Summary Files (*.txt)"}));
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
            dialog->setDirectory(_dir.filePath("shoot"));
            // The name belongs to the line edit inside Qt's own dialog widget. A native system
            // dialog has no such child, so this works only while the Qt dialog is the one in use.
            auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
            QVERIFY(edit);
            // Several files in one go are written as quoted names separated by a space, which is
            // how QFileDialog reads its name field. They are relative to the directory set above.
            edit->setText("\"A.png\" \"B.png\"");
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the cast still reaches the file dialog's own version, which checks the typed names.
            static_cast<QDialog *>(dialog)->accept();   // as the Open button does
        });
        w->_add_files_dialog();
        QVERIFY(seen);
        QCOMPARE(order(), QString("AB"));
        QCOMPARE(w->custom_notes.value(paths.at(0)), QString("hello"));
        QCOMPARE(w->temp_colors.value(paths.at(0)), QString("#FF0000"));
    }

    // --- selection ------------------------------------------------------------------------------------

    void click_selection_with_modifiers()
    {
        // Indices follow the letters, 0 for A to 4 for E. Shift selects from the last clicked card
        // to this one and replaces the selection, Ctrl adds the card, and both together add the
        // range. Every expectation builds on the clicks before it, so the order of the clicks
        // cannot be changed on its own.
        w->_add_images_bulk(images("ABCDE"));
        QTRY_VERIFY(w->cards.at(4)->isVisible());
        const auto click = [this](int i, Qt::KeyboardModifiers mods) {
            ThumbnailCard *c = w->cards.at(i);
            QTest::mouseClick(c, Qt::LeftButton, mods, QPoint(c->width() / 2, 3));
        };
        click(3, Qt::ShiftModifier);   // no anchor yet: only the card
        QCOMPARE(selection(), QString("D"));
        // The anchor is D, set by the previous click although that was a Shift click without a
        // start. The range from 1 to 3 gives BCD.
        click(1, Qt::ShiftModifier);
        QCOMPARE(selection(), QString("BCD"));
        click(4, Qt::ControlModifier);
        QCOMPARE(selection(), QString("BCDE"));
        click(0, Qt::NoModifier);
        QCOMPARE(selection(), QString("A"));
        click(2, Qt::ControlModifier | Qt::ShiftModifier);   // adds A..C to the selection
        QCOMPARE(selection(), QString("ABC"));
        // The anchor has moved to C with the previous click, so the range is 2 to 4. Had it stayed
        // at A, the result would be ABCDE.
        click(4, Qt::ShiftModifier);   // from the last clicked card
        QCOMPARE(selection(), QString("CDE"));
        QCOMPARE(w->count_label->text(), QString::fromUtf8("5 images · 3 selected"));
        QVERIFY(w->container->hasFocus());
    }

    void select_all_none_and_by_colour()
    {
        const QStringList paths = images("ABCD");
        w->_add_images_bulk(paths);
        w->_select_all();
        QCOMPARE(selection(), QString("ABCD"));
        // Set by hand to show that _deselect_all() forgets the anchor as well. Otherwise the next
        // Shift click would stretch from a card that is no longer selected.
        w->_last_clicked = 2;
        w->_deselect_all();
        QCOMPARE(selection(), QString());
        QVERIFY(!w->_last_clicked);

        w->temp_colors.insert(paths.at(0), "#FF0000");
        w->temp_colors.insert(paths.at(2), "#ff0000");
        w->temp_colors.insert(paths.at(3), "#FF0000");
        // B carries no tag, so its absence from the next result shows that selecting by colour
        // replaces the selection and does not add to it.
        select("B");
        w->_select_by_color("#ff0000");
        QCOMPARE(selection(), QString("C"));   // the other spelling is another tag
        w->_select_by_color("#FF0000");
        QCOMPARE(selection(), QString("AD"));
    }

    // --- moves ----------------------------------------------------------------------------------------

    void one_step_and_absolute_moves_push_only_changes()
    {
        w->_add_images_bulk(images("ABCDE"));
        const int base = w->undo_stack->count();
        // Selected cards with a gap between them are gathered into one block by a step. From
        // ABCDE, moving B and D right puts the block after E, the card that followed D, which
        // gives ACEBD and not ACBED. Moving left puts it before A, which gives BDACE.
        select("BD");
        w->_move_selected(1);
        QCOMPARE(order(), QString("ACEBD"));
        QCOMPARE(w->undo_stack->undoText(), QString("Move"));
        w->undo_stack->undo();
        w->_move_selected(-1);
        QCOMPARE(order(), QString("BDACE"));
        // Each card stores its own position, which has to agree with its place in the list after a
        // move.
        for (int i = 0; i < w->cards.size(); ++i)
            QCOMPARE(w->cards.at(i)->index, i);

        // Already at the start, or the last card selected for a right step: nothing is pushed.
        const int count = w->undo_stack->count();
        w->_move_selection_absolute("start");
        // The order is now BDACE, so B stands first and E last. E cannot go further right, and
        // that stops the whole step, B included.
        select("BE");
        w->_move_selected(1);
        QCOMPARE(w->undo_stack->count(), count);
        QCOMPARE(order(), QString("BDACE"));
        w->_move_selection_absolute("end");
        QCOMPARE(order(), QString("DACBE"));
        w->_deselect_all();
        w->_move_selected(1);
        w->_move_selection_absolute("end");
        // Of the calls since count was taken, only the move of B and E to the end changed the
        // order, so the history grew by exactly one.
        QCOMPARE(w->undo_stack->count(), count + 1);
        QVERIFY(w->undo_stack->count() > base);
    }

    void toolbar_steps_and_their_delayed_refresh()
    {
        w->_add_images_bulk(images("ABC"));
        select("A");
        QTest::mouseClick(toolbar_button(QString::fromUtf8("⇢")), Qt::LeftButton);
        QCOMPARE(order(), QString("BAC"));
        // The same button with Ctrl held goes to the end instead of one step. From BAC a plain
        // step would give BCA as well, since A has one card after it.
        QTest::mouseClick(toolbar_button(QString::fromUtf8("⇢")), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(order(), QString("BCA"));
        QTest::mouseClick(toolbar_button(QString::fromUtf8("⇠|")), Qt::LeftButton);
        QCOMPARE(order(), QString("ABC"));
        QTest::mouseClick(toolbar_button(QString::fromUtf8("↺")), Qt::LeftButton);
        QCOMPARE(order(), QString("BCA"));
        QTest::mouseClick(toolbar_button(QString::fromUtf8("↻")), Qt::LeftButton);
        QCOMPARE(order(), QString("ABC"));
        // The refresh 150 ms later brings the counter up to date.
        w->count_label->clear();
        QTRY_COMPARE(w->count_label->text(), QString::fromUtf8("3 images · 1 selected"));
    }

    // --- removal, stash, colours ---------------------------------------------------------------------

    void remove_button_and_move_to_stash()
    {
        const QStringList paths = images("ABCD");
        w->_add_images_bulk(paths);
        // Nothing is selected yet, so both calls must leave the history at the single step of the
        // import.
        w->_remove_selected();
        w->_move_selected_to_stash();
        QCOMPARE(w->undo_stack->count(), 1);
        select("B");
        QTest::mouseClick(toolbar_button(QString::fromUtf8("✕ Remove")), Qt::LeftButton);
        QCOMPARE(order(), QString("ACD"));
        // A removed card's file must leave the watcher too, or changes to it would still be
        // reported for a card that is gone.
        QVERIFY(!w->_watcher->files().contains(paths.at(1)));
        select("C");
        w->_move_selected_to_stash();
        QCOMPARE(order(), QString("AD"));
        QCOMPARE(w->stash_zone->_paths, QStringList({paths.at(2)}));
        QCOMPARE(w->undo_stack->undoText(), QString("Move to Stash"));
    }

    void colours_apply_and_clear()
    {
        const QStringList paths = images("ABC");
        w->_add_images_bulk(paths);
        // Neither card has a colour yet, so clearing writes no message and pushes no undo step.
        select("AB");
        w->_clear_selected_colors();
        QCOMPARE(w->status_label->text(), QString());
        QCOMPARE(w->undo_stack->count(), 1);

        w->_apply_color_to_selection("#3498DB");
        QCOMPARE(w->temp_colors.value(paths.at(0)), QString("#3498DB"));
        QCOMPARE(w->temp_colors.value(paths.at(1)), QString("#3498DB"));
        // Only B has a tag here, C has none, so the message counts 1 card and not the 2 selected.
        // A keeps its colour because it is not in the selection.
        select("BC");
        w->_clear_selected_colors();
        QCOMPARE(w->status_label->text(), QString::fromUtf8("✓ Cleared colors from 1 cards"));
        QVERIFY(!w->temp_colors.contains(paths.at(1)));
        QVERIFY(w->temp_colors.contains(paths.at(0)));
        w->undo_stack->undo();
        QCOMPARE(w->temp_colors.value(paths.at(1)), QString("#3498DB"));
    }

    // --- sorting --------------------------------------------------------------------------------------

    void sort_by_name_keeps_equal_names_in_order()
    {
        // Names are compared without regard to case, so both a.png files come before B.png.
        // Between the two, a2 was imported first and stays first.
        const QString b = testutils::make_image(_dir.filePath("s/B.png"), 8, 8);
        const QString a = testutils::make_image(_dir.filePath("s/a.png"), 8, 8);
        const QString c = testutils::make_image(_dir.filePath("s/C.png"), 8, 8);
        const QString a2 = testutils::make_image(_dir.filePath("t/a.png"), 8, 8);
        w->_add_images_bulk({b, a2, c, a});
        w->_sort_by("name_asc");
        QCOMPARE(w->_card_paths(), QStringList({a2, a, b, c}));
        QCOMPARE(w->undo_stack->undoText(), QString::fromUtf8("Sort A→Z"));
        const int count = w->undo_stack->count();
        // Already in that order: the history stays as it is.
        w->_sort_by("name_asc");
        w->_sort_by("no_such_mode");
        QCOMPARE(w->undo_stack->count(), count);
        w->_sort_by("name_desc");
        // Descending is a sort of its own and not the ascending list reversed: a2 still stands
        // before a, where a reversal would give c, b, a, a2.
        QCOMPARE(w->_card_paths(), QStringList({c, b, a2, a}));
        // Two undos lead back to the import order, one for each sort that changed something. The
        // repeated sort and the unknown mode left no step between them.
        w->undo_stack->undo();
        w->undo_stack->undo();
        QCOMPARE(w->_card_paths(), QStringList({b, a2, c, a}));
    }

    void natural_sort_is_undoable()
    {
        QStringList paths;
        // Compared character by character, shot10 would come before shot2. The natural sort reads
        // the digits as numbers and gives 1, 2, 10. The import order is already 10, 2, 1, so the
        // descending sort lands on it again.
        for (const char *name : {"shot10.png", "shot2.png", "shot1.png"})
            paths << testutils::make_image(_dir.filePath(QString("n/") + name), 8, 8);
        w->_add_images_bulk(paths);
        w->_sort_by("name_natural_asc");
        QCOMPARE(w->_card_paths(), QStringList({paths[2], paths[1], paths[0]}));
        QCOMPARE(w->undo_stack->undoText(), QString::fromUtf8("Sort natural A→Z"));
        const int count = w->undo_stack->count();
        w->_sort_by("name_natural_asc");
        QCOMPARE(w->undo_stack->count(), count);
        w->_sort_by("name_natural_desc");
        QCOMPARE(w->_card_paths(), paths);
        w->undo_stack->undo();
        w->undo_stack->undo();
        QCOMPARE(w->_card_paths(), paths);
        w->undo_stack->redo();
        QCOMPARE(w->_card_paths(), QStringList({paths[2], paths[1], paths[0]}));
    }

    void sort_by_date()
    {
        const QStringList paths = images("ABC");
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        // Milliseconds added to one base time: B is oldest at 100, then C at 200 and A at 300,
        // hence BCA. The steps are a tenth of a second, so the sort has to compare finer than
        // whole seconds.
        const QList<int> offsets = {300, 100, 200};
        for (int i = 0; i < 3; ++i) {
            QFile f(paths.at(i));
            // setFileTime() needs an open file. ReadWrite keeps the content, whereas WriteOnly
            // alone would truncate the image.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(base.addMSecs(offsets.at(i)), QFileDevice::FileModificationTime));
        }
        w->_add_images_bulk(paths);
        w->_sort_by("date_asc");
        QCOMPARE(order(), QString("BCA"));
        w->_sort_by("date_desc");
        QCOMPARE(order(), QString("ACB"));
        QCOMPARE(w->undo_stack->undoText(), QString("Sort newest"));
        w->_sort_by("reverse");
        QCOMPARE(order(), QString("BCA"));
    }

    void sort_menu_entries_and_place()
    {
        w->_add_images_bulk(images("CAB"));
        // Without a button that asked for it, no menu.
        w->_show_sort_menu();
        QPushButton *button = toolbar_button(QString::fromUtf8("⇅ Sort ▾"));
        with_popup([&] { QTest::mouseClick(button, Qt::LeftButton); },
                   [&](QMenu *menu) {
                       QStringList texts;
                       for (QAction *a : menu->actions())
                           texts << (a->isSeparator() ? QString("-") : a->text());
                       // The entries above the natural sorts, then those two after a separator.
                       QCOMPARE(texts.mid(0, 15), QStringList({QString::fromUtf8("☑ Select All\tCtrl+A"),
                                                    QString::fromUtf8("☐ Deselect All\tCtrl+D"), "-",
                                                    QString::fromUtf8("🔤 Sort A → Z"), QString::fromUtf8("🔤 Sort Z → A"),
                                                    "-", QString::fromUtf8("🕒 Oldest First"),
                                                    QString::fromUtf8("🕓 Newest First"), "-",
                                                    QString::fromUtf8("🔄 Reverse Order"), "-",
                                                    QString::fromUtf8("🎯 Focus selected\tF"), "-",
                                                    QString::fromUtf8("↓ Move to Stash\tW"),
                                                    QString::fromUtf8("🔍 Lightbox\tSpace")}));
                       QCOMPARE(texts.mid(15), QStringList({"-", QString::fromUtf8("🔢 Name (natural) A→Z"),
                                                            QString::fromUtf8("🔢 Name (natural) Z→A")}));
                       // The menu's top left corner meets the button's bottom left corner, in
                       // screen coordinates.
                       QCOMPARE(menu->pos(), button->mapToGlobal(QPoint(0, button->height())));
                       QVERIFY(!menu->styleSheet().isEmpty());
                   });
        // An entry runs its operation.
        QTimer::singleShot(50, [] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                // Position 3 is "Sort A → Z": the two selection entries and a separator come
                // before it, and separators count as actions. Inserting an entry above it shifts
                // this index.
                menu->actions().at(3)->trigger();
                menu->close();
            }
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(order(), QString("ABC"));
    }

    // --- focus and viewing ----------------------------------------------------------------------------

    void scroll_to_the_first_selected_card()
    {
        w->resize(800, 750);
        w->_add_images_bulk(images("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        QTRY_VERIFY(w->scroll->verticalScrollBar()->maximum() > 0);
        // Let the resize's debounced rebuild place the cards first.
        QTRY_VERIFY(!w->_resize_timer->isActive() && !w->_lazy_timer->isActive());
        QTest::qWait(50);
        // With nothing selected the view stays at the top.
        w->_scroll_to_selected();
        QCOMPARE(w->scroll->verticalScrollBar()->value(), 0);
        select("XZ");
        w->_scroll_to_selected();
        // X has index 23 and Z 25, and the view must go to the first of the two in grid order.
        ThumbnailCard *x = w->cards.at(23);
        // y() is measured in the scrolled container, so the bar's value is taken off to get the
        // position in the viewport. The card has to be visible as a whole, from its top edge to
        // its bottom edge.
        const int top = x->y() - w->scroll->verticalScrollBar()->value();
        QVERIFY2(top >= 0 && top + x->height() <= w->scroll->viewport()->height(),
                 qPrintable(QString("card %1..%2, viewport %3").arg(top).arg(top + x->height())
                                .arg(w->scroll->viewport()->height())));
    }

    void lightbox_starts_at_the_first_selected_card_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("start");
        QTest::newRow("no selection starts at the first card") << "" << 0;
        QTest::newRow("first selected") << "CD" << 2;
    }
    void lightbox_starts_at_the_first_selected_card()
    {
        QFETCH(QString, selected);
        QFETCH(int, start);
        w->_open_lightbox();   // no cards: nothing opens
        w->_add_images_bulk(images("ABCD"));
        select(selected);
        // Stays at -1 when no lightbox comes up, which matches neither row of the table.
        int index = -1;
        QRect geometry;
        QTimer::singleShot(100, [&] {
            if (auto *lightbox = qobject_cast<Lightbox *>(QApplication::activeModalWidget())) {
                // Index and geometry are copied while the lightbox is open, because after close()
                // and the return of _open_lightbox() it may no longer exist.
                index = lightbox->index;
                geometry = lightbox->geometry();
                lightbox->close();
            }
        });
        w->_open_lightbox();
        QCOMPARE(index, start);
        QCOMPARE(geometry.size(), w->size());
    }

    void space_opens_the_lightbox_even_from_the_stash()
    {
        w->_add_images_bulk(images("AB"));
        w->stash_zone->toggle();
        w->stash_zone->container->setFocus();
        // The key is sent only once the stash reports the focus; before that the case would not
        // show what it is about.
        QTRY_VERIFY(w->stash_zone->_has_focus());
        bool opened = false;
        QTimer::singleShot(100, [&] {
            if (auto *lightbox = qobject_cast<Lightbox *>(QApplication::activeModalWidget())) {
                opened = true;
                lightbox->close();
            }
        });
        // Sent to the stash's container and not to the grid. The timer above closes the lightbox,
        // so that a modal one lets this call return.
        QTest::keyClick(w->stash_zone->container, Qt::Key_Space);
        QVERIFY(opened);
    }
};

// Supplies main() with a GUI application. The moc output is included below because the Q_OBJECT
// class is defined in this .cpp and not in a header.
QTEST_MAIN(CardOperationsTest)
#include "tst_card_operations.moc"
