// libFuzzer target for the sequence file reader: bytes → JSON checks → path resolution → writer → reader.
// Aborts when a result breaks the reader's promises: every path absolute and an image's, no list naming an
// image twice, and a written file reading back to the same arrangement and kept fields.
// Built and run by bench/fuzz_sequence.sh.

#include <QDir>
#include <QJsonDocument>
#include <QSet>
#include <cstdint>
#include <cstdlib>

#include "constants.h"
#include "sequence_file.h"

namespace {

const QString FOLDER = QStringLiteral("/fuzz/board");

bool nothing_exists(const QString &)
{
    return false;
}

void check_list(const QList<SequenceItem> &items)
{
    QSet<QString> seen;
    for (const SequenceItem &item : items) {
        if (!QDir::isAbsolutePath(item.path) || !is_image_path(item.path) || seen.contains(item.path))
            std::abort();
        seen.insert(item.path);
        if (item.color && item.color->size() != 7)
            std::abort();
    }
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool same_items(const QList<SequenceItem> &a, const QList<SequenceItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].note != b[i].note || a[i].color != b[i].color
            || compact(a[i].extra) != compact(b[i].extra))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Sequence first;
    QString error;
    if (!parse_sequence(bytes, &first, &error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    if (!resolve_sequence_paths(&first, FOLDER, nothing_exists, &error))
        return 0;
    check_list(first.grid);
    check_list(first.stash);

    const QByteArray written = sequence_file_bytes(first, FOLDER);
    Sequence second;
    if (!parse_sequence(written, &second, &error) || !resolve_sequence_paths(&second, FOLDER, nothing_exists, &error))
        std::abort();
    if (!same_items(first.grid, second.grid) || !same_items(first.stash, second.stash)
        || compact(first.extra) != compact(second.extra))
        std::abort();
    return 0;
}
