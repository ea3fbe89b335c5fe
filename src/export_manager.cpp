#include "export_manager.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <vector>

#include "board_exports.h"
#include "constants.h"
#include "export_choices.h"
#include "durations.h"
#include "export_decode.h"
#include "export_files.h"
#include "export_naming.h"
#include "panel_naming.h"
#include "image_export.h"
#include "picture_address.h"
#include "settings_manager.h"
#include "sheet_layout.h"
#include "sheet_painter.h"
#include "summary_file.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_styles.h"

namespace {

// QObject::sender() is protected; the export part is not a QObject itself, so it reads the sender of the
// window's running slot through this accessor.
struct SenderAccess : QObject
{
    static QObject *of(QObject *receiver) { return (receiver->*(&SenderAccess::sender))(); }
};

QStringList paths_of(const QList<ThumbnailCard *> &cards)
{
    QStringList paths;
    paths.reserve(cards.size());
    for (const ThumbnailCard *card : cards)
        paths << card->path;
    return paths;
}

} // namespace

Tolvane &ExportManager::self()
{
    return static_cast<Tolvane &>(*this);
}

void ExportManager::_store_export_choices(const ExportChoices &choices)
{
    QString error;
    if (!save_export_choices(self().settings_manager->config_dir, choices, &error))
        print_to_stdout(QStringLiteral("Error saving export choices: ") + error);
}

QList<ScopeImage> ExportManager::_scope_images()
{
    Tolvane &w = self();
    QList<ScopeImage> images;
    images.reserve(w.cards.size());
    for (const ThumbnailCard *card : std::as_const(w.cards))
        images << ScopeImage{card->path, card->_selected, w.temp_colors.value(card->path)};
    return images;
}

QThreadPool *ExportManager::_export_pool()
{
    if (!_pool) {
        _pool = new QThreadPool(&self());
        _pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    }
    return _pool;
}

// --- summary import ----------------------------------------------------------------------------------

void ExportManager::import_notes_from_summary(const QString &summary_file_path)
{
    Tolvane &w = self();
    const auto fail = [&w](const QString &error) {
        print_to_stdout(QStringLiteral("Import Error: ") + error);
        w.show_status(QStringLiteral("Import failed"), Tolvane::StatusKind::Warning);
    };
    if (!QFileInfo::exists(summary_file_path)) {
        w.show_status(QStringLiteral("File not found!"), Tolvane::StatusKind::Warning);
        return;
    }
    if (!QFileInfo(summary_file_path).isFile()) {
        fail(QStringLiteral("%1 is not a regular file").arg(summary_file_path));
        return;
    }
    QFile file(summary_file_path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fail(file.errorString());
        return;
    }
    file.close();
    QString text;
    QString error;
    if (!decode_utf8_strict(bytes, &text, &error)) {
        fail(error);
        return;
    }
    text = normalize_line_ends(std::move(text));
    if (!is_summary_text(text))
        return;

    try {
        const SummaryData data = parse_summary_text(text);
        text.clear();
        // Events run between cards while progress shows, so cards may go meanwhile: hold them weakly.
        QList<QPointer<ThumbnailCard>> cards;
        cards.reserve(w.cards.size());
        for (ThumbnailCard *card : std::as_const(w.cards))
            cards << card;
        const bool progress = cards.size() > 20;
        if (progress)
            w._start_progress(int(cards.size()));
        int notes = 0;
        int colors = 0;
        int durations = 0;
        for (int p = 0; p < cards.size(); ++p) {
            ThumbnailCard *card = cards[p];
            if (card) {
                const QString path = card->path;
                const QString key = picture_name(path);
                const auto note = data.notes.constFind(key);
                if (note != data.notes.constEnd()) {
                    w.custom_notes.insert(path, *note);
                    card->set_note_text(*note);
                    ++notes;
                }
                const auto color = data.colors.constFind(key);
                if (color != data.colors.constEnd()) {
                    w.temp_colors.insert(path, *color);
                    card->set_color(*color);
                    ++colors;
                }
                const auto duration = data.durations.constFind(key);
                if (duration != data.durations.constEnd()) {
                    if (*duration == DEFAULT_DURATION_MS)
                        w.durations_ms.remove(path);
                    else
                        w.durations_ms.insert(path, *duration);
                    ++durations;
                }
            }
            if (progress) {
                w.progress_bar->setValue(p + 1);
                QCoreApplication::processEvents();
            }
        }
        if (progress)
            w._stop_progress();
        if (durations > 0)
            emit w.durations_changed();
        if (notes == 0 && colors == 0 && durations == 0) {
            w.show_status(QStringLiteral("No matching images found"), Tolvane::StatusKind::Warning);
        } else {
            QString message = QStringLiteral("Imported: %1 notes, %2 colors").arg(notes).arg(colors);
            if (durations > 0)
                message += QStringLiteral(", %1 durations").arg(durations);
            w.show_status(message);
            w._rebuild_flow_completely();
        }
    } catch (const std::exception &e) {
        w._stop_progress();
        fail(QString::fromLocal8Bit(e.what()));
    }
}

// --- export menu and folder row ----------------------------------------------------------------------

void ExportManager::_show_export_menu(QWidget *button)
{
    Tolvane &w = self();
    QWidget *anchor = button ? button : qobject_cast<QWidget *>(SenderAccess::of(&w));
    if (!anchor)
        return;
    auto *menu = new QMenu(&w);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(MENU_STYLE);
    // Queued: an entry's dialog runs its own event loop, in which the closed menu deletes itself; run from
    // inside the menu's key or mouse handler, the menu's code would go on in freed memory afterwards.
    const auto entry = [menu, &w](const QString &text, auto slot) {
        QObject::connect(menu->addAction(text), &QAction::triggered, &w, slot, Qt::QueuedConnection);
    };
    entry(QStringLiteral("🖼 Export images…"), [this] { _export_images(); });
    entry(QStringLiteral("📄 Export contact sheet…"), [this] { _export_contact_sheet(); });
    menu->addSeparator();
    entry(QStringLiteral("📂 Open last export folder"), [this] { self()._open_folder(self().last_export_dir); });
    menu->addSeparator();
    entry(QStringLiteral("📑 Export PDF…"), [this] { _export_pdf(); });
    entry(QStringLiteral("📋 Export shot list (CSV)…"), [this] { _export_shot_list(); });
    menu->addSeparator();
    entry(QStringLiteral("🎬 Export video…"), [this] { self()._export_animatic(0); });
    entry(QStringLiteral("🎞 Export timeline…"), [this] { self()._export_animatic(2); });
    entry(QStringLiteral("🔊 Export audio mix (WAV)…"), [this] { self()._export_audio_mix(); });
    menu->addSeparator();
    entry(QStringLiteral("🗂 Export board PDF…"), [this] { _export_board_pdf(); });
    entry(QStringLiteral("💬 Export subtitles (SRT, WebVTT)…"), [this] { _export_subtitles(); });
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

ExportManager::FolderRow ExportManager::_make_folder_row(QDialog *dialog, const QString &initial_dir)
{
    FolderRow row;
    row.layout = new QHBoxLayout;
    row.layout->setSpacing(6);
    row.edit = new QLineEdit(initial_dir);
    row.edit->setPlaceholderText(QStringLiteral("Choose export folder…"));
    row.edit->setStyleSheet(ui_styles::STYLE_INPUT);
    row.layout->addWidget(row.edit, 1);
    row.button = new QPushButton(QStringLiteral("Choose Folder"));
    row.button->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    row.button->setCursor(Qt::PointingHandCursor);
    row.layout->addWidget(row.button);
    QLineEdit *edit = row.edit;
    QObject::connect(row.button, &QPushButton::clicked, row.edit, [dialog, edit] {
        const QString chosen =
            QFileDialog::getExistingDirectory(dialog, QStringLiteral("Select Export Folder"), edit->text());
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    return row;
}

// --- image export ------------------------------------------------------------------------------------

void ExportManager::_export_images()
{
    Tolvane &w = self();
    if (w.cards.isEmpty())
        return;
    const bool mapping = w.settings_manager->get(QStringLiteral("export_mapping_enabled"), false).toBool();
    ExportChoices choices = load_export_choices(w.settings_manager->config_dir);
    QString prefix;
    QString folder;
    bool mapping_enabled = false;
    ExportScope scope;
    {
        ExportPreviewDialog dialog(w.cards, &w, w.saved_export_prefix, mapping,
                                   export_folder_for(choices, QStringLiteral("images"), w.last_export_dir));
        if (dialog.exec() != QDialog::Accepted)
            return;
        prefix = dialog.get_prefix();
        folder = dialog.get_folder();
        mapping_enabled = dialog.get_mapping_enabled();
        scope = dialog.get_scope();
    }
    w.saved_export_prefix = prefix;
    w.settings_manager->set(QStringLiteral("export_mapping_enabled"), mapping_enabled);
    w._save_settings();
    if (folder.isEmpty())
        return;
    choices.last_folders.insert(QStringLiteral("images"), folder);
    _store_export_choices(choices);
    w._save_last_dir(folder);
    _run_image_export(folder, prefix, mapping_enabled, scope);
}

void ExportManager::_run_image_export(const QString &folder, const QString &prefix, bool mapping_enabled,
                                      const ExportScope &scope)
{
    Tolvane &w = self();
    const ExportBoard board = w.export_board();
    const ImageExportPlan plan = plan_image_export(board, board_scope_paths(board, scope), prefix);
    if (plan.sources.isEmpty()) {
        w.show_status(QStringLiteral("Nothing to export: no image matches the choice"), Tolvane::StatusKind::Warning);
        return;
    }
    if (!plan.problem.isEmpty()) {
        w.show_status(QStringLiteral("Export failed: ") + plan.problem, Tolvane::StatusKind::Warning);
        return;
    }
    w._start_progress(int(plan.sources.size()));
    QCoreApplication::processEvents();
    bool cancelled = false;
    const ImageExportOutcome outcome = run_image_export(
        plan, folder, mapping_enabled, _export_pool(),
        [&w](int i, int) {
            if (w._cancelled)
                return false;
            w.progress_bar->setValue(i + 1);
            QCoreApplication::processEvents();
            return true;
        },
        &cancelled);
    w._stop_progress();
    if (cancelled) {
        w.show_status(QStringLiteral("Export cancelled"), Tolvane::StatusKind::Warning);
        return;
    }
    w.show_status(image_export_message(outcome),
                  outcome.complete() ? Tolvane::StatusKind::Done : Tolvane::StatusKind::Warning);
}

// --- contact sheet export ----------------------------------------------------------------------------

void ExportManager::_export_contact_sheet()
{
    Tolvane &w = self();
    if (w.cards.isEmpty())
        return;
    SettingsManager &sm = *w.settings_manager;
    ExportChoices choices = load_export_choices(sm.config_dir);
    SheetRun run;
    {
        ContactSheetDialog dialog(w.cards, &w, w.saved_contact_prefix, w.saved_contact_cols, w.saved_contact_thumb,
                                  w.saved_contact_labels, w.saved_contact_notes,
                                  sm.get(QStringLiteral("contact_show_index"), true).toBool(),
                                  sm.get(QStringLiteral("contact_mode"), QStringLiteral("grid")).toString(),
                                  w.saved_contact_grid_per_page, w.saved_contact_list_per_page,
                                  export_folder_for(choices, QStringLiteral("contact_sheet"), w.last_export_dir));
        dialog.set_look(choices.sheet_look);
        if (dialog.exec() != QDialog::Accepted)
            return;
        run.look = dialog.get_look();
        run.scope = dialog.get_scope();
        run.folder = dialog.get_folder();
        run.prefix = dialog.get_prefix();
        run.mode = dialog.get_mode();
        run.cols = dialog.get_cols();
        run.thumb = dialog.get_thumb_size();
        run.show_lbl = dialog.get_labels_enabled();
        run.show_note = dialog.get_notes_enabled();
        run.show_index = dialog.get_index_enabled();
        w.saved_contact_grid_per_page = dialog.get_grid_per_page();
        w.saved_contact_list_per_page = dialog.get_list_per_page();
    }
    w.saved_contact_prefix = run.prefix;
    sm.set(QStringLiteral("contact_export_prefix"), run.prefix);
    w.saved_contact_cols = run.cols;
    w.saved_contact_thumb = run.thumb;
    w.saved_contact_labels = run.show_lbl;
    w.saved_contact_notes = run.show_note;
    w.saved_contact_index = run.show_index;
    sm.set(QStringLiteral("contact_show_index"), run.show_index);
    sm.set(QStringLiteral("contact_mode"), run.mode);
    sm.set(QStringLiteral("contact_grid_per_page"), w.saved_contact_grid_per_page);
    sm.set(QStringLiteral("contact_list_per_page"), w.saved_contact_list_per_page);
    w._save_settings();
    choices.sheet_look = run.look;
    if (!run.folder.isEmpty())
        choices.last_folders.insert(QStringLiteral("contact_sheet"), run.folder);
    _store_export_choices(choices);
    if (run.folder.isEmpty())
        return;
    w._save_last_dir(run.folder);
    run.per_page = run.mode == QLatin1String("grid") ? w.saved_contact_grid_per_page : w.saved_contact_list_per_page;
    _run_contact_sheet_export(run);
}

void ExportManager::_run_contact_sheet_export(const SheetRun &run)
{
    Tolvane &w = self();
    const ExportBoard board = w.export_board();
    const QStringList paths = board_scope_paths(board, run.scope);
    if (paths.isEmpty()) {
        w.show_status(QStringLiteral("Nothing to export: no image matches the choice"), Tolvane::StatusKind::Warning);
        return;
    }
    SheetJob job;
    job.folder = run.folder;
    job.prefix = run.prefix;
    job.mode = run.mode;
    job.cols = run.cols;
    job.thumb = run.thumb;
    job.show_lbl = run.show_lbl;
    job.show_note = run.show_note;
    job.show_index = run.show_index;
    job.per_page = run.per_page;
    job.look = run.look;
    const QStringList names = sheet_job_page_names(job, int(paths.size()));
    const QString problem = prefix_warning_text(run.prefix, names);
    if (!problem.isEmpty()) {
        w.show_status(QStringLiteral("Export failed: ") + problem.mid(problem.indexOf(u' ')).trimmed(),
                      Tolvane::StatusKind::Warning);
        return;
    }
    remove_stale_temp_files(run.folder);
    w._start_progress(int(names.size()));
    QCoreApplication::processEvents();
    const SheetOutcome outcome = write_sheet_pages(board, paths, job, _export_pool(), [&w](int page, int) {
        if (w._cancelled)
            return false;
        w.progress_bar->setValue(page + 1);
        QCoreApplication::processEvents();
        return !w._cancelled;
    }, [&w] { return w._cancelled; });
    w._stop_progress();
    if (outcome.cancelled) {
        w.show_status(QStringLiteral("Export cancelled"), Tolvane::StatusKind::Warning);
        return;
    }
    w.show_status(sheet_export_message(int(paths.size()), outcome.pages, outcome.failed, outcome.unreadable),
                  outcome.failed > 0 || outcome.unreadable > 0 ? Tolvane::StatusKind::Warning : Tolvane::StatusKind::Done);
}

// --- sheet rendering ---------------------------------------------------------------------------------

QImage ExportManager::_render_grid_sheet(const QList<ThumbnailCard *> &chunk, int cols, int thumb_sz, bool show_lbl,
                                         bool show_note, bool show_index, int pad, const QFont &font,
                                         int char_limit, int global_offset)
{
    return _render_grid_sheet(paths_of(chunk), cols, thumb_sz, show_lbl, show_note, show_index, pad, font, char_limit,
                              global_offset);
}

QImage ExportManager::_render_list_sheet(const QList<ThumbnailCard *> &chunk, int thumb_sz, bool show_lbl,
                                         bool show_note, bool show_index, int pad, const QFont &font,
                                         const QFont &font_bold, int char_limit, int global_offset)
{
    return _render_list_sheet(paths_of(chunk), thumb_sz, show_lbl, show_note, show_index, pad, font, font_bold,
                              char_limit, global_offset);
}

QImage ExportManager::_render_grid_sheet(const QStringList &chunk, int cols, int thumb_sz, bool show_lbl,
                                         bool show_note, bool show_index, int pad, const QFont &font,
                                         int char_limit, int global_offset, const QString &look_name,
                                         int *unreadable)
{
    Tolvane &w = self();
    return render_grid_sheet_page(w.export_board(), chunk, cols, thumb_sz, show_lbl, show_note, show_index, pad, font,
                                  char_limit, global_offset, look_name, _export_pool(),
                                  [&w] { return w._cancelled; }, unreadable);
}

QImage ExportManager::_render_list_sheet(const QStringList &chunk, int thumb_sz, bool show_lbl, bool show_note,
                                         bool show_index, int pad, const QFont &font, const QFont &font_bold,
                                         int char_limit, int global_offset, const QString &look_name,
                                         int *unreadable)
{
    Tolvane &w = self();
    return render_list_sheet_page(w.export_board(), chunk, thumb_sz, show_lbl, show_note, show_index, pad, font,
                                  font_bold, char_limit, global_offset, look_name, _export_pool(),
                                  [&w] { return w._cancelled; }, unreadable);
}
