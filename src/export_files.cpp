#include "export_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QBuffer>
#include <QCoreApplication>
#include <QDirIterator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDateTime>
#endif

namespace {

#ifdef Q_OS_UNIX
QString errno_text(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies the rest of `in` into `out`; the kernel copies without a trip through user space where it can.
bool copy_contents(int in, int out, off_t size)
{
#ifdef Q_OS_LINUX
    off_t left = size;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
                break;  // fall back to reading and writing from where it stopped
            return false;
        }
        if (n == 0)
            return true;  // the file shrank meanwhile: copy what there is
        left -= n;
    }
    if (left == 0)
        return true;
#else
    Q_UNUSED(size);
#endif
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!write_all(out, buffer.constData(), size_t(n)))
            return false;
    }
}

// Our temporary files are "." + target name + ".tolvane-{pid}-{six random characters}": the process id
// tells a file left behind by a killed run from one that another running program is still writing.
const QRegularExpression &temp_name_pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\..*\\.tolvane-(\\d+)-[A-Za-z0-9]{6}$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// Creates a new temporary file beside `target`, with the permission bits a new file gets (or the
// target's, when it exists); returns its descriptor and fills `temp`, or -1 with errno set.
int create_temp_beside(const QString &target, QByteArray *temp)
{
    const QFileInfo info(target);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int k = 0; k < 6; ++k)
            suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
        *temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName().left(100)
                                  + QStringLiteral(".tolvane-%1-").arg(::getpid()) + suffix);
        const int fd = ::open(temp->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat st;
            if (::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISREG(st.st_mode))
                ::fchmod(fd, st.st_mode & 07777);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// Closes the temporary file `fd` and, when everything so far went well (`ok`; else `err` tells why),
// renames it over `target`; on any failure removes it and sets `error`.
bool commit_temp(int fd, const QByteArray &temp, const QString &target, bool ok, int err, QString *error)
{
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        *error = errno_text(err);
    }
    return ok;
}
#endif

} // namespace

bool FileId::operator==(const FileId &other) const
{
    if (!valid || !other.valid)
        return false;
#ifdef Q_OS_UNIX
    return device == other.device && inode == other.inode;
#else
    return canonical.compare(other.canonical, Qt::CaseInsensitive) == 0;
#endif
}

FileId file_id(const QString &path)
{
    FileId id;
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.valid = true;
        id.device = quint64(st.st_dev);
        id.inode = quint64(st.st_ino);
    }
#else
    const QFileInfo info(path);
    if (info.exists()) {
        id.valid = true;
        id.canonical = info.canonicalFilePath();
    }
#endif
    return id;
}

#ifdef Q_OS_UNIX
bool write_file_atomically(const QString &path, const QByteArray &bytes, QString *error)
{
    // Every byte must have reached the file (written, then synced) before it takes the final name;
    // otherwise the previous file stays whole and the temporary file goes.
    QByteArray temp;
    const int fd = create_temp_beside(path, &temp);
    if (fd < 0) {
        *error = errno_text(errno);
        return false;
    }
    const bool ok = write_all(fd, bytes.constData(), size_t(bytes.size())) && ::fdatasync(fd) == 0;
    return commit_temp(fd, temp, path, ok, errno, error);
}
#else
bool write_file_atomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Flushed and checked before the commit: a commit can report success after its own flush failed.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError
        || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
#endif

bool save_image_atomically(const QImage &image, const QString &path, const char *format, QString *error)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (!writer.write(image)) {
            *error = writer.errorString();
            return false;
        }
    }
    return write_file_atomically(path, bytes, error);
}

#ifdef Q_OS_UNIX
bool copy_file_preserving(const QString &source, const QString &target, QString *error)
{
    const QByteArray src = QFile::encodeName(source);
    // Opened without waiting: a named pipe would block the open until a writer came.
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        *error = errno_text(errno);
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0) {
        *error = errno_text(errno);
        ::close(in);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        ::close(in);
        return false;
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    struct stat dst_st;
    if (::stat(QFile::encodeName(target).constData(), &dst_st) == 0 && dst_st.st_dev == st.st_dev
        && dst_st.st_ino == st.st_ino) {
        *error = QStringLiteral("'%1' and '%2' are the same file").arg(source, target);
        ::close(in);
        return false;
    }
    QByteArray temp;
    const int out = create_temp_beside(target, &temp);
    if (out < 0) {
        *error = errno_text(errno);
        ::close(in);
        return false;
    }
    bool ok = copy_contents(in, out, st.st_size);
    int err = errno;
    ::close(in);
    if (ok) {
        // Permission bits and both times go on after the last write, so nothing moves the times again.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
        err = errno;
    }
    return commit_temp(out, temp, target, ok, err, error);
}
#else
bool copy_file_preserving(const QString &source, const QString &target, QString *error)
{
    if (file_id(source) == file_id(target)) {
        *error = QStringLiteral("'%1' and '%2' are the same file").arg(source, target);
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    const QDateTime accessed = in.fileTime(QFileDevice::FileAccessTime);
    const QDateTime modified = in.fileTime(QFileDevice::FileModificationTime);
    const QFileDevice::Permissions permissions = in.permissions();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0 || (n > 0 && out.write(buffer.constData(), n) != n)) {
            *error = n < 0 ? in.errorString() : out.errorString();
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
    }
    out.flush();
    out.setFileTime(accessed, QFileDevice::FileAccessTime);
    out.setFileTime(modified, QFileDevice::FileModificationTime);
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    QFile::setPermissions(target, permissions);
    return true;
}
#endif

QString free_kept_name(const QString &folder, const QString &file_name)
{
    const qsizetype dot = file_name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? file_name.left(dot) : file_name;
    const QString ext = dot > 0 ? file_name.mid(dot) : QString();
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString name = stem + QStringLiteral(".kept") + (n > 1 ? QString::number(n) : QString()) + ext;
        if (!QFileInfo::exists(dir.filePath(name)))
            return name;
    }
}

namespace {

// True when `pid` names a process that has ended (never this process: its own runs clean up after
// themselves, and another running program may be writing its own files).
bool process_has_ended(qint64 pid)
{
#ifdef Q_OS_UNIX
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

const QRegularExpression &frame_folder_pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^tolvane-frames-(\\d+)-[A-Za-z0-9]{6}$"));
    return pattern;
}

} // namespace

QString frame_folder_template(const QString &parent)
{
    const QString folder = parent.isEmpty() ? QDir::tempPath() : parent;
    return QDir(folder).filePath(QStringLiteral("tolvane-frames-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
}

int remove_stale_frame_folders(const QString &parent)
{
    const QString folder = parent.isEmpty() ? QDir::tempPath() : parent;
    int removed = 0;
    QDirIterator it(folder, {QStringLiteral("tolvane-frames-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        const QRegularExpressionMatch match = frame_folder_pattern().match(it.fileName());
        if (!match.hasMatch() || !process_has_ended(match.captured(1).toLongLong()))
            continue;
        if (QDir(it.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

int remove_stale_temp_files(const QString &folder)
{
#ifdef Q_OS_UNIX
    int removed = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QRegularExpressionMatch match = temp_name_pattern().match(it.fileName());
        if (!match.hasMatch())
            continue;
        bool number = false;
        const qint64 pid = match.captured(1).toLongLong(&number);
        // Only the leftovers of processes that are gone: another running program may be writing its own.
        if (!number || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid())
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        const QByteArray name = QFile::encodeName(it.filePath());
        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(name.constData()) == 0)
            ++removed;
    }
    return removed;
#else
    Q_UNUSED(folder);
    return 0;
#endif
}
