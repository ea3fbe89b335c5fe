#pragma once

// Duplicate panel: a further use of the same picture placed right after it (a return to the wide shot).
// The new card's path is a use address (picture_address.h, "wide.png/#use=2"), so everything the window
// keeps per path (note, colour tag, duration, panel text, shot) is its own, starting as a copy of the
// original's; the file is read, watched and relinked as the original's. One undo step.

#include <QString>

class QMenu;
class QUndoCommand;
class Tolvane;

// The address of the next use of the picture at `path` that no card, stash image or kept panel record has.
QString next_use_address(const Tolvane &w, const QString &path);
// The step that puts the use `path` of the picture at `from` into the grid at `index`, its record a copy
// of the original's (a child of `parent` when given).
QUndoCommand *duplicate_use_command(Tolvane &w, const QString &from, const QString &path, int index,
                                    QUndoCommand *parent = nullptr);
// Puts a further use of each selected card right after it; returns how many it made (0: nothing selected).
int duplicate_selected(Tolvane &w);
// The entry "❐ Duplicate panel" in the card menu and, after a separator, at the end of the sequence menu.
void install_duplicate_panel(Tolvane &w);
