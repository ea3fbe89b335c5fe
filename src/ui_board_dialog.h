#pragma once

// The board PDF's dialog: the template (panels per page, text under or beside them, what each panel
// shows, the header's title and episode, paper and text sizes), the images to take and the folder, with
// the same live folder check as the other export dialogs.

#include <QDialog>
#include <QList>
#include <QString>

#include "export_scope.h"
#include "handoff_choices.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class ThumbnailCard;

class BoardPdfDialog : public QDialog
{
    Q_OBJECT
public:
    BoardPdfDialog(const QList<ThumbnailCard *> &cards, const BoardTemplate &initial, const QString &initial_dir,
                   QWidget *parent = nullptr);

    BoardTemplate get_template() const;
    QString get_folder() const;
    ExportScope get_scope() const;

    QLineEdit *prefix_edit = nullptr;
    QSpinBox *cols_spin = nullptr;
    QSpinBox *rows_spin = nullptr;
    QComboBox *place_combo = nullptr;
    QPushButton *shot_cb = nullptr;
    QPushButton *number_cb = nullptr;
    QComboBox *timing_combo = nullptr;
    QPushButton *dialogue_cb = nullptr;
    QPushButton *action_cb = nullptr;
    QPushButton *notes_cb = nullptr;
    QLineEdit *title_edit = nullptr;
    QLineEdit *episode_edit = nullptr;
    QComboBox *page_combo = nullptr;
    QComboBox *orientation_combo = nullptr;
    QSpinBox *text_spin = nullptr;
    QSpinBox *min_text_spin = nullptr;
    QComboBox *scope_combo = nullptr;
    QLineEdit *_folder_edit = nullptr;
    QLabel *_collision_lbl = nullptr;
    QPushButton *_export_btn = nullptr;
    QTimer *_update_timer = nullptr;

    void _refresh();

private:
    QList<ScopeChoice> _scope_choices;
};
