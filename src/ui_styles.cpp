#include "ui_styles.h"

namespace ui_styles {

const QString MENU_STYLE = QStringLiteral("");
const QString STYLE_APP = QStringLiteral("QWidget { background-color: #181818; color: #d0d0d0; }");

} // namespace ui_styles
