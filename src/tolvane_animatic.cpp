// The main window's animatic part: image durations and the running time.
#include "tolvane.h"

#include "ui_durations.h"

void Tolvane::_show_durations_dialog(const QStringList &paths)
{
    const QStringList targets = paths.isEmpty() ? _selected_card_paths() : paths;
    DurationsDialog dialog(*this, targets);
    dialog.exec();
}
