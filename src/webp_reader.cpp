/*
 * Decodes still WebP pictures straight into the memory of a QImage, at full size or smaller.
 * read_webp loads the whole file and hands its bytes to read_webp_data, which takes the size and
 * alpha from parse_webp_header, checks the output against max_bytes, and then allocates and
 * decodes. A refusal or failure at any of these steps gives a null image. Without
 * TOLVANE_HAVE_LIBWEBP the same functions are built as stubs that report no support, so callers
 * compile and link either way.
 */
#include "webp_reader.h"

#include <QFile>
#include <cstring>

#ifdef TOLVANE_HAVE_LIBWEBP
#include <webp/decode.h>
#endif

#ifdef TOLVANE_HAVE_LIBWEBP

bool webp_reader_available()
{
    return true;
}

bool parse_webp_header(const uchar *data, qsizetype size, WebpHeader *header)
{
    // The RIFF tag, a 4-byte length and the WEBP tag fill 12 bytes, so the size test has to come
    // before the read at data + 8.
    if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WEBP", 4) != 0)
        return false;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size_t(size), &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0)
        return false;
    header->size = QSize(features.width, features.height);
    header->alpha = features.has_alpha != 0;
    header->animated = features.has_animation != 0;
    return true;
}

QImage read_webp_data(const uchar *data, qsizetype data_size, const QSize &size, qint64 max_bytes)
{
    WebpHeader header;
    if (!parse_webp_header(data, data_size, &header) || header.animated)
        return QImage();
    const QSize out_size = size.isValid() ? size : header.size;
    // Shrinking is accepted, enlarging is not. The product is taken in 64 bits so that large sides
    // cannot overflow: 1000 × 500 at 4 bytes a pixel needs 2,000,000 bytes.
    if (out_size.isEmpty() || out_size.width() > header.size.width() || out_size.height() > header.size.height()
        || qint64(out_size.width()) * out_size.height() * 4 > max_bytes)
        return QImage();
    QImage image(out_size, header.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return QImage();
    if (out_size != header.size) {
        config.options.use_scaling = 1;
        config.options.scaled_width = out_size.width();
        config.options.scaled_height = out_size.height();
    }
    // Blue, green, red, alpha in memory is ARGB32 on little-endian machines; premultiplied when the
    // picture has alpha. Opaque pictures get alpha 0xff, as RGB32 wants.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    config.output.colorspace = header.alpha ? MODE_bgrA : MODE_BGRA;
#else
    config.output.colorspace = header.alpha ? MODE_Argb : MODE_ARGB;
#endif
    // The decoder writes into the image's own pixels, so the stride must be the image's row
    // length. WebPFreeDecBuffer leaves external memory alone, and the picture survives it.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(data, size_t(data_size), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return QImage();
    return image;
}

QImage read_webp(const QString &path, const QSize &size, qint64 max_bytes)
{
    QFile file(path);
    // max_bytes limits the stored file here and the decoded pixels later, each on its own.
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0 || file.size() > max_bytes)
        return QImage();
    const QByteArray bytes = file.readAll();
    return read_webp_data(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), size, max_bytes);
}

#else // no libwebp at build time: QImageReader reads every WebP file

bool webp_reader_available()
{
    return false;
}

bool parse_webp_header(const uchar *, qsizetype, WebpHeader *)
{
    return false;
}

QImage read_webp_data(const uchar *, qsizetype, const QSize &, qint64)
{
    return QImage();
}

QImage read_webp(const QString &, const QSize &, qint64)
{
    return QImage();
}

#endif
