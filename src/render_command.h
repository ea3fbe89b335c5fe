#pragma once

// The command-line renderer "tolvane-render": reads a sequence file without a window and writes the
// hand-offs asked for with the same export modules the window runs (board_exports.h). Parsing, checking
// and running are plain functions, so the table of options and outcomes can be tested in one process.

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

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

// A timeline writer: the documents for `target` as (file, bytes), or none when it failed.
using TimelineWrite = std::function<QList<QPair<QString, QByteArray>>(const ExportBoard &board, const QString &target,
                                                                     const QSize &frame_size, int *missing_sounds)>;
struct TimelineWriter
{
    QString suffix;  // ".mlt"
    QString name;    // "MLT XML"
    TimelineWrite write;  // empty: not available in this version
};
// The timeline formats by suffix: those that write, and those that are coming.
const QList<TimelineWriter> &timeline_writers();
const TimelineWriter *timeline_writer_for(const QString &path);

// The exit code for a write that failed with `error` (an errno text or Qt's message).
RenderExit write_failure_code(const QString &error);

// Where the run's lines go: progress and messages (standard error) and the JSON summary (standard output).
struct RenderIo
{
    std::function<void(const QString &line)> message;
    std::function<void(const QByteArray &json)> summary;
};

// Runs the request; returns the exit code. `cancel` is watched between pages, copies and frames.
RenderExit run_render(const RenderRequest &request, const RenderIo &io, const std::atomic_bool &cancel);
