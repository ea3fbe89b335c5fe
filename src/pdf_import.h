#pragma once

// Adding a PDF document adds its pages, one card each (page addresses, picture_address.h). Counting the
// pages opens the document, which can take a while for a large one, so it runs on a pool thread.

#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class QThreadPool;

// More pages than this of one document are not added: a card per page of a 10,000-page manual helps
// nobody and would fill the grid for minutes.
constexpr int MAX_PAGES_PER_DOCUMENT = 500;

struct PageExpansion
{
    QStringList paths;      // the given paths, each PDF document replaced by its pages in order
    QStringList warnings;   // one line per document that could not be read or was cut short
};

// Blocking: every PDF document among `paths` replaced by the addresses of its pages (at most
// max_pages each); a document without readable pages is left out with a warning.
PageExpansion expand_pdf_documents(const QStringList &paths, int max_pages = MAX_PAGES_PER_DOCUMENT);

// Whether any of `paths` is a PDF document to expand.
bool has_pdf_documents(const QStringList &paths);

// Runs expand_pdf_documents on `pool` and hands the result to `done` in `context`'s thread; nothing is
// handed over once `context` is gone.
void expand_pdf_documents_later(QThreadPool *pool, QObject *context, const QStringList &paths,
                                std::function<void(const PageExpansion &)> done);
