// libFuzzer target for the library-backed picture readers, through the one decoding entry point
// (read_picture and picture_size): TIFF through Qt's plug-in and through the libtiff thumbnail reader, OpenEXR, HEIF/AVIF, the merged image of
// Krita/OpenRaster zips, and PDF pages; PNG and WebP through the thumbnail readers (libspng and libwebp),
// whole and shrunk. The format is fixed when the target is built (FUZZ_SUFFIX, the
// file name ending that picks the reader); the readers take paths, so each input is written to a file of
// its own first. The readers must never crash, and a picture must fit the pixel limit it was read with.
// Built and run by bench/fuzz_formats.sh.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "picture_formats.h"
#include "png_reader.h"
#include "tiff_reader.h"
#include "webp_reader.h"

#ifndef FUZZ_SUFFIX
#error "FUZZ_SUFFIX (tif, exr, heic, ora, pdf …) must be defined"
#endif

namespace {

constexpr qint64 LIMIT = 16LL * 1024 * 1024;

QString input_path()
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("tolvane_fuzz_%1.%2").arg(getpid()).arg(QStringLiteral(FUZZ_SUFFIX)));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt's image plug-ins are found through the application's library paths.
    static QCoreApplication app(*argc, *argv);
    (void)app;
    return 0;
}

namespace {

void check(const QImage &image, const QSize &asked)
{
    if (image.isNull())
        return;
    if (image.width() <= 0 || image.height() <= 0 || image.sizeInBytes() > 2 * LIMIT)
        std::abort();
    if (asked.isValid() && image.size() != asked && image.width() < asked.width())
        std::abort();
    volatile QRgb corner = image.pixel(image.width() - 1, image.height() - 1);
    (void)corner;
}

// The thumbnail readers take the data itself; each is asked for the whole picture and for a small one.
// False when the format is also read through the decoding entry point.
bool fuzz_thumbnail_reader(const uint8_t *data, size_t size)
{
    const QString suffix = QStringLiteral(FUZZ_SUFFIX);
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    if (suffix == QLatin1String("tif")) {
        QSize stored;
        {
            TiffReader whole(bytes, qsizetype(size));
            stored = whole.size();
            (void)whole.read_bytes(QSize(7, 5));
            check(whole.read(stored, LIMIT), stored);
        }
        if (stored.isValid()) {
            TiffReader shrunk(bytes, qsizetype(size));
            const QSize small = stored.scaled(QSize(64, 64), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            check(shrunk.read(small, LIMIT), small);
        }
        return false;
    }
    if (suffix == QLatin1String("png")) {
        PngHeader header;
        if (parse_png_header(bytes, qsizetype(size), &header)) {
            (void)png_read_bytes(header, QSize(7, 5));
            const QSize small = header.size.scaled(QSize(64, 64), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            check(read_png_data(bytes, qsizetype(size), small, LIMIT), QSize());
        }
        check(read_png_data(bytes, qsizetype(size), QSize(), LIMIT), QSize());
        return true;
    }
    if (suffix == QLatin1String("webp")) {
        WebpHeader header;
        if (parse_webp_header(bytes, qsizetype(size), &header)) {
            const QSize small = header.size.scaled(QSize(64, 64), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            check(read_webp_data(bytes, qsizetype(size), small, LIMIT), small);
        }
        check(read_webp_data(bytes, qsizetype(size), QSize(), LIMIT), QSize());
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_thumbnail_reader(data, size))
        return 0;
    QFile file(input_path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    const QString path = input_path();
    const PictureKind kind = picture_kind(path);
    const QSize stored = picture_size(path, kind);
    (void)stored;
    const QImage image = read_picture(path, kind, QSize(256, 256), LIMIT);
    if (!image.isNull()) {
        if (image.width() <= 0 || image.height() <= 0 || image.sizeInBytes() > 2 * LIMIT)
            std::abort();
        volatile QRgb corner = image.pixel(image.width() - 1, image.height() - 1);
        (void)corner;
    }
    if (kind == PictureKind::Pdf)
        (void)pdf_page_count(path);
    return 0;
}
