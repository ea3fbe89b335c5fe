// Grid benchmarks: creating and showing cards, the in-place reorder and the visible-card pass.
//
//   bench_grid cards N [eager]   cards_N_ms_per_card, cards_N_kb_per_card (N = 1000), or
//                                cards_N_s, cards_N_mb (N = 5000, 20000: the whole process); "eager"
//                                builds every card's note editor up front, for comparison; "frame"
//                                makes frame-shaped cards of 16:9 frames (cards_N_frame_s, cards_N_frame_mb)
//   bench_grid reorder N         reorder_N_ms: reverse order, in-place reorder, until laid out and the
//                                grid's repaints are released and painted
//   bench_grid pass N            visible_pass_N_ms: one visible-card pass
//   bench_grid select_all N      select_all_N_ms: Ctrl+A's selection of N cards until the grid has
//                                repainted (after a Ctrl+D outside the figure)
//   bench_grid close N           close_N_s: closing the window with N cards until it is destroyed
//
// Prints one "name: value" line per figure.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "bench_util.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

// Adds n cards for files that hold no picture, rebuilds and shows the grid.
void add_cards(Tolvane &w, const QString &dir, int n, bool eager)
{
    QElapsedTimer phase;
    phase.start();
    double cpu = thread_cpu_ms();
    // As the window's add makes them: light cards, built when they come near the viewport ("eager" builds
    // every card with its note editor up front, as cards were once made).
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString path = QDir(dir).filePath(QStringLiteral("img_%1.png").arg(i, 5, 10, QChar('0')));
        ThumbnailCard *card = w._add_image_internal(path, std::nullopt, false);
        if (eager)
            card->_ensure_note_editor();
        paths.append(path);
    }
    w._watch_paths(paths);
    const qint64 created = phase.restart();
    const double created_cpu = thread_cpu_ms() - cpu;
    cpu = thread_cpu_ms();
    w._rebuild_flow_completely();
    const qint64 rebuilt = phase.restart();
    const double rebuilt_cpu = thread_cpu_ms() - cpu;
    cpu = thread_cpu_ms();
    settle();
    if (qEnvironmentVariableIsSet("TOLVANE_BENCH_PHASES"))
        std::fprintf(stderr, "create %lld ms (cpu %.0f), rebuild %lld ms (cpu %.0f), settle %lld ms (cpu %.0f)\n", created,
                     created_cpu, rebuilt, rebuilt_cpu, qint64(phase.elapsed()), thread_cpu_ms() - cpu);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    app.setStyle(QStringLiteral("Fusion"));
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_grid cards|reorder|pass|select_all|close N [eager]\n");
        return 2;
    }
    const QString mode = args[0];
    const int n = args[1].toInt();
    QTemporaryDir files;

    // On the heap, so that closing and destroying it can be timed.
    auto *window = new Tolvane;
    Tolvane &w = *window;
    w.show();
    settle();
    // The files do not exist: loads give up on their own; the benchmark measures the grid itself.
    const long rss_before = status_kb("VmRSS:");

    if (args.value(2) == "frame") {
        // Frame-shaped cards, the first image's aspect known as 16:9.
        w._frame_aspect = 16.0 / 9.0;
        w._frame_aspect_path = QDir(files.path()).filePath(QStringLiteral("img_00000.png"));
        w._apply_card_shape(CardShape::Frame);
    }
    QElapsedTimer timer;
    timer.start();
    add_cards(w, files.path(), n, args.value(2) == "eager");
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long rss_after = status_kb("VmRSS:");

    const QByteArray prefix = QByteArray("cards_") + QByteArray::number(n)
                              + (args.value(2) == "eager" ? "_eager" : args.value(2) == "frame" ? "_frame" : "");
    if (mode == "cards") {
        if (n >= 5000) {
            print(prefix + "_s", seconds);
            print(prefix + "_mb", rss_after / 1024.0, 0);
        } else {
            print(prefix + "_ms_per_card", seconds * 1000.0 / n, 3);
            print(prefix + "_kb_per_card", double(rss_after - rss_before) / n, 1);
        }
    } else if (mode == "reorder") {
        QList<double> runs;
        for (int rep = 0; rep < 5; ++rep) {
            timer.restart();
            std::reverse(w.cards.begin(), w.cards.end());
            w._reorder_flow_widgets();
            const double reordered = timer.nsecsElapsed() / 1e6;
            settle_grid(w.container);
            runs << timer.nsecsElapsed() / 1e6;
            if (qEnvironmentVariableIsSet("TOLVANE_BENCH_PHASES"))
                std::fprintf(stderr, "reorder call %.1f ms, until painted %.1f ms\n", reordered, runs.last());
        }
        print(QByteArray("reorder_") + QByteArray::number(n) + "_ms", median(runs), 1);
    } else if (mode == "select_all") {
        QList<double> runs;
        for (int rep = 0; rep < 3; ++rep) {
            w._deselect_all();
            settle_grid(w.container);
            timer.restart();
            w._select_all();
            settle_grid(w.container);
            runs << timer.nsecsElapsed() / 1e6;
        }
        print(QByteArray("select_all_") + QByteArray::number(n) + "_ms", median(runs), 1);
    } else if (mode == "close") {
        // Closing saves the settings and the session of N images, then every card goes with the window.
        timer.restart();
        w.close();
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        print(QByteArray("close_") + QByteArray::number(n) + "_s", timer.nsecsElapsed() / 1e9, 2);
        return 0;
    } else if (mode == "pass") {
        QScrollBar *bar = w.scroll->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        w._update_visible_cards();   // the band's cards start their loads once
        QList<double> runs;
        for (int rep = 0; rep < 9; ++rep) {
            timer.restart();
            w._update_visible_cards();
            runs << timer.nsecsElapsed() / 1e6;
        }
        print(QByteArray("visible_pass_") + QByteArray::number(n) + "_ms", median(runs), 2);
    }
    w.thread_pool->clear();
    for (ThumbnailCard *card : std::as_const(w.cards))
        card->unload_thumbnail();
    delete window;
    return 0;
}
