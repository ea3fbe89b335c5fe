/*
 * Turns colours, sizes and font settings into Qt style-sheet text, and defines the ready-made
 * sheets that widgets take as they are. The builders fill numbered place markers in a fixed
 * template, so a bad colour or length shows up only when Qt parses the sheet. The sheets are
 * namespace-scope constants filled before main: some are plain literals, others are built by
 * calling the builders with palette values, which the header defines earlier and which are
 * therefore ready in time. A namespace-scope object in another source file has no such guarantee
 * and may read a sheet while it is still empty. Sheets with a selector style matching widgets,
 * while those holding bare declarations apply to the widget they are set on and cascade to its
 * children.
 */
#include "ui_styles.h"

#include "constants.h"

namespace ui_styles {

namespace {

// Gives a number the unit that a style-sheet length needs, so 28 becomes 28px. There is no range
// check: -5 becomes -5px.
QString px(int value)
{
    // The builders substitute strings only, so integer sizes pass through here before they reach
    // arg().
    return QString::number(value) + QStringLiteral("px");
}

} // namespace

// --- builders ---------------------------------------------------------------------------------------

QString style_button(const QString &default_bg, const QString &hover_bg, const QString &text_color,
                     const QString &border_color, int min_height, const QString &padding, int font_size,
                     const QString &font_weight, bool is_primary, bool is_danger)
{
    // Working copies let a flag replace the colours without touching the caller's strings. With
    // neither flag set, the four colour arguments are used unchanged.
    QString bg = default_bg, hover = hover_bg, border = border_color, text = text_color;
    // Only colours change in these branches. Height, padding, font size and weight still come from
    // the arguments, so flagged buttons line up with plain ones.
    if (is_primary) {
        bg = ACCENT_PRIMARY;
        hover = QStringLiteral("#245a9e");
        border = BORDER_FOCUS;
        text = QStringLiteral("#d0e8ff");
    } else if (is_danger) {
        bg = QStringLiteral("#c0392b");
        hover = QStringLiteral("#e74c3c");
        border = QStringLiteral("#a93226");
        text = QStringLiteral("#ffffff");
    }
    // Each literal has its own arg() call and its own numbering, because the member call binds
    // before the plus. The order follows the template, not the parameter list: %1 is the
    // background, %2 the text and %3 the border. Passing all values in one call also means a
    // percent sign inside a value is not taken for a marker. The disabled rule comes last, so it
    // wins over the hover rule wherever both match with equal weight.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4; "
                          "padding: %5; min-height: %6; font-size: %7; font-family: %8; font-weight: %9; }\n")
               .arg(bg, text, border, px(BORDER_RADIUS), padding, px(min_height), px(font_size), FONT_FAMILY,
                    font_weight)
        + QStringLiteral("QPushButton:hover { background: %1; }\n").arg(hover)
        + QStringLiteral("QPushButton:disabled { background: %1; color: %2; border-color: %3; }\n")
              .arg(BG_DISABLED, TEXT_DISABLED, BORDER_DEFAULT);
}

// One rule covers three widget types so that they share height and frame when placed side by side.
// The font size is fixed at FONT_SIZE_NORMAL and, unlike the radius, padding and height, cannot be
// set by the caller.
QString style_input(const QString &bg, const QString &border, const QString &text, const QString &placeholder,
                    int radius, const QString &padding, int min_height)
{
    return QStringLiteral("QLineEdit, QSpinBox, QComboBox { background: %1; color: %2; border: 1px solid %3; "
                          "border-radius: %4; padding: %5; min-height: %6; font-size: %7; font-family: %8; }\n")
               .arg(bg, text, border, px(radius), padding, px(min_height), px(FONT_SIZE_NORMAL), FONT_FAMILY)
        + QStringLiteral("QLineEdit::placeholder, QSpinBox::placeholder, QComboBox::placeholder { color: %1; }\n")
              .arg(placeholder);
}

// The margin is a single value and so applies to all four sides; the default of 2 gives 2px around
// the text. The font weight is inserted as given and must be a valid style-sheet word or number.
QString style_label(const QString &text_color, const QString &bg, int font_size, const QString &font_weight,
                    int margin)
{
    return QStringLiteral("QLabel { background: %1; color: %2; font-size: %3; font-family: %4; "
                          "font-weight: %5; margin: %6; }\n")
        .arg(bg, text_color, px(font_size), FONT_FAMILY, font_weight, px(margin));
}

// The QFrame selector also matches subclasses, QLabel among them, so this sheet belongs on the
// line widget itself and not on a container with labels inside.
QString style_separator(const QString &color, int height, int margin)
{
    // The height is a lower limit only, so a layout may still stretch the line. With the defaults
    // the text reads min-height: 1px and margin: 4px 0px, which leaves the rule running the full
    // width.
    return QStringLiteral("QFrame { background: %1; border: none; min-height: %2; margin: %3 0px; }\n")
        .arg(color, px(height), px(margin));
}

// The handle radius is fixed at 3px, which fits the widths used here: half of 6, and just under
// half of 7. The 24px minimum keeps the handle large enough to grab when the content is very long.
QString style_scrollbar(const QString &bg, const QString &handle, int width)
{
    // The width fills %2 and the handle colour %3, the reverse of the parameter order. Setting the
    // line controls to zero height removes the arrow buttons and the space they would take.
    return QStringLiteral("QScrollBar:vertical { background: %1; width: %2; margin: 0px; }\n"
                          "QScrollBar::handle:vertical { background: %3; border-radius: 3px; min-height: 24px; }\n"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n")
        .arg(bg, px(width), handle);
}

// The icon flag picks width, padding and font size together, while height, radius and weight are
// common to both shapes, so mixed buttons sit level in one bar.
QString style_toolbar_btn(const QString &bg, const QString &hover, bool icon)
{
    // An icon button uses the same minimum for width and height. A text button starts at 78px, and
    // its side padding comes on top: 78 + 11 + 11 gives at least 100px.
    const int min_width = icon ? TOOLBAR_H : 78;
    const QString padding = icon ? QStringLiteral("0px 6px") : QStringLiteral("0px 11px");
    const int font_size = icon ? 16 : 12;
    // The hover colour is the last argument because its marker, %6, first appears in the second
    // rule. The text and disabled colours are fixed here, so presets differ only in their two
    // backgrounds and shape.
    return QStringLiteral("QPushButton { background: %1; color: #e0e0e0; border: none; padding: %2; "
                          "border-radius: 4px; min-height: %3; min-width: %4; font-size: %5; font-weight: 500; }\n"
                          "QPushButton:hover { background: %6; }\n"
                          "QPushButton:disabled { background: #222; color: #3a3a3a; }\n")
        .arg(bg, padding, px(TOOLBAR_H), px(min_width), px(font_size), hover);
}

// The presets below go through this call, so a change to style_toolbar_btn reaches them all.
QString _TB(const QString &bg, const QString &hover, bool icon)
{
    return style_toolbar_btn(bg, hover, icon);
}

// Only the font size varies. Hovering changes background and text colour but no border, padding or
// font, so the button keeps its size under the pointer.
QString style_note_toggle_btn(int font_size)
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; "
                          "font-size: %4; padding: 2px 6px; text-align: left; }\n"
                          "QPushButton:hover { background: #444; color: #fff; }\n")
        .arg(BG_HOVER, TEXT_SECONDARY, BORDER_INPUT, px(font_size));
}

// The border is switched off explicitly because the card frame sheets have no selector, so their
// 2px border would otherwise cascade to the label.
QString style_card_label(int font_size)
{
    return QStringLiteral("background-color: %1; color: white; border: none; font-size: %2;")
        .arg(BG_INPUT, px(font_size));
}

// With no background or border, the text colour is the only sign of hovering, so hover_color
// should differ visibly from TEXT_SECONDARY.
QString style_stash_action_btn(const QString &hover_color)
{
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; font-size: %2; "
                          "padding: 0 4px; }\n"
                          "QPushButton:hover { color: %3; }\n")
        .arg(TEXT_SECONDARY, px(FONT_SIZE_SMALL), hover_color);
}

// --- application and menus ----------------------------------------------------------------------------

const QString STYLE_APP = QStringLiteral(
    "QWidget { background: #181818; color: #d0d0d0; }\n"
    "QComboBox { background: #2a2a2a; color: #d0d0d0; border: 1px solid #404040; border-radius: 5px; "
    "padding: 0 8px; min-height: 30px; min-width: 72px; font-size: 12px; }\n"
    "QComboBox::drop-down { border: none; width: 16px; }\n"
    "QComboBox QAbstractItemView { background: #252525; color: #d0d0d0; selection-background-color: #2d6fab; }\n"
    "QSlider::groove:horizontal { height: 4px; background: #2e2e2e; border-radius: 2px; }\n"
    "QSlider::handle:horizontal { background: #4d8fcc; width: 13px; height: 13px; margin: -5px 0; "
    "border-radius: 6px; }\n"
    "QSlider::sub-page:horizontal { background: #2d6fab; border-radius: 2px; }\n"
    "QLabel { background: transparent; }\n"
    "QScrollBar:vertical { background: #181818; width: 7px; }\n"
    "QScrollBar::handle:vertical { background: #333; border-radius: 3px; min-height: 24px; }\n"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
    "QToolTip { background: #2a2a2a; color: #d0d0d0; border: 1px solid #555; border-radius: 4px; "
    "padding: 4px 8px; font-size: 11px; }\n");

// Qt marks the current menu entry as selected whether it was reached by mouse or by keyboard, so
// this one rule covers both and no hover rule is needed.
const QString MENU_STYLE = QStringLiteral(
    "QMenu { background: #252525; color: #d0d0d0; border: 1px solid #383838; border-radius: 6px; padding: 4px; }\n"
    "QMenu::item { padding: 6px 18px; border-radius: 4px; }\n"
    "QMenu::item:selected { background: #2d6fab; }\n"
    "QMenu::separator { height: 1px; background: #383838; margin: 4px 8px; }\n");

// --- built with the builders ----------------------------------------------------------------------------

const QString STYLE_BUTTON_DEFAULT = style_button();
// The flag is the ninth parameter, so the defaults before it must be spelled out. The four colours
// passed here are placeholders that the primary branch replaces.
const QString STYLE_BUTTON_PRIMARY = style_button(BG_INPUT, BG_HOVER, TEXT_PRIMARY, BORDER_INPUT, BUTTON_MIN_HEIGHT,
                                                  BUTTON_PADDING, FONT_SIZE_NORMAL, QStringLiteral("normal"), true);
// The explicit false matters: with is_primary true, the danger colours would not be reached.
const QString STYLE_BUTTON_DANGER = style_button(BG_INPUT, BG_HOVER, TEXT_PRIMARY, BORDER_INPUT, BUTTON_MIN_HEIGHT,
                                                 BUTTON_PADDING, FONT_SIZE_NORMAL, QStringLiteral("normal"), false,
                                                 true);
// Changes three colours and keeps the default text colour, size and padding.
const QString STYLE_BUTTON_SECONDARY =
    style_button(QStringLiteral("#252525"), QStringLiteral("#333333"), TEXT_PRIMARY, QStringLiteral("#383838"));
const QString STYLE_INPUT = style_input();
const QString STYLE_INPUT_LIGHT = style_input(QStringLiteral("#252525"));
const QString STYLE_LABEL_PRIMARY = style_label(QStringLiteral("#d0d0d0"));
const QString STYLE_LABEL_SECONDARY = style_label(QStringLiteral("#999999"));
// The transparent background and normal size repeat the defaults only to reach the weight
// parameter.
const QString STYLE_LABEL_ACCENT =
    style_label(QStringLiteral("#4d8fcc"), QStringLiteral("transparent"), FONT_SIZE_NORMAL, QStringLiteral("bold"));
const QString STYLE_SEPARATOR = style_separator();
const QString STYLE_SCROLLBAR = style_scrollbar();
// The width of 6 matches the 6px height of the horizontal bar in STYLE_STASH_SCROLL.
const QString STYLE_SCROLLBAR_STASH = style_scrollbar(QStringLiteral("#252525"), QStringLiteral("#444444"), 6);

// --- toolbar presets ------------------------------------------------------------------------------------

const QString STYLE_TB_ADD = _TB(QStringLiteral("#1a6b3a"), QStringLiteral("#1f8348"));
const QString STYLE_TB_REMOVE = _TB(QStringLiteral("#7a2020"), QStringLiteral("#a32828"));
const QString STYLE_TB_EXPORT = _TB(QStringLiteral("#1a4a6b"), QStringLiteral("#1f5f8a"));
const QString STYLE_TB_SORT = _TB(QStringLiteral("#3a2a5a"), QStringLiteral("#4e3a78"));
// Passing true selects the icon shape, here and in the next preset; the four above keep the text
// shape.
const QString STYLE_TB_NAV = _TB(QStringLiteral("#252535"), QStringLiteral("#32324a"), true);
const QString STYLE_TB_UTIL = _TB(QStringLiteral("#1e1e1e"), QStringLiteral("#2e2e2e"), true);

// --- toggle buttons -------------------------------------------------------------------------------------

const QString STYLE_TOGGLE_ACTIVE = QStringLiteral(
    "QPushButton { background: #172d4e; color: #4d8fcc; border: 1px solid #2d6fab; padding: 5px 10px; "
    "text-align: left; font-size: 10px; border-radius: 4px; }\n");
// Padding, border width, font size and radius equal those of the active sheet, so toggling changes
// colours without moving the layout. Keep the two in step.
const QString STYLE_TOGGLE_INACTIVE = QStringLiteral(
    "QPushButton { background: #2a2a2a; color: #d0d0d0; border: 1px solid #383838; padding: 5px 10px; "
    "text-align: left; font-size: 10px; border-radius: 4px; }\n");

// --- status area and window parts -----------------------------------------------------------------------

const QString STYLE_PROGRESS_BAR = QStringLiteral(
    "QProgressBar { background-color: #2a2a2a; border: 1px solid #404040; border-radius: 4px; }\n"
    "QProgressBar::chunk { background-color: #2d6fab; border-radius: 2px; }\n");
const QString STYLE_CANCEL_BTN_SMALL = QStringLiteral(
    "QPushButton { background: #5a1a1a; color: #e0e0e0; border: none; padding: 0 8px; border-radius: 4px; "
    "font-size: 11px; font-weight: 500; }\n"
    "QPushButton:hover { background: #8a2020; }\n");
// The minimum width keeps the label from shrinking when its text gets shorter, which would shift
// its neighbours.
const QString STYLE_STATUS_LABEL =
    QStringLiteral("color: #4d8fcc; font-size: 12px; font-weight: bold; min-width: 150px;");
const QString STYLE_COUNT_LABEL = QStringLiteral("font-size: 11px; color: #999999; min-width: 95px;");
const QString STYLE_ZOOM_LABEL = QStringLiteral("font-size: 11px; color: #999999;");
// The left border is removed after the shorthand has set all four sides; in the other order the
// shorthand would bring it back. Only the right corners are rounded, so the button looks attached
// to what lies on its left. Hovering adds an accent line on that open side.
const QString STYLE_SIDEBAR_TOGGLE = QStringLiteral(
    "QPushButton { background: #252525; color: #999999; border: 1px solid #383838; border-left: none; "
    "border-top-right-radius: 4px; border-bottom-right-radius: 4px; font-size: 12px; }\n"
    "QPushButton:hover { background: #333333; color: white; border-left: 1px solid #4d8fcc; }\n");

// --- cards ----------------------------------------------------------------------------------------------

const QString STYLE_CARD_DEFAULT = QStringLiteral("background: #252525; border: 2px solid #404040; border-radius: 5px;");
// The four card frame sheets share a 2px border and a 5px radius, so a card changes state by
// colour alone and its contents stay in place. A different border width in one of them would make
// the card jump.
const QString STYLE_CARD_SELECTED =
    QStringLiteral("background: #172d4e; border: 2px solid #2d6fab; border-radius: 5px;");
const QString STYLE_CARD_DRAGOVER =
    QStringLiteral("background: #1e3d6e; border: 2px solid #4d8fcc; border-radius: 5px;");
// Keeps the default background and changes only the border, to the same orange as
// STYLE_RELOAD_BTN.
const QString STYLE_CARD_CHANGED = QStringLiteral("background: #252525; border: 2px solid #e8872a; border-radius: 5px;");
const QString STYLE_COLOR_BAR_EMPTY = QStringLiteral("background-color: #404040; border: none;");
const QString STYLE_CARD_LABEL_TRANSPARENT = QStringLiteral("background: transparent; color: white;");
const QString STYLE_CHAR_COUNTER_OK = QStringLiteral("background: transparent; color: white; font-size: 9px;");
// Differs from the OK sheet in text colour only, so the counter does not move when it switches.
const QString STYLE_CHAR_COUNTER_WARN = QStringLiteral("background: transparent; color: #e74c3c; font-size: 9px;");
// The scroll bar is a child of the editor, so rules in the editor's own sheet reach it. Its 4px
// radius is half the 8px width, which gives the handle round ends.
const QString STYLE_NOTE_EDITOR = QStringLiteral(
    "QTextEdit { background: #2a2a2a; color: #eee; border: 1px solid #404040; border-radius: 4px; "
    "font-size: 12px; padding: 4px; }\n"
    "QScrollBar:vertical { background: #2a2a2a; width: 8px; margin: 0px; }\n"
    "QScrollBar::handle:vertical { background: #444; min-height: 20px; border-radius: 4px; }\n"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n");
// A radius of 11px turns a 22px square button into a circle. The sheet sets no size, so the widget
// has to supply it.
const QString STYLE_RELOAD_BTN = QStringLiteral(
    "QPushButton { background: #e8872a; color: #fff; border: none; border-radius: 11px; font-size: 13px; "
    "font-weight: bold; padding: 0; }\n"
    "QPushButton:hover { background: #ff9f35; }\n");

// --- stash ----------------------------------------------------------------------------------------------

const QString STYLE_STASH_CONTAINER = QStringLiteral("background: #181818;");
const QString STYLE_STASH_HEADER_INACTIVE =
    QStringLiteral("QFrame { background: #1a1a1a; border-top: 1px solid #383838; }\n");
// Only the background differs from the inactive sheet; the shared top border keeps the header the
// same height in both states.
const QString STYLE_STASH_HEADER_ACTIVE =
    QStringLiteral("QFrame { background: #252525; border-top: 1px solid #383838; }\n");
const QString STYLE_STASH_EMPTY_HINT = QStringLiteral("color: #999999; font-size: 10px;");
// The horizontal counterpart of style_scrollbar, which has vertical rules only. The roles of the
// sides swap: thickness is the height, and the arrow buttons are removed by zero width.
const QString STYLE_STASH_SCROLL = QStringLiteral(
    "QScrollArea { border: none; background: #141414; }\n"
    "QScrollBar:horizontal { background: #141414; height: 6px; }\n"
    "QScrollBar::handle:horizontal { background: #333333; border-radius: 3px; }\n"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }\n");

// --- colour sidebar -------------------------------------------------------------------------------------

const QString STYLE_SIDEBAR_ICON = QStringLiteral(
    "QPushButton { background: #2a2a2a; color: #e0e0e0; border: 1px solid #404040; border-radius: 3px; "
    "padding: 0px; font-size: 11px; min-height: 20px; }\n"
    "QPushButton:hover { background: #333333; border-color: #2d6fab; }\n");
const QString STYLE_SIDEBAR_CLEAR = QStringLiteral(
    "QPushButton { background: #2a2a2a; color: #e74c3c; border: 1px solid #404040; border-radius: 4px; "
    "padding: 0px; font-size: 18px; font-weight: bold; min-height: 32px; }\n"
    "QPushButton:hover { background: #3a2a2a; border-color: #e74c3c; }\n");

// --- lightbox buttons -----------------------------------------------------------------------------------

namespace {

// Fills the resting and hover colours of one shared template, while the disabled look is fixed.
// Colours may be translucent: Qt reads the fourth rgba number on a scale up to 255, so 200 is
// about 78 percent opaque.
QString lightbox_button(const QString &bg, const QString &border, const QString &hover_bg,
                        const QString &hover_border)
{
    return QStringLiteral("QPushButton { background: %1; color: #ffffff; border: 1px solid %2; border-radius: 4px; "
                          "font-size: 13px; font-weight: 500; padding: 4px 14px; }\n"
                          "QPushButton:hover { background: %3; border-color: %4; }\n"
                          "QPushButton:disabled { background: rgba(50,50,50,160); color: rgba(120,120,120,200); "
                          "border-color: rgba(80,80,80,120); }\n")
        .arg(bg, border, hover_bg, hover_border);
}

} // namespace

// On hover the background alpha rises from 200 to 230 and the border alpha from 180 to 220, so the
// button becomes more solid as well as lighter. STYLE_LB_STASH uses the same alpha steps.
const QString STYLE_LB_REMOVE =
    lightbox_button(QStringLiteral("rgba(160,40,40,200)"), QStringLiteral("rgba(220,80,80,180)"),
                    QStringLiteral("rgba(220,60,60,230)"), QStringLiteral("rgba(255,120,120,220)"));
const QString STYLE_LB_STASH =
    lightbox_button(QStringLiteral("rgba(30,80,160,200)"), QStringLiteral("rgba(60,120,210,180)"),
                    QStringLiteral("rgba(50,110,200,230)"), QStringLiteral("rgba(100,160,255,220)"));

// --- export dialogs -------------------------------------------------------------------------------------

const QString STYLE_DIALOG_BASE = QStringLiteral("background: #252525; color: #d0d0d0; border-radius: 4px;");
// The header is a separate child widget of the table, so it needs its own rule. The grid lines
// take their colour from gridline-color, not from the item borders.
const QString STYLE_TABLE = QStringLiteral(
    "QTableWidget { background: #252525; border: 1px solid #383838; gridline-color: #2e2e2e; }\n"
    "QHeaderView::section { background: #2a2a2a; color: #ccc; border: none; padding: 4px; }\n"
    "QTableWidget::item { padding: 3px 6px; }\n");
const QString STYLE_COLLISION_WARN = QStringLiteral(
    "background: #3a1010; color: #ff7070; border: 1px solid #7a2020; border-radius: 4px; padding: 4px 8px; "
    "font-size: 10px;");
const QString STYLE_DIALOG_INFO_LABEL = QStringLiteral("color: #999999; font-size: 12px; margin-bottom: 2px;");
const QString STYLE_DIALOG_FOLDER_LBL = QStringLiteral("color: #999999; font-size: 12px;");
// Without a selector these declarations also cascade to child widgets, so the sheet suits the edit
// field itself rather than its container.
const QString STYLE_CONTACT_PREFIX_EDIT = QStringLiteral(
    "background: #252525; color: #d0d0d0; border: 1px solid #404040; border-radius: 4px; padding: 4px; "
    "min-height: 26px;");

// --- about dialog ---------------------------------------------------------------------------------------

const QString STYLE_ABOUT_TITLE = QStringLiteral("color: #4d8fcc;");
const QString STYLE_ABOUT_COPYRIGHT = QStringLiteral("color: #999999;");
const QString STYLE_ABOUT_SECTION_HDR = QStringLiteral(
    "color: #4d8fcc; font-weight: bold; font-size: 12px; margin-top: 10px; margin-bottom: 2px;");
// The fixed minimum of 160px lets shorter keys take the same width, so the descriptions beside
// them start in line. A longer key can still widen its label.
const QString STYLE_ABOUT_KEY_LBL =
    QStringLiteral("color: #e0e0e0; font-family: monospace; font-size: 10px; min-width: 160px;");
const QString STYLE_ABOUT_DESC_LBL = QStringLiteral("color: #999999; font-size: 10px;");
const QString STYLE_ABOUT_GRID_WIDGET = QStringLiteral("background: #252525; border-radius: 6px;");

} // namespace ui_styles
