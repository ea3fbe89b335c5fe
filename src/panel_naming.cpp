/*
 * Turns a name template and the panels' data into one file name per source, in the sources' order.
 * Tokens are filled in first, and only then are repeated or empty results told apart by a running
 * number. Filling in does not check the template: an unknown token stays in the names as typed, so
 * name_template_warning has to be asked beforehand.
 */
#include "panel_naming.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const QStringList TOKENS = {QStringLiteral("scene"), QStringLiteral("shot"), QStringLiteral("panel"),
                            QStringLiteral("n"), QStringLiteral("number")};

// A dot in first place starts no extension: ".png" gives an empty one, "a.b.png" gives ".png".
QString extension_of(const QString &source)
{
    const int dot = int(source.lastIndexOf(u'.'));
    return dot > 0 ? source.mid(dot) : QString();
}

// Tabs and line breaks become single spaces in simplified(), before the control characters left
// are replaced: "INT/DAY" gives "INT_DAY".
QString safe_part(const QString &text)
{
    QString out = text.simplified();
    for (QChar &c : out)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    return out;
}

} // namespace

// One brace of either kind is enough, so a half-typed template counts as one too.
bool is_name_template(const QString &prefix)
{
    return prefix.contains(u'{') || prefix.contains(u'}');
}

// Reports the first problem from the left, or an empty text when there is none. Tokens match by
// exact case, so "{Shot}" and "{}" are unknown.
QString name_template_warning(const QString &t)
{
    int at = 0;
    while (at < t.size()) {
        const int open = int(t.indexOf(u'{', at));
        const int stray = int(t.indexOf(u'}', at));
        if (stray >= 0 && (open < 0 || stray < open))
            return QStringLiteral("⚠  A \"}\" without its \"{\" in the name");
        if (open < 0)
            break;
        const int close = int(t.indexOf(u'}', open + 1));
        const int next_open = int(t.indexOf(u'{', open + 1));
        if (close < 0 || (next_open >= 0 && next_open < close))
            return QStringLiteral("⚠  A \"{\" without its \"}\" in the name");
        const QString token = t.mid(open + 1, close - open - 1);
        if (!TOKENS.contains(token))
            return QStringLiteral("⚠  Unknown name token {%1}: use {scene}, {shot}, {panel}, {n} or {number}")
                .arg(token.left(30));
        at = close + 1;
    }
    return {};
}

QStringList templated_file_names(const QString &t, const QList<BoardPanel> &panels, const QStringList &sources)
{
    const int count = int(sources.size());
    // The running number is padded to the width of the count: with 12 sources the first is "01".
    const int digits = int(QString::number(std::max(1, count)).size());
    QStringList stems;
    for (int i = 0; i < count; ++i) {
        // A list of panels shorter than the sources yields default panels here, not a failure.
        const BoardPanel p = panels.value(i);
        const int in_shot = p.panel_in_shot > 0 ? p.panel_in_shot : p.number;
        QString stem = t;
        stem.replace(QStringLiteral("{scene}"), safe_part(p.scene));
        stem.replace(QStringLiteral("{shot}"), safe_part(p.shot));
        stem.replace(QStringLiteral("{panel}"), QString::number(in_shot));
        stem.replace(QStringLiteral("{number}"), QString::number(p.number > 0 ? p.number : i + 1));
        stem.replace(QStringLiteral("{n}"), QStringLiteral("%1").arg(i + 1, digits, 10, QChar(u'0')));
        // Cleans the template's own text as well, and trims the spaces an empty scene or shot
        // leaves at the ends.
        stems << safe_part(stem);
    }
    // Names that repeat get the running number. A numbered name can meet a name the template gave
    // ("Intro", "Intro", "Intro_2"): the names given stay, and a numbered one that meets a name already
    // taken gets a further "_2", "_3"…, so no two copies of one export share a name (letter case aside).
    QHash<QString, int> uses;
    for (const QString &stem : std::as_const(stems))
        ++uses[stem.toLower()];
    const auto repeats = [&](int i) { return stems[i].isEmpty() || uses.value(stems[i].toLower()) > 1; };
    // Every name that stays must be in here before the first numbered one is made. "Intro",
    // "Intro", "Intro_2" become "Intro_1", "Intro_2_2", "Intro_2".
    QSet<QString> taken;
    for (int i = 0; i < count; ++i) {
        if (!repeats(i))
            taken.insert(stems[i].toLower());
    }
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QString stem = stems[i];
        if (repeats(i)) {
            stem += (stem.isEmpty() ? QString() : QStringLiteral("_")) + QStringLiteral("%1").arg(i + 1, digits, 10, QChar(u'0'));
            const QString numbered = stem;
            for (int more = 2; taken.contains(stem.toLower()); ++more)
                stem = numbered + QStringLiteral("_") + QString::number(more);
            taken.insert(stem.toLower());
        }
        names << stem + extension_of(sources[i]);
    }
    return names;
}

QString template_fixed_part(const QString &t)
{
    QString fixed = t;
    // "Film_{scene}_{shot}-v2" becomes "Film__-v2" here and "Film_v2" at the end, as the first
    // separator of a run is kept.
    fixed.remove(QRegularExpression(QStringLiteral("\\{[^{}]*\\}")));
    fixed.remove(u'{');
    fixed.remove(u'}');
    // Separators left doubled by a removed token read as one.
    fixed.replace(QRegularExpression(QStringLiteral("([_\\-. ])[_\\-. ]+")), QStringLiteral("\\1"));
    return fixed;
}
