#include "ui_canvas.h"

#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent, int margin, int spacing) : QLayout(parent), _spacing(spacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // The items only; the card widgets belong to the canvas.
    qDeleteAll(items);
    items.clear();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    items.append(item);
}

int FlowLayout::count() const
{
    return int(items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return _do_layout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _do_layout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size(-1, -1);
    for (const QLayoutItem *item : items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setSpacing(int spacing)
{
    _spacing = spacing;
    invalidate();
}

int FlowLayout::spacing() const
{
    return _spacing;
}

int flow_indicator_buffer(int spacing)
{
    return int(spacing / 2.0 + 3);
}

bool in_visible_band(const QRect &card, int scroll_y, int viewport_height, int margin)
{
    const int top = scroll_y - margin;
    const int bottom = scroll_y + viewport_height - 1 + margin;
    return card.bottom() >= top && card.top() <= bottom;
}

int FlowLayout::_do_layout(const QRect &rect, bool test_only) const
{
    const QMargins m = contentsMargins();
    const int left = rect.left() + std::max(m.left(), flow_indicator_buffer(_spacing));
    int x = left;
    int y = rect.top() + m.top();
    int row_height = 0;
    for (QLayoutItem *item : items) {
        if (!item->widget())
            continue;
        const QSize hint = item->sizeHint();
        // rect.right() is the last pixel column, so a card must end at least one pixel before it.
        if (x + hint.width() > rect.right() && x > left) {
            x = left;
            y += row_height + _spacing;
            row_height = 0;
        }
        if (!test_only)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _spacing;
        row_height = std::max(row_height, hint.height());
    }
    return y + row_height - rect.top();
}

LassoContainer::LassoContainer(Tolvane &mw, QWidget *parent) : QWidget(parent), main_window(mw) {}
FileDropScrollArea::FileDropScrollArea(Tolvane &mw, QWidget *parent) : QScrollArea(parent), main_window(mw) {}
EmptyState::EmptyState(QWidget *parent) : QWidget(parent) {}
