/*
 * Sorts start arguments into one sequence, images and the rest, trying each existing file as an
 * image before its contents are read for a sequence.
 */
#include "launch_files.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "constants.h"
#include "sequence_file.h"

bool is_sequence_file(const QString &path)
{
    if (path.endsWith(SEQUENCE_FILE_SUFFIX, Qt::CaseInsensitive))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first 4096 bytes are looked at, so the quoted format name must stand near the start
    // of the file.
    const QByteArray head = file.read(4096);
    return head.trimmed().startsWith('{') && head.contains("\"" + SEQUENCE_FORMAT_NAME.toUtf8() + "\"");
}

LaunchFiles launch_files(const QStringList &arguments)
{
    LaunchFiles files;
    for (const QString &argument : arguments) {
        QString path = argument;
        if (argument.startsWith(QLatin1String("file:")))
            path = QUrl(argument).toLocalFile();
        const QFileInfo info(path);
        // Folders and missing paths both fail isFile; they are ignored under the argument as
        // given, not the converted path.
        if (path.isEmpty() || !info.isFile()) {
            files.ignored << argument;
            continue;
        }
        const QString absolute = info.absoluteFilePath();
        if (is_image_path(absolute))
            files.images << absolute;
        else if (is_sequence_file(absolute) && files.sequence.isEmpty())
            files.sequence = absolute;
        else
            files.ignored << argument;
    }
    return files;
}
