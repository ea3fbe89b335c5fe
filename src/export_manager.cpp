/*
 * Runs the image and contact sheet exports, reads notes, colors and durations back from a summary
 * file, and builds the export menu. An export goes in two steps: one method shows the dialog and
 * stores the choices, then a _run_ method takes the chosen values and does the work without asking
 * again. Cards, notes, colors, durations, the progress bar and the cancel flag all belong to the
 * window, which is reached through self(). The long loops run on the window's thread and call
 * processEvents(), so the window's state can change between two steps. Sheets are measured first,
 * then painted on a page of the measured size.
 */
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
    // The member pointer formed through SenderAccess has the type of a QObject member, so it can
    // be called on a receiver that is no SenderAccess. sender() only gives a result while a slot
    // of the receiver runs because of a signal; otherwise it is null.
    static QObject *of(QObject *receiver) { return (receiver->*(&SenderAccess::sender))(); }
};

// Pages are laid out and painted at a fixed 96 dpi, so text measures and draws the same on every screen.
constexpr int SHEET_DOTS_PER_METER = 3780;

// A single pixel is enough, since font metrics only take the resolution from it. 96 dots per inch
// are 96 / 0.0254 = 3779.5 dots per meter, rounded to 3780.
QImage sheet_measure_device()
{
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(SHEET_DOTS_PER_METER);
    device.setDotsPerMeterY(SHEET_DOTS_PER_METER);
    return device;
}

// A filled page, or a null image when it cannot be allocated.
QImage new_sheet_page(const QSize &size, const QColor &background)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    QImage page(size, QImage::Format_RGB32);
    if (page.isNull())
        return {};
    // The resolution has to be the one page_measure() uses, and it must be set before painting: it
    // turns point sizes into pixels, so 9 pt becomes 9 * 96 / 72 = 12 pixels. With another value
    // the painted text would not fit the measured boxes.
    page.setDotsPerMeterX(SHEET_DOTS_PER_METER);
    page.setDotsPerMeterY(SHEET_DOTS_PER_METER);
    page.fill(background);
    return page;
}

// Texts measured as a page image of the fixed resolution measures them.
SheetMeasure page_measure()
{
    // The returned function holds its own copy of the device image, because it is called after
    // page_measure() has returned. The rectangle gives the width to lay the text out in and ample
    // height; only the resulting height is used.
    return [device = sheet_measure_device()](const QFont &font, int width, int flags, const QString &text) {
        return QFontMetrics(font, &device).boundingRect(QRect(0, 0, width, 10000), flags, text).height();
    };
}

// `image`, counting it in *unreadable (when given) when it is null.
QImage counted(QImage image, int *unreadable)
{
    // The null image is still passed on, so the painter decides what to show in its place while
    // the caller learns how many pictures could not be read.
    if (image.isNull() && unreadable)
        ++*unreadable;
    return image;
}

QStringList paths_of(const QList<ThumbnailCard *> &cards)
{
    QStringList paths;
    paths.reserve(cards.size());
    for (const ThumbnailCard *card : cards)
        paths << card->path;
    return paths;
}

} // namespace

// Gives the window this object is a base part of. static_cast checks nothing at run time, so this
// holds only as long as the object really is a Tolvane, and it must not be used while the window
// is still being constructed or already being destroyed.
Tolvane &ExportManager::self()
{
    return static_cast<Tolvane &>(*this);
}

// A failed save is printed and otherwise ignored, so callers go on with the export; only the
// remembered choices are lost.
void ExportManager::_store_export_choices(const ExportChoices &choices)
{
    QString error;
    if (!save_export_choices(self().settings_manager->config_dir, choices, &error))
        print_to_stdout(QStringLiteral("Error saving export choices: ") + error);
}

// Takes a snapshot of path, selection and color in the order of the cards. It is built anew for
// each run, so a run works with the selection as it is after the dialog. A path without a color
// gets the map's default value, and the lookup adds no entry.
QList<ScopeImage> ExportManager::_scope_images()
{
    Tolvane &w = self();
    QList<ScopeImage> images;
    images.reserve(w.cards.size());
    for (const ThumbnailCard *card : std::as_const(w.cards))
        images << ScopeImage{card->path, card->_selected, w.temp_colors.value(card->path)};
    return images;
}

// Creates the pool on first use and returns the same one afterwards. The window is its parent and
// deletes it, so callers must not. It has at least two threads: an ideal count of 1 gives 2, a
// count of 8 gives 8.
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
    // Used for failures whose details belong in the output: the full reason is printed, while the
    // status line only says that the import failed.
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
    // readAll() has no way to report a failure in its result, so a read that broke off would look
    // like a shorter file. The error state has to be asked before the bytes are decoded.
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
    // Line ends are made uniform before the text is recognized and parsed, so both steps see the
    // same form. A text that is not a summary ends the import here without touching any card.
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
        // Up to 20 cards are handled in one go without a progress bar; from 21 on the bar shows
        // and events are processed after each card.
        const bool progress = cards.size() > 20;
        if (progress)
            w._start_progress(int(cards.size()));
        int notes = 0;
        int colors = 0;
        int durations = 0;
        for (int p = 0; p < cards.size(); ++p) {
            // Null when the card was deleted during an earlier processEvents(). The plain pointer
            // is used only up to the end of this pass and fetched again from the weak list in the
            // next one, so it must not be kept across the event processing below.
            ThumbnailCard *card = cards[p];
            if (card) {
                const QString path = card->path;
                // The summary knows pictures by name, not by path. Two cards from different
                // folders whose paths give the same name therefore both receive the same note,
                // color and duration, and each is counted.
                const QString key = picture_name(path);
                const auto note = data.notes.constFind(key);
                if (note != data.notes.constEnd()) {
                    // The note is stored in the window's map as well as on the card, since the
                    // exports read the map and not the card. The same holds for the color below.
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
                    // The default is stored as a missing entry, so importing it removes any
                    // duration set before. It still counts as imported, because the panel's
                    // duration may have changed by it.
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
        // Sent once after the loop and not for each card, so whoever listens reacts to the
        // finished set of durations.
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
    // An explicit button wins; without one the widget whose signal started the running slot is
    // used. If the sender is missing or no widget, there is nothing to place the menu at, and the
    // method returns.
    QWidget *anchor = button ? button : qobject_cast<QWidget *>(SenderAccess::of(&w));
    if (!anchor)
        return;
    auto *menu = new QMenu(&w);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(MENU_STYLE);
    // Queued: an entry's dialog runs its own event loop, in which the closed menu deletes itself; run from
    // inside the menu's key or mouse handler, the menu's code would go on in freed memory afterwards.
    const auto entry = [menu, &w](const QString &text, auto slot) {
        // The window is the context object, so the connection ends with it. That matters for the
        // lambdas that capture this, which is a part of the same window.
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
    // popup() returns at once, unlike exec(), so the menu must live on the heap and delete itself
    // on closing. The point (0, height) puts its top left corner at the anchor's lower left
    // corner.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

// Builds a path field with a button that opens the folder dialog. The layout has no parent yet:
// the caller has to add it to the dialog, which then takes over the widgets.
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
    // The field is captured as a plain pointer, because row is a local that is gone by the time of
    // the click. As the field is also the context object, the connection cannot outlive it. A
    // cancelled choice returns an empty string and leaves the old path in place.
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
    // Prefix and mapping switch are remembered before the folder is checked, so they survive an
    // accepted dialog without a folder. The folder itself is stored only when there is one.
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

// Everything that can refuse the export comes first: an empty scope, a faulty template, then the
// resulting names. Only after that are stale temporary files removed and copies made. Copies come
// before the summary and mapping, because both are written from what the exporter recorded.
void ExportManager::_run_image_export(const QString &folder, const QString &prefix, bool mapping_enabled,
                                      const ExportScope &scope)
{
    Tolvane &w = self();
    QVector<ExportSource> sources;
    // Notes, colors and durations are copied out of the window's maps here, so edits made while
    // events run during the export do not change these sources. A path without a stored duration
    // gets 0, which import_notes_from_summary() also brings about by removing a default one.
    for (const QString &path : scope_paths(_scope_images(), scope))
        sources << ExportSource{path, w.custom_notes.value(path).trimmed(), w.temp_colors.value(path),
                                w.durations_ms.value(path, 0)};
    if (sources.isEmpty()) {
        w.show_status(QStringLiteral("Nothing to export: no image matches the choice"), Tolvane::StatusKind::Warning);
        return;
    }

    // A prefix with braces is a template of the production's names ({scene}, {shot}, {panel}, {n}):
    // the copies are named from it, the summary and mapping files from its fixed part.
    const QString template_text = prefix;
    const QString template_problem = is_name_template(prefix) ? name_template_warning(prefix) : QString();
    if (!template_problem.isEmpty()) {
        w.show_status(QStringLiteral("Export failed: ") + template_problem.mid(template_problem.indexOf(u' ')).trimmed(),
                      Tolvane::StatusKind::Warning);
        return;
    }
    const QString files_prefix = is_name_template(prefix) ? template_fixed_part(prefix) : prefix;
    // The summary carries each panel's scene, shot and text too. Copies named from a template do not sort
    // in the export's order, so then it lists every copy, and the folder imported with it comes back in
    // this order (running numbers keep the order in the names themselves).
    {
        QStringList paths;
        for (const ExportSource &source : std::as_const(sources))
            paths << source.path;
        const QList<BoardPanel> panels = w.board_panels(paths);
        // Panels are matched to sources by position, so board_panels() has to keep the order of
        // the paths it is given. The double bound keeps the loop inside the shorter list. Empty
        // fields are left out of the text.
        for (int i = 0; i < sources.size() && i < panels.size(); ++i) {
            ExportSource &source = sources[i];
            source.scene = panels[i].scene;
            source.shot = panels[i].shot;
            for (const auto &field : panels[i].fields) {
                if (!field.second.isEmpty())
                    source.text.append(field);
            }
        }
    }
    ImageExporter exporter(sources, folder, files_prefix, _export_pool());
    exporter.list_every_copy = is_name_template(template_text);
    if (is_name_template(template_text)) {
        QStringList source_paths;
        QStringList source_names;
        for (const ExportSource &source : std::as_const(sources)) {
            source_paths << source.path;
            source_names << export_source_name(source.path);
        }
        // The names must be set before new_names() is asked below, so that the check covers the
        // names the copies will really get.
        exporter.set_new_names(templated_file_names(template_text, w.board_panels(source_paths), source_names));
    }
    const QString problem = prefix_warning_text(files_prefix, exporter.new_names());
    if (!problem.isEmpty()) {
        w.show_status(QStringLiteral("Export failed: ") + problem.mid(problem.indexOf(u' ')).trimmed(),
                      Tolvane::StatusKind::Warning);
        return;
    }
    remove_stale_temp_files(folder);
    w._start_progress(exporter.count());
    QCoreApplication::processEvents();
    for (int i = 0; i < exporter.count(); ++i) {
        // The flag is read once per image, before the copy. A cancel that arrives in
        // processEvents() below therefore lets image i be copied and takes effect at the next
        // pass. finish() is called on this way out too, while summary and mapping are not written.
        if (w._cancelled) {
            exporter.finish();
            w._stop_progress();
            w.show_status(QStringLiteral("Export cancelled"), Tolvane::StatusKind::Warning);
            return;
        }
        w.progress_bar->setValue(i + 1);
        QCoreApplication::processEvents();
        exporter.export_one(i);
    }
    exporter.finish();

    const QDir dir(folder);
    // Writes one of the two text files; false (after the error line) when it could not be written.
    const auto write_text = [&dir](const QString &name, const QByteArray &bytes, const QString &what) {
        // The error starts with the text for a bad name, because then the && stops before the
        // write and nothing else would fill it.
        QString error = QStringLiteral("'%1' is not a plain file name").arg(name);
        if (is_plain_file_name(name) && write_file_atomically(dir.filePath(name), bytes, &error))
            return true;
        print_to_stdout(QStringLiteral("Error creating %1 file: ").arg(what) + error);
        return false;
    };
    ImageExportOutcome outcome;
    outcome.total = exporter.count();
    outcome.written = exporter.written;
    outcome.skipped = exporter.skipped;
    outcome.failed = exporter.failed;
    outcome.has_entries = !exporter.entries.isEmpty();
    outcome.mapping_enabled = mapping_enabled;
    // Where a copy failed, the earlier copy of that name is still in the folder, and the summary and
    // mapping already there are what describe it: those files stay as they are. Without an earlier file
    // the one of this run is written, for the copies that were.
    const auto earlier = [&dir](const QString &name) {
        // exists() follows links and is false for a link whose target is gone, so isSymLink() is
        // asked as well: such a link also counts as an earlier file.
        const QFileInfo info(dir.filePath(name));
        return info.exists() || info.isSymLink();
    };
    const bool keep_earlier = exporter.failed > 0;
    // With one failed copy and a summary already in the folder, that summary is kept; with no
    // failed copy it is written anew. Both flags must be set before the writes below, since
    // afterwards a file of this run would look like an earlier one.
    outcome.summary_kept = keep_earlier && outcome.has_entries && earlier(summary_file_name(files_prefix));
    outcome.mapping_kept = keep_earlier && mapping_enabled && earlier(mapping_file_name(files_prefix));
    if (outcome.has_entries && !outcome.summary_kept)
        outcome.summary_failed = !write_text(summary_file_name(files_prefix), summary_file_bytes(exporter.entries),
                                             QStringLiteral("summary"));
    if (mapping_enabled && !outcome.mapping_kept)
        outcome.mapping_failed = !write_text(mapping_file_name(files_prefix), mapping_file_bytes(exporter.mapping),
                                             QStringLiteral("mapping"));
    w._stop_progress();
    w.show_status(image_export_message(outcome),
                  outcome.complete() ? Tolvane::StatusKind::Done : Tolvane::StatusKind::Warning);
}

// --- contact sheet export ----------------------------------------------------------------------------

void ExportManager::_export_contact_sheet()
{
    Tolvane &w = self();
    if (w.cards.isEmpty())
        return;
    // A reference into the window, used for the stored settings before and after the dialog; run
    // collects the values that _run_contact_sheet_export() gets.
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
        // Both page sizes are taken over whichever mode was chosen, so switching the mode later
        // finds its own number again.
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
    // An accepted dialog without a folder leaves the remembered one untouched, yet the look above
    // is stored in any case.
    if (!run.folder.isEmpty())
        choices.last_folders.insert(QStringLiteral("contact_sheet"), run.folder);
    _store_export_choices(choices);
    if (run.folder.isEmpty())
        return;
    w._save_last_dir(run.folder);
    // Grid and list have separate page sizes, so this choice depends on the mode: with 12 for the
    // grid and 5 for the list, any mode other than "grid" gives 5.
    run.per_page = run.mode == QLatin1String("grid") ? w.saved_contact_grid_per_page : w.saved_contact_list_per_page;
    _run_contact_sheet_export(run);
}

// Splits the chosen paths into pages, renders them one by one and saves each as PNG before the
// next begins, so only one finished page is held at a time. Pages saved before a cancel stay in
// the folder.
void ExportManager::_run_contact_sheet_export(const SheetRun &run)
{
    Tolvane &w = self();
    const QStringList paths = scope_paths(_scope_images(), run.scope);
    if (paths.isEmpty()) {
        w.show_status(QStringLiteral("Nothing to export: no image matches the choice"), Tolvane::StatusKind::Warning);
        return;
    }
    const bool grid = run.mode == QLatin1String("grid");
    // At least one picture per page, so that neither the page count nor the chunks below work with
    // 0 or a negative number.
    const int per_page = std::max(1, run.per_page);
    const int pages = sheet_page_count(int(paths.size()), per_page);
    const QFont font(QStringLiteral("Arial"), 9);
    QFont font_bold(QStringLiteral("Arial"), 10);
    font_bold.setBold(true);
    const QDir dir(run.folder);
    QStringList names;
    // All page names are made up front, so the name check covers the last page too before the
    // first one is rendered.
    for (int p = 0; p < pages; ++p)
        names << sheet_page_name(run.prefix, run.mode, p + 1);
    const QString problem = prefix_warning_text(run.prefix, names);
    if (!problem.isEmpty()) {
        w.show_status(QStringLiteral("Export failed: ") + problem.mid(problem.indexOf(u' ')).trimmed(),
                      Tolvane::StatusKind::Warning);
        return;
    }
    remove_stale_temp_files(run.folder);

    const auto cancelled = [&w] {
        w._stop_progress();
        w.show_status(QStringLiteral("Export cancelled"), Tolvane::StatusKind::Warning);
    };
    int failed = 0;
    int unreadable = 0;
    w._start_progress(pages);
    QCoreApplication::processEvents();
    for (int p = 0; p < pages; ++p) {
        if (w._cancelled)
            return cancelled();
        w.progress_bar->setValue(p + 1);
        QCoreApplication::processEvents();
        // The product is computed in qsizetype, and mid() shortens the last chunk by itself: with
        // 25 paths and 12 per page, page p = 2 takes mid(24, 12) and gets the one path left.
        const QStringList chunk = paths.mid(qsizetype(p) * per_page, per_page);
        const QImage page =
            grid ? _render_grid_sheet(chunk, run.cols, run.thumb, run.show_lbl, run.show_note, run.show_index, 10,
                                      font, 1000, p * per_page, run.look, &unreadable)
                 : _render_list_sheet(chunk, run.thumb, run.show_lbl, run.show_note, run.show_index, 10, font,
                                      font_bold, 1000, p * per_page, run.look, &unreadable);
        if (page.isNull() || w._cancelled)
            return cancelled();
        const QString &name = names[p];
        const QString path = dir.filePath(name);
        QString error = QStringLiteral("'%1' is not a plain file name").arg(name);
        // A page that cannot be saved is counted and the run goes on with the next one; the
        // closing message then shows as a warning.
        if (!is_plain_file_name(name) || !save_image_atomically(page, path, "png", &error)) {
            print_to_stdout(QStringLiteral("Error writing sheet %1: %2").arg(path, error));
            ++failed;
        }
    }
    w._stop_progress();
    w.show_status(sheet_export_message(int(paths.size()), pages, failed, unreadable),
                  failed > 0 || unreadable > 0 ? Tolvane::StatusKind::Warning : Tolvane::StatusKind::Done);
}

// --- sheet rendering ---------------------------------------------------------------------------------

QImage ExportManager::_render_grid_sheet(const QList<ThumbnailCard *> &chunk, int cols, int thumb_sz, bool show_lbl,
                                         bool show_note, bool show_index, int pad, const QFont &font,
                                         int char_limit, int global_offset)
{
    // The list of paths selects the overload below, which does the work. Look and unreadable
    // counter are not passed on, so their declared defaults apply.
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

QVector<SheetItem> ExportManager::_sheet_items(const QStringList &chunk, bool show_lbl, bool show_index,
                                               int char_limit, int global_offset)
{
    Tolvane &w = self();
    QVector<SheetItem> items;
    items.reserve(chunk.size());
    // Numbers run through the whole export and not per page: with global_offset 24, the first item
    // of the page, k = 0, gets 24 + 0 + 1 = 25. The items keep the order of chunk, so index k also
    // fits the thumbnail taken for it.
    for (int k = 0; k < chunk.size(); ++k)
        items << SheetItem{sheet_caption(show_index, show_lbl, global_offset + k + 1, picture_name(chunk[k])),
                           sheet_note(w.custom_notes.value(chunk[k]), char_limit), w.temp_colors.value(chunk[k])};
    return items;
}

// Measures the page, creates it in the measured size and paints it. The result is null when the
// page could not be created or painting was stopped, so callers must test it before saving.
QImage ExportManager::_render_grid_sheet(const QStringList &chunk, int cols, int thumb_sz, bool show_lbl,
                                         bool show_note, bool show_index, int pad, const QFont &font,
                                         int char_limit, int global_offset, const QString &look_name,
                                         int *unreadable)
{
    Tolvane &w = self();
    cols = std::max(1, cols);
    SheetThumbnailBatch thumbnails(_export_pool(), chunk, thumb_sz);
    const QVector<SheetItem> items = _sheet_items(chunk, show_lbl, show_index, char_limit, global_offset);
    // The cells take the cards' shape.
    const SheetBox box = sheet_box(thumb_sz, w.card_aspect);
    // The grid gives the same font for both roles, whereas the list passes its bold font as the
    // second one.
    const SheetFonts fonts{font, font};
    const bool captions = show_lbl || show_index;
    QVector<int> caption_heights;
    // The caption heights found while measuring are handed on to the painting, so both place the
    // rows alike. Items, box, pad, fonts and switches must be the same in both calls for the same
    // reason.
    const GridSheetLayout layout =
        measure_grid_page(items, cols, box, pad, fonts, captions, show_note, page_measure(), &caption_heights);
    const SheetLook look = sheet_look(look_name);
    QImage page = new_sheet_page(layout.page, look.background);
    if (page.isNull())
        return {};
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    // The first lambda supplies the thumbnail for item k and counts a missing one; the second lets
    // the painting ask whether the user has cancelled.
    const bool done = paint_grid_page(
        painter, layout, caption_heights, items, cols, box, pad, fonts, captions, show_note, look,
        [&thumbnails, unreadable](int k) { return counted(thumbnails.take(k), unreadable); }, [&w] { return w._cancelled; });
    // The painter has to finish before the image is handed out, because copying a QImage that is
    // still being painted on makes a full copy of its pixels.
    painter.end();
    return done ? page : QImage();
}

// The list counterpart of the grid rendering, with the same steps and the same null result. It has
// no columns and no separate caption heights: the layout from measure_list_page() is all the
// painting needs besides the items.
QImage ExportManager::_render_list_sheet(const QStringList &chunk, int thumb_sz, bool show_lbl, bool show_note,
                                         bool show_index, int pad, const QFont &font, const QFont &font_bold,
                                         int char_limit, int global_offset, const QString &look_name,
                                         int *unreadable)
{
    Tolvane &w = self();
    SheetThumbnailBatch thumbnails(_export_pool(), chunk, thumb_sz);
    const QVector<SheetItem> items = _sheet_items(chunk, show_lbl, show_index, char_limit, global_offset);
    const SheetBox box = sheet_box(thumb_sz, w.card_aspect);
    const SheetFonts fonts{font, font_bold};
    const bool captions = show_lbl || show_index;
    const ListSheetLayout layout = measure_list_page(items, box, pad, fonts, captions, show_note, page_measure());
    const SheetLook look = sheet_look(look_name);
    QImage page = new_sheet_page(layout.page, look.background);
    if (page.isNull())
        return {};
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool done = paint_list_page(
        painter, layout, items, box, pad, fonts, captions, show_note, look,
        [&thumbnails, unreadable](int k) { return counted(thumbnails.take(k), unreadable); }, [&w] { return w._cancelled; });
    painter.end();
    // A page left half painted is dropped and not returned, so the caller cannot save it by
    // mistake.
    return done ? page : QImage();
}
