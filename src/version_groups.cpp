/*
 * Cuts the version number out of a file name with a regular expression and uses what is left,
 * folder included, as the key that versions of one panel share. Grouping, sorting, badges and the
 * plan for incoming files all start from that token, and the order comes from comparing its digits
 * as text. Groups are kept oldest first, so other functions here read the newest version from the
 * end of a list. Nothing touches the disk: paths are handled purely as strings.
 */
#include "version_groups.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>

namespace {

// Stops before the last character, so "000" gives "0" and not an empty string. An empty input
// stays empty.
QString strip_zeros(const QString &digits)
{
    qsizetype i = 0;
    while (i < digits.size() - 1 && digits.at(i) == QLatin1Char('0'))
        ++i;
    return digits.mid(i);
}

// The last run of digits in [start, end) of `text`, as (start, length); length 0 when there is none.
QPair<qsizetype, qsizetype> last_digits(const QString &text, qsizetype start, qsizetype end)
{
    qsizetype stop = end;
    while (stop > start && !text.at(stop - 1).isDigit())
        --stop;
    qsizetype begin = stop;
    while (begin > start && text.at(begin - 1).isDigit())
        --begin;
    return {begin, stop - begin};
}

} // namespace

VersionPattern::VersionPattern(const QString &pattern)
    : _pattern(pattern), _regex(pattern, QRegularExpression::CaseInsensitiveOption)
{
}

std::optional<VersionToken> VersionPattern::token(const QString &path) const
{
    if (!_regex.isValid() || _pattern.isEmpty())
        return std::nullopt;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name without a dot, or whose one dot comes first (".shot_v001"), has no extension: the
    // whole name is searched.
    if (dot <= 0)
        dot = name.size();
    const QString base = name.left(dot);

    // The last match names the version: "seq_v01_shot_v003" is version 3 of "seq_v01_shot".
    qsizetype start = -1;
    qsizetype length = 0;
    qsizetype match_start = -1;
    qsizetype match_end = -1;
    QRegularExpressionMatchIterator it = _regex.globalMatch(base);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // A pattern such as "\d*" also matches between characters; an empty match holds no number.
        if (match.capturedLength(0) == 0)
            continue;
        qsizetype s = -1;
        qsizetype l = 0;
        // A filled first group must consist of digits from end to end, otherwise this match is
        // passed over. Without such a group, the last run of digits in the whole match is the
        // number.
        if (_regex.captureCount() >= 1 && match.capturedLength(1) > 0) {
            const auto run = last_digits(base, match.capturedStart(1), match.capturedEnd(1));
            if (run.second == match.capturedLength(1)) {
                s = run.first;
                l = run.second;
            }
        } else {
            const auto run = last_digits(base, match.capturedStart(0), match.capturedEnd(0));
            s = run.first;
            l = run.second;
        }
        // Later matches overwrite earlier ones, but one without a usable number leaves the earlier
        // result standing.
        if (l > 0) {
            start = s;
            length = l;
            match_start = match.capturedStart(0);
            match_end = match.capturedEnd(0);
        }
    }
    if (start < 0)
        return std::nullopt;
    VersionToken token;
    token.digits = base.mid(start, length);
    // The token itself counts without its letter case ("_V2" and "_v1" are versions of one panel).
    const QString token_text = (base.mid(match_start, start - match_start) + QChar(0x1F)
                                + base.mid(start + length, match_end - start - length))
                                   .toLower();
    // With the default pattern, "/a/shot_V002_x.png" gives "/a/shot", "_v", the separator, "_x"
    // and ".png". The separator marks where the number stood; the letter case outside the match
    // still counts.
    token.key = path.left(slash + 1) + base.left(match_start) + token_text + base.mid(match_end) + name.mid(dot);
    return token;
}

int compare_version_numbers(const QString &a, const QString &b)
{
    const QString x = strip_zeros(a);
    const QString y = strip_zeros(b);
    // Without leading zeros the longer number is the larger one ("10" over "9"), and at equal
    // length text order is numeric order. Nothing is converted to an integer, so long numbers
    // cannot overflow. An empty string sorts before "0".
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

QString version_label(const QString &digits)
{
    return QLatin1Char('v') + strip_zeros(digits);
}

void sort_versions(QStringList &paths, const VersionPattern &pattern)
{
    // The digits are collected first, so the pattern runs once per path and not in every
    // comparison. Paths without a token get empty digits and come first.
    QHash<QString, QString> digits;
    for (const QString &path : std::as_const(paths)) {
        const auto token = pattern.token(path);
        digits.insert(path, token ? token->digits : QString());
    }
    std::stable_sort(paths.begin(), paths.end(), [&digits](const QString &a, const QString &b) {
        const int by_value = compare_version_numbers(digits.value(a), digits.value(b));
        // Equal numbers fall back to the path: "a_v003.png" comes before "a_v3.png".
        return by_value != 0 ? by_value < 0 : a < b;
    });
}

QList<QStringList> group_versions(const QStringList &paths, const VersionPattern &pattern)
{
    QList<QStringList> groups;
    // Holds positions in the list, which stay right when appending moves the groups in memory.
    QHash<QString, qsizetype> by_key;
    for (const QString &path : paths) {
        const auto token = pattern.token(path);
        if (!token) {
            groups.append(QStringList{path});
            continue;
        }
        const auto found = by_key.constFind(token->key);
        if (found == by_key.cend()) {
            by_key.insert(token->key, groups.size());
            groups.append(QStringList{path});
        } else {
            groups[*found].append(path);
        }
    }
    for (QStringList &group : groups) {
        if (group.size() > 1)
            sort_versions(group, pattern);
    }
    return groups;
}

QString version_badge(const QStringList &versions, const QString &current, const VersionPattern &pattern)
{
    if (versions.size() < 2)
        return QString();
    const auto shown = pattern.token(current);
    // Relies on the list being sorted oldest first.
    const auto newest = pattern.token(versions.constLast());
    if (!shown || !newest)
        return QString();
    // The second label loses its "v": digits "003" and "010" give "v3/10".
    return version_label(shown->digits) + QLatin1Char('/') + version_label(newest->digits).mid(1);
}

QString version_pattern_warning(const QString &pattern, const QStringList &names)
{
    const QRegularExpression regex(pattern, QRegularExpression::CaseInsensitiveOption);
    if (pattern.trimmed().isEmpty())
        return QStringLiteral("⚠  Empty pattern: no versions are found");
    if (!regex.isValid())
        return QStringLiteral("⚠  Not a valid pattern: %1").arg(regex.errorString());
    // Tested on the empty name: a pattern that matches there needs no version at all.
    if (regex.match(QString()).hasMatch())
        return QStringLiteral("⚠  The pattern matches everything, also names without a version");
    const VersionPattern compiled(pattern);
    // An empty sequence gives nothing to test against, so it brings no warning.
    if (!names.isEmpty()
        && std::none_of(names.cbegin(), names.cend(), [&compiled](const QString &n) { return bool(compiled.token(n)); }))
        return QStringLiteral("⚠  The pattern matches no file name of the sequence");
    return QString();
}

VersionPlan plan_versions(const QList<VersionPanel> &panels, const QStringList &incoming, const VersionPattern &pattern)
{
    VersionPlan plan;
    QSet<QString> known;
    // Maps each key to the panel that takes new files of it. On equal numbers the earlier panel
    // keeps the key.
    QHash<QString, int> panel_of_key;
    QHash<int, QString> newest_digits;
    for (int i = 0; i < panels.size(); ++i) {
        const VersionPanel &panel = panels.at(i);
        const QStringList files = panel.versions.isEmpty() ? QStringList{panel.path} : panel.versions;
        for (const QString &file : files) {
            known.insert(file);
            const auto token = pattern.token(file);
            if (!token)
                continue;
            // Two panels of one name (a split card): the one with the newer version takes new ones.
            const auto held = panel_of_key.constFind(token->key);
            if (held == panel_of_key.cend() || compare_version_numbers(token->digits, newest_digits.value(*held)) > 0) {
                panel_of_key.insert(token->key, i);
                newest_digits.insert(i, token->digits);
            }
        }
        // Covers a shown file that is absent from its own version list.
        known.insert(panel.path);
    }

    // Sorted by panel index, so the changes come out in panel order.
    QMap<int, QStringList> joins;
    QStringList loose;
    QSet<QString> seen;
    for (const QString &path : incoming) {
        if (known.contains(path) || seen.contains(path))
            continue;
        // A path listed twice in the incoming files is planned once.
        seen.insert(path);
        const auto token = pattern.token(path);
        const auto panel = token ? panel_of_key.constFind(token->key) : panel_of_key.cend();
        if (panel != panel_of_key.cend())
            joins[*panel].append(path);
        else
            loose.append(path);
    }

    for (auto it = joins.cbegin(); it != joins.cend(); ++it) {
        const VersionPanel &panel = panels.at(it.key());
        VersionPlan::Change change;
        change.panel = it.key();
        change.versions = panel.versions.isEmpty() ? QStringList{panel.path} : panel.versions;
        change.versions += it.value();
        sort_versions(change.versions, pattern);
        change.joined = it.value();
        const QString &newest = change.versions.constLast();
        // The panel switches only when the newest version is one that just joined. A panel showing
        // v2 of v1, v2 and v4 stays on v2 when v3 arrives, and moves to v5 when that arrives,
        // unless pinned.
        change.to = !panel.pinned && it.value().contains(newest) ? newest : panel.path;
        plan.changes.append(change);
    }
    for (const QStringList &group : group_versions(loose, pattern)) {
        VersionPlan::NewPanel added;
        // Each group is already sorted, so its last path is the newest.
        added.path = group.constLast();
        if (group.size() > 1)
            added.versions = group;
        plan.added.append(added);
    }
    return plan;
}
