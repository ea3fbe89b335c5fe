/*
 * Turns the command line into a RenderRequest, or into an exit code with a message, and holds the
 * table of outputs that the help text and the parser both read. parse_render_arguments works in
 * stages: syntax, help and version, the board, the outputs, then the choices, returning at the
 * first problem. Each stage writes into the one result, so a refused command line leaves the
 * request half filled and its code must be looked at first. The last stage compares the files the
 * outputs would write, which needs the choices to be settled. The small helpers after the table
 * are shared with the run itself.
 */
#include "render_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <iterator>

#include "subtitles.h"
#include "timeline_writers.h"
#include "ui_animatic_export.h"

namespace {

const QString PROGRAM = QStringLiteral("tolvane-render");

// The output options, in the order --help lists them: (option, value name, kind, what it writes).
struct OutputOption
{
    // name is what the user types and kind is the word that travels in RenderOutput, on which
    // run_render branches. A new row needs a branch there, and is_folder_output must know its kind
    // if it writes into a folder.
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


// A whole number in [low, high], or false.
bool number_in(const QString &text, int low, int high, int *out)
{
    // Spaces around the number are allowed, but "4.5", "4px" and an empty text fail in toInt. *out
    // is left alone on failure, so callers need a start value of their own.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    *out = value;
    return true;
}

QString clean_absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool is_folder_output(const QString &kind)
{
    // Folder kinds differ in three ways: place_problem wants the folder itself to exist,
    // planned_files gives no names for them, and the two kinds may share one folder.
    return kind == QLatin1String("images") || kind == QLatin1String("sheets");
}

QString file_list(const QStringList &names, int limit)
{
    // With a limit of 3, five names give "a, b, c … (+2 more)"; three names are listed without the
    // tail.
    QString text = names.mid(0, limit).join(QStringLiteral(", "));
    if (names.size() > limit)
        text += QStringLiteral(" … (+%1 more)").arg(names.size() - limit);
    return text;
}

QStringList render_output_kinds()
{
    QStringList kinds;
    for (const OutputOption &o : OUTPUT_OPTIONS)
        kinds << QString::fromLatin1(o.kind);
    return kinds;
}

QStringList planned_files(const RenderOutput &out, const RenderRequest &request)
{
    if (out.kind == QLatin1String("subtitles"))
        return {subtitle_path(out.path, QStringLiteral("srt")), subtitle_path(out.path, QStringLiteral("vtt"))};
    // The MP4 has companions only while subtitles are on, so this answer is right only once
    // request.video.subtitles has its final value.
    if (out.kind == QLatin1String("mp4") && request.video.subtitles)
        return {out.path, subtitle_path(out.path, QStringLiteral("srt")), subtitle_path(out.path, QStringLiteral("vtt"))};
    if (is_folder_output(out.kind))
        return {};
    return {out.path};
}

QString render_help_text()
{
    QString text = QStringLiteral(
        "Usage: tolvane-render BOARD.tolvane OUTPUT… [CHOICE…]\n"
        "Writes the hand-offs of a sequence file without a window, as the window's exports write them.\n"
        "Runs without a display. Nothing is read from or written to the user's settings: every choice\n"
        "starts at the export dialogs' defaults.\n\nOutputs (each may be given more than once):\n");
    // The option and its value are padded to 30 characters, so that the descriptions line up with
    // the fixed text further down. leftJustified does not cut, so a longer option would push its
    // own description to the right.
    for (const OutputOption &o : OUTPUT_OPTIONS)
        text += QStringLiteral("  --%1 %2").arg(QLatin1String(o.name), QLatin1String(o.value)).leftJustified(30)
                + QString::fromUtf8(o.text) + u'\n';
    text += QStringLiteral("  timeline formats:\n");
    // Formats without a kind are listed too, with a note; the parser answers them with
    // NotAvailable.
    for (const TimelineWriter &w : timeline_writers())
        text += QStringLiteral("    %1  %2%3\n").arg(w.suffix.leftJustified(8), w.name,
                                                     w.kind ? QString() : QStringLiteral(" (not available yet)"));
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
    // Reads "-json" as "--json" rather than as the four short options j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OutputOption &o : OUTPUT_OPTIONS)
        parser.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString(), QString::fromLatin1(o.value)));
    // An option must stand in one of these two lists, or in the output table, before it can be
    // read below: the parser refuses options it was not told of, and the list decides whether the
    // next argument is taken as a value.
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
    // Fills the shared result and returns a copy of it, so that a check can end the parse in one
    // statement.
    const auto usage = [&result](const QString &message) {
        result.code = RenderExit::Usage;
        result.error = message;
        return result;
    };
    // parse() reports a bad command line by returning false, where process() would print and end
    // the program. It skips the first argument as the program's name, so one is put in front.
    if (!parser.parse(QStringList{PROGRAM} + arguments))
        return usage(parser.errorText());
    // Asked before the board and the outputs are looked at, so that --help works alone.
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
    // optionNames() repeats a name for each time it was given, in command line order, while
    // values() collects the values of one name. The counter in taken pairs them: for --pdf a.pdf
    // --mp4 v.mp4 --pdf b.pdf the third name is "pdf" again, its count is 1, and it gets b.pdf.
    for (const QString &option_name : parser.optionNames()) {
        const auto o = std::find_if(std::begin(OUTPUT_OPTIONS), std::end(OUTPUT_OPTIONS),
                                    [&option_name](const OutputOption &x) { return option_name == QLatin1String(x.name); });
        if (o == std::end(OUTPUT_OPTIONS))
            continue;
        const QString path = parser.values(option_name).value(taken[option_name]++);
        if (path.trimmed().isEmpty())
            return usage(QStringLiteral("--%1 needs a file or folder name.").arg(option_name));
        // Absolute and clean, so that "a.pdf" and "./a.pdf" count as one file. --pdf x --board-pdf
        // x is refused, while --images out --sheets out passes, as two folder outputs may fill the
        // same folder.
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
        // Settled here rather than in the run, because run_render uses the writer and its kind
        // without asking again.
        const TimelineWriter *writer = timeline_writer_for(out.path);
        QStringList suffixes;
        for (const TimelineWriter &w : timeline_writers())
            suffixes << w.suffix;
        if (!writer)
            return usage(QStringLiteral("The timeline's format is told by its suffix (%1): %2.")
                             .arg(suffixes.join(QStringLiteral(", ")), out.path));
        // The suffix is known but has no writer behind it yet, which has an exit code of its own,
        // apart from a mistyped command line.
        if (!writer->kind) {
            result.code = RenderExit::NotAvailable;
            result.error = QStringLiteral("%1 timelines (%2) are not available yet in this version: %3.")
                               .arg(writer->name, writer->suffix, out.path);
            return result;
        }
    }

    // Names and selection.
    if (isset("prefix")) {
        // One option feeds three names. Without it only the sheets get a value here, and the other
        // two keep the request's defaults; an empty shot list prefix makes run_render fall back to
        // the one for the images.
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
        // The # may be left out, which spares quoting it in a shell: "ff8800" becomes "#ff8800".
        // Three-digit colours and colour names do not pass the pattern.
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
        // Stores the spelling from the list, not the user's, so "letter" arrives as "Letter".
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
    // The default depends on the mode, so it must follow --mode and come before the number
    // options: --mode list --per-page 6 sets 10 here and then 6 in the loop.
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
    // Options not given are passed over, so the defaults stay. The bounds are inclusive and are
    // also what the message quotes, so a range is changed in the table alone.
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
        // Columns come first: "4x2" gives 4 columns and 2 rows. "3" and "3x3x3" fail on the count
        // of parts, "5x2" on the range.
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
        // "first" is no size, so it is tested before the checks that would refuse an empty one,
        // and is stored as an empty QSize. "1280x720" passes, while "1281x720" fails because 1281
        // % 2 is 1.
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
        // With "all" the separate switches keep their defaults. A list sets all four, so
        // "shot,timecode" also turns panel and dialogue off. A word not known, as in "shot,foo",
        // ends the parse.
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
    // value() gives an empty text for an option that was not given, so these two need no isset
    // test.
    r.video.project = value("project");
    r.video.version = value("version-label");
    r.video.subtitles = !isset("no-subtitles");
    r.allow_missing = isset("allow-missing");
    r.json = isset("json");
    r.quiet = isset("quiet");
    // Files written beside an output (the MP4's subtitles) may not be another output's either.
    QHash<QString, QString> planned;  // file → the output that writes it
    // Catches clashes that the check on given paths cannot see, such as --subtitles naming the SRT
    // file that --mp4 writes beside the video. It has to stay below the line that sets
    // r.video.subtitles, which planned_files reads.
    for (const RenderOutput &out : std::as_const(r.outputs)) {
        for (const QString &file : planned_files(out, r)) {
            const QString key = clean_absolute(file);
            const QString by = QStringLiteral("--%1 %2").arg(out.kind, out.path);
            // One output may plan the same file twice without clashing with itself, so only a
            // different writer is refused.
            if (planned.contains(key) && planned.value(key) != by)
                return usage(QStringLiteral("The same output is given twice: %1 is written by %2 and by %3.")
                                 .arg(file, planned.value(key), by));
            planned.insert(key, by);
        }
    }
    return result;
}

// --- running ----------------------------------------------------------------------------------------------
