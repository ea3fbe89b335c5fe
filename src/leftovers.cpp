/*
 * Finds temporary files and folders by the process id in their names and removes those whose
 * process no longer exists. The templates put the id in, the patterns read it back and has_ended
 * decides, so a template and its pattern must change together. Folders outside the temporary
 * folder are kept as lines in a registry file, read and rewritten whole under one mutex. A folder
 * has to be noted before anything is made in it, or a killed run leaves nothing that leads a later
 * start there.
 */
#include "leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <limits>

#include "export_files.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QMutex &registry_mutex()
{
    static QMutex mutex;
    return mutex;
}

qint64 own_pid()
{
    return QCoreApplication::applicationPid();
}

bool has_ended(qint64 pid)
{
#ifdef Q_OS_UNIX
    // In kill, ids of 0 or below address groups of processes, and an id too large for pid_t would
    // be cut to a different one, so both count as not ended.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == own_pid())
        return false;
    // Signal 0 only asks whether the process exists. ESRCH alone means it is gone; EPERM, for a
    // process of another user, means it exists and its files stay.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

QString temp_or(const QString &temp_dir)
{
    return temp_dir.isEmpty() ? QDir::tempPath() : temp_dir;
}

struct Note
{
    qint64 pid = 0;
    QString folder;
};

QList<Note> read_notes(const QString &registry)
{
    QList<Note> notes;
    QFile file(registry);
    // A note is a short line; a file grown past this is not ours to read whole.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024)
        return notes;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        // A line needs an id before its first tab; the empty piece after the last line break has
        // no tab and drops out here.
        if (tab <= 0)
            continue;
        bool ok = false;
        const qint64 pid = line.left(tab).toLongLong(&ok);
        const QString folder = QString::fromUtf8(line.mid(tab + 1));
        if (ok && pid > 0 && QDir::isAbsolutePath(folder))
            notes << Note{pid, folder};
    }
    return notes;
}

bool write_notes(const QString &registry, const QList<Note> &notes)
{
    QByteArray bytes;
    for (const Note &n : notes)
        bytes += QByteArray::number(n.pid) + '\t' + n.folder.toUtf8() + '\n';
    QDir().mkpath(QFileInfo(registry).absolutePath());
    QString error;
    return write_file_atomically(registry, bytes, &error);
}

// Entries of `folder` whose names match `pattern` (the owner's id in its first group) and whose owner is gone.
int remove_matching(const QString &folder, const QRegularExpression &pattern, bool folders)
{
    int removed = 0;
    QDirIterator it(folder, (folders ? QDir::Dirs : QDir::Files) | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot
                                | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        const QRegularExpressionMatch match = pattern.match(it.fileName());
        // An id with too many digits converts to 0, which has_ended refuses, so such an entry
        // stays.
        if (!match.hasMatch() || !has_ended(match.captured(1).toLongLong()))
            continue;
        if (folders ? QDir(it.filePath()).removeRecursively() : QFile::remove(it.filePath()))
            ++removed;
    }
    return removed;
}

const QRegularExpression &mix_pattern()
{
    // The six characters are what Qt puts in place of XXXXXX in mix_file_template.
    static const QRegularExpression pattern(QStringLiteral("^tolvane-mix-(\\d+)-[A-Za-z0-9]{6}\\.pcm$"));
    return pattern;
}

const QRegularExpression &frame_import_pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.tolvane_frames_(\\d+)_[A-Za-z0-9]{6}$"));
    return pattern;
}

} // namespace

QString leftovers_registry_file()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("temporary_places"));
}

void note_temporary_place(const QString &folder, const QString &registry)
{
    if (folder.isEmpty() || registry.isEmpty())
        return;
    const QString absolute = QDir(folder).absolutePath();
    // The system's temporary folder is looked through at every start anyway.
    if (absolute == QDir(QDir::tempPath()).absolutePath())
        return;
    const QMutexLocker lock(&registry_mutex());
    QList<Note> notes = read_notes(registry);
    // One note per process and folder: another process's note of the same folder does not count,
    // since it is dropped when that process ends.
    for (const Note &n : std::as_const(notes))
        if (n.pid == own_pid() && n.folder == absolute)
            return;
    notes << Note{own_pid(), absolute};
    write_notes(registry, notes);
}

QString mix_file_template(const QString &temp_dir)
{
    return QDir(temp_or(temp_dir)).filePath(QStringLiteral("tolvane-mix-%1-XXXXXX.pcm").arg(own_pid()));
}

QString frame_import_template(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".tolvane_frames_%1_XXXXXX").arg(own_pid()));
}

int remove_leftovers(const QString &registry, const QString &temp_dir)
{
    const QString temp = temp_or(temp_dir);
    int removed = remove_matching(temp, mix_pattern(), false);
    removed += remove_stale_frame_folders(temp);
    if (registry.isEmpty())
        return removed;
    // The notes' own temporary file, when a kill came while they were written.
    removed += remove_stale_temp_files(QFileInfo(registry).absolutePath());
    const QMutexLocker lock(&registry_mutex());
    const QList<Note> notes = read_notes(registry);
    QList<Note> kept;
    for (const Note &n : notes) {
        // A note of a living process is kept untouched; one of an ended process is dropped even
        // when its folder is no longer there.
        if (!has_ended(n.pid)) {
            kept << n;
            continue;
        }
        if (!QFileInfo(n.folder).isDir())
            continue;
        removed += remove_stale_temp_files(n.folder);
        removed += remove_matching(n.folder, frame_import_pattern(), true);
    }
    // Notes are only filtered here, so an equal size means nothing changed and the file need not
    // be written.
    if (kept.size() != notes.size())
        write_notes(registry, kept);
    return removed;
}

void remove_leftovers_later()
{
    QThreadPool::globalInstance()->start([] { remove_leftovers(); });
}
