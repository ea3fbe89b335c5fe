/*
 * Checks how settings pass between a JSON file and the table held in memory: defaults, merging,
 * type checks, key migration, escaping and delayed saving. Before a test function or data row
 * runs, init makes a fresh temporary directory and points XDG_CONFIG_HOME at it, and a
 * SettingsManager built afterwards reads from there. The order therefore matters: set the
 * variable, write the file if the test needs one, then construct the manager, since loading
 * happens in its constructor. Results are read from the manager, from captured standard output and
 * from the file's raw bytes.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "settings_manager.h"
#include "testutils.h"

class SettingsManagerTest : public QObject
{
    Q_OBJECT

private:
    // Owned by the fixture and valid only between init and cleanup; file_path() dereferences it
    // without a check.
    QTemporaryDir *dir = nullptr;

    // The "App" folder has to match the name the tests pass to SettingsManager, or the two would
    // use different files.
    QString file_path() const { return dir->path() + "/App/tolvane_settings.json"; }
    void write_file(const QByteArray &bytes) { testutils::make_file(file_path(), bytes); }
    QByteArray read_file() const
    {
        // With no file to open, readAll gives an empty array. A check that something is absent
        // would then pass by itself, so tests pair it with a check for text that must be present.
        QFile f(file_path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    void init()
    {
        dir = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", dir->path().toUtf8());
    }
    void cleanup() { delete dir; }

    void first_run_writes_all_keys_in_table_order()
    {
        SettingsManager sm("App");
        QCOMPARE(sm.get("gap").toInt(), 10);
        QCOMPARE(sm.get("custom_color").toString(), QString("#ffffff"));
        // Loading without a file creates none; the first save does.
        QVERIFY(!QFile::exists(file_path()));
        sm.save();
        const QByteArray text = read_file();
        QVERIFY(text.startsWith("{\n  \"last_export_dir\": "));
        QVERIFY(text.endsWith("\"undo_limit\": 50\n}"));
        QVERIFY(text.contains("\n  \"show_notes\": false,\n"));
        QCOMPARE(text.count('\n'), 24);  // brace line, 23 keys
        // Starting at -1 also catches a missing key: indexOf then returns -1, which is not greater
        // than last, even for the first key. The quotes in the search text stop a key from
        // matching inside a longer one.
        int last = -1;
        for (const QString &key : SettingsManager::default_keys()) {
            const int at = text.indexOf(("\"" + key + "\"").toUtf8());
            QVERIFY2(at > last, qPrintable(key));
            last = at;
        }
    }

    void load_merges_file_with_defaults_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("error_printed");
        QTest::newRow("partial file keeps its value") << QByteArray(R"({"gap": 25})") << "gap" << QVariant(25)
                                                      << false;
        QTest::newRow("partial file defaults the rest") << QByteArray(R"({"gap": 25})") << "zoom_pct"
                                                        << QVariant(100) << false;
        QTest::newRow("legacy per-page moves") << QByteArray(R"({"contact_images_per_page": 30})")
                                               << "contact_grid_per_page" << QVariant(30) << false;
        // With 12 under the new key and 30 under the old one, 30 is kept.
        QTest::newRow("legacy per-page wins over new key")
            << QByteArray(R"({"contact_grid_per_page": 12, "contact_images_per_page": 30})")
            << "contact_grid_per_page" << QVariant(30) << false;
        QTest::newRow("invalid json gives defaults") << QByteArray("{not json") << "gap" << QVariant(10) << true;
        QTest::newRow("top-level array gives defaults") << QByteArray("[1,2]") << "gap" << QVariant(10) << true;
        // An empty file counts as a load error, while a file that does not exist loads silently.
        QTest::newRow("empty file gives defaults") << QByteArray() << "undo_limit" << QVariant(50) << true;
    }
    void load_merges_file_with_defaults()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        QFETCH(bool, error_printed);
        write_file(file);
        // The capture has to start before the manager exists, because the error is printed during
        // construction.
        testutils::StdoutCapture out;
        SettingsManager sm("App");
        QCOMPARE(sm.get(key).toInt(), expected.toInt());
        QCOMPARE(sm.settings.size(), 23);
        QCOMPARE(out.text().startsWith("Error loading settings: "), error_printed);
        // The next save replaces whatever was there with a whole, readable file.
        sm.save();
        const QJsonDocument saved = QJsonDocument::fromJson(read_file());
        QVERIFY(saved.isObject());
        QCOMPARE(saved.object().size(), 23);
        QCOMPARE(saved.object().value(key).toInt(), expected.toInt());
    }

    // Each entry is a fragment of a JSON object, not a whole document; the test wraps it in braces
    // beside a valid undo_limit.
    void wrong_typed_values_fall_back_to_defaults_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("text for a number") << QByteArray(R"("gap": "12")") << "gap" << QVariant(10);
        QTest::newRow("null") << QByteArray(R"("zoom_pct": null)") << "zoom_pct" << QVariant(100);
        // 2.5 is neither rounded nor cut to 2: the default 5 is used.
        QTest::newRow("fraction for an integer") << QByteArray(R"("contact_cols": 2.5)") << "contact_cols"
                                                 << QVariant(5);
        QTest::newRow("whole number written as fraction") << QByteArray(R"("contact_cols": 7.0)") << "contact_cols"
                                                          << QVariant(7);
        // 1e12 is a whole number but lies above 2147483647, the largest 32-bit int, so it is
        // refused rather than clamped.
        QTest::newRow("beyond integer range") << QByteArray(R"("scroll_zone_alpha": 1e12)") << "scroll_zone_alpha"
                                              << QVariant(80);
        QTest::newRow("number for a boolean") << QByteArray(R"("show_notes": 1)") << "show_notes" << QVariant(false);
        // The default here is true, so a text "false" converted to a boolean would show up as a
        // wrong result.
        QTest::newRow("text for a boolean") << QByteArray(R"("auto_reload": "false")") << "auto_reload"
                                            << QVariant(true);
        QTest::newRow("number for text") << QByteArray(R"("export_prefix": 5)") << "export_prefix"
                                         << QVariant(QStringLiteral("image_"));
        QTest::newRow("object for text") << QByteArray(R"("custom_color": {"r": 1})") << "custom_color"
                                         << QVariant(QStringLiteral("#ffffff"));
        QTest::newRow("list for an integer") << QByteArray(R"("gap": [1])") << "gap" << QVariant(10);
        // The old key's value is type-checked too: the text "30" is not moved and the new key
        // keeps its default 24.
        QTest::newRow("legacy key of wrong type") << QByteArray(R"("contact_images_per_page": "30")")
                                                  << "contact_grid_per_page" << QVariant(24);
    }
    void wrong_typed_values_fall_back_to_defaults()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        write_file("{" + entry + R"(, "undo_limit": 7})");
        SettingsManager sm("App");
        QCOMPARE(sm.get(key), expected);
        // QVariant can compare equal across numeric types, so 7.0 held as a double would pass the
        // line above; the type has to be checked separately.
        QCOMPARE(sm.get(key).typeId(), expected.typeId());
        QCOMPARE(sm.get("undo_limit"), QVariant(7));  // well-typed neighbours still load
        sm.save();
        const QJsonValue written = QJsonDocument::fromJson(read_file()).object().value(key);
        // JSON numbers do not come back as int, so both sides are compared as text, where 7 reads
        // "7" either way.
        QCOMPARE(written.toVariant().toString(), expected.toString());
    }

    // The configuration folder cannot exist below a regular file, whoever runs the test.
    void unwritable_folder_runs_on_defaults_and_reports_save()
    {
        const QString blocker = testutils::make_file(dir->path() + "/blocker", "x");
        // Replaces the value set by init for this test alone; the next init sets it again.
        qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
        testutils::StdoutCapture out;
        SettingsManager sm("App");
        QCOMPARE(sm.get("gap").toInt(), 10);
        // The unusable folder is not reported on load, only when a save is tried.
        QVERIFY(out.text().isEmpty());
        sm.set("gap", 33);
        sm.save();
        QVERIFY2(out.text().startsWith("Error saving config: "), qPrintable(out.text()));
        QCOMPARE(out.text().count('\n'), 1);
        QCOMPARE(sm.get("gap").toInt(), 33);
        // The failed save left 33 in memory, and a delayed save reports its failure as well, which
        // brings the count from 1 to 2.
        sm.request_save();
        QTRY_COMPARE_WITH_TIMEOUT(out.text().count("Error saving config: "), 2, 2000);
    }

    void unknown_and_legacy_keys_are_dropped_on_save()
    {
        write_file(R"({"bogus": 1, "include_summary": true, "contact_images_per_page": 30})");
        SettingsManager sm("App");
        QVERIFY(!sm.settings.contains("bogus"));
        // Unknown keys can also enter through set after loading, so the filter has to work at save
        // time too.
        sm.set("another_bogus", 3);
        sm.save();
        const QByteArray text = read_file();
        QVERIFY(!text.contains("bogus"));
        QVERIFY(!text.contains("include_summary"));
        QVERIFY(!text.contains("contact_images_per_page"));
        QVERIFY(text.contains("\"contact_grid_per_page\": 30"));
    }

    void non_ascii_is_escaped_and_round_trips()
    {
        const QString folder = QString::fromUtf8("/tmp/Ausgabe größe/日本 😀");
        {
            // The block destroys the first manager, so the second can know the folder only from
            // the file.
            SettingsManager sm("App");
            sm.set("last_export_dir", folder);
            sm.save();
        }
        const QByteArray text = read_file();
        // The cast matters where char is signed: a byte such as 0xC3 would be negative and pass as
        // below 0x80.
        for (const char c : text)
            QVERIFY(uchar(c) < 0x80);
        QVERIFY(text.contains("\\u00f6"));
        SettingsManager again("App");
        QCOMPARE(again.get("last_export_dir").toString(), folder);
        QVERIFY(QJsonDocument::fromJson(text).isObject());
    }

    void request_save_is_debounced()
    {
        SettingsManager sm("App");
        // Ten requests 100 ms apart span about a second. Each must restart the wait, so no file
        // appears inside the loop, and the single write that follows holds the last value, 9.
        for (int i = 0; i < 10; ++i) {
            sm.set("gap", i);
            sm.request_save();
            QTest::qWait(100);
            QVERIFY(!QFile::exists(file_path()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file_path()), 2000);
        QVERIFY(read_file().contains("\"gap\": 9"));
    }

    void get_falls_back_only_for_unknown_keys()
    {
        SettingsManager sm("App");
        // A known key ignores the caller's fallback: gap gives its table default 10, not 99.
        QCOMPARE(sm.get("gap", 99).toInt(), 10);
        QCOMPARE(sm.get("nope", 99).toInt(), 99);
        QVERIFY(!sm.get("nope").isValid());
    }
};

// No widgets are used, so a core application is enough; it still supplies the event loop that the
// save timer needs.
QTEST_GUILESS_MAIN(SettingsManagerTest)
#include "tst_settings_manager.moc"
