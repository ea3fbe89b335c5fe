#pragma once

// The shot list: a CSV file (RFC 4180, UTF-8) with one row per image in sequence order, for
// spreadsheets. Pure functions without widgets.

#include <QByteArray>
#include <QList>
#include <QString>

struct ShotListRow
{
    int number = 0;        // 1-based position among the listed images
    QString file_name;     // the name an image export gives the copy
    QString source_path;
    QString color;         // colour tag or empty
    QString note;          // may hold line breaks
};

// One field as RFC 4180 writes it: in double quotes, with inner quotes doubled, when it holds a comma,
// a double quote, a carriage return or a line feed; otherwise unchanged. A text that a spreadsheet
// would take for a formula (beginning with "=", "+", "-", "@", a tab or a carriage return) gets an
// apostrophe in front, so it is shown as text and never run.
QString csv_field(const QString &text);

// The whole file: a UTF-8 byte-order mark (spreadsheets then read the file as UTF-8 without asking),
// the header "Number,File,Source,Colour,Note", then one record per row; every record ends in CR LF.
QByteArray shot_list_csv(const QList<ShotListRow> &rows);

// Name of the shot list file for an export prefix (not trimmed): "{prefix}_shot_list.csv".
QString shot_list_file_name(const QString &prefix);
