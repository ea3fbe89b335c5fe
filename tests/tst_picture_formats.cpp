// The picture formats beyond Qt's own readers, read through the one decoding entry point: small files of
// every format, generated here (ImageMagick, Python's zip module, Qt's PDF writer and a PSD writer of
// our own), decode to the expected pixels; damaged ones give no picture and never a crash.

#include <QDirIterator>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "fixture_images.h"
#include "picture_address.h"
#include "picture_formats.h"
#include "psd_reader.h"
#include "testutils.h"
#include "utils_workers.h"

using namespace testutils;

namespace {

// --- a PSD writer: the composite only, as paint programs save it -----------------------------------

struct PsdLayout
{
    int width = 6;
    int height = 4;
    int depth = 8;
    bool grey = false;
    bool alpha = false;
    bool rle = false;
    bool composite = true;   // false: marked as saved without the flattened picture
    bool psb = false;
};

// The sample a test picture holds at (x, y) in channel c, at full scale for the depth.
int sample(const PsdLayout &s, int c, int x, int y)
{
    const int max = s.depth == 16 ? 65535 : 255;
    if (c == (s.grey ? 1 : 3))   // alpha: opaque left half, transparent corner, half elsewhere
        return x < s.width / 2 ? max : (y == 0 ? 0 : max / 2 + 1);
    const int v = (x * 37 + y * 91 + c * 53) % 256;
    return s.depth == 16 ? v * 256 + (x + y) % 7 : v;   // 16-bit values that 8 bits cannot hold
}

QByteArray be(quint64 v, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xff);
    return out;
}

// PackBits of one row: literal runs only, the form every reader must take.
QByteArray pack_row(const QByteArray &row)
{
    QByteArray out;
    for (int i = 0; i < row.size(); i += 128) {
        const int n = std::min<int>(128, int(row.size()) - i);
        out += char(n - 1);
        out += row.mid(i, n);
    }
    return out;
}

QByteArray psd_bytes(const PsdLayout &s)
{
    const int colour = s.grey ? 1 : 3;
    const int channels = colour + (s.alpha ? 1 : 0);
    QByteArray out = "8BPS" + be(s.psb ? 2 : 1, 2) + QByteArray(6, '\0') + be(channels, 2) + be(s.height, 4)
                     + be(s.width, 4) + be(s.depth, 2) + be(s.grey ? 1 : 3, 2);
    out += be(0, 4);   // colour mode data
    QByteArray resources;
    // Version information: version, "has real merged data", an empty writer and reader name, file version.
    const QByteArray info = be(1, 4) + char(s.composite ? 1 : 0) + be(0, 4) + be(0, 4) + be(1, 4);
    resources += "8BIM" + be(0x0421, 2) + QByteArray(2, '\0') + be(info.size(), 4) + info + QByteArray(info.size() % 2, '\0');
    out += be(resources.size(), 4) + resources;
    // Layer info with a negative layer count: the composite's extra channel is its transparency.
    const QByteArray layer_info = s.alpha ? be(0xffff, 2) + QByteArray(2, '\0') : QByteArray();
    const QByteArray layers = layer_info.isEmpty() ? QByteArray() : be(layer_info.size(), s.psb ? 8 : 4) + layer_info;
    out += be(layers.size(), s.psb ? 8 : 4) + layers;
    out += be(s.rle ? 1 : 0, 2);
    QList<QByteArray> rows;
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < s.height; ++y) {
            QByteArray row;
            for (int x = 0; x < s.width; ++x) {
                int v = sample(s, c, x, y);
                // Stored blended over white where partly transparent.
                if (s.alpha && c < colour) {
                    const int max = s.depth == 16 ? 65535 : 255;
                    const int a = sample(s, colour, x, y);
                    v = int((qint64(v) * a + qint64(max - a) * max + max / 2) / max);
                }
                row += be(quint64(v), s.depth / 8);
            }
            rows << row;
        }
    }
    if (s.rle) {
        QByteArray counts;
        QByteArray data;
        for (const QByteArray &row : rows) {
            const QByteArray packed = pack_row(row);
            counts += be(packed.size(), s.psb ? 4 : 2);
            data += packed;
        }
        out += counts + data;
    } else {
        for (const QByteArray &row : rows)
            out += row;
    }
    return out;
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A 16 × 12 test picture: red left half, blue right half, its bottom-right quarter transparent.
QImage quarters()
{
    QImage image(16, 12, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 12; ++y)
        for (int x = 8; x < 16; ++x)
            image.setPixel(x, y, y >= 6 && x >= 8 ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 255));
    return image;
}

// A zip holding `entries` (name → bytes) built with Python's zip module.
bool make_zip(const QString &path, const QMap<QString, QString> &entries)
{
    QString script = QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n");
    for (auto it = entries.begin(); it != entries.end(); ++it)
        script += QStringLiteral("z.write(%1, %2)\n").arg("'" + it.value() + "'", "'" + it.key() + "'");
    script += "z.writestr('mimetype', 'image/openraster')\nz.close()\n";
    return run("python3", {"-c", script, path});
}


} // namespace

class TestPictureFormats : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString file(const QString &name) const { return _dir.filePath(name); }

    // The picture's source, written once per run.
    QString quarters_png()
    {
        const QString path = file("quarters.png");
        if (!QFileInfo::exists(path))
            quarters().save(path);
        return path;
    }

private slots:
    // Each format holds the same picture; colours are read near the middle of each quarter.
    void decodes_to_expected_pixels_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<int>("tolerance");
        const QString src = quarters_png();
        const auto im = [&](const QString &name, const QStringList &options) {
            const QString out = file(name);
            if (!QFileInfo::exists(out))
                run("convert", QStringList{src} + options + QStringList{out});
            return out;
        };
        QTest::newRow("tiff 8-bit alpha") << im("q8.tif", {"-depth", "8"}) << true << 0;
        QTest::newRow("tiff 16-bit alpha") << im("q16.tiff", {"-depth", "16"}) << true << 0;
        QTest::newRow("tiff 8-bit no alpha") << im("qrgb.tif", {"-background", "black", "-alpha", "remove", "-depth", "8"})
                                             << false << 0;
        QTest::newRow("psd 8-bit alpha") << im("q8.psd", {"-depth", "8"}) << true << 2;
        QTest::newRow("psd 16-bit alpha") << im("q16.psd", {"-depth", "16"}) << true << 2;
        QTest::newRow("exr half") << im("qhalf.exr", {}) << true << 2;
        QTest::newRow("exr float") << im("qfloat.exr", {"-depth", "32", "-define", "quantum:format=floating-point"})
                                   << true << 2;
        // ImageMagick writes these without their transparency.
        QTest::newRow("heic") << im("q.heic", {"-quality", "100"}) << false << 40;
        QTest::newRow("avif") << im("q.avif", {"-quality", "100"}) << false << 40;
        const QString kra = file("q.kra");
        if (!QFileInfo::exists(kra)) {
            // The small preview is a different picture: the merged image must be the one read.
            QImage preview(4, 3, QImage::Format_RGB32);
            preview.fill(Qt::green);
            preview.save(file("preview.png"));
            make_zip(kra, {{"mergedimage.png", src}, {"preview.png", file("preview.png")}});
        }
        QTest::newRow("kra merged image") << kra << true << 0;
        const QString ora = file("q.ora");
        if (!QFileInfo::exists(ora))
            make_zip(ora, {{"mergedimage.png", src}, {"Thumbnails/thumbnail.png", file("preview.png")}});
        QTest::newRow("ora merged image") << ora << true << 0;
        // ImageMagick's PNG puts colour and text chunks between the header and the pixels.
        const QString ora_im = file("q_im.ora");
        if (!QFileInfo::exists(ora_im)) {
            run("convert", {src, file("im_merged.png")});
            make_zip(ora_im, {{"mergedimage.png", file("im_merged.png")}});
        }
        QTest::newRow("ora with chunks before the pixels") << ora_im << true << 0;
    }
    void decodes_to_expected_pixels()
    {
        QFETCH(QString, path);
        QFETCH(bool, alpha);
        QFETCH(int, tolerance);
        QVERIFY2(QFileInfo(path).size() > 0, "fixture not written");
        for (const int max_side : {0, 1200}) {
            const QImage image = decode_image(path, max_side);
            QCOMPARE(image.size(), QSize(16, 12));
            const auto near = [tolerance](const QColor &a, const QColor &b) {
                return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
                       && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
            };
            QVERIFY2(near(image.pixelColor(3, 3), QColor(255, 0, 0)), qPrintable(image.pixelColor(3, 3).name(QColor::HexArgb)));
            QVERIFY2(near(image.pixelColor(12, 3), QColor(0, 0, 255)), qPrintable(image.pixelColor(12, 3).name(QColor::HexArgb)));
            if (alpha)
                QCOMPARE(image.pixelColor(12, 9).alpha(), 0);
        }
    }

    // The decoded picture keeps the file's 16 bits until it is scaled for display.
    void deep_pictures_keep_their_precision()
    {
        const QString path = file("deep.tif");
        QImage deep(8, 2, QImage::Format_RGBX64);
        for (int x = 0; x < 8; ++x) {
            deep.setPixelColor(x, 0, QColor::fromRgba64(qRgba64(x * 8191 + 3, 1234, 65535, 65535)));
            deep.setPixelColor(x, 1, QColor::fromRgba64(qRgba64(0, 0, 0, 65535)));
        }
        QVERIFY(deep.save(path));
        const QImage full = decode_image(path, 0);
        QCOMPARE(full.depth(), 64);
        QCOMPARE(full.pixelColor(5, 0).rgba64().red(), quint16(5 * 8191 + 3));
        QCOMPARE(full.pixelColor(5, 0).rgba64().green(), quint16(1234));
    }

    // The PSD reader against files written to the letter: depths, grey, transparency, packing.
    void psd_composite_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("rle");
        QTest::addColumn<bool>("psb");
        QTest::newRow("rgb 8 raw") << 8 << false << false << false << false;
        QTest::newRow("rgb 8 rle") << 8 << false << false << true << false;
        QTest::newRow("rgba 8 rle") << 8 << false << true << true << false;
        QTest::newRow("rgb 16 raw") << 16 << false << false << false << false;
        QTest::newRow("rgba 16 rle") << 16 << false << true << true << false;
        QTest::newRow("grey 8 rle") << 8 << true << false << true << false;
        QTest::newRow("grey alpha 16 raw") << 16 << true << true << false << false;
        QTest::newRow("psb rgba 8 rle") << 8 << false << true << true << true;
    }
    void psd_composite()
    {
        QFETCH(int, depth);
        QFETCH(bool, grey);
        QFETCH(bool, alpha);
        QFETCH(bool, rle);
        QFETCH(bool, psb);
        PsdLayout layout;
        layout.width = 300;   // rows longer than one packed run
        layout.depth = depth;
        layout.grey = grey;
        layout.alpha = alpha;
        layout.rle = rle;
        layout.psb = psb;
        const QString path = make_file(file(QStringLiteral("spec_%1.%2").arg(QTest::currentDataTag()).arg(psb ? "psb" : "psd")),
                                       psd_bytes(layout));
        const QImage image = decode_image(path, 0);
        QCOMPARE(image.size(), QSize(layout.width, layout.height));
        QCOMPARE(image.depth(), depth == 16 ? 64 : 32);
        QCOMPARE(image.hasAlphaChannel(), alpha);
        const int max = depth == 16 ? 65535 : 255;
        // Unblending from white loses at most a few steps where alpha is small.
        const int tolerance = alpha ? (depth == 16 ? 2 * 257 : 2) : 0;
        for (int y = 0; y < layout.height; ++y) {
            for (int x = 0; x < layout.width; x += 7) {
                const QRgba64 p = image.pixelColor(x, y).rgba64();
                const int scale = depth == 16 ? 1 : 257;
                const int a = alpha ? sample(layout, grey ? 1 : 3, x, y) : max;
                QCOMPARE(int(p.alpha()) / scale, a);
                if (a == 0)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    const int want = sample(layout, grey ? 0 : c, x, y);
                    const int got = int((c == 0 ? p.red() : c == 1 ? p.green() : p.blue())) / scale;
                    QVERIFY2(std::abs(got - want) <= tolerance,
                             qPrintable(QStringLiteral("(%1,%2) channel %3: %4, expected %5").arg(x).arg(y).arg(c).arg(got).arg(want)));
                }
            }
        }
    }

    // A two-page PDF gives its first page, drawn at the size asked for.
    void pdf_first_page()
    {
        const QString path = make_pdf(file("two pages.pdf"), {QColor(0, 128, 0), QColor(Qt::blue)});
        const QSize points = picture_size(path, PictureKind::Pdf);
        QCOMPARE(points, QSize(420, 595));   // A5
        const QImage thumb = decode_image(path, 1200);
        QCOMPARE(std::max(thumb.width(), thumb.height()), 1200);
        QCOMPARE(thumb.pixelColor(thumb.width() / 2, thumb.height() / 2), QColor(0, 128, 0));
        const QImage sheet = decode_image_at_least(path, QSize(100, 100));
        QVERIFY(sheet.width() >= 100 && sheet.height() >= 100 && sheet.width() < 200);
    }

    // Each page of a document is a picture of its own, drawn at the size asked for; a page past the end
    // gives none.
    void pdf_pages_by_address()
    {
        const QString path = make_pdf(file("pages.pdf"), {QColor(0, 128, 0), QColor(Qt::blue)});
        QCOMPARE(pdf_page_count(path), 2);
        const QString second = page_address(path, 1);
        QCOMPARE(picture_kind(second), PictureKind::Pdf);
        QCOMPARE(picture_size(second, PictureKind::Pdf), QSize(420, 595));
        const QImage one = decode_image(page_address(path, 0), 1200);
        const QImage two = decode_image(second, 1200);
        QCOMPARE(two.size(), one.size());
        QCOMPARE(one.pixelColor(one.width() / 2, one.height() / 2), QColor(0, 128, 0));
        QCOMPARE(two.pixelColor(two.width() / 2, two.height() / 2), QColor(Qt::blue));
        const QImage small = decode_image_at_least(second, QSize(60, 60));
        QVERIFY(small.width() >= 60 && small.width() < 120);
        QCOMPARE(decode_image(second, 0).size(), QSize(840, 1190));   // full size: 144 dots per inch
        QVERIFY(decode_image(page_address(path, 2), 1200).isNull());
        QVERIFY(load_image_safely(page_address(path, 2), 0).isNull());
        QVERIFY(!load_image_safely(second, 0).isNull());
    }

    // The exposure multiplies the scene-linear light by 2^stops before the sRGB curve; the full decode
    // keeps 16 bits a channel.
    void exr_exposure_scales_the_light_data()
    {
        QTest::addColumn<double>("stops");
        QTest::newRow("-2") << -2.0;
        QTest::newRow("-1") << -1.0;
        QTest::newRow("+1") << 1.0;
        QTest::newRow("+1.5") << 1.5;
    }
    void exr_exposure_scales_the_light()
    {
        QFETCH(double, stops);
        const QString path = file("exposure.exr");
        if (!QFileInfo::exists(path))
            QVERIFY(run("convert", {"-size", "8x8", "xc:gray(15%)", "-depth", "16", path}));
        const auto linear = [](const QImage &image) {
            const double v = image.pixelColor(4, 4).rgba64().red() / 65535.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        set_exr_exposure(0.0);
        const QImage base = decode_image(path, 0);
        QCOMPARE(base.depth(), 64);
        set_exr_exposure(stops);
        const QImage lit = decode_image(path, 0);
        set_exr_exposure(0.0);
        QCOMPARE(lit.depth(), 64);
        const double factor = linear(lit) / linear(base);
        QVERIFY2(std::abs(factor - std::exp2(stops)) < 0.01 * std::exp2(stops), qPrintable(QString::number(factor)));
    }

    void damaged_files_give_no_picture_data()
    {
        QTest::addColumn<QString>("path");
        const QString src = quarters_png();
        const auto source = [&](const QString &name) {
            const QString out = file("whole_" + name);
            if (!QFileInfo::exists(out)) {
                if (name.endsWith(".pdf"))
                    make_pdf(out, {Qt::red, Qt::blue});
                else if (name.endsWith(".kra"))
                    make_zip(out, {{"mergedimage.png", src}});
                else
                    run("convert", {src, out});
            }
            return read_bytes(out);
        };
        for (const QString &name : {"a.psd", "a.exr", "a.heic", "a.avif", "a.kra", "a.pdf", "a.tif"}) {
            const QByteArray whole = source(name);
            QVERIFY2(whole.size() > 100, qPrintable(name));
            for (const int cut : {8, 30, int(whole.size() / 2)}) {
                // A TIFF's strips may stand anywhere: only its header is cut.
                if (name.endsWith(".tif") && cut > 30)
                    continue;
                QTest::addRow("%s cut at %d", qPrintable(name), cut)
                    << make_file(file(QStringLiteral("cut%1_%2").arg(cut).arg(name)), whole.left(cut));
            }
            QTest::addRow("%s noise", qPrintable(name)) << make_file(file("noise_" + name), QByteArray(3000, '\x5a'));
            QTest::addRow("%s empty", qPrintable(name)) << make_file(file("empty_" + name), QByteArray());
        }
        QByteArray flipped = psd_bytes(PsdLayout{40, 10, 8, false, false, true, true, false});
        for (int i = 60; i < flipped.size(); i += 13)
            flipped[i] = char(0x80 ^ flipped[i]);
        QTest::newRow("psd with damaged packed rows") << make_file(file("flipped.psd"), flipped);
        QTest::newRow("zip without a merged image")
            << (make_zip(file("nomerged.ora"), {{"Thumbnails/thumbnail.png", src}}), file("nomerged.ora"));
        QTest::newRow("png named kra") << make_image(file("plain.kra"));
        PsdLayout no_composite;
        no_composite.composite = false;
        QTest::newRow("psd saved without a composite") << make_file(file("nocomposite.psd"), psd_bytes(no_composite));
    }
    void damaged_files_give_no_picture()
    {
        QFETCH(QString, path);
        QVERIFY(decode_image(path, 1200).isNull());
        QVERIFY(decode_image(path, 0).isNull());
        QVERIFY(load_image_safely(path, 0).isNull());
    }

#ifdef Q_OS_UNIX
    // A merged image whose small PNG is followed by hundreds of megabytes (zeros inflate at a thousand to
    // one, so the archive stays small) is read no further than a picture of its header's size can need.
    void merged_image_with_a_huge_tail_stays_small_data()
    {
        QTest::addColumn<bool>("whole");   // a whole picture before the tail, or only its header
        QTest::newRow("header, then zeros") << false;
        QTest::newRow("whole picture, then zeros") << true;
    }
    void merged_image_with_a_huge_tail_stays_small()
    {
        QFETCH(bool, whole);
        QImage small(4, 4, QImage::Format_RGB32);
        small.fill(Qt::green);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
        const QString head = make_file(file(QStringLiteral("head_%1.bin").arg(whole)), whole ? png : png.left(33));
        const QString kra = file(QStringLiteral("tail_%1.kra").arg(whole));
        const QString script = QStringLiteral(
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
            "z.writestr('mimetype', 'application/x-krita')\n"
            "with z.open('mergedimage.png', 'w', force_zip64=True) as f:\n"
            "    f.write(open(sys.argv[2], 'rb').read())\n"
            "    block = bytes(1 << 20)\n"
            "    for _ in range(400): f.write(block)\n"
            "z.close()\n");
        QVERIFY(run("python3", {"-c", script, kra, head}));
        QVERIFY(QFileInfo(kra).size() < (4 << 20));

        // Read in a child process, whose peak memory is measured against what it started with.
        qint64 resident_kb = 0;
        QFile statm("/proc/self/statm");
        if (statm.open(QIODevice::ReadOnly))
            resident_kb = statm.readAll().split(' ').value(1).toLongLong() * (::sysconf(_SC_PAGESIZE) / 1024);
        const pid_t child = ::fork();
        if (child == 0) {
            const QImage image = read_picture(kra, PictureKind::Merged, QSize(), 1LL << 30);
            ::_exit(image.isNull() ? 1 : image.size() == QSize(4, 4) && image.pixel(1, 1) == qRgb(0, 255, 0) ? 2 : 3);
        }
        QVERIFY(child > 0);
        int status = 0;
        rusage usage{};
        QCOMPARE(::wait4(child, &status, 0, &usage), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), whole ? 2 : 1);
        const qint64 grown_mb = (qint64(usage.ru_maxrss) - resident_kb) / 1024;
        QVERIFY2(grown_mb < 64, qPrintable(QStringLiteral("the read took %1 MB").arg(grown_mb)));
    }
#endif

    // A header that claims a picture beyond the limit is refused before anything is allocated.
    void psd_claiming_a_huge_picture_is_refused()
    {
        PsdLayout layout;
        layout.psb = true;
        QByteArray bytes = psd_bytes(layout);
        // 300,000 × 300,000: 720 GB at 8 bits.
        bytes.replace(14, 8, be(300000, 4) + be(300000, 4));
        PsdStatus status = PsdStatus::Ok;
        QVERIFY(psd_read_composite(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), 256LL << 20, &status).isNull());
        QCOMPARE(status, PsdStatus::TooLarge);
        QVERIFY(decode_image(make_file(file("huge.psb"), bytes), 1200).isNull());

        PsdLayout plain;
        bytes = psd_bytes(plain);
        QVERIFY(!psd_read_composite(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), 256LL << 20, &status).isNull());
        QCOMPARE(status, PsdStatus::Ok);
        PsdLayout none = plain;
        none.composite = false;
        bytes = psd_bytes(none);
        QVERIFY(psd_read_composite(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), 256LL << 20, &status).isNull());
        QCOMPARE(status, PsdStatus::NoComposite);
    }

    // Fuzzing finds are kept as files; each must still give no picture (or a picture) without a crash.
    void fuzz_regressions()
    {
        const QString folder = QFINDTESTDATA("data/psd_regressions");
        QVERIFY(!folder.isEmpty());
        const QDir dir(folder);
        const QStringList names = dir.entryList(QDir::Files);
        for (const QString &name : names) {
            const QByteArray bytes = read_bytes(dir.filePath(name));
            psd_read_composite(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), 64LL << 20);
        }
        // The library-backed readers' finds, one folder per format, each file named with its format's
        // ending: read through the decoding entry point, whole and as a thumbnail.
        const QString formats = QFINDTESTDATA("data/format_regressions");
        QVERIFY(!formats.isEmpty());
        QDirIterator it(formats, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".md")))
                continue;
            decode_image(path, 1200);
            decode_image(path, 0);
            if (path.endsWith(QLatin1String(".pdf")))
                pdf_page_count(path);
        }
    }
};

QTEST_MAIN(TestPictureFormats)
#include "tst_picture_formats.moc"
