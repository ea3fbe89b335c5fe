#include "psd_reader.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int MODE_GREY = 1;
constexpr int MODE_RGB = 3;
constexpr quint16 RESOURCE_VERSION_INFO = 0x0421;
// The largest side either variant allows.
constexpr quint32 MAX_SIDE_PSD = 30000;
constexpr quint32 MAX_SIDE_PSB = 300000;

// Where the bytes come from: memory, or a file read with ordinary reads. A file that another program
// shortens while it is read then reads as cut short (a mapped one would take the process down).
class Source
{
public:
    explicit Source(qint64 size) : _size(size) {}
    virtual ~Source() = default;
    qint64 size() const { return _size; }
    // `n` bytes from `offset`, valid until the next call; null when they are not all there.
    virtual const uchar *bytes(qint64 offset, qint64 n) = 0;

private:
    qint64 _size;
};

class MemorySource : public Source
{
public:
    MemorySource(const uchar *data, qint64 size) : Source(std::max<qint64>(0, size)), _data(data) {}
    const uchar *bytes(qint64 offset, qint64 n) override
    {
        return offset >= 0 && n >= 0 && n <= size() - offset ? _data + offset : nullptr;
    }

private:
    const uchar *_data;
};

class DeviceSource : public Source
{
public:
    explicit DeviceSource(QIODevice &device) : Source(device.size()), _device(device) {}
    const uchar *bytes(qint64 offset, qint64 n) override
    {
        if (offset < 0 || n < 0 || n > size() - offset)
            return nullptr;
        if (offset >= _start && offset + n <= _start + qint64(_filled))
            return _buffer.data() + (offset - _start);
        // Read ahead: the rows of a composite follow one another, so one read serves many of them.
        const qint64 want = std::max(n, std::min<qint64>(READ_AHEAD, size() - offset));
        if (size_t(want) > _buffer.size())
            _buffer.resize(size_t(want));
        _filled = 0;
        _start = offset;
        if (_device.pos() != offset && !_device.seek(offset))
            return nullptr;
        qint64 done = 0;
        while (done < want) {
            const qint64 got = _device.read(reinterpret_cast<char *>(_buffer.data()) + done, want - done);
            if (got <= 0)
                break;
            done += got;
        }
        _filled = size_t(done);
        // Fewer bytes than asked: cut short since it was opened, or unreadable.
        return done >= n ? _buffer.data() : nullptr;
    }

private:
    static constexpr qint64 READ_AHEAD = 4 * 1024 * 1024;
    QIODevice &_device;
    std::vector<uchar> _buffer;
    qint64 _start = 0;
    size_t _filled = 0;
};

// Big-endian reads within [begin, begin + size) of a source that never step past the end: a read beyond
// it, or bytes the source no longer has, mark the cursor failed.
struct Cursor
{
    Source *source;
    qint64 begin;
    qint64 size;
    qint64 pos = 0;
    // Never cleared once set, so a run of reads and skips can be checked once at its end.
    bool failed = false;

    Cursor(Source *s, qint64 from, qint64 length) : source(s), begin(from), size(length) {}
    bool has(qint64 n) const { return !failed && n >= 0 && n <= size - pos; }
    // `n` bytes at the cursor, which moves past them; null (and failed) when they are not there.
    const uchar *take(qint64 n)
    {
        const uchar *p = has(n) ? source->bytes(begin + pos, n) : nullptr;
        if (!p) {
            failed = true;
            pos = size;
            return nullptr;
        }
        pos += n;
        return p;
    }
    // `n` bytes at the cursor without moving it.
    const uchar *peek(qint64 n) { return has(n) ? source->bytes(begin + pos, n) : nullptr; }
    quint64 read(int bytes)
    {
        const uchar *p = take(bytes);
        if (!p)
            return 0;
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    void skip(quint64 n)
    {
        if (failed || n > quint64(size - pos)) {
            failed = true;
            pos = size;
            return;
        }
        pos += qint64(n);
    }
};

struct Header
{
    bool psb = false;
    int channels = 0;
    quint32 height = 0;
    quint32 width = 0;
    int depth = 0;
    int mode = 0;
};

bool read_header(Cursor &c, Header *h)
{
    const uchar *magic = c.peek(26);
    if (!magic || std::memcmp(magic, "8BPS", 4) != 0)
        return false;
    c.skip(4);
    const quint64 version = c.read(2);
    if (version != 1 && version != 2)
        return false;
    h->psb = version == 2;
    c.skip(6);
    h->channels = int(c.read(2));
    h->height = quint32(c.read(4));
    h->width = quint32(c.read(4));
    h->depth = int(c.read(2));
    h->mode = int(c.read(2));
    const quint32 max_side = h->psb ? MAX_SIDE_PSB : MAX_SIDE_PSD;
    return !c.failed && h->channels >= 1 && h->channels <= 56 && h->width >= 1 && h->height >= 1
           && h->width <= max_side && h->height <= max_side;
}

// Walks the image resources; false when the version information says the file holds no real
// composite (saved without "maximize compatibility").
bool resources_say_composite(Source *source, qint64 begin, qint64 size)
{
    Cursor c(source, begin, size);
    while (c.has(12)) {
        const uchar *mark = c.peek(4);
        if (!mark || std::memcmp(mark, "8BIM", 4) != 0)
            return true;   // not what we know: do not guess
        c.skip(4);
        const quint64 id = c.read(2);
        const quint64 name_length = c.read(1);
        c.skip((name_length + 1) % 2 == 0 ? name_length : name_length + 1);   // name and length byte even
        const quint64 length = c.read(4);
        if (c.failed || !c.has(qint64(std::min<quint64>(length, quint64(size)))) || length > quint64(size))
            return true;
        if (id == RESOURCE_VERSION_INFO && length >= 5) {
            const uchar *info = c.peek(5);
            return !info || info[4] != 0;
        }
        c.skip(length + (length & 1));
    }
    return true;
}

// PackBits: fills exactly `out_size` bytes from at most `in_size` bytes; false when the row is short or
// runs past its end.
bool unpack_row(const uchar *in, qint64 in_size, uchar *out, qint64 out_size)
{
    qint64 i = 0;
    qint64 o = 0;
    while (o < out_size) {
        if (i >= in_size)
            return false;
        // The control byte is signed: 2 copies the next 3 bytes, 253 reads as -3 and repeats the
        // next byte 4 times, and -128 does nothing.
        const int n = int(qint8(in[i++]));
        if (n >= 0) {
            const qint64 count = n + 1;
            if (count > in_size - i || count > out_size - o)
                return false;
            std::memcpy(out + o, in + i, size_t(count));
            i += count;
            o += count;
        } else if (n != -128) {
            const qint64 count = 1 - n;
            if (i >= in_size || count > out_size - o)
                return false;
            std::memset(out + o, in[i++], size_t(count));
            o += count;
        }
    }
    return true;
}

PsdStatus fail(PsdStatus *status, PsdStatus value)
{
    if (status)
        *status = value;
    return value;
}

} // namespace

QSize psd_size(const uchar *data, qint64 size)
{
    MemorySource source(data, size);
    Cursor c(&source, 0, source.size());
    Header h;
    if (!read_header(c, &h))
        return QSize();
    return QSize(int(h.width), int(h.height));
}

namespace {

QImage read_composite(Source &source, qint64 max_bytes, PsdStatus *status)
{
    fail(status, PsdStatus::Ok);
    const qint64 size = source.size();
    Cursor c(&source, 0, size);
    Header h;
    if (!read_header(c, &h)) {
        const uchar *magic = source.bytes(0, 4);
        fail(status, magic && std::memcmp(magic, "8BPS", 4) == 0 ? PsdStatus::Damaged : PsdStatus::NotPsd);
        return QImage();
    }
    const int colour_channels = h.mode == MODE_RGB ? 3 : h.mode == MODE_GREY ? 1 : 0;
    if (colour_channels == 0 || (h.depth != 8 && h.depth != 16) || h.channels < colour_channels) {
        fail(status, PsdStatus::Unsupported);
        return QImage();
    }
    c.skip(c.read(4));   // colour mode data
    const quint64 resources_length = c.read(4);
    if (c.failed || !c.has(qint64(std::min<quint64>(resources_length, quint64(size))))) {
        fail(status, PsdStatus::Damaged);
        return QImage();
    }
    const bool composite_there = resources_say_composite(&source, c.pos, qint64(resources_length));
    c.skip(resources_length);
    const quint64 layers_length = c.read(h.psb ? 8 : 4);
    // A negative layer count means the first extra channel of the composite is its transparency.
    bool transparent = false;
    if (layers_length >= quint64(h.psb ? 10 : 6)) {
        Cursor layers(&source, c.pos, c.size - c.pos);
        layers.read(h.psb ? 8 : 4);   // length of the layer info
        transparent = qint16(quint16(layers.read(2))) < 0;
    }
    c.skip(layers_length);
    if (c.failed) {
        fail(status, PsdStatus::Damaged);
        return QImage();
    }
    if (!composite_there || !c.has(2)) {
        fail(status, PsdStatus::NoComposite);
        return QImage();
    }
    const int compression = int(c.read(2));
    if (compression != 0 && compression != 1) {
        fail(status, PsdStatus::Unsupported);
        return QImage();
    }

    const bool deep = h.depth == 16;
    const bool alpha = transparent && h.channels > colour_channels;
    const qint64 pixel_bytes = deep ? 8 : 4;
    if (qint64(h.width) * qint64(h.height) > max_bytes / pixel_bytes) {
        fail(status, PsdStatus::TooLarge);
        return QImage();
    }
    const int width = int(h.width);
    const int height = int(h.height);
    const qint64 row_bytes = qint64(width) * (deep ? 2 : 1);
    const int used_channels = colour_channels + (alpha ? 1 : 0);

    // Before anything is allocated, check that the data can hold the planes that are read.
    std::vector<quint64> row_lengths;
    if (compression == 0) {
        if (!c.has(row_bytes * height * used_channels)) {
            fail(status, PsdStatus::Damaged);
            return QImage();
        }
    } else {
        const int count_bytes = h.psb ? 4 : 2;
        const qint64 rows = qint64(height) * h.channels;
        if (!c.has(rows * count_bytes)) {
            fail(status, PsdStatus::Damaged);
            return QImage();
        }
        // Only the counts of the planes that are read: the rest are skipped.
        row_lengths.resize(size_t(qint64(height) * used_channels));
        const qint64 kept = qint64(row_lengths.size());
        const uchar *counts = c.peek(kept * count_bytes);
        if (!counts) {
            fail(status, PsdStatus::Damaged);
            return QImage();
        }
        quint64 total = 0;
        for (qint64 r = 0; r < kept; ++r) {
            quint64 n = 0;
            for (int i = 0; i < count_bytes; ++i)
                n = (n << 8) | counts[r * count_bytes + i];
            row_lengths[size_t(r)] = n;
            total += n;
        }
        c.skip(quint64(rows * count_bytes));
        if (!c.has(qint64(std::min<quint64>(total, quint64(size))))) {
            fail(status, PsdStatus::Damaged);
            return QImage();
        }
    }

    QImage image(width, height,
                 deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                      : (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32));
    if (image.isNull()) {
        fail(status, PsdStatus::TooLarge);
        return QImage();
    }
    image.fill(Qt::white);
    std::vector<uchar> row(static_cast<size_t>(row_bytes));
    // Where each plane goes within a pixel, in units of a sample: RGB32 is B,G,R,A in memory on little-
    // and A,R,G,B on big-endian machines (a 32-bit value 0xAARRGGBB); RGBA64 is R,G,B,A 16-bit values.
    const auto slot_of = [&](int plane) {
        if (deep)
            return plane;
        return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? (plane == 3 ? 3 : 2 - plane) : (plane == 3 ? 0 : plane + 1);
    };
    size_t next_row = 0;
    for (int plane = 0; plane < used_channels; ++plane) {
        for (int y = 0; y < height; ++y) {
            const uchar *source;
            if (compression == 0) {
                source = c.take(row_bytes);
            } else {
                const quint64 length = row_lengths[next_row++];
                // A packed row takes at most two bytes for each byte it gives (single literals); only
                // that much of a longer one is read, as the rest is never used.
                const quint64 needed = std::min<quint64>(length, quint64(2 * row_bytes + 16));
                const uchar *packed = c.has(qint64(std::min<quint64>(length, quint64(size)))) ? c.peek(qint64(needed)) : nullptr;
                if (!packed || !unpack_row(packed, qint64(needed), row.data(), row_bytes)) {
                    fail(status, PsdStatus::Damaged);
                    return QImage();
                }
                c.skip(length);
                source = row.data();
            }
            if (!source) {
                fail(status, PsdStatus::Damaged);
                return QImage();
            }
            // Grey goes into all three colour places.
            const int first = colour_channels == 1 && plane == 0 ? 0 : plane == 1 && colour_channels == 1 ? 3 : plane;
            const int last = colour_channels == 1 && plane == 0 ? 2 : first;
            uchar *line = image.scanLine(y);
            for (int target = first; target <= last; ++target) {
                const int slot = slot_of(target);
                if (deep) {
                    auto *out = reinterpret_cast<quint16 *>(line) + slot;
                    for (int x = 0; x < width; ++x)
                        out[4 * x] = quint16((source[2 * x] << 8) | source[2 * x + 1]);
                } else {
                    uchar *out = line + slot;
                    for (int x = 0; x < width; ++x)
                        out[4 * x] = source[x];
                }
            }
        }
    }

    if (alpha) {
        // Unblend from white: stored = a·c + (1 − a)·white.
        for (int y = 0; y < height; ++y) {
            if (deep) {
                auto *p = reinterpret_cast<quint16 *>(image.scanLine(y));
                for (int x = 0; x < width; ++x, p += 4) {
                    const quint32 a = p[3];
                    if (a == 0 || a == 65535)
                        continue;
                    for (int k = 0; k < 3; ++k) {
                        const qint64 v = (qint64(p[k]) - (65535 - qint64(a))) * 65535 / a;
                        p[k] = quint16(std::clamp<qint64>(v, 0, 65535));
                    }
                }
            } else {
                auto *p = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    const int a = qAlpha(p[x]);
                    if (a == 0 || a == 255)
                        continue;
                    const auto unblend = [a](int v) { return std::clamp((v - (255 - a)) * 255 / a, 0, 255); };
                    p[x] = qRgba(unblend(qRed(p[x])), unblend(qGreen(p[x])), unblend(qBlue(p[x])), a);
                }
            }
        }
    }
    return image;
}

} // namespace

QImage psd_read_composite(const uchar *data, qint64 size, qint64 max_bytes, PsdStatus *status)
{
    MemorySource source(data, size);
    return read_composite(source, max_bytes, status);
}

QImage psd_read_composite(QIODevice &device, qint64 max_bytes, PsdStatus *status)
{
    DeviceSource source(device);
    return read_composite(source, max_bytes, status);
}
