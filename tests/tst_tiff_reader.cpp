// TIFF thumbnails read by libtiff with their rows shrunk as they arrive: the same picture as Qt's plug-in
// and a smooth scale give, for every layout the reader takes (depths, grey, alpha, tiles, separate planes,
// compression, byte order, orientation, the first of several pages); the kinds it leaves aside still read
// through the plug-in; damaged or cut files read as nothing; headers claiming more pixels than the decode
// budget are refused.

#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include "decode_budget.h"
#include "picture_formats.h"
#include "testutils.h"
#include "tiff_reader.h"
#include "utils_workers.h"

using namespace testutils;

namespace {

// What a thumbnail must look like, computed the slow way: Qt's full decode, upright, then the smooth scale.
QImage reference_thumbnail(const QString &path, int max_side)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage full = reader.read();
    if (full.format() == QImage::Format_Mono || full.format() == QImage::Format_MonoLSB || full.format() == QImage::Format_Indexed8)
        full = full.convertToFormat(full.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return full.scaled(capped_size(full.size(), max_side), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Photo-like colours with every alpha from 128 to 255 across.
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

// PSNR over premultiplied colours, so transparent areas count as much as they show.
double psnr_premultiplied(const QImage &a, const QImage &b)
{
    return psnr(a.convertToFormat(QImage::Format_ARGB32_Premultiplied), b.convertToFormat(QImage::Format_ARGB32_Premultiplied));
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

QByteArray le16(int v)
{
    QByteArray b(2, 0);
    qToLittleEndian<quint16>(quint16(v), b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// A grey 8-bit TIFF written to the letter: one deflated strip of `w` × `h` pixels of one grey, with
// `samples` samples a pixel (those past the first undeclared extra samples).
QByteArray grey_tiff(quint32 w, quint32 h, uchar grey, int samples = 1)
{
    const QByteArray pixels(qsizetype(w) * h * samples, char(grey));
    const QByteArray zlib = qCompress(pixels, 9).mid(4);   // qCompress puts the length first
    struct Entry { int tag, type; quint32 value; };
    const int entries = 9;
    const quint32 data_at = 8 + 2 + entries * 12 + 4;
    const QList<Entry> tags = {{256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 8}, {262, 3, 1},
                               {273, 4, data_at}, {277, 3, quint32(samples)}, {278, 4, h}, {279, 4, quint32(zlib.size())}};
    QByteArray out = "II" + le16(42) + le32(8) + le16(entries);
    for (const Entry &e : tags) {
        out += le16(e.tag) + le16(e.type) + le32(1);
        out += e.type == 3 ? le16(int(e.value)) + le16(0) : le32(e.value);
    }
    out += le32(0);
    return out + zlib;
}

} // namespace

class TestTiffReader : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

    // ImageMagick's TIFF of `source` (a PNG) with the given options; empty when it cannot write it.
    QString magick(const QString &name, const QString &source, const QStringList &options)
    {
        const QString out = file(name);
        if (!QFileInfo::exists(out) && !convert(QStringList{source} + options + QStringList{"TIFF:" + out}))
            return QString();
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(photo_like_image(1603, 1201, 3).save(file("photo.png")));
        QVERIFY(translucent(1300, 900).save(file("alpha.png")));
        QVERIFY(photo_like_image(700, 500, 5).save(file("small.png")));
        QImage other(900, 300, QImage::Format_RGB32);
        other.fill(Qt::green);
        QVERIFY(other.save(file("other.png")));
    }

    void thumbnails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("max_side");
        QTest::addColumn<bool>("ours");   // read by this reader, not left to the plug-in
        // The picture the file was written from, where Qt's plug-in misreads the file (16-bit unassociated
        // alpha as premultiplied, 16-bit grey without its alpha, 16-bit separate planes as grey): the
        // thumbnail is compared with it instead.
        QTest::addColumn<QString>("source");
        const QImage deep = photo_like_image(1500, 1000, 9).convertToFormat(QImage::Format_RGBX64);
        QVERIFY(deep.save(file("qt16.tif")));
        QTest::newRow("16-bit RGB, Qt's writer") << file("qt16.tif") << 1200 << true << QString();
        QVERIFY(translucent(900, 700).save(file("qt16a.png")));
        QVERIFY(QImage(file("qt16a.png")).convertToFormat(QImage::Format_RGBA64).save(file("qt16a.tif")));
        QTest::newRow("16-bit alpha, Qt's writer") << file("qt16a.tif") << 300 << true << file("qt16a.png");
        QVERIFY(photo_like_image(800, 600, 2).save(file("qt8.tif")));
        QTest::newRow("8-bit, Qt's writer, not scaled") << file("qt8.tif") << 1200 << true << QString();
        if (!have_convert())
            return;
        const QString photo = file("photo.png"), alpha = file("alpha.png");
        const auto row = [&](const char *name, const QString &tif, int max_side = 1200, bool ours = true,
                             const QString &source = QString()) {
            if (tif.isEmpty())
                qWarning("ImageMagick could not write %s", name);
            else
                QTest::newRow(name) << tif << max_side << ours << source;
        };
        row("8-bit RGB, LZW", magick("lzw8.tif", photo, {"-depth", "8", "-compress", "lzw"}));
        row("16-bit RGB, deflate", magick("zip16.tif", photo, {"-depth", "16", "-compress", "zip"}));
        row("16-bit RGB, big-endian", magick("msb16.tif", photo, {"-depth", "16", "-endian", "MSB"}));
        row("16-bit RGB, one strip", magick("strip16.tif", photo, {"-depth", "16", "-define", "tiff:rows-per-strip=5000"}));
        row("8-bit alpha", magick("alpha8.tif", alpha, {"-depth", "8", "-compress", "zip"}), 400);
        row("16-bit alpha", magick("alpha16.tif", alpha, {"-depth", "16"}), 400, true, alpha);
        row("grey 8-bit", magick("grey8.tif", photo, {"-colorspace", "gray", "-depth", "8"}));
        row("grey 16-bit", magick("grey16.tif", photo, {"-colorspace", "gray", "-depth", "16", "-compress", "zip"}));
        const QString grey_alpha = file("grey_alpha.png");
        QVERIFY(convert({alpha, "-colorspace", "gray", grey_alpha}));
        row("grey 16-bit with alpha", magick("greya16.tif", grey_alpha, {"-depth", "16"}), 400, true, grey_alpha);
        row("tiled 16-bit", magick("tiled16.tif", photo, {"-depth", "16", "-define", "tiff:tile-geometry=256x128"}));
        row("tiled alpha, tiles past the edges", magick("tileda.tif", alpha, {"-depth", "8", "-define", "tiff:tile-geometry=96x64"}), 500);
        row("separate planes", magick("planes16.tif", photo, {"-depth", "16", "-interlace", "plane", "-compress", "zip"}),
            1200, true, photo);
        row("separate planes, tiled", magick("planes_tiled.tif", alpha, {"-depth", "8", "-interlace", "plane", "-define", "tiff:tile-geometry=128x128"}), 400);
        row("turned a quarter", magick("turned.tif", photo, {"-depth", "16", "-orient", "RightTop"}), 700);
        row("mirrored", magick("mirrored.tif", photo, {"-depth", "8", "-orient", "TopRight"}), 700);
        row("small, not scaled", magick("small16.tif", file("small.png"), {"-depth", "16"}));
        const QString pages = file("pages.tif");
        if (convert({photo, file("other.png"), "-depth", "16", "TIFF:" + pages}))
            row("first of two pages", pages);
        // Kinds left to Qt's plug-in.
        row("palette", magick("palette.tif", photo, {"-type", "Palette", "-depth", "8"}), 1200, false);
        row("1-bit", magick("mono.tif", photo, {"-monochrome", "-depth", "1"}), 1200, false);
        row("float", magick("float.tif", photo, {"-depth", "32", "-define", "quantum:format=floating-point"}), 1200, false);
    }
    // A thumbnail matches Qt's decode and smooth scale; the reader takes the layouts it covers.
    void thumbnails()
    {
        QFETCH(QString, path);
        QFETCH(int, max_side);
        QFETCH(bool, ours);
        QFETCH(QString, source);
        const TiffReader reader(path);
        if (tiff_reader_available())
            QCOMPARE(reader.status() == TiffReader::Status::Ok, ours);
        const QImage thumb = decode_image(path, max_side);
        const QImage reference = reference_thumbnail(source.isEmpty() ? path : source, max_side);
        QVERIFY(!reference.isNull());
        QCOMPARE(thumb.size(), reference.size());
        QVERIFY(thumb.depth() <= 32);
        QCOMPARE(thumb.hasAlphaChannel(), reference.hasAlphaChannel());
        const double db = psnr_premultiplied(thumb, reference);
        QVERIFY2(db >= 36, qPrintable(QString::number(db)));
    }

    // A large picture is shrunk as its rows arrive: what the reader holds is a small part of the picture.
    void rows_are_shrunk_as_they_arrive()
    {
        if (!tiff_reader_available())
            QSKIP("built without libtiff");
        QVERIFY(photo_like_image(2400, 1800, 4).convertToFormat(QImage::Format_RGBX64).save(file("held.tif")));
        TiffReader reader(file("held.tif"));
        QCOMPARE(reader.status(), TiffReader::Status::Ok);
        QCOMPARE(reader.size(), QSize(2400, 1800));
        const QSize size(600, 450);
        QVERIFY(reader.read_bytes(size) < qint64(2400) * 1800 * 8 / 8);
        const QImage image = reader.read(size, 1LL << 30);
        QCOMPARE(image.size(), size);
        QCOMPARE(image.depth(), 64);   // still 16 bits per channel
        // More than it may hold: nothing.
        TiffReader again(file("held.tif"));
        QVERIFY(again.read(size, 1000).isNull());
        QCOMPARE(again.status(), TiffReader::Status::TooLarge);
    }

    void damaged_data()
    {
        QTest::addColumn<QString>("path");
        QVERIFY(photo_like_image(1200, 900, 6).convertToFormat(QImage::Format_RGBX64).save(file("whole.tif")));
        const QByteArray whole = read_bytes(file("whole.tif"));
        // Qt's writer puts the directory after the pixels: a cut keeps the header and loses the directory.
        QTest::newRow("cut after the header") << make_file(file("cut_header.tif"), whole.left(8));
        QTest::newRow("cut in half") << make_file(file("cut_half.tif"), whole.left(whole.size() / 2));
        QTest::newRow("noise after the header") << make_file(file("noise.tif"), whole.left(4) + QByteArray(3000, '\x5a'));
        if (!have_convert())
            return;
        // ImageMagick puts the directory first: a cut loses the last strips or tiles.
        for (const char *name : {"zip", "tiles"}) {
            const QStringList options = qstrcmp(name, "zip") == 0
                                            ? QStringList{"-depth", "16", "-compress", "zip"}
                                            : QStringList{"-depth", "8", "-define", "tiff:tile-geometry=128x128"};
            const QString tif = magick(QStringLiteral("%1.tif").arg(name), file("photo.png"), options);
            QVERIFY(!tif.isEmpty());
            const QByteArray bytes = read_bytes(tif);
            QTest::addRow("%s, last part missing", name) << make_file(file(QStringLiteral("cut_%1.tif").arg(name)), bytes.left(bytes.size() * 2 / 3));
            if (qstrcmp(name, "zip") == 0) {
                QByteArray flipped = bytes;
                for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 400; ++i)
                    flipped[i] = char(flipped[i] ^ 0x5a);
                QTest::newRow("zip, damaged pixel data") << make_file(file("flipped.tif"), flipped);
            }
        }
    }
    // Damaged or cut short: "cannot read" for the thumbnail, never a partial or garbage picture.
    void damaged()
    {
        QFETCH(QString, path);
        QVERIFY(decode_image(path, MAX_QUALITY_SIZE).isNull());
        if (!tiff_reader_available())
            return;
        TiffReader reader(path);
        QVERIFY(reader.read(QSize(120, 90), 1LL << 30).isNull());
        QCOMPARE(reader.status(), TiffReader::Status::Damaged);
    }

    // A TIFF whose header claims more pixels than the decode budget holds is unreadable on every path,
    // even when its data would decode (one grey of 52 million pixels deflates to some 50 kB).
    void tiff_larger_than_the_budget_is_refused()
    {
        const quint32 w = 7500, h = 7000;
        QVERIFY(qint64(w) * h * 4 > DECODE_BUDGET_BYTES);
        const QString huge = make_file(file("huge.tif"), grey_tiff(w, h, 90));
        QCOMPARE(QImageReader(huge).size(), QSize(int(w), int(h)));
        QVERIFY(decode_image(huge, MAX_QUALITY_SIZE).isNull());
        QVERIFY(decode_image(huge, 0).isNull());
        QVERIFY(decode_image_at_least(huge, QSize(100, 100)).isNull());
        // The same picture within the budget reads.
        const QString fits = make_file(file("fits.tif"), grey_tiff(4000, 3000, 90));
        const QImage thumb = decode_image(fits, MAX_QUALITY_SIZE);
        QCOMPARE(thumb.size(), QSize(1200, 900));
        QCOMPARE(qGray(thumb.pixel(600, 450)), 90);
    }

    // Qt's plug-in reads a strip whole, all its samples at once: a picture whose samples hold more than the
    // limit is refused before the plug-in allocates for it, however few pixels it has (a fuzzed file of
    // 244 bytes claimed 21,505 samples a pixel: 314 MB for a strip of 1043 × 7 pixels).
    void tiff_with_more_sample_bytes_than_the_limit_is_refused()
    {
        const QString path = make_file(file("samples.tif"), grey_tiff(300, 200, 90, 40));
        QVERIFY(read_picture(path, PictureKind::Qt, QSize(), 1LL << 20).isNull());
        const QImage image = read_picture(path, PictureKind::Qt, QSize(), 64LL << 20);
        QCOMPARE(image.size(), QSize(300, 200));
        const QString fuzzed = QFINDTESTDATA("data/format_regressions/tif/timeout-3710bb16ae44f8b9699ca3fd969b9481bfe2c70b.tif");
        QVERIFY(!fuzzed.isEmpty());
        QVERIFY(read_picture(fuzzed, PictureKind::Qt, QSize(), 16LL << 20).isNull());
        QVERIFY(decode_image(fuzzed, MAX_QUALITY_SIZE).isNull());
        QVERIFY(decode_image(fuzzed, 0).isNull());
    }

    // Inputs the fuzzer found, read by the reader itself (whole and shrunk) within a small limit.
    void fuzzer_finds_are_read_safely()
    {
        const QString folder = QFINDTESTDATA("data/format_regressions");
        QVERIFY(!folder.isEmpty());
        QDirIterator it(folder, {"*.tif"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray bytes = read_bytes(it.next());
            const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
            TiffReader reader(data, bytes.size());
            for (const QSize &size : {reader.size(), QSize(64, 48)}) {
                TiffReader again(data, bytes.size());
                const QImage image = again.read(size, 16LL << 20);
                QVERIFY(image.isNull() || image.sizeInBytes() <= (16LL << 20));
            }
        }
    }
};

QTEST_MAIN(TestTiffReader)
#include "tst_tiff_reader.moc"
