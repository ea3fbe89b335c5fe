// The grid's wrapping layout: placing, wrapping, height-for-width, the drop-bar strip, and the in-place
// reorder through its item list.

#include <QPointer>
#include <QSpacerItem>
#include <QWidget>
#include <QtTest>

#include "ui_canvas.h"

namespace {

// A canvas with `count` fixed-size children laid out by a FlowLayout.
struct Canvas
{
    // Declared ahead of the layout pointer because the constructor hands its address to
    // FlowLayout. As their parent it also deletes the layout and the cards when the Canvas goes,
    // so the raw pointers below need no clean-up.
    QWidget widget;
    FlowLayout *layout;
    QList<QWidget *> cards;

    // The default margin of 10 exceeds the drop-bar buffer of 8 for a gap of 10, so cards start at
    // x = 10 unless a test raises the spacing.
    Canvas(int count, QSize card = QSize(216, 330), int spacing = 10, int margin = 10)
        : layout(new FlowLayout(&widget, margin, spacing))
    {
        for (int i = 0; i < count; ++i)
            add(card);
    }
    QWidget *add(QSize card)
    {
        auto *w = new QWidget(&widget);
        w->setFixedSize(card);
        layout->addWidget(w);
        cards.append(w);
        return w;
    }
    // Lays the canvas out at the given width, as the scroll area does.
    void place(int width)
    {
        // The widget stays hidden in most tests, so no layout event arrives by itself; calling
        // setGeometry() here makes the positions available at once, without an event loop.
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
    }
};

} // namespace

// QtTest pairs a slot with the one of the same name ending in _data and runs it once per row, so
// adding a case means adding a row there.
class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void worked_example()
    {
        Canvas c(10);
        c.place(1000);
        // Columns are 216 + 10 = 226 apart. A fifth card would run from 914 to 1130, past 1000, so
        // it opens the second row at y = 10 + 330 + 10 = 350.
        const QList<QPoint> expected = {{10, 10}, {236, 10}, {462, 10}, {688, 10}, {10, 350}};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(c.cards[i]->pos(), expected[i]);
        QCOMPARE(c.cards[9]->pos(), QPoint(236, 690));
        // Ten cards at four to a row make three rows with two gaps: 1020. The top margin is
        // counted but no bottom margin is added.
        QCOMPARE(c.layout->heightForWidth(1000), 10 + 3 * 330 + 2 * 10);
    }

    void left_inset_keeps_room_for_drop_bar_data()
    {
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("buffer");
        QTest::addColumn<int>("first_x");
        // The buffer is int(spacing / 2 + 3), here 8, and the first card starts at the larger of
        // buffer and margin, here 10.
        QTest::newRow("gap 10") << 10 << 8 << 10;
        QTest::newRow("gap 0, margin wins") << 0 << 3 << 10;
        QTest::newRow("gap 5, int(5.5)") << 5 << 5 << 10;
        QTest::newRow("gap 100, buffer wins") << 100 << 53 << 53;
        QTest::newRow("gap 15, int(10.5)") << 15 << 10 << 10;
        QTest::newRow("gap 16, buffer wins by one") << 16 << 11 << 11;
    }
    void left_inset_keeps_room_for_drop_bar()
    {
        QFETCH(int, spacing);
        QFETCH(int, buffer);
        QFETCH(int, first_x);
        QCOMPARE(flow_indicator_buffer(spacing), buffer);
        Canvas c(3, QSize(100, 50), spacing);
        c.place(2000);
        QCOMPARE(c.cards[0]->pos(), QPoint(first_x, 10));
        // The inset applies once, at the row's start; between cards there is just the spacing.
        QCOMPARE(c.cards[1]->x(), first_x + 100 + spacing);
    }

    void gap_zero_cards_touch()
    {
        Canvas c(4, QSize(100, 50), 0);
        // The third card ends at 310, inside 315; a fourth would end at 410 and wraps.
        c.place(10 + 3 * 100 + 5);   // room for three in a row
        QCOMPARE(c.cards[1]->pos(), QPoint(110, 10));
        QCOMPARE(c.cards[3]->pos(), QPoint(10, 60));
    }

    void wraps_at_qt_right_edge_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wraps");
        // Second card at x = 10 + 100 + 10 = 120, ends at 220 (exclusive).
        QTest::newRow("ends on last column: wraps") << 220 << true;
        // QRect::right() is x + width - 1. At width 221 it is 220, which the exclusive end 220
        // does not exceed; at width 220 it is 219, so the card wraps.
        QTest::newRow("ends one column earlier: stays") << 221 << false;
        QTest::newRow("far too narrow: wraps") << 150 << true;
    }
    void wraps_at_qt_right_edge()
    {
        QFETCH(int, width);
        QFETCH(bool, wraps);
        Canvas c(2, QSize(100, 50));
        c.place(width);
        QCOMPARE(c.cards[1]->pos(), wraps ? QPoint(10, 70) : QPoint(120, 10));
        QCOMPARE(c.layout->heightForWidth(width), wraps ? 10 + 50 + 10 + 50 : 10 + 50);
    }

    void narrower_than_one_card_puts_each_on_its_own_row()
    {
        // Even the first card is too wide for 100, yet it stays on the first row: wrapping before
        // it would leave an empty row on top.
        Canvas c(3, QSize(216, 330));
        c.place(100);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(c.cards[i]->pos(), QPoint(10, 10 + i * 340));
    }

    void next_row_starts_below_tallest_card()
    {
        Canvas c(0);
        c.add(QSize(100, 50));
        c.add(QSize(100, 120));
        c.add(QSize(100, 80));
        c.add(QSize(100, 10));
        // The third card ends at 330 of 340. The row takes its height from the middle card, 120,
        // not from the last one placed.
        c.place(10 + 3 * 110);   // three per row
        QCOMPARE(c.cards[3]->pos(), QPoint(10, 10 + 120 + 10));
        QCOMPARE(c.layout->heightForWidth(10 + 3 * 110), 10 + 120 + 10 + 10);
    }

    void empty_layout()
    {
        QWidget w;
        FlowLayout layout(&w);
        QCOMPARE(layout.heightForWidth(500), 10);
        // An invalid QSize is -1 × -1; two margins of 10 bring it to 19, not 20.
        QCOMPARE(layout.minimumSize(), QSize(19, 19));
        QCOMPARE(layout.sizeHint(), QSize(19, 19));
        QCOMPARE(layout.expandingDirections(), Qt::Orientations());
        QVERIFY(layout.hasHeightForWidth());
    }

    void minimum_size_is_largest_card_plus_margins()
    {
        Canvas c(0);
        c.add(QSize(100, 300));
        c.add(QSize(250, 40));
        // Width and height are maximised separately, so the result, 270 × 320, combines two
        // different cards.
        QCOMPARE(c.layout->minimumSize(), QSize(250 + 20, 300 + 20));
        QCOMPARE(c.layout->sizeHint(), c.layout->minimumSize());
    }

    void items_without_widget_take_no_space()
    {
        Canvas c(1, QSize(100, 50));
        // The layout owns the spacer. It is not in `cards`, so cards[1] below is the layout's
        // third item, placed as if the spacer and its gap were absent.
        c.layout->addItem(new QSpacerItem(500, 500));
        c.add(QSize(100, 50));
        c.place(1000);
        QCOMPARE(c.cards[1]->pos(), QPoint(120, 10));
        QCOMPARE(c.layout->heightForWidth(1000), 60);
    }

    void out_of_range_index_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("negative") << -1;
        QTest::newRow("count") << 3;
        QTest::newRow("far") << 1000;
    }
    void out_of_range_index()
    {
        QFETCH(int, index);
        Canvas c(3);
        QCOMPARE(c.layout->itemAt(index), nullptr);
        // A refused take must also leave the list as it was, which the count confirms.
        QCOMPARE(c.layout->takeAt(index), nullptr);
        QCOMPARE(c.layout->count(), 3);
    }

    void take_at_hands_over_the_item()
    {
        Canvas c(3);
        QLayoutItem *item = c.layout->takeAt(1);
        QVERIFY(item);
        QCOMPARE(item->widget(), c.cards[1]);
        QCOMPARE(c.layout->count(), 2);
        QCOMPARE(c.layout->itemAt(1)->widget(), c.cards[2]);
        // The caller owns a taken item. Deleting it frees the wrapper, not the card.
        delete item;
        QCOMPARE(c.cards[1]->parentWidget(), &c.widget);   // the widget itself is untouched
    }

    void set_spacing_relays_the_canvas()
    {
        Canvas c(2, QSize(100, 50));
        c.widget.resize(1000, 200);
        c.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.widget));
        // Waits for the first layout pass, so that the later move can be put down to setSpacing()
        // alone.
        QTRY_COMPARE(c.cards[1]->x(), 120);
        c.layout->setSpacing(30);
        QCOMPARE(c.layout->spacing(), 30);
        QTRY_COMPARE(c.cards[1]->x(), 18 + 100 + 30);   // inset int(15 + 3) = 18 > margin
    }

    // A pure reorder swaps the item list; no widget leaves the layout or changes parent.
    void replacing_items_reorders_in_place()
    {
        Canvas c(5, QSize(100, 50));
        c.place(1000);
        QList<QLayoutItem *> reversed = c.layout->items;
        std::reverse(reversed.begin(), reversed.end());
        const QList<QLayoutItem *> before = c.layout->items;
        // The same pointers go back in another order. The layout owns them, so a replacement list
        // must hold each item exactly once.
        c.layout->items = reversed;
        // Assigning the list bypasses the layout's own methods, so it has to be told that earlier
        // results are stale.
        c.layout->invalidate();
        c.place(1000);
        QCOMPARE(c.layout->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(c.cards[4 - i]->pos(), QPoint(10 + i * 110, 10));
            QCOMPARE(c.cards[i]->parentWidget(), &c.widget);
            QVERIFY(before.contains(c.layout->items[i]));
        }
    }

    void destroying_layout_keeps_widgets()
    {
        QWidget canvas;
        auto *layout = new FlowLayout(&canvas);
        // QPointer turns null if the widget is deleted, which makes its survival testable.
        QPointer<QWidget> card = new QWidget(&canvas);
        layout->addWidget(card);
        delete layout;
        QVERIFY(card);
        QCOMPARE(card->parentWidget(), &canvas);
    }

    void visible_band_data()
    {
        QTest::addColumn<QRect>("card");
        QTest::addColumn<bool>("inside");
        // Viewport shows rows 1000 … 1599; the band is 800 … 1799.
        QTest::newRow("bottom exactly 200 above viewport") << QRect(0, 500, 10, 301) << true;   // bottom 800
        QTest::newRow("bottom 201 above viewport") << QRect(0, 500, 10, 300) << false;          // bottom 799
        QTest::newRow("top exactly 200 below last row") << QRect(0, 1799, 10, 50) << true;
        QTest::newRow("top 201 below last row") << QRect(0, 1800, 10, 50) << false;
        QTest::newRow("in the viewport") << QRect(0, 1200, 10, 50) << true;
        // Neither edge, 0 or 4999, lies in the band, so the check has to be for overlap, not for
        // an edge inside.
        QTest::newRow("taller than the band") << QRect(0, 0, 10, 5000) << true;
    }
    void visible_band()
    {
        QFETCH(QRect, card);
        QFETCH(bool, inside);
        QCOMPARE(in_visible_band(card, 1000, 600), inside);
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flow_layout.moc"
