#pragma once

// Pieces the export dialogs share: toggles, labelled rows, spin boxes, the live warning and the boxes
// for the images an export takes and the look of its sheets.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "export_scope.h"

class QComboBox;
class QHBoxLayout;
class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;
class ThumbnailCard;

QString toggle_text(bool on, const QString &label);
// Text ("☑" or "☐", two blanks, label) and style of a checkable button after its state.
void set_toggle_look(QPushButton *button, const QString &label);
// A checkable toggle button that keeps its look in step with its state.
QPushButton *make_toggle_button(const QString &label, bool on);

QString dialog_sheet();
bool is_existing_dir(const QString &folder);

// Sets the warning label and the export button after the rules the dialogs share: a prefix that
// cannot make file names comes first, then files that would be replaced (with `sequence_hits`, the
// ones among them that are images of the sequence, as its own line), then a folder that is no folder.
// Returns the colliding names.
QStringList show_collision_state(QLabel *label, QPushButton *export_btn, const QString &folder,
                                 const QStringList &expected, const QString &prefix_problem,
                                 const std::function<QStringList(const QStringList &)> &sequence_hits = {});

// Keeps the room of a dialog's live warning `label` (`lines` lines of it) whether it shows or not, so
// the dialog neither grows nor moves its buttons while the user types.
void keep_warning_room(QLabel *label, int lines = 2);

// A labelled row; indented rows sit 16 pixels in with a label 16 narrower.
QHBoxLayout *sheet_row(const QString &text, QWidget *control, bool indented = false);

extern const QString SHEET_CONTROL_STYLE;
QSpinBox *sheet_spin(int minimum, int maximum, int value);

// The sequence as the "Images:" box sees it: paths, selection and colour tags of the cards.
QList<ScopeImage> scope_images_of(const QList<ThumbnailCard *> &cards);

// The "Images:" box: "All images" first and current, then the selection and each colour tag.
QComboBox *make_scope_combo(const QList<ScopeChoice> &choices);

// The export dialogs' last row: "Cancel" (rejects) and "Export" (accepts), at the right of `layout`'s
// end. Returns the Export button, disabled until the dialog's checks pass.
QPushButton *add_export_buttons(QDialog *dialog, QBoxLayout *layout);

// The "Look:" box of the sheet exports, with `initial` ("dark" or "light") current.
QComboBox *make_look_combo(const QString &initial);
