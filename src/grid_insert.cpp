/*
 * Slots new cards into the grid's layout in the order of the window's card list, without
 * rebuilding it. While a GridInsertBatch is alive, `insert_cards_in_grid` just collects the cards,
 * and the destructor of the last batch places them together. `insert_now` first checks that the
 * layout and the list agree and only then changes anything; when it declines, the full rebuild is
 * left to the caller, or done by the batch itself.
 */
#include "grid_insert.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <utility>

#include "card_build.h"
#include "session_keeper.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"

namespace {

// The state shared by all batches: `depth` counts those alive, and the guarded pointers turn null
// if a card is deleted before it is placed.
struct PendingInsert
{
    int depth = 0;
    QList<QPointer<ThumbnailCard>> cards;
};

PendingInsert &pending()
{
    static PendingInsert p;
    return p;
}

bool insert_now(Tolvane &w, const QList<ThumbnailCard *> &added);

} // namespace

GridInsertBatch::GridInsertBatch(Tolvane &window) : _window(window)
{
    ++pending().depth;
}

GridInsertBatch::~GridInsertBatch()
{
    PendingInsert &p = pending();
    // With two nested batches the inner one takes the depth from 2 to 1 and leaves; the outer one
    // reaches 0 and places the cards of both.
    if (--p.depth > 0)
        return;
    const QList<QPointer<ThumbnailCard>> collected = std::exchange(p.cards, {});
    if (collected.isEmpty())
        return;
    // Cards an inner step took out again are not in the list any more.
    const QSet<ThumbnailCard *> in_grid(_window.cards.cbegin(), _window.cards.cend());
    QList<ThumbnailCard *> added;
    QSet<ThumbnailCard *> seen;
    for (const QPointer<ThumbnailCard> &card : collected) {
        // Deleted cards, cards no longer in the window's list and repeats are dropped, because
        // `insert_now` compares exact counts.
        if (card && in_grid.contains(card) && !seen.contains(card)) {
            seen.insert(card);
            added.append(card);
        }
    }
    if (added.isEmpty() || !insert_now(_window, added)) {
        _window._rebuild_flow_completely();
        _window._update_count();
    }
}

bool insert_cards_in_grid(Tolvane &w, const QList<ThumbnailCard *> &added)
{
    PendingInsert &p = pending();
    if (p.depth > 0) {
        for (ThumbnailCard *card : added)
            p.cards.append(card);
        // True here means that the cards are taken care of, not that they are placed: the batch
        // rebuilds the grid itself if they do not fit later.
        return true;
    }
    return insert_now(w, added);
}

namespace {

bool insert_now(Tolvane &w, const QList<ThumbnailCard *> &added)
{
    // An open or a restore still placing its cards lays the grid out itself.
    if (added.isEmpty() || !w.flow_layout || (w._card_build && w._card_build->running()))
        return false;
    const QSet<ThumbnailCard *> fresh(added.cbegin(), added.cend());
    FlowLayout *layout = w.flow_layout;
    const QList<QLayoutItem *> &items = layout->items;
    // A layout of 100 items and 3 new cards needs a list of exactly 103.
    if (fresh.contains(nullptr) || items.size() + fresh.size() != w.cards.size())
        return false;
    // The layout must hold the other cards in the card list's order, and nothing else.
    qsizetype held = 0;
    qsizetype found = 0;
    int first = -1;
    // `held` moves through the layout's items and advances for old cards only. With the list A, N,
    // B and the items A, B, the new N sets `first` to 1 and B is compared with item 1.
    for (int i = 0; i < w.cards.size(); ++i) {
        ThumbnailCard *card = w.cards.at(i);
        if (fresh.contains(card)) {
            if (first < 0)
                first = i;
            ++found;
            continue;
        }
        if (held >= items.size() || items.at(held)->widget() != card)
            return false;
        ++held;
    }
    // Together with the count check above, finding every new card also proves that every layout
    // item was matched.
    if (found != fresh.size() || first < 0)
        return false;

    // The layout stays disabled while its items are appended and reordered, so it does not arrange
    // a half-built list. Each way out from here must enable it and release the repaints again.
    layout->setEnabled(false);
    w._hold_grid_repaints();
    // `items` refers to the layout's live list, so the count is taken before the cards are
    // appended.
    const qsizetype old_count = items.size();
    for (ThumbnailCard *card : added)
        layout->add_fixed_widget(card);
    if (layout->items.size() != old_count + added.size()) {
        // A card of another parent went through addWidget: leave the order to a full rebuild.
        layout->setEnabled(true);
        w._release_grid_repaints_later();
        return false;
    }
    // The new items are appended; put them at their places in one pass over the list.
    QHash<QWidget *, QLayoutItem *> new_items;
    new_items.reserve(added.size());
    for (qsizetype i = old_count; i < layout->items.size(); ++i)
        new_items.insert(layout->items.at(i)->widget(), layout->items.at(i));
    QList<QLayoutItem *> ordered;
    ordered.reserve(layout->items.size());
    qsizetype next_old = 0;
    // Old items keep their order through `next_old`, and new ones are looked up by widget: the
    // items A, B, N become A, N, B.
    for (ThumbnailCard *card : std::as_const(w.cards))
        ordered.append(fresh.contains(card) ? new_items.value(card) : layout->items.at(next_old++));
    layout->items = ordered;

    // Cards before the first new one keep their index, so renumbering starts there.
    for (int i = first; i < w.cards.size(); ++i)
        w.cards.at(i)->update_index(i);
    for (ThumbnailCard *card : added)
        layout->await_placing(card);
    layout->setEnabled(true);
    if (first == 0 && w.card_shape == CardShape::Frame)
        w._update_card_aspect();
    layout->invalidate();
    w._release_grid_repaints_later();
    w._update_empty_state();
    w._update_window_title();
    w._lazy_timer->start(80);
    if (w.session_keeper)
        w.session_keeper->schedule();
    w._update_count();
    return true;
}

} // namespace
