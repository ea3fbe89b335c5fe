/*
 * Routes a picture address to the reader for its format, once for its size and once for its
 * pixels. The kind found by picture_kind is handed back in to picture_size or read_picture, which
 * both reduce the address to a file path before choosing a reader. Formats without a reader of
 * their own end at QImageReader. The EXR exposure is the one value shared between calls, and
 * read_picture takes it anew for each EXR decode.
 */
#include "picture_formats.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "picture_address.h"
#include "psd_reader.h"
#include "tiff_reader.h"

namespace {
// The exposure of EXR pictures in hundredths of a stop, shared by every decoding thread.
std::atomic<int> exposure_centistops{0};
} // namespace

void set_exr_exposure(double stops)
{
    // NaN would pass through std::clamp unchanged and has no integer to round to; infinities also
    // become 0 here, not the end of the range.
    if (!std::isfinite(stops))
        stops = 0.0;
    // Clamping first keeps the stored integer within -1000 to 1000. For example, 1.256 stops is
    // stored as 126 and read back as 1.26.
    exposure_centistops.store(int(std::lround(std::clamp(stops, EXR_EXPOSURE_MIN, EXR_EXPOSURE_MAX) * 100.0)));
}

double exr_exposure()
{
    return exposure_centistops.load() / 100.0;
}

PictureKind picture_kind(const QString &path)
{
    if (is_page_address(path))
        return PictureKind::Pdf;
    const QString suffix = QFileInfo(picture_file(path)).suffix().toLower();
    if (suffix == QLatin1String("psd") || suffix == QLatin1String("psb"))
        return PictureKind::Psd;
    if (suffix == QLatin1String("kra") || suffix == QLatin1String("ora"))
        return PictureKind::Merged;
    if (suffix == QLatin1String("exr"))
        return PictureKind::Exr;
    if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif") || suffix == QLatin1String("avif"))
        return PictureKind::Heif;
    if (suffix == QLatin1String("pdf"))
        return PictureKind::Pdf;
    return PictureKind::Qt;
}

QSize picture_size(const QString &address, PictureKind kind)
{
    const QString path = picture_file(address);
    if (!QFileInfo(path).isFile())
        return QSize();
    switch (kind) {
    case PictureKind::Psd:
        return psd_file_size(path);
    case PictureKind::Merged:
        return merged_image_size(path);
    case PictureKind::Exr:
        return exr_size(path);
    case PictureKind::Heif:
        return heif_size(path);
    case PictureKind::Pdf:
        return pdf_page_size(path, picture_page(address));
    case PictureKind::Qt:
        break;
    }
    QImageReader reader(path);
    QSize size = reader.size();
    // The reader reports the stored size, before rotation. The 90 degree bit is also set for 270
    // degrees, so a 4000 x 3000 photo turned either way is reported as 3000 x 4000, matching the
    // auto-transformed image of read_picture.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

QImage read_picture(const QString &address, PictureKind kind, const QSize &box, qint64 max_bytes)
{
    const QString path = picture_file(address);
    if (!QFileInfo(path).isFile())
        return QImage();
    switch (kind) {
    case PictureKind::Psd:
        return read_psd_file(path, max_bytes);
    case PictureKind::Merged:
        return read_merged_image(path, max_bytes);
    case PictureKind::Exr:
        return read_exr(path, max_bytes, float(exr_exposure()));
    case PictureKind::Heif:
        return read_heif(path, max_bytes);
    case PictureKind::Pdf:
        return read_pdf_page(path, picture_page(address), box, max_bytes);
    case PictureKind::Qt:
        break;
    }
    // QImageReader is not given max_bytes, so a TIFF over the limit is turned away before its
    // decode starts.
    if (tiff_larger_than(path, max_bytes))
        return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

// --- PSD: the layers before the composite are skipped, never read into memory ----------------------
// The file is read, not mapped: a paint program saving over it while it is read would otherwise take
// the process down with a bus error.

QImage read_psd_file(const QString &path, qint64 max_bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.size() <= 0)
        return QImage();
    return psd_read_composite(file, max_bytes);
}

QSize psd_file_size(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    // The PSD header is 26 bytes long; for a shorter file the smaller count is passed on.
    const QByteArray head = file.read(26);
    return psd_size(reinterpret_cast<const uchar *>(head.constData()), head.size());
}
