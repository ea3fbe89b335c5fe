#pragma once

// WebP files for the thumbnail paths, read with libwebp when it was there at build time: the decoder
// scales while it decodes (each row is averaged down as it is made), so the picture is never held at
// its full size. Animations and files the library cannot read are left to QImageReader.

#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

struct WebpHeader
{
    QSize size;
    bool alpha = false;
    bool animated = false;
};

// The size and features of WebP data; false when it is not WebP (or the library is missing).
bool parse_webp_header(const uchar *data, qsizetype size, WebpHeader *header);

// True when WebP thumbnails are read by libwebp (else QImageReader reads them).
bool webp_reader_available();

// Decodes a still WebP picture scaled to `size` (any size up to the stored one; invalid for the full
// size): RGB32, or ARGB32_Premultiplied when it has alpha. Null for data that is not WebP, an animation,
// damaged or cut short data, or a decode that would pass max_bytes. Thread-safe.
QImage read_webp(const QString &path, const QSize &size, qint64 max_bytes);
QImage read_webp_data(const uchar *data, qsizetype data_size, const QSize &size, qint64 max_bytes);
