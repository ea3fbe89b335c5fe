/*
 * Turns a parsed request into files: it reads the board, narrows it to the selected panels, checks
 * what it can up front, then makes the outputs in the order asked. The helper lambdas of
 * run_render share its local state by reference, and every return goes through finish, which
 * reports the error, sends the JSON summary and hands the exit code back. A problem found by the
 * checks ends the run before the first output is begun. Inside the loop a failure is kept in that
 * output's OutputResult and the next output still runs. The exit code is then that of the first
 * failed output, unless the run was cancelled.
 */
#include "render_command.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "external_program.h"
#include "export_files.h"
#include "export_naming.h"
#include "picture_address.h"
#include "session_keeper.h"
#include "sequence_file.h"
#include "subtitles.h"
#include "timeline_files.h"
#include "timeline_export.h"
#include "timeline_writers.h"
#include "video_export.h"

namespace {

const QString PROGRAM = QStringLiteral("tolvane-render");

QString err(int code)
{
    // strerror gives text in the locale's encoding. The same text serves for messages and for the
    // matching in write_failure_code.
    return QString::fromLocal8Bit(std::strerror(code));
}

QString clean_absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

RenderExit write_failure_code(const QString &error)
{
    // Writers report failures as text, so the code is found by looking for the system's own
    // wording inside it. "cannot write a.pdf: No space left on device" gives DiskFull, a text with
    // "Permission denied" gives OutputPlace, and anything unmatched falls through to WriteFailed.
    for (int code : {ENOSPC, EDQUOT})
        if (error.contains(err(code), Qt::CaseInsensitive))
            return RenderExit::DiskFull;
    for (int code : {EACCES, EPERM, EROFS, ENOENT, ENOTDIR, EISDIR})
        if (error.contains(err(code), Qt::CaseInsensitive))
            return RenderExit::OutputPlace;
    return RenderExit::WriteFailed;
}

namespace {

struct OutputResult
{
    // What became of one output. While it is being made only code and error are set on failure; ok
    // is derived from code once, at the end of the loop in run_render.
    RenderOutput output;
    bool ok = false;
    RenderExit code = RenderExit::Ok;
    QString error;
    QStringList files;
    int pages = 0;
    int items = 0;
    int unreadable = 0;
};

// Why an output cannot be written where it is asked for, or empty.
QString place_problem(const RenderOutput &out)
{
    const QFileInfo info(out.path);
    if (is_folder_output(out.kind)) {
        if (!info.exists())
            return QStringLiteral("the folder %1 does not exist").arg(out.path);
        if (!info.isDir())
            return QStringLiteral("%1 is not a folder").arg(out.path);
        // Making a file in a folder takes write and search permission together, hence both flags.
        // access() also reports a read-only file system, which the mode bits alone do not show.
        if (::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) != 0)
            return QStringLiteral("the folder %1 is not writable (%2)").arg(out.path, err(errno));
        return {};
    }
    // A file output is judged by its parent folder, since the file itself need not exist yet. An
    // existing folder given as the file name is caught first, or its parent would pass the tests
    // below.
    if (info.isDir())
        return QStringLiteral("%1 is a folder, not a file name").arg(out.path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(folder.filePath());
    if (!folder.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder.filePath());
    if (::access(QFile::encodeName(folder.absoluteFilePath()).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("the folder %1 is not writable (%2)").arg(folder.filePath(), err(errno));
    return {};
}

// The board limited to `paths` (for the outputs that play the whole grid).
ExportBoard sub_board(const ExportBoard &board, const QStringList &paths)
{
    // Only the grid changes; the other settings, such as the time base and the card aspect, come
    // along with the copy.
    ExportBoard sub = board;
    sub.grid = paths;
    return sub;
}

} // namespace

RenderExit run_render(const RenderRequest &request, const RenderIo &io, const std::atomic_bool &cancel)
{
    QElapsedTimer clock;
    clock.start();
    const auto say = [&io](const QString &line) {
        if (io.message)
            io.message(line);
    };
    // Progress is dropped under --quiet, whereas say() still passes errors and notes on. Both
    // accept a RenderIo without a message function.
    const auto progress_line = [&io, &request](const QString &line) {
        if (!request.quiet && io.message)
            io.message(line);
    };
    QList<OutputResult> results;
    int panel_count = 0;
    // Reads results and panel_count as they stand at the call, so a run that ends in the early
    // checks reports an empty outputs list, and 0 panels if the selection was not settled yet.
    const auto finish = [&](RenderExit code, const QString &error) {
        if (!error.isEmpty())
            say(QStringLiteral("%1: error: %2").arg(PROGRAM, error));
        if (code == RenderExit::Usage && !error.isEmpty())
            say(QStringLiteral("Try 'tolvane-render --help'."));
        if (request.json && io.summary) {
            QJsonArray outputs;
            for (const OutputResult &r : std::as_const(results)) {
                QJsonObject o{{"kind", r.output.kind}, {"path", r.output.path}, {"ok", r.ok},
                              {"files", QJsonArray::fromStringList(r.files)}};
                // Codes, errors and counts are added only when they tell something: a reader of
                // the JSON should take a missing "pages" or "unreadable" as none.
                if (!r.ok)
                    o.insert(QStringLiteral("exit_code"), int(r.code));
                if (!r.error.isEmpty())
                    o.insert(QStringLiteral("error"), r.error);
                if (r.pages > 0)
                    o.insert(QStringLiteral("pages"), r.pages);
                if (r.items > 0)
                    o.insert(QStringLiteral("panels"), r.items);
                if (r.unreadable > 0)
                    o.insert(QStringLiteral("unreadable"), r.unreadable);
                outputs.append(o);
            }
            QJsonObject top{{"board", request.board}, {"ok", code == RenderExit::Ok}, {"exit_code", int(code)},
                            {"panels", panel_count}, {"outputs", outputs},
                            {"seconds", double(clock.elapsed()) / 1000.0}};
            if (!error.isEmpty())
                top.insert(QStringLiteral("error"), error);
            io.summary(QJsonDocument(top).toJson(QJsonDocument::Indented));
        }
        return code;
    };

    // The board.
    if (!QFileInfo::exists(request.board))
        return finish(RenderExit::BadBoard, QStringLiteral("cannot read board %1: %2").arg(request.board, err(ENOENT)));
    Sequence sequence;
    QString error;
    // The isFile test comes first, so a folder or a named pipe is never opened. In that case error
    // stays empty and the message says "not a file".
    if (!QFileInfo(request.board).isFile() || !read_sequence_file(request.board, &sequence, &error))
        return finish(RenderExit::BadBoard, QStringLiteral("cannot read board %1: %2")
                                                .arg(request.board, error.isEmpty() ? QStringLiteral("not a file") : error));
    const SequenceSnapshot snapshot = snapshot_from_sequence(sequence, QFileInfo(request.board).absoluteFilePath());
    ExportBoard board = export_board_from(snapshot, 0.0);
    if (board.grid.isEmpty())
        return finish(RenderExit::BadBoard, QStringLiteral("the board %1 has no panels").arg(request.board));
    // Set before the board is copied into played below, so that both carry the same aspect.
    board.card_aspect = board_card_aspect(sequence.card_shape, board.grid);

    // The selection.
    ExportScope scope;
    QStringList chosen = board.grid;
    if (!request.shots.isEmpty() || !request.scenes.isEmpty() || !request.tag.isEmpty()) {
        const QList<BoardPanel> panels = board_panels_of(board, board.grid);
        QSet<QString> found_shots;
        QSet<QString> found_scenes;
        chosen.clear();
        // Walking the panels in board order keeps chosen in that order, whatever the order of the
        // options. A panel matched by both its shot and its tag is still added once.
        for (const BoardPanel &p : panels) {
            const bool by_shot = !p.shot.isEmpty() && request.shots.contains(p.shot);
            const bool by_scene = !p.scene.isEmpty() && request.scenes.contains(p.scene);
            const bool by_tag = !request.tag.isEmpty() && p.color.compare(request.tag, Qt::CaseInsensitive) == 0;
            if (by_shot)
                found_shots.insert(p.shot);
            if (by_scene)
                found_scenes.insert(p.scene);
            if (by_shot || by_scene || by_tag) {
                chosen << p.path;
                board.selected.insert(p.path);
            }
        }
        QStringList unknown;
        for (const QString &shot : request.shots)
            if (!found_shots.contains(shot))
                unknown << QStringLiteral("shot \"%1\"").arg(shot);
        for (const QString &scene : request.scenes)
            if (!found_scenes.contains(scene))
                unknown << QStringLiteral("scene \"%1\"").arg(scene);
        if (!unknown.isEmpty())
            return finish(RenderExit::Usage, QStringLiteral("the board has no %1").arg(unknown.join(QStringLiteral(", "))));
        // Each shot and scene asked for has matched a panel by now, or the run would have ended
        // above. An empty choice therefore means that the tag alone was given and matched nothing.
        if (chosen.isEmpty())
            return finish(RenderExit::Usage, QStringLiteral("no panel of the board has the tag %1").arg(request.tag));
        scope.kind = ExportScope::Kind::Selected;
    }
    panel_count = int(chosen.size());
    // Pages, copies and the shot list take the board together with chosen; the timeline,
    // subtitles, video and sound mix walk a grid and get played. With no selection both hold the
    // same panels.
    const ExportBoard played = scope.kind == ExportScope::Kind::All ? board : sub_board(board, chosen);

    // Everything is checked before anything is written: the pictures, ffmpeg, the outputs' places and names.
    if (!request.allow_missing) {
        QStringList missing;
        // Looks at the chosen panels alone: a missing picture outside the selection does not stop
        // the run.
        for (const QString &path : std::as_const(chosen))
            if (!picture_exists(path))
                missing << QDir::toNativeSeparators(picture_file(path));
        if (!missing.isEmpty())
            return finish(RenderExit::MissingPictures,
                          QStringLiteral("%1 picture(s) of the board are missing: %2 (--allow-missing renders them as placeholders)")
                              .arg(missing.size()).arg(file_list(missing)));
    }
    const bool video = std::any_of(request.outputs.begin(), request.outputs.end(), [](const RenderOutput &o) {
        return o.kind == QLatin1String("mp4") || o.kind == QLatin1String("gif") || o.kind == QLatin1String("wav");
    });
    if (video && ExternalProgram::find(QStringLiteral("ffmpeg")).isEmpty())
        return finish(RenderExit::NoFfmpeg, QStringLiteral("ffmpeg is not installed (not found on PATH); it writes the MP4, GIF and WAV outputs"));
    for (const RenderOutput &out : request.outputs) {
        const QString problem = place_problem(out);
        if (!problem.isEmpty())
            return finish(RenderExit::OutputPlace, QStringLiteral("cannot write --%1 %2: %3").arg(out.kind, out.path, problem));
    }
    // No output may replace the board or one of its pictures.
    {
        QHash<QString, QString> inputs;  // file identity or path → what it is
        // Device and inode recognise a file under a second name, such as a hard link, which
        // comparing paths would miss. The path serves when no identity can be had. Inputs and
        // outputs must both go through this function for their keys to match.
        const auto key_of = [](const QString &file) {
            const FileId id = file_id(file);
            return id.valid ? QStringLiteral("%1:%2").arg(id.device).arg(id.inode) : clean_absolute(file);
        };
        inputs.insert(key_of(request.board), QStringLiteral("the board itself"));
        for (const QString &path : std::as_const(board.grid))
            inputs.insert(key_of(picture_file(path)), QStringLiteral("a picture of the board"));
        for (const RenderOutput &out : request.outputs) {
            for (const QString &file : planned_files(out, request)) {
                if (!QFileInfo::exists(file))
                    continue;
                const QString what = inputs.value(key_of(file));
                if (!what.isEmpty())
                    return finish(RenderExit::Usage, QStringLiteral("--%1 %2 would replace %3").arg(out.kind, file, what));
            }
        }
    }
    // Planned once and used twice: the names checked here are the ones run_image_export gets
    // later, for each images output.
    const ImageExportPlan image_plan = plan_image_export(board, chosen, request.images_prefix);
    for (const RenderOutput &out : request.outputs) {
        QString problem;
        if (out.kind == QLatin1String("images"))
            problem = image_plan.problem;
        else if (out.kind == QLatin1String("sheets"))
            problem = prefix_warning_text(request.sheets.prefix, sheet_job_page_names(request.sheets, int(chosen.size())));
        if (!problem.isEmpty())
            return finish(RenderExit::Usage, QStringLiteral("--prefix cannot name the %1: %2").arg(out.kind, problem));
    }

    QThreadPool pool;
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    // Taken once, so that outputs made on either side of midnight carry the same date.
    const QDate today = QDate::currentDate();
    const auto page_progress = [&](const QString &name) {
        // name is captured by value because it belongs to the call of page_progress, which is over
        // when the inner function runs. Returning false asks the renderer to stop. Pages count
        // from 0, so page 0 of 3 is shown as "page 1 of 3".
        return [&, name](int page, int pages) {
            if (cancel.load())
                return false;
            progress_line(QStringLiteral("%1: %2: page %3 of %4").arg(PROGRAM, name).arg(page + 1).arg(pages));
            return true;
        };
    };
    // Writes bytes whole; false with the reason in the result.
    const auto write_whole = [](OutputResult &result, const QString &path, const QByteArray &bytes) {
        QString why;
        if (!write_file_atomically(path, bytes, &why)) {
            result.code = write_failure_code(why);
            result.error = QStringLiteral("cannot write %1: %2").arg(path, why);
            return false;
        }
        // Added only after the write succeeded, so the summary does not list a file that failed
        // here.
        result.files << path;
        return true;
    };
    const auto unreadable_check = [&request](OutputResult &result) {
        // Covers pictures that exist, and so passed the earlier check, but could not be read. The
        // output is already written at this point; it still counts as failed unless
        // --allow-missing was given.
        if (result.unreadable > 0 && !request.allow_missing) {
            result.code = RenderExit::MissingPictures;
            result.error = QStringLiteral("%1 picture(s) could not be read and are shown as placeholders")
                               .arg(result.unreadable);
        }
    };

    for (int n = 0; n < request.outputs.size(); ++n) {
        // Outputs not begun when the cancel comes get no result, so the JSON leaves them out.
        if (cancel.load())
            break;
        const RenderOutput &out = request.outputs[n];
        OutputResult result;
        result.output = out;
        result.items = panel_count;
        const QString name = QFileInfo(out.path).fileName();
        progress_line(QStringLiteral("%1: [%2/%3] %4 %5").arg(PROGRAM).arg(n + 1).arg(request.outputs.size()).arg(out.kind, out.path));
        if (out.kind == QLatin1String("pdf") || out.kind == QLatin1String("board-pdf")) {
            QByteArray bytes;
            PdfOutcome outcome;
            if (out.kind == QLatin1String("pdf"))
                outcome = render_pdf_document(board_pdf_sources(board, chosen), request.pdf,
                                              sheets_pdf_title(request.pdf.prefix), today, &pool, page_progress(name),
                                              &bytes, board.card_aspect);
            else
                outcome = render_board_pdf(board_pdf_job(board, chosen, request.board_layout, today), &pool,
                                           page_progress(name), &bytes);
            result.pages = outcome.pages;
            result.unreadable = outcome.unreadable;
            // The document is built in memory, so a cancel or an error here leaves whatever stood
            // at out.path untouched.
            if (outcome.cancelled) {
                result.code = RenderExit::Cancelled;
            } else if (!outcome.error.isEmpty()) {
                result.code = RenderExit::WriteFailed;
                result.error = QStringLiteral("cannot make %1: %2").arg(out.path, outcome.error);
            } else if (write_whole(result, out.path, bytes)) {
                unreadable_check(result);
            }
        } else if (out.kind == QLatin1String("shot-list")) {
            const QString prefix = request.shot_list_prefix.isEmpty() ? request.images_prefix : request.shot_list_prefix;
            const QStringList names = shot_list_copy_names(prefix, chosen);
            write_whole(result, out.path, shot_list_csv(board_shot_list_rows(board, chosen, names, request.sequence_numbers),
                                                        board.time_base));
        } else if (out.kind == QLatin1String("images")) {
            bool cancelled = false;
            const ImageExportOutcome outcome = run_image_export(
                image_plan, out.path, request.mapping, &pool,
                [&](int i, int total) {
                    if (cancel.load())
                        return false;
                    // A line for every 25th copy and for the last: 60 copies report 1, 26, 51 and
                    // 60.
                    if (i % 25 == 0 || i + 1 == total)
                        progress_line(QStringLiteral("%1: images: copy %2 of %3").arg(PROGRAM).arg(i + 1).arg(total));
                    return true;
                },
                &cancelled, &result.files);
            if (cancelled) {
                result.code = RenderExit::Cancelled;
            } else if (!outcome.complete()) {
                result.unreadable = outcome.skipped;
                // A failed write outranks skipped pictures. If pictures were only skipped,
                // --allow-missing makes the output Ok, and the count still goes into the summary.
                result.code = outcome.failed > 0 || outcome.summary_failed || outcome.mapping_failed
                                  ? RenderExit::WriteFailed
                                  : (request.allow_missing ? RenderExit::Ok : RenderExit::MissingPictures);
                if (result.code != RenderExit::Ok)
                    result.error = image_export_message(outcome);
            }
        } else if (out.kind == QLatin1String("sheets")) {
            // A copy for each output, since the folder comes from the output while the other
            // choices are shared.
            SheetJob job = request.sheets;
            job.folder = out.path;
            remove_stale_temp_files(job.folder);
            const SheetOutcome outcome = write_sheet_pages(board, chosen, job, &pool, page_progress(QStringLiteral("sheets")),
                                                           [&cancel] { return cancel.load(); });
            result.files = outcome.written;
            result.pages = outcome.pages;
            result.unreadable = outcome.unreadable;
            if (outcome.cancelled) {
                result.code = RenderExit::Cancelled;
            } else if (outcome.failed > 0) {
                result.code = RenderExit::WriteFailed;
                result.error = QStringLiteral("%1 of %2 sheet page(s) could not be written").arg(outcome.failed).arg(outcome.pages);
            } else {
                unreadable_check(result);
            }
        } else if (out.kind == QLatin1String("timeline")) {
            // Both the writer and its kind are used unchecked: parse_render_arguments has refused
            // suffixes without a writer and writers without a kind. A request built in another way
            // must keep to that.
            const TimelineWriter *writer = timeline_writer_for(out.path);
            int missing_sounds = 0;
            const TimelineExportJob job =
                board_timeline_job(played, *writer->kind, out.path, request.frame_size, false, &missing_sounds);
            const TimelineExportOutcome outcome = export_timeline(job, &pool, [&cancel](int, int) { return !cancel.load(); });
            result.files = outcome.written;
            if (outcome.cancelled || cancel.load()) {
                result.code = RenderExit::Cancelled;
            } else if (job.clips.isEmpty()) {
                result.code = RenderExit::WriteFailed;
                result.error = QStringLiteral("the %1 timeline could not be made").arg(writer->name);
            } else if (!outcome.ok) {
                result.code = write_failure_code(outcome.error);
                result.error = QStringLiteral("cannot write %1: %2").arg(out.path, outcome.error);
            } else if (!outcome.media.failed.isEmpty()) {
                result.unreadable = int(outcome.media.failed.size());
                unreadable_check(result);
            }
            if (missing_sounds > 0)
                say(QStringLiteral("%1: %2: %3 sound file(s) missing, left out").arg(PROGRAM, name).arg(missing_sounds));
        } else if (out.kind == QLatin1String("subtitles")) {
            const QList<SubtitleCue> cues = dialogue_cues(board_panels_of(played, played.grid), played.time_base.rate);
            if (cues.isEmpty()) {
                result.code = RenderExit::WriteFailed;
                result.error = QStringLiteral("no panel has Dialogue: no subtitles to write");
            } else if (write_whole(result, subtitle_path(out.path, QStringLiteral("srt")), srt_bytes(cues))) {
                write_whole(result, subtitle_path(out.path, QStringLiteral("vtt")), webvtt_bytes(cues));
            }
        } else if (out.kind == QLatin1String("wav") && board_present_audible_tracks(played, nullptr).isEmpty()) {
            // This branch must stand before the next one, which also takes "wav" and would start
            // the encoder with nothing to mix.
            result.code = RenderExit::WriteFailed;
            result.error = QStringLiteral("the board has no sound tracks to mix (or their files are gone)");
        } else if (out.kind == QLatin1String("mp4") || out.kind == QLatin1String("gif") || out.kind == QLatin1String("wav")) {
            int missing_sounds = 0;
            // Files that belong beside the video, filled by board_video_job. They are written only
            // after the encoding has succeeded; a sound mix leaves the list empty.
            QList<QPair<QString, QByteArray>> after;
            const VideoJob job = out.kind == QLatin1String("wav")
                                     ? board_audio_mix_job(played, out.path, &missing_sounds)
                                     : board_video_job(played, out.kind == QLatin1String("gif"), out.path,
                                                       request.frame_size, request.video, today, &missing_sounds, &after);
            int last_tenth = -1;
            const VideoOutcome outcome = encode_video(job, cancel, [&](int done, int total) {
                // Prints when another tenth is reached, not for each picture. With 250 pictures,
                // 24 gives 240 / 250 = 0 and 25 gives 1, so the line appears at 25. A total of 0
                // counts as tenth 0.
                const int tenth = total > 0 ? done * 10 / total : 0;
                if (tenth != last_tenth) {
                    last_tenth = tenth;
                    progress_line(QStringLiteral("%1: %2: picture %3 of %4").arg(PROGRAM, name).arg(done).arg(total));
                }
            });
            result.unreadable = outcome.unreadable;
            if (outcome.cancelled || cancel.load()) {
                result.code = RenderExit::Cancelled;
            } else if (!outcome.ok) {
                // Looked up again, because ffmpeg may have gone since the check at the start.
                result.code = ExternalProgram::find(QStringLiteral("ffmpeg")).isEmpty() ? RenderExit::NoFfmpeg
                                                                                     : write_failure_code(outcome.error);
                // The output's folder passed place_problem before the loop, so a "not found" or
                // "permission denied" in the encoder's text is not put down to the place.
                if (result.code == RenderExit::OutputPlace)
                    result.code = RenderExit::WriteFailed;
                result.error = QStringLiteral("cannot write %1: %2").arg(out.path, outcome.error);
            } else {
                result.files << out.path;
                for (const auto &[file, bytes] : std::as_const(after))
                    if (!write_whole(result, file, bytes))
                        break;
                // unreadable_check would overwrite the code and error of a failed write_whole, so
                // it runs only when there is none.
                if (result.error.isEmpty())
                    unreadable_check(result);
            }
            if (missing_sounds > 0)
                say(QStringLiteral("%1: %2: %3 sound file(s) missing, left out").arg(PROGRAM, name).arg(missing_sounds));
        }
        // Some outputs, such as the shot list, do not look at cancel themselves. If it was set
        // meanwhile they count as cancelled too, though their files stay listed.
        if (cancel.load() && result.code == RenderExit::Ok)
            result.code = RenderExit::Cancelled;
        result.ok = result.code == RenderExit::Ok;
        if (!result.error.isEmpty())
            say(QStringLiteral("%1: error: %2").arg(PROGRAM, result.error));
        else if (result.ok)
            progress_line(QStringLiteral("%1: wrote %2").arg(PROGRAM, result.files.size() == 1 ? result.files.first()
                                                                                                 : QStringLiteral("%1 files in %2").arg(result.files.size()).arg(out.path)));
        results << result;
    }
    if (cancel.load())
        return finish(RenderExit::Cancelled, QStringLiteral("interrupted; the outputs not finished were not written"));
    // The error was already printed when its output ended, so finish gets an empty text; the JSON
    // has it in that output's object.
    for (const OutputResult &r : std::as_const(results))
        if (!r.ok)
            return finish(r.code, QString());
    return finish(RenderExit::Ok, QString());
}
