#include "timeline_writers.h"

#include <QFileInfo>

#include "board_exports.h"
#include "timeline_files.h"

namespace {

QList<QPair<QString, QByteArray>> write_mlt(const ExportBoard &board, const QString &target, const QSize &size, int *missing)
{
    const QList<QByteArray> docs = board_timeline_documents(board, QStringLiteral("mlt"), target, size, missing);
    return docs.isEmpty() ? QList<QPair<QString, QByteArray>>{} : QList<QPair<QString, QByteArray>>{{target, docs.first()}};
}

QList<QPair<QString, QByteArray>> write_edl(const ExportBoard &board, const QString &target, const QSize &size, int *missing)
{
    const QList<QByteArray> docs = board_timeline_documents(board, QStringLiteral("edl"), target, size, missing);
    QList<QPair<QString, QByteArray>> files;
    for (int k = 0; k < docs.size(); ++k)
        files << qMakePair(edl_part_path(target, k + 1), docs[k]);
    return files;
}

} // namespace

const QList<TimelineWriter> &timeline_writers()
{
    static const QList<TimelineWriter> writers = {
        {QStringLiteral(".mlt"), QStringLiteral("MLT XML"), write_mlt},
        {QStringLiteral(".edl"), QStringLiteral("CMX 3600 EDL"), write_edl},
        {QStringLiteral(".xml"), QStringLiteral("FCP 7 XML"), {}},
        {QStringLiteral(".fcpxml"), QStringLiteral("FCPXML"), {}},
        {QStringLiteral(".otio"), QStringLiteral("OpenTimelineIO"), {}},
    };
    return writers;
}

const TimelineWriter *timeline_writer_for(const QString &path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    for (const TimelineWriter &writer : timeline_writers())
        if (name.endsWith(writer.suffix) && name.size() > writer.suffix.size())
            return &writer;
    return nullptr;
}
