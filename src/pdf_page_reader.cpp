// PDF pages, rendered by poppler at the size they are needed.

#include <QFile>
#include <QMutex>
#include <QRecursiveMutex>
#include <algorithm>
#include <cmath>
#include <memory>
#include <poppler-qt6.h>

#include "picture_formats.h"

namespace {

// One render at a time: the library keeps font and cache state of its own between documents. Recursive,
// so a thread holding a PdfTurn reads its pages under the same lock.
QRecursiveMutex &pdf_lock()
{
    static QRecursiveMutex lock;
    return lock;
}

std::unique_ptr<Poppler::Document> open_document(const QString &path)
{
    static const bool quiet = [] {
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
        return true;
    }();
    Q_UNUSED(quiet);
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || document->isLocked())
        return nullptr;
    return document;
}

} // namespace

PdfTurn::PdfTurn()
{
    pdf_lock().lock();
}

PdfTurn::~PdfTurn()
{
    pdf_lock().unlock();
}

int pdf_page_count(const QString &path)
{
    const QMutexLocker guard(&pdf_lock());
    std::unique_ptr<Poppler::Document> document = open_document(path);
    return document ? std::max(0, document->numPages()) : 0;
}

QSize pdf_page_size(const QString &path, int page)
{
    const QMutexLocker guard(&pdf_lock());
    std::unique_ptr<Poppler::Document> document = open_document(path);
    if (!document || page < 0 || page >= document->numPages())
        return QSize();
    const std::unique_ptr<Poppler::Page> p = document->page(page);
    return p ? p->pageSizeF().toSize() : QSize();
}

QImage read_pdf_page(const QString &path, int page, const QSize &box, qint64 max_bytes)
{
    const QMutexLocker guard(&pdf_lock());
    std::unique_ptr<Poppler::Document> document = open_document(path);
    if (!document || page < 0 || page >= document->numPages())
        return QImage();
    const std::unique_ptr<Poppler::Page> p = document->page(page);
    if (!p)
        return QImage();
    const QSizeF points = p->pageSizeF();
    if (!(points.width() > 0 && points.height() > 0))
        return QImage();
    double dpi = 144.0;
    // At least one pixel per inch: a check for readability asks for the smallest picture there is.
    if (!box.isEmpty())
        dpi = std::max(1.0, 72.0 * std::min(box.width() / points.width(), box.height() / points.height()));
    // Never more pixels than the budget allows.
    const double pixels = points.width() * points.height() * (dpi / 72.0) * (dpi / 72.0);
    if (pixels * 4 > double(max_bytes))
        dpi *= std::sqrt(double(max_bytes) / (pixels * 4));
    if (dpi < 1.0)
        return QImage();
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setPaperColor(Qt::white);
    return p->renderToImage(dpi, dpi);
}
