// Shrinking by area averaging: against a plain floating-point area average, flat colours, and the JPEG
// reader's row-by-row shrink against the same shrink of the whole decoded picture.

#include <QTemporaryDir>
#include <QtTest>

#include "area_shrink.h"
#include "jpeg_reader.h"
#include "testutils.h"

using namespace testutils;

namespace {

// Each target pixel as the exact average of the source area it covers, in floating point.
QImage reference_area_average(const QImage &source, const QSize &size)
{
    // The reference works on 8-bit red, green and blue without transparency, so the source is
    // brought to that layout before pixels are read.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    // Source pixels per target pixel, separately in each direction. Shrinking 100 columns to 40
    // gives sx = 2.5, so target column 1 covers the source from 2.5 to 5.0.
    const double sx = double(rgb.width()) / size.width(), sy = double(rgb.height()) / size.height();
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            double sum[3] = {0, 0, 0}, total = 0;
            // Visits each source row the target row touches, even partly: with sy = 2.5, target
            // row 1 visits rows 2, 3 and 4. The min keeps a product rounded slightly upwards from
            // reading below the last row.
            for (int j = int(y * sy); j < std::min(rgb.height(), int(std::ceil((y + 1) * sy))); ++j) {
                // The height of row j inside the target pixel, as a share of that row. In the same
                // example row 2 counts 0.5 and rows 3 and 4 count 1 each.
                const double wy = std::min(j + 1.0, (y + 1) * sy) - std::max(double(j), y * sy);
                for (int i = int(x * sx); i < std::min(rgb.width(), int(std::ceil((x + 1) * sx))); ++i) {
                    const double w = wy * (std::min(i + 1.0, (x + 1) * sx) - std::max(double(i), x * sx));
                    // Floating-point rounding can let in a neighbour that only touches the edge;
                    // its width would be zero or slightly negative.
                    if (w <= 0)
                        continue;
                    const QRgb p = rgb.pixel(i, j);
                    sum[0] += w * qRed(p);
                    sum[1] += w * qGreen(p);
                    sum[2] += w * qBlue(p);
                    total += w;
                }
            }
            // Dividing by the weights really added, not by sx * sy, keeps the average right when
            // rounding or the limits above change the covered area.
            out.setPixel(x, y, qRgb(qRound(sum[0] / total), qRound(sum[1] / total), qRound(sum[2] / total)));
        }
    }
    return out;
}

// The worst error of any colour channel, from 0 to 255. A pixel of the first image that is not
// opaque counts as an error too. The second image must be at least as large as the first, and an
// empty first image gives 0, so this says nothing about sizes.
int largest_difference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), 255 - qAlpha(p)});
        }
    return most;
}

} // namespace

class TestAreaShrink : public QObject
{
    Q_OBJECT

private slots:
    void matches_the_exact_area_average_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::newRow("halves") << QSize(64, 48) << QSize(32, 24);
        QTest::newRow("by 2.5") << QSize(100, 60) << QSize(40, 24);
        QTest::newRow("odd sizes") << QSize(97, 61) << QSize(31, 29);
        // Here the ratio is about 1.02, so most target pixels straddle two source pixels with very
        // uneven weights.
        QTest::newRow("barely smaller") << QSize(50, 40) << QSize(49, 39);
        QTest::newRow("same size") << QSize(33, 17) << QSize(33, 17);
        QTest::newRow("to one pixel") << QSize(45, 13) << QSize(1, 1);
        QTest::newRow("one row") << QSize(300, 1) << QSize(120, 1);
        QTest::newRow("only across") << QSize(90, 20) << QSize(40, 20);
    }
    void matches_the_exact_area_average()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        const QImage picture = photo_like_image(source.width(), source.height());
        const QImage shrunk = area_shrink(picture, target);
        QCOMPARE(shrunk.size(), target);
        // One level of difference is allowed for rounding between the two ways of computing the
        // average.
        QVERIFY(largest_difference(shrunk, reference_area_average(picture, target)) <= 1);

        // The average of equal values is that value, so a flat picture must come out exact:
        // weights that do not add up would shift it.
        QImage flat(source, QImage::Format_RGB32);
        flat.fill(QColor(201, 17, 99));
        QImage expected(target, QImage::Format_RGB32);
        expected.fill(QColor(201, 17, 99));
        QCOMPARE(largest_difference(area_shrink(flat, target), expected), 0);
    }

    void refuses_to_enlarge()
    {
        // One side too large is enough to refuse, even when the other fits.
        QVERIFY(area_shrink(photo_like_image(10, 10), QSize(11, 10)).isNull());
        QVERIFY(area_shrink(photo_like_image(10, 10), QSize(0, 5)).isNull());
    }

    void jpeg_rows_shrink_as_the_whole_picture_does_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("num");
        QTest::addColumn<QSize>("target");
        // num counts eighths: 2 decodes 1600 × 1200 at 400 × 300, and the area shrink does the
        // rest down to 300 × 225.
        QTest::newRow("quarter scale") << QSize(1600, 1200) << 2 << QSize(300, 225);
        QTest::newRow("full scale, odd") << QSize(1001, 667) << 8 << QSize(600, 400);
        QTest::newRow("half scale, portrait") << QSize(900, 1400) << 4 << QSize(257, 400);
    }
    void jpeg_rows_shrink_as_the_whole_picture_does()
    {
        QFETCH(QSize, size);
        QFETCH(int, num);
        QFETCH(QSize, target);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(photo_like_image(size.width(), size.height()).save(path, nullptr, 90));
        JpegReader whole(path);
        if (!whole.can_read())
            QSKIP("built without the JPEG library");
        const QImage decoded = whole.read(num);
        const QImage shrunk = JpegReader(path).read_shrunk(num, target);
        QCOMPARE(shrunk.size(), target);
        // Both sides start from the same scaled decode, so unlike the floating-point check no
        // rounding allowance is made.
        QCOMPARE(largest_difference(shrunk, area_shrink(decoded, target)), 0);
        // Larger than the decode: nothing.
        QVERIFY(JpegReader(path).read_shrunk(num, decoded.size() + QSize(1, 0)).isNull());
    }
};

QTEST_GUILESS_MAIN(TestAreaShrink)
#include "tst_area_shrink.moc"
