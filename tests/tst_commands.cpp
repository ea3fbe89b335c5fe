// Undo commands: redo gives the new state, undo the old, and cards taken out of the grid live exactly as
// long as the grid or a command that can put them back holds them.
#include <QtTest>

#include <memory>

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QProgressBar>
#include <QPushButton>
#include <QUndoStack>

#include "commands.h"
#include "ordering.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_canvas.h"
#include "ui_stash.h"
#include "utils_workers.h"

using testutils::flush_deferred_deletes;
using testutils::live_widgets;

class CommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<Tolvane> w;

    // Image paths named by letters ("ABCDE" gives A.png … E.png in the sandbox).
    QStringList images(const QString &letters)
    {
        QStringList paths;
        for (const QChar c : letters)
            paths << testutils::make_image(_dir.filePath(QString(c) + ".png"), 8, 8);
        return paths;
    }

    QString order() const
    {
        QString s;
        for (const ThumbnailCard *card : w->cards)
            s += QFileInfo(card->path).completeBaseName();
        return s;
    }

    QString stash_order() const
    {
        QString s;
        for (const QString &path : w->stash_zone->_paths)
            s += QFileInfo(path).completeBaseName();
        return s;
    }

    ThumbnailCard *card(const QString &letter) const
    {
        for (ThumbnailCard *c : w->cards)
            if (QFileInfo(c->path).completeBaseName() == letter)
                return c;
        return nullptr;
    }

    void select(const QString &letters)
    {
        for (ThumbnailCard *c : w->cards)
            c->set_selected(letters.contains(QFileInfo(c->path).completeBaseName()));
    }

    static int live_cards()
    {
        flush_deferred_deletes();
        return live_widgets<ThumbnailCard>();
    }

private slots:
    void initTestCase()
    {
        testutils::isolated_config();
        QVERIFY(_dir.isValid());
    }

    void init()
    {
        w = std::make_unique<Tolvane>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup()
    {
        w.reset();
        // Nothing outlives the window: grid cards with their container, detached ones with their commands.
        QCOMPARE(live_cards(), 0);
    }

    void add_undo_destroys_and_redo_makes_new_cards()
    {
        w->_add_images_bulk(images("ABCDE"));
        QCOMPARE(order(), QString("ABCDE"));
        QCOMPARE(w->undo_stack->text(0), QString("Add Images"));
        QPointer<ThumbnailCard> first = w->cards.first();

        w->undo_stack->undo();
        QCOMPARE(order(), QString());
        QCOMPARE(live_cards(), 0);
        QVERIFY(first.isNull());
        // The files stay watched.
        QCOMPARE(w->_watcher->files().size(), 5);

        w->undo_stack->redo();
        QCOMPARE(order(), QString("ABCDE"));
        QCOMPARE(live_cards(), 5);
    }

    void add_at_an_insert_index()
    {
        w->_add_images_bulk(images("AE"));
        w->_add_images_bulk(images("BCD"), QString(), 1);
        QCOMPARE(order(), QString("ABCDE"));
        for (int i = 0; i < w->cards.size(); ++i)
            QCOMPARE(w->cards.at(i)->index, i);
    }

    void add_of_many_shows_progress_and_cancel_stops_it()
    {
        const QStringList paths = images("ABCDEFGHIJKL");
        QTimer::singleShot(0, w.get(), [this] {
            QVERIFY(w->progress_bar->isVisible());
            QVERIFY(w->cancel_btn->isVisible());
            QTest::mouseClick(w->cancel_btn, Qt::LeftButton);
        });
        w->_add_images_bulk(paths);
        // Events run after the fifth image; the cancel stops the loop before the sixth.
        QCOMPARE(order(), QString("ABCDE"));
        QVERIFY(!w->progress_bar->isVisible());
        QVERIFY(!w->cancel_btn->isVisible());
        QCOMPARE(w->undo_stack->count(), 1);

        w->undo_stack->undo();
        QCOMPARE(order(), QString());
        w->undo_stack->redo();
        QCOMPARE(order(), QString("ABCDEFGHIJKL"));
    }

    void add_takes_no_other_input_while_it_processes_events()
    {
        w->_add_images_bulk(images("XY"));
        select("XY");
        QPushButton *remove_btn = nullptr;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->parentWidget() == w.get() && b->text() == QString::fromUtf8("✕ Remove"))
                remove_btn = b;
        QVERIFY(remove_btn);
        bool clicked = false;
        QTimer::singleShot(0, w.get(), [&] {
            QTest::mouseClick(remove_btn, Qt::LeftButton);
            QTest::keyClick(w.get(), Qt::Key_Delete);
            clicked = true;
        });
        w->_add_images_bulk(images("ABCDEFGH"));
        QVERIFY(clicked);
        QCOMPARE(order(), QString("XYABCDEFGH"));
        // Afterwards the same button works again.
        QTest::mouseClick(remove_btn, Qt::LeftButton);
        QCOMPARE(order(), QString("ABCDEFGH"));
    }

    // Keys as the window system delivers them: to the window object first, then to the focus widget.
    void add_takes_no_keys_while_it_processes_events_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier);
        QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+Right") << int(Qt::Key_Right) << int(Qt::ControlModifier);
    }
    void add_takes_no_keys_while_it_processes_events()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        w->_add_images_bulk(images("XY"));
        w->_add_images_bulk(images("Z"));
        w->undo_stack->undo();   // leaves a command to redo
        select("X");
        const bool stash_open = w->stash_zone->is_expanded();
        QWindow *window = w->windowHandle();
        QVERIFY(window);
        bool sent = false;
        QTimer::singleShot(0, w.get(), [&] {
            QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            sent = true;
        });
        w->_add_images_bulk(images("ABCDEFGH"));
        QVERIFY(sent);
        QCOMPARE(order(), QString("XYABCDEFGH"));
        QCOMPARE(w->undo_stack->count(), 2);
        QCOMPARE(w->undo_stack->index(), 2);
        QCOMPARE(w->stash_zone->is_expanded(), stash_open);

        // After the add the keys act again.
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(order(), QString("XY"));
    }

    void an_add_leaves_loads_beyond_a_screenful_to_the_pass()
    {
        // No rebuild or pass pending from showing the window, so none runs inside the add.
        QTRY_VERIFY(!w->_resize_timer->isActive() && !w->_lazy_timer->isActive());
        const int eager = first_screen_capacity(w->scroll->viewport()->width(), w->scroll->viewport()->height(),
                                                w->icon_size, w->current_spacing);
        QStringList paths;
        for (int i = 0; i < eager + 40; ++i)
            paths << testutils::make_image(_dir.filePath(QString("n%1.png").arg(i, 3, 10, QChar('0'))), 8, 8);
        w->_add_images_bulk(paths);
        QCOMPARE(w->cards.size(), paths.size());
        // The window may have widened for the progress display; the last cards are past any screenful.
        for (int i = eager + 28; i < w->cards.size(); ++i)
            QVERIFY2(!w->cards.at(i)->_is_loading && w->cards.at(i)->_source_image.isNull(), qPrintable(QString("card %1 of %2 (eager %3): loading %4 image %5").arg(i).arg(w->cards.size()).arg(eager).arg(w->cards.at(i)->_is_loading).arg(!w->cards.at(i)->_source_image.isNull())));
        // The pass after the rebuild loads the cards near the viewport.
        QTRY_VERIFY(!w->cards.first()->_source_image.isNull());
    }

    void leftover_cancel_never_stops_a_new_add()
    {
        // A cancelled export leaves the flag set.
        w->_cancelled = true;
        w->_add_images_bulk(images("ABCDE"));
        QCOMPARE(order(), QString("ABCDE"));
        w->_cancelled = true;
        w->_add_images_bulk(images("FGHIJKL"));
        QCOMPARE(order(), QString("ABCDEFGHIJKL"));
    }

    void remove_and_undo_restore_positions_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("left");
        QTest::newRow("scattered") << "ABCDE" << "BD" << "ACE";
        QTest::newRow("adjacent") << "ABCD" << "BC" << "AD";
        QTest::newRow("ends") << "ABCDE" << "AE" << "BCD";
        QTest::newRow("all") << "ABC" << "ABC" << "";
    }
    void remove_and_undo_restore_positions()
    {
        QFETCH(QString, start);
        QFETCH(QString, removed);
        QFETCH(QString, left);
        w->_add_images_bulk(images(start));
        select(removed);
        w->_remove_selected();
        QCOMPARE(order(), left);
        QCOMPARE(w->undo_stack->text(w->undo_stack->index() - 1), QString("Remove Selection"));
        w->undo_stack->undo();
        QCOMPARE(order(), start);
        w->undo_stack->redo();
        QCOMPARE(order(), left);
        w->undo_stack->undo();
        QCOMPARE(order(), start);
    }

    // Cards out of the grid while the zoom changes come back at the zoom of their return.
    void cards_brought_back_take_the_current_zoom_data()
    {
        QTest::addColumn<int>("zoom_index");
        QTest::newRow("smaller") << 0;
        QTest::newRow("larger") << 5;
    }
    void cards_brought_back_take_the_current_zoom()
    {
        QFETCH(int, zoom_index);
        w->_add_images_bulk(images("ABCD"));
        select("BC");
        w->_remove_selected();
        w->zoom_box->setCurrentIndex(zoom_index);
        const int size = w->icon_size;
        QVERIFY(size != zoom_to_px(100));
        w->undo_stack->undo();
        QCOMPARE(order(), QString("ABCD"));
        for (const ThumbnailCard *c : std::as_const(w->cards))
            QCOMPARE(c->_size, size);
    }

    void undo_of_a_removal_returns_the_same_cards()
    {
        w->_add_images_bulk(images("ABCDE"));
        ThumbnailCard *b = card("B");
        b->toggle_mode();
        QVERIFY(b->_is_note_mode);
        select("BD");
        w->_remove_selected();
        QVERIFY(!w->_watcher->files().contains(b->path));
        QVERIFY(!b->parentWidget());
        QVERIFY(!b->isVisible());
        QCOMPARE(live_cards(), 5);   // detached, not destroyed
        w->undo_stack->undo();
        QCOMPARE(card("B"), b);
        QVERIFY(b->_is_note_mode);
        QVERIFY(b->parentWidget());
        QVERIFY(w->_watcher->files().contains(b->path));
    }

    // Thousands of cards leaving at once stay under the canvas, hidden, instead of being reparented one
    // by one; they still come back on undo and are destroyed with the last command that holds them.
    void a_large_removal_keeps_and_frees_its_cards()
    {
        QStringList paths;
        for (int i = 0; i < 100; ++i)
            paths << testutils::make_image(_dir.filePath(QStringLiteral("many_%1.png").arg(i)), 8, 8);
        w->_add_images_bulk(paths);
        QCOMPARE(w->cards.size(), 100);
        const QList<ThumbnailCard *> before = w->cards;
        w->_select_all();
        w->_remove_selected();
        QVERIFY(w->cards.isEmpty());
        QCOMPARE(w->flow_layout->count(), 0);
        QVERIFY(std::all_of(before.cbegin(), before.cend(),
                            [](ThumbnailCard *c) { return c->_detached && c->isHidden(); }));
        QCOMPARE(live_cards(), 100);

        w->undo_stack->undo();
        QCOMPARE(w->cards, before);
        QVERIFY(std::none_of(before.cbegin(), before.cend(), [](ThumbnailCard *c) { return c->_detached; }));
        // Back in the grid: shown near the view, waiting hidden in its place further away.
        QTRY_VERIFY(std::all_of(before.cbegin(), before.cend(), [this](ThumbnailCard *c) {
            return c->parentWidget() == w->container && (c->isVisible() || c->parked);
        }));
        QCOMPARE(w->_watcher->files().size(), 100);

        w->undo_stack->redo();
        w->undo_stack->clear();   // the removal's cards have no other owner left
        QCOMPARE(live_cards(), 0);
    }

    void move_to_stash_and_back()
    {
        w->_add_images_bulk(images("ABCDE"));
        ThumbnailCard *d = card("D");
        select("BD");
        w->_move_selected_to_stash();
        QCOMPARE(order(), QString("ACE"));
        QCOMPARE(stash_order(), QString("BD"));
        QVERIFY(w->stash_zone->is_expanded());
        // The stash keeps watching nothing new, the grid's watch stays.
        QVERIFY(w->_watcher->files().contains(d->path));

        w->undo_stack->undo();
        QCOMPARE(order(), QString("ABCDE"));
        QCOMPARE(stash_order(), QString());
        QCOMPARE(card("D"), d);

        w->undo_stack->redo();
        QCOMPARE(order(), QString("ACE"));
        QCOMPARE(stash_order(), QString("BD"));
    }

    void return_from_stash_and_its_undo()
    {
        const QStringList paths = images("ABCD");
        w->_add_images_bulk(paths);
        w->temp_colors.insert(paths.at(1), "#FF0000");
        w->custom_notes.insert(paths.at(1), "note of B");
        select("BC");
        w->_move_selected_to_stash();
        w->undo_stack->push(new MoveFromStashCommand(*w, {paths.at(2)}));
        QCOMPARE(order(), QString("ADC"));
        QCOMPARE(stash_order(), QString("B"));

        w->undo_stack->undo();
        QCOMPARE(order(), QString("AD"));
        QCOMPARE(stash_order(), QString("BC"));

        // A return with an index places the cards there; a redo makes new cards that take note and
        // colour from the maps.
        w->undo_stack->push(new MoveFromStashCommand(*w, {paths.at(1), paths.at(2)}, 1));
        QCOMPARE(order(), QString("ABCD"));
        QCOMPARE(stash_order(), QString());
        w->undo_stack->undo();
        QCOMPARE(stash_order(), QString("BC"));
        w->undo_stack->redo();
        QCOMPARE(order(), QString("ABCD"));
        QCOMPARE(w->temp_colors.value(paths.at(1)), QString("#FF0000"));
        QCOMPARE(w->custom_notes.value(paths.at(1)), QString("note of B"));
    }

    void return_of_a_path_that_has_a_grid_card_adds_none()
    {
        const QStringList paths = images("AB");
        w->_add_images_bulk(paths);
        select("B");
        w->_move_selected_to_stash();
        // A path held only by the stash counts as new for an add.
        w->_add_images_bulk({paths.at(1)});
        QCOMPARE(order(), QString("AB"));
        ThumbnailCard *b = card("B");
        QCOMPARE(stash_order(), QString("B"));

        w->undo_stack->push(new MoveFromStashCommand(*w, {paths.at(1), paths.at(1)}));
        QCOMPARE(order(), QString("AB"));
        QCOMPARE(stash_order(), QString());
        w->undo_stack->undo();
        QCOMPARE(order(), QString("AB"));
        QCOMPARE(card("B"), b);
        QCOMPARE(stash_order(), QString("B"));
    }

    void undoing_a_move_to_the_stash_keeps_an_older_stash_entry()
    {
        const QStringList paths = images("ABC");
        w->_add_images_bulk(paths);
        select("AC");
        w->_move_selected_to_stash();
        w->_add_images_bulk({paths.at(0)});   // A again, while the stash still holds it
        QCOMPARE(order(), QString("BA"));
        QCOMPARE(stash_order(), QString("AC"));

        select("AB");
        w->_move_selected_to_stash();
        QCOMPARE(order(), QString());
        QCOMPARE(stash_order(), QString("ACB"));
        for (int round = 0; round < 2; ++round) {
            w->undo_stack->undo();
            QCOMPARE(order(), QString("BA"));
            // Only B came in with this move; the older entry of A stays.
            QCOMPARE(stash_order(), QString("AC"));
            w->undo_stack->redo();
            QCOMPARE(stash_order(), QString("ACB"));
        }
    }

    void clear_and_remove_from_stash()
    {
        w->_add_images_bulk(images("ABCDE"));
        select("ACE");
        w->_move_selected_to_stash();
        QCOMPARE(stash_order(), QString("ACE"));

        w->undo_stack->push(new RemoveFromStashCommand(*w->stash_zone, {w->stash_zone->_paths.at(1)}));
        QCOMPARE(stash_order(), QString("AE"));
        w->undo_stack->undo();
        QCOMPARE(stash_order(), QString("AEC"));   // back at the end, not at its former place

        w->undo_stack->push(new ClearStashCommand(*w));
        QCOMPARE(w->undo_stack->text(w->undo_stack->index() - 1), QString("Clear Stash"));
        QCOMPARE(stash_order(), QString());
        w->undo_stack->undo();
        QCOMPARE(stash_order(), QString("AEC"));
    }

    void move_and_sort_commands_apply_their_orders()
    {
        const QStringList paths = images("ABC");
        w->_add_images_bulk(paths);
        const QStringList reversed = {paths.at(2), paths.at(1), paths.at(0)};
        w->undo_stack->push(new MoveCardsCommand(*w, paths, reversed));
        QCOMPARE(order(), QString("CBA"));
        QCOMPARE(w->cards.first()->index, 0);
        w->undo_stack->undo();
        QCOMPARE(order(), QString("ABC"));
        w->undo_stack->push(new SortCommand(*w, paths, reversed, "Reverse"));
        QCOMPARE(w->undo_stack->undoText(), QString("Reverse"));
        QCOMPARE(order(), QString("CBA"));
        w->undo_stack->undo();
        QCOMPARE(order(), QString("ABC"));
    }

    void color_command_redo_and_undo()
    {
        const QStringList paths = images("AB");
        w->_add_images_bulk(paths);
        w->temp_colors.insert(paths.at(1), "#00FF00");
        w->undo_stack->push(new ColorCommand(
            *w, {{paths.at(0), std::nullopt, QString("#ff0000")}, {paths.at(1), QString("#00FF00"), std::nullopt}}));
        QCOMPARE(w->undo_stack->undoText(), QString("Color Tag"));
        QCOMPARE(w->temp_colors.value(paths.at(0)), QString("#ff0000"));
        QVERIFY(!w->temp_colors.contains(paths.at(1)));
        w->undo_stack->undo();
        // An old colour of no value removes the tag again.
        QVERIFY(!w->temp_colors.contains(paths.at(0)));
        QCOMPARE(w->temp_colors.value(paths.at(1)), QString("#00FF00"));
    }

    void the_limit_drops_the_oldest_command()
    {
        w->_add_images_bulk(images("AB"));
        QCOMPARE(w->undo_stack->undoLimit(), 50);
        const QStringList paths = w->_card_paths();
        for (int i = 0; i < 51; ++i)
            w->undo_stack->push(new SortCommand(*w, paths, paths, QString("step %1").arg(i)));
        QCOMPARE(w->undo_stack->count(), 50);
        QCOMPARE(w->undo_stack->text(0), QString("step 1"));
    }

    // --- card ownership -------------------------------------------------------------------------------

    void detached_cards_die_with_the_last_command_holding_them()
    {
        w->undo_stack->setUndoLimit(2);
        w->_add_images_bulk(images("ABCD"));
        select("AB");
        w->_remove_selected();
        QCOMPARE(live_cards(), 4);   // A B detached, held by the removal
        w->undo_stack->undo();
        select("C");
        // Pushing after an undo discards the undone removal; A and B are back in the grid and stay.
        w->_remove_selected();
        QCOMPARE(live_cards(), 4);
        w->undo_stack->undo();

        // B is stashed, returned as a new card B2, and B2 removed: the return and the removal both hold B2.
        select("B");
        w->_move_selected_to_stash();
        w->stash_zone->return_to_main({w->stash_zone->_paths.first()});
        QCOMPARE(live_cards(), 5);   // the old B, held by the stash move
        QPointer<ThumbnailCard> b2 = card("B");
        select("B");
        w->_remove_selected();       // the limit drops the stash move, and the old B with it
        QCOMPARE(live_cards(), 4);
        QCOMPARE(CardHold::claims(b2), 2);

        w->_sort_by("reverse");      // drops the return: the removal still holds B2
        QVERIFY(b2);
        QCOMPARE(CardHold::claims(b2), 1);
        QCOMPARE(live_cards(), 4);
        w->_sort_by("reverse");      // drops the removal: nobody can put B2 back
        QVERIFY(b2.isNull());
        QCOMPARE(live_cards(), 3);
        QCOMPARE(order(), QString("ACD"));
    }

    void undo_limit_releases_detached_cards()
    {
        w->undo_stack->clear();
        w->undo_stack->setUndoLimit(3);
        w->_add_images_bulk(images("ABCDEFGH"));
        for (const QString &l : {QString("A"), QString("B"), QString("C"), QString("D")}) {
            select(l);
            w->_remove_selected();
        }
        // Four removals are one past the limit with the add: the add and the first removal are gone,
        // and with that removal the card A it held.
        QCOMPARE(w->undo_stack->count(), 3);
        QCOMPARE(order(), QString("EFGH"));
        QCOMPARE(live_cards(), 7);
        w->undo_stack->undo();
        w->undo_stack->undo();
        w->undo_stack->undo();
        QCOMPARE(order(), QString("BCDEFGH"));
        QVERIFY(!w->undo_stack->canUndo());
        QCOMPARE(live_cards(), 7);
    }

    void redo_after_the_add_was_redone_uses_the_new_cards()
    {
        // Add (new cards on every redo), remove B, undo both, redo both: the removal takes the new B and
        // its undo brings that one back; the old B is gone and never touched again.
        w->_add_images_bulk(images("ABC"));
        select("B");
        w->_remove_selected();
        w->undo_stack->undo();
        QPointer<ThumbnailCard> old_b = card("B");
        w->undo_stack->undo();
        QCOMPARE(order(), QString());
        w->undo_stack->redo();
        QCOMPARE(live_cards(), 3);
        QVERIFY(old_b.isNull());
        ThumbnailCard *new_b = card("B");
        w->undo_stack->redo();
        QCOMPARE(order(), QString("AC"));
        QVERIFY(!new_b->parentWidget());
        w->undo_stack->undo();
        QCOMPARE(order(), QString("ABC"));
        QCOMPARE(card("B"), new_b);
        QCOMPARE(live_cards(), 3);
    }

    void window_teardown_with_held_cards_leaks_nothing()
    {
        w->_add_images_bulk(images("ABCD"));
        select("AB");
        w->_remove_selected();
        select("C");
        w->_move_selected_to_stash();
        QCOMPARE(live_cards(), 4);
        // cleanup() destroys the window and counts.
    }
};

QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
