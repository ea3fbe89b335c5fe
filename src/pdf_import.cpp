/*
 * Replaces each PDF document in a list of paths by the addresses of its pages, while other paths
 * keep their place. The blocking expansion can be run on a pool thread, from which the result is
 * posted back to the thread that asked for it.
 */
#include "pdf_import.h"

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>

#include "picture_address.h"
#include "picture_formats.h"

PageExpansion expand_pdf_documents(const QStringList &paths, int max_pages)
{
    PageExpansion result;
    for (const QString &path : paths) {
        if (!is_pdf_document(path)) {
            result.paths.append(path);
            continue;
        }
        const QString name = QFileInfo(path).fileName();
        // Only regular files: opening a named pipe would wait for a writer.
        const int count = QFileInfo(path).isFile() ? pdf_page_count(path) : 0;
        // A locked document also counts 0 pages and ends here.
        if (count <= 0) {
            result.warnings.append(QStringLiteral("⚠  %1 cannot be read as a PDF document, skipped").arg(name));
            continue;
        }
        // With 620 pages and a limit of 500, pages 0 to 499 are added, along with a warning.
        const int taken = std::min(count, max_pages);
        if (taken < count)
            result.warnings.append(
                QStringLiteral("⚠  %1 has %2 pages — only the first %3 were added").arg(name).arg(count).arg(taken));
        for (int page = 0; page < taken; ++page)
            result.paths.append(page_address(path, page));
    }
    return result;
}

bool has_pdf_documents(const QStringList &paths)
{
    return std::any_of(paths.cbegin(), paths.cend(), is_pdf_document);
}

void expand_pdf_documents_later(QThreadPool *pool, QObject *context, const QStringList &paths,
                                std::function<void(const PageExpansion &)> done)
{
    // The carrier lives in the caller's thread and is deleted by the call it carries; the context is
    // looked at there, never from the pool thread.
    auto *carrier = new QObject;
    // Call this from the context's own thread, with an event loop running there: the queued call
    // runs in the calling thread, and the check of `guard` holds only if the context cannot be
    // deleted meanwhile.
    const QPointer<QObject> guard(context);
    (pool ? pool : QThreadPool::globalInstance())->start([carrier, guard, paths, done = std::move(done)] {
        const PageExpansion expansion = expand_pdf_documents(paths);
        QMetaObject::invokeMethod(
            carrier,
            [carrier, guard, expansion, done] {
                // Outside the check, so the carrier goes even when the context is gone.
                carrier->deleteLater();
                if (guard)
                    done(expansion);
            },
            Qt::QueuedConnection);
    });
}
