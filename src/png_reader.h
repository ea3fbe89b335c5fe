#pragma once

// PNG files for the thumbnail paths, read with libspng when it was there at build time: an opaque 8-bit
// picture is decoded row by row and shrunk as the rows arrive (the full picture is never held); pictures
// with alpha, 16 bits per channel or interlacing are decoded whole (16-bit ones in 16 bits per channel, so
// the scale to display size is made at full precision). The header is read by hand, without the library,
// so every path can refuse a picture too large for the decode budget before anything is allocated.

#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

struct PngHeader
{
    QSize size;
    int bit_depth = 0;
    int colour_type = 0;
    bool interlaced = false;
};

// The IHDR chunk at the start of PNG data; false when the data does not start like a PNG.
bool parse_png_header(const uchar *data, qsizetype size, PngHeader *header);
// The same for a file: reads its first 33 bytes only.
bool read_png_header(const QString &path, PngHeader *header);

// The bytes a full decode of this picture would fill, at 4 bytes a pixel (8 for 16-bit pictures).
qint64 png_full_bytes(const PngHeader &header);

// True when PNG thumbnails are read by libspng (else QImageReader reads them).
bool png_reader_available();

// Decodes PNG data for a thumbnail of `shrink_to` (stored size fitted into the cap). An opaque 8-bit,
// non-interlaced picture larger than that comes back at exactly `shrink_to` (RGB32, area averaged);
// any other comes back whole (RGB32, ARGB32 or RGBA64), for the caller to scale. Null for data that
// is not a PNG, is damaged or cut short, or whose decode would pass max_bytes. Thread-safe.
QImage read_png(const QString &path, const QSize &shrink_to, qint64 max_bytes);
QImage read_png_data(const uchar *data, qsizetype size, const QSize &shrink_to, qint64 max_bytes);

// The bytes read_png holds for a picture of this header shrunk to `shrink_to`.
qint64 png_read_bytes(const PngHeader &header, const QSize &shrink_to);
