// Lightbox playback of large pictures:
//   bench_playback lightbox DIR   50 panels of a 24 MP PNG (6000 × 4000), half a second each at 24 fps, played
//                                 in the lightbox of a 1600 × 900 window. playback_24mp_gui_max_block_ms: the
//                                 longest the window's thread was busy at once while it played (its CPU time
//                                 between two ticks of a 1 ms timer; playback_24mp_gui_max_gap_ms: the wall
//                                 time, less the interval, which a busy machine stretches);
//                                 playback_24mp_late_frames: picture
//                                 changes whose picture was not decoded when it was due. Beside them the time
//                                 one decode of such a picture takes in the calling thread
//                                 (playback_24mp_decode_ms), which is what each change blocked for when the
//                                 window's thread decoded.
// The event of the window's thread that took longest is named on error output.
// DIR caches the generated picture (its 50 names are hard links of one file).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "../tests/fixture_images.h"
#include "animatic_player.h"
#include "animatic_sound.h"
#include "bench_util.h"
#include "settings_manager.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_lightbox_animatic.h"
#include "utils_workers.h"

namespace {

constexpr int PANELS = 50;

// Notes the event of the window's thread that took it longest (its own CPU time), to tell on error output
// what the longest block was.
class TimedApp : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (_depth++ > 0 || !timing) {
            const bool done = QApplication::notify(receiver, event);
            --_depth;
            return done;
        }
        const double before = thread_cpu_ms();
        const QByteArray what = QByteArray(receiver->metaObject()->className())
                                + (receiver->parent() ? QByteArray(" of ") + receiver->parent()->metaObject()->className()
                                                      : QByteArray())
                                + " event " + QByteArray::number(int(event->type()));
        const bool done = QApplication::notify(receiver, event);
        const double took = thread_cpu_ms() - before;
        if (took > longest_ms) {
            longest_ms = took;
            longest = what;
        }
        --_depth;
        return done;
    }
    bool timing = false;
    double longest_ms = 0;
    QByteArray longest;

private:
    int _depth = 0;
};

QStringList make_pictures(const QString &dir)
{
    QDir().mkpath(dir);
    const QString source = QDir(dir).filePath(QStringLiteral("source_6000x4000.png"));
    if (!QFile::exists(source)) {
        const QString part = source + QStringLiteral(".part");
        if (!testutils::photo_like_image(6000, 4000, 24).save(part, "PNG") || !QFile::rename(part, source))
            return {};
    }
    QStringList paths;
    for (int i = 0; i < PANELS; ++i) {
        const QString path = QDir(dir).filePath(QStringLiteral("panel_%1.png").arg(i, 3, 10, QChar('0')));
        if (!QFile::exists(path) && ::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData()) != 0)
            return {};
        paths << path;
    }
    return paths;
}

int lightbox(const QString &dir)
{
    const QStringList paths = make_pictures(QDir(dir).filePath(QStringLiteral("playback24")));
    if (paths.isEmpty()) {
        std::fprintf(stderr, "cannot make the pictures in %s\n", qPrintable(dir));
        return 1;
    }
    QList<double> decodes;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage image = decode_image_at_least(paths[i], QSize(1600, 900));
        decodes << t.nsecsElapsed() / 1e6;
        if (image.isNull())
            return 1;
    }

    Tolvane w;
    w.resize(1600, 900);
    w.show();
    w._add_images_bulk(paths);
    for (const QString &p : paths)
        w.durations_ms.insert(p, 500);
    auto *lb = new Lightbox(w.cards, 0, w);
    lb->resize(w.size());
    lb->show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    LightboxAnimatic *a = lb->animatic;
    a->sound->pretend_no_device = true;

    // Between two ticks of the probe the window's thread did one piece of work: how long it was busy with
    // it (its own CPU time, which other processes on the cores do not stretch), and the wall time between.
    double max_busy_ms = 0;
    double max_gap_ms = 0;
    QElapsedTimer since;
    double cpu_before = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double cpu = thread_cpu_ms();
        if (since.isValid()) {
            max_gap_ms = std::max(max_gap_ms, since.nsecsElapsed() / 1e6 - 1.0);
            max_busy_ms = std::max(max_busy_ms, cpu - cpu_before);
        }
        since.restart();
        cpu_before = cpu;
    });
    auto *timed = static_cast<TimedApp *>(QCoreApplication::instance());
    a->toggle_playback();
    probe.start();
    timed->timing = true;
    while (a->player->is_playing())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    probe.stop();
    timed->timing = false;
    std::fprintf(stderr, "longest event: %s, %.1f ms\n", timed->longest.constData(), timed->longest_ms);
    const int late = a->late_pictures;
    lb->accept();
    print("playback_24mp_gui_max_block_ms", max_busy_ms, 1);
    print("playback_24mp_gui_max_gap_ms", max_gap_ms, 1);
    print("playback_24mp_late_frames", late, 0);
    print("playback_24mp_decode_ms", median(decodes), 1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    TimedApp app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    limit_allocator_heaps();
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("lightbox") && args.size() > 2)
        return lightbox(args.value(2));
    std::fprintf(stderr, "usage: bench_playback lightbox DIR\n");
    return 2;
}
