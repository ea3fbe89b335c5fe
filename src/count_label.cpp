#include "count_label.h"

#include <QEvent>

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

void CountLabel::paintEvent(QPaintEvent *event)
{
    if (text_shown())
        QLabel::paintEvent(event);
}
