#include "summary_file.h"

#include <QStringDecoder>
#include <QStringView>

#include "durations.h"
#include "export_naming.h"

namespace {

const QString FILE_TAG = QStringLiteral("FILE:");
const QString COLOR_TAG = QStringLiteral("COLOR:");
const QString NOTE_TAG = QStringLiteral("NOTE:");
const QString DURATION_TAG = QStringLiteral("DURATION:");

bool is_hex_digit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The first "COLOR:" followed by optional white space, "#" and six hex digits; digits after the sixth
// are ignored.
QString find_color(QStringView body)
{
    for (qsizetype at = body.indexOf(COLOR_TAG); at >= 0; at = body.indexOf(COLOR_TAG, at + COLOR_TAG.size())) {
        qsizetype p = at + COLOR_TAG.size();
        while (p < body.size() && body[p].isSpace())
            ++p;
        if (p + 7 > body.size() || body[p] != u'#')
            continue;
        bool ok = true;
        for (qsizetype k = 1; k <= 6 && ok; ++k)
            ok = is_hex_digit(body[p + k]);
        if (ok)
            return body.mid(p, 7).toString();
    }
    return {};
}

// The text after the first "NOTE:" up to the first line that begins with "-" (the entry's separator
// or a hand-written bullet), trimmed. The search for that line starts right after the tag, so an empty
// "NOTE:" line directly above the separator gives no note instead of the separator itself.
QString find_note(QStringView body)
{
    const qsizetype at = body.indexOf(NOTE_TAG);
    if (at < 0)
        return {};
    const qsizetype start = at + NOTE_TAG.size();
    qsizetype end = body.indexOf(u"\n-", start);
    if (end < 0)
        end = body.size();
    return body.mid(start, end - start).trimmed().toString();
}

// The duration of an entry: a "DURATION:" line in seconds above the note (text inside a note is never
// taken for one). No value for a missing or unreadable line.
std::optional<int> find_duration(QStringView body)
{
    const qsizetype note = body.indexOf(NOTE_TAG);
    const QStringView head = note < 0 ? body : body.left(note);
    const qsizetype at = head.indexOf(DURATION_TAG);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + DURATION_TAG.size();
    qsizetype end = head.indexOf(u'\n', start);
    if (end < 0)
        end = head.size();
    return parse_duration(head.mid(start, end - start).toString(), DEFAULT_FRAME_RATE, DurationUnit::Seconds);
}

} // namespace

bool writes_summary_entry(const SummaryEntry &entry)
{
    return !entry.note.isEmpty() || !entry.color.isEmpty()
           || (entry.duration_ms > 0 && entry.duration_ms != DEFAULT_DURATION_MS);
}

QString summary_file_name(const QString &prefix)
{
    return prefixed_name(prefix, QStringLiteral("tolvane_data.txt"));
}

QByteArray native_line_end()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

QByteArray summary_file_bytes(const QList<SummaryEntry> &entries)
{
    // Built as one text and encoded once: far fewer allocations than encoding piece by piece.
    static const QString header = SUMMARY_MARKER + u'\n' + QString(35, u'=') + QStringLiteral("\n\n");
    static const QString separator = QString(20, u'-') + u'\n';
    qsizetype size = header.size();
    for (const SummaryEntry &e : entries)
        size += 40 + e.file_name.size() + e.note.size() + e.color.size();
    QString text;
    text.reserve(size);
    text += header;
    for (const SummaryEntry &e : entries) {
        text += QLatin1String("FILE: ") + e.file_name + u'\n';
        if (!e.color.isEmpty())
            text += QLatin1String("COLOR: ") + e.color + u'\n';
        if (e.duration_ms > 0 && e.duration_ms != DEFAULT_DURATION_MS)
            text += QLatin1String("DURATION: ") + format_seconds(e.duration_ms) + u'\n';
        if (!e.note.isEmpty())
            text += QLatin1String("NOTE: ") + e.note + u'\n';
        text += separator;
    }
    QByteArray out = text.toUtf8();
    const QByteArray nl = native_line_end();
    if (nl != "\n")
        out.replace('\n', nl);
    return out;
}

bool decode_utf8_strict(const QByteArray &bytes, QString *text, QString *error)
{
    // Stateless: a sequence cut off at the end is an error, not a pending state.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("the file is not valid UTF-8 text");
        return false;
    }
    if (text)
        *text = std::move(decoded);
    return true;
}

QString normalize_line_ends(QString text)
{
    if (!text.contains(u'\r'))
        return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

bool is_summary_text(const QString &text)
{
    return text.startsWith(SUMMARY_MARKER, Qt::CaseSensitive);
}

bool is_summary_bytes(const QByteArray &bytes)
{
    // The marker is ASCII and a byte-order mark is kept as a character, so strict text that begins with
    // the marker has bytes that begin with it: most text files fail here without being decoded.
    if (!bytes.startsWith(SUMMARY_MARKER.toLatin1()))
        return false;
    QString text;
    return decode_utf8_strict(bytes, &text, nullptr) && is_summary_text(text);
}

SummaryData parse_summary_text(const QString &text)
{
    SummaryData data;
    if (!is_summary_text(text))
        return data;
    const QStringView all(text);
    const qsizetype n = all.size();
    qsizetype at = all.indexOf(FILE_TAG);
    while (at >= 0) {
        qsizetype p = at + FILE_TAG.size();
        while (p < n && all[p].isSpace())
            ++p;
        const qsizetype lf = all.indexOf(u'\n', p);
        if (lf < 0)
            break;  // a FILE line without a line break yields no entry
        const QString name = all.mid(p, lf - p).trimmed().toString();
        const qsizetype next = all.indexOf(FILE_TAG, lf + 1);
        const QStringView body = all.mid(lf + 1, (next < 0 ? n : next) - (lf + 1));
        const QString note = find_note(body);
        if (!note.isEmpty())
            data.notes.insert(name, note);
        const QString color = find_color(body);
        if (!color.isEmpty())
            data.colors.insert(name, color);
        if (const std::optional<int> duration = find_duration(body))
            data.durations.insert(name, *duration);
        at = next;
    }
    return data;
}
