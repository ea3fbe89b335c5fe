#pragma once

// The timeline formats the hand-offs write, by file suffix: one entry per format, with the kind of
// timeline export it runs (timeline_export.h), or none for a format this version names but cannot write.
// A new format plugs in here; the command line's --timeline and its help take it from the table.

#include <QList>
#include <QString>
#include <optional>

#include "timeline_export.h"

struct TimelineWriter
{
    QString suffix;  // ".mlt"
    QString name;    // "MLT XML"
    std::optional<TimelineKind> kind;  // none: not available in this version
};
// The timeline formats by suffix: those that write, and any that are coming.
const QList<TimelineWriter> &timeline_writers();
const TimelineWriter *timeline_writer_for(const QString &path);
