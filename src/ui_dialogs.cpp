#include "ui_dialogs.h"

#include "tolvane.h"

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Tolvane"));
}

Lightbox::Lightbox(Tolvane &mw, int) : QWidget(&mw, Qt::Window | Qt::FramelessWindowHint), main_window(mw) {}
