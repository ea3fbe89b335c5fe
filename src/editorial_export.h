#pragma once

// What the sequence gives the timelines for editors (FCP 7 XML, FCPXML, OpenTimelineIO); the timeline
// export (timeline_export.h) writes them.

#include <QSize>
#include <QString>
#include <QStringList>

#include "editorial_timeline.h"

class Tolvane;
struct ExportBoard;

// The timeline of `paths` (in order) for a file at `target`: each panel's clip with its text, colour
// and media, the sound tracks whose files are there (those that do not sound, muted), and the markers
// (shot starts, the sequence's own markers; with `panel_markers` each noted panel too).
EditorialTimeline editorial_timeline_of(const ExportBoard &board, const QStringList &paths, const QSize &frame_size,
                                        bool panel_markers, const QString &target);
EditorialTimeline editorial_timeline_of(const Tolvane &window, const QStringList &paths, const QSize &frame_size,
                                        bool panel_markers, const QString &target);
