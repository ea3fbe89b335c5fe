/*
 * Builds a fixed-width column of colour buttons and turns clicks on them into calls on the main
 * window. A fixed palette supplies one button per tag; below it sit a swatch for the user's own
 * colour, a button that opens the colour dialog, and a button that clears tags. The only colour
 * kept here is the custom one, which may be empty; the swatch's look and both its click handlers
 * read it through one accessor that fills in a default. A colour picked in the dialog is copied to
 * the main window and the settings before the swatch is redrawn.
 */
#include "ui_sidebar.h"

#include <QColor>
#include <QColorDialog>
#include <QFrame>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "settings_manager.h"
#include "tolvane.h"
#include "ui_styles.h"

namespace {

// Lower case on purpose of matching: picking white in the dialog gives this same string, while the
// palette's white is a different tag.
const QString DEFAULT_CUSTOM_COLOR = QStringLiteral("#ffffff");

// The three usage lines shared by every colour button's tool tip.
const QString USAGE_TIP = QStringLiteral("Left click — apply to selected\n"
                                         "Right click — select all cards with this color\n"
                                         "Shift+right click — add to current selection");

QFrame *_make_separator()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(ui_styles::STYLE_SEPARATOR);
    return line;
}

// A colour tag is "#" and six hexadecimal digits. Anything else (a hand-edited settings file) would end up
// in style sheets and on cards, so the sidebar falls back to its default instead.
bool is_color_tag(const QString &text)
{
    // Static, so the expression is built once and reused. "#12aBcF" matches; "#fff", "red" and an
    // empty string do not.
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return pattern.match(text).hasMatch();
}

QPushButton *make_square_button(int w, int h)
{
    auto *btn = new QPushButton;
    btn->setFixedSize(w, h);
    btn->setCursor(Qt::PointingHandCursor);
    return btn;
}

} // namespace

const QList<PaletteColor> &color_palette()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const QList<PaletteColor> palette = {
        {QStringLiteral("#ff0000"), QStringLiteral("Red")},    {QStringLiteral("#00ff33"), QStringLiteral("Green")},
        {QStringLiteral("#2979FF"), QStringLiteral("Blue")},   {QStringLiteral("#FFFF00"), QStringLiteral("Yellow")},
        {QStringLiteral("#f032e6"), QStringLiteral("Magenta")}, {QStringLiteral("#FF9100"), QStringLiteral("Orange")},
        {QStringLiteral("#00ffff"), QStringLiteral("Cyan")},   {QStringLiteral("#996600"), QStringLiteral("Brown")},
        {QStringLiteral("#999999"), QStringLiteral("Grey")},   {QStringLiteral("#FFFFFF"), QStringLiteral("White")},
    };
    return palette;
}

// A malformed initial colour is stored as an empty string, not as the default; _custom_tag()
// supplies the default whenever the value is read.
ColorSidebar::ColorSidebar(Tolvane &mw, const QString &initial_color, QWidget *parent)
    : QWidget(parent), main_window(mw), _current_custom_color(is_color_tag(initial_color) ? initial_color : QString())
{
    _setup_ui();
}

void ColorSidebar::_setup_ui()
{
    setFixedWidth(50);
    // The selector keeps the bar's own background and border off its children (the colour buttons).
    setObjectName(QStringLiteral("ColorSidebar"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the bar's colour and border would not show.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ColorSidebar{background:#141414;border-right:1px solid %1;}")
                      .arg(ui_styles::BORDER_DEFAULT));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 10, 5, 10);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop);

    for (const PaletteColor &color : color_palette()) {
        QPushButton *btn = make_square_button(32, 32);
        // With this policy a right click emits customContextMenuRequested, which the selection
        // handler below is connected to, and no menu opens.
        btn->setContextMenuPolicy(Qt::CustomContextMenu);
        btn->setToolTip(color.name + QLatin1Char('\n') + USAGE_TIP);
        btn->setStyleSheet(QStringLiteral("QPushButton{background-color:%1;border:1px solid #444;border-radius:4px;}"
                                          "QPushButton:hover{border:1px solid white;}")
                               .arg(color.tag));
        // The handlers run long after the loop has ended, so each captures its own copy of the
        // tag.
        const QString tag = color.tag;
        connect(btn, &QPushButton::clicked, this, [this, tag] { main_window._apply_color_to_selection(tag); });
        connect(btn, &QWidget::customContextMenuRequested, this, [this, tag] { main_window._select_by_color(tag); });
        layout->addWidget(btn);
    }

    layout->addWidget(_make_separator());

    // A nested layout without spacing joins the swatch and its picker button, while the outer
    // layout keeps 8 pixels around the pair.
    auto *custom_group = new QVBoxLayout;
    custom_group->setSpacing(0);
    custom_group->setContentsMargins(0, 0, 0, 0);
    custom_color_btn = make_square_button(32, 32);
    custom_color_btn->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both read the custom colour at the time of the click, so a newly picked colour applies at once.
    connect(custom_color_btn, &QPushButton::clicked, this,
            [this] { main_window._apply_color_to_selection(_custom_tag()); });
    connect(custom_color_btn, &QWidget::customContextMenuRequested, this,
            [this] { main_window._select_by_color(_custom_tag()); });
    // Needs custom_color_btn to exist already, since it sets the tool tip and style sheet on it.
    _update_custom_color_btn_style();
    custom_group->addWidget(custom_color_btn);

    open_picker_btn = make_square_button(32, 20);
    open_picker_btn->setText(QStringLiteral("🎨"));
    open_picker_btn->setToolTip(QStringLiteral("Open color picker to set the custom color"));
    open_picker_btn->setStyleSheet(ui_styles::STYLE_SIDEBAR_ICON);
    connect(open_picker_btn, &QPushButton::clicked, this, &ColorSidebar::_open_color_dialog);
    custom_group->addWidget(open_picker_btn);
    layout->addLayout(custom_group);

    layout->addWidget(_make_separator());

    clear_btn = make_square_button(32, 32);
    clear_btn->setText(QStringLiteral("∅"));
    clear_btn->setToolTip(QStringLiteral("Clear color tags from selected\nC"));
    clear_btn->setStyleSheet(ui_styles::STYLE_SIDEBAR_CLEAR);
    connect(clear_btn, &QPushButton::clicked, this, [this] { main_window._clear_selected_colors(); });
    layout->addWidget(clear_btn);
}

QString ColorSidebar::_custom_tag() const
{
    return _current_custom_color.isEmpty() ? DEFAULT_CUSTOM_COLOR : _current_custom_color;
}

// Must be called after each change of _current_custom_color; nothing else refreshes the swatch's
// colour or the tag named in its tool tip.
void ColorSidebar::_update_custom_color_btn_style()
{
    const QString color = _custom_tag();
    custom_color_btn->setToolTip(QStringLiteral("Custom color: %1\n").arg(color) + USAGE_TIP);
    custom_color_btn->setStyleSheet(
        QStringLiteral("QPushButton{background-color:%1;border:2px solid #888;border-radius:4px;}"
                       "QPushButton:hover{border:2px solid white;}")
            .arg(color));
}

void ColorSidebar::_open_color_dialog()
{
    // Blocks until the dialog closes and starts from the present custom colour. Cancelling returns
    // an invalid colour, and then nothing is changed or saved.
    const QColor chosen = QColorDialog::getColor(QColor(_custom_tag()), this, QStringLiteral("Select Custom Color"));
    if (!chosen.isValid())
        return;
    // name() is "#" and six lower-case hex digits: custom tags are always lower case.
    const QString tag = chosen.name();
    // The new tag goes to three places that must agree: this widget, the main window and the
    // settings. The setting is stored before the save is requested, and the swatch is restyled
    // last because it reads the member assigned here.
    _current_custom_color = tag;
    main_window.custom_color = tag;
    main_window.settings_manager->set(QStringLiteral("custom_color"), tag);
    main_window.settings_manager->request_save();
    _update_custom_color_btn_style();
}
