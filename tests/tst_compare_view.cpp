// A/B compare frames against expected pixels: the wipe's divider place, side by side, the difference
// (black for identical pictures), linked zoom and pan.
#include <QtTest>

#include "compare_view.h"

namespace {

QImage solid(int w, int h, const QColor &color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QColor at(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

} // namespace

class CompareViewTest : public QObject
{
    Q_OBJECT
private slots:
    void wipe_data()
    {
        QTest::addColumn<double>("wipe");
        QTest::addColumn<int>("column");
        QTest::newRow("middle") << 0.5 << 50;
        QTest::newRow("quarter") << 0.25 << 25;
        QTest::newRow("left edge: all B") << 0.0 << 0;
        QTest::newRow("right edge: all A") << 1.0 << 100;
        QTest::newRow("past the edge is held") << 1.7 << 100;
    }
    void wipe()
    {
        QFETCH(double, wipe);
        QFETCH(int, column);
        CompareView view{QSize(100, 60), 1.0, QPointF(), wipe};
        QCOMPARE(wipe_column(100, wipe), column);
        const QImage frame = compose_compare(solid(100, 60, Qt::red), solid(100, 60, Qt::blue), CompareMode::Wipe, view);
        QCOMPARE(frame.size(), QSize(100, 60));
        // A left of the divider, B right of it; the divider is the two columns at its place.
        for (int x = 0; x < 100; ++x) {
            const QColor expected = x == column - 1 || x == column ? QColor(Qt::white)
                                    : x < column                  ? QColor(Qt::red)
                                                                  : QColor(Qt::blue);
            QCOMPARE(at(frame, x, 30), expected);
        }
    }

    void difference_of_identical_pictures_is_black()
    {
        QImage picture(80, 50, QImage::Format_RGB32);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x)
                picture.setPixel(x, y, qRgb(x * 3, y * 5, (x + y) % 256));
        const QImage frame = compose_compare(picture, picture, CompareMode::Difference, CompareView{QSize(80, 50)});
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x)
                QCOMPARE(frame.pixel(x, y), qRgb(0, 0, 0));
    }

    void difference_shows_what_differs()
    {
        QImage b = solid(40, 40, QColor(100, 100, 100));
        b.setPixel(10, 10, qRgb(130, 90, 100));
        const QImage frame =
            compose_compare(solid(40, 40, QColor(100, 100, 100)), b, CompareMode::Difference, CompareView{QSize(40, 40)});
        QCOMPARE(at(frame, 10, 10), QColor(30, 10, 0));
        QCOMPARE(at(frame, 20, 20), QColor(Qt::black));
    }

    void side_by_side()
    {
        const QImage frame = compose_compare(solid(50, 50, Qt::red), solid(50, 50, Qt::blue), CompareMode::SideBySide,
                                             CompareView{QSize(200, 100)});
        // Each picture fits its half (100 x 100) and is centred in it.
        QCOMPARE(at(frame, 50, 50), QColor(Qt::red));
        QCOMPARE(at(frame, 150, 50), QColor(Qt::blue));
        QCOMPARE(at(frame, 2, 50), QColor(Qt::red));
        QCOMPARE(at(frame, 197, 50), QColor(Qt::blue));
    }

    void zoom_and_pan_are_linked()
    {
        // Zoomed 2x into a frame the pictures fit: the centre quarter fills it; a pan moves both alike.
        QImage a = solid(100, 100, Qt::red);
        QImage b = solid(100, 100, Qt::blue);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 50; ++x) {
                a.setPixel(x, y, qRgb(0, 255, 0));
                b.setPixel(x, y, qRgb(0, 255, 0));
            }
        CompareView view{QSize(100, 100), 2.0, QPointF(40, 0), 0.5};
        const QImage frame = compose_compare(a, b, CompareMode::Wipe, view);
        // Without the pan the picture's middle (x 50) would be at 50; with it, at 90. Both sides agree.
        QCOMPARE(at(frame, 85, 50), QColor(0, 255, 0));
        QCOMPARE(at(frame, 95, 50), QColor(Qt::blue));
        QCOMPARE(at(frame, 20, 50), QColor(0, 255, 0));
    }

    void b_of_another_size_lies_over_a()
    {
        const QImage frame = compose_compare(solid(100, 50, Qt::red), solid(20, 10, Qt::blue), CompareMode::Wipe,
                                             CompareView{QSize(100, 50), 1.0, QPointF(), 0.0});
        QCOMPARE(at(frame, 50, 25), QColor(Qt::blue));
        QCOMPARE(at(frame, 98, 48), QColor(Qt::blue));
    }

    // A B of another shape keeps it, centred in A's place (black beside it), in the wipe and the difference.
    void b_of_another_shape_keeps_its_shape_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QColor>("inside");
        QTest::addColumn<QColor>("beside");
        QTest::newRow("wipe") << int(CompareMode::Wipe) << QColor(Qt::blue) << QColor(Qt::black);
        QTest::newRow("difference") << int(CompareMode::Difference) << QColor(Qt::magenta) << QColor(Qt::red);
    }
    void b_of_another_shape_keeps_its_shape()
    {
        QFETCH(int, mode);
        QFETCH(QColor, inside);
        QFETCH(QColor, beside);
        const QImage frame = compose_compare(solid(100, 50, Qt::red), solid(30, 30, Qt::blue), CompareMode(mode),
                                             CompareView{QSize(100, 50), 1.0, QPointF(), 0.0});
        // B is 50 × 50 in the middle of A's 100 × 50.
        QCOMPARE(at(frame, 50, 25), inside);
        QCOMPARE(at(frame, 27, 48), inside);
        QCOMPARE(at(frame, 72, 2), inside);
        QCOMPARE(at(frame, 20, 25), beside);
        QCOMPARE(at(frame, 80, 25), beside);
    }

    void empty_frame_is_null()
    {
        QVERIFY(compose_compare(solid(10, 10, Qt::red), solid(10, 10, Qt::red), CompareMode::Wipe, CompareView{}).isNull());
    }
};

QTEST_MAIN(CompareViewTest)
#include "tst_compare_view.moc"
