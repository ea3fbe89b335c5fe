#pragma once

// The summary file: the program's plain-text record of the notes and colour tags of an exported
// sequence. Pure text functions here; the import onto cards lives in the export part of the window.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Marker that opens every summary file.
inline const QString SUMMARY_MARKER = QStringLiteral("TOLVANE_DATA");

// One entry as the writer emits it: exported file name, trimmed note (may be empty) and colour tag
// (may be empty).
struct SummaryEntry
{
    QString file_name;
    QString note;
    QString color;
    // Milliseconds, written as a "DURATION:" line in seconds only when not the default (0: default).
    int duration_ms = 0;
    // The panel's scene and shot names and its panel text (field, text; non-empty texts only), written as
    // "SCENE:", "SHOT:" and "TEXT:" lines above the note. Readers that do not know them pass over them: a
    // colon or line break inside a value is written as an escape, so no value reads as another line.
    QString scene = {};
    QString shot = {};
    QList<QPair<QString, QString>> text = {};
};

// What the reader finds: file name → note and file name → colour tag; later entries win.
struct SummaryData
{
    QHash<QString, QString> notes;
    QHash<QString, QString> colors;
    QHash<QString, int> durations;  // milliseconds
    QStringList order;              // the file names in the order of their first entries
    QHash<QString, QString> scenes;
    QHash<QString, QString> shots;
    QHash<QString, QList<QPair<QString, QString>>> texts;
};

// True when an image gets an entry: it has a note, a colour tag or a duration other than the default.
bool writes_summary_entry(const SummaryEntry &entry);

// Name of the summary file for an export prefix (not trimmed).
QString summary_file_name(const QString &prefix);

// Line ending the program writes its text files with: CR LF on Windows, LF elsewhere.
QByteArray native_line_end();

// The whole summary file as UTF-8 bytes without a byte-order mark, in the platform's line ends.
QByteArray summary_file_bytes(const QList<SummaryEntry> &entries);

// Decodes file bytes as strict UTF-8: a byte-order mark is kept as U+FEFF (so such a file is no
// summary), and invalid or truncated sequences fail with a description in *error.
bool decode_utf8_strict(const QByteArray &bytes, QString *text, QString *error);

// Turns CR LF and lone CR into LF.
QString normalize_line_ends(QString text);

// True when the text starts with the marker at its very first character (letter case must match);
// text that does not is no summary and is ignored without a message.
bool is_summary_text(const QString &text);

// The summary file test shared by the search for a summary among import candidates and by the reader:
// the bytes decode as strict UTF-8 (a byte-order mark stays, so such a file is none) and the text begins
// with the marker. Undecodable bytes anywhere make the file no summary, as the reader would refuse it.
bool is_summary_bytes(const QByteArray &bytes);

// Cuts LF-normalised summary text into entries. Text without the marker gives empty maps.
SummaryData parse_summary_text(const QString &text);

// `paths` in the order the summary lists them, when they are one export folder coming back whole: all in
// `folder` and each named in the summary. Otherwise `paths` as they are.
QStringList in_summary_order(const QStringList &paths, const SummaryData &data, const QString &folder);

// Reads a summary file (strict UTF-8, any line ends); false with the reason when it cannot be read. A
// text without the marker reads as an empty summary.
bool read_summary_file(const QString &path, SummaryData *data, QString *error);
