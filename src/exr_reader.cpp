// OpenEXR pictures: scene-linear half or float values, shown through the sRGB curve after an exposure
// in stops. The colours are stored premultiplied by alpha and come back unpremultiplied, in 16 bits.

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <QFile>
#include <algorithm>
#include <deque>
#include <cmath>
#include <mutex>
#include <vector>

#include "picture_formats.h"

namespace {

// Rows read at a time: the half buffer stays small whatever the picture's size.
constexpr int STRIP_ROWS = 32;

quint16 to_display(float linear)
{
    if (!(linear > 0.0f))   // also NaN
        return 0;
    const float v = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return quint16(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

// The display value of every half value, for one exposure: most pixels need no arithmetic at all.
const std::vector<quint16> &display_table(float exposure)
{
    static std::mutex lock;
    static std::deque<std::pair<float, std::vector<quint16>>> tables;   // a deque keeps references valid
    std::lock_guard<std::mutex> guard(lock);
    for (const auto &t : tables)
        if (t.first == exposure)
            return t.second;
    std::vector<quint16> table(65536, 0);
    const float gain = std::exp2(exposure);
    for (int bits = 0; bits < 65536; ++bits) {
        half h;
        h.setBits(quint16(bits));
        table[size_t(bits)] = to_display(float(h) * gain);
    }
    tables.emplace_back(exposure, std::move(table));
    return tables.back().second;
}

} // namespace

QSize exr_size(const QString &path)
{
    try {
        Imf::RgbaInputFile file(QFile::encodeName(path).constData());
        const Imath::Box2i window = file.dataWindow();
        return QSize(window.max.x - window.min.x + 1, window.max.y - window.min.y + 1);
    } catch (...) {
        return QSize();
    }
}

QImage read_exr(const QString &path, qint64 max_bytes, float exposure)
{
    try {
        Imf::RgbaInputFile file(QFile::encodeName(path).constData());
        const Imath::Box2i window = file.dataWindow();
        const qint64 width = qint64(window.max.x) - window.min.x + 1;
        const qint64 height = qint64(window.max.y) - window.min.y + 1;
        if (width <= 0 || height <= 0 || width > 1'000'000 || height > 1'000'000 || width * height > max_bytes / 8)
            return QImage();
        const bool alpha = file.channels() & Imf::WRITE_A;
        QImage image(int(width), int(height), alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        if (image.isNull())
            return QImage();
        const std::vector<quint16> &table = display_table(exposure);
        const float gain = std::exp2(exposure);
        std::vector<Imf::Rgba> strip(size_t(width) * STRIP_ROWS);
        for (int y0 = window.min.y; y0 <= window.max.y; y0 += STRIP_ROWS) {
            const int y1 = std::min(window.max.y, y0 + STRIP_ROWS - 1);
            // The library addresses pixels by their coordinates in the data window.
            Imf::Rgba *base = strip.data() - qptrdiff(window.min.x) - qptrdiff(y0) * width;
            file.setFrameBuffer(base, 1, size_t(width));
            file.readPixels(y0, y1);
            for (int y = y0; y <= y1; ++y) {
                const Imf::Rgba *in = strip.data() + qptrdiff(y - y0) * width;
                auto *out = reinterpret_cast<quint16 *>(image.scanLine(y - window.min.y));
                for (qint64 x = 0; x < width; ++x, out += 4) {
                    const Imf::Rgba &p = in[x];
                    const float a = alpha ? std::clamp(float(p.a), 0.0f, 1.0f) : 1.0f;
                    if (a >= 1.0f) {
                        out[0] = table[p.r.bits()];
                        out[1] = table[p.g.bits()];
                        out[2] = table[p.b.bits()];
                    } else if (a > 0.0f) {
                        out[0] = to_display(float(p.r) / a * gain);
                        out[1] = to_display(float(p.g) / a * gain);
                        out[2] = to_display(float(p.b) / a * gain);
                    } else {
                        out[0] = out[1] = out[2] = 0;
                    }
                    out[3] = quint16(std::lround((a > 0.0f ? a : 0.0f) * 65535.0f));
                }
            }
        }
        return image;
    } catch (...) {
        return QImage();
    }
}
