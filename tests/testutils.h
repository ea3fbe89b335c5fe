#pragma once

// Shared helpers for the tests: a sandbox folder, generated fixture images and settings isolation.

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "fixture_images.h"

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

// Runs the deletions scheduled with deleteLater, which a test has no event loop to reach.
inline void flush_deferred_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Number of live widgets of a class, parented or not (detached widgets included).
template <class T>
int live_widgets()
{
    int n = 0;
    for (QWidget *w : QApplication::allWidgets())
        n += qobject_cast<T *>(w) ? 1 : 0;
    return n;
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

// --- decoding fixtures --------------------------------------------------------------------------------

inline QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A JPEG of `img` carrying an EXIF orientation tag (1…8), written as its own APP1 segment after the
// JFIF header.
inline QString make_exif_jpeg(const QString &path, const QImage &img, int orientation)
{
    make_image(path, 4, 4);   // creates the folder
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "JPEG", 95);
    }
    QByteArray tiff;
    tiff += QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8);    // big-endian TIFF header, IFD at offset 8
    tiff += QByteArray("\x00\x01", 2);                        // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // Orientation, SHORT, count 1
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(2, 0);
    tiff += QByteArray(4, 0);                                 // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    app1 += char((payload.size() + 2) >> 8);
    app1 += char((payload.size() + 2) & 0xff);
    app1 += payload;
    int insert_at = 2;
    if (uchar(jpeg[2]) == 0xff && uchar(jpeg[3]) == 0xe0)
        insert_at = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    jpeg.insert(insert_at, app1);
    return make_file(path, jpeg);
}

inline quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char ch : data) {
        crc ^= uchar(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray png_chunk(const char *type, const QByteArray &data)
{
    QByteArray out(4, 0);
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, 0);
    qToBigEndian<quint32>(crc32(body), crc.data());
    return out + body + crc;
}

// A well-formed PNG header that claims w × h RGBA pixels, followed by a few bytes of pixel data.
inline QString make_png_claiming(const QString &path, quint32 w, quint32 h)
{
    QByteArray ihdr(13, 0);
    qToBigEndian<quint32>(w, ihdr.data());
    qToBigEndian<quint32>(h, ihdr.data() + 4);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 6;   // RGBA
    const QByteArray idat = qCompress(QByteArray(64, 0)).mid(4);   // zlib stream without Qt's length prefix
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat)
                           + png_chunk("IEND", QByteArray());
    return make_file(path, png);
}

// An animated GIF: two 2 × 2 frames (red, then blue) that loop.
inline QString make_animated_gif(const QString &path)
{
    QByteArray gif("GIF89a", 6);
    gif += QByteArray("\x02\x00\x02\x00\xf1\x00\x00", 7);      // 2 × 2, global table of 4 colours
    gif += QByteArray("\xff\x00\x00\x00\x00\xff\x00\x00\x00\x00\x00\x00", 12);
    gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    // Image data with a clear code before every pixel keeps the codes at 3 bits.
    const auto frame = [](int colour) {
        QByteArray f("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);        // 0.1 s per frame
        f += QByteArray("\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
        const int codes[] = {4, colour, 4, colour, 4, colour, 4, colour, 5};
        QByteArray packed;
        quint32 bits = 0;
        int count = 0;
        for (int code : codes) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                packed += char(bits & 0xff);
                bits >>= 8;
                count -= 8;
            }
        }
        if (count > 0)
            packed += char(bits & 0xff);
        f += char(2);                 // LZW minimum code size
        f += char(packed.size());
        f += packed;
        f += char(0);
        return f;
    };
    gif += frame(0) + frame(1);
    gif += char(0x3b);
    return make_file(path, gif);
}

// A 16-bit-per-channel PNG.
inline QString make_png16(const QString &path, int w = 300, int h = 200)
{
    QImage img(w, h, QImage::Format_RGBA64);
    img.fill(QColor::fromRgba64(qRgba64(0x1234, 0x8000, 0xfedc, 0xffff)));
    make_image(path, 4, 4);
    img.save(path, "PNG");
    return path;
}

// An 8 × 8 red CMYK JPEG (Adobe marker, inverted values), the kind print workflows save.
inline QString make_cmyk_jpeg(const QString &path)
{
    return make_file(path, QByteArray::fromHex(
        "ffd8ffee000e41646f626500640000000002ffdb0043000302020302020303030304030304050805"
        "050404050a070706080c0a0c0c0b0a0b0b0d0e12100d0e110e0b0b1016101113141515150c0f1718"
        "16141812141514ffdb00430103040405040509050509140d0b0d1414141414141414141414141414"
        "141414141414141414141414141414141414141414141414141414141414141414141414ffc00014"
        "080008000804011100021101031101041100ffc40015000101000000000000000000000000000008"
        "09ffc40014100100000000000000000000000000000000ffc4001501010100000000000000000000"
        "000000000709ffc40014110100000000000000000000000000000000ffda000e0401000211031104"
        "00003f00441cd2a954dfffd9"));
}

} // namespace testutils
