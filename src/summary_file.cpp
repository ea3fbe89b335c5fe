#include "summary_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QStringView>
#include <algorithm>

#include "durations.h"
#include "export_naming.h"

namespace {

const QString FILE_TAG = QStringLiteral("FILE:");
const QString COLOR_TAG = QStringLiteral("COLOR:");
const QString NOTE_TAG = QStringLiteral("NOTE:");
const QString DURATION_TAG = QStringLiteral("DURATION:");
const QString SCENE_TAG = QStringLiteral("SCENE:");
const QString SHOT_TAG = QStringLiteral("SHOT:");
const QString TEXT_TAG = QStringLiteral("TEXT:");

// A value on one line that no reader takes for a tag, a separator or another entry: written as it is
// when it holds no colon, quote, backslash, equals sign or control character and no white space at its
// ends; otherwise as a quoted string with those characters escaped ("\u003a" for a colon).
QString line_value(const QString &value)
{
    bool plain = !value.isEmpty() && !value.front().isSpace() && !value.back().isSpace();
    for (const QChar c : value) {
        if (c == u':' || c == u'"' || c == u'\\' || c == u'=' || c.category() == QChar::Other_Control
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            plain = false;
    }
    if (plain)
        return value;
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u':' || c == u'=' || c.category() == QChar::Other_Control || c == QChar::LineSeparator
                 || c == QChar::ParagraphSeparator)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out + u'"';
}

// The value line_value wrote, from `text` on; `*used` is how many characters it took. Plain values end
// at the line's end (or, with `stop_at_equals`, at " = "), trimmed.
QString read_value(QStringView text, bool stop_at_equals, qsizetype *used)
{
    if (!text.startsWith(u'"')) {
        qsizetype end = stop_at_equals ? text.indexOf(u" = ") : -1;
        if (end < 0)
            end = text.size();
        *used = end;
        return text.left(end).trimmed().toString();
    }
    QString out;
    qsizetype i = 1;
    while (i < text.size() && text[i] != u'"') {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar e = text[i + 1];
            if (e == u'n') {
                out += u'\n';
                i += 2;
            } else if (e == u't') {
                out += u'\t';
                i += 2;
            } else if (e == u'u' && i + 5 < text.size()) {
                bool ok = false;
                const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
                out += ok ? QChar(code) : QChar(u'?');
                i += 6;
            } else {
                out += e;
                i += 2;
            }
        } else {
            out += c;
            ++i;
        }
    }
    *used = std::min(i + 1, text.size());
    return out;
}

// The lines of an entry's head (above its note) that start with `tag`, their rest without the tag.
QList<QStringView> tagged_lines(QStringView body, const QString &tag)
{
    QList<QStringView> lines;
    const qsizetype note = body.indexOf(NOTE_TAG);
    const QStringView head = note < 0 ? body : body.left(note);
    qsizetype start = 0;
    while (start < head.size()) {
        qsizetype end = head.indexOf(u'\n', start);
        if (end < 0)
            end = head.size();
        const QStringView line = head.mid(start, end - start);
        if (line.startsWith(tag))
            lines.append(line.mid(tag.size()).trimmed());
        start = end + 1;
    }
    return lines;
}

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
           || (entry.duration_ms > 0 && entry.duration_ms != DEFAULT_DURATION_MS) || !entry.scene.isEmpty()
           || !entry.shot.isEmpty() || !entry.text.isEmpty();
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
        if (!e.scene.isEmpty())
            text += SCENE_TAG + u' ' + line_value(e.scene) + u'\n';
        if (!e.shot.isEmpty())
            text += SHOT_TAG + u' ' + line_value(e.shot) + u'\n';
        for (const auto &[field, value] : e.text) {
            if (!field.isEmpty() && !value.isEmpty())
                text += TEXT_TAG + u' ' + line_value(field) + QStringLiteral(" = ") + line_value(value) + u'\n';
        }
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
    QSet<QString> listed;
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
        if (!listed.contains(name)) {
            listed.insert(name);
            data.order.append(name);
        }
        qsizetype used = 0;
        for (const QStringView line : tagged_lines(body, SCENE_TAG)) {
            const QString scene = read_value(line, false, &used);
            if (!scene.isEmpty())
                data.scenes.insert(name, scene);
        }
        for (const QStringView line : tagged_lines(body, SHOT_TAG)) {
            const QString shot = read_value(line, false, &used);
            if (!shot.isEmpty())
                data.shots.insert(name, shot);
        }
        QList<QPair<QString, QString>> texts;
        for (const QStringView line : tagged_lines(body, TEXT_TAG)) {
            const QString field = read_value(line, true, &used);
            const QStringView rest = line.mid(used).trimmed();
            if (field.isEmpty() || !rest.startsWith(u'='))
                continue;
            const QString value = read_value(rest.mid(1).trimmed(), false, &used);
            if (!value.isEmpty())
                texts.append({field, value});
        }
        if (!texts.isEmpty())
            data.texts.insert(name, texts);
        at = next;
    }
    return data;
}

bool read_summary_file(const QString &path, SummaryData *data, QString *error)
{
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    QString text;
    if (!decode_utf8_strict(bytes, &text, error))
        return false;
    *data = parse_summary_text(normalize_line_ends(std::move(text)));
    return true;
}

QStringList in_summary_order(const QStringList &paths, const SummaryData &data, const QString &folder)
{
    QHash<QString, int> place;
    place.reserve(data.order.size());
    for (int i = 0; i < data.order.size(); ++i)
        place.insert(data.order.at(i), i);
    const QString clean_folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QList<QPair<int, QString>> placed;
    placed.reserve(paths.size());
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const auto at = place.constFind(info.fileName());
        if (at == place.cend() || QDir::cleanPath(info.absolutePath()) != clean_folder)
            return paths;
        placed.append({*at, path});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const QPair<int, QString> &a, const QPair<int, QString> &b) { return a.first < b.first; });
    QStringList ordered;
    ordered.reserve(placed.size());
    for (const auto &entry : std::as_const(placed))
        ordered.append(entry.second);
    return ordered;
}
