#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

// Arithmetic of the sequence without widgets: one-step and absolute moves of a selection, the sorts,
// click selection with its anchor, and recognising a summary file. The main window feeds these with the
// paths of its cards and applies the results through undo commands.

// Index of the card a one-step move of the selection lands beside (the card after the last selected
// one for +1, before the first for -1), or none when the selection touches that end or is empty.
// `selected` holds the selected indexes in ascending order.
std::optional<int> step_target(const QList<int> &selected, int count, int direction);

// New order after moving the cards of `src_paths` as one block next to the card at `dst_index`
// (after it for +1, before it for -1). The block keeps the cards' current relative order; an index
// outside the list puts the block at the end. A target that is itself moving leaves the order as it is.
QStringList moved_order(const QStringList &order, const QStringList &src_paths, int dst_index, int direction);

// New order with the `selected` paths gathered at the start (to_start) or the end, each part keeping
// its current relative order.
QStringList order_with_selection_at_end(const QStringList &order, const QStringList &selected, bool to_start);

// Sort key of a path for the name sorts: the lower-cased file name without its folder.
QString name_sort_key(const QString &path);

// Compares by Unicode code point (not UTF-16 unit, no locale, no numeric ordering): "img10" < "img2".
int compare_code_points(const QString &a, const QString &b);

// Natural comparison: runs of ASCII digits compare by their value (any length, leading zeros ignored),
// everything else by code point, so "shot2" < "shot10". Texts equal that way (such as "a01" and "a1")
// fall back to the plain code-point comparison, which orders "a01" before "a1".
int compare_natural(const QString &a, const QString &b);

// Modification time of a file in nanoseconds on a fixed clock, or none when it cannot be read.
std::optional<qint64> file_mtime_ns(const QString &path);

using MtimeSource = std::function<std::optional<qint64>(const QString &)>;

// New order for a sort mode ("name_asc", "name_desc", "name_natural_asc", "name_natural_desc", "date_asc",
// "date_desc", "reverse"), or none for
// an unknown mode. All sorts are stable. A file whose time cannot be read counts as the oldest, so it
// leads "date_asc", trails "date_desc", and such files keep their relative order.
std::optional<QStringList> sorted_order(const QStringList &order, const QString &mode,
                                        const MtimeSource &mtime = file_mtime_ns);

// Undo text of a sort mode, empty for an unknown mode.
QString sort_undo_text(const QString &mode);

// Click selection. Shift with an anchor selects the range from the anchor to `index` (adding to the
// selection with Ctrl too, replacing it without); Ctrl alone flips the clicked card; otherwise only the
// clicked card is selected. The anchor always moves to `index`.
void apply_click(QList<bool> &selected, std::optional<int> &anchor, int index, bool shift, bool ctrl);

// How many cards can show in a viewport of this size with the 200-pixel band around it, counted
// generously (the smallest card, S + 16 by S + 10, with the grid's 10-pixel margins). An add keeps the
// loads of this many of its new cards and leaves the rest to the visible-card pass.
int first_screen_capacity(int viewport_width, int viewport_height, int icon_size, int spacing);

// The summary file test (is_summary_bytes) on a file. A file that is not a regular file or cannot be read
// counts as no summary.
bool is_summary_file(const QString &path);

// The first entry of a folder whose lower-cased name ends with ".txt", in the order the directory
// listing returns them (not sorted), or an empty string.
QString first_text_file_in(const QString &folder);
