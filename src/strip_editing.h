#pragma once

// The window's side of cutting in the timeline strip: "Split here" (the razor), the markers (added at the
// playhead with a name and a note, moved, renamed and removed as undo steps, listed in the markers panel)
// and the sequence menu's entries for them and for playback in the strip.

#include <QList>
#include <QString>

#include "timeline_markers.h"

class QWidget;
class Tolvane;

// The sequence's markers as the window holds them (in the sequence file's top-level fields).
QList<TimelineMarker> window_markers(const Tolvane &w);
// One undo step that gives the sequence `after` as its markers.
void push_markers(Tolvane &w, const QString &text, const QList<TimelineMarker> &after);

// "Split here": the image under `playhead_frame` becomes two panels of the same picture (the second a
// further use), the first ending at the playhead; the running time stays. One undo step. False (with a
// message) when the playhead stands on an image's first frame or off the sequence.
bool split_here(Tolvane &w, qint64 playhead_frame);

// A marker on `frame`: with `ask`, the marker dialog asks for its name and note first (Escape keeps it
// unnamed). One undo step.
void add_marker(Tolvane &w, qint64 frame, bool ask);
void rename_marker(Tolvane &w, int index);
void remove_marker(Tolvane &w, int index);
void move_marker(Tolvane &w, int index, qint64 frame);

// The name-and-note dialog; false when cancelled.
bool edit_marker_dialog(QWidget *parent, const QString &title, TimelineMarker *marker);

// The markers panel: every marker with its timecode; a click moves the playhead there.
void show_markers_panel(Tolvane &w);
// Lists the markers again in an open panel (after any change).
void refresh_markers_panel(Tolvane &w);

// The entries at the end of the sequence menu (after a separator).
void install_strip_editing(Tolvane &w);
