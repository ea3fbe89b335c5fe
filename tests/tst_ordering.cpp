// Moves, sorts, click selection and summary recognition, without widgets.
#include <QtTest>

#include "ordering.h"
#include "testutils.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Turns each character into a one-letter path, so an order such as "ABCDE" can be written and
// compared as text; joined() is the way back.
QStringList letters(const QString &s)
{
    QStringList out;
    for (const QChar c : s)
        out << QString(c);
    return out;
}

QString joined(const QStringList &l)
{
    return l.join(QString());
}

// Walks the order, so the indexes come out ascending whatever order the selection is written in:
// "DB" in "ABCDE" gives 1 and 3.
QList<int> selected_indexes(const QStringList &order, const QStringList &selected)
{
    QList<int> out;
    for (int i = 0; i < order.size(); ++i)
        if (selected.contains(order.at(i)))
            out << i;
    return out;
}

// One keyboard step as the window performs it: find the target beside the selection, then move.
QString one_step(const QString &order_s, const QString &selected_s, int direction)
{
    const QStringList order = letters(order_s);
    const QStringList selected = letters(selected_s);
    // No target means that nothing is selected or that the selection already touches the edge it
    // would move towards; the order then stays as it is. Example: "BD" in "ABCDE" to the right has
    // indexes 1 and 3, the card behind the last is E at 4, and the block lands after it, giving
    // ACEBD.
    const auto target = step_target(selected_indexes(order, selected), int(order.size()), direction);
    if (!target)
        return order_s;
    return joined(moved_order(order, selected, *target, direction));
}

} // namespace

class OrderingTest : public QObject
{
    Q_OBJECT
private slots:
    void one_step_move_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("expected");
        QTest::newRow("scattered right gathers after the card behind the last") << "ABCDE" << "BD" << 1 << "ACEBD";
        QTest::newRow("scattered left gathers before the card ahead of the first") << "ABCDE" << "BD" << -1 << "BDACE";
        QTest::newRow("contiguous right moves one place") << "ABCDE" << "BC" << 1 << "ADBCE";
        QTest::newRow("contiguous left moves one place") << "ABCDE" << "CD" << -1 << "ACDBE";
        // The whole block stays put when its leading card is at the edge, even if another selected
        // card, B here, still has room to move.
        QTest::newRow("last selected blocks a right step") << "ABCDE" << "BE" << 1 << "ABCDE";
        QTest::newRow("first selected blocks a left step") << "ABCDE" << "AC" << -1 << "ABCDE";
        QTest::newRow("nothing selected") << "ABCDE" << "" << 1 << "ABCDE";
        QTest::newRow("single card in the middle") << "ABCDE" << "C" << 1 << "ABDCE";
        QTest::newRow("two cards, swap") << "AB" << "A" << 1 << "BA";
    }
    void one_step_move()
    {
        QFETCH(QString, order);
        QFETCH(QString, selected);
        QFETCH(int, direction);
        QFETCH(QString, expected);
        QCOMPARE(one_step(order, selected, direction), expected);
    }

    void moved_order_edges()
    {
        const QStringList order = letters("ABCDE");
        // The block keeps list order, not the order the paths were given in.
        QCOMPARE(joined(moved_order(order, {"D", "B"}, 4, 1)), QString("ACEBD"));
        // An index outside the list puts the block at the end.
        QCOMPARE(joined(moved_order(order, {"A", "C"}, -1, 1)), QString("BDEAC"));
        QCOMPARE(joined(moved_order(order, {"A"}, 99, -1)), QString("BCDEA"));
        // A target that itself moves leaves the order alone instead of guessing a place.
        QCOMPARE(joined(moved_order(order, {"B", "C"}, 2, 1)), QString("ABCDE"));
        QCOMPARE(joined(moved_order(order, {}, 2, 1)), QString("ABCDE"));
        // Paths that are not in the order are ignored.
        QCOMPARE(joined(moved_order(order, {"X", "A"}, 1, 1)), QString("BACDE"));
    }

    void absolute_move_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("to_start");
        QTest::addColumn<QString>("expected");
        QTest::newRow("scattered to start") << "DB" << true << "BDACE";
        QTest::newRow("scattered to end") << "DB" << false << "ACEBD";
        QTest::newRow("already at start") << "AB" << true << "ABCDE";
        QTest::newRow("already at end") << "E" << false << "ABCDE";
    }
    void absolute_move()
    {
        QFETCH(QString, selected);
        QFETCH(bool, to_start);
        QFETCH(QString, expected);
        // Here no target is needed: the selection is taken out in list order and put before or
        // after the rest, so "DB" comes out as BD. An order that already fits comes back
        // unchanged.
        QCOMPARE(joined(order_with_selection_at_end(letters("ABCDE"), letters(selected), to_start)), expected);
    }

    void code_point_comparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        // Characters are compared one at a time: "img10" and "img2" differ at their fourth
        // character, and 1 is below 2, so 10 comes before 2.
        QTest::newRow("no numeric ordering") << "img10.png" << "img2.png" << -1;
        QTest::newRow("prefix first") << "img" << "img1" << -1;
        QTest::newRow("equal") << "a.png" << "a.png" << 0;
        QTest::newRow("underscore after upper-case") << "_" << "A" << 1;
        // U+1F600 (a surrogate pair in UTF-16) is above U+FF0B by code point, below it by UTF-16 unit.
        QTest::newRow("astral above BMP private use")
            << QString::fromUcs4(U"\U0001F600") << QString::fromUcs4(U"\uFF0B") << 1;
        QTest::newRow("umlaut after z, no locale") << QString::fromUtf8("ä") << "z" << 1;
    }
    void code_point_comparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int c = compare_code_points(a, b);
        // Just the sign of a comparison is fixed, not its size, so it is reduced to -1, 0 or 1.
        // The second call with swapped arguments must give the opposite sign, which a sort relies
        // on.
        QCOMPARE((c > 0) - (c < 0), sign);
        const int r = compare_code_points(b, a);
        QCOMPARE((r > 0) - (r < 0), -sign);
    }

    void name_sorts()
    {
        const QStringList order = {"/x/C.png", "/y/img.png", "/x/B.png", "/z/a.png", "/x/img.png", "/q/img10.png",
                                   "/q/img2.png"};
        // The key is the lower-cased file name without its folder. Both img.png therefore count as
        // equal, and /y stays ahead of /x because the sort is stable, not because of the folder
        // names.
        QCOMPARE(*sorted_order(order, "name_asc"),
                 QStringList({"/z/a.png", "/x/B.png", "/x/C.png", "/y/img.png", "/x/img.png", "/q/img10.png",
                              "/q/img2.png"}));
        // Descending is stable too: the two img.png keep their order.
        QCOMPARE(*sorted_order(order, "name_desc"),
                 QStringList({"/q/img2.png", "/q/img10.png", "/y/img.png", "/x/img.png", "/x/C.png", "/x/B.png",
                              "/z/a.png"}));
        QCOMPARE(name_sort_key("C:\\shots\\Shot.PNG"), QString("shot.png"));
    }

    void natural_comparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("digit runs by value") << "shot2" << "shot10" << -1;
        QTest::newRow("equal texts") << "shot7.png" << "shot7.png" << 0;
        // When the runs have the same value, plain code points decide, so different spellings
        // still get a fixed order. "a01" and "a1" are both 1, and at the second character 0 is
        // below 1.
        QTest::newRow("leading zeros: same value, then code point") << "a01" << "a1" << -1;
        QTest::newRow("leading zeros: value wins over zeros") << "a002" << "a1" << 1;
        QTest::newRow("all zeros: same value, the shorter first") << "f00" << "f0" << 1;
        QTest::newRow("digits at the start") << "9 lives" << "10 lives" << -1;
        QTest::newRow("digits at the end") << "take 99" << "take 100" << -1;
        QTest::newRow("digits at both ends") << "2a10" << "2a9" << 1;
        QTest::newRow("several runs") << "s1_t20" << "s1_t3" << 1;
        // These 30 digits do not fit a 64-bit integer, and the two runs differ in the last digit,
        // so a comparison through a number type would overflow or lose the difference.
        QTest::newRow("runs beyond 64 bits")
            << "f123456789012345678901234567890" << "f123456789012345678901234567891" << -1;
        QTest::newRow("longer run beyond 64 bits is larger")
            << "f99999999999999999999999999" << "f100000000000000000000000000" << -1;
        // Equal in value at 7, so the tie is broken by code point at the first digit: 0 against 7
        // gives -1.
        QTest::newRow("long run with leading zeros equals short")
            << "f000000000000000000000000000000000007" << "f7" << -1;
        QTest::newRow("digit before letter by code point") << "a1" << "ab" << -1;
        QTest::newRow("prefix first") << "shot" << "shot1" << -1;
        QTest::newRow("mixed case: no folding here, upper first") << "Shot2" << "shot10" << -1;
        QTest::newRow("non-ASCII digits are not numbers") << QString::fromUtf8("x٢") << "x10" << 1;
        QTest::newRow("astral character by code point")
            << QString::fromUcs4(U"a\U0001F600") << QString::fromUcs4(U"a\uFF0B") << 1;
    }
    void natural_comparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int c = compare_natural(a, b);
        QCOMPARE((c > 0) - (c < 0), sign);
        const int r = compare_natural(b, a);
        QCOMPARE((r > 0) - (r < 0), -sign);
    }

    void natural_name_sorts()
    {
        // The key is the lower-cased file name, so letter case does not split the runs; equal names keep
        // their order in both directions.
        const QStringList order = {"/a/Shot10.png", "/b/shot2.png", "/c/SHOT1.png", "/d/shot02.png", "/e/shot2.png",
                                   "/f/shot100.png"};
        QCOMPARE(*sorted_order(order, "name_natural_asc"),
                 QStringList({"/c/SHOT1.png", "/d/shot02.png", "/b/shot2.png", "/e/shot2.png", "/a/Shot10.png",
                              "/f/shot100.png"}));
        // This is not the ascending list turned round: different keys swap places, while /b and /e
        // share the key shot2.png and stay in input order. shot02 and shot2 have the same value
        // but different keys, so they do swap.
        QCOMPARE(*sorted_order(order, "name_natural_desc"),
                 QStringList({"/f/shot100.png", "/a/Shot10.png", "/b/shot2.png", "/e/shot2.png", "/d/shot02.png",
                              "/c/SHOT1.png"}));
        QCOMPARE(sort_undo_text("name_natural_asc"), QString::fromUtf8("Sort natural A→Z"));
        QCOMPARE(sort_undo_text("name_natural_desc"), QString::fromUtf8("Sort natural Z→A"));
    }

    void date_sorts()
    {
        const QHash<QString, qint64> times = {{"a", 30}, {"b", 10}, {"c", 30}, {"e", 20}};
        // Times come from a table instead of the disk, which makes equal and missing times easy to
        // arrange; nullopt stands for a file whose time cannot be read.
        const MtimeSource mtime = [&times](const QString &p) -> std::optional<qint64> {
            if (!times.contains(p))
                return std::nullopt;
            return times.value(p);
        };
        // "d" and "f" have no readable time: the oldest, and kept in their order.
        const QStringList order = {"a", "d", "b", "c", "f", "e"};
        // Ascending: d and f without a time first, then b at 10, e at 20, then a and c at 30 in
        // input order. Descending puts a and c first, again in that order, and d and f last.
        // "reverse" turns the input round and ignores the times.
        QCOMPARE(joined(*sorted_order(order, "date_asc", mtime)), QString("dfbeac"));
        QCOMPARE(joined(*sorted_order(order, "date_desc", mtime)), QString("acebdf"));
        QCOMPARE(joined(*sorted_order(order, "reverse", mtime)), QString("efcbda"));
        // An unknown mode gives no result at all, so a caller must test for a value before
        // dereferencing.
        QVERIFY(!sorted_order(order, "shuffle", mtime));
        QCOMPARE(sort_undo_text("date_asc"), QString("Sort oldest"));
        QCOMPARE(sort_undo_text("name_asc"), QString::fromUtf8("Sort A→Z"));
    }

    void date_sort_reads_sub_second_times()
    {
        QTemporaryDir dir;
        const QString older = testutils::make_image(dir.filePath("older.png"));
        const QString newer = testutils::make_image(dir.filePath("newer.png"));
        const QDateTime base = QDateTime::currentDateTime().addSecs(-100);
        QFile f1(older), f2(newer);
        QVERIFY(f1.open(QIODevice::ReadWrite) && f2.open(QIODevice::ReadWrite));
        QVERIFY(f1.setFileTime(base, QFileDevice::FileModificationTime));
        // The files are 300 ms apart and listed newest first. Times cut to whole seconds would
        // often be equal, and the stable sort would then leave newer ahead of older.
        QVERIFY(f2.setFileTime(base.addMSecs(300), QFileDevice::FileModificationTime));
        f1.close();
        f2.close();
        const QString missing = dir.filePath("gone.png");
        QVERIFY(!file_mtime_ns(missing));
        QCOMPARE(*sorted_order({newer, missing, older}, "date_asc"), QStringList({missing, older, newer}));
    }

    void click_selection_data()
    {
        QTest::addColumn<QString>("before");   // '1' selected, '0' not
        QTest::addColumn<int>("anchor");       // -1: no anchor
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QString>("after");
        QTest::newRow("plain click selects only the card") << "11010" << 0 << 2 << false << false << "00100";
        QTest::newRow("shift without anchor acts as plain") << "11000" << -1 << 3 << true << false << "00010";
        QTest::newRow("shift range replaces the selection") << "10001" << 1 << 3 << true << false << "01110";
        QTest::newRow("shift range backwards") << "00000" << 3 << 1 << true << false << "01110";
        QTest::newRow("ctrl+shift adds the range") << "10001" << 1 << 2 << true << true << "11101";
        QTest::newRow("ctrl flips on") << "10000" << 0 << 2 << false << true << "10100";
        QTest::newRow("ctrl flips off") << "10100" << 0 << 2 << false << true << "10000";
        // The anchor 9 is moved to the last index, 4, so the range is 3..4.
        QTest::newRow("stale anchor past the end is clipped") << "00000" << 9 << 3 << true << false << "00011";
    }
    void click_selection()
    {
        QFETCH(QString, before);
        QFETCH(int, anchor);
        QFETCH(int, index);
        QFETCH(bool, shift);
        QFETCH(bool, ctrl);
        QFETCH(QString, after);
        QList<bool> sel;
        for (const QChar c : before)
            sel << (c == '1');
        std::optional<int> a = anchor < 0 ? std::nullopt : std::optional<int>(anchor);
        // apply_click() changes both the flags and the anchor in place. After any of the rows,
        // shift clicks included, the anchor is the clicked card.
        apply_click(sel, a, index, shift, ctrl);
        QString got;
        for (bool s : sel)
            got += s ? '1' : '0';
        QCOMPARE(got, after);
        QCOMPARE(a, std::optional<int>(index));
    }

    void shift_ranges_from_the_last_clicked_card()
    {
        QList<bool> sel(6, false);
        std::optional<int> anchor;
        apply_click(sel, anchor, 1, false, false);
        apply_click(sel, anchor, 3, true, false);   // 1..3
        // Had the anchor stayed at 1, the third click would have selected 1..5.
        apply_click(sel, anchor, 5, true, false);   // anchor moved to 3: 3..5
        QCOMPARE(sel, QList<bool>({false, false, false, true, true, true}));
    }

    void first_screen_capacity_data()
    {
        QTest::addColumn<QSize>("viewport");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("capacity");
        // 1160 px: 5 columns of 226 px; 600 px and two 200 px bands over 220 px rows: 5 rows begun, plus one.
        QTest::newRow("100 % in a wide window") << QSize(1160, 600) << 200 << 10 << 5 * 6;
        // The 226 px column is the 200 px icon plus 26, the 220 px row the icon plus 20. For 50 px
        // icons that gives 1160 / 76 = 15 columns, and 1000 px over 70 px rows begins 15 rows; one
        // more makes 16.
        QTest::newRow("25 % gives many") << QSize(1160, 600) << 50 << 10 << 15 * 16;
        // A 426 px column does not fit into 100 px, but one column is the minimum; 1000 px over
        // 420 px rows begins 3 rows, plus one.
        QTest::newRow("narrower than one card") << QSize(100, 600) << 400 << 10 << 1 * 4;
        QTest::newRow("no viewport yet") << QSize(0, 0) << 200 << 10 << 1 * 3;
    }
    void first_screen_capacity()
    {
        QFETCH(QSize, viewport);
        QFETCH(int, icon);
        QFETCH(int, spacing);
        QFETCH(int, capacity);
        // The leading :: is needed because this test slot has the same name and would hide the
        // function under test.
        QCOMPARE(::first_screen_capacity(viewport.width(), viewport.height(), icon, spacing), capacity);
    }

    void summary_marker_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("summary");
        // The marker has to be the whole first line, from byte 0, and the rest of the file must be
        // valid UTF-8.
        QTest::newRow("marker line") << QByteArray("TOLVANE_DATA\n===\n") << true;
        QTest::newRow("marker with CRLF") << QByteArray("TOLVANE_DATA\r\n") << true;
        QTest::newRow("marker only, no newline") << QByteArray("TOLVANE_DATA") << true;
        QTest::newRow("marker later in the file") << QByteArray("notes\nTOLVANE_DATA\n") << false;
        QTest::newRow("leading blank") << QByteArray(" TOLVANE_DATA\n") << false;
        QTest::newRow("lower case") << QByteArray("tolvane_data\n") << false;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("invalid utf-8 first") << QByteArray("\xff\xfeTOLVANE_DATA") << false;
        // The reader refuses these, so the search for a summary passes them over.
        QTest::newRow("invalid utf-8 after the marker") << QByteArray("TOLVANE_DATA\n\xff\xff\xff") << false;
        // The final byte 0xc3 opens a two-byte sequence that the end of the file cuts off. At more
        // than 4000 bytes in, a check of the first few lines or a small block would miss it.
        QTest::newRow("invalid utf-8 far after the marker")
            << QByteArray("TOLVANE_DATA\n" + QByteArray(4000, 'x') + "\xc3") << false;
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbfTOLVANE_DATA\n") << false;
        QTest::newRow("valid utf-8 after the marker") << QByteArray("TOLVANE_DATA\nNOTE: caf\xc3\xa9 \xf0\x9f\x8e\xac\n") << true;
        // The length is given because the literal holds NUL bytes, at which the plain constructor
        // would stop.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << false;
    }
    void summary_marker()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, summary);
        QTemporaryDir dir;
        QCOMPARE(is_summary_file(testutils::make_file(dir.filePath("s.txt"), bytes)), summary);
    }

    void unreadable_summary_candidates_are_passed_over()
    {
        QTemporaryDir dir;
        QVERIFY(!is_summary_file(dir.filePath("missing.txt")));
        QVERIFY(!is_summary_file(dir.path()));
#ifdef Q_OS_UNIX
        // A named pipe would block the reader until someone writes to it.
        const QString fifo = dir.filePath("pipe.txt");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(!is_summary_file(fifo));
#endif
    }

    void first_text_file_follows_the_listing()
    {
        QTemporaryDir dir;
        testutils::make_image(dir.filePath("a.png"));
        QCOMPARE(first_text_file_in(dir.path()), QString());
        QVERIFY(QDir(dir.path()).mkdir("folder.txt"));   // a folder is not a text file
        testutils::make_file(dir.filePath("notes.TXT"), "x");
        testutils::make_file(dir.filePath("zz.txt"), "TOLVANE_DATA\n");
        // The unsorted order depends on the file system, so the expected name is computed from the
        // same listing instead of being written down. Upper-case .TXT counts too, and the content
        // does not: notes.TXT can win although it has no marker.
        const QStringList listing = QDir(dir.path()).entryList(QDir::Files, QDir::Unsorted);
        QString expected;
        for (const QString &name : listing)
            if (expected.isEmpty() && name.toLower().endsWith(".txt"))
                expected = dir.filePath(name);
        QCOMPARE(first_text_file_in(dir.path()), expected);
        QCOMPARE(first_text_file_in(dir.filePath("nowhere")), QString());
    }
};

QTEST_GUILESS_MAIN(OrderingTest)
#include "tst_ordering.moc"
