#pragma once

// Where a card's picture comes from. Most cards show a whole file and their path is that file's path. A
// page of a PDF document is addressed as the document's path followed by "/#page=" and the page number
// counted from 1 ("/boards/act1.pdf/#page=3"). Such a path can never name a real file while the document
// exists, since a regular file has no entries below it; and a path below a folder called "x.pdf" whose
// last part is "#page=N" has no picture extension, so it is never taken for an image of its own.
// Everything that reads, watches or names the file goes through these helpers.

#include <QString>
#include <QStringList>

inline const QString PAGE_ADDRESS_MARK = QStringLiteral("/#page=");

// The address of page `page` (counted from 0) of the PDF document at `pdf`.
QString page_address(const QString &pdf, int page);
// Whether `path` addresses one page of a document.
bool is_page_address(const QString &path);
// The file on disk that holds the picture: the document for a page, the path itself otherwise.
QString picture_file(const QString &path);
// The page of a page address, counted from 0; 0 for any other path.
int picture_page(const QString &path);
// The name shown for a picture: "act1.pdf — page 3" for a page, the file name otherwise.
QString picture_name(const QString &path);
// The name a picture's exported copy is named after (its extension is the copy's): the file name, or
// for a page, which is written as a PNG picture, "act1.pdf — page 3.png".
QString export_source_name(const QString &path);
// Whether the file that holds the picture is there.
bool picture_exists(const QString &path);
// Whether `path` is a PDF document itself (not one of its pages).
bool is_pdf_document(const QString &path);
