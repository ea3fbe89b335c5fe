#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;
class Tolvane;

// One colour of the sidebar's palette: the tag stored on cards (letter case as listed) and its name.
struct PaletteColor
{
    QString tag;
    QString name;
};

// The ten palette colours, top to bottom. Tags compare as exact strings, so the palette's "#FFFFFF" and a
// custom "#ffffff" are different tags.
const QList<PaletteColor> &color_palette();

// The narrow bar left of the workspace that carries the colour tags: the palette, one custom colour with
// its picker, and a button that clears tags. It holds no colour state of the cards: a left click applies a
// colour to the selection, a context-menu request (right click) selects by colour, both through the main
// window's operations.
class ColorSidebar : public QWidget
{
    Q_OBJECT
public:
    ColorSidebar(Tolvane &main_window, const QString &initial_color = QStringLiteral("#ffffff"),
                 QWidget *parent = nullptr);

    Tolvane &main_window;
    QString _current_custom_color;
    QPushButton *custom_color_btn = nullptr;
    QPushButton *open_picker_btn = nullptr;
    QPushButton *clear_btn = nullptr;

    void _update_custom_color_btn_style();
    void _open_color_dialog();

private:
    void _setup_ui();
    // The custom colour as a tag, "#ffffff" while none is set.
    QString _custom_tag() const;
};
