/*
 * Pins down the byte form in which a drag carries its list of paths, and how dropped URLs are
 * sorted by kind. Paths are joined with commas, so a comma or percent sign that belongs to a name
 * has to be escaped by the writer and restored by the reader. The tests therefore run the two
 * against each other, then feed the reader bytes the writer would not produce. The same bytes are
 * then followed through the mime data of a grid drag and a stash drag.
 */
#include <QMimeData>
#include <QtTest>

#include "constants.h"
#include "drag_payload.h"
#include "ui_stash.h"

class DragPayloadTest : public QObject
{
    Q_OBJECT

private slots:
    void ordinary_paths_keep_the_plain_comma_joined_bytes_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("single path is its own bytes") << QStringList{"/a/b.png"} << QByteArray("/a/b.png");
        QTest::newRow("two paths, one comma") << QStringList{"/a/1.png", "/a/2.png"} << QByteArray("/a/1.png,/a/2.png");
        QTest::newRow("non-ascii stays utf-8") << QStringList{"/bilder/grüße ✓.png"}
                                               << QString("/bilder/grüße ✓.png").toUtf8();
        QTest::newRow("spaces and newline untouched") << QStringList{"/a b/c\nd.jpg"} << QByteArray("/a b/c\nd.jpg");
        // An empty list gives empty bytes, and these must read back as no paths, not as one empty
        // path.
        QTest::newRow("empty list") << QStringList{} << QByteArray();
    }
    void ordinary_paths_keep_the_plain_comma_joined_bytes()
    {
        QFETCH(QStringList, paths);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encode_drag_paths(paths), bytes);
        QCOMPARE(decode_drag_paths(bytes), paths);
    }

    void paths_with_commas_and_percent_signs_survive_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("comma in name") << QStringList{"/shots/a,b.png", "/shots/c.png"};
        QTest::newRow("only commas") << QStringList{",", ",,", "/x/,.png"};
        // The second name literally contains an escape sequence. It must come back as %2C and not
        // as a comma, so the percent sign needs escaping too.
        QTest::newRow("percent sign") << QStringList{"/x/100%.png", "/x/%2C.png", "/x/%25.png"};
        QTest::newRow("percent then comma") << QStringList{"/x/%,.png"};
        QTest::newRow("trailing percent") << QStringList{"/x/a%", "/x/b%2"};
    }
    void paths_with_commas_and_percent_signs_survive()
    {
        QFETCH(QStringList, paths);
        const QByteArray bytes = encode_drag_paths(paths);
        // Only separators may appear as raw commas: the three paths of "only commas" hold four
        // commas of their own, yet the bytes contain two.
        QCOMPARE(bytes.count(','), qsizetype(paths.size() - 1));
        QCOMPARE(decode_drag_paths(bytes), paths);
    }

    void reader_drops_empty_pieces_and_leaves_foreign_escapes()
    {
        QCOMPARE(decode_drag_paths(",/a.png,,/b.png,"), (QStringList{"/a.png", "/b.png"}));
        // Just the escapes of the format are undone, in either letter case; %41 stays as it is
        // although URL decoding would make it an A.
        QCOMPARE(decode_drag_paths("/a%41.png,/b%2c.png"), (QStringList{"/a%41.png", "/b,.png"}));
    }

    void mime_entries_of_grid_and_stash_drags()
    {
        const QStringList paths{"/a,1.png", "/b.png"};
        std::unique_ptr<QMimeData> grid(make_drag_mime(paths));
        QVERIFY(grid->hasFormat(MIME_INTERNAL));
        QVERIFY(!grid->hasFormat(MIME_STASH));
        QCOMPARE(read_drag_paths(grid.get()), paths);

        // The flag adds a second entry with the same bytes, so a stash drag can still be read as
        // an ordinary one.
        std::unique_ptr<QMimeData> stash(make_drag_mime(paths, true));
        QCOMPARE(stash->data(MIME_STASH), stash->data(MIME_INTERNAL));
        QCOMPARE(read_drag_paths(stash.get()), paths);

        QMimeData text;
        text.setText("/a.png");
        QVERIFY(read_drag_paths(&text).isEmpty());
        QVERIFY(read_drag_paths(nullptr).isEmpty());
    }

    void dropped_urls_are_sorted_into_images_and_text_files()
    {
        QTemporaryDir dir;
        const QString d = dir.path();
        // These two folders really exist, so a matching ending alone must not let them through.
        // The files are never created, which means they are sorted by name.
        QDir().mkpath(d + "/folder.png");
        QDir().mkpath(d + "/folder.tolvane");
        const QList<QUrl> urls{
            QUrl::fromLocalFile(d + "/PHOTO.JPG"),      QUrl::fromLocalFile(d + "/scan.xcf"),     QUrl::fromLocalFile(d + "/page.TIFF"),
            QUrl::fromLocalFile(d + "/notes.TXT"),      QUrl("https://example.com/pic.png"),
            QUrl::fromLocalFile(d + "/folder.png"),     QUrl::fromLocalFile(d + "/a,b.webp"),
            QUrl::fromLocalFile(d + "/second.txt"),     QUrl::fromLocalFile(d),
            QUrl::fromLocalFile(d + "/Board.TOLVANE"),  QUrl::fromLocalFile(d + "/folder.tolvane"),
        };
        const DroppedFiles files = classify_dropped_urls(urls);
        QCOMPARE(files.images, (QStringList{d + "/PHOTO.JPG", d + "/page.TIFF", d + "/a,b.webp"}));
        QCOMPARE(files.texts, (QStringList{d + "/notes.TXT", d + "/second.txt"}));
        QCOMPARE(files.sequences, (QStringList{d + "/Board.TOLVANE"}));
    }
};

QTEST_GUILESS_MAIN(DragPayloadTest)
#include "tst_drag_payload.moc"
