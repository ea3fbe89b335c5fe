#include "export_manager.h"

#include "tolvane.h"

Tolvane &ExportManager::self()
{
    return static_cast<Tolvane &>(*this);
}
