#include "commands.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QHash>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>

#include "grid_insert.h"
#include "production.h"
#include "production_ui.h"
#include "ordering.h"
#include "session_keeper.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_stash.h"

// --- card claims -------------------------------------------------------------------------------------

namespace {

struct ClaimEntry
{
    int count = 0;
    QMetaObject::Connection on_destroyed;
};

// Claims per card. Entries go away with the last claim or with the card, so an address reused by a new
// card starts from zero.
QHash<const ThumbnailCard *, ClaimEntry> &claim_table()
{
    static QHash<const ThumbnailCard *, ClaimEntry> table;
    return table;
}

void add_claim(ThumbnailCard *card)
{
    ClaimEntry &entry = claim_table()[card];
    if (entry.count++ == 0) {
        entry.on_destroyed = QObject::connect(card, &QObject::destroyed, [card] { claim_table().remove(card); });
    }
}

} // namespace

ThumbnailCard *CardHold::get() const
{
    return _card.data();
}

CardHold::CardHold(ThumbnailCard *card) : _card(card)
{
    if (card)
        add_claim(card);
}

CardHold::CardHold(const CardHold &other) : _card(other._card)
{
    if (_card)
        add_claim(_card);
}

CardHold &CardHold::operator=(const CardHold &other)
{
    if (this != &other && _card != other._card) {
        // Claim the new card before letting go of the old one.
        ThumbnailCard *incoming = other._card;
        if (incoming)
            add_claim(incoming);
        _release();
        _card = incoming;
    }
    return *this;
}

CardHold::~CardHold()
{
    _release();
}

int CardHold::claims(const ThumbnailCard *card)
{
    return claim_table().value(card).count;
}

void CardHold::_release()
{
    ThumbnailCard *card = _card.data();
    _card.clear();
    if (!card)
        return;
    auto it = claim_table().find(card);
    if (it == claim_table().end() || --it->count > 0)
        return;
    QObject::disconnect(it->on_destroyed);
    claim_table().erase(it);
    // A card in the grid has the grid's container as parent and belongs to it; a detached one has no
    // other owner left. It is not on the call stack: only grid cards take input.
    if (!card->parentWidget() || card->_detached)
        delete card;
}

// --- shared steps --------------------------------------------------------------------------------------

void detach_cards(const QList<ThumbnailCard *> &cards)
{
    constexpr int REPARENT_LIMIT = 64;
    for (ThumbnailCard *card : cards) {
        card->hide();
        card->_detached = true;
        if (cards.size() <= REPARENT_LIMIT)
            card->setParent(nullptr);
    }
}

void attach_card(Tolvane &w, ThumbnailCard *card)
{
    card->_detached = false;
    if (card->parentWidget() != w.container)
        card->setParent(w.container);
    // The zoom may have changed while the card was out of the grid.
    card->update_size(w.icon_size);
}

namespace {

void rebuild(Tolvane &w)
{
    w._rebuild_flow_completely();
    w._update_count();
}

// First card of the grid for each path.
QHash<QString, ThumbnailCard *> cards_by_path(const QList<ThumbnailCard *> &cards)
{
    QHash<QString, ThumbnailCard *> map;
    map.reserve(cards.size());
    for (ThumbnailCard *card : cards) {
        if (!map.contains(card->path))
            map.insert(card->path, card);
    }
    return map;
}

// The grid card each held item stands for now. A held card that left the grid through an earlier
// command's undo (an add undone and redone makes new cards) is replaced by the grid's card for the
// same path, so a redo never detaches a destroyed card nor strands the live one.
void resolve_held(Tolvane &w, QList<HeldCard> &items)
{
    const QSet<ThumbnailCard *> in_grid(w.cards.cbegin(), w.cards.cend());
    QHash<QString, ThumbnailCard *> by_path;
    for (HeldCard &item : items) {
        ThumbnailCard *card = item.card.get();
        if (card && in_grid.contains(card))
            continue;
        if (by_path.isEmpty())
            by_path = cards_by_path(w.cards);
        item.card = CardHold(by_path.value(item.path));
    }
}

// Takes the held cards out of the grid and detaches them.
void take_out(Tolvane &w, const QList<HeldCard> &items)
{
    QSet<ThumbnailCard *> leaving;
    for (const HeldCard &item : items) {
        if (item.card.get())
            leaving.insert(item.card.get());
    }
    w.cards.erase(std::remove_if(w.cards.begin(), w.cards.end(),
                                 [&leaving](ThumbnailCard *c) { return leaving.contains(c); }),
                  w.cards.end());
    w._hold_grid_repaints();
    detach_cards(leaving.values());
}

// Puts held cards back at their former positions. Ascending order restores each position; an index past
// the end (cards were removed since) appends.
void put_back(Tolvane &w, const QList<HeldCard> &items, bool rewatch)
{
    QStringList rewatched;
    QList<const HeldCard *> ordered;
    for (const HeldCard &item : items) {
        if (item.card.get())
            ordered.append(&item);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const HeldCard *a, const HeldCard *b) { return a->index < b->index; });
    const QSet<ThumbnailCard *> in_grid(w.cards.cbegin(), w.cards.cend());
    for (const HeldCard *item : qAsConst(ordered)) {
        ThumbnailCard *card = item->card.get();
        if (in_grid.contains(card))
            continue;
        w.cards.insert(std::clamp(item->index, 0, int(w.cards.size())), card);
        attach_card(w, card);
        if (rewatch)
            rewatched.append(item->path);
    }
    w._watch_paths(rewatched);
}

QList<HeldCard> hold_cards(Tolvane &w, const QList<RemovalEntry> &entries)
{
    const QHash<QString, ThumbnailCard *> by_path = cards_by_path(w.cards);
    QList<HeldCard> items;
    for (const RemovalEntry &entry : entries) {
        ThumbnailCard *card = by_path.value(entry.first);
        if (card)
            items.append(HeldCard{CardHold(card), entry.second, entry.first});
    }
    return items;
}

// While an add processes pending events, only the cancel button takes user input: a key, click, wheel,
// shortcut or drop meant for anything else could change the sequence in the middle of the add.
// Installed after the window's own filter, so it sees every event before the window's shortcuts do.
class CancelOnlyInput : public QObject
{
public:
    explicit CancelOnlyInput(QWidget *cancel_button) : _cancel(cancel_button) { qApp->installEventFilter(this); }
    ~CancelOnlyInput() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Shortcut:
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // A key reaches the window object (as the window system delivers it) before the focus widget,
            // and the main window's filter acts on undo, redo, Tab and the arrows at either stop. The cancel
            // button is for the mouse: Space on it is taken by the window-wide lightbox shortcut anyway.
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            // Window objects pass input on to their widgets, where it is judged.
            auto *widget = qobject_cast<QWidget *>(watched);
            if (!widget)
                return false;
            return !(_cancel && (widget == _cancel || _cancel->isAncestorOf(widget)));
        }
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> _cancel;
};

} // namespace

// --- AddImagesCommand --------------------------------------------------------------------------------

AddImagesCommand::AddImagesCommand(Tolvane &w, const QStringList &paths_, std::optional<int> insert_index_)
    : main_window(w), paths(paths_), insert_index(insert_index_)
{
    setText(QStringLiteral("Add Images"));
}

void AddImagesCommand::redo()
{
    Tolvane &w = main_window;
    added_cards.clear();
    const int total = int(paths.size());
    const bool with_progress = total > 5;
    std::optional<CancelOnlyInput> guard;
    std::optional<SessionKeeper::Hold> session_hold;
    if (with_progress) {
        w._start_progress(total);
        guard.emplace(w.cancel_btn);
        session_hold.emplace(w.session_keeper);
    } else {
        // A cancel left over from an earlier operation must not stop this add.
        w._cancelled = false;
    }

    // Cards start light and load nothing, except a screenful that is built and starts loading at once. The
    // others wait for the visible-card pass after the rebuild, which loads whatever lands near the viewport:
    // loads queued now would decode pictures nobody sees and take the processor from this loop.
    const int eager = first_screen_capacity_for(w.scroll->viewport()->width(), w.scroll->viewport()->height(),
                                                w.icon_size, w.card_aspect, w.current_spacing);
    std::optional<int> position = insert_index;
    for (int i = 0; i < total; ++i) {
        if (w._cancelled)
            break;
        added_cards.append(w._add_image_internal(paths.at(i), position, false));
        // Built at once only where the first screen is: a card that lands further down waits for the pass.
        if (i < eager && (position ? *position : int(w.cards.size()) - 1) < eager) {
            added_cards.last()->_ensure_built();
            added_cards.last()->load_thumbnail();
        }
        if (position)
            ++*position;
        if (with_progress) {
            w.progress_bar->setValue(i + 1);
            if ((i + 1) % 5 == 0 || i + 1 == total)
                QApplication::processEvents();
        }
    }

    QStringList added_paths;
    added_paths.reserve(added_cards.size());
    for (const QPointer<ThumbnailCard> &card : qAsConst(added_cards)) {
        if (card)
            added_paths.append(card->path);
    }
    w._watch_paths(added_paths);
    // Slotted into the laid-out grid when it holds the other cards as they are; rebuilt otherwise.
    QList<ThumbnailCard *> made;
    made.reserve(added_cards.size());
    for (const QPointer<ThumbnailCard> &card : qAsConst(added_cards)) {
        if (card)
            made.append(card);
    }
    if (!insert_cards_in_grid(w, made))
        rebuild(w);
    _join_surrounding_groups();
    if (with_progress)
        w._stop_progress();
}

void AddImagesCommand::_join_surrounding_groups()
{
    Tolvane &w = main_window;
    _joined_before.clear();
    SessionKeeper *keeper = w.session_keeper;
    if (!insert_index || !keeper || added_cards.isEmpty())
        return;
    // The panels either side of the inserted run.
    // The run is made in one piece from the index on: its ends are its first and last cards.
    ThumbnailCard *front = nullptr;
    ThumbnailCard *back = nullptr;
    for (const QPointer<ThumbnailCard> &card : std::as_const(added_cards)) {
        if (!card)
            continue;
        if (!front)
            front = card;
        back = card;
    }
    const int first = front ? int(w.cards.indexOf(front)) : -1;
    const int last = back ? int(w.cards.indexOf(back, std::max(first, 0))) : -1;
    if (first <= 0 || last < first || last + 1 >= w.cards.size() || last - first + 1 != added_cards.size())
        return;
    const QJsonObject before = keeper->item_extra.value(w.cards.at(first - 1)->path);
    const QJsonObject after = keeper->item_extra.value(w.cards.at(last + 1)->path);
    const QString shot = panel_shot(before) == panel_shot(after) ? panel_shot(before) : QString();
    const QString scene = panel_scene(before) == panel_scene(after) ? panel_scene(before) : QString();
    if (shot.isEmpty() && scene.isEmpty())
        return;
    for (int i = first; i <= last; ++i) {
        const QString &path = w.cards.at(i)->path;
        QJsonObject item = keeper->item_extra.value(path);
        _joined_before.insert(path, item);
        if (!shot.isEmpty())
            set_panel_shot(&item, shot);
        if (!scene.isEmpty())
            set_panel_scene(&item, scene);
        keeper->item_extra.insert(path, item);
    }
    production_changed(w);
}

void AddImagesCommand::undo()
{
    Tolvane &w = main_window;
    QSet<ThumbnailCard *> leaving;
    for (const QPointer<ThumbnailCard> &card : qAsConst(added_cards)) {
        if (card && w.cards.contains(card))
            leaving.insert(card);
    }
    w.cards.erase(std::remove_if(w.cards.begin(), w.cards.end(),
                                 [&leaving](ThumbnailCard *c) { return leaving.contains(c); }),
                  w.cards.end());
    // Every later command is undone by now; those that claim these cards find the grid's card for their
    // paths when they are redone, so nothing can put these objects back. They leave the layout (in one
    // pass) but keep their parent until they go (a card without a parent would be restyled for nothing).
    // Deferred: the undo may run from a key event that is still travelling through a card.
    QList<QLayoutItem *> kept;
    kept.reserve(w.flow_layout->items.size());
    for (QLayoutItem *item : qAsConst(w.flow_layout->items)) {
        auto *card = qobject_cast<ThumbnailCard *>(item->widget());
        if (card && leaving.contains(card))
            delete item;
        else
            kept.append(item);
    }
    w.flow_layout->items = kept;
    w.flow_layout->invalidate();
    for (ThumbnailCard *card : qAsConst(leaving)) {
        card->hide();
        card->_detached = true;
        card->deleteLater();
    }
    added_cards.clear();
    if (!_joined_before.isEmpty()) {
        for (auto it = _joined_before.cbegin(); it != _joined_before.cend(); ++it) {
            if (it.value().isEmpty())
                w.session_keeper->item_extra.remove(it.key());
            else
                w.session_keeper->item_extra.insert(it.key(), it.value());
        }
        _joined_before.clear();
        production_changed(w);
    }
    rebuild(w);
}

// --- RemoveSelectedCommand ---------------------------------------------------------------------------

RemoveSelectedCommand::RemoveSelectedCommand(Tolvane &w, const QList<RemovalEntry> &entries)
    : main_window(w), items(hold_cards(w, entries))
{
    setText(QStringLiteral("Remove Selection"));
}

void RemoveSelectedCommand::redo()
{
    resolve_held(main_window, items);
    take_out(main_window, items);
    rebuild(main_window);
}

void RemoveSelectedCommand::undo()
{
    put_back(main_window, items, true);
    rebuild(main_window);
}

// --- MoveToStashCommand ------------------------------------------------------------------------------

MoveToStashCommand::MoveToStashCommand(Tolvane &w, const QStringList &paths) : main_window(w)
{
    QList<RemovalEntry> entries;
    const QHash<QString, ThumbnailCard *> by_path = cards_by_path(w.cards);
    for (const QString &path : paths) {
        if (ThumbnailCard *card = by_path.value(path))
            entries.append({path, int(w.cards.indexOf(card))});
    }
    items = hold_cards(w, entries);
    setText(QStringLiteral("Move to Stash"));
}

void MoveToStashCommand::redo()
{
    resolve_held(main_window, items);
    take_out(main_window, items);
    rebuild(main_window);
    QStringList kept;
    for (const HeldCard &item : qAsConst(items)) {
        if (item.card.get())
            kept.append(item.path);
    }
    // A path the stash holds already (stashed earlier, then imported again) keeps its older entry, which
    // the undo must leave in place.
    stashed = stash_new_paths(main_window.stash_zone->_paths, kept);
    // A stashed panel is the same panel: it keeps its identity.
    for (const QString &path : qAsConst(stashed))
        main_window.panel_ids.move(PanelPlace::Grid, PanelPlace::Stash, path);
    main_window.stash_zone->add_paths(kept);
}

void MoveToStashCommand::undo()
{
    for (const QString &path : qAsConst(stashed)) {
        main_window.stash_zone->_remove_path(path);
        main_window.panel_ids.move(PanelPlace::Stash, PanelPlace::Grid, path);
    }
    stashed.clear();
    put_back(main_window, items, false);
    rebuild(main_window);
}

// --- MoveFromStashCommand ----------------------------------------------------------------------------

MoveFromStashCommand::MoveFromStashCommand(Tolvane &w, const QStringList &paths_, std::optional<int> insert_index_)
    : main_window(w), paths(paths_), insert_index(insert_index_)
{
    setText(QStringLiteral("Return from Stash"));
}

void MoveFromStashCommand::redo()
{
    Tolvane &w = main_window;
    // The cards of the last redo, detached since its undo, are destroyed with their claims.
    added_cards.clear();
    for (const QString &path : qAsConst(paths))
        w.stash_zone->_remove_path(path);

    QSet<QString> existing;
    for (const ThumbnailCard *card : qAsConst(w.cards))
        existing.insert(card->path);
    std::optional<int> position = insert_index;
    for (const QString &path : qAsConst(paths)) {
        if (existing.contains(path))
            continue;
        added_cards.append(CardHold(w._add_image_internal(path, position, false)));
        w.panel_ids.move(PanelPlace::Stash, PanelPlace::Grid, path);
        existing.insert(path);
        if (position)
            ++*position;
    }
    w._watch_paths(paths);
    rebuild(w);
}

void MoveFromStashCommand::undo()
{
    Tolvane &w = main_window;
    QSet<ThumbnailCard *> leaving;
    for (const CardHold &hold : qAsConst(added_cards)) {
        if (hold.get())
            leaving.insert(hold.get());
    }
    w.cards.erase(std::remove_if(w.cards.begin(), w.cards.end(),
                                 [&leaving](ThumbnailCard *c) { return leaving.contains(c); }),
                  w.cards.end());
    for (const ThumbnailCard *card : std::as_const(leaving))
        w.panel_ids.move(PanelPlace::Grid, PanelPlace::Stash, card->path);
    detach_cards(leaving.values());
    rebuild(w);
    w.stash_zone->add_paths(paths);
}

// --- ClearStashCommand -------------------------------------------------------------------------------

ClearStashCommand::ClearStashCommand(Tolvane &w) : main_window(w), paths(w.stash_zone->_paths)
{
    setText(QStringLiteral("Clear Stash"));
}

void ClearStashCommand::redo()
{
    main_window.stash_zone->_clear_no_undo();
}

void ClearStashCommand::undo()
{
    main_window.stash_zone->add_paths(paths);
}

// --- MoveCardsCommand, SortCommand -------------------------------------------------------------------

MoveCardsCommand::MoveCardsCommand(Tolvane &w, const QStringList &old_order_, const QStringList &new_order_)
    : main_window(w), old_order(old_order_), new_order(new_order_)
{
    setText(QStringLiteral("Move"));
}

void MoveCardsCommand::redo()
{
    main_window._apply_order_by_paths(new_order);
}

void MoveCardsCommand::undo()
{
    main_window._apply_order_by_paths(old_order);
}

SortCommand::SortCommand(Tolvane &w, const QStringList &old_order_, const QStringList &new_order_,
                         const QString &text)
    : main_window(w), old_order(old_order_), new_order(new_order_)
{
    setText(text);
}

void SortCommand::redo()
{
    main_window._apply_order_by_paths(new_order);
}

void SortCommand::undo()
{
    main_window._apply_order_by_paths(old_order);
}

// --- ColorCommand ------------------------------------------------------------------------------------

ColorCommand::ColorCommand(Tolvane &w, const QList<ColorChange> &changes_) : main_window(w), changes(changes_)
{
    setText(QStringLiteral("Color Tag"));
}

void ColorCommand::redo()
{
    _apply(true);
}

void ColorCommand::undo()
{
    _apply(false);
}

void ColorCommand::_apply(bool use_new)
{
    Tolvane &w = main_window;
    const QHash<QString, ThumbnailCard *> by_path = cards_by_path(w.cards);
    w._hold_grid_repaints();
    for (const ColorChange &change : qAsConst(changes)) {
        const std::optional<QString> &color = use_new ? change.new_color : change.old_color;
        w.temp_colors.remove(change.path);
        if (color)
            w.temp_colors.insert(change.path, *color);
        if (ThumbnailCard *card = by_path.value(change.path))
            card->set_color(color);
    }
    w._release_grid_repaints_later();
}

// --- RemoveFromStashCommand --------------------------------------------------------------------------

RemoveFromStashCommand::RemoveFromStashCommand(StashZone &zone, const QStringList &paths_)
    : stash_zone(zone), paths(paths_)
{
    setText(QStringLiteral("Remove from Stash"));
}

void RemoveFromStashCommand::redo()
{
    for (const QString &path : qAsConst(paths))
        stash_zone._remove_path(path);
}

void RemoveFromStashCommand::undo()
{
    stash_zone.add_paths(paths);
}
