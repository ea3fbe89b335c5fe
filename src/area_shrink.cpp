#include "area_shrink.h"

#include <algorithm>

namespace {

// Positions are in 1/4096 of a target pixel. Each target pixel receives weights that add up to exactly
// 4096 across and 4096 down, so a flat area stays exactly flat; sums stay below 255 × 2^24 in 32 bits.
constexpr int SHIFT = 12;
constexpr quint32 ONE = 1u << SHIFT;

// Where source edge i falls on the target, in 1/4096 of a target pixel.
qint64 edge(qint64 i, int source, int target)
{
    return (i * target * ONE + source / 2) / source;
}

// How source pixel i (a column or a row) shares itself out: at most one target pixel wide, it gives `weight`
// to target pixel `at` and `rest` (0 when it lies within one) to the next.
struct Share
{
    int at;
    quint32 weight, rest;
    bool ends_target;   // the source pixel reaches the end of target pixel `at`
};

Share share(int i, int source, int target)
{
    const qint64 from = edge(i, source, target);
    const qint64 to = edge(i + 1, source, target);
    const int at = int(from >> SHIFT);
    const qint64 split = qint64(at + 1) << SHIFT;
    return Share{std::min(at, target - 1), quint32(std::min(to, split) - from), to > split ? quint32(to - split) : 0,
                 to >= split};
}

} // namespace

bool RowShrinker::fits(const QSize &source, const QSize &target)
{
    return !target.isEmpty() && target.width() <= source.width() && target.height() <= source.height();
}

ColumnShares::ColumnShares(int source_width, int target_width)
    : at(size_t(source_width)), weight(size_t(source_width)), rest(size_t(source_width))
{
    for (int i = 0; i < source_width; ++i) {
        const Share column = share(i, source_width, target_width);
        at[size_t(i)] = column.at;
        weight[size_t(i)] = column.weight;
        rest[size_t(i)] = column.rest;
    }
}

RowShrinker::RowShrinker(int source_width, int source_height, QImage *target)
    : _target(target), _width(target->width()), _source_height(source_height), _columns(source_width, _width),
      _line(size_t(_width + 1) * 2), _sum(size_t(_width) * 3), _next(size_t(_width) * 3)
{
}

void RowShrinker::add_row(const quint32 *row)
{
    if (_row >= _source_height)
        return;
    // Red and blue are summed together in the two halves of a 64-bit value, green on its own; a pixel's
    // rest (0 when it lies within one target pixel) goes to the next target pixel.
    std::fill(_line.begin(), _line.end(), 0u);
    quint64 *red_blue = _line.data();
    quint64 *green = red_blue + _width + 1;
    const int source_width = int(_columns.at.size());
    for (int i = 0; i < source_width; ++i) {
        const quint32 p = row[i];
        const quint64 rb = (quint64(p & 0xff0000) << 16) | (p & 0xff);
        const quint64 g = (p >> 8) & 0xff;
        const int x = _columns.at[size_t(i)];
        const quint64 w = _columns.weight[size_t(i)], rest = _columns.rest[size_t(i)];
        red_blue[x] += rb * w;
        red_blue[x + 1] += rb * rest;
        green[x] += g * w;
        green[x + 1] += g * rest;
    }

    // Weighted across by up to 4096 and down by up to 4096: each value fits in 32 bits.
    const auto add_weighted = [&](std::vector<quint32> &sums, quint32 weight) {
        for (int x = 0; x < _width; ++x) {
            const quint64 rb = red_blue[x];
            quint32 *sum = sums.data() + 3 * x;
            sum[0] += quint32(rb >> 32) * weight;
            sum[1] += quint32(green[x]) * weight;
            sum[2] += quint32(rb) * weight;
        }
    };
    const Share row_share = share(_row, _source_height, _target->height());
    add_weighted(_sum, row_share.weight);
    if (row_share.rest)
        add_weighted(_next, row_share.rest);
    ++_row;
    if (row_share.ends_target || _row == _source_height) {
        finish_row(row_share.at);
        _sum.swap(_next);
        std::fill(_next.begin(), _next.end(), 0u);
    }
}

void RowShrinker::finish_row(int y)
{
    auto *out = reinterpret_cast<quint32 *>(_target->scanLine(y));
    constexpr quint32 HALF = 1u << (2 * SHIFT - 1);
    for (int x = 0; x < _width; ++x) {
        const quint32 *s = _sum.data() + 3 * x;
        out[x] = 0xff000000u | (((s[0] + HALF) >> (2 * SHIFT)) << 16) | (((s[1] + HALF) >> (2 * SHIFT)) << 8)
                 | ((s[2] + HALF) >> (2 * SHIFT));
    }
}

WideRowShrinker::WideRowShrinker(int source_width, int source_height, QImage *target)
    : _target(target), _width(target->width()), _source_height(source_height), _columns(source_width, _width),
      _line(size_t(_width + 1) * 4), _sum(size_t(_width) * 4), _next(size_t(_width) * 4)
{
}

void WideRowShrinker::add_row(const QRgba64 *row)
{
    if (_row >= _source_height)
        return;
    // Across, a target pixel's sum is below 65536 × 4096 (32 bits); down, below 2^40.
    std::fill(_line.begin(), _line.end(), 0u);
    quint32 *line = _line.data();
    const int source_width = int(_columns.at.size());
    for (int i = 0; i < source_width; ++i) {
        const QRgba64 p = row[i];
        quint32 *at = line + 4 * _columns.at[size_t(i)];
        const quint32 w = _columns.weight[size_t(i)], rest = _columns.rest[size_t(i)];
        const quint32 r = p.red(), g = p.green(), b = p.blue(), a = p.alpha();
        at[0] += r * w;
        at[1] += g * w;
        at[2] += b * w;
        at[3] += a * w;
        at[4] += r * rest;
        at[5] += g * rest;
        at[6] += b * rest;
        at[7] += a * rest;
    }
    const auto add_weighted = [&](std::vector<quint64> &sums, quint64 weight) {
        quint64 *sum = sums.data();
        for (int k = 0; k < 4 * _width; ++k)
            sum[k] += line[k] * weight;
    };
    const Share row_share = share(_row, _source_height, _target->height());
    add_weighted(_sum, row_share.weight);
    if (row_share.rest)
        add_weighted(_next, row_share.rest);
    ++_row;
    if (row_share.ends_target || _row == _source_height) {
        finish_row(row_share.at);
        _sum.swap(_next);
        std::fill(_next.begin(), _next.end(), 0u);
    }
}

void WideRowShrinker::finish_row(int y)
{
    auto *out = reinterpret_cast<QRgba64 *>(_target->scanLine(y));
    constexpr quint64 HALF = quint64(1) << (2 * SHIFT - 1);
    for (int x = 0; x < _width; ++x) {
        const quint64 *s = _sum.data() + 4 * x;
        out[x] = qRgba64(quint16((s[0] + HALF) >> (2 * SHIFT)), quint16((s[1] + HALF) >> (2 * SHIFT)),
                         quint16((s[2] + HALF) >> (2 * SHIFT)), quint16((s[3] + HALF) >> (2 * SHIFT)));
    }
}

QImage area_shrink(const QImage &source, const QSize &size)
{
    if (!RowShrinker::fits(source.size(), size))
        return QImage();
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    QImage target(size, QImage::Format_RGB32);
    if (target.isNull())
        return QImage();
    RowShrinker shrinker(rgb.width(), rgb.height(), &target);
    for (int y = 0; y < rgb.height(); ++y)
        shrinker.add_row(reinterpret_cast<const quint32 *>(rgb.constScanLine(y)));
    return target;
}
