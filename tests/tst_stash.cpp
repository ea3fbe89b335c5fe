// The stash: its strip and header, the click, lasso and key selection, drags out of it and drops into
// it, the undoable changes it pushes, and its thumbnails.
#include <QtTest>

#include <memory>

#include <QDrag>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QUndoStack>

#include "commands.h"
#include "drag_payload.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_stash.h"
#include "ui_styles.h"

using testutils::flush_deferred_deletes;

// Drives the stash of a real, shown Tolvane window with synthetic mouse, key, wheel and drag
// events and checks the outcome in the stash, the grid and the undo stack. Orders and selections
// are compared as strings of letters: images() turns letters into files, and letters() turns paths
// back. The window is built before and destroyed after each test and each data row, so no
// selection, focus or undo history carries over, while the image directory lasts for the whole
// run. Tests that aim at card positions call settle() after adding cards, since clicks, lassos and
// drops depend on laid-out geometry.
class StashTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Rebuilt by init() for every test and data row, so a card or zone pointer taken from it is
    // valid at most until cleanup().
    std::unique_ptr<Tolvane> w;

    // Looked up through w on each call rather than stored, so it refers to the window of the
    // current test.
    StashZone *zone() const { return w->stash_zone; }

    // Image paths named by letters ("ABC" gives A.png, B.png, C.png in the sandbox).
    QStringList images(const QString &letters)
    {
        // A letter used again in a later test writes the same path in the shared directory, so
        // tests must not rely on what an earlier one left there.
        QStringList paths;
        for (const QChar c : letters)
            paths << testutils::make_image(_dir.filePath(QString(c) + ".png"), 16, 12);
        return paths;
    }

    // Joins base names without a separator. One-letter names therefore read as an order, "ACB",
    // while longer names run together: broken.png and fine.png give "brokenfine".
    static QString letters(const QStringList &paths)
    {
        QString s;
        for (const QString &path : paths)
            s += QFileInfo(path).completeBaseName();
        return s;
    }

    // Reads the zone's list of paths, whereas card() searches its card widgets, so tests that use
    // both touch the data and the display.
    QString stash_order() const { return letters(zone()->_paths); }

    QString grid_order() const
    {
        QString s;
        for (const ThumbnailCard *card : w->cards)
            s += QFileInfo(card->path).completeBaseName();
        return s;
    }

    QString stash_selection() const { return letters(zone()->_selected_paths()); }

    // Returns the first card whose base name matches, or null if there is none. Callers
    // dereference the result at once, so ask only for a letter that is in the stash at that
    // moment, and ask again after a card may have been removed.
    StashCard *card(const QString &letter) const
    {
        for (StashCard *c : zone()->_cards)
            if (QFileInfo(c->path).completeBaseName() == letter)
                return c;
        return nullptr;
    }

    // Lays the strip out so that cards have their real geometry.
    void settle()
    {
        // Resizes the container to its contents first, then delivers the layout requests still
        // waiting for any object. Without this step positions computed from card geometry could be
        // those from before the cards were added.
        zone()->container->adjustSize();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // A point of the strip's container right of the last card, where no card lies.
    QPoint empty_strip_point() const
    {
        // Three pixels in from the right edge at half height, computed on each call because the
        // container's width changes with the number of cards.
        const StashContainer *c = zone()->container;
        return QPoint(c->width() - 3, c->height() / 2);
    }

    // Starts a drag from a stash card with real mouse events and returns the drag it made, or none.
    // On the offscreen platform QDrag::exec returns at once; the drag stays until the next event loop.
    QDrag *drag_card(StashCard *c, int distance)
    {
        // The travel is purely horizontal, so its length equals the distance given: 20 leads from
        // (20, 20) to (40, 20), still inside a card 92 pixels wide. The drag is found as a child
        // of the card, and its data has to be read before the event loop runs again.
        const QPoint from(20, 20);
        QTest::mousePress(c, Qt::LeftButton, {}, from);
        QTest::mouseMove(c, from + QPoint(distance, 0));
        QTest::mouseRelease(c, Qt::LeftButton, {}, from + QPoint(distance, 0));
        return c->findChild<QDrag *>();
    }

    // Sends a drag's enter, move and drop to a widget; returns whether the drop was accepted.
    static bool drop_on(QWidget *target, QMimeData *mime, const QPoint &pos)
    {
        // The enter must come first: Qt passes the move and the drop on only to a widget that
        // accepted the enter. A refused enter therefore ends the sequence with false, and
        // otherwise the drop alone decides the result.
        QDragEnterEvent enter(pos, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(pos, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(pos), Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

private slots:
    void initTestCase()
    {
        // Has to run before init() creates the first window, so that the configuration is in place
        // when the window starts up.
        testutils::isolated_config();
        QVERIFY(_dir.isValid());
    }

    void init()
    {
        // Waiting until the window is active matters for the focus tests, because hasFocus() is
        // true only for a widget in the active window. If either wait fails here, the test itself
        // is not run.
        w = std::make_unique<Tolvane>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    void cleanup()
    {
        // The window goes first and the deferred deletes are flushed after it, so that objects
        // handed to deleteLater() do not live on into the next test.
        w.reset();
        flush_deferred_deletes();
    }

    // --- arithmetic ---------------------------------------------------------------------------------

    void new_paths_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("added");
        // Each letter stands for one path. In the second row "BCA" arrives at a stash holding
        // "AB": B and A are known already, which leaves "C". The last row shows that new paths
        // keep their arrival order and are not sorted.
        QTest::newRow("repeat within the list") << "" << "ABAB" << "AB";
        QTest::newRow("already stashed") << "AB" << "BCA" << "C";
        QTest::newRow("nothing new") << "ABC" << "CBA" << "";
        QTest::newRow("order of arrival") << "" << "CAB" << "CAB";
    }

    void new_paths()
    {
        QFETCH(QString, existing);
        QFETCH(QString, incoming);
        QFETCH(QString, added);
        // Splits by character, so an empty string gives an empty list. QString::split would give a
        // list holding one empty string, which would count as a path.
        const auto split = [](const QString &s) {
            QStringList out;
            for (const QChar c : s)
                out << QString(c);
            return out;
        };
        QCOMPARE(stash_new_paths(split(existing), split(incoming)).join(QString()), added);
    }

    void header_text_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("text");
        // The arrow depends only on the expanded state, and the selected part appears only for a
        // count above zero, in the collapsed header too.
        QTest::newRow("collapsed empty") << false << 0 << 0 << QStringLiteral("▲  Stash  (0)");
        QTest::newRow("expanded empty") << true << 0 << 0 << QStringLiteral("▼  Stash  (0)");
        QTest::newRow("with a selection") << true << 3 << 2 << QStringLiteral("▼  Stash  (3  ·  2 selected)");
        QTest::newRow("collapsed with a selection") << false << 1 << 1 << QStringLiteral("▲  Stash  (1  ·  1 selected)");
    }

    void header_text()
    {
        QFETCH(bool, expanded);
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(QString, text);
        QCOMPARE(stash_header_text(expanded, count, selected), text);
    }

    void drag_picture_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("layers");
        // The side is 64 plus 3 for each layer below the top one, and the layers stop at four:
        // three cards give 64 + 2 × 3 = 70, while four and seven cards both give 64 + 3 × 3 = 73.
        QTest::newRow("one card") << 1 << 64 << 1;
        QTest::newRow("two cards") << 2 << 67 << 2;
        QTest::newRow("three cards") << 3 << 70 << 3;
        QTest::newRow("four cards") << 4 << 73 << 4;
        QTest::newRow("seven cards") << 7 << 73 << 4;
    }

    void drag_picture()
    {
        QFETCH(int, count);
        QFETCH(int, side);
        QFETCH(int, layers);
        QPixmap source(80, 80);
        source.fill(Qt::red);
        const QImage img = stash_drag_pixmap(source, count).toImage();
        QCOMPARE(img.size(), QSize(side, side));
        // The opaque copy lies on top at the top-left corner.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 255);
        // Along the diagonal, each region outside the top copy is covered by one half-opaque copy more
        // than the one beyond it: one alpha level per layer, the top copy's included.
        QSet<int> alphas;
        // With three cards the pixels 0 to 63 are opaque, 64 to 66 lie under two half-opaque
        // copies (alpha about 191) and 67 to 69 under one (about 128). That makes three distinct
        // values for three layers.
        for (int i = 0; i < side; ++i)
            alphas.insert(qAlpha(img.pixel(i, i)));
        QCOMPARE(int(alphas.size()), layers);
        // With a single layer the far corner belongs to the opaque copy, so the half-opaque check
        // applies from two layers on. The tolerance of 1 allows for rounding of the opacity.
        if (layers > 1)
            QVERIFY(qAbs(qAlpha(img.pixel(side - 1, side - 1)) - 128) <= 1);
    }

    // A card can be dragged before its thumbnail has loaded. The picture then keeps the size its
    // count calls for, 70 for three cards, and is merely see-through.
    void drag_picture_without_a_thumbnail_is_transparent()
    {
        const QImage img = stash_drag_pixmap(QPixmap(), 3).toImage();
        QCOMPARE(img.size(), QSize(70, 70));
        QCOMPARE(qAlpha(img.pixel(35, 35)), 0);
    }

    // --- zone and header ----------------------------------------------------------------------------

    void collapsed_header_and_expanded_strip()
    {
        // Default settings: the stash starts collapsed.
        QVERIFY(!zone()->is_expanded());
        // Polled instead of compared once, because the height may need the event loop to run
        // before it settles. The same goes for the expanded height of 152.
        QTRY_COMPARE(zone()->height(), 28);
        QCOMPARE(zone()->toggle_btn->text(), QStringLiteral("▲  Stash  (0)"));
        QCOMPARE(zone()->toggle_btn->toolTip(), QStringLiteral("Toggle stash\nTab"));
        QVERIFY(!zone()->scroll->isVisible());

        QTest::mouseClick(zone()->toggle_btn, Qt::LeftButton);
        QVERIFY(zone()->is_expanded());
        QTRY_COMPARE(zone()->height(), 152);
        QCOMPARE(zone()->toggle_btn->text(), QStringLiteral("▼  Stash  (0)"));
        QVERIFY(zone()->empty_hint->isVisible());
        QCOMPARE(zone()->empty_hint->text(), QStringLiteral("Drop images here  ·  double-click to return"));

        // The hint is tied to the stash being empty, so the first card hides it at once, without
        // waiting for the event loop.
        zone()->add_paths(images("A"));
        QVERIFY(!zone()->empty_hint->isVisible());
        QCOMPARE(card("A")->size(), QSize(92, 90));
    }

    void add_paths_adds_each_path_once_and_always_expands()
    {
        const QStringList abc = images("ABC");
        // The colour is set before the card exists, so the card has to pick it up while it is
        // being added.
        w->temp_colors[abc[1]] = QStringLiteral("#E74C3C");
        zone()->add_paths({abc[0], abc[1], abc[0], abc[1]});
        QCOMPARE(stash_order(), QString("AB"));
        QVERIFY(zone()->is_expanded());
        // isVisibleTo() asks whether the bar would show if its card did, so the answer does not
        // depend on whether the card itself is on screen yet.
        QVERIFY(card("B")->color_bar->isVisibleTo(card("B")));
        QCOMPARE(card("B")->color_bar->styleSheet(), QStringLiteral("background-color: #E74C3C; border: none;"));
        QVERIFY(!card("A")->color_bar->isVisibleTo(card("A")));

        // Collapses the stash again, so that the next call has nothing to add and still must
        // expand it.
        zone()->toggle();
        zone()->add_paths({abc[1]});
        QCOMPARE(stash_order(), QString("AB"));
        QVERIFY(zone()->is_expanded());
        // Calling add_paths() directly leaves no undo step. Other tests rely on this to fill the
        // stash without changing the command count.
        QCOMPARE(w->undo_stack->count(), 0);
    }

    // A stash card names its file in its tool tip; a file gone from the disk gets the grid's missing look,
    // and the look goes once the file is found again.
    void cards_name_their_file_and_show_a_missing_one()
    {
        const QStringList ab = images("AB");
        zone()->add_paths(ab);
        QCOMPARE(card("A")->toolTip(), QStringLiteral("A.png"));
        QCOMPARE(card("B")->toolTip(), QStringLiteral("B.png"));

        const QString moved = _dir.filePath("elsewhere/B.png");
        QDir().mkpath(QFileInfo(moved).absolutePath());
        QVERIFY(QFile::rename(ab[1], moved));
        // The file was renamed behind the window's back, and the marks are brought up to date by
        // this call. Of the two stashed files only B is gone, hence 1.
        QCOMPARE(w->_update_missing_marks(), 1);
        QVERIFY(!card("A")->_missing);
        QVERIFY(card("B")->_missing);
        QCOMPARE(card("B")->img_label->text(), QStringLiteral("⚠\nFile missing"));
        QCOMPARE(card("B")->img_label->styleSheet(), ui_styles::STYLE_CARD_MISSING);
        QCOMPARE(card("B")->toolTip(), QStringLiteral("File missing:\n") + QDir::toNativeSeparators(ab[1]));

        // The new place has the same file name, which keeps card("B") working after the card's
        // path has changed. Text and tool tip are restored at once, while the thumbnail is loaded
        // anew and has to be waited for.
        QCOMPARE(w->_relink_missing_in(QFileInfo(moved).absolutePath()), 1);
        QVERIFY(!card("B")->_missing);
        QCOMPARE(card("B")->toolTip(), QStringLiteral("B.png"));
        QVERIFY(card("B")->img_label->text().isEmpty());
        QTRY_VERIFY(!card("B")->_pixmap().isNull());
    }

    void moving_into_a_collapsed_stash_expands_it_for_good()
    {
        w->_add_images_bulk(images("AB"));
        // Pushing a command onto a QUndoStack runs its redo() immediately and gives the stack
        // ownership. The undo below takes the path out of the stash again but leaves the stash
        // expanded.
        w->undo_stack->push(new MoveToStashCommand(*w, {w->cards[0]->path}));
        QVERIFY(zone()->is_expanded());
        w->undo_stack->undo();
        QCOMPARE(stash_order(), QString());
        QVERIFY(zone()->is_expanded());
    }

    void clear_pushes_one_command_and_undo_restores_the_order()
    {
        // Clearing an empty stash must not push a command, or undo would gain a step that does
        // nothing.
        QTest::mouseClick(zone()->clear_btn, Qt::LeftButton);
        QCOMPARE(w->undo_stack->count(), 0);

        // The reversed letters make a restored insertion order distinguishable from a sorted one.
        // All cards are selected beforehand to show that undo brings them back unselected.
        zone()->add_paths(images("EDCBA"));
        zone()->container->_select_all_stash();
        QTest::mouseClick(zone()->clear_btn, Qt::LeftButton);
        QCOMPARE(w->undo_stack->count(), 1);
        QCOMPARE(stash_order(), QString());
        QCOMPARE(zone()->toggle_btn->text(), QStringLiteral("▼  Stash  (0)"));

        w->undo_stack->undo();
        QCOMPARE(stash_order(), QString("EDCBA"));
        QCOMPARE(stash_selection(), QString());
        w->undo_stack->redo();
        QCOMPARE(stash_order(), QString());
    }

    // Undo appends the path instead of putting it back at its old index: B leaves "ABC" and
    // returns as "ACB". Clearing keeps the order because the whole list is added again in
    // sequence.
    void removing_the_middle_card_and_undoing_puts_it_at_the_end()
    {
        zone()->add_paths(images("ABC"));
        settle();
        QTest::mouseClick(card("B"), Qt::LeftButton);
        QTest::mouseClick(zone()->remove_btn, Qt::LeftButton);
        QCOMPARE(stash_order(), QString("AC"));
        QCOMPARE(w->undo_stack->text(0), QStringLiteral("Remove from Stash"));
        w->undo_stack->undo();
        QCOMPARE(stash_order(), QString("ACB"));
        QCOMPARE(stash_selection(), QString());
    }

    // The counterpart of clearing an empty stash: without a selection neither button may push an
    // empty command.
    void buttons_do_nothing_without_a_selection()
    {
        zone()->add_paths(images("AB"));
        QTest::mouseClick(zone()->return_btn, Qt::LeftButton);
        QTest::mouseClick(zone()->remove_btn, Qt::LeftButton);
        QCOMPARE(w->undo_stack->count(), 0);
        QCOMPARE(stash_order(), QString("AB"));
    }

    void return_selected_goes_to_the_end_of_the_sequence()
    {
        w->_add_images_bulk(images("AB"));
        zone()->add_paths(images("CDE"));
        settle();
        // E is clicked before C, yet the grid ends in "CE": the returned cards follow the stash
        // order, not the order of the clicks.
        QTest::mouseClick(card("E"), Qt::LeftButton);
        QTest::mouseClick(card("C"), Qt::LeftButton, Qt::ControlModifier);
        QTest::mouseClick(zone()->return_btn, Qt::LeftButton);
        QCOMPARE(grid_order(), QString("ABCE"));
        QCOMPARE(stash_order(), QString("D"));
    }

    // --- click selection ----------------------------------------------------------------------------

    void click_rules_data()
    {
        // Clicks on cards A to E, separated by blanks: "+" holds Shift, "^" holds Ctrl.
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QString>("selected");
        QTest::newRow("plain click selects alone") << "A C" << "C";
        QTest::newRow("shift range from the anchor") << "A +C" << "ABC";
        // The first click makes A the anchor, and Shift on C selects A to C without moving it.
        // Shift on B therefore measures from A again and gives "AB", not "BC".
        QTest::newRow("shift leaves the anchor in place") << "A +C +B" << "AB";
        QTest::newRow("shift without anchor acts as a plain click") << "+C" << "C";
        QTest::newRow("ctrl+shift without anchor flips") << "^+C" << "C";
        // Ctrl adds C and moves the anchor there. The plain Shift range C to D then replaces the
        // selection, so A drops out.
        QTest::newRow("ctrl flips and becomes the anchor") << "A ^C +D" << "CD";
        QTest::newRow("ctrl flips a selected card off") << "A ^A" << "";
        // Ctrl on A makes A the anchor while E stays selected. Ctrl and Shift together add the
        // range A to B to what is there, giving "ABE", where Shift alone would have dropped E.
        QTest::newRow("ctrl+shift adds the range") << "E ^A ^+B" << "ABE";
        QTest::newRow("shift range backwards") << "D +B" << "BCD";
    }

    void click_rules()
    {
        QFETCH(QString, clicks);
        QFETCH(QString, selected);
        zone()->add_paths(images("ABCDE"));
        settle();
        for (const QString &click : clicks.split(' ')) {
            Qt::KeyboardModifiers mods;
            if (click.contains('+'))
                mods |= Qt::ShiftModifier;
            if (click.contains('^'))
                mods |= Qt::ControlModifier;
            // The last character of a token is the card's letter, and whatever precedes it sets
            // the modifiers, so "^+B" clicks B with both held.
            QTest::mouseClick(card(click.right(1)), Qt::LeftButton, mods, QPoint(30, 30));
        }
        QCOMPARE(stash_selection(), selected);
        // Checks both directions: the header mentions a selection exactly when there is one,
        // including after a Ctrl click that empties it.
        QCOMPARE(zone()->toggle_btn->text().contains(QStringLiteral("selected")), !selected.isEmpty());
    }

    void shift_click_after_the_anchor_left_changes_nothing()
    {
        zone()->add_paths(images("ABC"));
        settle();
        QTest::mouseClick(card("A"), Qt::LeftButton);
        // Selects B without a click, so the anchor stays on A, which is then taken out of the
        // stash. The Shift click on C has no range to measure and leaves "B". This differs from
        // never having had an anchor, where the same click would select C alone.
        card("B")->set_selected(true);
        zone()->return_to_main({zone()->_paths[0]});
        QCOMPARE(stash_order(), QString("BC"));
        QTest::mouseClick(card("C"), Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(stash_selection(), QString("B"));
    }

    void header_counts_the_selection()
    {
        zone()->add_paths(images("ABC"));
        settle();
        QTest::mouseClick(card("A"), Qt::LeftButton);
        QTest::mouseClick(card("C"), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(zone()->toggle_btn->text(), QStringLiteral("▼  Stash  (3  ·  2 selected)"));
        QCOMPARE(card("A")->styleSheet(), ui_styles::STYLE_CARD_SELECTED);
        QCOMPARE(card("B")->styleSheet(), ui_styles::STYLE_CARD_DEFAULT);
    }

    // --- click, drag and double-click on a card -----------------------------------------------------

    void click_versus_drag_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("is_drag");
        // The values are offsets from the platform's drag distance. Reaching that distance exactly
        // starts a drag, and one pixel less is still a click.
        QTest::newRow("one pixel short of the drag distance") << -1 << false;
        QTest::newRow("at the drag distance") << 0 << true;
    }

    void click_versus_drag()
    {
        QFETCH(int, extra);
        QFETCH(bool, is_drag);
        zone()->add_paths(images("AB"));
        settle();
        QSignalSpy clicks(card("A"), &StashCard::clicked);
        QDrag *drag = drag_card(card("A"), QApplication::startDragDistance() + extra);
        QCOMPARE(drag != nullptr, is_drag);
        // Press, move and release end in either a drag or a click, never both. A release after a
        // drag must not emit clicked, or the drag would also change the selection.
        QCOMPARE(clicks.count(), is_drag ? 0 : 1);
        QCOMPARE(stash_selection(), QString(is_drag ? "" : "A"));
    }

    void dragging_an_unselected_card_drags_only_it()
    {
        zone()->add_paths(images("ABCD"));
        settle();
        QTest::mouseClick(card("D"), Qt::LeftButton);
        // The Shift range runs backwards from the anchor D and selects B, C and D, which leaves A
        // as the only unselected card to drag.
        QTest::mouseClick(card("B"), Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(stash_selection(), QString("BCD"));

        QDrag *drag = drag_card(card("A"), 20);
        QVERIFY(drag);
        QCOMPARE(letters(read_drag_paths(drag->mimeData())), QString("A"));
        // A stash drag carries the same bytes under both types. The internal type lets the grid
        // take it like its own cards, and the stash type lets the strip tell it from a grid drag,
        // which it would turn into a move.
        QCOMPARE(drag->mimeData()->data(MIME_STASH), drag->mimeData()->data(MIME_INTERNAL));
        // The hot spot is the middle of the 64-pixel top picture. For a single card that picture
        // is the whole pixmap.
        QCOMPARE(drag->hotSpot(), QPoint(32, 32));
        QCOMPARE(drag->pixmap().width(), 64);
        QCOMPARE(stash_selection(), QString("BCD"));
    }

    void dragging_a_selected_card_drags_the_selection_in_stash_order()
    {
        zone()->add_paths(images("ABCD"));
        settle();
        // D is selected before B and is also the card dragged, yet the payload reads "BD", in
        // stash order. The picture is 64 + 3 = 67 wide for two cards.
        QTest::mouseClick(card("D"), Qt::LeftButton);
        QTest::mouseClick(card("B"), Qt::LeftButton, Qt::ControlModifier);
        QDrag *drag = drag_card(card("D"), 20);
        QVERIFY(drag);
        QCOMPARE(letters(read_drag_paths(drag->mimeData())), QString("BD"));
        QCOMPARE(drag->pixmap().width(), 67);

        // Dropped back on the strip, a stash drag changes nothing.
        QMimeData *mime = make_drag_mime(read_drag_paths(drag->mimeData()), true);
        // The strip accepts the drop and then does nothing with it: no command is pushed and the
        // order stays as it was.
        QVERIFY(drop_on(zone()->container, mime, empty_strip_point()));
        // No QDrag has taken over this data object, so the test has to free it.
        delete mime;
        QCOMPARE(w->undo_stack->count(), 0);
        QCOMPARE(stash_order(), QString("ABCD"));
    }

    void double_click_returns_to_the_end_and_undo_to_the_end_of_the_stash()
    {
        w->_add_images_bulk(images("AB"));
        zone()->add_paths(images("CDE"));
        settle();
        // Not zero here, because adding images to the grid pushes a command of its own. The tests
        // compare against this count for that reason.
        const int before = w->undo_stack->count();
        QTest::mouseDClick(card("D"), Qt::LeftButton);
        QCOMPARE(grid_order(), QString("ABD"));
        QCOMPARE(stash_order(), QString("CE"));
        QCOMPARE(w->undo_stack->count(), before + 1);
        w->undo_stack->undo();
        QCOMPARE(grid_order(), QString("AB"));
        // D was in the middle of the stash and comes back at its end, as after any undone removal
        // of a single card.
        QCOMPARE(stash_order(), QString("CED"));
    }

    void stash_cards_dropped_on_the_grid_return_at_the_drop_place()
    {
        const QStringList p = images("RGBY");
        w->_add_images_bulk({p[0], p[3]});
        zone()->add_paths({p[1], p[2]});
        settle();
        zone()->container->_select_all_stash();
        // Both stash cards are selected, so dragging B carries G and B together.
        QDrag *drag = drag_card(card("B"), 20);
        QVERIFY(drag);
        const int before = w->undo_stack->count();

        // The right half of the red card: between red and yellow.
        ThumbnailCard *red = w->cards.first();
        // A quarter of the width right of the centre lies in the card's right half, which means
        // insert after this card. The pair lands between R and Y, in its stash order.
        const QPoint target = red->geometry().center() + QPoint(red->width() / 4, 0);
        // Uses the data of the drag itself, which lives only until the event loop runs, so the
        // drop has to come before any polling check.
        QVERIFY(drop_on(w->container, drag->mimeData(), target));
        QCOMPARE(w->undo_stack->count(), before + 1);
        QCOMPARE(grid_order(), QString("RGBY"));
        QCOMPARE(stash_order(), QString());
        // On screen too: each card stands right of the one before it, none hidden under another.
        QTRY_VERIFY([this] {
            // Polled because the grid may place its cards later than it reorders them. The
            // comparison expects all four cards in one row: a card wrapped to the next row would
            // start left of its predecessor and fail.
            for (int i = 1; i < w->cards.size(); ++i)
                if (w->cards[i]->geometry().left() <= w->cards[i - 1]->geometry().right())
                    return false;
            return true;
        }());

        w->undo_stack->undo();
        QCOMPARE(grid_order(), QString("RY"));
        QCOMPARE(stash_order(), QString("GB"));
    }

    void a_card_removed_during_its_drag_lives_until_the_drag_ends()
    {
        zone()->add_paths(images("A"));
        QPointer<StashCard> c = card("A");
        // Sets the flag by hand in place of a running drag. Removing the card then only detaches
        // it, since a drag in progress still uses it; a scheduled delete would be carried out by
        // the flush and clear the pointer.
        c->_in_drag = true;
        zone()->_remove_path(c->path);
        flush_deferred_deletes();
        QVERIFY(!c.isNull());
        QVERIFY(!c->parent());
        c->_in_drag = false;
        // The detached card has no parent to delete it, and with no real drag to end, the test
        // deletes it itself.
        delete c.data();
    }

    // --- drops on the strip -------------------------------------------------------------------------

    void grid_cards_dropped_on_the_strip_move_in_one_command()
    {
        const QStringList paths = images("ABCD");
        w->_add_images_bulk(paths);
        // A is in both places: stashed and still in the grid.
        zone()->add_paths({paths[0]});
        const int before = w->undo_stack->count();

        QMimeData mime;
        // The payload lists A, C, B. A is stashed already and is skipped, so it also stays in the
        // grid, and C and B are appended in payload order: stash "ACB", grid "AD".
        mime.setData(MIME_INTERNAL, encode_drag_paths({paths[0], paths[2], paths[1]}));
        QVERIFY(drop_on(zone()->container, &mime, empty_strip_point()));
        QCOMPARE(w->undo_stack->count(), before + 1);
        QCOMPARE(w->undo_stack->text(before), QStringLiteral("Move to Stash"));
        QCOMPARE(stash_order(), QString("ACB"));
        QCOMPARE(grid_order(), QString("AD"));

        w->undo_stack->undo();
        // Undo takes out only the two cards the command had added. A was there before and stays,
        // and the grid gets B and C back at their old places.
        QCOMPARE(stash_order(), QString("A"));
        QCOMPARE(grid_order(), QString("ABCD"));
    }

    void a_drop_over_a_stash_card_counts_as_a_drop_on_the_strip()
    {
        const QStringList paths = images("AB");
        w->_add_images_bulk({paths[1]});
        zone()->add_paths({paths[0]});
        settle();
        QMimeData mime;
        mime.setData(MIME_INTERNAL, encode_drag_paths({paths[1]}));
        // The drop position does not choose a place in the stash: B is appended although the drop
        // lies over A.
        QVERIFY(drop_on(zone()->container, &mime, card("A")->geometry().center()));
        QCOMPARE(stash_order(), QString("AB"));
    }

    void files_from_the_desktop_are_refused()
    {
        const QStringList paths = images("A");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(paths[0])});
        // Neither payload carries the internal type, so a file is refused even when its path could
        // be stashed. The result is false whether the refusal comes at the enter or at the drop.
        QVERIFY(!drop_on(zone()->container, &files, empty_strip_point()));

        QMimeData text;
        text.setText(paths[0]);
        QVERIFY(!drop_on(zone()->container, &text, empty_strip_point()));
        QCOMPARE(stash_order(), QString());
        QCOMPARE(w->undo_stack->count(), 0);
    }

    // --- lasso and focus ----------------------------------------------------------------------------

    void lasso_selects_and_shift_lasso_adds()
    {
        zone()->add_paths(images("ABCD"));
        settle();
        StashContainer *c = zone()->container;
        const int y = card("A")->geometry().bottom() + 3;   // below the cards, inside the strip
        QVERIFY(y < c->height());
        // The modifiers are sent only with the release, so what decides between replacing and
        // adding is the state of Shift when the lasso ends.
        const auto lasso = [&](const QString &from, const QString &to, Qt::KeyboardModifiers mods) {
            const QPoint start(card(from)->geometry().center().x(), y);
            const QPoint end(card(to)->geometry().center().x(), card(to)->geometry().center().y());
            QTest::mousePress(c, Qt::LeftButton, {}, start);
            QTest::mouseMove(c, end);
            QVERIFY(c->_rubber->isVisible());
            QTest::mouseRelease(c, Qt::LeftButton, mods, end);
            QVERIFY(!c->_rubber->isVisible());
        };
        // The rectangle runs from the middle of B to the middle of C and covers only part of each,
        // so touching a card is enough to select it.
        lasso("B", "C", {});
        QCOMPARE(stash_selection(), QString("BC"));
        lasso("A", "A", {});
        QCOMPARE(stash_selection(), QString("A"));
        lasso("D", "D", Qt::ShiftModifier);
        QCOMPARE(stash_selection(), QString("AD"));
        // A click on empty space: a 1 × 1 lasso that touches no card.
        QTest::mouseClick(c, Qt::LeftButton, Qt::ShiftModifier, empty_strip_point());
        QCOMPARE(stash_selection(), QString("AD"));
        // Without Shift the lasso replaces the selection with what it touched, here nothing, so a
        // plain click on empty space clears it.
        QTest::mouseClick(c, Qt::LeftButton, {}, empty_strip_point());
        QCOMPARE(stash_selection(), QString());
    }

    void presses_make_the_stash_active_and_focused()
    {
        zone()->add_paths(images("A"));
        settle();
        // A press on a header button does not activate the stash, so the header still has its
        // inactive look before the next step.
        QTest::mouseClick(zone()->return_btn, Qt::LeftButton);
        QCOMPARE(zone()->header->styleSheet(), ui_styles::STYLE_STASH_HEADER_INACTIVE);

        QTest::mouseClick(zone()->header, Qt::LeftButton, {}, QPoint(zone()->header->width() / 2, 5));
        QCOMPARE(zone()->header->styleSheet(), ui_styles::STYLE_STASH_HEADER_ACTIVE);
        // The keyboard focus goes to the container, not to the widget that was pressed, because
        // the container handles the stash keys.
        QVERIFY(zone()->container->hasFocus());

        // Resets both the active look and the focus, so the press on the card has to set them
        // again.
        zone()->set_active(false);
        w->container->setFocus();
        // Press and release are sent apart so that the checks between them show the stash reacting
        // to the press, not to a completed click.
        QTest::mousePress(card("A"), Qt::LeftButton);
        QCOMPARE(zone()->header->styleSheet(), ui_styles::STYLE_STASH_HEADER_ACTIVE);
        QVERIFY(zone()->container->hasFocus());
        QVERIFY(!card("A")->hasFocus());
        QTest::mouseRelease(card("A"), Qt::LeftButton);

        // A press on the window's own margin leaves the stash.
        QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(2, w->height() / 2));
        QCOMPARE(zone()->header->styleSheet(), ui_styles::STYLE_STASH_HEADER_INACTIVE);
    }

    // --- keys and wheel -----------------------------------------------------------------------------

    void keys_while_the_stash_has_the_focus()
    {
        w->_add_images_bulk(images("XY"));
        // The grid gets a selection of its own, so a Delete that reached the grid by mistake would
        // be noticed.
        w->_select_all();
        QStringList many;
        for (int i = 0; i < 30; ++i)
            many << testutils::make_image(_dir.filePath(QStringLiteral("s%1.png").arg(i, 2, 10, QChar('0'))), 8, 8);
        zone()->add_paths(many);
        settle();
        StashContainer *c = zone()->container;
        // Clicks the bottom right corner, which gives the container the focus without selecting a
        // card.
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->width() - 2, c->height() - 2));
        QVERIFY(c->hasFocus());
        QScrollBar *bar = zone()->scroll->horizontalScrollBar();
        // The bar gets its range only after layout, so this waits. The range must also exceed 500,
        // or the page steps below would be cut off at its ends.
        QTRY_VERIFY(bar->maximum() > 1000);

        QTest::keyClick(c, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(c, Qt::Key_PageUp);
        QCOMPARE(bar->value(), bar->maximum() - 500);
        QTest::keyClick(c, Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(c, Qt::Key_PageDown);
        QCOMPARE(bar->value(), 500);

        // Delete with nothing selected in the stash does nothing, and the grid keeps its selection.
        QTest::keyClick(c, Qt::Key_Delete);
        // The single command is the one that added X and Y, so Delete has pushed nothing.
        QCOMPARE(w->undo_stack->count(), 1);
        QCOMPARE(grid_order(), QString("XY"));
        QVERIFY(w->cards[0]->_selected && w->cards[1]->_selected);

        QTest::keyClick(c, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(zone()->toggle_btn->text(), QStringLiteral("▼  Stash  (30  ·  30 selected)"));
        QTest::keyClick(c, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(stash_selection(), QString());

        // F scrolls the first selected stash card into view.
        zone()->_cards[27]->set_selected(true);
        zone()->_cards[29]->set_selected(true);
        // Scrolls back to the start first, so that F has to move the view to reach card 27.
        QTest::keyClick(c, Qt::Key_Home);
        QTest::keyClick(c, Qt::Key_F);
        // The visible part in container coordinates: the scroll value is its left edge. Card 27
        // must lie in it entirely, while card 29, also selected, is not required to.
        const QRect seen(QPoint(bar->value(), 0), zone()->scroll->viewport()->size());
        QVERIFY(seen.contains(zone()->_cards[27]->geometry()));

        // Removes both selected cards, 30 − 2 = 28, in one command, and leaves X and Y alone
        // although they are selected in the grid.
        QTest::keyClick(c, Qt::Key_Delete);
        QCOMPARE(zone()->_paths.size(), 28);
        QCOMPARE(w->undo_stack->text(w->undo_stack->count() - 1), QStringLiteral("Remove from Stash"));
        QCOMPARE(grid_order(), QString("XY"));
    }

    void wheel_scrolls_a_card_per_notch_and_ten_with_shift()
    {
        QStringList many;
        for (int i = 0; i < 40; ++i)
            many << testutils::make_image(_dir.filePath(QStringLiteral("w%1.png").arg(i, 2, 10, QChar('0'))), 8, 8);
        zone()->add_paths(many);
        settle();
        QScrollBar *bar = zone()->scroll->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 2000);
        // Sends the event to the viewport as a mouse wheel would, with only an angle delta:
        // positive values turn the wheel away from the user and scroll left.
        const auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
            const QPointF pos(20, 20);
            QWheelEvent event(pos, zone()->scroll->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta),
                              Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(zone()->scroll->viewport(), &event);
            QVERIFY(event.isAccepted());
        };
        bar->setValue(1000);
        // One notch moves one card width of 92 pixels: 1000 − 92 = 908.
        wheel(120, {});
        QCOMPARE(bar->value(), 908);
        // A delta of 15, an eighth of a notch, still moves a full card, 908 − 92 = 816: the sign
        // counts, not the size.
        wheel(15, {});
        QCOMPARE(bar->value(), 816);
        wheel(-120, {});
        QCOMPARE(bar->value(), 908);
        // Shift multiplies the step by ten: 908 + 920 = 1828, which the range of more than 2000
        // awaited above leaves room for.
        wheel(-120, Qt::ShiftModifier);
        QCOMPARE(bar->value(), 1828);
        wheel(120, Qt::ShiftModifier);
        QCOMPARE(bar->value(), 908);
        bar->setValue(100);
        // 100 − 920 would be −820, and the scroll bar stops at its minimum of 0.
        wheel(120, Qt::ShiftModifier);
        QCOMPARE(bar->value(), 0);
    }

    // --- thumbnails ---------------------------------------------------------------------------------

    void thumbnail_fits_the_card()
    {
        const QString wide = testutils::make_image(_dir.filePath("wide.png"), 320, 160, Qt::green);
        zone()->add_paths({wide});
        StashCard *c = zone()->_cards.first();
        // Loading runs on the thread pool and delivers through the event loop, so the test polls,
        // with a generous limit for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(!c->_pixmap().isNull(), 10000);
        // The picture keeps its proportions and its longer side becomes 80: 320 × 160 is scaled by
        // a quarter to 80 × 40.
        QCOMPARE(c->_pixmap().size(), QSize(80, 40));
        QCOMPARE(c->_pixmap().toImage().pixelColor(40, 20), QColor(Qt::green));
    }

    void thumbnail_of_an_indexed_image_keeps_its_colour()
    {
        // A one-colour image as image tools write it: a 1-bit palette PNG.
        QImage mono(200, 200, QImage::Format_Mono);
        // Index 0 is green and index 1 black, so filling with 0 gives a wholly green image. A
        // loader that scaled the indices or ignored the table would show another colour.
        mono.setColorTable({qRgb(0, 255, 0), qRgb(0, 0, 0)});
        mono.fill(0);
        const QString path = _dir.filePath("mono.png");
        QVERIFY(mono.save(path));
        zone()->add_paths({path});
        StashCard *c = zone()->_cards.first();
        QTRY_VERIFY_WITH_TIMEOUT(!c->_pixmap().isNull(), 10000);
        const QImage shown = c->_pixmap().toImage();
        QCOMPARE(shown.size(), QSize(80, 80));
        // Two of the points are direct neighbours, so a pattern of alternating colours would be
        // caught as well as a wrong overall colour.
        for (const QPoint p : {QPoint(10, 10), QPoint(40, 40), QPoint(41, 40), QPoint(70, 75)})
            QCOMPARE(shown.pixelColor(p), QColor(0, 255, 0));
    }

    void stale_and_late_results_are_dropped()
    {
        const QString path = testutils::make_image(_dir.filePath("late.png"), 40, 40, Qt::blue);
        // A card destroyed while its load runs never hears of the result.
        auto *doomed = new StashCard(path, 80, w->thread_pool, *zone());
        // The worker may still be busy with the file at this point. The wait below runs the event
        // loop, which gives a late result the chance to arrive while the card is already gone.
        delete doomed;

        zone()->add_paths({path});
        StashCard *c = zone()->_cards.first();
        QTRY_VERIFY_WITH_TIMEOUT(!c->_pixmap().isNull(), 10000);
        // Starting a load empties the picture at once and gives the card a new load id.
        c->load_thumbnail();
        QVERIFY(c->_pixmap().isNull());
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        // Plays a result of the previous load, recognisable by its older id, into the card. It
        // must be ignored although the path matches. The check follows without running the event
        // loop, so the real result cannot arrive in between.
        c->_on_loaded(path, red, c->_load_id - 1);
        QVERIFY(c->_pixmap().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!c->_pixmap().isNull(), 10000);
        // Blue shows that the picture comes from the current load and not from the red image
        // passed in above.
        QCOMPARE(c->_pixmap().toImage().pixelColor(10, 10), QColor(Qt::blue));
    }

    void undecodable_files_leave_an_empty_card()
    {
        const QString broken = testutils::make_file(_dir.filePath("broken.png"), QByteArray("not a png"));
        const QString fine = testutils::make_image(_dir.filePath("fine.png"), 20, 20);
        zone()->add_paths({broken, fine});
        // Waits for the readable neighbour, because a wait for the broken card's picture would
        // never succeed. The broken file keeps its card and its place in the order.
        QTRY_VERIFY_WITH_TIMEOUT(!zone()->_cards[1]->_pixmap().isNull(), 10000);
        QVERIFY(zone()->_cards[0]->_pixmap().isNull());
        QCOMPARE(stash_order(), QString("brokenfine"));
    }
};

// Creates the QApplication that widgets need and runs the private slots in order of declaration. A
// slot ending in _data is not a test itself but supplies the rows for the slot of the same name.
QTEST_MAIN(StashTest)
#include "tst_stash.moc"
