#pragma once

// The exports of a sequence as plain work, without widgets: what each export takes from the sequence
// (its panels, their notes, tags, durations and production text), the pages of the sheets, the image
// copies with their summary and mapping files, the timelines and the video job. The window's export
// entries and the command-line renderer both run these, so a board renders the same from either.

#include <QByteArray>
#include <QDate>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "audio_tracks.h"
#include "board_panel.h"
#include "board_pdf.h"
#include "export_scope.h"
#include "image_export.h"
#include "pdf_export.h"
#include "production.h"
#include "shot_list.h"
#include "time_base.h"
#include "timeline_export.h"
#include "timeline_markers.h"

class QThreadPool;
struct SequenceSnapshot;
struct VideoHandoff;
struct VideoJob;

// A sequence as the exports read it.
struct ExportBoard
{
    QStringList grid;                        // the panels' pictures, in order
    QHash<QString, QString> notes;           // only non-empty notes
    QHash<QString, QString> colors;          // only tagged pictures
    QHash<QString, int> durations_ms;        // only durations other than the default
    QHash<QString, QJsonObject> items;       // each panel's sequence-file fields (its text, shot, scene)
    Production production;
    TimeBase time_base;
    QList<AudioTrack> audio_tracks;
    double card_aspect = 0.0;                // the cards' picture aspect (card_shape_aspect; 0: square)
    QSet<QString> selected;                  // the selected pictures ("Selected images")
    QList<TimelineMarker> markers;           // the sequence's markers, by time
    QHash<QString, quint64> panel_ids;       // the grid panels' identities (none for a panel without)
};

// The board of a snapshot of the window or of a read sequence file.
ExportBoard export_board_from(const SequenceSnapshot &snapshot, double card_aspect);

// The cards' picture aspect of a sequence read without a window: its card shape and, for a shape that
// follows the pictures, the first picture's size as its file's header gives it.
double board_card_aspect(const QString &card_shape, const QStringList &grid);

// What each picture at `paths` says as a panel of the board (its number counts in the whole grid).
QList<BoardPanel> board_panels_of(const ExportBoard &board, const QStringList &paths);

// The scope choices' view of the board, and the pictures a scope takes.
QList<ScopeImage> board_scope_images(const ExportBoard &board);
QStringList board_scope_paths(const ExportBoard &board, const ExportScope &scope);

// The sheets PDF's sources, in the order of `paths`.
QVector<PdfSource> board_pdf_sources(const ExportBoard &board, const QStringList &paths);
// The title of a sheets PDF of `prefix`: the prefix, or "Tolvane" for none.
QString sheets_pdf_title(const QString &prefix);

// The board PDF of the panels at `paths`, their timecodes where they play in the whole sequence.
BoardPdfJob board_pdf_job(const ExportBoard &board, const QStringList &paths, const BoardTemplate &layout,
                          const QDate &date);

// The shot list's rows for `paths` (in the scope's order) with their copies' `names`: each panel's
// timing is its place in the whole sequence's video; numbers count from 1 or are the sequence's own.
QList<ShotListRow> board_shot_list_rows(const ExportBoard &board, const QStringList &paths, const QStringList &names,
                                        bool sequence_numbers);
// The copies' names the shot list lists for `paths` with `prefix`.
QStringList shot_list_copy_names(const QString &prefix, const QStringList &paths);

// --- sheets ---------------------------------------------------------------------------------------------

struct SheetJob
{
    QString folder;
    QString prefix;
    QString mode = QStringLiteral("grid");  // "grid" or "list"
    int cols = 5;
    int thumb = 150;
    bool show_lbl = true;
    bool show_note = true;
    bool show_index = true;
    int per_page = 20;
    QString look = QStringLiteral("dark");
};

// The page names of a sheet export of `images` pictures.
QStringList sheet_job_page_names(const SheetJob &job, int images);

// One page of a sheet export: the grid or list of `chunk`, numbered from `global_offset` + 1. Null when
// `cancelled` says so or the page cannot be allocated; unreadable pictures are counted in *unreadable.
QImage render_grid_sheet_page(const ExportBoard &board, const QStringList &chunk, int cols, int thumb_sz,
                              bool show_lbl, bool show_note, bool show_index, int pad, const QFont &font,
                              int char_limit, int global_offset, const QString &look, QThreadPool *pool,
                              const std::function<bool()> &cancelled, int *unreadable);
QImage render_list_sheet_page(const ExportBoard &board, const QStringList &chunk, int thumb_sz, bool show_lbl,
                              bool show_note, bool show_index, int pad, const QFont &font, const QFont &font_bold,
                              int char_limit, int global_offset, const QString &look, QThreadPool *pool,
                              const std::function<bool()> &cancelled, int *unreadable);

struct SheetOutcome
{
    int pages = 0;
    int failed = 0;      // pages that could not be written
    int unreadable = 0;
    bool cancelled = false;
    QStringList written; // the pages' paths, in order
};

// Paints and writes the pages of `paths` into the job's folder, each atomically ("Error writing sheet …"
// on standard output for one that fails). `progress(page, pages)` before each page; false cancels, as
// `cancelled` does while a page is painted.
SheetOutcome write_sheet_pages(const ExportBoard &board, const QStringList &paths, const SheetJob &job,
                               QThreadPool *pool, const PdfProgress &progress,
                               const std::function<bool()> &cancelled = {});

// --- image copies ---------------------------------------------------------------------------------------

struct ImageExportPlan
{
    QVector<ExportSource> sources;
    QString files_prefix;  // the summary and mapping files' prefix (the fixed part of a name template)
    QStringList names;     // the copies' names
    QString problem;       // why the export cannot run ("Export failed: " goes in front); empty when it can
    bool list_every_copy = false;  // the summary lists every copy (names from a template do not sort in order)
};

// The copies of `paths` under `prefix` (a plain prefix or a name template of the production's names).
ImageExportPlan plan_image_export(const ExportBoard &board, const QStringList &paths, const QString &prefix);

// Copies the plan's pictures into `folder`, then writes the summary and (when asked) the mapping file.
// `progress(i, total)` before each copy; false cancels (*cancelled is then set, the copies done stay).
ImageExportOutcome run_image_export(const ImageExportPlan &plan, const QString &folder, bool mapping_enabled,
                                    QThreadPool *pool, const std::function<bool(int, int)> &progress,
                                    bool *cancelled, QStringList *written = nullptr);

// --- timelines and video --------------------------------------------------------------------------------

// The timeline export of the whole grid to `target` in `kind` (timeline_export.h runs it): the clips
// with their names, the sound (every track whose file is there for a timeline, which keeps the muted ones
// muted or hidden; the tracks that sound for an edit decision list), the markers, and for an editor's
// timeline its panels' text (with `panel_markers`, a marker at each noted panel). *missing_sounds counts
// the sound tracks left out because their files are gone.
TimelineExportJob board_timeline_job(const ExportBoard &board, TimelineKind kind, const QString &target,
                                     const QSize &frame_size, bool panel_markers, int *missing_sounds = nullptr);

// The tracks that sound and whose files are there; *missing counts those whose files are gone.
QList<AudioTrack> board_present_audible_tracks(const ExportBoard &board, int *missing);

// The sound mix of the whole grid as a WAV file, as long as the pictures: the tracks that sound and whose
// files are there (*missing_sounds counts those whose files are gone).
VideoJob board_audio_mix_job(const ExportBoard &board, const QString &target, int *missing_sounds);

// A video job of the whole grid ("mp4" or "gif") with its sound, burn-ins and slate; the subtitle files
// to write beside an MP4 once it is done go to *files_after. *no_dialogue tells that subtitles were asked
// for and no panel has Dialogue.
VideoJob board_video_job(const ExportBoard &board, bool gif, const QString &target, const QSize &frame_size,
                         const VideoHandoff &options, const QDate &date, int *missing_sounds,
                         QList<QPair<QString, QByteArray>> *files_after, bool *no_dialogue = nullptr);
