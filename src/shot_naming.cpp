/*
 * Parses a naming template into literal, scene and shot parts, and uses that list in both
 * directions: to write names and, through a regular expression, to read numbers back out of them.
 * Parsing has to succeed first, as the functions that read, insert or renumber names return an
 * empty result for a template that is not ok. Inserting reads the two neighbours' names and looks
 * for a free number or letter suffix between them. Renumbering ignores existing names and counts
 * afresh.
 */
#include "shot_naming.h"

#include <QRegularExpression>

#include "export_naming.h"

namespace {

constexpr int MAX_WIDTH = 9;
constexpr int MAX_STEP = 100000;

// The width is a minimum: 7 at width 4 gives 0007, while 12345 at width 4 keeps all five digits.
QString number_text(int number, int width)
{
    return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

// Parses the inside of a token, "shot:04,step=10"; false with *error on a fault.
bool parse_token(const QString &inside, NamingPart *part, QString *error)
{
    const QStringList pieces = inside.split(u',');
    QString head = pieces.first().trimmed();
    QString width;
    const qsizetype colon = head.indexOf(u':');
    if (colon >= 0) {
        width = head.mid(colon + 1).trimmed();
        head = head.left(colon).trimmed();
    }
    if (head == QLatin1String("shot"))
        part->kind = NamingPart::Shot;
    else if (head == QLatin1String("scene"))
        part->kind = NamingPart::Scene;
    else {
        *error = QStringLiteral("⚠  Unknown token {%1}: use {scene} and {shot}.").arg(inside);
        return false;
    }
    if (colon >= 0) {
        bool ok = false;
        const int value = width.toInt(&ok);
        // toInt also accepts a leading sign, so the first character is checked to refuse a width
        // such as "+4".
        if (!ok || width.isEmpty() || !width.at(0).isDigit() || value < 1 || value > MAX_WIDTH) {
            *error = QStringLiteral("⚠  The width in {%1} must be a number from 1 to %2.").arg(inside).arg(MAX_WIDTH);
            return false;
        }
        part->width = value;
    }
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString option = pieces.at(i).trimmed();
        if (!option.startsWith(QLatin1String("step="))) {
            *error = QStringLiteral("⚠  Unknown option “%1” in {%2}: only step=N.").arg(option, inside);
            return false;
        }
        bool ok = false;
        // Skips the five characters of "step=". If the option is repeated, the last value stays.
        const int step = option.mid(5).trimmed().toInt(&ok);
        if (!ok || step < 1 || step > MAX_STEP) {
            *error = QStringLiteral("⚠  The step in {%1} must be a number from 1 to %2.").arg(inside).arg(MAX_STEP);
            return false;
        }
        part->step = step;
    }
    return true;
}

// Builds the reverse of shot_name. Literals are escaped so that a dot or bracket in the template
// matches only itself. Digit runs of any length are accepted, so a name written with another
// padding is still read. Group names must be unique in a pattern, which holds because the parser
// refuses repeated tokens.
QRegularExpression name_pattern(const NamingTemplate &naming)
{
    QString pattern = QStringLiteral("^");
    for (const NamingPart &part : naming.parts) {
        if (part.kind == NamingPart::Literal)
            pattern += QRegularExpression::escape(part.text);
        else if (part.kind == NamingPart::Scene)
            pattern += QStringLiteral("(?<scene>\\d+)");
        else
            pattern += QStringLiteral("(?<shot>\\d+)(?<suffix>[A-Z]*)");
    }
    pattern += u'$';
    return QRegularExpression(pattern);
}

} // namespace

bool NamingTemplate::has_scene() const
{
    for (const NamingPart &part : parts)
        if (part.kind == NamingPart::Scene)
            return true;
    return false;
}

// The first shot part decides, and a parsed template has exactly one. The 1 covers a template
// without parts.
int NamingTemplate::shot_step() const
{
    for (const NamingPart &part : parts)
        if (part.kind == NamingPart::Shot)
            return part.step;
    return 1;
}

int NamingTemplate::scene_step() const
{
    for (const NamingPart &part : parts)
        if (part.kind == NamingPart::Scene)
            return part.step;
    return 1;
}

// Collects plain characters in `literal` and stores them as a part whenever a token begins, so the
// parts keep the order of the text. "SC{scene:2}_{shot:4}" becomes literal "SC", scene, literal
// "_", shot.
NamingTemplate parse_naming_template(const QString &text)
{
    NamingTemplate naming;
    QString literal;
    int shots = 0;
    int scenes = 0;
    // Drops the parts gathered so far, so a failed template carries its message and no half-parsed
    // content.
    const auto fail = [&naming](const QString &error) {
        naming.parts.clear();
        naming.error = error;
        return naming;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'}')
            return fail(QStringLiteral("⚠  A “}” without its “{”."));
        if (c != u'{') {
            literal += c;
            continue;
        }
        const qsizetype end = text.indexOf(u'}', i + 1);
        const qsizetype nested = text.indexOf(u'{', i + 1);
        // A second opening brace before the closing one means the first was left open, as in
        // "{scene_{shot}".
        if (end < 0 || (nested >= 0 && nested < end))
            return fail(QStringLiteral("⚠  A “{” without its “}”."));
        NamingPart part;
        QString error;
        if (!parse_token(text.mid(i + 1, end - i - 1), &part, &error))
            return fail(error);
        if (!literal.isEmpty()) {
            NamingPart lit;
            lit.text = literal;
            naming.parts.append(lit);
            literal.clear();
        }
        (part.kind == NamingPart::Shot ? shots : scenes) += 1;
        naming.parts.append(part);
        // Moves to the closing brace; the loop's increment then steps past it, so it is not
        // reported as stray.
        i = end;
    }
    // Text after the last token has no later token to store it, so it is added here.
    if (!literal.isEmpty()) {
        NamingPart lit;
        lit.text = literal;
        naming.parts.append(lit);
    }
    if (shots == 0)
        return fail(QStringLiteral("⚠  The template needs a {shot} token."));
    if (shots > 1 || scenes > 1)
        return fail(QStringLiteral("⚠  Each token may appear once."));
    // Shot names become parts of file names: they must make plain file names.
    const QString sample = shot_name(naming, 1, 10, QStringLiteral("A"));
    if (!prefix_warning_text(sample, {sample}).isEmpty() || !is_plain_file_name(sample)
        || sample.contains(u'\\') || sample.contains(u'\n'))
        return fail(QStringLiteral("⚠  Names from this template cannot be file names."));
    return naming;
}

QString shot_name(const NamingTemplate &naming, int scene, int shot, const QString &suffix)
{
    QString name;
    for (const NamingPart &part : naming.parts) {
        if (part.kind == NamingPart::Literal)
            name += part.text;
        else if (part.kind == NamingPart::Scene)
            name += number_text(scene, part.width);
        else
            name += number_text(shot, part.width) + suffix;
    }
    return name;
}

// Gives the part of a shot name that stands for the scene: literal text before the scene token
// plus its number. A shot token clears what came before it, so "SC{scene:2}_{shot}" gives "SC03"
// for scene 3 and "{shot}_S{scene:2}" gives "_S03".
QString scene_name(const NamingTemplate &naming, int scene)
{
    QString name;
    for (const NamingPart &part : naming.parts) {
        if (part.kind == NamingPart::Literal)
            name += part.text;
        else if (part.kind == NamingPart::Scene)
            return name + number_text(scene, part.width);
        else
            name.clear();
    }
    return QStringLiteral("Scene %1").arg(scene);
}

// The result counts only when its `ok` is set; on an early return some fields may already be
// filled.
ParsedShotName parse_shot_name(const NamingTemplate &naming, const QString &name)
{
    ParsedShotName parsed;
    if (!naming.ok() || name.isEmpty())
        return parsed;
    const QRegularExpressionMatch match = name_pattern(naming).match(name);
    if (!match.hasMatch())
        return parsed;
    bool ok = true;
    // The pattern limits the characters but not the length, so toInt can still fail on a number
    // too large for an int.
    parsed.shot = match.captured(QStringLiteral("shot")).toInt(&ok);
    if (!ok)
        return parsed;
    if (naming.has_scene()) {
        parsed.scene = match.captured(QStringLiteral("scene")).toInt(&ok);
        if (!ok)
            return parsed;
    }
    parsed.suffix = match.captured(QStringLiteral("suffix"));
    parsed.ok = true;
    return parsed;
}

// Runs from nothing to A, then B up to Z, and then appends: Z is followed by ZA, not AA. That way
// a later suffix also sorts after the earlier one as text.
QString next_suffix(const QString &suffix)
{
    if (suffix.isEmpty())
        return QStringLiteral("A");
    const QChar last = suffix.back();
    if (last < u'Z')
        return suffix.left(suffix.size() - 1) + QChar(last.unicode() + 1);
    return suffix + u'A';
}

// Tries a plain number first, unless suffix mode is on and there is a usable previous name, and
// otherwise adds letters. With step 10, 10 and 20 give 15, 20 at the end gives 30, and 10 and 11
// give 10A. In suffix mode 10 and 20 give 10A too.
QString shot_name_between(const NamingTemplate &naming, const QString &previous, const QString &next, int scene,
                          bool suffix_mode, const QSet<QString> &taken)
{
    if (!naming.ok())
        return {};
    const int step = naming.shot_step();
    ParsedShotName before = parse_shot_name(naming, previous);
    ParsedShotName after = parse_shot_name(naming, next);
    // Neighbours of another scene do not bound the numbers of this one.
    if (naming.has_scene()) {
        if (before.ok && before.scene != scene)
            before.ok = false;
        if (after.ok && after.scene != scene)
            after.ok = false;
    }
    const int low = before.ok ? before.shot : 0;
    if (!suffix_mode || !before.ok) {
        // Stays -1 when the neighbours leave no whole number between them, including when the next
        // number is not above the previous one.
        int number = -1;
        if (!after.ok)
            number = low + step;
        else if (after.shot - low >= 2)
            number = low + (after.shot - low) / 2;
        if (number > 0) {
            const QString name = shot_name(naming, scene, number);
            if (!taken.contains(name))
                return name;
        }
    }
    // The previous number with the next free letters (or, at the head of a run, the next one's).
    const int base = before.ok ? before.shot : (after.ok ? after.shot : step);
    QString suffix = before.ok ? before.suffix : QString();
    // Starts from the previous shot's own suffix, so inserting after 10A tries 10B first. The next
    // name is excluded separately, since `taken` need not contain it. The bound keeps the search
    // finite.
    for (int tries = 0; tries < 10000; ++tries) {
        suffix = next_suffix(suffix);
        const QString name = shot_name(naming, scene, base, suffix);
        if (!taken.contains(name) && name != next)
            return name;
    }
    return shot_name(naming, scene, base, suffix);
}

QStringList renumbered_shot_names(const NamingTemplate &naming, const QList<int> &scene_numbers)
{
    QStringList names;
    if (!naming.ok())
        return names;
    names.reserve(scene_numbers.size());
    const int step = naming.shot_step();
    int number = 0;
    for (qsizetype i = 0; i < scene_numbers.size(); ++i) {
        // Restarts only if names carry the scene; otherwise equal numbers in two scenes would give
        // equal names. With step 10, scenes 1, 1, 2 give shots 10, 20, 10, or 10, 20, 30 without a
        // scene token. Only neighbouring entries are compared, so a scene's entries must stand
        // together.
        if (i > 0 && scene_numbers.at(i) != scene_numbers.at(i - 1) && naming.has_scene())
            number = 0;
        number += step;
        names.append(shot_name(naming, scene_numbers.at(i), number));
    }
    return names;
}
