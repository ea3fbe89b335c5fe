#pragma once

// Choices of the newer exports (sheet look, PDF page settings, shot list prefix), remembered between
// runs in a file of their own beside the settings file, "tolvane_export_choices.json". The settings
// file keeps only its own keys.

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct PdfChoices
{
    QString prefix = QStringLiteral("Storyboard");
    QString mode = QStringLiteral("grid");
    int cols = 4;
    int grid_per_page = 12;
    int list_per_page = 5;
    int thumb = 150;
    bool show_lbl = true;
    bool show_note = true;
    bool show_index = true;
    QString page_size = QStringLiteral("A4");  // "A4", "Letter" or "A3"
    bool landscape = false;
    int margin_mm = 12;
    bool header_footer = true;
    QString look = QStringLiteral("light");
};

struct ExportChoices
{
    QString sheet_look = QStringLiteral("dark");  // of the PNG sheets
    QString shot_list_prefix;                     // empty: the image export's prefix
    PdfChoices pdf;
    // The animatic export: frame size ("1920x1080", "1280x720" or "first", the first image's size), the
    // video format ("mp4" or "gif") and the timeline format ("mlt" or "edl").
    QString video_frame_size = QStringLiteral("1920x1080");
    QString video_format = QStringLiteral("mp4");
    QString timeline_format = QStringLiteral("mlt");   // or "xml", "fcpxml", "otio"
    bool timeline_panel_markers = false;               // a marker at each noted panel
    // The lightbox's loop toggle.
    bool lightbox_loop = false;
    // The last folder of each kind of export (EXPORT_KINDS), and where "Locate missing images…" starts.
    QHash<QString, QString> last_folders;
    QString locate_folder;
};

// The kinds of export that remember a folder each.
inline const QStringList EXPORT_KINDS = {QStringLiteral("images"), QStringLiteral("contact_sheet"),
                                         QStringLiteral("pdf"),    QStringLiteral("shot_list"),
                                         QStringLiteral("video"),  QStringLiteral("timeline")};

// The folder an export of `kind` starts in: its own last one, else `fallback` (the last export's); when
// that folder is not there (a fresh configuration, a folder since deleted), export_start_folder's.
QString export_folder_for(const ExportChoices &choices, const QString &kind, const QString &fallback);
// `folder` when it is an existing folder, else the user's Pictures folder when there is one, else the
// home folder.
QString export_start_folder(const QString &folder);

QString export_choices_file(const QString &config_dir);

// Reads the file; a missing or unreadable file, or a value of the wrong type or out of range, gives that
// value's default.
ExportChoices load_export_choices(const QString &config_dir);
ExportChoices export_choices_from_json(const QJsonObject &object);

// Writes the file whole or not at all; false with `error` on failure.
bool save_export_choices(const QString &config_dir, const ExportChoices &choices, QString *error = nullptr);
QJsonObject export_choices_to_json(const ExportChoices &choices);
