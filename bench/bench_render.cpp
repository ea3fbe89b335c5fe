// The command-line renderer against the window's export of the same board.
//   bench_render corpus DIR            1,000 and 100 small JPEG pictures and their boards in DIR
//   bench_render pdf DIR RENDER        render_pdf_1000_vs_window: tolvane-render --pdf of the 1,000-panel
//                                      board (a process of its own: its start and the board's reading
//                                      counted) against the window's Export PDF of it (the board open),
//                                      median of three each
//   bench_render start DIR RENDER      render_start_ms: from the start of tolvane-render on the 100-panel
//                                      board to the first byte of its first output (the shot list),
//                                      render_start_pdf_ms the same with the sheets PDF as the only output
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "bench_util.h"
#include "export_choices.h"
#include "tolvane.h"

namespace {

QString board_path(const QString &dir, int panels)
{
    return QDir(dir).filePath(QStringLiteral("board_%1.tolvane").arg(panels));
}

int make_corpus(const QString &dir)
{
    QDir().mkpath(dir + QStringLiteral("/pics"));
    for (int panels : {100, 1000}) {
        if (QFileInfo::exists(board_path(dir, panels)))
            continue;
        QJsonArray grid;
        for (int i = 0; i < panels; ++i) {
            const QString name = QStringLiteral("pics/panel_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            const QString file = QDir(dir).filePath(name);
            if (!QFileInfo::exists(file)) {
                QImage image(960, 540, QImage::Format_RGB32);
                image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
                for (int y = 0; y < image.height(); y += 27)
                    for (int x = 0; x < image.width(); ++x)
                        image.setPixel(x, y, qRgb(x % 255, y % 255, i % 255));
                image.save(file, "JPEG", 85);
            }
            QJsonObject item{{"path", name}};
            if (i % 3 == 0)
                item.insert("note", QStringLiteral("Panel %1: the camera drifts right over the rooftops.").arg(i + 1));
            if (i % 7 == 0)
                item.insert("color", "#ff9100");
            grid.append(item);
        }
        QFile out(board_path(dir, panels));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        out.write(QJsonDocument(QJsonObject{{"format", "tolvane-sequence"}, {"version", 1}, {"grid", grid}}).toJson());
    }
    return 0;
}

// Seconds of one run of the renderer; negative when it failed.
double run_render(const QString &render, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(render, arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", process.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

int bench_pdf(const QString &dir, const QString &render)
{
    const QString board = board_path(dir, 1000);
    QTemporaryDir out;
    QList<double> window_s;
    QList<double> command_s;
    {
        Tolvane w;
        QString error;
        if (!w._load_sequence(board, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        // The board is open and its cards are built, as a user who exports has it.
        QElapsedTimer wait;
        wait.start();
        while (w.cards.size() < 1000 && wait.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(500);
        QCoreApplication::processEvents();
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            w._run_pdf_export(out.path(), PdfChoices{});
            window_s << timer.nsecsElapsed() / 1e9;
            if (!QFileInfo::exists(out.filePath(QStringLiteral("Storyboard_grid.pdf"))))
                return 1;
        }
    }
    for (int run = 0; run < 3; ++run) {
        const double s = run_render(render, {board, QStringLiteral("--pdf"), out.filePath(QStringLiteral("command.pdf")),
                                             QStringLiteral("--quiet")});
        if (s < 0)
            return 1;
        command_s << s;
    }
    print("render_pdf_1000_window_s", median(window_s));
    print("render_pdf_1000_command_s", median(command_s));
    print("render_pdf_1000_vs_window", median(command_s) / median(window_s));
    return 0;
}

// Milliseconds from the start of the renderer to the first byte of `output`.
double first_byte_ms(const QString &render, const QStringList &arguments, const QString &output)
{
    QFile::remove(output);
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(render, arguments);
    double ms = -1;
    while (timer.elapsed() < 60000) {
        if (QFileInfo(output).size() > 0) {
            ms = timer.nsecsElapsed() / 1e6;
            break;
        }
        if (process.state() == QProcess::NotRunning && QFileInfo(output).size() == 0)
            break;
        QThread::usleep(200);
    }
    process.waitForFinished(60000);
    return ms;
}

int bench_start(const QString &dir, const QString &render)
{
    const QString board = board_path(dir, 100);
    QTemporaryDir out;
    QList<double> csv_ms;
    QList<double> pdf_ms;
    for (int run = 0; run < 5; ++run) {
        const QString csv = out.filePath(QStringLiteral("shots.csv"));
        const QString pdf = out.filePath(QStringLiteral("sheets.pdf"));
        csv_ms << first_byte_ms(render, {board, "--shot-list", csv, "--pdf", pdf, "--quiet"}, csv);
        pdf_ms << first_byte_ms(render, {board, "--pdf", pdf, "--quiet"}, pdf);
        if (csv_ms.last() < 0 || pdf_ms.last() < 0)
            return 1;
    }
    print("render_start_ms", median(csv_ms), 0);
    print("render_start_pdf_ms", median(pdf_ms), 0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("corpus") && args.size() >= 2)
        return make_corpus(args[1]);
    if (mode == QLatin1String("pdf") && args.size() >= 3)
        return bench_pdf(args[1], args[2]);
    if (mode == QLatin1String("start") && args.size() >= 3)
        return bench_start(args[1], args[2]);
    std::fprintf(stderr, "usage: bench_render corpus DIR | pdf DIR RENDER | start DIR RENDER\n");
    return 2;
}
