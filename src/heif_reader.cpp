// HEIF pictures (HEIC from phones, AVIF): the primary image, turned and mirrored as the file says, in 8
// bits or, for deeper pictures, 16 bits per channel.

#include <QFile>
#include <algorithm>
#include <libheif/heif.h>
#include <memory>

#include "picture_formats.h"

namespace {

// Owns the libheif objects of one read, so an early return frees whatever was made up to then. It
// goes by reference: a copy would release the same pointers twice.
struct Context
{
    heif_context *context = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    ~Context()
    {
        if (image)
            heif_image_release(image);
        if (handle)
            heif_image_handle_release(handle);
        heif_context_free(context);
    }
};

// Leaves the handle in `c`, whose destructor releases it; on false the caller just returns its
// empty result.
bool open_primary(Context &c, const QString &path)
{
    if (!c.context)
        return false;
    if (heif_context_read_from_file(c.context, QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return false;
    return heif_context_get_primary_image_handle(c.context, &c.handle).code == heif_error_Ok;
}

} // namespace

// Reads the size from the handle without decoding pixels. The handle gives it after the file's
// rotation, so it matches what read_heif() returns.
QSize heif_size(const QString &path)
{
    Context c;
    if (!open_primary(c, path))
        return QSize();
    return QSize(heif_image_handle_get_width(c.handle), heif_image_handle_get_height(c.handle));
}

QImage read_heif(const QString &path, qint64 max_bytes)
{
    Context c;
    if (!open_primary(c, path))
        return QImage();
    const int width = heif_image_handle_get_width(c.handle);
    const int height = heif_image_handle_get_height(c.handle);
    // Tested before decoding, at 8 bytes a pixel, the cost of 16-bit RGBA, even for 8-bit
    // pictures: 4000 x 3000 needs a max_bytes of at least 96,000,000. The qint64 keeps the product
    // from overflowing int.
    if (width <= 0 || height <= 0 || qint64(width) * height > max_bytes / 8)
        return QImage();
    const bool alpha = heif_image_handle_has_alpha_channel(c.handle);
    const int bits = heif_image_handle_get_luma_bits_per_pixel(c.handle);
    const bool deep = bits > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    if (heif_decode_image(c.handle, &c.image, heif_colorspace_RGB, chroma, nullptr).code != heif_error_Ok)
        return QImage();
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(c.image, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(c.image, heif_channel_interleaved);
    const int h = heif_image_get_height(c.image, heif_channel_interleaved);
    // The limit was tested on the handle's size, so a decoded plane of another size is refused.
    if (!plane || w != width || h != height || stride <= 0)
        return QImage();
    if (!deep) {
        // This QImage only borrows libheif's plane, which `c` frees on return; copy() gives the
        // result pixels of its own.
        return QImage(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
    }
    const int stored_bits = heif_image_get_bits_per_pixel_range(c.image, heif_channel_interleaved);
    // The largest sample value at the stored depth: 10 bits give 1023. The handle's depth stands
    // in when the image reports none.
    const int max_value = (1 << std::clamp(stored_bits > 0 ? stored_bits : bits, 9, 16)) - 1;
    // RGBX64 also holds four channels per pixel, so `out` advances by 4 with or without alpha.
    QImage image(w, h, alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    if (image.isNull())
        return QImage();
    const int samples = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        const uint8_t *in = plane + qptrdiff(y) * stride;
        auto *out = reinterpret_cast<quint16 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x, out += 4) {
            for (int k = 0; k < 4; ++k) {
                if (k == 3 && !alpha) {
                    out[3] = 65535;
                    break;
                }
                // Two bytes per sample, low byte first, as the _LE chroma asked for: FF 03 is
                // 1023.
                const int v = in[(x * samples + k) * 2] | (in[(x * samples + k) * 2 + 1] << 8);
                out[k] = quint16(std::min(v, max_value) * 65535 / max_value);
            }
        }
    }
    return image;
}
