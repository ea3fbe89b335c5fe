#include "timeline_writers.h"

#include <QFileInfo>

#include "board_exports.h"
#include "editorial_export.h"
#include "timeline_fcpxml.h"
#include "timeline_otio.h"
#include "timeline_xmeml.h"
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

// The editors' timelines: the whole board, without a marker per panel (the window's choice of that is
// the export dialog's own).
template <QByteArray (*document)(const EditorialTimeline &)>
QList<QPair<QString, QByteArray>> write_editorial(const ExportBoard &board, const QString &target, const QSize &size,
                                                  int *missing)
{
    if (board.grid.isEmpty())
        return {};
    if (missing) {
        *missing = 0;
        for (const AudioTrack &track : board.audio_tracks)
            if (!QFileInfo(track.path).isFile())
                ++*missing;
    }
    return {{target, document(editorial_timeline_of(board, board.grid, size, false, target))}};
}

} // namespace

const QList<TimelineWriter> &timeline_writers()
{
    static const QList<TimelineWriter> writers = {
        {QStringLiteral(".mlt"), QStringLiteral("MLT XML"), write_mlt},
        {QStringLiteral(".edl"), QStringLiteral("CMX 3600 EDL"), write_edl},
        {QStringLiteral(".xml"), QStringLiteral("FCP 7 XML"), write_editorial<xmeml_document>},
        {QStringLiteral(".fcpxml"), QStringLiteral("FCPXML"), write_editorial<fcpxml_document>},
        {QStringLiteral(".otio"), QStringLiteral("OpenTimelineIO"), write_editorial<otio_document>},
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
