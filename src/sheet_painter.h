#pragma once

// Painting of sheet pages onto any painter: a page image for PNG files, a PDF page. The layout comes
// from sheet_layout; this part measures the texts with the target's own metrics and paints thumbnails,
// colour tags, captions and notes in one of the two looks.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QVector>
#include <functional>

#include "sheet_layout.h"

class QPainter;

// Colours of a sheet: "dark" (the screen look, the default) or "light" (white paper, dark text).
struct SheetLook
{
    QColor background;
    QColor caption;
    QColor note;
    QColor placeholder_frame;
    QColor placeholder_text;
};
SheetLook sheet_look(const QString &name);

// The names of the looks and the texts the dialogs show for them, in menu order.
QStringList sheet_look_names();
QString sheet_look_label(const QString &name);

// One image of a page with its texts, ready to paint.
struct SheetItem
{
    QString caption;  // empty: none
    QString note;     // trimmed and cut already; empty: none
    QString color;    // colour tag or empty
};

// Height of `text` laid out in `width` with `flags` in `font`, as the target device measures it.
using SheetMeasure = std::function<int(const QFont &font, int width, int flags, const QString &text)>;

// A thumbnail for item k, or a null image when it could not be read. It may be larger than the
// thumbnail box: it is then drawn scaled into the size the box gives it.
using SheetThumbnail = std::function<QImage(int k)>;
// Asked before each item; true stops the page.
using SheetCancelled = std::function<bool()>;

struct SheetFonts
{
    QFont regular;
    QFont bold;  // list captions
};

// Text of the placeholder drawn for an image that cannot be read.
QString unreadable_placeholder_text();

GridSheetLayout measure_grid_page(const QVector<SheetItem> &items, int cols, SheetBox thumb, int pad,
                                  const SheetFonts &fonts, bool captions, bool notes, const SheetMeasure &measure,
                                  QVector<int> *caption_heights);
ListSheetLayout measure_list_page(const QVector<SheetItem> &items, SheetBox thumb, int pad, const SheetFonts &fonts,
                                  bool captions, bool notes, const SheetMeasure &measure);

// Paint a laid-out page (the background included, over `layout.page` from the painter's origin).
// Returns false when `cancelled` stopped it.
bool paint_grid_page(QPainter &painter, const GridSheetLayout &layout, const QVector<int> &caption_heights,
                     const QVector<SheetItem> &items, int cols, SheetBox thumb, int pad, const SheetFonts &fonts,
                     bool captions, bool notes, const SheetLook &look, const SheetThumbnail &thumbnail,
                     const SheetCancelled &cancelled);
bool paint_list_page(QPainter &painter, const ListSheetLayout &layout, const QVector<SheetItem> &items, SheetBox thumb,
                     int pad, const SheetFonts &fonts, bool captions, bool notes, const SheetLook &look,
                     const SheetThumbnail &thumbnail, const SheetCancelled &cancelled);
