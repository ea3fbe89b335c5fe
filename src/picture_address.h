#pragma once

// Where a card's picture comes from. Most cards show a whole file and their path is that file's path. A
// page of a PDF document is addressed as the document's path followed by "/#page=" and the page number
// counted from 1 ("/boards/act1.pdf/#page=3"). Such a path can never name a real file while the document
// exists, since a regular file has no entries below it; and a path below a folder called "x.pdf" whose
// last part is "#page=N" has no picture extension, so it is never taken for an image of its own.
// Everything that reads, watches or names the file goes through these helpers.
//
// A picture can stand in the sequence more than once (a return to the wide shot): each further use is
// addressed as the first use's path followed by "/#use=" and its number, counted from 2
// ("/boards/wide.png/#use=2", "/boards/act1.pdf/#page=3/#use=2"). The per-panel state (note, colour,
// duration, panel text, shot) is kept by address, so each use has its own; the file is the same.

#include <QString>
#include <QStringList>

inline const QString PAGE_ADDRESS_MARK = QStringLiteral("/#page=");
inline const QString USE_ADDRESS_MARK = QStringLiteral("/#use=");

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

// The address of use `use` (counted from 1) of the picture at `path` (a first use or any use of it); use 1
// is the first use's own address.
QString use_address(const QString &path, int use);
// Whether `path` addresses a second or later use of a picture.
bool is_use_address(const QString &path);
// The use of an address, counted from 1.
int picture_use(const QString &path);
// The address of the first use: `path` without its use mark.
QString first_use(const QString &path);
// The same page and use of another file: `address` with its file replaced by `file`.
QString readdress(const QString &address, const QString &file);
