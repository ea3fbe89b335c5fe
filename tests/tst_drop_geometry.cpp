/*
 * Fixes the numbers behind dragging cards in a grid: which card and side a point belongs to, where
 * the bar is drawn, and what order results. A slot is an index with a side; the same pair then
 * gives the insertion place, while the reordering works on paths. Edge scrolling and the limit
 * between a click and a lasso are checked at their exact borders. The functions take plain
 * rectangles and numbers, so no window is needed.
 */
#include <QtTest>

#include "drop_geometry.h"

class DropGeometryTest : public QObject
{
    Q_OBJECT

private:
    // One row of three 100 x 150 cards with a gap of 10, then a second row with one card.
    static QList<QRect> rows()
    {
        // QRect::right() is left + width - 1, so the first row's cards cover x 10-109, 120-219 and
        // 230-329, and the rows cover y 10-159 and 170-319. The positions in the drop table rest
        // on these borders.
        return {QRect(10, 10, 100, 150), QRect(120, 10, 100, 150), QRect(230, 10, 100, 150),
                QRect(10, 170, 100, 150)};
    }

private slots:
    void drop_slot_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("side");
        QTest::newRow("left half of first card") << QPoint(20, 50) << 0 << SIDE_LEFT;
        // The centre of 10-109 is (10 + 109) / 2 = 59 in whole numbers, and that column already
        // belongs to the right half.
        QTest::newRow("centre column counts as right") << QPoint(QRect(10, 10, 100, 150).center().x(), 50) << 0
                                                       << SIDE_RIGHT;
        QTest::newRow("gap between first and second: after first") << QPoint(114, 50) << 0 << SIDE_RIGHT;
        // The zone after a card ends before 20 pixels, twice the gap, past its right edge: 109 +
        // 19 = 128 is still the first card, although it lies 8 pixels inside the second.
        QTest::newRow("gap zone reaches into the neighbour") << QPoint(128, 50) << 0 << SIDE_RIGHT;
        QTest::newRow("just past the gap zone: neighbour's left") << QPoint(129, 50) << 1 << SIDE_LEFT;
        QTest::newRow("right half of the row's last card") << QPoint(300, 50) << 2 << SIDE_RIGHT;
        QTest::newRow("free space right of the row") << QPoint(335, 50) << 2 << SIDE_RIGHT;
        QTest::newRow("far right of the row: nothing") << QPoint(400, 50) << -1 << QString();
        QTest::newRow("gap between rows: nothing") << QPoint(50, 165) << -1 << QString();
        QTest::newRow("below the last row: nothing") << QPoint(50, 400) << -1 << QString();
        // There is no matching zone on the left, so a point before the first card hits nothing.
        QTest::newRow("left margin: nothing") << QPoint(5, 50) << -1 << QString();
    }
    void drop_slot()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, index);
        QFETCH(QString, side);
        QCOMPARE(find_drop_slot(rows(), pos, 10), (DropSlot{index, side}));
    }

    void insertion_index_and_drop_bar()
    {
        QCOMPARE(insertion_index(1, SIDE_RIGHT, 4), 2);
        QCOMPARE(insertion_index(1, SIDE_LEFT, 4), 1);
        // Without a slot the index is -1 and the cards go to the end, here place 4.
        QCOMPARE(insertion_index(-1, QString(), 4), 4);
        const QRect r(120, 10, 100, 150);   // right() == 219
        // Half the gap outwards from the edge, then 2 back: 120 - 5 - 2 = 113, and on the other
        // side 219 + 5 - 2 = 222.
        QCOMPARE(drop_bar_x(r, 10, SIDE_LEFT), 113);
        QCOMPARE(drop_bar_x(r, 10, SIDE_RIGHT), 222);
        QCOMPARE(drop_bar_x(r, 5, SIDE_LEFT), 115);    // 120 - 2.5 - 2 = 115.5, cut
        QCOMPARE(drop_bar_x(r, 5, SIDE_RIGHT), 219);   // 219 + 2.5 - 2 = 219.5, cut
    }

    void order_after_drop_data()
    {
        QTest::addColumn<QStringList>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("side");
        QTest::addColumn<QStringList>("expected");   // empty: no change
        const QString l = SIDE_LEFT, r = SIDE_RIGHT;
        QTest::newRow("one card after a later card") << QStringList{"A"} << "C" << r << QStringList{"B", "C", "A", "D", "E"};
        // The block keeps the order in which it was handed over, D before B, not the order in the
        // grid.
        QTest::newRow("block before the first card") << QStringList{"D", "B"} << "A" << l
                                                     << QStringList{"D", "B", "A", "C", "E"};
        // Taking B out leaves A C D E, and putting it before C restores the old order. This still
        // counts as a result, unlike the rows with an empty list.
        QTest::newRow("onto its right neighbour's left half: same order") << QStringList{"B"} << "C" << l
                                                                          << QStringList{"A", "B", "C", "D", "E"};
        QTest::newRow("onto a dragged card") << QStringList{"B", "C"} << "C" << r << QStringList{};
        QTest::newRow("no target") << QStringList{"B"} << QString() << QString() << QStringList{};
        QTest::newRow("unknown paths are left out") << QStringList{"X", "E"} << "A" << r
                                                    << QStringList{"A", "E", "B", "C", "D"};
    }
    void order_after_drop()
    {
        QFETCH(QStringList, dragged);
        QFETCH(QString, target);
        QFETCH(QString, side);
        QFETCH(QStringList, expected);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        const auto result = ::order_after_drop({"A", "B", "C", "D", "E"}, dragged, target, side);
        QCOMPARE(result.has_value(), !expected.isEmpty());
        if (result)
            QCOMPARE(*result, expected);
    }

    void scroll_zones_and_steps()
    {
        // Each zone is 80 pixels deep: below 80 scrolls up, above 600 - 80 = 520 scrolls down.
        // Positions outside the view count as the nearer zone.
        QCOMPARE(scroll_zone_direction(79, 600), -1);
        QCOMPARE(scroll_zone_direction(80, 600), 0);
        QCOMPARE(scroll_zone_direction(520, 600), 0);
        QCOMPARE(scroll_zone_direction(521, 600), 1);
        QCOMPARE(scroll_zone_direction(-30, 600), -1);
        QCOMPARE(scroll_zone_direction(900, 600), 1);
        QCOMPARE(scroll_zone_direction(79, 120), -1);   // zones overlap: top wins
        QCOMPARE(scroll_zone_direction(85, 120), 1);
        QCOMPARE(auto_scroll_step(false), 12);
        QCOMPARE(auto_scroll_step(true), 60);
        // The active zone is more opaque than the normal one, but 0 stays 0 and the result does
        // not pass 255.
        QCOMPARE(active_zone_alpha(80), 140);
        QCOMPARE(active_zone_alpha(0), 0);
        QCOMPARE(active_zone_alpha(255), 255);
        QCOMPARE(shift_wheel_jump(120), -1200);
        QCOMPARE(shift_wheel_jump(-120), 1200);
        // A delta of 0 is handled like a negative one and jumps forward.
        QCOMPARE(shift_wheel_jump(0), 1200);
    }

    void lasso_click_threshold()
    {
        // QRect built from two points includes both corners, so 5 to 7 is 3 wide. One side of 4 or
        // more is enough to make it a lasso.
        QVERIFY(lasso_is_click(QRect(QPoint(5, 5), QPoint(7, 7))));      // 3 x 3
        QVERIFY(!lasso_is_click(QRect(QPoint(5, 5), QPoint(104, 6))));   // 100 x 2
        QVERIFY(!lasso_is_click(QRect(QPoint(5, 5), QPoint(8, 5))));     // 4 x 1
    }
};

QTEST_GUILESS_MAIN(DropGeometryTest)
#include "tst_drop_geometry.moc"
