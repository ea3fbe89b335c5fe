/*
 * Packs the paths of a card drag into bytes, unpacks them at the drop, and sorts files dropped
 * from other programs by name. make_drag_mime escapes and joins through encode_drag_paths;
 * read_drag_paths undoes it through decode_drag_paths and unescape. Both directions must agree on
 * the comma and the two escapes. No state is kept between calls.
 */
#include "drag_payload.h"

#include <QFileInfo>
#include <QMimeData>

#include "constants.h"
#include "ui_stash.h"

QByteArray encode_drag_paths(const QStringList &paths)
{
    QByteArray out;
    for (const QString &path : paths) {
        if (!out.isEmpty())
            out += ',';
        QByteArray bytes = path.toUtf8();
        // "%" first, so the "%" of "%2C" is not escaped again.
        bytes.replace("%", "%25");
        bytes.replace(",", "%2C");
        out += bytes;
    }
    return out;
}

namespace {

// Undoes exactly the two escapes of encode_drag_paths; any other "%" stays as it is.
QByteArray unescape(const QByteArray &piece)
{
    QByteArray out;
    out.reserve(piece.size());
    for (qsizetype i = 0; i < piece.size(); ++i) {
        // Needs two characters after the "%", so one near the end of the piece is copied as it
        // stands. The skip past a code keeps its result from being read again: "a,b%2C" is sent as
        // "a%2Cb%252C", and "%252C" turns back into "%2C", not into a comma.
        if (piece[i] == '%' && i + 2 < piece.size()) {
            const QByteArray code = piece.mid(i + 1, 2).toUpper();
            if (code == "25") {
                out += '%';
                i += 2;
                continue;
            }
            if (code == "2C") {
                out += ',';
                i += 2;
                continue;
            }
        }
        out += piece[i];
    }
    return out;
}

} // namespace

QStringList decode_drag_paths(const QByteArray &bytes)
{
    QStringList paths;
    for (const QByteArray &piece : bytes.split(',')) {
        if (!piece.isEmpty())
            paths.append(QString::fromUtf8(unescape(piece)));
    }
    return paths;
}

QStringList read_drag_paths(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(MIME_INTERNAL))
        return {};
    return decode_drag_paths(mime->data(MIME_INTERNAL));
}

QMimeData *make_drag_mime(const QStringList &paths, bool from_stash)
{
    auto *mime = new QMimeData;
    const QByteArray bytes = encode_drag_paths(paths);
    mime->setData(MIME_INTERNAL, bytes);
    // The plain entry is set for stash drags too, so read_drag_paths gets their paths without
    // knowing where they came from.
    if (from_stash)
        mime->setData(MIME_STASH, bytes);
    return mime;
}

DroppedFiles classify_dropped_urls(const QList<QUrl> &urls)
{
    DroppedFiles files;
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        // Only the suffix tests use the lower-case copy; the lists get the path with its own
        // letter case.
        const QString lower = path.toLower();
        const bool image = is_image_path(path);
        const bool text = lower.endsWith(QLatin1String(".txt"));
        const bool sequence = lower.endsWith(QLatin1String(".tolvane"));
        // A folder is never opened, even one whose name ends like an image or a text file.
        if ((image || text || sequence) && QFileInfo(path).isDir())
            continue;
        if (image)
            files.images.append(path);
        else if (text)
            files.texts.append(path);
        else if (sequence)
            files.sequences.append(path);
    }
    return files;
}
