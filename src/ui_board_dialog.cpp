/*
 * Edits a board PDF template and checks the file it would produce. The constructor copies the
 * given template into the controls, and get_template() builds a new one from them, so the caller's
 * template is never changed. Edits to the prefix and the folder reach _refresh through a short
 * timer, which spares the disk a check at each keystroke. _refresh passes the expected file name,
 * the warning label and the Export button to the collision check. The chosen images are kept as a
 * list of scopes, with the combo box holding an index into it.
 */
#include "ui_board_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "board_pdf.h"
#include "export_manager.h"
#include "export_naming.h"
#include "ui_dialog_parts.h"
#include "ui_styles.h"

namespace {

// Each entry pairs the label shown with the key stored in the template. The current value is
// matched against the key, so labels can be reworded without breaking saved templates.
QComboBox *choice_combo(const QList<QPair<QString, QString>> &entries, const QString &current)
{
    auto *combo = new QComboBox;
    combo->setStyleSheet(SHEET_CONTROL_STYLE);
    for (const auto &entry : entries)
        combo->addItem(entry.first, entry.second);
    // findData gives -1 for a key that is not in the list, and the maximum turns that into 0, so
    // an unknown value selects the first entry instead of leaving the box blank.
    combo->setCurrentIndex(std::max(0, combo->findData(current)));
    return combo;
}

QFrame *separator_line()
{
    // Made without a parent; the layout it is added to hands it to the dialog, which then deletes
    // it.
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:#383838;margin-top:2px;margin-bottom:2px;"));
    return line;
}

} // namespace

// The scope choices are computed before any widget exists, because the scope box is filled from
// them. The dialog itself keeps no pointer to the cards.
BoardPdfDialog::BoardPdfDialog(const QList<ThumbnailCard *> &cards, const BoardTemplate &t,
                               const QString &initial_dir, QWidget *parent)
    : QDialog(parent), _scope_choices(scope_choices(scope_images_of(cards)))
{
    setWindowTitle(QStringLiteral("Export Board PDF"));
    setFixedWidth(520);
    setStyleSheet(dialog_sheet());
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(14, 14, 14, 14);

    prefix_edit = new QLineEdit(t.prefix);
    prefix_edit->setStyleSheet(ui_styles::STYLE_CONTACT_PREFIX_EDIT);
    prefix_edit->setToolTip(QStringLiteral("Names the file: {prefix}_board.pdf"));
    layout->addLayout(sheet_row(QStringLiteral("Filename prefix:"), prefix_edit));
    title_edit = new QLineEdit(t.title);
    title_edit->setStyleSheet(ui_styles::STYLE_INPUT);
    // A placeholder is display text and is never returned by text(), so a field left blank reaches
    // the template as an empty string.
    title_edit->setPlaceholderText(QStringLiteral("The prefix"));
    layout->addLayout(sheet_row(QStringLiteral("Project title:"), title_edit));
    episode_edit = new QLineEdit(t.episode);
    episode_edit->setStyleSheet(ui_styles::STYLE_INPUT);
    episode_edit->setPlaceholderText(QStringLiteral("Episode 1"));
    layout->addLayout(sheet_row(QStringLiteral("Episode:"), episode_edit));

    layout->addWidget(separator_line());
    auto *grid_row = new QHBoxLayout;
    cols_spin = sheet_spin(1, 4, t.cols);
    rows_spin = sheet_spin(1, 4, t.rows);
    auto *times = new QLabel(QStringLiteral("×"));
    grid_row->addWidget(cols_spin, 1);
    grid_row->addWidget(times);
    grid_row->addWidget(rows_spin, 1);
    // Wraps both spin boxes and the sign between them in one widget, so that they fit a single
    // labelled row. The margins are set to zero because a layout's default ones would indent this
    // row against the others.
    auto *grid_box = new QWidget;
    grid_row->setContentsMargins(0, 0, 0, 0);
    grid_box->setLayout(grid_row);
    grid_box->setToolTip(QStringLiteral("Columns × rows of panels on each page"));
    layout->addLayout(sheet_row(QStringLiteral("Panels per page:"), grid_box));
    place_combo = choice_combo({{QStringLiteral("Under the panels"), QStringLiteral("under")},
                                {QStringLiteral("Beside the panels"), QStringLiteral("beside")}},
                               t.text_place);
    layout->addLayout(sheet_row(QStringLiteral("Text:"), place_combo));
    timing_combo = choice_combo({{QStringLiteral("Duration"), QStringLiteral("duration")},
                                 {QStringLiteral("Timecode"), QStringLiteral("timecode")},
                                 {QStringLiteral("None"), QStringLiteral("none")}},
                                t.timing);
    layout->addLayout(sheet_row(QStringLiteral("Timing:"), timing_combo));
    auto *toggles = new QHBoxLayout;
    toggles->setSpacing(3);
    shot_cb = make_toggle_button(QStringLiteral("Shot"), t.show_shot);
    number_cb = make_toggle_button(QStringLiteral("Panel"), t.show_number);
    dialogue_cb = make_toggle_button(QStringLiteral("Dialogue"), t.show_dialogue);
    action_cb = make_toggle_button(QStringLiteral("Action"), t.show_action);
    notes_cb = make_toggle_button(QStringLiteral("Notes"), t.show_notes);
    // This order sets how the buttons stand in the row, from left to right.
    for (QPushButton *toggle : {shot_cb, number_cb, dialogue_cb, action_cb, notes_cb})
        toggles->addWidget(toggle);
    layout->addLayout(toggles);
    text_spin = sheet_spin(4, 24, t.text_pt);
    text_spin->setSuffix(QStringLiteral(" pt"));
    layout->addLayout(sheet_row(QStringLiteral("Text size:"), text_spin));
    min_text_spin = sheet_spin(4, 24, t.min_text_pt);
    min_text_spin->setSuffix(QStringLiteral(" pt"));
    min_text_spin->setToolTip(QStringLiteral("Long text shrinks down to this size, then is cut with “…”"));
    layout->addLayout(sheet_row(QStringLiteral("Smallest text:"), min_text_spin));

    layout->addWidget(separator_line());
    page_combo = choice_combo({{QStringLiteral("A4"), QStringLiteral("A4")},
                               {QStringLiteral("Letter"), QStringLiteral("Letter")},
                               {QStringLiteral("A3"), QStringLiteral("A3")}},
                              t.page_size);
    layout->addLayout(sheet_row(QStringLiteral("Page size:"), page_combo));
    // The template holds a bool while the box holds keys; get_template() compares the key with
    // "landscape" to get the bool back, so the two spellings must match.
    orientation_combo = choice_combo({{QStringLiteral("▯ Portrait"), QStringLiteral("portrait")},
                                      {QStringLiteral("▭ Landscape"), QStringLiteral("landscape")}},
                                     t.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    layout->addLayout(sheet_row(QStringLiteral("Orientation:"), orientation_combo));
    // get_scope() takes the item's data as a position in _scope_choices, so the list must not be
    // reordered or changed while the dialog is open.
    scope_combo = make_scope_combo(_scope_choices);
    layout->addLayout(sheet_row(QStringLiteral("Images:"), scope_combo));

    layout->addSpacing(10);
    auto *caption = new QLabel(QStringLiteral("Export folder:"));
    caption->setStyleSheet(ui_styles::STYLE_DIALOG_FOLDER_LBL);
    layout->addWidget(caption);
    const ExportManager::FolderRow folder_row = ExportManager::_make_folder_row(this, initial_dir);
    _folder_edit = folder_row.edit;
    layout->addLayout(folder_row.layout);
    // A click on the folder button is connected straight to the check and does not wait for the
    // timer.
    connect(folder_row.button, &QPushButton::clicked, this, &BoardPdfDialog::_refresh);
    _collision_lbl = new QLabel;
    _collision_lbl->setWordWrap(true);
    _collision_lbl->hide();
    keep_warning_room(_collision_lbl);
    layout->addWidget(_collision_lbl);
    layout->addSpacing(6);
    _export_btn = add_export_buttons(this, layout);

    _update_timer = new QTimer(this);
    _update_timer->setSingleShot(true);
    connect(_update_timer, &QTimer::timeout, this, &BoardPdfDialog::_refresh);
    // Starting a running timer restarts it, so a burst of edits ends in one check. Keys pressed at
    // 0, 100 and 200 ms lead to a single _refresh at about 600 ms.
    const auto later = [this] { _update_timer->start(400); };
    connect(prefix_edit, &QLineEdit::textChanged, this, later);
    connect(_folder_edit, &QLineEdit::textChanged, this, later);
    connect(min_text_spin, &QSpinBox::valueChanged, this, later);
    connect(text_spin, &QSpinBox::valueChanged, this, later);
    // The first check runs at once, so the warning and the button are not left unset until the
    // first edit. The size is adjusted after it, when the label has its text.
    _refresh();
    adjustSize();
}

// Starts from a default BoardTemplate, not from the one given to the constructor. A field added to
// the struct therefore needs its own line here, or the value passed in is lost on the way through
// the dialog.
BoardTemplate BoardPdfDialog::get_template() const
{
    BoardTemplate t;
    // Taken untrimmed, unlike the title and the episode. _refresh uses the same raw text, so the
    // name it checks is built from the very prefix returned here.
    t.prefix = prefix_edit->text();
    t.cols = cols_spin->value();
    t.rows = rows_spin->value();
    t.text_place = place_combo->currentData().toString();
    t.show_shot = shot_cb->isChecked();
    t.show_number = number_cb->isChecked();
    t.timing = timing_combo->currentData().toString();
    t.show_dialogue = dialogue_cb->isChecked();
    t.show_action = action_cb->isChecked();
    t.show_notes = notes_cb->isChecked();
    t.title = title_edit->text().trimmed();
    t.episode = episode_edit->text().trimmed();
    t.page_size = page_combo->currentData().toString();
    t.landscape = orientation_combo->currentData().toString() == QLatin1String("landscape");
    t.text_pt = text_spin->value();
    // The two boxes can be set independently, so the smallest size is capped at the normal one:
    // with text at 10 pt and smallest at 12 pt the template gets 10 for both. The boxes keep what
    // the user entered.
    t.min_text_pt = std::min(min_text_spin->value(), text_spin->value());
    return t;
}

QString BoardPdfDialog::get_folder() const
{
    // The trimmed path is also what _refresh checks, so spaces pasted around a folder do not make
    // the check and the caller disagree.
    return _folder_edit->text().trimmed();
}

ExportScope BoardPdfDialog::get_scope() const
{
    // value() returns a default scope for an index outside the list, where at() would require a
    // valid one. Missing item data converts to 0 and so picks the first choice.
    return _scope_choices.value(scope_combo->currentData().toInt()).scope;
}

void BoardPdfDialog::_refresh()
{
    // A board export is one file, so the expected list has a single name. The same list goes to
    // the prefix warning and the collision check, which keeps both talking about the same file.
    const QString prefix = prefix_edit->text();
    const QStringList expected = {board_pdf_file_name(prefix)};
    show_collision_state(_collision_lbl, _export_btn, get_folder(), expected, prefix_warning_text(prefix, expected));
}
