#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QThreadPool;
class QWidget;
class ThumbnailCard;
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
    };

    // Summary import (reports through the status line).
    void import_notes_from_summary(const QString &summary_file_path);

    // The toolbar's export menu, shown under `button` (the widget that sent the click when none is given).
    void _show_export_menu(QWidget *button = nullptr);
    static FolderRow _make_folder_row(QDialog *dialog, const QString &initial_dir = QString());

    void _export_images();
    void _export_contact_sheet();

    // Page painters; a null image means cancelled or too large to allocate.
    QImage _render_grid_sheet(const QList<ThumbnailCard *> &chunk, int cols, int thumb_sz, bool show_lbl,
                              bool show_note, bool show_index, int pad, const QFont &font, int char_limit,
                              int global_offset = 0);
    QImage _render_list_sheet(const QList<ThumbnailCard *> &chunk, int thumb_sz, bool show_lbl, bool show_note,
                              bool show_index, int pad, const QFont &font, const QFont &font_bold, int char_limit,
                              int global_offset = 0);
    // The same, for image paths (the exports paint from their copy of the sequence).
    QImage _render_grid_sheet(const QStringList &chunk, int cols, int thumb_sz, bool show_lbl, bool show_note,
                              bool show_index, int pad, const QFont &font, int char_limit, int global_offset = 0);
    QImage _render_list_sheet(const QStringList &chunk, int thumb_sz, bool show_lbl, bool show_note,
                              bool show_index, int pad, const QFont &font, const QFont &font_bold, int char_limit,
                              int global_offset = 0);

    // The export loops after their dialogs were accepted and the choices stored.
    void _run_image_export(const QString &folder, const QString &prefix, bool mapping_enabled);
    void _run_contact_sheet_export(const SheetRun &run);

    // Decodes for the exports, beside the GUI thread; created on first use, a child of the window.
    QThreadPool *_export_pool();

private:
    Tolvane &self();
    QThreadPool *_pool = nullptr;
};
