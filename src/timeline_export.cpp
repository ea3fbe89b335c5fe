/*
 * Runs a timeline export in a fixed order: measure the sounds, write the pictures' media, build
 * the documents, write them, then remove stale parts. Each stage feeds the next, since the sound
 * lengths and media names must be known before timeline_documents can build the bytes.
 * timeline_export_paths goes through that same builder, so the dialog's list and the export share
 * one source of names. What happened is gathered in one outcome, which timeline_export_message
 * turns into text.
 */
#include "timeline_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <chrono>

#include "export_decode.h"
#include "export_files.h"
#include "external_program.h"
#include "timeline_fcpxml.h"
#include "timeline_otio.h"
#include "timeline_xmeml.h"
#include "video_export.h"

qint64 sound_file_ms(const QString &path)
{
    const QString ffprobe = ExternalProgram::find(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty() || !QFileInfo(path).isFile())
        return -1;
    QProcess probe;
    // Error text stays out of standard output, which is parsed as a bare number below.
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    // The output is asked for without section wrapper or key, leaving just the seconds. The
    // "file:" prefix makes ffprobe take the path as a local file even when it holds a colon or
    // starts with a dash.
    probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                          QStringLiteral("format=duration"), QStringLiteral("-of"),
                          QStringLiteral("default=nw=1:nk=1"), QStringLiteral("file:") + path});
    if (!probe.waitForStarted(10000))
        return -1;
    probe.closeWriteChannel();
    if (!probe.waitForFinished(10000)) {
        // The process is ended and waited for here, so that the QProcess is not destroyed while
        // its program still runs.
        probe.kill();
        probe.waitForFinished(1000);
        return -1;
    }
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return -1;
    bool ok = false;
    const double seconds = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble(&ok);
    // Text that is no number, such as "N/A", leaves ok false and gives -1. Otherwise seconds are
    // rounded to the nearest millisecond: 12.3456 gives 12346.
    return ok && seconds >= 0 ? qint64(seconds * 1000.0 + 0.5) : -1;
}

namespace {

// Builds every file of the job in memory as pairs of path and bytes, without writing. Only the EDL
// branch uses lengths; the other kinds give a single document and return from the switch.
QList<QPair<QString, QByteArray>> timeline_documents(const TimelineExportJob &job, const QList<qint64> &lengths)
{
    switch (job.kind) {
    case TimelineKind::Mlt:
        return {{job.target, mlt_xml(job.clips, job.base.rate,
                                     video_frame_size(job.frame, job.clips.isEmpty() ? QString() : job.clips.first().path),
                                     job.audio)}};
    case TimelineKind::Xmeml:
        return {{job.target, xmeml_document(job.editorial)}};
    case TimelineKind::Fcpxml:
        return {{job.target, fcpxml_document(job.editorial)}};
    case TimelineKind::Otio:
        return {{job.target, otio_document(job.editorial)}};
    case TimelineKind::Edl:
        break;
    }
    QList<QPair<QString, QByteArray>> files = edl_export_files(job.clips, job.base, job.target, job.audio, lengths);
    // The markers go into the lists of the pictures (the parts), not into the further tracks' lists.
    if (!job.markers.isEmpty())
        for (int k = 0; k < files.size() && files[k].first == edl_part_path(job.target, k + 1); ++k)
            files[k].second = edl_with_markers(files[k].second, job.markers, job.base);
    return files;
}

} // namespace

QStringList timeline_export_paths(const TimelineExportJob &job)
{
    QStringList paths;
    // The documents are built in full, with no sound lengths, and only their paths are kept.
    for (const auto &[path, bytes] : timeline_documents(job, {}))
        paths << path;
    return paths;
}

// The job is taken by value because the media names are filled into its clips; the caller's copy
// stays as it was.
TimelineExportOutcome export_timeline(TimelineExportJob job, QThreadPool *pool,
                                      const std::function<bool(int, int)> &progress)
{
    TimelineExportOutcome outcome;
    // The sound files' lengths keep an edit decision list's source times inside the files.
    QList<qint64> lengths;
    if (job.kind == TimelineKind::Edl) {
        std::vector<std::future<qint64>> probes;
        for (const AudioTrack &track : std::as_const(job.audio)) {
            const QString path = track.path;
            // All probes are queued before the first is waited for, so they can run side by side.
            // Results are collected in queue order, which keeps lengths[i] matched to
            // job.audio[i].
            probes.push_back(run_on_pool<qint64>(pool, [path] { return sound_file_ms(path); }));
        }
        for (std::future<qint64> &probe : probes) {
            while (probe.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                if (progress && !progress(0, 1)) {
                    for (std::future<qint64> &p : probes)
                        p.wait();
                    outcome.cancelled = true;
                    return outcome;
                }
            }
            lengths << probe.get();
        }
    }
    QStringList addresses;
    for (const TimelineClip &clip : std::as_const(job.clips))
        addresses << clip.path;
    outcome.media = write_timeline_media(addresses, timeline_media_folder(job.target), pool, progress);
    if (outcome.media.cancelled) {
        outcome.cancelled = true;
        return outcome;
    }
    if (!outcome.media.error.isEmpty()) {
        outcome.error = outcome.media.error;
        return outcome;
    }
    // Both clip lists need their media names before timeline_documents runs, as the documents are
    // built from them.
    for (TimelineClip &clip : job.clips)
        clip.file = timeline_file_for(clip.path, outcome.media);
    for (EditorialClip &clip : job.editorial.clips)
        clip.media = timeline_file_for(clip.path, outcome.media);
    const QList<QPair<QString, QByteArray>> documents = timeline_documents(job, lengths);
    for (const auto &[file, bytes] : documents) {
        // Has to be asked before the write, after which the file exists in either case.
        const bool existed = QFileInfo::exists(file);
        QString error;
        if (!write_file_atomically(file, bytes, &error)) {
            // Documents written before the failing one stay on disk and remain listed in
            // outcome.written, while ok stays false.
            outcome.error = QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), error);
            return outcome;
        }
        outcome.written << file;
        if (existed)
            outcome.replaced << file;
    }
    // An earlier export in more parts would leave its last parts beside the new ones, read as one list.
    if (job.kind == TimelineKind::Edl) {
        // Counts the leading documents that are parts. With two parts and one track list the count
        // stops at 2. The removal comes after every write has succeeded, so a failed export takes
        // no earlier file away.
        int parts = 0;
        while (parts < documents.size() && documents[parts].first == edl_part_path(job.target, parts + 1))
            ++parts;
        for (const QString &stale : stale_edl_parts(job.target, parts))
            if (QFile::remove(stale))
                outcome.removed << stale;
    }
    outcome.ok = true;
    return outcome;
}

QString timeline_export_message(const TimelineExportOutcome &outcome)
{
    QStringList names;
    for (const QString &file : outcome.written)
        names << QFileInfo(file).fileName();
    // Up to three names are listed in full; five files read as "5 files: first … last". The two
    // names go in through one arg call, so a percent sign and digit within the first is not taken
    // for a placeholder.
    QString message = names.size() > 3 ? QStringLiteral("Timeline exported in %1 files: %2 … %3")
                                             .arg(names.size())
                                             .arg(names.first(), names.last())
                                       : QStringLiteral("Timeline exported: %1").arg(names.join(QStringLiteral(", ")));
    const TimelineMediaOutcome &media = outcome.media;
    if (media.written + media.reused > 0)
        message += QStringLiteral(" (%1 pictures as PNG in %2%3)")
                       .arg(media.written + media.reused)
                       .arg(QFileInfo(media.files.cbegin().value()).dir().dirName())
                       .arg(media.reused > 0 ? QStringLiteral(", %1 kept from before").arg(media.reused) : QString());
    // The count covers all failed pictures, but at most the first three are named, to keep the
    // line short.
    if (!media.failed.isEmpty())
        message += QStringLiteral("; ⚠ %1 unreadable pictures named as they are: %2")
                       .arg(media.failed.size())
                       .arg(media.failed.mid(0, 3).join(QStringLiteral(", ")));
    if (!outcome.replaced.isEmpty())
        message += QStringLiteral("; replaced %1 earlier files").arg(outcome.replaced.size());
    if (!outcome.removed.isEmpty())
        message += QStringLiteral("; took away %1 part files of an earlier export").arg(outcome.removed.size());
    return message;
}
