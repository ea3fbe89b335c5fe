#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QMimeData;

// Drag payloads exchanged between the grid and the stash, and the file lists dropped from other programs.

// Bytes of a card drag: the paths in UTF-8, joined by commas. A "%" or "," inside a path is written as
// "%25" or "%2C" so that a path holding a comma survives the split; any other path keeps its plain bytes.
QByteArray encode_drag_paths(const QStringList &paths);

// Reverse of encode_drag_paths: split at commas, drop empty pieces, then undo the two escapes.
QStringList decode_drag_paths(const QByteArray &bytes);

// The paths of the "application/x-image-paths" entry, or none when the entry is missing.
QStringList read_drag_paths(const QMimeData *mime);

// A card drag's mime data: the "application/x-image-paths" entry, and for a drag out of the stash the
// "application/x-stash-paths" entry with the same bytes. The caller owns the result (QDrag takes it).
QMimeData *make_drag_mime(const QStringList &paths, bool from_stash = false);

// The files of a "text/uri-list" drop, each list in drop order. URLs that are not local files give an
// empty path and match neither list; folders and other types are ignored.
struct DroppedFiles
{
    QStringList images;   // names ending in an image extension, any letter case
    QStringList texts;    // names ending in ".txt", any letter case
    QStringList sequences;   // names ending in ".tolvane", any letter case
};
DroppedFiles classify_dropped_urls(const QList<QUrl> &urls);
