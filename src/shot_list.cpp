#include "shot_list.h"

#include <QStringList>

#include "export_naming.h"

namespace {

bool starts_like_formula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r';
}

} // namespace

QString csv_field(const QString &field)
{
    const QString text = starts_like_formula(field) ? u'\'' + field : field;
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\r') || text.contains(u'\n');
    if (!quote)
        return text;
    QString escaped = text;
    escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QByteArray shot_list_csv(const QList<ShotListRow> &rows)
{
    QString text = QStringLiteral("Number,File,Source,Colour,Note\r\n");
    for (const ShotListRow &row : rows) {
        const QStringList fields = {QString::number(row.number), csv_field(row.file_name), csv_field(row.source_path),
                                    csv_field(row.color), csv_field(row.note)};
        text += fields.join(u',') + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString shot_list_file_name(const QString &prefix)
{
    return prefixed_name(prefix, QStringLiteral("shot_list.csv"));
}
