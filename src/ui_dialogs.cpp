#include "ui_dialogs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "export_manager.h"
#include "export_naming.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_styles.h"

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Tolvane"));
}

Lightbox::Lightbox(Tolvane &mw, int) : QWidget(&mw, Qt::Window | Qt::FramelessWindowHint), main_window(mw) {}

// --- export dialogs ---------------------------------------------------------------------------------

namespace {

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

// Sets the warning label and the export button after the rules both dialogs share.
void show_collision_state(QLabel *label, QPushButton *export_btn, const QString &folder, const QStringList &expected)
{
    const bool valid = is_existing_dir(folder);
    const QStringList hits = valid ? colliding_names(expected, folder_entry_names(folder)) : QStringList();
    if (!hits.isEmpty()) {
        label->setText(collision_warning_text(hits));
        label->setStyleSheet(ui_styles::STYLE_COLLISION_WARN);
        label->show();
    } else if (!valid) {
        label->setText(invalid_folder_warning_text());
        label->setStyleSheet(ui_styles::STYLE_COLLISION_WARN);
        label->show();
    } else {
        label->hide();
    }
    export_btn->setEnabled(valid);
}

// A labelled row of the contact sheet dialog; indented rows sit 16 pixels in with a label 16 narrower.
QHBoxLayout *sheet_row(const QString &text, QWidget *control, bool indented = false)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    if (indented)
        row->setContentsMargins(16, 0, 0, 0);
    auto *label = new QLabel(text);
    label->setFixedWidth(indented ? 104 : 120);
    row->addWidget(label);
    row->addWidget(control, 1);
    return row;
}

const QString SHEET_CONTROL_STYLE = QStringLiteral(
    "background:#2a2a2a;color:#d0d0d0;border:1px solid #404040;border-radius:4px;padding:2px 4px;min-height:26px;");

QSpinBox *sheet_spin(int minimum, int maximum, int value)
{
    auto *spin = new QSpinBox;
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    spin->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    spin->setMinimumHeight(28);
    spin->setStyleSheet(SHEET_CONTROL_STYLE);
    return spin;
}

QStringList file_names_of(const QList<ThumbnailCard *> &cards)
{
    QStringList names;
    names.reserve(cards.size());
    for (const ThumbnailCard *card : cards)
        names << QFileInfo(card->path).fileName();
    return names;
}

} // namespace

ExportPreviewDialog::ExportPreviewDialog(const QList<ThumbnailCard *> &cards_, QWidget *parent,
                                         const QString &initial_prefix, bool mapping_enabled,
                                         const QString &initial_dir)
    : QDialog(parent), cards(cards_), _source_names(file_names_of(cards_))
{
    setWindowTitle(QStringLiteral("Export Images"));
    setFixedWidth(500);
    setStyleSheet(dialog_sheet());
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto *prefix_row = new QHBoxLayout;
    auto *prefix_label = new QLabel(QStringLiteral("Filename prefix:"));
    prefix_label->setFixedWidth(120);
    prefix_edit = new QLineEdit(initial_prefix);
    prefix_edit->setStyleSheet(ui_styles::STYLE_INPUT);
    prefix_row->addWidget(prefix_label);
    prefix_row->addWidget(prefix_edit);
    layout->addLayout(prefix_row);

    mapping_btn = new QPushButton;
    mapping_btn->setCheckable(true);
    mapping_btn->setChecked(mapping_enabled);
    _update_mapping_button_style();
    connect(mapping_btn, &QPushButton::toggled, this, &ExportPreviewDialog::_on_mapping_toggled);
    layout->addWidget(mapping_btn);

    layout->addSpacing(10);
    auto *info = new QLabel(QStringLiteral("%1 images will be exported with these names:").arg(cards.size()));
    info->setStyleSheet(ui_styles::STYLE_DIALOG_INFO_LABEL);
    layout->addWidget(info);

    table = new QTableWidget(int(_source_names.size()), 2);
    table->setHorizontalHeaderLabels({QStringLiteral("New name"), QStringLiteral("Original file")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setStyleSheet(ui_styles::STYLE_TABLE);
    for (int row = 0; row < table->rowCount(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem);
        table->setItem(row, 1, new QTableWidgetItem);
    }
    layout->addWidget(table);

    layout->addSpacing(15);
    auto *folder_label = new QLabel(QStringLiteral("Export folder:"));
    folder_label->setStyleSheet(ui_styles::STYLE_DIALOG_FOLDER_LBL);
    layout->addWidget(folder_label);
    const ExportManager::FolderRow folder_row = ExportManager::_make_folder_row(this, initial_dir);
    _folder_edit = folder_row.edit;
    layout->addLayout(folder_row.layout);

    _collision_lbl = new QLabel;
    _collision_lbl->setWordWrap(true);
    _collision_lbl->hide();
    layout->addWidget(_collision_lbl);

    layout->addSpacing(10);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _export_btn = new QPushButton(QStringLiteral("Export"));
    _export_btn->setStyleSheet(ui_styles::STYLE_BUTTON_PRIMARY);
    _export_btn->setEnabled(false);
    connect(_export_btn, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(_export_btn);
    layout->addLayout(buttons);

    _update_timer = new QTimer(this);
    _update_timer->setSingleShot(true);
    connect(_update_timer, &QTimer::timeout, this, &ExportPreviewDialog::_refresh);
    connect(prefix_edit, &QLineEdit::textChanged, this, &ExportPreviewDialog::_trigger_update);
    connect(_folder_edit, &QLineEdit::textChanged, this, &ExportPreviewDialog::_trigger_update);
    _refresh();
}

QString ExportPreviewDialog::get_prefix() const
{
    return prefix_edit->text();
}

QString ExportPreviewDialog::get_folder() const
{
    return _folder_edit->text().trimmed();
}

bool ExportPreviewDialog::get_mapping_enabled() const
{
    return mapping_btn->isChecked();
}

void ExportPreviewDialog::_update_mapping_button_style()
{
    set_toggle_look(mapping_btn, QStringLiteral("Include filename mapping (.txt)"));
}

void ExportPreviewDialog::_on_mapping_toggled(bool)
{
    _update_mapping_button_style();
}

void ExportPreviewDialog::_trigger_update()
{
    _update_timer->start(400);
}

void ExportPreviewDialog::_refresh()
{
    const QString prefix = get_prefix();
    const QString folder = get_folder();
    const QStringList names = export_file_names(prefix, _source_names);
    {
        const QSignalBlocker blocker(table);
        table->setUpdatesEnabled(false);
        for (int row = 0; row < table->rowCount(); ++row) {
            table->item(row, 0)->setText(names[row]);
            table->item(row, 1)->setText(_source_names[row]);
        }
        table->setUpdatesEnabled(true);
    }
    show_collision_state(_collision_lbl, _export_btn, folder, names);
}

ContactSheetDialog::ContactSheetDialog(const QList<ThumbnailCard *> &cards_, QWidget *parent,
                                       const QString &initial_prefix, int init_cols, int init_thumb,
                                       bool init_labels, bool init_notes, bool init_index, const QString &init_mode,
                                       int init_grid_per_page, int init_list_per_page, const QString &initial_dir)
    : QDialog(parent), cards(cards_), _image_count(int(cards_.size()))
{
    setWindowTitle(QStringLiteral("Export Contact Sheet"));
    setFixedWidth(500);
    setStyleSheet(dialog_sheet());
    _update_timer = new QTimer(this);
    _update_timer->setSingleShot(true);
    connect(_update_timer, &QTimer::timeout, this, &ContactSheetDialog::_apply_settings_debounced);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(14, 14, 14, 14);

    prefix_edit = new QLineEdit(initial_prefix);
    prefix_edit->setStyleSheet(ui_styles::STYLE_CONTACT_PREFIX_EDIT);
    layout->addLayout(sheet_row(QStringLiteral("Filename prefix:"), prefix_edit));
    layout->addSpacing(15);

    mode_combo = new QComboBox;
    mode_combo->setStyleSheet(SHEET_CONTROL_STYLE);
    mode_combo->addItem(QStringLiteral("Grid (Contact Sheet)"), QStringLiteral("grid"));
    mode_combo->addItem(QStringLiteral("List (Storyboard)"), QStringLiteral("list"));
    mode_combo->setCurrentIndex(init_mode == QLatin1String("grid") ? 0 : 1);
    layout->addLayout(sheet_row(QStringLiteral("Export Mode:"), mode_combo));

    options_stack = new QStackedWidget;
    options_stack->setFixedHeight(72);
    auto *grid_page = new QWidget;
    auto *grid_layout = new QVBoxLayout(grid_page);
    grid_layout->setContentsMargins(0, 0, 0, 0);
    grid_layout->setSpacing(8);
    cols_spin = sheet_spin(1, 20, init_cols);
    grid_per_page_spin = sheet_spin(1, 500, init_grid_per_page);
    grid_layout->addLayout(sheet_row(QStringLiteral("Columns:"), cols_spin, true));
    grid_layout->addLayout(sheet_row(QStringLiteral("Images per page:"), grid_per_page_spin, true));
    auto *list_page = new QWidget;
    auto *list_layout = new QVBoxLayout(list_page);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(8);
    list_per_page_spin = sheet_spin(1, 500, init_list_per_page);
    list_layout->addLayout(sheet_row(QStringLiteral("Images per page:"), list_per_page_spin, true));
    list_layout->addStretch();
    options_stack->addWidget(grid_page);
    options_stack->addWidget(list_page);
    layout->addWidget(options_stack);
    connect(mode_combo, &QComboBox::currentIndexChanged, this, &ContactSheetDialog::_toggle_mode_ui);

    layout->addSpacing(15);
    thumb_spin = sheet_spin(40, THUMB_MAX, std::min(init_thumb, THUMB_MAX));
    layout->addLayout(sheet_row(QStringLiteral("Thumb size (px):"), thumb_spin));

    layout->addSpacing(10);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:#383838;margin-top:2px;margin-bottom:2px;"));
    layout->addWidget(line);
    layout->addSpacing(10);

    auto *toggles = new QVBoxLayout;
    toggles->setSpacing(3);
    toggles->setContentsMargins(0, 0, 0, 0);
    const auto make_toggle = [this, toggles](const QString &label, bool on) {
        auto *button = new QPushButton;
        button->setCheckable(true);
        button->setChecked(on);
        button->setProperty("toggle_label", label);
        _update_toggle_style(button);
        connect(button, &QPushButton::toggled, this, [this, button] { _update_toggle_style(button); });
        toggles->addWidget(button);
        return button;
    };
    index_cb = make_toggle(QStringLiteral("Show index number"), init_index);
    label_cb = make_toggle(QStringLiteral("Show filenames"), init_labels);
    note_cb = make_toggle(QStringLiteral("Show notes"), init_notes);
    layout->addLayout(toggles);

    layout->addSpacing(10);
    auto *folder_label = new QLabel(QStringLiteral("Export folder:"));
    folder_label->setStyleSheet(ui_styles::STYLE_DIALOG_FOLDER_LBL);
    layout->addWidget(folder_label);
    const ExportManager::FolderRow folder_row = ExportManager::_make_folder_row(this, initial_dir);
    _folder_edit = folder_row.edit;
    layout->addLayout(folder_row.layout);
    _collision_lbl = new QLabel;
    _collision_lbl->setWordWrap(true);
    _collision_lbl->hide();
    layout->addWidget(_collision_lbl);

    layout->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _export_btn = new QPushButton(QStringLiteral("Export"));
    _export_btn->setStyleSheet(ui_styles::STYLE_BUTTON_PRIMARY);
    _export_btn->setEnabled(false);
    connect(_export_btn, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(_export_btn);
    layout->addLayout(buttons);

    _toggle_mode_ui(mode_combo->currentIndex());
    connect(prefix_edit, &QLineEdit::textChanged, this, &ContactSheetDialog::_trigger_update);
    connect(_folder_edit, &QLineEdit::textChanged, this, &ContactSheetDialog::_trigger_update);
    for (QSpinBox *spin : {cols_spin, grid_per_page_spin, list_per_page_spin, thumb_spin})
        connect(spin, &QSpinBox::valueChanged, this, &ContactSheetDialog::_trigger_update);
    connect(mode_combo, &QComboBox::currentIndexChanged, this, &ContactSheetDialog::_trigger_update);

    _update_collision_warning();
    adjustSize();
}

QString ContactSheetDialog::get_prefix() const
{
    return prefix_edit->text();
}

QString ContactSheetDialog::get_folder() const
{
    return _folder_edit->text().trimmed();
}

QString ContactSheetDialog::get_mode() const
{
    return mode_combo->currentData().toString();
}

int ContactSheetDialog::get_cols() const
{
    return cols_spin->value();
}

int ContactSheetDialog::get_thumb_size() const
{
    return thumb_spin->value();
}

int ContactSheetDialog::get_grid_per_page() const
{
    return grid_per_page_spin->value();
}

int ContactSheetDialog::get_list_per_page() const
{
    return list_per_page_spin->value();
}

bool ContactSheetDialog::get_labels_enabled() const
{
    return label_cb->isChecked();
}

bool ContactSheetDialog::get_notes_enabled() const
{
    return note_cb->isChecked();
}

bool ContactSheetDialog::get_index_enabled() const
{
    return index_cb->isChecked();
}

void ContactSheetDialog::_toggle_mode_ui(int index)
{
    options_stack->setCurrentIndex(index);
}

void ContactSheetDialog::_update_toggle_style(QPushButton *button)
{
    set_toggle_look(button, button->property("toggle_label").toString());
}

void ContactSheetDialog::_trigger_update()
{
    _update_timer->start(400);
}

void ContactSheetDialog::_apply_settings_debounced()
{
    _update_collision_warning();
}

void ContactSheetDialog::_update_collision_warning()
{
    const QString folder = get_folder();
    const QString prefix = get_prefix();
    const QString mode = get_mode();
    const int per_page = mode == QLatin1String("grid") ? get_grid_per_page() : get_list_per_page();
    const int pages = std::max(1, sheet_page_count(_image_count, per_page));
    QStringList expected;
    expected.reserve(pages);
    for (int page = 1; page <= pages; ++page)
        expected << sheet_page_name(prefix, mode, page);
    show_collision_state(_collision_lbl, _export_btn, folder, expected);
}
