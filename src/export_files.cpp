#include "export_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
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

bool write_file_atomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool save_image_atomically(const QImage &image, const QString &path, const char *format, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        *error = writer.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

#ifdef Q_OS_UNIX
bool copy_file_preserving(const QString &source, const QString &target, QString *error)
{
    const QByteArray src = QFile::encodeName(source);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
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
    struct stat dst_st;
    if (::stat(QFile::encodeName(target).constData(), &dst_st) == 0 && dst_st.st_dev == st.st_dev
        && dst_st.st_ino == st.st_ino) {
        *error = QStringLiteral("'%1' and '%2' are the same file").arg(source, target);
        ::close(in);
        return false;
    }
    const QFileInfo target_info(target);
    QByteArray temp = QFile::encodeName(target_info.absolutePath() + QStringLiteral("/.")
                                        + target_info.fileName().left(100) + QStringLiteral(".XXXXXX"));
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        *error = errno_text(errno);
        ::close(in);
        return false;
    }
    ::fcntl(out, F_SETFD, FD_CLOEXEC);
    bool ok = copy_contents(in, out, st.st_size);
    int err = errno;
    ::close(in);
    if (ok) {
        // Permission bits and both times go on after the last write, so nothing moves the times again.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
        err = errno;
    }
    if (::close(out) != 0 && ok) {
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
