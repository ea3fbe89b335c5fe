/*
 * Keeps the export choices as JSON in one file of the configuration folder, and finds the folder
 * an export starts in. Loading reads the file and hands its object to export_choices_from_json,
 * which lays the values over a default ExportChoices; saving goes back through
 * export_choices_to_json. The two conversions name the same keys separately, so a key must be
 * added or renamed in both or its choice is lost between sessions. Keys that neither knows vanish
 * at the next save.
 */
#include "export_choices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QStringList>

#include "export_files.h"
#include "json_fields.h"

namespace {

using json_fields::bool_of;
using json_fields::int_of;
using json_fields::text_of;

// Shared by sheet_look and the PDF's look, so a value added here reaches both.
const QStringList LOOKS = {QStringLiteral("dark"), QStringLiteral("light")};

} // namespace

QString export_choices_file(const QString &config_dir)
{
    return QDir(config_dir).filePath(QStringLiteral("tolvane_export_choices.json"));
}

ExportChoices export_choices_from_json(const QJsonObject &o)
{
    // Starts from the defaults, and each read below passes the field's present value as its
    // fallback. An empty object therefore gives the defaults.
    ExportChoices c;
    c.sheet_look = text_of(o, "sheet_look", c.sheet_look, LOOKS);
    c.shot_list_prefix = text_of(o, "shot_list_prefix", c.shot_list_prefix);
    // A "pdf" entry that is missing or not an object becomes an empty object here, so the PDF
    // choices are then read like any others that are absent.
    const QJsonObject p = o.value(QLatin1String("pdf")).toObject();
    PdfChoices &d = c.pdf;
    d.prefix = text_of(p, "prefix", d.prefix);
    d.mode = text_of(p, "mode", d.mode, {QStringLiteral("grid"), QStringLiteral("list")});
    // The last two arguments are the lowest and highest number accepted, here 1 to 20 columns.
    d.cols = int_of(p, "cols", d.cols, 1, 20);
    d.grid_per_page = int_of(p, "grid_per_page", d.grid_per_page, 1, 500);
    d.list_per_page = int_of(p, "list_per_page", d.list_per_page, 1, 500);
    d.thumb = int_of(p, "thumb", d.thumb, 40, 512);
    // The keys for show_lbl and show_note differ from the field names; files already saved depend
    // on the keys.
    d.show_lbl = bool_of(p, "show_filenames", d.show_lbl);
    d.show_note = bool_of(p, "show_notes", d.show_note);
    d.show_index = bool_of(p, "show_index", d.show_index);
    d.page_size = text_of(p, "page_size", d.page_size, {QStringLiteral("A4"), QStringLiteral("Letter"), QStringLiteral("A3")});
    d.landscape = bool_of(p, "landscape", d.landscape);
    d.margin_mm = int_of(p, "margin_mm", d.margin_mm, 0, 50);
    d.header_footer = bool_of(p, "header_footer", d.header_footer);
    d.look = text_of(p, "look", d.look, LOOKS);
    c.video_frame_size = text_of(o, "video_frame_size", c.video_frame_size,
                                 {QStringLiteral("1920x1080"), QStringLiteral("1280x720"), QStringLiteral("first")});
    c.video_format = text_of(o, "video_format", c.video_format, {QStringLiteral("mp4"), QStringLiteral("gif")});
    c.timeline_format = text_of(o, "timeline_format", c.timeline_format, {QStringLiteral("mlt"), QStringLiteral("edl"),
                                QStringLiteral("xml"), QStringLiteral("fcpxml"), QStringLiteral("otio")});
    c.timeline_panel_markers = bool_of(o, "timeline_panel_markers", c.timeline_panel_markers);
    c.lightbox_loop = bool_of(o, "lightbox_loop", c.lightbox_loop);
    const QJsonObject folders = o.value(QLatin1String("last_folders")).toObject();
    // Goes through the known kinds rather than the file's keys, so an entry for another kind is
    // ignored. A kind without a folder gets no entry in the map.
    for (const QString &kind : EXPORT_KINDS) {
        const QString folder = text_of(folders, qPrintable(kind), QString());
        if (!folder.isEmpty())
            c.last_folders.insert(kind, folder);
    }
    c.locate_folder = text_of(o, "locate_folder", c.locate_folder);
    return c;
}

QJsonObject export_choices_to_json(const ExportChoices &c)
{
    const PdfChoices &d = c.pdf;
    QJsonObject p{{"prefix", d.prefix},
                  {"mode", d.mode},
                  {"cols", d.cols},
                  {"grid_per_page", d.grid_per_page},
                  {"list_per_page", d.list_per_page},
                  {"thumb", d.thumb},
                  {"show_filenames", d.show_lbl},
                  {"show_notes", d.show_note},
                  {"show_index", d.show_index},
                  {"page_size", d.page_size},
                  {"landscape", d.landscape},
                  {"margin_mm", d.margin_mm},
                  {"header_footer", d.header_footer},
                  {"look", d.look}};
    QJsonObject folders;
    // The same filter as on reading: unknown kinds and empty folders are not written.
    for (auto it = c.last_folders.cbegin(); it != c.last_folders.cend(); ++it)
        if (EXPORT_KINDS.contains(it.key()) && !it.value().isEmpty())
            folders.insert(it.key(), it.value());
    return QJsonObject{{"sheet_look", c.sheet_look},
                       {"shot_list_prefix", c.shot_list_prefix},
                       {"pdf", p},
                       {"video_frame_size", c.video_frame_size},
                       {"video_format", c.video_format},
                       {"timeline_format", c.timeline_format},
                       {"timeline_panel_markers", c.timeline_panel_markers},
                       {"lightbox_loop", c.lightbox_loop},
                       {"last_folders", folders},
                       {"locate_folder", c.locate_folder}};
}

// Whether a remembered folder exists is checked here, at use, and not on loading. One that is
// absent for now, such as on an unplugged drive, is passed over but stays in the choices.
QString export_folder_for(const ExportChoices &choices, const QString &kind, const QString &fallback)
{
    const QString own = choices.last_folders.value(kind);
    if (!own.isEmpty() && QFileInfo(own).isDir())
        return own;
    // The fallback gets the same check in export_start_folder, so the order is the kind's own
    // folder, the fallback, the pictures folder, then home.
    return export_start_folder(fallback);
}

QString export_start_folder(const QString &folder)
{
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    // The last resort, returned without a check of its own.
    return QDir::homePath();
}

ExportChoices load_export_choices(const QString &config_dir)
{
    const QString path = export_choices_file(config_dir);
    // With no file yet, as before the first save, the defaults are returned; a file that cannot be
    // opened gives the same.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file is small; a huge one is not ours.
    const QByteArray bytes = file.read(1 << 20);
    // At most 1048576 bytes were read. An object cut off at that point, like any malformed text,
    // does not parse; the document is then null, its object empty, and the result the defaults,
    // with no error reported.
    return export_choices_from_json(QJsonDocument::fromJson(bytes).object());
}

bool save_export_choices(const QString &config_dir, const ExportChoices &choices, QString *error)
{
    QString message;
    // Creates the folder and any missing parents before the file is written into it.
    QDir().mkpath(config_dir);
    const QByteArray bytes = QJsonDocument(export_choices_to_json(choices)).toJson(QJsonDocument::Indented);
    const bool ok = write_file_atomically(export_choices_file(config_dir), bytes, &message);
    // The caller may pass a null error, hence the local message. On success *error keeps its old
    // text, so the return value is what tells the outcome.
    if (!ok && error)
        *error = message;
    return ok;
}
