#pragma once

// The command line of "tolvane-render": its options, the request they make and the exit codes. Parsing
// checks the values and the outputs' names (no output twice, a known timeline format), not the disk.

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include "board_exports.h"
#include "export_choices.h"
#include "handoff_choices.h"

// The exit codes, one per kind of failure.
enum class RenderExit : int {
    Ok = 0,
    WriteFailed = 1,      // an output could not be written (other than the reasons below)
    Usage = 2,            // unknown option, missing value, nothing asked, the same output twice
    BadBoard = 3,         // missing, unreadable, damaged or newer board file, or a board without panels
    MissingPictures = 4,  // pictures of the board are not on disk
    OutputPlace = 5,      // an output's folder is missing or not writable
    DiskFull = 6,         // no space left on the device (or over the quota)
    NoFfmpeg = 7,         // a video was asked for and ffmpeg is not on PATH
    Cancelled = 8,        // interrupted (SIGINT, SIGTERM)
    NotAvailable = 9,     // a timeline format this version cannot write yet
};

// One output asked for: its kind ("pdf", "board-pdf", "shot-list", "images", "sheets", "mp4", "gif",
// "timeline", "subtitles") and its file or folder.
struct RenderOutput
{
    QString kind;
    QString path;
};

struct RenderRequest
{
    QString board;
    QList<RenderOutput> outputs;
    PdfChoices pdf;             // the sheets PDF (its prefix is the header's title)
    BoardTemplate board_layout; // the board PDF
    VideoHandoff video;         // the MP4's burn-ins, slate and subtitles
    SheetJob sheets;            // the PNG sheets (folder set per output)
    QString images_prefix = QStringLiteral("image_");
    bool mapping = false;
    QString shot_list_prefix;   // the copies' names the shot list lists; empty: the images' prefix
    bool sequence_numbers = false;
    QSize frame_size{1920, 1080};  // empty: the first picture's size
    QStringList shots;          // selection by shot name
    QStringList scenes;         // selection by scene name
    QString tag;                // selection by colour tag
    bool allow_missing = false;
    bool json = false;
    bool quiet = false;
};

struct RenderParse
{
    bool help = false;
    bool version = false;
    RenderExit code = RenderExit::Ok;
    QString error;  // with code Usage or NotAvailable
    RenderRequest request;
};

// The help text ("--help").
QString render_help_text();

// Parses the arguments after the program's name; checks the values and the outputs' names (no output
// twice, a known timeline format), but not the disk.
RenderParse parse_render_arguments(const QStringList &arguments);

// The output options' names ("pdf", "mp4", …), in the order --help lists them.
QStringList render_output_kinds();
// Whether an output of `kind` is a folder (the copies, the sheets) rather than a file.
bool is_folder_output(const QString &kind);
// The files an output writes that are known before it runs (a folder's copies and pages aside).
QStringList planned_files(const RenderOutput &out, const RenderRequest &request);
// `text` as a short list: the first five, then "… (+N more)".
QString file_list(const QStringList &names, int limit = 5);
