/*
 * Paints the message cut to the label's width while text() stays whole, so the tool tip can still
 * give the full string. A left click turns the current history into a popup list. Setting the
 * label's text adds nothing to history; that takes a separate call to its add().
 */
#include "status_line.h"

#include <algorithm>

#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

// The label asks for its whole text and the toolbar gives it what its free width allows, down to the
// least width of its style sheet.
StatusLine::StatusLine(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

bool StatusLine::is_elided() const
{
    // Measured against the same width paintEvent elides to, so the tool tip adds the full text
    // just when the drawing is cut.
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void StatusLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // QLabel's own painting is not called, so the style sheet's background and border have to be
    // drawn here, before the text.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

bool StatusLine::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString hint = QStringLiteral("Click for the last messages");
        QToolTip::showText(help->globalPos(), is_elided() ? text() + u'\n' + hint : hint, this);
        return true;
    }
    // The base class goes first because handling Polish applies the style sheet; minimumWidth()
    // read earlier could still be the old value.
    const bool done = QLabel::event(event);
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        least_width = minimumWidth();
    return done;
}

void StatusLine::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        show_history();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

QWidget *StatusLine::show_history()
{
    // A child of the window, not of the label, so it does not take the label's style.
    auto *popup = new QFrame(window(), Qt::Popup);
    popup->setObjectName(QStringLiteral("status_history"));
    // Closing deletes the popup, so a caller must not keep the returned pointer past that.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setStyleSheet(QStringLiteral("QFrame#status_history{background:#252525;border:1px solid #444;}"
                                        "QLabel{color:#999;font-size:11px;background:transparent;}"
                                        "QListWidget{background:#1e1e1e;color:#e0e0e0;border:none;font-size:12px;}"));
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(4);
    const QList<StatusMessage> &messages = history.messages();
    auto *title = new QLabel(messages.isEmpty() ? QStringLiteral("No messages yet")
                                                : QStringLiteral("Last %1 message%2, newest first")
                                                      .arg(messages.size())
                                                      .arg(messages.size() == 1 ? QString() : QStringLiteral("s")),
                             popup);
    layout->addWidget(title);
    auto *list = new QListWidget(popup);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setWordWrap(true);
    const QStringList lines = history.lines();
    for (int i = 0; i < lines.size(); ++i) {
        auto *item = new QListWidgetItem(lines[i], list);
        // lines() is newest first, messages() oldest first.
        if (messages[messages.size() - 1 - i].warning)
            item->setForeground(QColor(QStringLiteral("#ffb74d")));
    }
    list->setVisible(!lines.isEmpty());
    layout->addWidget(list);
    const int width = std::max(420, this->width());
    // More than twelve lines scroll. Three rows at a font height of 15 ask for 40 + 3 × 21 = 103
    // pixels.
    const int rows = std::min(int(lines.size()), 12);
    popup->resize(width, lines.isEmpty() ? 40 : 40 + rows * (list->fontMetrics().height() + 6));
    QPoint at = mapToGlobal(QPoint(0, height() + 2));
    if (const QScreen *where = screen()) {
        const QRect room = where->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower when the popup is wider
        // than the screen, which std::clamp does not allow.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popup->width())));
    }
    popup->move(at);
    popup->show();
    return popup;
}
