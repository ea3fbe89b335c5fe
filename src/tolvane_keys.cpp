// Keyboard and pointer handling of the main window.
#include "tolvane.h"

bool Tolvane::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}
