/*
 * Lets QLabel draw the count while its whole text fits, and otherwise paints a shortened text
 * worked out on each paint, leaving the stored text intact. text_shown() decides between the two.
 * share_status_room() shifts minimum width between this label and the status line, based on the
 * message, busy state and count at the time of the call.
 */
#include "count_label.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "status_line.h"

CountLabel::CountLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setMinimumWidth(0);
}

QSize CountLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

bool CountLabel::text_shown() const
{
    return width() >= sizeHint().width();
}

bool CountLabel::event(QEvent *event)
{
    const bool done = QLabel::event(event);
    // A style sheet's min-width becomes the widget's least width when it is applied; the label keeps none.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) && minimumWidth() != 0)
        setMinimumWidth(0);
    return done;
}

QString CountLabel::shown_text() const
{
    if (text_shown())
        return text();
    const QString separator = QStringLiteral(" · ");
    QStringList parts = text().split(separator);
    const int room = contentsRect().width();
    // The whole text is known not to fit, so a part is dropped before each test; text without a
    // separator yields an empty string.
    while (parts.size() > 1) {
        parts.removeLast();
        const QString shorter = parts.join(separator);
        if (fontMetrics().horizontalAdvance(shorter) <= room)
            return shorter;
    }
    return QString();
}

void CountLabel::paintEvent(QPaintEvent *event)
{
    if (text_shown()) {
        QLabel::paintEvent(event);
        return;
    }
    const QString shown = shown_text();
    if (shown.isEmpty())
        return;
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // Draws the style's background, since QLabel's own painting is bypassed here.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

void share_status_room(StatusLine &status, CountLabel &count, bool status_busy)
{
    // Polishing comes first because it can reset the count's minimum width, which is set below.
    status.ensurePolished();
    count.ensurePolished();
    const int least = status.least_width;
    // With a least width of 200 and a count needing 120, an idle status line keeps 80.
    const int lent = status_busy || !status.text().isEmpty() ? 0 : std::min(count.sizeHint().width(), least);
    status.setMinimumWidth(least - lent);
    count.setMinimumWidth(lent);
}
