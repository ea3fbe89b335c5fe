#include "ui_sidebar.h"

ColorSidebar::ColorSidebar(Tolvane &mw, const QString &, QWidget *parent) : QWidget(parent), main_window(mw) {}
