// Decoding and the thumbnail loading task: delivered sizes, quality of the fast decode, EXIF orientation,
// bad files, the settle check, cancellation and the lifetime of the result carrier.

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPointer>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>
#include <array>
#include <atomic>
#include <memory>

#include "jpeg_reader.h"
#include "testutils.h"
#include "utils_workers.h"

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

using namespace testutils;

namespace {

// What the loading task must deliver, computed the slow way: full upright decode, then the smooth scale.
QImage reference_thumbnail(const QString &path, int max_side)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage full = reader.read();
    return full.scaled(capped_size(full.size(), max_side), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Runs a task on a pool and returns its result, or a null image when nothing arrives within the wait.
struct TaskRun
{
    QThreadPool pool;
    WorkerSignals *signals_object = new WorkerSignals;
    QSignalSpy spy{signals_object, &WorkerSignals::finished};
    ImageLoadWorker *worker;

    explicit TaskRun(const QString &path, int retries = 4, int card_size = 200)
        : worker(new ImageLoadWorker(path, card_size, signals_object, retries, &pool)) {}
    void start() { pool.start(worker); }
    QImage result(int timeout_ms = 5000)
    {
        if (spy.isEmpty() && !spy.wait(timeout_ms))
            return QImage();
        return spy.at(0).at(1).value<QImage>();
    }
};

// An EXIF APP1 payload: "Exif\0\0" and a TIFF block whose first directory holds `entries` (tag, type,
// value) in the given byte order.
QByteArray exif_block(bool big_endian, const QList<std::array<int, 3>> &entries)
{
    QByteArray tiff;
    const auto put16 = [&](int v) {
        tiff += big_endian ? char(v >> 8) : char(v & 0xff);
        tiff += big_endian ? char(v & 0xff) : char(v >> 8);
    };
    const auto put32 = [&](quint32 v) {
        if (big_endian) {
            put16(int(v >> 16));
            put16(int(v & 0xffff));
        } else {
            put16(int(v & 0xffff));
            put16(int(v >> 16));
        }
    };
    tiff += big_endian ? "MM" : "II";
    put16(42);
    put32(8);
    put16(int(entries.size()));
    for (const auto &e : entries) {
        put16(e[0]);
        put16(e[1]);
        put32(1);
        put16(e[2]);
        put16(0);
    }
    put32(0);
    return QByteArray("Exif\0\0", 6) + tiff;
}

} // namespace

class TestImageLoading : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

private slots:
    void zoom_to_px_data()
    {
        QTest::addColumn<double>("pct");
        QTest::addColumn<int>("px");
        QTest::newRow("0 is at least 1") << 0.0 << 1;
        QTest::newRow("33") << 33.0 << 66;
        QTest::newRow("25") << 25.0 << 50;
        QTest::newRow("125") << 125.0 << 250;
        QTest::newRow("200") << 200.0 << 400;
    }
    void zoom_to_px()
    {
        QFETCH(double, pct);
        QFETCH(int, px);
        QCOMPARE(::zoom_to_px(pct), px);
    }

    void capped_size_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("max_side");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("4000x3000") << QSize(4000, 3000) << 1200 << QSize(1200, 900);
        QTest::newRow("800x600 unchanged") << QSize(800, 600) << 1200 << QSize(800, 600);
        QTest::newRow("3000x100") << QSize(3000, 100) << 1200 << QSize(1200, 40);
        QTest::newRow("100x3000") << QSize(100, 3000) << 1200 << QSize(40, 1200);
        QTest::newRow("exactly the cap") << QSize(1200, 1200) << 1200 << QSize(1200, 1200);
        QTest::newRow("odd sizes fit keeping the aspect") << QSize(4001, 3001) << 1200 << QSize(1199, 900);
        QTest::newRow("thin sliver keeps a pixel") << QSize(3000, 2) << 1200 << QSize(1200, 1);
        QTest::newRow("no cap") << QSize(5000, 4000) << 0 << QSize(5000, 4000);
    }
    void capped_size()
    {
        QFETCH(QSize, size);
        QFETCH(int, max_side);
        QFETCH(QSize, expected);
        QCOMPARE(::capped_size(size, max_side), expected);
    }

    void delivered_sizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("jpeg 4000x3000") << "big.jpg" << QSize(4000, 3000) << QSize(1200, 900);
        QTest::newRow("jpeg 6000x4000") << "huge.jpg" << QSize(6000, 4000) << QSize(1200, 800);
        QTest::newRow("jpeg 4001x3001") << "odd.jpg" << QSize(4001, 3001) << QSize(1199, 900);
        QTest::newRow("png 800x600") << "small.png" << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("png 3000x100") << "strip.png" << QSize(3000, 100) << QSize(1200, 40);
        QTest::newRow("webp 2500x1000") << "wide.webp" << QSize(2500, 1000) << QSize(1200, 480);
    }
    // The fast path (scaled JPEG decode, then the smooth scale) gives the slow path's size and, within
    // rounding, its pixels.
    void delivered_sizes()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        const QString path = file(name);
        QVERIFY(photo_like_image(size.width(), size.height()).save(path, nullptr, 92));
        const QImage thumb = decode_image(path, MAX_QUALITY_SIZE);
        QCOMPARE(thumb.size(), expected);
        const double quality = psnr(thumb, reference_thumbnail(path, MAX_QUALITY_SIZE));
        QVERIFY2(quality >= 45.0, qPrintable(QStringLiteral("PSNR %1 dB").arg(quality)));
    }

    void exif_orientation_data()
    {
        QTest::addColumn<int>("orientation");
        for (int o = 1; o <= 8; ++o)
            QTest::newRow(qPrintable(QStringLiteral("orientation %1").arg(o))) << o;
    }
    // A photo tagged as turned or mirrored comes out upright, at full size and as a thumbnail.
    void exif_orientation()
    {
        QFETCH(int, orientation);
        QImage img = photo_like_image(3200, 2000, 7);
        {
            QPainter p(&img);   // a marker in one corner makes every orientation distinct
            p.fillRect(0, 0, 800, 300, Qt::white);
        }
        const QString path = make_exif_jpeg(file(QStringLiteral("exif%1.jpg").arg(orientation)), img, orientation);
        QImageReader probe(path);
        QCOMPARE(int(probe.transformation()), int(QImageIOHandler::Transformations(
            QList<int>{0, 0, 1, 3, 2, 6, 4, 5, 7}.at(orientation))));   // EXIF value → Qt transformation

        const bool turned = orientation >= 5;
        const QImage full = decode_image(path, 0);
        QCOMPARE(full.size(), turned ? QSize(2000, 3200) : QSize(3200, 2000));
        QImageReader upright(path);
        upright.setAutoTransform(true);
        QCOMPARE(psnr(full, upright.read()), 99.0);

        const QImage thumb = decode_image(path, MAX_QUALITY_SIZE);
        QCOMPARE(thumb.size(), turned ? QSize(750, 1200) : QSize(1200, 750));
        QVERIFY(psnr(thumb, reference_thumbnail(path, MAX_QUALITY_SIZE)) >= 45.0);
    }

    void exif_transformation_data()
    {
        using T = QImageIOHandler;
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("expected");
        const QByteArray turned = exif_block(false, {{0x0112, 3, 6}});
        QTest::newRow("big-endian, 6") << exif_block(true, {{0x0112, 3, 6}}) << int(T::TransformationRotate90);
        QTest::newRow("little-endian, 6") << turned << int(T::TransformationRotate90);
        QTest::newRow("little-endian, 8") << exif_block(false, {{0x0112, 3, 8}}) << int(T::TransformationRotate270);
        QTest::newRow("after another tag") << exif_block(true, {{0x010f, 2, 0}, {0x0112, 3, 2}}) << int(T::TransformationMirror);
        QTest::newRow("upright") << exif_block(true, {{0x0112, 3, 1}}) << int(T::TransformationNone);
        QTest::newRow("no orientation tag") << exif_block(true, {{0x010f, 3, 6}}) << int(T::TransformationNone);
        QTest::newRow("value out of range") << exif_block(true, {{0x0112, 3, 9}}) << int(T::TransformationNone);
        QTest::newRow("not a SHORT") << exif_block(true, {{0x0112, 4, 6}}) << int(T::TransformationNone);
        QTest::newRow("not EXIF") << QByteArray("XMP\0\0\0") + turned.mid(6) << int(T::TransformationNone);
        QTest::newRow("no byte order mark") << turned.left(6) + "XX" + turned.mid(8) << int(T::TransformationNone);
        QTest::newRow("cut inside the entry") << turned.left(6 + 8 + 2 + 6) << int(T::TransformationNone);
        QTest::newRow("cut after the header") << turned.left(6 + 8) << int(T::TransformationNone);
        QTest::newRow("empty") << QByteArray() << int(T::TransformationNone);
        QByteArray far = turned;
        far[6 + 4] = char(0xff);   // first directory far past the end
        QTest::newRow("directory past the end") << far << int(T::TransformationNone);
        QByteArray many = exif_block(true, {{0x010f, 2, 0}});
        many[6 + 8] = char(0xff);   // more entries than the block holds
        QTest::newRow("entry count past the end") << many << int(T::TransformationNone);
    }
    // The orientation read for the JPEG library's path; damaged blocks give none and read nothing outside.
    void exif_transformation()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, expected);
        // A copy exactly as long as the block, so reading past its end is caught by the sanitizers.
        const std::unique_ptr<uchar[]> copy(new uchar[size_t(std::max<qsizetype>(1, block.size()))]);
        memcpy(copy.get(), block.constData(), size_t(block.size()));
        QCOMPARE(int(::exif_transformation(copy.get(), block.size())), expected);
    }

    void decode_at_least_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("min_size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("jpeg at an eighth") << "a.jpg" << QSize(4000, 3000) << QSize(500, 375) << QSize(500, 375);
        QTest::newRow("jpeg one pixel more needs 2/8") << "b.jpg" << QSize(4000, 3000) << QSize(501, 100) << QSize(1000, 750);
        QTest::newRow("jpeg at 5/8") << "c.jpg" << QSize(4000, 3000) << QSize(2400, 1800) << QSize(2500, 1875);
        QTest::newRow("jpeg larger than the file") << "d.jpg" << QSize(800, 600) << QSize(2000, 2000) << QSize(800, 600);
        QTest::newRow("png is never scaled") << "e.png" << QSize(1000, 800) << QSize(100, 100) << QSize(1000, 800);
    }
    void decode_at_least()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QSize, min_size);
        QFETCH(QSize, expected);
        const QString path = file(name);
        QVERIFY(photo_like_image(size.width(), size.height()).save(path));
        QCOMPARE(decode_image_at_least(path, min_size).size(), expected);
    }

    void decode_at_least_counts_in_upright_orientation()
    {
        const QString path = make_exif_jpeg(file("turned.jpg"), photo_like_image(4000, 3000), 6);
        const QImage img = decode_image_at_least(path, QSize(375, 500));
        QCOMPARE(img.size(), QSize(375, 500));
    }

    void bad_input_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("expected");   // invalid: no image at all
        QTest::newRow("zero bytes") << make_file(file("empty.png"), {}) << QSize();
        QTest::newRow("text named jpg") << make_file(file("text.jpg"), "just some text, not a picture") << QSize();
        QTest::newRow("random bytes named webp") << make_file(file("noise.webp"), QByteArray(5000, '\x5a')) << QSize();
        QTest::newRow("png header, no data") << make_file(file("header.png"), QByteArray("\x89PNG\r\n\x1a\n", 8)) << QSize();
        QTest::newRow("truncated png") << make_truncated_image(file("cut.png"), 120) << QSize();
        QTest::newRow("png claiming 30000x30000") << make_png_claiming(file("giant.png"), 30000, 30000) << QSize();
        QTest::newRow("animated gif: first frame") << make_animated_gif(file("anim.gif")) << QSize(2, 2);
        QTest::newRow("16-bit png") << make_png16(file("deep.png")) << QSize(300, 200);
        QTest::newRow("cmyk jpeg") << make_cmyk_jpeg(file("cmyk.jpg")) << QSize(8, 8);
        QTest::newRow("missing file") << file("nowhere.png") << QSize();
        QTest::newRow("a folder named like an image") << [this] { QDir().mkpath(file("dir.png")); return file("dir.png"); }() << QSize();
    }
    // Each gives a correct thumbnail or none, quickly and without a crash.
    void bad_input()
    {
        QFETCH(QString, path);
        QFETCH(QSize, expected);
        const QImage thumb = decode_image(path, MAX_QUALITY_SIZE);
        const QSize size = expected.isValid() ? expected : QSize(0, 0);   // a null image is 0 × 0
        QCOMPARE(thumb.size(), size);
        QCOMPARE(decode_image(path, 0).size(), size);
        if (thumb.isNull())
            return;
        QVERIFY(thumb.depth() <= 32);
        if (path.endsWith("anim.gif"))
            QCOMPARE(thumb.pixelColor(0, 0), QColor(Qt::red));
        if (path.endsWith("cmyk.jpg")) {
            const QColor c = thumb.pixelColor(4, 4);
            QVERIFY2(c.red() > 200 && c.green() < 60 && c.blue() < 60, qPrintable(c.name()));
        }
    }

    // A one-colour picture stored with a palette stays one colour wherever it is scaled.
    void palette_picture_scales_to_its_own_colour_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("1-bit") << int(QImage::Format_Mono);
        QTest::newRow("8-bit palette") << int(QImage::Format_Indexed8);
    }
    void palette_picture_scales_to_its_own_colour()
    {
        QFETCH(int, format);
        QImage source(300, 200, QImage::Format(format));
        source.setColorTable({qRgb(0, 200, 0), qRgb(0, 0, 0)});
        source.fill(0);
        const QString path = file(QString("palette%1.png").arg(format));
        QVERIFY(source.save(path));
        const QImage thumb = decode_image(path, MAX_QUALITY_SIZE);
        QCOMPARE(thumb.size(), QSize(300, 200));
        const QImage small = thumb.scaled(97, 61, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < small.height(); y += 7)
            for (int x = 0; x < small.width(); x += 5)
                QCOMPARE(small.pixelColor(x, y), QColor(0, 200, 0));
    }

    void truncated_jpeg_gives_at_most_a_partial_picture()
    {
        QVERIFY(photo_like_image(3000, 2000).save(file("whole.jpg")));
        const QByteArray bytes = read_bytes(file("whole.jpg"));
        make_file(file("half.jpg"), bytes.left(bytes.size() / 2));
        const QImage thumb = decode_image(file("half.jpg"), MAX_QUALITY_SIZE);
        QVERIFY(thumb.isNull() || thumb.size() == QSize(1200, 800));
    }

    // --- the loading task --------------------------------------------------------------------------

    void task_delivers_capped_image_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("card_size");
        QTest::addColumn<QSize>("expected");
        // Capped at 1200 pixels whatever the card's size, so every zoom step is a downscale.
        QTest::newRow("jpeg, card at 100 %") << "task.jpg" << QSize(4000, 3000) << 200 << QSize(1200, 900);
        QTest::newRow("jpeg, card at 25 %") << "task.jpg" << QSize(4000, 3000) << 50 << QSize(1200, 900);
        QTest::newRow("jpeg, tall") << "tall.jpg" << QSize(1000, 4000) << 200 << QSize(300, 1200);
        QTest::newRow("small png is not enlarged") << "small.png" << QSize(300, 200) << 200 << QSize(300, 200);
        QTest::newRow("png") << "big.png" << QSize(2000, 1000) << 200 << QSize(1200, 600);
    }
    // The card shows every zoom step as a downscale of what it gets, and the picture is the slow path's.
    void task_delivers_capped_image()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(int, card_size);
        QFETCH(QSize, expected);
        const QString path = file(name);
        QVERIFY(photo_like_image(size.width(), size.height(), 3).save(path, nullptr, 90));
        TaskRun run(path, 4, card_size);
        run.start();
        const QImage result = run.result();
        QCOMPARE(result.size(), expected);
        QCOMPARE(run.spy.at(0).at(0).toString(), path);
        if (result.size() != size) {   // a card at the largest zoom step never enlarges it
            const QImage at_largest_zoom = result.scaled(404, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QVERIFY(at_largest_zoom.width() <= result.width() && at_largest_zoom.height() <= result.height());
        }
        const double quality = psnr(result, reference_thumbnail(path, expected.width() >= expected.height() ? expected.width() : expected.height()));
        QVERIFY2(quality >= 45.0, qPrintable(QStringLiteral("PSNR %1 dB").arg(quality)));
    }

    // A turned photo reaches the card upright at the card's size, whichever scale the decoder used.
    void task_delivers_upright_image()
    {
        QImage img = photo_like_image(4000, 3000, 9);
        {
            QPainter p(&img);
            p.fillRect(0, 0, 1000, 400, Qt::white);
        }
        const QString path = make_exif_jpeg(file("task-turned.jpg"), img, 6);
        TaskRun run(path);
        run.start();
        const QImage result = run.result();
        QCOMPARE(result.size(), QSize(900, 1200));
        QVERIFY(psnr(result, reference_thumbnail(path, 1200)) >= 45.0);
        QCOMPARE(result.pixelColor(result.width() - 5, 5), QColor(Qt::white));   // turned clockwise
    }

    void task_gives_nothing_for_bad_files_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << make_file(file("task-empty.jpg"), {});
        QTest::newRow("missing") << file("task-missing.jpg");
        QTest::newRow("corrupt") << make_file(file("task-corrupt.png"), QByteArray(2000, '\x01'));
    }
    void task_gives_nothing_for_bad_files()
    {
        QFETCH(QString, path);
        TaskRun run(path, 1);
        QPointer<WorkerSignals> carrier = run.signals_object;
        run.start();
        QVERIFY(run.pool.waitForDone(10000));
        QTRY_VERIFY(!carrier);   // the carrier is released even when nothing was sent
        QCOMPARE(run.spy.count(), 0);
    }

#ifdef Q_OS_LINUX
    // A task cancelled before the pool starts it ends without opening the file.
    void task_cancelled_before_start_never_reads_the_file()
    {
        const QString path = file("untouched.png");
        make_image(path, 400, 300);
        const int fd = inotify_init1(IN_NONBLOCK);
        QVERIFY(fd >= 0);
        QVERIFY(inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS) >= 0);
        const auto opened = [fd] {
            char buf[4096];
            bool any = false;
            while (::read(fd, buf, sizeof buf) > 0)
                any = true;
            return any;
        };

        TaskRun cancelled(path);
        cancelled.worker->cancel();
        cancelled.start();
        QVERIFY(cancelled.pool.waitForDone(5000));
        QCOMPARE(cancelled.spy.count(), 0);
        QVERIFY(!opened());

        TaskRun control(path);   // the same file is opened by a task that runs
        control.start();
        QVERIFY(!control.result().isNull());
        QVERIFY(opened());
        ::close(fd);
    }
#endif

    void task_cancelled_during_wait_emits_nothing()
    {
        const QString path = file("wait.png");
        make_image(path, 400, 300);
        TaskRun run(path);
        const CancelFlag flag = run.worker->cancelled;
        run.start();
        QTest::qWait(100);   // inside the 0.3 s settle wait
        flag->store(true);
        QVERIFY(run.pool.waitForDone(5000));
        QVERIFY(!run.spy.wait(300));
    }

    // The card keeps only the flag; setting it after the pool deleted the task is safe.
    void cancel_flag_outlives_task()
    {
        const QString path = file("flag.png");
        make_image(path);
        TaskRun run(path);
        const CancelFlag flag = run.worker->cancelled;
        run.start();
        QVERIFY(!run.result().isNull());
        QVERIFY(run.pool.waitForDone(5000));
        flag->store(true);
        QVERIFY(flag->load());
    }

    // The carrier is alive when its queued result arrives, and deleted afterwards.
    void result_carrier_lives_until_delivered()
    {
        const QString path = file("carrier.png");
        make_image(path);
        TaskRun run(path);
        QPointer<WorkerSignals> carrier = run.signals_object;
        QObject receiver;
        int deliveries = 0;
        bool alive_at_delivery = false;
        connect(run.signals_object, &WorkerSignals::finished, &receiver,
                [&](const QString &, const QImage &) {
                    ++deliveries;
                    alive_at_delivery = !carrier.isNull();
                }, Qt::QueuedConnection);
        run.start();
        QVERIFY(run.pool.waitForDone(5000));   // the task is gone before the GUI thread sees anything
        QTRY_COMPARE(deliveries, 1);
        QVERIFY(alive_at_delivery);
        QTRY_VERIFY(carrier.isNull());
    }

    // A file still being written when the task first looks is decoded only once it has settled: the
    // picture is the final one, never the half-written first state.
    void file_changing_during_settle_wait_is_loaded_once_settled()
    {
        const QString path = file("growing.png");
        make_image(path, 640, 480, Qt::red);
        const QByteArray red = read_bytes(path);
        QImage blue_img(640, 480, QImage::Format_RGB32);
        blue_img.fill(Qt::blue);
        QByteArray blue;
        {
            QBuffer b(&blue);
            b.open(QIODevice::WriteOnly);
            blue_img.save(&b, "PNG");
        }
        TaskRun run(path);
        int step = 0;
        QTimer writer;
        // Keeps changing the file for about 0.7 s (longer than one settle wait), then leaves it blue.
        connect(&writer, &QTimer::timeout, this, [&] {
            ++step;
            const bool last = step >= 14;
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(last ? blue : red + QByteArray(step, '\0'));
            if (last)
                writer.stop();
        });
        writer.start(50);
        run.start();
        const QImage result = run.result(8000);
        QVERIFY(!writer.isActive());
        QVERIFY(!result.isNull());
        QCOMPARE(result.pixelColor(10, 10), QColor(Qt::blue));
    }

    // The settle wait holds no pool thread: on a pool of one thread, work queued after a load runs
    // while that load waits, before its picture is delivered.
    void settle_wait_leaves_the_pool_thread_free()
    {
        const QString path = file("waiting.png");
        make_image(path, 400, 300);
        TaskRun run(path);
        run.pool.setMaxThreadCount(1);
        std::atomic<int> order{0};
        std::atomic<int> delivered_at{0};
        std::atomic<int> other_at{0};
        connect(run.signals_object, &WorkerSignals::finished, run.signals_object,
                [&](const QString &, const QImage &) { delivered_at = ++order; }, Qt::DirectConnection);
        run.start();
        run.pool.start([&] { other_at = ++order; });
        QVERIFY(!run.result().isNull());
        QTRY_VERIFY(other_at.load() > 0 && delivered_at.load() > 0);
        QVERIFY(other_at.load() < delivered_at.load());
    }

    // A file rewritten during the wait is not decoded in that attempt, whichever its new content: a
    // load with no attempts left ends without a picture though the file is readable all along.
    void file_changed_during_wait_is_not_decoded_in_that_attempt()
    {
        const QString path = file("rewritten.png");
        make_image(path, 400, 300, Qt::red);
        const QByteArray bytes = read_bytes(path);
        TaskRun run(path, 0);
        QSignalSpy failed(run.signals_object, &WorkerSignals::failed);
        run.start();
        QTest::qWait(100);   // inside the wait
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes + QByteArray(16, '\0'));   // still a readable picture, but changed
        }
        QVERIFY(failed.wait(3000));
        QCOMPARE(run.spy.count(), 0);
    }

#ifdef Q_OS_LINUX
    // The decode does not wait for the file to settle: the file is read early in the wait, while the
    // picture still comes only once the wait is over.
    void decoding_starts_during_the_settle_wait()
    {
        const QString path = file("early.png");
        make_image(path, 800, 600);
        const int fd = inotify_init1(IN_NONBLOCK);
        QVERIFY(fd >= 0);
        QVERIFY(inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_OPEN) >= 0);
        TaskRun run(path);
        QElapsedTimer clock;
        clock.start();
        run.start();
        qint64 opened_at = -1;
        while (opened_at < 0 && clock.elapsed() < 5000 && run.spy.isEmpty()) {
            char buf[4096];
            if (::read(fd, buf, sizeof buf) > 0)
                opened_at = clock.elapsed();
            else
                QTest::qWait(2);
        }
        ::close(fd);
        QVERIFY(opened_at >= 0);
        QVERIFY2(opened_at < SETTLE_WAIT_MS, qPrintable(QStringLiteral("opened after %1 ms").arg(opened_at)));
        QVERIFY(!run.result().isNull());
        QVERIFY(clock.elapsed() >= SETTLE_WAIT_MS);
    }
#endif

    // A picture decoded early is kept only when the file is still as it was at least the wait after the
    // first look: a rewrite at any moment of the wait (the same size included, told apart by its time)
    // makes the attempt unsettled, and the next one shows the new picture. The old one is never shown.
    void picture_of_a_file_changed_within_the_wait_is_never_shown_data()
    {
        QTest::addColumn<int>("change_ms");
        QTest::addColumn<bool>("same_size");
        QTest::newRow("grown early in the wait") << 40 << false;
        QTest::newRow("grown late in the wait") << 250 << false;
        QTest::newRow("same size, rewritten in the wait") << 150 << true;
    }
    void picture_of_a_file_changed_within_the_wait_is_never_shown()
    {
        QFETCH(int, change_ms);
        QFETCH(bool, same_size);
        // BMP files of one size have one length whatever their colour.
        const QString path = file(QStringLiteral("changed_%1.bmp").arg(change_ms));
        const auto bmp = [](const QColor &color, int extra) {
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(color);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "BMP");
            return bytes + QByteArray(extra, '\0');
        };
        const QByteArray red = bmp(Qt::red, 0);
        const QByteArray blue = bmp(Qt::blue, same_size ? 0 : 64);
        QCOMPARE(red.size() == blue.size(), same_size);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(red);
        }
        // The time of a rewrite differs from the first even on a coarse clock.
        QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
        TaskRun run(path, 1);
        QTimer::singleShot(change_ms, this, [&] {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(blue);
        });
        run.start();
        const QImage result = run.result(5000);
        QVERIFY(!result.isNull());
        QCOMPARE(result.pixelColor(5, 5), QColor(Qt::blue));
        QTest::qWait(100);
        QCOMPARE(run.spy.count(), 1);
    }

    // --- blocking loader -------------------------------------------------------------------------------

    void load_image_safely_returns_full_upright_image()
    {
        const QString path = make_exif_jpeg(file("safe.jpg"), photo_like_image(1600, 1000), 8);
        const QImage img = load_image_safely(path);
        QCOMPARE(img.size(), QSize(1000, 1600));
    }

    void load_image_safely_gives_up_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << file("safe-missing.png");
        QTest::newRow("empty") << make_file(file("safe-empty.png"), {});
        QTest::newRow("corrupt") << make_file(file("safe-corrupt.jpg"), QByteArray(300, '\x07'));
    }
    void load_image_safely_gives_up()
    {
        QFETCH(QString, path);
        QVERIFY(load_image_safely(path, 1).isNull());
    }
};

QTEST_MAIN(TestImageLoading)
#include "tst_image_loading.moc"
