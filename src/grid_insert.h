#pragma once

// Puts cards just inserted into the window's card list into the grid at their places without taking
// every card out of the layout and putting it back: the layout keeps its items, the new ones are slotted
// in, and only the cards from the first new one on are renumbered. A burst of files joining a long
// sequence then costs the window in proportion to the burst, not to the sequence.

#include <QList>

class ThumbnailCard;
class Tolvane;

// `added`: cards of `window.cards` that the grid's layout does not hold yet. Returns false, having done
// nothing, when the layout does not hold exactly the other cards in the same order (the caller then
// rebuilds the grid as usual).
bool insert_cards_in_grid(Tolvane &window, const QList<ThumbnailCard *> &added);

// While one is alive, the inserts of several adds (one undo step made of parts) only collect their cards;
// the last one to go puts them all into the grid at once, or rebuilds it when that cannot be done.
class GridInsertBatch
{
public:
    explicit GridInsertBatch(Tolvane &window);
    ~GridInsertBatch();
    GridInsertBatch(const GridInsertBatch &) = delete;
    GridInsertBatch &operator=(const GridInsertBatch &) = delete;

private:
    Tolvane &_window;
};
