/*
 * Builds the shot list as one text in memory and turns it into bytes at the end. Panels can carry
 * differing text fields, so a first pass over the rows collects their names; that one list then
 * drives both the header and the records, which keeps the columns aligned. File names, paths,
 * notes and other free texts go through the quoting function, while numbers and timecodes are
 * written as they are. No state is kept between calls.
 */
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
    // The apostrophe goes in before the check for quotes, so it ends up inside them: =A,B becomes
    // "'=A,B". A plain text such as -5 gets one too.
    const QString text = starts_like_formula(field) ? u'\'' + field : field;
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\r') || text.contains(u'\n');
    if (!quote)
        return text;
    QString escaped = text;
    escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QStringList shot_list_field_names(const QList<ShotListRow> &rows)
{
    // A list rather than a set, because the order of first appearance becomes the column order:
    // rows with A, B and then B, C give A, B, C.
    QStringList names;
    for (const ShotListRow &row : rows)
        for (const auto &field : row.fields)
            if (!names.contains(field.first))
                names << field.first;
    return names;
}

QByteArray shot_list_csv(const QList<ShotListRow> &rows, const TimeBase &base)
{
    const QStringList field_names = shot_list_field_names(rows);
    // The order here must match that of the fields built for each row below: fourteen fixed
    // columns, then the panel text fields.
    QStringList header{QStringLiteral("Number"),      QStringLiteral("File"),        QStringLiteral("Source"),
                       QStringLiteral("Colour"),      QStringLiteral("Note"),        QStringLiteral("Scene"),
                       QStringLiteral("Shot"),        QStringLiteral("Panel"),       QStringLiteral("Frames"),
                       QStringLiteral("Duration (s)"), QStringLiteral("Timecode In"), QStringLiteral("Timecode Out"),
                       QStringLiteral("Colour Name"), QStringLiteral("Page")};
    for (const QString &name : field_names)
        header << csv_field(name);
    QString text = header.join(u',') + QStringLiteral("\r\n");
    for (const ShotListRow &row : rows) {
        // A negative length counts as 0, so the out point then equals the in point.
        const int frames = std::max(0, row.frames);
        QStringList fields = {QString::number(row.number),
                              csv_field(row.file_name),
                              csv_field(row.source_path),
                              csv_field(row.color),
                              csv_field(row.note),
                              csv_field(row.scene),
                              csv_field(row.shot),
                              row.panel_in_shot > 0 ? QString::number(row.panel_in_shot) : QString(),
                              QString::number(frames),
                              QString::number(double(ms_for_frames(frames, base.rate)) / 1000.0, 'f', 3),
                              position_timecode(row.start_frame, base),
                              position_timecode(row.start_frame + frames, base),
                              csv_field(row.color_name),
                              row.page > 0 ? QString::number(row.page) : QString()};
        // A row without the field still gets an empty cell, or its later cells would slide under
        // the wrong headings. When a row holds a name twice, the first text wins.
        for (const QString &name : field_names) {
            QString value;
            for (const auto &field : row.fields)
                if (field.first == name) {
                    value = field.second;
                    break;
                }
            fields << csv_field(value);
        }
        text += fields.join(u',') + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString shot_list_file_name(const QString &prefix)
{
    return prefixed_name(prefix, QStringLiteral("shot_list.csv"));
}
