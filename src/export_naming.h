#pragma once

// Names of exported files and the collision warning of both export dialogs. Pure functions.

#include <QSet>
#include <QString>
#include <QStringList>

// The new name of the image at 0-based `position` of `count` images: prefix, position + 1 zero-filled to
// the digit count of `count`, then the source name's extension (from its last "." on, letter case kept).
QString export_file_name(const QString &prefix, int position, int count, const QString &source_file_name);

// All new names for a sequence of source file names, in order.
QStringList export_file_names(const QString &prefix, const QStringList &source_file_names);

// A file name made of an export prefix and `rest`, joined by "_" unless the prefix already ends in a
// separator ("_", "-" or "."): "board" and "board_" both give "board_shot_list.csv" for "shot_list.csv".
QString prefixed_name(const QString &prefix, const QString &rest);

// Name of the mapping file for an export prefix (not trimmed).
QString mapping_file_name(const QString &prefix);

// The mapping file as UTF-8 bytes in the platform's line ends; `pairs` holds (new name, source name).
QByteArray mapping_file_bytes(const QList<QPair<QString, QString>> &pairs);

// Pages needed for `images` at `per_page` each, rounded up; 0 for no images.
int sheet_page_count(int images, int per_page);

// Page file name: prefix, "_", mode ("grid" or "list"), "_", 1-based page with at least two digits, ".png".
QString sheet_page_name(const QString &prefix, const QString &mode, int page);

// The entry names of a folder; an unreadable or missing folder gives none.
QSet<QString> folder_entry_names(const QString &folder);

// The expected names, in their order, that equal an entry name exactly (letter case must match).
QStringList colliding_names(const QStringList &expected, const QSet<QString> &entries);

// The dialogs' warning for collisions: "⚠  {count} file(s) will be overwritten: " with at most five
// names and " … (+{rest} more)" for the others.
QString collision_warning_text(const QStringList &collisions);

// The image dialog's addition for collisions with images of the sequence itself (a copy's name equals
// another image's file): "⚠  {count} of them are images of this sequence; …: {names}", five names at most.
QString sequence_overwrite_text(const QStringList &images);

// The dialogs' warning for a prefix that cannot make the given file names (a path separator, a name
// too long for file systems), or empty when every name is fine.
QString prefix_warning_text(const QString &prefix, const QStringList &names);

// The longest file name file systems commonly allow, in bytes of UTF-8.
constexpr int MAX_FILE_NAME_BYTES = 255;

// The dialogs' warning for an empty or missing folder.
QString invalid_folder_warning_text();

// True when `name` can only name an entry of the folder it is joined to: not empty, no path separator,
// not "." or "..", at most MAX_FILE_NAME_BYTES long. A prefix with a separator must not write outside
// the chosen folder.
bool is_plain_file_name(const QString &name);
