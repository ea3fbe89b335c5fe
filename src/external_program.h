#pragma once

// Runs an external program (ffmpeg, melt) found on PATH: started with an argument list, never through
// a shell; its input fed in blocks, its output streamed line by line; cancellable at any point. Used from
// one worker thread (the blocking waits never run on the GUI thread).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QProcess;

class ExternalProgram
{
public:
    // Where `name` is on PATH; empty when it is not there.
    static QString find(const QString &name);

    explicit ExternalProgram(const QString &name);
    ~ExternalProgram();
    ExternalProgram(const ExternalProgram &) = delete;
    ExternalProgram &operator=(const ExternalProgram &) = delete;

    const QString &name() const { return _name; }
    // Each line the program prints (standard output and standard error alike), as it comes.
    std::function<void(const QString &line)> on_line;

    // False, with a message for the user in *error, when the program is missing or does not start.
    bool start(const QStringList &arguments, QString *error);
    // Feeds its standard input; false when it exited meanwhile or `cancel` was set (it is then killed).
    bool write(const QByteArray &bytes, const std::atomic_bool &cancel);
    // Closes its input and waits for its end; true when it ended with exit code 0. On a cancel or a
    // failure it is killed; *error then holds its last line of output that is not a progress report.
    bool finish(const std::atomic_bool &cancel, QString *error);
    void kill();

private:
    void _read_output();

    QString _name;
    std::unique_ptr<QProcess> _process;
    QByteArray _pending;
    QStringList _last_lines;
};
