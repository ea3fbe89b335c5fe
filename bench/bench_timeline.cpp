// Timeline strip figures:
//   bench_timeline paint N      timeline_strip_N_paint_ms: one repaint of the strip with N blocks zoomed out
//                               to show the whole sequence (median of 30), beside the same repaint zoomed in
//                               to a screenful of blocks with pictures (timeline_strip_N_paint_zoomed_ms)
//   bench_timeline waveform     audio_waveform_10min_s: the peaks of a 10-minute 48 kHz stereo WAV, cold cache,
//                               beside ffmpeg alone decoding the file to nothing (audio_waveform_10min_ffmpeg_s)
//
// Prints one "name: value" line per figure.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QThreadPool>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_util.h"
#include "durations.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_timeline.h"
#include "waveform_peaks.h"

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

double median_repaint_ms(TimelineStrip *strip, int runs)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        strip->repaint();
        times << t.nsecsElapsed() / 1e6;
    }
    return median(times);
}

int paint(int n)
{
    QTemporaryDir dir;
    Tolvane w;
    w.resize(1600, 900);
    w.show();
    QStringList paths;
    // Files that hold no picture (as the grid benchmarks): the strip's own work is measured, and a varied
    // duration per image.
    for (int i = 0; i < n; ++i) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("img_%1.png").arg(i, 5, 10, QChar('0')));
        w._add_image_internal(path, std::nullopt, false);
        paths << path;
        if (i % 3)
            w.durations_ms.insert(path, 500 + (i % 7) * 250);
    }
    w._rebuild_flow_completely();
    // Every third card selected, pictures for the first hundred (as cards that were shown in the grid).
    QImage picture(1200, 675, QImage::Format_RGB32);
    picture.fill(QColor(90, 120, 160));
    for (int i = 0; i < n; ++i) {
        w.cards[i]->_selected = i % 3 == 0;
        if (i < 100)
            w.cards[i]->_source_image = picture;
    }
    emit w.durations_changed();
    settle();
    TimelineStrip *strip = TimelineStrip::of(w);
    strip->toggle();
    settle();
    // Zoomed out to the whole sequence.
    const qint64 total_ms = ms_for_frames(strip->starts().last(), w.time_base.rate);
    strip->set_zoom((strip->width() - strip->time_left()) * 1000.0 / std::max<qint64>(1, total_ms));
    strip->hbar->setValue(0);
    settle();
    print("timeline_strip_" + QByteArray::number(n) + "_paint_ms", median_repaint_ms(strip, 30), 2);
    // Zoomed in at the start, the pictures scaled and kept.
    strip->set_zoom(60);
    strip->hbar->setValue(0);
    strip->repaint();
    QThreadPool::globalInstance()->waitForDone();
    w.thread_pool->waitForDone();
    settle();
    print("timeline_strip_" + QByteArray::number(n) + "_paint_zoomed_ms", median_repaint_ms(strip, 30), 2);
    return 0;
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int waveform()
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "ffmpeg is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString sound = dir.filePath(QStringLiteral("ten minutes.wav"));
    // Ten minutes of a sweep with noise, 48 kHz stereo.
    if (!run(ffmpeg, {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "aevalsrc=0.4*sin(2*PI*(200+100*sin(t/7))*t)+0.1*random(0)|0.4*sin(2*PI*330*t):s=48000:d=600",
                      "-c:a", "pcm_s16le", sound})) {
        std::fprintf(stderr, "could not make the sound file\n");
        return 1;
    }
    QList<double> ours;
    for (int i = 0; i < 3; ++i) {
        // A cold cache each time.
        const QString cache = dir.filePath(QStringLiteral("cache_%1").arg(i));
        std::atomic_bool cancel{false};
        QElapsedTimer t;
        t.start();
        const WaveformOutcome outcome = compute_waveform(sound, cache, cancel);
        ours << t.nsecsElapsed() / 1e9;
        if (outcome.peaks.duration_ms() < 599000 || outcome.from_cache) {
            std::fprintf(stderr, "unexpected peaks: %lld ms %s\n", outcome.peaks.duration_ms(), qPrintable(outcome.error));
            return 1;
        }
    }
    QList<double> floor;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        run(ffmpeg, {"-nostdin", "-v", "error", "-i", sound, "-f", "null", "-"});
        floor << t.nsecsElapsed() / 1e9;
    }
    // And a warm one: what a reopened sequence waits.
    const QString warm = dir.filePath(QStringLiteral("cache_0"));
    std::atomic_bool cancel{false};
    QElapsedTimer t;
    t.start();
    const WaveformOutcome kept = compute_waveform(sound, warm, cancel);
    const double warm_ms = t.nsecsElapsed() / 1e6;
    print("audio_waveform_10min_s", median(ours), 3);
    print("audio_waveform_10min_ffmpeg_s", median(floor), 3);
    print("audio_waveform_10min_cached_ms", kept.from_cache ? warm_ms : -1, 2);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments();
    const QString what = args.value(1);
    if (what == QLatin1String("paint"))
        return paint(args.value(2, QStringLiteral("20000")).toInt());
    if (what == QLatin1String("waveform"))
        return waveform();
    std::fprintf(stderr, "usage: bench_timeline paint N | waveform\n");
    return 2;
}
