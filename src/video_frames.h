#pragma once

// Frames taken out of a video as PNG pictures, by ffmpeg (found on the PATH) in a process of its own:
// every Nth frame, or the first frame and every scene change. The frames are written into a hidden
// folder inside the destination first and then moved beside it under "<video base>_000001.png" and on,
// each name one that is free, so no existing file is ever replaced.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryDir;

struct FrameGrabChoice
{
    QString video;
    QString folder;                 // where the pictures go
    bool scene_changes = false;     // else every Nth frame
    int every = 12;                 // N, 1 or more
    double threshold = 0.3;         // scene change score 0 … 1 (ffmpeg's scene detection)
};

// ffmpeg's arguments for a grab into `pattern` (a printf pattern such as "dir/f_%06d.png"); the video
// is read as a file whatever its name.
QStringList frame_grab_arguments(const FrameGrabChoice &choice, const QString &pattern);
// The pattern of the frames written into `folder`, its name's "%" escaped.
QString frame_pattern(const QString &folder);
// Below this much room on the destination's disk, a failed grab is put down to the disk.
constexpr qint64 FRAME_GRAB_MIN_FREE_BYTES = 8LL * 1024 * 1024;
// The message of a grab that failed while writing its pictures (ffmpeg's last error `reason`, the room
// left on the destination's disk, negative when unknown, the destination and the working folder inside
// it): the destination's fault, not the video's. Empty when the failure is not a writing one.
QString frame_grab_write_failure(const QString &reason, qint64 free_bytes, const QString &folder,
                                 const QString &temp_folder);

// The name for frame number `number` of `video`: "<video base>_000001.png".
QString frame_file_name(const QString &video, int number);

// Moves the pictures `from` (in order) into `folder` under frame names of `video`, counting from 1 and
// passing over every name that is taken. Returns the new paths, in order; a picture that cannot be
// moved is left where it is.
QStringList move_frames_to_free_names(const QStringList &from, const QString &folder, const QString &video);

class FrameGrabber : public QObject
{
    Q_OBJECT
public:
    explicit FrameGrabber(QObject *parent = nullptr);
    ~FrameGrabber() override;

    // The ffmpeg program, or empty when it is not on the PATH.
    static QString ffmpeg_program();

    // Starts a grab; progress and the end come as signals. False (with `finished` already emitted) when
    // it cannot start.
    bool start(const FrameGrabChoice &choice);
    void cancel();
    bool running() const;

signals:
    // Per mille of the video's duration read so far (-1 while unknown).
    void progress(int per_mille);
    // The pictures written (empty on failure or cancel) and, when there are none, the reason.
    void finished(const QStringList &frames, const QString &error);

private:
    void _on_output();
    void _on_log(const QByteArray &bytes);
    void _on_finished(int exit_code, QProcess::ExitStatus status);
    void _end(const QStringList &frames, const QString &error);

    FrameGrabChoice _choice;
    QProcess *_process = nullptr;
    std::unique_ptr<QTemporaryDir> _temp;
    QByteArray _out;
    QByteArray _err;        // the log's unfinished line
    QString _error_line;    // the last error ffmpeg logged
    qint64 _duration_us = -1;
    bool _cancelled = false;
};
