// Folding a scene: which cards fold, the flow without them, the scene tab's click, undo and redo, the
// sequence file, exports and selections that still take the folded cards, and keyboard moves that pass
// over them.
#include <QtTest>

#include <memory>

#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QUndoStack>

#include "production.h"
#include "production_ui.h"
#include "scene_folding.h"
#include "session_keeper.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_dialogs.h"

class SceneFoldingTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;

    static std::unique_ptr<Tolvane> window()
    {
        auto w = std::make_unique<Tolvane>();
        w->resize(900, 800);
        w->show();
        return w;
    }

    // n images "00.png" … in their own folder.
    QStringList images(int n)
    {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << testutils::make_image(_dir->filePath(QStringLiteral("i/%1.png").arg(i, 2, 10, QLatin1Char('0'))), 8, 8);
        return paths;
    }

    static void select_range(Tolvane &w, int first, int last)
    {
        for (int i = 0; i < w.cards.size(); ++i)
            w.cards.at(i)->set_selected(i >= first && i <= last);
    }

    static bool press(Tolvane &w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, mods);
        return w._handle_key_press(&w, &event);
    }

    // 1 image, then a scene of `scene` images (one shot), then 1 image; gives the scene's id.
    static QString scene_after_first(Tolvane &w, int scene)
    {
        select_range(w, 1, scene);
        make_shot(w);
        select_range(w, 1, scene);
        make_scene(w);
        return panel_scene(panel_item(w, w.cards.at(1)->path));
    }

    static QList<int> folded_at(const Tolvane &w)
    {
        QList<int> out;
        for (int i = 0; i < w.cards.size(); ++i) {
            if (w.cards.at(i)->folded)
                out << i;
        }
        return out;
    }

    static void settle(Tolvane &w)
    {
        QCoreApplication::processEvents();
        w.container->layout()->activate();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init() { _dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { testutils::flush_deferred_deletes(); }

    void which_cards_fold_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("folded_scenes");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("folded");   // "x" folded, "." shown
        QTest::newRow("none folded") << QStringList{"a", "a", "a"} << QStringList{} << 1 << "...";
        QTest::newRow("line of two") << QStringList{"", "a", "a", "a", "a", ""} << QStringList{"a"} << 2 << "...xx.";
        QTest::newRow("scene shorter than a line") << QStringList{"a", "a"} << QStringList{"a"} << 4 << "..";
        QTest::newRow("two scenes, one folded") << QStringList{"a", "a", "b", "b", "b"} << QStringList{"b"} << 1 << "...xx";
        QTest::newRow("a line is at least one") << QStringList{"a", "a"} << QStringList{"a"} << 0 << ".x";
        // A scene split by a card of no scene folds each of its runs.
        QTest::newRow("two runs of one scene") << QStringList{"a", "a", "", "a", "a"} << QStringList{"a"} << 1 << ".x..x";
    }
    void which_cards_fold()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, folded_scenes);
        QFETCH(int, line);
        QFETCH(QString, folded);
        const QList<bool> got = folded_cards(ids, QSet<QString>(folded_scenes.cbegin(), folded_scenes.cend()), line);
        QString marks;
        for (bool f : got)
            marks += f ? u'x' : u'.';
        QCOMPARE(marks, folded);
    }

    // Folded: the scene keeps one line, the card after it follows that line as if the others were not
    // there, the canvas is shorter; undo and redo, the tab's click, the sequence file and the session.
    void folding_hides_all_but_one_line()
    {
        auto w = window();
        const QStringList paths = images(14);
        w->_add_images_bulk(paths);
        const QString scene = scene_after_first(*w, 12);
        settle(*w);
        const int line = cards_per_line(*w);
        QVERIFY2(line >= 2 && line < 12, qPrintable(QString::number(line)));
        const int height_open = w->container->height();
        const int base = w->undo_stack->index();

        toggle_scene_fold(*w, scene);
        settle(*w);
        QCOMPARE(w->undo_stack->index(), base + 1);
        QCOMPARE(w->undo_stack->undoText(), QStringLiteral("Fold Scene"));
        QList<int> expected;
        for (int i = 1 + line; i <= 12; ++i)
            expected << i;
        QCOMPARE(folded_at(*w), expected);
        for (int i = 0; i < w->cards.size(); ++i)
            QCOMPARE(w->cards.at(i)->isHidden(), expected.contains(i));
        // The last card follows the scene's last shown card in the flow.
        const QRect last_shown = w->cards.at(line)->geometry();
        const QRect after = w->cards.at(13)->geometry();
        if (after.top() == last_shown.top())
            QCOMPARE(after.left(), last_shown.right() + 1 + w->flow_layout->spacing());
        else
            QCOMPARE(after.top(), last_shown.bottom() + 1 + w->flow_layout->spacing());
        QVERIFY(w->container->height() < height_open);
        QVERIFY(window_production(*w).scenes.value(scene).folded);

        w->undo_stack->undo();
        settle(*w);
        QVERIFY(folded_at(*w).isEmpty());
        for (const ThumbnailCard *card : w->cards)
            QVERIFY(!card->isHidden());
        QCOMPARE(w->container->height(), height_open);
        w->undo_stack->redo();
        settle(*w);
        QCOMPARE(folded_at(*w), expected);

        // The scene's tab shows the fold and a click on it unfolds.
        ShotMarkers::of(*w)->refresh();
        QWidget *tab = nullptr;
        for (QWidget *child : w->container->findChildren<QWidget *>(QStringLiteral("scene_tab")))
            tab = child;
        QVERIFY(tab);
        QVERIFY(tab->property("folded").toBool());
        QTest::mouseClick(tab, Qt::LeftButton);
        QTRY_VERIFY(folded_at(*w).isEmpty());
        QCOMPARE(w->undo_stack->undoText(), QStringLiteral("Unfold Scene"));
        w->undo_stack->undo();
        QTRY_COMPARE(folded_at(*w), expected);

        // Kept in the sequence file and the session.
        const QString file = _dir->filePath(QStringLiteral("s.tolvane"));
        QVERIFY(w->_save_sequence_to(file));
        QVERIFY(testutils::read_bytes(file).contains("\"folded\": true"));
        QString error;
        QVERIFY2(w->session_keeper->write_now(&error), qPrintable(error));
        w.reset();
        for (int round = 0; round < 2; ++round) {
            auto again = window();
            if (round == 0)
                QVERIFY2(again->_load_sequence(file, &error), qPrintable(error));
            else
                QVERIFY(again->session_keeper->restore());
            QTRY_VERIFY(!folded_at(*again).isEmpty());
            for (int i : folded_at(*again))
                QVERIFY(again->cards.at(i)->isHidden());
        }
    }

    // What acts on the selection or on all cards still takes the folded cards; keyboard moves pass over
    // them; a rebuild of the grid leaves them hidden.
    void folded_cards_still_count()
    {
        auto w = window();
        const QStringList paths = images(14);
        w->_add_images_bulk(paths);
        const QString scene = scene_after_first(*w, 12);
        settle(*w);
        const int line = cards_per_line(*w);
        toggle_scene_fold(*w, scene);
        settle(*w);
        const QList<int> folded = folded_at(*w);
        QVERIFY(!folded.isEmpty());

        w->_rebuild_flow_completely();
        settle(*w);
        for (int i : folded)
            QVERIFY(w->cards.at(i)->isHidden());

        // Select all and export: every card, folded or not.
        w->_select_all();
        int selected = 0;
        for (const ThumbnailCard *card : w->cards)
            selected += card->_selected;
        QCOMPARE(selected, 14);
        const QString out = _dir->filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<ExportPreviewDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->prefix_edit->setText(QStringLiteral("f_"));
            dialog->_folder_edit->setText(out);
            dialog->accept();
        });
        w->_export_images();
        // Every card's copy, and the summary that records their scene.
        QCOMPARE(QDir(out).entryList({QStringLiteral("f_*.png")}, QDir::Files).size(), 14);
        QVERIFY(testutils::read_bytes(QDir(out).filePath(QStringLiteral("f_tolvane_data.txt"))).contains("\nSCENE: "));

        // The last card one step back: past the hidden cards, before the scene's last shown card.
        select_range(*w, 13, 13);
        const int base = w->undo_stack->index();
        QVERIFY(press(*w, Qt::Key_Left));
        QCOMPARE(w->undo_stack->index(), base + 1);
        QCOMPARE(w->cards.at(line)->path, paths.at(13));
        QVERIFY(!w->cards.at(line)->isHidden());
        w->undo_stack->undo();
        // And forward again from the scene's last shown card: past the hidden ones, after the last card.
        select_range(*w, line, line);
        QVERIFY(press(*w, Qt::Key_Right));
        QCOMPARE(w->cards.last()->path, paths.at(line));
    }
};

QTEST_MAIN(SceneFoldingTest)
#include "tst_scene_folding.moc"
