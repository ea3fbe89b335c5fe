#pragma once

// The window's side of the timelines for editors (FCP 7 XML, FCPXML, OpenTimelineIO): what the
// sequence gives them, and writing one from the animatic export.

#include <QSize>
#include <QString>
#include <QStringList>

#include "editorial_timeline.h"

class Tolvane;
struct ExportBoard;

// The formats beyond MLT and EDL, as the animatic export dialog numbers them.
enum class EditorialFormat { Xmeml, Fcpxml, Otio };

// The timeline of `paths` (in order) for a file at `target`: each panel's clip with its text, colour
// and media, the sound tracks whose files are there (those that do not sound, muted), and the markers
// (shot starts, the sequence's own markers; with `panel_markers` each noted panel too).
EditorialTimeline editorial_timeline_of(const ExportBoard &board, const QStringList &paths, const QSize &frame_size,
                                        bool panel_markers, const QString &target);
EditorialTimeline editorial_timeline_of(const Tolvane &window, const QStringList &paths, const QSize &frame_size,
                                        bool panel_markers, const QString &target);

// Writes the timeline of the whole sequence to `target` and says so on the status line. False when it
// could not be written (the status line says why).
bool export_editorial_timeline(Tolvane &window, EditorialFormat format, const QString &target, const QSize &frame_size,
                               bool panel_markers);

// Writes `timeline` in `format` to `path`: the single entry point for other callers (a command-line
// render takes the writer of a file's suffix).
bool write_editorial_timeline(EditorialFormat format, const EditorialTimeline &timeline, const QString &path, QString *error);
