#pragma once

// The window's side of "Open in…": the card menu's entries and the E key.

#include <QString>

class QMenu;
class Tolvane;

// Opens `path` in the program chosen for its type, or with the desktop's default; a missing program is
// said in a warning box.
void open_in_chosen_program(Tolvane &window, const QString &path);
// Asks for the program for the type of `path` (a name on PATH or a full path; empty: desktop default).
void choose_open_program(Tolvane &window, const QString &path);
// The card menu's entries for `path`.
void add_open_with_entries(Tolvane &window, QMenu *menu, const QString &path);
