// The editorial round trip in the window: a timeline exported from the animatic export, edited as an
// editor would, conformed in one undo step.

#include <QUndoStack>
#include <QtTest>

#include "durations.h"
#include "editorial_cut.h"
#include "editorial_export.h"
#include "export_choices.h"
#include "settings_manager.h"
#include "testutils.h"
#include "timeline_xmeml.h"
#include "tolvane.h"
#include "ui_animatic_export.h"
#include "ui_conform.h"
#include "ui_stash.h"

// Runs a cut from the board out to a timeline file and back, checking the cards' order, their
// durations, the stash and the undo stack after each pass. Each test starts from a new window
// holding the same four cards. Most tests read a plan together with the board it was made for,
// then hand both to apply_conform, which compares that board with the window's present one. The
// sandbox folder lives as long as the test object, so files written by one test are still there
// for the next.
class ConformTest : public QObject
{
    Q_OBJECT
    QTemporaryDir sandbox;
    Tolvane *window = nullptr;
    // In board order, and the tests rely on the indices: 0 is a, 1 is b, 2 is c, 3 is dé.
    QStringList paths;

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init()
    {
        window = new Tolvane;
        window->resize(1100, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        paths.clear();
        // The comma, space, #, % and é must survive the trip through each format's media paths.
        // fromUtf8 keeps the é whole.
        for (const char *name : {"a, 1.png", "b #2.png", "c 100%.png", "dé.png"})
            paths << testutils::make_image(sandbox.filePath(QString::fromUtf8(name)));
        window->_add_images_bulk(paths);
        QCOMPARE(window->cards.size(), 4);
        // Only b and dé get a duration of their own; a and c stay at the default, which is 24
        // frames here.
        window->durations_ms.insert(paths[1], 1500);
        window->durations_ms.insert(paths[3], 2000);
    }
    void cleanup()
    {
        // Must come before the delete, since the file's place is read from the window's settings.
        // Removing it keeps one test's export choices from reaching the next.
        QFile::remove(export_choices_file(window->settings_manager->config_dir));
        delete window;
    }

    void each_editor_timeline_is_written_from_the_export_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("FCP 7 XML") << int(AnimaticExportDialog::Xmeml) << "cut.xml";
        QTest::newRow("FCPXML") << int(AnimaticExportDialog::Fcpxml) << "cut.fcpxml";
        QTest::newRow("OpenTimelineIO") << int(AnimaticExportDialog::Otio) << "cut.otio";
    }

    // Exported through the animatic export, each reads back as the board, and conforming to it changes
    // nothing.
    void each_editor_timeline_is_written_from_the_export()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        const QString target = sandbox.filePath(name);
        window->_run_animatic_export(format, target, QSize());
        QCOMPARE(window->status_label->text(), QStringLiteral("✓ Timeline exported: %1").arg(name));
        const ConformResult result = read_and_plan_conform(target, conform_board_of(*window));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.cut.clips.size(), 4);
        QCOMPARE(result.cut.clips[3].media, paths[3]);
        QVERIFY(result.plan.changes_nothing());
        QVERIFY(conform_report(result.plan, name).contains(QStringLiteral("Nothing changes")));
        // Loading the cards may already have filled the stack, so the count is compared with
        // itself and not with zero. A plan without changes must succeed and still push no undo
        // step.
        const int before = window->undo_stack->count();
        QString error;
        QVERIFY(apply_conform(*window, result.plan, result.board, &error));
        QCOMPARE(window->undo_stack->count(), before);
    }

    // The editor swapped two clips, shortened one and dropped another: Apply follows, Ctrl+Z brings the
    // board back.
    void an_edited_cut_is_applied_in_one_undo_step()
    {
        const QString target = sandbox.filePath(QStringLiteral("cut.xml"));
        window->_run_animatic_export(AnimaticExportDialog::Xmeml, target, QSize());
        EditorialTimeline edited = editorial_timeline_of(*window, paths, QSize(), false, target);
        // The swap comes first because the indices below count on it: a, b, c, dé becomes b, a, c,
        // dé, so 1 is a and 2 is c. What remains is b, a, dé.
        edited.clips.swapItemsAt(0, 1);
        edited.clips[1].frames = 12;      // a, shortened
        edited.clips.removeAt(2);         // c, dropped
        QString error;
        QVERIFY(write_xmeml(edited, target, &error));
        const ConformResult result = read_and_plan_conform(target, conform_board_of(*window));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(!result.plan.changes_nothing());
        const QString report = conform_report(result.plan, QStringLiteral("cut.xml"));
        QVERIFY2(report.contains(QStringLiteral("a, 1.png: 24 → 12 frames")), qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("Sent to the stash (1)")));
        QVERIFY(apply_conform(*window, result.plan, result.board, &error));
        // QTRY_COMPARE keeps the event loop running until the cards match, so the board may settle
        // after the call returns.
        QTRY_COMPARE(window->_card_paths(), QStringList({paths[1], paths[0], paths[3]}));
        QCOMPARE(window->stash_zone->_paths, QStringList({paths[2]}));
        QCOMPARE(duration_frames(duration_of(window->durations_ms, paths[0]), window->time_base.rate), 12);
        // b only moved, so its 1500 ms must come through exactly, not rounded by a passage through
        // frames.
        QCOMPARE(duration_of(window->durations_ms, paths[1]), 1500);
        // One undo has to restore all three at once: the order, the emptied stash and a's default
        // duration.
        window->undo_stack->undo();
        QTRY_COMPARE(window->_card_paths(), paths);
        QVERIFY(window->stash_zone->_paths.isEmpty());
        QCOMPARE(duration_of(window->durations_ms, paths[0]), DEFAULT_DURATION_MS);
    }

    // A title becomes a placeholder picture beside the cut, marked in its note.
    void a_title_becomes_a_marked_placeholder()
    {
        const QString target = sandbox.filePath(QStringLiteral("titled.otio"));
        EditorialCut cut;
        // The window's own time base, so the 48 frames given to the title are still 48 when read
        // back from the board below.
        cut.base = window->time_base;
        // The title has an empty media path; the four pictures after it carry theirs.
        cut.clips << CutClip{QStringLiteral("Main title"), QString(), QString(), QString(), 48, true};
        for (const QString &p : std::as_const(paths))
            cut.clips << CutClip{QFileInfo(p).fileName(), p, QString(), QString(), 24, false};
        ConformOptions options;
        options.placeholder_folder = sandbox.filePath(QStringLiteral("titled placeholders"));
        const ConformBoard board = conform_board_of(*window);
        const ConformPlan plan = plan_conform(cut, board, options);
        QCOMPARE(plan.placeholders.size(), 1);
        QString error;
        QVERIFY2(apply_conform(*window, plan, board, &error), qPrintable(error));
        const QString placeholder = plan.placeholders.first().path;
        QVERIFY(QFileInfo(placeholder).isFile());
        QTRY_COMPARE(window->_card_paths().first(), placeholder);
        QVERIFY(window->custom_notes.value(placeholder).startsWith(QStringLiteral("⚑ Placeholder")));
        QCOMPARE(duration_frames(duration_of(window->durations_ms, placeholder), window->time_base.rate), 48);
    }

    void a_board_changed_meanwhile_is_not_conformed()
    {
        const QString target = sandbox.filePath(QStringLiteral("cut.xml"));
        window->_run_animatic_export(AnimaticExportDialog::Xmeml, target, QSize());
        EditorialTimeline edited = editorial_timeline_of(*window, paths, QSize(), false, target);
        edited.clips.swapItemsAt(0, 1);
        QString error;
        QVERIFY(write_xmeml(edited, target, &error));
        const ConformResult result = read_and_plan_conform(target, conform_board_of(*window));
        // Added between planning and applying, so the plan's board has four cards and the window
        // five.
        window->_add_images_bulk({testutils::make_image(sandbox.filePath(QStringLiteral("late.png")))});
        QVERIFY(!apply_conform(*window, result.plan, result.board, &error));
        QVERIFY(error.contains(QStringLiteral("changed")));
        // The refusal must leave the board alone: the late card is neither dropped nor stashed.
        QCOMPARE(window->cards.size(), 5);
    }
};

// The class is declared in a .cpp file, so its moc output is included below, once the class is
// complete.
QTEST_MAIN(ConformTest)
#include "tst_conform.moc"
