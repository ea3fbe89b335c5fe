// Benchmarks of sequence files and session keeping, GUI-thread time without thumbnails (the images do not
// exist, so no card ever decodes a picture).
//
//   bench_session save N       session_save_N_ms: Save sequence of N grid images (a tenth of them also
//                              noted and tagged): snapshot, JSON, atomic write, status line
//   bench_session open N       session_open_N_ms: reading a sequence file of N images (read, parse, check,
//                              resolve each path on disk) into what the open command applies; reference
//                              session_open_N_with_cards_ms: the whole open (_load_sequence) including
//                              building the N cards and laying out the grid, which the grid's own
//                              figures (cards_N_) account for
//   bench_session autosave N   session_autosave_gui_ms_N: what one change costs the GUI thread with N
//                              cards: the debounce restart and, when it fires, the snapshot handed to the
//                              writer; reference session_autosave_write_ms_N: the writer's own time
//   bench_session open_long N  open_N_s: Open sequence (as Ctrl+L or a drop opens it) of a file of N real
//                              image files (hard links to small pictures, every tenth noted and tagged)
//                              until every card is made, laid out and painted; open_N_gui_max_block_ms:
//                              the longest time meanwhile that the event loop did not turn (a timer that
//                              fires on every turn measures the gaps); references open_N_first_screen_ms
//                              (until the first cards are on the screen) and open_N_rss_mb (the whole
//                              process's resident memory at the end); with TOLVANE_BENCH_GAPS set, each gap
//                              over 80 ms is printed with the cards made by then
//   bench_session start N      start_N_session_s: program start until the first screen shows its pictures,
//                              with a session of N real image files (hard links to small pictures) to
//                              restore: a fresh process started as the program starts (its main's own
//                              steps), timed from the start of the process to the first screen; median
//                              of three starts
//
// Prints one "name: value" line per figure.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTimer>
#include <QTemporaryDir>
#include <QUndoStack>
#include <cstdio>
#include <unistd.h>

#include "bench_util.h"
#include "card_build.h"
#include "export_files.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"

namespace {

void lay_out()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

QStringList names(const QString &dir, int n)
{
    QStringList paths;
    paths.reserve(n);
    for (int i = 0; i < n; ++i)
        paths << QDir(dir).filePath(QStringLiteral("shots/frame_%1.png").arg(i, 5, 10, QChar('0')));
    return paths;
}

// A sequence of n images in the grid, every tenth with a note and a tag.
Sequence sequence_of(const QStringList &paths)
{
    Sequence s;
    for (int i = 0; i < paths.size(); ++i) {
        SequenceItem item;
        item.path = paths[i];
        if (i % 10 == 0) {
            item.note = QStringLiteral("Shot %1: pan left, hold two beats").arg(i);
            item.color = QStringLiteral("#FF9100");
        }
        s.grid << item;
    }
    return s;
}

// Runs the event loop until an open's or a restore's cards are all made.
void wait_for_cards(Tolvane &w)
{
    while (w._card_build && w._card_build->running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void fill(Tolvane &w, const QStringList &paths)
{
    const Sequence s = sequence_of(paths);
    for (const SequenceItem &item : s.grid) {
        if (!item.note.isEmpty())
            w.custom_notes.insert(item.path, item.note);
        if (item.color)
            w.temp_colors.insert(item.path, *item.color);
    }
    QElapsedTimer t;
    t.start();
    w._create_sequence_cards(paths);
    wait_for_cards(w);
    const double created = t.nsecsElapsed() / 1e6;
    lay_out();
    if (qEnvironmentVariableIsSet("TOLVANE_BENCH_PHASES"))
        std::fprintf(stderr, "cards created and rebuilt %.0f ms, laid out %.0f ms\n", created, t.nsecsElapsed() / 1e6);
}

int bench_save(Tolvane &w, const QString &dir, int n)
{
    fill(w, names(dir, n));
    QList<double> wall, cpu;
    const QString file = QDir(dir).filePath(QStringLiteral("board.tolvane"));
    for (int round = 0; round < 7; ++round) {
        const double c = thread_cpu_ms();
        QElapsedTimer t;
        t.start();
        if (!w._save_sequence_to(file))
            return 1;
        wall << t.nsecsElapsed() / 1e6;
        cpu << thread_cpu_ms() - c;
    }
    print("session_save_" + QByteArray::number(n) + "_ms", median(wall), 1);
    print("session_save_" + QByteArray::number(n) + "_gui_cpu_ms", median(cpu), 1);
    return 0;
}

int bench_open(Tolvane &w, const QString &dir, int n)
{
    const QString file = QDir(dir).filePath(QStringLiteral("board.tolvane"));
    QString error;
    if (!write_file_atomically(file, sequence_file_bytes(sequence_of(names(dir, n)), dir), &error))
        return 1;
    QList<double> wall;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer t;
        t.start();
        Sequence s;
        if (!read_sequence_file(file, &s, &error))
            return 1;
        const SequenceSnapshot snapshot = snapshot_from_sequence(s, file);
        wall << t.nsecsElapsed() / 1e6;
        if (snapshot.grid.size() != n)
            return 1;
    }
    print("session_open_" + QByteArray::number(n) + "_ms", median(wall), 1);

    QElapsedTimer t;
    t.start();
    if (!w._load_sequence(file, &error))
        return 1;
    wait_for_cards(w);
    lay_out();
    print("session_open_" + QByteArray::number(n) + "_with_cards_ms", t.nsecsElapsed() / 1e6, 0);
    return 0;
}

// n hard links to a few small pictures below dir (a file system allows only so many links to one file).
QStringList linked_files(const QString &dir, int n)
{
    QDir().mkpath(QDir(dir).filePath(QStringLiteral("shots")));
    constexpr int SOURCES = 16;
    QList<QByteArray> sources;
    for (int i = 0; i < SOURCES; ++i) {
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 360 / SOURCES, 160, 200));
        const QString source = QDir(dir).filePath(QStringLiteral("source_%1.png").arg(i));
        picture.save(source);
        sources << QFile::encodeName(source);
    }
    QStringList paths = names(dir, n);
    for (int i = 0; i < paths.size(); ++i) {
        if (::link(sources.at(i % SOURCES).constData(), QFile::encodeName(paths.at(i)).constData()) != 0)
            return {};
    }
    return paths;
}

int bench_open_long(Tolvane &w, const QString &dir, int n)
{
    const QStringList paths = linked_files(dir, n);
    if (paths.isEmpty()) {
        std::fprintf(stderr, "cannot make the picture links in %s\n", qPrintable(dir));
        return 1;
    }
    const QString file = QDir(dir).filePath(QStringLiteral("board.tolvane"));
    QString error;
    if (!write_file_atomically(file, sequence_file_bytes(sequence_of(paths), dir), &error))
        return 1;

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    qint64 first_screen = -1;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        if (now - last > 80000000 && qEnvironmentVariableIsSet("TOLVANE_BENCH_GAPS"))
            std::fprintf(stderr, "gap %.0f ms ending at %.0f ms, %d cards, building %d\n", (now - last) / 1e6,
                         now / 1e6, int(w.cards.size()), int(w._card_build && w._card_build->running()));
        last = now;
        if (first_screen < 0 && !w.cards.isEmpty() && w.cards.first()->isVisible()
            && w.container->updatesEnabled())
            first_screen = now;
    });
    beat.start();
    last = clock.nsecsElapsed();
    w._open_sequence(file);
    while (!w.status_label->text().startsWith(QStringLiteral("✓ Opened"))) {
        if (clock.elapsed() > 600000 || w.status_label->text().startsWith(QStringLiteral("⚠"))) {
            std::fprintf(stderr, "the open did not end: %s\n", qPrintable(w.status_label->text()));
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!settle_grid(w.container))
        return 1;
    const double total = clock.nsecsElapsed() / 1e9;
    // The visible-card pass that follows belongs to the open too.
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    beat.stop();
    if (w.cards.size() != n)
        return 1;
    const QByteArray name = "open_" + QByteArray::number(n);
    print(name + "_gui_max_block_ms", longest / 1e6, 0);
    print(name + "_s", total, 2);
    print(name + "_first_screen_ms", first_screen / 1e6, 0);
    print(name + "_rss_mb", status_kb("VmRSS:") / 1024.0, 0);
    return 0;
}

int bench_autosave(Tolvane &w, const QString &dir, int n)
{
    fill(w, names(dir, n));
    w.session_keeper->wait_for_writes();
    QList<double> gui, writer;
    for (int round = 0; round < 9; ++round) {
        // A change: a note typed on a card, as the card reports it.
        w.cards[round]->set_note_text(QStringLiteral("take %1").arg(round));
        QElapsedTimer t;
        t.start();
        w.session_keeper->schedule();
        w.session_keeper->_write_in_background();   // what the debounce runs when it fires
        gui << t.nsecsElapsed() / 1e6;
        t.start();
        w.session_keeper->wait_for_writes();
        writer << t.nsecsElapsed() / 1e6;
    }
    print("session_autosave_gui_ms_" + QByteArray::number(n), median(gui), 2);
    print("session_autosave_write_ms_" + QByteArray::number(n), median(writer), 1);
    return 0;
}

} // namespace

namespace {

// Whether every card on the screen shows its picture.
bool first_screen_shown(const Tolvane &w)
{
    const QRect view(QPoint(0, w.scroll->verticalScrollBar()->value()), w.scroll->viewport()->size());
    int on_screen = 0;
    for (const ThumbnailCard *card : w.cards) {
        if (!card->geometry().intersects(view))
            continue;
        if (!card->isVisible() || card->_source_image.isNull())
            return false;
        ++on_screen;
    }
    return on_screen > 0;
}

// The program's start (as its main does it), reporting on standard output when the first screen shows.
int start_child(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    Tolvane window;
    if (window.session_keeper->restore())
        window._sequence_restored();
    window.show();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!first_screen_shown(window))
            return;
        std::printf("shown\n");
        std::fflush(stdout);
        // The figure ends here: no need to finish the build or write anything.
        std::_Exit(0);
    });
    look.start(2);
    return app.exec();
}

int bench_start(const QString &dir, int n)
{
    const QStringList paths = linked_files(dir, n);
    if (paths.isEmpty())
        return 1;
    QList<double> starts;
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir config;
        const QString session = QDir(config.path()).filePath(QStringLiteral("Tolvane/tolvane_session.json"));
        QDir().mkpath(QFileInfo(session).absolutePath());
        QString error;
        if (!write_file_atomically(session, sequence_file_bytes(sequence_of(paths), QFileInfo(session).absolutePath()),
                                   &error))
            return 1;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("start_child")});
        while (!child.canReadLine() && child.state() != QProcess::NotRunning)
            child.waitForReadyRead(5);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!child.readLine().startsWith("shown")) {
            std::fprintf(stderr, "the program did not show its first screen\n");
            return 1;
        }
        child.waitForFinished(10000);
        starts << seconds;
    }
    std::sort(starts.begin(), starts.end());
    print("start_" + QByteArray::number(n) + "_session_s", starts.at(1), 2);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "start_child") == 0)
        return start_child(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    app.setStyle(QStringLiteral("Fusion"));
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_session save|open|autosave|open_long|start N\n");
        return 2;
    }
    const QString mode = args.at(1);
    const int n = args.at(2).toInt();
    QTemporaryDir files;
    Tolvane w;
    w.show();
    lay_out();
    int status = 2;
    if (mode == QLatin1String("save"))
        status = bench_save(w, files.path(), n);
    else if (mode == QLatin1String("open"))
        status = bench_open(w, files.path(), n);
    else if (mode == QLatin1String("autosave"))
        status = bench_autosave(w, files.path(), n);
    else if (mode == QLatin1String("open_long"))
        status = bench_open_long(w, files.path(), n);
    else if (mode == QLatin1String("start"))
        status = bench_start(files.path(), n);
    else
        std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
    w.session_keeper->wait_for_writes();
    return status;
}
