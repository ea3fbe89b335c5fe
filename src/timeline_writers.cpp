/*
 * Keeps one static table of timeline formats and finds the entry for a path by its lower-cased
 * file name, handing out pointers into that table.
 */
#include "timeline_writers.h"

#include <QFileInfo>

const QList<TimelineWriter> &timeline_writers()
{
    static const QList<TimelineWriter> writers = {
        {QStringLiteral(".mlt"), QStringLiteral("MLT XML"), TimelineKind::Mlt},
        {QStringLiteral(".edl"), QStringLiteral("CMX 3600 EDL"), TimelineKind::Edl},
        {QStringLiteral(".xml"), QStringLiteral("FCP 7 XML"), TimelineKind::Xmeml},
        {QStringLiteral(".fcpxml"), QStringLiteral("FCPXML"), TimelineKind::Fcpxml},
        {QStringLiteral(".otio"), QStringLiteral("OpenTimelineIO"), TimelineKind::Otio},
    };
    return writers;
}

const TimelineWriter *timeline_writer_for(const QString &path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    // The dot belongs to the suffix, so "cut.fcpxml" cannot match ".xml", and a bare ".edl"
    // matches nothing.
    for (const TimelineWriter &writer : timeline_writers())
        if (name.endsWith(writer.suffix) && name.size() > writer.suffix.size())
            return &writer;
    return nullptr;
}
