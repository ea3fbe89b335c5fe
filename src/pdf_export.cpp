/*
 * Lays the given sources out on sheets and paints them into one PDF held in memory.
 * render_pdf_document works in two passes: the first builds each page's captions and notes and
 * measures its layout, the second paints the stored layouts. Layouts are in sheet units, and one
 * scale, the smallest that any page needs, turns them into device pixels for the whole document.
 * The scale also gives the printed size of a thumbnail and so the pixels to ask for. The bytes
 * reach the caller's array only after the painter has ended well, so each early return leaves it
 * empty.
 */
#include "pdf_export.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "export_decode.h"
#include "export_naming.h"
#include "picture_address.h"
#include "sheet_layout.h"
#include "sheet_painter.h"

namespace {

constexpr int CHAR_LIMIT = 1000;
// Measuring and painting must get the same padding, or the drawn cells would not match the stored
// layout.
constexpr int PAD = 10;
constexpr int SHEET_DPI = 96;  // sheet units are the pixels of a PNG page
constexpr int LARGEST_IMAGE_PX = 4096;

// The sheet fonts in sheet units: the PNG page's 9 and 10 points at its 96 dpi.
SheetFonts sheet_fonts_in_units()
{
    // Pixel sizes, not points: they are sheet units that the painter's scale enlarges with the
    // rest. 9 points give 12 units, and 10 points give 13.33, rounded to 13.
    QFont regular(QStringLiteral("Arial"));
    regular.setPixelSize(qRound(9.0 * SHEET_DPI / 72));
    QFont bold(QStringLiteral("Arial"));
    bold.setPixelSize(qRound(10.0 * SHEET_DPI / 72));
    bold.setBold(true);
    return {regular, bold};
}

// A thumbnail without transparency, over the page's background, so the document can store it as JPEG.
QImage flattened(const QImage &image, const QColor &background)
{
    // A null image goes back as it is, so the caller can still tell that it could not be read.
    if (image.isNull() || !image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(background);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

// What the measuring pass keeps for the painting pass. `paths` and `items` run in parallel; a grid
// document fills `grid` and `caption_heights`, a list document fills `list`, and `size` is the
// page of whichever was filled, in sheet units.
struct PageContent
{
    QStringList paths;
    QVector<SheetItem> items;
    GridSheetLayout grid;
    QVector<int> caption_heights;
    ListSheetLayout list;
    QSize size;
};

} // namespace

QPageSize pdf_page_size(const QString &name)
{
    // The match is exact, so "letter" in lower case gives A4.
    if (name == QLatin1String("Letter"))
        return QPageSize(QPageSize::Letter);
    if (name == QLatin1String("A3"))
        return QPageSize(QPageSize::A3);
    return QPageSize(QPageSize::A4);
}

double pdf_fit_scale(const QSizeF &area, const QSize &content)
{
    // Guards the divisions, and also gives 0 for an area that margins and bands have used up;
    // render_pdf_document reports that as an error.
    if (content.width() <= 0 || content.height() <= 0 || area.width() <= 0 || area.height() <= 0)
        return 0;
    // The tighter side decides: an area of 1000 x 600 and a content of 500 x 400 give min(2, 1.5)
    // = 1.5.
    return std::min(area.width() / content.width(), area.height() / content.height());
}

int pdf_image_pixels(double printed_inches, int dpi)
{
    // Rounded up: 0.503 inches at 200 dpi need 100.6 pixels, with the tenth 110.66, so 111.
    return std::max(1, int(std::ceil(printed_inches * dpi * 1.1)));
}

QString pdf_page_label(int page, int pages)
{
    return QStringLiteral("%1 / %2").arg(page).arg(pages);
}

QString pdf_file_name(const QString &prefix, const QString &mode)
{
    return prefixed_name(prefix, mode + QStringLiteral(".pdf"));
}

PdfOutcome render_pdf_document(const QVector<PdfSource> &sources, const PdfChoices &c, const QString &title,
                               const QDate &date, QThreadPool *pool, const PdfProgress &progress, QByteArray *out,
                               double cell_aspect)
{
    PdfOutcome outcome;
    out->clear();
    const bool grid = c.mode != QLatin1String("list");
    // At least 1, since the page's range of sources below starts at p * per_page and would not
    // advance with 0.
    const int per_page = std::max(1, grid ? c.grid_per_page : c.list_per_page);
    const int cols = std::max(1, c.cols);
    const int thumb = std::clamp(c.thumb, 40, 512);
    const SheetBox box = sheet_box(thumb, cell_aspect);
    const bool captions = c.show_lbl || c.show_index;
    const SheetLook look = sheet_look(c.look);
    const SheetFonts fonts = sheet_fonts_in_units();
    const int pages = sheet_page_count(int(sources.size()), per_page);
    if (pages == 0) {
        outcome.error = QStringLiteral("no images");
        return outcome;
    }

    // The painter uses the writer, which uses the buffer, which uses the bytes. Declared in this
    // order, they are destroyed in reverse, so none outlives what it writes to.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Tolvane"));
    writer.setTitle(title);
    const double margin = std::clamp(c.margin_mm, 0, 50);
    writer.setPageLayout(QPageLayout(pdf_page_size(c.page_size),
                                     c.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer)) {
        outcome.error = QStringLiteral("the PDF writer could not start");
        return outcome;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int dpi = writer.resolution();
    // The painter's origin is the corner inside the margins, so only the size of the paint
    // rectangle is used, placed at 0, 0.
    const QRect paint_rect(QPoint(0, 0), writer.pageLayout().paintRectPixels(dpi).size());

    // Header and footer: small real text in points, a band each.
    QFont band_font(QStringLiteral("Arial"));
    band_font.setPointSizeF(8);
    painter.setFont(band_font);
    // Two line heights, taken off both the top and the bottom of the content area.
    const int band = c.header_footer ? painter.fontMetrics().height() * 2 : 0;
    const QRect content_area = paint_rect.adjusted(0, band, 0, -band);

    // Every page is measured before the first is painted, so all share one scale.
    const SheetMeasure measure = [&painter](const QFont &font, int width, int flags, const QString &text) {
        // This changes the painter's font, which is why the painting pass sets the band font again
        // on each page. The height of 10000 is only room for the text; the result is the height it
        // takes.
        painter.setFont(font);
        return painter.boundingRect(QRect(0, 0, width, 10000), flags, text).height();
    };
    std::vector<PageContent> contents(static_cast<size_t>(pages));
    double scale = 0;
    for (int p = 0; p < pages; ++p) {
        PageContent &page = contents[size_t(p)];
        // With 10 sources and 4 per page, page 2 takes k = 8 and 9. The caption gets k + 1, so
        // numbering runs on across pages.
        for (int k = p * per_page; k < std::min(int(sources.size()), (p + 1) * per_page); ++k) {
            const PdfSource &source = sources[k];
            page.paths << source.path;
            page.items << SheetItem{sheet_caption(c.show_index, c.show_lbl, k + 1, picture_name(source.path)),
                                    sheet_note(source.note, CHAR_LIMIT), source.color};
        }
        if (grid) {
            page.grid = measure_grid_page(page.items, cols, box, PAD, fonts, captions, c.show_note, measure,
                                          &page.caption_heights);
            page.size = page.grid.page;
        } else {
            page.list = measure_list_page(page.items, box, PAD, fonts, captions, c.show_note, measure);
            page.size = page.list.page;
        }
        const double s = pdf_fit_scale(content_area.size(), page.size);
        // Pages that fit at 1.8, 1.2 and 1.5 are all painted at 1.2. A single page that cannot fit
        // brings the scale to 0.
        scale = p == 0 ? s : std::min(scale, s);
    }
    if (scale <= 0) {
        painter.end();
        outcome.error = QStringLiteral("the pages are too small for the chosen margins");
        return outcome;
    }
    // Sheet units times the scale are device pixels, and those over the dpi are inches: 160 units
    // at scale 7.5 and 1200 dpi print 1 inch wide.
    const double thumb_inches = thumb * scale / dpi;
    // Print resolution decides, not the sheet's pixel size: many small panels need small images.
    const int image_box = std::min(LARGEST_IMAGE_PX, pdf_image_pixels(thumb_inches));

    const QString date_text = date.toString(Qt::ISODate);
    for (int p = 0; p < pages; ++p) {
        // Asked before anything of the page is painted. After a cancel, `images` still counts the
        // pages already painted while `pages` stays 0.
        if (progress && !progress(p, pages)) {
            painter.end();
            outcome.cancelled = true;
            return outcome;
        }
        // The writer starts with its first page open, so a new page here for p = 0 would leave a
        // blank one in front.
        if (p > 0)
            writer.newPage();
        const PageContent &page = contents[size_t(p)];
        if (look.background != Qt::white)
            painter.fillRect(paint_rect, look.background);
        if (c.header_footer) {
            painter.setFont(band_font);
            painter.setPen(look.caption);
            const QRect header(paint_rect.left(), paint_rect.top(), paint_rect.width(), band);
            painter.drawText(header, Qt::AlignLeft | Qt::AlignTop, title);
            painter.drawText(header, Qt::AlignRight | Qt::AlignTop, date_text);
            painter.setPen(look.note);
            // QRect::bottom() is the last row inside the rectangle, hence the + 1: with rows 0 to
            // 999 and a band of 100, the footer covers 900 to 999.
            const QRect footer(paint_rect.left(), paint_rect.bottom() - band + 1, paint_rect.width(), band);
            painter.drawText(footer, Qt::AlignHCenter | Qt::AlignBottom, pdf_page_label(p + 1, pages));
        }
        // Made for this page's paths alone, so the index given to take() counts within the page,
        // not the document.
        SheetThumbnailBatch thumbnails(pool, page.paths, image_box, false);
        // The move and scale below must not reach the next page's header and footer, which are
        // laid out in device pixels.
        painter.save();
        const double width = page.size.width() * scale;
        // Moving before scaling keeps the offset in device pixels. The sheet is centred across and
        // starts at the top: 1800 wide in an area of 2000 starts 100 in.
        painter.translate(content_area.left() + (content_area.width() - width) / 2, content_area.top());
        painter.scale(scale, scale);
        const auto thumbnail = [&](int k) {
            const QImage image = thumbnails.take(k);
            if (image.isNull())
                ++outcome.unreadable;
            return flattened(image, look.background);
        };
        const auto never = [] { return false; };
        if (grid)
            paint_grid_page(painter, page.grid, page.caption_heights, page.items, cols, box, PAD, fonts, captions,
                            c.show_note, look, thumbnail, never);
        else
            paint_list_page(painter, page.list, page.items, box, PAD, fonts, captions, c.show_note, look, thumbnail,
                            never);
        painter.restore();
        // Counts the unreadable images too.
        outcome.images += int(page.items.size());
    }
    if (!painter.end()) {
        outcome.error = QStringLiteral("the PDF writer failed");
        return outcome;
    }
    buffer.close();
    outcome.pages = pages;
    *out = bytes;
    return outcome;
}
