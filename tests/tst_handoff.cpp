// The hand-offs in the production's language, from panels made up by the test: subtitles whose cues
// fall exactly on the video's cuts, the shot list's new columns read back by a CSV parser, the board
// PDF read back with pdftotext and the video's burn-ins read back from exported frames.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <QPainter>
#include <QPdfWriter>
#include <QThreadPool>

#include "board_panel.h"
#include "export_choices.h"
#include "handoff_choices.h"
#include "settings_manager.h"
#include "tolvane.h"
#include "ui_animatic_export.h"
#include "ui_board_dialog.h"
#include "ui_video_handoff.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include "board_pdf.h"
#include "burn_in.h"
#include "durations.h"
#include "panel_naming.h"
#include "shot_list.h"
#include "timeline_files.h"
#include "subtitles.h"
#include "testutils.h"
#include "video_export.h"

namespace {

// The path is made from the number, so panels with different numbers never share one; the duration
// map keyed by path in cue_times_fall_on_the_cuts depends on that. No file exists there: tests
// that draw pictures put a real path over it.
BoardPanel panel(int number, int duration_ms, const QString &dialogue = {}, const QString &shot = {})
{
    BoardPanel p;
    p.path = QStringLiteral("/boards/p%1.png").arg(number);
    p.number = number;
    p.duration_ms = duration_ms;
    p.shot = shot;
    // Null and empty differ here. The default argument is null and leaves the panel with no fields
    // at all, while "" or "   " still gives it a Dialogue field holding that text.
    if (!dialogue.isNull())
        p.fields << qMakePair(QStringLiteral("Action"), QStringLiteral("walks in"))
                 << qMakePair(QStringLiteral("Dialogue"), dialogue);
    return p;
}

// The records of a CSV file as Python's csv module reads it (the BOM taken off by "utf-8-sig").
QList<QStringList> parse_csv(const QString &file)
{
    QProcess python;
    // strict=True makes the reader raise on malformed quoting instead of guessing, and newline=''
    // leaves line breaks inside quoted fields as they are. The records come back as JSON, so
    // commas, quotes and breaks in a field cannot be confused with the separators between fields.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
                  file});
    // A program that does not start, takes over 30 s or raises gives an empty list, which the
    // caller's check on the record count then turns into a failure.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    QList<QStringList> records;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue &field : row.toArray())
            fields << field.toString();
        records << fields;
    }
    return records;
}

// Runs a program to its end and returns what it printed. A crash, a failed start or a timeout
// gives an empty string, but the exit code is not looked at, so callers must judge by the text or
// by the files they expect.
QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text pdftotext reads from a PDF, with runs of white space as one blank.
QString pdf_text(const QString &file)
{
    // The closing "-" sends the text to standard output, where run picks it up, and the encoding
    // must match its fromUtf8. Once simplified, a phrase the page wraps over two lines can still
    // be found with contains.
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")})
        .simplified();
}

// The mean brightness (0–255) of `rect` in `image`.
double brightness(const QImage &image, const QRect &rect)
{
    double sum = 0;
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=. The
    // rectangle must lie within the image, since pixel() has no valid answer outside it.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x, ++n)
            sum += qGray(image.pixel(x, y));
    // An empty rectangle has no pixels and counts as 0, so it would pass a "darker than" check.
    return n ? sum / n : 0;
}

} // namespace

// Qt Test calls each private slot in turn, and a slot ending in _data supplies the rows its
// namesake runs on. The tests keep their files in temporary folders of their own; what the window
// tests share is the configuration folder, so those that depend on the stored hand-off choices set
// or remove that file themselves. Tests that can't do without an outside program skip when it is
// not installed.
class HandoffTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots, so the configuration is set up before the first Tolvane
    // window is made.
    void initTestCase() { testutils::isolated_config(); }

    // --- subtitles ---------------------------------------------------------------------------------

    void cue_times_fall_on_the_cuts_data()
    {
        // The rate is given as a fraction because 23.976 has no exact decimal: it is 24000/1001.
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<QList<int>>("durations");
        // Counted in frames of the row's rate, not in milliseconds.
        QTest::addColumn<qint64>("lead");
        QTest::addColumn<QStringList>("times");  // "start end" of each panel's cue, in SRT form
        // 1020 ms is 24.48 frames: 24 frames, so the second cue ends at 2 s, not 2.02 s.
        QTest::newRow("24 fps") << 24 << 1 << QList<int>{1000, 1020, 500} << qint64(0)
                                << QStringList{"00:00:00,000 00:00:01,000", "00:00:01,000 00:00:02,000",
                                               "00:00:02,000 00:00:02,500"};
        // 23.976: a second is 24 frames of 1001/24 ms each.
        QTest::newRow("23.976") << 24000 << 1001 << QList<int>{1000, 1000, 40} << qint64(0)
                                << QStringList{"00:00:00,000 00:00:01,001", "00:00:01,001 00:00:02,002",
                                               "00:00:02,002 00:00:02,044"};
        // 30 ms is less than a frame at 25: it still lasts one frame.
        QTest::newRow("25 fps, short") << 25 << 1 << QList<int>{30, 1234} << qint64(0)
                                       << QStringList{"00:00:00,000 00:00:00,040", "00:00:00,040 00:00:01,280"};
        // A slate of 3 s at 24 fps moves every cue 72 frames on.
        QTest::newRow("slate") << 24 << 1 << QList<int>{1000, 500} << qint64(72)
                               << QStringList{"00:00:03,000 00:00:04,000", "00:00:04,000 00:00:04,500"};
        // Both lengths are whole at 30 fps (108000 and 45 frames), so this row is about the carry
        // from minutes into hours and not about rounding.
        QTest::newRow("past an hour") << 30 << 1 << QList<int>{3600 * 1000, 1500} << qint64(0)
                                      << QStringList{"00:00:00,000 01:00:00,000", "01:00:00,000 01:00:01,500"};
    }
    void cue_times_fall_on_the_cuts()
    {
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(QList<int>, durations);
        QFETCH(qint64, lead);
        QFETCH(QStringList, times);
        const FrameRate fps(num, den);
        // Each panel gets a line of its own, so there is one cue per panel and the list of cues
        // lines up with the expected times.
        QList<BoardPanel> panels;
        for (int i = 0; i < durations.size(); ++i)
            panels << panel(i + 1, durations[i], QStringLiteral("line %1").arg(i + 1));
        const QList<SubtitleCue> cues = dialogue_cues(panels, fps, lead);
        QStringList got;
        // The comma before the milliseconds is SRT's form; WebVTT writes a dot there.
        for (const SubtitleCue &cue : cues)
            got << subtitle_time(cue.start_ms, u',') + u' ' + subtitle_time(cue.end_ms, u',');
        QCOMPARE(got, times);

        // The last cue ends where the video export's pictures end.
        QStringList paths;
        for (const BoardPanel &p : panels)
            paths << p.path;
        // frames_of looks a duration up by picture path, so this map and the path list must come
        // from the same panels.
        QHash<QString, int> map;
        for (const BoardPanel &p : panels)
            map.insert(p.path, p.duration_ms);
        VideoJob job;
        job.paths = paths;
        job.frames = frames_of(paths, map, fps);
        job.fps = fps;
        // The panel cuts are counted from the start of the film, lead included, while job.frames
        // holds the pictures alone, so the lead is added. In the "slate" row that is 72 + 24 + 12
        // = 108 frames.
        QCOMPARE(panel_cut_frames(panels, fps, lead).last(), lead + total_frames(job.frames));
        // This job has no burn-in plan and so no slate. Its length leaves the lead out, and the
        // two ends can be compared only in rows where the lead is 0.
        if (lead == 0)
            QCOMPARE(cues.last().end_ms, job_duration_ms(job));
    }

    void subtitle_files_carry_the_dialogue()
    {
        // The first text has outer blanks, Windows line ends and an empty line, all of which must
        // go while the break between its two lines stays. Panel 2 has no Dialogue field and panel
        // 3 has one holding blanks.
        QList<BoardPanel> panels{panel(1, 1000, QStringLiteral("  Où est-il ?\r\n\r\n  — Là‑bas.  ")),
                                 panel(2, 1000), panel(3, 1000, QStringLiteral("   ")),
                                 panel(4, 500, QStringLiteral("a < b && c --> d"))};
        const QList<SubtitleCue> cues = dialogue_cues(panels, 24);
        QCOMPARE(cues.size(), 2);  // no dialogue, or only blanks: no cue
        QCOMPARE(cues[0].text, QStringLiteral("Où est-il ?\n— Là‑bas."));
        const QString srt = QString::fromUtf8(srt_bytes(cues));
        // Panels without a cue still take their time: the second cue starts at 3 s, after three
        // panels of 1 s. Its number is 2, counting cues and not panels. The arrow inside the
        // dialogue stays as typed, since that line does not begin like a timing.
        QCOMPARE(srt, QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nOù est-il ?\n— Là‑bas.\n\n"
                                     "2\n00:00:03,000 --> 00:00:03,500\na < b && c --> d\n\n"));
        const QString vtt = QString::fromUtf8(webvtt_bytes(cues));
        // The same cues in WebVTT: a header, no cue numbers, dots in the times, and &, < and >
        // written as entities.
        QCOMPARE(vtt, QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nOù est-il ?\n— Là‑bas.\n\n"
                                     "00:00:03.000 --> 00:00:03.500\na &lt; b &amp;&amp; c --&gt; d\n\n"));
        // The last suffix alone is replaced, so the ".v2" in the name survives.
        QCOMPARE(subtitle_path(QStringLiteral("/out/film.v2.mp4"), QStringLiteral("srt")),
                 QStringLiteral("/out/film.v2.srt"));
        // Without a single cue the list is empty, and so no blank subtitle file is written beside
        // the video.
        QVERIFY(subtitle_files({panel(1, 1000)}, 24, 0, QStringLiteral("/out/a.mp4")).isEmpty());
        const auto files = subtitle_files(panels, 24, 0, QStringLiteral("/out/a.mp4"));
        // Two files come from one set of cues, each a pair whose first part is the path; the
        // WebVTT one is second.
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[1].first, QStringLiteral("/out/a.vtt"));
    }

    // A panel's Dialogue that reads like cues of their own (a blank line, a number, a timing line) stays
    // one cue: in the file as a line scanner reads it, and as ffmpeg reads it.
    void dialogue_cannot_add_cues_data()
    {
        QTest::addColumn<QString>("dialogue");
        QTest::newRow("blank, number, timing")
            << "Hello.\n\n2\n00:00:05,000 --> 00:00:06,000\nInjected\n\n3\n00:00:07,000 --> 00:00:08,000\nMore";
        QTest::newRow("timing without a number") << "a\n00:00:05,000 --> 00:00:06,000\nb";
        // Single digits, dots for commas and no blanks round the arrow: a loose timing that a
        // lenient reader may still accept. The second line is an arrow on its own.
        QTest::newRow("dots and spaces") << "  1:2:3.4-->5:6:7.8  \r\n-->";
        // "--->" contains "-->", so a search for the plain arrow finds it here as well.
        QTest::newRow("longer arrow") << "0:0:1,0 ---> 0:0:2,0";
    }
    void dialogue_cannot_add_cues()
    {
        QFETCH(QString, dialogue);
        // The second panel puts a real cue after the hostile text. Two cues go in, and a dialogue
        // line taken for a timing would make a third.
        const QList<SubtitleCue> cues = dialogue_cues({panel(1, 1000, dialogue), panel(2, 1000, "Last")}, 24);
        QCOMPARE(cues.size(), 2);
        const QByteArray srt = srt_bytes(cues);
        // Looser than SRT's own form: an optional sign, digits, a colon and an arrow anywhere
        // later on the line. "0:0:1,0 ---> 0:0:2,0" would match, so such a line has to be changed
        // on its way into the file.
        static const QRegularExpression timing("^\\s*[-+]?\\d+\\s*:.*-->");
        int timings = 0;
        for (const QString &line : QString::fromUtf8(srt).split(u'\n'))
            timings += timing.match(line).hasMatch() ? 1 : 0;
        // Exactly the two real timing lines. A count below two would mean the pattern misses
        // genuine ones and proves nothing about the dialogue.
        QCOMPARE(timings, 2);
        // A plain return and not a skip: the count above has already tested the file, and ffprobe
        // is a second reader on top of it.
        if (QStandardPaths::findExecutable("ffprobe").isEmpty())
            return;
        QTemporaryDir dir;
        const QString file = dir.filePath("cues.srt");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(srt);
        // Closing writes out what is still buffered; ffprobe would otherwise read a file cut
        // short.
        out.close();
        QProcess probe;
        // ffprobe counts one packet per subtitle cue, and the output options reduce its answer to
        // the bare number.
        probe.start(QStandardPaths::findExecutable("ffprobe"),
                    {"-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("2"));
    }

    // --- shot list ---------------------------------------------------------------------------------

    void shot_list_columns_read_back()
    {
        // Without this skip, parse_csv would return no records and the test would fail for want of
        // Python.
        if (QStandardPaths::findExecutable("python3").isEmpty())
            QSKIP("python3 is not installed");
        QTemporaryDir dir;
        ShotListRow a{1, "b_1.png", "/s/a.png", "#FF9100", "note"};
        a.scene = "SC001";
        a.shot = "SC001_SH0010";
        a.panel_in_shot = 1;
        a.start_frame = 0;
        a.frames = 36;
        a.color_name = "approved, final";
        // One field holds quotes, a comma, a line break and a character outside Latin script, so
        // the quoting and the encoding are tested together. The other starts with "=", which a
        // spreadsheet would take for a formula; it is expected back with an apostrophe in front.
        a.fields = {{"Dialogue", "Il dit : \"non\",\npuis part. 夜"}, {"Action", "=walks"}};
        // This row sets no scene, shot or place in a shot, and those cells must come back blank.
        ShotListRow b{2, "b_2.png", "/s/b.png", "", ""};
        b.start_frame = 36;
        b.frames = 24;
        // The rows carry different fields. Their columns are joined in order of first appearance,
        // giving Dialogue, Action, then "Camera, lens", and a row lacking one has an empty cell
        // there. The comma in the last name tests the quoting of the header line too.
        b.fields = {{"Action", "sits"}, {"Camera, lens", "35 mm"}};
        TimeBase base;
        base.rate = FrameRate(24);
        base.start_frame = 3600 * 24;  // 01:00:00:00
        const QString file = dir.filePath("list.csv");
        testutils::make_file(file, shot_list_csv({a, b}, base));
        const QList<QStringList> records = parse_csv(file);
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0],
                 QStringList({"Number", "File", "Source", "Colour", "Note", "Scene", "Shot", "Panel", "Frames",
                              "Duration (s)", "Timecode In", "Timecode Out", "Colour Name", "Page", "Dialogue", "Action",
                              "Camera, lens"}));
        // 36 frames at 24 fps are 1.500 s, or one second and 12 frames, added to the one-hour
        // start. Timecode Out is the frame after the last one, so it equals the next row's
        // Timecode In.
        QCOMPARE(records[1], QStringList({"1", "b_1.png", "/s/a.png", "#FF9100", "note", "SC001", "SC001_SH0010", "1",
                                          "36", "1.500", "01:00:00:00", "01:00:01:12", "approved, final", "",
                                          "Il dit : \"non\",\npuis part. 夜", "'=walks", ""}));
        // The row starts 36 frames in and lasts 24, so it ends at frame 60, which is two seconds
        // and 12 frames past the hour.
        QCOMPARE(records[2], QStringList({"2", "b_2.png", "/s/b.png", "", "", "", "", "", "24", "1.000", "01:00:01:12",
                                          "01:00:02:12", "", "", "", "sits", "35 mm"}));
    }

    // --- names of copies and clips -----------------------------------------------------------------

    void name_templates_data()
    {
        QTest::addColumn<QString>("name_template");
        // Left empty in the rows that expect a warning, because the test returns before it makes
        // any names.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("warning");
        // What is left of the template once its tokens are taken out. A stray brace is dropped
        // too: "x{shot" gives "xshot" and "x}" gives "x".
        QTest::addColumn<QString>("fixed");
        QTest::newRow("shot and panel") << "EP01_{shot}_p{panel}"
                                        << QStringList{"EP01_SH0010_p1.png", "EP01_SH0010_p2.JPG", "EP01_SH0020_p1.png",
                                                       "EP01__p4.png"}
                                        << "" << "EP01_p";
        // {n} counts places in the export from 1, whatever the panels' own numbers are. The last
        // panel has no scene, so its name begins with the dash.
        QTest::newRow("scene and running number")
            << "{scene}-{n}" << QStringList{"SC01-1.png", "SC01-2.JPG", "SC02-3.png", "-4.png"} << "" << "-";
        // Names that would repeat get the running number.
        QTest::newRow("repeats") << "{scene}" << QStringList{"SC01_1.png", "SC01_2.JPG", "SC02.png", "4.png"} << ""
                                 << "";
        // {number} is the panel's own number, 11 to 14 here, where {n} would give 1 to 4.
        QTest::newRow("sequence number") << "b{number}" << QStringList{"b11.png", "b12.JPG", "b13.png", "b14.png"} << ""
                                         << "b";
        QTest::newRow("unknown token") << "x{take}" << QStringList{} << "⚠  Unknown name token {take}: use {scene}, "
                                                                        "{shot}, {panel}, {n} or {number}"
                                       << "x";
        QTest::newRow("unclosed") << "x{shot" << QStringList{} << "⚠  A \"{\" without its \"}\" in the name" << "xshot";
        QTest::newRow("stray close") << "x}" << QStringList{} << "⚠  A \"}\" without its \"{\" in the name" << "x";
    }
    void name_templates()
    {
        QFETCH(QString, name_template);
        QFETCH(QStringList, names);
        QFETCH(QString, warning);
        QFETCH(QString, fixed);
        // A single brace of either kind is enough to count as a template, so "x}" gets its warning
        // and is not taken as a plain prefix.
        QVERIFY(is_name_template(name_template));
        QVERIFY(!is_name_template("board_"));
        QCOMPARE(name_template_warning(name_template), warning);
        QCOMPARE(template_fixed_part(name_template), fixed);
        // A template with a warning names no files, so there is nothing more to compare.
        if (!warning.isEmpty())
            return;
        QList<BoardPanel> panels;
        // Two panels share a shot and a scene, the third has its own and the fourth has none. That
        // covers a repeated name, a unique one and an empty one in a single list.
        const QStringList shots{"SH0010", "SH0010", "SH0020", ""};
        const QStringList scenes{"SC01", "SC01", "SC02", ""};
        for (int i = 0; i < 4; ++i) {
            BoardPanel p = panel(11 + i, 1000, {}, shots[i]);
            p.scene = scenes[i];
            // Places in the shot come out as 1, 2, 1 and 0, where 0 stands for a panel in no shot.
            p.panel_in_shot = shots[i].isEmpty() ? 0 : (i == 1 ? 2 : 1);
            panels << p;
        }
        panels[3].number = 4;  // in no shot: its panel number is its place
        // The row for {number} needs the fourth panel to follow on from 13, so its number is put
        // back for that row.
        if (name_template == "b{number}")
            panels[3].number = 14;
        // The sources supply the suffixes, and each is kept as written: the second stays ".JPG".
        QCOMPARE(templated_file_names(name_template, panels, {"a.png", "b.JPG", "c.png", "d.png"}), names);
    }

    // A running number that meets a name the template gave, or another numbered one, never makes two
    // copies of one export share a name (letter case aside: the folder may not tell them apart).
    void template_names_never_meet_data()
    {
        QTest::addColumn<QStringList>("scenes");
        QTest::addColumn<QStringList>("names");
        // The two "Intro" panels would become Intro_1 and Intro_2, but the third panel's scene
        // already gives Intro_2. The given name stays, and the second panel moves on to Intro_2_2.
        QTest::newRow("numbered meets given") << QStringList{"Intro", "Intro", "Intro_2"}
                                              << QStringList{"Intro_1.png", "Intro_2_2.png", "Intro_2.png"};
        // "intro" and "Intro" count as a repeat, so both are numbered while each keeps its own
        // letter case.
        QTest::newRow("letter case") << QStringList{"intro", "Intro", "x"}
                                     << QStringList{"intro_1.png", "Intro_2.png", "x.png"};
        // An empty name falls back on its running number, "1". The second panel's scene gives that
        // very name, so the first becomes "1_2".
        QTest::newRow("empty meets a number") << QStringList{"", "1", "2_3"}
                                              << QStringList{"1_2.png", "1.png", "2_3.png"};
        // The second "A" tries A_2 and then A_2_2, finds both given by later panels, and ends as
        // A_2_3. Names must therefore be checked against the whole list and not just the panels
        // before.
        QTest::newRow("chain") << QStringList{"A", "A", "A_2", "A_2_2"}
                               << QStringList{"A_1.png", "A_2_3.png", "A_2.png", "A_2_2.png"};
    }
    void template_names_never_meet()
    {
        QFETCH(QStringList, scenes);
        QFETCH(QStringList, names);
        QList<BoardPanel> panels;
        QStringList sources;
        for (int i = 0; i < scenes.size(); ++i) {
            BoardPanel p = panel(i + 1, 1000);
            p.scene = scenes[i];
            panels << p;
            sources << QStringLiteral("s%1.png").arg(i);
        }
        const QStringList got = templated_file_names(QStringLiteral("{scene}"), panels, sources);
        QCOMPARE(got, names);
        // Folding to lower case shows whether two names would meet in a folder that ignores case.
        // It holds the expected names in the rows to the same rule.
        QSet<QString> lower;
        for (const QString &name : got)
            lower.insert(name.toLower());
        QCOMPARE(lower.size(), got.size());
    }

    // A clip is named by its shot and its place in the shot, and a panel in no shot gives an empty
    // name. The timeline files must cope with both: the EDL falls back on the picture's file name,
    // and the MLT file leaves the title out.
    void timeline_clips_are_named_by_shot_and_panel()
    {
        BoardPanel in_shot = panel(1, 1000, {}, "SC001_SH0010");
        in_shot.panel_in_shot = 2;
        QCOMPARE(board_clip_name(in_shot), QStringLiteral("SC001_SH0010 P2"));
        QCOMPARE(board_clip_name(panel(2, 1000)), QString());
        const QList<TimelineClip> clips{{"/b/one.png", 24, board_clip_name(in_shot)}, {"/b/two.png", 12, QString()}};
        // A named clip no longer shows which picture it came from, so the EDL gives the path on a
        // SOURCE FILE line right after the name.
        const QString edl = QString::fromUtf8(cmx3600_edl(clips, TimeBase{}, "Board"));
        QVERIFY(edl.contains("* FROM CLIP NAME: SC001_SH0010 P2\n* SOURCE FILE: /b/one.png\n"));
        QVERIFY(edl.contains("* FROM CLIP NAME: two.png\n"));
        const QString mlt = QString::fromUtf8(mlt_xml(clips, 24, QSize(320, 180)));
        QVERIFY(mlt.contains("<property name=\"title\">SC001_SH0010 P2</property>"));
        // One title for two clips: the unnamed clip gets no title property, not even an empty one.
        QCOMPARE(mlt.count("name=\"title\""), 1);
    }

    // --- board PDF ---------------------------------------------------------------------------------

    void fit_text_shrinks_then_cuts_data()
    {
        QTest::addColumn<int>("length");
        // In these rows a cut text is also a shrunk one: the type goes down to its smallest size
        // before any words are dropped.
        QTest::addColumn<bool>("shrunk");
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits") << 20 << false << false;
        QTest::newRow("shrinks") << 160 << true << false;
        QTest::newRow("cut") << 2000 << true << true;
    }
    void fit_text_shrinks_then_cuts()
    {
        QFETCH(int, length);
        QFETCH(bool, shrunk);
        QFETCH(bool, cut);
        // The picture just gives the painter a device to measure type on; nothing drawn on it is
        // looked at.
        QImage page(600, 600, QImage::Format_RGB32);
        QPainter painter(&page);
        int measures = 0;
        // fit_text learns a text's height through this function alone, which makes its work
        // countable. Wrapping anywhere when no word boundary will do keeps a long word within the
        // width, and the huge height lets the text run to its full length.
        const BoardMeasure measure = [&](const QFont &font, double width, const QString &text) {
            ++measures;
            painter.setFont(font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            return painter.boundingRect(QRectF(0, 0, width, 1e7), text, option).height();
        };
        QString text;
        while (text.size() < length)
            text += QStringLiteral("Où vas-tu ? ");
        // The loop overshoots by up to a phrase, so the text is trimmed to the exact length of the
        // row.
        text = text.left(length);
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(12);
        const QSizeF box(200, 60);
        // Starting from 12 points, 6 is the smallest size allowed, and the box is 200 by 60.
        const FittedText fitted = fit_text(text, font, 6, box, measure);
        QCOMPARE(fitted.shrunk, shrunk);
        QCOMPARE(fitted.cut, cut);
        QVERIFY(fitted.font.pointSizeF() >= 6 && fitted.font.pointSizeF() <= 12);
        // Measured again from outside with the font and text handed back, so the result has to fit
        // by its own values and not just by its flags.
        QVERIFY(measure(fitted.font, box.width(), fitted.text) <= box.height());
        if (cut) {
            QVERIFY(fitted.text.endsWith(QStringLiteral("…")));
            QVERIFY(fitted.text.size() < text.size());
            // Words may go only once the type is as small as it can get.
            QCOMPARE(fitted.font.pointSizeF(), 6.0);
        } else {
            // Shrinking changes the font and leaves every character in place.
            QCOMPARE(fitted.text, text);
        }
        // Halving a range of 2000 characters takes about 11 steps, while dropping them one at a
        // time could take over a thousand measurements. The limit of 40 allows the first and fails
        // the second.
        QVERIFY2(measures < 40, qPrintable(QString::number(measures)));  // bounded, whatever the length
    }

    void board_pdf_reads_back_data()
    {
        QTest::addColumn<int>("grid");
        QTest::addColumn<QString>("place");
        QTest::newRow("2×2, text under") << 2 << "under";
        QTest::newRow("1×1, text beside") << 1 << "beside";
    }
    void board_pdf_reads_back()
    {
        QFETCH(int, grid);
        QFETCH(QString, place);
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        QTemporaryDir dir;
        BoardPdfJob job;
        // Accents and Cyrillic test that the embedded fonts keep text that can be read back, and
        // the empty third entry gives a panel with a blank Dialogue field.
        const QStringList dialogue{"Où est la clé ?", "Привет, мир", "", "Ça tourne !", "Fin."};
        for (int i = 0; i < 5; ++i) {
            // i / 2 is a whole-number division, so the panels fall two to a shot: SH0010, SH0010,
            // SH0020, SH0020 and SH0030.
            BoardPanel p = panel(i + 1, 1500, dialogue[i], QStringLiteral("SC001_SH%1").arg((i / 2 + 1) * 10, 4, 10, QChar(u'0')));
            p.path = testutils::make_image(dir.filePath(QStringLiteral("p%1.png").arg(i)), 160, 90, QColor(40 * i, 90, 160));
            p.note = i == 2 ? QStringLiteral("Note trois") : QString();
            job.panels << p;
        }
        // Done after the loop, so the panel is complete apart from its picture. It still counts
        // among the five images, and once more as unreadable.
        job.panels[4].path = dir.filePath("missing.png");  // unreadable: a placeholder
        job.base.rate = FrameRate(24);
        job.layout.cols = grid;
        job.layout.rows = grid;
        job.layout.text_place = place;
        job.layout.title = QStringLiteral("Lumière");
        job.layout.episode = QStringLiteral("Épisode 2");
        // With start times as timecodes, the second panel begins after 1500 ms, which is 36 frames
        // at 24 fps: the 00:00:01:12 looked for below.
        job.layout.timing = QStringLiteral("timecode");
        job.date = QDate(2026, 12, 16);
        QThreadPool pool;
        QByteArray bytes;
        const PdfOutcome outcome = render_board_pdf(job, &pool, {}, &bytes);
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        // Rounds up so that a part-filled page counts: four places to a page make (5 + 3) / 4 = 2
        // pages, and one place makes 5.
        const int pages = (5 + grid * grid - 1) / (grid * grid);
        QCOMPARE(outcome.pages, pages);
        QCOMPARE(outcome.images, 5);
        QCOMPARE(outcome.unreadable, 1);
        const QString file = testutils::make_file(dir.filePath("board.pdf"), bytes);
        const QString text = pdf_text(file);
        for (const QString &expected : {"SC001_SH0010", "SC001_SH0020", "SC001_SH0030", "Où est la clé ?", "Привет, мир",
                                        "Ça tourne !", "Note trois", "Lumière", "Épisode 2", "2026-12-16",
                                        "Panel 4", "00:00:01:12"})
            QVERIFY2(text.contains(QString(expected)), qPrintable(QString(expected) + " not in: " + text));
        // pdftotext may read "n / N" without its blanks.
        for (int p = 1; p <= pages; ++p)
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\b%1 ?/ ?%2\\b").arg(p).arg(pages))),
                     qPrintable(text));
    }

    // A dialogue far too long for its box in a 4×4 template is cut with "…", and the page never hangs.
    void long_dialogue_is_cut()
    {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        QTemporaryDir dir;
        QString words;
        for (int i = 0; words.size() < 2000; ++i)
            words += QStringLiteral("mot%1 ").arg(i);
        // 1991 characters and the 9 of " LASTWORD" make 2000. The marker is at the very end, so it
        // can show up in the PDF only if the whole text was kept.
        words = words.left(1991) + QStringLiteral(" LASTWORD");
        QCOMPARE(words.size(), 2000);
        BoardPdfJob job;
        // Sixteen panels fill the 4×4 page exactly, which is why a single page is expected.
        for (int i = 0; i < 16; ++i) {
            BoardPanel p = panel(i + 1, 1000, words, QStringLiteral("SH%1").arg(i + 1));
            p.path = testutils::make_image(dir.filePath(QStringLiteral("p%1.png").arg(i)), 32, 18);
            job.panels << p;
        }
        job.layout.cols = 4;
        job.layout.rows = 4;
        QThreadPool pool;
        QByteArray bytes;
        const PdfOutcome outcome = render_board_pdf(job, &pool, {}, &bytes);
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        QCOMPARE(outcome.pages, 1);
        const QString text = pdf_text(testutils::make_file(dir.filePath("long.pdf"), bytes));
        QVERIFY2(text.contains(QStringLiteral("…")), qPrintable(text.left(400)));
        // The first word must survive: the text is cut at its end, not thrown away.
        QVERIFY(text.contains(QStringLiteral("mot0")));
        QVERIFY(!text.contains(QStringLiteral("LASTWORD")));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\b1 ?/ ?1\\b"))));
    }

    // --- burn-ins and slate --------------------------------------------------------------------------

    void burn_in_box_sits_where_chosen_data()
    {
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("box");
        QTest::newRow("bottom, box") << "bottom" << true;
        QTest::newRow("top, box") << "top" << true;
        QTest::newRow("bottom, no box") << "bottom" << false;
    }
    void burn_in_box_sits_where_chosen()
    {
        QFETCH(QString, position);
        QFETCH(bool, box);
        VideoHandoff o;
        // The remaining options keep their defaults, under which the caption shows the shot and
        // the panel number.
        o.burn_in = true;
        o.position = position;
        o.box = box;
        o.safe_percent = 5;
        QImage frame(640, 360, QImage::Format_RGB32);
        frame.fill(Qt::white);
        const BoardPanel p = panel(3, 1000, QStringLiteral("Une réplique"), QStringLiteral("SH0030"));
        paint_panel_burn_in(frame, p, o);
        // The box's right end (no text there: the caption is on the left, the dialogue centred) inside the
        // safe margin: 32 px in from the sides, 18 px from the top and bottom.
        const QRect inside_bottom(640 - 32 - 14, 360 - 18 - 20, 10, 8);
        // The safe area ends at x = 608. This patch covers x from 594 to 603, a little inside the
        // end of the box, so soft edges don't disturb the reading.
        const QRect inside_top(640 - 32 - 14, 18 + 12, 10, 8);
        // Two pixels short of the 32 by 18 margin, which leaves room for smoothing along the box's
        // edge.
        const QRect margin(0, 0, 30, 16);  // outside the safe area: never painted
        const QRect &boxed = position == "top" ? inside_top : inside_bottom;
        const QRect &other = position == "top" ? inside_bottom : inside_top;
        // The limit is well under white but not near black, so a see-through box passes as well.
        // Without a box the patch must be exactly white, as nothing is painted there.
        if (box)
            QVERIFY2(brightness(frame, boxed) < 140, qPrintable(QString::number(brightness(frame, boxed))));
        else
            QCOMPARE(brightness(frame, boxed), 255.0);
        // The opposite corner stays white, so the box is at the chosen edge alone.
        QCOMPARE(brightness(frame, other), 255.0);
        QCOMPARE(brightness(frame, margin), 255.0);
        QCOMPARE(burn_in_caption(p, o), QStringLiteral("SH0030  ·  Panel 3"));
        // Burn-ins off: the picture is left as it is.
        QImage plain(640, 360, QImage::Format_RGB32);
        plain.fill(Qt::white);
        // The position, box and margin choices stay set: this one switch must turn all painting
        // off.
        o.burn_in = false;
        paint_panel_burn_in(plain, p, o);
        QCOMPARE(brightness(plain, plain.rect()), 255.0);
    }

    // Dialogue past three lines: the third ends in one "…", however short it is.
    void burn_in_dialogue_ends_in_one_ellipsis_data()
    {
        QTest::addColumn<QString>("dialogue");
        QTest::addColumn<QString>("last");   // the third line; empty: any text ending in one "…"
        // Four lines for three places. The third is short and has room to spare, but it must still
        // show that more follows.
        QTest::newRow("short lines") << "97\n98\n99\n100" << QString::fromUtf8("99 …");
        // 1000 characters without a break, so the lines come from wrapping. Where they break
        // depends on the font, which is why the exact text is not given.
        QTest::newRow("long text") << QString("word ").repeated(200) << QString();
        // Three lines fit exactly, so nothing is left out and no ellipsis may appear.
        QTest::newRow("three lines only") << "a\nb\nc" << "c";
    }
    void burn_in_dialogue_ends_in_one_ellipsis()
    {
        QFETCH(QString, dialogue);
        QFETCH(QString, last);
        VideoHandoff o;
        o.burn_in = true;
        const QStringList lines = burn_in_dialogue_lines(dialogue, QSize(640, 360), o);
        QCOMPARE(lines.size(), 3);
        if (!last.isEmpty())
            QCOMPARE(lines.last(), last);
        if (last != "c") {
            QVERIFY2(lines.last().endsWith(QString::fromUtf8("…")), qPrintable(lines.last()));
            // Shortening a line to its width and marking the dropped lines can each add an
            // ellipsis; the two must not pile up.
            QCOMPARE(lines.last().count(QString::fromUtf8("…")), 1);
        }
    }

    // The exported MP4 shows the slate first, then each panel with its dialogue box from its first
    // frame to its last, and the panel without dialogue without one.
    void burn_in_reads_back_from_the_video()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        VideoJob job;
        // The plan is shared with the job by pointer, so it can still be filled in below; it must
        // be complete before encode_video runs.
        auto plan = std::make_shared<BurnInPlan>();
        plan->options.burn_in = true;
        // With the shot and panel captions off, the dialogue box is the one thing painted at the
        // bottom, so a white patch there means the panel has no dialogue.
        plan->options.burn_shot = false;
        plan->options.burn_panel = false;
        plan->options.burn_timecode = true;
        plan->options.slate = true;
        plan->options.slate_seconds = 1;
        plan->options.project = QStringLiteral("Projet");
        plan->base.rate = FrameRate(24);
        for (int i = 0; i < 3; ++i) {
            job.paths << testutils::make_image(dir.filePath(QStringLiteral("w%1.png").arg(i)), 320, 180, Qt::white);
            // The middle panel gets a null dialogue and so has no box; the panels before and after
            // it have one.
            plan->panels << panel(i + 1, 250, i == 1 ? QString() : QStringLiteral("Réplique %1").arg(i + 1));
        }
        // 250 ms at 24 fps are 6 frames. There is one count for each path, in the same order.
        job.frames = {6, 6, 6};
        job.fps = 24;
        job.size = QSize(320, 180);
        job.burn_in = plan;
        job.target = dir.filePath("burn.mp4");
        QCOMPARE(job_slate_frames(job), qint64(24));
        std::atomic_bool cancel{false};
        const VideoOutcome outcome = encode_video(job, cancel, {});
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        // Every frame as a picture of its own, numbered from 1.
        run("ffmpeg", {"-v", "error", "-i", job.target, dir.filePath("f%03d.png")});
        // One second of slate and three panels of 6 frames. The count must be exact, or the frame
        // numbers used below would point into the wrong panel.
        QCOMPARE(QDir(dir.path()).entryList({"f*.png"}).size(), 24 + 18);
        // Takes a frame counted from 0, while ffmpeg numbers its files from 1: frame(0) is
        // f001.png.
        const auto frame = [&](int n) { return QImage(dir.filePath(QStringLiteral("f%1.png").arg(n + 1, 3, 10, QChar(u'0')))); };
        // The slate: black with text.
        QVERIFY(brightness(frame(0), QRect(0, 0, 320, 20)) < 30);
        // The dialogue box's left end at the bottom, inside the safe margins (16 px across, 9 down).
        const QRect box_end(20, 180 - 9 - 10, 6, 5);
        // The safe area ends at x = 304 on the right and starts at y = 9, so this patch is in the
        // outer top corner of the timecode box.
        const QRect timecode_corner(320 - 16 - 6, 9 + 2, 4, 4);
        for (int n = 24; n < 42; ++n) {
            // After 24 frames of slate, the panels hold frames 24 to 29, 30 to 35 and 36 to 41. A
            // box that came or went one frame late would fail at a boundary.
            const bool with_dialogue = n < 30 || n >= 36;
            // The gap between the two limits, 140 and 200, leaves room for the small changes in
            // brightness that video compression makes.
            const double b = brightness(frame(n), box_end);
            QVERIFY2(with_dialogue ? b < 140 : b > 200, qPrintable(QStringLiteral("frame %1: %2").arg(n).arg(b)));
            // The timecode box, in the top corner, on every frame of the pictures.
            QVERIFY2(brightness(frame(n), timecode_corner) < 80, qPrintable(QStringLiteral("frame %1").arg(n)));
        }
        // The picture away from the boxes stays white.
        QVERIFY(brightness(frame(30), QRect(100, 60, 40, 40)) > 240);
    }

    // ffmpeg draws the running timecode: from the start timecode at the sequence's rate, drop-frame
    // included, on each frame of the pictures after the slate. Each frame's box is read back against
    // the same type drawn with the timecode the frame should carry, and matches it better than its
    // neighbours' timecodes.
    void timecode_runs_in_the_video_data()
    {
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("start");
        // The plain case, at a whole rate and with no minute to cross; it checks that the count
        // starts from the given hour.
        QTest::newRow("24 fps from one hour") << 24 << 1 << false << "01:00:00:00";
        // Drop-frame counting skips ;00 and ;01 at the start of most minutes, so after 00:00:59;29
        // comes 00:01:00;02. The third frame shows whether it does.
        QTest::newRow("29.97 drop-frame across a minute") << 30000 << 1001 << true << "00:00:59;28";
        // The third frame is 01:00:00:00, so seconds, minutes and hours all roll over at once.
        QTest::newRow("23.976 across an hour") << 24000 << 1001 << false << "00:59:59:22";
    }
    void timecode_runs_in_the_video()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(bool, drop);
        QFETCH(QString, start);
        QTemporaryDir dir;
        auto plan = std::make_shared<BurnInPlan>();
        plan->options.burn_in = true;
        plan->options.burn_shot = false;
        plan->options.burn_panel = false;
        // The timecode must be the sole text on the pictures, because its box is compared pixel by
        // pixel below.
        plan->options.burn_dialogue = false;
        plan->options.burn_timecode = true;
        plan->options.slate = true;
        plan->options.slate_seconds = 1;
        plan->base.rate = FrameRate(num, den);
        plan->base.drop_frame = drop;
        // The result is dereferenced unchecked, so each start in the rows must be a valid timecode
        // for its rate and counting.
        plan->base.start_frame = *parse_timecode(start, timecode_fps(plan->base.rate), drop);
        VideoJob job;
        for (int i = 0; i < 2; ++i) {
            job.paths << testutils::make_image(dir.filePath(QStringLiteral("w%1.png").arg(i)), 320, 180, Qt::white);
            plan->panels << panel(i + 1, 100);
        }
        // Six frames in all, enough to go past the rollover that falls on the third frame in two
        // of the rows.
        job.frames = {3, 3};
        job.fps = plan->base.rate;
        job.size = QSize(320, 180);
        job.burn_in = plan;
        job.target = dir.filePath("tc.mp4");
        // Each picture crosses the pipe once: the timecode is in the filters.
        QVERIFY(video_filter(job).contains("drawtext="));
        std::atomic_bool cancel{false};
        const VideoOutcome outcome = encode_video(job, cancel, {});
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        run("ffmpeg", {"-v", "error", "-i", job.target, dir.filePath("f%03d.png")});
        // Asked of the job and not written as a number, since the rate differs from row to row.
        const qint64 slate = job_slate_frames(job);
        QCOMPARE(QDir(dir.path()).entryList({"f*.png"}).size(), int(slate) + 6);
        const QRect box = timecode_box(QSize(320, 180), plan->options);
        // The same filters with a fixed text in place of the running timecode, on a white frame.
        const QString filter = timecode_filter(QSize(320, 180), plan->options, plan->base);
        // Draws the timecode of one position with the same font, size and place as the video's.
        // The two pictures then differ by the digits and by compression, and not by how the type
        // was drawn.
        const auto reference = [&](qint64 position) {
            QString fixed = filter;
            // The pattern takes in everything from the start timecode to the rate, which are the
            // parts that make the text run. A timecode holds colons, which separate options in a
            // filter, so filter_value prepares it before it goes in.
            fixed.replace(QRegularExpression(R"(timecode=.*:rate=\d+/\d+)"),
                          "text=" + filter_value(position_timecode(position, plan->base)));
            const QString file = dir.filePath(QStringLiteral("ref%1.png").arg(position + 1));
            // The colour source has no end, so the output is limited to one frame; without that
            // ffmpeg would not finish.
            run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=white:s=320x180", "-frames:v", "1", "-vf",
                           "format=yuv420p," + fixed, file});
            return QImage(file).copy(box);
        };
        // The mean difference in grey per pixel, from 0 for equal pictures. Both must have the
        // same size, as the second is read at the first one's positions.
        const auto difference = [](const QImage &a, const QImage &b) {
            double sum = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            return sum / (a.width() * a.height());
        };
        QList<QImage> refs;
        // Seven references for six frames: the last frame, 5, is also compared with the one after
        // it, 6.
        for (qint64 p = 0; p < 7; ++p)
            refs << reference(p);
        for (int n = 0; n < 6; ++n) {
            // Past the slate, and one more because the files count from 1: with 24 frames of
            // slate, n = 0 is f025.png.
            const QImage got = QImage(dir.filePath(QStringLiteral("f%1.png").arg(slate + n + 1, 3, 10, QChar(u'0'))))
                                   .copy(box);
            const double right = difference(got, refs[n]);
            // A count that runs one frame early or late would match a neighbour better. The first
            // frame has no neighbour before it.
            for (int other : {n - 1, n + 1}) {
                if (other < 0)
                    continue;
                QVERIFY2(right < difference(got, refs[other]),
                         qPrintable(QStringLiteral("frame %1 reads as %2 rather than %3")
                                        .arg(n)
                                        .arg(position_timecode(other, plan->base), position_timecode(n, plan->base))));
            }
            // Being closer than the neighbours is not enough, since a blank or misplaced box might
            // manage that by chance. The match must be good in itself.
            QVERIFY2(right < 12, qPrintable(QStringLiteral("frame %1: %2").arg(n).arg(right)));
        }
        // The slate carries no timecode box.
        QVERIFY(brightness(QImage(dir.filePath("f001.png")), box) < 30);
    }

    // --- through the window ------------------------------------------------------------------------

    // The board export takes the window's panels: numbers, notes, colour tags and durations.
    void window_exports_a_board()
    {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        QTemporaryDir dir;
        Tolvane w;
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths << testutils::make_image(dir.filePath(QStringLiteral("src/p%1.png").arg(i)), 64, 36);
        for (const QString &p : paths)
            w._add_image_internal(p, std::nullopt, false);
        // Notes and durations are kept by picture path, so the same string that was added must be
        // used here.
        w.custom_notes.insert(paths[1], QStringLiteral("Plan large, ça commence"));
        w.durations_ms.insert(paths[2], 2500);
        QDir().mkpath(dir.filePath("out"));
        BoardTemplate t;
        t.prefix = QStringLiteral("ep1");
        t.cols = 2;
        t.rows = 1;
        // The status and the file are looked at straight after this call, with no wait, so the
        // export must be finished when it returns.
        w._run_board_export(dir.filePath("out"), t);
        QCOMPARE(w.status_label->text(), QString::fromUtf8("✓ Exported 3 panels in ep1_board.pdf (2 page(s))"));
        const QString text = pdf_text(dir.filePath("out/ep1_board.pdf"));
        for (const char *expected : {"Panel 1", "Panel 3", "Plan large, ça commence", "2.5 s"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
        // Three panels at two to a page need a second page.
        QVERIFY2(text.contains(QRegularExpression("\\b2 ?/ ?2\\b")), qPrintable(text));
        // A prefix that cannot name a file writes nothing.
        t.prefix = QStringLiteral("../x");
        w._run_board_export(dir.filePath("out"), t);
        QVERIFY(w.status_label->text().startsWith(QString::fromUtf8("⚠ Export failed")));
        // From "out", the name "../x_board.pdf" would land one folder up, so that is where a stray
        // file is looked for.
        QVERIFY(!QFileInfo::exists(dir.filePath("x_board.pdf")));
    }

    // The board dialog checks its prefix live and keeps its template in the hand-off choices' own file,
    // never in the settings file.
    void board_dialog_keeps_its_template_apart()
    {
        QTemporaryDir dir;
        Tolvane w;
        w._add_image_internal(testutils::make_image(dir.filePath("src/a.png"), 32, 18), std::nullopt, false);
        // Choices kept by an earlier run would change the starting values; without the file the
        // dialog opens with 3 columns.
        QFile::remove(handoff_choices_file(w.settings_manager->config_dir));
        // _export_board_pdf doesn't return until its dialog is closed, so the steps are queued
        // beforehand and run inside the dialog's own event loop. A failed check in here leaves
        // just this function, not the test.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<BoardPdfDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QString("Export Board PDF"));
            QCOMPARE(dialog->cols_spin->value(), 3);
            dialog->_folder_edit->setText(dir.path());
            // A slash would name a folder, so the dialog must show its message and turn the export
            // button off.
            dialog->prefix_edit->setText("a/b");
            QTRY_VERIFY(dialog->_collision_lbl->isVisible());
            QVERIFY(!dialog->_export_btn->isEnabled());
            dialog->prefix_edit->setText("ep2");
            dialog->cols_spin->setValue(4);
            dialog->rows_spin->setValue(2);
            dialog->episode_edit->setText("Épisode 2");
            QTRY_VERIFY(dialog->_export_btn->isEnabled());
            // Closes the dialog as the export button would, and lets the waiting call below go on
            // to write the PDF.
            dialog->accept();
        });
        w._export_board_pdf();
        QVERIFY(QFileInfo::exists(dir.filePath("ep2_board.pdf")));
        // Read back from disk and not from the window, so this shows that the choices were really
        // stored.
        const BoardTemplate kept = load_handoff_choices(w.settings_manager->config_dir).board;
        QCOMPARE(kept.cols, 4);
        QCOMPARE(kept.rows, 2);
        QCOMPARE(kept.episode, QString("Épisode 2"));
        QFile settings(QDir(w.settings_manager->config_dir).filePath("tolvane_settings.json"));
        // There may be no settings file yet, which is fine: the template is then not in it either.
        if (settings.open(QIODevice::ReadOnly))
            QVERIFY(!settings.readAll().contains("Épisode"));
    }

    // The video dialog shows the hand-off section for MP4 only; its choices put a slate at the head of
    // the export and burn the panels' text in.
    void video_export_takes_the_hand_off_choices()
    {
        if (QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        Tolvane w;
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int i = 0; i < 2; ++i)
            w._add_image_internal(testutils::make_image(dir.filePath(QStringLiteral("src/p%1.png").arg(i)), 64, 36, Qt::white),
                                  std::nullopt, false);
        {
            AnimaticExportDialog dialog(w, AnimaticExportDialog::Mp4);
            // isVisible() is true only for a widget whose parents are on screen too, so the dialog
            // must be shown before its section is checked.
            dialog.show();
            QVERIFY(dialog.handoff->isVisible());
            // The format list is in the order of the enum, so its values serve as indexes.
            dialog.format_box->setCurrentIndex(AnimaticExportDialog::Mlt);
            QVERIFY(!dialog.handoff->isVisible());
        }
        HandoffChoices choices;
        choices.video.burn_in = true;
        choices.video.slate = true;
        choices.video.slate_seconds = 1;
        // No dialog is opened for this export, so the choices reach it through their file.
        QVERIFY(save_handoff_choices(w.settings_manager->config_dir, choices));
        const QString target = dir.filePath("film.mp4");
        w._run_animatic_export(AnimaticExportDialog::Mp4, target, QSize(320, 180));
        // The export goes on in the background and _video_run becomes null at its end; the status
        // and the file mean nothing before that.
        QTRY_VERIFY_WITH_TIMEOUT(w._video_run.isNull(), 60000);
        QVERIFY2(w.status_label->text().contains("Video exported"), qPrintable(w.status_label->text()));
        // 24 frames of slate, then two images of a second each.
        const QString frames = run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                               "stream=nb_read_frames", "-of", "default=nw=1:nk=1", target})
                                   .trimmed();
        QCOMPARE(frames, QString("72"));
        // No panel has Dialogue: no subtitle files.
        QVERIFY(!QFileInfo::exists(dir.filePath("film.srt")));
        // The slate and burn-ins would otherwise still be in force for any later export from the
        // shared configuration folder.
        QFile::remove(handoff_choices_file(w.settings_manager->config_dir));
    }

    // The video is made with what the dialog shows even when the choices cannot be kept; subtitles asked
    // for with no Dialogue anywhere are a warning, and the dialog names the subtitle files it replaces.
    void video_export_takes_what_the_dialog_chose()
    {
        if (QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        Tolvane w;
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int i = 0; i < 2; ++i)
            w._add_image_internal(testutils::make_image(dir.filePath(QStringLiteral("src/p%1.png").arg(i)), 64, 36),
                                  std::nullopt, false);
        // The choices' file cannot be written: a folder stands in its place.
        const QString file = handoff_choices_file(w.settings_manager->config_dir);
        // mkpath can't make a folder where a file already stands.
        QFile::remove(file);
        QVERIFY(QDir().mkpath(file));
        // An older subtitle file gives the overwrite warning something to name.
        testutils::make_file(dir.filePath("out/film.srt"), "old");
        QString warning;
        // Filled in by the dialog's steps and checked after the dialog has closed, where a failed
        // comparison ends the test itself.
        QList<int> heights;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<AnimaticExportDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->format_box->setCurrentIndex(AnimaticExportDialog::Mp4);
            dialog->size_box->setCurrentIndex(dialog->size_box->findData(QSize(1280, 720)));
            dialog->_folder_edit->setText(dir.filePath("out"));
            dialog->name_edit->setText("film");
            dialog->handoff->subtitles_cb->setChecked(true);
            dialog->handoff->slate_cb->setChecked(true);
            dialog->handoff->slate_spin->setValue(1);
            // Read at once, with no wait, so the warning must follow the edits directly.
            warning = dialog->_warning_lbl->text();
            // The warning comes and goes with its room kept: nothing moves.
            const int height = dialog->height();
            // No subtitle file is called "other", so the warning goes away, and the dialog's
            // height is taken again without it.
            dialog->name_edit->setText("other");
            heights << height << dialog->height();
            dialog->name_edit->setText("film");
            dialog->accept();
        });
        w._export_animatic(AnimaticExportDialog::Mp4);
        QCOMPARE(warning, QStringLiteral("⚠  film.srt will be overwritten."));
        // Comes before the indexing below: had the dialog's steps stopped early, the list would be
        // empty.
        QCOMPARE(heights.size(), 2);
        QCOMPARE(heights[1], heights[0]);
        QTRY_VERIFY_WITH_TIMEOUT(w._video_run.isNull(), 60000);
        const QString status = w.status_label->text();
        // The missing subtitles are reported beside the success and do not stop the video.
        QVERIFY2(status.contains("Video exported") && status.contains("no subtitles: no panel has Dialogue"),
                 qPrintable(status));
        // 24 frames of slate, then two images of a second each: the slate the dialog chose.
        const QString frames = run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                               "stream=nb_read_frames", "-of", "default=nw=1:nk=1",
                                               dir.filePath("out/film.mp4")})
                                   .trimmed();
        QCOMPARE(frames, QString("72"));
        // The folder must go, or no later test could store its choices under this name.
        QDir(file).removeRecursively();
    }
};

// The windows and dialogs need a QApplication, which this main function creates before it runs the
// slots.
QTEST_MAIN(HandoffTest)
#include "tst_handoff.moc"
