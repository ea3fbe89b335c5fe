#pragma once

// Shared helpers for the tests: a sandbox folder, generated fixture images and settings isolation.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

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

} // namespace testutils
