#pragma once

#include <QFrame>
#include <QString>

class Tolvane;

// One image of the sequence in the grid: thumbnail, colour bar, number, file name and note editor.
class ThumbnailCard : public QFrame
{
    Q_OBJECT
public:
    ThumbnailCard(const QString &path, int index, int size, Tolvane &main_window, QWidget *parent = nullptr);

    QString path;
    int index = 0;
    bool _selected = false;
    bool _drag_over = false;
    bool _drop_indicator = false;
    Tolvane &main_window;

    void set_label_visibility(bool show_index, bool show_filename, bool show_notes);
    void set_note_text(const QString &text);

signals:
    void note_changed(const QString &path, const QString &text);
};
