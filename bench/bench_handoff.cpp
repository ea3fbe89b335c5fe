// Hand-off figures:
//   bench_handoff board          board_pdf_1000_s: a board PDF of 1,000 panels (3×3 per page with shot
//                                names, Dialogue, Action and notes, A4 landscape) from 40 generated
//                                1920×1080 JPEG drawings cycled, written to disk; board_pdf_1000_peak_rss_mb,
//                                the process's peak memory after it.
//   bench_handoff burnin DIR     burnin_video_vs_floor: 100 images cycled from DIR (24 MP JPEG files), 1 s
//                                each at 24 fps, to a 1080p MP4 with every burn-in on (shot, panel, running
//                                timecode, dialogue in a box), beside the plain export of the same images.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <cstdio>
#include <memory>

#include "bench_util.h"
#include "board_pdf.h"
#include "burn_in.h"
#include "export_files.h"
#include "video_export.h"

namespace {

// Made-up panels: shots of three panels, scenes of four shots, dialogue and action of a few lines.
QList<BoardPanel> made_up_panels(const QStringList &paths, int count)
{
    // Indexed by i % 4, so every fourth panel carries an empty Dialogue field; the field itself is
    // still present.
    static const QStringList lines = {
        QStringLiteral("Where were you last night? I waited until the last train left."),
        QStringLiteral("Not now. Just keep walking and don't look back."),
        QStringLiteral("Tu vois la lumière là-bas ? C'est chez nous."),
        QStringLiteral(""),
    };
    QList<BoardPanel> panels;
    for (int i = 0; i < count; ++i) {
        BoardPanel p;
        // The modulo needs a non-empty path list; bench_burnin checks its folder for pictures
        // before it gets here, and bench_board generates its own.
        p.path = paths[i % paths.size()];
        p.number = i + 1;
        // Counting runs from zero and the labels from one: i = 13 gives shot 4, hence scene SC002,
        // shot SC002_SH0010 and panel 2 of that shot.
        const int shot = i / 3;
        p.scene = QStringLiteral("SC%1").arg(shot / 4 + 1, 3, 10, QChar(u'0'));
        p.shot = QStringLiteral("%1_SH%2").arg(p.scene).arg((shot % 4 + 1) * 10, 4, 10, QChar(u'0'));
        p.panel_in_shot = i % 3 + 1;
        // Cycles through 1000, 1250, 1500, 1750 and 2000 ms, so neighbouring panels differ in
        // length.
        p.duration_ms = 1000 + (i % 5) * 250;
        p.note = i % 4 == 0 ? QStringLiteral("Hold on the wide shot; push in slowly.") : QString();
        // Panels 0, 7, 14 and so on get a colour; the name below is set only together with it.
        p.color = i % 7 == 0 ? QStringLiteral("#FF9100") : QString();
        p.color_name = p.color.isEmpty() ? QString() : QStringLiteral("redraw");
        p.fields << qMakePair(QStringLiteral("Dialogue"), lines[i % lines.size()])
                 << qMakePair(QStringLiteral("Action"), QStringLiteral("She turns to the window; rain on the glass."));
        panels << p;
    }
    return panels;
}

int bench_board()
{
    QTemporaryDir work;
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        QImage image(1920, 1080, QImage::Format_RGB32);
        // 37 shares no factor with 360, so the 40 hues all differ; i = 10 gives 370 % 360 = 10.
        image.fill(QColor::fromHsv((i * 37) % 360, 40, 235));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 6));
        // The drawing's index shifts only the x coordinates, so the 40 pictures differ in their
        // lines as well as in their background.
        for (int k = 0; k < 30; ++k)
            painter.drawLine((k * 131 + i * 17) % 1920, (k * 71) % 1080, (k * 53 + i * 29) % 1920, (k * 97 + 300) % 1080);
        // Ends painting before the image is saved, while the painter object is still in scope.
        painter.end();
        const QString path = work.filePath(QStringLiteral("panel_%1.jpg").arg(i, 2, 10, QChar(u'0')));
        image.save(path, "JPEG", 90);
        paths << path;
    }
    BoardPdfJob job;
    // With 40 drawings for 1000 panels, each file is used 25 times.
    job.panels = made_up_panels(paths, 1000);
    job.base.rate = FrameRate(24);
    job.layout.cols = 3;
    job.layout.rows = 3;
    job.layout.page_size = QStringLiteral("A4");
    job.layout.landscape = true;
    job.layout.timing = QStringLiteral("timecode");
    job.layout.title = QStringLiteral("Bench");
    job.layout.episode = QStringLiteral("Episode 1");
    job.date = QDate::currentDate();
    QThreadPool pool;
    // idealThreadCount can return 1, so the pool is given at least two threads.
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    QElapsedTimer timer;
    // Started after the drawings are on disk, so the figure covers rendering the PDF and writing
    // it, not making the input.
    timer.start();
    QByteArray pdf;
    const PdfOutcome outcome = render_board_pdf(job, &pool, {}, &pdf);
    QString error = outcome.error;
    // The write runs only when rendering left no error, and it reports into the same string, so
    // one message serves both failures.
    if (!error.isEmpty() || !write_file_atomically(work.filePath(QStringLiteral("board.pdf")), pdf, &error)) {
        std::fprintf(stderr, "board failed: %s\n", qPrintable(error));
        return 1;
    }
    const double seconds = timer.elapsed() / 1000.0;
    print("board_pdf_1000_s", seconds);
    // VmHWM is the high-water mark since the process started, so generating the drawings counts
    // towards it too.
    print("board_pdf_1000_peak_rss_mb", status_kb("VmHWM:") / 1024.0, 0);
    print("board_pdf_1000_mb", pdf.size() / 1e6, 1);
    return 0;
}

int bench_burnin(const QString &dir)
{
    constexpr int IMAGES = 100;
    constexpr int FPS = 24;
    QStringList files;
    for (const QFileInfo &info : QDir(dir).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files << info.absoluteFilePath();
    // Checked before any work: an empty list would make the modulo below divide by zero.
    if (files.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        std::fprintf(stderr, "need JPEG files in %s and ffmpeg on the PATH\n", qPrintable(dir));
        return 1;
    }
    QTemporaryDir work;
    VideoJob job;
    for (int i = 0; i < IMAGES; ++i)
        job.paths << files[i % files.size()];
    // One entry per image, each 24 frames at 24 fps, so both videos last 100 s.
    job.frames = QList<int>(IMAGES, FPS);
    job.fps = FPS;
    job.size = QSize(1920, 1080);
    // Nothing here sets the flag, so both exports run until they finish or fail.
    std::atomic_bool cancel{false};
    QElapsedTimer timer;

    job.target = work.filePath(QStringLiteral("plain.mp4"));
    timer.start();
    // The plain export runs while job.burn_in is still unset; the same job is then reused, so the
    // two runs differ only in the plan and the target.
    VideoOutcome outcome = encode_video(job, cancel, {});
    const double plain_s = timer.elapsed() / 1000.0;
    if (!outcome.ok) {
        std::fprintf(stderr, "plain export failed: %s\n", qPrintable(outcome.error));
        return 1;
    }
    auto plan = std::make_shared<BurnInPlan>();
    plan->options.burn_in = true;
    // Built from job.paths, so panel i describes image i of the video.
    plan->panels = made_up_panels(job.paths, IMAGES);
    plan->base.rate = FrameRate(FPS);
    plan->date = QDate::currentDate();
    job.burn_in = plan;
    job.target = work.filePath(QStringLiteral("burnin.mp4"));
    // Restarting leaves the plain export and the building of the plan out of the second time.
    timer.restart();
    outcome = encode_video(job, cancel, {});
    const double burnin_s = timer.elapsed() / 1000.0;
    if (!outcome.ok) {
        std::fprintf(stderr, "burn-in export failed: %s\n", qPrintable(outcome.error));
        return 1;
    }
    print("burnin_video_100_1080p_s", burnin_s);
    print("burnin_video_plain_100_1080p_s", plain_s);
    // A ratio, not seconds: 25 s with burn-ins against 20 s plain would print 1.25.
    print("burnin_video_vs_floor", burnin_s / plain_s);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // value(0) yields an empty string when no argument is given, which matches no mode and falls
    // through to the usage message, as burnin without DIR does.
    const QString mode = args.value(0);
    if (mode == QLatin1String("board"))
        return bench_board();
    if (mode == QLatin1String("burnin") && args.size() >= 2)
        return bench_burnin(args[1]);
    std::fprintf(stderr, "usage: bench_handoff board | burnin DIR\n");
    return 2;
}
