#pragma once

// The file manager's icon of a sequence file: its first panels on a dark card, drawn by the
// thumbnailer program (tolvane-thumbnailer) that the desktop's thumbnail service runs.

#include <QImage>
#include <QString>
#include <QStringList>

// Panels a board's icon shows at most (two rows of two).
constexpr int BOARD_THUMBNAIL_PANELS = 4;

// The icon of a board whose grid begins with `pictures`: size × size pixels, transparent around a dark
// card holding the first BOARD_THUMBNAIL_PANELS pictures in reading order (one picture fills the card;
// two or more go in two columns). A picture that does not decode is a grey cell.
QImage board_thumbnail(const QStringList &pictures, int size);

// Reads the board file and writes its icon as a PNG file at `target` (atomically). False with the reason
// in *error for a board that cannot be read or an icon that cannot be written.
bool write_board_thumbnail(const QString &board_file, const QString &target, int size, QString *error);
