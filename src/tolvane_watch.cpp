// Watching image files on disk and reloading their cards.
#include "tolvane.h"

void Tolvane::_on_file_changed(const QString &) {}
