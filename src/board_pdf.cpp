/*
 * Lays the panels of a board out in a grid of cells on PDF pages, each cell holding a picture
 * frame, a bold caption line and the panel's text. The renderer fixes the geometry once from the
 * template, then goes page by page: header and footer, the page's thumbnails, then the cells.
 * Captions and texts come from helpers that do no drawing, and the text is shrunk or cut to its
 * box by a search that only knows a measuring callback. That callback and the drawing share one
 * painter and one wrap option, so measured heights match what is painted. The PDF grows in memory
 * and reaches the caller only when it is complete.
 */
#include "board_pdf.h"

#include <QBuffer>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "durations.h"
#include "export_decode.h"
#include "export_naming.h"
#include "subtitles.h"

namespace {

constexpr double HEADER_PT = 10;
constexpr double FOOTER_PT = 8;
constexpr double PAGE_MARGIN_MM = 10;
// Upper bound on the pixel size asked of the thumbnails, however large a cell gets on a big page
// with few columns.
constexpr int LARGEST_IMAGE_PX = 2048;
const QString ELLIPSIS = QStringLiteral("…");

// Wrapped at word boundaries, and inside a word too long for a line, so nothing runs out sideways.
QTextOption wrap_option()
{
    // Both the measuring callback and the final drawText use this option; with different wrapping
    // a text that measured as fitting could run past its box.
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The panel text without characters that would break the page's text (control characters but line
// breaks), line ends unified.
QString clean_text(const QString &text)
{
    QString out = text;
    // The pair has to go before the lone carriage return, or each "\r\n" would turn into two line
    // breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    // Tabs count as control characters too, so they become single spaces here.
    for (QChar &c : out)
        if (c != u'\n' && c.category() == QChar::Other_Control)
            c = u' ';
    return out.trimmed();
}

// The names of the colours the panels carry, in the order they first appear.
QList<QPair<QString, QString>> colour_legend(const QList<BoardPanel> &panels)
{
    QList<QPair<QString, QString>> legend;
    QSet<QString> seen;
    for (const BoardPanel &p : panels) {
        // A colour is marked as seen only once it has a name, so a first panel whose colour has no
        // name does not keep a later, named one out of the legend.
        if (p.color.isEmpty() || p.color_name.trimmed().isEmpty() || seen.contains(p.color))
            continue;
        seen.insert(p.color);
        legend << qMakePair(p.color, p.color_name.trimmed());
    }
    return legend;
}

} // namespace

// Joins the parts the template asks for in a fixed order: shot, number, timing. A part without a
// value leaves no separator behind, and any timing word other than "duration" or "timecode" adds
// nothing. start_frame matters only for the timecode.
QString board_caption(const BoardPanel &panel, const BoardTemplate &t, const TimeBase &base, qint64 start_frame)
{
    QStringList parts;
    if (t.show_shot && !panel.shot.isEmpty())
        parts << clean_text(panel.shot).simplified();
    if (t.show_number && panel.number > 0)
        parts << QStringLiteral("Panel %1").arg(panel.number);
    // The duration goes through whole frames and back to milliseconds, so it shows the time the
    // panel really gets. The frames from the sequence win; the panel's own duration is converted
    // only when frames is 0.
    if (t.timing == QLatin1String("duration"))
        parts << format_seconds(int(ms_for_frames(panel.frames > 0 ? panel.frames : duration_frames(panel.duration_ms, base.rate),
                                                  base.rate)))
                     + QStringLiteral(" s");
    else if (t.timing == QLatin1String("timecode"))
        parts << position_timecode(start_frame, base);
    return parts.join(QStringLiteral("  ·  "));
}

// Gives one labelled paragraph for each text that is left after cleaning, so an empty field shows
// no bare label. Markers have no switch in the template and appear whenever the panel has some.
// With nothing to say the result is empty, and the renderer then skips the text box.
QString board_body(const BoardPanel &panel, const BoardTemplate &t)
{
    QStringList paragraphs;
    const auto add = [&paragraphs](const QString &label, const QString &text) {
        const QString clean = clean_text(text);
        if (!clean.isEmpty())
            paragraphs << label + QStringLiteral(": ") + clean;
    };
    if (t.show_dialogue)
        add(QStringLiteral("Dialogue"), panel.field(DIALOGUE_FIELD));
    if (t.show_action)
        add(QStringLiteral("Action"), panel.field(QStringLiteral("Action")));
    if (t.show_notes)
        add(QStringLiteral("Notes"), panel.note);
    // The markers that fall on the panel, at the foot of its text.
    add(QStringLiteral("Markers"), panel.markers.join(QStringLiteral("; ")));
    return paragraphs.join(u'\n');
}

// Tries three outcomes in turn: the text at full size, the largest half-point step that fits, then
// a shortened text at the least size. box and the heights from measure must be in the same units.
// The searches rely on height not falling as the size or the text grows.
FittedText fit_text(const QString &text, const QFont &font, double min_pt, const QSizeF &box,
                    const BoardMeasure &measure)
{
    FittedText fitted{font, text};
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0) {
        fitted.text.clear();
        return fitted;
    }
    // pointSizeF is -1 for a font whose size was set in pixels, so such a font starts from 9
    // points.
    const double top_pt = font.pointSizeF() > 0 ? font.pointSizeF() : 9;
    // Keeps the search range from turning negative when the least size is above the font's own.
    min_pt = std::min(min_pt, top_pt);
    // Sizes in half points, largest first; a long text tries the least size first to skip the others.
    QFont f = font;
    const auto fits = [&](double pt, const QString &t) {
        f.setPointSizeF(pt);
        return measure(f, box.width(), t) <= box.height();
    };
    if (fits(top_pt, text))
        return fitted;
    fitted.shrunk = true;
    if (fits(min_pt, text)) {
        // Binary search over the half-point steps between the least size and the largest.
        int lo = 0;                                         // fits
        // From 9 down to 6 points there are 6 steps. If 7.5 is the largest that fits: step 3 (7.5)
        // fits, step 4 (8.0) does not, and the search ends with lo at 3, giving 6 + 3 / 2 = 7.5.
        int hi = int(std::floor((top_pt - min_pt) * 2));    // does not fit (or the top)
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (fits(min_pt + mid / 2.0, text))
                lo = mid;
            else
                hi = mid;
        }
        fitted.font.setPointSizeF(min_pt + lo / 2.0);
        return fitted;
    }
    // Even the least size is too large: the longest beginning that fits with "…".
    fitted.cut = true;
    fitted.font.setPointSizeF(min_pt);
    // lo is a length known to fit, or 0 for none found yet; hi is one that does not. With 100
    // characters of which 37 fit, the tries are 50, 25, 37, 43, 40 and 38, ending at 37.
    int lo = 0;
    int hi = int(text.size());
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (fits(min_pt, text.left(mid).trimmed() + ELLIPSIS))
            lo = mid;
        else
            hi = mid;
    }
    // Never split a surrogate pair.
    if (lo > 0 && lo < text.size() && text.at(lo - 1).isHighSurrogate())
        --lo;
    // Measured again because lo may have just stepped back, and because 0 means that not even one
    // character fitted; the text is then empty with cut still set.
    fitted.text = lo > 0 && fits(min_pt, text.left(lo).trimmed() + ELLIPSIS) ? text.left(lo).trimmed() + ELLIPSIS
                                                                              : QString();
    return fitted;
}

QString board_pdf_file_name(const QString &prefix)
{
    return prefixed_name(prefix, QStringLiteral("board.pdf"));
}

// *out is cleared first and filled only at the very end, so after an error or a cancel it is
// empty. The image counts in the outcome may by then cover the pages already painted, while pages
// stays unset.
PdfOutcome render_board_pdf(const BoardPdfJob &job, QThreadPool *pool, const PdfProgress &progress, QByteArray *out)
{
    PdfOutcome outcome;
    out->clear();
    const BoardTemplate &t = job.layout;
    const int cols = std::clamp(t.cols, 1, 4);
    const int rows = std::clamp(t.rows, 1, 4);
    const int per_page = cols * rows;
    const int count = int(job.panels.size());
    const int pages = sheet_page_count(count, per_page);
    if (pages == 0) {
        outcome.error = QStringLiteral("no images");
        return outcome;
    }
    QList<qint64> starts = job.start_frames;
    // Given start frames are used only when there is one for each panel. Otherwise they are worked
    // out from these panels and the rate alone, and the last cut is dropped because it starts no
    // panel.
    if (starts.size() != count) {
        starts = panel_cut_frames(job.panels, job.base.rate);
        starts.removeLast();
    }

    // The buffer writes into bytes, the writer into the buffer and the painter onto the writer.
    // Declared in this order they are destroyed in reverse, so none outlives what it writes to, on
    // the early returns as well.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Tolvane"));
    const QString title = t.title.trimmed().isEmpty() ? t.prefix.trimmed() : t.title.trimmed();
    writer.setTitle(title);
    writer.setPageLayout(QPageLayout(pdf_page_size(t.page_size),
                                     t.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(PAGE_MARGIN_MM, PAGE_MARGIN_MM, PAGE_MARGIN_MM, PAGE_MARGIN_MM),
                                     QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer)) {
        outcome.error = QStringLiteral("the PDF writer could not start");
        return outcome;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int dpi = writer.resolution();
    // The painter's origin is the corner inside the margins, so only the size of the paint
    // rectangle is taken, not its offset.
    const QRectF page_rect(QPointF(0, 0), QSizeF(writer.pageLayout().paintRectPixels(dpi).size()));
    const double pt = dpi / 72.0;  // device units per point

    QFont header_font(QStringLiteral("Arial"));
    header_font.setPointSizeF(HEADER_PT);
    header_font.setBold(true);
    QFont footer_font(QStringLiteral("Arial"));
    footer_font.setPointSizeF(FOOTER_PT);
    QFont caption_font(QStringLiteral("Arial"));
    caption_font.setPointSizeF(std::clamp(t.text_pt, 4, 24));
    caption_font.setBold(true);
    QFont body_font(QStringLiteral("Arial"));
    body_font.setPointSizeF(std::clamp(t.text_pt, 4, 24));
    // A least size above the text size is lowered to it: text 9 with least 12 gives 9.
    const double min_pt = std::clamp(std::min(t.min_text_pt, t.text_pt), 4, 24);

    const double header_h = HEADER_PT * pt * 2.2;
    const double footer_h = FOOTER_PT * pt * 2.4;
    const QRectF grid_rect = page_rect.adjusted(0, header_h, 0, -footer_h);
    const double gap = 4 * pt * 1.5;  // 6 points between cells
    // Gaps lie only between cells, so there is one fewer than columns: 500 points across three
    // columns give (500 - 12) / 3, about 162.7 each.
    const double cell_w = (grid_rect.width() - gap * (cols - 1)) / cols;
    const double cell_h = (grid_rect.height() - gap * (rows - 1)) / rows;
    if (cell_w <= 10 || cell_h <= 10) {
        painter.end();
        outcome.error = QStringLiteral("the page is too small for the template");
        return outcome;
    }
    const bool beside = t.text_place == QLatin1String("beside");
    // The picture box keeps 16:9 (the common frame) inside its part of the cell.
    QSizeF image_box;
    if (beside) {
        const double w = cell_w * 0.55;
        image_box = QSizeF(w, std::min(cell_h, w * 9 / 16));
    } else {
        // Below the picture at least 40 percent of the cell is kept for text. A cell of 160 by 200
        // points gets a box of 160 by 90; one of 160 by 120 is held to 72 high and so 128 wide.
        const double h = std::min(cell_w * 9 / 16, cell_h * 0.6);
        image_box = QSizeF(std::min(cell_w, h * 16 / 9), h);
    }
    // Measuring against the writer gives the height in its device units, not the screen's.
    const double caption_h = QFontMetricsF(caption_font, &writer).height() * 1.2;
    const double pad = 3 * pt;
    const QSizeF text_box = beside ? QSizeF(cell_w - image_box.width() - pad, cell_h - caption_h)
                                   : QSizeF(cell_w, cell_h - image_box.height() - pad - caption_h);
    // Dividing the longer side by dpi turns device units into inches.
    const int image_px = std::min(LARGEST_IMAGE_PX, pdf_image_pixels(std::max(image_box.width(), image_box.height()) / dpi));

    // Measuring changes the painter's font, so a caller has to set its own font again before
    // drawing. The huge height keeps the rectangle from limiting the result.
    const BoardMeasure measure = [&painter](const QFont &font, double width, const QString &text) {
        painter.setFont(font);
        return painter.boundingRect(QRectF(0, 0, width, 1e7), text, wrap_option()).height();
    };
    const QList<QPair<QString, QString>> legend = colour_legend(job.panels);
    const QString date_text = job.date.isValid() ? job.date.toString(Qt::ISODate) : QString();
    const QColor line(0xc8, 0xc8, 0xc8);

    for (int p = 0; p < pages; ++p) {
        if (progress && !progress(p, pages)) {
            painter.end();
            outcome.cancelled = true;
            return outcome;
        }
        // The writer already begins on a first page; a call for page 0 would leave it blank.
        if (p > 0)
            writer.newPage();
        // Header: title, episode, date; footer: the colour legend and "n / N".
        painter.setPen(Qt::black);
        painter.setFont(header_font);
        const QRectF header(page_rect.left(), page_rect.top(), page_rect.width(), header_h);
        painter.drawText(header, Qt::AlignLeft | Qt::AlignTop,
                         painter.fontMetrics().elidedText(title, Qt::ElideRight, int(header.width() * 0.45)));
        painter.setFont(footer_font);
        if (!t.episode.trimmed().isEmpty())
            painter.drawText(header, Qt::AlignHCenter | Qt::AlignTop,
                             painter.fontMetrics().elidedText(t.episode.trimmed(), Qt::ElideRight,
                                                              int(header.width() * 0.3)));
        painter.drawText(header, Qt::AlignRight | Qt::AlignTop, date_text);
        const QRectF footer(page_rect.left(), page_rect.bottom() - footer_h, page_rect.width(), footer_h);
        painter.drawText(footer, Qt::AlignHCenter | Qt::AlignBottom, pdf_page_label(p + 1, pages));
        double lx = footer.left();
        const double swatch = FOOTER_PT * pt;
        for (const auto &[color, name] : legend) {
            const double w = painter.fontMetrics().horizontalAdvance(name);
            // The legend stops at the first name that would come near the centred page label; the
            // names after it are left out too, even shorter ones.
            if (lx + swatch * 1.5 + w > footer.center().x() - 4 * swatch)
                break;
            painter.fillRect(QRectF(lx, footer.bottom() - swatch * 1.1, swatch, swatch), QColor(color));
            painter.drawText(QRectF(lx + swatch * 1.4, footer.top(), w + swatch, footer_h), Qt::AlignLeft | Qt::AlignBottom,
                             name);
            lx += swatch * 2.4 + w;
        }

        const int first = p * per_page;
        const int last = std::min(count, first + per_page);
        QStringList paths;
        for (int k = first; k < last; ++k)
            paths << job.panels[k].path;
        // The batch covers this page only, so pictures are taken by slot on the page, not by index
        // in the job.
        SheetThumbnailBatch thumbnails(pool, paths, image_px, false);
        for (int k = first; k < last; ++k) {
            const BoardPanel &panel = job.panels[k];
            const int slot = k - first;
            // Slots fill row by row: with three columns slot 4 lands in column 1 of row 1, both
            // counted from 0.
            const double x = grid_rect.left() + (slot % cols) * (cell_w + gap);
            const double y = grid_rect.top() + (slot / cols) * (cell_h + gap);
            const QRectF box(QPointF(x, y), image_box);
            painter.setPen(QPen(line, pt * 0.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
            const QImage image = thumbnails.take(slot);
            // An unreadable picture does not stop the export: it is counted, and a grey fill set
            // in by one point keeps the frame visible. The panel still counts in images.
            if (image.isNull()) {
                ++outcome.unreadable;
                painter.fillRect(box.adjusted(pt, pt, -pt, -pt), QColor(0xee, 0xee, 0xee));
            } else {
                const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
                painter.drawImage(QRectF(QPointF(box.center().x() - fitted.width() / 2,
                                                 box.center().y() - fitted.height() / 2),
                                         fitted),
                                  image);
            }
            const QRectF text_area = beside ? QRectF(x + image_box.width() + pad, y, text_box.width(), cell_h)
                                            : QRectF(x, y + image_box.height() + pad, cell_w, cell_h - image_box.height() - pad);
            double cx = text_area.left();
            if (!panel.color.isEmpty()) {
                const double s = caption_h * 0.6;
                painter.fillRect(QRectF(cx, text_area.top() + (caption_h - s) / 2, s, s), QColor(panel.color));
                cx += s * 1.5;
            }
            painter.setPen(Qt::black);
            painter.setFont(caption_font);
            // Starts are indexed by place in the job, not by panel.number, which counts in the
            // whole sequence.
            const QString caption = board_caption(panel, t, job.base, starts.value(k));
            painter.drawText(QRectF(cx, text_area.top(), text_area.right() - cx, caption_h),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(caption, Qt::ElideRight, int(text_area.right() - cx)));
            const QString body = board_body(panel, t);
            // In a low cell the picture and caption can use up the height, leaving text_box at
            // zero or below.
            if (!body.isEmpty() && text_box.height() > 0) {
                const FittedText fitted = fit_text(body, body_font, min_pt, text_box, measure);
                painter.setFont(fitted.font);
                painter.setPen(QColor(0x22, 0x22, 0x22));
                // Without the save and restore this clip would stay on and hide the cells drawn
                // next.
                painter.save();
                const QRectF body_rect(text_area.left(), text_area.top() + caption_h, text_box.width(), text_box.height());
                painter.setClipRect(body_rect);
                painter.drawText(body_rect, fitted.text, wrap_option());
                painter.restore();
            }
            ++outcome.images;
        }
    }
    // Ending the painter writes the rest of the PDF into the buffer, so bytes is complete only
    // after this succeeds.
    if (!painter.end()) {
        outcome.error = QStringLiteral("the PDF writer failed");
        return outcome;
    }
    buffer.close();
    outcome.pages = pages;
    *out = bytes;
    return outcome;
}
