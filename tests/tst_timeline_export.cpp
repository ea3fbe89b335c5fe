// Timeline exports as the tools they are for read them: melt renders the MLT file frame by frame
// (further uses, PDF pages and PSD pictures named as files it reads, sound longer than the pictures cut
// at their end), an EDL's sound tracks each on channels of their own with source times inside their files,
// the media folder's PNGs made once and reused, and an earlier export's stale parts taken away.
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include "external_program.h"
#include "fixture_images.h"
#include "picture_address.h"
#include "testutils.h"
#include "timeline_export.h"

namespace {

// A plain 8-bit RGB PSD of one colour, stored uncompressed.
QString make_psd(const QString &path, int w, int h, const QColor &colour)
{
    const auto be = [](quint32 v, int bytes) {
        QByteArray out;
        for (int i = bytes - 1; i >= 0; --i)
            out += char((v >> (8 * i)) & 0xff);
        return out;
    };
    QByteArray bytes = "8BPS" + be(1, 2) + QByteArray(6, '\0') + be(3, 2) + be(h, 4) + be(w, 4) + be(8, 2) + be(3, 2);
    bytes += be(0, 4) + be(0, 4) + be(0, 4) + be(0, 2);
    for (const int v : {colour.red(), colour.green(), colour.blue()})
        bytes += QByteArray(qsizetype(w) * h, char(v));
    return testutils::make_file(path, bytes);
}

// A 48 kHz mono 16-bit WAV of `ms` of a quiet tone.
QString make_wav(const QString &path, int ms)
{
    const int rate = 48000;
    QByteArray samples(qsizetype(ms) * rate / 1000 * 2, '\0');
    for (qsizetype i = 0; 2 * i + 1 < samples.size(); ++i)
        samples[2 * i + 1] = char((i / 50) % 2 ? 0x04 : 0xfc);
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    QByteArray wav = "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16);
    const quint16 format[] = {1, 1};
    wav += QByteArray(reinterpret_cast<const char *>(format), 4) + le32(rate) + le32(rate * 2);
    const quint16 align[] = {2, 16};
    wav += QByteArray(reinterpret_cast<const char *>(align), 4) + "data" + le32(quint32(samples.size())) + samples;
    return testutils::make_file(path, wav);
}

QByteArray run(const QString &program, const QStringList &args, int timeout_ms = 240000)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(program), args);
    if (!p.waitForFinished(timeout_ms))
        return {};
    return p.readAllStandardOutput();
}

TimeBase hour_base(int fps)
{
    TimeBase base;
    base.rate = fps;
    base.start_frame = qint64(3600) * fps;
    return base;
}

// One event of an edit decision list as a reader takes it: the channels it uses and its four times.
struct EdlEvent
{
    QStringList channels;
    qint64 source_in = 0, source_out = 0, record_in = 0, record_out = 0;
    QString source_file;
};

qint64 tc_frames(const QString &tc, int fps)
{
    const QStringList p = tc.split(QRegularExpression("[:;.]"));
    return ((p[0].toLongLong() * 60 + p[1].toLongLong()) * 60 + p[2].toLongLong()) * fps + p[3].toLongLong();
}

// The events of a CMX 3600 list: "V", "A" (1), "A2", "AA" (1 and 2), "B" (V and 1), "NONE", and the
// channels 3 and 4 that an "AUD" line adds to the event before it.
QList<EdlEvent> parse_edl(const QString &text, int fps)
{
    static const QRegularExpression line_re(
        "^(\\d{3,})\\s+(\\S+)\\s+(\\S+)\\s+C\\s+(\\S+) (\\S+) (\\S+) (\\S+)$");
    static const QHash<QString, QStringList> shorthand{{"V", {"V"}},      {"A", {"A1"}},       {"A2", {"A2"}},
                                                       {"AA", {"A1", "A2"}}, {"B", {"V", "A1"}}, {"NONE", {}}};
    QList<EdlEvent> events;
    for (const QString &line : text.split(u'\n')) {
        const QRegularExpressionMatch m = line_re.match(line);
        if (m.hasMatch()) {
            EdlEvent e;
            e.channels = shorthand.value(m.captured(3), {"?" + m.captured(3)});
            e.source_in = tc_frames(m.captured(4), fps);
            e.source_out = tc_frames(m.captured(5), fps);
            e.record_in = tc_frames(m.captured(6), fps);
            e.record_out = tc_frames(m.captured(7), fps);
            events << e;
        } else if (line.startsWith("AUD") && !events.isEmpty()) {
            for (const QString &c : line.mid(3).split(u' ', Qt::SkipEmptyParts))
                events.last().channels << "A" + c;
        } else if (line.startsWith("* SOURCE FILE: ") && !events.isEmpty()) {
            events.last().source_file = line.mid(15);
        }
    }
    return events;
}

} // namespace

class TimelineExportTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QThreadPool pool;

    void need(const QString &program)
    {
        if (ExternalProgram::find(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed")));
    }

private slots:
    void initTestCase() { pool.setMaxThreadCount(4); }

    // A second use of a picture, a PDF page and a PSD picture under sound three times as long as the
    // pictures: melt renders every frame as its picture, and no more frames.
    void melt_renders_every_frame_as_its_picture()
    {
        need("melt");
        need("ffmpeg");
        const QString a = testutils::make_image(dir.filePath("m/a.png"), 160, 90, Qt::red);
        const QString pdf = testutils::make_pdf(dir.filePath("m/act1.pdf"), {Qt::blue, Qt::green});
        const QString psd = make_psd(dir.filePath("m/paint.psd"), 160, 90, QColor(255, 255, 0));
        const QString wav = make_wav(dir.filePath("m/music.wav"), 3000);
        TimelineExportJob job;
        job.kind = TimelineKind::Mlt;
        job.base = hour_base(24);
        job.frame = QSize(160, 90);
        job.target = dir.filePath("m/out/cut.mlt");
        QDir().mkpath(dir.filePath("m/out"));
        job.clips = {{a, 6, {}, {}}, {page_address(pdf, 1), 6, {}, {}}, {use_address(a, 2), 6, {}, {}}, {psd, 6, {}, {}}};
        job.audio = {AudioTrack{wav, QString(), 0, 0, false, false}};
        const TimelineExportOutcome outcome = export_timeline(job, &pool);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(outcome.media.written, 2);   // the page and the PSD
        const QString xml = QString::fromUtf8(testutils::read_bytes(job.target));
        QVERIFY(!xml.contains("#use="));
        QVERIFY(!xml.contains("#page="));
        QVERIFY(!xml.contains(".psd<"));

        const QByteArray raw = run("melt", {job.target, "-consumer", "avformat:" + dir.filePath("m/out/render.mkv"),
                                            "vcodec=ffv1", "acodec=pcm_s16le"});
        Q_UNUSED(raw);
        const QByteArray rgb = run("ffmpeg", {"-v", "error", "-i", dir.filePath("m/out/render.mkv"), "-map", "0:v",
                                              "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        const qsizetype frame_bytes = 160 * 90 * 3;
        QCOMPARE(rgb.size() / frame_bytes, qsizetype(24));
        const QList<QColor> expected{Qt::red, Qt::green, Qt::red, QColor(255, 255, 0)};
        for (int f = 0; f < 24; ++f) {
            const qsizetype at = f * frame_bytes + (45 * 160 + 80) * 3;
            const QColor got(quint8(rgb[at]), quint8(rgb[at + 1]), quint8(rgb[at + 2]));
            const QColor want = expected[f / 6];
            const int off = std::abs(got.red() - want.red()) + std::abs(got.green() - want.green())
                            + std::abs(got.blue() - want.blue());
            QVERIFY2(off < 60, qPrintable(QStringLiteral("frame %1: %2 instead of %3").arg(f).arg(got.name(), want.name())));
        }
    }

    // The PNGs are made once: a later export reuses them while the source stays as it is, and makes a
    // new one when it changes.
    void media_is_made_once_per_picture()
    {
        const QString psd = make_psd(dir.filePath("r/p.psd"), 8, 8, Qt::blue);
        const QString folder = timeline_media_folder(dir.filePath("r/cut.mlt"));
        QCOMPARE(folder, dir.filePath("r/cut_media"));
        const QStringList uses{psd, use_address(psd, 2), use_address(psd, 3)};
        TimelineMediaOutcome first = write_timeline_media(uses, folder, &pool);
        QCOMPARE(first.written, 1);
        QCOMPARE(timeline_file_for(use_address(psd, 3), first), first.files.value(psd));
        QVERIFY(QImage(first.files.value(psd)).pixelColor(3, 3) == QColor(Qt::blue));
        const TimelineMediaOutcome again = write_timeline_media(uses, folder, &pool);
        QCOMPARE(again.written, 0);
        QCOMPARE(again.reused, 1);
        QCOMPARE(again.files.value(psd), first.files.value(psd));
        make_psd(psd, 8, 9, Qt::red);
        const TimelineMediaOutcome changed = write_timeline_media(uses, folder, &pool);
        QCOMPARE(changed.written, 1);
        QVERIFY(changed.files.value(psd) != first.files.value(psd));
        // Pictures editors read are named as they are; one that cannot be read is named as it is, and said.
        const QString png = testutils::make_image(dir.filePath("r/x.png"), 4, 4);
        const QString broken = testutils::make_file(dir.filePath("r/broken.psd"), "8BPS nonsense");
        const TimelineMediaOutcome mixed = write_timeline_media({png, broken}, folder, &pool);
        QCOMPARE(timeline_file_for(png, mixed), png);
        QCOMPARE(mixed.failed, QStringList{"broken.psd"});
        QCOMPARE(timeline_file_for(broken, mixed), broken);
    }

    // Two sound tracks: each on channels of its own, none overlapping in time on any channel, source
    // times inside each file; a third goes into a list of its own, named after it.
    void edl_gives_each_track_its_channels()
    {
        need("ffprobe");
        const QString music = make_wav(dir.filePath("e/music.wav"), 500);      // shorter than the pictures
        const QString dialogue = make_wav(dir.filePath("e/dialogue.wav"), 3000);
        const QString fx = make_wav(dir.filePath("e/fx.wav"), 1000);
        QDir().mkpath(dir.filePath("e/out"));
        TimelineExportJob job;
        job.kind = TimelineKind::Edl;
        job.base = hour_base(25);
        job.target = dir.filePath("e/out/cut.edl");
        job.clips = {{testutils::make_image(dir.filePath("e/a.png"), 8, 8), 25, {}, {}},
                     {testutils::make_image(dir.filePath("e/b.png"), 8, 8), 25, {}, {}}};
        job.audio = {AudioTrack{music, QString(), 0, 0, false, false},
                     AudioTrack{dialogue, "Dialogue", -1000, 0, false, false},
                     AudioTrack{fx, "FX: hits", 200, 0, false, false}};
        const QStringList planned = timeline_export_paths(job);
        QCOMPARE(planned, QStringList({job.target, dir.filePath("e/out/cut_FX_ hits.edl")}));
        const TimelineExportOutcome outcome = export_timeline(job, &pool);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(outcome.written, planned);

        const QList<EdlEvent> events = parse_edl(QString::fromUtf8(testutils::read_bytes(job.target)), 25);
        QCOMPARE(events.size(), 4);
        QHash<QString, QList<EdlEvent>> by_channel;
        for (const EdlEvent &e : events)
            for (const QString &c : e.channels)
                by_channel[c] << e;
        QCOMPARE(QStringList(by_channel.keys()).size(), 5);   // V, A1, A2, A3, A4
        for (const auto &list : std::as_const(by_channel))
            for (int i = 1; i < list.size(); ++i)
                QVERIFY(list[i].record_in >= list[i - 1].record_out);
        const EdlEvent m = events[2];
        const EdlEvent d = events[3];
        QCOMPARE(m.channels, QStringList({"A1", "A2"}));
        QCOMPARE(d.channels, QStringList({"A3", "A4"}));
        const qint64 start = 3600 * 25;
        // The music ends after half a second; the dialogue starts a second into its file.
        QCOMPARE(QList<qint64>({m.source_in, m.source_out, m.record_in, m.record_out}),
                 QList<qint64>({0, 12, start, start + 12}));
        QCOMPARE(QList<qint64>({d.source_in, d.source_out, d.record_in, d.record_out}),
                 QList<qint64>({25, 75, start, start + 50}));
        for (const EdlEvent &e : events)
            QCOMPARE(e.source_out - e.source_in, e.record_out - e.record_in);

        const QList<EdlEvent> third = parse_edl(QString::fromUtf8(testutils::read_bytes(planned[1])), 25);
        QCOMPARE(third.size(), 1);
        QCOMPARE(third[0].channels, QStringList({"A1", "A2"}));
        QCOMPARE(QList<qint64>({third[0].source_in, third[0].source_out, third[0].record_in, third[0].record_out}),
                 QList<qint64>({0, 25, start + 5, start + 30}));
        QCOMPARE(third[0].source_file, fx);
    }

    // A longer earlier export's last parts go; the files replaced are counted for the message.
    void edl_takes_away_stale_parts()
    {
        QDir().mkpath(dir.filePath("s"));
        const QString target = dir.filePath("s/cut.edl");
        testutils::make_file(target, "old");
        testutils::make_file(dir.filePath("s/cut_part2.edl"), "old");
        testutils::make_file(dir.filePath("s/cut_part3.edl"), "old");
        testutils::make_file(dir.filePath("s/cut_part5.edl"), "not ours: the parts stop at 3");
        QCOMPARE(stale_edl_parts(target, 1), QStringList({dir.filePath("s/cut_part2.edl"), dir.filePath("s/cut_part3.edl")}));
        TimelineExportJob job;
        job.kind = TimelineKind::Edl;
        job.base = hour_base(24);
        job.target = target;
        job.clips = {{testutils::make_image(dir.filePath("s/a.png"), 8, 8), 24, {}, {}}};
        const TimelineExportOutcome outcome = export_timeline(job, &pool);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.replaced, QStringList{target});
        QCOMPARE(outcome.removed.size(), 2);
        QVERIFY(!QFileInfo::exists(dir.filePath("s/cut_part2.edl")));
        QVERIFY(QFileInfo::exists(dir.filePath("s/cut_part5.edl")));
        const QString message = timeline_export_message(outcome);
        QVERIFY2(message.contains("replaced 1 earlier files") && message.contains("took away 2 part files"),
                 qPrintable(message));
    }
};

QTEST_MAIN(TimelineExportTest)
#include "tst_timeline_export.moc"
