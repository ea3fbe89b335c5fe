// tolvane-render: the hand-offs of a sequence file from the command line (render_command.h).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "render_command.h"

namespace {

std::atomic_bool interrupted{false};

void on_signal(int)
{
    interrupted.store(true);
}

void write_all(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

void print_line(int fd, const QString &line)
{
    write_all(fd, line.toUtf8() + '\n');
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const RenderParse parse = parse_render_arguments(arguments);
    if (parse.help) {
        write_all(STDOUT_FILENO, render_help_text().toUtf8());
        return 0;
    }
    if (parse.version) {
        print_line(STDOUT_FILENO, QStringLiteral("tolvane-render 1.0.0"));
        return 0;
    }
    if (parse.code != RenderExit::Ok) {
        print_line(STDERR_FILENO, QStringLiteral("tolvane-render: error: %1").arg(parse.error));
        // A pipeline that asked for the summary gets one, whatever went wrong.
        if (arguments.contains(QStringLiteral("--json")))
            write_all(STDOUT_FILENO, QJsonDocument(QJsonObject{{"ok", false},
                                                               {"exit_code", int(parse.code)},
                                                               {"error", parse.error},
                                                               {"outputs", QJsonArray()}})
                                         .toJson(QJsonDocument::Indented));
        if (parse.code == RenderExit::Usage)
            print_line(STDERR_FILENO, QStringLiteral("Try 'tolvane-render --help'."));
        return int(parse.code);
    }
    // Standard output carries the JSON summary alone: the export modules' own lines go to standard error.
    const int summary_fd = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGPIPE, SIG_IGN);
    // No display is needed: the pages are painted off screen, whatever the environment says.
    // A job of a farm's scheduler may have no session: a private runtime folder of the user's own.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = QFile::encodeName(QDir::tempPath()) + "/tolvane-runtime-" + QByteArray::number(::getuid());
        ::mkdir(runtime.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    RenderIo io;
    io.message = [](const QString &line) { print_line(STDERR_FILENO, line); };
    io.summary = [summary_fd](const QByteArray &json) { write_all(summary_fd >= 0 ? summary_fd : STDERR_FILENO, json); };
    return int(run_render(parse.request, io, interrupted));
}
