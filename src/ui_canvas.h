#pragma once

#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QWidget>

class Tolvane;

// Wrapping left-to-right layout of the grid's cards: rows with one gap between cards and between rows,
// a left strip kept free for the drop bar, and height-for-width so the scroll area sizes the canvas.
class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(QWidget *parent = nullptr, int margin = 10, int spacing = 10);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setSpacing(int spacing) override;
    int spacing() const override;

    // Places the items inside rect (or only measures, with test_only) and returns the height used.
    int _do_layout(const QRect &rect, bool test_only) const;

    // The items in display order. The owner may replace the list with a reordered list of the same items
    // (then invalidate()), so a pure reorder never takes widgets out of the layout.
    QList<QLayoutItem *> items;
    int _spacing = 10;
};

// Width of the strip left of a row kept free for the drop bar: int(spacing / 2 + 3).
int flow_indicator_buffer(int spacing);

// Whether a card (geometry in canvas coordinates) lies within `margin` pixels of the viewport showing
// rows scroll_y … scroll_y + viewport_height − 1: its last row at or below the band's top and its first
// row at or above the band's bottom. Cards in the band keep their thumbnails.
bool in_visible_band(const QRect &card, int scroll_y, int viewport_height, int margin = 200);

// The widget inside the grid's scroll area: lasso selection and drops.
class LassoContainer : public QWidget
{
    Q_OBJECT
public:
    explicit LassoContainer(Tolvane &main_window, QWidget *parent = nullptr);
    Tolvane &main_window;
};

// The grid's scroll area; accepts files dropped from outside.
class FileDropScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit FileDropScrollArea(Tolvane &main_window, QWidget *parent = nullptr);
    Tolvane &main_window;
};

// Placeholder shown over the empty grid.
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyState(QWidget *parent = nullptr);
};
