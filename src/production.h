#pragma once

// The production's language for a sequence: panel text (Dialogue, Action and the fields the user adds),
// shots and scenes, the names of the colour tags and the import-by-name pattern. Pure functions.
//
// Per panel it lives in the panel record's sequence-file object (the item's fields), so it travels with
// the panel through moves, the stash, relinks, the session and undo:
//   "text":  {"Dialogue": "…", "Action": "…"}   only non-empty texts
//   "shot":  "<shot id>"                         the shot the panel belongs to
//   "scene": "<scene id>"                        the scene the panel belongs to
// and per sequence at the file's top level:
//   "panel_fields": [{"name": "Dialogue"}, {"name": "Action", "hidden": true}, …]   the fields in order
//   "shots":  {"<id>": "SC001_SH0010", …}
//   "scenes": {"<id>": {"name": "SC001", "folded": true}, …}
//   "shot_naming": {"template": "SC{scene:03}_SH{shot:04,step=10}", "suffix": true}
//   "color_names": {"#ff9100": "approved", …}
//   "import_pattern": "sc{scene}_sh{shot}"
// A shot is a run of consecutive grid panels with the same shot id; a scene a run with the same scene id.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "board_panel.h"
#include "shot_naming.h"

inline const QString PANEL_TEXT_KEY = QStringLiteral("text");
inline const QString PANEL_SHOT_KEY = QStringLiteral("shot");
inline const QString PANEL_SCENE_KEY = QStringLiteral("scene");
inline const QString DEFAULT_IMPORT_PATTERN = QStringLiteral("sc{scene}_sh{shot}");
constexpr int PANEL_TEXT_MAX_CHARS = 20000;

struct PanelTextField
{
    QString name;
    bool hidden = false;
    bool operator==(const PanelTextField &o) const { return name == o.name && hidden == o.hidden; }
};

struct SceneInfo
{
    QString name;
    bool folded = false;
    bool operator==(const SceneInfo &o) const { return name == o.name && folded == o.folded; }
};

struct Production
{
    QList<PanelTextField> fields{{QStringLiteral("Dialogue"), false}, {QStringLiteral("Action"), false}};
    QHash<QString, QString> shot_names;   // shot id → name
    QHash<QString, SceneInfo> scenes;     // scene id → name, folded
    QString shot_template = DEFAULT_SHOT_TEMPLATE;
    bool suffix_mode = false;
    QHash<QString, QString> color_names;  // "#rrggbb" (lower case) → name
    QString import_pattern = DEFAULT_IMPORT_PATTERN;

    QStringList visible_fields() const;
    QString color_name(const QString &color) const { return color_names.value(color.toLower()); }
    // An id no shot or scene has.
    QString new_id(const QString &prefix) const;
};

// The sequence's production from its top-level fields; malformed entries are left out (and stay in the
// file's fields untouched until the production is stored).
Production production_from(const QJsonObject &top);
// Writes the production's fields into `top`, leaving out what has its default value.
void store_production(const Production &production, QJsonObject *top);

// Per panel, in its sequence-file object.
QMap<QString, QString> panel_text(const QJsonObject &item);
void set_panel_text(QJsonObject *item, const QMap<QString, QString> &text);
QString panel_shot(const QJsonObject &item);
QString panel_scene(const QJsonObject &item);
void set_panel_shot(QJsonObject *item, const QString &id);
void set_panel_scene(QJsonObject *item, const QString &id);
// Renames field `from` to `to` in one panel's text (a text already under `to` is kept).
void rename_panel_text_field(QJsonObject *item, const QString &from, const QString &to);

// Runs of consecutive equal non-empty ids: (id, first index, count).
struct GroupRun
{
    QString id;
    int first = 0;
    int count = 0;
};
QList<GroupRun> group_runs(const QStringList &ids);

// The tool tip lines for a panel's text, visible fields with text only ("Dialogue: …").
QString panel_text_tip(const Production &production, const QJsonObject &item);

// Each grid panel's place within its shot, from 1 (0 when in no shot), in one pass over the grid's
// sequence-file objects.
QList<int> panels_in_shot(const QList<QJsonObject> &grid_items);

// Fills a hand-off panel's scene, shot, panel_in_shot, color_name and fields. `grid_items` are the grid
// panels' sequence-file objects in order, `index` the panel's place among them and `color` its tag;
// `in_shot`, when given, is panels_in_shot(grid_items) (for many panels of one grid).
void fill_board_panel_text(BoardPanel &panel, const Production &production, const QList<QJsonObject> &grid_items,
                           int index, const QString &color, const QList<int> *in_shot = nullptr);

// Import by name: the pattern is looked for in a file's base name, letter case aside; {scene} and {shot}
// stand for digits (a shot may end in capital letters, "030A"), "*" for any text.
struct ImportPattern
{
    QString error;   // "⚠  …" when malformed
    bool ok() const { return error.isEmpty(); }
    QString regex;
};
ImportPattern parse_import_pattern(const QString &pattern);
// The scene and shot numbers a file name gives, or false when it does not match.
struct NameGroup
{
    bool matched = false;
    QString scene;   // digits as in the name; empty without a {scene} token
    QString shot;    // digits (and letters) as in the name
};
NameGroup group_from_file_name(const ImportPattern &pattern, const QString &file_name);
