// Versions of a panel: grouping by name, ordering by value, badges, pattern warnings and the plan for
// files that join a sequence.
#include <QtTest>

#include "version_groups.h"

namespace {

// "a|b;c" → groups [a, b] and [c], names under /f/.
QList<QStringList> parse_groups(const QString &text)
{
    QList<QStringList> out;
    // Splitting an empty text gives one empty name, which would turn into a group holding just
    // "/f/".
    if (text.isEmpty())
        return out;
    for (const QString &group : text.split(QLatin1Char(';'))) {
        QStringList paths;
        for (const QString &name : group.split(QLatin1Char('|')))
            paths << QStringLiteral("/f/") + name;
        out << paths;
    }
    return out;
}

QStringList paths(const QString &text)
{
    QStringList out;
    // Empty text gives an empty list here, which the rows without versions or names rely on. A
    // name that already starts with a slash is taken as a full path and kept.
    for (const QString &name : text.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        out << (name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/f/") + name);
    return out;
}

} // namespace

// The paths are plain strings and nothing is created on disk. Rows use short names, the helpers
// put "/f/" in front of them, and the results are compared including their order.
class TestVersionGroups : public QObject
{
    Q_OBJECT
private slots:
    void grouping_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("names");    // in the order they come
        QTest::addColumn<QString>("groups");   // each oldest first

        const QString d = DEFAULT_VERSION_PATTERN;
        QTest::newRow("underscore versions, out of order")
            << d << "shot010_v003.png|shot010_v001.png|shot010_v002.png" << "shot010_v001.png|shot010_v002.png|shot010_v003.png";
        // 9 comes before 10 because the numbers are compared; as text, "10" would sort ahead of
        // "9".
        QTest::newRow("dot and dash separators")
            << d << "a.v2.png|a.v1.png|b-v10.png|b-v9.png" << "a.v1.png|a.v2.png;b-v9.png|b-v10.png";
        // The case of the letter is not part of what tells two sequences apart, so V2 and v1 share
        // a group.
        QTest::newRow("capital V is a version too")
            << d << "a_V2.png|a_v1.png" << "a_v1.png|a_V2.png";
        // Files whose names hold no version are not dropped: each one comes back as a group of its
        // own.
        QTest::newRow("no separator, no version")
            << d << "av1.png|av2.png" << "av1.png;av2.png";
        QTest::newRow("other separators are not versions")
            << d << "a v1.png|a v2.png" << "a v1.png;a v2.png";
        QTest::newRow("different stems stay apart")
            << d << "shot010_v001.png|shot020_v001.png" << "shot010_v001.png;shot020_v001.png";
        QTest::newRow("different extensions stay apart")
            << d << "a_v1.png|a_v2.jpg" << "a_v1.png;a_v2.jpg";
        // What follows the token belongs to the identity of the sequence too, so a_v3.png does not
        // join the two files ending in _final.
        QTest::newRow("text after the token must match")
            << d << "a_v1_final.png|a_v2_final.png|a_v3.png" << "a_v1_final.png|a_v2_final.png;a_v3.png";
        QTest::newRow("missing versions keep their order")
            << d << "a_v7.png|a_v1.png|a_v3.png" << "a_v1.png|a_v3.png|a_v7.png";
        // Only the last token counts as the version. The earlier v01 and v02 are part of the stem
        // and keep the two sequences apart.
        QTest::newRow("the last token is the version")
            << d << "seq_v01_shot_v2.png|seq_v01_shot_v1.png|seq_v02_shot_v1.png"
            << "seq_v01_shot_v1.png|seq_v01_shot_v2.png;seq_v02_shot_v1.png";
        // These numbers are far beyond a 64-bit integer, and text order would put the one starting
        // with 1 ahead of the one starting with 9. By value, the longer number is the larger one.
        QTest::newRow("30 digits compare by value")
            << d << "a_v100000000000000000000000000000.png|a_v99999999999999999999999999999.png|a_v2.png"
            << "a_v2.png|a_v99999999999999999999999999999.png|a_v100000000000000000000000000000.png";
        // The values are 10, 9 and 1, although as text "010" would come before "9".
        QTest::newRow("leading zeros do not count")
            << d << "a_v010.png|a_v9.png|a_v0001.png" << "a_v0001.png|a_v9.png|a_v010.png";
        // Groups come in the order in which their first file appears: cover.png stays in front,
        // where sorting by name would move it behind the others.
        QTest::newRow("names without versions are single")
            << d << "cover.png|a_v1.png|a_v2.png" << "cover.png;a_v1.png|a_v2.png";
        QTest::newRow("non-ASCII and commas")
            << d << "szene, ä_v2.png|szene, ä_v1.png" << "szene, ä_v1.png|szene, ä_v2.png";
        // The number is taken from the pattern's capture group. a_v1.png does not match this
        // pattern and so stays single.
        QTest::newRow("a pattern of its own: r and digits")
            << "_r(\\d+)" << "a_r2.png|a_r1.png|a_v1.png" << "a_r1.png|a_r2.png;a_v1.png";
        // Without a capture group, the digits inside the whole match serve as the number: "-take2"
        // counts as 2.
        QTest::newRow("a pattern without a group takes its digits")
            << "-take\\d+" << "a-take2.png|a-take1.png" << "a-take1.png|a-take2.png";
        // A pattern that cannot be compiled is no error here; every file becomes its own group,
        // just as with the empty pattern below.
        QTest::newRow("an invalid pattern groups nothing")
            << "([" << "a_v1.png|a_v2.png" << "a_v1.png;a_v2.png";
        QTest::newRow("an empty pattern groups nothing")
            << "" << "a_v1.png|a_v2.png" << "a_v1.png;a_v2.png";
    }
    void grouping()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, names);
        QFETCH(QString, groups);
        QCOMPARE(group_versions(paths(names), VersionPattern(pattern)), parse_groups(groups));
    }

    void folders_keep_versions_apart()
    {
        const auto groups = group_versions({"/a/s_v1.png", "/b/s_v2.png", "/a/s_v2.png"}, VersionPattern());
        // The folder is part of the identity: both files in /a join although the one from /b comes
        // between them. The extra parentheses keep the commas in the braces from being read as
        // separate macro arguments.
        QCOMPARE(groups, (QList<QStringList>{{"/a/s_v1.png", "/a/s_v2.png"}, {"/b/s_v2.png"}}));
    }

    void badge_data()
    {
        QTest::addColumn<QString>("versions");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("badge");
        // Leading zeros are left out of the badge, so v003 of v005 reads v3/5.
        QTest::newRow("third of five") << "a_v001.png|a_v002.png|a_v003.png|a_v004.png|a_v005.png" << "a_v003.png" << "v3/5";
        // The second number is the highest version, not the count: there are three files here, yet
        // the badge ends in 7.
        QTest::newRow("gaps show the newest number") << "a_v1.png|a_v3.png|a_v7.png" << "a_v3.png" << "v3/7";
        QTest::newRow("one version shows none") << "a_v1.png" << "a_v1.png" << "";
        QTest::newRow("no versions shows none") << "" << "a_v1.png" << "";
        // Such a number must appear digit for digit, which a conversion to a 64-bit integer could
        // not do.
        QTest::newRow("huge number") << "a_v1.png|a_v123456789012345678901234567890.png" << "a_v1.png"
                                     << "v1/123456789012345678901234567890";
    }
    void badge()
    {
        QFETCH(QString, versions);
        QFETCH(QString, current);
        QFETCH(QString, badge);
        QCOMPARE(version_badge(paths(versions), QStringLiteral("/f/") + current, VersionPattern()), badge);
    }

    void pattern_warning_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("warning_starts");   // empty: no warning
        // One matching name is enough to avoid the warning; b.png has no version and does no harm.
        QTest::newRow("default, matching") << DEFAULT_VERSION_PATTERN << "a_v1.png|b.png" << "";
        QTest::newRow("matches nothing") << DEFAULT_VERSION_PATTERN << "a.png|b.png" << "⚠  The pattern matches no";
        // This pattern and the next can match zero characters, so they would find a hit in any
        // name at all.
        QTest::newRow("matches everything") << "\\d*" << "a_v1.png" << "⚠  The pattern matches everything";
        QTest::newRow("optional everything") << "(v?)" << "a_v1.png" << "⚠  The pattern matches everything";
        QTest::newRow("invalid") << "[_v(" << "a_v1.png" << "⚠  Not a valid pattern";
        QTest::newRow("empty") << "" << "a_v1.png" << "⚠  Empty pattern";
        // With no names to try, a sound pattern cannot be said to match nothing, so there is no
        // warning.
        QTest::newRow("no names, no warning") << DEFAULT_VERSION_PATTERN << "" << "";
    }
    void pattern_warning()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, names);
        QFETCH(QString, warning_starts);
        const QString warning = version_pattern_warning(pattern, paths(names));
        // Every string starts with the empty string, so the rows that expect no warning need an
        // exact comparison. The others check the beginning only and leave the rest of the wording
        // free.
        if (warning_starts.isEmpty())
            QCOMPARE(warning, QString());
        else
            QVERIFY2(warning.startsWith(warning_starts), qPrintable(warning));
    }

    void plan_data()
    {
        // Panels: "path>v1,v2,...!" (! pinned). Expected changes: "panel:to:versions" joined by ";";
        // added: "path:versions" joined by ";".
        QTest::addColumn<QStringList>("panels");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("added");
        // The panel is given without a version list, and its own file still turns up in the result
        // as the first version.
        QTest::newRow("new version becomes current")
            << QStringList{"a_v1.png"} << "a_v2.png" << "0:a_v2.png:a_v1.png,a_v2.png" << "";
        // The new file joins the list, but a pinned panel goes on showing a_v1.png.
        QTest::newRow("pinned panel keeps its version")
            << QStringList{"a_v1.png>a_v1.png,a_v2.png!"} << "a_v3.png" << "0:a_v1.png:a_v1.png,a_v2.png,a_v3.png" << "";
        QTest::newRow("an older version joins but is not shown")
            << QStringList{"a_v3.png"} << "a_v1.png" << "0:a_v3.png:a_v1.png,a_v3.png" << "";
        // Files that a panel already lists cause no change entry at all, not even one with the
        // same content.
        QTest::newRow("known files are left out")
            << QStringList{"a_v2.png>a_v1.png,a_v2.png"} << "a_v1.png|a_v2.png" << "" << "";
        // The three b files make one new panel that shows the newest, v10. c.png has no version,
        // so its panel has an empty list and the expected text ends in a colon.
        QTest::newRow("several versions of a new panel make one")
            << QStringList{"x.png"} << "b_v2.png|b_v10.png|b_v1.png|c.png" << ""
            << "b_v10.png:b_v1.png,b_v2.png,b_v10.png;c.png:";
        // Files that arrive together give one change for each panel, which goes straight to the
        // newest version without a step for v2.
        QTest::newRow("a burst of versions for two panels")
            << QStringList{"a_v1.png", "b_v1.png"} << "b_v2.png|a_v2.png|a_v3.png"
            << "0:a_v3.png:a_v1.png,a_v2.png,a_v3.png;1:b_v2.png:b_v1.png,b_v2.png" << "";
        // Both panels show the same sequence. The one with the highest version, index 1, takes the
        // new file, while panel 0 gets no change.
        QTest::newRow("after a split the newest panel takes new versions")
            << QStringList{"a_v1.png", "a_v2.png"} << "a_v3.png" << "1:a_v3.png:a_v2.png,a_v3.png" << "";
    }
    void plan()
    {
        QFETCH(QStringList, panels);
        QFETCH(QString, incoming);
        QFETCH(QString, changes);
        QFETCH(QString, added);
        QList<VersionPanel> given;
        // Taken by value because the mark is cut out of the text below.
        for (QString text : panels) {
            VersionPanel panel;
            // Read before the mark is removed. Left in place, it would become part of the last
            // file name.
            panel.pinned = text.endsWith(QLatin1Char('!'));
            text.remove(QLatin1Char('!'));
            const QStringList parts = text.split(QLatin1Char('>'));
            panel.path = QStringLiteral("/f/") + parts.first();
            // Commas become bars so that paths() can split the list. A text without ">" leaves the
            // version list empty, as for a panel that has only its own file.
            if (parts.size() > 1)
                panel.versions = paths(QString(parts.at(1)).replace(QLatin1Char(','), QLatin1Char('|')));
            given << panel;
        }
        const VersionPlan result = plan_versions(given, paths(incoming), VersionPattern());
        QStringList got_changes;
        for (const auto &change : result.changes) {
            QStringList names;
            // Cuts off the three characters of "/f/", so the result can be compared with the short
            // names in the rows.
            for (const QString &p : change.versions)
                names << p.mid(3);
            // The last two values go in with one call, so a percent sign in a file name is not
            // taken for a placeholder.
            got_changes << QStringLiteral("%1:%2:%3").arg(change.panel).arg(change.to.mid(3), names.join(QLatin1Char(',')));
        }
        QStringList got_added;
        for (const auto &panel : result.added) {
            QStringList names;
            for (const QString &p : panel.versions)
                names << p.mid(3);
            got_added << panel.path.mid(3) + QLatin1Char(':') + names.join(QLatin1Char(','));
        }
        // Both lists are compared in order as joined text, and an empty text stands for no
        // entries. A plan that adds a panel where a change was expected therefore fails on both
        // lines.
        QCOMPARE(got_changes.join(QLatin1Char(';')), changes);
        QCOMPARE(got_added.join(QLatin1Char(';')), added);
    }
};

// Nothing here draws, so an application object without a GUI is enough and no display is needed.
QTEST_GUILESS_MAIN(TestVersionGroups)
#include "tst_version_groups.moc"
