#pragma once

// TIFF files for the thumbnail paths, read with libtiff when it was there at build time: the first page's
// rows are shrunk to the thumbnail size as they are decoded (strips a row at a time, tiles and separate
// planes a band at a time), at 16 bits per channel, so the picture is never held whole and deep pictures
// keep their precision until they are brought to 8 bits at display size. Covers 8 and 16 bits per
// channel, grey and RGB, with or without alpha, in strips or tiles, interleaved or in separate planes;
// other kinds (palette, 1-bit, float, CMYK, YCbCr, Lab …) are left to QImageReader.

#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <memory>

class TiffReader
{
public:
    enum class Status {
        Ok,            // readable by this reader
        NotTiff,       // not a TIFF file at all
        Unsupported,   // a TIFF of a kind this reader leaves to QImageReader
        Damaged,       // a TIFF that cannot be read: bad header, data damaged or cut short
        TooLarge,      // its decode would pass the limit it was read with
    };

    // Opens the file (or data, which must outlive the reader) and reads the first page's header.
    explicit TiffReader(const QString &path);
    TiffReader(const uchar *data, qsizetype size);
    ~TiffReader();
    TiffReader(const TiffReader &) = delete;
    TiffReader &operator=(const TiffReader &) = delete;

    Status status() const { return _status; }
    // The stored size of the first page, before the orientation is applied; valid whenever the header
    // could be read (also for kinds left to QImageReader).
    QSize size() const { return _size; }
    // The bytes of the first page's samples as stored (every sample at its depth); 0 when unknown. Also
    // for kinds left to QImageReader, whose decode holds at least as much.
    qint64 stored_bytes() const { return _stored_bytes; }
    // The file's orientation as Qt's transformation (mirror/flip first, then the quarter turn).
    QImageIOHandler::Transformations transformation() const { return _transformation; }

    // The bytes read() holds for a picture shrunk to `size`.
    qint64 read_bytes(const QSize &size) const;

    // The first page shrunk to `size` (at most the stored size on each side) by area averaging as its rows
    // are decoded, in stored orientation: RGBX64, or RGBA64_Premultiplied when it has alpha. Null, with
    // status() Damaged or TooLarge, when it cannot be read or would hold more than max_bytes. Call once.
    QImage read(const QSize &size, qint64 max_bytes);

    struct State;

private:
    void read_header();

    std::unique_ptr<State> _state;
    Status _status = Status::NotTiff;
    QSize _size;
    qint64 _stored_bytes = 0;
    QImageIOHandler::Transformations _transformation = QImageIOHandler::TransformationNone;
};

// True when TIFF thumbnails are read by libtiff (else QImageReader reads them).
bool tiff_reader_available();

// True when `path` is a TIFF whose first page's samples hold more than max_bytes: Qt's plug-in would
// allocate at least that much for it (libtiff reads any strip whole), so it is refused before.
bool tiff_larger_than(const QString &path, qint64 max_bytes);

// True when the data starts like a TIFF (classic or BigTIFF, either byte order).
bool looks_like_tiff(const uchar *data, qsizetype size);
