#pragma once

// Shrinking a picture by area averaging, a row at a time: each target pixel is the average of the source
// area it covers, with partly covered source pixels weighted by the part they cover. Rows can be fed as a
// decoder produces them, so the source picture is never held whole.

#include <QImage>
#include <QRgba64>
#include <QSize>
#include <QtGlobal>
#include <vector>

// How the source columns fall on the target's: per source column, its first target column and its weight
// there (the rest goes to the next one). The same for every row, so worked out once per picture.
struct ColumnShares
{
    ColumnShares(int source_width, int target_width);
    std::vector<int> at;
    std::vector<quint32> weight, rest;
};

class RowShrinker
{
public:
    // `target` is an RGB32 picture of the final size, at most the source size on each side (checked by
    // fits()); it is filled as the rows arrive.
    RowShrinker(int source_width, int source_height, QImage *target);

    static bool fits(const QSize &source, const QSize &target);

    // The next source row: `source_width` pixels of 32 bits, 0xffRRGGBB. The target is complete after
    // the last one.
    void add_row(const quint32 *row);

private:
    void finish_row(int y);

    QImage *_target;
    int _width;
    int _source_height;
    int _row = 0;
    ColumnShares _columns;
    // The current source row shrunk across: red and blue of each target pixel, then green (one spare
    // pixel at the end of each, for a last source pixel's empty rest).
    std::vector<quint64> _line;
    std::vector<quint32> _sum, _next;   // weighted sums of the target row being made and the one after
};

// The same area average at 16 bits per channel, with alpha: rows of premultiplied QRgba64 pixels shrunk
// into an RGBA64_Premultiplied (or RGBX64) target, so deep pictures keep their precision until they are
// brought to 8 bits at display size.
class WideRowShrinker
{
public:
    WideRowShrinker(int source_width, int source_height, QImage *target);

    void add_row(const QRgba64 *row);

private:
    void finish_row(int y);

    QImage *_target;
    int _width;
    int _source_height;
    int _row = 0;
    ColumnShares _columns;
    std::vector<quint32> _line;           // the current source row shrunk across, 4 channels a pixel
    std::vector<quint64> _sum, _next;
};

// The whole picture at once (any format; the result is RGB32): the same area average.
QImage area_shrink(const QImage &source, const QSize &size);
