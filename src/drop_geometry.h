#pragma once

#include <optional>

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// Arithmetic of drops on the grid, without widgets: where a drop lands, where its bar is drawn, what order
// results, and the automatic scrolling near the viewport's edges.

inline const QString SIDE_LEFT = QStringLiteral("left");
inline const QString SIDE_RIGHT = QStringLiteral("right");

// Height in pixels of the scroll zones at the top and bottom of the viewport.
constexpr int SCROLL_ZONE_H = 80;

// A drop position as an index into the list of card rectangles and a side; index -1 (and an empty side)
// when the point hits no card and no gap zone.
struct DropSlot
{
    int index = -1;
    QString side;
    bool operator==(const DropSlot &o) const { return index == o.index && side == o.side; }
};

// The first card (in list order) whose rectangle holds the point decides by the point's half; a point
// beside a card, up to gap + 9 pixels right of its last column and within its rows, counts as its right side.
DropSlot find_drop_slot(const QList<QRect> &rects, const QPoint &pos, int gap);

// Insertion index of a drop: the card's position, plus 1 for the right side; the end without a card.
int insertion_index(int card_index, const QString &side, int count);

// Left edge of the 4-pixel drop bar, centred in the gap beside the card.
int drop_bar_x(const QRect &card_rect, int gap, const QString &side);

// New order after dropping `dragged` next to the card `target_path`, or none when the drop changes
// nothing (no target, or the target is one of the dragged cards). Dragged paths that are not in `order`
// are left out, so the result is always an arrangement of `order`.
std::optional<QStringList> order_after_drop(const QStringList &order, const QStringList &dragged,
                                            const QString &target_path, const QString &side);

// -1 in the top zone, +1 in the bottom zone, 0 between; y in viewport coordinates. The top zone wins in
// a viewport too low for both.
int scroll_zone_direction(int y, int viewport_height);

// Pixels per 20 ms tick of the automatic scroll.
int auto_scroll_step(bool fast);

// Alpha of a scroll zone that can scroll, from the setting scroll_zone_alpha.
int active_zone_alpha(int alpha);

// A lasso smaller than 4 pixels in both directions counts as a click on the empty canvas.
bool lasso_is_click(const QRect &lasso);

// Change of the grid's scroll position for one Shift + wheel event.
int shift_wheel_jump(int angle_delta_y);
