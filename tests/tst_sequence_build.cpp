// Opening and restoring long sequences: the cards are built in steps from the event loop, with the
// progress display and Cancel; the window keeps running meanwhile, input that could change the sequence
// waits, a cancelled open leaves the window as it was, and the finished grid is the one a plain open gives.

#include <QFileSystemWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QUndoStack>
#include <QtTest>
#include <memory>

#include "card_build.h"
#include "commands.h"
#include "export_files.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_stash.h"

using testutils::flush_deferred_deletes;

namespace {

constexpr int LONG = 3000;

bool building(const Tolvane &w)
{
    return w._card_build && w._card_build->running();
}

// Counts the turns of the event loop while a build runs.
struct LoopWatch
{
    explicit LoopWatch(const Tolvane &w)
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this, &w] { turns += building(w) ? 1 : 0; });
        timer.start();
    }
    QTimer timer;
    int turns = 0;
};

} // namespace

class SequenceBuildTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QStringList _long_paths;
    QString _long_file;

    static std::unique_ptr<Tolvane> window()
    {
        auto w = std::make_unique<Tolvane>();
        w->resize(1000, 700);
        w->show();
        return w;
    }

    static QString session_path()
    {
        return QDir(testutils::isolated_config().path()).filePath(QStringLiteral("Tolvane/tolvane_session.json"));
    }

    // A sequence of `paths`, every hundredth image with a note and a tag, and two images in the stash.
    static Sequence sequence_of(const QStringList &paths, const QStringList &stash)
    {
        Sequence s;
        for (int i = 0; i < paths.size(); ++i) {
            SequenceItem item;
            item.path = paths[i];
            if (i % 100 == 0) {
                item.note = QStringLiteral("shot %1").arg(i);
                item.color = QStringLiteral("#FF9100");
            }
            s.grid << item;
        }
        for (const QString &path : stash)
            s.stash << SequenceItem{path, {}, {}, {}, {}};
        return s;
    }

    static bool wait_for_build(const Tolvane &w)
    {
        QElapsedTimer waited;
        waited.start();
        while (building(w) && waited.elapsed() < 120000)
            QTest::qWait(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return !building(w);
    }

    // An arrangement before the open: three cards (one noted), one stashed image.
    QList<ThumbnailCard *> arrange(Tolvane &w)
    {
        const QString a = testutils::make_image(_dir.filePath("before/a.png"));
        const QString b = testutils::make_image(_dir.filePath("before/b.png"));
        const QString c = testutils::make_image(_dir.filePath("before/c.png"));
        const QString x = testutils::make_image(_dir.filePath("before/x.png"));
        w._add_images_bulk({a, b, c, x});
        w.cards[1]->set_note_text(QStringLiteral("before"));
        w.undo_stack->push(new MoveToStashCommand(w, {x}));
        return w.cards;
    }

private slots:
    void initTestCase()
    {
        testutils::isolated_config();
        QVERIFY(_dir.isValid());
        const QString first = testutils::make_image(_dir.filePath("long/f_0000.png"), 8, 6);
        _long_paths << first;
        for (int i = 1; i < LONG; ++i) {
            const QString path = _dir.filePath(QStringLiteral("long/f_%1.png").arg(i, 4, 10, QChar('0')));
            QVERIFY(QFile::copy(first, path));
            _long_paths << path;
        }
        const QStringList stash = {testutils::make_image(_dir.filePath("long/s1.png")),
                                   testutils::make_image(_dir.filePath("long/s2.png"))};
        _long_file = _dir.filePath("long.tolvane");
        QString error;
        QVERIFY(write_file_atomically(_long_file, sequence_file_bytes(sequence_of(_long_paths, stash), _dir.path()),
                                      &error));
    }

    void init()
    {
        QDir().mkpath(QFileInfo(session_path()).absolutePath());
        QFile::remove(session_path());
    }

    void cleanup() { flush_deferred_deletes(); }

    void a_long_open_builds_in_steps_while_the_window_runs()
    {
        auto w = window();
        arrange(*w);
        const int steps = w->undo_stack->count();
        LoopWatch loop(*w);

        QString error;
        QVERIFY2(w->_load_sequence(_long_file, &error), qPrintable(error));
        // The first screen is there at once, the rest follows.
        QVERIFY(building(*w));
        QVERIFY(!w->cards.isEmpty());
        QVERIFY(w->cards.size() < LONG);
        QVERIFY(w->cards.first()->is_built());
        QVERIFY(w->progress_bar->isVisible());
        QVERIFY(w->cancel_btn->isVisible());
        QCOMPARE(w->progress_bar->maximum(), LONG);
        // Keys that would change the sequence wait until the build is over: no undo, no removal.
        QTest::keyClick(w.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.get(), Qt::Key_Delete);
        QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
        // Closing meanwhile would write the whole sequence, not the cards made so far.
        QCOMPARE(w->session_keeper->snapshot().grid, _long_paths);
        // Where the steps put the cards, before the pass over the whole grid that follows the build.
        QList<QRect> placed;
        w->_when_cards_built([&placed, &w](bool) {
            for (const ThumbnailCard *card : w->cards)
                placed << card->geometry();
        });

        QVERIFY(wait_for_build(*w));
        QVERIFY2(loop.turns >= 1, qPrintable(QString::number(loop.turns)));
        QCOMPARE(w->_card_paths(), _long_paths);
        QCOMPARE(w->undo_stack->count(), steps + 1);
        QCOMPARE(w->status_label->text(), QStringLiteral("✓ Opened long.tolvane"));
        QVERIFY(!w->progress_bar->isVisible());
        QCOMPARE(w->stash_zone->_paths.size(), 2);
        QCOMPARE(w->custom_notes.value(_long_paths[200]), QStringLiteral("shot 200"));
        QCOMPARE(w->temp_colors.value(_long_paths[2900]), QStringLiteral("#FF9100"));
        QCOMPARE(w->flow_layout->count(), LONG);
        QVERIFY(w->flow_layout->isEnabled());
        for (int i = 0; i < LONG; ++i) {
            // In the grid: shown near the view, hidden in its place further away.
            QVERIFY(w->cards[i]->isVisible() || w->cards[i]->parked);
            QCOMPARE(w->cards[i]->index, i);
            QVERIFY(!w->cards[i]->_missing);
        }
        QVERIFY(w->_watcher->contains(_long_paths.last()));
        QVERIFY(w->_watcher->files().size() >= LONG);

        // Each card stood where the layout of the whole grid puts it, and the grid reached the last one.
        QCOMPARE(placed.size(), LONG);
        for (int i = 0; i < LONG; ++i)
            QCOMPARE(w->cards[i]->geometry(), placed[i]);
        QVERIFY(w->container->height() > placed.last().bottom());

        // Still one step: undo brings back the former grid.
        w->undo_stack->undo();
        QCOMPARE(w->cards.size(), 3);
        QCOMPARE(w->custom_notes.value(_dir.filePath("before/b.png")), QStringLiteral("before"));
    }

    void cards_made_in_steps_stand_in_their_places_before_the_build_ends()
    {
        // Cards shown before they were placed piled up at the canvas's corner, over the view, until the
        // build's end; a repaint of the view then nested one call per card (tens of thousands overflowed
        // the stack).
        auto w = window();
        QString error;
        QVERIFY2(w->_load_sequence(_long_file, &error), qPrintable(error));
        QVERIFY(building(*w));
        const qsizetype first_screen = w->cards.size();
        QList<QRect> midway;
        int painted_midway = 0;
        QTimer look;
        look.setInterval(0);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!midway.isEmpty() || !building(*w) || w->cards.size() <= first_screen)
                return;
            for (const ThumbnailCard *card : std::as_const(w->cards))
                midway << (card->isVisible() || card->parked ? card->geometry() : QRect());
            w->container->repaint();
            painted_midway = 1;
        });
        look.start();
        QVERIFY(wait_for_build(*w));
        look.stop();
        QCOMPARE(painted_midway, 1);
        QVERIFY(midway.size() > first_screen);
        // The whole grid laid out at the end gives every card the place it had in the middle of the build.
        QVERIFY(w->flow_layout->isEnabled());
        w->flow_layout->invalidate();
        w->flow_layout->activate();
        for (int i = 0; i < midway.size(); ++i)
            QCOMPARE(midway[i], w->cards[i]->geometry());
        // Only the cards near the view lie in the view's part of the canvas.
        const QRect view(QPoint(0, w->scroll->verticalScrollBar()->value()), w->scroll->viewport()->size());
        int in_view = 0;
        for (const QRect &r : std::as_const(midway))
            in_view += r.intersects(view) ? 1 : 0;
        QVERIFY2(in_view <= first_screen, qPrintable(QString::number(in_view)));
    }

    void the_end_of_a_build_keeps_the_measures_of_its_steps_data()
    {
        QTest::addColumn<bool>("changed_meanwhile");
        QTest::newRow("appended only") << false;
        QTest::newRow("spacing changed meanwhile") << true;
    }

    void the_end_of_a_build_keeps_the_measures_of_its_steps()
    {
        // The end of a build takes the places and heights the steps measured instead of passing over
        // every card again; a change meanwhile other than the appending measures and places everything.
        QFETCH(bool, changed_meanwhile);
        auto w = window();
        QString error;
        QVERIFY2(w->_load_sequence(_long_file, &error), qPrintable(error));
        QVERIFY(building(*w));
        if (changed_meanwhile) {
            bool changed = false;
            QTimer change;
            change.setInterval(0);
            QObject::connect(&change, &QTimer::timeout, [&] {
                if (!changed && building(*w) && w->cards.size() > LONG / 3) {
                    w->flow_layout->setSpacing(w->flow_layout->spacing() + 7);
                    changed = true;
                }
            });
            change.start();
            QVERIFY(wait_for_build(*w));
            QVERIFY(changed);
        } else {
            QVERIFY(wait_for_build(*w));
        }
        FlowLayout *layout = w->flow_layout;
        const int width = layout->geometry().width();
        const int height = layout->heightForWidth(width);
        const QSize minimum = layout->minimumSize();
        QList<QRect> kept;
        for (const ThumbnailCard *card : std::as_const(w->cards))
            kept << card->geometry();
        QVERIFY(w->container->height() > kept.last().bottom());

        layout->invalidate();
        layout->activate();
        QCOMPARE(layout->heightForWidth(width), height);
        QCOMPARE(layout->minimumSize(), minimum);
        for (int i = 0; i < LONG; ++i)
            QCOMPARE(kept[i], w->cards[i]->geometry());
        if (changed_meanwhile)
            QCOMPARE(w->cards[1]->geometry().left() - w->cards[0]->geometry().right() - 1, layout->spacing());
    }

    void a_long_grid_shows_only_the_cards_near_the_view()
    {
        // With a widget shown for every card, each layout pass and each repaint walked all of them: an
        // open of 100,000 images blocked the window for seconds. Cards far from the view wait hidden in
        // their places and are shown as the view comes near them.
        auto w = window();
        QString error;
        QVERIFY2(w->_load_sequence(_long_file, &error), qPrintable(error));
        QVERIFY(wait_for_build(*w));
        QScrollBar *bar = w->scroll->verticalScrollBar();
        const auto shown = [&] {
            return std::count_if(w->cards.cbegin(), w->cards.cend(), [](const ThumbnailCard *c) { return c->isVisible(); });
        };
        // Every card that the view shows part of is there, and only a few screens of cards are shown.
        const auto view_complete = [&] {
            const QRect view(QPoint(0, bar->value()), w->scroll->viewport()->size());
            return std::all_of(w->cards.cbegin(), w->cards.cend(), [&](const ThumbnailCard *c) {
                return !c->geometry().intersects(view) || c->isVisible();
            });
        };
        QVERIFY(view_complete());
        QVERIFY(w->cards.first()->isVisible());
        QVERIFY(w->cards.last()->parked && w->cards.last()->isHidden());
        QVERIFY2(shown() < LONG / 4, qPrintable(QString::number(shown())));

        bar->setValue(bar->maximum());
        QVERIFY(view_complete());
        QVERIFY(w->cards.last()->isVisible());
        QVERIFY(w->cards.first()->parked);
        QVERIFY2(shown() < LONG / 4, qPrintable(QString::number(shown())));

        // Scrolling to a parked card finds it in its place.
        ThumbnailCard *middle = w->cards.at(LONG / 2);
        QVERIFY(middle->parked);
        w->scroll->ensureWidgetVisible(middle);
        QVERIFY(middle->isVisible());
        QVERIFY(view_complete());

        // A taller view shows the rows it uncovers.
        w->resize(1000, 1400);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(view_complete());

        // A reorder places the cards again: the card moved to the front is shown there, at the top.
        bar->setValue(0);
        ThumbnailCard *last = w->cards.last();
        w->cards.move(LONG - 1, 0);
        w->_rebuild_flow_completely();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(last->isVisible());
        QCOMPARE(last->geometry().topLeft(), w->cards.at(1)->geometry().topLeft() - QPoint(last->width() + w->flow_layout->spacing(), 0));
        QVERIFY(view_complete());
    }

    void cancelling_a_long_open_leaves_the_window_as_it_was()
    {
        auto w = window();
        const QList<ThumbnailCard *> before = arrange(*w);
        const QStringList stash = w->stash_zone->_paths;
        const auto notes = w->custom_notes.to_hash();
        const auto colors = w->temp_colors.to_hash();
        const int steps = w->undo_stack->count();
        flush_deferred_deletes();
        const int alive = testutils::live_widgets<ThumbnailCard>();

        QString error;
        QVERIFY(w->_load_sequence(_long_file, &error));
        QVERIFY(building(*w));
        QTest::mouseClick(w->cancel_btn, Qt::LeftButton);
        QVERIFY(wait_for_build(*w));

        QCOMPARE(w->cards, before);
        QCOMPARE(w->stash_zone->_paths, stash);
        QCOMPARE(w->custom_notes, notes);
        QCOMPARE(w->temp_colors, colors);
        QCOMPARE(w->undo_stack->count(), steps);
        QCOMPARE(w->undo_stack->index(), steps);
        QVERIFY(!w->undo_stack->canRedo());
        QVERIFY(w->session_keeper->sequence_file.isEmpty());
        QCOMPARE(w->flow_layout->count(), 3);
        QVERIFY(w->flow_layout->isEnabled());
        QVERIFY(!w->progress_bar->isVisible());
        QCOMPARE(w->status_label->text(), QStringLiteral("⚠ Opening long.tolvane cancelled"));
        // The cards the cancelled open made are gone with it.
        flush_deferred_deletes();
        QCOMPARE(testutils::live_widgets<ThumbnailCard>(), alive);

        // The same open, not cancelled, still gives the whole sequence.
        QVERIFY(w->_load_sequence(_long_file, &error));
        QVERIFY(wait_for_build(*w));
        QCOMPARE(w->_card_paths(), _long_paths);
    }

    void a_long_session_restores_in_steps_and_a_close_meanwhile_keeps_it_whole()
    {
        {
            QString error;
            QVERIFY(write_file_atomically(session_path(),
                                          sequence_file_bytes(sequence_of(_long_paths, {}),
                                                              QFileInfo(session_path()).absolutePath()),
                                          &error));
        }
        {
            Tolvane w;
            QVERIFY(w.session_keeper->restore());
            w.show();
            QVERIFY(building(w));
            QVERIFY(w.cards.size() < LONG);
            w.close();
        }
        Sequence kept;
        QString error;
        QVERIFY2(read_sequence_file(session_path(), &kept, &error), qPrintable(error));
        QCOMPARE(kept.grid.size(), LONG);

        Tolvane w;
        QVERIFY(w.session_keeper->restore());
        w.show();
        QVERIFY(wait_for_build(w));
        QCOMPARE(w._card_paths(), _long_paths);
        QCOMPARE(w.status_label->text(), QStringLiteral("✓ Session restored"));
        QCOMPARE(w.undo_stack->count(), 0);
    }

    void a_cancelled_restore_starts_empty_and_keeps_the_session_aside()
    {
        QString error;
        QVERIFY(write_file_atomically(session_path(),
                                      sequence_file_bytes(sequence_of(_long_paths, {}),
                                                          QFileInfo(session_path()).absolutePath()),
                                      &error));
        Tolvane w;
        QVERIFY(w.session_keeper->restore());
        w.show();
        QVERIFY(building(w));
        QTest::mouseClick(w.cancel_btn, Qt::LeftButton);
        QVERIFY(wait_for_build(w));
        QVERIFY(w.cards.isEmpty());
        QVERIFY(w.status_label->text().startsWith(QStringLiteral("⚠ Session not restored; kept as")));
        const QString kept = QFileInfo(session_path()).absoluteDir().filePath(SessionKeeper::CANCELLED_SESSION_NAME);
        // The kept file opens as a sequence file and holds the whole session.
        QVERIFY(w._load_sequence(kept, &error));
        QVERIFY(wait_for_build(w));
        QCOMPARE(w._card_paths(), _long_paths);
    }
};

QTEST_MAIN(SequenceBuildTest)
#include "tst_sequence_build.moc"
