#include "ui_canvas.h"

#include <algorithm>
#include <utility>

#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "commands.h"
#include "constants.h"
#include "drag_payload.h"
#include "drop_geometry.h"
#include "ordering.h"
#include "settings_manager.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_stash.h"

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
    // Without this a card added between others keeps its old place until the container is resized.
    const bool adding = std::exchange(_adding, true);
    invalidate();
    _adding = adding;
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
    if (index < 0 || index >= items.size())
        return nullptr;
    if (_appending)
        _disturbed = true;
    _forget_measures();
    return items.takeAt(index);
}

const QList<QSize> &FlowLayout::_hints() const
{
    if (!_hints_known || _hint_list.size() != items.size()) {
        _hint_list.resize(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            _hint_list[i] = items.at(i)->widget() ? items.at(i)->sizeHint() : QSize(-1, -1);
        _hints_known = true;
    }
    return _hint_list;
}

void FlowLayout::_forget_measures()
{
    _hints_known = false;
    _heights.clear();
    _minimum = QSize();
    _placed_for = QRect();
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
    if (!_appending) {
        const auto known = _heights.constFind(width);
        if (known != _heights.constEnd())
            return *known;
        const int height = _do_layout(QRect(0, 0, width, 0), true);
        _heights.insert(width, height);
        return height;
    }
    // The flow of _do_layout, from where the last measurement for this width stopped.
    const QMargins m = contentsMargins();
    const int left = std::max(m.left(), flow_indicator_buffer(_spacing));
    const int right = width - 1;
    auto found = _measured.find(width);
    if (found == _measured.end())
        found = _measured.insert(width, Measured{0, left, m.top(), 0});
    Measured &at = *found;
    for (; at.count < items.size(); ++at.count) {
        const QLayoutItem *item = items.at(at.count);
        const QSize hint = item->widget() ? item->sizeHint() : QSize(-1, -1);
        // The furthest measurement keeps the items' hints, for the pass that ends the appending.
        if (_hints_known && _hint_list.size() == at.count)
            _hint_list.append(hint);
        if (!item->widget())
            continue;
        if (at.x + hint.width() > right && at.x > left) {
            at.x = left;
            at.y += at.row_height + _spacing;
            at.row_height = 0;
        }
        at.x += hint.width() + _spacing;
        at.row_height = std::max(at.row_height, hint.height());
    }
    return at.y + at.row_height;
}

void FlowLayout::set_appending(bool appending)
{
    _appending = appending;
    _disturbed = false;
    _measured.clear();
    _min_count = 0;
    _min_size = QSize(-1, -1);
    if (appending)
        _hints();
}

void FlowLayout::end_appending(const QRect &placed)
{
    const bool keep = _appending && !_disturbed && _hints_known && placed.isValid();
    if (keep) {
        // The measures go on to the last item (the scroll area asked for them after each step but the
        // last), then become the kept ones: the height for the width the items were placed in, which
        // the scroll area asks for next (others are measured when asked).
        _heights.clear();
        if (_measured.contains(placed.width()))
            _heights.insert(placed.width(), heightForWidth(placed.width()));
        for (qsizetype i = _hint_list.size(); i < items.size(); ++i)
            _hint_list.append(items.at(i)->widget() ? items.at(i)->sizeHint() : QSize(-1, -1));
        minimumSize();
        _minimum = _min_size;
        _placed_for = placed;
    }
    set_appending(false);
    setEnabled(true);
    _keeping = keep;
    invalidate();
    activate();
    _keeping = false;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const bool in_place = _placed_for.isValid() && rect.topLeft() == _placed_for.topLeft()
                          && rect.width() == _placed_for.width();
    if (!in_place)
        _do_layout(rect, false);
    _placed_for = rect;
    // The builder that placed the cards kept the band as it went.
    if (_keeping && in_place)
        update_band();
    else
        _apply_band_everywhere();
}

void FlowLayout::invalidate()
{
    // Showing or hiding a card asks its parent's layout to measure again; parking changes no place.
    if (_banding)
        return;
    // While appending, an added item extends the measures; anything else changes the flow.
    if (_appending && !_adding)
        _disturbed = true;
    if (!_keeping && !(_appending && _adding))
        _forget_measures();
    QLayout::invalidate();
}

void FlowLayout::set_view(QWidget *viewport, std::function<QRect()> view)
{
    if (_viewport)
        _viewport->removeEventFilter(this);
    _viewport = viewport;
    _view = std::move(view);
    if (_viewport)
        _viewport->installEventFilter(this);
}

bool FlowLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _viewport && event->type() == QEvent::Resize)
        update_band();
    return QLayout::eventFilter(watched, event);
}

namespace {

// Cards kept shown around the view: one view's height above and below it, at least this much.
constexpr int BAND_MARGIN = 400;
// Taller than any card, for finding the first card whose row reaches the band.
constexpr int TALLER_THAN_A_CARD = 1500;

ThumbnailCard *card_of(const QLayoutItem *item)
{
    return qobject_cast<ThumbnailCard *>(item->widget());
}

// Whether the keyboard focus is in `widget` (hiding it would send the focus on, and the scroll area
// would scroll to wherever it lands).
bool holds_focus(const QWidget *widget, const QWidget *focus)
{
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

} // namespace

FlowLayout::Band FlowLayout::_band() const
{
    const QRect view = _view();
    const int margin = std::max(BAND_MARGIN, view.height());
    return Band{view.top() - margin, view.bottom() + margin};
}

void FlowLayout::_park(QWidget *widget)
{
    if (auto *card = qobject_cast<ThumbnailCard *>(widget))
        card->parked = true;
    widget->hide();
}

void FlowLayout::_unpark(QWidget *widget)
{
    if (auto *card = qobject_cast<ThumbnailCard *>(widget))
        card->parked = false;
    widget->show();
}

void FlowLayout::await_placing(ThumbnailCard *card)
{
    if (card->folded)
        return;
    if (parks()) {
        if (card->isHidden())
            card->parked = true;
    } else if (!card->isVisible()) {
        // A card shown over the visible part of the grid makes Qt check every sibling above it for
        // overlap, which is quadratic for many new cards.
        card->move(-card->width() - 100, -card->height() - 100);
        card->show();
    }
}

void FlowLayout::_apply_band_everywhere()
{
    if (!_view)
        return;
    const Band band = _band();
    const QWidget *focus = QApplication::focusWidget();
    _banding = true;
    _shown.clear();
    for (const QLayoutItem *item : std::as_const(items)) {
        ThumbnailCard *card = card_of(item);
        if (!card)
            continue;
        // A card of a folded scene takes no place and stays hidden.
        if (card->folded) {
            card->parked = false;
            continue;
        }
        if (card->parked) {
            if (band.contains(card->geometry())) {
                _unpark(card);
                _shown.append(card);
            }
        } else if (!card->isHidden()) {
            if (band.contains(card->geometry()) || holds_focus(card, focus))
                _shown.append(card);
            else
                _park(card);
        }
    }
    _banding = false;
}

void FlowLayout::update_band()
{
    if (!_view)
        return;
    const Band band = _band();
    const QWidget *focus = QApplication::focusWidget();
    _banding = true;
    QList<QPointer<QWidget>> kept;
    for (const QPointer<QWidget> &widget : std::as_const(_shown)) {
        // A card hidden by others meanwhile (taken out of the grid) is theirs now.
        if (!widget || widget->isHidden())
            continue;
        if (band.contains(widget->geometry()) || holds_focus(widget, focus))
            kept.append(widget);
        else
            _park(widget);
    }
    // Items are in flow order, so their tops never decrease: the first whose row may reach the band is
    // found by halving.
    const auto top_of = [](const QLayoutItem *item) { return item->widget() ? item->widget()->y() : 0; };
    const int from_top = band.top - TALLER_THAN_A_CARD;
    auto it = std::partition_point(items.cbegin(), items.cend(),
                                   [&](const QLayoutItem *item) { return top_of(item) < from_top; });
    for (; it != items.cend() && top_of(*it) <= band.bottom; ++it) {
        ThumbnailCard *card = card_of(*it);
        if (card && card->parked && !card->folded && band.contains(card->geometry())) {
            _unpark(card);
            kept.append(card);
        }
    }
    _shown = kept;
    _banding = false;
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size(-1, -1);
    if (_appending) {
        for (; _min_count < items.size(); ++_min_count)
            _min_size = _min_size.expandedTo(items.at(_min_count)->minimumSize());
        size = _min_size;
    } else if (_minimum.isValid()) {
        size = _minimum;
    } else {
        // A card's minimum size is its size (cards have fixed sizes).
        for (const QLayoutItem *item : items)
            size = size.expandedTo(item->minimumSize());
        _minimum = size;
    }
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

namespace {

// A layout item for a widget of fixed size: its hints are that size, read without asking the widget's own
// layout (a card's size hint walks all its children).
class FixedSizeWidgetItem : public QWidgetItem
{
public:
    explicit FixedSizeWidgetItem(QWidget *widget) : QWidgetItem(widget), _card(qobject_cast<ThumbnailCard *>(widget))
    {
    }
    QSize sizeHint() const override { return fixed() ? fixed_size() : QWidgetItem::sizeHint(); }
    QSize minimumSize() const override { return fixed() ? fixed_size() : QWidgetItem::minimumSize(); }
    QSize maximumSize() const override { return fixed() ? fixed_size() : QWidgetItem::maximumSize(); }
    // A parked card is hidden but keeps its place.
    bool isEmpty() const override { return QWidgetItem::isEmpty() && !(_card && _card->parked); }
    // The flow gives a card its own size: a card that keeps its place is left alone.
    void setGeometry(const QRect &rect) override
    {
        if (!isEmpty() && widget()->geometry() != rect)
            widget()->setGeometry(rect);
    }

private:
    ThumbnailCard *_card;
    bool fixed() const { return widget()->minimumSize() == widget()->maximumSize(); }
    QSize fixed_size() const { return isEmpty() ? QSize(0, 0) : widget()->minimumSize(); }
};

} // namespace

void FlowLayout::add_fixed_widget(QWidget *widget)
{
    if (widget->parentWidget() != parentWidget()) {
        addWidget(widget);
        return;
    }
    widget->setAttribute(Qt::WA_LaidOut);
    addItem(new FixedSizeWidgetItem(widget));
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

namespace {

// A card inside a folded scene takes no place in the flow.
bool is_folded(const QLayoutItem *item)
{
    const auto *card = qobject_cast<const ThumbnailCard *>(item->widget());
    return card && card->folded;
}

} // namespace

int FlowLayout::_do_layout(const QRect &rect, bool test_only) const
{
    const QMargins m = contentsMargins();
    const int left = rect.left() + std::max(m.left(), flow_indicator_buffer(_spacing));
    int x = left;
    int y = rect.top() + m.top();
    int row_height = 0;
    const QList<QSize> &hints = _hints();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QLayoutItem *item = items.at(i);
        if (!item->widget() || is_folded(item))
            continue;
        const QSize hint = hints.at(i);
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

int FlowLayout::_place_from(int first, const QRect &rect) const
{
    _placed_for = QRect();
    if (first <= 0 || first > items.size())
        return _do_layout(rect, false);
    const QMargins m = contentsMargins();
    const int left = rect.left() + std::max(m.left(), flow_indicator_buffer(_spacing));
    // The row of the last placed item, as _do_layout left it.
    qsizetype placed = first - 1;
    while (placed >= 0 && is_folded(items.at(placed)))
        --placed;
    if (placed < 0)
        return _do_layout(rect, false);
    const QRect last = items.at(placed)->geometry();
    int x = last.right() + 1 + _spacing;
    int y = last.top();
    int row_height = 0;
    for (qsizetype i = placed; i >= 0 && items.at(i)->geometry().top() == y; --i)
        row_height = std::max(row_height, items.at(i)->geometry().height());
    for (qsizetype i = first; i < items.size(); ++i) {
        QLayoutItem *item = items.at(i);
        if (!item->widget() || is_folded(item))
            continue;
        const QSize hint = item->sizeHint();
        if (x + hint.width() > rect.right() && x > left) {
            x = left;
            y += row_height + _spacing;
            row_height = 0;
        }
        item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _spacing;
        row_height = std::max(row_height, hint.height());
    }
    return y + row_height - rect.top();
}

// --- canvas ----------------------------------------------------------------------------------------

namespace {

const QString MIME_URI_LIST = QStringLiteral("text/uri-list");

// The insertion index of a target among the window's cards; none for the end.
std::optional<int> target_index(const QList<ThumbnailCard *> &cards, const CardDropTarget &target)
{
    const int i = target.card ? int(cards.indexOf(target.card.data())) : -1;
    if (i < 0)
        return std::nullopt;
    return insertion_index(i, target.side, int(cards.size()));
}

// A dropped sequence file is opened, after the drop has ended (a refused file shows a warning box, which
// must not run inside the drag). Returns whether the drop held one.
bool open_dropped_sequence(Tolvane &window, const DroppedFiles &files)
{
    if (files.sequences.isEmpty())
        return false;
    const QString path = files.sequences.first();
    QTimer::singleShot(0, &window, [&window, path] { window._open_sequence(path); });
    return true;
}

} // namespace

bool CardDropTarget::operator==(const CardDropTarget &o) const
{
    return card.data() == o.card.data() && side == o.side;
}

LassoContainer::LassoContainer(Tolvane &mw, QWidget *parent) : QWidget(parent), main_window(mw)
{
    // Without a styled background a plain widget ignores its sheet's background colour.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background:#181818;"));
    // Filled by Qt with its sheet's colour, the grid counts as opaque: a repaint elsewhere in the window
    // (the progress bar's, each step of an open) then never walks its thousands of cards to learn what of
    // it they cover.
    setAutoFillBackground(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);

    _rubber = new QRubberBand(QRubberBand::Rectangle, this);
    overlay = new IndicatorOverlay(main_window, this);
    overlay->raise();

    _scroll_timer = new QTimer(this);
    _scroll_timer->setInterval(20);
    connect(_scroll_timer, &QTimer::timeout, this, &LassoContainer::_do_scroll);
}

void LassoContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    overlay->resize(size());
}

FileDropScrollArea *LassoContainer::_get_scroll_area() const
{
    for (QObject *p = parent(); p; p = p->parent()) {
        if (auto *area = qobject_cast<FileDropScrollArea *>(p))
            return area;
    }
    return nullptr;
}

CardDropTarget LassoContainer::_find_target(const QPoint &pos) const
{
    // The hidden cards of a folded scene are no targets.
    QList<ThumbnailCard *> cards;
    QList<QRect> rects;
    cards.reserve(main_window.cards.size());
    rects.reserve(main_window.cards.size());
    for (ThumbnailCard *card : main_window.cards) {
        if (card->folded)
            continue;
        cards.append(card);
        rects.append(card->geometry());
    }
    const DropSlot slot = find_drop_slot(rects, pos, main_window.current_spacing);
    if (slot.index < 0)
        return {};
    return {cards[slot.index], slot.side};
}

int LassoContainer::_insertion_index(const CardDropTarget &target) const
{
    return target_index(main_window.cards, target).value_or(int(main_window.cards.size()));
}

void LassoContainer::_clear_drop_state()
{
    // The target may have left the grid during the drag (a deleted file); its flags must not come back
    // with it on an undo.
    if (ThumbnailCard *previous = _last_drag_target.card.data()) {
        previous->_drag_over = false;
        previous->_drop_indicator.clear();
        previous->_apply_style();
    }
    _last_drag_target = {};
    for (ThumbnailCard *card : qAsConst(main_window.cards)) {
        card->_drag_over = false;
        card->_drop_indicator.clear();
        card->_apply_style();
    }
    overlay->update();
}

void LassoContainer::_reset_drag_state()
{
    _is_internal_drag = false;
    _scroll_timer->stop();
    _scroll_direction = 0;
    unsetCursor();
    _clear_drop_state();
}

QPoint LassoContainer::_cursor_in_viewport() const
{
    const FileDropScrollArea *area = _get_scroll_area();
    return area ? area->viewport()->mapFromGlobal(QCursor::pos()) : QPoint();
}

void LassoContainer::_update_scroll_zones()
{
    FileDropScrollArea *area = _get_scroll_area();
    if (!area) {
        _scroll_direction = 0;
        _scroll_timer->stop();
        unsetCursor();
        overlay->update();
        return;
    }
    _scroll_direction = scroll_zone_direction(_cursor_in_viewport().y(), area->viewport()->height());
    if (_scroll_direction != 0) {
        setCursor(Qt::SizeVerCursor);
        if (!_scroll_timer->isActive())
            _scroll_timer->start();
    } else {
        _scroll_timer->stop();
        unsetCursor();
    }
    overlay->update();
}

void LassoContainer::_do_scroll()
{
    FileDropScrollArea *area = _get_scroll_area();
    if (!area)
        return;
    // Read at every tick, so pressing or releasing Shift mid-drag changes the speed at once.
    const bool fast = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->value() + _scroll_direction * auto_scroll_step(fast));
    // Scrolling shifts the painted canvas; the zone stays fixed in the viewport and is painted anew.
    overlay->update();
}

void LassoContainer::dragEnterEvent(QDragEnterEvent *event)
{
    // A leave just before this enter was a crossing, not the end of the drag.
    ++_leave_count;
    const QMimeData *mime = event->mimeData();
    if (mime->hasFormat(MIME_INTERNAL)) {
        _is_internal_drag = true;
        _update_scroll_zones();
        event->acceptProposedAction();
    } else if (mime->hasFormat(MIME_URI_LIST)) {
        _is_external_drag = true;
        _update_scroll_zones();
        event->acceptProposedAction();
    } else {
        _is_internal_drag = false;
        _is_external_drag = false;
        _scroll_timer->stop();
        _scroll_direction = 0;
        overlay->update();
        if (FileDropScrollArea *area = _get_scroll_area()) {
            area->dragEnterEvent(event);
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
}

void LassoContainer::dragMoveEvent(QDragMoveEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime->hasFormat(MIME_INTERNAL) && !mime->hasFormat(MIME_URI_LIST)) {
        if (FileDropScrollArea *area = _get_scroll_area()) {
            area->dragMoveEvent(event);
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
        return;
    }
    _update_scroll_zones();
    const CardDropTarget target = _find_target(event->position().toPoint());
    if (target == _last_drag_target) {
        event->acceptProposedAction();
        return;
    }
    if (ThumbnailCard *previous = _last_drag_target.card.data()) {
        previous->_drag_over = false;
        previous->_drop_indicator.clear();
        previous->_apply_style();
    }
    _last_drag_target = target;
    if (ThumbnailCard *card = target.card.data()) {
        card->_drag_over = true;
        card->_drop_indicator = target.side;
        card->_apply_style();
        overlay->raise();
    }
    overlay->update();
    event->acceptProposedAction();
}

void LassoContainer::_end_tracked_drag()
{
    if (_is_internal_drag) {
        _reset_drag_state();
    } else if (_is_external_drag) {
        _is_external_drag = false;
        _scroll_timer->stop();
        _scroll_direction = 0;
        unsetCursor();
        _clear_drop_state();
    }
}

void LassoContainer::dragLeaveEvent(QDragLeaveEvent *event)
{
    // Crossing a card's edge sends a leave and a fresh enter, in one go, with the pointer still over the
    // grid. A drag cancelled with Esc over the grid sends the same leave and nothing after it: when no
    // enter has followed by the time the event loop comes back, the drag is over.
    FileDropScrollArea *area = _get_scroll_area();
    if (area && area->viewport()->rect().contains(_cursor_in_viewport())) {
        if (_is_internal_drag || _is_external_drag) {
            const int leave = ++_leave_count;
            QTimer::singleShot(0, this, [this, leave] {
                if (leave == _leave_count)
                    _end_tracked_drag();
            });
        }
        return;
    }
    if (_is_internal_drag || _is_external_drag) {
        _end_tracked_drag();
    } else if (area) {
        area->dragLeaveEvent(event);
    } else {
        event->ignore();
    }
}

void LassoContainer::dropEvent(QDropEvent *event)
{
    _reset_drag_state();
    _is_external_drag = false;
    _scroll_direction = 0;

    const QMimeData *mime = event->mimeData();
    const QPoint pos = event->position().toPoint();
    if (mime->hasFormat(MIME_INTERNAL)) {
        const QStringList dragged = read_drag_paths(mime);
        const CardDropTarget target = _find_target(pos);
        _clear_drop_state();
        _is_internal_drag = false;
        event->acceptProposedAction();

        QStringList from_stash;
        if (main_window.stash_zone) {
            for (const QString &path : dragged) {
                if (main_window.stash_zone->_paths.contains(path))
                    from_stash.append(path);
            }
        }
        if (!from_stash.isEmpty()) {
            main_window.undo_stack->push(
                new MoveFromStashCommand(main_window, from_stash, _insertion_index(target)));
            return;
        }
        const QStringList old_order = main_window._card_paths();
        const QString target_path = target.card ? target.card->path : QString();
        // Pushed even when the order stays the same, so the drop shows as one undo step.
        if (const auto new_order = order_after_drop(old_order, dragged, target_path, target.side))
            main_window.undo_stack->push(new MoveCardsCommand(main_window, old_order, *new_order));
    } else if (mime->hasFormat(MIME_URI_LIST)) {
        _drop_files(mime->urls(), pos);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void LassoContainer::_drop_files(const QList<QUrl> &urls, const QPoint &pos)
{
    const DroppedFiles files = classify_dropped_urls(urls);
    if (open_dropped_sequence(main_window, files))
        return;
    QString summary;
    for (const QString &text : files.texts) {
        if (is_summary_file(text)) {
            summary = text;
            break;
        }
    }
    if (!files.images.isEmpty())
        main_window._add_images_bulk(files.images, summary, target_index(main_window.cards, _find_target(pos)));
    else if (!summary.isEmpty())
        main_window.import_notes_from_summary(summary);
}

void LassoContainer::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // A drag that ended outside any drop target leaves its flags up; the next press clears them.
    if (_is_internal_drag)
        _reset_drag_state();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    for (const ThumbnailCard *card : qAsConst(main_window.cards)) {
        if (!card->folded && card->geometry().contains(pos))
            return;
    }
    _lasso_origin = pos;
    _rubber->setGeometry(QRect(pos, QSize()));
    _rubber->show();
}

void LassoContainer::mouseMoveEvent(QMouseEvent *event)
{
    if (_lasso_origin)
        _rubber->setGeometry(QRect(*_lasso_origin, event->position().toPoint()).normalized());
}

void LassoContainer::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_lasso_origin)
        return;
    const QRect lasso = QRect(*_lasso_origin, event->position().toPoint()).normalized();
    _lasso_origin.reset();
    _rubber->hide();

    if (lasso_is_click(lasso)) {
        for (ThumbnailCard *card : qAsConst(main_window.cards))
            card->set_selected(false);
    } else {
        const bool additive = event->modifiers() & Qt::ShiftModifier;
        for (ThumbnailCard *card : qAsConst(main_window.cards)) {
            const QRect rect(card->mapTo(this, QPoint(0, 0)), card->size());
            if (!card->folded && rect.intersects(lasso))
                card->set_selected(true);
            else if (!additive)
                card->set_selected(false);
        }
    }
    main_window._update_count();
}

// --- overlay ---------------------------------------------------------------------------------------

IndicatorOverlay::IndicatorOverlay(Tolvane &mw, LassoContainer *canvas)
    : QWidget(canvas), main_window(mw), container(canvas)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("background:transparent;"));
    resize(canvas->size());
}

void IndicatorOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const int gap = main_window.current_spacing;
    for (const ThumbnailCard *card : qAsConst(main_window.cards)) {
        if (card->_drop_indicator.isEmpty())
            continue;
        const QRect r = card->geometry();
        painter.fillRect(QRect(drop_bar_x(r, gap, card->_drop_indicator), r.top(), 4, r.height()),
                         QColor(QStringLiteral("#e8872a")));
    }

    // File drags scroll too, but only card drags show the zone.
    const FileDropScrollArea *area = container->_get_scroll_area();
    if (!container->_is_internal_drag || !area)
        return;
    const int y = area->viewport()->mapFromGlobal(QCursor::pos()).y();
    const int h = area->viewport()->height();
    const int w = width();
    const QScrollBar *bar = area->verticalScrollBar();
    const int s = bar->value();
    const int alpha = std::clamp(main_window.settings_manager->get(QStringLiteral("scroll_zone_alpha"), 80).toInt(), 0, 255);

    QRect zone;
    bool can_scroll = false;
    QString text;
    switch (scroll_zone_direction(y, h)) {
    case -1:
        zone = QRect(0, s, w, SCROLL_ZONE_H);
        can_scroll = s > 0;
        text = QStringLiteral("▲  Hold Shift for fast scroll");
        break;
    case 1:
        zone = QRect(0, s + h - SCROLL_ZONE_H, w, SCROLL_ZONE_H);
        can_scroll = s < bar->maximum();
        text = QStringLiteral("▼  Hold Shift for fast scroll");
        break;
    default:
        return;
    }
    painter.fillRect(zone, can_scroll ? QColor(45, 111, 171, active_zone_alpha(alpha)) : QColor(60, 60, 60, alpha));
    painter.setPen(can_scroll ? QColor(77, 143, 204, 200) : QColor(100, 100, 100, 120));
    painter.drawText(zone, Qt::AlignCenter, text);
}

// --- scroll area -----------------------------------------------------------------------------------

FileDropScrollArea::FileDropScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setAcceptDrops(true);
}

FileDropScrollArea::FileDropScrollArea(Tolvane &mw, QWidget *parent) : FileDropScrollArea(parent)
{
    main_window = &mw;
}

bool FileDropScrollArea::event(QEvent *event)
{
    // The base class leaves drag events aimed at the area itself unhandled (it expects them on the
    // viewport), so a file dropped on the scroll bar would be refused.
    switch (event->type()) {
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent *>(event));
        return true;
    case QEvent::DragMove:
        dragMoveEvent(static_cast<QDragMoveEvent *>(event));
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent *>(event));
        return true;
    default:
        return QScrollArea::event(event);
    }
}

void FileDropScrollArea::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(MIME_URI_LIST))
        event->acceptProposedAction();
    else
        QScrollArea::dragEnterEvent(event);
}

void FileDropScrollArea::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(MIME_URI_LIST))
        event->acceptProposedAction();
    else
        QScrollArea::dragMoveEvent(event);
}

void FileDropScrollArea::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(MIME_URI_LIST)) {
        QScrollArea::dropEvent(event);
        return;
    }
    if (!main_window) {
        event->ignore();
        return;
    }
    const DroppedFiles files = classify_dropped_urls(event->mimeData()->urls());
    if (open_dropped_sequence(*main_window, files)) {
        event->acceptProposedAction();
        return;
    }
    // Unlike the canvas, the first text file is handed on untested; the import ignores a non-summary.
    const QString first_text = files.texts.value(0);
    if (!files.images.isEmpty()) {
        std::optional<int> index;
        if (auto *canvas = qobject_cast<LassoContainer *>(widget())) {
            const QPoint global = viewport()->mapToGlobal(event->position().toPoint());
            index = target_index(main_window->cards, canvas->_find_target(canvas->mapFromGlobal(global)));
        }
        main_window->_add_images_bulk(files.images, first_text, index);
    } else if (!first_text.isEmpty()) {
        main_window->import_notes_from_summary(first_text);
    }
    event->acceptProposedAction();
}

void FileDropScrollArea::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        QScrollArea::wheelEvent(event);
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->value() + shift_wheel_jump(event->angleDelta().y()));
    event->accept();
}

// --- empty state -----------------------------------------------------------------------------------

EmptyState::EmptyState(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(12);
    auto *arrow = new QLabel(QStringLiteral("⬆"), this);
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setStyleSheet(QStringLiteral("font-size:52px;color:#777;"));
    auto *text = new QLabel(QStringLiteral("Drop images here\nor use ＋ Import"), this);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("font-size:14px;color:#999;line-height:1.8;"));
    layout->addWidget(arrow, 0, Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignCenter);
    if (parent)
        parent->installEventFilter(this);
}

bool EmptyState::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(QRect(QPoint(0, 0), static_cast<QResizeEvent *>(event)->size()));
    return QWidget::eventFilter(watched, event);
}

void EmptyState::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(QStringLiteral("#444")), 2, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect().adjusted(40, 40, -40, -40), 14, 14);
}
