#pragma once

// The picture formats read beside Qt's own image readers: PSD/PSB composites, the merged image of
// Krita and OpenRaster files, OpenEXR, HEIF/HEIC/AVIF and PDF pages. TIFF is read by Qt's image plug-in
// (its thumbnails by libtiff, tiff_reader.h).
// Every reader refuses a picture whose buffer would pass max_bytes before allocating it, and gives a
// null image for anything it cannot read; none of them throws. Thread-safe.

#include <QImage>
#include <QSize>
#include <QString>

enum class PictureKind { Qt, Psd, Merged, Exr, Heif, Pdf };

// The reader for a file, from its name's ending; a page address (picture_address.h) is a PDF page.
PictureKind picture_kind(const QString &path);

// The size the picture is delivered at by read_picture (upright), read from the header where the format
// allows; invalid when the file cannot be read. PDF pages: the page at 72 dots per inch. `path` may be a
// page address.
QSize picture_size(const QString &path, PictureKind kind);

// The whole picture, upright. Vector pages (PDF) are rendered to fit `box` (or at 144 dots per inch
// when box is empty). 16-bit and float pictures come back in 16 bits per channel.
QImage read_picture(const QString &path, PictureKind kind, const QSize &box, qint64 max_bytes);

// --- the readers ------------------------------------------------------------------------------------

QImage read_psd_file(const QString &path, qint64 max_bytes);
QSize psd_file_size(const QString &path);
// The full-size "mergedimage.png" inside a Krita (.kra) or OpenRaster (.ora) file, never the preview.
QImage read_merged_image(const QString &path, qint64 max_bytes);
QSize merged_image_size(const QString &path);
// OpenEXR through an sRGB view transform after `exposure` stops.
QImage read_exr(const QString &path, qint64 max_bytes, float exposure = 0.0f);
QSize exr_size(const QString &path);
// HEIF: HEIC and AVIF, with the file's own rotation and mirroring applied.
QImage read_heif(const QString &path, qint64 max_bytes);
QSize heif_size(const QString &path);
// One page (from 0) of a PDF document.
QImage read_pdf_page(const QString &path, int page, const QSize &box, qint64 max_bytes);
QSize pdf_page_size(const QString &path, int page);
// The number of pages of a PDF document; 0 when it cannot be opened. Reads the whole cross-reference
// table, which can take a while for a large document: not for the GUI thread.
int pdf_page_count(const QString &path);

// PDF pages are read one at a time (the library keeps font and cache state of its own between
// documents). Holding a turn, a thread may read any number of pages; others wait. A decode takes its turn
// before it claims a decode slot or a share of the decode budget, so threads waiting for a page hold
// neither and other pictures go on decoding meanwhile.
class PdfTurn
{
public:
    PdfTurn();
    ~PdfTurn();
    PdfTurn(const PdfTurn &) = delete;
    PdfTurn &operator=(const PdfTurn &) = delete;
};

// --- the view of EXR pictures -----------------------------------------------------------------------

// The exposure in stops that EXR pictures are shown with (the sequence's own setting), for every decode
// from now on; clamped to the range below and kept in hundredths of a stop. Thread-safe.
constexpr double EXR_EXPOSURE_MIN = -10.0;
constexpr double EXR_EXPOSURE_MAX = 10.0;
void set_exr_exposure(double stops);
double exr_exposure();
