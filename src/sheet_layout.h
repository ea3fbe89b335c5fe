#pragma once

// Layout arithmetic of sheet pages: texts, row heights, page sizes and cell positions. Pure functions;
// the caller measures the texts and hands the heights in.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

// Caption of a card: "{number}. {name}", "{number}." or "{name}" after the two switches; empty with neither.
QString sheet_caption(bool show_index, bool show_lbl, int number, const QString &file_name);

// A note as a sheet shows it: trimmed, then cut to its first `char_limit` characters (whole code points).
QString sheet_note(const QString &note, int char_limit);

// The picture box of a sheet's cells: a thumb_sz square for square cards; for shaped cards the cards'
// aspect with its long side thumb_sz. A plain size converts to the square box.
struct SheetBox
{
    int w = 0;
    int h = 0;
    SheetBox(int side) : w(side), h(side) {}
    SheetBox(int width, int height) : w(width), h(height) {}
    QSize size() const { return QSize(w, h); }
};

// The box for the cards' picture aspect (card_shape_aspect; 0 for square cards).
SheetBox sheet_box(int thumb_sz, double aspect);

struct GridSheetLayout
{
    QSize page;
    QVector<int> row_top;     // y of each row's cells
    QVector<int> row_height;  // thumbnail + caption band + note height + pad
};

// Rows of `cols` cells; caption_heights and note_heights hold one measured height per card (0 for none).
GridSheetLayout grid_sheet_layout(int cols, SheetBox thumb, int pad, const QVector<int> &caption_heights,
                                  const QVector<int> &note_heights);

// Top-left corner of card k's cell.
QPoint grid_cell_origin(const GridSheetLayout &layout, int k, int cols, SheetBox thumb, int pad);

// Card k's cell: its column's width, from its row's top down to the next row's top (the row's gap
// below included). Nothing of card k is painted outside it.
QRect grid_cell_rect(const GridSheetLayout &layout, int k, int cols, SheetBox thumb, int pad);

struct ListSheetRow
{
    int top = 0;
    int caption = 0;  // f: 25 with a caption, else 0
    int gap = 0;      // g: 12 between caption and note, else 0
    int note = 0;     // n: measured note height
    int height = 0;   // max(picture height, f + g + n)
};

struct ListSheetLayout
{
    QSize page;
    QVector<ListSheetRow> rows;
};

// Width of the text column of a list page.
constexpr int LIST_TEXT_WIDTH = 600;

ListSheetLayout list_sheet_layout(SheetBox thumb, int pad, bool show_caption, const QVector<int> &note_heights);

// Row k's cell: the page's width, from the row's top down to the next row's top.
QRect list_row_rect(const ListSheetLayout &layout, int k, int pad);

// The colour tag of a row: a bar 4 pixels wide in the middle of the gap between the picture's square
// and the text column, as tall as the row.
QRect list_tag_rect(const ListSheetRow &row, SheetBox thumb, int pad);

// The status text of a sheet export of `images` images in `pages` pages, of which `failed` could not
// be written, with `unreadable` images shown as placeholders: "Exported {images} images in {pages}
// sheet(s)" when every page was written, "Wrote {written} of {pages} sheet(s) — {failed} could not be
// written" when some were not, either followed by ", {unreadable} unreadable" (after " — " when it is
// the only remark).
QString sheet_export_message(int images, int pages, int failed, int unreadable);
