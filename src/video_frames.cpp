/*
 * Pulls still pictures out of a video by running ffmpeg as a child process: the PNG files land in
 * a temporary folder first, and only a run that succeeds has them moved into the chosen folder
 * under free names. FrameGrabber is driven by the process's signals: the log channel gives the
 * video's length and the last error, the progress channel gives the time reached, and the two
 * together make a position from 0 to 1000. Failed checks, cancels, errors and successes all go
 * through _end, which drops the process and the temporary folder before it emits finished.
 */
#include "video_frames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>

#include "leftovers.h"

namespace {

// "Duration: 00:01:02.50," of ffmpeg's log, in microseconds.
qint64 log_duration_us(const QString &line)
{
    static const QRegularExpression pattern(QStringLiteral("Duration: (\\d+):(\\d\\d):(\\d\\d(?:\\.\\d+)?)"));
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return -1;
    // Hours, minutes and seconds add up as 0 * 3600 + 1 * 60 + 2.5 = 62.5 for the example above,
    // returned as 62500000. A zero length counts as unknown (-1), so _on_output never divides by
    // it.
    const double seconds = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
    return seconds > 0 ? qint64(seconds * 1e6) : -1;
}

} // namespace

// The filter keeps frame 0 and each frame whose scene score passes the threshold, or every n-th
// frame: 5 keeps 0, 5, 10. The clamp to at least 1 avoids a modulo by zero. "level+info" is needed
// by _on_log, since it prints the Duration line and tags messages with "[error]"; "vfr" keeps
// ffmpeg from repeating frames to fill the gaps between the selected ones.
QStringList frame_grab_arguments(const FrameGrabChoice &choice, const QString &pattern)
{
    QString filter;
    if (choice.scene_changes)
        filter = QStringLiteral("select='eq(n\\,0)+gt(scene\\,%1)'").arg(std::clamp(choice.threshold, 0.01, 1.0), 0, 'f', 3);
    else
        filter = QStringLiteral("select='not(mod(n\\,%1))'").arg(std::max(1, choice.every));
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("level+info"),
            QStringLiteral("-progress"), QStringLiteral("pipe:1"), QStringLiteral("-nostats"),
            // "file:" keeps a name with a colon or starting with a dash a file name.
            QStringLiteral("-i"), QStringLiteral("file:") + choice.video, QStringLiteral("-map"), QStringLiteral("0:v:0"),
            QStringLiteral("-vf"), filter, QStringLiteral("-vsync"), QStringLiteral("vfr"),
            QStringLiteral("-f"), QStringLiteral("image2"), QStringLiteral("-n"), pattern};
}

// Tells a failure to write from a failure to read the video: an empty result means the destination
// was not to blame. A negative free_bytes means unknown and never counts as full; a full disk
// takes precedence over ffmpeg's own reason.
QString frame_grab_write_failure(const QString &reason, qint64 free_bytes, const QString &folder,
                                 const QString &temp_folder)
{
    const bool full = free_bytes >= 0 && free_bytes < FRAME_GRAB_MIN_FREE_BYTES;
    if (!full && !reason.contains(QLatin1String("No space left"), Qt::CaseInsensitive)
        && !(!temp_folder.isEmpty() && reason.contains(temp_folder))
        && !reason.contains(QLatin1String("Could not open file")) && !reason.contains(QLatin1String("Error writing")))
        return {};
    return QStringLiteral("The frames could not be written into %1: %2")
        .arg(QDir::toNativeSeparators(folder), full ? QStringLiteral("the disk is full") : reason);
}

QString frame_pattern(const QString &folder)
{
    // The picture writer reads the whole name as a pattern: a "%" of the folder's name is written "%%".
    QString escaped = QDir(folder).filePath(QStringLiteral("f_"));
    escaped.replace(u'%', QStringLiteral("%%"));
    // Zero padding makes the name order the frame order, up to 999999, which _on_finished relies
    // on when it sorts by name.
    return escaped + QStringLiteral("%06d.png");
}

QString frame_file_name(const QString &video, int number)
{
    return QStringLiteral("%1_%2.png").arg(QFileInfo(video).completeBaseName()).arg(number, 6, 10, QLatin1Char('0'));
}

QStringList move_frames_to_free_names(const QStringList &from, const QString &folder, const QString &video)
{
    QStringList moved;
    const QDir dir(folder);
    int number = 1;
    for (const QString &frame : from) {
        // QFile::rename never replaces an existing file: a name taken meanwhile only moves on to the next.
        for (int tries = 0; tries < 1000000; ++tries, ++number) {
            const QString target = dir.filePath(frame_file_name(video, number));
            // exists() follows links, so a link whose target is gone needs the second test to
            // count as taken.
            if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                continue;
            if (QFile::rename(frame, target)) {
                moved.append(target);
                ++number;
                break;
            }
            // If the target exists now, another program took the name after the check and the next
            // number is tried. Otherwise the frame is left out of the result and goes with the
            // temporary folder.
            if (!QFileInfo::exists(target))
                break; // not a name clash: the file cannot be moved
        }
    }
    return moved;
}

FrameGrabber::FrameGrabber(QObject *parent) : QObject(parent) {}

FrameGrabber::~FrameGrabber()
{
    // Disconnected before the kill, so no signal reaches an object being destroyed; the wait gives
    // ffmpeg up to two seconds to stop writing before the temporary folder is removed.
    if (_process) {
        _process->disconnect(this);
        _process->kill();
        _process->waitForFinished(2000);
    }
}

QString FrameGrabber::ffmpeg_program()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

bool FrameGrabber::running() const
{
    return _process != nullptr;
}

// Expects no run in progress, as the process and folder are replaced. When a check fails, finished
// is emitted before this returns false.
bool FrameGrabber::start(const FrameGrabChoice &choice)
{
    _choice = choice;
    _cancelled = false;
    _duration_us = -1;
    _out.clear();
    _err.clear();
    _error_line.clear();
    const QString program = ffmpeg_program();
    if (program.isEmpty()) {
        _end({}, QStringLiteral("ffmpeg was not found: install it to import frames from a video"));
        return false;
    }
    if (!QFileInfo(choice.video).isFile()) {
        _end({}, QStringLiteral("%1 is not a file").arg(QFileInfo(choice.video).fileName()));
        return false;
    }
    if (!QFileInfo(choice.folder).isDir()) {
        _end({}, QStringLiteral("The destination folder does not exist"));
        return false;
    }
    // Named after this process and noted, so the next start removes it when a kill leaves it behind.
    note_temporary_place(choice.folder);
    _temp = std::make_unique<QTemporaryDir>(frame_import_template(choice.folder));
    if (!_temp->isValid()) {
        _end({}, QStringLiteral("Cannot write into %1").arg(QDir::toNativeSeparators(choice.folder)));
        return false;
    }
    _process = new QProcess(this);
    _process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(_process, &QProcess::readyReadStandardOutput, this, &FrameGrabber::_on_output);
    connect(_process, &QProcess::readyReadStandardError, this, [this] { _on_log(_process->readAllStandardError()); });
    connect(_process, &QProcess::finished, this, &FrameGrabber::_on_finished);
    // A failed start is the one process error not followed by QProcess::finished, so it has to end
    // the run here.
    connect(_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            _end({}, QStringLiteral("ffmpeg could not be started"));
    });
    _process->start(program, frame_grab_arguments(choice, frame_pattern(_temp->path())));
    emit progress(-1);
    return true;
}

void FrameGrabber::cancel()
{
    if (!_process)
        return;
    // Set before the kill, so _on_finished reports a cancel and not an unreadable video.
    _cancelled = true;
    _process->kill();
}

void FrameGrabber::_on_log(const QByteArray &bytes)
{
    // Whole lines only; the log is read as it comes and let go, so a long run keeps no memory.
    _err += bytes;
    qsizetype line_end;
    // Text without a line break is taken as a line once it passes 4096 bytes; the cut then equals
    // the size, hence the bound on the removal below.
    while ((line_end = _err.indexOf('\n')) >= 0 || _err.size() > 4096) {
        const qsizetype cut = line_end >= 0 ? line_end : _err.size();
        const QString line = QString::fromUtf8(_err.left(cut)).trimmed();
        _err.remove(0, std::min(_err.size(), cut + 1));
        if (_duration_us < 0)
            _duration_us = log_duration_us(line);
        // Both tags are 7 characters long, which is the offset skipped below. A later error
        // replaces an earlier one.
        const qsizetype at = std::max(line.indexOf(QLatin1String("[error]")), line.indexOf(QLatin1String("[fatal]")));
        if (at >= 0)
            _error_line = line.mid(at + 7).trimmed().left(200);
    }
}

void FrameGrabber::_on_output()
{
    _out += _process->readAllStandardOutput();
    qsizetype line_end;
    // An incomplete line stays in _out until its remainder arrives.
    while ((line_end = _out.indexOf('\n')) >= 0) {
        const QByteArray line = _out.left(line_end).trimmed();
        _out.remove(0, line_end + 1);
        if (line.startsWith("out_time_us=") && _duration_us > 0) {
            bool ok = false;
            const qint64 at = line.mid(12).toLongLong(&ok);
            // With a length of 62500000, a time of 31250000 gives 500. The clamp covers times past
            // the length the log stated.
            if (ok && at >= 0)
                emit progress(int(std::clamp<qint64>(at * 1000 / _duration_us, 0, 1000)));
        }
    }
}

void FrameGrabber::_on_finished(int exit_code, QProcess::ExitStatus status)
{
    if (!_process)
        return;
    // Picks up log bytes not yet delivered; the added line break completes a last line that lacks
    // one, which may hold the error.
    _on_log(_process->readAllStandardError() + '\n');
    if (_cancelled) {
        _end({}, QStringLiteral("Cancelled"));
        return;
    }
    const QDir temp(_temp->path());
    QStringList frames;
    for (const QString &name : temp.entryList({QStringLiteral("f_*.png")}, QDir::Files, QDir::Name))
        frames.append(temp.filePath(name));
    const QString video = QFileInfo(_choice.video).fileName();
    // Frames written before a failure are not kept: they are deleted with the temporary folder.
    if (status != QProcess::NormalExit || exit_code != 0) {
        const QString reason = _error_line;
        const QStorageInfo storage(_choice.folder);
        const QString written = frame_grab_write_failure(
            reason, storage.isValid() ? storage.bytesAvailable() : -1, _choice.folder, _temp->path());
        if (!written.isEmpty()) {
            _end({}, written);
            return;
        }
        _end({}, QStringLiteral("%1 could not be read as a video%2")
                     .arg(video, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        return;
    }
    if (frames.isEmpty()) {
        _end({}, QStringLiteral("No frames could be read from %1").arg(video));
        return;
    }
    _end(move_frames_to_free_names(frames, _choice.folder, _choice.video), QString());
}

void FrameGrabber::_end(const QStringList &frames, const QString &error)
{
    if (_process) {
        // This can run inside one of the process's own signals, so the object is deleted later,
        // not at once.
        _process->disconnect(this);
        _process->deleteLater();
        _process = nullptr;
    }
    // The hidden folder goes with whatever was not moved out of it.
    _temp.reset();
    // Emitted last, so a receiver already finds running() false and can start the next run.
    emit finished(frames, error);
}
