#pragma once

// A/B compare of two pictures, as the lightbox shows it: a wipe (A left of a divider, B right of it),
// side by side, or the difference of the two (black where they agree). Pure image work without
// widgets, so what the screen shows and what "Export compare" writes are the same pixels.
//
// Both pictures are fitted into the frame with one zoom and one pan (linked). In the wipe and the
// difference B is fitted into A's place, whatever its own size, with its shape kept (centred, black
// beside it when the shapes differ); side by side each half fits its own.

#include <QImage>
#include <QPointF>
#include <QSize>

enum class CompareMode { Wipe, SideBySide, Difference };

struct CompareView
{
    QSize size;            // the frame in pixels
    double zoom = 1.0;     // 1: fitted into the frame
    QPointF pan;           // pixels, from the centred place
    double wipe = 0.5;     // the divider's place, 0 (left edge) to 1 (right edge)
};

// The two pictures scaled into the frame for one geometry; made once per picture, size, zoom and pan,
// so switching modes or dragging the divider only composes.
struct CompareLayers
{
    QImage overlay_a;   // A fitted into the whole frame, on black
    QImage overlay_b;   // B fitted into A's place
    QImage side;        // A in the left half, B in the right, on black
};

CompareLayers prepare_compare_layers(const QImage &a, const QImage &b, const CompareView &view);
// The frame for `mode` from prepared layers (cheap: no scaling).
QImage compose_compare(const CompareLayers &layers, CompareMode mode, const CompareView &view);
// Both steps at once.
QImage compose_compare(const QImage &a, const QImage &b, CompareMode mode, const CompareView &view);

// The divider's column in a frame of `width` for a wipe of `wipe`.
int wipe_column(int width, double wipe);
