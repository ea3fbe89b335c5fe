/*
 * Paints the panel text, the timecode and the slate onto images, and builds the ffmpeg filter text
 * that draws the same timecode on the video. Positions come from the frame's size and the safe
 * margins, and the burn-in's type is sized in one place, so the functions that measure a box and
 * those that fill it agree as long as they get the same options. The timecode has two routes,
 * painted into a patch of the frame or described for ffmpeg, and both start from the same box. No
 * state is kept between calls.
 */
#include "burn_in.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "subtitles.h"

namespace {

constexpr int MAX_DIALOGUE_LINES = 3;
const QColor BOX_COLOUR(0, 0, 0, 170);

// The pixel size is a share of the frame's height alone, so callers that know only the height pass
// a width of 1. At 4 percent a frame 1080 tall gets 43 pixels; the share is held to 2 to 10
// percent and the result to at least 8 pixels.
QFont burn_font(const QSize &size, const VideoHandoff &o, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(std::max(8, int(std::lround(size.height() * std::clamp(o.text_percent, 2, 10) / 100.0))));
    font.setBold(bold);
    return font;
}

// The margin is taken off each side, so even the largest one, 20 percent, leaves about 60 percent
// of the width and height. At 5 percent a 1920×1080 frame loses 96 pixels left and right and 54
// above and below, which leaves 1728×972.
QRect safe_area(const QSize &size, const VideoHandoff &o)
{
    const int mx = size.width() * std::clamp(o.safe_percent, 0, 20) / 100;
    const int my = size.height() * std::clamp(o.safe_percent, 0, 20) / 100;
    return QRect(QPoint(0, 0), size).adjusted(mx, my, -mx, -my);
}

// `text` wrapped into `width` pixels with `font`, at most `max_lines` lines. When more text follows, the
// last line ends in one "…".
QStringList wrapped_lines(const QString &text, const QFont &font, double width, int max_lines)
{
    QStringList lines;
    const QFontMetricsF metrics(font);
    for (const QString &paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // Setting the width is what fills the line with text: its start and length can be read
            // only afterwards, and the next line begins where this one ends.
            line.setLineWidth(width);
            // The test comes after a further line was found, so a text of exactly max_lines lines
            // stays whole. The count runs on across paragraphs.
            if (lines.size() == max_lines) {
                // More text follows: the last line ends in one "…", cut further when it has no room.
                QString cut = metrics.elidedText(lines.last() + QStringLiteral(" …"), Qt::ElideRight, width);
                if (!cut.endsWith(QStringLiteral("…")))
                    cut += QStringLiteral("…");
                lines.last() = cut;
                layout.endLayout();
                return lines;
            }
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

} // namespace

// A slate that is switched on lasts at least one second, even when the option holds 0, and at most
// ten.
qint64 BurnInPlan::slate_frames(const FrameRate &fps) const
{
    return options.slate ? frames_for_ms(qint64(std::clamp(options.slate_seconds, 1, 10)) * 1000, fps) : 0;
}

// Judges the options alone: it can be true for a plan whose panels have no text to show. The
// timecode has its own question.
bool BurnInPlan::paints_panels() const
{
    return options.burn_in && (options.burn_shot || options.burn_panel || options.burn_dialogue);
}

QString burn_in_caption(const BoardPanel &panel, const VideoHandoff &o)
{
    // The main burn_in switch is not looked at here; paint_panel_burn_in tests it first. A shot
    // name is put on one line, since the caption has the height of a single line, and a number of
    // 0 or less counts as none.
    QStringList parts;
    if (o.burn_shot && !panel.shot.isEmpty())
        parts << panel.shot.simplified();
    if (o.burn_panel && panel.number > 0)
        parts << QStringLiteral("Panel %1").arg(panel.number);
    return parts.join(QStringLiteral("  ·  "));
}

QStringList burn_in_dialogue_lines(const QString &dialogue, const QSize &size, const VideoHandoff &o)
{
    const QFont regular = burn_font(size, o);
    // This padding has to stay the same as in paint_panel_burn_in, or the lines would be wrapped
    // for another width than the one they are drawn in.
    const double pad = QFontMetricsF(regular).lineSpacing() * 0.3;
    const double width = safe_area(size, o).width() - 2 * pad;
    const QString text = cue_text(dialogue);
    if (width <= 0 || text.isEmpty())
        return {};
    return wrapped_lines(text, regular, width, MAX_DIALOGUE_LINES);
}

void paint_panel_burn_in(QImage &frame, const BoardPanel &panel, const VideoHandoff &o)
{
    if (!o.burn_in)
        return;
    const QString caption = burn_in_caption(panel, o);
    const QString dialogue = o.burn_dialogue ? cue_text(panel.field(DIALOGUE_FIELD)) : QString();
    if (caption.isEmpty() && dialogue.isEmpty())
        return;
    const QRect safe = safe_area(frame.size(), o);
    const QFont bold = burn_font(frame.size(), o, true);
    const QFont regular = burn_font(frame.size(), o);
    const double line_h = QFontMetricsF(regular).lineSpacing();
    const double pad = line_h * 0.3;
    const double width = safe.width() - 2 * pad;
    if (width <= 0)
        return;
    const QStringList lines = burn_in_dialogue_lines(dialogue, frame.size(), o);
    const int count = int(lines.size()) + (caption.isEmpty() ? 0 : 1);
    const double box_h = count * line_h + 2 * pad;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With the safe area
    // ending at row 1025, a line height of 50 and a caption over three lines of dialogue, the box
    // is 4 * 50 + 2 * 15 = 230 tall and starts at 796, so more text makes it grow upwards. Any
    // position but "top" counts as the bottom.
    const double top = o.position == QLatin1String("top") ? safe.top() : safe.bottom() + 1 - box_h;
    const QRectF box(safe.left(), top, safe.width(), box_h);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (o.box)
        painter.fillRect(box, BOX_COLOUR);
    double y = box.top() + pad;
    // Each call draws one line and moves y down by one, so the order of the calls is the order on
    // the picture.
    const auto draw = [&](const QString &text, const QFont &font, Qt::Alignment align) {
        const QRectF line(box.left() + pad, y, width, line_h);
        painter.setFont(font);
        if (!o.box) {
            // A shadow keeps the text readable on light pictures without a box.
            painter.setPen(QColor(0, 0, 0, 200));
            painter.drawText(line.translated(std::max(1.0, line_h / 20), std::max(1.0, line_h / 20)),
                             align | Qt::AlignVCenter, text);
        }
        painter.setPen(Qt::white);
        painter.drawText(line, align | Qt::AlignVCenter, text);
        y += line_h;
    };
    if (!caption.isEmpty())
        draw(QFontMetricsF(bold).elidedText(caption, Qt::ElideRight, width), bold, Qt::AlignLeft);
    for (const QString &text : std::as_const(lines))
        draw(text, regular, Qt::AlignHCenter);
}

QRect timecode_box(const QSize &size, const VideoHandoff &o)
{
    const QRect safe = safe_area(size, o);
    const QFont font = burn_font(size, o, true);
    const QFontMetricsF metrics(font);
    const double pad = metrics.lineSpacing() * 0.3;
    // Measured on a fixed text of zeros and not on the timecode shown, so the box keeps its size
    // and place while the digits run.
    const int w = int(std::ceil(metrics.horizontalAdvance(QStringLiteral("00:00:00:00")) + 2 * pad));
    const int h = int(std::ceil(metrics.lineSpacing() + 2 * pad));
    // Across from the panel text: at the top when the text is at the bottom, and the other way round.
    const int top = o.position == QLatin1String("top") ? safe.bottom() + 1 - h : safe.top();
    const QRect box(safe.right() + 1 - w, top, w, h);
    // On a small frame the box can be larger than the picture; the part outside is dropped, so
    // that callers can cut the result out of the frame as it is.
    return box.intersected(QRect(QPoint(0, 0), size));
}

void paint_timecode_patch(QImage &patch, const QString &timecode, const VideoHandoff &o, int frame_height)
{
    QPainter painter(&patch);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Opaque, unlike the box of the panel text, so whatever the patch held is covered. Without the
    // box those pixels stay under the digits, and a patch that already bears a timecode would show
    // both.
    if (o.box)
        painter.fillRect(patch.rect(), QColor(0, 0, 0));
    painter.setFont(burn_font(QSize(1, frame_height), o, true));
    if (!o.box) {
        painter.setPen(QColor(0, 0, 0));
        painter.drawText(patch.rect().translated(1, 1), Qt::AlignCenter, timecode);
    }
    painter.setPen(Qt::white);
    painter.drawText(patch.rect(), Qt::AlignCenter, timecode);
}

// The graph parser takes its escapes off first and the option parser second, so they are put on in
// the reverse order. A colon is escaped once for the option, and that backslash is then doubled
// for the graph: 01:00 becomes 01\\:00. A comma matters to the graph alone and gets one backslash.
QString filter_value(const QString &text)
{
    QString option;
    for (const QChar c : text) {
        if (c == u'\\' || c == u'\'' || c == u':')
            option += u'\\';
        option += c;
    }
    QString graph;
    for (const QChar c : std::as_const(option)) {
        if (c == u'\\' || c == u'\'' || c == u'[' || c == u']' || c == u',' || c == u';')
            graph += u'\\';
        graph += c;
    }
    return graph;
}

QString timecode_filter(const QSize &size, const VideoHandoff &o, const TimeBase &base)
{
    const QRect box = timecode_box(size, o);
    if (box.isEmpty())
        return {};
    const QFont font = burn_font(QSize(1, size.height()), o, true);
    const QFontMetricsF metrics(font);
    // Where the painter puts the baseline of text centred in the box; ffmpeg places the top of the
    // tallest glyph ("ascent" above the baseline).
    const double baseline = box.top() + (box.height() - metrics.height()) / 2.0 + metrics.ascent();
    QStringList parts;
    if (o.box)
        parts << QStringLiteral("drawbox=x=%1:y=%2:w=%3:h=%4:color=black:t=fill")
                     .arg(box.left())
                     .arg(box.top())
                     .arg(box.width())
                     .arg(box.height());
    // tw and ascent are left for ffmpeg to fill in from its own measure of the text, so the
    // centring holds even if its glyphs differ in width from Qt's: in a box 250 wide at 1574, a
    // text of 220 starts at 1589.
    QString text = QStringLiteral("drawtext=fontfile=%1:fontsize=%2:fontcolor=white:timecode=%3:rate=%4/%5"
                                  ":x=%6+(%7-tw)/2:y=%8-ascent")
                       .arg(filter_value(font.family() + QStringLiteral(":style=Bold")))
                       .arg(font.pixelSize())
                       .arg(filter_value(position_timecode(0, base)))
                       .arg(base.rate.num)
                       .arg(base.rate.den)
                       .arg(box.left())
                       .arg(box.width())
                       .arg(QString::number(baseline, 'f', 1));
    if (!o.box)
        text += QStringLiteral(":shadowcolor=black:shadowx=1:shadowy=1");
    parts << text;
    return parts.join(u',');
}

void paint_timecode(QImage &frame, const QString &timecode, const VideoHandoff &o)
{
    const QRect box = timecode_box(frame.size(), o);
    if (box.isEmpty())
        return;
    // The copy carries the picture below the box, which the text needs as its ground when no black
    // box is drawn.
    QImage patch = frame.copy(box);
    paint_timecode_patch(patch, timecode, o, frame.height());
    QPainter painter(&frame);
    painter.drawImage(box.topLeft(), patch);
}

QImage slate_image(const QSize &size, const VideoHandoff &o, const QDate &date)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect safe = safe_area(size, o);
    QFont big(QStringLiteral("Arial"));
    // The slate's type follows the frame's height and not the chosen text size: 90 and 54 pixels
    // at 1080.
    big.setPixelSize(std::max(10, size.height() / 12));
    big.setBold(true);
    QFont small(QStringLiteral("Arial"));
    small.setPixelSize(std::max(8, size.height() / 20));
    const QString project = o.project.trimmed().isEmpty() ? QStringLiteral("Untitled") : o.project.trimmed();
    QStringList rest;
    if (!o.version.trimmed().isEmpty())
        rest << QStringLiteral("Version %1").arg(o.version.trimmed());
    if (date.isValid())
        rest << date.toString(Qt::ISODate);
    painter.setPen(Qt::white);
    // The project sits at the foot of the upper half and the other line at the head of the lower
    // half, each a fortieth of the height away from the middle, so the pair stays centred whatever
    // the type sizes.
    const QRectF top_half(safe.left(), safe.top(), safe.width(), safe.height() / 2.0);
    painter.setFont(big);
    painter.drawText(top_half.adjusted(0, 0, 0, -size.height() / 40.0), Qt::AlignHCenter | Qt::AlignBottom,
                     QFontMetricsF(big).elidedText(project, Qt::ElideRight, safe.width()));
    painter.setFont(small);
    const QRectF bottom_half(safe.left(), safe.center().y() + size.height() / 40.0, safe.width(), safe.height() / 2.0);
    painter.drawText(bottom_half, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetricsF(small).elidedText(rest.join(QStringLiteral("  ·  ")), Qt::ElideRight, safe.width()));
    return image;
}
