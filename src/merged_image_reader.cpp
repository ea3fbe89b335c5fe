// The merged image of Krita (.kra) and OpenRaster (.ora) files: both are zip archives that hold the
// flattened picture at full size as "mergedimage.png" (beside a small "Thumbnails/thumbnail.png" or
// "preview.png", which is never used).

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <zip.h>

#include "picture_formats.h"

namespace {

const char MERGED_NAME[] = "mergedimage.png";
// A compressed PNG larger than this inside an archive is not read.
constexpr qint64 MAX_MERGED_FILE_BYTES = 1024LL * 1024 * 1024;
// Room for what a PNG holds beside its pixels (colour profiles, text), over the pixels' own bytes.
constexpr qint64 METADATA_BYTES = 8LL * 1024 * 1024;
// The entry is inflated in steps of this many bytes.
constexpr qint64 READ_STEP = 1024 * 1024;

quint32 be32(const QByteArray &bytes, qint64 at)
{
    const auto byte = [&](qint64 i) { return quint32(uchar(bytes[qsizetype(i)])); };
    return (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
}

// The most bytes a PNG of the size its header gives can need: every row with its filter byte at 16-bit
// RGBA, a hundredth for the compression's own framing, and room for the rest.
qint64 png_bytes_bound(quint32 width, quint32 height)
{
    const qint64 pixels = qint64(height) * (1 + qint64(width) * 8);
    return pixels + pixels / 100 + METADATA_BYTES;
}

// The merged PNG read from the archive: its first `head` bytes when head > 0, else the whole PNG up to its
// end chunk. The entry is inflated a step at a time and kept only as far as it really goes, never beyond
// what a picture of the header's size needs (nor beyond `max_pixels`, which refuses the picture): a small
// header followed by hundreds of megabytes of anything is refused after a few megabytes, whatever size
// the archive declares.
QByteArray merged_bytes(const QString &path, qint64 head, qint64 max_pixels)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return QByteArray();
    QByteArray bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, MERGED_NAME, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
        && stat.size > 0 && qint64(stat.size) <= MAX_MERGED_FILE_BYTES) {
        if (zip_file_t *entry = zip_fopen(archive, MERGED_NAME, 0)) {
            qint64 limit = head > 0 ? head : MAX_MERGED_FILE_BYTES;
            bool header_seen = false;
            bool complete = false;
            qint64 chunk_at = 8;   // the next chunk, after the signature
            while (!complete) {
                const qint64 want = std::min<qint64>(head > 0 ? limit : READ_STEP, limit - bytes.size());
                if (want <= 0) {
                    if (head <= 0)
                        bytes.clear();   // more than the picture can need
                    break;
                }
                const qsizetype had = bytes.size();
                bytes.resize(had + qsizetype(want));
                const zip_int64_t n = zip_fread(entry, bytes.data() + had, zip_uint64_t(want));
                bytes.resize(had + qsizetype(std::max<zip_int64_t>(0, n)));
                if (n < 0)
                    bytes.clear();   // damaged
                if (n <= 0)
                    break;
                if (head > 0)
                    continue;
                if (!header_seen && bytes.size() >= 24) {
                    header_seen = true;
                    if (!bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.mid(12, 4) != "IHDR") {
                        bytes.clear();
                        break;
                    }
                    const quint32 width = be32(bytes, 16);
                    const quint32 height = be32(bytes, 20);
                    if (qint64(width) * height > max_pixels) {
                        bytes.clear();
                        break;
                    }
                    limit = std::min(limit, png_bytes_bound(width, height));
                }
                // Walk the chunks that have arrived; the end chunk ends the read.
                while (chunk_at + 8 <= bytes.size()) {
                    const qint64 length = be32(bytes, chunk_at);
                    if (bytes.mid(qsizetype(chunk_at + 4), 4) == "IEND") {
                        if (chunk_at + 12 + length <= bytes.size()) {
                            bytes.truncate(qsizetype(chunk_at + 12 + length));
                            complete = true;
                        }
                        break;
                    }
                    chunk_at += 12 + length;
                }
            }
            if (head > 0 && bytes.size() != std::min<qint64>(head, qint64(stat.size)))
                bytes.clear();
            zip_fclose(entry);
        }
    }
    zip_discard(archive);
    return bytes;
}

// Whether every chunk of the PNG in `bytes` lies within it, up to its end chunk. libpng allocates a
// chunk's buffer from the length the chunk claims before it reads the data, so a few hundred bytes that
// claim a 2 GB text chunk would have it ask for 2 GB; such a file is refused before libpng sees it.
bool png_chunks_fit(const QByteArray &bytes)
{
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return false;
    qint64 at = 8;
    while (at + 12 <= bytes.size()) {
        const auto byte = [&](qint64 i) { return quint32(uchar(bytes[qsizetype(i)])); };
        const qint64 length = qint64((byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3));
        if (length > bytes.size() - at - 12)
            return false;
        if (bytes.mid(qsizetype(at + 4), 4) == "IEND")
            return true;
        at += 12 + length;
    }
    return false;
}

} // namespace

QImage read_merged_image(const QString &path, qint64 max_bytes)
{
    QByteArray bytes = merged_bytes(path, 0, max_bytes / 8);
    if (bytes.isEmpty() || !png_chunks_fit(bytes))
        return QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > max_bytes / 8)
        return QImage();
    return reader.read();
}

QSize merged_image_size(const QString &path)
{
    // The PNG signature and its first chunk, IHDR, which begins with the width and the height.
    const QByteArray head = merged_bytes(path, 24, 0);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return QSize();
    const auto be32 = [&](int at) {
        return (quint32(uchar(head[at])) << 24) | (quint32(uchar(head[at + 1])) << 16)
               | (quint32(uchar(head[at + 2])) << 8) | quint32(uchar(head[at + 3]));
    };
    const quint32 width = be32(16);
    const quint32 height = be32(20);
    if (width == 0 || height == 0 || width > 1'000'000 || height > 1'000'000)
        return QSize();
    return QSize(int(width), int(height));
}
