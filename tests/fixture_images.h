#pragma once

// Generated picture content shared by the tests and the benchmarks (needs only Qt Gui).

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace testutils {

// Photo-like content (smooth colour fields at three scales, hard-edged shapes and fine grain), so
// that decoders and scalers work as hard as on a real photo; a flat colour would flatter them.
inline QImage photo_like_image(int w, int h, quint32 seed = 1)
{
    QRandomGenerator rng(seed);
    const auto field = [&](int gw, int gh) {
        QImage g(gw, gh, QImage::Format_RGB32);
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x)
                g.setPixel(x, y, rng.generate() | 0xff000000u);
        return g.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage coarse = field(6, 4), middle = field(40, 27), fine = field(std::max(1, w / 20), std::max(1, h / 20));
    QImage img(w, h, QImage::Format_RGB32);
    quint32 noise = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(coarse.constScanLine(y));
        const QRgb *b = reinterpret_cast<const QRgb *>(middle.constScanLine(y));
        const QRgb *c = reinterpret_cast<const QRgb *>(fine.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            noise ^= noise << 13; noise ^= noise >> 17; noise ^= noise << 5;
            const int n = int(noise % 13) - 6;
            const auto mix = [n](int p, int q, int r) { return std::clamp((p * 5 + q * 3 + r * 2) / 10 + n, 0, 255); };
            out[x] = qRgb(mix(qRed(a[x]), qRed(b[x]), qRed(c[x])), mix(qGreen(a[x]), qGreen(b[x]), qGreen(c[x])),
                          mix(qBlue(a[x]), qBlue(b[x]), qBlue(c[x])));
        }
    }
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(rng.generate() | 0xff000000u));
        const int cx = int(rng.bounded(w)), cy = int(rng.bounded(h));
        const int rw = std::max(1, int(rng.bounded(std::max(2, w / 6)))), rh = std::max(1, int(rng.bounded(std::max(2, h / 6))));
        if (i % 2)
            painter.drawEllipse(QRect(cx, cy, rw, rh));
        else
            painter.drawRect(QRect(cx, cy, rw, rh));
    }
    return img;
}

// Peak signal-to-noise ratio of two images of the same size in dB (RGB channels); 99 when identical,
// -1 when the sizes differ.
inline double psnr(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int dr = qRed(p[col]) - qRed(q[col]), dg = qGreen(p[col]) - qGreen(q[col]), db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A PDF of A5 pages at 72 dpi, each filled with one colour; gives `path`.
inline QString make_pdf(const QString &path, const QList<QColor> &pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), pages[i]);
    }
    painter.end();
    return path;
}

} // namespace testutils
