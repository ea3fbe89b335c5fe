#include "video_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "burn_in.h"
#include "export_files.h"
#include "picture_address.h"

#include "external_program.h"
#include "leftovers.h"
#include "frame_stream.h"
#include "picture_formats.h"
#include "utils_workers.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

qint64 process_id()
{
#ifdef Q_OS_UNIX
    return qint64(::getpid());
#else
    return QCoreApplication::applicationPid();
#endif
}

// "." + target name + ".tolvane-{pid}-{six characters}": the exports' temporary name, which the
// clean-up of leftovers of killed runs recognises.
QString temp_name_beside(const QString &target)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo info(target);
    for (;;) {
        QString suffix;
        for (int k = 0; k < 6; ++k)
            suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
        const QString name = info.absolutePath() + QStringLiteral("/.") + info.fileName().left(100)
                             + QStringLiteral(".tolvane-%1-").arg(process_id()) + suffix;
        if (!QFileInfo::exists(name))
            return name;
    }
}

bool rename_over(const QString &from, const QString &to)
{
#ifdef Q_OS_UNIX
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#else
    QFile::remove(to);
    return QFile::rename(from, to);
#endif
}

QImage frame_of(const QString &path, const QSize &frame, int *unreadable)
{
    const QImage image = load_fitted(path, frame);
    if (image.isNull())
        ++*unreadable;
    return letterboxed(image, frame).convertToFormat(QImage::Format_RGB888);
}

// Paints on the letterboxed picture of image `index` before it is packed (the panel's burn-in).
using FrameDecoration = std::function<void(QImage &frame, int index)>;

// One image as the pipe wants it: rows of the frame packed (a QImage pads its rows to 4 bytes).
QByteArray packed_image(const QImage &image, const QSize &frame)
{
    QByteArray bytes;
    const qsizetype row = qsizetype(frame.width()) * 3;
    bytes.resize(row * frame.height());
    for (int y = 0; y < frame.height(); ++y)
        memcpy(bytes.data() + y * row, image.constScanLine(y), size_t(row));
    return bytes;
}

QByteArray packed_frame(const QString &path, const QSize &frame, int *unreadable, const FrameDecoration &decorate,
                        int index)
{
    if (!decorate)
        return packed_image(frame_of(path, frame, unreadable), frame);
    const QImage image = load_fitted(path, frame);
    if (image.isNull())
        ++*unreadable;
    QImage boxed = letterboxed(image, frame);
    decorate(boxed, index);
    return packed_image(boxed.convertToFormat(QImage::Format_RGB888), frame);
}

// Decodes the job's images in order on a thread of its own, a few ahead of the writer, so the writer
// to ffmpeg never waits on a decode while ffmpeg encodes (and ffmpeg never waits on the writer).
class FrameDecoder
{
public:
    static constexpr int AHEAD = 3;

    FrameDecoder(const QStringList &paths, const QSize &frame, const std::atomic_bool &cancel,
                 FrameDecoration decorate = {})
        : _paths(paths), _frame(frame), _cancel(cancel), _decorate(std::move(decorate))
    {
        _thread = std::thread([this] { _run(); });
    }
    ~FrameDecoder()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _changed.notify_all();
        _thread.join();
    }
    // The next image's bytes, in order; false once cancelled.
    bool next(QByteArray *bytes)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // Woken by the decoder; a cancel is seen within the wait's slice.
        while (_ready.empty()) {
            if (_cancel.load())
                return false;
            _changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        *bytes = std::move(_ready.front());
        _ready.pop_front();
        _changed.notify_all();
        return true;
    }
    int unreadable() const { return _unreadable.load(); }

private:
    void _run()
    {
        for (int index = 0; index < _paths.size(); ++index) {
            const QString &path = _paths[index];
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _changed.wait(lock, [this] { return _stop || _ready.size() < AHEAD; });
                if (_stop)
                    return;
            }
            if (_cancel.load())
                return;
            int unreadable = 0;
            QByteArray bytes = packed_frame(path, _frame, &unreadable, _decorate, index);
            _unreadable += unreadable;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _ready.push_back(std::move(bytes));
            }
            _changed.notify_all();
        }
    }

    const QStringList _paths;
    const QSize _frame;
    const std::atomic_bool &_cancel;
    const FrameDecoration _decorate;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<QByteArray> _ready;
    std::atomic_int _unreadable{0};
    bool _stop = false;
    std::thread _thread;
};

// The frames through the pipe as a stream of timed frames (see frame_stream.h): each image once, at the
// frame where it starts, then the last one again at the end so that ffmpeg holds it for its whole
// length. The running timecode is drawn by ffmpeg (video_filter), so it costs no frames here.
bool feed_mp4(ExternalProgram &ffmpeg, const VideoJob &job, const QSize &frame, const std::atomic_bool &cancel,
              const std::function<void(int, int)> &progress, int *unreadable)
{
    const int count = int(job.paths.size());
    const BurnInPlan *plan = job.burn_in.get();
    FrameDecoration decorate;
    if (plan && plan->paints_panels())
        decorate = [plan](QImage &image, int index) {
            paint_panel_burn_in(image, plan->panels.value(index), plan->options);
        };
    FrameDecoder decoder(job.paths, frame, cancel, decorate);
    qint64 at = 0;  // the next frame of the video
    const auto send = [&](const QByteArray &bytes) {
        return ffmpeg.write(frame_stream_block_head(at, job.fps, bytes.size()), cancel) && ffmpeg.write(bytes, cancel);
    };
    bool ok = ffmpeg.write(frame_stream_header(frame), cancel);
    QByteArray last;
    if (ok && plan && job_slate_frames(job) > 0) {
        last = packed_image(slate_image(frame, plan->options, plan->date).convertToFormat(QImage::Format_RGB888), frame);
        ok = send(last);
        at += job_slate_frames(job);
    }
    for (int i = 0; i < count && ok; ++i) {
        QByteArray bytes;
        if (cancel.load() || !decoder.next(&bytes)) {
            ok = false;
            break;
        }
        ok = send(bytes);
        at += std::max(1, job.frames.value(i, 1));
        last = std::move(bytes);
        if (ok && progress)
            progress(i + 1, count);
    }
    // The end: the last frame again where the video stops, so that the one before lasts until then (the
    // filters cut the video there, so this one is not encoded).
    if (ok)
        ok = send(last);
    *unreadable += decoder.unreadable();
    return ok;
}

} // namespace

QSize video_frame_size(const QSize &requested, const QString &first_image)
{
    QSize size = requested;
    // Only a regular file is read: the reader's open of a named pipe would wait for a writer.
    if (size.isEmpty() && QFileInfo(picture_file(first_image)).isFile())
        size = picture_size(first_image, picture_kind(first_image));
    if (size.isEmpty())
        size = QSize(1920, 1080);
    return QSize(std::max(2, size.width() & ~1), std::max(2, size.height() & ~1));
}

QImage letterboxed(const QImage &image, const QSize &frame)
{
    QImage out(frame, QImage::Format_RGB32);
    out.fill(Qt::black);
    if (image.isNull())
        return out;
    const QImage fitted = image.size() == image.size().scaled(frame, Qt::KeepAspectRatio)
                              ? image
                              : image.scaled(frame, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&out);
    painter.drawImage((frame.width() - fitted.width()) / 2, (frame.height() - fitted.height()) / 2, fitted);
    return out;
}

QImage load_fitted(const QString &path, const QSize &frame)
{
    // As above: a named pipe among the images is an unreadable image, not a reader stuck for good.
    if (!QFileInfo(picture_file(path)).isFile())
        return QImage();
    // Formats Qt does not read come through the program's own decoders, drawn or read at the size needed.
    if (picture_kind(path) != PictureKind::Qt) {
        const QSize upright = picture_size(path, picture_kind(path));
        if (!upright.isValid() || upright.isEmpty())
            return QImage();
        const QSize fitted = upright.scaled(frame, Qt::KeepAspectRatio);
        const QImage image = decode_image_at_least(path, fitted);
        return image.isNull() ? image : image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QImageReader reader(picture_file(path));
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    const bool rotated = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (full.isValid()) {
        const QSize upright = rotated ? full.transposed() : full;
        const QSize fitted = upright.scaled(frame, Qt::KeepAspectRatio);
        // The reader scales smoothly to the fitted size; a JPEG file is decoded at the smallest of its
        // cheap reduced scales that still covers it, far faster than at full size.
        if (fitted.width() < upright.width()) {
            QSize decode = fitted;
            if (rotated)
                decode.transpose();
            reader.setScaledSize(decode);
        }
    }
    return reader.read();
}

QList<int> gif_delays(const QList<int> &frames, FrameRate fps)
{
    QList<int> delays;
    qint64 at = 0;
    qint64 cut = 0;
    for (int f : frames) {
        at += std::max(1, f);
        // The nearest hundredth: at · 100 · den / num, rounded.
        const qint64 next = (at * 100 * 2 * fps.den + fps.num) / (2 * qint64(fps.num));
        delays << int(std::max<qint64>(1, next - cut));
        cut = std::max(cut + 1, next);
    }
    return delays;
}

qint64 job_slate_frames(const VideoJob &job)
{
    return job.burn_in && job.format == VideoFormat::Mp4 ? job.burn_in->slate_frames(job.fps) : 0;
}

qint64 job_duration_ms(const VideoJob &job)
{
    qint64 frames = 0;
    for (int f : job.frames)
        frames += std::max(1, f);
    return ms_for_frames(frames, job.fps);
}

namespace {

// The frames of the pictures as they are sent: each image for its frames, at least one.
qint64 job_frames(const VideoJob &job)
{
    qint64 frames = 0;
    for (int i = 0; i < job.paths.size(); ++i)
        frames += std::max(1, job.frames.value(i, 1));
    return frames;
}

} // namespace

QString video_filter(const VideoJob &job)
{
    const qint64 slate = job_slate_frames(job);
    QString filter = QStringLiteral("scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,")
                     + frame_stream_rate_filter(job.fps, job_frames(job) + slate);
    const BurnInPlan *plan = job.burn_in.get();
    if (!plan || !plan->paints_timecode() || job.format != VideoFormat::Mp4)
        return filter;
    const QString timecode = timecode_filter(video_frame_size(job.size, job.paths.value(0)), plan->options, plan->base);
    if (timecode.isEmpty())
        return filter;
    if (slate <= 0)
        return filter + u',' + timecode;
    // The timecode counts the pictures' frames, from the first picture on: the slate goes round it.
    return filter
           + QStringLiteral(",split[slate][pictures];[slate]trim=end_frame=%1[head];"
                            "[pictures]trim=start_frame=%1,setpts=PTS-STARTPTS,%2[timed];[head][timed]concat=n=2:v=1:a=0")
                 .arg(slate)
                 .arg(timecode);
}

namespace {

// The sound mix alone, as long as the pictures, as 16-bit PCM.
QStringList wav_args(const VideoJob &job, const QString &temp, const QList<int> &channels)
{
    const AudioMixArgs mix = audio_mix_args(job.audio, 0, job_duration_ms(job), channels);
    return QStringList{QStringLiteral("-nostdin")} + mix.inputs
           + QStringList{QStringLiteral("-filter_complex"), mix.filter, QStringLiteral("-map"), QStringLiteral("[mix]"),
                         QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), QStringLiteral("-f"), QStringLiteral("wav"),
                         temp};
}

} // namespace

VideoOutcome encode_video(const VideoJob &job, const std::atomic_bool &cancel,
                          const std::function<void(int, int)> &progress)
{
    VideoOutcome outcome;
    if (job.paths.isEmpty()) {
        outcome.error = QStringLiteral("no images");
        return outcome;
    }
    // What runs that were killed left behind (a whole hidden video, a folder of frames) goes first.
    remove_stale_temp_files(QFileInfo(job.target).absolutePath());
    remove_stale_frame_folders();
    note_temporary_place(QFileInfo(job.target).absolutePath());
    // A mono track is mixed at its full level on both sides: its channels are known first.
    const QList<int> channels = job.audio.isEmpty() || job.format == VideoFormat::Gif
                                    ? QList<int>()
                                    : probe_track_channels(ExternalProgram::find(QStringLiteral("ffmpeg")), job.audio);
    const QSize frame = video_frame_size(job.size, job.paths.first());
    const QString temp = temp_name_beside(job.target);
    ExternalProgram ffmpeg(QStringLiteral("ffmpeg"));
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y")};
    std::optional<QTemporaryDir> frames_dir;  // GIF: one picture per image
    bool fed = true;
    QString error;
    if (job.format == VideoFormat::Wav) {
        if (!ffmpeg.start(args + wav_args(job, temp, channels), &error)) {
            outcome.error = error;
            return outcome;
        }
    } else if (job.format == VideoFormat::Mp4) {
        const QString rate_text = QStringLiteral("%1/%2").arg(job.fps.num).arg(job.fps.den);
        args << frame_stream_input_args();
        if (!job.audio.isEmpty()) {
            // The sound files are inputs 1, 2, …; their mix is as long as the pictures.
            const AudioMixArgs mix = audio_mix_args(job.audio, 1, job_duration_ms(job), channels);
            // After a slate the sound starts with the first picture.
            const qint64 slate_ms = ms_for_frames(job_slate_frames(job), job.fps);
            const QString filter = slate_ms > 0 ? mix.filter + QStringLiteral(";[mix]adelay=delays=%1:all=1[slated]").arg(slate_ms)
                                                : mix.filter;
            args << mix.inputs << QStringLiteral("-filter_complex") << filter << QStringLiteral("-map")
                 << QStringLiteral("0:v") << QStringLiteral("-map")
                 << (slate_ms > 0 ? QStringLiteral("[slated]") : QStringLiteral("[mix]")) << QStringLiteral("-c:a")
                 << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("192k") << QStringLiteral("-ar")
                 << QString::number(AUDIO_MIX_RATE) << QStringLiteral("-ac") << QStringLiteral("2");
        }
        args
             // The pictures' RGB goes to YUV with the BT.709 matrix and the file says so, so that
             // players convert back with the same matrix and show the pictures' own tones.
             // Each picture is converted once, then repeated for its frames.
             << QStringLiteral("-vf") << video_filter(job)
             << QStringLiteral("-colorspace") << QStringLiteral("bt709") << QStringLiteral("-color_primaries")
             << QStringLiteral("bt709") << QStringLiteral("-color_trc") << QStringLiteral("bt709")
             << QStringLiteral("-color_range") << QStringLiteral("tv")
             << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("fast") << QStringLiteral("-crf") << QStringLiteral("20")
             << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-r")
             << rate_text << QStringLiteral("-movflags") << QStringLiteral("+faststart")
             << QStringLiteral("-f") << QStringLiteral("mp4") << temp;
        if (!ffmpeg.start(args, &error)) {
            outcome.error = error;
            return outcome;
        }
        fed = feed_mp4(ffmpeg, job, frame, cancel, progress, &outcome.unreadable);
    } else {
        // Each image once, its delay given by the concat list in whole hundredths (the GIF time unit).
        frames_dir.emplace(frame_folder_template());
        if (!frames_dir->isValid()) {
            outcome.error = QStringLiteral("no room for temporary files");
            return outcome;
        }
        const QList<int> delays = gif_delays(job.frames, job.fps);
        QByteArray list = "ffconcat version 1.0\n";
        for (int i = 0; i < job.paths.size(); ++i) {
            if (cancel.load()) {
                outcome.cancelled = true;
                return outcome;
            }
            const QString name = QStringLiteral("%1.ppm").arg(i, 6, 10, QChar(u'0'));
            if (!frame_of(job.paths[i], frame, &outcome.unreadable).save(frames_dir->filePath(name), "PPM")) {
                outcome.error = QStringLiteral("could not write temporary frames");
                return outcome;
            }
            list += "file " + name.toUtf8() + "\noption framerate 100\nduration "
                    + QByteArray::number(delays[i] / 100.0, 'f', 2) + '\n';
            if (progress)
                progress(i + 1, int(job.paths.size()) * 2);
        }
        QFile list_file(frames_dir->filePath(QStringLiteral("list.txt")));
        if (!list_file.open(QIODevice::WriteOnly) || list_file.write(list) != list.size()) {
            outcome.error = QStringLiteral("could not write temporary frames");
            return outcome;
        }
        list_file.close();
        args << QStringLiteral("-nostdin") << QStringLiteral("-f") << QStringLiteral("concat")
             << QStringLiteral("-safe") << QStringLiteral("0") << QStringLiteral("-i") << list_file.fileName()
             << QStringLiteral("-filter_complex")
             << QStringLiteral("[0:v]split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse")
             << QStringLiteral("-fps_mode") << QStringLiteral("passthrough") << QStringLiteral("-final_delay")
             << QString::number(delays.last()) << QStringLiteral("-loop") << QStringLiteral("0")
             << QStringLiteral("-progress") << QStringLiteral("pipe:1") << QStringLiteral("-nostats")
             << QStringLiteral("-f") << QStringLiteral("gif") << temp;
        const int total = int(job.paths.size());
        ffmpeg.on_line = [&progress, total](const QString &line) {
            if (progress && line.startsWith(QLatin1String("frame=")))
                progress(total + std::min(total, line.mid(6).toInt()), 2 * total);
        };
        if (!ffmpeg.start(args, &error)) {
            outcome.error = error;
            return outcome;
        }
    }
    const bool ok = ffmpeg.finish(cancel, &error) && fed;
    if (!ok || cancel.load()) {
        ffmpeg.kill();
        QFile::remove(temp);
        outcome.cancelled = cancel.load();
        outcome.error = outcome.cancelled ? QString() : (error.isEmpty() ? QStringLiteral("ffmpeg stopped") : error);
        // ffmpeg only knows the hidden name it writes to; the user knows the target.
        outcome.error.replace(temp, job.target);
        outcome.error.replace(QFileInfo(temp).fileName(), QFileInfo(job.target).fileName());
        return outcome;
    }
    if (!rename_over(temp, job.target)) {
        QFile::remove(temp);
        outcome.error = QStringLiteral("could not write %1").arg(job.target);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}
