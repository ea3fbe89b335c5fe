// Editorial hand-off figures:
//   bench_editorial export    editorial_export_20000_{xmeml,fcpxml,otio}_ms: each editor timeline of 20,000
//                             panels with two sound tracks and a marker per shot (median of 5), beside the MLT
//                             timeline of the same clips (editorial_export_20000_mlt_ms)
//   bench_editorial conform   conform_20000_ms: reading and planning a 20,000-clip FCP 7 XML cut on the worker,
//                             file to plan, with the GUI thread's longest wait meanwhile
//                             (conform_20000_gui_max_block_ms) and a bare XML scan of the same file
//                             (conform_20000_xml_scan_ms) as reference; conform_20000_otio_ms the same from
//                             OpenTimelineIO; conform_20000_gui_board_ms the part on the GUI thread before the
//                             worker starts: the board of a window of 20,000 cards taken for the planner
//
// Prints one "name: value" line per figure.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QXmlStreamReader>
#include <atomic>

#include "bench_util.h"
#include "conform_plan.h"
#include "editorial_cut.h"
#include "editorial_timeline.h"
#include "timeline_fcpxml.h"
#include "timeline_files.h"
#include "timeline_otio.h"
#include "timeline_xmeml.h"
#include "tolvane.h"
#include "ui_conform.h"

namespace {

constexpr int PANELS = 20000;

EditorialTimeline board_timeline()
{
    EditorialTimeline t;
    t.name = QStringLiteral("Feature, reel 1");
    t.base.rate = FrameRate(24000, 1001);
    t.base.start_frame = 86314;
    for (int i = 0; i < PANELS; ++i) {
        EditorialClip c;
        c.path = QStringLiteral("/studio/boards/seq %1/panel_%2.png").arg(i / 500).arg(i, 5, 10, QChar(u'0'));
        c.frames = 12 + i % 37;
        c.shot = QStringLiteral("SH%1").arg((i / 4 + 1) * 10, 4, 10, QChar(u'0'));
        c.scene = QStringLiteral("SC%1").arg(i / 400 + 1, 3, 10, QChar(u'0'));
        c.name = QStringLiteral("%1 P%2").arg(c.shot).arg(i % 4 + 1);
        c.dialogue = i % 4 == 0 ? QStringLiteral("A line of dialogue, with a comma.") : QString();
        c.note = i % 10 == 0 ? QStringLiteral("hold") : QString();
        c.color = i % 7 == 0 ? QStringLiteral("#40a0e0") : QString();
        t.clips << c;
    }
    t.sounds << EditorialSound{QStringLiteral("/studio/sound/dialogue.wav"), QStringLiteral("Dialogue"), 0, 0, -3, false};
    t.sounds << EditorialSound{QStringLiteral("/studio/sound/music.wav"), QStringLiteral("Music"), 48, 0, -9, false};
    t.markers = editorial_markers(t.clips, false);
    return t;
}

template <typename F>
double median_ms(F &&f, int runs = 5)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times << timer.nsecsElapsed() / 1e6;
    }
    return median(times);
}

int export_figures()
{
    const EditorialTimeline t = board_timeline();
    QList<TimelineClip> clips;
    for (const EditorialClip &c : t.clips)
        clips << TimelineClip{c.path, c.frames, c.name};
    print("editorial_export_20000_xmeml_ms", median_ms([&] { return xmeml_document(t); }), 1);
    print("editorial_export_20000_fcpxml_ms", median_ms([&] { return fcpxml_document(t); }), 1);
    print("editorial_export_20000_otio_ms", median_ms([&] { return otio_document(t); }), 1);
    print("editorial_export_20000_mlt_ms", median_ms([&] { return mlt_xml(clips, t.base.rate, t.frame_size); }), 1);
    return 0;
}

// Reads and plans on the worker while the GUI thread ticks; the longest gap between ticks is its longest block.
void conform_figure(const QString &path, const ConformBoard &board, const QByteArray &name, bool with_block)
{
    std::atomic_bool done{false};
    QElapsedTimer wall;
    wall.start();
    double elapsed = 0;
    QThreadPool::globalInstance()->start([&] {
        const ConformResult result = read_and_plan_conform(path, board);
        if (!result.error.isEmpty() || result.cut.clips.size() != PANELS)
            std::fprintf(stderr, "conform failed: %s\n", qPrintable(result.error));
        elapsed = wall.nsecsElapsed() / 1e6;
        done = true;
    });
    QElapsedTimer tick;
    tick.start();
    double longest = 0;
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, tick.nsecsElapsed() / 1e6);
        tick.restart();
    }
    QThreadPool::globalInstance()->waitForDone();
    print(name, elapsed, 1);
    if (with_block)
        print("conform_20000_gui_max_block_ms", longest, 1);
}

int conform_figures()
{
    QTemporaryDir dir;
    const EditorialTimeline t = board_timeline();
    ConformBoard board;
    board.base = t.base;
    for (const EditorialClip &c : t.clips) {
        board.grid << c.path;
        board.clip_names.insert(c.path, c.name);
    }
    // The editor's cut: the board's own export with every tenth clip a frame shorter and two swapped.
    EditorialTimeline edited = t;
    for (int i = 0; i < edited.clips.size(); i += 10)
        edited.clips[i].frames -= 1;
    edited.clips.swapItemsAt(5, 6);
    const QString xml = dir.filePath(QStringLiteral("cut.xml"));
    const QString otio = dir.filePath(QStringLiteral("cut.otio"));
    QString error;
    if (!write_xmeml(edited, xml, &error) || !write_otio(edited, otio, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    {
        Tolvane w;
        for (const EditorialClip &c : t.clips)
            w._add_image_internal(c.path, std::nullopt, false);
        w._rebuild_flow_completely();
        print("conform_20000_gui_board_ms", median_ms([&] { return conform_board_of(w); }, 3), 1);
    }
    conform_figure(xml, board, "conform_20000_ms", true);
    conform_figure(otio, board, "conform_20000_otio_ms", false);
    print("conform_20000_xml_scan_ms", median_ms([&] {
              QFile file(xml);
              file.open(QIODevice::ReadOnly);
              QXmlStreamReader reader(file.readAll());
              while (!reader.atEnd())
                  reader.readNext();
          }, 3), 1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (what == QLatin1String("export"))
        return export_figures();
    if (what == QLatin1String("conform"))
        return conform_figures();
    std::fprintf(stderr, "usage: bench_editorial export|conform\n");
    return 2;
}
