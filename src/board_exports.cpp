/*
 * Turns the state of a board into export jobs and files: contact sheets, PDF boards, shot lists,
 * image copies, timelines and video. An ExportBoard is filled from a snapshot and from then on
 * only read; board_panels_of makes numbered, timed panels of it, on which the PDF, shot list,
 * timeline, image copy and subtitle paths build. Numbers and start frames come from the whole grid
 * even when a few paths are exported, so a part carries the same timing as the full sequence.
 * Sheets and image copies are written here, the copies in two steps, plan_image_export and then
 * run_image_export; for the timelines, PDF and video only a job is returned.
 */
#include "board_exports.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <memory>

#include "burn_in.h"
#include "card_shape.h"
#include "durations.h"
#include "editorial_export.h"
#include "export_decode.h"
#include "export_files.h"
#include "export_naming.h"
#include "handoff_choices.h"
#include "panel_naming.h"
#include "picture_address.h"
#include "session_keeper.h"
#include "sheet_layout.h"
#include "sheet_painter.h"
#include "subtitles.h"
#include "summary_file.h"
#include "timeline_files.h"
#include "timeline_layout.h"
#include "video_export.h"

namespace {

// Pages are laid out and painted at a fixed 96 dpi, so text measures and draws the same on every screen.
constexpr int SHEET_DOTS_PER_METER = 3780;

// One pixel is enough, since font metrics take only the resolution from the device. 3780 dots per
// metre times 0.0254 is 96 dpi, at which a 9 point font is 12 pixels high.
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
    // A layout without area gives the same null page as a failed allocation, so callers have one
    // case to test.
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    QImage page(size, QImage::Format_RGB32);
    if (page.isNull())
        return {};
    // Has to be set before a painter opens on the page: point sizes are turned into pixels by the
    // page's resolution, and at another one the text would not fit the heights that page_measure
    // gave.
    page.setDotsPerMeterX(SHEET_DOTS_PER_METER);
    page.setDotsPerMeterY(SHEET_DOTS_PER_METER);
    page.fill(background);
    return page;
}

// Texts measured as a page image of the fixed resolution measures them.
SheetMeasure page_measure()
{
    // The device is held by value inside the function object, so it lives as long as the measure
    // does, after this call has returned.
    return [device = sheet_measure_device()](const QFont &font, int width, int flags, const QString &text) {
        // The box limits the width, at which text wraps if the flags ask for it. The height of
        // 10000 is only room to grow into; the height returned is that of the text.
        return QFontMetrics(font, &device).boundingRect(QRect(0, 0, width, 10000), flags, text).height();
    };
}

// `image`, counting it in *unreadable (when given) when it is null.
QImage counted(QImage image, int *unreadable)
{
    // Passes the picture on unchanged, so it can wrap the fetch of a thumbnail inside the paint
    // callback.
    if (image.isNull() && unreadable)
        ++*unreadable;
    return image;
}

// Captions, notes and colour tags of a page's images.
QVector<SheetItem> sheet_items(const ExportBoard &board, const QStringList &chunk, bool show_lbl, bool show_index,
                               int char_limit, int global_offset)
{
    QVector<SheetItem> items;
    items.reserve(chunk.size());
    // Captions count through the whole export: on the third page of 12 images the offset is 24 and
    // the first caption is number 25.
    for (int k = 0; k < chunk.size(); ++k)
        items << SheetItem{sheet_caption(show_index, show_lbl, global_offset + k + 1, picture_name(chunk[k])),
                           sheet_note(board.notes.value(chunk[k]), char_limit), board.colors.value(chunk[k])};
    return items;
}

// Each path's place in the grid.
QHash<QString, int> grid_places(const QStringList &grid)
{
    QHash<QString, int> place;
    place.reserve(grid.size());
    // A path that is in the grid twice keeps its last place, as insert() replaces the earlier
    // value.
    for (int k = 0; k < grid.size(); ++k)
        place.insert(grid[k], k);
    return place;
}

} // namespace

// Production and markers are parsed out of the snapshot's extra top-level data; the rest is taken
// over as it is. The selection is not set here, so a caller whose scope depends on it has to fill
// board.selected itself.
ExportBoard export_board_from(const SequenceSnapshot &snapshot, double card_aspect)
{
    ExportBoard board;
    board.grid = snapshot.grid;
    board.notes = snapshot.notes;
    board.colors = snapshot.colors;
    board.durations_ms = snapshot.durations_ms;
    board.items = snapshot.item_extra;
    board.production = production_from(snapshot.top_extra);
    board.markers = markers_from(snapshot.top_extra);
    board.time_base = snapshot.time_base;
    board.audio_tracks = snapshot.audio_tracks;
    board.card_aspect = card_aspect;
    board.panel_ids = snapshot.grid_ids;
    return board;
}

// Only the Frame shape looks at a picture, the first of the grid. An unknown shape key counts as
// Square, and an empty grid or a size that cannot be read passes an aspect of 0 on to
// card_shape_aspect.
double board_card_aspect(const QString &card_shape, const QStringList &grid)
{
    const CardShape shape = card_shape_from_key(card_shape).value_or(CardShape::Square);
    double frame_aspect = 0.0;
    if (shape == CardShape::Frame && !grid.isEmpty()) {
        QImageReader reader(picture_file(grid.first()));
        reader.setAutoTransform(true);
        // size() gives the stored size, before any rotation, even with auto transform on. A
        // picture stored as 4000 x 3000 with a quarter turn is therefore transposed to 3000 x
        // 4000, an aspect of 0.75. The Rotate90 flag is also part of the 270 degree turn, so one
        // test covers both.
        QSize size = reader.size();
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            size.transpose();
        if (size.width() > 0 && size.height() > 0)
            frame_aspect = double(size.width()) / size.height();
    }
    return card_shape_aspect(shape, frame_aspect);
}

// Gives one panel per path, in the order of `paths`, but takes numbers, frames and markers from
// the whole grid. A path outside the grid still gets a panel, with number 0, no frames and no
// markers, and its duration, note and colour where the board has them.
QList<BoardPanel> board_panels_of(const ExportBoard &board, const QStringList &paths)
{
    QHash<QString, int> place;
    place.reserve(board.grid.size());
    QList<QJsonObject> grid_items;
    grid_items.reserve(board.grid.size());
    for (int i = 0; i < board.grid.size(); ++i) {
        // Places are stored from 1, so that 0 can stand for a path that is not in the grid; the
        // code below takes 1 off again to index the lists.
        place.insert(board.grid[i], i + 1);
        grid_items.append(board.items.value(board.grid[i]));
    }
    // Each panel's place in its shot, in one pass over the grid, so many panels cost no more each than one.
    const QList<int> in_shot = panels_in_shot(grid_items);
    // The frames each panel of the grid gets and where it starts, for its timing and the markers that
    // fall on it.
    const QList<int> frames = frames_of(board.grid, board.durations_ms, board.time_base.rate);
    const QList<qint64> starts = block_starts(frames);
    QList<BoardPanel> panels_out;
    panels_out.reserve(paths.size());
    for (const QString &path : paths) {
        BoardPanel panel;
        panel.path = path;
        // The third panel of the grid has number 3, its frames at index 2, and its span from
        // starts[2] to starts[3].
        panel.number = place.value(path, 0);
        panel.duration_ms = duration_of(board.durations_ms, path);
        panel.frames = panel.number > 0 ? frames[panel.number - 1] : 0;
        panel.note = board.notes.value(path);
        panel.color = board.colors.value(path);
        // Scene, shot, panel in shot, the colour's name and the panel text.
        fill_board_panel_text(panel, board.production, grid_items, panel.number - 1, panel.color, &in_shot);
        // The end of a panel's span is the start of the next one, so starts needs an entry after
        // this panel; the test on its size guards that read.
        if (panel.number > 0 && panel.number < starts.size() && !board.markers.isEmpty())
            panel.markers = marker_lines(board.markers, starts[panel.number - 1], starts[panel.number], board.time_base);
        panels_out << panel;
    }
    return panels_out;
}

// Keeps the order of the grid, whatever order the images were selected in.
QList<ScopeImage> board_scope_images(const ExportBoard &board)
{
    QList<ScopeImage> images;
    images.reserve(board.grid.size());
    for (const QString &path : board.grid)
        images << ScopeImage{path, board.selected.contains(path), board.colors.value(path)};
    return images;
}

QStringList board_scope_paths(const ExportBoard &board, const ExportScope &scope)
{
    return scope_paths(board_scope_images(board), scope);
}

QVector<PdfSource> board_pdf_sources(const ExportBoard &board, const QStringList &paths)
{
    QVector<PdfSource> sources;
    sources.reserve(paths.size());
    for (const QString &path : paths)
        sources << PdfSource{path, board.notes.value(path), board.colors.value(path)};
    return sources;
}

// A prefix of nothing but spaces counts as empty, and a fixed title is used.
QString sheets_pdf_title(const QString &prefix)
{
    return prefix.trimmed().isEmpty() ? QStringLiteral("Tolvane") : prefix.trimmed();
}

// Panels and start frames are parallel lists, one entry each per path. The panels are worked out
// once for the full grid and then picked by place, so a PDF of panels 5 and 9 shows the timecodes
// they have in the sequence.
BoardPdfJob board_pdf_job(const ExportBoard &board, const QStringList &paths, const BoardTemplate &layout,
                          const QDate &date)
{
    // Timecodes are where the panels play in the whole sequence.
    const QList<BoardPanel> everything = board_panels_of(board, board.grid);
    const QList<qint64> cuts = panel_cut_frames(everything, board.time_base.rate);
    const QHash<QString, int> place = grid_places(board.grid);
    BoardPdfJob job;
    job.base = board.time_base;
    job.layout = layout;
    job.date = date;
    for (const QString &path : paths) {
        const int k = place.value(path, -1);
        // A path outside the grid has no place in time: its panel is built on its own and starts
        // at frame 0.
        job.panels << (k >= 0 ? everything[k] : board_panels_of(board, {path}).value(0));
        job.start_frames << (k >= 0 ? cuts[k] : 0);
    }
    return job;
}

// One row per path, in the order of `paths`. `names` runs parallel to it; a row beyond its end
// gets an empty file name.
QList<ShotListRow> board_shot_list_rows(const ExportBoard &board, const QStringList &paths, const QStringList &names,
                                        bool sequence_numbers)
{
    const QList<BoardPanel> panels = board_panels_of(board, board.grid);
    const QList<qint64> cuts = panel_cut_frames(panels, board.time_base.rate);
    const QHash<QString, int> place = grid_places(board.grid);
    QList<ShotListRow> rows;
    for (int i = 0; i < paths.size(); ++i) {
        const int k = place.value(paths[i], -1);
        BoardPanel p = k >= 0 ? panels[k] : board_panels_of(board, {paths[i]}).value(0);
        ShotListRow row;
        // For panels 4 and 7 of the grid the rows are numbered 4 and 7 with sequence_numbers, else
        // 1 and 2. A path outside the grid has no sequence number and takes its row's.
        row.number = sequence_numbers && p.number > 0 ? p.number : i + 1;
        row.file_name = names.value(i);
        // The file and, for a document, the page: never the program's own address of a page or a use.
        row.source_path = QDir::toNativeSeparators(picture_file(paths[i]));
        // Page addresses count from 0 and the list shows pages from 1; 0 marks a picture that is
        // not a document page.
        row.page = is_page_address(paths[i]) ? picture_page(paths[i]) + 1 : 0;
        row.color = p.color;
        row.note = p.note.trimmed();
        row.scene = p.scene;
        row.shot = p.shot;
        row.panel_in_shot = p.panel_in_shot;
        row.start_frame = k >= 0 ? cuts[k] : 0;
        // Length is the distance between two cuts, so that the rows add up to the sequence without
        // rounding gaps. For the last panel this needs a closing cut in the list, one entry more
        // than there are panels. Outside the grid there are no cuts, and the panel's own duration
        // is converted instead.
        row.frames = k >= 0 ? int(cuts[k + 1] - cuts[k]) : duration_frames(p.duration_ms, board.time_base.rate);
        row.color_name = p.color_name;
        row.fields = p.fields;
        rows << row;
    }
    return rows;
}

QStringList shot_list_copy_names(const QString &prefix, const QStringList &paths)
{
    QStringList source_names;
    source_names.reserve(paths.size());
    for (const QString &path : paths)
        source_names << export_source_name(path);
    return export_file_names(prefix, source_names);
}

// --- sheets -----------------------------------------------------------------------------------------------

QStringList sheet_job_page_names(const SheetJob &job, int images)
{
    // At least one image per page, as write_sheet_pages also assumes; both have to use the same
    // lower limit, or the number of names would not fit the chunks.
    const int pages = sheet_page_count(images, std::max(1, job.per_page));
    QStringList names;
    for (int p = 0; p < pages; ++p)
        names << sheet_page_name(job.prefix, job.mode, p + 1);
    return names;
}

// Measures the captions and notes first, makes a page of exactly that size, then paints. The same
// items, fonts, box and pad go to both steps; a difference between them would move the text out of
// its place. A null image means stopped, or no page could be made.
QImage render_grid_sheet_page(const ExportBoard &board, const QStringList &chunk, int cols, int thumb_sz,
                              bool show_lbl, bool show_note, bool show_index, int pad, const QFont &font,
                              int char_limit, int global_offset, const QString &look_name, QThreadPool *pool,
                              const std::function<bool()> &cancelled, int *unreadable)
{
    // Zero or negative column counts become a single column.
    cols = std::max(1, cols);
    SheetThumbnailBatch thumbnails(pool, chunk, thumb_sz);
    const QVector<SheetItem> items = sheet_items(board, chunk, show_lbl, show_index, char_limit, global_offset);
    // The cells take the cards' shape.
    const SheetBox box = sheet_box(thumb_sz, board.card_aspect);
    const SheetFonts fonts{font, font};
    const bool captions = show_lbl || show_index;
    QVector<int> caption_heights;
    // caption_heights is filled by the measuring and read again by the painting, so this call has
    // to come first.
    const GridSheetLayout layout =
        measure_grid_page(items, cols, box, pad, fonts, captions, show_note, page_measure(), &caption_heights);
    const SheetLook look = sheet_look(look_name);
    QImage page = new_sheet_page(layout.page, look.background);
    if (page.isNull())
        return {};
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool done = paint_grid_page(
        painter, layout, caption_heights, items, cols, box, pad, fonts, captions, show_note, look,
        [&thumbnails, unreadable](int k) { return counted(thumbnails.take(k), unreadable); }, cancelled);
    // Ended before the page is handed out: a QImage copied while a painter is active on it is
    // copied in full.
    painter.end();
    // A page that was stopped halfway is dropped rather than returned incomplete.
    return done ? page : QImage();
}

// The list form of render_grid_sheet_page, with the same order of measuring and painting and the
// same null result. It has no columns, and takes a second, bold font.
QImage render_list_sheet_page(const ExportBoard &board, const QStringList &chunk, int thumb_sz, bool show_lbl,
                              bool show_note, bool show_index, int pad, const QFont &font, const QFont &font_bold,
                              int char_limit, int global_offset, const QString &look_name, QThreadPool *pool,
                              const std::function<bool()> &cancelled, int *unreadable)
{
    SheetThumbnailBatch thumbnails(pool, chunk, thumb_sz);
    const QVector<SheetItem> items = sheet_items(board, chunk, show_lbl, show_index, char_limit, global_offset);
    const SheetBox box = sheet_box(thumb_sz, board.card_aspect);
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
        [&thumbnails, unreadable](int k) { return counted(thumbnails.take(k), unreadable); }, cancelled);
    painter.end();
    return done ? page : QImage();
}

// Works page by page: ask whether to go on, render, save. A page that cannot be saved is counted
// and the next one is tried, whereas a stop ends the run at once; pages already saved stay in the
// folder and in outcome.written.
SheetOutcome write_sheet_pages(const ExportBoard &board, const QStringList &paths, const SheetJob &job,
                               QThreadPool *pool, const PdfProgress &progress, const std::function<bool()> &cancelled)
{
    SheetOutcome outcome;
    const bool grid = job.mode == QLatin1String("grid");
    const int per_page = std::max(1, job.per_page);
    const QStringList names = sheet_job_page_names(job, int(paths.size()));
    outcome.pages = int(names.size());
    const QFont font(QStringLiteral("Arial"), 9);
    QFont font_bold(QStringLiteral("Arial"), 10);
    font_bold.setBold(true);
    const QDir dir(job.folder);
    // Calling an empty std::function throws, so a missing `cancelled` is replaced by one that
    // never stops.
    const std::function<bool()> stop = cancelled ? cancelled : [] { return false; };
    for (int p = 0; p < outcome.pages; ++p) {
        if (progress && !progress(p, outcome.pages)) {
            outcome.cancelled = true;
            return outcome;
        }
        // 30 paths at 12 a page give chunks starting at 0, 12 and 24, the last with 6 images, as
        // mid() stops at the end of the list. The product is taken in qsizetype, so that it cannot
        // overflow an int.
        const QStringList chunk = paths.mid(qsizetype(p) * per_page, per_page);
        const QImage page =
            grid ? render_grid_sheet_page(board, chunk, job.cols, job.thumb, job.show_lbl, job.show_note,
                                          job.show_index, 10, font, 1000, p * per_page, job.look, pool, stop,
                                          &outcome.unreadable)
                 : render_list_sheet_page(board, chunk, job.thumb, job.show_lbl, job.show_note, job.show_index, 10,
                                          font, font_bold, 1000, p * per_page, job.look, pool, stop,
                                          &outcome.unreadable);
        // Asked once more after the rendering, so a page that was finished just as the stop came
        // is not written.
        if (page.isNull() || stop()) {
            outcome.cancelled = true;
            return outcome;
        }
        const QString &name = names[p];
        const QString path = dir.filePath(name);
        // The message is set beforehand because with a name that is not plain the save is not
        // tried, and nothing else would fill it in.
        QString error = QStringLiteral("'%1' is not a plain file name").arg(name);
        if (!is_plain_file_name(name) || !save_image_atomically(page, path, "png", &error)) {
            print_to_stdout(QStringLiteral("Error writing sheet %1: %2").arg(path, error));
            ++outcome.failed;
        } else {
            outcome.written << path;
        }
    }
    return outcome;
}

// --- image copies -----------------------------------------------------------------------------------------

ImageExportPlan plan_image_export(const ExportBoard &board, const QStringList &paths, const QString &prefix)
{
    // Works out sources, names and any problem without copying a picture, so the caller can show
    // the names before run_image_export uses the same ones. A non-empty `problem` says why the
    // prefix does not do.
    ImageExportPlan plan;
    for (const QString &path : paths)
        plan.sources << ExportSource{path, board.notes.value(path).trimmed(), board.colors.value(path),
                                     board.durations_ms.value(path, 0)};
    // A prefix with braces is a template of the production's names ({scene}, {shot}, {panel}, {n}):
    // the copies are named from it, the summary and mapping files from its fixed part.
    const bool templated = is_name_template(prefix);
    if (templated) {
        const QString warning = name_template_warning(prefix);
        if (!warning.isEmpty()) {
            // Drops the first word of the warning and keeps the text after it; a warning without a
            // space stays whole, as mid() with -1 returns everything. The return comes before any
            // names are made.
            plan.problem = warning.mid(warning.indexOf(u' ')).trimmed();
            return plan;
        }
    }
    plan.files_prefix = templated ? template_fixed_part(prefix) : prefix;
    // The summary carries each panel's scene, shot and text too. Copies named from a template do not sort
    // in the export's order, so then it lists every copy, and the folder imported with it comes back in
    // this order (running numbers keep the order in the names themselves).
    const QList<BoardPanel> panels = board_panels_of(board, paths);
    // Sources and panels both follow `paths`, so one index serves both. Text fields that are empty
    // are left out of the summary.
    for (int i = 0; i < plan.sources.size() && i < panels.size(); ++i) {
        ExportSource &source = plan.sources[i];
        source.scene = panels[i].scene;
        source.shot = panels[i].shot;
        for (const auto &field : panels[i].fields) {
            if (!field.second.isEmpty())
                source.text.append(field);
        }
    }
    plan.list_every_copy = templated;
    QStringList source_names;
    for (const ExportSource &source : std::as_const(plan.sources))
        source_names << export_source_name(source.path);
    // A plain prefix borrows the naming of ImageExporter, so that the planned names follow the
    // exporter's own rules; export_one is not called on this object.
    plan.names = templated ? templated_file_names(prefix, panels, source_names)
                           : ImageExporter(plan.sources, QString(), plan.files_prefix).new_names();
    // Checked last, because the check needs the finished names as well as the prefix. Here the
    // names stay in the plan beside the problem.
    const QString problem = prefix_warning_text(plan.files_prefix, plan.names);
    if (!problem.isEmpty())
        plan.problem = problem.mid(problem.indexOf(u' ')).trimmed();
    return plan;
}

// Copies the images one by one, then writes the summary and the mapping, which describe what was
// really copied. On a stop the outcome is empty and neither text file is written, but *written
// still names the copies made so far.
ImageExportOutcome run_image_export(const ImageExportPlan &plan, const QString &folder, bool mapping_enabled,
                                    QThreadPool *pool, const std::function<bool(int, int)> &progress,
                                    bool *cancelled, QStringList *written)
{
    if (cancelled)
        *cancelled = false;
    ImageExporter exporter(plan.sources, folder, plan.files_prefix, pool);
    // The planned names replace those the exporter would make, which matters for a template: the
    // exporter only knows its fixed part.
    exporter.set_new_names(plan.names);
    exporter.list_every_copy = plan.list_every_copy;
    remove_stale_temp_files(folder);
    const QDir dir(folder);
    for (int i = 0; i < exporter.count(); ++i) {
        // Asked before each copy, with the number already handled, so a stop never cuts a copy in
        // two. finish() is called on this way out as well as on the normal one.
        if (progress && !progress(i, exporter.count())) {
            exporter.finish();
            if (cancelled)
                *cancelled = true;
            return {};
        }
        // A copy that failed or was skipped is not listed; the loop goes on with the next image.
        if (exporter.export_one(i) && written)
            *written << dir.filePath(exporter.new_names().value(i));
    }
    exporter.finish();

    // Writes one of the two text files; false (after the error line) when it could not be written.
    const auto write_text = [&dir, written](const QString &name, const QByteArray &bytes, const QString &what) {
        // Stands for the case in which the name is refused and the write is not tried; otherwise
        // the write gives its own reason.
        QString error = QStringLiteral("'%1' is not a plain file name").arg(name);
        if (is_plain_file_name(name) && write_file_atomically(dir.filePath(name), bytes, &error)) {
            if (written)
                *written << dir.filePath(name);
            return true;
        }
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
        const QFileInfo info(dir.filePath(name));
        // exists() follows a link and is false when its target is gone, so isSymLink() is needed
        // to count a dangling link as an earlier file.
        return info.exists() || info.isSymLink();
    };
    // One failed copy out of 40 is enough. If the folder then holds a summary but no mapping, the
    // summary is kept and a new mapping is written.
    const bool keep_earlier = exporter.failed > 0;
    outcome.summary_kept = keep_earlier && outcome.has_entries && earlier(summary_file_name(plan.files_prefix));
    outcome.mapping_kept = keep_earlier && mapping_enabled && earlier(mapping_file_name(plan.files_prefix));
    // A file that is kept is not a failure: its failed flag is set only when a write was tried.
    if (outcome.has_entries && !outcome.summary_kept)
        outcome.summary_failed = !write_text(summary_file_name(plan.files_prefix),
                                             summary_file_bytes(exporter.entries), QStringLiteral("summary"));
    if (mapping_enabled && !outcome.mapping_kept)
        outcome.mapping_failed = !write_text(mapping_file_name(plan.files_prefix),
                                             mapping_file_bytes(exporter.mapping), QStringLiteral("mapping"));
    return outcome;
}

// --- timelines and video ----------------------------------------------------------------------------------

QList<AudioTrack> board_present_audible_tracks(const ExportBoard &board, int *missing)
{
    QList<AudioTrack> present;
    int gone = 0;
    // Mute and solo are settled before the files are looked for. A solo track whose file is gone
    // therefore still silences the others, and a muted track with a missing file is not counted as
    // missing.
    for (const AudioTrack &track : audible_tracks(board.audio_tracks)) {
        if (QFileInfo(track.path).isFile())
            present << track;
        else
            ++gone;
    }
    if (missing)
        *missing = gone;
    return present;
}

// Clips follow the grid, each with its length in frames at the board's rate. How the sound is
// handed over depends on the kind: as the tracks that sound, as all tracks present, or within the
// editorial timeline.
TimelineExportJob board_timeline_job(const ExportBoard &board, TimelineKind kind, const QString &target,
                                     const QSize &frame_size, bool panel_markers, int *missing_sounds)
{
    TimelineExportJob job;
    job.kind = kind;
    job.base = board.time_base;
    job.frame = frame_size;
    job.target = target;
    job.markers = board.markers;
    // Set before the first return and before the loops below, which only add to it.
    if (missing_sounds)
        *missing_sounds = 0;
    const QStringList &paths = board.grid;
    if (paths.isEmpty())
        return job;
    const QList<int> frames = frames_of(paths, board.durations_ms, board.time_base.rate);
    const QList<BoardPanel> panels = board_panels_of(board, paths);
    // Frames and panels were both made from these paths, so the index is the same in all three
    // lists.
    for (int i = 0; i < paths.size(); ++i)
        job.clips << TimelineClip{paths[i], frames[i], board_clip_name(panels[i]), QString()};
    switch (kind) {
    case TimelineKind::Edl:
        // Only tracks that would be heard are passed on or counted as missing here, unlike in the
        // other two cases.
        job.audio = board_present_audible_tracks(board, missing_sounds);
        break;
    case TimelineKind::Mlt:
        // Every track whose file is there: a timeline keeps the ones that do not sound, hidden.
        for (const AudioTrack &track : std::as_const(board.audio_tracks)) {
            if (QFileInfo(track.path).isFile())
                job.audio << track;
            else if (missing_sounds)
                ++*missing_sounds;
        }
        break;
    default:
        // The editorial timeline is built from the board itself and job.audio stays empty; the
        // loop after it only counts the missing files, muted tracks included.
        job.editorial = editorial_timeline_of(board, paths, frame_size, panel_markers, target);
        if (missing_sounds)
            for (const AudioTrack &track : std::as_const(board.audio_tracks))
                if (!QFileInfo(track.path).isFile())
                    ++*missing_sounds;
        break;
    }
    return job;
}

// A video job without a frame size, in the Wav format. It still carries the paths and their
// frames, and with them the length of the sequence.
VideoJob board_audio_mix_job(const ExportBoard &board, const QString &target, int *missing_sounds)
{
    VideoJob job;
    job.paths = board.grid;
    job.frames = frames_of(job.paths, board.durations_ms, board.time_base.rate);
    job.fps = board.time_base.rate;
    job.format = VideoFormat::Wav;
    job.target = target;
    job.audio = board_present_audible_tracks(board, missing_sounds);
    return job;
}

// Fills in the common part first and adds sound, burn-ins and subtitles only for a video. With
// missing_sounds, files_after and no_dialogue the caller learns what was left out or has to be
// written later; each of them may be null.
VideoJob board_video_job(const ExportBoard &board, bool gif, const QString &target, const QSize &frame_size,
                         const VideoHandoff &options, const QDate &date, int *missing_sounds,
                         QList<QPair<QString, QByteArray>> *files_after, bool *no_dialogue)
{
    // The three results are reset before the early returns, so a GIF or a video without options
    // does not leave values from an earlier call.
    if (no_dialogue)
        *no_dialogue = false;
    VideoJob job;
    job.paths = board.grid;
    job.frames = frames_of(job.paths, board.durations_ms, board.time_base.rate);
    job.fps = board.time_base.rate;
    job.size = frame_size;
    job.format = gif ? VideoFormat::Gif : VideoFormat::Mp4;
    job.target = target;
    if (missing_sounds)
        *missing_sounds = 0;
    if (files_after)
        files_after->clear();
    // A GIF has no sound, no burn-ins and no subtitles.
    if (gif)
        return job;
    job.audio = board_present_audible_tracks(board, missing_sounds);
    // The panels are needed only for these three options, so a plain video skips building them.
    if (!options.subtitles && !options.burn_in && !options.slate)
        return job;
    const QList<BoardPanel> panels = board_panels_of(board, job.paths);
    // Burn-ins and slate go with the job; the subtitles are written beside the video once it is done.
    if (options.burn_in || options.slate) {
        // The plan holds its own copies of the options, panels and time base, and the job shares
        // ownership of it, so the board may change or go while the video is being made.
        auto plan = std::make_shared<BurnInPlan>();
        plan->options = options;
        plan->panels = panels;
        plan->base = board.time_base;
        plan->date = date;
        job.burn_in = plan;
    }
    // Comes after burn_in is set, because job_slate_frames reads the job to tell how many frames
    // the slate puts before the first panel, and the subtitles have to start that much later.
    if (options.subtitles && files_after) {
        *files_after = subtitle_files(panels, job.fps, job_slate_frames(job), job.target);
        // True only when subtitles were asked for and there turned out to be nothing to write.
        if (no_dialogue)
            *no_dialogue = files_after->isEmpty();
    }
    return job;
}
