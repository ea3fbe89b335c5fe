// Video export figures:
//   bench_video video DIR   100 images cycled from DIR (24 MP JPEG files), 1 s each at 24 fps, to a
//                           1080p MP4 through the program's export, beside ffmpeg alone encoding the same
//                           images already scaled (the floor), with the same encoder settings. Then the
//                           same with a sound track (100 s, a click at 1.000 s, where the first image
//                           ends): our export with its AAC mix beside ffmpeg alone muxing the same
//                           pictures and mixing the same sound (video_with_audio_vs_floor), and how far
//                           the click lands from the picture change in the exported file, in frames
//                           (video_audio_offset_frames).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "bench_util.h"
#include "video_export.h"

namespace {

constexpr int IMAGES = 100;

// A 48 kHz mono 16-bit WAV of `ms` of silence with a full-scale click of 2 ms at `click_ms`.
void write_click_wav(const QString &path, int ms, int click_ms)
{
    const int rate = 48000;
    QByteArray samples(qsizetype(ms) * rate / 1000 * 2, '\0');
    for (int i = click_ms * rate / 1000; i < (click_ms + 2) * rate / 1000; ++i) {
        samples[2 * i] = char(0xff);
        samples[2 * i + 1] = char(0x7f);
    }
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    const quint16 format[] = {1, 1, 2, 16};
    const QByteArray wav = "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16)
                           + QByteArray(reinterpret_cast<const char *>(format), 4) + le32(rate) + le32(rate * 2)
                           + QByteArray(reinterpret_cast<const char *>(format + 2), 4) + "data"
                           + le32(quint32(samples.size())) + samples;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(wav);
}

// Where the first loud sample of a file's sound lies, in seconds; -1 when there is none.
double first_loud_second(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-map", "0:a", "-ac", "1", "-ar", "48000", "-t", "5",
                                       "-f", "s16le", "-"});
    p.waitForFinished(-1);
    const QByteArray pcm = p.readAllStandardOutput();
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        const qint16 v = qint16(quint8(pcm[i]) | quint8(pcm[i + 1]) << 8);
        if (v > 8000 || v < -8000)
            return double(i / 2) / 48000.0;
    }
    return -1;
}
constexpr int FPS = 24;
const QSize FRAME(1920, 1080);

int bench_video(const QString &dir)
{
    QStringList files;
    for (const QFileInfo &info : QDir(dir).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files << info.absoluteFilePath();
    if (files.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        std::fprintf(stderr, "need JPEG files in %s and ffmpeg on the PATH\n", qPrintable(dir));
        return 1;
    }
    QTemporaryDir work;
    VideoJob job;
    for (int i = 0; i < IMAGES; ++i)
        job.paths << files[i % files.size()];
    job.frames = QList<int>(IMAGES, FPS);
    job.fps = FPS;
    job.size = FRAME;
    job.target = work.filePath(QStringLiteral("ours.mp4"));

    // The floor: the same pictures already fitted and letterboxed, encoded by ffmpeg alone.
    QByteArray list = "ffconcat version 1.0\n";
    for (int i = 0; i < files.size(); ++i)
        letterboxed(load_fitted(files[i], FRAME), FRAME)
            .convertToFormat(QImage::Format_RGB888)
            .save(work.filePath(QStringLiteral("%1.ppm").arg(i)), "PPM");
    for (int i = 0; i < IMAGES; ++i)
        list += "file " + QByteArray::number(i % files.size()) + ".ppm\nduration 1\n";
    list += "file " + QByteArray::number((IMAGES - 1) % files.size()) + ".ppm\n";
    QFile list_file(work.filePath(QStringLiteral("list.txt")));
    list_file.open(QIODevice::WriteOnly);
    list_file.write(list);
    list_file.close();
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i", list_file.fileName(),
                  "-c:v", "libx264", "-preset", "fast", "-crf", "20", "-pix_fmt", "yuv420p", "-r", QString::number(FPS),
                  "-frames:v", QString::number(IMAGES * FPS), "-movflags", "+faststart",
                  work.filePath(QStringLiteral("floor.mp4"))});
    ffmpeg.waitForFinished(-1);
    const double floor_s = timer.elapsed() / 1000.0;

    std::atomic_bool cancel{false};
    timer.restart();
    const VideoOutcome outcome = encode_video(job, cancel, {});
    const double ours_s = timer.elapsed() / 1000.0;
    if (!outcome.ok) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(outcome.error));
        return 1;
    }
    print("video_100_1080p_s", ours_s);
    print("video_100_1080p_ffmpeg_s", floor_s);
    print("video_vs_floor", ours_s / floor_s);

    // --- with sound ---
    AudioTrack track;
    track.path = work.filePath(QStringLiteral("clap.wav"));
    write_click_wav(track.path, IMAGES * 1000, 1000);
    const AudioMixArgs mix = audio_mix_args({track}, 1, job_duration_ms(job));
    timer.restart();
    QProcess floor_sound;
    floor_sound.start(QStringLiteral("ffmpeg"),
                      QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                                  list_file.fileName()}
                          + mix.inputs
                          + QStringList{"-filter_complex", mix.filter, "-map", "0:v", "-map", "[mix]", "-c:a", "aac",
                                        "-b:a", "192k", "-c:v", "libx264", "-preset", "fast", "-crf", "20", "-pix_fmt",
                                        "yuv420p", "-r", QString::number(FPS), "-frames:v",
                                        QString::number(IMAGES * FPS), "-movflags", "+faststart",
                                        work.filePath(QStringLiteral("floor_sound.mp4"))});
    floor_sound.waitForFinished(-1);
    const double floor_sound_s = timer.elapsed() / 1000.0;
    job.audio = {track};
    job.target = work.filePath(QStringLiteral("ours_sound.mp4"));
    timer.restart();
    const VideoOutcome with_sound = encode_video(job, cancel, {});
    const double ours_sound_s = timer.elapsed() / 1000.0;
    if (!with_sound.ok) {
        std::fprintf(stderr, "export with sound failed: %s\n", qPrintable(with_sound.error));
        return 1;
    }
    print("video_with_audio_100_1080p_s", ours_sound_s);
    print("video_with_audio_100_1080p_ffmpeg_s", floor_sound_s);
    print("video_with_audio_vs_floor", ours_sound_s / floor_sound_s);
    const double click_s = first_loud_second(job.target);
    print("video_audio_offset_frames", click_s < 0 ? -1.0 : std::fabs(click_s - 1.0) * FPS);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("video") && args.size() >= 2)
        return bench_video(args[1]);
    std::fprintf(stderr, "usage: bench_video video DIR\n");
    return 2;
}
