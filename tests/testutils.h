#pragma once

// Shared helpers for the tests: a sandbox folder, generated fixture images and settings isolation.

#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace testutils {

// Points the settings store at a fresh folder so tests never touch the user's configuration.
inline QTemporaryDir &isolated_config()
{
    static QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    return dir;
}

// Writes a solid-colour image of the given size; the format follows the file's extension.
inline QString make_image(const QString &path, int w = 64, int h = 48, const QColor &color = Qt::red,
                          const char *format = nullptr)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    img.save(path, format);
    return path;
}

// Writes arbitrary bytes (corrupt or empty "images").
inline QString make_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// A valid image cut short after `keep` bytes.
inline QString make_truncated_image(const QString &path, int keep, int w = 400, int h = 300)
{
    const QString full = make_image(path, w, h, Qt::blue);
    QFile f(full);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll().left(keep);
    f.close();
    return make_file(path, bytes);
}

// SHA-256 of a file's bytes (empty when it cannot be read), to show that no content was lost.
inline QByteArray file_hash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

#ifdef Q_OS_UNIX
// Collects what the program prints to standard output while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        _saved = ::dup(1);
        _file = std::tmpfile();
        ::dup2(::fileno(_file), 1);
    }
    // Passes what was collected on, so test failures reported meanwhile are not swallowed.
    ~StdoutCapture()
    {
        const QByteArray collected = text().toUtf8();
        ::dup2(_saved, 1);
        ::close(_saved);
        std::fclose(_file);
        std::fwrite(collected.constData(), 1, size_t(collected.size()), stdout);
        std::fflush(stdout);
    }
    QString text() const
    {
        std::fflush(stdout);
        QFile f;
        f.open(::dup(::fileno(_file)), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        f.seek(0);
        return QString::fromUtf8(f.readAll());
    }

private:
    int _saved = -1;
    std::FILE *_file = nullptr;
};
#endif

} // namespace testutils
