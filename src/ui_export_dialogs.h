#pragma once

// Dialogs of the PDF export and the shot list: the same live folder check and "Images:" choice as the
// other export dialogs.

#include <QDialog>
#include <QList>
#include <QString>

#include "export_choices.h"
#include "export_scope.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class ThumbnailCard;

// Collects the choices of a PDF export: the sheet choices of the contact sheet dialog plus page size,
// orientation, margins, header and footer, look and the images to take.
class PdfExportDialog : public QDialog
{
    Q_OBJECT
public:
    PdfExportDialog(const QList<ThumbnailCard *> &cards, const PdfChoices &initial, const QString &initial_dir,
                    QWidget *parent = nullptr);

    PdfChoices get_choices() const;
    QString get_folder() const;
    ExportScope get_scope() const;

    QLineEdit *prefix_edit = nullptr;
    QComboBox *mode_combo = nullptr;
    QStackedWidget *options_stack = nullptr;
    QSpinBox *cols_spin = nullptr;
    QSpinBox *grid_per_page_spin = nullptr;
    QSpinBox *list_per_page_spin = nullptr;
    QSpinBox *thumb_spin = nullptr;
    QPushButton *index_cb = nullptr;
    QPushButton *label_cb = nullptr;
    QPushButton *note_cb = nullptr;
    QPushButton *header_cb = nullptr;
    QComboBox *page_combo = nullptr;
    QComboBox *orientation_combo = nullptr;
    QSpinBox *margin_spin = nullptr;
    QComboBox *look_combo = nullptr;
    QComboBox *scope_combo = nullptr;
    QLineEdit *_folder_edit = nullptr;
    QLabel *_collision_lbl = nullptr;
    QPushButton *_export_btn = nullptr;
    QTimer *_update_timer = nullptr;

    void _refresh();

private:
    QList<ScopeChoice> _scope_choices;
};

// Collects the prefix (for the names an image export would give), the images and the folder of a shot
// list, "{prefix}_shot_list.csv".
class ShotListDialog : public QDialog
{
    Q_OBJECT
public:
    ShotListDialog(const QList<ThumbnailCard *> &cards, const QString &initial_prefix, const QString &initial_dir,
                   QWidget *parent = nullptr);

    QString get_prefix() const;
    QString get_folder() const;
    ExportScope get_scope() const;

    QLineEdit *prefix_edit = nullptr;
    QComboBox *scope_combo = nullptr;
    // Rows numbered by their places in the whole sequence rather than from 1.
    QPushButton *sequence_numbers_cb = nullptr;
    QLineEdit *_folder_edit = nullptr;
    QLabel *_collision_lbl = nullptr;
    QPushButton *_export_btn = nullptr;
    QTimer *_update_timer = nullptr;

    void _refresh();

private:
    QList<ScopeChoice> _scope_choices;
};
