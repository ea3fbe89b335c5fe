// Benchmarks of the review loop: files joining through a watched folder, and the A/B compare.
//
//   bench_watch ingest N M    watch_ingest_N_s, watch_ingest_gui_max_block_ms: a sequence of M small images
//                             from a watched folder; another thread writes N new images into that folder
//                             (every tenth a new version of a panel, the others new panels); the time from
//                             the first write until every new file is in the grid, and the longest stretch
//                             the GUI thread was busy at once meanwhile (gaps between turns of its loop)
//   bench_watch compare       compare_switch_4k_ms: two 3840 x 2160 pictures in a 1920 x 1080 frame,
//                             prepared once; the median time to switch to another mode (compose a frame)
//
// Prints one "name: value" line per figure.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <atomic>
#include <cstdio>
#include <thread>

#include "bench_util.h"
#include "commands.h"
#include "compare_view.h"
#include "live_folders.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"

namespace {

QByteArray small_png(int i)
{
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 37 % 360, 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void wait_ms(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int bench_ingest(int n, int m)
{
    Tolvane w;
    w.resize(1400, 900);
    w.show();
    wait_ms(100);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/renders");
    QDir().mkpath(folder);
    const QByteArray bytes = small_png(1);
    QStringList paths;
    for (int i = 0; i < m; ++i) {
        const QString p = QStringLiteral("%1/shot%2_v001.png").arg(folder).arg(i, 5, 10, QChar('0'));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) < 0)
            return 1;
        paths << p;
    }
    w.undo_stack->push(new AddImagesCommand(w, paths, std::nullopt));
    settle_grid(w.container);
    LiveFolders *live = LiveFolders::of(w);
    live->watch_folder(folder, true);
    // The baseline look.
    wait_ms(1500);
    live->watch()->wait();
    wait_ms(200);

    // The GUI thread's longest busy stretch: the gap between two turns of its loop.
    double max_gap = 0;
    QElapsedTimer gap;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        max_gap = std::max(max_gap, gap.nsecsElapsed() / 1e6);
        gap.restart();
    });

    const qsizetype before = w.cards.size();
    QElapsedTimer clock;
    clock.start();
    gap.start();
    tick.start();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int i = 0; i < n; ++i) {
            // Every tenth a new version of a panel, the others new panels.
            const QString p = i % 10 == 0 ? QStringLiteral("%1/shot%2_v002.png").arg(folder).arg(i, 5, 10, QChar('0'))
                                          : QStringLiteral("%1/new%2_v001.png").arg(folder).arg(i, 5, 10, QChar('0'));
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.write(small_png(i));
        }
        written = true;
    });
    const qsizetype new_panels = n - (n + 9) / 10;
    int joined_versions = 0;
    while (clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (w.cards.size() - before >= new_panels && !live->busy()) {
            joined_versions = 0;
            for (const ThumbnailCard *card : std::as_const(w.cards))
                joined_versions += card->path.endsWith(QStringLiteral("_v002.png"));
            if (joined_versions >= (n + 9) / 10)
                break;
        }
    }
    const double seconds = clock.elapsed() / 1000.0;
    tick.stop();
    writer.join();
    if (w.cards.size() - before < new_panels) {
        std::fprintf(stderr, "only %lld of %lld new cards\n", qlonglong(w.cards.size() - before), qlonglong(new_panels));
        return 1;
    }
    print(QByteArray("watch_ingest_") + QByteArray::number(n) + "_s", seconds);
    print("watch_ingest_gui_max_block_ms", max_gap, 1);
    return 0;
}

int bench_compare()
{
    QImage a(3840, 2160, QImage::Format_RGB32);
    QImage b(3840, 2160, QImage::Format_RGB32);
    QPainter pa(&a);
    QPainter pb(&b);
    QLinearGradient ga(0, 0, 3840, 2160);
    ga.setColorAt(0, Qt::darkBlue);
    ga.setColorAt(1, Qt::yellow);
    pa.fillRect(a.rect(), ga);
    pb.fillRect(b.rect(), ga);
    pb.fillRect(QRect(1000, 600, 900, 500), Qt::red);
    pa.end();
    pb.end();
    CompareView view{QSize(1920, 1080), 1.0, QPointF(), 0.5};
    const CompareLayers layers = prepare_compare_layers(a, b, view);
    QList<double> times;
    const CompareMode modes[] = {CompareMode::Wipe, CompareMode::SideBySide, CompareMode::Difference};
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage frame = compose_compare(layers, modes[i % 3], view);
        times << t.nsecsElapsed() / 1e6;
        if (frame.isNull())
            return 1;
    }
    print("compare_switch_4k_ms", median(times));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("ingest"))
        return bench_ingest(args.value(2, "500").toInt(), args.value(3, "5000").toInt());
    if (args.value(1) == QLatin1String("compare"))
        return bench_compare();
    std::fprintf(stderr, "usage: bench_watch ingest N M | compare\n");
    return 2;
}
