#include "jpeg_reader.h"

#include "area_shrink.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>

#ifdef TOLVANE_HAVE_LIBJPEG
#include <csetjmp>
#include <cstdio>   // jpeglib.h needs FILE
#include <jpeglib.h>
#include <memory>
#include <vector>
#endif

QImageIOHandler::Transformations exif_transformation(const uchar *data, qsizetype size)
{
    // "Exif\0\0", then a TIFF block: byte order, 42, offset of the first directory; each directory is a
    // count and 12-byte entries (tag, type, count, value). Orientation is tag 0x0112, a SHORT.
    static const QImageIOHandler::Transformations by_orientation[] = {
        QImageIOHandler::TransformationNone,   QImageIOHandler::TransformationNone,
        QImageIOHandler::TransformationMirror, QImageIOHandler::TransformationRotate180,
        QImageIOHandler::TransformationFlip,   QImageIOHandler::TransformationFlipAndRotate90,
        QImageIOHandler::TransformationRotate90, QImageIOHandler::TransformationMirrorAndRotate90,
        QImageIOHandler::TransformationRotate270};
    if (size < 6 + 8 || memcmp(data, "Exif\0\0", 6) != 0)
        return QImageIOHandler::TransformationNone;
    const uchar *tiff = data + 6;
    const qsizetype length = size - 6;
    bool big_endian;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        big_endian = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I')
        big_endian = false;
    else
        return QImageIOHandler::TransformationNone;
    const auto u16 = [&](qsizetype at) { return big_endian ? qFromBigEndian<quint16>(tiff + at) : qFromLittleEndian<quint16>(tiff + at); };
    const auto u32 = [&](qsizetype at) { return big_endian ? qFromBigEndian<quint32>(tiff + at) : qFromLittleEndian<quint32>(tiff + at); };
    if (u16(2) != 42)
        return QImageIOHandler::TransformationNone;
    const qint64 directory = u32(4);
    if (directory < 8 || directory + 2 > length)
        return QImageIOHandler::TransformationNone;
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        const qint64 entry = directory + 2 + qint64(i) * 12;
        if (entry + 12 > length)
            break;
        if (u16(entry) != 0x0112)
            continue;
        const int value = u16(entry + 2) == 3 ? u16(entry + 8) : 0;
        return value >= 1 && value <= 8 ? by_orientation[value] : QImageIOHandler::TransformationNone;
    }
    return QImageIOHandler::TransformationNone;
}

QSize JpegReader::scaled_size(int num) const
{
    num = std::clamp(num, 1, 8);
    return QSize(int((qint64(_size.width()) * num + 7) / 8), int((qint64(_size.height()) * num + 7) / 8));
}

#ifdef TOLVANE_HAVE_LIBJPEG

namespace {

constexpr int CHUNK = 64 * 1024;

struct ErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Reads the file in large chunks; the end of a file cut short becomes an end-of-image marker, so the
// library gives the part that was there (it fills the rest) instead of failing.
struct Source
{
    jpeg_source_mgr pub;
    QFile *file;
    JOCTET buffer[CHUNK];
};

extern "C" {

void on_error(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void on_message(j_common_ptr, int)
{
    // Warnings about damaged data are expected for files still being written; nothing to print.
}

void init_source(j_decompress_ptr)
{
}

boolean fill_input_buffer(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<Source *>(info->src);
    const qint64 got = source->file->read(reinterpret_cast<char *>(source->buffer), CHUNK);
    if (got <= 0) {
        source->buffer[0] = JOCTET(0xFF);
        source->buffer[1] = JOCTET(JPEG_EOI);
        source->pub.bytes_in_buffer = 2;
    } else {
        source->pub.bytes_in_buffer = size_t(got);
    }
    source->pub.next_input_byte = source->buffer;
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count)
{
    auto *source = reinterpret_cast<Source *>(info->src);
    while (count > long(source->pub.bytes_in_buffer)) {
        count -= long(source->pub.bytes_in_buffer);
        fill_input_buffer(info);
    }
    if (count > 0) {
        source->pub.next_input_byte += count;
        source->pub.bytes_in_buffer -= size_t(count);
    }
}

void term_source(j_decompress_ptr)
{
}

} // extern "C"

} // namespace

struct JpegReader::State
{
    QFile file;
    jpeg_decompress_struct info;
    ErrorManager error;
    Source source;
    std::vector<quint32> row;   // one decoded row, when shrinking
    std::unique_ptr<RowShrinker> shrinker;
    bool created = false;
};

namespace {

// Everything between setjmp and the library's calls lives in the state or is plain data: a jump out of
// the library skips no destructor.
bool read_header(JpegReader::State *s)
{
    if (setjmp(s->error.jump))
        return false;
    jpeg_create_decompress(&s->info);
    s->created = true;
    // The library's own limit on what it allocates (a progressive file keeps all its coefficients).
    s->info.mem->max_memory_to_use = 512L * 1024 * 1024;
    s->source.pub.init_source = init_source;
    s->source.pub.fill_input_buffer = fill_input_buffer;
    s->source.pub.skip_input_data = skip_input_data;
    s->source.pub.resync_to_restart = jpeg_resync_to_restart;
    s->source.pub.term_source = term_source;
    s->source.pub.bytes_in_buffer = 0;
    s->source.pub.next_input_byte = nullptr;
    s->info.src = &s->source.pub;
    jpeg_save_markers(&s->info, JPEG_APP0 + 1, 0xFFFF);
    return jpeg_read_header(&s->info, TRUE) == JPEG_HEADER_OK;
}

bool read_pixels(JpegReader::State *s, int num, const QSize &shrink_to, QImage *out)
{
    if (setjmp(s->error.jump))
        return false;
    s->info.scale_num = unsigned(num);
    s->info.scale_denom = 8;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    s->info.out_color_space = JCS_EXT_BGRX;   // the byte order of Format_RGB32 in memory, padding 0xFF
#else
    s->info.out_color_space = JCS_EXT_XRGB;
#endif
    jpeg_calc_output_dimensions(&s->info);
    const QSize decoded(int(s->info.output_width), int(s->info.output_height));
    const bool shrink = shrink_to.isValid();
    if (shrink && !RowShrinker::fits(decoded, shrink_to))
        return false;
    const QSize size = shrink ? shrink_to : decoded;
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    if (bytes <= 0 || bytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024)
        return false;
    *out = QImage(size, QImage::Format_RGB32);
    if (out->isNull())
        return false;
    if (shrink) {
        s->row.resize(size_t(decoded.width()));
        s->shrinker = std::make_unique<RowShrinker>(decoded.width(), decoded.height(), out);
    }
    jpeg_start_decompress(&s->info);
    while (s->info.output_scanline < s->info.output_height) {
        JSAMPROW row = shrink ? reinterpret_cast<JSAMPROW>(s->row.data()) : out->scanLine(int(s->info.output_scanline));
        if (jpeg_read_scanlines(&s->info, &row, 1) != 1)
            return false;
        if (shrink)
            s->shrinker->add_row(s->row.data());
    }
    jpeg_finish_decompress(&s->info);
    return true;
}

} // namespace

JpegReader::JpegReader(const QString &path) : _state(new State)
{
    State *s = _state.get();
    s->file.setFileName(path);
    // Only files that start like a JPEG: the header check of another format's data would just fail later.
    if (!s->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || s->file.peek(3) != QByteArray("\xFF\xD8\xFF", 3))
        return;
    s->info.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = on_error;
    s->error.pub.emit_message = on_message;
    s->source.file = &s->file;
    if (!read_header(s))
        return;
    const J_COLOR_SPACE model = s->info.jpeg_color_space;
    _can_read = s->info.image_width > 0 && s->info.image_height > 0
                && ((model == JCS_YCbCr && s->info.num_components == 3) || (model == JCS_RGB && s->info.num_components == 3)
                    || (model == JCS_GRAYSCALE && s->info.num_components == 1));
    _size = QSize(int(s->info.image_width), int(s->info.image_height));
    for (jpeg_saved_marker_ptr m = s->info.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            _transformation = exif_transformation(m->data, qsizetype(m->data_length));
            if (_transformation != QImageIOHandler::TransformationNone)
                break;
        }
    }
}

JpegReader::~JpegReader()
{
    if (_state->created)
        jpeg_destroy_decompress(&_state->info);
}

QImage JpegReader::read(int num)
{
    QImage image;
    if (!_can_read || !read_pixels(_state.get(), std::clamp(num, 1, 8), QSize(), &image))
        return QImage();
    _can_read = false;
    return image;
}

QImage JpegReader::read_shrunk(int num, const QSize &size)
{
    QImage image;
    if (!_can_read || size.isEmpty() || !read_pixels(_state.get(), std::clamp(num, 1, 8), size, &image))
        return QImage();
    _can_read = false;
    return image;
}

#else // no JPEG library at build time: every file goes to QImageReader

struct JpegReader::State
{
};

JpegReader::JpegReader(const QString &) : _state(new State)
{
}

JpegReader::~JpegReader() = default;

QImage JpegReader::read(int)
{
    return QImage();
}

QImage JpegReader::read_shrunk(int, const QSize &)
{
    return QImage();
}

#endif
