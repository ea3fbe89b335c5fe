/*
 * Makes the names that exports write to disk and the warning texts shown about them. Image,
 * mapping and sheet names are built from a prefix by plain string work that does not check the
 * prefix; prefix_warning_text() tests finished names and returns the text for the first problem.
 * For overwrites, folder_entry_names() reads the folder once into a set, colliding_names() looks
 * the expected names up in it, and collision_warning_text() words the result. No state is kept
 * between calls.
 */
#include "export_naming.h"

#include <QDir>

#include "summary_file.h"

QString export_file_name(const QString &prefix, int position, int count, const QString &source_file_name)
{
    // The width comes from the count, so names sort as text in sequence order: of 12 images,
    // position 0 gives "01" and position 11 gives "12".
    const int digits = int(QString::number(count).size());
    // Without a dot there is no extension; "a.tar.gz" keeps just ".gz".
    const qsizetype dot = source_file_name.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? source_file_name.mid(dot) : QString();
    return prefix + QStringLiteral("%1").arg(position + 1, digits, 10, QLatin1Char('0')) + ext;
}

QStringList export_file_names(const QString &prefix, const QStringList &source_file_names)
{
    QStringList names;
    names.reserve(source_file_names.size());
    const int count = int(source_file_names.size());
    for (int i = 0; i < count; ++i)
        names << export_file_name(prefix, i, count, source_file_names[i]);
    return names;
}

QString prefixed_name(const QString &prefix, const QString &rest)
{
    const bool separated = prefix.endsWith(u'_') || prefix.endsWith(u'-') || prefix.endsWith(u'.');
    return separated ? prefix + rest : prefix + u'_' + rest;
}

QString mapping_file_name(const QString &prefix)
{
    return prefixed_name(prefix, QStringLiteral("name_mapping.txt"));
}

QByteArray mapping_file_bytes(const QList<QPair<QString, QString>> &pairs)
{
    const QByteArray nl = native_line_end();
    QByteArray out = "FILENAME MAPPING (EXPORT <-> ORIGINAL)" + nl + QByteArray(40, '=') + nl + nl;
    for (const auto &pair : pairs)
        out += pair.first.toUtf8() + " -> " + pair.second.toUtf8() + nl;
    return out;
}

int sheet_page_count(int images, int per_page)
{
    // Also keeps the division below from dividing by zero.
    if (images <= 0 || per_page <= 0)
        return 0;
    // Integer round-up: 41 images at 20 a page give 60 / 20 = 3, and 40 give 59 / 20 = 2.
    return (images + per_page - 1) / per_page;
}

QString sheet_page_name(const QString &prefix, const QString &mode, int page)
{
    return prefixed_name(prefix, mode) + u'_' + QStringLiteral("%1").arg(page, 2, 10, QLatin1Char('0'))
           + QStringLiteral(".png");
}

QSet<QString> folder_entry_names(const QString &folder)
{
    const QDir dir(folder);
    // QDir takes an empty path as the working directory, whose entries would then count as
    // collisions.
    if (folder.isEmpty() || !dir.exists())
        return {};
    // Hidden and system entries are listed too, because they occupy a name as well.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    return QSet<QString>(names.begin(), names.end());
}

QStringList colliding_names(const QStringList &expected, const QSet<QString> &entries)
{
    QStringList hits;
    for (const QString &name : expected)
        if (entries.contains(name))
            hits << name;
    return hits;
}

namespace {

// At most five names joined by ", ", then " … (+{rest} more)" for the others.
QString five_names(const QStringList &names)
{
    QString text = names.mid(0, 5).join(QStringLiteral(", "));
    if (names.size() > 5)
        text += QStringLiteral(" … (+%1 more)").arg(names.size() - 5);
    return text;
}

} // namespace

QString collision_warning_text(const QStringList &collisions)
{
    // The names go in last, so a "%1" inside a file name is not taken for a placeholder.
    return QStringLiteral("⚠  %1 file(s) will be overwritten: %2").arg(collisions.size()).arg(five_names(collisions));
}

QString sequence_overwrite_text(const QStringList &images)
{
    return QStringLiteral("⚠  %1 of them %2 of this sequence; %3 will then show the copied picture: %4")
        .arg(images.size())
        .arg(images.size() == 1 ? QStringLiteral("is an image") : QStringLiteral("are images"))
        .arg(images.size() == 1 ? QStringLiteral("its card") : QStringLiteral("their cards"))
        .arg(five_names(images));
}

QString prefix_warning_text(const QString &prefix, const QStringList &names)
{
    const QString no_separator = QStringLiteral("⚠  The prefix cannot contain “%1”: file names are made from it.");
    // Tested before the names so that the warning can show the character; is_plain_file_name()
    // would lead to the general text.
    if (prefix.contains(u'/'))
        return no_separator.arg(QStringLiteral("/"));
#ifdef Q_OS_WIN
    for (const QString &c : {QStringLiteral("\\"), QStringLiteral(":")})
        if (prefix.contains(c))
            return no_separator.arg(c);
#endif
    for (const QString &name : names) {
        // Counted in UTF-8 bytes, where "é" takes two. This comes before is_plain_file_name(),
        // which also refuses long names but gives no reason.
        if (name.toUtf8().size() > MAX_FILE_NAME_BYTES)
            return QStringLiteral("⚠  The prefix is too long: file names would pass %1 bytes.").arg(MAX_FILE_NAME_BYTES);
        if (!is_plain_file_name(name))
            return QStringLiteral("⚠  The prefix cannot be part of a file name.");
    }
    return {};
}

QString invalid_folder_warning_text()
{
    return QStringLiteral("⚠  Please select a valid export folder to enable export.");
}

bool is_plain_file_name(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // UTF-8 never needs fewer bytes than the string has UTF-16 units, so the first test refuses a
    // very long name without converting it.
    if (name.size() > MAX_FILE_NAME_BYTES || name.toUtf8().size() > MAX_FILE_NAME_BYTES)
        return false;
    if (name.contains(u'/') || name.contains(QChar(0)))
        return false;
#ifdef Q_OS_WIN
    if (name.contains(u'\\') || name.contains(u':'))
        return false;
#endif
    return true;
}
