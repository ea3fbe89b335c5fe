/*
 * Works out where a drop on the grid lands and what follows from it, from plain rectangles, points
 * and lists. find_drop_slot turns a point into a card index and a side; insertion_index,
 * drop_bar_x and order_after_drop each take a side and turn it into a position, a bar or a new
 * order. The other functions are small rules for scrolling and the lasso.
 */
#include "drop_geometry.h"

#include <algorithm>

#include <QSet>

DropSlot find_drop_slot(const QList<QRect> &rects, const QPoint &pos, int gap)
{
    for (int i = 0; i < rects.size(); ++i) {
        const QRect &r = rects[i];
        if (r.contains(pos))
            return {i, pos.x() < r.center().x() ? SIDE_LEFT : SIDE_RIGHT};
        // Reaches across the gap into a neighbour, or into the free space after a row's last card.
        const QRect gap_zone(r.right(), r.top(), gap + 10, r.height());
        // The zone can overlap the next card's first columns. With cards at x 0 to 99 and from 110
        // and a gap of 10, x = 112 gives card 0, right: insertion index 1, the same as card 1,
        // left.
        if (gap_zone.contains(pos))
            return {i, SIDE_RIGHT};
    }
    return {};
}

int insertion_index(int card_index, const QString &side, int count)
{
    if (card_index < 0)
        return count;
    return card_index + (side == SIDE_RIGHT ? 1 : 0);
}

int drop_bar_x(const QRect &card_rect, int gap, const QString &side)
{
    // With a gap of 10, a card starting at x = 100 has its left bar at 100 - 5 - 2 = 93.
    const double x = side == SIDE_LEFT ? card_rect.left() - gap / 2.0 - 2 : card_rect.right() + gap / 2.0 - 2;
    return static_cast<int>(x);
}

std::optional<QStringList> order_after_drop(const QStringList &order, const QStringList &dragged,
                                            const QString &target_path, const QString &side)
{
    if (target_path.isEmpty() || dragged.contains(target_path) || !order.contains(target_path))
        return std::nullopt;
    const QSet<QString> present(order.begin(), order.end());
    QStringList moving;
    QSet<QString> moving_set;
    for (const QString &p : dragged) {
        if (present.contains(p) && !moving_set.contains(p)) {
            moving.append(p);
            moving_set.insert(p);
        }
    }
    QStringList remaining;
    for (const QString &p : order) {
        if (!moving_set.contains(p))
            remaining.append(p);
    }
    // The index is looked up after the dragged cards are taken out, because their removal shifts
    // the target. Order A B C D with D, A dropped right of B leaves B C, so at = 1 and the result
    // is B D A C: the moved cards keep the order of the drag.
    const int at = int(remaining.indexOf(target_path)) + (side == SIDE_RIGHT ? 1 : 0);
    QStringList result = remaining.mid(0, at);
    result += moving;
    result += remaining.mid(at);
    return result;
}

int scroll_zone_direction(int y, int viewport_height)
{
    if (y < SCROLL_ZONE_H)
        return -1;
    if (y > viewport_height - SCROLL_ZONE_H)
        return 1;
    return 0;
}

int auto_scroll_step(bool fast)
{
    return fast ? 60 : 12;
}

int active_zone_alpha(int alpha)
{
    // 100 becomes 175; from 146 upward the result stays at 255.
    return std::min(255, static_cast<int>(alpha * 1.75));
}

bool lasso_is_click(const QRect &lasso)
{
    return lasso.width() < 4 && lasso.height() < 4;
}

int shift_wheel_jump(int angle_delta_y)
{
    return angle_delta_y > 0 ? -1200 : 1200;
}
