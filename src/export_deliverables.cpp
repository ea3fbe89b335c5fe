// The export part's PDF and shot list entries: each opens its dialog, stores the choices in their own
// file and runs its module on a copy of the sequence.

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>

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
    return warning.mid(warning.indexOf(u' ')).trimmed();
}

// The shot list's rows for `paths` (in the scope's order) with their copies' `names`: each panel's
// timing is its place in the whole sequence's video; numbers count from 1 or are the sequence's own.
QList<ShotListRow> shot_list_rows(const Tolvane &w, const QStringList &paths, const QStringList &names,
                                  bool sequence_numbers)
{
    const QStringList all = w._card_paths();
    const QList<BoardPanel> panels = w.board_panels(all);
    const QList<qint64> cuts = panel_cut_frames(panels, w.time_base.rate);
    QHash<QString, int> place;
    for (int k = 0; k < all.size(); ++k)
        place.insert(all[k], k);
    QList<ShotListRow> rows;
    for (int i = 0; i < paths.size(); ++i) {
        const int k = place.value(paths[i], -1);
        BoardPanel p = k >= 0 ? panels[k] : w.board_panels({paths[i]}).value(0);
        ShotListRow row{sequence_numbers && p.number > 0 ? p.number : i + 1, names[i],
                        QDir::toNativeSeparators(paths[i]), p.color, p.note.trimmed()};
        row.scene = p.scene;
        row.shot = p.shot;
        row.panel_in_shot = p.panel_in_shot;
        row.start_frame = k >= 0 ? cuts[k] : 0;
        row.frames = k >= 0 ? int(cuts[k + 1] - cuts[k]) : duration_frames(p.duration_ms, w.time_base.rate);
        row.color_name = p.color_name;
        row.fields = p.fields;
        rows << row;
    }
    return rows;
}

} // namespace

void ExportManager::_export_pdf()
{
    Tolvane &w = self();
    if (w.cards.isEmpty())
        return;
    ExportChoices choices = load_export_choices(w.settings_manager->config_dir);
    QString folder;
    ExportScope scope;
    {
        PdfExportDialog dialog(w.cards, choices.pdf, export_folder_for(choices, QStringLiteral("pdf"), w.last_export_dir), &w);
        if (dialog.exec() != QDialog::Accepted)
            return;
        choices.pdf = dialog.get_choices();
        folder = dialog.get_folder();
        scope = dialog.get_scope();
    }
    if (!folder.isEmpty())
        choices.last_folders.insert(QStringLiteral("pdf"), folder);
    _store_export_choices(choices);
    if (folder.isEmpty())
        return;
    w._save_last_dir(folder);
    _run_pdf_export(folder, choices.pdf, scope);
}

void ExportManager::_run_pdf_export(const QString &folder, const PdfChoices &choices, const ExportScope &scope)
{
    Tolvane &w = self();
    QVector<PdfSource> sources;
    for (const QString &path : scope_paths(_scope_images(), scope))
        sources << PdfSource{path, w.custom_notes.value(path), w.temp_colors.value(path)};
    if (sources.isEmpty()) {
        w.show_status(QStringLiteral("Nothing to export: no image matches the choice"), Tolvane::StatusKind::Warning);
        return;
    }
    const QString name = pdf_file_name(choices.prefix, choices.mode);
    const QString problem = prefix_warning_text(choices.prefix, {name});
    if (!problem.isEmpty()) {
        w.show_status(QStringLiteral("Export failed: ") + failure_reason(problem), Tolvane::StatusKind::Warning);
        return;
    }
    remove_stale_temp_files(folder);
    const int per_page = choices.mode == QLatin1String("list") ? choices.list_per_page : choices.grid_per_page;
    w._start_progress(sheet_page_count(int(sources.size()), std::max(1, per_page)));
    QCoreApplication::processEvents();
    const auto progress = [&w](int page, int) {
        if (w._cancelled)
            return false;
        w.progress_bar->setValue(page + 1);
        QCoreApplication::processEvents();
        return !w._cancelled;
    };
    const QString title = choices.prefix.trimmed().isEmpty() ? QStringLiteral("Tolvane") : choices.prefix.trimmed();
    QByteArray bytes;
    const PdfOutcome outcome =
        render_pdf_document(sources, choices, title, QDate::currentDate(), _export_pool(), progress, &bytes, w.card_aspect);
    w._stop_progress();
    if (outcome.cancelled) {
        w.show_status(QStringLiteral("Export cancelled"), Tolvane::StatusKind::Warning);
        return;
    }
    _finish_pdf_export(outcome, bytes, folder, name, QStringLiteral("images"));
}

void ExportManager::_export_shot_list()
{
    Tolvane &w = self();
    if (w.cards.isEmpty())
        return;
    ExportChoices choices = load_export_choices(w.settings_manager->config_dir);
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

void ExportManager::_run_shot_list_export(const QString &folder, const QString &prefix, const ExportScope &scope,
                                          bool sequence_numbers)
{
    Tolvane &w = self();
    const QStringList paths = scope_paths(_scope_images(), scope);
    if (paths.isEmpty()) {
        w.show_status(QStringLiteral("Nothing to export: no image matches the choice"), Tolvane::StatusKind::Warning);
        return;
    }
    QStringList source_names;
    for (const QString &path : paths)
        source_names << export_source_name(path);
    const QStringList names = export_file_names(prefix, source_names);
    const QString name = shot_list_file_name(prefix);
    const QString problem = prefix_warning_text(prefix, names + QStringList{name});
    if (!problem.isEmpty()) {
        w.show_status(QStringLiteral("Export failed: ") + failure_reason(problem), Tolvane::StatusKind::Warning);
        return;
    }
    const QList<ShotListRow> rows = shot_list_rows(w, paths, names, sequence_numbers);
    // What a killed export left in the folder goes first, as with the other exports.
    remove_stale_temp_files(folder);
    const QString path = QDir(folder).filePath(name);
    QString error;
    if (write_file_atomically(path, shot_list_csv(rows, w.time_base), &error)) {
        w.show_status(QStringLiteral("Shot list of %1 images written: %2").arg(rows.size()).arg(name));
        return;
    }
    print_to_stdout(QStringLiteral("Error writing shot list %1: %2").arg(path, error));
    w.show_status(QStringLiteral("Shot list not written: ") + error, Tolvane::StatusKind::Warning);
}

void ExportManager::_finish_pdf_export(const PdfOutcome &outcome, const QByteArray &bytes, const QString &folder,
                                       const QString &name, const QString &noun)
{
    Tolvane &w = self();
    const QString path = QDir(folder).filePath(name);
    QString error = outcome.error;
    if (error.isEmpty() && write_file_atomically(path, bytes, &error)) {
        // In one pass, so a "%" in the file name is never taken for a place of the message.
        QString message = QStringLiteral("Exported %1 %2 in %3 (%4 page(s))")
                              .arg(QString::number(outcome.images), noun, name, QString::number(outcome.pages));
        if (outcome.unreadable > 0)
            message += QStringLiteral(" — %1 unreadable").arg(outcome.unreadable);
        w.show_status(message, outcome.unreadable > 0 ? Tolvane::StatusKind::Warning : Tolvane::StatusKind::Done);
        return;
    }
    print_to_stdout(QStringLiteral("Error writing PDF %1: %2").arg(path, error));
    w.show_status(QStringLiteral("PDF not written: ") + error, Tolvane::StatusKind::Warning);
}
