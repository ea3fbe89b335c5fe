// Video export figures:
//   bench_video video DIR   100 images cycled from DIR (24 MP JPEG files), 1 s each at 24 fps, to a
//                           1080p MP4 through the program's export, beside ffmpeg alone encoding the same
//                           images already scaled (the floor), with the same encoder settings.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_util.h"
#include "video_export.h"

namespace {

constexpr int IMAGES = 100;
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
