#pragma once

// The PDF export of the sheets: the grid or storyboard list pages of a copy of the sequence, painted
// into one PDF document with real text, a header and footer and images at print resolution. Runs on the
// GUI thread page by page, reporting progress; the result is held in memory so that the caller writes the
// file whole or not at all.

#include <QByteArray>
#include <QDate>
#include <QPageSize>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVector>
#include <functional>

#include "export_choices.h"

class QThreadPool;

// One image of the sequence as the export saw it when it started.
struct PdfSource
{
    QString path;
    QString note;
    QString color;
};

struct PdfOutcome
{
    int pages = 0;
    int images = 0;
    int unreadable = 0;  // images drawn as placeholders
    bool cancelled = false;
    QString error;  // the document could not be made
};

// Least resolution of the images in the document, for their printed size.
constexpr int PDF_MIN_IMAGE_DPI = 200;

// The page size of a choice ("A4", "Letter", "A3"); A4 for anything else.
QPageSize pdf_page_size(const QString &name);

// The factor that fits `content` into `area` keeping its proportions (0 for an empty content).
double pdf_fit_scale(const QSizeF &area, const QSize &content);

// Pixels an image needs across `printed_inches` to reach `dpi`, with a tenth more so rounding in the
// document never takes it below; at least 1.
int pdf_image_pixels(double printed_inches, int dpi = PDF_MIN_IMAGE_DPI);

// The footer text of page `page` (1-based) of `pages`: "{page} / {pages}".
QString pdf_page_label(int page, int pages);

// The file name of a PDF export: "{prefix}_{mode}.pdf".
QString pdf_file_name(const QString &prefix, const QString &mode);

// Called before each page with its 0-based number and the page count; returning false cancels.
using PdfProgress = std::function<bool(int page, int pages)>;

// Paints the whole document into `out`. The header carries `title` and `date`, the footer "n / N".
// Unreadable images get the placeholder; a cancel leaves `out` empty and sets `cancelled`. The cells
// take the cards' picture aspect (`cell_aspect`, as card_shape_aspect gives it; 0 for square cards).
PdfOutcome render_pdf_document(const QVector<PdfSource> &sources, const PdfChoices &choices, const QString &title,
                               const QDate &date, QThreadPool *pool, const PdfProgress &progress, QByteArray *out,
                               double cell_aspect = 0.0);
