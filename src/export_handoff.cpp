// The export part's hand-offs in the production's language: the board PDF and the subtitles from
// Dialogue. Each gathers the panels once through the window and runs its pure writer.

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QProgressBar>
#include <algorithm>

#include "board_exports.h"
#include "board_pdf.h"
#include "export_choices.h"
#include "export_naming.h"
#include "handoff_choices.h"
#include "settings_manager.h"
#include "ui_board_dialog.h"

#include "export_files.h"
#include "export_manager.h"
#include "image_export.h"
#include "subtitles.h"
#include "tolvane.h"

// Asks for a target file, then leaves the writing to _run_subtitle_export(). With no cards it
// returns silently; with cards but no cues it warns before the dialog opens, so nobody picks a
// file for nothing.
void ExportManager::_export_subtitles()
{
    Tolvane &w = self();
    if (w.cards.isEmpty())
        return;
    // These cues only decide whether there is something to export. _run_subtitle_export() builds
    // its own list after the dialog has closed, so it needs nothing but the target path.
    const QList<SubtitleCue> cues = dialogue_cues(w.board_panels(w._card_paths()), w.time_base.rate);
    if (cues.isEmpty()) {
        w.show_status(QStringLiteral("⚠  No panel has Dialogue: no subtitles to export"), Tolvane::StatusKind::Warning);
        return;
    }
    // The dialog adds ".srt" itself; the WebVTT file goes beside it under the same name.
    QFileDialog dialog(&w, QStringLiteral("Export subtitles"),
                       export_start_folder(w.last_export_dir) + QStringLiteral("/animatic.srt"),
                       QStringLiteral("SubRip subtitles (*.srt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("srt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().first();
    _run_subtitle_export(target);
}

// Writes the SRT file first and the WebVTT file second, both from one cue list. The first failed
// write ends the run, and the last export folder is saved only after both files are written.
void ExportManager::_run_subtitle_export(const QString &target)
{
    Tolvane &w = self();
    const QList<SubtitleCue> cues = dialogue_cues(w.board_panels(w._card_paths()), w.time_base.rate);
    const QList<QPair<QString, QByteArray>> files{{subtitle_path(target, QStringLiteral("srt")), srt_bytes(cues)},
                                                  {subtitle_path(target, QStringLiteral("vtt")), webvtt_bytes(cues)}};
    QStringList written;
    QStringList replaced;
    for (const auto &[file, bytes] : files) {
        QString error;
        // The file dialog asked about the SRT file alone.
        if (QFileInfo::exists(file) && file != target)
            replaced << QFileInfo(file).fileName();
        if (!write_file_atomically(file, bytes, &error)) {
            print_to_stdout(QStringLiteral("Error writing subtitles %1: %2").arg(file, error));
            w.show_status(QStringLiteral("Subtitles not written: ") + error, Tolvane::StatusKind::Warning);
            return;
        }
        written << QFileInfo(file).fileName();
    }
    w._save_last_dir(QFileInfo(target).absolutePath());
    // The two texts go in through a single arg() call, which fills %2 and %3 in one pass, so a
    // file name that itself contains "%3" is not taken for a placeholder.
    w.show_status(QStringLiteral("Subtitles of %1 panels written: %2%3")
                      .arg(cues.size())
                      .arg(written.join(QStringLiteral(", ")),
                           replaced.isEmpty() ? QString()
                                              : QStringLiteral(" (replacing the earlier %1)").arg(replaced.join(QStringLiteral(", ")))));
}

void ExportManager::_export_board_pdf()
{
    Tolvane &w = self();
    if (w.cards.isEmpty())
        return;
    ExportChoices choices = load_export_choices(w.settings_manager->config_dir);
    HandoffChoices handoff = load_handoff_choices(w.settings_manager->config_dir);
    QString folder;
    ExportScope scope;
    {
        // The block ends the dialog's life before anything is saved or rendered; what the user
        // chose is copied out of it first.
        BoardPdfDialog dialog(w.cards, handoff.board, export_folder_for(choices, QStringLiteral("pdf"), w.last_export_dir),
                              &w);
        if (dialog.exec() != QDialog::Accepted)
            return;
        handoff.board = dialog.get_template();
        folder = dialog.get_folder();
        scope = dialog.get_scope();
    }
    QString error;
    // The template is saved even when no folder was chosen, so the next dialog can start from it.
    // A failed save is only printed and does not stop the export.
    if (!save_handoff_choices(w.settings_manager->config_dir, handoff, &error))
        print_to_stdout(QStringLiteral("Error writing hand-off choices: %1").arg(error));
    if (folder.isEmpty())
        return;
    choices.last_folders.insert(QStringLiteral("pdf"), folder);
    _store_export_choices(choices);
    w._save_last_dir(folder);
    _run_board_export(folder, handoff.board, scope);
}

void ExportManager::_run_board_export(const QString &folder, const BoardTemplate &layout, const ExportScope &scope)
{
    Tolvane &w = self();
    const ExportBoard board = w.export_board();
    const QStringList paths = board_scope_paths(board, scope);
    if (paths.isEmpty()) {
        w.show_status(QStringLiteral("Nothing to export: no image matches the choice"), Tolvane::StatusKind::Warning);
        return;
    }
    const QString name = board_pdf_file_name(layout.prefix);
    const QString problem = prefix_warning_text(layout.prefix, {name});
    if (!problem.isEmpty()) {
        // Drops everything before the first space, which is the leading mark of the warning text:
        // "⚠  Bad name" becomes "Bad name". Without a space indexOf() gives -1, and mid() then
        // keeps the whole text.
        w.show_status(QStringLiteral("Export failed: ") + problem.mid(problem.indexOf(u' ')).trimmed(),
                      Tolvane::StatusKind::Warning);
        return;
    }
    const BoardPdfJob job = board_pdf_job(board, paths, layout, QDate::currentDate());
    remove_stale_temp_files(folder);
    // Both factors are held to 1..4, so a layout of 6 columns by 3 rows counts as 4 * 3 = 12
    // panels per page, and the divisor cannot be 0.
    w._start_progress(sheet_page_count(int(job.panels.size()), std::clamp(layout.cols, 1, 4) * std::clamp(layout.rows, 1, 4)));
    QCoreApplication::processEvents();
    // Called with a page index from 0, so page 0 shows as 1 on the bar. The flag is read again
    // after processEvents(), because a cancel can arrive in just that call; false tells the
    // renderer to stop.
    const auto progress = [&w](int page, int) {
        if (w._cancelled)
            return false;
        w.progress_bar->setValue(page + 1);
        QCoreApplication::processEvents();
        return !w._cancelled;
    };
    QByteArray bytes;
    // The document is gathered in memory. A cancelled run returns before _finish_pdf_export() gets
    // the bytes, the folder and the name.
    const PdfOutcome outcome = render_board_pdf(job, _export_pool(), progress, &bytes);
    w._stop_progress();
    if (outcome.cancelled) {
        w.show_status(QStringLiteral("Export cancelled"), Tolvane::StatusKind::Warning);
        return;
    }
    _finish_pdf_export(outcome, bytes, folder, name, QStringLiteral("panels"));
}
