#pragma once

#include <functional>
#include <optional>

#include <QLayout>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QUrl>
#include <QWidget>

class ThumbnailCard;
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
    // Places the items from `first` on after the items before it, which stay where the last pass put
    // them inside rect (cards appended to a laid-out grid), and returns the height used.
    int _place_from(int first, const QRect &rect) const;

    // Adds a child of the layout's widget as an item that reads its size from the widget's fixed size
    // (cards have one), skipping Qt's search of every item for an earlier place of the widget, which makes
    // adding n cards quadratic. Other widgets go through addWidget.
    void add_fixed_widget(QWidget *widget);

    // While set, items are only appended (an open or a restore making its cards in steps): the sizes the
    // scroll area asks for after each step go on from the items measured before instead of passing over
    // every item again. Cleared when the build ends; the layout then measures as usual.
    void set_appending(bool appending);
    // Ends the appending and lays the items out again. When the builder placed every item itself, inside
    // `placed` and as a pass would have, and nothing but appending changed the layout meanwhile, the
    // measures taken while appending are kept and the pass finds every item in place; otherwise the
    // pass measures and places everything.
    void end_appending(const QRect &placed);

    // The part of the layout's widget in view, in its coordinates, and the widget showing it. While set,
    // cards far from the view are hidden and keep their places (`ThumbnailCard::parked`): placing a
    // hidden widget only stores its geometry and painting passes over it, so a pass costs little however
    // many cards the grid holds. Parked cards are shown again as they come near the view.
    void set_view(QWidget *viewport, std::function<QRect()> view);
    // Shows the parked cards near the view and parks the shown ones that left it (after a scroll; a
    // resize of the view is followed by itself). Cards are found by their places, in flow order.
    void update_band();
    // Whether cards are parked at all (a view is set).
    bool parks() const { return bool(_view); }
    // Readies a card just added to the items for the next pass: hidden until the pass places it (and
    // finds it near the view); without a view, shown out of sight. A card of a folded scene stays hidden.
    void await_placing(ThumbnailCard *card);
    void invalidate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The items in display order. The owner may replace the list with a reordered list of the same items
    // (then invalidate()), so a pure reorder never takes widgets out of the layout.
    QList<QLayoutItem *> items;
    int _spacing = 10;

private:
    // The rows kept shown around the view: from `top` to `bottom`, in the widget's coordinates.
    struct Band
    {
        int top = 0;
        int bottom = -1;
        bool contains(const QRect &r) const { return r.bottom() >= top && r.top() <= bottom; }
    };
    Band _band() const;
    // Parks the cards out of the band and shows the parked ones in it, passing over every item.
    void _apply_band_everywhere();
    void _park(QWidget *widget);
    void _unpark(QWidget *widget);
    QPointer<QWidget> _viewport;
    std::function<QRect()> _view;
    // The cards the band shows (others are parked or hidden for other reasons).
    QList<QPointer<QWidget>> _shown;
    // Set while the band shows or hides cards: that is no change to the flow.
    bool _banding = false;

    // How far a measurement got: the flow up to item `count` for one width.
    struct Measured
    {
        qsizetype count = 0;
        int x = 0;
        int y = 0;
        int row_height = 0;
    };
    bool _appending = false;
    // While appending: an item is being added (that is no other change); something else changed the
    // layout (the builder's places and the kept measures no longer hold).
    bool _adding = false;
    bool _disturbed = false;
    // Set while end_appending's pass runs with the measures kept.
    bool _keeping = false;
    mutable QHash<int, Measured> _measured;   // by width
    // What the scroll area asks for many times per change (each an answer over every item), kept until
    // the items or their sizes change: the items' size hints, and the heights by width.
    const QList<QSize> &_hints() const;
    void _forget_measures();
    mutable QList<QSize> _hint_list;
    mutable bool _hints_known = false;
    mutable QHash<int, int> _heights;
    mutable QSize _minimum;
    // Where the last pass placed the items: a pass for a rect of the same left, top and width (the
    // scroll area giving the grid its new height) finds every item in its place already.
    mutable QRect _placed_for;
    mutable qsizetype _min_count = 0;
    mutable QSize _min_size;
};

// Width of the strip left of a row kept free for the drop bar: int(spacing / 2 + 3).
int flow_indicator_buffer(int spacing);

// Whether a card (geometry in canvas coordinates) lies within `margin` pixels of the viewport showing
// rows scroll_y … scroll_y + viewport_height − 1: its last row at or below the band's top and its first
// row at or above the band's bottom. Cards in the band keep their thumbnails.
bool in_visible_band(const QRect &card, int scroll_y, int viewport_height, int margin = 200);

class QRubberBand;
class QTimer;
class FileDropScrollArea;
class IndicatorOverlay;
class ThumbnailCard;

// A drop position on the grid: a card and the side ("left" or "right") the dropped images go to, or no
// card (and no side) for the end of the sequence.
struct CardDropTarget
{
    QPointer<ThumbnailCard> card;
    QString side;
    bool operator==(const CardDropTarget &o) const;
    bool operator!=(const CardDropTarget &o) const { return !(*this == o); }
};

// The canvas inside the grid's scroll area. It carries the cards, selects them with a rubber-band lasso,
// shows where a drag would drop, scrolls the view while a drag hovers near an edge, and turns drops into
// undo commands (reorders, returns from the stash) or into added files.
class LassoContainer : public QWidget
{
    Q_OBJECT
public:
    explicit LassoContainer(Tolvane &main_window, QWidget *parent = nullptr);

    Tolvane &main_window;
    std::optional<QPoint> _lasso_origin;
    QRubberBand *_rubber = nullptr;
    IndicatorOverlay *overlay = nullptr;
    bool _is_internal_drag = false;
    bool _is_external_drag = false;
    CardDropTarget _last_drag_target;
    QTimer *_scroll_timer = nullptr;
    int _scroll_direction = 0;

    FileDropScrollArea *_get_scroll_area() const;
    CardDropTarget _find_target(const QPoint &pos) const;
    // Index in the main window's cards where a drop at this target inserts (the end without a card).
    int _insertion_index(const CardDropTarget &target) const;
    void _clear_drop_state();
    void _reset_drag_state();
    void _update_scroll_zones();
    void _do_scroll();
    // The file drop of a "text/uri-list" drag at pos (canvas coordinates).
    void _drop_files(const QList<QUrl> &urls, const QPoint &pos);
    // Ends the card or file drag over the canvas: flags, auto scroll, cursor and drop bar.
    void _end_tracked_drag();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Counts leaves inside the viewport and enters; a leave whose number is still the latest when the
    // event loop comes back had no enter after it.
    int _leave_count = 0;
    // The pointer in the scroll area's viewport, from the global cursor position (drag events carry no
    // position outside the canvas, and the zones are measured against the viewport).
    QPoint _cursor_in_viewport() const;
};

// Transparent layer over the canvas that paints the drop bar and, during a card drag, the scroll zone.
class IndicatorOverlay : public QWidget
{
    Q_OBJECT
public:
    IndicatorOverlay(Tolvane &main_window, LassoContainer *container);

    Tolvane &main_window;
    LassoContainer *container = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The grid's scroll area. Files dropped on its own parts (chiefly the vertical scroll bar) are added, and
// Shift + wheel jumps 1200 pixels.
class FileDropScrollArea : public QScrollArea
{
    Q_OBJECT
    friend class LassoContainer;   // hands drags it does not track to this area's own handlers

public:
    // Marker by which the canvas finds its scroll area among its ancestors.
    static constexpr bool is_file_drop_area = true;

    explicit FileDropScrollArea(QWidget *parent = nullptr);
    FileDropScrollArea(Tolvane &main_window, QWidget *parent);

    // Given by the window assembly; without it, dropped files are ignored.
    Tolvane *main_window = nullptr;

protected:
    // Drags over the area's own parts (its scroll bars) arrive here, not through the viewport.
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

// Placeholder over the empty grid: an arrow, an invitation to drop images, and a dashed frame.
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyState(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Follows the size of its parent (the viewport), which settles only after the window's own resize.
    bool eventFilter(QObject *watched, QEvent *event) override;
};
