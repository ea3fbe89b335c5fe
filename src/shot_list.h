#pragma once

// The shot list: a CSV file (RFC 4180, UTF-8) with one row per image in sequence order, for
// spreadsheets. Pure functions without widgets.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "board_panel.h"
#include "time_base.h"

struct ShotListRow
{
    int number = 0;        // 1-based position among the listed images
    QString file_name;     // the name an image export gives the copy
    QString source_path;   // the picture's file (never an address inside the program)
    QString color;         // colour tag or empty
    QString note;          // may hold line breaks
    // What the production calls the panel, where it plays and its text (from the panel's BoardPanel):
    QString scene;
    QString shot;
    int panel_in_shot = 0;  // 0: none
    qint64 start_frame = 0; // where it starts in the whole sequence's video, in frames
    int frames = 0;         // how long it lasts, in whole frames
    QString color_name;
    QList<QPair<QString, QString>> fields;  // (field name, text), as BoardPanel::fields
    int page = 0;           // the page of a PDF document, from 1; 0 for a picture file
};

// The names of the panel text fields of `rows`, in the order they first appear: one column each.
QStringList shot_list_field_names(const QList<ShotListRow> &rows);

// One field as RFC 4180 writes it: in double quotes, with inner quotes doubled, when it holds a comma,
// a double quote, a carriage return or a line feed; otherwise unchanged. A text that a spreadsheet
// would take for a formula (beginning with "=", "+", "-", "@", a tab or a carriage return) gets an
// apostrophe in front, so it is shown as text and never run.
QString csv_field(const QString &text);

// The whole file: a UTF-8 byte-order mark (spreadsheets then read the file as UTF-8 without asking),
// the header "Number,File,Source,Colour,Note,Scene,Shot,Panel,Frames,Duration (s),Timecode In,
// Timecode Out,Colour Name,Page" and one column per panel text field, then one record per row; every record
// ends in CR LF. Timecodes follow `base` (its start timecode added); the out point is the next panel's in
// point, as editors count.
QByteArray shot_list_csv(const QList<ShotListRow> &rows, const TimeBase &base = {});

// Name of the shot list file for an export prefix (not trimmed): "{prefix}_shot_list.csv".
QString shot_list_file_name(const QString &prefix);
