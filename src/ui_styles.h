#pragma once

#include <QString>

// The dark theme: palette, sizes and fonts, builders that turn parameters into style-sheet text, and the
// named sheets every widget sets on itself. Holds no state and creates no widgets.
namespace ui_styles {

// --- palette ----------------------------------------------------------------------------------------
inline const QString BG_DARK = QStringLiteral("#181818");
inline const QString BG_SURFACE = QStringLiteral("#252525");
inline const QString BG_INPUT = QStringLiteral("#2a2a2a");
inline const QString BG_HOVER = QStringLiteral("#333333");
inline const QString BG_ACTIVE = QStringLiteral("#172d4e");
inline const QString BG_DISABLED = QStringLiteral("#1e1e1e");

inline const QString TEXT_PRIMARY = QStringLiteral("#d0d0d0");
inline const QString TEXT_SECONDARY = QStringLiteral("#999999");
inline const QString TEXT_DISABLED = QStringLiteral("#555555");
inline const QString TEXT_ACCENT = QStringLiteral("#4d8fcc");
inline const QString TEXT_SUCCESS = QStringLiteral("#4caf50");
inline const QString TEXT_WARNING = QStringLiteral("#e8872a");
inline const QString TEXT_DANGER = QStringLiteral("#e74c3c");

inline const QString BORDER_DEFAULT = QStringLiteral("#383838");
inline const QString BORDER_INPUT = QStringLiteral("#404040");
inline const QString BORDER_FOCUS = QStringLiteral("#2d6fab");

inline const QString ACCENT_PRIMARY = QStringLiteral("#2d6fab");
inline const QString ACCENT_SUCCESS = QStringLiteral("#1a6b3a");
inline const QString ACCENT_WARNING = QStringLiteral("#e8872a");
inline const QString ACCENT_DANGER = QStringLiteral("#8a2020");

// --- sizes (pixels) and fonts -----------------------------------------------------------------------
constexpr int SPACING_UNIT = 4;
constexpr int BORDER_RADIUS = 4;
constexpr int BUTTON_MIN_HEIGHT = 28;
inline const QString BUTTON_PADDING = QStringLiteral("4px 18px");
inline const QString INPUT_PADDING = QStringLiteral("2px 8px");
constexpr int LABEL_MARGIN = 2;
inline const QString FONT_FAMILY = QStringLiteral("Arial");
constexpr int FONT_SIZE_SMALL = 10;
constexpr int FONT_SIZE_NORMAL = 12;
constexpr int FONT_SIZE_LARGE = 14;
constexpr int FONT_SIZE_HEADER = 17;

// --- builders ---------------------------------------------------------------------------------------
// A push button. is_primary wins over is_danger; either flag replaces all four colours, hover included.
QString style_button(const QString &default_bg = BG_INPUT, const QString &hover_bg = BG_HOVER,
                     const QString &text_color = TEXT_PRIMARY, const QString &border_color = BORDER_INPUT,
                     int min_height = BUTTON_MIN_HEIGHT, const QString &padding = BUTTON_PADDING,
                     int font_size = FONT_SIZE_NORMAL, const QString &font_weight = QStringLiteral("normal"),
                     bool is_primary = false, bool is_danger = false);
// Line edits, spin boxes and combo boxes, with their placeholder colour.
QString style_input(const QString &bg = BG_INPUT, const QString &border = BORDER_INPUT,
                    const QString &text = TEXT_PRIMARY, const QString &placeholder = QStringLiteral("#888888"),
                    int radius = BORDER_RADIUS, const QString &padding = INPUT_PADDING,
                    int min_height = BUTTON_MIN_HEIGHT);
QString style_label(const QString &text_color = TEXT_PRIMARY, const QString &bg = QStringLiteral("transparent"),
                    int font_size = FONT_SIZE_NORMAL, const QString &font_weight = QStringLiteral("normal"),
                    int margin = LABEL_MARGIN);
// A horizontal rule drawn as a filled QFrame, with vertical margins only.
QString style_separator(const QString &color = BORDER_DEFAULT, int height = 1, int margin = 4);
// Vertical scroll bars without arrow buttons.
QString style_scrollbar(const QString &bg = BG_DARK, const QString &handle = QStringLiteral("#333333"),
                        int width = 7);
// Toolbar buttons: a wide text shape, or a square icon shape (icon true).
QString style_toolbar_btn(const QString &bg, const QString &hover, bool icon = false);
// The theme's shorthand for style_toolbar_btn; returns the same text.
QString _TB(const QString &bg, const QString &hover, bool icon = false);
// The note button of a grid card.
QString style_note_toggle_btn(int font_size);
// Index, counter and file-name labels of a grid card; selector-less, so it cascades to children.
QString style_card_label(int font_size);
// Flat text buttons of the stash header.
QString style_stash_action_btn(const QString &hover_color = TEXT_ACCENT);

// --- named sheets -----------------------------------------------------------------------------------
// Application and menus.
extern const QString STYLE_APP;
extern const QString MENU_STYLE;

// Built with the builders.
extern const QString STYLE_BUTTON_DEFAULT;
extern const QString STYLE_BUTTON_PRIMARY;
extern const QString STYLE_BUTTON_DANGER;
extern const QString STYLE_BUTTON_SECONDARY;
extern const QString STYLE_INPUT;
extern const QString STYLE_INPUT_LIGHT;
extern const QString STYLE_LABEL_PRIMARY;
extern const QString STYLE_LABEL_SECONDARY;
extern const QString STYLE_LABEL_ACCENT;
extern const QString STYLE_SEPARATOR;
extern const QString STYLE_SCROLLBAR;
extern const QString STYLE_SCROLLBAR_STASH;

// Toolbar presets.
extern const QString STYLE_TB_ADD;
extern const QString STYLE_TB_REMOVE;
extern const QString STYLE_TB_EXPORT;
extern const QString STYLE_TB_SORT;
extern const QString STYLE_TB_NAV;
extern const QString STYLE_TB_UTIL;

// Toggle buttons of menus and dialogs.
extern const QString STYLE_TOGGLE_ACTIVE;
extern const QString STYLE_TOGGLE_INACTIVE;

// Status area and window parts.
extern const QString STYLE_PROGRESS_BAR;
extern const QString STYLE_CANCEL_BTN_SMALL;
extern const QString STYLE_STATUS_LABEL;
extern const QString STYLE_COUNT_LABEL;
extern const QString STYLE_ZOOM_LABEL;
extern const QString STYLE_SIDEBAR_TOGGLE;

// Cards: the frame sheets are selector-less and set on the card frame itself.
extern const QString STYLE_CARD_DEFAULT;
extern const QString STYLE_CARD_SELECTED;
extern const QString STYLE_CARD_DRAGOVER;
extern const QString STYLE_CARD_CHANGED;
extern const QString STYLE_COLOR_BAR_EMPTY;
extern const QString STYLE_CARD_LABEL_TRANSPARENT;
extern const QString STYLE_CHAR_COUNTER_OK;
extern const QString STYLE_CHAR_COUNTER_WARN;
extern const QString STYLE_NOTE_EDITOR;
extern const QString STYLE_RELOAD_BTN;

// Stash.
extern const QString STYLE_STASH_CONTAINER;
extern const QString STYLE_STASH_HEADER_INACTIVE;
extern const QString STYLE_STASH_HEADER_ACTIVE;
extern const QString STYLE_STASH_EMPTY_HINT;
extern const QString STYLE_STASH_SCROLL;

// Colour sidebar.
extern const QString STYLE_SIDEBAR_ICON;
extern const QString STYLE_SIDEBAR_CLEAR;

// Lightbox buttons.
extern const QString STYLE_LB_REMOVE;
extern const QString STYLE_LB_STASH;

// Export dialogs.
extern const QString STYLE_DIALOG_BASE;
extern const QString STYLE_TABLE;
extern const QString STYLE_COLLISION_WARN;
extern const QString STYLE_DIALOG_INFO_LABEL;
extern const QString STYLE_DIALOG_FOLDER_LBL;
extern const QString STYLE_CONTACT_PREFIX_EDIT;

// About dialog.
extern const QString STYLE_ABOUT_TITLE;
extern const QString STYLE_ABOUT_COPYRIGHT;
extern const QString STYLE_ABOUT_SECTION_HDR;
extern const QString STYLE_ABOUT_KEY_LBL;
extern const QString STYLE_ABOUT_DESC_LBL;
extern const QString STYLE_ABOUT_GRID_WIDGET;

// The picture area of a card whose file is missing (moved or deleted since the sequence was saved).
inline const QString STYLE_CARD_MISSING = QStringLiteral(
    "QLabel{color:#ff8a80;background:#2a1616;border:1px dashed #ff8a80;border-radius:4px;font-size:11px;}");

} // namespace ui_styles
