// Playing and scrubbing in the timeline strip:
//   bench_strip play CORPUS   strip_play_dropped_frames: 10 s of strip playback of 24-megapixel panels, 12
//                             frames each at 24 fps, timed against a simulated sound device's clock (its
//                             readings in 10 ms blocks, as a device reports them); a frame is dropped when
//                             it was due and not shown, or shown before its picture was read. Beside it the
//                             frames shown (strip_play_shown_frames) and, for reference, one picture's
//                             read at preview size (strip_play_read_one_ms). With "png" after the corpus,
//                             the same of PNG panels (the figures end in "_png").
//   bench_strip scrub         strip_scrub_grain_latency_ms: from a move of the pointer dragging the playhead
//                             to its grain of sound handed to the sink (median of 300 moves).
//
// Prints one "name: value" line per figure.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "av_clock.h"
#include "bench_util.h"
#include "scrub_audio.h"
#include "strip_playback.h"
#include "timeline_layout.h"
#include "tolvane.h"
#include "ui_timeline.h"
#include "utils_workers.h"

namespace {

qint64 mono_ns()
{
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Twenty different 6000 × 4000 panels (JPEG or PNG), made once.
QStringList panels(const QString &corpus, const QString &ext)
{
    const QString folder = QDir(corpus).filePath(QStringLiteral("strip_play"));
    QDir().mkpath(folder);
    QStringList out;
    for (int i = 0; i < 20; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("panel_%1.%2").arg(i, 2, 10, QChar('0')).arg(ext));
        if (!QFile::exists(path)) {
            QImage image(6000, 4000, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 18, 120, 200));
            QPainter p(&image);
            QRandomGenerator rng(quint32(i + 1));
            for (int k = 0; k < 400; ++k) {
                p.setPen(QPen(QColor::fromRgb(rng.generate()), 8 + rng.bounded(40)));
                p.drawLine(rng.bounded(6000), rng.bounded(4000), rng.bounded(6000), rng.bounded(4000));
            }
            p.end();
            image.save(path, nullptr, ext == QLatin1String("jpg") ? 90 : -1);
        }
        out << path;
    }
    return out;
}

int play(const QString &corpus, const QString &ext)
{
    const QStringList paths = panels(corpus, ext);
    const QByteArray suffix = ext == QLatin1String("jpg") ? QByteArray() : "_" + ext.toLatin1();
    QElapsedTimer one;
    one.start();
    (void)decode_image(paths.last(), 320);
    const double read_ms = one.nsecsElapsed() / 1e6;

    // The sound device's clock: it reports the sound it has taken in blocks of 10 ms, a little late.
    AvClock av;
    qint64 t0 = mono_ns();   // when the device started
    av.start(0, t0);
    QTimer device;
    device.setTimerType(Qt::PreciseTimer);
    device.setInterval(10);
    QObject::connect(&device, &QTimer::timeout, [&av, &t0] {
        const qint64 now = mono_ns();
        const qint64 taken = (now - t0) / 10'000'000 * 10'000'000;
        av.audio_reading(now, taken, 0);
    });

    StripPrefetch prefetch(320);
    prefetch.set_paths(paths);
    StripPlayback playback(nullptr, [&av] { return av.position_ns(mono_ns()); });
    playback.pictures = &prefetch;
    // The preview shows the panel under the playhead before playing starts.
    while (prefetch.picture(0).isNull())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QList<int> frames(paths.size(), 12);
    QEventLoop loop;
    QObject::connect(&playback, &StripPlayback::stopped, &loop, &QEventLoop::quit);
    t0 = mono_ns();
    av.start(0, t0);
    device.start();
    playback.start(0, 1, block_starts(frames), 24);
    loop.exec();
    print("strip_play_dropped_frames" + suffix, playback.dropped_frames, 0);
    print("strip_play_shown_frames" + suffix, playback.shown_frames, 0);
    print("strip_play_read_one_ms" + suffix, read_ms, 1);
    return 0;
}

class TimedSink : public GrainSink
{
public:
    qint64 last_ns = 0;
    int count = 0;
    void play_grain(const QByteArray &, qint64) override
    {
        last_ns = mono_ns();
        ++count;
    }
};

int scrub()
{
    Tolvane w;
    w.resize(1600, 900);
    w.show();
    for (int i = 0; i < 200; ++i)
        w._add_image_internal(QStringLiteral("/nonexistent/strip_bench_%1.png").arg(i), std::nullopt, false);
    w._rebuild_flow_completely();
    TimelineStrip *strip = TimelineStrip::of(w);
    strip->toggle();
    QApplication::processEvents();
    strip->relayout();
    // A minute of mix in memory, as the sound's mix is once made.
    const QByteArray mix(48000 * 4 * 60, '\x10');
    strip->grains.mix = [&mix] { return std::pair<const uchar *, qint64>(reinterpret_cast<const uchar *>(mix.constData()), mix.size()); };
    TimedSink sink;
    strip->set_grain_sink(&sink);
    const int y = TimelineStrip::RULER_H / 2;
    const QPoint start(strip->time_left() + 10, y);
    QMouseEvent press(QEvent::MouseButtonPress, start, strip->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &press);
    QList<double> latencies;
    for (int i = 0; i < 300; ++i) {
        const QPoint at(strip->time_left() + 12 + (i * 7) % (strip->width() - strip->time_left() - 30), y);
        QMouseEvent move(QEvent::MouseMove, at, strip->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        const int before = sink.count;
        const qint64 t = mono_ns();
        QApplication::sendEvent(strip, &move);
        if (sink.count > before)
            latencies << (sink.last_ns - t) / 1e6;
        QApplication::processEvents();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, start, strip->mapToGlobal(start), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &release);
    strip->set_grain_sink(nullptr);
    print("strip_scrub_grain_latency_ms", latencies.isEmpty() ? 9999 : median(latencies), 3);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("play") && args.size() > 2)
        return play(args[2], args.value(3, QStringLiteral("jpg")));
    if (args.value(1) == QLatin1String("scrub"))
        return scrub();
    std::fprintf(stderr, "usage: bench_strip play CORPUS [png] | scrub\n");
    return 2;
}
