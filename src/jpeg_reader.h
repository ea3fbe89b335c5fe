#pragma once

// Reads JPEG files with the JPEG library itself, for the thumbnail paths: the decoder writes straight into
// a 32-bit image at any k/8 scale, with no intermediate 24-bit row and no further copy. Covers the colour
// models that need no colour conversion of ours (YCbCr, RGB, grey); others are left to QImageReader.

#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <memory>

class JpegReader
{
public:
    // Opens the file and reads its header (and the EXIF orientation). Never throws; see can_read().
    explicit JpegReader(const QString &path);
    ~JpegReader();
    JpegReader(const JpegReader &) = delete;
    JpegReader &operator=(const JpegReader &) = delete;

    // True when the file is a JPEG whose header was read and whose colour model this reader decodes.
    bool can_read() const { return _can_read; }
    // The stored size, before the orientation is applied.
    QSize size() const { return _size; }
    // The EXIF orientation as Qt's transformation (mirror/flip first, then the quarter turn).
    QImageIOHandler::Transformations transformation() const { return _transformation; }
    // The size read(num) gives: the stored size at num/8, rounded up as the library does.
    QSize scaled_size(int num) const;

    // Decodes at num/8 (1..8) into an RGB32 image in stored orientation. A file cut short gives the part
    // that was there (the rest grey), as Qt's reader does; a corrupt file gives a null image. Call once.
    QImage read(int num);
    // Decodes at num/8 and shrinks the rows to `size` by area averaging as they arrive: the picture at
    // num/8 is never held whole. A null image when `size` is larger than the decoded size on either side.
    QImage read_shrunk(int num, const QSize &size);

    struct State;

private:
    std::unique_ptr<State> _state;
    bool _can_read = false;
    QSize _size;
    QImageIOHandler::Transformations _transformation = QImageIOHandler::TransformationNone;
};

// The EXIF orientation held in an APP1 payload ("Exif\0\0" and a TIFF block) as Qt's transformation;
// TransformationNone when there is none or the block is malformed.
QImageIOHandler::Transformations exif_transformation(const uchar *data, qsizetype size);
