/*
 * Measures a page's texts, has the layout functions turn the heights into rows, and paints the
 * items into those rows. Measuring must come first and use the same items, fonts, box, pad and
 * switches as painting, because the painters index the layout by item number and trust its
 * heights. Thumbnails are requested one at a time while painting, with a cancel check before each.
 * Every item is painted under its own clip, which also undoes the pen and font changes made for
 * it.
 */
#include "sheet_painter.h"

#include <QPainter>
#include <QStringList>

namespace {

// These flags serve both measuring and drawing. Changing them in one place only would make the
// text wrap differently from the height reserved for it.
constexpr int CAPTION_GRID_FLAGS = Qt::TextWordWrap | Qt::AlignCenter;
constexpr int NOTE_FLAGS = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
constexpr int CAPTION_LIST_FLAGS = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;

// The size a thumbnail takes in the box: an image already fitted keeps its own size, so a PNG page
// draws it pixel for pixel; a larger one (for print) is drawn scaled down to the same size.
QSize fitted_size(const QImage &image, SheetBox thumb)
{
    // QSize::scaled fills the box as far as the aspect allows, so an image smaller than the box in
    // both directions is enlarged.
    return image.size().scaled(thumb.size(), Qt::KeepAspectRatio);
}

// Centres the picture across the cell but keeps it at the top: a 100 x 200 picture in a 200 x 200
// box starts 50 pixels in. Equal sizes take the unscaled draw call, which avoids resampling.
void draw_thumbnail(QPainter &painter, const QImage &image, int x, int y, SheetBox thumb)
{
    const QSize size = fitted_size(image, thumb);
    const int left = x + (thumb.w - size.width()) / 2;
    if (size == image.size())
        painter.drawImage(QPoint(left, y), image);
    else
        painter.drawImage(QRect(QPoint(left, y), size), image);
}

// Unlike the grid version this one keeps the picture at the left edge of its box, so the pictures
// of a list line up in a column.
void draw_list_thumbnail(QPainter &painter, const QImage &image, int x, int y, SheetBox thumb)
{
    const QSize size = fitted_size(image, thumb);
    if (size == image.size())
        painter.drawImage(QPoint(x, y), image);
    else
        painter.drawImage(QRect(QPoint(x, y), size), image);
}

// A thin frame around the thumbnail's square and a short text in it; the square itself stays
// background-coloured.
void draw_placeholder(QPainter &painter, const QRect &box, const QFont &font, const SheetLook &look)
{
    painter.save();
    painter.setPen(QPen(look.placeholder_frame, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen is centred on its path, so moving the path in by half a pixel puts the frame
    // on whole pixels inside the box.
    painter.drawRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(look.placeholder_text);
    painter.setFont(font);
    // The inset of 2 keeps the wrapped text clear of the frame.
    painter.drawText(box.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, unreadable_placeholder_text());
    painter.restore();
}

// Clips the painter to one image's cell while it lives.
class CellClip
{
public:
    // Saves the whole painter state, not just the clip, so a pen or font set during the object's
    // life is gone afterwards. It must be a named local: a temporary would restore the painter
    // before anything is drawn.
    CellClip(QPainter &painter, const QRect &cell) : _painter(painter)
    {
        _painter.save();
        // Intersecting keeps a clip the caller may have set already; replacing it would allow
        // painting outside that area.
        _painter.setClipRect(cell, Qt::IntersectClip);
    }
    ~CellClip() { _painter.restore(); }
    // A copy would call restore a second time for one save and unbalance the painter's state
    // stack.
    CellClip(const CellClip &) = delete;
    CellClip &operator=(const CellClip &) = delete;

private:
    QPainter &_painter;
};

void draw_tag_bar(QPainter &painter, const QString &color, const QRect &bar)
{
    // A colour text that QColor cannot parse is treated like no tag, so nothing is painted for it.
    const QColor tag(color);
    if (!color.isEmpty() && tag.isValid())
        painter.fillRect(bar, tag);
}

} // namespace

SheetLook sheet_look(const QString &name)
{
    // The values follow the field order of SheetLook: background, caption, note, placeholder
    // frame, placeholder text. A name other than "light" gets the dark look, and sheet_look_label
    // falls back the same way.
    if (name == QLatin1String("light"))
        return {QColor(0xff, 0xff, 0xff), QColor(0x11, 0x11, 0x11), QColor(0x44, 0x44, 0x44), QColor(0xaa, 0xaa, 0xaa),
                QColor(0x77, 0x77, 0x77)};
    return {QColor(0x1a, 0x1a, 0x1a), QColor(0xee, 0xee, 0xee), QColor(0xbb, 0xbb, 0xbb), QColor(0x55, 0x55, 0x55),
            QColor(0x99, 0x99, 0x99)};
}

QStringList sheet_look_names()
{
    return {QStringLiteral("dark"), QStringLiteral("light")};
}

QString sheet_look_label(const QString &name)
{
    return name == QLatin1String("light") ? QStringLiteral("☀ Light (print)") : QStringLiteral("☾ Dark (screen)");
}

QString unreadable_placeholder_text()
{
    return QStringLiteral("cannot read");
}

GridSheetLayout measure_grid_page(const QVector<SheetItem> &items, int cols, SheetBox thumb, int pad,
                                  const SheetFonts &fonts, bool captions, bool notes, const SheetMeasure &measure,
                                  QVector<int> *caption_heights)
{
    const int count = int(items.size());
    // Resizes the caller's vector as well as clearing it, so leftovers from a previous page do not
    // matter. The same vector has to be handed to paint_grid_page, which places the notes by it.
    caption_heights->fill(0, count);
    QVector<int> note_heights(count, 0);
    for (int k = 0; k < count; ++k) {
        if (captions)
            (*caption_heights)[k] = measure(fonts.regular, thumb.w, CAPTION_GRID_FLAGS, items[k].caption);
        if (notes && !items[k].note.isEmpty())
            note_heights[k] = measure(fonts.regular, thumb.w, NOTE_FLAGS, items[k].note);
    }
    return grid_sheet_layout(cols, thumb, pad, *caption_heights, note_heights);
}

ListSheetLayout measure_list_page(const QVector<SheetItem> &items, SheetBox thumb, int pad, const SheetFonts &fonts,
                                  bool captions, bool notes, const SheetMeasure &measure)
{
    // Only notes are measured, at the width of the text column. Captions have a fixed height in a
    // list, so the layout needs just the switch.
    QVector<int> note_heights(items.size(), 0);
    for (int k = 0; k < items.size(); ++k) {
        if (notes && !items[k].note.isEmpty())
            note_heights[k] = measure(fonts.regular, LIST_TEXT_WIDTH, NOTE_FLAGS, items[k].note);
    }
    return list_sheet_layout(thumb, pad, captions, note_heights);
}

bool paint_grid_page(QPainter &painter, const GridSheetLayout &layout, const QVector<int> &caption_heights,
                     const QVector<SheetItem> &items, int cols, SheetBox thumb, int pad, const SheetFonts &fonts,
                     bool captions, bool notes, const SheetLook &look, const SheetThumbnail &thumbnail,
                     const SheetCancelled &cancelled)
{
    painter.fillRect(QRect(QPoint(0, 0), layout.page), look.background);
    // Set before the first clip saves the painter, so this font is what each restore returns to
    // and the loop need not set it again.
    painter.setFont(fonts.regular);
    for (int k = 0; k < items.size(); ++k) {
        // Stopping here leaves the page partly painted, so a false result means it should not be
        // used as a finished page.
        if (cancelled())
            return false;
        const QPoint cell = grid_cell_origin(layout, k, cols, thumb, pad);
        // Whatever an image's texts measure, they never reach into a neighbour's cell.
        const CellClip clip(painter, grid_cell_rect(layout, k, cols, thumb, pad));
        const QImage image = thumbnail(k);
        if (!image.isNull())
            draw_thumbnail(painter, image, cell.x(), cell.y(), thumb);
        else
            draw_placeholder(painter, QRect(cell, thumb.size()), fonts.regular, look);
        // The tag sits in the 4-pixel gap between the thumbnail's square and the caption.
        draw_tag_bar(painter, items[k].color, QRect(cell.x(), cell.y() + thumb.h, thumb.w, 3));
        // The note follows its own card's caption height, not the tallest in the row, so notes in
        // one row may start at different heights.
        int t = cell.y() + thumb.h + 4;
        if (captions) {
            painter.setPen(look.caption);
            painter.drawText(QRect(cell.x(), t, thumb.w, caption_heights[k]), CAPTION_GRID_FLAGS, items[k].caption);
            t += caption_heights[k] + 6;
        }
        if (notes && !items[k].note.isEmpty()) {
            painter.setPen(look.note);
            // The height of 1000 is only generous room for the top-aligned text; the cell clip
            // decides where a note in a lower row is cut.
            painter.drawText(QRect(cell.x(), t, thumb.w, 1000), NOTE_FLAGS, items[k].note);
        }
    }
    return true;
}

bool paint_list_page(QPainter &painter, const ListSheetLayout &layout, const QVector<SheetItem> &items, SheetBox thumb,
                     int pad, const SheetFonts &fonts, bool captions, bool notes, const SheetLook &look,
                     const SheetThumbnail &thumbnail, const SheetCancelled &cancelled)
{
    painter.fillRect(QRect(QPoint(0, 0), layout.page), look.background);
    // The text column starts after the picture and a pad on both sides of it: pad 20 and width 200
    // give 240.
    const int x = pad + thumb.w + pad;
    for (int k = 0; k < items.size(); ++k) {
        if (cancelled())
            return false;
        // Unchecked access: the layout must hold at least as many rows as there are items, which
        // measure_list_page gives for the same list.
        const ListSheetRow &row = layout.rows[k];
        const CellClip clip(painter, list_row_rect(layout, k, pad));
        const QImage image = thumbnail(k);
        if (!image.isNull())
            draw_list_thumbnail(painter, image, pad, row.top, thumb);
        else
            draw_placeholder(painter, QRect(pad, row.top, thumb.w, thumb.h), fonts.regular, look);
        // The tag runs down the gap between the picture and its texts, as tall as the row: under the
        // square it would sit in the gap to the next row, right above the next picture.
        draw_tag_bar(painter, items[k].color, list_tag_rect(row, thumb, pad));
        int t = row.top;
        if (captions) {
            painter.setPen(look.caption);
            painter.setFont(fonts.bold);
            painter.drawText(QRect(x, t + 20, LIST_TEXT_WIDTH, row.caption), CAPTION_LIST_FLAGS, items[k].caption);
            t += row.caption + row.gap;
        }
        if (notes && !items[k].note.isEmpty()) {
            painter.setPen(look.note);
            // Needed again for each note, because the caption above may have switched the painter
            // to the bold font.
            painter.setFont(fonts.regular);
            painter.drawText(QRect(x, t, LIST_TEXT_WIDTH, row.note), NOTE_FLAGS, items[k].note);
        }
    }
    return true;
}
