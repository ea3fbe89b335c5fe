// Versions of a panel in the window: stepping, promoting and splitting are one undo step each, and the
// panel's note, colour tag and duration stay with the panel whichever file it shows; an import of several
// versions makes one card; the versions are kept in the sequence file.
#include <QtTest>

#include <QUndoStack>
#include <memory>

#include "panel_versions.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"

// Drives a real Tolvane window and checks how VersionKeeper gathers numbered files into one card.
// init() gives each test a new folder and window; image() writes files there, _add_images_bulk()
// brings them in, and grid(), the cards' version text and the window's data maps show the result.
// Notes, colours and durations are looked up by the path of the shown file, so a change of version
// has to carry them to another key. The keeper's actions work on the selection, so select_only()
// comes before them.
class PanelVersionsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Declared after dir, so it is destroyed before the folder even when cleanup() has not reset
    // it.
    std::unique_ptr<Tolvane> w;

    QString image(const QString &name, const QColor &color = Qt::red)
    {
        return testutils::make_image(dir->filePath(name), 24, 16, color);
    }
    QStringList grid() const { return w->_card_paths(); }
    ThumbnailCard *card(int i) const { return w->cards.at(i); }
    VersionKeeper *keeper() const { return VersionKeeper::of(*w); }
    void select_only(int index)
    {
        // Every card is cleared first, so that a selection left by an earlier step cannot widen
        // the keeper's next action.
        for (ThumbnailCard *c : w->cards)
            c->set_selected(false);
        card(index)->set_selected(true);
    }
    // The panel's fields, whichever file it shows.
    QString fields(const QString &path) const
    {
        // A filled panel reads "panel note|#E74C3C|1500" and a path without data "||-1"; the -1
        // tells a missing duration from one of 0.
        return QStringLiteral("%1|%2|%3")
            .arg(w->custom_notes.value(path), w->temp_colors.value(path))
            .arg(w->durations_ms.value(path, -1));
    }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init()
    {
        // Removed before the window is made, so settings saved by an earlier test cannot shape
        // this one.
        QFile::remove(SettingsManager().config_file);
        dir = std::make_unique<QTemporaryDir>();
        w = std::make_unique<Tolvane>();
        w->resize(1200, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup()
    {
        // The window goes first, while the files its cards show still exist.
        w.reset();
        dir.reset();
    }

    void import_of_versions_makes_one_card_with_the_newest()
    {
        const QString v1 = image("shot010_v001.png");
        const QString v2 = image("shot010_v002.png");
        const QString v3 = image("shot010_v003.png");
        const QString other = image("shot020.png");
        // The files are given out of order on purpose: the versions must come out as v1, v2, v3,
        // and the card must stand where the first of them, v2, was given, ahead of shot020.
        w->_add_images_bulk({v2, other, v3, v1});
        QCOMPARE(grid(), (QStringList{v3, other}));
        QCOMPARE(keeper()->versions_of(v3), (QStringList{v1, v2, v3}));
        QCOMPARE(card(0)->_version_text, QStringLiteral("v3/3"));
        QVERIFY(card(1)->_version_text.isEmpty());
        // One undo step takes the whole import back.
        w->undo_stack->undo();
        QVERIFY(grid().isEmpty());
        QVERIFY(keeper()->versions_of(v3).isEmpty());
        w->undo_stack->redo();
        QCOMPARE(grid(), (QStringList{v3, other}));
        QCOMPARE(keeper()->versions_of(v3), (QStringList{v1, v2, v3}));

        // A later import of a newer version joins the panel and shows it.
        const QString v4 = image("shot010_v004.png");
        // The note is stored under v3, the file shown now; after the import it must be found under
        // v4.
        w->custom_notes.insert(v3, "keep me");
        w->_add_images_bulk({v4});
        QCOMPARE(grid(), (QStringList{v4, other}));
        QCOMPARE(w->custom_notes.value(v4), QStringLiteral("keep me"));
        QCOMPARE(card(0)->_version_text, QStringLiteral("v4/4"));
    }

    void step_promote_split_keep_the_panel_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("cards_after");
        QTest::addColumn<QString>("shown_after");   // file name of the first card
        QTest::newRow("previous") << "previous" << 2 << "a_v2.png";
        QTest::newRow("previous twice is two steps") << "previous2" << 2 << "a_v1.png";
        // Nothing is newer than v3, so this row expects no undo step at all, not an empty one.
        QTest::newRow("next at the newest does nothing") << "next" << 2 << "a_v3.png";
        QTest::newRow("promote pins") << "promote" << 2 << "a_v3.png";
        // Four cards: v3, v1, v2 and the unrelated b.png.
        QTest::newRow("split") << "split" << 4 << "a_v3.png";
    }
    void step_promote_split_keep_the_panel()
    {
        QFETCH(QString, action);
        QFETCH(int, cards_after);
        QFETCH(QString, shown_after);
        const QString v1 = image("a_v1.png", Qt::red);
        const QString v2 = image("a_v2.png", Qt::green);
        const QString v3 = image("a_v3.png", Qt::blue);
        const QString b = image("b.png");
        w->_add_images_bulk({v1, v2, v3, b});
        QCOMPARE(grid(), (QStringList{v3, b}));
        w->custom_notes.insert(v3, "panel note");
        w->temp_colors.insert(v3, "#E74C3C");
        w->durations_ms.insert(v3, 1500);
        const QString before = fields(v3);
        // The import is already on the undo stack, so steps are counted from here and not from
        // zero.
        const int steps_before = w->undo_stack->index();

        select_only(0);
        if (action == "previous")
            keeper()->step_selected(-1);
        else if (action == "previous2") {
            // Nothing is selected again between the two calls, so the panel has to stay selected
            // when its file changes.
            keeper()->step_selected(-1);
            keeper()->step_selected(-1);
        } else if (action == "next")
            keeper()->step_selected(+1);
        else if (action == "promote")
            keeper()->promote_selected();
        else if (action == "split")
            keeper()->split_selected();

        QCOMPARE(int(w->cards.size()), cards_after);
        const QString shown = dir->filePath(shown_after);
        QCOMPARE(card(0)->path, shown);
        QCOMPARE(fields(shown), before);
        // The data must have moved and not been copied: once another version is shown, nothing may
        // be left under v3.
        if (shown != v3)
            QCOMPARE(fields(v3), QStringLiteral("||-1"));
        if (action == "promote") {
            QVERIFY(keeper()->is_pinned(v3));
            // Only a part is compared, because a pinned card has a pin mark after the numbers.
            QVERIFY(card(0)->_version_text.contains(QStringLiteral("v3/3")));
        }
        if (action == "split") {
            // The shown version keeps its place, and the others follow it as cards of their own,
            // in version order and ahead of b.png.
            QCOMPARE(grid(), (QStringList{v3, v1, v2, b}));
            QVERIFY(keeper()->versions_of(v3).isEmpty());
            QVERIFY(card(0)->_version_text.isEmpty());
            // A version split off starts without data; the note, colour and duration stay with v3
            // alone.
            QCOMPARE(fields(v1), QStringLiteral("||-1"));
        }
        const int steps = w->undo_stack->index() - steps_before;
        QCOMPARE(steps, action == "previous2" ? 2 : action == "next" ? 0 : 1);

        // Undo gives back the panel as it was, with its data on the file it showed.
        while (w->undo_stack->index() > steps_before)
            w->undo_stack->undo();
        // For "next" the loop above does not run, and these checks then show that the action
        // changed nothing.
        QCOMPARE(grid(), (QStringList{v3, b}));
        QCOMPARE(fields(v3), before);
        QCOMPARE(keeper()->versions_of(v3), (QStringList{v1, v2, v3}));
        QVERIFY(!keeper()->is_pinned(v3));
        QCOMPARE(card(0)->_version_text, QStringLiteral("v3/3"));
    }

    void pinned_panel_keeps_its_version_on_import()
    {
        const QString v1 = image("p_v1.png");
        const QString v2 = image("p_v2.png");
        w->_add_images_bulk({v1, v2});
        select_only(0);
        // Stepping back first puts the pin on v1, which is not the newest, so a later import would
        // visibly replace it if the pin were ignored.
        keeper()->step_selected(-1);
        keeper()->promote_selected();
        QCOMPARE(grid(), QStringList{v1});
        w->_add_images_bulk({image("p_v3.png")});
        QCOMPARE(grid(), QStringList{v1});
        // The new file still joins the panel's versions; the pin only keeps the card from
        // switching to it.
        QCOMPARE(keeper()->versions_of(v1).size(), 3);
        QCOMPARE(card(0)->_version_text, QStringLiteral("v1/3 📌"));
    }

    void versions_are_kept_in_the_sequence_file()
    {
        const QString v1 = image("s_v1.png");
        const QString v2 = image("s_v2.png");
        w->_add_images_bulk({v1, v2});
        select_only(0);
        keeper()->promote_selected();
        const QString file = dir->filePath("board.tolvane");
        QString error;
        QVERIFY2(w->session_keeper->save_sequence_to(file, &error), qPrintable(error));
        Sequence read;
        // The file is read without a window first, so what was written is checked apart from how a
        // window loads it.
        QVERIFY2(read_sequence_file(file, &read, &error), qPrintable(error));
        QCOMPARE(read.grid.size(), 1);
        QCOMPARE(read.grid.first().path, v2);
        // The versions are stored as bare file names, not full paths; here the images lie in the
        // same folder as the sequence file.
        QCOMPARE(read.grid.first().extra.value("versions").toArray(), (QJsonArray{"s_v1.png", "s_v2.png"}));
        QCOMPARE(read.grid.first().extra.value("version_pinned").toBool(), true);

        // Opened in a fresh window, the panel has its versions and its pin.
        w.reset();
        w = std::make_unique<Tolvane>();
        QVERIFY(w->_load_sequence(file, &error));
        // The cards may appear after the load call has returned, so this waits for them; the
        // checks below rely on the finished grid.
        QTRY_COMPARE(grid(), QStringList{v2});
        QCOMPARE(keeper()->versions_of(v2), (QStringList{v1, v2}));
        QVERIFY(keeper()->is_pinned(v2));
    }
};

QTEST_MAIN(PanelVersionsTest)
#include "tst_panel_versions.moc"
