#pragma once

// The window's side of shots, scenes and panel text: the keys (G, Shift+G, Ctrl+G, Ctrl+Shift+G, E), the
// sequence menu's production entries and their dialogs, the shot and scene markers on the grid, the
// panel text editor beside the grid, the cards' text tool tips and the grouping of imports by file name.
// Every change is one ProductionCommand on the undo stack.

#include <QFrame>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "production.h"
#include "summary_file.h"

class QEvent;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;
class QTimer;
class QVBoxLayout;
class ThumbnailCard;
class Tolvane;

// The sequence's production as the window holds it now.
Production window_production(const Tolvane &w);
// The sequence-file object of the panel at `path`.
QJsonObject panel_item(const Tolvane &w, const QString &path);
// One undoable change: new objects for the panels in `items` and, when given, a new production.
void push_production(Tolvane &w, const QString &text, const QHash<QString, QJsonObject> &items,
                     const Production *production = nullptr, const QString &merge_key = QString());
// After any change of the production or of the grid's order: markers and editor follow (soon, once).
void production_changed(Tolvane &w);

// The operations of the keys and menu entries; false (with a warning in the status line) when the
// selection does not allow it.
bool make_shot(Tolvane &w);
bool dissolve_shots(Tolvane &w);
bool make_scene(Tolvane &w);
bool dissolve_scenes(Tolvane &w);
void renumber_all(Tolvane &w);
void select_shot(Tolvane &w, const QString &shot_id);
// Types `text` into field `field` of the panel at `path`; `edit` numbers the editing it belongs to.
void set_panel_field_text(Tolvane &w, const QString &path, const QString &field, const QString &text, int edit);
// Gives the newly imported grid images at `paths` the scenes, shots and panel text a summary file records
// for their names (neighbours of one name make one scene or shot), as one step; returns how many shots.
int group_imported_by_summary(Tolvane &w, const SummaryData &summary, const QStringList &paths);
// Groups the newly imported grid images at `paths` into scenes and shots by the sequence's import pattern.
// Returns how many shots it made (0 when no name matched).
int group_imported_by_name(Tolvane &w, const QStringList &paths);

// G, Shift+G, Ctrl+G, Ctrl+Shift+G and E when they reach the window; true when consumed.
bool production_key(Tolvane &w, int key, bool ctrl, bool shift);
// The sequence menu's production entries, after a separator at its end.
void add_production_menu_entries(Tolvane &w, QMenu *menu);
// A card's tool tip gains its panel text and its shot; true when the event was handled.
bool production_tool_tip_event(Tolvane &w, QObject *watched, QEvent *event);
void toggle_panel_editor(Tolvane &w);

// The panel text editor beside the grid: one box per visible field of the current panel (the last
// clicked selected card, else the first selected one); Tab and Shift+Tab go from box to box.
class PanelTextEditor : public QFrame
{
    Q_OBJECT
public:
    explicit PanelTextEditor(Tolvane &w, QWidget *parent = nullptr);
    static PanelTextEditor *of(const Tolvane &w);
    // Shows the current panel's text (after a selection change, an undo, a change of the fields).
    void reload();
    QString current_path() const { return _path; }
    QTextEdit *field_box(const QString &name) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _rebuild_fields();
    Tolvane &_window;
    QString _path;
    QStringList _field_names;
    QLabel *_title = nullptr;
    QVBoxLayout *_fields_layout = nullptr;
    QList<QTextEdit *> _boxes;
    QTimer *_follow = nullptr;
    int _edit = 0;
};

// The shot and scene markers over the grid: a name tab on the first card of each shot and scene and a
// bar in the gap before it. They are children of the canvas, outside its layout: the cards and the
// flow's sizes stay as they are. Clicking a shot's tab selects its images.
class ShotMarkers : public QObject
{
    Q_OBJECT
public:
    explicit ShotMarkers(Tolvane &w);
    static ShotMarkers *of(const Tolvane &w);
    void schedule();
    void refresh();
    // The shot and scene names shown, in grid order (tests).
    QStringList shown_names() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Marker
    {
        QPointer<ThumbnailCard> card;
        QPointer<QWidget> scene_tab;
        QPointer<QWidget> shot_tab;
    };
    void _place(const Marker &marker);
    Tolvane &_window;
    QTimer *_timer = nullptr;
    QList<Marker> _markers;
    QHash<QObject *, int> _by_card;   // a marked card → its marker
    // The tabs' own layer over the canvas, outside the canvas's layout (showing a child of a laid-out
    // widget lays it out again), masked to the tabs so that clicks elsewhere reach the cards.
    QPointer<QWidget> _layer;
    QTimer *_mask_timer = nullptr;
    void _update_mask();
};
