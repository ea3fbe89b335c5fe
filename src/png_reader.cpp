#include "png_reader.h"

#include "area_shrink.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <limits>

#ifdef TOLVANE_HAVE_SPNG
#include <cstdio>
#include <memory>
#include <spng.h>
#include <vector>
#endif

namespace {

constexpr char SIGNATURE[] = "\x89PNG\r\n\x1a\n";

// Decodes of more pixels than this are shrunk as their rows arrive (as for JPEG thumbnails); smaller
// ones are decoded whole and scaled smoothly, as before.
constexpr qint64 STREAMED_PIXELS = 4'000'000;

} // namespace

bool parse_png_header(const uchar *data, qsizetype size, PngHeader *header)
{
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height, depth, colour type,
    // compression, filter, interlace.
    if (size < 33 || memcmp(data, SIGNATURE, 8) != 0 || memcmp(data + 12, "IHDR", 4) != 0
        || qFromBigEndian<quint32>(data + 8) != 13)
        return false;
    const quint32 w = qFromBigEndian<quint32>(data + 16), h = qFromBigEndian<quint32>(data + 20);
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu)
        return false;
    header->size = QSize(int(w), int(h));
    header->bit_depth = data[24];
    header->colour_type = data[25];
    header->interlaced = data[28] != 0;
    return true;
}

bool read_png_header(const QString &path, PngHeader *header)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(33);
    return parse_png_header(reinterpret_cast<const uchar *>(head.constData()), head.size(), header);
}

qint64 png_full_bytes(const PngHeader &header)
{
    // Both sides are below 2^31, so the pixel count fits; the bytes could pass 2^63.
    const qint64 pixels = qint64(header.size.width()) * header.size.height();
    const int depth = header.bit_depth == 16 ? 8 : 4;
    return pixels > std::numeric_limits<qint64>::max() / depth ? std::numeric_limits<qint64>::max() : pixels * depth;
}

namespace {

bool opaque_colour_type(int colour_type)
{
    return colour_type == 0 || colour_type == 2 || colour_type == 3;   // grey, RGB, palette (unless tRNS)
}

// Whether read_png shrinks this picture row by row; `has_trns` as far as known (the header alone does
// not tell: the caller's estimate assumes none).
bool streams(const PngHeader &header, bool has_trns, const QSize &shrink_to)
{
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN && shrink_to.isValid() && shrink_to != header.size
           && RowShrinker::fits(header.size, shrink_to) && header.bit_depth <= 8 && !header.interlaced
           && opaque_colour_type(header.colour_type) && !has_trns
           && qint64(header.size.width()) * header.size.height() > STREAMED_PIXELS;
}

} // namespace

qint64 png_read_bytes(const PngHeader &header, const QSize &shrink_to)
{
    if (streams(header, false, shrink_to))
        return qint64(shrink_to.width()) * shrink_to.height() * 4 + qint64(header.size.width()) * 4;
    return png_full_bytes(header);
}

#ifdef TOLVANE_HAVE_SPNG

namespace {

struct ContextDeleter
{
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

struct FileCloser
{
    void operator()(FILE *f) const { fclose(f); }
};

Context new_context()
{
    // The zlib checksum is skipped as most decoders do; chunk CRCs are still checked.
    Context ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
    if (ctx) {
        // Ancillary chunks (text, profiles) may not hold more than this between them.
        spng_set_chunk_limits(ctx.get(), 0x7fffffff, 32u * 1024 * 1024);
    }
    return ctx;
}

QImage decode(spng_ctx *ctx, const QSize &shrink_to, qint64 max_bytes)
{
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr) != 0 || ihdr.width == 0 || ihdr.height == 0 || ihdr.width > 0x7fffffffu
        || ihdr.height > 0x7fffffffu)
        return QImage();
    PngHeader header;
    header.size = QSize(int(ihdr.width), int(ihdr.height));
    header.bit_depth = ihdr.bit_depth;
    header.colour_type = ihdr.color_type;
    header.interlaced = ihdr.interlace_method != 0;
    // Refused before anything the size of the picture is allocated, even when it would be shrunk as its
    // rows arrive: a row alone can be gigabytes.
    if (png_full_bytes(header) > max_bytes)
        return QImage();
    spng_trns trns{};
    const bool has_trns = spng_get_trns(ctx, &trns) == 0;
    const bool opaque = opaque_colour_type(header.colour_type) && !has_trns;

    if (streams(header, has_trns, shrink_to)) {
        // RGBA bytes are read by the shrinker as 0xAABBGGRR: it averages each channel on its own and
        // writes R, G, B, 0xff in memory order, which is RGBX8888.
        QImage target(shrink_to, QImage::Format_RGBX8888);
        if (target.isNull())
            return QImage();
        const size_t width = size_t(header.size.width());
        std::vector<quint32> row(width);
        // 8-bit RGB rows come as stored and are widened here, which is much faster than the library's
        // general conversion; other kinds are widened by the library.
        const bool rgb = header.colour_type == 2 && header.bit_depth == 8;
        std::vector<uchar> stored(rgb ? width * 3 : 0);
        if (spng_decode_image(ctx, nullptr, 0, rgb ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE) != 0)
            return QImage();
        RowShrinker shrinker(header.size.width(), header.size.height(), &target);
        int status;
        do {
            status = rgb ? spng_decode_row(ctx, stored.data(), stored.size()) : spng_decode_row(ctx, row.data(), width * 4);
            if (status != 0 && status != SPNG_EOI)
                break;
            if (rgb) {
                const uchar *p = stored.data();
                for (size_t x = 0; x < width; ++x, p += 3)
                    row[x] = 0xff000000u | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
            }
            shrinker.add_row(row.data());
        } while (status == 0);
        if (status != SPNG_EOI)
            return QImage();
        return target.convertToFormat(QImage::Format_RGB32);
    }

    const bool deep = header.bit_depth == 16;
    const int format = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t length = 0;
    if (spng_decoded_image_size(ctx, format, &length) != 0 || qint64(length) > max_bytes)
        return QImage();
    const QImage::Format wide = opaque ? QImage::Format_RGBX64 : QImage::Format_RGBA64;
    QImage image(header.size, deep ? wide : opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
    if (image.isNull() || size_t(image.sizeInBytes()) != length)
        return QImage();
    if (spng_decode_image(ctx, image.bits(), length, format, SPNG_DECODE_TRNS) != 0)
        return QImage();
    if (deep)
        return image;   // 16 bits per channel until the final scale
    return image.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
}

} // namespace

bool png_reader_available()
{
    return true;
}

QImage read_png(const QString &path, const QSize &shrink_to, qint64 max_bytes)
{
    PngHeader header;
    if (!read_png_header(path, &header))
        return QImage();
    std::unique_ptr<FILE, FileCloser> file(fopen(QFile::encodeName(path).constData(), "rb"));
    Context ctx = new_context();
    if (!file || !ctx || spng_set_png_file(ctx.get(), file.get()) != 0)
        return QImage();
    return decode(ctx.get(), shrink_to, max_bytes);
}

QImage read_png_data(const uchar *data, qsizetype size, const QSize &shrink_to, qint64 max_bytes)
{
    PngHeader header;
    if (!parse_png_header(data, size, &header))
        return QImage();
    Context ctx = new_context();
    if (!ctx || spng_set_png_buffer(ctx.get(), data, size_t(size)) != 0)
        return QImage();
    return decode(ctx.get(), shrink_to, max_bytes);
}

#else // no libspng at build time: QImageReader reads every PNG

bool png_reader_available()
{
    return false;
}

QImage read_png(const QString &, const QSize &, qint64)
{
    return QImage();
}

QImage read_png_data(const uchar *, qsizetype, const QSize &, qint64)
{
    return QImage();
}

#endif
