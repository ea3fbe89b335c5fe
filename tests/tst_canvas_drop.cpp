/*
 * Drives the image canvas with hand-built drag, drop, mouse and wheel events and checks what
 * becomes of the cards, the undo stack, the stash, the notes and the painted overlay. Most tests
 * open a real window on freshly made images, wait until the cards are laid out, derive pointer
 * positions from the card rectangles and then send the events straight to the canvas or its scroll
 * area. Layout has to be finished before a position is computed, because the drop targets are
 * found from live geometry. The window and the temporary directory are shared through members and
 * replaced for each test run. Results that arrive through timers or background work are polled,
 * the rest is checked directly after the event.
 */
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtTest>

#include "drag_payload.h"
#include "picture_address.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_stash.h"

namespace {

// Offered by the synthetic drag events as the possible actions, so the receiving widget may settle
// on a copy or a move.
const Qt::DropActions ACTIONS = Qt::CopyAction | Qt::MoveAction;

// Builds the payload a file manager would send: local paths first, then the extra URLs, both in
// the given order, which tests of the drop order rely on. The caller owns the returned object, and
// the tests hold it in a unique_ptr because drag events merely point to their mime data.
QMimeData *uri_mime(const QStringList &paths, const QList<QUrl> &extra = {})
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    mime->setUrls(urls + extra);
    return mime;
}

// Shortens paths to what the expectations spell out: "…/y2.JPG" becomes "y2", while a page address
// takes its display name, such as "refs.pdf — page 1".
QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out.append(is_page_address(p) ? picture_name(p) : QFileInfo(p).completeBaseName());
    return out;
}

} // namespace

// QtTest runs the private slots as tests and takes the rows of a test from the slot of the same
// name with "_data" added. Helpers therefore stay in the plain private section, where they are not
// run as tests.
class CanvasDropTest : public QObject
{
    Q_OBJECT

private:
    // Made in init() and deleted in cleanup(), so image names can repeat from test to test without
    // clashing.
    QTemporaryDir *dir = nullptr;
    // Set by open_window(); it stays null in tests that build their own scroll area.
    Tolvane *w = nullptr;

    QString image(const QString &name) { return testutils::make_image(dir->path() + "/" + name); }

    // Window with cards A, B, C… laid out; at 150 % zoom three cards fill a row of the default window.
    void open_window(int count = 7)
    {
        w = new Tolvane;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Looks the zoom step up by its stored value rather than by its place in the list, so
        // reordering the steps does not matter.
        w->zoom_box->setCurrentIndex(w->zoom_box->findData(150));
        QStringList paths;
        // Names run on from 'A', so a count of 9 gives A to I.
        for (int i = 0; i < count; ++i)
            paths.append(image(QString(QChar('A' + i)) + ".png"));
        // The bulk add is the first entry on the undo stack, which is why later checks expect a
        // count of 1 when a drop changed nothing. With a count of 0 it is skipped.
        if (!paths.isEmpty())
            w->_add_images_bulk(paths);
        wait_for_layout();
    }

    // Polls until the cards have usable rectangles. Call it after anything that adds or removes
    // cards and before computing a pointer position from them. With no cards the first check holds
    // at once, since all_of is true for an empty range.
    void wait_for_layout()
    {
        QTRY_VERIFY(std::all_of(w->cards.cbegin(), w->cards.cend(), [](ThumbnailCard *c) {
            return c->isVisible() && c->geometry().width() > 0;
        }));
        // Cards not yet placed can all share one rectangle, so the first and the last must differ.
        // With fewer than two cards there is nothing to compare.
        QTRY_VERIFY(w->cards.size() < 2 || w->cards.last()->geometry() != w->cards.first()->geometry());
    }

    // Order as the window reports it, not as read from the positions on screen, so it can be
    // checked right after a drop.
    QStringList order() const { return names(w->_card_paths()); }
    QRect rect_of(int i) const { return w->cards.at(i)->geometry(); }
    // A quarter of the width from the centre lies well inside the half: on a card 200 wide it is
    // 50 pixels from the middle and about 50 from the edge.
    QPoint right_half(int i) const { return rect_of(i).center() + QPoint(rect_of(i).width() / 4, 0); }
    QPoint left_half(int i) const { return rect_of(i).center() - QPoint(rect_of(i).width() / 4, 0); }

    // Number of cards in the first row.
    int row_length() const
    {
        // The size is tested first, so an empty grid gives 0 without touching card 0. Cards count
        // as one row while their tops are equal.
        int n = 0;
        while (n < w->cards.size() && rect_of(n).top() == rect_of(0).top())
            ++n;
        return n;
    }

    // Enter, move and (optionally) drop at pos, in the target's coordinates, with the pointer there too.
    bool drag(QWidget *target, const QPoint &pos, const QMimeData *mime, bool drop = true)
    {
        // A leave event carries no position, so the real pointer has to be where the events claim
        // it is for the canvas to tell inside from outside.
        QCursor::setPos(target->mapToGlobal(pos));
        QDragEnterEvent enter(pos, ACTIONS, mime, Qt::LeftButton, Qt::NoModifier);
        // The enter has to go first: QApplication passes the moves and the drop on to the widget
        // that accepted the enter. Drop events start out ignored, so the returned value is true
        // when a handler accepted the event.
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(pos, ACTIONS, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        // Without a drop the drag stays open, and the caller can inspect the hover state, go on
        // with further events or end it.
        if (!drop)
            return move.isAccepted();
        QDropEvent dropped(QPointF(pos), ACTIONS, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    // Sends one left-button event in canvas coordinates. Press, move and release have to be sent
    // in that order by the caller to form a lasso.
    void mouse(QEvent::Type type, const QPoint &pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Qt describes the button that caused the event apart from those held afterwards: a press
        // has Left for both, a move has no cause but Left held, a release has Left as cause and
        // nothing held.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(pos), QPointF(w->container->mapToGlobal(pos)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, mods);
        QApplication::sendEvent(w->container, &event);
    }

    // Follows the order of the card list, not the order of selecting, so expectations are written
    // in grid order.
    QStringList selected() const
    {
        QStringList out;
        for (ThumbnailCard *c : w->cards) {
            if (c->_selected)
                out.append(QFileInfo(c->path).completeBaseName());
        }
        return out;
    }

private slots:
    // Runs once before the first test, and thus before the first window is built.
    void initTestCase() { testutils::isolated_config(); }
    void init() { dir = new QTemporaryDir; }
    // Runs after each test and each data row, failed ones included. The window goes before the
    // directory that holds its images. Resetting the pointer keeps a following test that opens no
    // window from deleting the old one again; the directory pointer is overwritten by init().
    void cleanup()
    {
        delete w;
        w = nullptr;
        delete dir;
    }

    // --- card drags --------------------------------------------------------------------------------

    void card_drop_places_the_dragged_cards_data()
    {
        // A keyword that the test turns into a point once the window is laid out, since rows are
        // written before any card has a position.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("dragged");
        QTest::addColumn<QStringList>("expected");   // empty: nothing pushed
        QTest::newRow("gap between A and B inserts after A") << "gap after 0" << QStringList{"F"}
                                                             << QStringList{"A", "F", "B", "C", "D", "E", "G"};
        // "…R" stands for the cards up to the first row's last card R, "R…" for the cards after it.
        QTest::newRow("right half of a row's last card") << "right half of row end" << QStringList{"A"}
                                                         << QStringList{"…R", "A", "R…"};
        QTest::newRow("free space right of a row's last card") << "right of row end" << QStringList{"G"}
                                                               << QStringList{"…R", "G", "R…"};
        // The payload order E, C differs from the grid order C, E and has to survive in the
        // result.
        QTest::newRow("left half of the first card, block in payload order")
            << "left half of 0" << QStringList{"E", "C"} << QStringList{"E", "C", "A", "B", "D", "F", "G"};
        // The pointer is over B, itself part of the dragged block, so there is no place to insert
        // relative to it.
        QTest::newRow("onto one of the dragged cards") << "right half of 1" << QStringList{"A", "B"} << QStringList{};
        QTest::newRow("below the last row") << "below" << QStringList{"A"} << QStringList{};
    }
    // Drops the block at the named spot and compares the order, the number of undo entries and the
    // order after one undo. The drop has to be accepted even in the rows where nothing moves.
    void card_drop_places_the_dragged_cards()
    {
        QFETCH(QString, where);
        QFETCH(QStringList, dragged);
        QFETCH(QStringList, expected);
        open_window();
        const int per_row = row_length();
        // With 3 to 5 of the 7 cards in a row a second row exists, and the row's last card lies
        // between C and E. It is then neither A nor G, the cards dragged in the rows using "…R",
        // so the lookup below finds it.
        QVERIFY2(per_row >= 3 && per_row <= 5, "the cases need a second row");
        const QStringList base{"A", "B", "C", "D", "E", "F", "G"};
        if (expected.contains("…R")) {
            // The placeholders are filled from the cards left after taking out the dragged ones.
            // With 3 per row and A dragged, rest is B C D E F G, the row's last card C has index
            // 1, cut is 2, and the result is B C A D E F G.
            QStringList rest = base;
            for (const QString &d : dragged)
                rest.removeAll(d);
            const int cut = int(rest.indexOf(base[per_row - 1])) + 1;
            QStringList resolved;
            for (const QString &token : expected) {
                if (token == "…R")
                    resolved += rest.mid(0, cut);
                else if (token == "R…")
                    resolved += rest.mid(cut);
                else
                    resolved.append(token);
            }
            expected = resolved;
        }
        QPoint pos;
        if (where == "gap after 0")
            pos = QPoint(rect_of(0).right() + w->current_spacing / 2 + 1, rect_of(0).center().y());
        else if (where == "right half of row end")
            pos = right_half(per_row - 1);
        else if (where == "right of row end")
            pos = QPoint(rect_of(per_row - 1).right() + w->current_spacing + 5, rect_of(per_row - 1).center().y());
        else if (where == "left half of 0")
            pos = left_half(0);
        else if (where == "right half of 1")
            pos = right_half(1);
        else
            pos = QPoint(rect_of(0).center().x(), rect_of(w->cards.size() - 1).bottom() + 30);
        QStringList paths;
        for (const QString &n : dragged)
            paths.append(dir->path() + "/" + n + ".png");
        std::unique_ptr<QMimeData> mime(make_drag_mime(paths));

        const QStringList before = order();
        QVERIFY(drag(w->container, pos, mime.get()));
        if (expected.isEmpty()) {
            QCOMPARE(w->undo_stack->count(), 1);   // only the add
            QCOMPARE(order(), before);
            return;
        }
        QCOMPARE(order(), expected);
        // One entry for the add and one for the move; a block of several cards still makes a
        // single entry, so one undo has to restore everything.
        QCOMPARE(w->undo_stack->count(), 2);
        w->undo_stack->undo();
        QCOMPARE(order(), before);
    }

    // B dropped on the left half of C is inserted between A and C, where it already was. The order
    // stays A, B, C, yet the stack grows from 1 to 2.
    void drop_that_keeps_the_order_still_pushes_a_command()
    {
        open_window(3);
        std::unique_ptr<QMimeData> mime(make_drag_mime({w->cards.at(1)->path}));
        QVERIFY(drag(w->container, left_half(2), mime.get()));
        QCOMPARE(order(), (QStringList{"A", "B", "C"}));
        QCOMPARE(w->undo_stack->count(), 2);
        QCOMPARE(w->undo_stack->undoText(), QString("Move"));
    }

    void path_with_a_comma_survives_a_drag()
    {
        open_window(3);
        // The name holds a real comma and also the text "%2C", the percent-encoded form of a
        // comma. A payload that split at commas, or decoded once too often, would no longer give
        // this path.
        const QString odd = image("x,y%2C.png");
        w->_add_images_bulk({odd});
        wait_for_layout();
        QCOMPARE(w->cards.size(), 4);
        std::unique_ptr<QMimeData> mime(make_drag_mime({odd}));
        QVERIFY(drag(w->container, left_half(0), mime.get()));
        QCOMPARE(w->cards.first()->path, odd);
    }

    // Right of B and left of C are the same gap, but the mark has to move from one card to the
    // other, so that a single card carries it at a time.
    void hover_marks_one_target_card_and_drop_clears_it()
    {
        open_window(3);
        std::unique_ptr<QMimeData> mime(make_drag_mime({w->cards.at(0)->path}));
        QVERIFY(drag(w->container, right_half(1), mime.get(), false));
        QVERIFY(w->container->_is_internal_drag);
        QCOMPARE(w->cards.at(1)->_drop_indicator, QString("right"));
        QVERIFY(w->cards.at(1)->_drag_over);

        QDragMoveEvent move(left_half(2), ACTIONS, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->container, &move);
        QVERIFY(!w->cards.at(1)->_drag_over);
        QVERIFY(w->cards.at(1)->_drop_indicator.isEmpty());
        QCOMPARE(w->cards.at(2)->_drop_indicator, QString("left"));

        // The bar stands in the middle of the gap left of C.
        const QImage painted = w->container->overlay->grab().toImage();
        // The bar starts 2 pixels left of the gap's middle, and sampling one pixel further in
        // avoids its edge. With C at x 400 and a spacing of 10, bar_x is 393 and the pixel read is
        // 394.
        const int bar_x = rect_of(2).left() - w->current_spacing / 2 - 2;
        QCOMPARE(painted.pixelColor(bar_x + 1, rect_of(2).center().y()), QColor("#e8872a"));

        // Sent on its own rather than through drag(), so that it ends the drag already in progress
        // instead of entering again.
        QDropEvent dropped(QPointF(left_half(2)), ACTIONS, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->container, &dropped);
        for (ThumbnailCard *c : w->cards)
            QVERIFY(!c->_drag_over && c->_drop_indicator.isEmpty());
        QVERIFY(!w->container->_is_internal_drag);
        QVERIFY(!w->container->_scroll_timer->isActive());
    }

    // The same leave event has opposite results depending on where the pointer is: drag() left it
    // over B, so the state is kept, and later it is moved out of the viewport, so the state is
    // cleared at once.
    void leave_inside_the_viewport_keeps_the_drag_leave_outside_ends_it()
    {
        open_window(3);
        std::unique_ptr<QMimeData> mime(make_drag_mime({w->cards.at(0)->path}));
        QVERIFY(drag(w->container, right_half(1), mime.get(), false));
        // Crossing a card's edge: Qt sends a leave and a fresh enter, the pointer still over the grid.
        QDragLeaveEvent leave;
        QApplication::sendEvent(w->container, &leave);
        QVERIFY(w->container->_is_internal_drag);
        QCOMPARE(w->cards.at(1)->_drop_indicator, QString("right"));
        // A fresh enter, as Qt would send it, makes the canvas the drag's target again before the
        // second leave.
        QVERIFY(drag(w->container, right_half(1), mime.get(), false));

        // Ten pixels below the visible area. The canvas itself may reach further down, so the
        // viewport is what has to be measured.
        QCursor::setPos(w->scroll->viewport()->mapToGlobal(QPoint(100, w->scroll->viewport()->height() + 10)));
        QDragLeaveEvent outside;
        QApplication::sendEvent(w->container, &outside);
        QVERIFY(!w->container->_is_internal_drag);
        QVERIFY(w->cards.at(1)->_drop_indicator.isEmpty());
    }

    // Esc over the grid ends a drag with a leave and no enter after it, the pointer still in the viewport.
    void drag_cancelled_over_the_grid_is_reset_data()
    {
        QTest::addColumn<bool>("files");
        QTest::newRow("card drag") << false;
        QTest::newRow("file drag") << true;
    }
    // The leave alone looks like crossing a card's edge, so the canvas may hold on to its state
    // for a moment. The reset is polled for, and once the timer has stopped the rest of the state
    // has to be clear too.
    void drag_cancelled_over_the_grid_is_reset()
    {
        QFETCH(bool, files);
        open_window(9);
        QWidget *viewport = w->scroll->viewport();
        // The grid needs room to scroll, or the final check that the view stands still would prove
        // nothing.
        QTRY_VERIFY(w->scroll->verticalScrollBar()->maximum() > 200);
        // Over the last visible card's row, in the bottom scroll zone.
        const QPoint pos = w->container->mapFrom(viewport, QPoint(rect_of(0).center().x(), viewport->height() - 40));
        std::unique_ptr<QMimeData> mime(files ? uri_mime({image("new.png")}) : make_drag_mime({w->cards.at(0)->path}));
        drag(w->container, pos, mime.get(), false);
        // Both the scrolling and a target card have to be active first, so that the checks after
        // the leave test a real reset.
        QVERIFY(w->container->_scroll_timer->isActive());
        QVERIFY(w->container->_last_drag_target.card);

        QDragLeaveEvent leave;
        QApplication::sendEvent(w->container, &leave);
        QTRY_VERIFY(!w->container->_scroll_timer->isActive());
        QCOMPARE(w->container->_scroll_direction, 0);
        QVERIFY(!w->container->_is_internal_drag && !w->container->_is_external_drag);
        // Qt sets this attribute while a widget has a cursor of its own, so false means the scroll
        // cursor was taken off again.
        QVERIFY(!w->container->testAttribute(Qt::WA_SetCursor));
        QVERIFY(!w->container->_last_drag_target.card);
        for (ThumbnailCard *c : w->cards)
            QVERIFY(!c->_drag_over && c->_drop_indicator.isEmpty());
        // The view stays where it is.
        const int value = w->scroll->verticalScrollBar()->value();
        // Gives a timer that was still running the time to move the view.
        QTest::qWait(100);
        QCOMPARE(w->scroll->verticalScrollBar()->value(), value);
    }

    // Moves an image to the stash and back twice, once onto a card and once onto empty space. The
    // payload's second argument is true for images coming from the stash.
    void stash_drag_returns_images_at_the_drop_position()
    {
        open_window(4);
        // D goes to the stash, then comes back after A.
        w->cards.at(3)->set_selected(true);
        w->_move_selected_to_stash();
        wait_for_layout();
        QCOMPARE(w->stash_zone->_paths.size(), 1);
        const QString d = w->stash_zone->_paths.first();
        std::unique_ptr<QMimeData> mime(make_drag_mime({d}, true));
        // The right half of A means directly after A, so D returns between A and B instead of to
        // its old place at the end.
        QVERIFY(drag(w->container, right_half(0), mime.get()));
        QCOMPARE(order(), (QStringList{"A", "D", "B", "C"}));
        QVERIFY(w->stash_zone->_paths.isEmpty());
        QCOMPARE(w->undo_stack->undoText(), QString("Return from Stash"));

        // Dropped on empty canvas space, a stashed image goes to the end.
        w->cards.at(0)->set_selected(true);
        // The order is A, D, B, C at this point; stashing A leaves D, B, C, whose last card has
        // index 2. Unlike a card drag below the last row, which changes nothing, this drop
        // appends.
        w->_move_selected_to_stash();
        wait_for_layout();
        std::unique_ptr<QMimeData> again(make_drag_mime({dir->path() + "/A.png"}, true));
        QVERIFY(drag(w->container, QPoint(rect_of(0).center().x(), rect_of(2).bottom() + 40), again.get()));
        QCOMPARE(order(), (QStringList{"D", "B", "C", "A"}));
    }

    // Acceptance is checked on the hover, and the drop is judged by its effect: same order, and no
    // entry beyond the add.
    void plain_text_drag_is_accepted_and_its_drop_does_nothing()
    {
        open_window(2);
        QMimeData text;
        text.setText("hello");
        QVERIFY(drag(w->container, right_half(0), &text, false));
        QDropEvent dropped(QPointF(right_half(0)), ACTIONS, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->container, &dropped);
        QCOMPARE(order(), (QStringList{"A", "B"}));
        QCOMPARE(w->undo_stack->count(), 1);
    }

    // --- automatic scrolling -----------------------------------------------------------------------

    void hovering_near_an_edge_scrolls_and_highlights_the_zone_data()
    {
        QTest::addColumn<bool>("at_top");        // the view's position
        QTest::addColumn<bool>("top_zone");      // where the pointer hovers
        QTest::addColumn<int>("alpha");
        // Expected rather than set up: whether the view can still move towards the hovered zone,
        // which decides the fill colour and whether the scroll bar has to change.
        QTest::addColumn<bool>("can_scroll");
        QTest::newRow("top zone at the top: grey") << true << true << 80 << false;
        QTest::newRow("bottom zone at the top: blue") << true << false << 80 << true;
        QTest::newRow("top zone further down: blue") << false << true << 80 << true;
        QTest::newRow("alpha 0: fill invisible") << true << false << 0 << true;
        QTest::newRow("alpha 255: opaque") << true << false << 255 << true;
    }
    // Hovers 40 pixels from an edge and checks direction, timer, cursor, painted highlight and the
    // actual scrolling, then moves to the middle and expects the scrolling to stop.
    void hovering_near_an_edge_scrolls_and_highlights_the_zone()
    {
        QFETCH(bool, at_top);
        QFETCH(bool, top_zone);
        QFETCH(int, alpha);
        QFETCH(bool, can_scroll);
        open_window(9);
        w->settings_manager->set("scroll_zone_alpha", alpha);
        QScrollBar *bar = w->scroll->verticalScrollBar();
        // More than 200 makes the start value of 150 reachable and leaves room in both directions.
        QTRY_VERIFY(bar->maximum() > 200);
        bar->setValue(at_top ? 0 : 150);
        const int start = bar->value();

        QWidget *viewport = w->scroll->viewport();
        const int vy = top_zone ? 40 : viewport->height() - 40;
        const QPoint pos = w->container->mapFrom(viewport, QPoint(viewport->width() - 30, vy));
        std::unique_ptr<QMimeData> mime(make_drag_mime({w->cards.at(0)->path}));
        drag(w->container, pos, mime.get(), false);
        // Direction and timer are set even when the view is already at its end; only the colour
        // and the unchanged scroll value tell the two cases apart.
        QCOMPARE(w->container->_scroll_direction, top_zone ? -1 : 1);
        QVERIFY(w->container->_scroll_timer->isActive());
        QCOMPARE(w->container->cursor().shape(), Qt::SizeVerCursor);

        // A corner of the zone, away from its centred text.
        const QImage painted = w->container->overlay->grab().toImage();
        // The overlay is painted in canvas coordinates, so the scroll offset is added. For a
        // viewport 600 high at offset 0 the bottom zone starts at 520 and the pixel read is at y
        // 523. No event loop has run since the hover, so the timer has not yet moved the view away
        // from start.
        const int zone_top = top_zone ? start : start + viewport->height() - 80;
        const QColor pixel = painted.pixelColor(3, zone_top + 3);
        // The blue fill is 1.75 times as strong as the setting, capped at full opacity: 80 gives
        // 140, 255 would give 446 and becomes 255, 0 stays 0. The grey fill uses the setting as it
        // is.
        const int expected_alpha = can_scroll ? std::min(255, int(alpha * 1.75)) : alpha;
        QVERIFY2(qAbs(pixel.alpha() - expected_alpha) <= 1, qPrintable(QString::number(pixel.alpha())));
        const QColor fill = can_scroll ? QColor(45, 111, 171) : QColor(60, 60, 60);
        // A fully transparent pixel keeps no colour in premultiplied storage, so there is nothing
        // to compare at 0.
        if (expected_alpha > 0) {
            // Premultiplied storage rounds each channel by one step at low alpha.
            QVERIFY(qAbs(pixel.red() - fill.red()) <= 2 && qAbs(pixel.green() - fill.green()) <= 2
                    && qAbs(pixel.blue() - fill.blue()) <= 2);
        }

        // Movement is polled for, while standing still can only be shown by waiting a while and
        // comparing afterwards.
        if (can_scroll)
            QTRY_VERIFY(top_zone ? bar->value() < start : bar->value() > start);
        else
            QTest::qWait(100);
        if (!can_scroll)
            QCOMPARE(bar->value(), start);

        // Back in the middle the scrolling stops.
        const QPoint middle = w->container->mapFrom(viewport, QPoint(viewport->width() - 30, viewport->height() / 2));
        QCursor::setPos(w->container->mapToGlobal(middle));
        QDragMoveEvent move(middle, ACTIONS, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->container, &move);
        QCOMPARE(w->container->_scroll_direction, 0);
        QVERIFY(!w->container->_scroll_timer->isActive());
        // No leave or drop ends this drag, so its state is cleared by hand before the window is
        // deleted.
        w->container->_reset_drag_state();
    }

    // Files hovering in the bottom zone start the same downward scroll as cards, but the overlay
    // has to stay transparent there.
    void file_drags_scroll_without_a_zone_highlight()
    {
        open_window(9);
        QWidget *viewport = w->scroll->viewport();
        const QPoint pos = w->container->mapFrom(viewport, QPoint(viewport->width() - 30, viewport->height() - 40));
        std::unique_ptr<QMimeData> mime(uri_mime({image("new.png")}));
        drag(w->container, pos, mime.get(), false);
        QVERIFY(w->container->_is_external_drag);
        QCOMPARE(w->container->_scroll_direction, 1);
        const QImage painted = w->container->overlay->grab().toImage();
        // Height minus 77 is 3 pixels into the 80 pixel zone, the same corner where the card drag
        // test finds its fill.
        QCOMPARE(painted.pixelColor(3, w->scroll->verticalScrollBar()->value() + viewport->height() - 77).alpha(), 0);
        w->container->_reset_drag_state();
    }

    // --- files from outside ------------------------------------------------------------------------

    void dropped_files_land_at_the_drop_position_in_drop_order()
    {
        open_window(4);
        // Neither the names nor the suffixes are in sorted order, so a result sorted by name would
        // show.
        const QStringList files{image("z1.png"), image("y2.JPG"), image("x3.png")};
        std::unique_ptr<QMimeData> mime(uri_mime(files));
        QVERIFY(drag(w->container, right_half(1), mime.get()));
        QCOMPARE(order(), (QStringList{"A", "B", "z1", "y2", "x3", "C", "D"}));

        // Seven cards are present by now, so index 6 is the last one. Files dropped below it are
        // appended, where a card drag would change nothing.
        std::unique_ptr<QMimeData> more(uri_mime({image("end.png")}));
        QVERIFY(drag(w->container, QPoint(rect_of(0).center().x(), rect_of(6).bottom() + 40), more.get()));
        QCOMPARE(order().last(), QString("end"));
    }

    void only_image_files_are_added_data()
    {
        // A trailing slash asks for a folder, "https:" for a web link, ".txt" for a text file and
        // ".pdf" for a two-page document; other names become image files.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("added");
        QTest::newRow("upper-case PHOTO.JPG counts") << QStringList{"PHOTO.JPG"} << QStringList{"PHOTO"};
        // The folder has an image suffix on purpose: the name alone must not be enough to count as
        // a picture.
        QTest::newRow("xcf, folder and web link do not") << QStringList{"scan.xcf", "folder.png/", "https://x/y.png"}
                                                         << QStringList{};
        QTest::newRow("paint program and camera formats count")
            << QStringList{"Layers.PSD", "scan.tiff", "paint.kra", "render.exr", "phone.heic", "refs.pdf"}
            << QStringList{"Layers", "scan", "paint", "render", "phone", "refs.pdf — page 1", "refs.pdf — page 2"};
        QTest::newRow("non-summary text alone changes nothing") << QStringList{"notes.txt"} << QStringList{};
    }
    // Creates what each name asks for, drops all of it in one go after card A and compares the
    // resulting order.
    void only_image_files_are_added()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, added);
        open_window(1);
        QList<QUrl> urls;
        for (const QString &f : files) {
            if (f.startsWith("https:")) {
                urls.append(QUrl(f));
            } else if (f.endsWith('/')) {
                QDir().mkpath(dir->path() + "/" + f);
                // The URL is given without the slash, so "folder.png/" arrives as "folder.png" and
                // looks like an image file by name.
                urls.append(QUrl::fromLocalFile(dir->path() + "/" + f.chopped(1)));
            } else if (f.endsWith(".txt")) {
                urls.append(QUrl::fromLocalFile(testutils::make_file(dir->path() + "/" + f, "just text\n")));
            } else if (f.endsWith(".pdf")) {
                // A document brings its pages.
                QPdfWriter writer(dir->path() + "/" + f);
                // The painter opens the first page and newPage() adds the second, which stays
                // blank. Ending the painter finishes the document, so it is complete before the
                // drop.
                QPainter painter(&writer);
                painter.fillRect(0, 0, 100, 100, Qt::red);
                writer.newPage();
                painter.end();
                urls.append(QUrl::fromLocalFile(dir->path() + "/" + f));
            } else {
                urls.append(QUrl::fromLocalFile(image(f)));
            }
        }
        std::unique_ptr<QMimeData> mime(uri_mime({}, urls));
        // Accepted in every row, including those where nothing in the payload can be added.
        QVERIFY(drag(w->container, right_half(0), mime.get()));
        // The pages of a document are counted off the window's thread first.
        QTRY_COMPARE(order(), QStringList{"A"} + added);
        // However many files and pages one drop brings, they make a single undo entry on top of
        // the first add.
        QCOMPARE(w->undo_stack->count(), added.isEmpty() ? 1 : 2);
        QVERIFY(w->custom_notes.isEmpty());
    }

    // A is dropped onto B although it is already on the canvas: it is neither doubled nor moved,
    // and the status line reports the skip.
    void already_present_images_are_skipped_with_a_status()
    {
        open_window(2);
        std::unique_ptr<QMimeData> mime(uri_mime({w->cards.at(0)->path}));
        QVERIFY(drag(w->container, right_half(1), mime.get()));
        QCOMPARE(w->cards.size(), 2);
        QCOMPARE(w->undo_stack->count(), 1);
        QVERIFY(w->status_label->text().contains("1 image already present, skipped"));
    }

    // The canvas tests each text file for the summary marker; the scroll area hands on the first one.
    void summary_choice_differs_between_canvas_and_scroll_area_data()
    {
        QTest::addColumn<bool>("on_canvas");
        QTest::addColumn<bool>("note_applied");
        QTest::newRow("canvas takes the second text file") << true << true;
        QTest::newRow("scroll bar takes the first") << false << false;
    }
    // Drops an image with two text files, of which the second is the summary. The canvas skips the
    // plain one and applies the note and colour; through the scroll area the plain one is taken,
    // so the image arrives without either.
    void summary_choice_differs_between_canvas_and_scroll_area()
    {
        QFETCH(bool, on_canvas);
        QFETCH(bool, note_applied);
        open_window(9);
        const QString plain = testutils::make_file(dir->path() + "/a_readme.txt", "just some text\n");
        // Names the image by its bare file name, while the note and the colour are looked up below
        // by the full path of the added image.
        const QString summary = testutils::make_file(
            dir->path() + "/b_summary.txt",
            "TOLVANE_DATA\n===================================\n\nFILE: new.png\nCOLOR: #FF0000\nNOTE: from "
            "summary\n--------------------\n");
        const QString added = image("new.png");
        std::unique_ptr<QMimeData> mime(uri_mime({added, plain, summary}));
        if (on_canvas) {
            QVERIFY(drag(w->container, right_half(0), mime.get()));
            QCOMPARE(w->cards.at(1)->path, added);
        } else {
            QScrollBar *bar = w->scroll->verticalScrollBar();
            // Nine cards make the grid tall enough for a scroll bar, which has to be visible to
            // serve as the drop point.
            QTRY_VERIFY(bar->isVisible());
            // The events go to the scroll area, so the centre of the bar is converted to its
            // coordinates.
            const QPoint on_bar = bar->mapTo(w->scroll, bar->rect().center());
            QVERIFY(drag(w->scroll, on_bar, mime.get()));
            QCOMPARE(w->cards.last()->path, added);   // the scroll bar maps right of the canvas: the end
        }
        QCOMPARE(w->custom_notes.value(added), note_applied ? QString("from summary") : QString());
        QCOMPARE(w->temp_colors.contains(added), note_applied);
    }

    // A candidate the reader would refuse is no summary, so a valid one after it is still found.
    void refused_summary_candidates_are_passed_over_data()
    {
        // Content of the text file placed ahead of the valid summary. Each version names the same
        // image with a note of its own, so using it by mistake would show in the result.
        QTest::addColumn<QByteArray>("first");
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbfTOLVANE_DATA\n\nFILE: new.png\nNOTE: bom\n---\n");
        QTest::newRow("invalid byte after the marker") << QByteArray("TOLVANE_DATA\n\nFILE: new.png\nNOTE: \xff\n---\n");
        // The last two bytes begin a three-byte UTF-8 character whose third byte is absent, so the
        // fault shows up only at the end of the file.
        QTest::newRow("cut-off sequence at the end") << QByteArray("TOLVANE_DATA\n\nFILE: new.png\nNOTE: x\n\xe2\x82");
    }
    // Here the first file does hold the marker, so finding it is not enough to choose a file; the
    // text has to be readable as well.
    void refused_summary_candidates_are_passed_over()
    {
        QFETCH(QByteArray, first);
        open_window(2);
        const QString refused = testutils::make_file(dir->path() + "/a_refused.txt", first);
        const QString summary = testutils::make_file(
            dir->path() + "/b_summary.txt",
            "TOLVANE_DATA\n===================================\n\nFILE: new.png\nNOTE: valid\n--------------------\n");
        const QString added = image("new.png");
        std::unique_ptr<QMimeData> mime(uri_mime({added, refused, summary}));
        QVERIFY(drag(w->container, right_half(0), mime.get()));
        QCOMPARE(w->custom_notes.value(added), QString("valid"));
    }

    // With no image in the payload the note goes to B, matched by its file name. The stack stays
    // at 1, so importing notes this way cannot be undone through it.
    void summary_alone_is_imported_onto_present_images()
    {
        open_window(2);
        const QString summary = testutils::make_file(
            dir->path() + "/s.txt", "TOLVANE_DATA\n===================================\n\nFILE: B.png\nNOTE: "
                                    "bee\n--------------------\n");
        std::unique_ptr<QMimeData> mime(uri_mime({summary}));
        QVERIFY(drag(w->container, right_half(0), mime.get()));
        QCOMPARE(w->custom_notes.value(w->cards.at(1)->path), QString("bee"));
        QCOMPARE(w->undo_stack->count(), 1);
    }

    void scroll_area_without_a_window_ignores_file_drops()
    {
        FileDropScrollArea area;
        area.resize(300, 200);
        std::unique_ptr<QMimeData> mime(uri_mime({image("a.png")}));
        QDropEvent dropped(QPointF(10, 10), ACTIONS, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&area, &dropped);
        QVERIFY(!dropped.isAccepted());
    }

    void shift_wheel_jumps_1200_pixels_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<int>("change");
        QTest::newRow("away from the user: up") << 120 << Qt::KeyboardModifiers(Qt::ShiftModifier) << -1200;
        QTest::newRow("towards the user: down") << -120 << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1200;
        // Zero counts as not positive and therefore takes the downward branch.
        QTest::newRow("zero delta: down") << 0 << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1200;
    }
    void shift_wheel_jumps_1200_pixels()
    {
        QFETCH(int, delta);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(int, change);
        FileDropScrollArea area;
        // The scroll area takes ownership through setWidget(), so the widget needs no delete of
        // its own.
        auto *tall = new QWidget;
        tall->setFixedSize(200, 10000);
        area.setWidget(tall);
        area.resize(300, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Far enough from both ends for a full jump: up gives 1800, down 4200, within a range of
        // roughly 0 to 9600.
        area.verticalScrollBar()->setValue(3000);
        // The turn is passed as the angle delta, 120 being one notch of a common wheel; the pixel
        // delta is left empty.
        QWheelEvent wheel(QPointF(50, 50), QPointF(area.mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, delta),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area.viewport(), &wheel);
        QCOMPARE(area.verticalScrollBar()->value(), 3000 + change);
    }

    // --- lasso -------------------------------------------------------------------------------------

    void lasso_selects_the_cards_it_touches()
    {
        open_window(7);
        const int per_row = row_length();
        // From the left margin below the first row's top, across the first two cards of rows 1 and 2.
        const QPoint from(3, rect_of(0).top() + 5);
        // Five pixels into the second column and the second row is enough, since touching a card
        // selects it; it need not be enclosed.
        const QPoint to(rect_of(1).left() + 5, rect_of(per_row).top() + 5);
        mouse(QEvent::MouseButtonPress, from);
        QVERIFY(w->container->_lasso_origin.has_value());
        QVERIFY(w->container->_rubber->isVisible());
        mouse(QEvent::MouseMove, to);
        // Both corners belong to the rectangle, so its width is the distance between them plus 1.
        QCOMPARE(w->container->_rubber->geometry(), QRect(from, to).normalized());
        mouse(QEvent::MouseButtonRelease, to);
        QVERIFY(!w->container->_rubber->isVisible());
        const QStringList rows = order();
        QCOMPARE(selected(), (QStringList{rows[0], rows[1], rows[per_row], rows[per_row + 1]}));
        QVERIFY(w->count_label->text().endsWith("4 selected"));

        // Without Shift a new lasso replaces the selection; with Shift it adds.
        const QPoint second_row(3, rect_of(per_row).top() + 5);
        mouse(QEvent::MouseButtonPress, second_row);
        mouse(QEvent::MouseButtonRelease, second_row + QPoint(100, 1));   // 101 x 2: a real lasso
        QCOMPARE(selected(), QStringList{rows[per_row]});
        mouse(QEvent::MouseButtonPress, from);
        // The press went out without a modifier, so it is Shift at the release that makes the
        // lasso add. Its 21 x 21 rectangle reaches just the first card, which joins the one
        // selected before.
        mouse(QEvent::MouseButtonRelease, from + QPoint(20, 20), Qt::ShiftModifier);
        QCOMPARE(selected(), (QStringList{rows[0], rows[per_row]}));
    }

    void small_lasso_is_a_click_that_deselects_all_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::newRow("plain") << Qt::KeyboardModifiers();
        QTest::newRow("with shift") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }
    // Starts with everything selected. Shift, which makes a real lasso add, must not keep the
    // selection when the rectangle is this small.
    void small_lasso_is_a_click_that_deselects_all()
    {
        QFETCH(Qt::KeyboardModifiers, mods);
        open_window(3);
        w->_select_all();
        const QPoint from(3, rect_of(0).top() + 5);
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseButtonRelease, from + QPoint(2, 2), mods);   // 3 x 3
        QVERIFY(selected().isEmpty());
        // Without a selection the label drops its "selected" part.
        QCOMPARE(w->count_label->text(), QString("3 images"));
    }

    void press_on_a_card_starts_no_lasso_and_clears_a_stale_drag()
    {
        open_window(2);
        // Stands for a drag whose end never reached the canvas. The next press has to clear the
        // flag, even though it lands on a card and starts no lasso.
        w->container->_is_internal_drag = true;
        mouse(QEvent::MouseButtonPress, right_half(0));
        QVERIFY(!w->container->_lasso_origin.has_value());
        QVERIFY(!w->container->_is_internal_drag);
        QVERIFY(w->container->hasFocus());
    }

    // --- empty state -------------------------------------------------------------------------------

    void placeholder_shows_exactly_while_the_grid_is_empty()
    {
        open_window(0);
        EmptyState *empty = w->empty_state;
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(empty->size(), w->scroll->viewport()->size());
        QStringList texts;
        for (QLabel *label : empty->findChildren<QLabel *>())
            texts.append(label->text());
        QCOMPARE(texts, (QStringList{"⬆", "Drop images here\nor use ＋ Import"}));
        // The dashed frame runs 40 pixels inside the edges.
        const QImage painted = empty->grab().toImage();
        // The frame is dashed, so a single pixel could fall between two dashes. Scanning down the
        // column at x 40 and stopping at the first match avoids that, and starting at 60 keeps
        // clear of the corners.
        bool frame = false;
        for (int y = 60; y < empty->height() - 60 && !frame; ++y)
            frame = painted.pixelColor(40, y).rgb() == QColor("#444").rgb();
        QVERIFY(frame);

        std::unique_ptr<QMimeData> mime(uri_mime({image("first.png")}));
        QVERIFY(drag(w->container, QPoint(50, 50), mime.get()));
        QCOMPARE(w->cards.size(), 1);
        // Polled because the placeholder need not change within the drop or the undo itself.
        QTRY_VERIFY(!empty->isVisible());
        w->undo_stack->undo();
        QTRY_VERIFY(empty->isVisible());
    }
};

// Creates the application object that widgets need and runs the slots. The class is defined in a
// .cpp file, so the generated moc code has to be included after it.
QTEST_MAIN(CanvasDropTest)
#include "tst_canvas_drop.moc"
