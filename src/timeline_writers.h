#pragma once

// The timeline formats the hand-offs write, by file suffix: one entry per format, with its writer (the
// export modules' documents of a board) or none for a format this version names but cannot write yet.
// A new format plugs in here; the command line's --timeline and its help take it from the table.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <functional>

struct ExportBoard;

// A timeline writer: the documents for `target` as (file, bytes), or none when it failed.
using TimelineWrite = std::function<QList<QPair<QString, QByteArray>>(const ExportBoard &board, const QString &target,
                                                                     const QSize &frame_size, int *missing_sounds)>;
struct TimelineWriter
{
    QString suffix;  // ".mlt"
    QString name;    // "MLT XML"
    TimelineWrite write;  // empty: not available in this version
};
// The timeline formats by suffix: those that write, and those that are coming.
const QList<TimelineWriter> &timeline_writers();
const TimelineWriter *timeline_writer_for(const QString &path);
