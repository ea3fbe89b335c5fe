/*
 * Builds the small controls the export dialogs are put together from and holds the check that
 * decides whether Export can be pressed. A toggle shows its state through text and style set by
 * set_toggle_look, which has to run after each change of state. The boxes for images and look keep
 * a value with each entry, and the dialogs read that value, not the text. add_export_buttons hands
 * out a disabled Export button, and show_collision_state, called again on each check, turns it on
 * or off.
 */
#include "ui_dialog_parts.h"

#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "export_naming.h"
#include "sheet_painter.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_styles.h"

QString toggle_text(bool on, const QString &label)
{
    return (on ? QStringLiteral("☑") : QStringLiteral("☐")) + QStringLiteral("  ") + label;
}

void set_toggle_look(QPushButton *button, const QString &label)
{
    const bool on = button->isChecked();
    button->setText(toggle_text(on, label));
    button->setStyleSheet(on ? ui_styles::STYLE_TOGGLE_ACTIVE : ui_styles::STYLE_TOGGLE_INACTIVE);
}

QString dialog_sheet()
{
    return QStringLiteral("background:#1e1e1e;color:%1;").arg(ui_styles::TEXT_PRIMARY);
}

bool is_existing_dir(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

// Sets the warning label and the export button after the rules both dialogs share: a prefix that
// cannot make file names comes first, then files that would be replaced (with `sequence_hits`, the
// ones among them that are images of the sequence, as its own line), then a folder that is no folder.
// Returns the colliding names.
QStringList show_collision_state(QLabel *label, QPushButton *export_btn, const QString &folder,
                                 const QStringList &expected, const QString &prefix_problem,
                                 const std::function<QStringList(const QStringList &)> &sequence_hits)
{
    // The folder is listed only when it exists and the prefix can make names; otherwise there is
    // nothing to compare and no hit is reported.
    const bool valid = is_existing_dir(folder);
    const QStringList hits = valid && prefix_problem.isEmpty() ? colliding_names(expected, folder_entry_names(folder))
                                                               : QStringList();
    QString text = prefix_problem;
    if (text.isEmpty() && !hits.isEmpty()) {
        text = collision_warning_text(hits);
        const QStringList images = sequence_hits ? sequence_hits(hits) : QStringList();
        if (!images.isEmpty())
            text += u'\n' + sequence_overwrite_text(images);
    }
    if (text.isEmpty() && !valid)
        text = invalid_folder_warning_text();
    label->setText(text);
    label->setStyleSheet(ui_styles::STYLE_COLLISION_WARN);
    label->setVisible(!text.isEmpty());
    // Files that would be replaced bring a warning but do not block: only a bad prefix or a
    // missing folder disables Export.
    export_btn->setEnabled(valid && prefix_problem.isEmpty());
    return hits;
}

void keep_warning_room(QLabel *label, int lines)
{
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    // The warning's style: 10 px type, 4 px padding and a 1 px border above and below.
    QFont font = label->font();
    font.setPixelSize(10);
    // With a line spacing of 12, two lines need 2 * 12 + 8 + 2 = 34 pixels.
    label->setMinimumHeight(lines * QFontMetrics(font).lineSpacing() + 2 * 4 + 2 * 1);
}

// A labelled row of the contact sheet dialog; indented rows sit 16 pixels in with a label 16 narrower.
QHBoxLayout *sheet_row(const QString &text, QWidget *control, bool indented)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    if (indented)
        row->setContentsMargins(16, 0, 0, 0);
    auto *label = new QLabel(text);
    // 16 pixels of indent and 104 of label make the same 120 as a plain row, so the controls of
    // both kinds start in one column.
    label->setFixedWidth(indented ? 104 : 120);
    row->addWidget(label);
    row->addWidget(control, 1);
    return row;
}

// A const at namespace scope is private to its file by default; the extern declaration in the
// header is what lets the dialogs link to this one.
const QString SHEET_CONTROL_STYLE = QStringLiteral(
    "background:#2a2a2a;color:#d0d0d0;border:1px solid #404040;border-radius:4px;padding:2px 4px;min-height:26px;");

QSpinBox *sheet_spin(int minimum, int maximum, int value)
{
    auto *spin = new QSpinBox;
    // The range has to come before the value: a new spin box ends at 99 and would cut a starting
    // value of 500 down to that.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    spin->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    spin->setMinimumHeight(28);
    spin->setStyleSheet(SHEET_CONTROL_STYLE);
    return spin;
}


QPushButton *make_toggle_button(const QString &label, bool on)
{
    auto *button = new QPushButton;
    button->setCheckable(true);
    button->setChecked(on);
    set_toggle_look(button, label);
    // Connected after setChecked, so the first look is set by the direct call above. The button is
    // also the context, so the connection ends with it.
    QObject::connect(button, &QPushButton::toggled, button, [button, label] { set_toggle_look(button, label); });
    return button;
}

QList<ScopeImage> scope_images_of(const QList<ThumbnailCard *> &cards)
{
    QList<ScopeImage> images;
    images.reserve(cards.size());
    // The order of the cards is kept, so position i in the result is card i; ExportPreviewDialog
    // relies on that. An untagged card gets the default value for its colour.
    for (const ThumbnailCard *card : cards)
        images << ScopeImage{card->path, card->_selected, card->main_window.temp_colors.value(card->path)};
    return images;
}

QComboBox *make_scope_combo(const QList<ScopeChoice> &choices)
{
    auto *combo = new QComboBox;
    combo->setStyleSheet(SHEET_CONTROL_STYLE);
    // Each entry carries its index in `choices`, and the dialogs look the scope up by that index,
    // so they must keep the list in the same order.
    for (int i = 0; i < choices.size(); ++i)
        combo->addItem(choices[i].text, i);
    combo->setCurrentIndex(0);
    return combo;
}

QComboBox *make_look_combo(const QString &initial)
{
    auto *combo = new QComboBox;
    combo->setStyleSheet(SHEET_CONTROL_STYLE);
    for (const QString &name : sheet_look_names())
        combo->addItem(sheet_look_label(name), name);
    // findData gives -1 for an unknown look, which max() turns into 0, so the first look becomes
    // current instead of none.
    combo->setCurrentIndex(std::max(0, combo->findData(initial)));
    return combo;
}

QPushButton *add_export_buttons(QDialog *dialog, QBoxLayout *layout)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *export_btn = new QPushButton(QStringLiteral("Export"));
    export_btn->setStyleSheet(ui_styles::STYLE_BUTTON_PRIMARY);
    // Stays off until the dialog's first check, so a dialog that never calls show_collision_state
    // would never let the user export.
    export_btn->setEnabled(false);
    QObject::connect(export_btn, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(export_btn);
    layout->addLayout(buttons);
    return export_btn;
}
