/*
 * Turns measured text heights and a picture box into page geometry for painting. The box comes
 * first, because cells, rows and the tag position derive from it. A layout function then stacks
 * rows downwards from `pad`, and the rectangle functions look positions up in that layout by card
 * index. They need the same box, pad and column count the layout was built with, since it records
 * only rows and the page size.
 */
#include "sheet_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A page size, or an invalid one when a side does not fit an int: such a page cannot be painted.
QSize page_size(qint64 width, qint64 height)
{
    // Sums arrive in 64 bits, so an oversized page is still recognised here instead of having
    // wrapped to a plausible int.
    constexpr qint64 max = std::numeric_limits<int>::max();
    if (width <= 0 || height <= 0 || width > max || height > max)
        return QSize();
    return QSize(int(width), int(height));
}

} // namespace

SheetBox sheet_box(int thumb_sz, double aspect)
{
    if (aspect <= 0)
        return SheetBox(thumb_sz);
    // `aspect` is width over height: 200 at 1.6 gives 200 x 125, and 200 at 0.5 gives 100 x 200.
    // The minimum of 1 keeps an extreme aspect from rounding a side to zero.
    if (aspect >= 1)
        return SheetBox(thumb_sz, std::max(1, int(std::lround(thumb_sz / aspect))));
    return SheetBox(std::max(1, int(std::lround(thumb_sz * aspect))), thumb_sz);
}

QString sheet_caption(bool show_index, bool show_lbl, int number, const QString &file_name)
{
    const QString index = QString::number(number) + u'.';
    if (show_index && show_lbl)
        return index + u' ' + file_name;
    if (show_index)
        return index;
    if (show_lbl)
        return file_name;
    return {};
}

QString sheet_note(const QString &note, int char_limit)
{
    const QString trimmed = note.trimmed();
    if (char_limit < 0)
        return trimmed;
    qsizetype units = 0;
    // QString counts UTF-16 units, so a surrogate pair advances by two and is not split. A limit
    // of 2 on a letter followed by an emoji stored as a pair keeps three units.
    for (int points = 0; units < trimmed.size() && points < char_limit; ++points)
        units += (trimmed[units].isHighSurrogate() && units + 1 < trimmed.size()
                  && trimmed[units + 1].isLowSurrogate()) ? 2 : 1;
    return trimmed.left(units);
}

GridSheetLayout grid_sheet_layout(int cols, SheetBox thumb, int pad, const QVector<int> &caption_heights,
                                  const QVector<int> &note_heights)
{
    cols = std::max(1, cols);
    const int count = int(caption_heights.size());
    // Rounds up for a part-filled last row: 10 cards in 4 columns make (10 + 3) / 4 = 3 rows.
    const int rows = (count + cols - 1) / cols;
    GridSheetLayout layout;
    qint64 y = pad;
    for (int r = 0; r < rows; ++r) {
        int caption = 0;
        int note = 0;
        // The tallest caption and the tallest note set the row's height, even when they belong to
        // different cards.
        for (int k = r * cols; k < std::min(count, (r + 1) * cols); ++k) {
            caption = std::max(caption, caption_heights[k]);
            note = std::max(note, k < note_heights.size() ? note_heights[k] : 0);
        }
        const int band = caption > 0 ? caption + 6 : 0;
        const int height = thumb.h + band + note + pad;
        // Only the stored top is clamped; `y` keeps the true sum, so page_size can still reject
        // the page.
        layout.row_top << int(std::min<qint64>(y, std::numeric_limits<int>::max()));
        layout.row_height << height;
        y += height;
    }
    layout.page = page_size(qint64(cols) * (thumb.w + pad) + pad, y);
    return layout;
}

QPoint grid_cell_origin(const GridSheetLayout &layout, int k, int cols, SheetBox thumb, int pad)
{
    cols = std::max(1, cols);
    return QPoint(pad + (k % cols) * (thumb.w + pad), layout.row_top.value(k / cols, pad));
}

QRect grid_cell_rect(const GridSheetLayout &layout, int k, int cols, SheetBox thumb, int pad)
{
    cols = std::max(1, cols);
    return QRect(grid_cell_origin(layout, k, cols, thumb, pad),
                 QSize(thumb.w, layout.row_height.value(k / cols, thumb.h + pad)));
}

QRect list_row_rect(const ListSheetLayout &layout, int k, int pad)
{
    const ListSheetRow row = layout.rows.value(k);
    return QRect(0, row.top, layout.page.width(), row.height + pad);
}

QRect list_tag_rect(const ListSheetRow &row, SheetBox thumb, int pad)
{
    constexpr int width = 4;
    // With pad 12 the bar starts 4 pixels into the gap; with pad 2 it starts at once and shrinks
    // to 2, staying off the text column.
    return QRect(pad + thumb.w + std::max(0, (pad - width) / 2), row.top, std::min(width, pad), row.height);
}

ListSheetLayout list_sheet_layout(SheetBox thumb, int pad, bool show_caption, const QVector<int> &note_heights)
{
    ListSheetLayout layout;
    qint64 y = pad;
    for (const int note : note_heights) {
        ListSheetRow row;
        row.top = int(std::min<qint64>(y, std::numeric_limits<int>::max()));
        row.caption = show_caption ? 25 : 0;
        row.note = note;
        row.gap = (row.caption > 0 && note > 0) ? 12 : 0;
        // A caption and a 40-pixel note need 25 + 12 + 40 = 77, which counts only if the picture
        // is lower than that.
        row.height = std::max(thumb.h, row.caption + row.gap + row.note);
        layout.rows << row;
        y += row.height + pad;
    }
    layout.page = page_size(qint64(pad) + thumb.w + pad + LIST_TEXT_WIDTH, y);
    return layout;
}

QString sheet_export_message(int images, int pages, int failed, int unreadable)
{
    QString message = failed > 0 ? QStringLiteral("Wrote %1 of %2 sheet(s) — %3 could not be written")
                                       .arg(pages - failed)
                                       .arg(pages)
                                       .arg(failed)
                                 : QStringLiteral("Exported %1 images in %2 sheet(s)").arg(images).arg(pages);
    if (unreadable > 0)
        message += (failed > 0 ? QStringLiteral(", ") : QStringLiteral(" — ")) + QStringLiteral("%1 unreadable").arg(unreadable);
    return message;
}
