// The export part's PDF and shot list entries: each opens its dialog, stores the choices in their own
// file and runs its module on a copy of the sequence.

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>

#include "board_exports.h"
#include "export_choices.h"
#include "export_files.h"
#include "export_manager.h"
#include "export_naming.h"
#include "image_export.h"
#include "pdf_export.h"
#include "picture_address.h"
#include "settings_manager.h"
#include "sheet_layout.h"
#include "shot_list.h"
#include "subtitles.h"
#include "durations.h"
#include "handoff_choices.h"
#include "tolvane.h"
#include "ui_export_dialogs.h"

namespace {

// The first words of a prefix warning, as the status line's reason.
QString failure_reason(const QString &warning)
{
    // Drops everything up to the first space, so only what follows the first word is shown.
    // Without a space indexOf gives -1 and mid returns the whole text.
    return warning.mid(warning.indexOf(u' ')).trimmed();
}

} // namespace

// Asks for the choices, stores them, then hands over to _run_pdf_export. A rejected dialog returns
// before anything is stored.
void ExportManager::_export_pdf()
{
    Tolvane &w = self();
    if (w.cards.isEmpty())
        return;
    // Read from the file on each call, and the whole struct is written back below, so the choices
    // of the other exports are carried through unchanged.
    ExportChoices choices = load_export_choices(w.settings_manager->config_dir);
    QString folder;
    ExportScope scope;
    {
        // The block ends the dialog's life before the export starts; what is needed later is
        // copied out into the variables above.
        PdfExportDialog dialog(w.cards, choices.pdf, export_folder_for(choices, QStringLiteral("pdf"), w.last_export_dir), &w);
        if (dialog.exec() != QDialog::Accepted)
            return;
        choices.pdf = dialog.get_choices();
        folder = dialog.get_folder();
        scope = dialog.get_scope();
    }
    // An empty folder must not replace the remembered one. The other choices are still stored in
    // that case, but no export runs.
    if (!folder.isEmpty())
        choices.last_folders.insert(QStringLiteral("pdf"), folder);
    _store_export_choices(choices);
    if (folder.isEmpty())
        return;
    w._save_last_dir(folder);
    _run_pdf_export(folder, choices.pdf, scope);
}

// Goes from the scope to sources, checks the name, renders the pages into memory and leaves the
// writing to _finish_pdf_export. An empty selection or a refused name returns before the folder is
// touched or the progress display starts.
void ExportManager::_run_pdf_export(const QString &folder, const PdfChoices &choices, const ExportScope &scope)
{
    Tolvane &w = self();
    const ExportBoard board = w.export_board();
    const QVector<PdfSource> sources = board_pdf_sources(board, board_scope_paths(board, scope));
    if (sources.isEmpty()) {
        w.show_status(QStringLiteral("Nothing to export: no image matches the choice"), Tolvane::StatusKind::Warning);
        return;
    }
    const QString name = pdf_file_name(choices.prefix, choices.mode);
    // An empty text means the prefix and the file name built from it are accepted.
    const QString problem = prefix_warning_text(choices.prefix, {name});
    if (!problem.isEmpty()) {
        w.show_status(QStringLiteral("Export failed: ") + failure_reason(problem), Tolvane::StatusKind::Warning);
        return;
    }
    // Takes away only temporary files whose process has ended, so another running program's
    // unfinished export in the same folder is left alone.
    remove_stale_temp_files(folder);
    // Every mode other than "list" is counted as a grid. The count only sizes the progress bar,
    // and a value below 1 goes in as 1.
    const int per_page = choices.mode == QLatin1String("list") ? choices.list_per_page : choices.grid_per_page;
    w._start_progress(sheet_page_count(int(sources.size()), std::max(1, per_page)));
    // Lets the progress display appear before rendering occupies this thread.
    QCoreApplication::processEvents();
    // Returning false asks the renderer to stop. The flag is read again after processEvents
    // because a cancel click is delivered there, and without that second look it would go
    // unnoticed until the next page. Page 0 sets the bar to 1.
    const auto progress = [&w](int page, int) {
        if (w._cancelled)
            return false;
        w.progress_bar->setValue(page + 1);
        QCoreApplication::processEvents();
        return !w._cancelled;
    };
    const QString title = sheets_pdf_title(choices.prefix);
    // The document is collected here rather than in the folder, so a cancelled export leaves an
    // earlier PDF of the same name as it was.
    QByteArray bytes;
    const PdfOutcome outcome =
        render_pdf_document(sources, choices, title, QDate::currentDate(), _export_pool(), progress, &bytes, w.card_aspect);
    // Comes before the outcome is looked at, so the progress display ends on cancel and failure as
    // well as on success.
    w._stop_progress();
    if (outcome.cancelled) {
        w.show_status(QStringLiteral("Export cancelled"), Tolvane::StatusKind::Warning);
        return;
    }
    _finish_pdf_export(outcome, bytes, folder, name, QStringLiteral("images"));
}

// Follows the same course as _export_pdf, with a second set of choices, the handoff ones, loaded
// and saved beside the export choices.
void ExportManager::_export_shot_list()
{
    Tolvane &w = self();
    if (w.cards.isEmpty())
        return;
    ExportChoices choices = load_export_choices(w.settings_manager->config_dir);
    // Until a shot list prefix has been stored, the dialog starts with the image export's prefix.
    // The accepted prefix is stored below, and from then on a non-empty one takes precedence.
    const QString initial = choices.shot_list_prefix.isEmpty() ? w.saved_export_prefix : choices.shot_list_prefix;
    QString folder;
    QString prefix;
    ExportScope scope;
    HandoffChoices handoff = load_handoff_choices(w.settings_manager->config_dir);
    {
        ShotListDialog dialog(w.cards, initial, export_folder_for(choices, QStringLiteral("shot_list"), w.last_export_dir),
                              &w);
        if (dialog.sequence_numbers_cb)
            dialog.sequence_numbers_cb->setChecked(handoff.shot_list_sequence_numbers);
        if (dialog.exec() != QDialog::Accepted)
            return;
        prefix = dialog.get_prefix();
        folder = dialog.get_folder();
        scope = dialog.get_scope();
        handoff.shot_list_sequence_numbers = dialog.sequence_numbers_cb->isChecked();
    }
    // Saved before the folder is checked, so the sequence number setting is kept even when no
    // export follows.
    save_handoff_choices(w.settings_manager->config_dir, handoff);
    choices.shot_list_prefix = prefix;
    if (!folder.isEmpty())
        choices.last_folders.insert(QStringLiteral("shot_list"), folder);
    _store_export_choices(choices);
    if (folder.isEmpty())
        return;
    w._save_last_dir(folder);
    _run_shot_list_export(folder, prefix, scope, handoff.shot_list_sequence_numbers);
}

// Builds the rows and writes one CSV file. It copies no images: the copy names serve the prefix
// check and the rows.
void ExportManager::_run_shot_list_export(const QString &folder, const QString &prefix, const ExportScope &scope,
                                          bool sequence_numbers)
{
    Tolvane &w = self();
    const ExportBoard board = w.export_board();
    const QStringList paths = board_scope_paths(board, scope);
    if (paths.isEmpty()) {
        w.show_status(QStringLiteral("Nothing to export: no image matches the choice"), Tolvane::StatusKind::Warning);
        return;
    }
    const QStringList names = shot_list_copy_names(prefix, paths);
    const QString name = shot_list_file_name(prefix);
    // The CSV's own name is checked together with the image names, so a problem with any of them
    // stops the export before the folder is touched.
    const QString problem = prefix_warning_text(prefix, names + QStringList{name});
    if (!problem.isEmpty()) {
        w.show_status(QStringLiteral("Export failed: ") + failure_reason(problem), Tolvane::StatusKind::Warning);
        return;
    }
    const QList<ShotListRow> rows = board_shot_list_rows(board, paths, names, sequence_numbers);
    // What a killed export left in the folder goes first, as with the other exports.
    remove_stale_temp_files(folder);
    const QString path = QDir(folder).filePath(name);
    QString error;
    // The write replaces an earlier list only once the new one is complete; on failure the old
    // file stays and error holds the reason.
    if (write_file_atomically(path, shot_list_csv(rows, w.time_base), &error)) {
        w.show_status(QStringLiteral("Shot list of %1 images written: %2").arg(rows.size()).arg(name));
        return;
    }
    print_to_stdout(QStringLiteral("Error writing shot list %1: %2").arg(path, error));
    w.show_status(QStringLiteral("Shot list not written: ") + error, Tolvane::StatusKind::Warning);
}

// Writes the rendered bytes and reports the result. The noun is the caller's word for what was
// exported, so the message can serve other kinds of PDF.
void ExportManager::_finish_pdf_export(const PdfOutcome &outcome, const QByteArray &bytes, const QString &folder,
                                       const QString &name, const QString &noun)
{
    Tolvane &w = self();
    const QString path = QDir(folder).filePath(name);
    QString error = outcome.error;
    // A rendering error skips the write and shares the failure report below with a write error;
    // either way error holds the reason.
    if (error.isEmpty() && write_file_atomically(path, bytes, &error)) {
        // In one pass, so a "%" in the file name is never taken for a place of the message.
        QString message = QStringLiteral("Exported %1 %2 in %3 (%4 page(s))")
                              .arg(QString::number(outcome.images), noun, name, QString::number(outcome.pages));
        if (outcome.unreadable > 0)
            message += QStringLiteral(" — %1 unreadable").arg(outcome.unreadable);
        // Unreadable images do not stop the PDF from being written, but they turn the status into
        // a warning: 2 of them add "— 2 unreadable".
        w.show_status(message, outcome.unreadable > 0 ? Tolvane::StatusKind::Warning : Tolvane::StatusKind::Done);
        return;
    }
    // The full path goes to standard output only; the status line gives just the reason.
    print_to_stdout(QStringLiteral("Error writing PDF %1: %2").arg(path, error));
    w.show_status(QStringLiteral("PDF not written: ") + error, Tolvane::StatusKind::Warning);
}
