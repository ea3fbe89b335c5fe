// Thumbnails, zoom and the visible-card pass of the main window.
#include "tolvane.h"

#include <QComboBox>
#include <QHash>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include "card_build.h"
#include "session_keeper.h"
#include "settings_manager.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "utils_workers.h"

void Tolvane::_update_visible_cards()
{
    if (!scroll || !scroll->viewport())
        return;
    const int y = scroll->verticalScrollBar()->value();
    const int h = scroll->viewport()->height();
    const bool show_index = settings_manager->get(QStringLiteral("show_index")).toBool();
    const bool show_filename = settings_manager->get(QStringLiteral("show_filename")).toBool();
    const bool show_notes = settings_manager->get(QStringLiteral("show_notes")).toBool();
    for (ThumbnailCard *card : qAsConst(cards)) {
        // A card made during a long add is hidden until the add's rebuild places it; its geometry (the
        // canvas's corner) says nothing of where it will be, so a pass run meanwhile leaves it alone
        // (a first screen of them is already loading).
        if (card->isHidden() && !card->parked)
            continue;
        if (in_visible_band(card->geometry(), y, h)) {
            card->_ensure_built();
            card->load_thumbnail();
            card->set_label_visibility(show_index, show_filename, show_notes);
            if (show_notes)
                card->set_note_text(custom_notes.value(card->path));
        } else {
            card->unload_thumbnail();
            // Far away, a card lets go of its widgets too, so a long scroll leaves no trail of built cards.
            if (card->is_built() && !in_visible_band(card->geometry(), y, h, 3 * h + 200))
                card->_make_light();
        }
    }
}

void Tolvane::_build_visible_cards()
{
    if (!scroll || !scroll->viewport())
        return;
    const int y = scroll->verticalScrollBar()->value();
    const int h = scroll->viewport()->height();
    for (ThumbnailCard *card : qAsConst(cards)) {
        if (!card->is_built() && (!card->isHidden() || card->parked) && in_visible_band(card->geometry(), y, h))
            card->_ensure_built();
    }
}

void Tolvane::_rebuild_flow_completely()
{
    // An open or restore still placing its cards lays the grid out itself, also after a resize.
    if (_card_build && _card_build->running())
        return;
    // Cards that stay in the sequence keep their parent: re-parenting makes Qt restyle every child.
    const QSet<QWidget *> in_sequence(cards.cbegin(), cards.cend());
    while (QLayoutItem *item = flow_layout->takeAt(flow_layout->count() - 1)) {
        QWidget *widget = item->widget();
        if (widget && !in_sequence.contains(widget)) {
            // A detached card stays where detach_cards left it.
            auto *card = qobject_cast<ThumbnailCard *>(widget);
            if (card && card->_detached)
                widget->hide();
            else
                widget->setParent(nullptr);
        }
        delete item;
    }
    // Showing a card lays its parent out again; with the layout off meanwhile, n cards cost one layout
    // pass instead of n.
    flow_layout->setEnabled(false);
    _hold_grid_repaints();
    for (int i = 0; i < cards.size(); ++i) {
        ThumbnailCard *card = cards.at(i);
        card->update_index(i);
        flow_layout->add_fixed_widget(card);
        flow_layout->await_placing(card);
    }
    flow_layout->setEnabled(true);
    // A frame shape follows the first image.
    if (card_shape == CardShape::Frame)
        _update_card_aspect();
    flow_layout->invalidate();
    _release_grid_repaints_later();
    _update_empty_state();
    _update_window_title();
    _lazy_timer->start(80);
    // Also reached by changes that push no command (a summary import's colour tags, a settings reset).
    if (session_keeper)
        session_keeper->schedule();
}

void Tolvane::_hold_grid_repaints()
{
    // Every card that is shown, moved or renumbered asks for a repaint, and Qt checks each request against
    // all the card's siblings: quadratic for thousands of cards. With repaints held until the layout has
    // settled, the visible part of the grid is painted once.
    if (!container || !container->updatesEnabled())
        return;
    container->setUpdatesEnabled(false);
}

void Tolvane::_release_grid_repaints_later()
{
    // Queued behind the repaint requests that showing the cards has queued (they find repaints held and
    // do nothing) and behind a pending layout request.
    // An earlier release still queued would come before the requests of cards shown since: it is
    // superseded by this one.
    const quint64 asked = ++_repaint_release_asked;
    if (container)
        QTimer::singleShot(0, container, [this, asked] {
            if (asked == _repaint_release_asked)
                _release_grid_repaints();
        });
}

namespace {

// Lets a widget's descendants repaint again, as QWidget::setUpdatesEnabled(true) does but without its
// update() of each of them: Qt checks every widget it repaints against all the widget's siblings, so a
// request from each of thousands of cards costs a quadratic repaint.
void allow_updates_below(QWidget *widget)
{
    for (QObject *child : widget->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow() || w->testAttribute(Qt::WA_ForceUpdatesDisabled))
            continue;
        w->setAttribute(Qt::WA_UpdatesDisabled, false);
        allow_updates_below(w);
    }
}

} // namespace

void Tolvane::_release_grid_repaints()
{
    if (!container || container->updatesEnabled())
        return;
    // The layout has placed the cards: those now in view are built before anything is painted.
    _build_visible_cards();
    container->setAttribute(Qt::WA_ForceUpdatesDisabled, false);
    container->setAttribute(Qt::WA_UpdatesDisabled, false);
    allow_updates_below(container);
    // One request for the whole canvas; only its visible part is painted.
    container->update();
}

void Tolvane::_reorder_flow_widgets()
{
    _hold_grid_repaints();
    QHash<QWidget *, QLayoutItem *> item_of;
    item_of.reserve(flow_layout->items.size());
    for (QLayoutItem *item : qAsConst(flow_layout->items)) {
        if (QWidget *widget = item->widget())
            item_of.insert(widget, item);
    }
    QList<QLayoutItem *> ordered;
    ordered.reserve(flow_layout->items.size());
    for (ThumbnailCard *card : qAsConst(cards)) {
        if (QLayoutItem *item = item_of.take(card))
            ordered.append(item);
    }
    // Items of widgets that are not in the sequence stay at the end instead of vanishing from the
    // layout (and leaking); the next full rebuild takes them out.
    for (QLayoutItem *item : qAsConst(flow_layout->items)) {
        if (!item->widget() || item_of.contains(item->widget()))
            ordered.append(item);
    }
    flow_layout->items = ordered;
    for (int i = 0; i < cards.size(); ++i)
        cards.at(i)->update_index(i);
    if (card_shape == CardShape::Frame)
        _update_card_aspect();
    flow_layout->invalidate();
    flow_layout->update();
    _release_grid_repaints_later();
    _update_empty_state();
    _update_window_title();
    _lazy_timer->start(80);
}

void Tolvane::_zoom_changed(int)
{
    icon_size = zoom_to_px(zoom_box->currentData().toInt());
    for (ThumbnailCard *card : qAsConst(cards))
        card->update_size(icon_size);
    // Cards far from the view are hidden, and a hidden widget's new size does not reach its layout.
    flow_layout->invalidate();
    // After the cards' new sizes have reached the layout.
    QTimer::singleShot(0, this, &Tolvane::_refresh_after_zoom);
    _save_settings();
}

void Tolvane::_refresh_after_zoom()
{
    _update_visible_cards();
}

void Tolvane::_zoom_in()
{
    const int i = zoom_box->currentIndex();
    if (i < zoom_box->count() - 1)
        zoom_box->setCurrentIndex(i + 1);
}

void Tolvane::_zoom_out()
{
    const int i = zoom_box->currentIndex();
    if (i > 0)
        zoom_box->setCurrentIndex(i - 1);
}
