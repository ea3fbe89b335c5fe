#pragma once

// The shape of the grid's cards: square (the picture area S + 4 by S at icon size S), shaped like the
// sequence's frames (the first image's aspect), or a fixed aspect. Pure functions of card geometry: the
// picture area, the card's outer size and how many cards a first screen holds.

#include <QList>
#include <QSize>
#include <QString>
#include <optional>

enum class CardShape { Square, Frame, Wide16x9, Scope, Classic4x3 };

// Every shape in menu order.
const QList<CardShape> &card_shapes();
// The key a sequence file keeps ("square", "frame", "16:9", "2.39:1", "4:3").
QString card_shape_key(CardShape shape);
// The shape of a key; none for an unknown one (a file from a newer version opens square).
std::optional<CardShape> card_shape_from_key(const QString &key);
// The shape's name in menus: "Square", "Frame (the first image's aspect)", "16:9", "2.39:1", "4:3".
QString card_shape_label(CardShape shape);

// Aspects a frame-shaped card takes: a frame wider or taller than these is shown at the limit.
constexpr double CARD_ASPECT_MIN = 0.5;
constexpr double CARD_ASPECT_MAX = 4.0;

// Width / height of the picture area of a shape: 0 for Square (the square's own area, S + 4 by S); for
// Frame, `frame_aspect` within the limits above, or 0 while the first image's aspect is not known.
double card_shape_aspect(CardShape shape, double frame_aspect);

// The picture area of a card at icon size `size` for an aspect from card_shape_aspect. Aspect 0 is the
// square card's area, (S + 4) x S. A frame at least as wide as that area keeps the width S + 4 and is
// (S + 4) / aspect high (rounded); a narrower frame keeps the height S and is S x aspect wide (rounded).
QSize card_image_box(int size, double aspect);

// Width of a card around its picture area (6-pixel margins on each side).
int card_width(int size, double aspect);
// Height of a card without labels (the picture area and 10 pixels).
int card_bare_height(int size, double aspect);

// How many cards can show in a viewport with the 200-pixel band around it, counted generously from the
// smallest card of the shape (bare height) and the grid's 10-pixel margins.
int first_screen_capacity_for(int viewport_width, int viewport_height, int size, double aspect, int spacing);
