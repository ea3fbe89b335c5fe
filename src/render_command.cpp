#include "render_command.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "external_program.h"
#include "export_files.h"
#include "export_naming.h"
#include "picture_address.h"
#include "session_keeper.h"
#include "sequence_file.h"
#include "subtitles.h"
#include "timeline_files.h"
#include "ui_animatic_export.h"
#include "video_export.h"

namespace {

const QString PROGRAM = QStringLiteral("tolvane-render");

// The output options, in the order --help lists them: (option, value name, kind, what it writes).
struct OutputOption
{
    const char *name;
    const char *value;
    const char *kind;
    const char *text;
};
constexpr OutputOption OUTPUT_OPTIONS[] = {
    {"pdf", "file.pdf", "pdf", "the sheets PDF (grid or list pages; Export PDF…)"},
    {"board-pdf", "file.pdf", "board-pdf", "the board PDF (panels with their text; Export board PDF…)"},
    {"shot-list", "file.csv", "shot-list", "the shot list (CSV)"},
    {"images", "folder", "images", "copies of the pictures, renamed in order, with the summary file"},
    {"sheets", "folder", "sheets", "contact sheet pages (PNG)"},
    {"mp4", "file.mp4", "mp4", "the animatic video (H.264), with subtitles beside it"},
    {"gif", "file.gif", "gif", "the animatic as an animated GIF"},
    {"timeline", "file", "timeline", "the editor's timeline, its format by suffix (.mlt, .edl)"},
    {"subtitles", "file.srt", "subtitles", "subtitles from Dialogue (SRT, and WebVTT beside it)"},
    {"wav", "file.wav", "wav", "the sound tracks' mix, as long as the pictures"},
};

bool is_folder_output(const QString &kind)
{
    return kind == QLatin1String("images") || kind == QLatin1String("sheets");
}

QString err(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A whole number in [low, high], or false.
bool number_in(const QString &text, int low, int high, int *out)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    *out = value;
    return true;
}

QString file_list(const QStringList &names, int limit = 5)
{
    QString text = names.mid(0, limit).join(QStringLiteral(", "));
    if (names.size() > limit)
        text += QStringLiteral(" … (+%1 more)").arg(names.size() - limit);
    return text;
}

QList<QPair<QString, QByteArray>> write_mlt(const ExportBoard &board, const QString &target, const QSize &size, int *missing)
{
    const QList<QByteArray> docs = board_timeline_documents(board, QStringLiteral("mlt"), target, size, missing);
    return docs.isEmpty() ? QList<QPair<QString, QByteArray>>{} : QList<QPair<QString, QByteArray>>{{target, docs.first()}};
}

QList<QPair<QString, QByteArray>> write_edl(const ExportBoard &board, const QString &target, const QSize &size, int *missing)
{
    const QList<QByteArray> docs = board_timeline_documents(board, QStringLiteral("edl"), target, size, missing);
    QList<QPair<QString, QByteArray>> files;
    for (int k = 0; k < docs.size(); ++k)
        files << qMakePair(edl_part_path(target, k + 1), docs[k]);
    return files;
}

// The files an output writes that are known before it runs (a folder's copies and pages aside).
QStringList planned_files(const RenderOutput &out, const RenderRequest &request)
{
    if (out.kind == QLatin1String("subtitles"))
        return {subtitle_path(out.path, QStringLiteral("srt")), subtitle_path(out.path, QStringLiteral("vtt"))};
    if (out.kind == QLatin1String("mp4") && request.video.subtitles)
        return {out.path, subtitle_path(out.path, QStringLiteral("srt")), subtitle_path(out.path, QStringLiteral("vtt"))};
    if (is_folder_output(out.kind))
        return {};
    return {out.path};
}

QString clean_absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

const QList<TimelineWriter> &timeline_writers()
{
    static const QList<TimelineWriter> writers = {
        {QStringLiteral(".mlt"), QStringLiteral("MLT XML"), write_mlt},
        {QStringLiteral(".edl"), QStringLiteral("CMX 3600 EDL"), write_edl},
        {QStringLiteral(".xml"), QStringLiteral("FCP 7 XML"), {}},
        {QStringLiteral(".fcpxml"), QStringLiteral("FCPXML"), {}},
        {QStringLiteral(".otio"), QStringLiteral("OpenTimelineIO"), {}},
    };
    return writers;
}

const TimelineWriter *timeline_writer_for(const QString &path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    for (const TimelineWriter &writer : timeline_writers())
        if (name.endsWith(writer.suffix) && name.size() > writer.suffix.size())
            return &writer;
    return nullptr;
}

RenderExit write_failure_code(const QString &error)
{
    for (int code : {ENOSPC, EDQUOT})
        if (error.contains(err(code), Qt::CaseInsensitive))
            return RenderExit::DiskFull;
    for (int code : {EACCES, EPERM, EROFS, ENOENT, ENOTDIR, EISDIR})
        if (error.contains(err(code), Qt::CaseInsensitive))
            return RenderExit::OutputPlace;
    return RenderExit::WriteFailed;
}

QString render_help_text()
{
    QString text = QStringLiteral(
        "Usage: tolvane-render BOARD.tolvane OUTPUT… [CHOICE…]\n"
        "Writes the hand-offs of a sequence file without a window, as the window's exports write them.\n"
        "Runs without a display. Nothing is read from or written to the user's settings: every choice\n"
        "starts at the export dialogs' defaults.\n\nOutputs (each may be given more than once):\n");
    for (const OutputOption &o : OUTPUT_OPTIONS)
        text += QStringLiteral("  --%1 %2").arg(QLatin1String(o.name), QLatin1String(o.value)).leftJustified(30)
                + QString::fromUtf8(o.text) + u'\n';
    text += QStringLiteral("  timeline formats:\n");
    for (const TimelineWriter &w : timeline_writers())
        text += QStringLiteral("    %1  %2%3\n").arg(w.suffix.leftJustified(8), w.name,
                                                     w.write ? QString() : QStringLiteral(" (not available yet)"));
    text += QStringLiteral(
        "\nNames:\n"
        "  --prefix P                  prefix of the copies, sheets and shot list names (images: \"image_\",\n"
        "                              sheets: \"Sheet_\"); a name template such as {scene}_{shot}_{panel}\n"
        "                              names the copies\n"
        "  --mapping                   also write the name mapping file beside the copies\n"
        "\nSelection (any of them; the panels taken by one or more):\n"
        "  --shot NAME                 the panels of shot NAME (repeat for more shots)\n"
        "  --scene NAME                the panels of scene NAME (repeat for more scenes)\n"
        "  --tag #RRGGBB               the panels with that colour tag\n"
        "                              (the video, GIF, timeline and subtitles take the selected panels alone)\n"
        "\nPages (the sheets PDF, the board PDF, the PNG sheets):\n"
        "  --page-size A4|Letter|A3    the PDFs' page size (sheets PDF: A4 portrait; board PDF: A4 landscape)\n"
        "  --landscape, --portrait     the PDFs' orientation\n"
        "  --mode grid|list            the sheets' and the sheets PDF's layout (grid)\n"
        "  --cols N                    columns of a grid (sheets PDF 4, PNG sheets 5; 1 to 20)\n"
        "  --per-page N                pictures per page (1 to 500)\n"
        "  --thumb N                   picture size in pixels (40 to 512; 150)\n"
        "  --look dark|light           the pages' look (sheets PDF: light, PNG sheets: dark)\n"
        "  --margin-mm N               the sheets PDF's margin (0 to 50; 12)\n"
        "  --no-header-footer          the sheets PDF without header and footer\n"
        "  --no-labels, --no-notes, --no-index   leave the file names, notes or numbers out\n"
        "  --board-grid CxR            panels per board page (1x1 to 4x4; 3x3)\n"
        "  --text-beside               the board's text beside the panels, not under them\n"
        "  --timing none|duration|timecode   the board's timing text (duration)\n"
        "  --title TEXT, --episode TEXT       the board's header; --title is also the sheets PDF's\n"
        "  --sequence-numbers          shot list rows numbered by their places in the whole sequence\n"
        "\nVideo:\n"
        "  --frame-size WxH|first      1920x1080 (the default), 1280x720, any even size, or the first picture's\n"
        "  --burn-in LIST              burn text into the frames: all, or any of shot,panel,timecode,dialogue\n"
        "  --burn-in-position top|bottom\n"
        "  --slate                     a slate at the head (--slate-seconds N, 1 to 10; --project, --version-label)\n"
        "  --no-subtitles              no SRT and WebVTT beside the MP4\n"
        "\nRun:\n"
        "  --allow-missing             render missing or unreadable pictures as placeholders (black frames)\n"
        "  --json                      a JSON summary of what was written on standard output\n"
        "  --quiet                     no progress lines (errors are still written)\n"
        "  --help, --version\n"
        "\nProgress and messages go to standard error. Exit codes:\n"
        "  0  every asked file was written whole\n"
        "  1  an output could not be written\n"
        "  2  usage: unknown option, missing value, nothing asked, an output given twice\n"
        "  3  the board cannot be read: missing, damaged, written by a newer version, no panels\n"
        "  4  pictures are missing or unreadable\n"
        "  5  an output's folder is missing or not writable\n"
        "  6  the disk is full\n"
        "  7  ffmpeg is not installed (the MP4, GIF and WAV outputs)\n"
        "  8  interrupted (SIGINT, SIGTERM); the unfinished outputs are not written\n"
        "  9  a timeline format that is not available yet\n");
    return text;
}

RenderParse parse_render_arguments(const QStringList &arguments)
{
    RenderParse result;
    RenderRequest &r = result.request;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OutputOption &o : OUTPUT_OPTIONS)
        parser.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString(), QString::fromLatin1(o.value)));
    const QStringList valued = {"prefix", "shot", "scene", "tag", "page-size", "mode", "cols", "per-page", "thumb",
                                "look", "margin-mm", "board-grid", "timing", "title", "episode", "frame-size",
                                "burn-in", "burn-in-position", "slate-seconds", "project", "version-label"};
    const QStringList flags = {"mapping", "landscape", "portrait", "no-header-footer", "no-labels", "no-notes",
                               "no-index", "text-beside", "sequence-numbers", "slate", "no-subtitles",
                               "allow-missing", "json", "quiet", "help", "version"};
    for (const QString &name : valued)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    for (const QString &name : flags)
        parser.addOption(QCommandLineOption(name));
    const auto usage = [&result](const QString &message) {
        result.code = RenderExit::Usage;
        result.error = message;
        return result;
    };
    if (!parser.parse(QStringList{PROGRAM} + arguments))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        result.help = true;
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.version = true;
        return result;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("No board file given (tolvane-render BOARD.tolvane OUTPUT…; see --help)."));
    if (positional.size() > 1)
        return usage(QStringLiteral("One board file at a time; also given: %1.").arg(file_list(positional.mid(1))));
    r.board = positional.first();
    const auto value = [&parser](const char *name) { return parser.value(QString::fromLatin1(name)); };
    const auto isset = [&parser](const char *name) { return parser.isSet(QString::fromLatin1(name)); };

    // The outputs, in the order given; one path twice is refused.
    QHash<QString, QString> seen;  // absolute path → option
    QHash<QString, int> taken;     // option → values used so far
    for (const QString &option_name : parser.optionNames()) {
        const auto o = std::find_if(std::begin(OUTPUT_OPTIONS), std::end(OUTPUT_OPTIONS),
                                    [&option_name](const OutputOption &x) { return option_name == QLatin1String(x.name); });
        if (o == std::end(OUTPUT_OPTIONS))
            continue;
        const QString path = parser.values(option_name).value(taken[option_name]++);
        if (path.trimmed().isEmpty())
            return usage(QStringLiteral("--%1 needs a file or folder name.").arg(option_name));
        const QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const QString option = QStringLiteral("--") + option_name;
        if (seen.contains(key) && !(is_folder_output(QLatin1String(o->kind)) && seen.value(key) != option))
            return usage(QStringLiteral("The same output is given twice: %1 (%2 and %3).").arg(path, seen.value(key), option));
        seen.insert(key, option);
        r.outputs << RenderOutput{QString::fromLatin1(o->kind), path};
    }
    if (r.outputs.isEmpty())
        return usage(QStringLiteral("Nothing to write: give at least one output (--pdf, --mp4, --shot-list, … see --help)."));
    for (const RenderOutput &out : std::as_const(r.outputs)) {
        if (out.kind != QLatin1String("timeline"))
            continue;
        const TimelineWriter *writer = timeline_writer_for(out.path);
        QStringList suffixes;
        for (const TimelineWriter &w : timeline_writers())
            suffixes << w.suffix;
        if (!writer)
            return usage(QStringLiteral("The timeline's format is told by its suffix (%1): %2.")
                             .arg(suffixes.join(QStringLiteral(", ")), out.path));
        if (!writer->write) {
            result.code = RenderExit::NotAvailable;
            result.error = QStringLiteral("%1 timelines (%2) are not available yet in this version: %3.")
                               .arg(writer->name, writer->suffix, out.path);
            return result;
        }
    }

    // Names and selection.
    if (isset("prefix")) {
        r.images_prefix = value("prefix");
        r.sheets.prefix = value("prefix");
        r.shot_list_prefix = value("prefix");
    } else {
        r.sheets.prefix = QStringLiteral("Sheet_");
    }
    r.mapping = isset("mapping");
    r.shots = parser.values(QStringLiteral("shot"));
    r.scenes = parser.values(QStringLiteral("scene"));
    if (isset("tag")) {
        r.tag = value("tag").trimmed();
        if (!r.tag.startsWith(u'#'))
            r.tag.prepend(u'#');
        if (!QRegularExpression(QStringLiteral("^#[0-9a-fA-F]{6}$")).match(r.tag).hasMatch())
            return usage(QStringLiteral("--tag takes a colour as #RRGGBB: %1.").arg(value("tag")));
    }

    // Pages.
    if (isset("page-size")) {
        const QString size = value("page-size");
        const QStringList sizes = {QStringLiteral("A4"), QStringLiteral("Letter"), QStringLiteral("A3")};
        const auto it = std::find_if(sizes.begin(), sizes.end(),
                                     [&size](const QString &s) { return s.compare(size, Qt::CaseInsensitive) == 0; });
        if (it == sizes.end())
            return usage(QStringLiteral("--page-size takes A4, Letter or A3: %1.").arg(size));
        r.pdf.page_size = *it;
        r.board_layout.page_size = *it;
    }
    if (isset("landscape") && isset("portrait"))
        return usage(QStringLiteral("--landscape and --portrait exclude each other."));
    if (isset("landscape"))
        r.pdf.landscape = r.board_layout.landscape = true;
    if (isset("portrait"))
        r.pdf.landscape = r.board_layout.landscape = false;
    if (isset("mode")) {
        const QString mode = value("mode");
        if (mode != QLatin1String("grid") && mode != QLatin1String("list"))
            return usage(QStringLiteral("--mode takes grid or list: %1.").arg(mode));
        r.pdf.mode = r.sheets.mode = mode;
    }
    r.sheets.per_page = r.sheets.mode == QLatin1String("grid") ? 24 : 10;
    const struct
    {
        const char *name;
        int low;
        int high;
        std::function<void(int)> set;
    } numbers[] = {
        {"cols", 1, 20, [&r](int v) { r.pdf.cols = r.sheets.cols = v; }},
        {"per-page", 1, 500, [&r](int v) { r.pdf.grid_per_page = r.pdf.list_per_page = r.sheets.per_page = v; }},
        {"thumb", 40, 512, [&r](int v) { r.pdf.thumb = r.sheets.thumb = v; }},
        {"margin-mm", 0, 50, [&r](int v) { r.pdf.margin_mm = v; }},
        {"slate-seconds", 1, 10, [&r](int v) { r.video.slate_seconds = v; }},
    };
    for (const auto &n : numbers) {
        if (!isset(n.name))
            continue;
        int v = 0;
        if (!number_in(value(n.name), n.low, n.high, &v))
            return usage(QStringLiteral("--%1 takes a whole number from %2 to %3: %4.")
                             .arg(QLatin1String(n.name)).arg(n.low).arg(n.high).arg(value(n.name)));
        n.set(v);
    }
    if (isset("look")) {
        const QString look = value("look");
        if (look != QLatin1String("dark") && look != QLatin1String("light"))
            return usage(QStringLiteral("--look takes dark or light: %1.").arg(look));
        r.pdf.look = r.sheets.look = look;
    }
    r.pdf.header_footer = !isset("no-header-footer");
    r.pdf.show_lbl = r.sheets.show_lbl = !isset("no-labels");
    r.pdf.show_note = r.sheets.show_note = !isset("no-notes");
    r.pdf.show_index = r.sheets.show_index = !isset("no-index");
    r.board_layout.show_notes = !isset("no-notes");
    r.board_layout.show_number = !isset("no-index");
    if (isset("board-grid")) {
        const QStringList parts = value("board-grid").toLower().split(u'x');
        int cols = 0;
        int rows = 0;
        if (parts.size() != 2 || !number_in(parts[0], 1, 4, &cols) || !number_in(parts[1], 1, 4, &rows))
            return usage(QStringLiteral("--board-grid takes columns x rows, 1x1 to 4x4: %1.").arg(value("board-grid")));
        r.board_layout.cols = cols;
        r.board_layout.rows = rows;
    }
    if (isset("text-beside"))
        r.board_layout.text_place = QStringLiteral("beside");
    if (isset("timing")) {
        const QString timing = value("timing");
        if (timing != QLatin1String("none") && timing != QLatin1String("duration") && timing != QLatin1String("timecode"))
            return usage(QStringLiteral("--timing takes none, duration or timecode: %1.").arg(timing));
        r.board_layout.timing = timing;
    }
    if (isset("title"))
        r.board_layout.title = r.pdf.prefix = value("title");
    if (isset("episode"))
        r.board_layout.episode = value("episode");
    r.sequence_numbers = isset("sequence-numbers");

    // Video.
    if (isset("frame-size")) {
        const QString key = value("frame-size").toLower();
        const QSize size = frame_size_of_key(key);
        if (key == QLatin1String("first"))
            r.frame_size = QSize();
        else if (size.isEmpty() || size.width() % 2 || size.height() % 2 || size.width() > 8192 || size.height() > 8192)
            return usage(QStringLiteral("--frame-size takes WIDTHxHEIGHT in even numbers up to 8192, or first: %1.")
                             .arg(value("frame-size")));
        else
            r.frame_size = size;
    }
    if (isset("burn-in")) {
        r.video.burn_in = true;
        const QStringList parts = value("burn-in").toLower().split(u',', Qt::SkipEmptyParts);
        if (!parts.contains(QStringLiteral("all"))) {
            r.video.burn_shot = parts.contains(QStringLiteral("shot"));
            r.video.burn_panel = parts.contains(QStringLiteral("panel"));
            r.video.burn_timecode = parts.contains(QStringLiteral("timecode"));
            r.video.burn_dialogue = parts.contains(QStringLiteral("dialogue"));
            for (const QString &p : parts)
                if (!QStringList{"shot", "panel", "timecode", "dialogue"}.contains(p))
                    return usage(QStringLiteral("--burn-in takes all or a list of shot,panel,timecode,dialogue: %1.")
                                     .arg(value("burn-in")));
        }
        if (parts.isEmpty())
            return usage(QStringLiteral("--burn-in takes all or a list of shot,panel,timecode,dialogue."));
    }
    if (isset("burn-in-position")) {
        const QString position = value("burn-in-position");
        if (position != QLatin1String("top") && position != QLatin1String("bottom"))
            return usage(QStringLiteral("--burn-in-position takes top or bottom: %1.").arg(position));
        r.video.position = position;
    }
    r.video.slate = isset("slate");
    r.video.project = value("project");
    r.video.version = value("version-label");
    r.video.subtitles = !isset("no-subtitles");
    r.allow_missing = isset("allow-missing");
    r.json = isset("json");
    r.quiet = isset("quiet");
    // Files written beside an output (the MP4's subtitles) may not be another output's either.
    QHash<QString, QString> planned;  // file → the output that writes it
    for (const RenderOutput &out : std::as_const(r.outputs)) {
        for (const QString &file : planned_files(out, r)) {
            const QString key = clean_absolute(file);
            const QString by = QStringLiteral("--%1 %2").arg(out.kind, out.path);
            if (planned.contains(key) && planned.value(key) != by)
                return usage(QStringLiteral("The same output is given twice: %1 is written by %2 and by %3.")
                                 .arg(file, planned.value(key), by));
            planned.insert(key, by);
        }
    }
    return result;
}

// --- running ----------------------------------------------------------------------------------------------

namespace {

struct OutputResult
{
    RenderOutput output;
    bool ok = false;
    RenderExit code = RenderExit::Ok;
    QString error;
    QStringList files;
    int pages = 0;
    int items = 0;
    int unreadable = 0;
};

// Why an output cannot be written where it is asked for, or empty.
QString place_problem(const RenderOutput &out)
{
    const QFileInfo info(out.path);
    if (is_folder_output(out.kind)) {
        if (!info.exists())
            return QStringLiteral("the folder %1 does not exist").arg(out.path);
        if (!info.isDir())
            return QStringLiteral("%1 is not a folder").arg(out.path);
        if (::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) != 0)
            return QStringLiteral("the folder %1 is not writable (%2)").arg(out.path, err(errno));
        return {};
    }
    if (info.isDir())
        return QStringLiteral("%1 is a folder, not a file name").arg(out.path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(folder.filePath());
    if (!folder.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder.filePath());
    if (::access(QFile::encodeName(folder.absoluteFilePath()).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("the folder %1 is not writable (%2)").arg(folder.filePath(), err(errno));
    return {};
}

// The board limited to `paths` (for the outputs that play the whole grid).
ExportBoard sub_board(const ExportBoard &board, const QStringList &paths)
{
    ExportBoard sub = board;
    sub.grid = paths;
    return sub;
}

} // namespace

RenderExit run_render(const RenderRequest &request, const RenderIo &io, const std::atomic_bool &cancel)
{
    QElapsedTimer clock;
    clock.start();
    const auto say = [&io](const QString &line) {
        if (io.message)
            io.message(line);
    };
    const auto progress_line = [&io, &request](const QString &line) {
        if (!request.quiet && io.message)
            io.message(line);
    };
    QList<OutputResult> results;
    int panel_count = 0;
    const auto finish = [&](RenderExit code, const QString &error) {
        if (!error.isEmpty())
            say(QStringLiteral("%1: error: %2").arg(PROGRAM, error));
        if (code == RenderExit::Usage && !error.isEmpty())
            say(QStringLiteral("Try 'tolvane-render --help'."));
        if (request.json && io.summary) {
            QJsonArray outputs;
            for (const OutputResult &r : std::as_const(results)) {
                QJsonObject o{{"kind", r.output.kind}, {"path", r.output.path}, {"ok", r.ok},
                              {"files", QJsonArray::fromStringList(r.files)}};
                if (!r.ok)
                    o.insert(QStringLiteral("exit_code"), int(r.code));
                if (!r.error.isEmpty())
                    o.insert(QStringLiteral("error"), r.error);
                if (r.pages > 0)
                    o.insert(QStringLiteral("pages"), r.pages);
                if (r.items > 0)
                    o.insert(QStringLiteral("panels"), r.items);
                if (r.unreadable > 0)
                    o.insert(QStringLiteral("unreadable"), r.unreadable);
                outputs.append(o);
            }
            QJsonObject top{{"board", request.board}, {"ok", code == RenderExit::Ok}, {"exit_code", int(code)},
                            {"panels", panel_count}, {"outputs", outputs},
                            {"seconds", double(clock.elapsed()) / 1000.0}};
            if (!error.isEmpty())
                top.insert(QStringLiteral("error"), error);
            io.summary(QJsonDocument(top).toJson(QJsonDocument::Indented));
        }
        return code;
    };

    // The board.
    if (!QFileInfo::exists(request.board))
        return finish(RenderExit::BadBoard, QStringLiteral("cannot read board %1: %2").arg(request.board, err(ENOENT)));
    Sequence sequence;
    QString error;
    if (!QFileInfo(request.board).isFile() || !read_sequence_file(request.board, &sequence, &error))
        return finish(RenderExit::BadBoard, QStringLiteral("cannot read board %1: %2")
                                                .arg(request.board, error.isEmpty() ? QStringLiteral("not a file") : error));
    const SequenceSnapshot snapshot = snapshot_from_sequence(sequence, QFileInfo(request.board).absoluteFilePath());
    ExportBoard board = export_board_from(snapshot, 0.0);
    if (board.grid.isEmpty())
        return finish(RenderExit::BadBoard, QStringLiteral("the board %1 has no panels").arg(request.board));
    board.card_aspect = board_card_aspect(sequence.card_shape, board.grid);

    // The selection.
    ExportScope scope;
    QStringList chosen = board.grid;
    if (!request.shots.isEmpty() || !request.scenes.isEmpty() || !request.tag.isEmpty()) {
        const QList<BoardPanel> panels = board_panels_of(board, board.grid);
        QSet<QString> found_shots;
        QSet<QString> found_scenes;
        chosen.clear();
        for (const BoardPanel &p : panels) {
            const bool by_shot = !p.shot.isEmpty() && request.shots.contains(p.shot);
            const bool by_scene = !p.scene.isEmpty() && request.scenes.contains(p.scene);
            const bool by_tag = !request.tag.isEmpty() && p.color.compare(request.tag, Qt::CaseInsensitive) == 0;
            if (by_shot)
                found_shots.insert(p.shot);
            if (by_scene)
                found_scenes.insert(p.scene);
            if (by_shot || by_scene || by_tag) {
                chosen << p.path;
                board.selected.insert(p.path);
            }
        }
        QStringList unknown;
        for (const QString &shot : request.shots)
            if (!found_shots.contains(shot))
                unknown << QStringLiteral("shot \"%1\"").arg(shot);
        for (const QString &scene : request.scenes)
            if (!found_scenes.contains(scene))
                unknown << QStringLiteral("scene \"%1\"").arg(scene);
        if (!unknown.isEmpty())
            return finish(RenderExit::Usage, QStringLiteral("the board has no %1").arg(unknown.join(QStringLiteral(", "))));
        if (chosen.isEmpty())
            return finish(RenderExit::Usage, QStringLiteral("no panel of the board has the tag %1").arg(request.tag));
        scope.kind = ExportScope::Kind::Selected;
    }
    panel_count = int(chosen.size());
    const ExportBoard played = scope.kind == ExportScope::Kind::All ? board : sub_board(board, chosen);

    // Everything is checked before anything is written: the pictures, ffmpeg, the outputs' places and names.
    if (!request.allow_missing) {
        QStringList missing;
        for (const QString &path : std::as_const(chosen))
            if (!picture_exists(path))
                missing << QDir::toNativeSeparators(picture_file(path));
        if (!missing.isEmpty())
            return finish(RenderExit::MissingPictures,
                          QStringLiteral("%1 picture(s) of the board are missing: %2 (--allow-missing renders them as placeholders)")
                              .arg(missing.size()).arg(file_list(missing)));
    }
    const bool video = std::any_of(request.outputs.begin(), request.outputs.end(), [](const RenderOutput &o) {
        return o.kind == QLatin1String("mp4") || o.kind == QLatin1String("gif") || o.kind == QLatin1String("wav");
    });
    if (video && ExternalProgram::find(QStringLiteral("ffmpeg")).isEmpty())
        return finish(RenderExit::NoFfmpeg, QStringLiteral("ffmpeg is not installed (not found on PATH); it writes the MP4, GIF and WAV outputs"));
    for (const RenderOutput &out : request.outputs) {
        const QString problem = place_problem(out);
        if (!problem.isEmpty())
            return finish(RenderExit::OutputPlace, QStringLiteral("cannot write --%1 %2: %3").arg(out.kind, out.path, problem));
    }
    // No output may replace the board or one of its pictures.
    {
        QHash<QString, QString> inputs;  // file identity or path → what it is
        const auto key_of = [](const QString &file) {
            const FileId id = file_id(file);
            return id.valid ? QStringLiteral("%1:%2").arg(id.device).arg(id.inode) : clean_absolute(file);
        };
        inputs.insert(key_of(request.board), QStringLiteral("the board itself"));
        for (const QString &path : std::as_const(board.grid))
            inputs.insert(key_of(picture_file(path)), QStringLiteral("a picture of the board"));
        for (const RenderOutput &out : request.outputs) {
            for (const QString &file : planned_files(out, request)) {
                if (!QFileInfo::exists(file))
                    continue;
                const QString what = inputs.value(key_of(file));
                if (!what.isEmpty())
                    return finish(RenderExit::Usage, QStringLiteral("--%1 %2 would replace %3").arg(out.kind, file, what));
            }
        }
    }
    const ImageExportPlan image_plan = plan_image_export(board, chosen, request.images_prefix);
    for (const RenderOutput &out : request.outputs) {
        QString problem;
        if (out.kind == QLatin1String("images"))
            problem = image_plan.problem;
        else if (out.kind == QLatin1String("sheets"))
            problem = prefix_warning_text(request.sheets.prefix, sheet_job_page_names(request.sheets, int(chosen.size())));
        if (!problem.isEmpty())
            return finish(RenderExit::Usage, QStringLiteral("--prefix cannot name the %1: %2").arg(out.kind, problem));
    }

    QThreadPool pool;
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    const QDate today = QDate::currentDate();
    const auto page_progress = [&](const QString &name) {
        return [&, name](int page, int pages) {
            if (cancel.load())
                return false;
            progress_line(QStringLiteral("%1: %2: page %3 of %4").arg(PROGRAM, name).arg(page + 1).arg(pages));
            return true;
        };
    };
    // Writes bytes whole; false with the reason in the result.
    const auto write_whole = [](OutputResult &result, const QString &path, const QByteArray &bytes) {
        QString why;
        if (!write_file_atomically(path, bytes, &why)) {
            result.code = write_failure_code(why);
            result.error = QStringLiteral("cannot write %1: %2").arg(path, why);
            return false;
        }
        result.files << path;
        return true;
    };
    const auto unreadable_check = [&request](OutputResult &result) {
        if (result.unreadable > 0 && !request.allow_missing) {
            result.code = RenderExit::MissingPictures;
            result.error = QStringLiteral("%1 picture(s) could not be read and are shown as placeholders")
                               .arg(result.unreadable);
        }
    };

    for (int n = 0; n < request.outputs.size(); ++n) {
        if (cancel.load())
            break;
        const RenderOutput &out = request.outputs[n];
        OutputResult result;
        result.output = out;
        result.items = panel_count;
        const QString name = QFileInfo(out.path).fileName();
        progress_line(QStringLiteral("%1: [%2/%3] %4 %5").arg(PROGRAM).arg(n + 1).arg(request.outputs.size()).arg(out.kind, out.path));
        if (out.kind == QLatin1String("pdf") || out.kind == QLatin1String("board-pdf")) {
            QByteArray bytes;
            PdfOutcome outcome;
            if (out.kind == QLatin1String("pdf"))
                outcome = render_pdf_document(board_pdf_sources(board, chosen), request.pdf,
                                              sheets_pdf_title(request.pdf.prefix), today, &pool, page_progress(name),
                                              &bytes, board.card_aspect);
            else
                outcome = render_board_pdf(board_pdf_job(board, chosen, request.board_layout, today), &pool,
                                           page_progress(name), &bytes);
            result.pages = outcome.pages;
            result.unreadable = outcome.unreadable;
            if (outcome.cancelled) {
                result.code = RenderExit::Cancelled;
            } else if (!outcome.error.isEmpty()) {
                result.code = RenderExit::WriteFailed;
                result.error = QStringLiteral("cannot make %1: %2").arg(out.path, outcome.error);
            } else if (write_whole(result, out.path, bytes)) {
                unreadable_check(result);
            }
        } else if (out.kind == QLatin1String("shot-list")) {
            const QString prefix = request.shot_list_prefix.isEmpty() ? request.images_prefix : request.shot_list_prefix;
            const QStringList names = shot_list_copy_names(prefix, chosen);
            write_whole(result, out.path, shot_list_csv(board_shot_list_rows(board, chosen, names, request.sequence_numbers),
                                                        board.time_base));
        } else if (out.kind == QLatin1String("images")) {
            bool cancelled = false;
            const ImageExportOutcome outcome = run_image_export(
                image_plan, out.path, request.mapping, &pool,
                [&](int i, int total) {
                    if (cancel.load())
                        return false;
                    if (i % 25 == 0 || i + 1 == total)
                        progress_line(QStringLiteral("%1: images: copy %2 of %3").arg(PROGRAM).arg(i + 1).arg(total));
                    return true;
                },
                &cancelled, &result.files);
            if (cancelled) {
                result.code = RenderExit::Cancelled;
            } else if (!outcome.complete()) {
                result.unreadable = outcome.skipped;
                result.code = outcome.failed > 0 || outcome.summary_failed || outcome.mapping_failed
                                  ? RenderExit::WriteFailed
                                  : (request.allow_missing ? RenderExit::Ok : RenderExit::MissingPictures);
                if (result.code != RenderExit::Ok)
                    result.error = image_export_message(outcome);
            }
        } else if (out.kind == QLatin1String("sheets")) {
            SheetJob job = request.sheets;
            job.folder = out.path;
            remove_stale_temp_files(job.folder);
            const SheetOutcome outcome = write_sheet_pages(board, chosen, job, &pool, page_progress(QStringLiteral("sheets")),
                                                           [&cancel] { return cancel.load(); });
            result.files = outcome.written;
            result.pages = outcome.pages;
            result.unreadable = outcome.unreadable;
            if (outcome.cancelled) {
                result.code = RenderExit::Cancelled;
            } else if (outcome.failed > 0) {
                result.code = RenderExit::WriteFailed;
                result.error = QStringLiteral("%1 of %2 sheet page(s) could not be written").arg(outcome.failed).arg(outcome.pages);
            } else {
                unreadable_check(result);
            }
        } else if (out.kind == QLatin1String("timeline")) {
            const TimelineWriter *writer = timeline_writer_for(out.path);
            int missing_sounds = 0;
            const QList<QPair<QString, QByteArray>> files = writer->write(played, out.path, request.frame_size, &missing_sounds);
            if (files.isEmpty()) {
                result.code = RenderExit::WriteFailed;
                result.error = QStringLiteral("the %1 timeline could not be made").arg(writer->name);
            }
            for (const auto &[file, bytes] : files)
                if (!write_whole(result, file, bytes))
                    break;
            if (missing_sounds > 0)
                say(QStringLiteral("%1: %2: %3 sound file(s) missing, left out").arg(PROGRAM, name).arg(missing_sounds));
        } else if (out.kind == QLatin1String("subtitles")) {
            const QList<SubtitleCue> cues = dialogue_cues(board_panels_of(played, played.grid), played.time_base.rate);
            if (cues.isEmpty()) {
                result.code = RenderExit::WriteFailed;
                result.error = QStringLiteral("no panel has Dialogue: no subtitles to write");
            } else if (write_whole(result, subtitle_path(out.path, QStringLiteral("srt")), srt_bytes(cues))) {
                write_whole(result, subtitle_path(out.path, QStringLiteral("vtt")), webvtt_bytes(cues));
            }
        } else if (out.kind == QLatin1String("wav") && board_present_audible_tracks(played, nullptr).isEmpty()) {
            result.code = RenderExit::WriteFailed;
            result.error = QStringLiteral("the board has no sound tracks to mix (or their files are gone)");
        } else if (out.kind == QLatin1String("mp4") || out.kind == QLatin1String("gif") || out.kind == QLatin1String("wav")) {
            int missing_sounds = 0;
            QList<QPair<QString, QByteArray>> after;
            const VideoJob job = out.kind == QLatin1String("wav")
                                     ? board_audio_mix_job(played, out.path, &missing_sounds)
                                     : board_video_job(played, out.kind == QLatin1String("gif"), out.path,
                                                       request.frame_size, request.video, today, &missing_sounds, &after);
            int last_tenth = -1;
            const VideoOutcome outcome = encode_video(job, cancel, [&](int done, int total) {
                const int tenth = total > 0 ? done * 10 / total : 0;
                if (tenth != last_tenth) {
                    last_tenth = tenth;
                    progress_line(QStringLiteral("%1: %2: picture %3 of %4").arg(PROGRAM, name).arg(done).arg(total));
                }
            });
            result.unreadable = outcome.unreadable;
            if (outcome.cancelled || cancel.load()) {
                result.code = RenderExit::Cancelled;
            } else if (!outcome.ok) {
                result.code = ExternalProgram::find(QStringLiteral("ffmpeg")).isEmpty() ? RenderExit::NoFfmpeg
                                                                                     : write_failure_code(outcome.error);
                if (result.code == RenderExit::OutputPlace)
                    result.code = RenderExit::WriteFailed;
                result.error = QStringLiteral("cannot write %1: %2").arg(out.path, outcome.error);
            } else {
                result.files << out.path;
                for (const auto &[file, bytes] : std::as_const(after))
                    if (!write_whole(result, file, bytes))
                        break;
                if (result.error.isEmpty())
                    unreadable_check(result);
            }
            if (missing_sounds > 0)
                say(QStringLiteral("%1: %2: %3 sound file(s) missing, left out").arg(PROGRAM, name).arg(missing_sounds));
        }
        if (cancel.load() && result.code == RenderExit::Ok)
            result.code = RenderExit::Cancelled;
        result.ok = result.code == RenderExit::Ok;
        if (!result.error.isEmpty())
            say(QStringLiteral("%1: error: %2").arg(PROGRAM, result.error));
        else if (result.ok)
            progress_line(QStringLiteral("%1: wrote %2").arg(PROGRAM, result.files.size() == 1 ? result.files.first()
                                                                                                 : QStringLiteral("%1 files in %2").arg(result.files.size()).arg(out.path)));
        results << result;
    }
    if (cancel.load())
        return finish(RenderExit::Cancelled, QStringLiteral("interrupted; the outputs not finished were not written"));
    for (const OutputResult &r : std::as_const(results))
        if (!r.ok)
            return finish(r.code, QString());
    return finish(RenderExit::Ok, QString());
}
