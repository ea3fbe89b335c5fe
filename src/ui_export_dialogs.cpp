/*
 * Builds the two export dialogs from the caller's starting values and gives the choices back
 * through getters that read the widgets at the moment of the call. Each constructor lays out its
 * own rows, then calls add_folder_end, which needs prefix_edit to exist and creates the timer,
 * label and button that _refresh uses. An edit restarts the timer; its timeout runs _refresh,
 * which works out the expected file name and passes it on with the folder for the collision check.
 * The list of scopes is made once per dialog, and the "Images:" box refers to it by position.
 */
#include "ui_export_dialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "export_manager.h"
#include "export_naming.h"
#include "pdf_export.h"
#include "shot_list.h"
#include "ui_dialog_parts.h"
#include "ui_styles.h"

namespace {

// Each entry is the shown text and the key stored as item data; getters read the key, so a label
// can be reworded without touching the saved choices. The box has no parent until a layout takes
// it.
QComboBox *choice_combo(const QList<QPair<QString, QString>> &entries, const QString &current)
{
    auto *combo = new QComboBox;
    combo->setStyleSheet(SHEET_CONTROL_STYLE);
    for (const auto &entry : entries)
        combo->addItem(entry.first, entry.second);
    // findData gives -1 for a key that is not in the list, and max turns that into the first
    // entry. With the PDF modes, "list" gives 1, while an unknown or empty key gives -1 and so 0,
    // the grid.
    combo->setCurrentIndex(std::max(0, combo->findData(current)));
    return combo;
}

// Takes over the given rows: addLayout makes each a child of the page's layout, so a row must not
// be used elsewhere.
QWidget *options_page(const QList<QHBoxLayout *> &rows)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QHBoxLayout *row : rows)
        layout->addLayout(row);
    // Takes up the spare height, so a page with fewer rows than its neighbour keeps them at the
    // top.
    layout->addStretch();
    return page;
}

// The end both dialogs share: the folder caption and row, the warning, Cancel and Export, and the check
// that runs 400 ms after the last change of the prefix or the folder, and at once when the folder picker
// returns. Fills the dialog's `_folder_edit`, `_collision_lbl`, `_export_btn` and `_update_timer`.
template <class Dialog>
void add_folder_end(Dialog *dialog, QVBoxLayout *layout, const QString &initial_dir)
{
    layout->addSpacing(10);
    auto *caption = new QLabel(QStringLiteral("Export folder:"));
    caption->setStyleSheet(ui_styles::STYLE_DIALOG_FOLDER_LBL);
    layout->addWidget(caption);
    const ExportManager::FolderRow folder_row = ExportManager::_make_folder_row(dialog, initial_dir);
    dialog->_folder_edit = folder_row.edit;
    layout->addLayout(folder_row.layout);
    // Qt runs slots in the order they were connected, so a handler that _make_folder_row put on
    // the button runs before this check.
    QObject::connect(folder_row.button, &QPushButton::clicked, dialog, &Dialog::_refresh);
    dialog->_collision_lbl = new QLabel;
    dialog->_collision_lbl->setWordWrap(true);
    dialog->_collision_lbl->hide();
    keep_warning_room(dialog->_collision_lbl);
    layout->addWidget(dialog->_collision_lbl);
    layout->addSpacing(6);

    dialog->_export_btn = add_export_buttons(dialog, layout);

    dialog->_update_timer = new QTimer(dialog);
    // Starting a running timer again restarts its wait, so a burst of edits ends in one check:
    // changes at 0, 200 and 300 ms give a single _refresh at about 700 ms.
    dialog->_update_timer->setSingleShot(true);
    QObject::connect(dialog->_update_timer, &QTimer::timeout, dialog, &Dialog::_refresh);
    QTimer *timer = dialog->_update_timer;
    // Holds the timer pointer by value, because the connections keep copies of this lambda after
    // the function has returned.
    const auto later = [timer] { timer->start(400); };
    QObject::connect(dialog->prefix_edit, &QLineEdit::textChanged, dialog, later);
    QObject::connect(dialog->_folder_edit, &QLineEdit::textChanged, dialog, later);
}

QFrame *separator_line()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:#383838;margin-top:2px;margin-bottom:2px;"));
    return line;
}

} // namespace

// --- PDF ---------------------------------------------------------------------------------------------

PdfExportDialog::PdfExportDialog(const QList<ThumbnailCard *> &cards, const PdfChoices &initial,
                                 const QString &initial_dir, QWidget *parent)
    : QDialog(parent), _scope_choices(scope_choices(scope_images_of(cards)))
{
    setWindowTitle(QStringLiteral("Export PDF"));
    setFixedWidth(500);
    setStyleSheet(dialog_sheet());
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(14, 14, 14, 14);

    prefix_edit = new QLineEdit(initial.prefix);
    prefix_edit->setStyleSheet(ui_styles::STYLE_CONTACT_PREFIX_EDIT);
    prefix_edit->setToolTip(QStringLiteral("Names the file and heads every page"));
    layout->addLayout(sheet_row(QStringLiteral("Filename prefix:"), prefix_edit));

    // The order of the entries must match the order in which the pages are added to options_stack,
    // since the index is passed on as it is: 0 is the grid page, 1 the list page.
    mode_combo = choice_combo({{QStringLiteral("Grid (Contact Sheet)"), QStringLiteral("grid")},
                               {QStringLiteral("List (Storyboard)"), QStringLiteral("list")}},
                              initial.mode);
    layout->addLayout(sheet_row(QStringLiteral("Export Mode:"), mode_combo));
    options_stack = new QStackedWidget;
    options_stack->setFixedHeight(72);
    cols_spin = sheet_spin(1, 20, initial.cols);
    // The two modes have separate counts, so switching between them loses neither value, and
    // get_choices returns both whichever mode is chosen.
    grid_per_page_spin = sheet_spin(1, 500, initial.grid_per_page);
    list_per_page_spin = sheet_spin(1, 500, initial.list_per_page);
    options_stack->addWidget(options_page({sheet_row(QStringLiteral("Columns:"), cols_spin, true),
                                           sheet_row(QStringLiteral("Images per page:"), grid_per_page_spin, true)}));
    options_stack->addWidget(options_page({sheet_row(QStringLiteral("Images per page:"), list_per_page_spin, true)}));
    // The box got its index before the connection below existed, so the first page is set by hand.
    // Without this, a dialog opened in "list" mode would show the grid options until the mode was
    // changed.
    options_stack->setCurrentIndex(mode_combo->currentIndex());
    connect(mode_combo, &QComboBox::currentIndexChanged, options_stack, &QStackedWidget::setCurrentIndex);
    layout->addWidget(options_stack);
    thumb_spin = sheet_spin(40, 512, initial.thumb);
    thumb_spin->setToolTip(QStringLiteral("Thumbnail size against the text; the page is scaled to fit the paper"));
    layout->addLayout(sheet_row(QStringLiteral("Thumb size (px):"), thumb_spin));

    layout->addWidget(separator_line());
    page_combo = choice_combo({{QStringLiteral("A4"), QStringLiteral("A4")},
                               {QStringLiteral("Letter"), QStringLiteral("Letter")},
                               {QStringLiteral("A3"), QStringLiteral("A3")}},
                              initial.page_size);
    layout->addLayout(sheet_row(QStringLiteral("Page size:"), page_combo));
    // The choice is a bool outside the dialog and a key inside it; get_choices compares with the
    // same "landscape" key to turn it back.
    orientation_combo = choice_combo({{QStringLiteral("▯ Portrait"), QStringLiteral("portrait")},
                                      {QStringLiteral("▭ Landscape"), QStringLiteral("landscape")}},
                                     initial.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    layout->addLayout(sheet_row(QStringLiteral("Orientation:"), orientation_combo));
    margin_spin = sheet_spin(0, 50, initial.margin_mm);
    layout->addLayout(sheet_row(QStringLiteral("Margins (mm):"), margin_spin));
    look_combo = make_look_combo(initial.look);
    layout->addLayout(sheet_row(QStringLiteral("Look:"), look_combo));
    scope_combo = make_scope_combo(_scope_choices);
    layout->addLayout(sheet_row(QStringLiteral("Images:"), scope_combo));

    layout->addWidget(separator_line());
    auto *toggles = new QVBoxLayout;
    toggles->setSpacing(3);
    index_cb = make_toggle_button(QStringLiteral("Show index number"), initial.show_index);
    label_cb = make_toggle_button(QStringLiteral("Show filenames"), initial.show_lbl);
    note_cb = make_toggle_button(QStringLiteral("Show notes"), initial.show_note);
    header_cb = make_toggle_button(QStringLiteral("Header and footer (name, date, page n / N)"), initial.header_footer);
    for (QPushButton *toggle : {index_cb, label_cb, note_cb, header_cb})
        toggles->addWidget(toggle);
    layout->addLayout(toggles);

    // Has to come after prefix_edit is made, and before the next connection and _refresh, which
    // use the timer, label and button it creates.
    add_folder_end(this, layout, initial_dir);
    // The mode goes into the expected file name, so changing it needs a new check just as an edit
    // of the prefix does. The other options do not enter the name.
    connect(mode_combo, &QComboBox::currentIndexChanged, this, [this] { _update_timer->start(400); });
    // No change signal has reached the timer yet, so the first check is run directly, before the
    // dialog is sized.
    _refresh();
    adjustSize();
}

// The prefix is returned as typed, untrimmed, which is also how _refresh uses it, so the name
// checked and the prefix handed over agree.
PdfChoices PdfExportDialog::get_choices() const
{
    PdfChoices c;
    c.prefix = prefix_edit->text();
    c.mode = mode_combo->currentData().toString();
    c.cols = cols_spin->value();
    c.grid_per_page = grid_per_page_spin->value();
    c.list_per_page = list_per_page_spin->value();
    c.thumb = thumb_spin->value();
    c.show_lbl = label_cb->isChecked();
    c.show_note = note_cb->isChecked();
    c.show_index = index_cb->isChecked();
    c.page_size = page_combo->currentData().toString();
    c.landscape = orientation_combo->currentData().toString() == QLatin1String("landscape");
    c.margin_mm = margin_spin->value();
    c.header_footer = header_cb->isChecked();
    c.look = look_combo->currentData().toString();
    return c;
}

QString PdfExportDialog::get_folder() const
{
    // _refresh takes the folder from here too, so the folder checked is the one the caller gets,
    // without spaces at either end.
    return _folder_edit->text().trimmed();
}

ExportScope PdfExportDialog::get_scope() const
{
    // The item data is a position in _scope_choices. Missing data reads as 0, the first choice,
    // and a position outside the list gives a default-made ScopeChoice instead of an invalid
    // access.
    return _scope_choices.value(scope_combo->currentData().toInt()).scope;
}

void PdfExportDialog::_refresh()
{
    const QString prefix = prefix_edit->text();
    // A PDF export is checked as one file, so the list holds a single name, made from the prefix
    // and the mode's key.
    const QStringList expected = {pdf_file_name(prefix, mode_combo->currentData().toString())};
    show_collision_state(_collision_lbl, _export_btn, get_folder(), expected, prefix_warning_text(prefix, expected));
}

// --- shot list ---------------------------------------------------------------------------------------

ShotListDialog::ShotListDialog(const QList<ThumbnailCard *> &cards, const QString &initial_prefix,
                               const QString &initial_dir, QWidget *parent)
    : QDialog(parent), _scope_choices(scope_choices(scope_images_of(cards)))
{
    setWindowTitle(QStringLiteral("Export Shot List"));
    setFixedWidth(500);
    setStyleSheet(dialog_sheet());
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(14, 14, 14, 14);

    prefix_edit = new QLineEdit(initial_prefix);
    prefix_edit->setStyleSheet(ui_styles::STYLE_INPUT);
    prefix_edit->setToolTip(QStringLiteral("The file names are those an image export with this prefix gives"));
    layout->addLayout(sheet_row(QStringLiteral("Filename prefix:"), prefix_edit));
    scope_combo = make_scope_combo(_scope_choices);
    layout->addLayout(sheet_row(QStringLiteral("Images:"), scope_combo));
    // Starts off each time the dialog is built. No getter covers it, so its state is read from the
    // public button.
    sequence_numbers_cb = make_toggle_button(QStringLiteral("Keep the sequence's numbers"), false);
    sequence_numbers_cb->setToolTip(
        QStringLiteral("Number the rows of selected or tagged images by their places in the whole sequence"));
    layout->addWidget(sequence_numbers_cb);
    auto *info = new QLabel(QStringLiteral("One row per image: number, file name, source, colour tag, note, then "
                                           "scene, shot, panel, timing, colour name and the panel text (CSV)."));
    info->setWordWrap(true);
    info->setStyleSheet(ui_styles::STYLE_DIALOG_INFO_LABEL);
    layout->addWidget(info);

    // Unlike the PDF dialog, this one needs no further connection: only the prefix and the folder
    // decide which file is checked, not the images or the numbering.
    add_folder_end(this, layout, initial_dir);
    _refresh();
    adjustSize();
}

QString ShotListDialog::get_prefix() const
{
    return prefix_edit->text();
}

QString ShotListDialog::get_folder() const
{
    return _folder_edit->text().trimmed();
}

ExportScope ShotListDialog::get_scope() const
{
    // Looks the scope up by position, with the same fallbacks as the PDF dialog.
    return _scope_choices.value(scope_combo->currentData().toInt()).scope;
}

void ShotListDialog::_refresh()
{
    const QString prefix = get_prefix();
    // The name depends on the prefix alone: "reel" gives "reel_shot_list.csv".
    const QStringList expected = {shot_list_file_name(prefix)};
    show_collision_state(_collision_lbl, _export_btn, get_folder(), expected, prefix_warning_text(prefix, expected));
}
