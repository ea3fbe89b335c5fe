/*
 * Draws the compare picture in two stages. prepare_compare_layers does the scaling and paints
 * three frame-sized pictures, and compose_compare combines them for one mode without scaling
 * again. The layers do not carry the view they were made for, so composing needs a view of the
 * same size. An empty frame leaves the layers null, and composing null layers gives a null image.
 */
#include "compare_view.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Where a picture of `picture` size lands when fitted into `frame` with the view's zoom and pan.
QRectF fitted(const QSize &picture, const QRectF &frame, const CompareView &view)
{
    if (picture.isEmpty() || frame.isEmpty())
        return {};
    // The tighter side decides, so the picture fits whole at zoom 1: 200x100 in a 400x400 frame
    // gives min(2, 4) = 2, thus 400x200 with its top at y = 100.
    const double scale = std::min(frame.width() / picture.width(), frame.height() / picture.height()) * view.zoom;
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    const QPointF centre = frame.center() + view.pan;
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

QImage blank(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

void draw(QPainter &painter, const QImage &picture, const QRectF &target)
{
    if (picture.isNull() || target.isEmpty())
        return;
    painter.drawImage(target, picture);
}

} // namespace

int wipe_column(int width, double wipe)
{
    return std::clamp(int(std::lround(std::clamp(wipe, 0.0, 1.0) * width)), 0, width);
}

CompareLayers prepare_compare_layers(const QImage &a, const QImage &b, const CompareView &view)
{
    CompareLayers layers;
    if (view.size.isEmpty())
        return layers;
    const QRectF frame(QPointF(0, 0), QSizeF(view.size));
    // Without A, B takes the whole frame's place itself; without both, the place is empty and draw
    // skips it.
    const QRectF place = fitted(a.isNull() ? b.size() : a.size(), frame, view);
    // B fitted into A's place with its own shape: a version of another shape is not stretched.
    const QRectF place_b = a.isNull() ? place : fitted(b.size(), place, CompareView{});
    layers.overlay_a = blank(view.size);
    layers.overlay_b = blank(view.size);
    layers.side = blank(view.size);
    {
        QPainter painter(&layers.overlay_a);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        draw(painter, a, place);
    }
    {
        QPainter painter(&layers.overlay_b);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        draw(painter, b, place_b);
    }
    {
        QPainter painter(&layers.side);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int half = view.size.width() / 2;
        const QRectF left(0, 0, half, view.size.height());
        // With an odd width the right half takes the spare pixel: 101 splits into 50 and 51.
        const QRectF right(half, 0, view.size.width() - half, view.size.height());
        // Zoom and pan can push a picture past its half; the clip keeps it from painting over the
        // other one.
        painter.setClipRect(left);
        draw(painter, a, fitted(a.size(), left, view));
        painter.setClipRect(right);
        draw(painter, b, fitted(b.size(), right, view));
    }
    return layers;
}

QImage compose_compare(const CompareLayers &layers, CompareMode mode, const CompareView &view)
{
    if (layers.overlay_a.isNull())
        return QImage();
    switch (mode) {
    case CompareMode::SideBySide: {
        QImage out = layers.side.copy();
        QPainter painter(&out);
        painter.fillRect(QRect(view.size.width() / 2 - 1, 0, 2, view.size.height()), QColor(0x50, 0x50, 0x50));
        return out;
    }
    case CompareMode::Difference: {
        QImage out = layers.overlay_a.copy();
        QPainter painter(&out);
        // Each colour channel becomes the absolute difference: 200 against 50 gives 150.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.drawImage(0, 0, layers.overlay_b);
        return out;
    }
    case CompareMode::Wipe:
        break;
    }
    const int column = wipe_column(view.size.width(), view.wipe);
    QImage out = layers.overlay_a.copy();
    QPainter painter(&out);
    // At column 0 this covers the whole frame, and only the divider's right pixel stays visible.
    const QRect right(column, 0, view.size.width() - column, view.size.height());
    painter.drawImage(right.topLeft(), layers.overlay_b, right);
    // The divider: two pixels, the left one on A's side, the right one on B's.
    painter.fillRect(QRect(column - 1, 0, 2, view.size.height()), Qt::white);
    return out;
}

QImage compose_compare(const QImage &a, const QImage &b, CompareMode mode, const CompareView &view)
{
    return compose_compare(prepare_compare_layers(a, b, view), mode, view);
}
