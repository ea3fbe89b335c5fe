#pragma once

// Shot and scene names made from a naming template such as "SC{scene:03}_SH{shot:04,step=10}":
// literal text with a {shot} token and at most one {scene} token. A token may give a width (the number
// is zero-filled to it) and a step (the distance between neighbouring numbers when shots are numbered
// in order). Pure functions.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

inline const QString DEFAULT_SHOT_TEMPLATE = QStringLiteral("SC{scene:03}_SH{shot:04,step=10}");

struct NamingPart
{
    enum Kind { Literal, Scene, Shot };
    Kind kind = Literal;
    QString text;   // the literal text
    int width = 0;  // at least this many digits, zero-filled
    int step = 1;   // numbering step
};

struct NamingTemplate
{
    QList<NamingPart> parts;
    QString error;   // the dialog's warning ("⚠  …"); empty when the template can be applied

    bool ok() const { return error.isEmpty(); }
    bool has_scene() const;
    int shot_step() const;
    int scene_step() const;
};

// Parses a template; a malformed one (unknown token, bad width or step, unbalanced braces, no {shot},
// a token twice, text that cannot be part of a file name) comes back with its error set.
NamingTemplate parse_naming_template(const QString &text);

// The shot name for scene number `scene` and shot number `shot`, with `suffix` (letters) after the shot number.
QString shot_name(const NamingTemplate &naming, int scene, int shot, const QString &suffix = QString());
// The scene name: the template up to and including its {scene} token ("SC001"); "Scene N" without one.
QString scene_name(const NamingTemplate &naming, int scene);

// The numbers of a name the template made; ok is false for a name it cannot have made.
struct ParsedShotName
{
    bool ok = false;
    int scene = 0;
    int shot = 0;
    QString suffix;
};
ParsedShotName parse_shot_name(const NamingTemplate &naming, const QString &name);

// The name of a shot placed between shots named `previous` and `next` (either empty at an end of the
// run) in scene number `scene`, renaming nothing: a free number between the neighbours' numbers
// ("SH0015" between "SH0010" and "SH0020"), or with `suffix_mode` (or when no number is free) the
// previous shot's number with the next free letter ("SH0010A", then "SH0010B"). Never one of `taken`.
QString shot_name_between(const NamingTemplate &naming, const QString &previous, const QString &next, int scene,
                          bool suffix_mode, const QSet<QString> &taken = {});

// Names for shots in order, given each shot's scene number: shot numbers go step, 2×step, … and start
// again at each change of scene.
QStringList renumbered_shot_names(const NamingTemplate &naming, const QList<int> &scene_numbers);

// The letters after `suffix`: "" → "A", "A" → "B", "Z" → "ZA".
QString next_suffix(const QString &suffix);
