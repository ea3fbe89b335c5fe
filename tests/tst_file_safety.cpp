// Files are never lost: every writer leaves the previous file whole when its write fails (a full disk,
// a size limit), unreadable settings are kept aside, temporary files of killed exports are cleared, and
// named pipes are skipped instead of blocking the program.

#include <QProgressBar>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "decode_budget.h"
#include "export_decode.h"
#include "export_files.h"
#include "leftovers.h"
#include "external_program.h"
#include "ordering.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_animatic_export.h"
#include "ui_cards.h"
#include "utils_workers.h"
#include "video_export.h"

namespace {

QStringList folder_files(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

#ifdef Q_OS_UNIX
// Writes past `bytes` fail with EFBIG while it lives, as on a full disk (no root needed).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_saved);
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _old_handler);
    }

private:
    rlimit _saved{};
    void (*_old_handler)(int) = nullptr;
};

bool make_fifo(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// Watches named pipes from a thread of its own while a test runs. A pipe that someone holds open for
// reading lets a writer in: the guard then opens and closes it, so the stuck reader sees the end of
// the pipe and the test goes on to fail instead of hanging.
class PipeGuard
{
public:
    explicit PipeGuard(const QStringList &pipes) : _thread([this, pipes] { _watch(pipes); }) {}
    ~PipeGuard()
    {
        _stop = true;
        _thread.join();
    }
    bool jammed() const { return _jammed.load(); }

private:
    void _watch(const QStringList &pipes)
    {
        while (!_stop.load()) {
            for (const QString &pipe : pipes) {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    _jammed = true;
                    ::close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::atomic_bool _stop{false};
    std::atomic_bool _jammed{false};
    std::thread _thread;
};

// The id of a process that has ended.
pid_t ended_pid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}
#endif

} // namespace

class FileSafetyTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString path(const QString &name) const { return _dir->filePath(name); }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init() { _dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { _dir.reset(); }

#ifdef Q_OS_UNIX
    // --- failed writes keep the old file ----------------------------------------------------------

    void failed_write_keeps_old_file_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("target");   // the file that must survive
        QTest::addColumn<QString>("report");   // what is said about the failure
        QTest::newRow("summary file") << "summary" << "out/p_tolvane_data.txt" << "Error creating summary file: ";
        QTest::newRow("mapping file") << "mapping" << "out/p_name_mapping.txt" << "Error creating mapping file: ";
        QTest::newRow("sheet page") << "sheet" << "out/p_grid_01.png" << "Error writing sheet ";
        QTest::newRow("settings file") << "settings" << "config/tolvane_settings.json" << "Error saving config: ";
    }
    void failed_write_keeps_old_file()
    {
        QFETCH(QString, writer);
        QFETCH(QString, target);
        QFETCH(QString, report);
        const QByteArray old_bytes = QByteArray("previous content, which the failed write must keep ").repeated(4);
        testutils::make_file(path(target), old_bytes);
        // A small image, whose copy fits under the limit; the mapping row's long name makes the mapping
        // file pass it, the summary row's note the summary file.
        const QString name = writer == "mapping" ? QString(150, u'm') + ".png" : QStringLiteral("a.png");
        const QStringList src = {testutils::make_image(path("src/" + name), 4, 4)};

        testutils::StdoutCapture out;
        QString status;
        if (writer == "settings") {
            qputenv("XDG_CONFIG_HOME", path("").toUtf8());
            SettingsManager store(QStringLiteral("config"));
            store.set("export_prefix", QString(300, u'x'));
            {
                const FileSizeLimit limit(200);
                store.save();
            }
            testutils::isolated_config();
        } else {
            Tolvane w;
            w._add_image_internal(src[0], std::nullopt, false);
            if (writer == "summary")
                w.custom_notes.insert(src[0], QString(300, u'n'));
            {
                const FileSizeLimit limit(200);
                if (writer == "sheet") {
                    ExportManager::SheetRun run;
                    run.folder = path("out");
                    run.prefix = "p";
                    run.per_page = 1;
                    w._run_contact_sheet_export(run);
                } else {
                    // The copy itself is a small file under the limit; the text file is not.
                    w._run_image_export(path("out"), "p", writer == "mapping");
                }
            }
            status = w.status_label->text();
        }
        QCOMPARE(testutils::read_bytes(path(target)), old_bytes);
        QVERIFY2(out.text().contains(report), qPrintable(out.text()));
        if (writer != "settings")
            QVERIFY2(status.startsWith(QString::fromUtf8("⚠ ")), qPrintable(status));
        // No temporary file stays behind.
        for (const QString &name : folder_files(QFileInfo(path(target)).absolutePath()))
            QVERIFY2(!name.startsWith('.'), qPrintable(name));
    }

    void atomic_write_reports_size_limit()
    {
        const QString target = testutils::make_file(path("f.txt"), "old");
        QString error;
        {
            const FileSizeLimit limit(8);
            QVERIFY(!write_file_atomically(target, QByteArray(100, 'x'), &error));
        }
        QVERIFY(!error.isEmpty());
        QCOMPARE(testutils::read_bytes(target), QByteArray("old"));
        QVERIFY(write_file_atomically(target, "new", &error));
        QCOMPARE(testutils::read_bytes(target), QByteArray("new"));
        QCOMPARE(folder_files(path("")), QStringList({"f.txt"}));
    }

    // A new file gets the usual permission bits (not those of a private temporary file); a replaced
    // file keeps its own.
    void atomic_write_permissions()
    {
        QString error;
        const mode_t mask = ::umask(022);
        QVERIFY(write_file_atomically(path("new.txt"), "x", &error));
        ::umask(mask);
        QCOMPARE(QFileInfo(path("new.txt")).permissions() & 0x0777, QFileDevice::Permissions(0x0644));
        ::chmod(QFile::encodeName(path("new.txt")).constData(), 0600);
        QVERIFY(write_file_atomically(path("new.txt"), "y", &error));
        QCOMPARE(QFileInfo(path("new.txt")).permissions() & 0x0777, QFileDevice::Permissions(0x0600));
    }

    // --- settings -----------------------------------------------------------------------------------

    void unreadable_settings_are_kept_aside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("stray byte") << QByteArray("{\n  \"gap\": 12\n}x");
        QTest::newRow("trailing comma") << QByteArray("{\n  \"gap\": 12,\n}");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
    }
    void unreadable_settings_are_kept_aside()
    {
        QFETCH(QByteArray, bytes);
        qputenv("XDG_CONFIG_HOME", path("").toUtf8());
        const QString file = testutils::make_file(path("Tolvane/tolvane_settings.json"), bytes);
        testutils::StdoutCapture out;
        SettingsManager store;
        QCOMPARE(store.get("gap").toInt(), 10);
        const QString printed = out.text();
        QVERIFY2(printed.startsWith("Error loading settings: "), qPrintable(printed));
        const QStringList kept = QDir(path("Tolvane")).entryList({"tolvane_settings.json.unreadable-*"});
        QCOMPARE(kept.size(), 1);
        QVERIFY2(printed.contains(path("Tolvane/" + kept[0])), qPrintable(printed));
        store.save();
        QCOMPARE(testutils::read_bytes(path("Tolvane/" + kept[0])), bytes);
        QVERIFY(testutils::read_bytes(file).startsWith("{\n  \"last_export_dir\""));
        testutils::isolated_config();
    }

    // Every start with an unreadable file keeps a copy of its own; only the newest few stay.
    void only_the_last_unreadable_settings_copies_are_kept()
    {
        qputenv("XDG_CONFIG_HOME", path("").toUtf8());
        const QString file = path("Tolvane/tolvane_settings.json");
        for (int round = 1; round <= SET_ASIDE_KEPT + 3; ++round) {
            const QByteArray bytes = "{ broken " + QByteArray::number(round);
            testutils::make_file(file, bytes);
            testutils::StdoutCapture out;
            SettingsManager store;
            QVERIFY(!store.load_problem.isEmpty());
            const QStringList copies = set_aside_copies(file, QStringLiteral("unreadable"));
            QCOMPARE(copies.size(), std::min(round, SET_ASIDE_KEPT));
            QCOMPARE(testutils::read_bytes(copies.last()), bytes);
            QVERIFY2(store.load_problem.contains(copies.last()), qPrintable(store.load_problem));
        }
        const QStringList copies = set_aside_copies(file, QStringLiteral("unreadable"));
        for (int i = 0; i < copies.size(); ++i)
            QCOMPARE(testutils::read_bytes(copies[i]), "{ broken " + QByteArray::number(4 + i));
        // A readable file clears the problem.
        testutils::make_file(file, "{\n  \"gap\": 12\n}");
        SettingsManager store;
        QVERIFY(store.load_problem.isEmpty());
        QCOMPARE(store.get("gap").toInt(), 12);
        testutils::isolated_config();
    }

    void deleted_config_folder_is_made_again()
    {
        qputenv("XDG_CONFIG_HOME", path("cfg").toUtf8());
        SettingsManager store;
        QVERIFY(QDir(path("cfg")).removeRecursively());
        testutils::StdoutCapture out;
        store.save();
        QCOMPARE(out.text(), QString());
        QVERIFY(QFileInfo(path("cfg/Tolvane/tolvane_settings.json")).isFile());
        testutils::isolated_config();
    }

    // --- temporary files of a killed export ---------------------------------------------------------

    void next_export_removes_leftovers_of_killed_runs()
    {
        const QString dest = path("out");
        const QString dead = QString::number(ended_pid());
        const QString mine = QString::number(::getpid());
        testutils::make_file(dest + "/.image_1.png.tolvane-" + dead + "-aB3xYz", "half a copy");
        testutils::make_file(dest + "/.p_grid_01.png.tolvane-" + dead + "-Qw12Er", "half a page");
        // Files another running program (here: this one) is writing, and files that are not ours, stay.
        testutils::make_file(dest + "/.busy.png.tolvane-" + mine + "-ZZZZZZ", "being written");
        testutils::make_file(dest + "/.hidden.tolvane-" + dead + "-short", "not our pattern");
        testutils::make_file(dest + "/.image_2.png.abcdef", "somebody else's");
        Tolvane w;
        w._add_image_internal(testutils::make_image(path("src/a.png"), 4, 4), std::nullopt, false);
        w._run_image_export(dest, "image_", false);
        QCOMPARE(folder_files(dest),
                 QStringList({".busy.png.tolvane-" + mine + "-ZZZZZZ", ".hidden.tolvane-" + dead + "-short",
                              ".image_2.png.abcdef", "image_1.png"}));
        testutils::make_file(dest + "/.Sheet_grid_01.png.tolvane-" + dead + "-aaaaaa", "half a page");
        ExportManager::SheetRun run;
        run.folder = dest;
        run.prefix = "Sheet_";
        w._run_contact_sheet_export(run);
        QVERIFY(!folder_files(dest).contains(".Sheet_grid_01.png.tolvane-" + dead + "-aaaaaa"));
        QVERIFY(folder_files(dest).contains("Sheet_grid_01.png"));
        // The shot list too.
        testutils::make_file(dest + "/.image_shot_list.csv.tolvane-" + dead + "-bbbbbb", "half a list");
        w._run_shot_list_export(dest, "image_", ExportScope{ExportScope::Kind::All, {}});
        QVERIFY(!folder_files(dest).contains(".image_shot_list.csv.tolvane-" + dead + "-bbbbbb"));
        QVERIFY(folder_files(dest).contains("image_shot_list.csv"));
        QVERIFY(folder_files(dest).contains(".busy.png.tolvane-" + mine + "-ZZZZZZ"));
    }

    // At the next start, what killed runs left goes wherever it is: the sound mix and a GIF's frames in the
    // temporary folder, and beside an export's target (noted when the export began) the hidden video and
    // the frames of "Import frames from video". What a running process keeps, and the notes of running
    // processes, stay.
    void the_next_start_removes_what_killed_runs_left()
    {
        const QString temp = path("tmp");
        const QString target = path("films");
        const QString registry = path("cache/temporary_places");
        const QString dead = QString::number(ended_pid());
        const QString mine = QString::number(::getpid());
        const QString gone_mix = testutils::make_file(temp + "/tolvane-mix-" + dead + "-a1B2c3.pcm", "sound");
        const QString own_mix = testutils::make_file(temp + "/tolvane-mix-" + mine + "-a1B2c3.pcm", "sound");
        testutils::make_file(temp + "/tolvane-frames-" + dead + "-x1Y2z3/000001.ppm", "frame");
        const QString gone_video = testutils::make_file(target + "/.film.mp4.tolvane-" + dead + "-Qw12Er", "video");
        testutils::make_file(target + "/.tolvane_frames_" + dead + "_Tt55Uu/f_000001.png", "frame");
        testutils::make_file(target + "/.tolvane_frames_" + mine + "_Tt55Uu/f_000001.png", "frame");
        const QString kept = testutils::make_file(target + "/film.mp4", "the film");
        testutils::make_file(registry, QByteArray(dead.toUtf8() + '\t' + target.toUtf8() + "\nnot a note\n"));
        note_temporary_place(target, registry);
        note_temporary_place(target, registry);   // once is enough
        QCOMPARE(testutils::read_bytes(registry).count('\n'), 2);

        QCOMPARE(remove_leftovers(registry, temp), 4);
        QVERIFY(!QFileInfo::exists(gone_mix));
        QVERIFY(QFileInfo::exists(own_mix));
        QVERIFY(!QFileInfo::exists(temp + "/tolvane-frames-" + dead + "-x1Y2z3"));
        QVERIFY(!QFileInfo::exists(gone_video));
        QVERIFY(!QFileInfo::exists(target + "/.tolvane_frames_" + dead + "_Tt55Uu"));
        QVERIFY(QFileInfo::exists(target + "/.tolvane_frames_" + mine + "_Tt55Uu/f_000001.png"));
        QVERIFY(QFileInfo::exists(kept));
        // The dead process's note went; this one's stays for its own next start.
        QCOMPARE(testutils::read_bytes(registry), QByteArray(mine.toUtf8() + '\t' + target.toUtf8() + '\n'));
        QCOMPARE(remove_leftovers(registry, temp), 0);
        // The names the program uses carry its id.
        QVERIFY(QFileInfo(mix_file_template(temp)).fileName().startsWith("tolvane-mix-" + mine + "-"));
        QVERIFY(QFileInfo(frame_import_template(target)).fileName().startsWith(".tolvane_frames_" + mine + "_"));
    }

    // --- named pipes ----------------------------------------------------------------------------------

    // Each of these would wait forever for a writer if the pipe were opened.
    void named_pipes_are_skipped()
    {
        const QString pipe_png = path("src/f.png");
        const QString pipe_txt = path("src/a.txt");
        QVERIFY(make_fifo(pipe_png));
        QVERIFY(make_fifo(pipe_txt));
        QVERIFY(load_image_safely(pipe_png, 1).isNull());
        QVERIFY(!image_is_readable(pipe_png, 1));
        QVERIFY(load_sheet_thumbnail(pipe_png, 50, 1).isNull());
        QVERIFY(!is_summary_file(pipe_txt));
        QCOMPARE(first_text_file_in(path("src")), pipe_txt);   // found, then read as no summary
        QString error;
        QVERIFY(!copy_file_preserving(pipe_png, path("copy.png"), &error));

        Tolvane w;
        const QString good = testutils::make_image(path("src/good.png"), 4, 4);
        w._add_image_internal(pipe_png, std::nullopt, false);
        w._add_image_internal(good, std::nullopt, false);
        testutils::StdoutCapture out;
        QDir().mkpath(path("out"));
        w._run_image_export(path("out"), "image_", false);
        QCOMPARE(folder_files(path("out")), QStringList({"image_2.png"}));
        ExportManager::SheetRun run;
        run.folder = path("out");
        run.prefix = "S";
        w._run_contact_sheet_export(run);
        QVERIFY(folder_files(path("out")).contains("S_grid_01.png"));
        w.import_notes_from_summary(pipe_txt);
        QCOMPARE(w.status_label->text(), QString::fromUtf8("⚠ Import failed"));
    }

    // Sequence files and the animatic exports read only regular files: a pipe named like a sequence is
    // refused, a pipe among the images is an unreadable picture (a black frame), and the frame size of
    // "First image's size" falls back to the default when the first image is a pipe.
    void pipes_in_sequences_and_animatics_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("open sequence named x.tolvane") << "open";
        QTest::newRow("MP4, first image a pipe") << "mp4";
        QTest::newRow("GIF, second image a pipe") << "gif";
        QTest::newRow("MLT timeline at the first image's size") << "timeline";
    }

    void pipes_in_sequences_and_animatics()
    {
        QFETCH(QString, action);
        if ((action == "mp4" || action == "gif") && ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString good = testutils::make_image(path("src/good.png"), 40, 30, Qt::green);
        const QString pipe = path(action == "open" ? "src/x.tolvane" : "src/pipe.png");
        QVERIFY(make_fifo(pipe));
        const PipeGuard guard({pipe});

        if (action == "open") {
            Tolvane w;
            QString error;
            QVERIFY(!w._load_sequence(pipe, &error));
            QVERIFY2(error.contains("not a regular file"), qPrintable(error));
            QVERIFY(w.cards.isEmpty());
        } else if (action == "timeline") {
            Tolvane w;
            w._add_image_internal(pipe, std::nullopt, false);
            w._add_image_internal(good, std::nullopt, false);
            QFile written(path("out/board.mlt"));
            QDir().mkpath(path("out"));
            w._run_animatic_export(AnimaticExportDialog::Mlt, written.fileName(), QSize());
            QVERIFY(written.open(QIODevice::ReadOnly));
            QVERIFY(written.readAll().contains("1920"));
        } else {
            VideoJob job;
            job.paths = action == "mp4" ? QStringList{pipe, good} : QStringList{good, pipe};
            job.frames = {2, 2};
            job.fps = 10;
            job.format = action == "mp4" ? VideoFormat::Mp4 : VideoFormat::Gif;
            job.target = path("out." + action);
            std::atomic_bool cancel{false};
            const VideoOutcome outcome = encode_video(job, cancel, {});
            QVERIFY2(outcome.ok, qPrintable(outcome.error));
            QCOMPARE(outcome.unreadable, 1);
            QVERIFY(QFileInfo(job.target).size() > 0);
        }
        QVERIFY2(!guard.jammed(), "a named pipe was opened for reading");
    }

    void settings_file_that_is_a_pipe()
    {
        qputenv("XDG_CONFIG_HOME", path("").toUtf8());
        QVERIFY(make_fifo(path("Tolvane/tolvane_settings.json")));
        testutils::StdoutCapture out;
        SettingsManager store;
        QCOMPARE(store.get("gap").toInt(), 10);
        QVERIFY2(out.text().startsWith("Error loading settings: "), qPrintable(out.text()));
        store.save();   // replaces the pipe with a file
        QVERIFY(QFileInfo(path("Tolvane/tolvane_settings.json")).isFile());
        testutils::isolated_config();
    }
#endif

    // --- bytes in flight ------------------------------------------------------------------------------

    void byte_budget_holds_decodes_back()
    {
        ByteBudget budget(100 * 1024);
        std::atomic_bool second_done{false};
        auto first = std::make_unique<ByteBudget::Hold>(budget, 80 * 1024);
        std::thread other([&] {
            const ByteBudget::Hold hold(budget, 40 * 1024);
            second_done = true;
        });
        QTest::qWait(100);
        QVERIFY(!second_done);     // 80 + 40 > 100: waits
        first.reset();
        other.join();
        QVERIFY(second_done);
        // A picture larger than the whole budget still runs, alone.
        {
            const ByteBudget::Hold huge(budget, 1000 * 1024);
            QCOMPARE(budget.available_bytes(), qint64(0));
        }
        QCOMPARE(budget.available_bytes(), budget.limit_bytes());
    }
};

QTEST_MAIN(FileSafetyTest)
#include "tst_file_safety.moc"
