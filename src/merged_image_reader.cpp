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

// The merged PNG, or its first `head` bytes when head > 0.
QByteArray merged_bytes(const QString &path, qint64 head = 0)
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
            bytes.resize(qsizetype(head > 0 ? std::min<qint64>(head, qint64(stat.size)) : qint64(stat.size)));
            qint64 got = 0;
            while (got < bytes.size()) {
                const zip_int64_t n = zip_fread(entry, bytes.data() + got, zip_uint64_t(bytes.size() - got));
                if (n <= 0)
                    break;
                got += n;
            }
            if (got != bytes.size())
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
    QByteArray bytes = merged_bytes(path);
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
    const QByteArray head = merged_bytes(path, 24);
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
