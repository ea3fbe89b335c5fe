#include "ui_stash.h"

StashZone::StashZone(Tolvane &mw, bool initial_expanded, QWidget *parent)
    : QWidget(parent), main_window(mw), _expanded(initial_expanded)
{
    setFixedHeight(_expanded ? 152 : 28);
}

void StashZone::toggle()
{
    _expanded = !_expanded;
    setFixedHeight(_expanded ? 152 : 28);
}
