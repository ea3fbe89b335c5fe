// Shot names from a naming template, numbers between neighbours, renumbering, and the import-by-name
// pattern: pure functions, checked against tables.
#include <QtTest>

#include "production.h"
#include "shot_naming.h"

// Each test reads its rows from the matching _data function and calls the naming functions
// directly. No state is kept between rows, so a new case needs only a new row.
class ShotNamingTest : public QObject
{
    Q_OBJECT
private slots:
    void template_names_data()
    {
        // "name" is the full shot name. "scene_name" is the template's scene part without the shot
        // number, or "Scene N" when the template has no scene token.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("scene");
        QTest::addColumn<int>("shot");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("scene_name");
        QTest::newRow("default") << DEFAULT_SHOT_TEMPLATE << 1 << 10 << "" << "SC001_SH0010" << "SC001";
        QTest::newRow("suffix") << DEFAULT_SHOT_TEMPLATE << 12 << 30 << "A" << "SC012_SH0030A" << "SC012";
        QTest::newRow("no width") << "{shot}" << 1 << 7 << "" << "7" << "Scene 1";
        // A width written as 2 pads with zeros just as 02 does: scene 3 becomes 03.
        QTest::newRow("prefix, spaces") << "EP01 {scene:2}-{shot:3}" << 3 << 5 << "" << "EP01 03-005" << "EP01 03";
        // The width is a minimum. Shot 1234 with width 2 keeps all four digits; cutting it would
        // make different shots share a name.
        QTest::newRow("wider than width") << "SH{shot:02}" << 1 << 1234 << "" << "SH1234" << "Scene 1";
        // The suffix belongs to the shot number, not to the end of the name: shot 20 with B gives
        // 020B, and the scene follows. The scene name drops the shot and keeps the rest, "@4".
        QTest::newRow("shot before scene") << "{shot:03}@{scene}" << 4 << 20 << "B" << "020B@4" << "@4";
        QTest::newRow("non-ASCII literal") << "Szene{scene}_Einstellung{shot:02}" << 2 << 3 << ""
                                           << "Szene2_Einstellung03" << "Szene2";
    }
    void template_names()
    {
        QFETCH(QString, text);
        QFETCH(int, scene);
        QFETCH(int, shot);
        QFETCH(QString, suffix);
        QFETCH(QString, name);
        QFETCH(QString, scene_name);
        const NamingTemplate naming = parse_naming_template(text);
        QVERIFY2(naming.ok(), qPrintable(naming.error));
        QCOMPARE(shot_name(naming, scene, shot, suffix), name);
        // The leading :: is needed because the fetched QString scene_name hides the function of
        // that name.
        QCOMPARE(::scene_name(naming, scene), scene_name);
        // A name made by the template reads back to its numbers.
        const ParsedShotName parsed = parse_shot_name(naming, name);
        QVERIFY(parsed.ok);
        QCOMPARE(parsed.shot, shot);
        QCOMPARE(parsed.suffix, suffix);
        // Without a scene token the name doesn't carry the scene, so there is nothing to compare.
        if (naming.has_scene())
            QCOMPARE(parsed.scene, scene);
    }

    void malformed_templates_data()
    {
        // "warning_part" is a piece of the expected message. A null string marks a template that
        // must be accepted.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("warning_part");
        QTest::newRow("unknown token") << "SC{scene}_SH{shott}" << "Unknown token";
        QTest::newRow("no shot") << "SC{scene:03}" << "needs a {shot}";
        // An empty template gets the same message as one that lacks the shot token, since that is
        // what it is missing.
        QTest::newRow("empty") << "" << "needs a {shot}";
        QTest::newRow("unclosed") << "SH{shot:04" << "without its “}”";
        QTest::newRow("stray close") << "SH}{shot}" << "without its “{”";
        // The second "{" arrives before the first is closed, so the first one is reported as
        // unclosed.
        QTest::newRow("nested") << "SH{sh{shot}}" << "without its “}”";
        QTest::newRow("bad width") << "SH{shot:x}" << "width";
        QTest::newRow("zero width") << "SH{shot:0}" << "width";
        // Widths have an upper bound as well as a lower one: 0 and 40 are both refused.
        QTest::newRow("huge width") << "SH{shot:40}" << "width";
        // A step of 0 would give all shots of a scene the same number.
        QTest::newRow("zero step") << "SH{shot,step=0}" << "step";
        QTest::newRow("bad step") << "SH{shot,step=ten}" << "step";
        QTest::newRow("unknown option") << "SH{shot,pad=3}" << "Unknown option";
        QTest::newRow("twice") << "{shot}_{shot}" << "once";
        QTest::newRow("separator") << "SC{scene}/SH{shot}" << "file names";
        QTest::newRow("dot dot") << "..{shot}" << QString();   // "..10A" is a fine file name
    }
    void malformed_templates()
    {
        QFETCH(QString, text);
        QFETCH(QString, warning_part);
        const NamingTemplate naming = parse_naming_template(text);
        if (warning_part.isEmpty()) {
            QVERIFY2(naming.ok(), qPrintable(naming.error));
            return;
        }
        QVERIFY(!naming.ok());
        QVERIFY(naming.error.startsWith(QStringLiteral("⚠  ")));
        QVERIFY2(naming.error.contains(warning_part), qPrintable(naming.error));
        // A refused template keeps no parts, not even those read before the mistake. The functions
        // that build names then return an empty result, so a caller that skips ok() gets no
        // half-made name.
        QVERIFY(naming.parts.isEmpty());
        QCOMPARE(shot_name_between(naming, QString(), QString(), 1, false), QString());
        QVERIFY(renumbered_shot_names(naming, {1, 1}).isEmpty());
    }

    void between_data()
    {
        // "previous" and "next" are the names around the gap, empty at either end of the list.
        // "taken" holds names in use elsewhere, which must not be handed out again.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("scene");
        QTest::addColumn<bool>("suffix_mode");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("name");
        const QString d = DEFAULT_SHOT_TEMPLATE;
        QTest::newRow("first of all") << d << "" << "" << 1 << false << QStringList() << "SC001_SH0010";
        // After the last shot the number grows by the step: 20 + 10 = 30.
        QTest::newRow("after the last") << d << "SC001_SH0020" << "" << 1 << false << QStringList() << "SC001_SH0030";
        // Between two shots the middle number is used: (10 + 20) / 2 = 15.
        QTest::newRow("middle") << d << "SC001_SH0010" << "SC001_SH0020" << 1 << false << QStringList()
                                << "SC001_SH0015";
        // With nothing before it the lower bound is 0, so the middle of 0 and 10 gives 5.
        QTest::newRow("before the first") << d << "" << "SC001_SH0010" << 1 << false << QStringList() << "SC001_SH0005";
        // No whole number lies between 10 and 11, so the previous shot's number gets a letter.
        QTest::newRow("no room: letters") << d << "SC001_SH0010" << "SC001_SH0011" << 1 << false << QStringList()
                                          << "SC001_SH0010A";
        QTest::newRow("suffix mode") << d << "SC001_SH0010" << "SC001_SH0020" << 1 << true << QStringList()
                                     << "SC001_SH0010A";
        QTest::newRow("suffix after suffix") << d << "SC001_SH0010A" << "SC001_SH0020" << 1 << true << QStringList()
                                             << "SC001_SH0010B";
        QTest::newRow("suffix skips taken") << d << "SC001_SH0010" << "SC001_SH0020" << 1 << true
                                            << QStringList{"SC001_SH0010A"} << "SC001_SH0010B";
        // After Z a further letter is appended, giving ZA. The Z stays in place, so the new name
        // still begins with the name it follows.
        QTest::newRow("Z then ZA") << d << "SC001_SH0010Z" << "SC001_SH0011" << 1 << true << QStringList()
                                   << "SC001_SH0010ZA";
        // A neighbour from another scene is treated as missing. Shot 90 of scene 1 is ignored, and
        // the gap is the one before shot 10 of scene 2, hence 5.
        QTest::newRow("neighbour of another scene") << d << "SC001_SH0090" << "SC002_SH0010" << 2 << false
                                                    << QStringList() << "SC002_SH0005";
        QTest::newRow("previous in another scene") << d << "SC001_SH0090" << "" << 2 << false << QStringList()
                                                   << "SC002_SH0010";
        // Shots 1 and 2 are adjacent numbers, so this too falls back to a letter.
        QTest::newRow("step 1") << "SH{shot:03}" << "SH001" << "SH002" << 1 << false << QStringList() << "SH001A";
        // Names that don't fit the template give no number and count as missing, so numbering
        // starts as in an empty scene.
        QTest::newRow("hand-named neighbours") << d << "wide" << "close" << 1 << false << QStringList()
                                               << "SC001_SH0010";
        // When the middle number is taken, no other free number such as 12 is tried; the letter
        // fallback is used even though suffix mode is off.
        QTest::newRow("taken middle") << d << "SC001_SH0010" << "SC001_SH0020" << 1 << false
                                      << QStringList{"SC001_SH0015"} << "SC001_SH0010A";
    }
    void between()
    {
        QFETCH(QString, text);
        QFETCH(QString, previous);
        QFETCH(QString, next);
        QFETCH(int, scene);
        QFETCH(bool, suffix_mode);
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        const NamingTemplate naming = parse_naming_template(text);
        QCOMPARE(shot_name_between(naming, previous, next, scene, suffix_mode, QSet<QString>(taken.begin(), taken.end())),
                 name);
    }

    void renumber_data()
    {
        // "scenes" holds one scene number per shot, in list order, and the result has one name for
        // each entry.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("scenes");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one scene") << DEFAULT_SHOT_TEMPLATE << QList<int>{1, 1, 1}
                                   << QStringList{"SC001_SH0010", "SC001_SH0020", "SC001_SH0030"};
        QTest::newRow("restarts per scene") << DEFAULT_SHOT_TEMPLATE << QList<int>{1, 1, 2, 2}
                                            << QStringList{"SC001_SH0010", "SC001_SH0020", "SC002_SH0010", "SC002_SH0020"};
        // Without a scene in the name, restarting would give P005 to both scenes, so the count
        // runs on: 5, 10, 15.
        QTest::newRow("no scene token: runs on") << "P{shot:03,step=5}" << QList<int>{1, 2, 2}
                                                 << QStringList{"P005", "P010", "P015"};
        QTest::newRow("none") << DEFAULT_SHOT_TEMPLATE << QList<int>{} << QStringList{};
    }
    void renumber()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, scenes);
        QFETCH(QStringList, names);
        QCOMPARE(renumbered_shot_names(parse_naming_template(text), scenes), names);
    }

    void import_pattern_data()
    {
        // Scene and shot are strings, not numbers, so leading zeros from the file name are kept.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("shot");
        const QString d = DEFAULT_IMPORT_PATTERN;
        QTest::newRow("the example") << d << "ep01_sc012_sh030_p02_v003.png" << true << "012" << "030";
        QTest::newRow("letter case") << d << "EP01_SC012_SH030.PNG" << true << "012" << "030";
        // A letter right after the shot's digits belongs to the shot and comes back in upper case:
        // sh4a gives 4A.
        QTest::newRow("shot letter") << d << "sc3_sh4a_v1.png" << true << "3" << "4A";
        QTest::newRow("no match") << d << "storyboard_012.png" << false << "" << "";
        // "disc1" contains "sc1", but a match may not begin in the middle of a word.
        QTest::newRow("inside a word") << d << "disc1_sh2.png" << false << "" << "";
        QTest::newRow("spaces and non-ASCII") << "Szene {scene} Bild {shot}" << "Szene 4 Bild 12 ü.png" << true << "4"
                                              << "12";
        // The star takes in "_layout", leaving the last underscore for the literal in the pattern
        // and 030 for the shot.
        QTest::newRow("wildcard") << "{scene}*_{shot}" << "12_layout_030.png" << true << "12" << "030";
        QTest::newRow("shot only") << "shot{shot}" << "shot7.png" << true << "" << "7";
        // The whole run of digits is taken, however long, so the shot is not cut to the usual
        // width.
        QTest::newRow("digits run on") << d << "sc01_sh0300123_x.png" << true << "01" << "0300123";
    }
    void import_pattern()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, file);
        QFETCH(bool, matched);
        QFETCH(QString, scene);
        QFETCH(QString, shot);
        const ImportPattern parsed = parse_import_pattern(pattern);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        const NameGroup group = group_from_file_name(parsed, file);
        QCOMPARE(group.matched, matched);
        QCOMPARE(group.scene, scene);
        QCOMPARE(group.shot, shot);
    }

    void malformed_import_patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("no shot") << "sc{scene}";
        // Only scene and shot are accepted as tokens here; another name is an error, not literal
        // text.
        QTest::newRow("unknown") << "sc{scene}_sh{shot}_{take}";
        QTest::newRow("unclosed") << "sc{scene";
        QTest::newRow("repeated") << "{shot}{shot}";
        QTest::newRow("stray") << "sh}{shot}";
    }
    void malformed_import_patterns()
    {
        QFETCH(QString, pattern);
        const ImportPattern parsed = parse_import_pattern(pattern);
        QVERIFY(!parsed.ok());
        QVERIFY(parsed.error.startsWith(QStringLiteral("⚠  ")));
        // This file name has the shape the default pattern matches, so the missing match comes
        // from the refused pattern, not from the name.
        QVERIFY(!group_from_file_name(parsed, QStringLiteral("sc1_sh2.png")).matched);
    }
};

// These functions need no widgets, so the tests run on a plain core application without a display.
QTEST_GUILESS_MAIN(ShotNamingTest)
#include "tst_shot_naming.moc"
