#include "tiff_reader.h"

#include "area_shrink.h"

#include <QFile>
#include <QRgba64>
#include <cstring>
#include <limits>
#include <vector>

#ifdef TOLVANE_HAVE_LIBTIFF
#include <algorithm>
#include <cstdio>
#include <tiffio.h>
#endif

bool looks_like_tiff(const uchar *data, qsizetype size)
{
    if (size < 4)
        return false;
    // "II" and 42 (or 43 for BigTIFF) little-endian, or "MM" and the same big-endian.
    return (data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0)
           || (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43));
}

#ifdef TOLVANE_HAVE_LIBTIFF

struct TiffReader::State
{
    TIFF *tif = nullptr;
    TIFFOpenOptions *options = nullptr;
    // Data read from memory.
    const uchar *data = nullptr;
    qsizetype size = 0;
    qsizetype pos = 0;
    int errors = 0;   // errors the library reported since the file was opened

    int bytes = 1;          // per sample: 1 or 2
    int samples = 0;        // per pixel, extra samples included
    int colours = 0;        // 1 (grey) or 3 (RGB)
    bool alpha = false;
    bool premultiplied = false;   // the alpha is associated: colours are stored premultiplied
    bool separate = false;        // one plane per sample
    bool tiled = false;
    quint32 band_rows = 0;        // rows per strip, or the tile height
    quint32 tile_width = 0, tile_height = 0;

    ~State()
    {
        if (tif)
            TIFFClose(tif);
        if (options)
            TIFFOpenOptionsFree(options);
    }
};

namespace {

// The library's messages are counted, never printed: any error while reading makes the file unreadable.
int on_error(TIFF *, void *user_data, const char *, const char *, va_list)
{
    ++static_cast<TiffReader::State *>(user_data)->errors;
    return 1;
}

int on_warning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

tmsize_t memory_read(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *state = static_cast<TiffReader::State *>(handle);
    const qsizetype left = std::max<qsizetype>(0, state->size - state->pos);
    const qsizetype n = std::min<qsizetype>(left, qsizetype(std::max<tmsize_t>(0, size)));
    if (n > 0)
        memcpy(buffer, state->data + state->pos, size_t(n));
    state->pos += n;
    return tmsize_t(n);
}

tmsize_t memory_write(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t memory_seek(thandle_t handle, toff_t offset, int whence)
{
    auto *state = static_cast<TiffReader::State *>(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = state->pos;
    else if (whence == SEEK_END)
        base = state->size;
    // Offsets are unsigned 64-bit values: anything past the end is clamped to it.
    const quint64 to = quint64(base) + offset;
    state->pos = to > quint64(state->size) ? state->size : qsizetype(to);
    return toff_t(state->pos);
}

int memory_close(thandle_t)
{
    return 0;
}

toff_t memory_size(thandle_t handle)
{
    return toff_t(static_cast<TiffReader::State *>(handle)->size);
}

int memory_map(thandle_t, void **, toff_t *)
{
    return 0;
}

void memory_unmap(thandle_t, void *, toff_t)
{
}

// The library's own allocations (strip buffers, tag arrays) are refused beyond this.
constexpr tmsize_t LIBRARY_ALLOCATION_LIMIT = 256 * 1024 * 1024;

TIFFOpenOptions *new_options(TiffReader::State *state)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options) {
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, LIBRARY_ALLOCATION_LIMIT);
        TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, state);
        TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, state);
    }
    return options;
}

QImageIOHandler::Transformations orientation_transformation(int orientation)
{
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
        return QImageIOHandler::TransformationMirror;
    case ORIENTATION_BOTRIGHT:
        return QImageIOHandler::TransformationRotate180;
    case ORIENTATION_BOTLEFT:
        return QImageIOHandler::TransformationFlip;
    case ORIENTATION_LEFTTOP:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case ORIENTATION_RIGHTTOP:
        return QImageIOHandler::TransformationRotate90;
    case ORIENTATION_RIGHTBOT:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case ORIENTATION_LEFTBOT:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

// One row of interleaved samples as premultiplied 16-bit pixels.
template <typename T>
void to_pixels(const T *src, int width, const TiffReader::State &s, QRgba64 *out)
{
    const auto wide = [](T v) -> quint16 { return sizeof(T) == 1 ? quint16(v * 257) : quint16(v); };
    const int step = s.samples;
    for (int x = 0; x < width; ++x, src += step) {
        const quint16 r = wide(src[0]);
        const quint16 g = s.colours == 3 ? wide(src[1]) : r;
        const quint16 b = s.colours == 3 ? wide(src[2]) : r;
        if (!s.alpha) {
            out[x] = qRgba64(r, g, b, 0xffff);
        } else if (s.premultiplied) {
            // Stored premultiplied; a colour above its alpha (a damaged file) is brought down to it.
            const quint16 a = wide(src[s.colours]);
            out[x] = qRgba64(std::min(r, a), std::min(g, a), std::min(b, a), a);
        } else {
            out[x] = qPremultiply(qRgba64(r, g, b, wide(src[s.colours])));
        }
    }
}

// Sizes that may not fit: a zero or an overflow counts as too large.
qint64 product(std::initializer_list<qint64> factors)
{
    qint64 result = 1;
    for (qint64 f : factors) {
        if (f <= 0 || result > std::numeric_limits<qint64>::max() / f)
            return std::numeric_limits<qint64>::max();
        result *= f;
    }
    return result;
}

// Interleaved strips up to this size are decoded whole.
constexpr qint64 WHOLE_STRIP_BYTES = 8 * 1024 * 1024;

bool whole_strips(const TiffReader::State &s, int width)
{
    return !s.tiled && !s.separate && product({width, s.band_rows, s.samples, s.bytes}) <= WHOLE_STRIP_BYTES;
}

qint64 sum(qint64 a, qint64 b)
{
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

} // namespace

bool tiff_reader_available()
{
    return true;
}

bool tiff_larger_than(const QString &path, qint64 max_bytes)
{
    const TiffReader tiff(path);
    return tiff.status() != TiffReader::Status::NotTiff && tiff.stored_bytes() > max_bytes;
}

TiffReader::TiffReader(const QString &path) : _state(std::make_unique<State>())
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray head = file.read(4);
        if (!looks_like_tiff(reinterpret_cast<const uchar *>(head.constData()), head.size()))
            return;
    }
    _status = Status::Damaged;
    _state->options = new_options(_state.get());
    if (!_state->options)
        return;
    // "m": read with plain reads, never mapped: a file cut short while mapped would end the program.
    _state->tif = TIFFOpenExt(QFile::encodeName(path).constData(), "rm", _state->options);
    read_header();
}

TiffReader::TiffReader(const uchar *data, qsizetype size) : _state(std::make_unique<State>())
{
    if (!looks_like_tiff(data, size))
        return;
    _status = Status::Damaged;
    _state->data = data;
    _state->size = size;
    _state->options = new_options(_state.get());
    if (!_state->options)
        return;
    _state->tif = TIFFClientOpenExt("memory", "rm", _state.get(), memory_read, memory_write, memory_seek, memory_close,
                                    memory_size, memory_map, memory_unmap, _state->options);
    read_header();
}

TiffReader::~TiffReader() = default;

void TiffReader::read_header()
{
    State &s = *_state;
    TIFF *tif = s.tif;
    if (!tif)
        return;   // Damaged
    quint32 width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) || width == 0
        || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return;
    _size = QSize(int(width), int(height));
    quint16 orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    _transformation = orientation_transformation(orientation);

    _status = Status::Unsupported;
    quint16 bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    quint16 compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    _stored_bytes = product({width, height, std::max<qint64>(1, samples), std::max<qint64>(1, (bits + 7) / 8)});
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return;
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || !TIFFIsCODECConfigured(compression)
        || compression == COMPRESSION_OJPEG)
        return;
    if (photometric == PHOTOMETRIC_MINISBLACK)
        s.colours = 1;
    else if (photometric == PHOTOMETRIC_RGB)
        s.colours = 3;
    else
        return;
    // Extra samples beyond the colours: the first may be alpha; any others are skipped.
    quint16 extra_count = 0;
    quint16 *extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    if (samples < s.colours || samples > 8 || samples != s.colours + extra_count)
        return;
    if (extra_count > 0) {
        if (extra[0] == EXTRASAMPLE_ASSOCALPHA)
            s.premultiplied = true;
        else if (extra[0] != EXTRASAMPLE_UNASSALPHA)
            return;   // what an unspecified extra sample means is left to QImageReader
        s.alpha = true;
    }
    s.bytes = bits / 8;
    s.samples = samples;
    s.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    s.tiled = TIFFIsTiled(tif);
    const qint64 plane_samples = s.separate ? 1 : samples;
    if (s.tiled) {
        quint32 tile_width = 0, tile_height = 0;
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_height)
            || tile_width == 0 || tile_height == 0 || tile_width > 0x7fffffffu || tile_height > 0x7fffffffu)
            return;
        if (TIFFTileSize(tif) != product({tile_width, tile_height, plane_samples, s.bytes}))
            return;
        s.tile_width = tile_width;
        s.tile_height = tile_height;
        s.band_rows = std::min(tile_height, height);
    } else {
        quint32 rows = height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        s.band_rows = std::clamp<quint32>(rows, 1, height);
        if (TIFFScanlineSize(tif) != product({width, plane_samples, s.bytes}))
            return;
    }
    _status = Status::Ok;
}

qint64 TiffReader::read_bytes(const QSize &size) const
{
    const State &s = *_state;
    if (_status != Status::Ok)
        return 0;
    // The target and one row of 16-bit pixels, and what the rows are read into: a row (strips of
    // interleaved samples), or a band of rows across the picture and the library's strip or tile.
    qint64 bytes = sum(product({size.width(), size.height(), 8}), product({_size.width(), 8}));
    if (!s.tiled && !s.separate)
        return sum(bytes, product({_size.width(), whole_strips(s, _size.width()) ? s.band_rows : 1, s.samples, s.bytes}));
    bytes = sum(bytes, product({_size.width(), s.band_rows, s.samples, s.bytes}));
    const qint64 piece = s.tiled ? product({s.tile_width, s.tile_height, s.separate ? 1 : s.samples, s.bytes})
                                 : product({_size.width(), s.band_rows, s.bytes});
    return sum(bytes, piece);
}

QImage TiffReader::read(const QSize &size, qint64 max_bytes)
{
    State &s = *_state;
    if (_status != Status::Ok || !RowShrinker::fits(_size, size))
        return QImage();
    const int width = _size.width(), height = _size.height();
    // Refused before anything the size of the picture is allocated, as for PNG files: the whole picture
    // at 4 bytes a pixel (8 for 16 bits), and what this read holds.
    if (product({width, height, s.bytes == 2 ? 8 : 4}) > max_bytes || read_bytes(size) > max_bytes) {
        _status = Status::TooLarge;
        return QImage();
    }
    QImage target(size, s.alpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64);
    if (target.isNull()) {
        _status = Status::TooLarge;
        return QImage();
    }
    _status = Status::Damaged;   // until the last row is in
    WideRowShrinker shrinker(width, height, &target);
    std::vector<QRgba64> pixels(static_cast<size_t>(width));
    const auto add_row = [&](const uchar *row) {
        if (s.bytes == 2)
            to_pixels(reinterpret_cast<const quint16 *>(row), width, s, pixels.data());
        else
            to_pixels(row, width, s, pixels.data());
        shrinker.add_row(pixels.data());
    };
    const size_t pixel_bytes = size_t(s.samples) * size_t(s.bytes);
    const size_t row_bytes = size_t(width) * pixel_bytes;

    if (!s.tiled && !s.separate) {
        // Interleaved strips: whole strips when they are small (the library inflates a whole strip much
        // faster than it streams one), else a row at a time, decoded as it is asked for.
        if (whole_strips(s, width)) {
            std::vector<uchar> strip(row_bytes * s.band_rows);
            for (quint32 band_y = 0; band_y < quint32(height); band_y += s.band_rows) {
                const quint32 rows = std::min<quint32>(s.band_rows, quint32(height) - band_y);
                const tmsize_t got = TIFFReadEncodedStrip(s.tif, TIFFComputeStrip(s.tif, band_y, 0), strip.data(),
                                                          tmsize_t(strip.size()));
                if (got < tmsize_t(row_bytes * rows) || s.errors)
                    return QImage();
                for (quint32 r = 0; r < rows; ++r)
                    add_row(strip.data() + r * row_bytes);
            }
        } else {
            std::vector<uchar> row(row_bytes);
            for (int y = 0; y < height; ++y) {
                if (TIFFReadScanline(s.tif, row.data(), quint32(y), 0) < 0 || s.errors)
                    return QImage();
                add_row(row.data());
            }
        }
        _status = Status::Ok;
        return target;
    }

    // Tiles, or strips of separate planes: a band of rows across the whole picture is put together
    // (interleaved) from its pieces, then shrunk.
    const size_t sample_bytes = size_t(s.bytes);
    std::vector<uchar> band(row_bytes * s.band_rows);
    const size_t piece_samples = s.separate ? 1 : size_t(s.samples);
    const size_t piece_bytes = s.tiled ? size_t(s.tile_width) * s.tile_height * piece_samples * sample_bytes
                                       : size_t(width) * s.band_rows * sample_bytes;
    std::vector<uchar> piece(piece_bytes);
    const int planes = s.separate ? s.samples : 1;
    for (quint32 band_y = 0; band_y < quint32(height); band_y += s.band_rows) {
        const quint32 rows = std::min<quint32>(s.band_rows, quint32(height) - band_y);
        for (int plane = 0; plane < planes; ++plane) {
            if (!s.tiled) {
                // One plane's strip: `rows` rows of one sample each.
                const tmsize_t want = tmsize_t(size_t(width) * rows * sample_bytes);
                const tmsize_t got = TIFFReadEncodedStrip(s.tif, TIFFComputeStrip(s.tif, band_y, quint16(plane)),
                                                          piece.data(), tmsize_t(piece.size()));
                if (got < want || s.errors)
                    return QImage();
                for (quint32 r = 0; r < rows; ++r) {
                    const uchar *from = piece.data() + size_t(r) * width * sample_bytes;
                    uchar *to = band.data() + r * row_bytes + size_t(plane) * sample_bytes;
                    for (int x = 0; x < width; ++x, from += sample_bytes, to += pixel_bytes)
                        memcpy(to, from, sample_bytes);
                }
                continue;
            }
            for (quint32 tile_x = 0; tile_x < quint32(width); tile_x += s.tile_width) {
                const tmsize_t got = TIFFReadEncodedTile(s.tif, TIFFComputeTile(s.tif, tile_x, band_y, 0, quint16(plane)),
                                                         piece.data(), tmsize_t(piece.size()));
                if (got < tmsize_t(piece.size()) || s.errors)
                    return QImage();
                const quint32 columns = std::min<quint32>(s.tile_width, quint32(width) - tile_x);
                for (quint32 r = 0; r < rows; ++r) {
                    const uchar *from = piece.data() + size_t(r) * s.tile_width * piece_samples * sample_bytes;
                    uchar *to = band.data() + r * row_bytes + size_t(tile_x) * pixel_bytes;
                    if (!s.separate) {
                        memcpy(to, from, columns * pixel_bytes);
                        continue;
                    }
                    to += size_t(plane) * sample_bytes;
                    for (quint32 x = 0; x < columns; ++x, from += sample_bytes, to += pixel_bytes)
                        memcpy(to, from, sample_bytes);
                }
            }
        }
        for (quint32 r = 0; r < rows; ++r)
            add_row(band.data() + r * row_bytes);
    }
    _status = Status::Ok;
    return target;
}

#else // no libtiff at build time: QImageReader reads every TIFF

struct TiffReader::State
{
};

bool tiff_reader_available()
{
    return false;
}

bool tiff_larger_than(const QString &, qint64)
{
    return false;
}

TiffReader::TiffReader(const QString &) : _state(std::make_unique<State>())
{
}

TiffReader::TiffReader(const uchar *, qsizetype) : _state(std::make_unique<State>())
{
}

TiffReader::~TiffReader() = default;

void TiffReader::read_header()
{
}

qint64 TiffReader::read_bytes(const QSize &) const
{
    return 0;
}

QImage TiffReader::read(const QSize &, qint64)
{
    return QImage();
}

#endif
