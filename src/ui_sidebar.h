#pragma once

#include <QWidget>

class Tolvane;

// The colour tag palette on the left of the window.
class ColorSidebar : public QWidget
{
    Q_OBJECT
public:
    ColorSidebar(Tolvane &main_window, const QString &initial_custom_color, QWidget *parent = nullptr);
    Tolvane &main_window;
};
