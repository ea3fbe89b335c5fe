#include "desktop_open.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

QString missing_opener_text(const QString &program)
{
    return QStringLiteral("No program to open files and folders was found: %1 is not installed.").arg(program);
}

QString open_folder_failure_text(const QString &folder, const QString &reason)
{
    return QStringLiteral("The folder\n%1\ncould not be opened. %2").arg(QDir::toNativeSeparators(folder), reason);
}

bool open_with_desktop(const QString &path, QString *error)
{
#if defined(Q_OS_WIN)
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    *error = QStringLiteral("The shell could not open %1").arg(path);
    return false;
#else
#if defined(Q_OS_MACOS)
    const QString program = QStringLiteral("open");
#else
    const QString program = QStringLiteral("xdg-open");
#endif
    // Looked up first: starting a program that is not there reports only "execv: No such file or
    // directory", which names neither the program nor what is missing.
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        *error = missing_opener_text(program);
        return false;
    }
    // Absolute, so no path can be mistaken for an option of the opener.
    QProcess process;
    process.setProgram(program);
    process.setArguments({QDir::current().absoluteFilePath(path)});
    qint64 pid = 0;
    if (process.startDetached(&pid))
        return true;
    *error = process.errorString();
    if (error->isEmpty())
        *error = QStringLiteral("Could not start %1").arg(program);
    return false;
#endif
}
