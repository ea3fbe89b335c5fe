// PNG and WebP thumbnails read by their own libraries: the same pixels as Qt's decoders give (full size
// exactly, thumbnails within the scaling's rounding), damaged files unreadable, and PNG headers claiming
// more pixels than the decode budget refused before anything is allocated.

#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "area_shrink.h"
#include "decode_budget.h"
#include "png_reader.h"
#include "testutils.h"
#include "utils_workers.h"
#include "webp_reader.h"

using namespace testutils;

namespace {

// What a thumbnail must look like, computed the slow way: Qt's full decode, then the smooth scale.
QImage reference_thumbnail(const QString &path, int max_side)
{
    QImageReader reader(path);
    QImage full = reader.read();
    // Palette and 1-bit pictures are widened first: Qt's smooth scale of those formats dithers.
    if (full.format() == QImage::Format_Mono || full.format() == QImage::Format_MonoLSB || full.format() == QImage::Format_Indexed8)
        full = full.convertToFormat(full.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return full.scaled(capped_size(full.size(), max_side), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A picture with every alpha from 128 to 255 across it over photo-like colours.
QImage translucent(int w, int h)
{
    QImage image = photo_like_image(w, h).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), 128 + (x * 127) / std::max(1, w - 1));
    }
    return image;
}

// 16 bits per channel with values between the 8-bit steps, and alpha when asked.
QImage deep(int w, int h, bool alpha)
{
    QImage image(w, h, alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgba64 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgba64(quint16(x * 65535 / w), quint16(y * 65535 / h), quint16((x * 37 + y * 91) & 0xffff),
                             alpha ? quint16(40000 + (x * 25535) / w) : 0xffff);
    }
    return image;
}

bool have_convert()
{
    return !QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty();
}

bool convert(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// The same pixels, compared in a format that holds both exactly.
void compare_pixels(const QImage &a, const QImage &b)
{
    QCOMPARE(a.size(), b.size());
    const bool wide = a.depth() > 32 || b.depth() > 32;
    const QImage::Format common = wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
    const QImage x = a.convertToFormat(common), y = b.convertToFormat(common);
    for (int row = 0; row < x.height(); ++row)
        QVERIFY2(memcmp(x.constScanLine(row), y.constScanLine(row), size_t(x.width()) * (wide ? 8 : 4)) == 0,
                 qPrintable(QStringLiteral("row %1 differs").arg(row)));
}

} // namespace

class TestPngWebp : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

    QString saved(const QString &name, const QImage &image, const char *format = nullptr, int quality = -1)
    {
        const QString path = file(name);
        return image.save(path, format, quality) ? path : QString();
    }

private slots:
    void png_pictures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("max_side");
        const QImage photo = photo_like_image(2400, 1800);
        QTest::newRow("8-bit RGB, shrunk as the rows arrive") << saved("rgb.png", photo) << 1200;
        QTest::newRow("8-bit RGB, small") << saved("rgb_small.png", photo_like_image(700, 500, 3)) << 300;
        QTest::newRow("8-bit RGB, not scaled") << saved("rgb_same.png", photo_like_image(700, 500, 4)) << 1200;
        QTest::newRow("8-bit alpha") << saved("alpha.png", translucent(700, 500)) << 300;
        QTest::newRow("grey 8-bit, shrunk as the rows arrive")
            << saved("grey.png", photo.convertToFormat(QImage::Format_Grayscale8)) << 1200;
        QTest::newRow("grey 16-bit") << saved("grey16.png", deep(700, 500, false).convertToFormat(QImage::Format_Grayscale16)) << 300;
        QTest::newRow("16-bit RGB") << saved("rgb16.png", deep(700, 500, false)) << 300;
        QTest::newRow("16-bit alpha") << saved("rgba16.png", deep(700, 500, true)) << 300;
        QTest::newRow("palette, shrunk as the rows arrive")
            << saved("palette.png", photo.convertToFormat(QImage::Format_Indexed8)) << 1200;
        QImage palette_alpha(700, 500, QImage::Format_Indexed8);
        palette_alpha.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 128), qRgba(0, 200, 0, 200)});
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 700; ++x)
                palette_alpha.setPixel(x, y, uint((x / 7 + y / 5) % 3));
        QTest::newRow("palette with alpha") << saved("palette_alpha.png", palette_alpha) << 300;
        QImage bilevel = photo.convertToFormat(QImage::Format_Mono);
        QTest::newRow("1-bit") << saved("mono.png", bilevel) << 1200;
        if (have_convert()) {
            const QString interlaced = file("interlaced.png");
            QVERIFY(convert({file("rgb.png"), "-interlace", "PNG", "PNG24:" + interlaced}));
            QTest::newRow("interlaced") << interlaced << 1200;
        }
    }
    // The full-size path gives Qt's pixels exactly; a thumbnail matches Qt's decode and smooth scale.
    void png_pictures()
    {
        QFETCH(QString, path);
        QFETCH(int, max_side);
        QVERIFY(!path.isEmpty());
        const QImage qt = QImageReader(path).read();
        QVERIFY(!qt.isNull());
        compare_pixels(decode_image(path, 0), qt);
        const QImage thumb = decode_image(path, max_side);
        const QImage reference = reference_thumbnail(path, max_side);
        QCOMPARE(thumb.size(), reference.size());
        QVERIFY(thumb.depth() <= 32);
        QCOMPARE(thumb.hasAlphaChannel(), reference.hasAlphaChannel());
        const double db = psnr(thumb, reference);
        QVERIFY2(db >= 36, qPrintable(QString::number(db)));
    }

    // A large opaque picture is averaged down as its rows are decoded: exactly the area average of the
    // whole picture, which is never held.
    void png_rows_are_shrunk_as_they_arrive()
    {
        if (!png_reader_available())
            QSKIP("built without libspng");
        const QString path = saved("streamed.png", photo_like_image(2500, 1700, 7));
        const QSize size(1200, 816);
        PngHeader header;
        QVERIFY(read_png_header(path, &header));
        QVERIFY(png_read_bytes(header, size) < png_full_bytes(header) / 4);
        const QImage shrunk = read_png(path, size, 1LL << 30);
        QCOMPARE(shrunk.size(), size);
        compare_pixels(shrunk, area_shrink(QImageReader(path).read(), size));
    }

    void damaged_png_data()
    {
        QTest::addColumn<QString>("path");
        QVERIFY(!saved("whole_big.png", photo_like_image(2400, 1800, 9)).isEmpty());
        QVERIFY(!saved("whole_small.png", translucent(300, 200)).isEmpty());
        const QByteArray big = read_bytes(file("whole_big.png"));
        const QByteArray small = read_bytes(file("whole_small.png"));
        QTest::newRow("cut in half, shrunk as the rows arrive") << make_file(file("cut_big.png"), big.left(big.size() / 2));
        QTest::newRow("cut in half, decoded whole") << make_file(file("cut_small.png"), small.left(small.size() / 2));
        QTest::newRow("cut after the header") << make_file(file("cut_header.png"), small.left(60));
        QByteArray no_end = big;
        no_end.chop(12 + 4000);   // IEND and the end of the last IDAT
        QTest::newRow("last rows missing") << make_file(file("no_end.png"), no_end);
        QByteArray flipped = small;
        flipped[small.size() / 2] = char(flipped[small.size() / 2] ^ 0x5a);
        QTest::newRow("damaged pixel data") << make_file(file("flipped.png"), flipped);
    }
    // Cut short or damaged: "cannot read" on every path, never a partial or garbage picture.
    void damaged_png()
    {
        QFETCH(QString, path);
        QVERIFY(QImageReader(path).read().isNull());   // as Qt's decoder says
        QVERIFY(decode_image(path, MAX_QUALITY_SIZE).isNull());
        QVERIFY(decode_image(path, 0).isNull());
        QVERIFY(decode_image_at_least(path, QSize(100, 100)).isNull());
    }

    // A PNG whose header claims more pixels than the decode budget holds is unreadable on every path,
    // even when its data would decode (a 1-bit picture of 56 million pixels is 7 MB of data).
    void png_larger_than_the_budget_is_refused()
    {
        const int w = 8000, h = 7000;
        QVERIFY(qint64(w) * h * 4 > DECODE_BUDGET_BYTES);
        QImage bilevel(w, h, QImage::Format_Mono);
        bilevel.fill(1);
        const QString path = saved("huge.png", bilevel);
        QVERIFY(!path.isEmpty());
        QCOMPARE(QImageReader(path).size(), QSize(w, h));
        bilevel = QImage();
        QVERIFY(decode_image(path, MAX_QUALITY_SIZE).isNull());
        QVERIFY(decode_image(path, 0).isNull());
        QVERIFY(decode_image_at_least(path, QSize(100, 100)).isNull());
        // The same picture within the budget reads.
        QImage fits(4000, 4000, QImage::Format_Mono);
        fits.fill(1);
        const QString ok = saved("fits.png", fits);
        QCOMPARE(decode_image(ok, MAX_QUALITY_SIZE).size(), QSize(1200, 1200));
    }

    // Inputs the fuzzer found, read by the readers themselves (whole and shrunk) within a small limit.
    void fuzzer_finds_are_read_safely()
    {
        const QString folder = QFINDTESTDATA("data/format_regressions");
        QVERIFY(!folder.isEmpty());
        QDirIterator it(folder, {"*.png", "*.webp"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray bytes = read_bytes(it.next());
            const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
            for (const QSize &size : {QSize(), QSize(64, 48)}) {
                const QImage png = read_png_data(data, bytes.size(), size, 16LL << 20);
                QVERIFY(png.isNull() || png.sizeInBytes() <= (16LL << 20));
                const QImage webp = read_webp_data(data, bytes.size(), size, 16LL << 20);
                QVERIFY(webp.isNull() || webp.sizeInBytes() <= (16LL << 20));
            }
        }
    }

    void webp_pictures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("max_side");
        QTest::addColumn<double>("min_db");
        QTest::newRow("lossy, scaled by the decoder") << saved("lossy.webp", photo_like_image(2400, 1800, 5), "WEBP", 90) << 1200 << 34.0;
        QTest::newRow("lossy, not scaled") << saved("lossy_small.webp", photo_like_image(700, 500, 6), "WEBP", 90) << 1200 << 99.0;
        QTest::newRow("lossless alpha, scaled") << saved("alpha.webp", translucent(900, 600), "WEBP", 100) << 300 << 34.0;
        QTest::newRow("odd size") << saved("odd.webp", photo_like_image(1203, 1301, 8), "WEBP", 90) << 1200 << 34.0;
    }
    void webp_pictures()
    {
        QFETCH(QString, path);
        QFETCH(int, max_side);
        QFETCH(double, min_db);
        QVERIFY(!path.isEmpty());
        compare_pixels(decode_image(path, 0), QImageReader(path).read());
        const QImage thumb = decode_image(path, max_side);
        const QImage reference = reference_thumbnail(path, max_side);
        QCOMPARE(thumb.size(), reference.size());
        QCOMPARE(thumb.hasAlphaChannel(), reference.hasAlphaChannel());
        const double db = psnr(thumb, reference);
        QVERIFY2(db >= min_db, qPrintable(QString::number(db)));
    }

    // The WebP reader itself scales while it decodes (Qt's reader cannot).
    void webp_reader_scales()
    {
        if (!webp_reader_available())
            QSKIP("built without libwebp");
        const QString path = saved("scaled.webp", photo_like_image(1600, 1200, 2), "WEBP", 90);
        const QByteArray bytes = read_bytes(path);
        const QImage image = read_webp_data(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), QSize(400, 300), 1LL << 30);
        QCOMPARE(image.size(), QSize(400, 300));
        const double db = psnr(image, reference_thumbnail(path, 400));
        QVERIFY2(db >= 32, qPrintable(QString::number(db)));
        // Asked for more bytes than it may hold, or a size larger than the picture: nothing.
        QVERIFY(read_webp_data(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), QSize(400, 300), 1000).isNull());
        QVERIFY(read_webp_data(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), QSize(1601, 1200), 1LL << 30).isNull());
    }

    void webp_animation_shows_its_first_frame()
    {
        if (!have_convert())
            QSKIP("ImageMagick's convert is not installed");
        make_image(file("frame_a.png"), 40, 30, Qt::red);
        make_image(file("frame_b.png"), 40, 30, Qt::blue);
        const QString path = file("anim.webp");
        if (!convert({"-delay", "10", file("frame_a.png"), file("frame_b.png"), "-loop", "0", path}))
            QSKIP("this ImageMagick does not write animated WebP");
        const QImage thumb = decode_image(path, MAX_QUALITY_SIZE);
        QCOMPARE(thumb.size(), QSize(40, 30));
        const QColor c = thumb.pixelColor(20, 15);
        QVERIFY2(c.red() > 200 && c.blue() < 60, qPrintable(c.name()));
    }

    void damaged_webp_data()
    {
        QTest::addColumn<QString>("path");
        QVERIFY(!saved("whole.webp", photo_like_image(1600, 1200, 11), "WEBP", 90).isEmpty());
        const QByteArray bytes = read_bytes(file("whole.webp"));
        QTest::newRow("cut in half") << make_file(file("cut.webp"), bytes.left(bytes.size() / 2));
        QTest::newRow("cut after the header") << make_file(file("cut_header.webp"), bytes.left(40));
        QTest::newRow("only the RIFF header") << make_file(file("riff.webp"), bytes.left(12));
    }
    void damaged_webp()
    {
        QFETCH(QString, path);
        QVERIFY(decode_image(path, MAX_QUALITY_SIZE).isNull());
        QVERIFY(decode_image(path, 0).isNull());
    }
};

QTEST_MAIN(TestPngWebp)
#include "tst_png_webp.moc"
