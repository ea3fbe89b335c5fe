#include "card_build.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <utility>

#include "file_watch.h"
#include "ordering.h"
#include "picture_address.h"
#include "session_keeper.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"

namespace {

// Cards made per look at the clock.
constexpr int CLOCK_EVERY = 16;
// Time between two growths of the grid while the cards far below the view are made.
constexpr int GROW_MS = 300;

bool within(const QPointer<QWidget> &area, const QWidget *widget)
{
    return area && (widget == area || area->isAncestorOf(widget));
}

// While the cards are being made the Cancel button and the grid's scroll bar take the mouse and the wheel
// scrolls (with Ctrl it would zoom); keys, shortcuts, other clicks and drops could change the sequence under
// the build and are dropped. Installed last, it sees every event before the window's own filter.
class BuildInput : public QObject
{
public:
    BuildInput(QWidget *cancel, QWidget *scroll_bar) : _cancel(cancel), _scroll_bar(scroll_bar)
    {
        qApp->installEventFilter(this);
    }
    ~BuildInput() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Shortcut:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        case QEvent::Wheel:
            return static_cast<QWheelEvent *>(event)->modifiers().testFlag(Qt::ControlModifier);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            // Window objects pass input on to their widgets, where it is judged.
            auto *widget = qobject_cast<QWidget *>(watched);
            if (!widget)
                return false;
            return !within(_cancel, widget) && !within(_scroll_bar, widget);
        }
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> _cancel;
    QPointer<QWidget> _scroll_bar;
};

} // namespace

CardBuild::CardBuild(Tolvane &window, const QStringList &paths, CardSink on_card)
    : QObject(&window), _window(window), _paths(paths), _on_card(std::move(on_card))
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &CardBuild::_step);
}

CardBuild::~CardBuild() = default;

ThumbnailCard *CardBuild::_make(int i)
{
    const QString &path = _paths.at(i);
    ThumbnailCard *card = _window._add_image_internal(path, std::nullopt, false);
    const bool gone = !picture_exists(path);
    card->set_missing(gone);
    _missing += gone ? 1 : 0;
    if (_on_card)
        _on_card(card);
    return card;
}

void CardBuild::start()
{
    Tolvane &w = _window;
    const int eager = first_screen_capacity_for(w.scroll->viewport()->width(), w.scroll->viewport()->height(),
                                                w.icon_size, w.card_aspect, w.current_spacing);
    const qsizetype first = _paths.size() <= std::max(AT_ONCE, eager) ? _paths.size() : eager;
    // Beyond a screenful the cards start light and load nothing; the visible-card pass loads those that
    // land near the viewport.
    for (int i = 0; i < first; ++i) {
        ThumbnailCard *card = _make(i);
        if (i < eager) {
            card->_ensure_built();
            card->load_thumbnail();
        }
    }
    _next = first;
    w._watcher->addPaths(_paths.mid(0, first));
    w._rebuild_flow_completely();
    w._update_count();
    if (_next >= _paths.size()) {
        _end(false);
        return;
    }
    _running = true;
    // The first screen is placed now; each step places its cards after the last ones, without a pass over
    // the whole grid, so the layout stays off until the end.
    w.flow_layout->activate();
    _rect = w.flow_layout->geometry();
    w.flow_layout->setEnabled(false);
    w.flow_layout->set_appending(true);
    _resume_placing();
    w._start_progress(int(_paths.size()));
    w.progress_bar->setValue(int(_next));
    _input_guard = std::make_unique<BuildInput>(w.cancel_btn, w.scroll->verticalScrollBar());
    _session_hold = std::make_unique<SessionKeeper::Hold>(w.session_keeper);
    _timer.start(0);
}

void CardBuild::_step()
{
    Tolvane &w = _window;
    if (!_running)
        return;
    if (w._cancelled) {
        _end(true);
        return;
    }
    // The end's pass over the grid comes in a turn of its own, after the window has shown the last cards.
    if (_next >= _paths.size()) {
        _end(false);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const qsizetype from = _next;
    // A window resized meanwhile (or shown after a restore began) has a grid of another width: the cards
    // placed so far are placed again for it, with their repaints held (most are far out of view).
    const QRect rect = w.container->contentsRect();
    if (rect.width() != _rect.width()) {
        _rect = rect;
        w._hold_grid_repaints();
        w.flow_layout->_place_from(0, _rect);
        w._release_grid_repaints_later();
        _resume_placing();
    }
    ThumbnailCard *card = nullptr;
    while (_next < _paths.size()) {
        card = _make(int(_next));
        _folded_made = _folded_made || card->folded;
        w.flow_layout->add_fixed_widget(card);
        // Moved to its place after the cards before it while still hidden (the layout's own placing passes
        // over hidden widgets), then shown there if it is near the view: a card shown at the canvas's
        // corner would lie over the visible part, and a repaint there walks one call deeper for every such
        // card.
        card->move(_place(card->size()));
        if (w.flow_layout->parks())
            card->parked = true;
        else
            card->show();
        ++_next;
        if ((_next - from) % CLOCK_EVERY == 0 && clock.elapsed() >= STEP_MS)
            break;
    }
    w._watcher->addPaths(_paths.mid(from, _next - from));
    w.flow_layout->update_band();
    // The scroll bar reaches the cards made so far. A resize of the grid repaints its visible part, which
    // passes over every card, so it grows a few times a second, or at each step when the view nears its end.
    const int bottom = card ? card->geometry().bottom() + 1 + w.current_spacing : 0;
    const int near_end = w.scroll->verticalScrollBar()->value() + 3 * w.scroll->viewport()->height();
    if (bottom > w.container->height()
        && (!_grown.isValid() || _grown.elapsed() >= GROW_MS || w.container->height() < near_end)) {
        w.container->resize(w.container->width(), bottom);
        _grown.start();
    }
    w.progress_bar->setValue(int(_next));
    _timer.start(0);
}

void CardBuild::_resume_placing()
{
    Tolvane &w = _window;
    _left = _rect.left() + std::max(w.flow_layout->contentsMargins().left(), flow_indicator_buffer(w.flow_layout->spacing()));
    _x = _left;
    _y = _rect.top() + w.flow_layout->contentsMargins().top();
    _row_height = 0;
    // After the last card placed, in its row (whose height is that of its tallest card).
    const qsizetype count = w.flow_layout->count();
    if (count == 0)
        return;
    const QRect last = w.flow_layout->itemAt(int(count - 1))->geometry();
    _x = last.right() + 1 + w.flow_layout->spacing();
    _y = last.top();
    for (qsizetype i = count - 1; i >= 0; --i) {
        const QRect r = w.flow_layout->itemAt(int(i))->geometry();
        if (r.top() != _y)
            break;
        _row_height = std::max(_row_height, r.height());
    }
}

QPoint CardBuild::_place(const QSize &size)
{
    // As the layout flows its items: a card that would reach the grid's last pixel column starts a row.
    const int spacing = _window.flow_layout->spacing();
    if (_x + size.width() > _rect.right() && _x > _left) {
        _x = _left;
        _y += _row_height + spacing;
        _row_height = 0;
    }
    const QPoint at(_x, _y);
    _x += size.width() + spacing;
    _row_height = std::max(_row_height, size.height());
    return at;
}

void CardBuild::_end(bool cancelled)
{
    Tolvane &w = _window;
    const bool stepped = _running;
    _running = false;
    _over = true;
    _cancelled = cancelled;
    _timer.stop();
    _input_guard.reset();
    _session_hold.reset();
    if (stepped) {
        // One pass over the grid, in which the cards keep the places the steps gave them (rebuilds asked
        // for meanwhile, by a resize, are not needed: each step places its cards for the width then).
        // The steps' own layout requests found the layout off, so it waits for no request: it runs now.
        // The steps place every card in the flow; a folded one takes no place there, so with one made
        // the pass places them all again.
        w.flow_layout->end_appending(_folded_made ? QRect() : _rect);
        w._lazy_timer->start(80);
        if (w.session_keeper)
            w.session_keeper->schedule();
        w._update_count();
        w._update_window_title();
        w._update_empty_state();
        w._stop_progress();
    }
    const QList<EndAction> actions = std::exchange(_on_end, {});
    _on_card = {};
    for (const EndAction &action : actions)
        action(cancelled);
    deleteLater();
}

void CardBuild::when_over(const EndAction &action)
{
    if (_over)
        action(_cancelled);
    else
        _on_end.append(action);
}

void CardBuild::abandon()
{
    if (_running)
        _window.flow_layout->set_appending(false);
    _running = false;
    _over = true;
    _timer.stop();
    _input_guard.reset();
    _session_hold.reset();
    _on_end.clear();
    _on_card = {};
}
