// Pages of PDF documents as cards of their own (page addresses): adding a document adds its pages in one
// undo step, each card shows its own page and name, page cards survive the sequence file, sort in page
// order, are watched through their document and export as PNG pictures; and the sequence's EXR exposure
// (undo, sequence file, redrawn thumbnails).
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUndoStack>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "fixture_images.h"
#include "image_export.h"
#include "ordering.h"
#include "pdf_import.h"
#include "picture_address.h"
#include "picture_formats.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "testutils.h"
#include "thumbnail_cache.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "utils_workers.h"
#include "video_export.h"

namespace {

using testutils::make_pdf;

QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class PdfPagesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString file(const QString &name) const { return _dir.filePath(name); }

    static std::unique_ptr<Tolvane> window()
    {
        auto w = std::make_unique<Tolvane>();
        w->resize(1200, 800);
        w->show();
        return w;
    }

    static QStringList card_paths(const Tolvane &w)
    {
        QStringList paths;
        for (const ThumbnailCard *card : w.cards)
            paths << card->path;
        return paths;
    }

private slots:
    void initTestCase()
    {
        testutils::isolated_config();
        QVERIFY(_dir.isValid());
    }

    void cleanup()
    {
        QFile::remove(QDir(testutils::isolated_config().path()).filePath(QStringLiteral("Tolvane/tolvane_session.json")));
        set_exr_exposure(0.0);
    }

    // Pages are drawn one at a time; those waiting for their turn hold no decode slot, so the slots stay
    // free for other pictures. Many page thumbnails at once: at no moment do more than one hold a slot.
    void pages_waiting_for_their_turn_hold_no_decode_slot()
    {
        const QString pdf = make_pdf(file("many.pdf"), {Qt::red, Qt::green, Qt::blue, Qt::black});
        QThreadPool pool;
        pool.setMaxThreadCount(16);
        std::atomic_bool sampling{true};
        std::atomic_int most{0};
        std::thread sampler([&] {
            while (sampling.load()) {
                most = std::max(most.load(), decode_slots_in_use());
                std::this_thread::yield();
            }
        });
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (int i = 0; i < 16; ++i) {
            auto *carrier = new WorkerSignals;   // the task deletes it
            spies.push_back(std::make_unique<QSignalSpy>(carrier, &WorkerSignals::finished));
            pool.start(new ImageLoadWorker(page_address(pdf, i % 4), 200, carrier, 0, &pool));
        }
        for (const auto &spy : spies)
            QTRY_COMPARE_WITH_TIMEOUT(spy->count(), 1, 30000);
        sampling = false;
        sampler.join();
        QVERIFY2(most.load() <= 1, qPrintable(QStringLiteral("%1 slots held at once").arg(most.load())));
        pool.waitForDone();
    }

    // What an address is and is not: only "<…>.pdf/#page=N" with N from 1, written without leading zeros.
    void page_addresses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("page");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("page 3") << "/b/act 1.pdf/#page=3" << true << "/b/act 1.pdf" << 2 << "act 1.pdf — page 3";
        QTest::newRow("upper-case suffix") << "/b/A.PDF/#page=12" << true << "/b/A.PDF" << 11 << "A.PDF — page 12";
        QTest::newRow("a plain image") << "/b/a.png" << false << "/b/a.png" << 0 << "a.png";
        QTest::newRow("the document itself") << "/b/a.pdf" << false << "/b/a.pdf" << 0 << "a.pdf";
        QTest::newRow("page 0") << "/b/a.pdf/#page=0" << false << "/b/a.pdf/#page=0" << 0 << "#page=0";
        QTest::newRow("leading zero") << "/b/a.pdf/#page=03" << false << "/b/a.pdf/#page=03" << 0 << "#page=03";
        QTest::newRow("not a pdf") << "/b/a.png/#page=2" << false << "/b/a.png/#page=2" << 0 << "#page=2";
        QTest::newRow("no number") << "/b/a.pdf/#page=" << false << "/b/a.pdf/#page=" << 0 << "#page=";
        QTest::newRow("a real file name with a hash") << "/b/a.pdf#page=2" << false << "/b/a.pdf#page=2" << 0
                                                      << "a.pdf#page=2";
    }
    void page_addresses()
    {
        QFETCH(QString, path);
        QFETCH(bool, page);
        QFETCH(QString, file);
        QFETCH(int, index);
        QFETCH(QString, name);
        QCOMPARE(is_page_address(path), page);
        QCOMPARE(picture_file(path), file);
        QCOMPARE(picture_page(path), index);
        QCOMPARE(picture_name(path), name);
        if (page)
            QCOMPARE(page_address(file, index), path);
    }

    // The import adds every page, in order, as one undo step; each card shows its own page and name.
    void a_document_adds_its_pages()
    {
        const QString pdf = make_pdf(file("two pages.pdf"), {QColor(0, 128, 0), QColor(Qt::blue)});
        const QString png = testutils::make_image(file("after.png"));
        auto w = window();
        const int steps = w->undo_stack->count();
        w->_add_images_bulk({pdf, png}, QString(), std::nullopt);
        // While the pages are counted the status says so, without a sign of success; it goes with the work.
        QCOMPARE(w->status_label->text(), QStringLiteral("Reading pages…"));
        QTRY_COMPARE(w->cards.size(), 3);
        QVERIFY2(!w->status_label->text().contains(QStringLiteral("Reading pages")), qPrintable(w->status_label->text()));
        QCOMPARE(card_paths(*w), (QStringList{page_address(pdf, 0), page_address(pdf, 1), png}));
        QCOMPARE(w->undo_stack->count(), steps + 1);
        QCOMPARE(w->cards.at(0)->name_label->text(), QStringLiteral("two pages.pdf — page 1"));
        QCOMPARE(w->cards.at(1)->name_label->text(), QStringLiteral("two pages.pdf — page 2"));
        QTRY_VERIFY(!w->cards.at(0)->_source_image.isNull() && !w->cards.at(1)->_source_image.isNull());
        QCOMPARE(centre(w->cards.at(0)->_source_image), QColor(0, 128, 0));
        QCOMPARE(centre(w->cards.at(1)->_source_image), QColor(Qt::blue));
        // Adding the document again finds its pages present.
        w->_add_images_bulk({pdf}, QString(), std::nullopt);
        QTest::qWait(300);
        QCOMPARE(w->cards.size(), 3);
        w->undo_stack->undo();
        QCOMPARE(w->cards.size(), 0);
    }

    // A file that is no PDF, and a document past the page limit: a warning, never a hang.
    void unreadable_and_long_documents()
    {
        const QString bad = testutils::make_file(file("bad.pdf"), "not a pdf at all");
        PageExpansion e = expand_pdf_documents({bad, file("missing.pdf")});
        QVERIFY(e.paths.isEmpty());
        QCOMPARE(e.warnings.size(), 2);
        QVERIFY(e.warnings.first().contains(QStringLiteral("bad.pdf")));
        const QString five = make_pdf(file("five.pdf"), {Qt::red, Qt::green, Qt::blue, Qt::black, Qt::white});
        e = expand_pdf_documents({five}, 3);
        QCOMPARE(e.paths, (QStringList{page_address(five, 0), page_address(five, 1), page_address(five, 2)}));
        QCOMPARE(e.warnings.size(), 1);
        QVERIFY(e.warnings.first().contains(QStringLiteral("has 5 pages")));
    }

    // Page cards are stored as addresses relative to the sequence file and come back as the same pages;
    // a moved folder is followed, the page kept.
    void sequence_file_round_trip()
    {
        QDir(file("seq")).mkpath(QStringLiteral("."));
        const QString pdf = make_pdf(file("seq/board.pdf"), {Qt::red, Qt::blue, Qt::green});
        Sequence s;
        s.grid = {SequenceItem{page_address(pdf, 2), QStringLiteral("third"), QStringLiteral("#FF0000"), {}, {}},
                  SequenceItem{page_address(pdf, 0), QString(), {}, {}, {}}};
        s.stash = {SequenceItem{page_address(pdf, 1), QString(), {}, {}, {}}};
        s.exr_exposure = -1.5;
        const QByteArray bytes = sequence_file_bytes(s, file("seq"));
        QVERIFY(bytes.contains("\"board.pdf/#page=3\""));
        QVERIFY(bytes.contains("\"exr_exposure\": -1.5"));
        Sequence back;
        QString error;
        QVERIFY2(parse_sequence(bytes, &back, &error), qPrintable(error));
        QVERIFY2(resolve_sequence_paths(&back, file("seq"), picture_exists, &error), qPrintable(error));
        QCOMPARE(back.grid, s.grid);
        QCOMPARE(back.stash, s.stash);
        QCOMPARE(back.exr_exposure, -1.5);
        // The same file read beside a copy of the folder elsewhere finds the copy's document.
        QDir(file("moved")).mkpath(QStringLiteral("."));
        QVERIFY(QFile::copy(pdf, file("moved/board.pdf")));
        QVERIFY(parse_sequence(bytes, &back, &error));
        QVERIFY(resolve_sequence_paths(&back, file("moved"), picture_exists, &error));
        QCOMPARE(back.grid.first().path, page_address(file("moved/board.pdf"), 2));
        // Found by name when missing: the document is found and the page kept.
        const QHash<QString, QString> found =
            match_missing_by_name({page_address(file("gone/board.pdf"), 1)}, {file("moved/board.pdf")});
        QCOMPARE(found.value(page_address(file("gone/board.pdf"), 1)), page_address(file("moved/board.pdf"), 1));
    }

    // Through the window: the sequence file and the session keep the page cards, their notes and the
    // exposure; opening the file is one step that brings its exposure, undone with it.
    void window_file_and_session_keep_pages()
    {
        QDir(file("w")).mkpath(QStringLiteral("."));
        const QString pdf = make_pdf(file("w/story.pdf"), {Qt::red, Qt::blue});
        const QString seq = file("w/story.tolvane");
        const QStringList pages = {page_address(pdf, 0), page_address(pdf, 1)};
        {
            auto a = window();
            a->_add_images_bulk({pdf}, QString(), std::nullopt);
            QTRY_COMPARE(a->cards.size(), 2);
            a->custom_notes.insert(pages.at(1), QStringLiteral("second page"));
            a->_set_exr_exposure(1.5);
            QVERIFY(a->_save_sequence_to(seq));
            QVERIFY(testutils::read_bytes(seq).contains("\"story.pdf/#page=2\""));
            a->_set_exr_exposure(-2.0);
            QString error;
            QVERIFY2(a->session_keeper->write_now(&error), qPrintable(error));
        }
        auto b = std::make_unique<Tolvane>();
        QVERIFY(b->session_keeper->restore());
        b->show();
        QCOMPARE(card_paths(*b), pages);
        QCOMPARE(b->custom_notes.value(pages.at(1)), QStringLiteral("second page"));
        QCOMPARE(b->exr_exposure_stops, -2.0);
        QCOMPARE(exr_exposure(), -2.0);
        QCOMPARE(b->cards.at(1)->name_label->text(), QStringLiteral("story.pdf — page 2"));
        QString error;
        QVERIFY2(b->_load_sequence(seq, &error), qPrintable(error));
        QCOMPARE(b->exr_exposure_stops, 1.5);
        QVERIFY(!b->_sequence_modified());
        b->undo_stack->undo();
        QCOMPARE(b->exr_exposure_stops, -2.0);
    }

    // A video frame of a page is the page drawn to fit the frame.
    void a_page_in_a_video_frame()
    {
        const QString pdf = make_pdf(file("video.pdf"), {Qt::red, Qt::blue});
        const QImage frame = load_fitted(page_address(pdf, 1), QSize(320, 240));
        QCOMPARE(frame.height(), 240);
        QCOMPARE(centre(frame), QColor(Qt::blue));
        QCOMPARE(video_frame_size(QSize(), page_address(pdf, 0)), QSize(420, 594));
    }

    // Pages sort by their document's name, then in page order, by either name sort.
    void pages_sort_in_page_order_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("A to Z") << "name_asc";
        QTest::newRow("natural") << "name_natural_asc";
    }
    void pages_sort_in_page_order()
    {
        QFETCH(QString, mode);
        QStringList order;
        for (int page : {10, 2, 11, 1, 3})
            order << page_address(QStringLiteral("/d/board.pdf"), page - 1);
        order << QStringLiteral("/d/a.png") << QStringLiteral("/d/zz.png");
        const auto none = [](const QString &) { return std::optional<qint64>(); };
        const QStringList sorted = *sorted_order(order, mode, none);
        QStringList pages;
        for (const QString &p : sorted)
            pages << (is_page_address(p) ? QString::number(picture_page(p) + 1) : QFileInfo(p).fileName());
        QCOMPARE(pages, (QStringList{"a.png", "1", "2", "3", "10", "11", "zz.png"}));
    }

    // Deleting the document takes all its page cards out, as one undoable removal; undo brings them back.
    void a_deleted_document_takes_its_pages()
    {
        const QString pdf = make_pdf(file("gone.pdf"), {Qt::red, Qt::blue});
        const QString png = testutils::make_image(file("stays.png"));
        auto w = window();
        w->_add_images_bulk({pdf, png}, QString(), std::nullopt);
        QTRY_COMPARE(w->cards.size(), 3);
        QVERIFY(w->_watcher->contains(page_address(pdf, 0)));
        QVERIFY(w->_watcher->contains(page_address(pdf, 1)));
        QVERIFY(QFile::remove(pdf));
        QTRY_COMPARE_WITH_TIMEOUT(w->cards.size(), 1, 5000);
        QCOMPARE(w->cards.first()->path, png);
        // Put back on disk and the removal undone: both pages, not missing.
        make_pdf(pdf, {Qt::red, Qt::blue});
        w->undo_stack->undo();
        QCOMPARE(w->cards.size(), 3);
        QCOMPARE(w->_update_missing_marks(), 0);
        // Without the document every page of it is missing.
        QVERIFY(QFile::rename(pdf, file("elsewhere.pdf")));
        QCOMPARE(w->_update_missing_marks() >= 2, true);
    }

    // The watch holds the document while any of its pages is watched.
    void the_watch_holds_the_document_for_its_pages()
    {
        const QString pdf = make_pdf(file("watched.pdf"), {Qt::red, Qt::blue});
        FileWatch watch;
        QVERIFY(watch.addPaths({page_address(pdf, 0), page_address(pdf, 1)}).isEmpty());
        QCOMPARE(watch.files(), QStringList{pdf});
        QVERIFY(watch.removePath(page_address(pdf, 0)));
        QCOMPARE(watch.files(), QStringList{pdf});
        QVERIFY(!watch.contains(page_address(pdf, 0)));
        QVERIFY(watch.contains(page_address(pdf, 1)));
        QVERIFY(watch.removePath(page_address(pdf, 1)));
        QVERIFY(watch.files().isEmpty());
    }

    // The exported copy of a page is a PNG picture of that page, named with ".png"; the mapping names the page.
    void a_page_exports_as_a_png_picture()
    {
        const QString pdf = make_pdf(file("export.pdf"), {Qt::red, Qt::blue});
        const QString png = testutils::make_image(file("plain.png"));
        QDir(file("out")).mkpath(QStringLiteral("."));
        ImageExporter exporter({ExportSource{page_address(pdf, 1), QStringLiteral("a note"), {}, 0},
                                ExportSource{png, {}, {}, 0}},
                               file("out"), QStringLiteral("shot_"));
        QCOMPARE(exporter.new_names(), (QStringList{"shot_1.png", "shot_2.png"}));
        QVERIFY(exporter.export_one(0));
        QVERIFY(exporter.export_one(1));
        exporter.finish();
        const QImage page = QImage(file("out/shot_1.png"));
        QCOMPARE(page.size(), QSize(840, 1190));   // A5 at 144 dots per inch
        QCOMPARE(centre(page), QColor(Qt::blue));
        QCOMPARE(testutils::file_hash(file("out/shot_2.png")), testutils::file_hash(png));
        QCOMPARE(exporter.mapping.first().second, QStringLiteral("export.pdf — page 2"));
        QCOMPARE(exporter.entries.first().file_name, QStringLiteral("shot_1.png"));
    }

    // The exposure is one undo step, belongs to the session's snapshot, and EXR cards are drawn again.
    void exr_exposure_is_undoable_and_redraws()
    {
        const QString exr = file("grey.exr");
        QProcess convert;
        convert.start(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("8x8"),
                                                  QStringLiteral("xc:gray(20%)"), exr});
        QVERIFY(convert.waitForFinished(60000) && convert.exitCode() == 0);
        auto w = window();
        w->_add_images_bulk({exr}, QString(), std::nullopt);
        QTRY_COMPARE(w->cards.size(), 1);
        ThumbnailCard *card = w->cards.first();
        QTRY_VERIFY(!card->_source_image.isNull());
        const int dark = centre(card->_source_image).red();
        const int steps = w->undo_stack->count();
        w->_set_exr_exposure(2.0);
        QCOMPARE(w->undo_stack->count(), steps + 1);
        QCOMPARE(exr_exposure(), 2.0);
        QCOMPARE(w->session_keeper->snapshot().exr_exposure, 2.0);
        QTRY_VERIFY(!card->_source_image.isNull() && centre(card->_source_image).red() > dark + 40);
        w->undo_stack->undo();
        QCOMPARE(exr_exposure(), 0.0);
        QTRY_VERIFY(!card->_source_image.isNull() && std::abs(centre(card->_source_image).red() - dark) <= 1);
        // The same value again is no step.
        w->_set_exr_exposure(0.0);
        QCOMPARE(w->undo_stack->count(), steps + 1);
    }

    // A kept thumbnail of an EXR file is kept for the exposure it was drawn at, other files for all.
    void thumbnail_cache_keeps_exr_pictures_per_exposure()
    {
        ThumbnailCache cache;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::gray);
        cache.insert(QStringLiteral("/p/a.exr"), 200, image, 1);
        cache.insert(QStringLiteral("/p/a.png"), 200, image, 1);
        set_exr_exposure(1.0);
        QVERIFY(cache.find(QStringLiteral("/p/a.exr"), 200).image.isNull());
        QVERIFY(!cache.find(QStringLiteral("/p/a.png"), 200).image.isNull());
        set_exr_exposure(0.0);
        QVERIFY(!cache.find(QStringLiteral("/p/a.exr"), 200).image.isNull());
        cache.drop(QStringLiteral("/p/a.exr"));
        QVERIFY(cache.find(QStringLiteral("/p/a.exr"), 200).image.isNull());
        QCOMPARE(cache.count(), 1);
    }
};

QTEST_MAIN(PdfPagesTest)
#include "tst_pdf_pages.moc"
