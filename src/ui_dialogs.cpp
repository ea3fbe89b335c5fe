/*
 * Builds the about box, the full-screen viewer of the sequence and the two export dialogs. The
 * Lightbox works on the window's live card list: it keeps a position plus the path and picture
 * last shown, and changes the sequence only through commands on the window's undo stack. A removal
 * or move to the stash first plays a fade, and the command is pushed when the fade ends. The
 * export dialogs copy what they need from the cards when opened, check names and folder again
 * after edits, and give the choices back through getters; they write no pictures themselves.
 */
#include "ui_dialogs.h"
#include "picture_address.h"
#include "ui_lightbox_animatic.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QDir>
#include <algorithm>
#include <functional>

#include "commands.h"
#include "export_files.h"
#include "export_naming.h"
#include "panel_naming.h"
#include "export_scope.h"
#include "sheet_painter.h"
#include "ui_dialog_parts.h"
#include "summary_file.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_compare.h"
#include "ui_styles.h"
#include "utils_workers.h"

// --- about dialog ----------------------------------------------------------------------------------

namespace {

// Where the about box's repository link points. Empty while the project publishes no address: the label
// then names the repository without a link rather than pointing at a guessed one.
const QString REPOSITORY_URL;

QFont arial(int point_size, bool bold = false)
{
    QFont font(QStringLiteral("Arial"), point_size);
    font.setBold(bold);
    return font;
}

QLabel *plain_label(const QString &text, const QString &sheet)
{
    auto *label = new QLabel(text);
    // By default a QLabel guesses whether its text is markup; fixed to plain text, characters such
    // as "<" and "&" appear as they are written.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(sheet);
    return label;
}

} // namespace

QString about_licence_html(const QString &repository_url)
{
    const QString licence = QStringLiteral("Distributed under the licence that comes with its source code.");
    if (repository_url.isEmpty())
        return licence + QStringLiteral("<br>Source code and issue tracker: see the project's repository.");
    // Escaping keeps a quote in the address from ending the href attribute. Both values go into
    // one arg() call, so "%20" in an address is not mistaken for a place to fill.
    return licence
           + QStringLiteral("<br><a href=\"%1\" style=\"color:%2;text-decoration:underline;\">"
                            "Source code and issue tracker</a>")
                 .arg(repository_url.toHtmlEscaped(), ui_styles::TEXT_ACCENT);
}

// The list is text for display and binds no key, so a shortcut changed in a key handler has to be
// changed here too.
const QList<AboutDialog::ShortcutSection> &AboutDialog::shortcut_sections()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<ShortcutSection> sections = {
        {QStringLiteral("Main View"),
         {
             {QStringLiteral("Space"), QStringLiteral("Open / Close Full-screen Lightbox")},
             {QStringLiteral("Ctrl + A / Ctrl + D"), QStringLiteral("Select All / Deselect All")},
             {QStringLiteral("Ctrl + O"), QStringLiteral("Open Import dialog")},
             {QStringLiteral("C"), QStringLiteral("Clear colors from selected")},
             {QStringLiteral("Delete"), QStringLiteral("Remove selected images")},
             {QStringLiteral("W"), QStringLiteral("Move selected to Stash")},
             {QStringLiteral("← / → (Arrows)"), QStringLiteral("Move selection left or right")},
             {QStringLiteral("Ctrl + ← / → (Arrows)"), QStringLiteral("Move selection to Start / End")},
             {QStringLiteral("F"), QStringLiteral("Focus view on first selected image")},
             {QStringLiteral("Home / Pos 1"), QStringLiteral("Jump to first image")},
             {QStringLiteral("End / Ende"), QStringLiteral("Jump to last image")},
             {QStringLiteral("Page Up / Page Down"), QStringLiteral("Scroll through images")},
             {QStringLiteral("Tab"), QStringLiteral("Toggle Stash open / closed")},
             {QStringLiteral("B"), QStringLiteral("Toggle Sidebar open / closed")},
             {QStringLiteral("+ / -"), QStringLiteral("Zoom in / out of the canvas")},
             {QStringLiteral("Scroll"), QStringLiteral("Scroll through sequences")},
             {QStringLiteral("Shift + Scroll"), QStringLiteral("**Fast scroll** through large sequences")},
             {QStringLiteral("Right-Click (Color)"), QStringLiteral("Select all cards with this color")},
             {QStringLiteral("Shift + Right-Click (Color)"), QStringLiteral("Add color to current selection")},
             {QStringLiteral("D"), QStringLiteral("Durations of selected / running time")},
         }},
        {QStringLiteral("Lightbox Mode"),
         {
             {QStringLiteral("Esc / Space"), QStringLiteral("Close Lightbox")},
             {QStringLiteral("← / → (Arrows)"), QStringLiteral("Previous / Next image")},
             {QStringLiteral("Scroll"), QStringLiteral("Previous / Next image")},
             {QStringLiteral("W"), QStringLiteral("Move current image to Stash")},
             {QStringLiteral("Delete"), QStringLiteral("Remove current image")},
             {QStringLiteral("P"), QStringLiteral("Play / Pause from current image")},
             {QStringLiteral("D"), QStringLiteral("Duration of current image")},
         }},
        {QStringLiteral("Mouse & Interactions"),
         {
             {QStringLiteral("Shift + Click"), QStringLiteral("Extend selection")},
             {QStringLiteral("Ctrl + Click"), QStringLiteral("Toggle single image selection")},
             {QStringLiteral("Mouse Drag (empty area)"), QStringLiteral("Rectangle / lasso selection")},
             {QStringLiteral("Drag Image(s)"), QStringLiteral("Reorder via Drag & Drop")},
             {QStringLiteral("Double-Click"), QStringLiteral("Open in system viewer")},
             {QStringLiteral("Drag → Stash"), QStringLiteral("Move to stash")},
             {QStringLiteral("Double-Click Stash"), QStringLiteral("Return image to main view")},
         }},
    };
    return sections;
}

const QList<AboutDialog::ShortcutSection> &AboutDialog::added_shortcut_sections()
{
    // Kept as a list of its own with the same lifetime as the first; the dialog shows these
    // sections after those of shortcut_sections().
    static const QList<ShortcutSection> sections = {
        {QStringLiteral("Sequence Files"),
         {
             {QStringLiteral("Ctrl + S"), QStringLiteral("Save sequence (asks for a file the first time)")},
             {QStringLiteral("Ctrl + Shift + S"), QStringLiteral("Save sequence as…")},
             {QStringLiteral("Ctrl + L"), QStringLiteral("Open sequence…")},
             {QStringLiteral("Drop a .tolvane file"), QStringLiteral("Open that sequence")},
         }},
        {QStringLiteral("Timeline Strip"),
         {
             {QStringLiteral("T"), QStringLiteral("Show / Hide the timeline strip")},
             {QStringLiteral("X"), QStringLiteral("Cut here: the image under the playhead ends there")},
             {QStringLiteral("Click / Drag on the ruler"), QStringLiteral("Scrub: show the image under the playhead")},
             {QStringLiteral("Drag a block's right edge"), QStringLiteral("Retime the image in whole frames")},
             {QStringLiteral("Drag a sound clip"), QStringLiteral("Move the sound in time")},
             {QStringLiteral("Ctrl + Scroll / Scroll"), QStringLiteral("Zoom the time axis / Scroll it")},
         }},
        {QStringLiteral("Shots and Scenes"),
         {
             {QStringLiteral("G"), QStringLiteral("Make the selected images a shot")},
             {QStringLiteral("Shift + G"), QStringLiteral("Dissolve the selected shots")},
             {QStringLiteral("Ctrl + G"), QStringLiteral("Make the selected shots a scene")},
             {QStringLiteral("Ctrl + Shift + G"), QStringLiteral("Dissolve the selected scenes")},
             {QStringLiteral("E"), QStringLiteral("Show / Hide the panel text editor (Tab: next field)")},
             {QStringLiteral("Click a shot's name"), QStringLiteral("Select its images (right-click: rename)")},
             {QStringLiteral("U"), QStringLiteral("Duplicate panel: use the selected images again right after them")},
             {QStringLiteral("Click a scene's name"), QStringLiteral("Fold the scene to one line / Unfold it")},
         }},
        {QStringLiteral("Versions, Compare & Open in"),
         {
             {QStringLiteral("[ / ]"), QStringLiteral("Previous / Next version of the selected cards")},
             {QStringLiteral("V"), QStringLiteral("Promote (pin) the shown version / Unpin it")},
             {QStringLiteral("O"), QStringLiteral("Open the selected image in its program (Open in…)")},
             {QStringLiteral("Right-Click (Card)"), QStringLiteral("Versions, split, Open in…")},
             {QStringLiteral("K (Lightbox)"), QStringLiteral("A/B compare with the previous version")},
             {QStringLiteral("1 / 2 / 3 (Compare)"), QStringLiteral("Wipe / Side by side / Difference")},
             {QStringLiteral("X (Compare)"), QStringLiteral("Flip A and B")},
             {QStringLiteral("Drag / Right-Drag / Scroll"), QStringLiteral("Move the wipe / Pan / Zoom (both pictures)")},
         }},
        {QStringLiteral("Playing and Cutting in the Strip"),
         {
             {QStringLiteral("Click the strip"), QStringLiteral("Give the strip the keys below (Esc: back to the grid)")},
             {QStringLiteral("Space (Strip)"), QStringLiteral("Play from the playhead / Stop")},
             {QStringLiteral("L / J"), QStringLiteral("Play forward / backward; again: twice as fast, up to 8×")},
             {QStringLiteral("K"), QStringLiteral("Stop; held with J / L: one frame back / forward")},
             {QStringLiteral("← / → (Strip)"), QStringLiteral("One frame back / forward (Shift: one second)")},
             {QStringLiteral("↑ / ↓ (Strip)"), QStringLiteral("Previous / Next cut")},
             {QStringLiteral("Home / End (Strip)"), QStringLiteral("Start / End of the sequence")},
             {QStringLiteral("B (Strip)"), QStringLiteral("Split here: two panels of the same picture at the playhead")},
             {QStringLiteral("M"), QStringLiteral("Add a marker at the playhead (name and note)")},
             {QStringLiteral("Drag / Right-Click a marker"), QStringLiteral("Move it / Rename or remove it")},
         }},
    };
    return sections;
}

AboutDialog::AboutDialog(QWidget *parent, const QString &icon_file) : QDialog(parent)
{
    // The dialog deletes itself on closing, so it must be created with new, and a pointer to it
    // must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Tolvane"));
    setModal(true);
    setMinimumWidth(440);
    setMaximumWidth(500);
    setStyleSheet(QStringLiteral("QWidget{background:#1e1e1e;color:%1;}QLabel{background:transparent;}")
                      .arg(ui_styles::TEXT_PRIMARY)
                  + ui_styles::STYLE_BUTTON_DEFAULT);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(24, 20, 24, 20);

    icon_label = new QLabel;
    icon_label->setAlignment(Qt::AlignCenter);
    // An empty `icon_file` means the program's own icon. A file that cannot be read gives a null
    // pixmap, and the label then stays empty.
    const QPixmap icon(icon_file.isEmpty() ? resource_path(QStringLiteral("icon.png")) : icon_file);
    if (!icon.isNull())
        icon_label->setPixmap(icon);
    layout->addWidget(icon_label);

    QLabel *title = plain_label(QStringLiteral("Tolvane v1.0.0"), ui_styles::STYLE_ABOUT_TITLE);
    title->setFont(arial(17, true));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto *description = new QLabel(QStringLiteral("A simple tool for sorting and exporting image sequences\n"
                                                  "for storyboards, previs & animatics."));
    description->setTextFormat(Qt::PlainText);
    description->setFont(arial(10));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    layout->addWidget(description);

    QLabel *copyright = plain_label(QStringLiteral("© 2026 The Tolvane authors"), ui_styles::STYLE_ABOUT_COPYRIGHT);
    copyright->setFont(arial(9));
    copyright->setAlignment(Qt::AlignCenter);
    layout->addWidget(copyright);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(ui_styles::STYLE_SEPARATOR);
    layout->addWidget(line);

    QLabel *heading =
        plain_label(QStringLiteral("Keyboard & Mouse Shortcuts"), QStringLiteral("color:#4d8fcc;margin-top:2px;"));
    heading->setFont(arial(11, true));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    shortcut_scroll = new QScrollArea;
    // Lets the list take the width of the view; without it the rows would keep their own width and
    // the descriptions would not wrap to fit.
    shortcut_scroll->setWidgetResizable(true);
    shortcut_scroll->setStyleSheet(QStringLiteral("QScrollArea{border:none;background:transparent;}")
                                   + ui_styles::STYLE_SCROLLBAR);
    // A fixed height keeps the dialog's size independent of how many shortcuts are listed; the
    // rest is reached by scrolling.
    shortcut_scroll->setFixedHeight(280);
    auto *grid = new QWidget;
    grid->setStyleSheet(ui_styles::STYLE_ABOUT_GRID_WIDGET);
    auto *grid_layout = new QVBoxLayout(grid);
    grid_layout->setContentsMargins(12, 8, 12, 8);
    grid_layout->setSpacing(3);
    // The joined list is a temporary that the range-for keeps alive for the whole loop, so the
    // references to sections and rows hold.
    for (const ShortcutSection &section : shortcut_sections() + added_shortcut_sections()) {
        grid_layout->addWidget(plain_label(section.title, ui_styles::STYLE_ABOUT_SECTION_HDR));
        for (const auto &row : section.rows) {
            auto *row_layout = new QHBoxLayout;
            row_layout->setSpacing(8);
            row_layout->addWidget(plain_label(row.first, ui_styles::STYLE_ABOUT_KEY_LBL));
            // A description wraps rather than widen the list past the dialog's width.
            QLabel *description = plain_label(row.second, ui_styles::STYLE_ABOUT_DESC_LBL);
            description->setWordWrap(true);
            // The stretch gives the description the rest of the row, and the key label keeps the
            // width it asks for.
            row_layout->addWidget(description, 1);
            grid_layout->addLayout(row_layout);
        }
    }
    // Set only once the rows are in, because a scroll area wants its widget's layout in place
    // before it takes the widget over.
    shortcut_scroll->setWidget(grid);
    layout->addWidget(shortcut_scroll);

    licence_label = new QLabel(about_licence_html(REPOSITORY_URL));
    licence_label->setTextFormat(Qt::RichText);
    licence_label->setFont(arial(10));
    licence_label->setStyleSheet(QStringLiteral("color:%1;").arg(ui_styles::TEXT_SECONDARY));
    licence_label->setAlignment(Qt::AlignCenter);
    licence_label->setWordWrap(true);
    // Takes effect only when the text holds a link, which about_licence_html leaves out for an
    // empty address.
    licence_label->setOpenExternalLinks(true);
    layout->addWidget(licence_label);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    close_btn = new QPushButton(QStringLiteral("Close"));
    close_btn->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    close_btn->setFixedWidth(140);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close_btn);
    layout->addLayout(buttons);

    adjustSize();
}

// --- lightbox --------------------------------------------------------------------------------------

namespace {

// Width of the strips at the left and right edges that step back and forth, and the image area's inset.
constexpr int EDGE_STRIP = 60;
// Shared by all three animations, so the shrinking or sliding runs for as long as the fade that
// ends the action.
constexpr int ANIMATION_MS = 400;

QPropertyAnimation *make_animation(Lightbox *target, const char *property)
{
    // The property is looked up by name at run time, so a misspelled name still compiles. The
    // target is also the parent, which frees the animation along with the lightbox.
    auto *animation = new QPropertyAnimation(target, property, target);
    animation->setDuration(ANIMATION_MS);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    return animation;
}

} // namespace

Lightbox::Lightbox(const QList<ThumbnailCard *> &cards, int start_index, Tolvane &mw)
    : QDialog(&mw, Qt::FramelessWindowHint | Qt::Dialog), main_window(mw), index(start_index)
{
    // With no cards the upper bound would be -1, below the lower one, which std::clamp does not
    // allow. The index then stays as given, and loading and painting test it against the list
    // themselves.
    if (!cards.isEmpty())
        index = std::clamp(start_index, 0, int(cards.size()) - 1);

    _text_flash_timer = new QTimer(this);
    _text_flash_timer->setSingleShot(true);
    _text_flash_timer->setInterval(300);
    connect(_text_flash_timer, &QTimer::timeout, this, &Lightbox::_clear_text_flash);
    _message_timer = new QTimer(this);
    _message_timer->setSingleShot(true);
    _message_timer->setInterval(2000);
    connect(_message_timer, &QTimer::timeout, this, &Lightbox::_clear_message);

    fade_animation = make_animation(this, "image_opacity");
    scale_animation = make_animation(this, "image_scale");
    slide_animation = make_animation(this, "image_y_offset");
    // Only the end of the fade carries out an action. The scale and slide animations are there for
    // the eye and report to nobody.
    connect(fade_animation, &QPropertyAnimation::finished, this, &Lightbox::_on_animation_finished);

    setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);
    // Needed for the half-dark backdrop of paintEvent: on an opaque window the black would hide
    // the main window completely.
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background:transparent;"));

    // The buttons never take the keyboard focus: Space and Enter must stay the lightbox's keys and never
    // press the last clicked button (a second removal) or a default button.
    close_btn = new QPushButton(QStringLiteral("✕"), this);
    // The 32 pixels come back in _reposition_close_button; both have to change together.
    close_btn->setFixedSize(32, 32);
    close_btn->setCursor(Qt::PointingHandCursor);
    close_btn->setFocusPolicy(Qt::NoFocus);
    close_btn->setAutoDefault(false);
    close_btn->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(40,40,40,180);color:white;border-radius:16px;font-size:16px;"
        "font-weight:bold;border:1px solid rgba(255,255,255,30);}"
        "QPushButton:hover{background:rgba(200,40,40,200);border:1px solid white;}"));
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);

    header_container = new QWidget(this);
    header_container->setStyleSheet(QStringLiteral("background: transparent;"));
    header_container->setGeometry(0, 0, width(), 40);
    auto *header_layout = new QHBoxLayout(header_container);
    header_layout->setContentsMargins(14, 8, 14, 8);
    header_layout->setSpacing(8);
    const auto make_header_button = [this, header_layout](const QString &text, const QString &tip,
                                                          const QString &sheet) {
        auto *btn = new QPushButton(text, header_container);
        btn->setToolTip(tip);
        btn->setStyleSheet(sheet);
        btn->setFixedHeight(28);
        btn->setCursor(Qt::PointingHandCursor);
        btn->setFocusPolicy(Qt::NoFocus);
        btn->setAutoDefault(false);
        header_layout->addWidget(btn);
        return btn;
    };
    remove_btn = make_header_button(QStringLiteral("✕ Remove"), QStringLiteral("Remove image\nDel"),
                                    ui_styles::STYLE_LB_REMOVE);
    stash_btn = make_header_button(QStringLiteral("↓ Move to Stash"), QStringLiteral("Move image to stash\nW"),
                                   ui_styles::STYLE_LB_STASH);
    // The stretch after the last button keeps both at the left, away from the close button at the
    // right.
    header_layout->addStretch();
    connect(remove_btn, &QPushButton::clicked, this, &Lightbox::_on_remove);
    connect(stash_btn, &QPushButton::clicked, this, &Lightbox::_on_move_to_stash);

    _message_label = new QLabel(this);
    _message_label->setAlignment(Qt::AlignTop | Qt::AlignRight);
    _message_label->setStyleSheet(ui_styles::STYLE_STATUS_LABEL);
    _message_label->hide();

    // Each opening makes a new lightbox; it goes away once closed, but not before a running action's fade
    // has ended, since the action is carried out then.
    connect(this, &QDialog::finished, this, [this] {
        _closed = true;
        _release_when_done();
    });

    // The key, wheel and mouse handlers use `animatic` without a test, so it must be set before
    // the lightbox can get events. It is also made before the first load, so that it hears of the
    // first image through on_shown().
    animatic = new LightboxAnimatic(*this);
    _load_current();
}

// The fade animation drives this step by step. update() only asks for a paint, so an opacity step
// and a scale step that come together end in a single repaint.
void Lightbox::set_image_opacity(double value)
{
    _image_opacity = value;
    update();
}

void Lightbox::set_image_scale(double value)
{
    _image_scale = value;
    update();
}

void Lightbox::set_image_y_offset(double value)
{
    // In pixels, downwards from the centred place; fractions are kept here and cut off when the
    // picture is drawn.
    _image_y_offset = value;
    update();
}

void Lightbox::show_message(const QString &text, int duration)
{
    _show_label_text(QStringLiteral("✓ ") + text, duration);
}

void Lightbox::show_warning(const QString &text, int duration)
{
    _show_label_text(QStringLiteral("⚠ ") + text, duration);
}

void Lightbox::_show_label_text(const QString &text, int duration)
{
    _message_label->setText(text);
    // The label must have its new size before it is placed, because _reposition_message_label
    // works from its width.
    _message_label->adjustSize();
    _message_label->show();
    // start() also restarts a running timer, so a second message gets its full time and is not
    // cleared by the first one's end.
    _message_timer->start(duration);
    _reposition_message_label();
}

void Lightbox::_clear_message()
{
    _message_label->hide();
    _message_label->clear();
}

// Makes the info line white, bold and one point larger for 300 ms. A second success within that
// time starts the span again.
void Lightbox::_flash_text_success()
{
    _text_flash_active = true;
    _text_flash_timer->start();
    update();
}

void Lightbox::_clear_text_flash()
{
    _text_flash_active = false;
    update();
}

void Lightbox::_reposition_close_button()
{
    // 32 is the button's width and 10 the margin: in a lightbox 1920 wide the button starts at
    // 1878.
    close_btn->move(width() - 32 - 10, 10);
}

void Lightbox::_reposition_header_buttons()
{
    header_container->setGeometry(0, 0, width(), 40);
}

void Lightbox::_reposition_message_label()
{
    const int w = _message_label->width();
    // The label ends 8 pixels left of the close button, so the button must be placed first. With
    // the button at 1878, a label 200 wide starts at 1670 and ends at 1870.
    _message_label->setGeometry(close_btn->x() - w - 8, close_btn->y(), w, 24);
}

void Lightbox::_update_header_buttons_state()
{
    // Both buttons are off during a fade and when nothing is left. This is not watched, so it has
    // to be called after each change of _is_animating.
    const bool enabled = !main_window.cards.isEmpty() && !_is_animating;
    remove_btn->setEnabled(enabled);
    stash_btn->setEnabled(enabled);
}

// Brings picture and path in step with `index`. The decoding happens right here on the GUI thread.
// An index outside the list is allowed and clears both, and paintEvent then draws the backdrop
// alone.
void Lightbox::_load_current()
{
    const QList<ThumbnailCard *> &cards = main_window.cards;
    if (index >= 0 && index < cards.size()) {
        _cached_path = cards[index]->path;
        _cached_image = decode_image_at_least(_cached_path, _decode_size());
    } else {
        _cached_path.clear();
        _cached_image = QImage();
    }
    _scaled_image = QImage();
    // An invalid size equals no real image area, so the next paint makes a new fitted copy even
    // when the lightbox has not changed its size.
    _scaled_for = QSize();
    if (animatic)
        animatic->on_shown();
    update();
}

// Takes over a picture that was decoded elsewhere, perhaps with a copy already fitted to the image
// area, so that neither work is done here. `index` is not touched; the caller keeps it in step
// with `path`.
void Lightbox::_show_decoded(const QString &path, const QImage &image, const QImage &fitted, QSize fitted_for,
                             QList<QImage> *replaced)
{
    // QImage copies share their pixels, so handing the old pictures over leaves the caller holding
    // on to them and deciding when that memory is let go.
    if (replaced)
        *replaced << _cached_image << _scaled_image;
    _cached_path = path;
    _cached_image = image;
    _scaled_image = fitted;
    // Without a fitted copy the size is made invalid, which has paintEvent scale the picture
    // itself.
    _scaled_for = fitted.isNull() ? QSize() : fitted_for;
    if (animatic)
        animatic->on_shown();
    update();
}

void Lightbox::_await_image(const QString &path)
{
    // Only the path changes and the earlier picture stays on screen. The info line already speaks
    // of the new image, and an action that ends now applies to it.
    _cached_path = path;
    if (animatic)
        animatic->on_shown();
    update();
}

QSize Lightbox::_image_area() const
{
    // The same rectangle paintEvent draws into, so a copy fitted to this size can be used there as
    // it is. A lightbox of 1920 x 1080 leaves 1800 x 960.
    return rect().adjusted(EDGE_STRIP, EDGE_STRIP, -EDGE_STRIP, -EDGE_STRIP).size();
}

QSize Lightbox::_decode_size() const
{
    // The image is never drawn larger than the lightbox, which covers the window, so a JPEG need not be
    // decoded beyond the larger of the window and its screen: the same picture at a fraction of the cost.
    const QScreen *where = screen();
    // expandedTo takes the larger width and the larger height separately: a window of 1600 x 1200
    // on a screen of 1920 x 1080 gives 1920 x 1200. Without a screen the invalid size adds
    // nothing.
    return size().expandedTo(main_window.size()).expandedTo(where ? where->size() : QSize());
}

void Lightbox::_show_previous()
{
    // After an undo shortened the list, the previous image of a position past the end is the last one.
    if (index > 0) {
        // With index 9 and only four cards left this gives min(8, 3) = 3. If no card is left it
        // gives -1, which _load_current answers by clearing the picture.
        index = std::min(index - 1, int(main_window.cards.size()) - 1);
        _load_current();
    }
}

void Lightbox::_show_next()
{
    // There is no wrapping round at the end. The size is signed, so an empty list compares with -1
    // and no step is made.
    if (index < main_window.cards.size() - 1) {
        ++index;
        _load_current();
    }
}

QString Lightbox::_info_text() const
{
    // The index counts from 0 and the text from 1: index 2 of 24 cards reads "3 / 24".
    QString text = QStringLiteral("%1 / %2").arg(index + 1).arg(main_window.cards.size());
    // Which file is shown, beside where it stands.
    if (!_cached_path.isEmpty())
        text += QStringLiteral("  ·  ") + picture_name(_cached_path);
    // The note is looked up by the path shown, not by the card at `index`, so it stays with the
    // named image even if an undo has moved the cards.
    const QString note = main_window.custom_notes.value(_cached_path);
    if (!_cached_path.isEmpty() && !note.isEmpty())
        text += QStringLiteral("  —  ") + note;
    return text;
}

void Lightbox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The width is final only now, so the places worked out from it are set on showing and again
    // on each resize. The close button comes before the message label, which is placed by it.
    _reposition_close_button();
    _reposition_header_buttons();
    _reposition_message_label();
    _update_header_buttons_state();
    // Not every window system activates a new frameless dialog; its keys must reach it all the same.
    activateWindow();
    setFocus();
}

void Lightbox::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    _reposition_close_button();
    _reposition_header_buttons();
    _reposition_message_label();
    update();
}

void Lightbox::keyPressEvent(QKeyEvent *event)
{
    // The animatic sees every key first and can take it; the cases below apply only to what it
    // leaves.
    if (animatic->handle_key(event))
        return;
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Space:
        // Closes through accept() for Escape as well, where QDialog itself would reject. Either
        // way finished() is sent, and that is what starts the clean-up.
        accept();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        _show_previous();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        _show_next();
        break;
    case Qt::Key_W:
        _on_move_to_stash();
        break;
    case Qt::Key_Delete:
        _on_remove();
        break;
    // A/B compare of the shown image with its previous version (or another image).
    case Qt::Key_K:
        CompareOverlay::open(*this);
        break;
    default:
        // Marks an unused key as not handled, so that Qt can offer it further. QDialog's own key
        // handling is not called, so Enter presses no default button.
        event->ignore();
        return;
    }
    event->accept();
}

void Lightbox::wheelEvent(QWheelEvent *event)
{
    // Stepping by hand takes over from the animatic, so it is stopped before the index moves.
    animatic->stop();
    // One wheel event is one image, however far the wheel turned. A purely sideways scroll has a
    // delta of 0 here and steps nowhere.
    const int delta = event->angleDelta().y();
    if (delta < 0)
        _show_next();
    else if (delta > 0)
        _show_previous();
    event->accept();
}

void Lightbox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The close button lies within the right strip: in a width of 1920 the strip takes presses
    // beyond 1860 and the button starts at 1878. So the button has to be tested before the strips,
    // or a press on it would step on.
    const QPoint pos = event->position().toPoint();
    animatic->stop();
    // The header lies over the top of the close button and passes its presses on to here.
    if (close_btn->geometry().contains(pos))
        accept();
    else if (pos.x() < EDGE_STRIP)
        _show_previous();
    else if (pos.x() > width() - EDGE_STRIP)
        _show_next();
}

// Paints from back to front: the dark backdrop, then the picture or the message that it cannot be
// loaded, then the info line and the arrows. It changes nothing but the cached fitted copy.
void Lightbox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 220));

    const int count = int(main_window.cards.size());
    // An undo can shorten the list while the lightbox is open, so a paint may come with an index
    // past its end; only the backdrop is drawn then.
    if (count == 0 || index < 0 || index >= count)
        return;

    const bool readable = !_cached_image.isNull() && _cached_image.width() > 0 && _cached_image.height() > 0;
    const QRect area = rect().adjusted(EDGE_STRIP, EDGE_STRIP, -EDGE_STRIP, -EDGE_STRIP);
    if (!readable) {
        // Which file failed, under the message, and where it stands in the sequence (the info line).
        painter.setPen(QColor(QStringLiteral("#aaa")));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Cannot load image"));
        const QFontMetrics fm = painter.fontMetrics();
        const QString name = fm.elidedText(picture_name(_cached_path), Qt::ElideMiddle,
                                           std::max(0, area.width()));
        painter.drawText(rect().translated(0, fm.height() + 4), Qt::AlignCenter, name);
    } else if (area.width() > 0 && area.height() > 0) {
        // The smooth scaling is costly, so its result is kept and made again only for a new
        // picture or a new size. The steps of a fade all draw from the same copy.
        if (_scaled_for != area.size()) {
            // The aspect ratio is kept, and small pictures are enlarged as well: 4000 x 3000 in an
            // area of 1800 x 960 becomes 1280 x 960.
            _scaled_image = _cached_image.scaled(area.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            _scaled_for = area.size();
        }
        const int sw = _scaled_image.width();
        const int sh = _scaled_image.height();
        if (sw > 0 && sh > 0) {
            // Centres the fitted picture in the area: 1280 wide in 1800, inset by 60, starts at 60
            // + 260 = 320.
            const int bx = area.x() + (area.width() - sw) / 2;
            const int by = area.y() + (area.height() - sh) / 2;
            const int dw = int(sw * _image_scale);
            const int dh = int(sh * _image_scale);
            // Half of the width lost goes to each side, so the picture shrinks towards its own
            // middle. At scale 0.5 a picture 1280 wide at 320 is drawn 640 wide at 640.
            const double x = bx + (sw - dw) / 2;
            const double y = by + (sh - dh) / 2 + _image_y_offset;
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setOpacity(_image_opacity);
            painter.drawImage(QRect(int(x), int(y), dw, dh), _scaled_image);
            // Set back at once, or the info line and the arrows would fade along with the picture.
            painter.setOpacity(1.0);
        }
    }

    painter.setPen(QColor(_text_flash_active ? QStringLiteral("#ffffff") : QStringLiteral("#ccc")));
    QFont info_font(QStringLiteral("Arial"), _text_flash_active ? 12 : 11);
    info_font.setBold(_text_flash_active);
    painter.setFont(info_font);
    painter.drawText(rect().adjusted(40, 0, -40, -10), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
                     _info_text());

    // The arrows are left out beside an unreadable picture, but the strips still step, so the user
    // can move on from it.
    if (!readable)
        return;
    painter.setPen(QColor(QStringLiteral("#fff")));
    painter.setFont(QFont(QStringLiteral("Arial"), 32));
    // Each arrow shows only when _show_previous or _show_next has somewhere to go, so these
    // conditions must match the ones there.
    if (index > 0)
        painter.drawText(QRect(0, 0, EDGE_STRIP, height()), Qt::AlignCenter, QStringLiteral("‹"));
    if (index < count - 1)
        painter.drawText(QRect(width() - EDGE_STRIP, 0, EDGE_STRIP, height()), Qt::AlignCenter, QStringLiteral("›"));
}

void Lightbox::_on_remove()
{
    _start_action(QStringLiteral("remove"));
}

void Lightbox::_on_move_to_stash()
{
    _start_action(QStringLiteral("stash"));
}

void Lightbox::_start_action(const QString &action)
{
    // A second key press or click during the fade is dropped, so each fade carries out one action.
    if (_is_animating || main_window.cards.isEmpty())
        return;
    _pending_action = action;
    // Set before the buttons are updated, because their state is worked out from this flag.
    _is_animating = true;
    _update_header_buttons_state();
    // Both actions fade the picture out. A removal shrinks it to half its size, a move to the
    // stash lets it sink by 250 pixels.
    QPropertyAnimation *second = action == QLatin1String("remove") ? scale_animation : slide_animation;
    fade_animation->setStartValue(1.0);
    fade_animation->setEndValue(0.0);
    if (second == scale_animation) {
        scale_animation->setStartValue(1.0);
        scale_animation->setEndValue(0.5);
    } else {
        slide_animation->setStartValue(0.0);
        slide_animation->setEndValue(250.0);
    }
    fade_animation->start();
    second->start();
}

// Carries out the action that _start_action noted. The steps are to find the card, push the
// command, reset the animation values and load what now stands at this place, or release the
// lightbox if it was closed during the fade.
void Lightbox::_on_animation_finished()
{
    const QList<ThumbnailCard *> &cards = main_window.cards;
    // The action hits the image shown now (after stepping, not the one shown when it started). An undo
    // while the lightbox is open can move other cards under `index` while the picture stays, so the card
    // is found by the shown image's path, never taken blindly from the position.
    int at = index;
    if (at < 0 || at >= cards.size() || cards[at]->path != _cached_path) {
        at = -1;
        // The whole list is searched only when the card at `index` is not the shown one. An empty
        // path matches nothing, and with a path found twice the first one counts.
        for (int i = 0; i < cards.size() && !_cached_path.isEmpty(); ++i) {
            if (cards[i]->path == _cached_path) {
                at = i;
                break;
            }
        }
    }
    if (at < 0) {
        // The shown image left the sequence meanwhile (an undo): there is nothing to act on. Show what
        // stands at this place now, and say why nothing happened.
        _reset_after_action();
        // A lightbox that is already closed has nobody to tell, so it goes straight to its release
        // without a message.
        if (_closed) {
            _release_when_done();
            return;
        }
        show_warning(QStringLiteral("Image no longer in the sequence, nothing changed"));
        _navigate_after_change();
        return;
    }
    index = at;
    // Copied before the command is pushed, since running the command changes the list and the card
    // may be gone afterwards.
    const QString path = cards[index]->path;
    if (_pending_action == QLatin1String("remove")) {
        // push() runs the command at once, so the list is already shorter when the next image is
        // chosen below. The entry holds path and position, and not the card itself.
        main_window.undo_stack->push(new RemoveSelectedCommand(main_window, {RemovalEntry(path, index)}));
        show_message(QStringLiteral("Image removed"));
        _flash_text_success();
    } else if (_pending_action == QLatin1String("stash")) {
        main_window.undo_stack->push(new MoveToStashCommand(main_window, QStringList{path}));
        show_message(QStringLiteral("Moved to stash"));
        _flash_text_success();
    }
    // The fade has left the opacity at 0, so the values go back to normal before the next image is
    // loaded. The release also depends on this call, because it waits for _is_animating to be
    // false.
    _reset_after_action();
    if (_closed)
        _release_when_done();
    else
        _navigate_after_change();
}

void Lightbox::_reset_after_action()
{
    // The shrinking or sliding may still lack its last step when the fade ends. Unless it is
    // stopped, that step would overwrite the values set below.
    fade_animation->stop();
    scale_animation->stop();
    slide_animation->stop();
    set_image_opacity(1.0);
    set_image_scale(1.0);
    set_image_y_offset(0.0);
    _is_animating = false;
    _pending_action.clear();
    _update_header_buttons_state();
}

void Lightbox::_navigate_after_change()
{
    const int count = int(main_window.cards.size());
    if (count == 0) {
        accept();
        return;
    }
    // The same index now holds the image that followed the removed one. After removing the last of
    // five, index 4 is clamped to 3, so the view steps back by one.
    index = std::clamp(index, 0, count - 1);
    _load_current();
}

void Lightbox::_release_when_done()
{
    // Asked both on closing and at the end of an action, and whichever comes second deletes the
    // lightbox. deleteLater is used because this runs inside the lightbox's own signal handlers.
    if (_closed && !_is_animating)
        deleteLater();
}

// --- export dialogs ---------------------------------------------------------------------------------

namespace {

// Name i belongs to card i; the export dialog picks names by position and depends on this order.
QStringList file_names_of(const QList<ThumbnailCard *> &cards)
{
    QStringList names;
    names.reserve(cards.size());
    for (const ThumbnailCard *card : cards)
        names << export_source_name(card->path);
    return names;
}

} // namespace

// Copies names, paths and scope data out of the cards into lists that share one index, so the
// later checks do not read the cards again. _scope_choices is made from _scope_images, and members
// are initialised in the order they are declared, so _scope_images must be declared first.
ExportPreviewDialog::ExportPreviewDialog(const QList<ThumbnailCard *> &cards_, QWidget *parent,
                                         const QString &initial_prefix, bool mapping_enabled,
                                         const QString &initial_dir)
    : QDialog(parent), cards(cards_), _source_names(file_names_of(cards_)), _scope_images(scope_images_of(cards_)),
      _scope_choices(scope_choices(_scope_images))
{
    _source_paths.reserve(cards_.size());
    for (const ThumbnailCard *card : cards_)
        _source_paths << card->path;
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
    // Called by hand because the toggle was set before its signal was connected.
    _update_mapping_button_style();
    connect(mapping_btn, &QPushButton::toggled, this, &ExportPreviewDialog::_on_mapping_toggled);
    layout->addWidget(mapping_btn);

    layout->addSpacing(10);
    _info_lbl = new QLabel(QStringLiteral("%1 images will be exported with these names:").arg(cards.size()));
    _info_lbl->setStyleSheet(ui_styles::STYLE_DIALOG_INFO_LABEL);
    layout->addWidget(_info_lbl);

    table = new QTableWidget(int(_source_names.size()), 2);
    table->setHorizontalHeaderLabels({QStringLiteral("New name"), QStringLiteral("Original file")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setStyleSheet(ui_styles::STYLE_TABLE);
    // The cells are created once and refilled later; _refresh sets text on them and expects each
    // one to exist.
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
    // The picker may give back the same text after the user made the folder inside it: check again.
    connect(folder_row.button, &QPushButton::clicked, this, &ExportPreviewDialog::_refresh);

    _collision_lbl = new QLabel;
    _collision_lbl->setWordWrap(true);
    _collision_lbl->hide();
    // The room is kept even while the label is hidden, so the buttons below do not move as a
    // warning comes and goes.
    keep_warning_room(_collision_lbl);
    layout->addWidget(_collision_lbl);

    scope_combo = make_scope_combo(_scope_choices);
    layout->addLayout(sheet_row(QStringLiteral("Images:"), scope_combo));

    layout->addSpacing(10);
    _export_btn = add_export_buttons(this, layout);

    _update_timer = new QTimer(this);
    // One shot per pause: each edit of the prefix or the folder restarts the timer through
    // _trigger_update, and the check runs once the typing rests.
    _update_timer->setSingleShot(true);
    connect(_update_timer, &QTimer::timeout, this, &ExportPreviewDialog::_refresh);
    connect(prefix_edit, &QLineEdit::textChanged, this, &ExportPreviewDialog::_trigger_update);
    connect(_folder_edit, &QLineEdit::textChanged, this, &ExportPreviewDialog::_trigger_update);
    // In the key order the new box comes right after the mapping toggle, so the controls above it and the
    // folder row, Cancel and Export keep their places in the Tab chain.
    setTabOrder(mapping_btn, scope_combo);
    setTabOrder(scope_combo, table);
    // The table and the count follow the choice at once; only the folder check waits.
    connect(scope_combo, &QComboBox::currentIndexChanged, this, &ExportPreviewDialog::_refresh);
    // Fills the table and decides on the Export button for the first time, so it has to stay after
    // the creation of everything it reads.
    _refresh();
}

ExportScope ExportPreviewDialog::get_scope() const
{
    // The box holds an index into the choices. With nothing current the empty value converts to 0,
    // which is the first choice.
    return _scope_choices.value(scope_combo->currentData().toInt()).scope;
}

// Gives the places of the chosen images in the full list, in sequence order. _refresh uses them to
// pick names and paths, and _images_overwritten to know which source each new name comes from.
QList<int> ExportPreviewDialog::_scoped_positions() const
{
    const ExportScope scope = get_scope();
    QList<int> positions;
    for (int i = 0; i < _scope_images.size(); ++i) {
        if (in_scope(_scope_images[i], scope))
            positions << i;
    }
    return positions;
}

QString ExportPreviewDialog::get_prefix() const
{
    return prefix_edit->text();
}

QString ExportPreviewDialog::get_folder() const
{
    // Blanks around the folder are dropped, as a pasted path often brings some; the prefix, in
    // contrast, is taken exactly as typed.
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
    // Only the look needs updating: neither the names in the table nor the check for existing
    // files depends on this toggle.
    _update_mapping_button_style();
}

void ExportPreviewDialog::_trigger_update()
{
    // start() on a running timer begins the wait again, so the folder is read 400 ms after the
    // last keystroke and not at each one.
    _update_timer->start(400);
}

// Works out the new names for the chosen images, shows them and checks them against the folder. It
// runs at once for a new choice of images and after the delay for typing. The table, the count and
// the warning come from the same positions, so they agree.
void ExportPreviewDialog::_refresh()
{
    const QString prefix = get_prefix();
    const QString folder = get_folder();
    const QList<int> positions = _scoped_positions();
    QStringList scoped_names;
    scoped_names.reserve(positions.size());
    for (const int i : positions)
        scoped_names << _source_names[i];
    // Numbers count only the images exported. A prefix with braces is a template of the production's
    // names, filled from the window's panels; the summary and mapping take its fixed part.
    const bool templated = is_name_template(prefix);
    const QString files_prefix = templated ? template_fixed_part(prefix) : prefix;
    // These plain names stand unless a valid template replaces them below. They are also made for
    // a template with a problem, though the table then shows none of them.
    QStringList names = export_file_names(files_prefix, scoped_names);
    const QString template_problem = templated ? name_template_warning(prefix) : QString();
    if (templated && template_problem.isEmpty()) {
        QStringList scoped_paths;
        for (const int i : positions)
            scoped_paths << _source_paths.value(i);
        // The template is filled from the panels of the parent window. With another parent, or
        // none, an empty list is passed instead.
        const auto *window = dynamic_cast<const Tolvane *>(parentWidget());
        names = templated_file_names(prefix, window ? window->board_panels(scoped_paths) : QList<BoardPanel>{},
                                     scoped_names);
    }
    // A problem in the template itself is told first. Otherwise the names are checked together
    // with those of the summary and mapping files, since these are made from the same prefix.
    const QString problem =
        !template_problem.isEmpty()
            ? template_problem
            : prefix_warning_text(files_prefix,
                                  names + QStringList{summary_file_name(files_prefix), mapping_file_name(files_prefix)});
    {
        // Signals and painting are held back while the rows are refilled, so a long sequence
        // repaints once and not for each cell.
        const QSignalBlocker blocker(table);
        table->setUpdatesEnabled(false);
        if (table->rowCount() != positions.size()) {
            // Shrinking drops the cells at the end, and growing adds rows without cells, which the
            // loop below supplies.
            table->setRowCount(int(positions.size()));
            for (int row = 0; row < table->rowCount(); ++row) {
                if (!table->item(row, 0))
                    table->setItem(row, 0, new QTableWidgetItem);
                if (!table->item(row, 1))
                    table->setItem(row, 1, new QTableWidgetItem);
            }
        }
        // Names that cannot be made are not shown (a huge prefix would make the table crawl).
        for (int row = 0; row < table->rowCount(); ++row) {
            // names[row] is read only when there is no problem. It relies on there being one name
            // for each chosen image, in the same order.
            table->item(row, 0)->setText(problem.isEmpty() ? names[row] : QString());
            table->item(row, 1)->setText(scoped_names[row]);
        }
        table->setUpdatesEnabled(true);
    }
    _info_lbl->setText(QStringLiteral("%1 images will be exported with these names:").arg(positions.size()));
    // The lambda refers to local variables; that works because show_collision_state calls it
    // before returning and does not keep it.
    show_collision_state(_collision_lbl, _export_btn, folder, names, problem, [&](const QStringList &hits) {
        return _images_overwritten(folder, names, positions, hits);
    });
}

// Picks from `hits` the names whose existing file is the picture of another card in the sequence.
// names[i] is what the image at positions[i] will be called. The whole sequence is searched, not
// only the chosen images, because a card left out of the export can lose its picture too.
QStringList ExportPreviewDialog::_images_overwritten(const QString &folder, const QStringList &names,
                                                     const QList<int> &positions, const QStringList &hits) const
{
    // A copy whose target is another image of the sequence replaces that image's picture under its
    // card; a copy onto its own source changes nothing.
    QHash<QString, QVector<int>> by_name;
    // A list for each name, since cards from different folders can have the same file name.
    for (int i = 0; i < _source_names.size(); ++i)
        by_name[_source_names[i]] << i;
    QHash<QString, int> position;
    // Remembers which source is written to each new name, so that a copy onto itself can be told
    // apart below.
    for (int i = 0; i < names.size(); ++i)
        position.insert(names[i], positions.value(i, -1));
    const QDir dir(folder);
    QStringList images;
    for (const QString &name : hits) {
        const auto sources = by_name.constFind(name);
        if (sources == by_name.constEnd())
            continue;
        // An equal name is only a first hint, as the card's file may lie in another folder;
        // comparing the file ids decides whether it is really the same file.
        const FileId target = file_id(dir.filePath(name));
        for (const int j : *sources) {
            // Say card 0 is shot_002.png and card 1 is shot_001.png, both in the export folder.
            // Writing card 0 as shot_001.png would replace card 1's picture, so that name is
            // listed. If card 0 were shot_001.png itself, it would be skipped.
            if (j != position.value(name, -1) && file_id(_source_paths[j]) == target) {
                images << name;
                // One match is enough, and stopping here keeps a name from being listed twice.
                break;
            }
        }
    }
    return images;
}

// The starting values come in as arguments and go straight into the controls. From then on the
// controls alone hold the settings, and the getters read them from there.
ContactSheetDialog::ContactSheetDialog(const QList<ThumbnailCard *> &cards_, QWidget *parent,
                                       const QString &initial_prefix, int init_cols, int init_thumb,
                                       bool init_labels, bool init_notes, bool init_index, const QString &init_mode,
                                       int init_grid_per_page, int init_list_per_page, const QString &initial_dir)
    : QDialog(parent), cards(cards_), _scope_choices(scope_choices(scope_images_of(cards_)))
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
    // Anything other than "grid" starts in list mode.
    mode_combo->setCurrentIndex(init_mode == QLatin1String("grid") ? 0 : 1);
    layout->addLayout(sheet_row(QStringLiteral("Export Mode:"), mode_combo));

    options_stack = new QStackedWidget;
    // One height for both pages, so switching the mode does not move the controls below.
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
    // The pages must be added in the order of the mode box's entries, because _toggle_mode_ui uses
    // the box's index as the page number.
    options_stack->addWidget(grid_page);
    options_stack->addWidget(list_page);
    layout->addWidget(options_stack);
    connect(mode_combo, &QComboBox::currentIndexChanged, this, &ContactSheetDialog::_toggle_mode_ui);

    layout->addSpacing(15);
    // Values above THUMB_MAX are cut here, and the spin box's range raises those below 40.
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
        // The label is stored on the button itself, so _update_toggle_style can rebuild the text
        // from the button alone when the state changes.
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
    connect(folder_row.button, &QPushButton::clicked, this, &ContactSheetDialog::_update_collision_warning);
    _collision_lbl = new QLabel;
    _collision_lbl->setWordWrap(true);
    _collision_lbl->hide();
    keep_warning_room(_collision_lbl);
    layout->addWidget(_collision_lbl);

    scope_combo = make_scope_combo(_scope_choices);
    layout->addLayout(sheet_row(QStringLiteral("Images:"), scope_combo));
    look_combo = make_look_combo(QStringLiteral("dark"));
    layout->addLayout(sheet_row(QStringLiteral("Look:"), look_combo));

    layout->addSpacing(6);
    _export_btn = add_export_buttons(this, layout);

    // The mode was set before its signal was connected, so the matching page is brought up by
    // hand.
    _toggle_mode_ui(mode_combo->currentIndex());
    connect(prefix_edit, &QLineEdit::textChanged, this, &ContactSheetDialog::_trigger_update);
    connect(_folder_edit, &QLineEdit::textChanged, this, &ContactSheetDialog::_trigger_update);
    // Of these boxes only the two for images per page can change the names checked; columns and
    // thumb size simply share the delayed check.
    for (QSpinBox *spin : {cols_spin, grid_per_page_spin, list_per_page_spin, thumb_spin})
        connect(spin, &QSpinBox::valueChanged, this, &ContactSheetDialog::_trigger_update);
    connect(mode_combo, &QComboBox::currentIndexChanged, this, &ContactSheetDialog::_trigger_update);
    connect(scope_combo, &QComboBox::currentIndexChanged, this, &ContactSheetDialog::_trigger_update);
    // In the key order the two new boxes follow the toggles, before the folder row as before.
    setTabOrder(note_cb, scope_combo);
    setTabOrder(scope_combo, look_combo);
    setTabOrder(look_combo, _folder_edit);

    // The first check, made without delay; it is what enables Export when folder and prefix are in
    // order.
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
    // Gives the data of the entry, "grid" or "list", and not its label, so the wording in the box
    // can change without touching the export.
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

ExportScope ContactSheetDialog::get_scope() const
{
    // As in the image export, the entry's data is an index into _scope_choices, and the first
    // choice stands in when nothing is current.
    return _scope_choices.value(scope_combo->currentData().toInt()).scope;
}

QString ContactSheetDialog::get_look() const
{
    return look_combo->currentData().toString();
}

void ContactSheetDialog::set_look(const QString &look)
{
    // A look that is not in the box selects the first entry, as make_look_combo does for its
    // starting value.
    look_combo->setCurrentIndex(std::max(0, look_combo->findData(look)));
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
    // Further edits within 400 ms push the check back, so turning a spin box quickly does not read
    // the folder at every step.
    _update_timer->start(400);
}

void ContactSheetDialog::_apply_settings_debounced()
{
    _update_collision_warning();
}

// Works out the names of all sheet pages the present settings would write and checks them against
// the folder. The names depend on prefix, mode, images per page and the number of chosen images.
void ContactSheetDialog::_update_collision_warning()
{
    const QString folder = get_folder();
    const QString prefix = get_prefix();
    const QString mode = get_mode();
    // Each mode has its own box for images per page, and the value of the hidden one must not
    // count.
    const int per_page = mode == QLatin1String("grid") ? get_grid_per_page() : get_list_per_page();
    const int images = _scope_choices.value(scope_combo->currentData().toInt()).count;
    // At least one page name is checked even for a choice without images, so `expected` is never
    // empty and the prefix is always judged on a real name.
    const int pages = std::max(1, sheet_page_count(images, per_page));
    QStringList expected;
    expected.reserve(pages);
    // Pages count from 1, so the loop runs up to and including `pages`.
    for (int page = 1; page <= pages; ++page)
        expected << sheet_page_name(prefix, mode, page);
    // No function for sequence images is passed here, so the warning names the files to be
    // replaced without a line on which of them belong to the sequence.
    show_collision_state(_collision_lbl, _export_btn, folder, expected, prefix_warning_text(prefix, expected));
}
