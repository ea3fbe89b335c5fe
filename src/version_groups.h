#pragma once

// Versions of one panel: files whose names differ only by a version token, such as "shot010_v002.png"
// and "shot010_v003.png". Pure functions on names and paths, without widgets: grouping, ordering by
// version number (by value, however many digits), the card's badge text, the check of a user's pattern,
// and the plan for files that join a sequence (import, watched folders).

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

// A "v" (either case) with digits after "_", "." or "-". The first group holds the version number.
inline const QString DEFAULT_VERSION_PATTERN = QStringLiteral("[_.-]v(\\d+)");

struct VersionToken
{
    // The path with the version number taken out: equal for every version of one panel. Versions are
    // looked for in one folder, so the folder is part of the key.
    QString key;
    QString digits;   // the version number as written ("003")
};

class VersionPattern
{
public:
    explicit VersionPattern(const QString &pattern = DEFAULT_VERSION_PATTERN);
    QString pattern() const { return _pattern; }
    bool is_valid() const { return _regex.isValid(); }
    // The token of a path's file name (the last match before the extension), none without one.
    std::optional<VersionToken> token(const QString &path) const;

private:
    QString _pattern;
    QRegularExpression _regex;
};

// Compares two digit strings by value: negative, 0 or positive. "0003" equals "3".
int compare_version_numbers(const QString &a, const QString &b);
// "v" and the number without its leading zeros ("v3"; "v0" for zeros only).
QString version_label(const QString &digits);
// Orders the versions of one panel, oldest first (by number, then by name).
void sort_versions(QStringList &paths, const VersionPattern &pattern);
// Groups paths by panel, each group oldest first; groups in the order their first path comes. A path
// without a token is a group of its own.
QList<QStringList> group_versions(const QStringList &paths, const VersionPattern &pattern);
// The card's badge for a panel showing `current` of `versions` (oldest first): "v3/5", the version
// shown and the newest one. Empty for a panel of one version.
QString version_badge(const QStringList &versions, const QString &current, const VersionPattern &pattern);
// The warning a pattern gets while it is typed, for the file names of the sequence; empty when it is fine.
// An invalid pattern, one that no name matches, and one that matches everything (the empty name, or
// every name without any digit) are warned of.
QString version_pattern_warning(const QString &pattern, const QStringList &names);

// A panel of the sequence as far as versions go.
struct VersionPanel
{
    QString path;            // the file it shows now
    QStringList versions;    // oldest first, the current one among them; empty: a panel of one file
    bool pinned = false;     // its current version was promoted and stays when newer ones come
};

// What files joining a sequence do: versions of known panels join them (and become current when
// newer, unless the panel is pinned); the others make new panels, one per group, the newest current.
struct VersionPlan
{
    struct Change
    {
        int panel = 0;           // index into the panels given
        QString to;              // the file the panel shows afterwards (its path when unchanged)
        QStringList versions;    // oldest first
        QStringList joined;      // the new files among them
    };
    struct NewPanel
    {
        QString path;
        QStringList versions;    // oldest first; empty for a single file
    };
    QList<Change> changes;
    QList<NewPanel> added;
};
// Files already in a panel are left out. `incoming` may hold versions of one new panel in any order.
VersionPlan plan_versions(const QList<VersionPanel> &panels, const QStringList &incoming, const VersionPattern &pattern);
