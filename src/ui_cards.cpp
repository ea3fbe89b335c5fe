#include "ui_cards.h"

ThumbnailCard::ThumbnailCard(const QString &p, int i, int size, Tolvane &mw, QWidget *parent)
    : QFrame(parent), path(p), index(i), main_window(mw)
{
    setFixedSize(size + 16, size + 130);
}

void ThumbnailCard::set_label_visibility(bool, bool, bool) {}
void ThumbnailCard::set_note_text(const QString &) {}
