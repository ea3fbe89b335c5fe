#pragma once

// Reads the flattened composite picture that paint programs store after the layers of a PSD or PSB
// file: 8 or 16 bits per channel, RGB or grey, with or without transparency, raw or run-length packed.
// The layers themselves are never read. Works on bytes in memory or on an open file (read with ordinary
// reads, so a file shortened by another program while it is read is only "damaged"), checks every length
// against what is there, and refuses a picture larger than the caller's limit before allocating it.

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QtGlobal>

enum class PsdStatus {
    Ok,
    NotPsd,        // not a PSD or PSB file at all
    NoComposite,   // saved without the flattened picture
    Unsupported,   // a colour model, depth or packing this reader leaves alone
    TooLarge,      // more bytes than the limit
    Damaged,       // cut short or inconsistent
};

// The picture's size from the header, or an invalid size when the header is not a readable one.
QSize psd_size(const uchar *data, qint64 size);

// The composite: Format_RGB32 / Format_ARGB32 for 8 bits per channel, Format_RGBX64 / Format_RGBA64 for
// 16 (the full precision is kept). Transparent composites are stored blended over white; the colours
// come back unblended. A null image, with the reason in *status, when the file gives no picture.
// max_bytes: the largest image buffer the caller allows.
QImage psd_read_composite(const uchar *data, qint64 size, qint64 max_bytes, PsdStatus *status = nullptr);
// The same from an open file or other seekable device, from its start; only the header, the resources
// and the composite are read (the layers are skipped).
QImage psd_read_composite(QIODevice &device, qint64 max_bytes, PsdStatus *status = nullptr);
