// libFuzzer target for the PSD/PSB composite reader: any bytes, read with a small pixel limit so the
// fuzzer explores the parser rather than large allocations. Aborts when a picture breaks the reader's
// promises (the header's size, a format of 32 or 64 bits). Built and run by bench/fuzz_psd.sh.

#include <QImage>
#include <cstdint>
#include <cstdlib>

#include "psd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PsdStatus status = PsdStatus::Ok;
    const QImage image = psd_read_composite(data, qint64(size), 16LL * 1024 * 1024, &status);
    if (image.isNull() != (status != PsdStatus::Ok))
        std::abort();
    if (!image.isNull()) {
        if (image.size() != psd_size(data, qint64(size)) || (image.depth() != 32 && image.depth() != 64))
            std::abort();
        volatile QRgb corner = image.pixel(image.width() - 1, image.height() - 1);
        (void)corner;
    }
    return 0;
}
