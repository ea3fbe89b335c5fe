/*
 * Converts production settings between their JSON form and Production, and reads and edits the
 * text, shot id and scene id kept in each panel's JSON item. production_from and store_production
 * are a pair: loading falls back to a default for a setting it cannot use, and saving leaves out
 * settings that are at their default or empty. Panels carry ids only, so fill_board_panel_text
 * looks the shot and scene names up in Production. For imports, parse_import_pattern turns a
 * user's pattern into a regular expression, which group_from_file_name then applies to file names.
 */
#include "production.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

// Loading and saving share these keys, so changing one makes settings already saved under it
// unreadable.
const QString KEY_FIELDS = QStringLiteral("panel_fields");
const QString KEY_SHOTS = QStringLiteral("shots");
const QString KEY_SCENES = QStringLiteral("scenes");
const QString KEY_NAMING = QStringLiteral("shot_naming");
const QString KEY_COLOR_NAMES = QStringLiteral("color_names");
const QString KEY_IMPORT_PATTERN = QStringLiteral("import_pattern");

// Exactly six digits are needed after the #, so short forms such as #abc fail.
bool is_hex_color(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

QStringList Production::visible_fields() const
{
    QStringList names;
    for (const PanelTextField &field : fields)
        if (!field.hidden)
            names.append(field.name);
    return names;
}

// Counting starts just above the number of shots and scenes, so the first try is usually free.
// With shots s1 and s3 and no scenes, n starts at 3, s3 is taken and s4 is returned. Both maps are
// checked, so a shot and a scene do not get the same id. The id is not reserved: a second call
// before it is inserted returns it again.
QString Production::new_id(const QString &prefix) const
{
    for (int n = int(shot_names.size() + scenes.size()) + 1;; ++n) {
        const QString id = prefix + QString::number(n);
        if (!shot_names.contains(id) && !scenes.contains(id))
            return id;
    }
}

Production production_from(const QJsonObject &top)
{
    Production p;
    const QJsonValue fields = top.value(KEY_FIELDS);
    // A missing or malformed value keeps the default fields, while an empty array means a
    // production with no fields.
    if (fields.isArray()) {
        QList<PanelTextField> list;
        for (const QJsonValue &value : fields.toArray()) {
            const QString name = value.toObject().value(QStringLiteral("name")).toString().trimmed();
            bool seen = false;
            // Panel text is stored by field name, so names must be unique. They are compared after
            // trimming, and the first of two equal ones wins along with its hidden flag.
            for (const PanelTextField &f : list)
                seen = seen || f.name == name;
            if (name.isEmpty() || seen)
                continue;
            list.append({name, value.toObject().value(QStringLiteral("hidden")).toBool()});
        }
        p.fields = list;
    }
    const QJsonObject shots = top.value(KEY_SHOTS).toObject();
    for (auto it = shots.begin(); it != shots.end(); ++it)
        if (it.value().isString())
            p.shot_names.insert(it.key(), it.value().toString());
    const QJsonObject scenes = top.value(KEY_SCENES).toObject();
    for (auto it = scenes.begin(); it != scenes.end(); ++it) {
        // A value that is not an object gives an empty one, so the scene id survives with an empty
        // name, unfolded.
        const QJsonObject scene = it.value().toObject();
        p.scenes.insert(it.key(), {scene.value(QStringLiteral("name")).toString(),
                                   scene.value(QStringLiteral("folded")).toBool()});
    }
    const QJsonObject naming = top.value(KEY_NAMING).toObject();
    // Only a template that parses replaces the default, so later users of shot_template need not
    // handle a broken one from the file.
    if (naming.value(QStringLiteral("template")).isString()
        && parse_naming_template(naming.value(QStringLiteral("template")).toString()).ok())
        p.shot_template = naming.value(QStringLiteral("template")).toString();
    p.suffix_mode = naming.value(QStringLiteral("suffix")).toBool();
    const QJsonObject colors = top.value(KEY_COLOR_NAMES).toObject();
    // Keys are lowered so that #FF0000 and #ff0000 name one colour; if both are present, the later
    // in key order wins.
    for (auto it = colors.begin(); it != colors.end(); ++it)
        if (is_hex_color(it.key()) && it.value().isString() && !it.value().toString().isEmpty())
            p.color_names.insert(it.key().toLower(), it.value().toString());
    const QJsonValue pattern = top.value(KEY_IMPORT_PATTERN);
    if (pattern.isString() && parse_import_pattern(pattern.toString()).ok())
        p.import_pattern = pattern.toString();
    return p;
}

// Only the keys of this file are changed in top; everything else in it stays. Each key is either
// rewritten or removed, so a setting put back to its default leaves no old value behind.
void store_production(const Production &p, QJsonObject *top)
{
    const Production defaults;
    if (p.fields == defaults.fields)
        top->remove(KEY_FIELDS);
    else {
        QJsonArray fields;
        for (const PanelTextField &field : p.fields) {
            QJsonObject object{{QStringLiteral("name"), field.name}};
            // Written only when true, because loading reads a missing flag as false.
            if (field.hidden)
                object.insert(QStringLiteral("hidden"), true);
            fields.append(object);
        }
        // Inserted even when the array is empty: removing the key would bring the default fields
        // back on the next load.
        top->insert(KEY_FIELDS, fields);
    }
    const auto put = [top](const QString &key, const QJsonObject &object) {
        if (object.isEmpty())
            top->remove(key);
        else
            top->insert(key, object);
    };
    QJsonObject shots;
    for (auto it = p.shot_names.cbegin(); it != p.shot_names.cend(); ++it)
        shots.insert(it.key(), it.value());
    put(KEY_SHOTS, shots);
    QJsonObject scenes;
    for (auto it = p.scenes.cbegin(); it != p.scenes.cend(); ++it) {
        QJsonObject scene{{QStringLiteral("name"), it->name}};
        if (it->folded)
            scene.insert(QStringLiteral("folded"), true);
        scenes.insert(it.key(), scene);
    }
    put(KEY_SCENES, scenes);
    // Holds only what differs from the defaults; with nothing to hold it stays empty and put
    // removes the key.
    QJsonObject naming;
    if (p.shot_template != defaults.shot_template)
        naming.insert(QStringLiteral("template"), p.shot_template);
    if (p.suffix_mode)
        naming.insert(QStringLiteral("suffix"), true);
    put(KEY_NAMING, naming);
    QJsonObject colors;
    for (auto it = p.color_names.cbegin(); it != p.color_names.cend(); ++it)
        colors.insert(it.key(), it.value());
    put(KEY_COLOR_NAMES, colors);
    if (p.import_pattern == defaults.import_pattern)
        top->remove(KEY_IMPORT_PATTERN);
    else
        top->insert(KEY_IMPORT_PATTERN, p.import_pattern);
}

// Non-string and empty entries are left out, so a field missing from the map and an empty one mean
// the same. Long values are cut to PANEL_TEXT_MAX_CHARS on reading.
QMap<QString, QString> panel_text(const QJsonObject &item)
{
    QMap<QString, QString> text;
    const QJsonObject object = item.value(PANEL_TEXT_KEY).toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString() && !it.value().toString().isEmpty())
            text.insert(it.key(), it.value().toString().left(PANEL_TEXT_MAX_CHARS));
    return text;
}

// Replaces the whole text object: an entry absent from the map is lost, so callers changing one
// field start from panel_text, as rename_panel_text_field does.
void set_panel_text(QJsonObject *item, const QMap<QString, QString> &text)
{
    QJsonObject object;
    for (auto it = text.cbegin(); it != text.cend(); ++it)
        if (!it.value().isEmpty())
            object.insert(it.key(), it.value());
    if (object.isEmpty())
        item->remove(PANEL_TEXT_KEY);
    else
        item->insert(PANEL_TEXT_KEY, object);
}

QString panel_shot(const QJsonObject &item)
{
    // An absent or non-string value reads as an empty id, which means the panel is in no shot.
    return item.value(PANEL_SHOT_KEY).toString();
}

QString panel_scene(const QJsonObject &item)
{
    return item.value(PANEL_SCENE_KEY).toString();
}

void set_panel_shot(QJsonObject *item, const QString &id)
{
    if (id.isEmpty())
        item->remove(PANEL_SHOT_KEY);
    else
        item->insert(PANEL_SHOT_KEY, id);
}

void set_panel_scene(QJsonObject *item, const QString &id)
{
    if (id.isEmpty())
        item->remove(PANEL_SCENE_KEY);
    else
        item->insert(PANEL_SCENE_KEY, id);
}

void rename_panel_text_field(QJsonObject *item, const QString &from, const QString &to)
{
    QMap<QString, QString> text = panel_text(*item);
    if (!text.contains(from) || from == to)
        return;
    const QString moved = text.take(from);
    // Text already stored under the new name wins, and the moved text is then dropped.
    if (!text.contains(to))
        text.insert(to, moved);
    set_panel_text(item, text);
}

// Finds stretches of neighbouring panels with the same id. The ids a, a, empty, a, b give the runs
// a from 0 (2 long), a from 3 (1 long) and b from 4 (1 long).
QList<GroupRun> group_runs(const QStringList &ids)
{
    QList<GroupRun> runs;
    for (int i = 0; i < ids.size(); ++i) {
        const QString &id = ids.at(i);
        if (id.isEmpty())
            continue;
        // Panels without an id add no run, so the last run can have the same id and still lie
        // before a gap. Its end must be exactly i for the panel to join it.
        if (!runs.isEmpty() && runs.last().id == id && runs.last().first + runs.last().count == i)
            ++runs.last().count;
        else
            runs.append({id, i, 1});
    }
    return runs;
}

QString panel_text_tip(const Production &production, const QJsonObject &item)
{
    const QMap<QString, QString> text = panel_text(item);
    QStringList lines;
    // Going by the production's fields gives their order and leaves out text stored under hidden
    // or unknown names.
    for (const QString &name : production.visible_fields()) {
        const QString value = text.value(name);
        if (!value.isEmpty())
            lines.append(name + QStringLiteral(": ") + (value.size() > 300 ? value.left(300) + u'…' : value));
    }
    return lines.join(u'\n');
}

QList<int> panels_in_shot(const QList<QJsonObject> &grid_items)
{
    QList<int> places;
    places.reserve(grid_items.size());
    QString previous;
    int place = 0;
    for (const QJsonObject &item : grid_items) {
        const QString shot = panel_shot(item);
        // A panel without a shot gets 0 and also resets previous, so the same shot after a gap
        // counts from 1 again: a, a, empty, a gives 1, 2, 0, 1.
        place = shot.isEmpty() ? 0 : (shot == previous ? place + 1 : 1);
        previous = shot;
        places.append(place);
    }
    return places;
}

// Everything is reset first, so a reused panel keeps nothing from its last use. An index outside
// the grid leaves only the colour name set. in_shot may be null; otherwise it should be the result
// of panels_in_shot for the same grid_items.
void fill_board_panel_text(BoardPanel &panel, const Production &production, const QList<QJsonObject> &grid_items,
                           int index, const QString &color, const QList<int> *in_shot)
{
    panel.scene.clear();
    panel.shot.clear();
    panel.panel_in_shot = 0;
    panel.color_name = production.color_name(color);
    panel.fields.clear();
    if (index < 0 || index >= grid_items.size())
        return;
    const QJsonObject &item = grid_items.at(index);
    const QString shot = panel_shot(item);
    if (!shot.isEmpty()) {
        // An id without an entry gives an empty name, yet the panel is still numbered within its
        // shot.
        panel.shot = production.shot_names.value(shot);
        // The ready-made list spares a walk back for each panel, which adds up in long shots. A
        // list of another size does not belong to this grid and is ignored.
        if (in_shot && in_shot->size() == grid_items.size()) {
            panel.panel_in_shot = in_shot->at(index);
        } else {
            // Walks back to the start of the run: for index 5 in a run that begins at 3, the
            // number is 3.
            int first = index;
            while (first > 0 && panel_shot(grid_items.at(first - 1)) == shot)
                --first;
            panel.panel_in_shot = index - first + 1;
        }
    }
    const QString scene = panel_scene(item);
    if (!scene.isEmpty())
        panel.scene = production.scenes.value(scene).name;
    const QJsonObject text = item.value(PANEL_TEXT_KEY).toObject();
    for (const PanelTextField &field : production.fields) {
        if (field.hidden)
            continue;
        const QJsonValue value = text.value(field.name);
        // A visible field without text is still added, with an empty value, so panels of one
        // production have the same fields in the same order.
        panel.fields.append({field.name, value.isString() ? value.toString().left(PANEL_TEXT_MAX_CHARS) : QString()});
    }
}

// Translates the pattern in one pass, where sc{scene}_sh{shot} becomes
// sc(?<scene>\d+)_sh(?<shot>\d+[A-Za-z]?). The regex is set only on success; each failure returns
// at once with an error to show.
ImportPattern parse_import_pattern(const QString &pattern)
{
    ImportPattern parsed;
    QString regex;
    bool shot = false;
    bool scene = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'*') {
            // The wildcard takes as little as it can, so the token after it gets all its digits:
            // *{shot} on abc012 finds 012, where a greedy one would leave only 2.
            regex += QStringLiteral(".*?");
            continue;
        }
        if (c == u'}') {
            parsed.error = QStringLiteral("⚠  A “}” without its “{”.");
            return parsed;
        }
        if (c != u'{') {
            // Escaped so that characters such as a dot or bracket in the pattern stand for
            // themselves.
            regex += QRegularExpression::escape(QString(c));
            continue;
        }
        const qsizetype end = pattern.indexOf(u'}', i + 1);
        if (end < 0) {
            parsed.error = QStringLiteral("⚠  A “{” without its “}”.");
            return parsed;
        }
        const QString token = pattern.mid(i + 1, end - i - 1);
        if (token == QLatin1String("scene") && !scene) {
            regex += QStringLiteral("(?<scene>\\d+)");
            scene = true;
        } else if (token == QLatin1String("shot") && !shot) {
            regex += QStringLiteral("(?<shot>\\d+[A-Za-z]?)");
            shot = true;
        } else {
            parsed.error = QStringLiteral("⚠  Unknown or repeated token {%1}: use {scene} and {shot} once each.").arg(token);
            return parsed;
        }
        // Moves to the closing brace; the loop's own step then passes it, so it is not taken for a
        // stray one.
        i = end;
    }
    if (!shot) {
        parsed.error = QStringLiteral("⚠  The pattern needs a {shot} token.");
        return parsed;
    }
    parsed.regex = regex;
    return parsed;
}

NameGroup group_from_file_name(const ImportPattern &pattern, const QString &file_name)
{
    NameGroup group;
    if (!pattern.ok())
        return group;
    // The match must start at the beginning of the name or after a character that is no ASCII
    // letter or digit, so sh{shot} does not match inside wash010. It may not end before a digit,
    // which keeps a number from being cut short.
    const QRegularExpression regex(QStringLiteral("(?:^|(?<=[^A-Za-z0-9]))") + pattern.regex
                                       + QStringLiteral("(?=$|[^0-9])"),
                                   QRegularExpression::CaseInsensitiveOption);
    // Only the last extension goes: sc02_sh010a.v3.png is searched as sc02_sh010a.v3, and
    // sc{scene}_sh{shot} finds scene 02 and shot 010A.
    const QRegularExpressionMatch match = regex.match(QFileInfo(file_name).completeBaseName());
    if (!match.hasMatch())
        return group;
    group.matched = true;
    // Stays empty when the pattern has no {scene} token.
    group.scene = match.captured(QStringLiteral("scene"));
    // Upper case makes 010a and 010A the same shot; leading zeros are kept.
    group.shot = match.captured(QStringLiteral("shot")).toUpper();
    return group;
}
