#pragma once

#include <QString>

// The dark theme: palette, sizes, sheet builders and the named sheets. Holds no state.
namespace ui_styles {

extern const QString MENU_STYLE;
extern const QString STYLE_APP;

} // namespace ui_styles
