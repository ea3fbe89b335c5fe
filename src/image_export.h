#pragma once

// The copying part of the image export, without widgets: validates and copies one image at a time
// under its new name, and never lets a copy replace a source before that source has had its own turn.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <future>
#include <memory>

#include "summary_file.h"

class QThreadPool;

// The exported copy of a PDF page (picture_address.h): the page drawn at its full size (144 dots per
// inch) and written as a PNG file at `target`. False with a reason in *error when it cannot be.
bool write_page_picture(const QString &address, const QString &target, QString *error);

// One image of the sequence as the export saw it when it started.
struct ExportSource
{
    QString path;
    QString note;   // trimmed
    QString color;  // colour tag or empty
    int duration_ms = 0;  // 0 or the default: none written
    QString scene = {};   // the panel's scene and shot names and its panel text, for the summary
    QString shot = {};
    QList<QPair<QString, QString>> text = {};
};

class ImageExporter
{
public:
    // `pool` runs the readability checks ahead of the copies; without one they run in the caller.
    ImageExporter(const QVector<ExportSource> &sources, const QString &folder, const QString &prefix,
                  QThreadPool *pool = nullptr);
    ~ImageExporter();

    int count() const { return int(_items.size()); }
    const QStringList &new_names() const { return _new_names; }
    // Names the copies otherwise (a name template of the production's names); as many as the sources.
    void set_new_names(const QStringList &names)
    {
        if (names.size() == _new_names.size())
            _new_names = names;
    }

    // Checks and copies image i. An image that does not decode is skipped without a message; a failed
    // copy prints "Error exporting {path}: {error}". Returns true when the copy was written (an image
    // whose new name is its own file already is its copy, and counts as written).
    bool export_one(int i);

    // Ends the run (also after a cancel): sources moved aside are given their names back, or dropped
    // once their own copy exists; one that could not be exported stays under its ".kept" name.
    void finish();

    // Every copy written gets a summary entry, so the summary holds the whole order of the export (a folder
    // imported with it comes back in that order); otherwise only copies with something to record (a note,
    // a colour, a duration, a scene, a shot or panel text).
    bool list_every_copy = false;

    // Pairs (new name, source name) and summary entries of the copies written so far, in order.
    QList<QPair<QString, QString>> mapping;
    QList<SummaryEntry> entries;

    // Images copied, skipped as unreadable, and failed, so far.
    int written = 0;
    int skipped = 0;
    int failed = 0;

private:
    enum class State { Pending, Exported, NotExported };
    struct Item
    {
        ExportSource source;
        QString file_name;    // name part of the source path
        QString read_path;    // where the source is now (moved aside if a copy would replace it)
        State state = State::Pending;
        bool moved = false;
        std::shared_future<bool> check;
        QString checked_path;  // the path the check was started on
    };

    bool _check(int i);
    void _start_checks(int from);
    bool _protect_sources(int i, const QString &target, QString *error);
    void _settle(int j);

    QVector<Item> _items;
    QStringList _new_names;
    QString _folder;
    QThreadPool *_pool = nullptr;
    QHash<QString, QVector<int>> _by_identity;  // file identity key → items whose source is that file
    std::shared_ptr<std::atomic_bool> _stop;
    int _checks_started = 0;
};

// What an image export did, for its status line.
struct ImageExportOutcome
{
    int total = 0;
    int written = 0;
    int skipped = 0;  // unreadable sources
    int failed = 0;   // copies that could not be written
    bool has_entries = false;
    bool mapping_enabled = false;
    bool summary_failed = false;
    bool mapping_failed = false;
    // A copy failed, so the summary and mapping files found in the folder were left as they were: they
    // still describe the earlier copies that the failed ones did not replace.
    bool summary_kept = false;
    bool mapping_kept = false;

    bool complete() const { return written == total && !summary_failed && !mapping_failed; }
};

// The status message: "Export complete." with what was included when everything was written; otherwise
// how many images were written of how many, what was skipped or failed, which files are missing and
// which earlier files were kept.
QString image_export_message(const ImageExportOutcome &outcome);

// Prints one line to standard output at once (the exports' error lines).
void print_to_stdout(const QString &line);
