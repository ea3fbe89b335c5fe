/*
 * Drives one child process through start(), any number of write() calls and a closing finish().
 * Output is collected in _pending, cut into lines, passed to on_line and, unless it is a progress
 * report, remembered for the error text. A null _process means nothing is running, which write(),
 * finish() and kill() each check first. The waits for input and for the end go in short steps, so
 * that the cancel flag is seen between them.
 */
#include "external_program.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// ffmpeg's progress report ("frame=12", "progress=end") and its statistics line ("frame=  12 fps=…"):
// no reason for a failure.
bool is_progress_line(const QString &line)
{
    // Matches a whole line such as "speed=1.5x"; a value with a space in it does not match and is
    // kept as a message.
    static const QRegularExpression key_value(QStringLiteral("^[A-Za-z_0-9]+=\\S*$"));
    return line.startsWith(QLatin1String("frame=")) || line.startsWith(QLatin1String("size="))
           || key_value.match(line).hasMatch();
}

// Blocks of input waiting in the pipe before the writer waits for the program to take them.
constexpr qint64 MAX_BUFFERED = 8 * 1024 * 1024;
constexpr int WAIT_STEP_MS = 100;
}

QString ExternalProgram::find(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

ExternalProgram::ExternalProgram(const QString &name) : _name(name) {}

ExternalProgram::~ExternalProgram()
{
    kill();
}

bool ExternalProgram::start(const QStringList &arguments, QString *error)
{
    const QString path = find(_name);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 was not found: install it and make sure it is on the PATH").arg(_name);
        return false;
    }
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::MergedChannels);
    _process->start(path, arguments);
    if (!_process->waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("%1 did not start: %2").arg(_name, _process->errorString());
        // Later calls of write() or finish() then find no process and return false.
        _process.reset();
        return false;
    }
    return true;
}

void ExternalProgram::_read_output()
{
    _pending += _process->readAll();
    // ffmpeg ends its progress lines with CR, so both end a line.
    qsizetype start = 0;
    // A line may arrive in parts: of "ab\ncd", "ab" is reported and "cd" waits in _pending for its
    // line end. CR LF gives an empty second line, which is skipped.
    for (qsizetype i = 0; i < _pending.size(); ++i) {
        if (_pending[i] != '\n' && _pending[i] != '\r')
            continue;
        const QString line = QString::fromUtf8(_pending.mid(start, i - start)).trimmed();
        start = i + 1;
        if (line.isEmpty())
            continue;
        if (!is_progress_line(line)) {
            _last_lines << line;
            if (_last_lines.size() > 4)
                _last_lines.removeFirst();
        }
        if (on_line)
            on_line(line);
    }
    _pending.remove(0, start);
}

bool ExternalProgram::write(const QByteArray &bytes, const std::atomic_bool &cancel)
{
    if (!_process)
        return false;
    // QProcess queues the block; the loop then holds the caller back until at most MAX_BUFFERED
    // bytes wait, which bounds memory when the program reads slowly.
    _process->write(bytes);
    while (_process->bytesToWrite() > MAX_BUFFERED) {
        if (cancel.load()) {
            kill();
            return false;
        }
        if (_process->state() != QProcess::Running)
            return false;  // its last lines tell why; finish() reports them
        _process->waitForBytesWritten(WAIT_STEP_MS);
        _read_output();
    }
    _read_output();
    return _process->state() == QProcess::Running;
}

bool ExternalProgram::finish(const std::atomic_bool &cancel, QString *error)
{
    if (!_process) {
        // A message already in *error is kept, as it may tell more than this general one.
        if (error && error->isEmpty())
            *error = QStringLiteral("%1 stopped").arg(_name);
        return false;
    }
    while (_process->bytesToWrite() > 0 && _process->state() == QProcess::Running && !cancel.load())
        _process->waitForBytesWritten(WAIT_STEP_MS);
    _process->closeWriteChannel();
    while (_process->state() != QProcess::NotRunning) {
        if (cancel.load()) {
            // A cancel returns false and leaves *error as it was.
            kill();
            return false;
        }
        _process->waitForFinished(WAIT_STEP_MS);
        _read_output();
    }
    _read_output();
    // The exit code counts only after a normal exit, so a crash is a failure whatever the code.
    const bool ok = _process->exitStatus() == QProcess::NormalExit && _process->exitCode() == 0;
    if (!ok && error) {
        // The last line that says something: ffmpeg ends a failure with a general "Conversion failed!".
        QString reason = _process->errorString();
        // Searched from the end: "No space left", "Conversion failed!" gives "No space left". The
        // general line is used when it is the only one.
        for (qsizetype i = _last_lines.size() - 1; i >= 0; --i) {
            if (_last_lines[i] != QLatin1String("Conversion failed!") || i == 0) {
                reason = _last_lines[i];
                break;
            }
        }
        *error = QStringLiteral("%1 failed: %2").arg(_name, reason);
    }
    _process.reset();
    return ok;
}

void ExternalProgram::kill()
{
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        _process->kill();
        // Waits for the end so that the QProcess is not destroyed while its program still runs.
        _process->waitForFinished(5000);
    }
    _process.reset();
}
