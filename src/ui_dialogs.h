#pragma once

#include <QDialog>
#include <QWidget>

class Tolvane;

// About box: description, shortcut list, licence. Destroyed when closed.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
};

// Full-window viewer of one image at a time.
class Lightbox : public QWidget
{
    Q_OBJECT
public:
    Lightbox(Tolvane &main_window, int start_index);
    Tolvane &main_window;
};
