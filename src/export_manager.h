#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include "export_scope.h"

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QThreadPool;
struct PdfOutcome;
class QWidget;
class ThumbnailCard;
struct SheetItem;
struct ExportChoices;
struct PdfChoices;
struct BoardTemplate;
class Tolvane;

// The part of the main window that imports summary files and exports images and sheets. It works on
// the window's state; every export works from a copy of the sequence taken when it starts.
class ExportManager
{
public:
    // The folder row shared by both export dialogs.
    struct FolderRow
    {
        QHBoxLayout *layout = nullptr;
        QLineEdit *edit = nullptr;
        QPushButton *button = nullptr;
    };

    // Choices of one contact sheet run, as the dialog hands them over.
    struct SheetRun
    {
        QString folder;
        QString prefix;
        QString mode = QStringLiteral("grid");
        int cols = 5;
        int thumb = 150;
        bool show_lbl = true;
        bool show_note = true;
        bool show_index = true;
        int per_page = 20;
        QString look = QStringLiteral("dark");
        ExportScope scope;
    };

    // Summary import (reports through the status line).
    void import_notes_from_summary(const QString &summary_file_path);

    // The toolbar's export menu, shown under `button` (the widget that sent the click when none is given).
    void _show_export_menu(QWidget *button = nullptr);
    static FolderRow _make_folder_row(QDialog *dialog, const QString &initial_dir = QString());

    void _export_images();
    void _export_contact_sheet();
    // The PDF of the sheets and the shot list (CSV), at the end of the export menu.
    void _export_pdf();
    void _export_shot_list();
    // The hand-offs in the production's language, after a separator at the end of the export menu
    // (export_handoff.cpp): the board PDF and the subtitles from Dialogue.
    void _export_board_pdf();
    void _export_subtitles();
    // Writes the SRT file `target` and the WebVTT file beside it.
    void _run_subtitle_export(const QString &target);
    // The board PDF "{prefix}_board.pdf" of the images `scope` takes, in `folder`.
    void _run_board_export(const QString &folder, const BoardTemplate &layout, const ExportScope &scope = {});

    // Page painters; a null image means cancelled or too large to allocate.
    QImage _render_grid_sheet(const QList<ThumbnailCard *> &chunk, int cols, int thumb_sz, bool show_lbl,
                              bool show_note, bool show_index, int pad, const QFont &font, int char_limit,
                              int global_offset = 0);
    QImage _render_list_sheet(const QList<ThumbnailCard *> &chunk, int thumb_sz, bool show_lbl, bool show_note,
                              bool show_index, int pad, const QFont &font, const QFont &font_bold, int char_limit,
                              int global_offset = 0);
    // The same, for image paths (the exports paint from their copy of the sequence).
    // `look` is "dark" (the screen look) or "light" (for print); colour tags come from the window too.
    // Images that could not be read are added to *unreadable when it is given.
    QImage _render_grid_sheet(const QStringList &chunk, int cols, int thumb_sz, bool show_lbl, bool show_note,
                              bool show_index, int pad, const QFont &font, int char_limit, int global_offset = 0,
                              const QString &look = QStringLiteral("dark"), int *unreadable = nullptr);
    QImage _render_list_sheet(const QStringList &chunk, int thumb_sz, bool show_lbl, bool show_note,
                              bool show_index, int pad, const QFont &font, const QFont &font_bold, int char_limit,
                              int global_offset = 0, const QString &look = QStringLiteral("dark"),
                              int *unreadable = nullptr);

    // The export loops after their dialogs were accepted and the choices stored.
    // `scope` picks the images; their numbers count only the images it takes.
    void _run_image_export(const QString &folder, const QString &prefix, bool mapping_enabled,
                           const ExportScope &scope = {});
    void _run_contact_sheet_export(const SheetRun &run);
    void _run_pdf_export(const QString &folder, const PdfChoices &choices, const ExportScope &scope = {});
    // With `sequence_numbers`, rows carry the images' places in the whole sequence, not 1, 2, 3, ….
    void _run_shot_list_export(const QString &folder, const QString &prefix, const ExportScope &scope = {},
                               bool sequence_numbers = false);

    // The sequence as the scope choices see it: paths, selection and colour tags, in order.
    QList<ScopeImage> _scope_images();
    // Writes the newer exports' choices to their own file (an error line on failure).
    void _store_export_choices(const ExportChoices &choices);

    // Decodes for the exports, beside the GUI thread; created on first use, a child of the window.
    QThreadPool *_export_pool();
    // Writes a rendered PDF into `folder` and says how it went: "Exported {n} {noun} in {name} …", the
    // unreadable images, or why it was not written.
    void _finish_pdf_export(const PdfOutcome &outcome, const QByteArray &bytes, const QString &folder,
                            const QString &name, const QString &noun);

private:
    Tolvane &self();
    QThreadPool *_pool = nullptr;
};
