// Watched folders with real files: images written slowly in pieces join only once complete and settled,
// files renamed into place join under their name, new versions join their panel with the "new" mark and
// the panel's note, deleted files are marked missing (never removed) and come back when re-created, a
// burst is one undo step, and a folder that goes is reported once and watched again when it returns.
#include <QtTest>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QUndoStack>
#include <memory>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "commands.h"
#include "folder_watch.h"
#include "ingest_index.h"
#include "live_folders.h"
#include "ordering.h"
#include "panel_versions.h"
#include "session_keeper.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"

namespace {

QByteArray png_bytes(const QColor &color, int w = 40, int h = 30)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class LiveFoldersTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Tolvane> w;
    QString folder;

    QString path(const QString &name) const { return folder + QLatin1Char('/') + name; }
    QStringList grid() const { return w->_card_paths(); }
    ThumbnailCard *card_of(const QString &p) const
    {
        for (ThumbnailCard *card : w->cards)
            if (card->path == p)
                return card;
        return nullptr;
    }
    void write(const QString &name, const QColor &color = Qt::red)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png_bytes(color));
    }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init()
    {
        QFile::remove(SettingsManager().config_file);
        dir = std::make_unique<QTemporaryDir>();
        folder = dir->filePath("renders");
        QDir().mkpath(folder);
        w = std::make_unique<Tolvane>();
        w->resize(1200, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup()
    {
        w.reset();
        dir.reset();
    }

    void complete_files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("keep");   // bytes kept of a valid file; -1 all
        QTest::addColumn<bool>("complete");
        QTest::newRow("whole PNG") << "a.png" << -1 << true;
        QTest::newRow("PNG cut short") << "a.png" << 60 << false;
        QTest::newRow("whole JPEG") << "a.jpg" << -1 << true;
        QTest::newRow("JPEG cut short") << "a.jpg" << 200 << false;
        QTest::newRow("tiny file") << "a.png" << 5 << false;
        QTest::newRow("other formats are not checked") << "a.bmp" << 100 << true;
    }
    void complete_files()
    {
        QFETCH(QString, name);
        QFETCH(int, keep);
        QFETCH(bool, complete);
        const QString file = dir->filePath(name);
        testutils::make_image(file, 64, 48, Qt::green);
        if (keep >= 0) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(keep));
        }
        QCOMPARE(file_looks_complete(file), complete);
    }

    void listing_skips_hidden_temporary_and_linked_folders()
    {
        write("a.png");
        write(".hidden.png");
        write("b.png.part");
        QDir().mkpath(path("sub"));
        write("sub/c.png");
        // A link back to the folder itself: a loop if it were followed.
        QVERIFY(QFile::link(folder, path("sub/loop")));
        QHash<QString, FileStamp> files;
        QVERIFY(list_folder_images(folder, &files));
        QStringList names = files.keys();
        names.sort();
        QCOMPARE(names, (QStringList{path("a.png"), path("sub/c.png")}));
        QVERIFY(!list_folder_images(dir->filePath("nowhere"), &files));
    }

#ifdef Q_OS_UNIX
    // A link in a watched folder is the file it leads to, as for the loader: one leading to a picture is
    // listed with that picture's size and time; one leading to a pipe is no image (reading it would wait).
    void listing_takes_links_as_what_they_lead_to()
    {
        write("a.png");
        const QString elsewhere = testutils::make_image(dir->filePath("elsewhere/big.png"), 300, 200);
        QVERIFY(QFile::link(elsewhere, path("linked.png")));
        const QString pipe = dir->filePath("pipe");
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QVERIFY(QFile::link(pipe, path("pipe.png")));
        QHash<QString, FileStamp> files;
        QVERIFY(list_folder_images(folder, &files));
        QStringList names = files.keys();
        names.sort();
        QCOMPARE(names, (QStringList{path("a.png"), path("linked.png")}));
        QCOMPARE(files.value(path("linked.png")).size, QFileInfo(elsewhere).size());
    }
#endif

    void files_join_when_settled_as_one_undo_step()
    {
        // A panel already in the grid, with its note.
        write("shot010_v001.png");
        write("shot030_v001.png");
        w->_add_images_bulk({path("shot010_v001.png"), path("shot030_v001.png")});
        w->custom_notes.insert(path("shot010_v001.png"), "keep this note");
        w->temp_colors.insert(path("shot010_v001.png"), "#E74C3C");
        LiveFolders *live = LiveFolders::of(*w);
        live->watch_folder(folder);
        QTRY_COMPARE(live->watch()->folders(), QStringList{folder});
        live->watch()->wait();
        QTest::qWait(200);
        const int steps = w->undo_stack->index();

        // A new version written slowly, in pieces: never shown half.
        const QByteArray bytes = png_bytes(Qt::blue, 200, 150);
        {
            QFile file(path("shot010_v002.png"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            const int piece = int(bytes.size() / 4);
            for (int i = 0; i < 3; ++i) {
                file.write(bytes.mid(i * piece, piece));
                file.flush();
                QTest::qWait(450);
                QCOMPARE(grid().first(), path("shot010_v001.png"));
            }
            file.write(bytes.mid(3 * piece));
        }
        // A new panel written under a temporary name and renamed into place.
        {
            QFile file(path("shot020_v001.png.tmp"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(png_bytes(Qt::green));
        }
        QVERIFY(QFile::rename(path("shot020_v001.png.tmp"), path("shot020_v001.png")));

        QTRY_COMPARE_WITH_TIMEOUT(grid(), (QStringList{path("shot010_v002.png"), path("shot020_v001.png"),
                                                       path("shot030_v001.png")}),
                                  10000);
        // The panel keeps its note and tag on the new version, and both show the "new" mark.
        QCOMPARE(w->custom_notes.value(path("shot010_v002.png")), QStringLiteral("keep this note"));
        QCOMPARE(w->temp_colors.value(path("shot010_v002.png")), QStringLiteral("#E74C3C"));
        QVERIFY(card_of(path("shot010_v002.png"))->_version_fresh);
        QCOMPARE(card_of(path("shot010_v002.png"))->_version_text, QStringLiteral("v2/2"));
        QVERIFY(card_of(path("shot020_v001.png"))->_version_fresh);

        // Looking at it takes the mark away.
        card_of(path("shot010_v002.png"))->set_selected(true);
        QTRY_VERIFY(!card_of(path("shot010_v002.png"))->_version_fresh);

        // Everything that joined is one undo step (the version and the new panel came close together).
        QTRY_VERIFY(w->undo_stack->index() - steps >= 1);
        const int joined_steps = w->undo_stack->index() - steps;
        QVERIFY2(joined_steps <= 2, qPrintable(QString::number(joined_steps)));
        while (w->undo_stack->index() > steps)
            w->undo_stack->undo();
        QCOMPARE(grid(), (QStringList{path("shot010_v001.png"), path("shot030_v001.png")}));
        QCOMPARE(w->custom_notes.value(path("shot010_v001.png")), QStringLiteral("keep this note"));
    }

    void deleted_files_are_marked_missing_and_come_back()
    {
        write("a.png");
        write("b.png");
        w->_add_images_bulk({path("a.png"), path("b.png")});
        LiveFolders *live = LiveFolders::of(*w);
        live->watch_folder(folder);
        live->watch()->wait();
        QTest::qWait(200);

        QVERIFY(QFile::remove(path("a.png")));
        QTRY_VERIFY_WITH_TIMEOUT(card_of(path("a.png"))->_missing, 5000);
        QTest::qWait(1500);
        QCOMPARE(grid(), (QStringList{path("a.png"), path("b.png")}));

        write("a.png", Qt::blue);
        QTRY_VERIFY_WITH_TIMEOUT(!card_of(path("a.png"))->_missing, 5000);
        QCOMPARE(grid(), (QStringList{path("a.png"), path("b.png")}));
    }

    void new_panels_take_their_sorted_place_or_the_end_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<QString>("order");
        QTest::newRow("sorted") << true << "p01.png|p02.png|p10.png|z.png";
        QTest::newRow("end") << false << "p01.png|p10.png|z.png|p02.png";
    }
    void new_panels_take_their_sorted_place_or_the_end()
    {
        QFETCH(bool, sorted);
        QFETCH(QString, order);
        write("p01.png");
        write("p10.png");
        const QString other = testutils::make_image(dir->filePath("elsewhere/z.png"));
        w->_add_images_bulk({path("p01.png"), path("p10.png"), other});
        LiveFolders *live = LiveFolders::of(*w);
        live->watch_folder(folder, sorted);
        live->watch()->wait();
        QTest::qWait(200);
        write("p02.png");
        QStringList expected;
        for (const QString &name : order.split(QLatin1Char('|')))
            expected << (name == "z.png" ? other : path(name));
        QTRY_COMPARE_WITH_TIMEOUT(grid(), expected, 8000);
    }

    // New cards are slotted into the laid-out grid batch by batch: the layout must hold every card in
    // the grid's order, each numbered by its place, after the burst, its undo and its redo.
    void burst_at_many_places_keeps_layout_and_numbers()
    {
        QStringList before;
        for (int i = 0; i < 60; i += 2) {
            write(QStringLiteral("p%1.png").arg(i, 2, 10, QChar('0')));
            before << path(QStringLiteral("p%1.png").arg(i, 2, 10, QChar('0')));
        }
        w->_add_images_bulk(before);
        LiveFolders *live = LiveFolders::of(*w);
        live->watch_folder(folder);
        live->watch()->wait();
        QTest::qWait(200);
        const int steps = w->undo_stack->index();

        QStringList all;
        for (int i = 0; i < 60; ++i) {
            if (i % 2)
                write(QStringLiteral("p%1.png").arg(i, 2, 10, QChar('0')));
            all << path(QStringLiteral("p%1.png").arg(i, 2, 10, QChar('0')));
        }
        const auto laid_out_as_grid = [this] {
            const QList<QLayoutItem *> &items = w->flow_layout->items;
            if (items.size() != w->cards.size())
                return false;
            for (int i = 0; i < w->cards.size(); ++i) {
                ThumbnailCard *card = w->cards.at(i);
                if (items.at(i)->widget() != card || card->index != i || (card->isHidden() && !card->parked))
                    return false;
            }
            return true;
        };
        QTRY_COMPARE_WITH_TIMEOUT(grid(), all, 10000);
        QTRY_VERIFY(!live->busy());
        QVERIFY(laid_out_as_grid());

        QCOMPARE(w->undo_stack->index() - steps, 1);
        w->undo_stack->undo();
        QCOMPARE(grid(), before);
        QVERIFY(laid_out_as_grid());
        w->undo_stack->redo();
        QCOMPARE(grid(), all);
        QVERIFY(laid_out_as_grid());
    }

    // What the joining looks up in the grid is kept from batch to batch and brought up to date by each
    // batch; after a burst it must agree with a look at the grid afresh. A change made by other means
    // before the next burst makes it look again, and the next burst's files still take the right places.
    void kept_lookups_agree_with_the_grid_data()
    {
        QTest::addColumn<QString>("between");
        QTest::newRow("nothing between the bursts") << "";
        QTest::newRow("first burst undone") << "undo";
        QTest::newRow("a card removed") << "remove";
        QTest::newRow("a panel stepped back a version") << "step";
    }
    void kept_lookups_agree_with_the_grid()
    {
        QFETCH(QString, between);
        const auto name = [](int i, int v) { return QStringLiteral("p%1_v%2.png").arg(i, 3, 10, QChar('0')).arg(v, 3, 10, QChar('0')); };
        QStringList before;
        for (int i = 0; i < 40; i += 2) {
            write(name(i, 1));
            before << path(name(i, 1));
        }
        w->_add_images_bulk(before);
        LiveFolders *live = LiveFolders::of(*w);
        live->watch_folder(folder);
        live->watch()->wait();
        QTest::qWait(200);

        // Enough files for several batches: new panels between the others, new versions of some.
        for (int i = 1; i < 40; i += 2)
            write(name(i, 1));
        for (int i = 0; i < 40; i += 4)
            write(name(i, 2));
        for (int i = 40; i < 60; ++i)
            write(name(i, 1));
        QTRY_VERIFY_WITH_TIMEOUT(w->cards.size() == 60 && !live->busy(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w->_card_paths().filter(QStringLiteral("_v002")).size(), 10, 5000);
        IngestIndex *kept = live->index();
        QVERIFY(kept);
        QCOMPARE(kept->builds(), 1);

        const auto agrees = [this, kept, &name]() -> QString {
            IngestIndex fresh(*w);
            fresh.ready();
            for (const ThumbnailCard *card : std::as_const(w->cards)) {
                if (kept->card_of(card->path) != fresh.card_of(card->path))
                    return QStringLiteral("card of ") + card->path;
            }
            const IngestIndex::FolderCards &a = kept->folder_cards(folder);
            const IngestIndex::FolderCards &b = fresh.folder_cards(folder);
            if (a.indexes != b.indexes || a.ordered != b.ordered)
                return QStringLiteral("folder cards");
            QStringList incoming = w->_card_paths();
            for (int i = 0; i < 70; ++i)
                incoming << path(name(i, 9));
            const QList<VersionPanel> x = kept->panels_for(incoming);
            const QList<VersionPanel> y = fresh.panels_for(incoming);
            if (x.size() != y.size())
                return QStringLiteral("panel count %1 != %2").arg(x.size()).arg(y.size());
            for (int i = 0; i < x.size(); ++i) {
                if (x.at(i).path != y.at(i).path || x.at(i).versions != y.at(i).versions || x.at(i).pinned != y.at(i).pinned)
                    return QStringLiteral("panel ") + y.at(i).path;
            }
            return QString();
        };
        QString mismatch = agrees();
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

        if (between == "undo") {
            w->undo_stack->undo();
            QCOMPARE(w->_card_paths(), before);
        } else if (between == "remove") {
            w->undo_stack->push(new RemoveSelectedCommand(*w, {RemovalEntry{w->cards.at(5)->path, 5}}));
        } else if (between == "step") {
            w->cards.at(0)->set_selected(true);
            VersionKeeper::of(*w)->step_selected(-1);
            QCOMPARE(w->cards.at(0)->path, path(name(0, 1)));
        }
        QTest::qWait(100);
        const QStringList kept_before = w->_card_paths();

        // The second burst: new versions of every eighth panel, new panels at the start, the middle and the end.
        for (int i = 0; i < 40; i += 8)
            write(name(i, 3));
        const QStringList panels{QStringLiteral("a_v001.png"), QStringLiteral("p020b_v001.png"), QStringLiteral("q_v001.png")};
        for (const QString &panel : panels)
            write(panel);
        QTRY_VERIFY_WITH_TIMEOUT(w->_card_paths().filter(QStringLiteral("_v003")).size() == 5
                                     && w->_card_paths().contains(path(panels.last())) && !live->busy(),
                                 10000);
        QCOMPARE(kept->builds(), between.isEmpty() ? 1 : 2);
        mismatch = agrees();
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

        // Every card once, in natural order; each new version took its panel's card.
        const QStringList grid_now = w->_card_paths();
        QCOMPARE(grid_now.size(), kept_before.size() + panels.size());
        QVERIFY(std::is_sorted(grid_now.cbegin(), grid_now.cend(),
                               [](const QString &a, const QString &b) { return compare_natural(a, b) < 0; }));
        for (int i = 0; i < 40; i += 8)
            QVERIFY(grid_now.contains(path(name(i, 3))));
    }

    // The images a folder already holds when it is first watched, or that came while the program was
    // closed (the folders then come back with the sequence, as a restore or an open gives them), are
    // offered: the count leaves out what the sequence holds (grid panels with all their versions, the
    // stash) and files that are not images; accepted, they join in one undo step; declined, nothing joins
    // and later files still join as news.
    void first_listing_offers_what_the_sequence_lacks_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("accept");
        QTest::newRow("watched now, accepted") << false << true;
        QTest::newRow("restored with the sequence, accepted") << true << true;
        QTest::newRow("watched now, declined") << false << false;
    }
    void first_listing_offers_what_the_sequence_lacks()
    {
        QFETCH(bool, restored);
        QFETCH(bool, accept);
        for (const char *name : {"a.png", "b.png", "shot_v001.png", "shot_v002.png", "c.png", "d.png"})
            write(name);
        QDir().mkpath(path("sub"));
        write("sub/e.png");
        write("f.png.part");
        w->_add_images_bulk({path("a.png"), path("b.png"), path("shot_v001.png"), path("shot_v002.png")});
        QCOMPARE(grid(), (QStringList{path("a.png"), path("b.png"), path("shot_v002.png")}));
        card_of(path("b.png"))->set_selected(true);
        w->_move_selected_to_stash();
        QCOMPARE(grid(), (QStringList{path("a.png"), path("shot_v002.png")}));
        const int steps = w->undo_stack->index();

        LiveFolders *live = LiveFolders::of(*w);
        if (restored) {
            QJsonObject entry{{"folder", folder}, {"place", "sorted"}};
            w->session_keeper->top_extra.insert(LiveFolders::KEY_FOLDERS, QJsonArray{entry});
            live->sync();
        } else {
            live->watch_folder(folder);
        }
        QTRY_VERIFY_WITH_TIMEOUT(live->offer_box() && live->offer_box()->isVisible(), 5000);
        QStringList offered = live->offered();
        offered.sort();
        QCOMPARE(offered, (QStringList{path("c.png"), path("d.png"), path("sub/e.png")}));
        QVERIFY(live->offer_box()->text().startsWith("3 images in "));
        QCOMPARE(w->undo_stack->index(), steps);

        if (!accept) {
            live->decline_offer();
            QTRY_VERIFY(!live->offer_box());
            write("g.png");
            QTRY_COMPARE_WITH_TIMEOUT(grid(), (QStringList{path("a.png"), path("g.png"), path("shot_v002.png")}), 8000);
            return;
        }
        live->accept_offer();
        const QStringList joined{path("a.png"), path("c.png"), path("d.png"), path("shot_v002.png"), path("sub/e.png")};
        QTRY_COMPARE_WITH_TIMEOUT(grid(), joined, 8000);
        QTRY_VERIFY(!live->busy());
        QTRY_VERIFY(!live->offer_box());
        QCOMPARE(w->undo_stack->index(), steps + 1);
        w->undo_stack->undo();
        QCOMPARE(grid(), (QStringList{path("a.png"), path("shot_v002.png")}));
        w->undo_stack->redo();
        QCOMPARE(grid(), joined);
    }

    void folder_that_goes_is_reported_once_and_watched_again()
    {
        LiveFolders *live = LiveFolders::of(*w);
        live->watch_folder(folder);
        live->watch()->wait();
        QSignalSpy spy(live->watch(), &FolderWatch::changed);
        QVERIFY(QDir(folder).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        QTest::qWait(2500);
        int lost = 0;
        for (const QList<QVariant> &args : spy)
            lost += int(args.first().value<FolderChanges>().lost.size());
        QCOMPARE(lost, 1);
        QDir().mkpath(folder);
        write("back.png");
        QTRY_COMPARE_WITH_TIMEOUT(grid(), QStringList{path("back.png")}, 8000);
    }
};

QTEST_MAIN(LiveFoldersTest)
#include "tst_live_folders.moc"
