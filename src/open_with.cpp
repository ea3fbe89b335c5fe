/*
 * Keeps a table from file type to editing program and launches the chosen program on a file. The
 * constructor fills the table from a JSON file, lookups read it in memory, and a change rewrites
 * the whole file. The launching functions do not touch the table: the caller passes them the
 * program's name, which is resolved again at each start, so a program removed since it was chosen
 * is reported then.
 */
#include "open_with.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

OpenWithChoices::OpenWithChoices(const QString &config_dir) : _file(QDir(config_dir).filePath(FILE_NAME))
{
    QFile file(_file);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return;
    // A file that is not valid JSON, or has no "programs" object, gives an empty object here, so
    // the table simply stays empty.
    const QJsonObject programs = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("programs")).toObject();
    for (auto it = programs.constBegin(); it != programs.constEnd(); ++it) {
        // Keys are lowered because lookups use the lower-case type from file_type.
        if (it.value().isString() && !it.value().toString().trimmed().isEmpty())
            _programs.insert(it.key().toLower(), it.value().toString().trimmed());
    }
}

QString OpenWithChoices::file_type(const QString &path)
{
    // Only the part after the last dot counts: "a.tar.gz" gives ".gz".
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

QString OpenWithChoices::program_for(const QString &path) const
{
    return _programs.value(file_type(path));
}

bool OpenWithChoices::set_program(const QString &type, const QString &program)
{
    if (program.trimmed().isEmpty())
        _programs.remove(type.toLower());
    else
        _programs.insert(type.toLower(), program.trimmed());
    QJsonObject programs;
    for (auto it = _programs.cbegin(); it != _programs.cend(); ++it)
        programs.insert(it.key(), it.value());
    QDir().mkpath(QFileInfo(_file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the old one in commit, so a failed write
    // leaves the earlier choices on disk.
    QSaveFile file(_file);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("programs"), programs}}).toJson());
    return file.commit();
}

QString resolve_program(const QString &program)
{
    if (program.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(program)) {
        const QFileInfo info(program);
        // A folder can carry the execute permission too, hence the isFile test.
        return info.isFile() && info.isExecutable() ? program : QString();
    }
    // A bare name only: a name with a folder in it is not looked for relative to the working folder.
    if (program.contains(QLatin1Char('/')))
        return QString();
    return QStandardPaths::findExecutable(program);
}

bool open_in_program(const QString &program, const QString &path, QString *error)
{
    const QString found = resolve_program(program);
    if (found.isEmpty()) {
        *error = QStringLiteral("The program “%1” was not found%2. Choose another one for %3 files in the card's menu.")
                     .arg(program, QDir::isAbsolutePath(program) ? QString() : QStringLiteral(" on the PATH"),
                          OpenWithChoices::file_type(path));
        return false;
    }
    if (!QProcess::startDetached(found, {path})) {
        *error = QStringLiteral("The program “%1” could not be started.").arg(program);
        return false;
    }
    return true;
}
