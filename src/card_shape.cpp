/*
 * Turns a card shape into an aspect, the aspect into pixel sizes, and those into a first-screen
 * card count. Past card_shape_aspect only the number travels on, with 0 selecting the square area.
 * Card width, bare height and capacity all derive from card_image_box, so a change to its rounding
 * reaches them too.
 */
#include "card_shape.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

const QList<CardShape> &card_shapes()
{
    static const QList<CardShape> all = {CardShape::Square, CardShape::Frame, CardShape::Wide16x9, CardShape::Scope,
                                         CardShape::Classic4x3};
    return all;
}

QString card_shape_key(CardShape shape)
{
    switch (shape) {
    case CardShape::Square:
        return QStringLiteral("square");
    case CardShape::Frame:
        return QStringLiteral("frame");
    case CardShape::Wide16x9:
        return QStringLiteral("16:9");
    case CardShape::Scope:
        return QStringLiteral("2.39:1");
    case CardShape::Classic4x3:
        return QStringLiteral("4:3");
    }
    return QStringLiteral("square");
}

std::optional<CardShape> card_shape_from_key(const QString &key)
{
    // Searches card_shapes(), so a shape left out of that list has a key that never reads back.
    for (CardShape shape : card_shapes()) {
        if (card_shape_key(shape) == key)
            return shape;
    }
    return std::nullopt;
}

QString card_shape_label(CardShape shape)
{
    switch (shape) {
    case CardShape::Square:
        return QStringLiteral("Square");
    case CardShape::Frame:
        return QStringLiteral("Frame (the first image's aspect)");
    // The fixed aspects show their stored key as the label, so changing one changes both.
    default:
        return card_shape_key(shape);
    }
}

double card_shape_aspect(CardShape shape, double frame_aspect)
{
    switch (shape) {
    case CardShape::Square:
        return 0.0;
    case CardShape::Frame:
        // The negated comparison also catches NaN, which std::clamp could not bound.
        if (!(frame_aspect > 0.0) || !std::isfinite(frame_aspect))
            return 0.0;
        return std::clamp(frame_aspect, CARD_ASPECT_MIN, CARD_ASPECT_MAX);
    case CardShape::Wide16x9:
        return 16.0 / 9.0;
    case CardShape::Scope:
        return 2.39;
    case CardShape::Classic4x3:
        return 4.0 / 3.0;
    }
    return 0.0;
}

QSize card_image_box(int size, double aspect)
{
    const int s = std::max(1, size);
    if (!(aspect > 0.0))
        return QSize(s + 4, s);
    const int wide = s + 4;
    // At size 200 the limit is 204 / 200 = 1.02: 16:9 gives 204 x 115, while 0.5 gives 100 x 200.
    if (aspect >= double(wide) / s)
        return QSize(wide, std::max(1, int(std::lround(wide / aspect))));
    return QSize(std::max(1, int(std::lround(s * aspect))), s);
}

int card_width(int size, double aspect)
{
    return card_image_box(size, aspect).width() + 12;
}

int card_bare_height(int size, double aspect)
{
    return card_image_box(size, aspect).height() + 10;
}

int first_screen_capacity_for(int viewport_width, int viewport_height, int size, double aspect, int spacing)
{
    const int card_w = std::max(1, card_width(size, aspect) + spacing);
    const int card_h = std::max(1, card_bare_height(size, aspect) + spacing);
    // The last card in a row needs no gap after it, hence the added spacing.
    const int cols = std::max(1, (std::max(0, viewport_width - 20) + spacing) / card_w);
    // Rounds up, then adds a row for one cut by the top edge: height 800 with card_h 220 gives 6 +
    // 1 = 7.
    const int rows = (std::max(0, viewport_height) + 2 * 200 + card_h - 1) / card_h + 1;
    return cols * rows;
}
