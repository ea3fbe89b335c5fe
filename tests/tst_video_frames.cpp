// Frames taken out of a video by ffmpeg: how many pictures every Nth frame and scene changes give, names
// that never replace a file, and videos that cannot be read (not a video, empty, cut short) giving a
// message and no pictures.
#include <QSignalSpy>
#include <QtTest>

#include "testutils.h"
#include "video_frames.h"

namespace {

bool ffmpeg_run(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Grab
{
    QStringList frames;
    QString error;
};

Grab grab(const FrameGrabChoice &choice)
{
    FrameGrabber grabber;
    QSignalSpy done(&grabber, &FrameGrabber::finished);
    grabber.start(choice);
    if (done.isEmpty() && !done.wait(120000))
        return {{}, QStringLiteral("no end")};
    return {done.first().at(0).toStringList(), done.first().at(1).toString()};
}

QStringList pngs_in(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

} // namespace

class VideoFramesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString file(const QString &name) const { return _dir.filePath(name); }
    QString _clip;    // 48 frames, 2 s at 24 fps
    QString _cuts;    // 1 s of red, then 1 s of blue

    QString fresh_folder(const QString &name)
    {
        QDir(file(name)).removeRecursively();
        QDir().mkpath(file(name));
        return file(name);
    }

private slots:
    void initTestCase()
    {
        if (FrameGrabber::ffmpeg_program().isEmpty())
            QSKIP("ffmpeg is not installed");
        _clip = file("clip.avi");
        QVERIFY(ffmpeg_run({"-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=24", "-c:v", "mpeg4", _clip}));
        _cuts = file("cuts.avi");
        QVERIFY(ffmpeg_run({"-f", "lavfi", "-i", "color=c=red:duration=1:size=160x120:rate=24", "-f", "lavfi", "-i",
                            "color=c=blue:duration=1:size=160x120:rate=24", "-filter_complex",
                            "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "mpeg4", "-q:v", "2", _cuts}));
    }

    void every_nth_frame_data()
    {
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("count");
        QTest::newRow("every frame") << 1 << 48;
        QTest::newRow("every 12th") << 12 << 4;
        QTest::newRow("every 7th") << 7 << 7;   // frames 0, 7, … 42
        QTest::newRow("more than the video") << 100 << 1;
    }
    void every_nth_frame()
    {
        QFETCH(int, every);
        QFETCH(int, count);
        const QString folder = fresh_folder(QStringLiteral("every_%1").arg(every));
        FrameGrabChoice choice;
        choice.video = _clip;
        choice.folder = folder;
        choice.every = every;
        const Grab g = grab(choice);
        QVERIFY2(g.error.isEmpty(), qPrintable(g.error));
        QCOMPARE(g.frames.size(), count);
        QCOMPARE(pngs_in(folder).size(), count);
        QCOMPARE(QFileInfo(g.frames.first()).fileName(), QStringLiteral("clip_000001.png"));
        QCOMPARE(QImage(g.frames.last()).size(), QSize(160, 120));
        // The hidden working folder is gone.
        QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // A folder whose name holds "%" (a pattern to the picture writer) and a video whose name starts with
    // a dash and holds a colon (an option or a protocol to the reader) are plain names.
    void odd_names_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("video");
        QTest::newRow("percent in the folder") << "50% off %d %06d" << "clip.avi";
        QTest::newRow("dash and colon in the video") << "plain" << "-take:2.avi";
    }
    void odd_names()
    {
        QFETCH(QString, folder);
        QFETCH(QString, video);
        const QString where = fresh_folder(folder);
        const QString source = file(video);
        if (source != _clip) {
            QFile::remove(source);
            QVERIFY(QFile::copy(_clip, source));
        }
        FrameGrabChoice choice;
        choice.video = source;
        choice.folder = where;
        choice.every = 12;
        const Grab g = grab(choice);
        QVERIFY2(g.error.isEmpty(), qPrintable(g.error));
        QCOMPARE(pngs_in(where).size(), 4);
        QCOMPARE(QFileInfo(g.frames.first()).absolutePath(), QFileInfo(where).absoluteFilePath());
    }

    // A grab that fails while writing is put down to the destination: a full disk, or ffmpeg's own
    // words about the files it writes; anything else stays the video's.
    void write_failures_are_the_destinations_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("free_bytes");
        QTest::addColumn<QString>("message");
        const qint64 plenty = qint64(1) << 40;
        QTest::newRow("full disk") << "Error while decoding stream" << qint64(4096)
                                   << "The frames could not be written into /out: the disk is full";
        QTest::newRow("no space") << "Error writing trailer: No space left on device" << plenty
                                  << "The frames could not be written into /out: Error writing trailer: No space left on device";
        QTest::newRow("cannot open its file") << "Could not open file : /out/.tolvane_frames_x/f_000001.png" << plenty
                                              << "The frames could not be written into /out: Could not open file : /out/.tolvane_frames_x/f_000001.png";
        QTest::newRow("the video's fault") << "Invalid data found when processing input" << plenty << "";
        QTest::newRow("room unknown") << "moov atom not found" << qint64(-1) << "";
    }
    void write_failures_are_the_destinations()
    {
        QFETCH(QString, reason);
        QFETCH(qint64, free_bytes);
        QFETCH(QString, message);
        QCOMPARE(frame_grab_write_failure(reason, free_bytes, "/out", "/out/.tolvane_frames_x"), message);
    }

    void scene_changes()
    {
        const QString folder = fresh_folder(QStringLiteral("scenes"));
        FrameGrabChoice choice;
        choice.video = _cuts;
        choice.folder = folder;
        choice.scene_changes = true;
        choice.threshold = 0.3;
        const Grab g = grab(choice);
        QVERIFY2(g.error.isEmpty(), qPrintable(g.error));
        // The first frame and the cut.
        QCOMPARE(g.frames.size(), 2);
        QVERIFY(QImage(g.frames.at(0)).pixelColor(80, 60).red() > 200);
        QVERIFY(QImage(g.frames.at(1)).pixelColor(80, 60).blue() > 200);
    }

    // Files of the frame names already there keep their bytes; the frames take the free names around them.
    void names_never_replace_a_file()
    {
        const QString folder = fresh_folder(QStringLiteral("taken"));
        testutils::make_file(QDir(folder).filePath("clip_000001.png"), "mine 1");
        testutils::make_file(QDir(folder).filePath("clip_000003.png"), "mine 3");
        FrameGrabChoice choice;
        choice.video = _clip;
        choice.folder = folder;
        choice.every = 12;
        const Grab g = grab(choice);
        QVERIFY2(g.error.isEmpty(), qPrintable(g.error));
        QStringList names;
        for (const QString &f : g.frames)
            names << QFileInfo(f).fileName();
        QCOMPARE(names, (QStringList{"clip_000002.png", "clip_000004.png", "clip_000005.png", "clip_000006.png"}));
        QCOMPARE(testutils::read_bytes(QDir(folder).filePath("clip_000001.png")), QByteArray("mine 1"));
        QCOMPARE(testutils::read_bytes(QDir(folder).filePath("clip_000003.png")), QByteArray("mine 3"));
        // A second grab into the same folder goes on after them.
        const Grab again = grab(choice);
        QCOMPARE(again.frames.size(), 4);
        QCOMPARE(QFileInfo(again.frames.first()).fileName(), QStringLiteral("clip_000007.png"));
        QCOMPARE(pngs_in(folder).size(), 10);
    }

    void unreadable_videos_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("this is not a video\n").repeated(50);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << testutils::read_bytes(_clip).left(2000);
    }
    void unreadable_videos()
    {
        QFETCH(QByteArray, bytes);
        const QString folder = fresh_folder(QStringLiteral("bad_%1").arg(QTest::currentDataTag()));
        FrameGrabChoice choice;
        choice.video = testutils::make_file(file(QStringLiteral("bad_%1.avi").arg(QTest::currentDataTag())), bytes);
        choice.folder = folder;
        choice.every = 1;
        const Grab g = grab(choice);
        QVERIFY(g.frames.isEmpty());
        QVERIFY(!g.error.isEmpty());
        QVERIFY2(g.error.contains(QFileInfo(choice.video).fileName()), qPrintable(g.error));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Without ffmpeg on the PATH: a message, and the grab does not start.
    void without_ffmpeg()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", file("nowhere").toUtf8());
        FrameGrabChoice choice;
        choice.video = _clip;
        choice.folder = fresh_folder(QStringLiteral("none"));
        const Grab g = grab(choice);
        qputenv("PATH", path);
        QVERIFY(g.frames.isEmpty());
        QVERIFY2(g.error.contains(QStringLiteral("ffmpeg was not found")), qPrintable(g.error));
    }

    // A cancel stops ffmpeg; nothing is added and the working folder goes.
    void cancel_leaves_nothing()
    {
        const QString folder = fresh_folder(QStringLiteral("cancelled"));
        FrameGrabber grabber;
        QSignalSpy done(&grabber, &FrameGrabber::finished);
        FrameGrabChoice choice;
        choice.video = _clip;
        choice.folder = folder;
        choice.every = 1;
        QVERIFY(grabber.start(choice));
        grabber.cancel();
        QVERIFY(done.wait(30000));
        QVERIFY(done.first().at(0).toStringList().isEmpty());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_MAIN(VideoFramesTest)
#include "tst_video_frames.moc"
