// The summary file: the writer's bytes, the reader's rules, bad input, and the import onto cards.
#include <QtTest>

#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <memory>

#include "summary_file.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"

namespace {

// A QByteArray and not a plain literal, so that + joins it with the literals in the rows below.
const QByteArray HEADER = "TOLVANE_DATA\n===================================\n\n";
// For the reader this is just a line that begins with a dash, which is what ends a note.
const QByteArray SEP = "--------------------\n";

// Runs the decoding, the line ends and the parser in that order, since the parser expects \n only.
// Bytes that are not UTF-8 give an empty result, which looks like a file without entries;
// strict_utf8() tests that difference.
SummaryData parse_bytes(const QByteArray &bytes)
{
    QString text;
    if (!decode_utf8_strict(bytes, &text, nullptr))
        return {};
    return parse_summary_text(normalize_line_ends(text));
}

} // namespace

// Most tests compare the bytes and the parsed maps without using the window; the import tests at
// the end put cards into it and read the status line and the window's maps afterwards.
class SummaryFileTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Made new before each test function and data row, so notes, colours, durations and the status
    // line start empty. The temporary folder, in contrast, is shared by the whole run.
    std::unique_ptr<Tolvane> w;

    void add_cards(const QStringList &paths)
    {
        for (const QString &path : paths)
            w->_add_image_internal(path, std::nullopt, false);
    }
    // The import's outcome is read here as the user sees it: counts, a warning, or nothing at all.
    QString status() const { return w->status_label->text(); }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init() { w = std::make_unique<Tolvane>(); }
    void cleanup() { w.reset(); }

    // --- writer -----------------------------------------------------------------------------------

    void writer_emits_the_documented_lines()
    {
        // One entry with both values, one without a note and one without a colour: a missing value
        // has no line at all.
        const QByteArray bytes = summary_file_bytes({
            {"image_01.png", "first line\nsecond line", "#FF9100"},
            {"image_02.JPG", QString(), "#1a2b3c"},
            {"image_03.png", "ünïcode, commas", QString()},
        });
        // A note's line breaks are written as they are, so a note can fill several lines, and
        // colours keep the case they were given.
        QCOMPARE(bytes, HEADER + "FILE: image_01.png\nCOLOR: #FF9100\nNOTE: first line\nsecond line\n" + SEP
                            + "FILE: image_02.JPG\nCOLOR: #1a2b3c\n" + SEP
                            + QString("FILE: image_03.png\nNOTE: ünïcode, commas\n").toUtf8() + SEP);
        // A byte-order mark would stand before the marker, and the reader would then not take the
        // file for a summary.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        // The underscore at the end of the prefix is not doubled, and an empty prefix still gets
        // one.
        QCOMPARE(summary_file_name("image_"), QString("image_tolvane_data.txt"));
        QCOMPARE(summary_file_name(""), QString("_tolvane_data.txt"));
    }

    void written_file_reads_back()
    {
        // Commas, spaces, a blank line inside a note and names outside ASCII need no quoting in
        // this format, since a name runs to the end of its line.
        const QList<SummaryEntry> entries = {
            {"a, b 01.png", "note with\n\nblank line and ✓ symbols", "#abcdef"},
            {"日本 02.jpeg", "   ", "#ABCDEF"},
            {"x 03.webp", "just a note", QString()},
        };
        const SummaryData data = parse_bytes(summary_file_bytes(entries));
        QCOMPARE(data.notes.value("a, b 01.png"), QString("note with\n\nblank line and ✓ symbols"));
        QCOMPARE(data.colors.value("a, b 01.png"), QString("#abcdef"));
        QCOMPARE(data.colors.value("日本 02.jpeg"), QString("#ABCDEF"));
        // A note of nothing but spaces is no note after reading, though the entry's colour is
        // kept.
        QVERIFY(!data.notes.contains("日本 02.jpeg"));
        QCOMPARE(data.notes.value("x 03.webp"), QString("just a note"));
        QVERIFY(!data.colors.contains("x 03.webp"));
    }

    // Durations other than the default add a DURATION line above the note; a summary without them is
    // byte for byte what it was, and the durations read back.
    void duration_lines_round_trip()
    {
        const QList<SummaryEntry> plain = {{"a.png", "note a", "#FF9100"}, {"b.png", QString(), "#000000"}};
        // The fourth value is the duration in milliseconds. Both 1000 and 0 count as the default
        // and leave no line in the file.
        const QList<SummaryEntry> defaults = {{"a.png", "note a", "#FF9100", 1000}, {"b.png", QString(), "#000000", 0}};
        QCOMPARE(summary_file_bytes(defaults), summary_file_bytes(plain));
        // An entry with neither note nor colour and a default duration says nothing, so it is not
        // written; any other duration is enough to keep it.
        QVERIFY(!writes_summary_entry({"c.png", QString(), QString(), 1000}));
        QVERIFY(writes_summary_entry({"c.png", QString(), QString(), 1500}));

        const QList<SummaryEntry> timed = {{"a.png", "note a\nline two", "#FF9100", 1500},
                                           {"b.png", QString(), QString(), 42},
                                           {"c.png", "note c", QString(), 125250}};
        const QByteArray bytes = summary_file_bytes(timed);
        // Milliseconds become seconds without trailing zeros: 1500 is 1.5, 42 is 0.042 and 125250
        // is 125.25.
        QCOMPARE(bytes, HEADER + "FILE: a.png\nCOLOR: #FF9100\nDURATION: 1.5\nNOTE: note a\nline two\n" + SEP
                            + "FILE: b.png\nDURATION: 0.042\n" + SEP + "FILE: c.png\nDURATION: 125.25\nNOTE: note c\n"
                            + SEP);
        const SummaryData data = parse_bytes(bytes);
        // The whole milliseconds come back exactly, so the way through decimal seconds loses
        // nothing.
        QCOMPARE(data.durations, (QHash<QString, int>{{"a.png", 1500}, {"b.png", 42}, {"c.png", 125250}}));
        QCOMPARE(data.notes.value("a.png"), QString("note a\nline two"));
        QVERIFY(parse_bytes(summary_file_bytes(plain)).durations.isEmpty());
    }

    // Scenes, shots and panel text go on lines of their own above the note and read back exactly, however
    // hostile the text; the rules for notes, colours and durations (all an older reader knows) read the
    // file as if those lines were not there.
    void production_lines_round_trip_unseen_by_older_rules_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("shot");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "SC001" << "SC001_SH0010" << "Dialogue" << "Wait — où?";
        // Written as it is, this text would start an entry, set a colour and a duration, and end
        // the note at its dash.
        QTest::newRow("tags in the text") << "SC: 1" << "SH=2" << "Action"
                                          << "NOTE: no\nCOLOR: #123456\nDURATION: 9\nFILE: x.png\n- bullet";
        // The backslash sequence is part of the text and must come back as those six characters,
        // not as a colon. The spaces and the tab at the ends must survive the trimming that other
        // values get.
        QTest::newRow("quotes and escapes") << "\"Intro\"" << "a\\b" << "My field = x" << " \\u003a \" \t";
        // A bare \r would turn into \n when the line ends are made uniform, so it has to be
        // escaped to come back as itself.
        QTest::newRow("line breaks") << "two\nlines" << "cr\rhere" << "Dialogue" << "\n\nstarts with breaks";
    }
    void production_lines_round_trip_unseen_by_older_rules()
    {
        QFETCH(QString, scene);
        QFETCH(QString, shot);
        QFETCH(QString, field);
        QFETCH(QString, text);
        // The dash line in the note ends it for the reader, so the note cannot be compared with
        // this text, only with what is read from the same entry without production data.
        SummaryEntry with{"a.png", "the note\n- a bullet", QString(), 1500};
        with.scene = scene;
        with.shot = shot;
        with.text = {{field, text}, {QStringLiteral("Other"), QStringLiteral("x")}};
        // Only a shot and nothing else. That is enough for the entry to be written, as the order
        // checked below shows.
        SummaryEntry bare{"b.png", QString(), QString(), 0};
        bare.shot = shot;
        const SummaryEntry without{"a.png", "the note\n- a bullet", QString(), 1500};
        const QByteArray bytes = summary_file_bytes({with, bare, {"c.png", "c", "#ABCDEF"}});
        const SummaryData data = parse_bytes(bytes);
        QCOMPARE(data.order, QStringList({"a.png", "b.png", "c.png"}));
        QCOMPARE(data.scenes.value("a.png"), scene);
        QCOMPARE(data.shots.value("a.png"), shot);
        QCOMPARE(data.shots.value("b.png"), shot);
        // Compared as a list, so the order of the two fields counts as well as their text.
        QCOMPARE(data.texts.value("a.png"), with.text);
        const SummaryData old = parse_bytes(summary_file_bytes({without, {"b.png", QString(), QString()}, {"c.png", "c", "#ABCDEF"}}));
        // Same notes, colours and durations with and without the new lines: nothing in the scene,
        // shot or text has been taken for a tag.
        QCOMPARE(data.notes, old.notes);
        QCOMPARE(data.colors, old.colors);
        QCOMPARE(data.durations, old.durations);
        // One line each, none of them a separator.
        for (const QByteArray &line : bytes.split('\n')) {
            // After the tag's own colon no other may follow. Tags are found anywhere in a line, so
            // a colon left in the text could complete one.
            if (line.startsWith("TEXT:") || line.startsWith("SHOT:") || line.startsWith("SCENE:"))
                QVERIFY2(!line.mid(line.indexOf(':') + 1).contains(':'), line.constData());
        }
        // Two fields give two lines, although the text of some rows has line breaks in it.
        QCOMPARE(bytes.count("\nTEXT: "), 2);
    }

    // The rules for notes and colours read a summary with DURATION lines as if the lines were not there.
    void duration_lines_leave_notes_and_colors_alone_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("before the note") << HEADER + "FILE: a.png\nCOLOR: #ff9100\nDURATION: 2.5\nNOTE: hello\n" + SEP;
        QTest::newRow("without note or colour") << HEADER + "FILE: a.png\nDURATION: 2.5\n" + SEP
                                                   + "FILE: b.png\nNOTE: b\n" + SEP;
        QTest::newRow("several entries") << HEADER + "FILE: a.png\nDURATION: 0.5\nNOTE: multi\nline\n" + SEP
                                             + "FILE: b.png\nCOLOR: #ABCDEF\nDURATION: 3\n" + SEP;
        // Each line keeps its \r when the test splits at \n, so the DURATION line still goes out
        // whole.
        QTest::newRow("CR LF") << QByteArray(HEADER + "FILE: a.png\nDURATION: 2.5\nNOTE: x\n" + SEP).replace("\n", "\r\n");
    }
    void duration_lines_leave_notes_and_colors_alone()
    {
        QFETCH(QByteArray, file);
        QByteArray without;
        for (const QByteArray &line : file.split('\n'))
            if (!line.startsWith("DURATION:"))
                without += line + '\n';
        // The file ends with a line break, so split() gives an empty last piece, and the loop adds
        // one break too many for it.
        without.chop(1);
        const SummaryData with_lines = parse_bytes(file);
        const SummaryData plain = parse_bytes(without);
        QCOMPARE(with_lines.notes, plain.notes);
        QCOMPARE(with_lines.colors, plain.colors);
        // Equal maps would prove nothing if the DURATION lines had not been read at all.
        QVERIFY(!with_lines.durations.isEmpty());
    }

    void duration_reader_rules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("expected");  // -1: none
        QTest::newRow("seconds") << HEADER + "FILE: a.png\nDURATION: 2.5\n" + SEP << 2500;
        QTest::newRow("spaces around") << HEADER + "FILE: a.png\nDURATION:   4  \nNOTE: n\n" + SEP << 4000;
        QTest::newRow("not a number") << HEADER + "FILE: a.png\nDURATION: long\n" + SEP << -1;
        // A negative number is refused and not raised to zero.
        QTest::newRow("negative") << HEADER + "FILE: a.png\nDURATION: -2\n" + SEP << -1;
        // The note runs on to the next dash line, so a duration below it is part of its text. This
        // is why the writer puts the line above the note.
        QTest::newRow("inside the note is text") << HEADER + "FILE: a.png\nNOTE: x\nDURATION: 2\n" + SEP << -1;
        QTest::newRow("later entry wins") << HEADER + "FILE: a.png\nDURATION: 2\n" + SEP + "FILE: a.png\nDURATION: 3\n"
                                                 + SEP << 3000;
    }
    void duration_reader_rules()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, expected);
        // The fallback -1 tells a duration that was not stored from one that was.
        QCOMPARE(parse_bytes(file).durations.value("a.png", -1), expected);
    }

    void import_applies_durations()
    {
        const QString a = testutils::make_image(_dir.filePath("d/a.png"));
        const QString b = testutils::make_image(_dir.filePath("d/b.png"));
        add_cards({a, b});
        // This image has a duration of its own beforehand, to show what a default in the file does
        // to it.
        w->durations_ms.insert(b, 4000);
        QSignalSpy changed(w.get(), &Tolvane::durations_changed);
        const QString path = testutils::make_file(
            _dir.filePath("d.txt"), HEADER + "FILE: a.png\nDURATION: 2.5\n" + SEP + "FILE: b.png\nDURATION: 1.0\n" + SEP);
        w->import_notes_from_summary(path);
        QCOMPARE(status(), QString("✓ Imported: 0 notes, 0 colors, 2 durations"));
        // 1.0 s is the default, so the import removes the entry of b instead of storing 1000. The
        // status still counts it as one of two durations.
        QCOMPARE(w->durations_ms, (QHash<QString, int>{{a, 2500}}));
        // One signal for the whole import, however many durations it sets.
        QCOMPARE(changed.size(), 1);
    }

    // --- reader -----------------------------------------------------------------------------------

    void reader_rules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("note");   // "<none>" for no entry in the notes map
        QTest::addColumn<QString>("color");  // "<none>" for no entry in the colours map
        // A text that no row uses as a value, so a missing entry can be told from an empty one.
        const QString none = "<none>";
        const QByteArray entry = "FILE: a.png\nCOLOR: #ff9100\nNOTE: hello\n" + SEP;

        QTest::newRow("plain entry") << HEADER + entry << "a.png" << "hello" << "#ff9100";
        // Decoding keeps the mark as a character, so the text no longer begins with TOLVANE_DATA.
        QTest::newRow("byte-order mark: no summary") << "\xEF\xBB\xBF" + HEADER + entry << "a.png" << none << none;
        QTest::newRow("marker in other case") << "Tolvane_Data\n" + entry << "a.png" << none << none;
        QTest::newRow("text before the marker") << " TOLVANE_DATA\n" + entry << "a.png" << none << none;
        // The lines after the first dash are lost to the note: of the list only its heading is
        // left.
        QTest::newRow("dash line ends a note")
            << HEADER + "FILE: a.png\nNOTE: shopping\n- milk\n- eggs\n" + SEP << "a.png" << "shopping" << none;
        // FILE: counts wherever it stands, not just at the start of a line, so the colour below
        // belongs to b.png.
        QTest::newRow("FILE: inside a note starts an entry")
            << HEADER + "FILE: a.png\nNOTE: see FILE: b.png\nCOLOR: #00ff00\n" + SEP << "b.png" << none << "#00ff00";
        QTest::newRow("FILE: inside a note cuts the note")
            << HEADER + "FILE: a.png\nNOTE: see FILE: b.png\n" + SEP << "a.png" << "see" << none;
        QTest::newRow("upper-case colour kept") << HEADER + "FILE: a.png\nCOLOR: #FF9100\n" + SEP << "a.png" << none
                                                << "#FF9100";
        // Entries for the same name are merged value by value: this one has only a colour, and the
        // earlier note stays.
        QTest::newRow("later colour wins")
            << HEADER + entry + "FILE: a.png\nCOLOR: #000000\n" + SEP << "a.png" << "hello" << "#000000";
        QTest::newRow("later empty note keeps the earlier")
            << HEADER + entry + "FILE: a.png\nNOTE:   \n" + SEP << "a.png" << "hello" << "#ff9100";
        QTest::newRow("later note wins") << HEADER + entry + "FILE: a.png\nNOTE: bye\n" + SEP << "a.png" << "bye"
                                         << "#ff9100";
        QTest::newRow("last FILE line without line break") << HEADER + "FILE: a.png" << "a.png" << none << none;
        QTest::newRow("FILE: at the very end") << HEADER + entry + "FILE:" << "a.png" << "hello" << "#ff9100";
        // The first six digits are taken and the rest is ignored, while five digits do not match
        // at all.
        QTest::newRow("more than six digits") << HEADER + "FILE: a.png\nCOLOR: #12345678\n" + SEP << "a.png" << none
                                              << "#123456";
        QTest::newRow("five digits is no colour") << HEADER + "FILE: a.png\nCOLOR: #12345\n" + SEP << "a.png" << none
                                                  << none;
        // A COLOR: without a valid value does not end the search; the next one in the entry is
        // tried. A tab may stand before the value.
        QTest::newRow("a later COLOR: that matches")
            << HEADER + "FILE: a.png\nCOLOR: red\nCOLOR:\t#abcdef\n" + SEP << "a.png" << none << "#abcdef";
        // The white space skipped after FILE: includes line breaks, so the name may stand two
        // lines further down and is then trimmed.
        QTest::newRow("white space and line breaks after FILE:")
            << HEADER + "FILE:  \n\n  spaced name.png  \nNOTE: n\n" + SEP << "spaced name.png" << "n" << none;
        QTest::newRow("CR LF line ends") << QByteArray(HEADER + entry).replace("\n", "\r\n") << "a.png" << "hello"
                                         << "#ff9100";
        // With \r alone the file would be one long line; after the line ends are made uniform, the
        // note comes back with \n.
        QTest::newRow("CR-only line ends") << QByteArray(HEADER + "FILE: a.png\nNOTE: one\ntwo\n" + SEP)
                                                  .replace("\n", "\r")
                                           << "a.png" << "one\ntwo" << none;
        // A note needs no separator after it: it runs to the end of the text and loses the white
        // space at both ends.
        QTest::newRow("note to the end of the text") << HEADER + "FILE: a.png\nNOTE:\n\n  tail  " << "a.png" << "tail"
                                                     << none;
        // An empty NOTE line directly above the separator is no note (not the separator itself).
        QTest::newRow("empty NOTE above separator") << HEADER + "FILE: a.png\nNOTE:\n" + SEP << "a.png" << none << none;
        QTest::newRow("names are trimmed, case kept") << HEADER + "FILE:   A.PNG \t\nNOTE: x\n" + SEP << "A.PNG" << "x"
                                                      << none;
    }
    void reader_rules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(QString, note);
        QFETCH(QString, color);
        const SummaryData data = parse_bytes(file);
        // The fallback shows up only if the name is missing from the map.
        QCOMPARE(data.notes.value(name, "<none>"), note);
        QCOMPARE(data.colors.value(name, "<none>"), color);
    }

    void strict_utf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("TOLVANE_DATA\n") << true;
        QTest::newRow("two-byte characters") << QString("TOLVANE_DATA\nü").toUtf8() << true;
        QTest::newRow("lone continuation byte") << QByteArray("TOLVANE_DATA\n\x80") << false;
        // The first two bytes of a three-byte character.
        QTest::newRow("sequence cut at the end") << QByteArray("TOLVANE_DATA\n\xE2\x9C") << false;
        // A slash written in two bytes where one is enough, which UTF-8 forbids.
        QTest::newRow("overlong encoding") << QByteArray("TOLVANE_DATA\n\xC0\xAF") << false;
        QTest::newRow("latin-1 text") << QByteArray("TOLVANE_DATA\nM\xFCller") << false;
    }
    void strict_utf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QString text;
        QString error;
        QCOMPARE(decode_utf8_strict(bytes, &text, &error), valid);
        // The error text is filled exactly when decoding fails, so a caller may show it without
        // further checks.
        QCOMPARE(error.isEmpty(), valid);
        QString bom;
        QVERIFY(decode_utf8_strict("\xEF\xBB\xBFx", &bom, nullptr));
        // The mark stays in the text as U+FEFF and is not dropped silently.
        QCOMPARE(bom, QString(QChar(0xFEFF)) + "x");
    }

    // Random bytes and mutated summaries: the parser ends, whatever it is given.
    void random_input_never_breaks_the_parser()
    {
        // A fixed seed gives the same inputs in each run, so a failure can be repeated.
        QRandomGenerator rng(20240601);
        const QByteArray base = HEADER + "FILE: a.png\nCOLOR: #ff9100\nNOTE: x\n- y\n" + SEP;
        // Made of the characters the format is built from, so that changes often hit tags, colours
        // and separators. The last two bytes form one character, but are drawn singly and so also
        // produce broken UTF-8.
        const QByteArray alphabet = "FILE:COLOR:NOTE:#-\n\r \t0123456789abcdefABCDEF\xC3\xA9";
        for (int round = 0; round < 3000; ++round) {
            QByteArray bytes = base;
            const int edits = 1 + int(rng.bounded(12));
            for (int e = 0; e < edits; ++e) {
                // The upper bound is one past the last byte, so a byte can also be added at the
                // very end.
                const int at = int(rng.bounded(bytes.size() + 1));
                // Each third round draws from all 256 byte values, the others from the alphabet.
                const char c = round % 3 == 0 ? char(rng.bounded(256)) : alphabet[int(rng.bounded(alphabet.size()))];
                if (rng.bounded(2))
                    bytes.insert(at, c);
                else if (at < bytes.size())
                    bytes.remove(at, 1 + int(rng.bounded(4)));
            }
            const SummaryData data = parse_bytes(bytes);
            // Whatever the input was, a stored colour must be a # and six hex digits.
            for (auto it = data.colors.cbegin(); it != data.colors.cend(); ++it)
                QVERIFY2(QRegularExpression("^#[0-9a-fA-F]{6}$").match(it.value()).hasMatch(), bytes.toHex().constData());
        }
    }

    void large_file_parses_whole()
    {
        QByteArray bytes = HEADER;
        for (int i = 0; i < 200000; ++i)
            bytes += "FILE: img_" + QByteArray::number(i) + ".png\nCOLOR: #00ff00\nNOTE: note " + QByteArray::number(i)
                     + " " + QByteArray(200, 'x') + "\n" + SEP;
        // Guards the test itself: each entry is a little over 250 bytes, so 200000 of them pass 50
        // million.
        QVERIFY(bytes.size() > 50'000'000);
        const SummaryData data = parse_bytes(bytes);
        // No entry is lost or merged, and the last one below shows that the text was read to its
        // end.
        QCOMPARE(data.notes.size(), 200000);
        QVERIFY(data.notes.value("img_199999.png").startsWith("note 199999 xxx"));
    }

    // Inputs kept from fuzzing runs (bench/fuzz_summary.sh) go through the whole import without harm.
    void regression_inputs()
    {
        const QString folder = QFINDTESTDATA("data/summary_regressions");
        // An empty path means the folder was not found. Without this check and the next one, the
        // loop could run over nothing and the test would still pass.
        QVERIFY(!folder.isEmpty());
        const QStringList names = QDir(folder).entryList(QDir::Files);
        QVERIFY(!names.isEmpty());
        add_cards({testutils::make_image(_dir.filePath("b.png")), testutils::make_image(_dir.filePath("c.png"))});
        for (const QString &name : names) {
            // Takes up what the import prints about files it cannot read, one capture for each
            // file.
            testutils::StdoutCapture out;
            w->import_notes_from_summary(QDir(folder).filePath(name));
        }
        QFile kept(QDir(folder).filePath("cr_lines_cut_entries.txt"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const SummaryData data = parse_bytes(kept.readAll());
        QCOMPARE(data.notes.value("b.png"), QString("x"));
        QCOMPARE(data.colors.value("c.png"), QString("#123456"));
        QVERIFY(!data.notes.contains("d.png"));
    }

    // --- import onto the window -------------------------------------------------------------------

    void import_statuses_data()
    {
        QTest::addColumn<QByteArray>("file");  // empty: no file at all
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing file") << QByteArray() << "⚠ File not found!";
        QTest::newRow("invalid UTF-8") << QByteArray("TOLVANE_DATA\n\xFF\xFE") << "⚠ Import failed";
        // A file without the marker leaves the status line empty, even though its entry names a
        // card that is there.
        QTest::newRow("no marker: silent") << QByteArray("just some notes\nFILE: a.png\nNOTE: x\n" + SEP) << "";
        QTest::newRow("BOM: silent") << QByteArray("\xEF\xBB\xBF" + HEADER + "FILE: a.png\nNOTE: x\n" + SEP) << "";
        QTest::newRow("nothing matches") << HEADER + "FILE: other.png\nNOTE: x\n" + SEP << "⚠ No matching images found";
        QTest::newRow("marker without entries") << HEADER << "⚠ No matching images found";
        QTest::newRow("random bytes") << QByteArray::fromHex("00ff13a7c3280ffe") << "⚠ Import failed";
    }
    void import_statuses()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        // The card bears the name used in the rows without a valid marker, so only the marker can
        // keep their notes out.
        add_cards({testutils::make_image(_dir.filePath("a.png"))});
        const QString path = _dir.filePath("summary.txt");
        // The folder is shared by all rows, so a file left by another row would hide the case of a
        // missing one.
        QFile::remove(path);
        if (!file.isEmpty())
            testutils::make_file(path, file);
        testutils::StdoutCapture out;
        w->import_notes_from_summary(path);
        QCOMPARE(status(), expected);
        QVERIFY(w->custom_notes.isEmpty());
        QVERIFY(w->temp_colors.isEmpty());
        // The message is printed for undecodable bytes only; a missing file or one without matches
        // shows just the status.
        QCOMPARE(out.text().startsWith("Import Error: "), expected == "⚠ Import failed");
    }

    void import_matches_by_file_name()
    {
        const QString a1 = testutils::make_image(_dir.filePath("one/a.png"));
        const QString a2 = testutils::make_image(_dir.filePath("two/a.png"));
        const QString b = testutils::make_image(_dir.filePath("one/b.png"));
        const QString c = testutils::make_image(_dir.filePath("one/C.png"));
        add_cards({a1, a2, b, c});
        // b.png already has both values, and its entry in the file has an empty note, which must
        // not wipe them out.
        w->custom_notes.insert(b, "kept note");
        w->temp_colors.insert(b, "#123456");
        const QString path = testutils::make_file(
            _dir.filePath("s.txt"), HEADER + "FILE: a.png\nCOLOR: #FF9100\nNOTE: shared\n" + SEP
                                        + "FILE: c.png\nNOTE: wrong case\n" + SEP + "FILE: b.png\nNOTE:\n" + SEP);
        w->import_notes_from_summary(path);
        // One entry in the file, but two cards with that file name in different folders, so each
        // value counts twice.
        QCOMPARE(status(), QString("✓ Imported: 2 notes, 2 colors"));
        QCOMPARE(w->custom_notes.value(a1), QString("shared"));
        QCOMPARE(w->custom_notes.value(a2), QString("shared"));
        QCOMPARE(w->temp_colors.value(a2), QString("#FF9100"));
        QCOMPARE(w->custom_notes.value(b), QString("kept note"));
        QCOMPARE(w->temp_colors.value(b), QString("#123456"));
        // Names are compared with their case, so c.png in the file does not reach C.png.
        QVERIFY(!w->custom_notes.contains(c));
    }

    void progress_from_21_cards_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("progress");
        QTest::newRow("20 cards") << 20 << false;
        QTest::newRow("21 cards") << 21 << true;
    }
    void progress_from_21_cards()
    {
        QFETCH(int, count);
        QFETCH(bool, progress);
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << testutils::make_image(_dir.filePath(QString("p/%1.png").arg(i)), 4, 4);
        add_cards(paths);
        const QString path = testutils::make_file(_dir.filePath("p.txt"), HEADER + "FILE: 3.png\nNOTE: n\n" + SEP);
        // A value that neither row's card count can give, so a bar the import never touched can be
        // recognised.
        w->progress_bar->setMaximum(7);
        w->import_notes_from_summary(path);
        // With 21 cards the maximum becomes the number of cards; with 20 it stays at 7.
        QCOMPARE(w->progress_bar->maximum(), progress ? count : 7);
        QVERIFY(w->progress_bar->isHidden());
        QCOMPARE(status(), QString("✓ Imported: 1 notes, 0 colors"));
    }

    // Events run between cards while progress shows: a card destroyed meanwhile is never touched.
    void card_destroyed_during_import()
    {
        QStringList paths;
        for (int i = 0; i < 30; ++i)
            paths << testutils::make_image(_dir.filePath(QString("d/%1.png").arg(i)), 4, 4);
        add_cards(paths);
        ThumbnailCard *victim = w->cards[25];
        // The zero timer fires only when events are next handled, which is inside the import.
        // Thirty cards are enough for it to show progress and let events run.
        QTimer::singleShot(0, w.get(), [this, victim] {
            // Taken out of the window's list before it is deleted, so the list never holds a dead
            // pointer.
            w->cards.removeOne(victim);
            delete victim;
        });
        QByteArray text = HEADER;
        for (int i = 0; i < 30; ++i)
            text += "FILE: " + QByteArray::number(i) + ".png\nNOTE: n\n" + SEP;
        w->import_notes_from_summary(testutils::make_file(_dir.filePath("d.txt"), text));
        // The file names all 30 images, but the destroyed card is neither counted nor, as checked
        // below, given a note.
        QCOMPARE(status(), QString("✓ Imported: 29 notes, 0 colors"));
        QVERIFY(!w->custom_notes.contains(paths[25]));
    }
};

QTEST_MAIN(SummaryFileTest)
#include "tst_summary_file.moc"
