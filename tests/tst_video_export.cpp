// Video and timeline exports checked with the tools that read them: the MP4's frames counted by ffprobe,
// the GIF's delays read from the file, the MLT timeline rendered by melt; EDL events; cancel, a missing
// ffmpeg and frame geometry.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "durations.h"
#include "external_program.h"
#include "testutils.h"
#include "timeline_files.h"
#include "video_export.h"

namespace {

QString run(const QString &program, const QStringList &args, int timeout_ms = 120000)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(program), args);
    if (!p.waitForFinished(timeout_ms))
        return QStringLiteral("timed out");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// ffprobe's count of decoded video frames and the stream's duration in seconds.
QPair<int, double> probe(const QString &file)
{
    const QStringList lines = run(QStringLiteral("ffprobe"),
                                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames,duration", "-of", "default=nw=1:nk=1", file})
                                  .split(u'\n');
    if (lines.size() < 2)
        return {-1, -1};
    return {lines[1].toInt(), lines[0].toDouble()};
}

// The delays of a GIF's frames (graphic control extensions), in hundredths of a second.
QList<int> gif_file_delays(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray d = f.readAll();
    QList<int> delays;
    for (qsizetype at = d.indexOf("\x21\xF9\x04"); at >= 0 && at + 5 < d.size(); at = d.indexOf("\x21\xF9\x04", at + 1))
        delays << (quint8(d[at + 4]) | quint8(d[at + 5]) << 8);
    return delays;
}

} // namespace

class VideoExportTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList images;

    void need(const QString &program)
    {
        if (ExternalProgram::find(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed")));
    }

private slots:
    void initTestCase()
    {
        images << testutils::make_image(dir.filePath("a.png"), 320, 240, Qt::red)
               << testutils::make_image(dir.filePath("b.jpg"), 100, 300, Qt::blue)
               << testutils::make_image(dir.filePath("c.png"), 641, 361, Qt::green);
    }

    void mp4_has_exactly_the_rounded_frames_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<QList<int>>("ms");
        QTest::newRow("24 fps") << 24 << QList<int>{1000, 1500, 42};
        QTest::newRow("25 fps") << 25 << QList<int>{500, 1010, 333};
        QTest::newRow("30 fps") << 30 << QList<int>{33, 700, 1000};
    }
    void mp4_has_exactly_the_rounded_frames()
    {
        need("ffmpeg");
        need("ffprobe");
        QFETCH(int, fps);
        QFETCH(QList<int>, ms);
        VideoJob job;
        job.paths = images;
        job.fps = fps;
        for (int d : ms)
            job.frames << duration_frames(d, fps);
        job.size = QSize(320, 180);
        job.target = dir.filePath(QStringLiteral("out%1.mp4").arg(fps));
        std::atomic_bool cancel{false};
        int last_done = 0;
        const VideoOutcome outcome = encode_video(job, cancel, [&](int done, int) { last_done = done; });
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(last_done, 3);
        int total = 0;
        for (int f : job.frames)
            total += f;
        const auto [frames, seconds] = probe(job.target);
        QCOMPARE(frames, total);
        QVERIFY2(qAbs(seconds - double(total) / fps) < 0.5 / fps, qPrintable(QString::number(seconds)));
        const QStringList stream = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   "stream=codec_name,pix_fmt,width,height", "-of",
                                                   "default=nw=1:nk=1", job.target}).split(u'\n');
        QCOMPARE(stream, (QStringList{"h264", "320", "180", "yuv420p"}));
        // Nothing but the video is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList({"*.tolvane-*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    void gif_delays_add_up_to_the_running_time()
    {
        need("ffmpeg");
        VideoJob job;
        job.paths = images;
        job.fps = 24;
        job.frames = {36, 1, 25};  // 1.5 s, 1/24 s, 25/24 s
        job.format = VideoFormat::Gif;
        job.size = QSize(160, 90);
        job.target = dir.filePath("out.gif");
        std::atomic_bool cancel{false};
        const VideoOutcome outcome = encode_video(job, cancel, {});
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        const QList<int> delays = gif_file_delays(job.target);
        QCOMPARE(delays, gif_delays(job.frames, 24));
        QCOMPARE(delays, (QList<int>{150, 4, 104}));  // cut at 1.50, 1.54 and 2.58 s
    }

    void cancel_and_failure_leave_no_file()
    {
        need("ffmpeg");
        VideoJob job;
        job.paths = images;
        job.frames = {24, 24, 24};
        job.target = dir.filePath("cancelled.mp4");
        std::atomic_bool cancel{false};
        const VideoOutcome outcome = encode_video(job, cancel, [&](int done, int) {
            if (done == 1)
                cancel = true;
        });
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.cancelled);
        QVERIFY(!QFileInfo::exists(job.target));
        QCOMPARE(QDir(dir.path()).entryList({".cancelled*"}, QDir::Files | QDir::Hidden), QStringList());

        // A folder that does not exist: ffmpeg fails and says why.
        job.target = dir.filePath("missing/out.mp4");
        cancel = false;
        const VideoOutcome failed = encode_video(job, cancel, {});
        QVERIFY(!failed.ok);
        QVERIFY(!failed.cancelled);
        QVERIFY(!failed.error.isEmpty());
    }

    void missing_ffmpeg_is_reported()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", dir.filePath("nothing-here").toUtf8());
        VideoJob job;
        job.paths = images;
        job.frames = {1, 1, 1};
        job.target = dir.filePath("none.mp4");
        std::atomic_bool cancel{false};
        const VideoOutcome outcome = encode_video(job, cancel, {});
        qputenv("PATH", path);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.error.contains("ffmpeg was not found"), qPrintable(outcome.error));
        QVERIFY(!QFileInfo::exists(job.target));
    }

    void frames_are_even_and_letterboxed()
    {
        QCOMPARE(video_frame_size(QSize(), images[2]), QSize(640, 360));
        QCOMPARE(video_frame_size(QSize(1280, 720), images[2]), QSize(1280, 720));
        const QImage tall = letterboxed(QImage(testutils::make_image(dir.filePath("t.png"), 100, 300, Qt::blue)),
                                        QSize(320, 180));
        QCOMPARE(tall.size(), QSize(320, 180));
        QCOMPARE(tall.pixelColor(160, 90), QColor(Qt::blue));
        QCOMPARE(tall.pixelColor(10, 90), QColor(Qt::black));
        QCOMPARE(letterboxed(QImage(), QSize(4, 2)).pixelColor(1, 1), QColor(Qt::black));
    }

    void mlt_timeline_renders_to_the_running_time()
    {
        need("melt");
        need("ffprobe");
        const QList<TimelineClip> clips{{images[0], 36}, {images[1], 24}, {images[2], 7}};
        const QString file = dir.filePath("timeline.mlt");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(mlt_xml(clips, 25, QSize(320, 180)));
        out.close();
        const QString video = dir.filePath("melt.mp4");
        run("melt", {file, "-consumer", "avformat:" + video, "vcodec=libx264", "an=1"}, 240000);
        const auto [frames, seconds] = probe(video);
        QCOMPARE(frames, 67);
        QVERIFY2(qAbs(seconds - 67 / 25.0) < 0.5 / 25, qPrintable(QString::number(seconds)));
    }

    void edl_lists_each_clip_as_a_cut_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("second_event");
        QTest::newRow("24 fps") << 24 << "002  AX       V     C        00:00:00:00 00:00:01:12 01:00:01:12 01:00:03:00";
        QTest::newRow("30 fps") << 30 << "002  AX       V     C        00:00:00:00 00:00:01:06 01:00:01:06 01:00:02:12";
    }
    void edl_lists_each_clip_as_a_cut()
    {
        QFETCH(int, fps);
        QFETCH(QString, second_event);
        const QStringList lines = QString::fromUtf8(cmx3600_edl({{"/x/a.png", 36}, {"/x/b c.png", 36}}, fps,
                                                                "My\nanimatic"))
                                      .split(u'\n');
        QCOMPARE(lines[0], QStringLiteral("TITLE: My animatic"));
        QCOMPARE(lines[1], QStringLiteral("FCM: NON-DROP FRAME"));
        QCOMPARE(lines[7], second_event);
        QCOMPARE(lines[8], QStringLiteral("* FROM CLIP NAME: b c.png"));
        QCOMPARE(timecode(qint64(3600) * fps * 25 + 5, fps), QStringLiteral("25:00:00:05"));
    }
};

QTEST_MAIN(VideoExportTest)
#include "tst_video_export.moc"
