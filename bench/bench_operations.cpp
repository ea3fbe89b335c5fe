// Benchmarks of the card operations, run through the window's own operations and undo stack.
//
//   bench_operations add N               add_N_ms, add_N_undo_ms, add_N_redo_ms: GUI-thread time of
//                                        _add_images_bulk, its undo and its redo until the grid is laid out,
//                                        and (references) the GUI thread's CPU time of each
//   bench_operations sort N              sort_N_ms: a name sort of N cards through _sort_by (order computed,
//                                        command pushed, applied) until laid out and the grid's repaints are
//                                        released and painted, without the visible-card pass; references:
//                                        the GUI thread's CPU time, the apply before the layout, and
//                                        computing the order alone
//   bench_operations remove N            remove_N_ms, remove_N_undo_ms: all N cards selected and removed as
//                                        the Delete key does, then the removal undone, each until the grid
//                                        has repainted
//   bench_operations first_screen N DIR  first_screen_N_s: from _add_images_bulk of N names linked to the
//                                        large JPEGs of DIR until every card on the first screen shows its
//                                        picture (includes the loader's 0.3 s settle wait); with "frame"
//                                        after DIR, the same for frame-shaped cards (first_screen_N_frame_s);
//                                        first_screen_N_vs_decode: first_screen_N_s against the time the same
//                                        decoders take for the first screen's pictures alone (reference
//                                        first_screen_N_decode_alone_s), in the same run
//   bench_operations scroll N DIR        scroll_N_peak_rss_mb: peak resident memory while the grid of N
//                                        large JPEGs is scrolled a screen at a time to the bottom and back,
//                                        each screen shown with its pictures before the next step
//   bench_operations revisit N DIR       revisit_first_screen_ms: N names of DIR's large JPEGs, first screen
//                                        loaded, End until the last screen is loaded, then Home until every
//                                        card of the first screen shows its picture again
//   bench_operations watch_storm N DIR   watch_storm_N_s, watch_storm_N_mb: N real pictures of about 1 MP
//                                        (made once in DIR), first screen loaded; every file is rewritten
//                                        twice within half a second by another thread, each time with
//                                        another picture; the time from the first write until every card on
//                                        the screen shows the second picture, through the window's own file
//                                        watch; and the peak growth of the resident memory from the first
//                                        write until the pool is idle
//
// Prints one "name: value" line per figure.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>
#include <QThreadPool>
#include <QUndoStack>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include "../tests/fixture_images.h"
#include "bench_util.h"
#include "ordering.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "utils_workers.h"

namespace {

// Lays out what is pending, without waiting for timers.
void lay_out()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Lets the event loop run for `ms`, sleeping while it has nothing to do, as a user's idle window does: a
// loop that polls processEvents would keep a core busy and take it from the decoding threads.
void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Small valid pictures, so the loading tasks finish quickly and do not blur the GUI-thread figures.
QStringList small_images(const QString &dir, int n)
{
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    const QString first = QDir(dir).filePath(QStringLiteral("src.png"));
    img.save(first);
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString p = QDir(dir).filePath(QStringLiteral("img_%1.png").arg(i, 5, 10, QChar('0')));
        QFile::copy(first, p);
        paths << p;
    }
    return paths;
}

// N names linked to the large pictures of a corpus folder, in turn; none (and a message) without pictures.
QStringList linked_images(const QString &corpus, const QString &dir, int n)
{
    const QFileInfoList sources =
        QDir(corpus).entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files, QDir::Name);
    QStringList paths;
    if (sources.isEmpty()) {
        std::fprintf(stderr, "no JPEG files in %s\n", qPrintable(corpus));
        return paths;
    }
    for (int i = 0; i < n; ++i) {
        const QString p = QDir(dir).filePath(QStringLiteral("shot_%1.jpg").arg(i, 5, 10, QChar('0')));
        QFile::link(sources.at(i % sources.size()).absoluteFilePath(), p);
        paths << p;
    }
    return paths;
}

// Cards whose geometry meets the viewport.
QList<ThumbnailCard *> on_screen(Tolvane &w)
{
    const int y = w.scroll->verticalScrollBar()->value();
    const int h = w.scroll->viewport()->height();
    QList<ThumbnailCard *> out;
    for (ThumbnailCard *card : qAsConst(w.cards)) {
        const QRect g = card->geometry();
        if (g.bottom() >= y && g.top() < y + h)
            out << card;
    }
    return out;
}

// Waits until every card on the screen holds its picture; false after `limit_ms`.
bool wait_for_screen(Tolvane &w, int limit_ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limit_ms) {
        wait_ms(5);
        const QList<ThumbnailCard *> cards = on_screen(w);
        if (!cards.isEmpty() && std::all_of(cards.cbegin(), cards.cend(),
                                            [](const ThumbnailCard *c) { return !c->_source_image.isNull(); }))
            return true;
    }
    return false;
}

// wait_for_screen for the first screen after an add, with a message when it does not come.
bool wait_for_first_screen(Tolvane &w)
{
    if (wait_for_screen(w, 60000))
        return true;
    std::fprintf(stderr, "the first screen did not load within 60 s\n");
    return false;
}

int bench_add(Tolvane &w, int n)
{
    QTemporaryDir dir;
    const QStringList paths = small_images(dir.path(), n);
    QList<double> add, undo, redo, add_cpu, undo_cpu, redo_cpu;
    QElapsedTimer t;
    for (int round = 0; round < 3; ++round) {
        double cpu = thread_cpu_ms();
        t.start();
        w._add_images_bulk(paths);
        lay_out();
        add << t.nsecsElapsed() / 1e6;
        add_cpu << thread_cpu_ms() - cpu;
        wait_ms(300);   // the 80 ms pass and the loads of the band, outside the figures

        cpu = thread_cpu_ms();
        t.start();
        w.undo_stack->undo();
        lay_out();
        undo << t.nsecsElapsed() / 1e6;
        undo_cpu << thread_cpu_ms() - cpu;
        wait_ms(200);

        cpu = thread_cpu_ms();
        t.start();
        w.undo_stack->redo();
        lay_out();
        redo << t.nsecsElapsed() / 1e6;
        redo_cpu << thread_cpu_ms() - cpu;
        wait_ms(300);
        w.undo_stack->undo();
        w.undo_stack->clear();
        lay_out();
        wait_ms(200);
    }
    const QByteArray name = "add_" + QByteArray::number(n);
    print(name + "_ms", median(add), 1);
    print(name + "_undo_ms", median(undo), 1);
    print(name + "_redo_ms", median(redo), 1);
    // References: the same three as CPU time of the GUI thread.
    print(name + "_gui_cpu_ms", median(add_cpu), 1);
    print(name + "_undo_gui_cpu_ms", median(undo_cpu), 1);
    print(name + "_redo_gui_cpu_ms", median(redo_cpu), 1);
    return 0;
}

int bench_sort(Tolvane &w, int n)
{
    QTemporaryDir dir;
    // Names in a shuffled order; the files need not exist for ordering.
    QStringList paths;
    for (int i = 0; i < n; ++i)
        paths << QDir(dir.path()).filePath(QStringLiteral("frame_%1.png").arg(i, 5, 10, QChar('0')));
    std::shuffle(paths.begin(), paths.end(), *QRandomGenerator::global());
    w._add_images_bulk(paths);
    lay_out();
    wait_ms(500);
    QList<double> times, cpu_times, apply_times;
    QElapsedTimer t;
    for (int round = 0; round < 6; ++round) {
        const double cpu = thread_cpu_ms();
        t.start();
        w._sort_by(round % 2 ? QStringLiteral("name_desc") : QStringLiteral("name_asc"));
        settle_grid(w.container);
        times << t.nsecsElapsed() / 1e6;
        cpu_times << thread_cpu_ms() - cpu;
        wait_ms(150);
    }
    print("sort_" + QByteArray::number(n) + "_ms", median(times), 1);
    print("sort_" + QByteArray::number(n) + "_gui_cpu_ms", median(cpu_times), 1);

    // Reference: _apply_order_by_paths up to the in-place reorder, before the layout places the cards.
    for (int round = 0; round < 6; ++round) {
        QStringList reversed = w._card_paths();
        std::reverse(reversed.begin(), reversed.end());
        t.start();
        w._apply_order_by_paths(reversed);
        apply_times << t.nsecsElapsed() / 1e6;
        lay_out();
        wait_ms(150);
    }
    print("sort_" + QByteArray::number(n) + "_apply_before_layout_ms", median(apply_times), 1);

    // Reference: the order alone (keys, stable code-point sort), without applying it.
    const QStringList order = w._card_paths();
    QList<double> compute;
    for (int round = 0; round < 6; ++round) {
        t.start();
        const auto sorted = sorted_order(order, round % 2 ? QStringLiteral("name_desc") : QStringLiteral("name_asc"));
        compute << t.nsecsElapsed() / 1e6;
        Q_UNUSED(sorted);
    }
    print("sort_" + QByteArray::number(n) + "_order_only_ms", median(compute), 2);
    return 0;
}

int bench_first_screen(Tolvane &w, int n, const QString &corpus, bool frame)
{
    QTemporaryDir dir;
    const QStringList paths = linked_images(corpus, dir.path(), n);
    if (paths.isEmpty())
        return 1;
    // Frame-shaped cards take the first picture's aspect, read as the add starts.
    if (frame)
        w._apply_card_shape(CardShape::Frame);
    QElapsedTimer t;
    t.start();
    w._add_images_bulk(paths);
    std::fprintf(stderr, "added after %.2f s, %d cards on screen\n", t.nsecsElapsed() / 1e9, int(on_screen(w).size()));
    if (!wait_for_first_screen(w))
        return 1;
    const double first_screen_s = t.nsecsElapsed() / 1e9;
    const QList<ThumbnailCard *> shown = on_screen(w);
    std::fprintf(stderr, "%d cards on the first screen\n", int(shown.size()));
    const QByteArray name = "first_screen_" + QByteArray::number(n);
    if (!frame) {
        // Reference: the same decoders on the same pictures alone, as many at once as the loader decodes
        // (one per core, at most six), the files as warm in the page cache as for the first screen.
        QStringList pictures;
        for (const ThumbnailCard *card : shown)
            pictures << card->path;
        QThreadPool pool;
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 6));
        std::atomic<int> decoded{0};
        QElapsedTimer alone;
        alone.start();
        for (const QString &path : std::as_const(pictures))
            pool.start([path, &decoded] {
                if (!decode_image(path, MAX_QUALITY_SIZE).isNull())
                    ++decoded;
            });
        pool.waitForDone();
        const double alone_s = alone.nsecsElapsed() / 1e9;
        if (decoded.load() != pictures.size())
            std::fprintf(stderr, "%d of %d pictures decoded alone\n", decoded.load(), int(pictures.size()));
        print(name + "_vs_decode", first_screen_s / alone_s, 2);
        print(name + "_s", first_screen_s, 2);
        print(name + "_decode_alone_s", alone_s, 2);
    } else {
        print(name + "_frame_s", first_screen_s, 2);
    }
    return 0;
}

int bench_scroll(Tolvane &w, int n, const QString &corpus)
{
    QTemporaryDir dir;
    const QStringList paths = linked_images(corpus, dir.path(), n);
    if (paths.isEmpty())
        return 1;
    w._add_images_bulk(paths);
    wait_for_first_screen(w);
    // Reference: the resident memory with the cards made and the first screen shown.
    print("scroll_" + QByteArray::number(n) + "_first_screen_rss_mb", status_kb("VmRSS:") / 1024.0, 0);
    QScrollBar *bar = w.scroll->verticalScrollBar();
    int missed = 0;
    const auto step_to = [&](int value) {
        bar->setValue(value);
        missed += wait_for_screen(w, 20000) ? 0 : 1;
    };
    for (int v = 0; v < bar->maximum(); v += bar->pageStep())
        step_to(v);
    step_to(bar->maximum());
    for (int v = bar->maximum(); v > 0; v -= bar->pageStep())
        step_to(v);
    step_to(0);
    if (missed)
        std::fprintf(stderr, "%d screens did not load within 20 s\n", missed);
    print("scroll_" + QByteArray::number(n) + "_peak_rss_mb", status_kb("VmHWM:") / 1024.0, 0);
    return 0;
}


int bench_remove(Tolvane &w, int n)
{
    QTemporaryDir dir;
    const QStringList paths = small_images(dir.path(), n);
    w._add_images_bulk(paths);
    settle_grid(w.container);
    wait_ms(500);
    QList<double> removes, undos;
    QElapsedTimer t;
    for (int round = 0; round < 3; ++round) {
        w._select_all();
        settle_grid(w.container);
        wait_ms(100);
        t.start();
        w._remove_selected();
        settle_grid(w.container);
        removes << t.nsecsElapsed() / 1e6;
        if (!w.cards.isEmpty())
            std::fprintf(stderr, "warning: %d cards left after the removal\n", int(w.cards.size()));
        wait_ms(200);

        t.start();
        w.undo_stack->undo();
        settle_grid(w.container);
        undos << t.nsecsElapsed() / 1e6;
        if (w.cards.size() != n)
            std::fprintf(stderr, "warning: %d cards after the undo, not %d\n", int(w.cards.size()), n);
        wait_ms(300);   // the visible-card pass and the band's loads, outside the figures
    }
    print("remove_" + QByteArray::number(n) + "_ms", median(removes), 1);
    print("remove_" + QByteArray::number(n) + "_undo_ms", median(undos), 1);
    return 0;
}

int bench_revisit(Tolvane &w, int n, const QString &corpus)
{
    QTemporaryDir dir;
    const QStringList paths = linked_images(corpus, dir.path(), n);
    if (paths.isEmpty())
        return 1;
    w._add_images_bulk(paths);
    if (!wait_for_first_screen(w))
        return 1;
    QList<ThumbnailCard *> first = on_screen(w);
    // End and Home as the keys do them: the grid's scroll bar to its end and back.
    QScrollBar *bar = w.scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    if (!wait_for_screen(w, 60000)) {
        std::fprintf(stderr, "the last screen did not load within 60 s\n");
        return 1;
    }
    wait_ms(500);   // the visible-card pass after the scroll has run, loads finished
    QElapsedTimer t;
    t.start();
    bar->setValue(0);
    if (!wait_for_screen(w, 60000)) {
        std::fprintf(stderr, "the first screen did not come back within 60 s\n");
        return 1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (on_screen(w) != first)
        std::fprintf(stderr, "warning: the first screen holds other cards than before\n");
    print("revisit_first_screen_ms", ms, 1);
    return 0;
}

// The watch-storm pictures, made once: `count` photo-like pictures in each of three looks (plain, reddish,
// bluish), so that a card can tell by its colour which write it shows.
QStringList storm_pictures(const QString &corpus, int look, int count)
{
    static const QRgb TINTS[] = {0, qRgb(230, 40, 30), qRgb(30, 60, 235)};
    QDir().mkpath(corpus);
    QStringList out;
    QThreadPool pool;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(corpus).filePath(QStringLiteral("look%1_%2.jpg").arg(look).arg(i, 2, 10, QChar('0')));
        out << path;
        if (QFile::exists(path))
            continue;
        pool.start([=] {
            QImage img = testutils::photo_like_image(1280, 960, quint32(5000 + i));
            if (TINTS[look]) {
                QPainter p(&img);
                p.setOpacity(0.6);
                p.fillRect(img.rect(), QColor(TINTS[look]));
            }
            const QString part = path + QStringLiteral(".part");
            if (img.save(part, "JPEG", 90))
                QFile::rename(part, path);
        });
    }
    pool.waitForDone();
    return out;
}

// Whether a card's picture is the bluish look.
bool bluish(const QImage &image)
{
    const QColor c = image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    return c.blue() > c.red() + 60 && c.blue() > c.green() + 40;
}

int bench_watch_storm(Tolvane &w, int n, const QString &corpus)
{
    constexpr int PICTURES = 20;
    QList<QByteArray> looks[3];
    for (int look = 0; look < 3; ++look) {
        for (const QString &path : storm_pictures(corpus, look, PICTURES)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            looks[look] << f.readAll();
        }
    }
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString p = QDir(dir.path()).filePath(QStringLiteral("shot_%1.jpg").arg(i, 4, 10, QChar('0')));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly) || f.write(looks[0].at(i % PICTURES)) < 0)
            return 1;
        paths << p;
    }
    w._add_images_bulk(paths);
    if (!wait_for_first_screen(w))
        return 1;
    wait_ms(1000);
    const QList<ThumbnailCard *> screen = on_screen(w);
    QHash<ThumbnailCard *, qint64> before;
    for (ThumbnailCard *card : screen)
        before.insert(card, card->_source_image.cacheKey());
    const long rss_before = status_kb("VmRSS:");

    // Another program saves every file twice: truncated and written again in place, as editors do.
    std::atomic<bool> written{false};
    std::atomic<qint64> written_ms{0};
    QElapsedTimer t;
    t.start();
    std::thread writer([&] {
        for (int look = 1; look <= 2; ++look) {
            if (look == 2)
                while (t.elapsed() < 250)
                    QThread::msleep(5);
            for (int i = 0; i < n; ++i) {
                QFile f(paths.at(i));
                if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    f.write(looks[look].at(i % PICTURES));
            }
        }
        written_ms = t.elapsed();
        written = true;
    });
    long rss_peak = rss_before;
    QHash<qint64, bool> judged;   // cacheKey → bluish, so each delivered picture is judged once
    bool done = false;
    double seconds = 0;
    while (t.elapsed() < 120000) {
        wait_ms(5);
        rss_peak = std::max(rss_peak, status_kb("VmRSS:"));
        done = written && std::all_of(screen.cbegin(), screen.cend(), [&](const ThumbnailCard *c) {
            const QImage &img = c->_source_image;
            if (img.isNull() || img.cacheKey() == before.value(const_cast<ThumbnailCard *>(c)))
                return false;
            auto it = judged.find(img.cacheKey());
            if (it == judged.end())
                it = judged.insert(img.cacheKey(), bluish(img));
            return *it;
        });
        if (done) {
            seconds = t.nsecsElapsed() / 1e9;
            break;
        }
    }
    writer.join();
    if (!done) {
        std::fprintf(stderr, "the screen did not show the new pictures within 120 s\n");
        return 1;
    }
    std::fprintf(stderr, "%d cards on screen; the writes ended after %.2f s\n", int(screen.size()),
                 written_ms.load() / 1e3);
    // The memory until the pool has nothing left to do (loads of cards off the screen included).
    QElapsedTimer idle;
    idle.start();
    while (t.elapsed() < 180000 && idle.elapsed() < 1000) {
        wait_ms(20);
        rss_peak = std::max(rss_peak, status_kb("VmRSS:"));
        if (w.thread_pool->activeThreadCount() > 0)
            idle.restart();
    }
    print("watch_storm_" + QByteArray::number(n) + "_s", seconds, 2);
    print("watch_storm_" + QByteArray::number(n) + "_mb", (rss_peak - rss_before) / 1024.0, 0);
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
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_operations add|sort|remove|first_screen|scroll|revisit|watch_storm N [DIR]\n");
        return 2;
    }
    const QString mode = args.at(1);
    const int n = args.at(2).toInt();
    Tolvane w;
    w.show();
    lay_out();
    wait_ms(100);
    if (mode == QLatin1String("add"))
        return bench_add(w, n);
    if (mode == QLatin1String("sort"))
        return bench_sort(w, n);
    if (mode == QLatin1String("remove"))
        return bench_remove(w, n);
    if (args.size() < 4) {
        std::fprintf(stderr, "%s needs the corpus folder of large JPEGs\n", qPrintable(mode));
        return 2;
    }
    if (mode == QLatin1String("first_screen"))
        return bench_first_screen(w, n, args.at(3), args.value(4) == QLatin1String("frame"));
    if (mode == QLatin1String("scroll"))
        return bench_scroll(w, n, args.at(3));
    if (mode == QLatin1String("revisit"))
        return bench_revisit(w, n, args.at(3));
    if (mode == QLatin1String("watch_storm"))
        return bench_watch_storm(w, n, args.at(3));
    std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
    return 2;
}
