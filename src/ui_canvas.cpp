#include "ui_canvas.h"

FlowLayout::FlowLayout(QWidget *parent, int margin, int spacing) : QLayout(parent)
{
    setContentsMargins(margin, margin, margin, margin);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout()
{
    qDeleteAll(items);
}

void FlowLayout::addItem(QLayoutItem *item) { items.append(item); }
int FlowLayout::count() const { return int(items.size()); }
QLayoutItem *FlowLayout::itemAt(int index) const { return index >= 0 && index < items.size() ? items[index] : nullptr; }
QLayoutItem *FlowLayout::takeAt(int index) { return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr; }
QSize FlowLayout::sizeHint() const { return QSize(19, 19); }
void FlowLayout::setGeometry(const QRect &rect) { QLayout::setGeometry(rect); }

LassoContainer::LassoContainer(Tolvane &mw, QWidget *parent) : QWidget(parent), main_window(mw) {}
FileDropScrollArea::FileDropScrollArea(Tolvane &mw, QWidget *parent) : QScrollArea(parent), main_window(mw) {}
EmptyState::EmptyState(QWidget *parent) : QWidget(parent) {}
