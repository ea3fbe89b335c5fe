// Video and timeline exports checked with the tools that read them: the MP4's frames counted by ffprobe,
// its sound stream read back (a click lands where the picture changes), the GIF's delays read from the
// file, the MLT timeline rendered by melt; EDL events; cancel, a missing ffmpeg and frame geometry.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "burn_in.h"
#include "durations.h"
#include "external_program.h"
#include "picture_address.h"
#include "testutils.h"
#include "sequence_file.h"
#include "timeline_files.h"
#include "video_export.h"

namespace {

// A time base at `fps` starting at 01:00:00:00, as a new sequence does.
TimeBase base(int fps)
{
    // Start is counted in frames, not seconds: one hour at 25 fps is 3600 * 25 = 90000. The rate
    // is whole here, so a fractional or drop-frame base has to be set up by the test itself.
    TimeBase b;
    b.rate = fps;
    b.start_frame = qint64(3600) * fps;
    return b;
}

// Returns the program's standard output as text. The exit code and standard error are not passed
// on, so a tool that fails shows up as empty or unexpected text in the caller's comparison.
QString run(const QString &program, const QStringList &args, int timeout_ms = 120000)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(program), args);
    // This is also false when the process could not be started, so a program that isn't on the
    // path gives "timed out" as well.
    if (!p.waitForFinished(timeout_ms))
        return QStringLiteral("timed out");
    // Trimming removes the final newline, so a later split on newlines has no empty last entry.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// ffprobe's count of decoded video frames and the stream's duration in seconds.
QPair<int, double> probe(const QString &file)
{
    // The values come back without their keys and in ffprobe's own order, not the order asked for:
    // the duration is the first line and the frame count the second.
    const QStringList lines = run(QStringLiteral("ffprobe"),
                                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames,duration", "-of", "default=nw=1:nk=1", file})
                                  .split(u'\n');
    // A failed or timed-out run leaves fewer than two lines. The pair of -1 cannot match a real
    // count or length, so the caller's check fails.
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
    // The three bytes are the extension's introducer, its label and its block size of 4. A flags
    // byte follows at +3, then the delay at +4 and +5, low byte first. The casts matter: a delay
    // of 150 is stored as 0x96 0x00, and 0x96 would be negative in a signed char.
    for (qsizetype at = d.indexOf("\x21\xF9\x04"); at >= 0 && at + 5 < d.size(); at = d.indexOf("\x21\xF9\x04", at + 1))
        delays << (quint8(d[at + 4]) | quint8(d[at + 5]) << 8);
    return delays;
}

// A 48 kHz mono 16-bit WAV of `ms` of silence with a full-scale click of 2 ms at `click_ms`.
void write_click_wav(const QString &path, int ms, int click_ms)
{
    const int rate = 48000;
    // Two bytes per sample: 3000 ms gives 144000 samples and 288000 bytes.
    QByteArray samples(qsizetype(ms) * rate / 1000 * 2, '\0');
    // A click at 1000 ms covers samples 48000 to 48095. The second condition stops the loop at the
    // end of the data when the click lies close to it or beyond. The products are plain int, so
    // positions have to stay below about 44 s.
    for (int i = click_ms * rate / 1000; i < (click_ms + 2) * rate / 1000 && 2 * i + 1 < samples.size(); ++i) {
        // Low byte first: 0xff then 0x7f is 0x7fff, or 32767, the highest 16-bit value.
        samples[2 * i] = char(0xff);
        samples[2 * i + 1] = char(0x7f);
    }
    // Copies the number as it lies in memory, so the header is right on a little-endian machine.
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    // The RIFF size counts what follows its own field: the 44-byte header less the first 8 bytes
    // makes 36, plus the samples. The 16 is the length of the format chunk.
    QByteArray wav = "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16);
    // Format 1 is uncompressed PCM, followed by one channel. These two and the pair below are
    // 16-bit fields, so they cannot go through le32.
    const quint16 format[] = {1, 1};
    wav += QByteArray(reinterpret_cast<const char *>(format), 4) + le32(rate) + le32(rate * 2);
    // Two bytes per sample frame and 16 bits per sample. These must agree with the byte rate of
    // rate * 2 written before them.
    const quint16 align[] = {2, 16};
    wav += QByteArray(reinterpret_cast<const char *>(align), 4) + "data" + le32(quint32(samples.size())) + samples;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(wav);
}

// Where the first loud sample of a file's sound lies, in seconds (decoded by ffmpeg to 48 kHz mono).
double first_loud_second(const QString &file)
{
    // The process is run here and not through run(), which would decode the samples as UTF-8 text
    // and trim bytes that look like white space.
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
            {"-v", "error", "-i", file, "-map", "0:a", "-ac", "1", "-ar", "48000", "-f", "s16le", "-"});
    p.waitForFinished(120000);
    const QByteArray pcm = p.readAllStandardOutput();
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        // The two bytes are joined as an unsigned number and then narrowed, which turns values
        // from 0x8000 up into negative samples.
        const qint16 v = qint16(quint8(pcm[i]) | quint8(pcm[i + 1]) << 8);
        // 8000 is about a quarter of full scale: far below the click, yet high enough to pass over
        // faint noise that lossy coding leaves around it.
        if (v > 8000 || v < -8000)
            return double(i / 2) / 48000.0;
    }
    // Silence gives -1, which is two seconds away from the expected 1.0 and so fails the callers'
    // checks.
    return -1;
}

} // namespace

// Most tests here follow one path: fill a VideoJob, hand it to encode_video with a cancel flag and
// an optional progress callback, then check the outcome and read the target back. The EDL and MLT
// tests check generated text, and some MLT tests also have melt render it. The temporary folder is
// shared by the tests, so file names must differ or old files must be removed first.
class VideoExportTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Paths of the three source pictures, filled once before the tests and only read afterwards.
    QStringList images;

    void need(const QString &program)
    {
        if (ExternalProgram::find(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed")));
    }

private slots:
    void initTestCase()
    {
        // The shapes differ on purpose of coverage: 4:3, a narrow upright picture, and one with
        // odd sides. The frame-size test relies on the third being 641 by 361.
        images << testutils::make_image(dir.filePath("a.png"), 320, 240, Qt::red)
               << testutils::make_image(dir.filePath("b.jpg"), 100, 300, Qt::blue)
               << testutils::make_image(dir.filePath("c.png"), 641, 361, Qt::green);
    }

    void mp4_has_exactly_the_rounded_frames_data()
    {
        // The rate is a fraction, fps over den: 24000 over 1001 is 23.976 frames a second.
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("den");
        QTest::addColumn<QList<int>>("ms");
        // At 24 fps, 1000 ms is 24 frames, 1500 ms is 36 and 42 ms is 1.008, close to a single
        // frame.
        QTest::newRow("24 fps") << 24 << 1 << QList<int>{1000, 1500, 42};
        // 500 ms at 25 fps is 12.5 frames, exactly on the half, while 1010 ms is 25.25 and 333 ms
        // is 8.325.
        QTest::newRow("25 fps") << 25 << 1 << QList<int>{500, 1010, 333};
        QTest::newRow("30 fps") << 30 << 1 << QList<int>{33, 700, 1000};
        QTest::newRow("23.976 fps") << 24000 << 1001 << QList<int>{1000, 1500, 42};
        // None of these is a whole number of frames at 29.97 fps: 33 ms is 0.989, 700 ms is 20.979
        // and 1000 ms is 29.97.
        QTest::newRow("29.97 fps") << 30000 << 1001 << QList<int>{33, 700, 1000};
    }
    void mp4_has_exactly_the_rounded_frames()
    {
        need("ffmpeg");
        need("ffprobe");
        QFETCH(int, fps);
        QFETCH(int, den);
        QFETCH(QList<int>, ms);
        VideoJob job;
        job.paths = images;
        job.fps = FrameRate(fps, den);
        // The encoder is given whole frame counts, not milliseconds. The expected total below is
        // summed from the same list, so this test checks that the file keeps those counts, not how
        // duration_frames rounds.
        for (int d : ms)
            job.frames << duration_frames(d, job.fps);
        job.size = QSize(320, 180);
        job.target = dir.filePath(QStringLiteral("out%1.mp4").arg(fps));
        std::atomic_bool cancel{false};
        int last_done = 0;
        const VideoOutcome outcome = encode_video(job, cancel, [&](int done, int) { last_done = done; });
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        // Progress is reported in pictures, not video frames: three pictures end at 3 even though
        // they fill many more frames.
        QCOMPARE(last_done, 3);
        int total = 0;
        for (int f : job.frames)
            total += f;
        const auto [frames, seconds] = probe(job.target);
        QCOMPARE(frames, total);
        // One frame lasts den / fps seconds, about 0.0417 at 24000/1001. Half of that as tolerance
        // means one frame too many or too few fails.
        const double frame_s = double(den) / fps;
        QVERIFY2(qAbs(seconds - total * frame_s) < 0.5 * frame_s, qPrintable(QString::number(seconds)));
        const QStringList stream = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   "stream=codec_name,pix_fmt,width,height", "-of",
                                                   "default=nw=1:nk=1", job.target}).split(u'\n');
        // Again ffprobe's own order, with the pixel format after the size although it was asked
        // for second.
        QCOMPARE(stream, (QStringList{"h264", "320", "180", "yuv420p"}));
        // Nothing but the video is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList({"*.tolvane-*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Each image fills exactly its own frames, from the frame where it starts, whatever the rate; after a
    // slate the first image starts where the slate ends. Read back frame by frame, each frame's centre
    // told apart by colour.
    void each_image_holds_exactly_its_frames_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("den");
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<int>("slate_s");
        // Single frames between longer ones show an error of one frame in where a picture starts,
        // which long holds could hide from a plain count.
        QTest::newRow("24 fps, single frames among longer") << 24 << 1 << QList<int>{24, 1, 1, 5, 2} << 0;
        QTest::newRow("23.976 fps") << 24000 << 1001 << QList<int>{24, 36, 1, 2, 7} << 0;
        QTest::newRow("29.97 fps, a long one") << 30000 << 1001 << QList<int>{1, 95, 3} << 0;
        // The slate length is in seconds, while the pictures are in frames.
        QTest::newRow("25 fps after a slate") << 25 << 1 << QList<int>{13, 25, 8} << 1;
        QTest::newRow("one image") << 24 << 1 << QList<int>{3} << 0;
    }
    void each_image_holds_exactly_its_frames()
    {
        need("ffmpeg");
        QFETCH(int, fps);
        QFETCH(int, den);
        QFETCH(QList<int>, frames);
        QFETCH(int, slate_s);
        // Any two of these differ by at least 170 in one channel, so the tolerance of 40 used
        // below can match no more than one. There are five, so a row may list at most five
        // pictures.
        const QList<QColor> colours{QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220),
                                    QColor(230, 220, 40), QColor(200, 40, 200)};
        VideoJob job;
        for (int i = 0; i < frames.size(); ++i)
            job.paths << testutils::make_image(dir.filePath(QStringLiteral("held%1.png").arg(i)), 64, 36, colours[i]);
        job.frames = frames;
        job.fps = FrameRate(fps, den);
        // The pictures have exactly the frame's size, so there are no bars and the centre pixel is
        // the picture's own colour.
        job.size = QSize(64, 36);
        // With no slate asked for, the job keeps its default burn_in, and the first picture has to
        // start at frame zero.
        if (slate_s > 0) {
            auto plan = std::make_shared<BurnInPlan>();
            plan->options.slate = true;
            plan->options.slate_seconds = slate_s;
            job.burn_in = plan;
        }
        job.target = dir.filePath(QStringLiteral("held.mp4"));
        const QString raw = dir.filePath("held.rgb");
        // The rows share these names. Removing both files keeps a failed run from being judged by
        // the output of the row before.
        QFile::remove(job.target);
        QFile::remove(raw);
        std::atomic_bool cancel{false};
        const VideoOutcome outcome = encode_video(job, cancel, {});
        QVERIFY2(outcome.ok, qPrintable(outcome.error));

        // What each frame should show: -1 for the slate, else the image's index.
        QList<int> expected(int(job_slate_frames(job)), -1);
        // The list starts with one -1 per slate frame, then gets frames[i] copies of i. For the
        // slate row that adds 13 zeros, 25 ones and 8 twos.
        for (int i = 0; i < frames.size(); ++i)
            expected += QList<int>(frames[i], i);
        // The matrix and range are stated so that the conversion back to RGB matches how the MP4
        // was coded. The command's result is not looked at: if it wrote nothing, opening the raw
        // file fails, since that was removed before.
        run("ffmpeg", {"-v", "error", "-y", "-i", job.target, "-vf", "scale=in_color_matrix=bt709:in_range=tv", "-f",
                       "rawvideo", "-pix_fmt", "rgb24", raw});
        QFile f(raw);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // 64 * 36 pixels of three bytes are 6912 bytes per frame, with no header or padding
        // between frames.
        const qsizetype frame_bytes = 64 * 36 * 3;
        QList<int> shown;
        for (qsizetype at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes) {
            // The pixel in row 18, column 32: (18 * 64 + 32) * 3 = 3552 bytes into the frame.
            const char *centre = bytes.constData() + at + (18 * 64 + 32) * 3;
            // Stays -1 when no colour is near enough, which is also what the expected list holds
            // for slate frames.
            int seen = -1;
            for (int i = 0; i < colours.size(); ++i) {
                // The largest difference of the three channels decides. The cast to quint8 is
                // needed because char may be signed and 220 would read as -36.
                const int off = std::max({std::abs(quint8(centre[0]) - colours[i].red()),
                                          std::abs(quint8(centre[1]) - colours[i].green()),
                                          std::abs(quint8(centre[2]) - colours[i].blue())});
                if (off < 40)
                    seen = i;
            }
            shown << seen;
        }
        // Comparing whole lists checks the length too, so an extra or missing frame fails even
        // when the pictures are in the right order.
        QCOMPARE(shown, expected);
    }

    // The clap test: a click at the instant of the second image lands within one frame of that cut in
    // the exported MP4 and WAV, wherever the track is placed; the sound is AAC stereo 48 kHz as long as
    // the pictures, and the WAV exactly as long.
    void sound_lands_on_the_picture_change_data()
    {
        QTest::addColumn<int>("click_ms");    // in the sound file
        QTest::addColumn<int>("offset_ms");   // of the track
        // In each row click_ms + offset_ms is 1000, so the click has to be heard at 1.000 s: 1000
        // + 0, 250 + 750 and 1500 - 500.
        QTest::newRow("at the start") << 1000 << 0;
        QTest::newRow("placed later") << 250 << 750;
        QTest::newRow("starting inside the file") << 1500 << -500;
    }
    void sound_lands_on_the_picture_change()
    {
        need("ffmpeg");
        need("ffprobe");
        QFETCH(int, click_ms);
        QFETCH(int, offset_ms);
        const QString wav = dir.filePath(QStringLiteral("click%1.wav").arg(click_ms));
        // The sound file lasts 3 s against 2 s of pictures, so in every row some of it runs past
        // the end and must be cut.
        write_click_wav(wav, 3000, click_ms);
        AudioTrack track;
        track.path = wav;
        track.offset_ms = offset_ms;
        // A second track, muted, must not sound.
        AudioTrack muted = track;
        // If the muted track did sound, its click would come at 0.700 s. The search stops at the
        // first loud sample, so it would find that one and miss the 1.000 s mark by far more than
        // a frame.
        muted.offset_ms = offset_ms - 300;
        muted.mute = true;
        VideoJob job;
        job.paths = {images[0], images[1]};
        job.frames = {24, 24};   // the cut at 1.000 s
        job.fps = 24;
        job.size = QSize(320, 180);
        // The mute flag is dealt with here: both tracks go into audible_tracks, and the job gets
        // what it returns.
        job.audio = audible_tracks({track, muted});
        job.target = dir.filePath(QStringLiteral("clap%1.mp4").arg(click_ms));
        std::atomic_bool cancel{false};
        VideoOutcome outcome = encode_video(job, cancel, {});
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        const QStringList stream = run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                   "stream=codec_name,sample_rate,channels,duration", "-of",
                                                   "default=nw=1", job.target})
                                       .split(u'\n');
        // The keys are kept in this output, so the entries are looked up by content and their
        // order does not matter.
        QVERIFY2(stream.contains("codec_name=aac") && stream.contains("sample_rate=48000")
                     && stream.contains("channels=2"),
                 qPrintable(stream.join(u' ')));
        // About 0.042 s, the tolerance for both the length and the click in the MP4.
        const double frame = 1.0 / 24;
        for (const QString &line : stream)
            if (line.startsWith("duration="))
                QVERIFY2(qAbs(line.mid(9).toDouble() - 2.0) < frame, qPrintable(line));
        double at = first_loud_second(job.target);
        QVERIFY2(qAbs(at - 1.0) < frame, qPrintable(QString::number(at)));

        // The same job is run again with another format and target, so the WAV is made from the
        // same frame counts and tracks as the MP4.
        job.format = VideoFormat::Wav;
        job.target = dir.filePath(QStringLiteral("mix%1.wav").arg(click_ms));
        outcome = encode_video(job, cancel, {});
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        at = first_loud_second(job.target);
        // The WAV holds uncompressed samples, so it is held to 2 ms, much tighter than the frame
        // allowed for AAC.
        QVERIFY2(qAbs(at - 1.0) < 0.002, qPrintable(QString::number(at)));
        // 2 s of 16-bit stereo at 48 kHz after a 44-byte header (ffmpeg may add a LIST chunk).
        const qint64 size = QFileInfo(job.target).size();
        // 2 s * 48000 * 2 channels * 2 bytes is 384000, plus 44 for the header. The room of 200
        // bytes above that is far less than one frame of sound, which is 8000 bytes.
        QVERIFY2(size >= 384044 && size < 384044 + 200, qPrintable(QString::number(size)));
    }

    // The exported mix places a mono file at its full level on both sides, as the lightbox plays it.
    void exported_mix_keeps_a_mono_track_at_full_level()
    {
        need("ffmpeg");
        const QString mono = dir.filePath("mono tone.wav");
        {
            QByteArray samples;
            for (int i = 0; i < 48000; ++i) {
                // A square wave that changes sign every 24 samples, so a full cycle takes 48
                // samples, or 1000 Hz. Its peak equals its level, which lets the loudest sample
                // stand for the gain. A mix that lowered each side by 3 dB would give about 5657.
                const qint16 v = (i / 24) % 2 ? 8000 : -8000;
                samples.append(reinterpret_cast<const char *>(&v), 2);
            }
            const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
            // Format, channels, block size and bits per sample. The header has the two rates
            // between the channels and the block size, so the array is written in two halves of 4
            // bytes.
            const quint16 fmt[] = {1, 1, 2, 16};
            testutils::make_file(mono, "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16)
                                           + QByteArray(reinterpret_cast<const char *>(fmt), 4) + le32(48000) + le32(96000)
                                           + QByteArray(reinterpret_cast<const char *>(fmt + 2), 4) + "data"
                                           + le32(quint32(samples.size())) + samples);
        }
        AudioTrack track;
        track.path = mono;
        VideoJob job;
        job.paths = {images[0]};
        // The mix takes its length from the pictures, so even a WAV job needs frames: 24 at 24 fps
        // is 1 s, the length of the tone.
        job.frames = {24};
        job.fps = 24;
        job.audio = {track};
        job.format = VideoFormat::Wav;
        job.target = dir.filePath("mono mix.wav");
        std::atomic_bool cancel{false};
        const VideoOutcome outcome = encode_video(job, cancel, {});
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        const QByteArray bytes = testutils::read_bytes(job.target);
        // The tag is searched for because an extra chunk may stand before it. Eight bytes are then
        // skipped: the tag and its 4-byte length.
        const qsizetype data = bytes.indexOf("data");
        QVERIFY(data > 0);
        const auto *s = reinterpret_cast<const qint16 *>(bytes.constData() + data + 8);
        const qsizetype count = (bytes.size() - data - 8) / 2;
        int loudest[2] = {0, 0};
        // Samples alternate left and right, so i moves by two and c picks the side.
        for (qsizetype i = 0; i + 1 < count; i += 2)
            for (int c = 0; c < 2; ++c)
                loudest[c] = std::max(loudest[c], std::abs(int(s[i + c])));
        // A tolerance of 1 percent leaves room for rounding, but not for a pan or mix-down law.
        QVERIFY2(std::abs(loudest[0] - 8000) < 80 && std::abs(loudest[1] - 8000) < 80,
                 qPrintable(QStringLiteral("%1 %2").arg(loudest[0]).arg(loudest[1])));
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
        // The file is compared with the helper's list and then with fixed numbers, so an error in
        // gif_delays itself is also noticed.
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
        // The flag is raised from inside the progress callback after the first of three pictures,
        // so the encoder has to notice it while work remains.
        const VideoOutcome outcome = encode_video(job, cancel, [&](int done, int) {
            if (done == 1)
                cancel = true;
        });
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.cancelled);
        QVERIFY(!QFileInfo::exists(job.target));
        // The working file is the target's name with a leading dot, so the target's absence alone
        // would not show that it was cleaned up.
        QCOMPARE(QDir(dir.path()).entryList({".cancelled*"}, QDir::Files | QDir::Hidden), QStringList());

        // A folder that does not exist: ffmpeg fails and says why.
        job.target = dir.filePath("missing/out.mp4");
        // Without this reset the second run would end as cancelled and its error could not be
        // checked.
        cancel = false;
        const VideoOutcome failed = encode_video(job, cancel, {});
        QVERIFY(!failed.ok);
        // The two ways of ending without a file must stay apart: cancelled is for the caller's own
        // request and error for a failure.
        QVERIFY(!failed.cancelled);
        QVERIFY(!failed.error.isEmpty());
    }

    // The MP4 is converted with the BT.709 matrix and tagged so: a player converting back as the tags
    // say shows the pictures' own tones.
    void mp4_is_tagged_and_keeps_the_tones()
    {
        need("ffmpeg");
        need("ffprobe");
        VideoJob job;
        // The grey has equal channels, so it comes back the same under either matrix and shows a
        // wrong range. The two strong colours show a wrong matrix.
        const QList<QColor> tones{QColor(200, 60, 40), QColor(128, 128, 128), QColor(40, 90, 200)};
        for (int i = 0; i < tones.size(); ++i)
            job.paths << testutils::make_image(dir.filePath(QStringLiteral("tone%1.png").arg(i)), 64, 64, tones[i]);
        job.frames = {1, 1, 1};
        job.fps = 24;
        job.size = QSize(64, 64);
        job.target = dir.filePath("tones.mp4");
        std::atomic_bool cancel{false};
        const VideoOutcome outcome = encode_video(job, cancel, {});
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        const QStringList tags = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "stream=color_space,color_transfer,color_primaries,color_range",
                                                 "-of", "default=nw=1", job.target}).split(u'\n');
        // The lines are in the order ffprobe prints them, with the range first.
        QCOMPARE(tags, (QStringList{"color_range=tv", "color_space=bt709", "color_transfer=bt709",
                                    "color_primaries=bt709"}));
        // Decoded back to RGB with the BT.709 matrix, as players do for HD video.
        const QString raw = dir.filePath("tones.rgb");
        run("ffmpeg", {"-v", "error", "-y", "-i", job.target, "-vf", "scale=in_color_matrix=bt709:in_range=tv",
                       "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
        QFile f(raw);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Three frames of 64 * 64 * 3 bytes, 36864 in total. This must hold before the pointer
        // arithmetic below, which reads into the third frame.
        QCOMPARE(bytes.size(), 3 * 64 * 64 * 3);
        for (int i = 0; i < tones.size(); ++i) {
            // Skips i whole frames, then goes to row 32, column 32 of the next.
            const char *centre = bytes.constData() + i * 64 * 64 * 3 + (32 * 64 + 32) * 3;
            const QColor got{int(quint8(centre[0])), int(quint8(centre[1])), int(quint8(centre[2]))};
            const int off = std::max({std::abs(got.red() - tones[i].red()), std::abs(got.green() - tones[i].green()),
                                      std::abs(got.blue() - tones[i].blue())});
            // Three steps per channel cover 8-bit rounding and compression. A matrix mix-up is
            // much larger: the first tone coded with BT.601 and read as BT.709 would turn its red
            // of 200 into about 212.
            QVERIFY2(off <= 3, qPrintable(QStringLiteral("%1 became %2").arg(tones[i].name(), got.name())));
        }
    }

    // Leftovers of killed runs (a hidden whole video beside the target, a folder of GIF frames in the
    // temporary folder) go at the next export; those of running processes stay.
    void leftovers_of_ended_runs_are_removed()
    {
        need("ffmpeg");
        QProcess ended;
        ended.start("sleep", {"0.1"});
        QVERIFY(ended.waitForStarted());
        // The id must be read while the process is running, because processId() returns 0 once it
        // has finished. Waiting for the end then gives the number of a process that existed and is
        // gone.
        const qint64 gone = ended.processId();
        QVERIFY(ended.waitForFinished());
        QTemporaryDir temp;
        const QByteArray old_tmp = qgetenv("TMPDIR");
        // Qt takes its temporary folder from TMPDIR on Unix, so the encoder's clean-up works
        // inside a folder of this test's own and the listing at the end can be exact.
        qputenv("TMPDIR", temp.path().toUtf8());
        QDir out(dir.filePath("leftovers"));
        QVERIFY(out.mkpath("."));
        // The name is a dot, the target's name, the marker, the process id and a random ending.
        // The id is what tells a leftover from a file still being written.
        const QString stale_video = out.filePath(QStringLiteral(".film.mp4.tolvane-%1-AbC123").arg(gone));
        const QString live_video = out.filePath(".film.mp4.tolvane-1-AbC123");  // pid 1 runs
        const QString stale_frames = QDir(temp.path()).filePath(QStringLiteral("tolvane-frames-%1-xYz789").arg(gone));
        const QString live_frames = QDir(temp.path()).filePath("tolvane-frames-1-xYz789");
        testutils::make_file(stale_video, QByteArray(1000, 'v'));
        testutils::make_file(live_video, "v");
        testutils::make_file(stale_frames + "/000000.ppm", QByteArray(1000, 'f'));
        testutils::make_file(live_frames + "/000000.ppm", "f");
        // The stale items are made once, before the loop. The MP4 run therefore has to remove
        // both, including the frames folder that belongs to GIF exports, and the GIF run then has
        // to leave the live ones alone as well.
        for (const VideoFormat format : {VideoFormat::Mp4, VideoFormat::Gif}) {
            VideoJob job;
            job.paths = images;
            job.frames = {1, 1, 1};
            job.size = QSize(64, 36);
            job.format = format;
            job.target = out.filePath(format == VideoFormat::Gif ? "film.gif" : "film.mp4");
            std::atomic_bool cancel{false};
            const VideoOutcome outcome = encode_video(job, cancel, {});
            QVERIFY2(outcome.ok, qPrintable(outcome.error));
            QVERIFY(!QFileInfo::exists(stale_video));
            QVERIFY(!QFileInfo::exists(stale_frames));
            QVERIFY(QFileInfo::exists(live_video));
            QVERIFY(QFileInfo::exists(live_frames));
        }
        // The GIF's own frames went with its run.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"tolvane-frames-1-xYz789"}));
        qputenv("TMPDIR", old_tmp);
    }

    // A failure names the target (never the hidden name ffmpeg wrote to) and gives ffmpeg's reason,
    // never a line of its progress report.
    void failures_name_the_target_and_the_reason_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("mp4") << int(VideoFormat::Mp4);
        QTest::newRow("gif") << int(VideoFormat::Gif);
    }
    void failures_name_the_target_and_the_reason()
    {
        need("ffmpeg");
        QFETCH(int, format);
        VideoJob job;
        job.paths = images;
        job.frames = {1, 1, 1};
        job.size = QSize(64, 36);
        // The format travels through the data table as an int and is turned back here.
        job.format = VideoFormat(format);
        // A place nobody may write to: ffmpeg itself fails on its hidden file beside the target.
        job.target = QStringLiteral("/proc/film.") + (job.format == VideoFormat::Gif ? "gif" : "mp4");
        std::atomic_bool cancel{false};
        const VideoOutcome outcome = encode_video(job, cancel, {});
        QVERIFY(!outcome.ok);
        QVERIFY2(!outcome.error.contains(".tolvane-"), qPrintable(outcome.error));
        // These keys open lines of ffmpeg's progress report. One of them in the message would mean
        // that a status line was taken for the reason.
        QVERIFY2(!outcome.error.contains("progress=") && !outcome.error.contains("frame="), qPrintable(outcome.error));
        QVERIFY2(outcome.error.startsWith("ffmpeg failed: "), qPrintable(outcome.error));
        // Where the reason names a file, it is the target.
        QVERIFY2(!outcome.error.contains("/proc/") || outcome.error.contains(job.target), qPrintable(outcome.error));
    }

    void program_failure_gives_its_last_meaningful_line()
    {
        ExternalProgram sh("sh");
        QString error;
        // The shell plays a failing encoder. Its standard error has an early line, the real reason
        // and a closing "Conversion failed!", while the progress lines go to standard output. The
        // chosen line must be the real reason: neither the first, nor the general closing one, nor
        // a progress line. The exit code of 1 is what makes finish() return false.
        QVERIFY(sh.start({"-c", "echo 'first line' >&2; echo 'Error opening output file x.gif' >&2; "
                                "echo frame=3; echo fps=0.0; echo progress=end; "
                                "echo 'frame=    3 fps=0.0 q=-0.0 size=       0kB'; echo 'Conversion failed!' >&2; exit 1"},
                         &error));
        std::atomic_bool cancel{false};
        QVERIFY(!sh.finish(cancel, &error));
        // The prefix is the program's name followed by "failed:", the same pattern the ffmpeg test
        // above expects.
        QCOMPARE(error, QStringLiteral("sh failed: Error opening output file x.gif"));
    }

    void missing_ffmpeg_is_reported()
    {
        const QByteArray path = qgetenv("PATH");
        // The search path names a folder that does not exist, so no program can be found through
        // it.
        qputenv("PATH", dir.filePath("nothing-here").toUtf8());
        VideoJob job;
        job.paths = images;
        job.frames = {1, 1, 1};
        job.target = dir.filePath("none.mp4");
        std::atomic_bool cancel{false};
        const VideoOutcome outcome = encode_video(job, cancel, {});
        // Put back before the checks, because a failing QVERIFY returns from the function at once
        // and would leave the later tests without their tools.
        qputenv("PATH", path);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.error.contains("ffmpeg was not found"), qPrintable(outcome.error));
        QVERIFY(!QFileInfo::exists(job.target));
    }

    void frames_are_even_and_letterboxed()
    {
        // With an empty size the frame follows the picture, and odd sides go down to even ones:
        // 641 by 361 becomes 640 by 360. The 4:2:0 pixel format stores colour at half size, so
        // both sides must be even.
        QCOMPARE(video_frame_size(QSize(), images[2]), QSize(640, 360));
        // A size that is given is used as it stands, whatever the picture's shape.
        QCOMPARE(video_frame_size(QSize(1280, 720), images[2]), QSize(1280, 720));
        // 100 by 300 scaled to a height of 180 is 60 wide, which leaves bars of 130 on the left
        // and right. Column 160 is therefore inside the picture and column 10 in the bar.
        const QImage tall = letterboxed(QImage(testutils::make_image(dir.filePath("t.png"), 100, 300, Qt::blue)),
                                        QSize(320, 180));
        QCOMPARE(tall.size(), QSize(320, 180));
        QCOMPARE(tall.pixelColor(160, 90), QColor(Qt::blue));
        QCOMPARE(tall.pixelColor(10, 90), QColor(Qt::black));
        // A null image still gives a frame of the size asked for, filled with black.
        QCOMPARE(letterboxed(QImage(), QSize(4, 2)).pixelColor(1, 1), QColor(Qt::black));
    }

    void mlt_timeline_renders_to_the_running_time()
    {
        need("melt");
        need("ffprobe");
        // 36 + 24 + 7 = 67 frames, which at 25 fps is 2.68 s.
        const QList<TimelineClip> clips{{images[0], 36}, {images[1], 24}, {images[2], 7}};
        const QString file = dir.filePath("timeline.mlt");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(mlt_xml(clips, 25, QSize(320, 180)));
        // Closing writes out what is still buffered. melt opens the file as a separate process and
        // could otherwise read an incomplete document.
        out.close();
        const QString video = dir.filePath("melt.mp4");
        // an=1 leaves out the sound, since this timeline has pictures only. Rendering gets 240 s,
        // twice the usual limit.
        run("melt", {file, "-consumer", "avformat:" + video, "vcodec=libx264", "an=1"}, 240000);
        const auto [frames, seconds] = probe(video);
        QCOMPARE(frames, 67);
        QVERIFY2(qAbs(seconds - 67 / 25.0) < 0.5 / 25, qPrintable(QString::number(seconds)));
    }

    // The timeline's sound: each track a playlist under the pictures with its start, gain and whether it
    // sounds, summed into the mix.
    void mlt_timeline_carries_the_sound_tracks()
    {
        // After the two texts come the offset in ms, the gain in dB, mute and solo. The three
        // tracks differ in offset, gain and mute so that each property can be told apart in the
        // XML.
        AudioTrack later{"/s/dialogue, take 2.wav", "Dialogue", 1500, -6, false, false};
        AudioTrack early{"/s/music.flac", QString(), -500, 0, false, false};
        AudioTrack muted{"/s/fx.wav", QString(), 0, 3, true, false};
        const QString xml = QString::fromUtf8(mlt_xml({{"/x/a.png", 24}, {"/x/b.png", 24}}, 24, QSize(320, 180),
                                                      {later, early, muted}));
        // Reading to the end checks that the document is well formed. The checks after it search
        // the plain text and would not notice a broken tag.
        QXmlStreamReader reader(xml);
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        // The text from an element's opening to its closing tag.
        const auto element = [&xml](const QString &open, const QString &close) {
            // A missing element gives an empty string, so a check that it contains something fails
            // instead of reading another element's text.
            const qsizetype from = xml.indexOf(open);
            return from < 0 ? QString() : xml.mid(from, xml.indexOf(close, from) - from);
        };
        const QString audio0 = element(R"(<producer id="audio0">)", "</producer>");
        QVERIFY(audio0.contains(R"(<property name="resource">/s/dialogue, take 2.wav</property>)"));
        QVERIFY(audio0.contains(R"(<property name="mlt_service">avformat</property>)"));
        QVERIFY(audio0.contains(R"(<property name="mlt_service">volume</property>)"));
        // The level is in dB with two decimals, taken straight from the track's gain of -6.
        QVERIFY(audio0.contains(R"(<property name="level">-6.00</property>)"));
        // A gain of 0 dB changes nothing, so this track gets no volume filter.
        QVERIFY(!element(R"(<producer id="audio1">)", "</producer>").contains("<filter"));
        // 1.5 s later: a blank of 36 frames; 0.5 s earlier: in at frame 12 of the file.
        const QString playlist0 = element(R"(<playlist id="audio_playlist0">)", "</playlist>");
        QVERIFY(playlist0.contains(R"(<blank length="36"/>)"));
        // In and out are both inclusive. The pictures last 48 frames and the blank takes 36, so 12
        // remain, numbered 0 to 11.
        QVERIFY(playlist0.contains(R"(<entry producer="audio0" in="0" out="11"/>)"));   // ends with the pictures
        const QString playlist1 = element(R"(<playlist id="audio_playlist1">)", "</playlist>");
        QVERIFY(!playlist1.contains("<blank"));
        // 12 to 59 inclusive is 48 frames, the full length of the pictures.
        QVERIFY(playlist1.contains(R"(<entry producer="audio1" in="12" out="59"/>)"));
        const QString tractor = element("<tractor", "</tractor>");
        // One track for the pictures and one for each of the three sounds. A muted track keeps its
        // place.
        QCOMPARE(tractor.count("<track "), 4);
        QVERIFY(tractor.contains(R"(<track producer="audio_playlist0" hide="video"/>)"));
        QVERIFY(tractor.contains(R"(<track producer="audio_playlist2" hide="both"/>)"));   // muted
        // One mix for each sound track, the muted one included.
        QCOMPARE(tractor.count(R"(<property name="mlt_service">mix</property>)"), 3);
        // Track 0 is the pictures, so the sound with index 2 is track 3.
        QVERIFY(element(R"(<transition id="mix2">)", "</transition>").contains(R"(<property name="b_track">3</property>)"));
        QVERIFY(element(R"(<transition id="mix2">)", "</transition>").contains(R"(<property name="sum">1</property>)"));
        // Solo on the music: the others stay, hidden.
        early.solo = true;
        const QString solo = QString::fromUtf8(mlt_xml({{"/x/a.png", 24}}, 24, QSize(320, 180), {later, early}));
        // Here playlist 0 is the dialogue. It is not muted itself, but is hidden because the music
        // has solo.
        QVERIFY(solo.contains(R"(<track producer="audio_playlist0" hide="both"/>)"));
        QVERIFY(solo.contains(R"(<track producer="audio_playlist1" hide="video"/>)"));
    }

    // melt renders the timeline's sound: the click lands on the picture change within a frame wherever
    // the track is placed, and a muted track stays silent.
    void mlt_sound_lands_on_the_picture_change_data() { sound_lands_on_the_picture_change_data(); }
    void mlt_sound_lands_on_the_picture_change()
    {
        need("melt");
        need("ffmpeg");
        QFETCH(int, click_ms);
        QFETCH(int, offset_ms);
        const QString wav = dir.filePath(QStringLiteral("mltclick%1.wav").arg(click_ms));
        write_click_wav(wav, 3000, click_ms);
        AudioTrack track;
        track.path = wav;
        track.offset_ms = offset_ms;
        // A gain other than 0 puts the volume filter into the rendered chain. At -1 dB the click
        // still peaks near 29200, well above the 8000 that the search looks for.
        track.gain_db = -1;
        AudioTrack muted = track;
        // As in the export test, an audible muted track would click at 0.700 s and be found first.
        muted.offset_ms = offset_ms - 300;
        muted.mute = true;
        const QString file = dir.filePath(QStringLiteral("sound%1.mlt").arg(click_ms));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Both tracks go in unfiltered, so here it is the timeline's own hide attribute that has
        // to silence the muted one.
        out.write(mlt_xml({{images[0], 24}, {images[1], 24}}, 24, QSize(320, 180), {track, muted}));
        out.close();
        const QString video = dir.filePath(QStringLiteral("melt%1.mkv").arg(click_ms));
        // The sound is kept as uncompressed 48 kHz PCM, so no lossy audio coding shifts or blurs
        // the click.
        run("melt", {file, "-consumer", "avformat:" + video, "vcodec=libx264", "acodec=pcm_s16le", "frequency=48000",
                     "channels=2"},
            240000);
        const double at = first_loud_second(video);
        QVERIFY2(qAbs(at - 1.0) < 1.0 / 24, qPrintable(QString::number(at)));
    }

    // The sound tracks as events on the stereo pair after the pictures: source times inside the file,
    // record times from the start timecode, cut to the end of the pictures.
    void edl_lists_the_sound_tracks_data()
    {
        QTest::addColumn<qint64>("start_frame");
        QTest::addColumn<qint64>("offset_ms");
        QTest::addColumn<QString>("event");
        // Starts are in frames at 25 fps: ten hours is 900000 and one hour is 90000.
        const qint64 ten = qint64(10) * 3600 * 25;
        const qint64 one = qint64(3600) * 25;
        // The pictures last 100 frames, or 4 s. With no offset the sound fills them from its own
        // beginning.
        QTest::newRow("from the start") << one << qint64(0)
                                        << "003  AX       AA    C        00:00:00:00 00:00:04:00 01:00:00:00 01:00:04:00";
        // Starting 1 s late leaves 3 s: the source still begins at zero, and the record times
        // begin 1 s after the start timecode.
        QTest::newRow("later, own start timecode")
            << ten << qint64(1000) << "003  AX       AA    C        00:00:00:00 00:00:03:00 10:00:01:00 10:00:04:00";
        // A start 2 s before the pictures moves the source times to 2 s through 6 s and leaves the
        // record times at the full 4 s.
        QTest::newRow("starting inside the file")
            << one << qint64(-2000) << "003  AX       AA    C        00:00:02:00 00:00:06:00 01:00:00:00 01:00:04:00";
    }
    void edl_lists_the_sound_tracks()
    {
        QFETCH(qint64, start_frame);
        QFETCH(qint64, offset_ms);
        QFETCH(QString, event);
        TimeBase b = base(25);
        b.start_frame = start_frame;
        AudioTrack track{"/s/dia\nlogue.wav", QString(), offset_ms, -3, false, false};
        const QStringList lines =
            QString::fromUtf8(cmx3600_edl({{"/x/a.png", 50}, {"/x/b.png", 50}}, b, "t", {track})).split(u'\n');
        QCOMPARE(lines[11], event);
        // The line break in the path becomes a question mark, so the name cannot start a line of
        // its own.
        QCOMPARE(lines[12], QStringLiteral("* FROM CLIP NAME: dia?logue.wav"));
        QCOMPARE(lines[13], QStringLiteral("* SOURCE FILE: /s/dia?logue.wav"));
        // A sound that starts after the pictures end has no event.
        track.offset_ms = 5000;
        // One picture of 50 frames ends at 2 s, and the track would start at 5 s.
        QVERIFY(!QString::fromUtf8(cmx3600_edl({{"/x/a.png", 50}}, b, "t", {track})).contains("AA    C"));
    }

    // In a long timeline every part has the sound of its own stretch and keeps room for its events.
    void edl_parts_carry_their_stretch_of_sound()
    {
        QList<TimelineClip> timeline;
        // 1000 clips of 2 frames are 2000 frames, or 80 s. The pictures alone already need more
        // than one list.
        for (int i = 0; i < 1000; ++i)
            timeline << TimelineClip{QStringLiteral("/x/%1.png").arg(i), 2};
        AudioTrack a{"/s/a.wav", QString(), 0, 0, false, false};
        AudioTrack b{"/s/b.wav", QString(), 0, 0, false, false};
        const QList<QByteArray> parts = cmx3600_edl_parts(timeline, base(25), "cut", {a, b});
        // Sound events count towards the limit of 999, so a part with two tracks has room for 997
        // pictures.
        QCOMPARE(parts.size(), 2);
        const QStringList first = QString::fromUtf8(parts[0]).split(u'\n');
        const QStringList second = QString::fromUtf8(parts[1]).split(u'\n');
        // 997 pictures and two sound events in the first part, three pictures and two in the second.
        QVERIFY(first.contains("998  AX       AA    C        00:00:00:00 00:01:19:19 01:00:00:00 01:01:19:19"));
        // The first part ends after 997 * 2 = 1994 frames, which is 1 min 19 s and 19 frames. The
        // second part's sound starts there in both source and record time, and its numbers follow
        // the three pictures.
        QVERIFY(second.contains("004  AX       AA    C        00:01:19:19 00:01:20:00 01:01:19:19 01:01:20:00"));
        // The second track has NONE in the channel column, where the first has the stereo pair AA.
        QVERIFY(second.contains("005  AX       NONE  C        00:01:19:19 00:01:20:00 01:01:19:19 01:01:20:00"));
    }

    void edl_lists_each_clip_as_a_cut_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("second_event");
        // 36 frames are 1 s and 12 frames at 24 fps, but 1 s and 6 frames at 30 fps. The second
        // record time starts there, while the source starts again at zero.
        QTest::newRow("24 fps") << 24 << "002  AX       V     C        00:00:00:00 00:00:01:12 01:00:01:12 01:00:03:00";
        QTest::newRow("30 fps") << 30 << "002  AX       V     C        00:00:00:00 00:00:01:06 01:00:01:06 01:00:02:12";
    }
    void edl_lists_each_clip_as_a_cut()
    {
        QFETCH(int, fps);
        QFETCH(QString, second_event);
        const QStringList lines = QString::fromUtf8(cmx3600_edl({{"/x/a.png", 36}, {"/x/b c.png", 36}}, base(fps),
                                                                "My\nanimatic"))
                                      .split(u'\n');
        // A line break in the title becomes a space, unlike in file names, where it becomes a
        // question mark.
        QCOMPARE(lines[0], QStringLiteral("TITLE: My animatic"));
        QCOMPARE(lines[1], QStringLiteral("FCM: NON-DROP FRAME"));
        QCOMPARE(lines[7], second_event);
        QCOMPARE(lines[8], QStringLiteral("* FROM CLIP NAME: b c.png"));
        // A page of a document is named by its page, its source is the document.
        const QStringList pages = QString::fromUtf8(cmx3600_edl({{page_address("/x/act1.pdf", 2), 36}}, base(fps), "t"))
                                      .split(u'\n');
        // Page addresses count from zero, so index 2 is shown as page 3.
        QCOMPARE(pages[4], QStringLiteral("* FROM CLIP NAME: act1.pdf — page 3"));
        QCOMPARE(pages[5], QStringLiteral("* SOURCE FILE: /x/act1.pdf"));
        // Hours run on past 24 instead of wrapping round to zero.
        QCOMPARE(frames_to_timecode(qint64(3600) * fps * 25 + 5, fps, false), QStringLiteral("25:00:00:05"));
    }

    // Drop-frame timecode and a start timecode of the sequence's own reach the list.
    void edl_follows_the_time_base()
    {
        TimeBase df;
        df.rate = {30000, 1001};
        df.drop_frame = true;
        // Drop-frame skips two numbers a minute except in every tenth minute, so one hour is
        // 108000 - 108 = 107892 frames. Using 3600 * 30 would start the list too late.
        df.start_frame = *parse_timecode("01:00:00;00", 30, true);
        QStringList lines = QString::fromUtf8(cmx3600_edl({{"/x/a.png", 1800}, {"/x/b.png", 1800}}, df, "t")).split(u'\n');
        QCOMPARE(lines[1], QStringLiteral("FCM: DROP FRAME"));
        // Frame 1800 is labelled 00:01:00;02 because ;00 and ;01 are skipped at that minute, and
        // frame 3600 is two minutes with four numbers skipped.
        QCOMPARE(lines[7], QStringLiteral("002  AX       V     C        00:00:00;00 00:01:00;02 01:01:00;02 01:02:00;04"));
        TimeBase ten = base(25);
        ten.start_frame = qint64(10) * 3600 * 25;
        lines = QString::fromUtf8(cmx3600_edl({{"/x/a.png", 30}}, ten, "t")).split(u'\n');
        QCOMPARE(lines[1], QStringLiteral("FCM: NON-DROP FRAME"));
        // 30 frames at 25 fps are 1 s and 5 frames. The sequence's start moves the record times
        // and leaves the source times at zero.
        QCOMPARE(lines[3], QStringLiteral("001  AX       V     C        00:00:00:00 00:00:01:05 10:00:00:00 10:00:01:05"));
        // A start of 00:00:00:00 is a start like any other, as the burn-in and the ruler read it; one hour
        // is only where a new sequence begins, and a sequence saved so keeps it.
        TimeBase zero = base(25);
        zero.start_frame = 0;
        lines = QString::fromUtf8(cmx3600_edl({{"/x/a.png", 30}}, zero, "t")).split(u'\n');
        QCOMPARE(lines[3], QStringLiteral("001  AX       V     C        00:00:00:00 00:00:01:05 00:00:00:00 00:00:01:05"));
        QCOMPARE(position_timecode(0, new_sequence_time_base()), QStringLiteral("01:00:00:00"));
        Sequence saved;
        saved.time_base = new_sequence_time_base();
        Sequence read;
        QString error;
        // Writes the sequence to bytes and reads it back, so the comparison covers the whole time
        // base and not just its start.
        QVERIFY(parse_sequence(sequence_file_bytes(saved, "/board"), &read, &error));
        QVERIFY(read.time_base == new_sequence_time_base());
    }

    // A name with a line break or other control characters stays on its own comment line.
    void edl_names_cannot_add_lines_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name_line");
        // The path imitates a complete event line. After cleaning, that text has to remain part of
        // the name comment.
        QTest::newRow("line feed") << "/x/a\n002  AX       V     C        00:00:00:00.png"
                                   << "* FROM CLIP NAME: a?002  AX       V     C        00:00:00:00.png";
        // Carriage return and line feed are replaced one by one, hence two question marks.
        QTest::newRow("carriage return") << "/x/b\r\nc.png" << "* FROM CLIP NAME: b??c.png";
        QTest::newRow("tab and bell") << "/x/d\t\ae.png" << "* FROM CLIP NAME: d??e.png";
        QTest::newRow("line separator") << QString::fromUtf8("/x/f\u2028g.png") << "* FROM CLIP NAME: f?g.png";
        QTest::newRow("plain") << "/x/h i.png" << "* FROM CLIP NAME: h i.png";
    }
    void edl_names_cannot_add_lines()
    {
        QFETCH(QString, path);
        QFETCH(QString, name_line);
        const QString text = QString::fromUtf8(cmx3600_edl({{path, 24}, {"/x/z.png", 24}}, base(24), "T\x01itle"));
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines[0], QStringLiteral("TITLE: T?itle"));
        QCOMPARE(lines[4], name_line);
        QVERIFY(lines[5].startsWith("* SOURCE FILE: /x/"));
        // "* SOURCE FILE: " is 15 characters long. Each control character is replaced by exactly
        // one other, so the line must be as long as the prefix plus the path.
        QCOMPARE(lines[5].size(), 15 + path.size());
        QVERIFY(lines[7].startsWith("002  AX"));
        // The pattern is anchored to the start of a line, so the imitation event inside the first
        // name is not counted and just the two real clips remain.
        QCOMPARE(text.count(QRegularExpression("^\\d{3}  AX", QRegularExpression::MultilineOption)), 2);
        QVERIFY(!text.contains(u'\r'));
    }

    // Past 999 events the timeline goes into several lists whose record times run on.
    void edl_parts_of_999_events_data()
    {
        QTest::addColumn<int>("clips");
        QTest::addColumn<int>("parts");
        QTest::newRow("one") << 1 << 1;
        // 999 and 1000 stand on the two sides of the limit, and 2500 is split into 999, 999 and
        // 502.
        QTest::newRow("999") << 999 << 1;
        QTest::newRow("1000") << 1000 << 2;
        QTest::newRow("2500") << 2500 << 3;
    }
    void edl_parts_of_999_events()
    {
        QFETCH(int, clips);
        QFETCH(int, parts);
        QList<TimelineClip> timeline;
        for (int i = 0; i < clips; ++i)
            timeline << TimelineClip{QStringLiteral("/x/%1.png").arg(i), 2};
        const QList<QByteArray> documents = cmx3600_edl_parts(timeline, base(25), "cut");
        QCOMPARE(documents.size(), parts);
        int events = 0;
        // Captures the event number and the record in and out times. The two source times are
        // matched but not kept.
        const QRegularExpression event("^(\\d+)  AX       V     C        \\S+ \\S+ (\\S+) (\\S+)$");
        // Starts at the sequence's own start and is carried across the parts, so a gap or overlap
        // between two lists is caught just like one within a list.
        QString last_out = frames_to_timecode(qint64(3600) * 25, 25, false);
        for (int k = 0; k < parts; ++k) {
            const QStringList lines = QString::fromUtf8(documents[k]).split(u'\n');
            QCOMPARE(lines[0], parts > 1 ? QStringLiteral("TITLE: cut (part %1 of %2)").arg(k + 1).arg(parts)
                                         : QStringLiteral("TITLE: cut"));
            // Numbering begins again at 1 in every part, which is what keeps the numbers to three
            // digits.
            int number = 0;
            for (const QString &line : lines) {
                const QRegularExpressionMatch m = event.match(line);
                if (!m.hasMatch())
                    continue;
                QCOMPARE(m.captured(1).size(), 3);
                QCOMPARE(m.captured(1).toInt(), ++number);
                QCOMPARE(m.captured(2), last_out);  // each event starts where the one before ended
                last_out = m.captured(3);
            }
            QVERIFY(number <= EDL_MAX_EVENTS);
            events += number;
        }
        QCOMPARE(events, clips);
        // Each clip has 2 frames, so 2500 clips end 5000 frames after the start.
        QCOMPARE(last_out, frames_to_timecode(qint64(3600) * 25 + 2 * clips, 25, false));
        if (parts == 1)
            QCOMPARE(cmx3600_edl(timeline, base(25), "cut"), documents.first());
        // The first part keeps the chosen path unchanged. Later ones get their number before the
        // last extension, whatever that extension is.
        QCOMPARE(edl_part_path("/x/cut.edl", 1), QStringLiteral("/x/cut.edl"));
        QCOMPARE(edl_part_path("/x/cut.edl", 3), QStringLiteral("/x/cut_part3.edl"));
        QCOMPARE(edl_part_path("/x/my.cut", 2), QStringLiteral("/x/my_part2.cut"));
    }
};

// The meta-object code is included below because the Q_OBJECT class is defined in this source
// file. Qt Test finds the private slots through it and runs each one that has a matching _data
// slot once per row.
QTEST_MAIN(VideoExportTest)
#include "tst_video_export.moc"
