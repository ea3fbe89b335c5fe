// libFuzzer target for the summary reader: bytes → strict UTF-8 → line ends → entries. Aborts when a
// result breaks the reader's promises (tags are "#" and six hex digits; names are trimmed and not empty).
// Built and run by bench/fuzz_summary.sh.

#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "summary_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text;
    QString error;
    if (!decode_utf8_strict(bytes, &text, &error))
        return 0;
    text = normalize_line_ends(text);
    if (text.contains(u'\r'))
        std::abort();
    const SummaryData parsed = parse_summary_text(text);
    static const QRegularExpression tag(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    for (auto it = parsed.colors.cbegin(); it != parsed.colors.cend(); ++it) {
        if (!tag.match(it.value()).hasMatch() || it.key().isEmpty() || it.key() != it.key().trimmed())
            std::abort();
    }
    for (auto it = parsed.notes.cbegin(); it != parsed.notes.cend(); ++it) {
        if (it.value().isEmpty() || it.value() != it.value().trimmed() || it.key().isEmpty())
            std::abort();
    }
    if (!parsed.notes.isEmpty() && !is_summary_text(text))
        std::abort();
    return 0;
}
