// The command-line renderer: its options, messages and exit codes (run as its own process, without a
// display), its outputs against what the window's exports write for the same board and choices, the
// board icon of the thumbnailer and the files the program takes on its command line.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <memory>
#include <unistd.h>

#include "board_thumbnail.h"
#include "launch_files.h"
#include "render_command.h"
#include "export_choices.h"
#include "handoff_choices.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_animatic_export.h"
#include "ui_cards.h"

namespace {

// What one run of the renderer left behind. Both negative codes used for it lie outside the range
// of real exit codes, so a hang or a crash cannot pass for an expected failure.
struct Run
{
    // Stays -1 when the process had to be stopped for taking too long.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// The renderer as a job of a farm runs it: no display, no platform chosen, its own working folder.
Run render(const QStringList &arguments, const QString &folder, const QString &path_env = QString())
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // A null string leaves the search path alone; the test for a missing ffmpeg passes an empty
    // folder instead.
    if (!path_env.isNull())
        env.insert(QStringLiteral("PATH"), path_env);
    // The PDF writer orders its font objects by hash: one seed for both sides makes the files comparable.
    env.insert(QStringLiteral("QT_HASH_SEED"), QStringLiteral("0"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(TOLVANE_RENDER_BIN), arguments);
    Run run;
    // Two minutes are the limit, so a hanging renderer fails one test and does not block the whole
    // run. After the kill the process is waited for, because it must have ended before the
    // QProcess is destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // An exit code means something only after a normal end, so a crash is reported as -2 whatever
    // the code says.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A PDF without what changes from one run to the next (its creation time and document id).
QByteArray stable_pdf(QByteArray bytes)
{
    static const QRegularExpression volatile_fields(QStringLiteral("/(CreationDate|ModDate) \\([^)]*\\)|/ID \\[[^\\]]*\\]"));
    // Latin-1 maps each byte to one character and back, so the compressed streams of the PDF come
    // through the text search unchanged.
    return QString::fromLatin1(bytes).remove(volatile_fields).toLatin1();
}

// Files only, sorted by name: sub-folders such as "shot" and "choices" stay out, and two folders
// can be compared as lists.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Builds one board of five pictures and some faulty relatives once, then runs the renderer on them
// as a separate process and looks at its exit code, its two output streams and its files. For the
// comparisons the same board is loaded into a window in this process and exported there. Tests
// share the temporary folder and its "out" folder, so an output name that a failing run must not
// create may not be used by a run that succeeds.
class TestRender : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // The board's full path. Runs started in the temporary folder name the same file simply as
    // board.tolvane.
    QString _board;

    QString path(const QString &name) const { return _dir.filePath(name); }

private slots:
    void initTestCase()
    {
        testutils::isolated_config();
        // The other half of the fixed seed that render() gives the child process: the window's
        // exports are written here, and their PDFs must order things the same way.
        QHashSeed::setDeterministicGlobalSeed();
        QVERIFY(_dir.isValid());
        QDir(_dir.path()).mkpath(QStringLiteral("pics"));
        // One clear colour per picture, so the icon test can tell by a single pixel which panel
        // was drawn where.
        const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
        QJsonArray grid;
        for (int i = 0; i < 5; ++i) {
            // The comma and the space are deliberate: such a name has to survive the command line,
            // the board file and the columns of a CSV.
            const QString name = QStringLiteral("pics/p%1, a.png").arg(i + 1);
            testutils::make_image(path(name), 320, 180, colors[i]);
            // Pictures 1 and 2 form shot s1, pictures 3 to 5 shot s2, all in one scene. The note,
            // the colour tag and the own duration each go to a different panel, so an export that
            // mixes up panels shows it.
            QJsonObject item{{"path", name}, {"shot", i < 2 ? "s1" : "s2"}, {"scene", "c1"}};
            if (i == 0)
                item.insert("note", "a note, with \"quotes\"");
            if (i == 1)
                item.insert("color", "#ff9100");
            if (i == 2)
                item.insert("duration_ms", 2500);
            if (i < 3)
                item.insert("text", QJsonObject{{"Dialogue", QStringLiteral("Line %1 — é").arg(i + 1)}});
            grid.append(item);
        }
        const QJsonObject board{{"format", "tolvane-sequence"}, {"version", 1}, {"grid", grid},
                                {"shots", QJsonObject{{"s1", "SH0010"}, {"s2", "SH0020"}}},
                                {"scenes", QJsonObject{{"c1", QJsonObject{{"name", "SC001"}}}}}};
        _board = testutils::make_file(path("board.tolvane"), QJsonDocument(board).toJson());
        // A valid board without panels, to be told apart from a file that cannot be understood.
        testutils::make_file(path("empty.tolvane"), R"({"format": "tolvane-sequence", "version": 1, "grid": []})");
        testutils::make_file(path("newer.tolvane"), R"({"format": "tolvane-sequence", "version": 99, "grid": []})");
        // Cut off after 120 bytes, in the middle of the JSON, as an interrupted copy would leave
        // it.
        testutils::make_file(path("damaged.tolvane"), QJsonDocument(board).toJson().left(120));
        QByteArray gone = QJsonDocument(board).toJson();
        // Points the fifth panel at a file that does not exist. The broken board further down
        // points it at one that exists but is no picture, and the renderer treats the two
        // differently.
        gone.replace("p5, a.png", "gone.png");
        testutils::make_file(path("gone.tolvane"), gone);
        testutils::make_file(path("pics/broken.png"), "\x89PNG not really");
        QByteArray broken = QJsonDocument(board).toJson();
        broken.replace("p5, a.png", "broken.png");
        testutils::make_file(path("broken.tolvane"), broken);
        // Made beforehand, because the renderer refuses a missing output folder and does not
        // create it.
        QDir(_dir.path()).mkpath(QStringLiteral("out"));
        QDir(_dir.path()).mkpath(QStringLiteral("empty_path"));
    }

    // Every option, the help, unknown options, missing values, bad boards and places: code and message.
    void command_line_data()
    {
        // Rows write into one shared folder, so successful ones use names of their own. The name
        // out/x.pdf belongs to rows that must fail, and none that succeeds may write it.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");   // in standard error (standard output for --help)
        QTest::addColumn<QStringList>("written");  // files that exist afterwards, below the run's folder
        QTest::addColumn<QStringList>("absent");   // files that do not

        // Turns a row into table data; the two file lists may be left out. The exit code is stored
        // as a plain number, since that is what the process returns.
        const auto row = [](const char *name, const QStringList &args, RenderExit code, const QString &message,
                            const QStringList &written = {}, const QStringList &absent = {}) {
            QTest::newRow(name) << args << int(code) << message << written << absent;
        };
        const QString b = QStringLiteral("board.tolvane");
        row("help", {"--help"}, RenderExit::Ok, "--timeline file");
        row("version", {"--version"}, RenderExit::Ok, "tolvane-render 1.0.0");
        row("no arguments", {}, RenderExit::Usage, "No board file given");
        row("two boards", {b, "empty.tolvane", "--pdf", "out/x.pdf"}, RenderExit::Usage, "One board file at a time");
        row("nothing asked", {b}, RenderExit::Usage, "Nothing to write");
        // The PDF beside the unknown option must not appear: the whole command line is checked
        // before anything is written.
        row("unknown option", {b, "--bogus", "--pdf", "out/x.pdf"}, RenderExit::Usage, "Unknown option 'bogus'", {}, {"out/x.pdf"});
        row("missing value", {b, "--pdf"}, RenderExit::Usage, "Missing value after '--pdf'");
        // Two spellings of one path. The comparison has to be made on the place meant, not on the
        // text typed.
        row("same output twice", {b, "--pdf", "out/x.pdf", "--board-pdf", "./out/x.pdf"}, RenderExit::Usage,
            "The same output is given twice", {}, {"out/x.pdf"});
        // The video brings its own subtitle files named after it, so v2.mp4 claims v2.srt without
        // the user having written that name.
        row("subtitles twice", {b, "--mp4", "out/v2.mp4", "--subtitles", "out/v2.srt"}, RenderExit::Usage,
            "out/v2.srt is written by --mp4 out/v2.mp4 and by --subtitles out/v2.srt");
        // Outputs replace existing files, so the board and its pictures have to be ruled out as
        // targets before the first one is written.
        row("output replaces the board", {b, "--shot-list", "board.tolvane"}, RenderExit::Usage, "would replace the board itself");
        row("output replaces a picture", {b, "--pdf", "pics/p1, a.png"}, RenderExit::Usage, "would replace a picture of the board");
        row("bad page size", {b, "--pdf", "out/x.pdf", "--page-size", "B5"}, RenderExit::Usage, "--page-size takes A4, Letter or A3");
        row("bad number", {b, "--sheets", "out", "--cols", "0"}, RenderExit::Usage, "--cols takes a whole number from 1 to 20");
        row("bad frame size", {b, "--timeline", "out/t.mlt", "--frame-size", "99x99"}, RenderExit::Usage, "--frame-size takes");
        row("bad burn-in", {b, "--mp4", "out/v.mp4", "--burn-in", "shot,weather"}, RenderExit::Usage, "--burn-in takes");
        row("unknown timeline suffix", {b, "--timeline", "out/t.txt"}, RenderExit::Usage, "told by its suffix");
        // The format follows from the suffix alone, and the rows for timelines go through the
        // suffixes one by one; .xml stands for the fcp7 kind.
        row("timeline otio", {b, "--timeline", "out/t.otio"}, RenderExit::Ok, "wrote out/t.otio", {"out/t.otio"});
        row("timeline fcpxml", {b, "--timeline", "out/t.fcpxml"}, RenderExit::Ok, "wrote out/t.fcpxml", {"out/t.fcpxml"});
        row("timeline fcp7", {b, "--timeline", "out/t.xml"}, RenderExit::Ok, "wrote out/t.xml", {"out/t.xml"});
        row("missing board", {"nowhere.tolvane", "--pdf", "out/x.pdf"}, RenderExit::BadBoard, "cannot read board nowhere.tolvane: No such file");
        row("damaged board", {"damaged.tolvane", "--pdf", "out/x.pdf"}, RenderExit::BadBoard, "Not a sequence file", {}, {"out/x.pdf"});
        row("newer board", {"newer.tolvane", "--pdf", "out/x.pdf"}, RenderExit::BadBoard, "written by a newer Tolvane");
        row("board is a folder", {"out", "--pdf", "out/x.pdf"}, RenderExit::BadBoard, "cannot read board out");
        row("empty board", {"empty.tolvane", "--pdf", "out/x.pdf"}, RenderExit::BadBoard, "has no panels");
        // A missing picture is noticed before writing starts, so neither output exists, not even
        // the shot list, which could be written without the picture.
        row("missing picture", {"gone.tolvane", "--pdf", "out/g.pdf", "--shot-list", "out/g.csv"}, RenderExit::MissingPictures,
            "1 picture(s) of the board are missing", {}, {"out/g.pdf", "out/g.csv"});
        row("missing picture allowed", {"gone.tolvane", "--pdf", "out/g.pdf", "--allow-missing"}, RenderExit::Ok, "wrote out/g.pdf", {"out/g.pdf"});
        // That a file is no picture shows only when it is drawn. So the PDF is written all the
        // same and the exit code reports the problem; with --allow-missing the same case counts as
        // success.
        row("unreadable picture", {"broken.tolvane", "--pdf", "out/br.pdf"}, RenderExit::MissingPictures,
            "1 picture(s) could not be read", {"out/br.pdf"});
        row("unreadable picture allowed", {"broken.tolvane", "--sheets", "out", "--prefix", "br_", "--allow-missing"},
            RenderExit::Ok, "wrote out/br_grid_01.png", {"out/br_grid_01.png"});
        row("missing folder", {b, "--pdf", "nowhere/x.pdf"}, RenderExit::OutputPlace, "nowhere does not exist");
        row("output is a folder", {b, "--pdf", "out"}, RenderExit::OutputPlace, "is a folder, not a file name");
        row("images into a missing folder", {b, "--images", "nowhere"}, RenderExit::OutputPlace, "the folder nowhere does not exist");
        row("unknown shot", {b, "--shot", "SH9999", "--pdf", "out/x.pdf"}, RenderExit::Usage, "the board has no shot \"SH9999\"");
        row("bad tag", {b, "--tag", "orange", "--pdf", "out/x.pdf"}, RenderExit::Usage, "--tag takes a colour as #RRGGBB");
        row("prefix with a separator", {b, "--images", "out", "--prefix", "a/b"}, RenderExit::Usage, "--prefix cannot name the images");
        // The page size is given in small letters here and as "Letter" elsewhere; both have to
        // work. In list mode the five panels fit on one page.
        row("pdf", {b, "--pdf", "out/sheets.pdf", "--page-size", "letter", "--landscape", "--mode", "list"}, RenderExit::Ok,
            "sheets.pdf: page 1 of 1", {"out/sheets.pdf"});
        // Two columns by one row hold two panels a page, so five panels make three pages.
        row("board pdf", {b, "--board-pdf", "out/board.pdf", "--board-grid", "2x1", "--timing", "timecode"}, RenderExit::Ok,
            "board.pdf: page 3 of 3", {"out/board.pdf"});
        row("shot list", {b, "--shot-list", "out/shots.csv"}, RenderExit::Ok, "wrote out/shots.csv", {"out/shots.csv"});
        row("images", {b, "--images", "out", "--prefix", "copy_", "--mapping"}, RenderExit::Ok, "images: copy 5 of 5",
            {"out/copy_1.png", "out/copy_5.png", "out/copy_tolvane_data.txt", "out/copy_name_mapping.txt"});
        // Two panels a sheet and five panels give three sheets, the last one half full; a fourth
        // would mean a wrong page count.
        row("sheets", {b, "--sheets", "out", "--per-page", "2", "--look", "light"}, RenderExit::Ok, "sheets: page 3 of 3",
            {"out/Sheet_grid_01.png", "out/Sheet_grid_03.png"}, {"out/Sheet_grid_04.png"});
        row("timeline mlt", {b, "--timeline", "out/t.mlt"}, RenderExit::Ok, "wrote out/t.mlt", {"out/t.mlt"});
        // The suffix is recognised in capitals as well, and the file keeps the name as typed.
        row("timeline edl", {b, "--timeline", "out/t.EDL"}, RenderExit::Ok, "wrote out/t.EDL", {"out/t.EDL"});
        // One option, two files: the .vtt is written beside the .srt that was asked for.
        row("subtitles", {b, "--subtitles", "out/d.srt"}, RenderExit::Ok, "wrote 2 files", {"out/d.srt", "out/d.vtt"});
        row("selection by scene", {b, "--scene", "SC001", "--shot-list", "out/scene.csv"}, RenderExit::Ok, "", {"out/scene.csv"});
    }

    void command_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QStringList, written);
        QFETCH(QStringList, absent);
        const Run run = render(arguments, _dir.path());
        // Both streams are searched together, because the help goes to standard output and the
        // other messages to standard error.
        const QString text = QString::fromUtf8(run.err + run.out);
        QVERIFY2(run.code == code, qPrintable(QStringLiteral("exit %1, not %2: %3").arg(run.code).arg(code).arg(text)));
        QVERIFY2(text.contains(message), qPrintable(text));
        // The help and the version are single arguments that print to standard output, so the size
        // keeps them out of this check.
        if (code == 0 && arguments.size() > 1)
            QVERIFY2(run.out.isEmpty(), run.out.constData());  // standard output is the JSON summary's alone
        // A wrong command line must also tell the user where to find the right one.
        if (code == int(RenderExit::Usage))
            QVERIFY(text.contains(QStringLiteral("--help")));
        for (const QString &file : written)
            QVERIFY2(QFileInfo(path(file)).size() > 0, qPrintable(file));
        for (const QString &file : absent)
            QVERIFY2(!QFileInfo::exists(path(file)), qPrintable(file));
        // Nothing half-written stays behind, whatever happened.
        for (const QString &name : entries(path("out")))
            QVERIFY2(!name.contains(QLatin1String(".tmp")) && !name.startsWith(u'.'), qPrintable(name));
    }

    void json_summary_lists_every_file()
    {
        const Run run = render({"board.tolvane", "--shot-list", "out/j.csv", "--sheets", "out", "--prefix", "j_", "--json"},
                               _dir.path());
        QCOMPARE(run.code, 0);
        QJsonParseError error;
        const QJsonObject top = QJsonDocument::fromJson(run.out, &error).object();
        // Parsing fails if anything but the JSON got into standard output, so this also checks
        // that progress and messages stay out of it.
        QVERIFY2(error.error == QJsonParseError::NoError, run.out.constData());
        QCOMPARE(top.value("ok").toBool(), true);
        QCOMPARE(top.value("exit_code").toInt(), 0);
        QCOMPARE(top.value("panels").toInt(), 5);
        const QJsonArray outputs = top.value("outputs").toArray();
        // One entry per option given, not per file: the shot list and the sheets.
        QCOMPARE(outputs.size(), 2);
        QCOMPARE(outputs[0].toObject().value("files").toArray().first().toString(), QStringLiteral("out/j.csv"));
        QCOMPARE(outputs[1].toObject().value("files").toArray().first().toString(), QStringLiteral("out/j_grid_01.png"));
        // A failure is in the summary too, with its code.
        const Run bad = render({"gone.tolvane", "--pdf", "out/x.pdf", "--json"}, _dir.path());
        QCOMPARE(bad.code, int(RenderExit::MissingPictures));
        const QJsonObject failed = QJsonDocument::fromJson(bad.out).object();
        QCOMPARE(failed.value("exit_code").toInt(), int(RenderExit::MissingPictures));
        QVERIFY(failed.value("error").toString().contains("missing"));
        // So is a usage error.
        const Run usage = render({"board.tolvane", "--json", "--bogus"}, _dir.path());
        QCOMPARE(usage.code, int(RenderExit::Usage));
        // Although --bogus makes the command line invalid, the --json before it still decides how
        // the failure is reported.
        QCOMPARE(QJsonDocument::fromJson(usage.out).object().value("exit_code").toInt(), int(RenderExit::Usage));
    }

    void read_only_folder_and_missing_ffmpeg()
    {
        // A folder no one may write into (as root, where permissions do not hold, a read-only file system).
        QString folder = path("locked");
        QDir().mkpath(folder);
        // Reading and entering stay allowed, so the folder is found and the write is what fails.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (::getuid() == 0)
            folder = QStringLiteral("/sys");
        Run run = render({"board.tolvane", "--pdf", folder + "/x.pdf"}, _dir.path());
        QVERIFY2(run.code == int(RenderExit::OutputPlace), run.err.constData());
        // The message must name the output concerned, because one run can have several.
        QVERIFY(run.err.contains("x.pdf"));
        QVERIFY(!QFileInfo::exists(folder + "/x.pdf"));
        // Writing is allowed again, so the temporary folder can be removed at the end. The path is
        // built anew since the variable may point to /sys by now.
        QFile::setPermissions(path("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The search path holds one empty folder, so ffmpeg cannot be found even where it is
        // installed.
        run = render({"board.tolvane", "--mp4", "out/v.mp4", "--shot-list", "out/nf.csv"}, _dir.path(), path("empty_path"));
        QCOMPARE(run.code, int(RenderExit::NoFfmpeg));
        QVERIFY(run.err.contains("ffmpeg is not installed"));
        QVERIFY(!QFileInfo::exists(path("out/v.mp4")));
        // The shot list needs no ffmpeg and still must not exist: the tool is looked for before
        // the first output, so a job ends with everything or nothing.
        QVERIFY(!QFileInfo::exists(path("out/nf.csv")));
    }

    void video_outputs()
    {
        // Without the tool there is nothing to compare, and a machine that lacks it should show a
        // skipped test, not a failed one.
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const Run run = render({"board.tolvane", "--mp4", "out/v.mp4", "--gif", "out/v.gif", "--frame-size", "320x180",
                                "--burn-in", "shot,timecode", "--slate", "--quiet"},
                               _dir.path());
        QVERIFY2(run.code == 0, run.err.constData());
        QVERIFY(!run.err.contains("page"));  // --quiet
        QVERIFY(QFileInfo(path("out/v.mp4")).size() > 0);
        QVERIFY(QFileInfo(path("out/v.gif")).size() > 0);
        // The dialogue in the board is enough for subtitles; no option asked for this file.
        QVERIFY(QFileInfo(path("out/v.srt")).size() > 0);

        // The sound mix: as long as the pictures (6.5 s), 48 kHz stereo 16-bit; a board without sound has none.
        QProcess tone;
        // A three-second tone, shorter than the pictures, so the mix has to be carried on to their
        // end.
        tone.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", path("tone.wav")});
        QVERIFY(tone.waitForFinished(60000));
        QByteArray with_sound = testutils::read_bytes(_board);
        // Adds the sound track by text in front of the "format" key; its path is relative to the
        // board, like those of the pictures.
        with_sound.replace("\"format\"", "\"audio_tracks\": [{\"path\": \"tone.wav\"}], \"format\"");
        testutils::make_file(path("sound.tolvane"), with_sound);
        const Run mix = render({"sound.tolvane", "--wav", "out/mix.wav"}, _dir.path());
        QVERIFY2(mix.code == 0, mix.err.constData());
        // Panel 3 lasts 2.5 s and the other four 1 s each, 6.5 s in all. A second is 48000 frames
        // of 4 bytes (two channels of 16 bits), so about 1,248,000 bytes are expected. The
        // allowance of a tenth of a second, 19,200 bytes, takes in the WAV header.
        QVERIFY(qAbs(QFileInfo(path("out/mix.wav")).size() - 6.5 * 48000 * 4) < 48000 * 4 / 10);
        const Run silent = render({"board.tolvane", "--wav", "out/silent.wav"}, _dir.path());
        QCOMPARE(silent.code, int(RenderExit::WriteFailed));
        QVERIFY(silent.err.contains("no sound tracks"));
        QVERIFY(!QFileInfo::exists(path("out/silent.wav")));
    }

    void write_failures_have_their_codes_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("code");
        // The texts are asked from the system and not typed in, so they match the wording and
        // language the failing write would report on this machine.
        QTest::newRow("full disk") << QString::fromLocal8Bit(strerror(ENOSPC)) << int(RenderExit::DiskFull);
        QTest::newRow("quota") << QString::fromLocal8Bit(strerror(EDQUOT)) << int(RenderExit::DiskFull);
        QTest::newRow("read-only") << QString::fromLocal8Bit(strerror(EROFS)) << int(RenderExit::OutputPlace);
        QTest::newRow("denied") << QString::fromLocal8Bit(strerror(EACCES)) << int(RenderExit::OutputPlace);
        QTest::newRow("other") << QStringLiteral("Input/output error") << int(RenderExit::WriteFailed);
    }

    void write_failures_have_their_codes()
    {
        QFETCH(QString, error);
        QFETCH(int, code);
        // The reason for a failed write arrives as text, and the exit code is worked out from it.
        // A farm can then tell a full disk from a bad output place.
        QCOMPARE(int(write_failure_code(error)), code);
    }

    // The command's files are the window's files for the same board and choices.
    void outputs_equal_the_windows_exports()
    {
        const QString window_out = path("window");
        const QString command_out = path("command");
        QDir().mkpath(window_out);
        QDir().mkpath(command_out);
        {
            // The window does its exports first and is gone at the end of the block, before the
            // command runs on the same board.
            auto w = std::make_unique<Tolvane>();
            QString error;
            QVERIFY2(w->_load_sequence(_board, &error), qPrintable(error));
            // Waits for the cards, because exports started earlier could miss panels.
            QTRY_COMPARE(w->cards.size(), 5);
            // The window picks its own file names inside the folder. The command below is given
            // exactly those names, so the folders can be compared entry by entry.
            w->_run_pdf_export(window_out, PdfChoices{});
            w->_run_board_export(window_out, BoardTemplate{});
            w->_run_shot_list_export(window_out, QStringLiteral("image_"));
            ExportManager::SheetRun run;
            run.folder = window_out;
            run.prefix = QStringLiteral("Sheet_");
            run.per_page = 24;
            w->_run_contact_sheet_export(run);
            w->_run_image_export(window_out, QStringLiteral("image_"), true);
            // The size is written out here and left out of the command, which therefore has to use
            // 1920 by 1080 by itself.
            w->_run_animatic_export(AnimaticExportDialog::Mlt, window_out + "/t.mlt", QSize(1920, 1080));
            w->_run_animatic_export(AnimaticExportDialog::Edl, window_out + "/t.edl", QSize(1920, 1080));
            // The selection by shot: the window's selected cards.
            for (ThumbnailCard *card : std::as_const(w->cards))
                card->_selected = card->path.contains("p1,") || card->path.contains("p2,");
            // Choices other than the defaults, as the dialogs would hand them over.
            PdfChoices pdf;
            // Each value set here has its counterpart in the command further down: list_per_page
            // is --per-page 2 and show_note is --no-notes. A choice changed on one side has to be
            // changed on the other.
            pdf.mode = QStringLiteral("list");
            pdf.page_size = QStringLiteral("Letter");
            pdf.landscape = true;
            pdf.list_per_page = 2;
            pdf.show_note = false;
            BoardTemplate layout;
            layout.cols = 2;
            layout.rows = 1;
            layout.timing = QStringLiteral("timecode");
            layout.text_place = QStringLiteral("beside");
            layout.page_size = QStringLiteral("A3");
            layout.title = QStringLiteral("Pilot");
            layout.episode = QStringLiteral("Ep. 1");
            QDir().mkpath(window_out + "/choices");
            w->_run_pdf_export(window_out + "/choices", pdf);
            w->_run_board_export(window_out + "/choices", layout);
            QDir().mkpath(window_out + "/shot");
            w->_run_shot_list_export(window_out + "/shot", QStringLiteral("image_"), ExportScope{ExportScope::Kind::Selected, {}});
        }
        QDir().mkpath(command_out + "/shot");
        // No layout options at all, so this run also checks that the command's defaults are those
        // of the window.
        const Run run = render({_board, "--pdf", command_out + "/Storyboard_grid.pdf", "--board-pdf",
                                command_out + "/Board_board.pdf", "--shot-list", command_out + "/image_shot_list.csv",
                                "--sheets", command_out, "--images", command_out, "--mapping", "--timeline",
                                command_out + "/t.mlt", "--timeline", command_out + "/t.edl"},
                               _dir.path());
        QVERIFY2(run.code == 0, run.err.constData());
        QDir().mkpath(command_out + "/choices");
        const Run choices = render({_board, "--pdf", command_out + "/choices/Storyboard_list.pdf", "--mode", "list",
                                    "--page-size", "Letter", "--landscape", "--per-page", "2", "--no-notes"},
                                   _dir.path());
        QVERIFY2(choices.code == 0, choices.err.constData());
        const Run board_choices = render({_board, "--board-pdf", command_out + "/choices/Board_board.pdf", "--board-grid",
                                          "2x1", "--timing", "timecode", "--text-beside", "--page-size", "A3",
                                          "--landscape", "--title", "Pilot", "--episode", "Ep. 1"},
                                         _dir.path());
        QVERIFY2(board_choices.code == 0, board_choices.err.constData());
        // Names the two files outright, because the loop after it goes through the window's folder
        // and would pass without a single check if that were empty.
        QCOMPARE(entries(command_out + "/choices"), (QStringList{"Board_board.pdf", "Storyboard_list.pdf"}));
        for (const QString &name : entries(window_out + "/choices"))
            QVERIFY2(stable_pdf(testutils::read_bytes(command_out + "/choices/" + name))
                         == stable_pdf(testutils::read_bytes(window_out + "/choices/" + name)),
                     qPrintable(name));
        // The command picks the panels by the shot's name, the window by its selected cards; both
        // must end in the same list.
        const Run shot = render({_board, "--shot", "SH0010", "--shot-list", command_out + "/shot/image_shot_list.csv"}, _dir.path());
        QVERIFY2(shot.code == 0, shot.err.constData());

        // The lists come first: the loop goes by the window's names, so a file written by the
        // command alone would otherwise go unseen.
        QCOMPARE(entries(command_out), entries(window_out));
        for (const QString &name : entries(window_out)) {
            const QByteArray mine = testutils::read_bytes(command_out + "/" + name);
            const QByteArray theirs = testutils::read_bytes(window_out + "/" + name);
            // PDFs are compared without their time and id. Everything else has to match byte for
            // byte, pictures and timelines included.
            if (name.endsWith(".pdf"))
                QVERIFY2(stable_pdf(mine) == stable_pdf(theirs), qPrintable(name));
            else
                QVERIFY2(mine == theirs, qPrintable(name));
        }
        QCOMPARE(testutils::read_bytes(command_out + "/shot/image_shot_list.csv"),
                 testutils::read_bytes(window_out + "/shot/image_shot_list.csv"));
        // Equality alone would also hold if both sides ignored the selection, so the content is
        // checked for the one shot and against the other.
        QVERIFY(testutils::read_bytes(command_out + "/shot/image_shot_list.csv").contains("SH0010"));
        QVERIFY(!testutils::read_bytes(command_out + "/shot/image_shot_list.csv").contains("SH0020"));
    }

    void video_equals_the_windows_export()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString window_out = path("window_video");
        const QString command_out = path("command_video");
        QDir().mkpath(window_out);
        QDir().mkpath(command_out);
        {
            auto w = std::make_unique<Tolvane>();
            QString error;
            QVERIFY2(w->_load_sequence(_board, &error), qPrintable(error));
            QTRY_COMPARE(w->cards.size(), 5);
            w->_run_animatic_export(AnimaticExportDialog::Mp4, window_out + "/v.mp4", QSize(320, 180));
            // The export works in the background: _video_run is set while it lasts. This shows
            // that it started, since the wait below would otherwise succeed at once.
            QVERIFY(w->_video_run);
            QTRY_VERIFY_WITH_TIMEOUT(!w->_video_run, 120000);
        }
        const Run run = render({_board, "--mp4", command_out + "/v.mp4", "--frame-size", "320x180"}, _dir.path());
        QVERIFY2(run.code == 0, run.err.constData());
        // The subtitle files come with the video on both sides, and the list pins them down by
        // name before the contents are compared.
        QCOMPARE(entries(command_out), (QStringList{"v.mp4", "v.srt", "v.vtt"}));
        QCOMPARE(entries(command_out), entries(window_out));
        for (const QString &name : entries(window_out))
            QVERIFY2(testutils::read_bytes(command_out + "/" + name) == testutils::read_bytes(window_out + "/" + name),
                     qPrintable(name));
    }

    void two_runs_at_once_keep_apart()
    {
        QProcess a;
        QProcess b;
        for (QProcess *p : {&a, &b})
            p->setWorkingDirectory(_dir.path());
        // Both are started before either is waited for, so they write into the same folder at the
        // same time. The outputs differ only in their names.
        a.start(QStringLiteral(TOLVANE_RENDER_BIN), {"board.tolvane", "--pdf", "out/par_a.pdf", "--sheets", "out", "--prefix", "par_a"});
        b.start(QStringLiteral(TOLVANE_RENDER_BIN), {"board.tolvane", "--pdf", "out/par_b.pdf", "--sheets", "out", "--prefix", "par_b"});
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QCOMPARE(stable_pdf(testutils::read_bytes(path("out/par_a.pdf"))), stable_pdf(testutils::read_bytes(path("out/par_b.pdf"))));
        // The prefix is given without an underscore at its end, and the sheet's name has one:
        // "par_a" gives par_a_grid_01.png.
        QCOMPARE(testutils::read_bytes(path("out/par_a_grid_01.png")), testutils::read_bytes(path("out/par_b_grid_01.png")));
    }

    void interrupt_leaves_no_partial_file()
    {
        QJsonArray grid;
        // One picture a page makes 150 pages, enough for the signal to arrive while the PDF is
        // still being written.
        for (int i = 0; i < 150; ++i)
            grid.append(QJsonObject{{"path", testutils::make_image(path(QStringLiteral("many/%1.png").arg(i)), 400, 300,
                                                                   QColor::fromHsv(i * 2, 200, 200))}});
        testutils::make_file(path("many.tolvane"),
                             QJsonDocument(QJsonObject{{"format", "tolvane-sequence"}, {"version", 1}, {"grid", grid}}).toJson());
        QProcess process;
        process.setWorkingDirectory(_dir.path());
        process.start(QStringLiteral(TOLVANE_RENDER_BIN), {"many.tolvane", "--pdf", "out/many.pdf", "--per-page", "1"});
        QByteArray err;
        // The condition is evaluated again and again, and each read returns just the new bytes, so
        // they are added up. Waiting for page 3 makes sure that writing has begun before the
        // process is stopped.
        QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("page 3 of 150"), 60000);
        // Asks the process to end and does not kill it, so it has the chance to clean up and to
        // return its own exit code.
        process.terminate();
        QVERIFY(process.waitForFinished(60000));
        // Picks up what was written between the last look and the end, where the word about the
        // interruption stands.
        err += process.readAllStandardError();
        QCOMPARE(process.exitCode(), int(RenderExit::Cancelled));
        QVERIFY2(err.contains("interrupted"), err.constData());
        QVERIFY(!QFileInfo::exists(path("out/many.pdf")));
        // Looks for the output's name in any form, so a partial file under a temporary name would
        // be found too.
        for (const QString &name : entries(path("out")))
            QVERIFY2(!name.startsWith(u'.') && !name.contains(QLatin1String("many")), qPrintable(name));
    }

    void thumbnailer_draws_the_first_panels()
    {
        // Five pictures are passed although the icon has room for four, to see that the rest is
        // left out and the order kept.
        const QImage icon = board_thumbnail({path("pics/p1, a.png"), path("pics/p2, a.png"), path("pics/p3, a.png"),
                                             path("pics/p4, a.png"), path("pics/p5, a.png")},
                                            128);
        QCOMPARE(icon.size(), QSize(128, 128));
        // The corner is transparent: the panels do not fill the square, and the file manager's
        // background shows around them.
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
        // Red and green on the top row, blue and yellow below; the fifth is not drawn.
        QCOMPARE(icon.pixelColor(36, 48).rgb(), QColor(Qt::red).rgb());
        // The four sample points mirror each other about the middle of the 128 pixels (36 and 92
        // across, 48 and 80 down), so each falls well inside its own panel.
        QCOMPARE(icon.pixelColor(92, 48).rgb(), QColor(Qt::green).rgb());
        QCOMPARE(icon.pixelColor(36, 80).rgb(), QColor(Qt::blue).rgb());
        QCOMPARE(icon.pixelColor(92, 80).rgb(), QColor(Qt::yellow).rgb());
        // The program, as the thumbnail service runs it.
        QProcess p;
        p.start(QStringLiteral(TOLVANE_THUMBNAILER_BIN), {"-s", "64", _board, path("out/icon.png")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QImage(path("out/icon.png")).size(), QSize(64, 64));
        p.start(QStringLiteral(TOLVANE_THUMBNAILER_BIN), {"-s", "64", path("damaged.tolvane"), path("out/bad.png")});
        QVERIFY(p.waitForFinished(60000));
        // A board that cannot be read must end with an error and no file, so that the caller does
        // not take an empty picture for the icon.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(!QFileInfo::exists(path("out/bad.png")));
    }

    void launch_files_sort_boards_and_pictures()
    {
        // A board without a suffix: it can be recognised by its content alone.
        testutils::make_file(path("no_suffix"), "{\n    \"format\": \"tolvane-sequence\",\n    \"version\": 1}");
        testutils::make_file(path("notes.txt"), "hello");
        // The board is given as a file URL, as a desktop may hand it over, and has to come back as
        // a plain path.
        const LaunchFiles files = launch_files({path("pics/p2, a.png"), QUrl::fromLocalFile(_board).toString(),
                                                path("pics/p1, a.png"), path("no_suffix"), path("notes.txt"),
                                                path("nowhere.png")});
        QCOMPARE(files.sequence, _board);
        // The pictures keep the order of the command line, the second before the first, and are
        // not sorted.
        QCOMPARE(files.images, (QStringList{path("pics/p2, a.png"), path("pics/p1, a.png")}));
        // One board is opened at a time, so the second one is set aside although it is valid,
        // along with the text file and the picture that does not exist.
        QCOMPARE(files.ignored.size(), 3);
        QVERIFY(is_sequence_file(path("no_suffix")));
        QVERIFY(!is_sequence_file(path("notes.txt")));
    }
};

// Supplies main() and runs the private slots in the order of their declaration. The include below
// is needed because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestRender)
#include "tst_render.moc"
