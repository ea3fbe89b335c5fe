/*
 * Implements a collapsible strip of thumbnail cards with its own selection, lasso, scrolling and
 * drag and drop. The first functions are plain arithmetic on lists and rectangles; the widgets
 * collect their state into such lists, call them and write the result back to the cards. The zone
 * holds a list of paths and a parallel list of cards, where the same index means the same image,
 * so both must change together. User actions that add or remove images push undo commands on the
 * main window's stack and do not touch the lists directly. Thumbnails load on a thread pool and
 * come back to their card by signal.
 */
#include "ui_stash.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRubberBand>
#include <QScrollBar>
#include <QSet>
#include <QThreadPool>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "commands.h"
#include "constants.h"
#include "drag_payload.h"
#include "picture_address.h"
#include "session_keeper.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_styles.h"
#include "utils_workers.h"

using namespace ui_styles;

// --- stash arithmetic --------------------------------------------------------------------------------

QStringList stash_new_paths(const QStringList &existing, const QStringList &incoming)
{
    // Each accepted path joins the set as well, which also removes repeats within the incoming
    // list. Existing {a, b} with incoming {b, c, c, d} gives {c, d}.
    QSet<QString> seen(existing.cbegin(), existing.cend());
    QStringList out;
    for (const QString &path : incoming) {
        if (seen.contains(path))
            continue;
        seen.insert(path);
        out.append(path);
    }
    return out;
}

QString stash_header_text(bool expanded, int count, int selected)
{
    const QString arrow = expanded ? QStringLiteral("▼") : QStringLiteral("▲");
    // Each arg() call fills the lowest-numbered marker left, so the order is arrow, count,
    // selected. A closed, empty stash reads "▲  Stash  (0)".
    if (selected == 0)
        return QStringLiteral("%1  Stash  (%2)").arg(arrow).arg(count);
    return QStringLiteral("%1  Stash  (%2  ·  %3 selected)").arg(arrow).arg(count).arg(selected);
}

// An index outside the list changes nothing. With five cards, anchor 3 and a Shift click on 1,
// cards 1 to 3 become selected and 0 and 4 are cleared; with Ctrl as well, 0 and 4 keep their
// state.
bool apply_stash_click(QList<bool> &selected, std::optional<int> anchor, int index, bool shift, bool ctrl)
{
    const int n = int(selected.size());
    if (index < 0 || index >= n)
        return false;
    if (shift && anchor) {
        // The anchor is a path; once it has left the stash there is no range to select.
        if (*anchor < 0 || *anchor >= n)
            return false;
        // The anchor may lie on either side of the clicked card, so the bounds are sorted first.
        const int lo = std::min(*anchor, index);
        const int hi = std::max(*anchor, index);
        for (int i = 0; i < n; ++i) {
            if (i >= lo && i <= hi)
                selected[i] = true;
            else if (!ctrl)
                selected[i] = false;
        }
        return false;
    }
    // A Shift click without any anchor also gets here and is treated as a Ctrl or plain click,
    // which sets the first anchor.
    if (ctrl) {
        selected[index] = !selected[index];
        return true;
    }
    for (int i = 0; i < n; ++i)
        selected[i] = (i == index);
    return true;
}

void apply_stash_lasso(QList<bool> &selected, const QList<QRect> &card_rects, const QRect &lasso, bool additive)
{
    // Stops at the shorter list, so a length mismatch cannot index past the end; surplus entries
    // stay as they are.
    const int n = int(std::min(selected.size(), card_rects.size()));
    for (int i = 0; i < n; ++i) {
        if (card_rects[i].intersects(lasso))
            selected[i] = true;
        else if (!additive)
            selected[i] = false;
    }
}

int stash_wheel_step(int delta_y, bool fast)
{
    if (delta_y == 0)
        return 0;
    // Only the sign of the delta counts, not its size: any turn moves 92 pixels, the width of a
    // card with an 80-pixel thumbnail (80 + 12), or 920 when fast.
    const int step = StashScrollArea::CARD_STEP * (fast ? StashScrollArea::FAST_MULTIPLIER : 1);
    return delta_y > 0 ? -step : step;
}

QPixmap stash_drag_pixmap(const QPixmap &source, int count)
{
    constexpr int edge = 64;
    constexpr int offset = 3;
    QPixmap base = source;
    // A card whose thumbnail has not arrived has a null pixmap, which cannot be scaled; a
    // transparent square takes its place.
    if (base.isNull()) {
        base = QPixmap(edge, edge);
        base.fill(Qt::transparent);
    }
    const QPixmap scaled = base.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (count <= 1)
        return scaled;
    const int layers = std::min(count, 4);
    // Three cards give a side of 64 + 3 * 2 = 70 and copies drawn at 6, 3 and 0. Ten cards are
    // capped at four layers, with a side of 73.
    const int side = edge + offset * (layers - 1);
    QPixmap stack(side, side);
    stack.fill(Qt::transparent);
    QPainter painter(&stack);
    for (int i = 0; i < layers; ++i) {
        const int shift = offset * (layers - 1 - i);
        // The copies behind are half transparent; the last one drawn, at shift 0, is opaque and
        // covers them.
        painter.setOpacity(i == layers - 1 ? 1.0 : 0.5);
        painter.drawPixmap(shift, shift, scaled);
    }
    return stack;
}

// --- StashHeader --------------------------------------------------------------------------------------

StashHeader::StashHeader(StashZone &z, QWidget *parent) : QFrame(parent), zone(z) {}

void StashHeader::mousePressEvent(QMouseEvent *event)
{
    // Presses on the header's buttons are taken by the buttons and never arrive here. The press is
    // accepted so that it does not travel on to the main window, where it would leave the stash again.
    event->accept();
    if (event->button() == Qt::LeftButton) {
        zone.set_active(true);
        // Focus goes to the container, not the header, because _has_focus() asks the container
        // whether keys belong to the stash.
        zone.container->setFocus(Qt::MouseFocusReason);
    }
}

// --- StashScrollArea ----------------------------------------------------------------------------------

StashScrollArea::StashScrollArea(QWidget *parent) : QScrollArea(parent) {}

void StashScrollArea::wheelEvent(QWheelEvent *event)
{
    const int delta_y = event->angleDelta().y();
    // A purely horizontal turn has no vertical delta and keeps the scroll area's normal handling.
    if (delta_y == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    QScrollBar *bar = horizontalScrollBar();
    // The scroll bar limits the value to its range, so no check is needed at the ends. The event
    // is accepted there too and does not scroll a parent.
    bar->setValue(bar->value() + stash_wheel_step(delta_y, event->modifiers() & Qt::ShiftModifier));
    event->accept();
}

void StashScrollArea::keyPressEvent(QKeyEvent *event)
{
    // The scroll area would spend Page Up and Page Down on its vertical bar, which the strip never
    // shows; they travel on to the main window, which pages the strip sideways.
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        event->ignore();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

// --- StashCard ----------------------------------------------------------------------------------------

StashCard::StashCard(const QString &p, int size, QThreadPool *pool, StashZone &z, QWidget *parent)
    : QFrame(parent), path(p), _size(size), thread_pool(pool), zone(z)
{
    // Cards never take keyboard focus; it has to stay on the container for the stash's keys to
    // work.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(_size + 12, _size + 10);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignHCenter);

    img_label = new QLabel(this);
    img_label->setFixedSize(_size, _size);
    img_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(img_label, 0, Qt::AlignHCenter);

    color_bar = new QFrame(this);
    color_bar->setFixedHeight(3);
    color_bar->setFixedWidth(_size);
    // The bar stays hidden until set_color() receives a non-empty colour.
    color_bar->hide();
    layout->addWidget(color_bar, 0, Qt::AlignHCenter);

    _apply_style();
    // Loading starts as part of construction, so a new card needs no further call to get its
    // picture.
    load_thumbnail();
}

StashCard::~StashCard()
{
    // Tells a load still in flight to stop. The label is a child widget and still exists at this
    // point, so clearing it is valid.
    unload_thumbnail();
}

void StashCard::_apply_style()
{
    const QString &sheet = _selected ? STYLE_CARD_SELECTED : STYLE_CARD_DEFAULT;
    // Setting a style sheet makes Qt restyle the card and its children even when the text is the
    // same, so an unchanged sheet is skipped.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}

void StashCard::set_selected(bool sel)
{
    _selected = sel;
    _apply_style();
}

void StashCard::set_color(const QString &color_hex)
{
    _color = color_hex;
    if (!_color.isEmpty()) {
        color_bar->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(_color));
        color_bar->show();
    } else {
        color_bar->hide();
    }
    _apply_style();
}

void StashCard::set_missing(bool missing)
{
    // The marks are refreshed for the whole stash at a time; without this check each refresh would
    // reload the thumbnails of all present files.
    if (missing == _missing)
        return;
    _missing = missing;
    if (missing) {
        // Comes before setText() because unloading clears the label, which would wipe the message.
        unload_thumbnail();
        img_label->setText(QStringLiteral("⚠\nFile missing"));
        img_label->setStyleSheet(ui_styles::STYLE_CARD_MISSING);
        _update_tool_tip();
    } else {
        // The file is back: the warning style goes, and load_thumbnail() clears the warning text
        // and restores the tool tip. _missing is already false here, so the loaded image is not
        // rejected.
        img_label->setStyleSheet(QString());
        load_thumbnail();
    }
}

void StashCard::_update_tool_tip()
{
    setToolTip(_missing ? QStringLiteral("File missing:\n") + QDir::toNativeSeparators(path) : picture_name(path));
}

void StashCard::load_thumbnail()
{
    unload_thumbnail();
    _update_tool_tip();
    // Each load gets a new number that its result carries back. If load 1 delivers after load 2
    // has started, _on_loaded() sees 1 against 2 and drops it.
    const int load_id = ++_load_id;
    auto *signals_ = new WorkerSignals;
    // The card is the connection's context: once it is destroyed, a late result is never delivered.
    connect(signals_, &WorkerSignals::finished, this,
            [this, load_id](const QString &p, const QImage &image) { _on_loaded(p, image, load_id); });
    auto *worker = new ImageLoadWorker(path, _size, signals_, 4, thread_pool);
    // The cancel flag is taken before start(); afterwards the pool may run the task and delete it
    // at any moment.
    _worker = worker->cancelled;
    thread_pool->start(worker);
}

void StashCard::unload_thumbnail()
{
    // Raising the flag is a request and does not wait for the task, so a result may still arrive;
    // _on_loaded() decides whether to use it.
    if (_worker) {
        _worker->store(true);
        _worker.reset();
    }
    if (img_label)
        img_label->clear();
}

void StashCard::_on_loaded(const QString &, const QImage &image, int load_id)
{
    // Drops results of superseded loads, failed loads, which leave the label as it is, and images
    // that arrive after the file was marked missing.
    if (load_id != _load_id || image.isNull() || _missing)
        return;
    // This load is done, so there is nothing left to cancel.
    _worker.reset();
    // A smooth scale keeps an indexed image's format and dithers the result back to its few colours
    // (a one-colour 1-bit PNG turns into noise), so such images are scaled in 32 bits.
    QImage source = image;
    if (source.depth() < 32)
        source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Fits the image inside the square without distortion: at size 80, 1600 × 800 becomes 80 × 40.
    // Smaller images are enlarged in the same way.
    img_label->setPixmap(
        QPixmap::fromImage(source.scaled(_size, _size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

QPixmap StashCard::_pixmap() const
{
    return img_label ? img_label->pixmap() : QPixmap();
}

void StashCard::_dispose()
{
    // Deleting the card under its own running drag would pull the object out from under QDrag::exec.
    if (_in_drag)
        _dispose_after_drag = true;
    else
        deleteLater();
}

void StashCard::mousePressEvent(QMouseEvent *event)
{
    // Accepting every press keeps the mouse grab on the card, so its moves and release come here.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    zone.set_active(true);
    zone.container->setFocus(Qt::MouseFocusReason);
    // A stored position marks a press that can still become a click or a drag; release,
    // double-click and drag start each clear it.
    drag_start_pos = event->position().toPoint();
}

void StashCard::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<QPoint> start = drag_start_pos;
    drag_start_pos.reset();
    // The opposite of the test in mouseMoveEvent(): below the drag distance the press counts as a
    // click, from that distance on it is a drag. With a distance of 10, a move of (4, 5) is a
    // click and (5, 5) a drag.
    if (start && (event->position().toPoint() - *start).manhattanLength() < QApplication::startDragDistance())
        emit clicked(path);
}

void StashCard::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends another release after a double-click. Without a start position that release emits
    // no second click.
    drag_start_pos.reset();
    // Returns this card alone, even when others are selected. The card may be discarded during the
    // call; deleteLater() keeps the object alive until this handler has returned.
    zone.return_to_main({path});
}

void StashCard::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!(event->buttons() & Qt::LeftButton) || !drag_start_pos)
        return;
    if ((event->position().toPoint() - *drag_start_pos).manhattanLength() < QApplication::startDragDistance())
        return;
    _start_drag();
}

void StashCard::_start_drag()
{
    // Clearing the start position first keeps later moves of the same press from starting another
    // drag.
    drag_start_pos.reset();
    // Dragging a selected card takes the whole selection along; dragging an unselected one takes
    // just that card and leaves the selection alone.
    const QStringList paths = _selected ? zone._selected_paths() : QStringList{path};

    auto *drag = new QDrag(this);
    drag->setMimeData(make_drag_mime(paths, true));
    drag->setPixmap(stash_drag_pixmap(_pixmap(), int(paths.size())));
    // The centre of the 64-pixel square in which the front copy is drawn.
    drag->setHotSpot(QPoint(32, 32));

    _in_drag = true;
    // Runs its own event loop until the drop, so a command pushed by the drop can discard this
    // card meanwhile. _in_drag makes _dispose() wait, since the members are still used below.
    drag->exec(Qt::MoveAction);
    _in_drag = false;
    drag->deleteLater();
    if (_dispose_after_drag)
        deleteLater();
}

// --- StashContainer -----------------------------------------------------------------------------------

StashContainer::StashContainer(StashZone &z, QWidget *parent) : QWidget(parent), zone(z)
{
    setAcceptDrops(true);
    // Accepts focus by Tab as well as by click, so the stash's keys can be reached without the
    // mouse.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(STYLE_STASH_CONTAINER);
    setMinimumHeight(10);
    _rubber = new QRubberBand(QRubberBand::Rectangle, this);
    // Mouse events pass through the band to the container, which has to see the moves and the
    // release that end the lasso.
    _rubber->setAttribute(Qt::WA_TransparentForMouseEvents);
    _rubber->hide();
}

void StashContainer::_select_all_stash()
{
    for (StashCard *card : qAsConst(zone._cards))
        card->set_selected(true);
    // Changing a card's selection does not update the header text, so the label is refreshed once
    // after the loop.
    zone._update_label();
}

void StashContainer::_deselect_all_stash()
{
    for (StashCard *card : qAsConst(zone._cards))
        card->set_selected(false);
    zone._update_label();
}

StashCard *StashContainer::_card_at(const QPoint &pos) const
{
    // childAt() returns the innermost widget, usually a card's label, so the search climbs the
    // parents until it meets a card or reaches the container.
    for (QWidget *w = childAt(pos); w && w != this; w = w->parentWidget()) {
        if (auto *card = qobject_cast<StashCard *>(w))
            return card;
    }
    return nullptr;
}

void StashContainer::mousePressEvent(QMouseEvent *event)
{
    zone.set_active(true);
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    // A lasso starts only on bare ground; presses with other buttons just activate and focus the
    // stash.
    if (event->button() == Qt::LeftButton && !_card_at(pos)) {
        _lasso_origin = pos;
        _rubber->setGeometry(QRect(pos, QSize()));
        _rubber->show();
        _rubber->raise();
    }
    event->accept();
}

void StashContainer::mouseMoveEvent(QMouseEvent *event)
{
    // The pointer may go left of or above the origin; normalizing turns the negative width or
    // height into a valid rectangle.
    if (_lasso_origin)
        _rubber->setGeometry(QRect(*_lasso_origin, event->position().toPoint()).normalized());
    event->accept();
}

void StashContainer::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!_lasso_origin)
        return;
    // A press and release on one spot gives a one-pixel rectangle that meets no card, so a plain
    // click on bare ground clears the selection, and with Shift leaves it as it was.
    const QRect lasso = QRect(*_lasso_origin, event->position().toPoint()).normalized();
    _lasso_origin.reset();
    _rubber->hide();

    QList<bool> selected;
    QList<QRect> rects;
    for (StashCard *card : qAsConst(zone._cards)) {
        selected.append(card->_selected);
        // Card rectangles are mapped to container coordinates, the system in which the lasso was
        // recorded.
        rects.append(QRect(card->mapTo(this, QPoint(0, 0)), card->size()));
    }
    apply_stash_lasso(selected, rects, lasso, event->modifiers() & Qt::ShiftModifier);
    for (int i = 0; i < zone._cards.size(); ++i) {
        // Only cards whose state differs are touched, which avoids needless restyling.
        if (zone._cards[i]->_selected != selected[i])
            zone._cards[i]->set_selected(selected[i]);
    }
    zone._update_label();
}

namespace {

// Accepts drags from the grid and from the stash itself; files or text from elsewhere carry
// neither format and are refused.
bool is_card_drag(const QMimeData *mime)
{
    return mime && (mime->hasFormat(MIME_INTERNAL) || mime->hasFormat(MIME_STASH));
}

} // namespace

void StashContainer::dragEnterEvent(QDragEnterEvent *event)
{
    if (is_card_drag(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Qt asks again as the pointer moves, so the answer has to agree with dragEnterEvent().
void StashContainer::dragMoveEvent(QDragMoveEvent *event)
{
    if (is_card_drag(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void StashContainer::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasFormat(MIME_INTERNAL)) {
        event->ignore();
        return;
    }
    // Repeats in a payload are dropped too: a command must not take one grid card out twice.
    const QStringList paths = stash_new_paths(zone._paths, read_drag_paths(mime));
    event->acceptProposedAction();
    // Cards dropped back on their own stash leave no new paths, and no empty undo step is
    // recorded. push() runs the command's redo at once, so the move happens here.
    if (!paths.isEmpty())
        zone.main_window.undo_stack->push(new MoveToStashCommand(zone.main_window, paths));
}

// --- StashZone ----------------------------------------------------------------------------------------

StashZone::StashZone(Tolvane &mw, bool initial_expanded, QWidget *parent)
    : QWidget(parent), main_window(mw), _expanded(initial_expanded)
{
    _setup_ui();
}

void StashZone::_setup_ui()
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(STYLE_STASH_CONTAINER);
    // The zone takes exactly its header plus, when expanded, its strip: 28 or 152 pixels.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header = new StashHeader(*this, this);
    header->setFixedHeight(HEADER_H);
    header->setStyleSheet(STYLE_STASH_HEADER_INACTIVE);
    auto *header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(8, 0, 8, 0);
    header_layout->setSpacing(6);
    // Buttons appear in the order of the calls. The stretch added before the last one pushes the
    // toggle button to the right edge.
    const auto make_button = [this, header_layout](const QString &text, const QString &hover) {
        auto *button = new QPushButton(text, header);
        button->setStyleSheet(style_stash_action_btn(hover));
        header_layout->addWidget(button);
        return button;
    };
    clear_btn = make_button(QStringLiteral("✕ Clear Stash"), TEXT_DANGER);
    return_btn = make_button(QStringLiteral("↑ Return selected"), TEXT_ACCENT);
    remove_btn = make_button(QStringLiteral("✕ Remove"), TEXT_DANGER);
    header_layout->addStretch(1);
    toggle_btn = make_button(QStringLiteral("▲  Stash  (0)"), TEXT_PRIMARY);
    toggle_btn->setToolTip(QStringLiteral("Toggle stash\nTab"));
    connect(clear_btn, &QPushButton::clicked, this, &StashZone::_on_clear);
    connect(return_btn, &QPushButton::clicked, this, &StashZone::_return_selected);
    connect(remove_btn, &QPushButton::clicked, this, &StashZone::_remove_selected);
    connect(toggle_btn, &QPushButton::clicked, this, &StashZone::toggle);
    layout->addWidget(header);

    scroll = new StashScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(STYLE_STASH_SCROLL);
    // 80 + 44 = 124 pixels, which with the 28-pixel header makes the expanded height of 152.
    scroll->setFixedHeight(STASH_THUMB + 44);
    scroll->setVisible(_expanded);

    container = new StashContainer(*this);
    flow = new QHBoxLayout(container);
    flow->setContentsMargins(8, 6, 8, 6);
    flow->setSpacing(6);
    flow->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Called after the layout is installed, as Qt requires for the widget to show. The scroll area
    // takes ownership of the container, which was created without a parent.
    scroll->setWidget(container);
    layout->addWidget(scroll);

    // The hint shares the cards' layout; _update_label() shows it only while there are no paths.
    empty_hint = new QLabel(QStringLiteral("Drop images here  ·  double-click to return"), container);
    empty_hint->setAlignment(Qt::AlignCenter);
    empty_hint->setStyleSheet(STYLE_STASH_EMPTY_HINT);
    flow->addWidget(empty_hint);

    // Stays last, since it needs both the toggle button and the hint.
    _update_label();
}

// Changes only the header's look. Keyboard focus is separate, so the mouse handlers set it in a
// call of their own.
void StashZone::set_active(bool active)
{
    header->setStyleSheet(active ? STYLE_STASH_HEADER_ACTIVE : STYLE_STASH_HEADER_INACTIVE);
}

void StashZone::toggle()
{
    _expanded = !_expanded;
    scroll->setVisible(_expanded);
    _update_label();
    // The session keeps whether the strip is open, so a restart after a crash shows it as it was.
    if (main_window.session_keeper)
        main_window.session_keeper->schedule();
}

QStringList StashZone::update_missing_marks()
{
    QStringList missing;
    for (int i = 0; i < _paths.size(); ++i) {
        const bool gone = !picture_exists(_paths[i]);
        // value() gives null for an index outside the list, so a path without a card is still
        // checked and reported. A file that has come back gets its mark removed by the same call.
        if (StashCard *card = _cards.value(i))
            card->set_missing(gone);
        if (gone)
            missing << _paths[i];
    }
    return missing;
}

void StashZone::_update_label()
{
    // The count is taken from the cards each time, so this must be called after every change of
    // selection, contents or expanded state.
    const int selected = int(std::count_if(_cards.cbegin(), _cards.cend(),
                                           [](const StashCard *card) { return card->_selected; }));
    toggle_btn->setText(stash_header_text(_expanded, int(_paths.size()), selected));
    empty_hint->setVisible(_paths.isEmpty());
}

void StashZone::add_paths(const QStringList &paths)
{
    // The list of new paths is worked out once before the loop, so appending to _paths inside it
    // does not disturb the iteration.
    for (const QString &path : stash_new_paths(_paths, paths)) {
        _paths.append(path);
        auto *card = new StashCard(path, STASH_THUMB, main_window.thread_pool, *this, container);
        connect(card, &StashCard::clicked, this, &StashZone::_on_card_clicked);
        // A card takes over the colour tag already recorded for its path; without an entry its bar
        // stays hidden.
        const auto color = main_window.temp_colors.constFind(path);
        if (color != main_window.temp_colors.cend())
            card->set_color(*color);
        _cards.append(card);
        flow->addWidget(card);
    }
    _update_label();
    // Opens a collapsed strip even when all the paths were already stashed; toggle() then updates
    // the label again and schedules the session save.
    if (!_expanded)
        toggle();
}

void StashZone::_discard_card(StashCard *card)
{
    flow->removeWidget(card);
    card->unload_thumbnail();
    card->hide();
    // Without a parent the card is no longer deleted along with the container, so _dispose() is
    // what ends its life, possibly only after a running drag.
    card->setParent(nullptr);
    card->_dispose();
}

void StashZone::_remove_path(const QString &path)
{
    const qsizetype i = _paths.indexOf(path);
    // An unknown path changes nothing. Otherwise the same index is taken from both lists, which
    // keeps them parallel.
    if (i >= 0) {
        _paths.removeAt(i);
        _discard_card(_cards.takeAt(i));
    }
    _update_label();
}

void StashZone::_clear_no_undo()
{
    // Works on a copy so that both lists are already empty, and still in step, while the cards are
    // being discarded.
    const QList<StashCard *> cards = _cards;
    _cards.clear();
    _paths.clear();
    for (StashCard *card : cards)
        _discard_card(card);
    _update_label();
}

void StashZone::return_to_main(const QStringList &paths)
{
    // An empty list, such as Return with nothing selected, must not leave an empty step on the
    // undo stack.
    if (paths.isEmpty())
        return;
    main_window.undo_stack->push(new MoveFromStashCommand(main_window, paths, std::nullopt));
}

void StashZone::_return_selected()
{
    return_to_main(_selected_paths());
}

void StashZone::_remove_selected()
{
    const QStringList paths = _selected_paths();
    if (paths.isEmpty())
        return;
    main_window.undo_stack->push(new RemoveFromStashCommand(*this, paths));
}

void StashZone::_on_clear()
{
    if (_paths.isEmpty())
        return;
    main_window.undo_stack->push(new ClearStashCommand(main_window));
}

void StashZone::_on_card_clicked(const QString &path)
{
    int index = -1;
    for (int i = 0; i < _cards.size(); ++i) {
        if (_cards[i]->path == path) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    // The clicked signal carries only the path. It is emitted from within the release handler, so
    // the modifiers read here belong to that click.
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    std::optional<int> anchor;
    // indexOf() gives -1 when the anchor has left the stash, which differs from having no anchor:
    // a Shift click then changes nothing.
    if (_last_clicked)
        anchor = int(_paths.indexOf(*_last_clicked));

    QList<bool> selected;
    for (const StashCard *card : qAsConst(_cards))
        selected.append(card->_selected);
    // The anchor is kept as a path because positions shift when cards are added or removed.
    if (apply_stash_click(selected, anchor, index, mods & Qt::ShiftModifier, mods & Qt::ControlModifier))
        _last_clicked = path;
    for (int i = 0; i < _cards.size(); ++i) {
        if (_cards[i]->_selected != selected[i])
            _cards[i]->set_selected(selected[i]);
    }
    _update_label();
}

QStringList StashZone::_selected_paths() const
{
    QStringList paths;
    for (const StashCard *card : _cards) {
        if (card->_selected)
            paths.append(card->path);
    }
    return paths;
}

bool StashZone::_has_focus() const
{
    return container->hasFocus();
}

bool StashZone::_handle_focused_key(int key, Qt::KeyboardModifiers modifiers)
{
    QScrollBar *bar = scroll->horizontalScrollBar();
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Home:
        bar->setValue(0);
        return true;
    case Qt::Key_End:
        bar->setValue(bar->maximum());
        return true;
    case Qt::Key_PageUp:
        // The scroll bar limits the result: paging up from 300 asks for -200 and stops at 0.
        bar->setValue(bar->value() - 500);
        return true;
    case Qt::Key_PageDown:
        bar->setValue(bar->value() + 500);
        return true;
    case Qt::Key_A:
        // A or D without Ctrl is reported as not handled, so the caller can give the key another
        // meaning.
        if (!ctrl)
            return false;
        container->_select_all_stash();
        return true;
    case Qt::Key_D:
        if (!ctrl)
            return false;
        container->_deselect_all_stash();
        return true;
    case Qt::Key_Delete:
        // Counts as handled even with nothing selected, when _remove_selected() does nothing.
        _remove_selected();
        return true;
    default:
        return false;
    }
}

bool StashZone::_scroll_to_selected()
{
    // Goes through the cards in stash order, so with several selected the leftmost is shown. A
    // collapsed strip is not opened.
    for (StashCard *card : qAsConst(_cards)) {
        if (card->_selected) {
            scroll->ensureWidgetVisible(card);
            return true;
        }
    }
    return false;
}
