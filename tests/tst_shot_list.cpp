// Shot list: RFC 4180 fields, the file read back by a real CSV parser, the export through the window
// (numbers of the chosen images only, names as an image export gives them) and its failures.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

#include "export_choices.h"
#include "export_scope.h"
#include "fixture_images.h"
#include "picture_address.h"
#include "settings_manager.h"
#include "shot_list.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_export_dialogs.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// The records of a CSV file as Python's csv module reads it (the BOM taken off by "utf-8-sig").
QList<QStringList> parse_with_python(const QString &file)
{
    QProcess python;
    // The -c script gets the path as sys.argv[1]. With newline='' the csv module sees CR and LF
    // inside quoted fields as they were written, and strict=True turns bad quoting into an
    // exception, so a malformed file ends Python with a non-zero code.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
                  file});
    // A missing Python, a run over 30 seconds and a parse error all give an empty list. Callers
    // compare the number of records before they index, so such a failure shows as a wrong count.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    // JSON carries the records across the pipe because commas, quotes and line breaks inside
    // fields would be ambiguous in plain output. json.dumps escapes non-ASCII characters by
    // default, so the console encoding plays no part.
    QList<QStringList> records;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue &field : row.toArray())
            fields << field.toString();
        records << fields;
    }
    return records;
}

} // namespace

// Every test function, and every data row of fields(), gets its own temporary folder and its own
// window, so cards, notes and selections don't carry over. The export tests drive the window's
// methods directly and then check the status label and the file on disk.
class ShotListTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Declared after _dir, so that even without cleanup() the window would be destroyed before the
    // folder its pictures lie in.
    std::unique_ptr<Tolvane> w;

    // Gives a path inside the test's folder without creating anything there; tests make "out"
    // themselves before they export.
    QString path(const QString &name) const { return _dir->filePath(name); }
    QString status() const { return w->status_label->text(); }

private slots:
    // Runs once, ahead of the first init(), so the settings are isolated before any window is
    // built.
    void initTestCase() { testutils::isolated_config(); }
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        w = std::make_unique<Tolvane>();
    }
    void cleanup()
    {
        // The window goes first, while the pictures it lists still exist; the folder and its files
        // are deleted after it.
        w.reset();
        _dir.reset();
    }

    // Two independent rules are covered. A comma, a quote, CR or LF puts the field in quotes with
    // inner quotes doubled; a first character of =, +, -, @, tab or CR puts an apostrophe in
    // front. When both apply, the apostrophe stands inside the quotes.
    void fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "shot 1.png" << "shot 1.png";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "a, b" << "\"a, b\"";
        QTest::newRow("quote doubled") << "say \"cut\"" << "\"say \"\"cut\"\"\"";
        QTest::newRow("line feed") << "one\ntwo" << "\"one\ntwo\"";
        QTest::newRow("carriage return") << "one\rtwo" << "\"one\rtwo\"";
        QTest::newRow("semicolon and blanks stay bare") << " a; b " << " a; b ";
        QTest::newRow("non-ASCII stays bare") << QString::fromUtf8("Übergang ✓") << QString::fromUtf8("Übergang ✓");
        // Texts a spreadsheet would run as formulas are marked as text with an apostrophe.
        QTest::newRow("equals") << "=HYPERLINK(\"x\")" << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("plus") << "+1+2" << "'+1+2";
        QTest::newRow("minus") << "-2+3" << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("leading tab") << "\t=1" << "'\t=1";
        // CR falls under both rules, so this field is marked and quoted, whereas the tab in the
        // row above is only marked.
        QTest::newRow("leading carriage return") << "\r=1" << "\"'\r=1\"";
        QTest::newRow("formula with a comma is quoted too") << "=A1,B1" << "\"'=A1,B1\"";
        QTest::newRow("sign inside stays bare") << "a=b-c" << "a=b-c";
        // Just the very first character decides: a blank before the sign is enough to leave the
        // field as it is.
        QTest::newRow("leading blank before sign stays bare") << " =1" << " =1";
    }
    void fields()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csv_field(text), field);
    }

    void file_reads_back_with_a_csv_parser()
    {
        if (QStandardPaths::findExecutable("python3").isEmpty())
            QSKIP("python3 is not installed");
        // The first row mixes quotes, a comma, a bare LF and a CRLF in one note. The last has a
        // file name and a note that start like formulas, so it can't read back unchanged and is
        // checked apart.
        const QList<ShotListRow> rows = {
            {1, "image_1.png", "/shots/a, b.png", "#FF9100", "He says \"cut\", then\nwalks off.\r\nEnd"},
            {2, "image_2.JPG", QString::fromUtf8("/shots/ü \"quoted\".JPG"), "", ""},
            {3, "image_3.png", "/shots/c.png", "#2979ff", QString::fromUtf8("Café — 夜 🌙, trailing comma,")},
            {4, "=image_4.png", "/shots/d.png", "", "-3 dB, then =SUM(A1)"},
        };
        const QByteArray bytes = shot_list_csv(rows);
        // The first bytes are the UTF-8 byte order mark. A \x escape swallows every hex digit
        // after it: "\xBFNumber" works because N is none, but a first column starting with A to F
        // would need the literal split.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBFNumber,File,Source,Colour,Note,Scene,Shot,Panel,Frames,Duration (s),Timecode In,Timecode Out,Colour Name,Page\r\n"));
        QVERIFY(bytes.endsWith("\r\n"));
        const QString file = testutils::make_file(path("list.csv"), bytes);
        const QList<QStringList> records = parse_with_python(file);
        // Header plus four rows. The line breaks inside the first note must not add records.
        QCOMPARE(records.size(), 5);
        QCOMPARE(records[0].mid(0, 5), QStringList({"Number", "File", "Source", "Colour", "Note"}));
        // The apostrophe is part of the value, not CSV syntax, so the parser hands it back.
        QCOMPARE(records[4].mid(0, 5), QStringList({"4", "'=image_4.png", "/shots/d.png", "", "'-3 dB, then =SUM(A1)"}));
        // Stops before the marked last row; i + 1 steps over the header.
        for (int i = 0; i < rows.size() - 1; ++i)
            QCOMPARE(records[i + 1].mid(0, 5), QStringList({QString::number(rows[i].number), rows[i].file_name, rows[i].source_path,
                                                  rows[i].color, rows[i].note}));
    }

    void export_lists_the_chosen_images_in_order()
    {
        QStringList paths;
        // The second name brings a comma, which forces quotes around its source, and an upper-case
        // extension, which the exported name keeps.
        for (const char *name : {"a.png", "b, take 2.JPG", "c.png", "d.png"})
            paths << testutils::make_image(path(QString("src/") + name), 8, 8);
        for (const QString &p : paths)
            w->_add_image_internal(p, std::nullopt, false);
        w->cards[1]->set_selected(true);
        w->cards[3]->set_selected(true);
        // The blanks around this note are expected to be gone from the file, while its inner line
        // break and quotes stay.
        w->custom_notes.insert(paths[1], "  line one\nline \"two\"  ");
        w->temp_colors.insert(paths[3], "#FF9100");
        QDir().mkpath(path("out"));
        w->_run_shot_list_export(path("out"), "image_", ExportScope{ExportScope::Kind::Selected, {}});
        QCOMPARE(status(), QString::fromUtf8("✓ Shot list of 2 images written: image_shot_list.csv"));
        // Compared byte for byte, since a parser would hide the byte order mark, the CRLF endings
        // and needless quotes. The selected cards are the second and fourth, so they start after
        // one and three seconds, at 01:00:01:00 and 01:00:03:00, yet are numbered 1 and 2.
        const QByteArray bytes = testutils::read_bytes(path("out/image_shot_list.csv"));
        // The timing is each image's place in the whole sequence's video (a second each at 24 fps, a new
        // sequence starting at 01:00:00:00); the sequence's panel fields (Dialogue and Action unless changed) come last, empty here.
        QCOMPARE(bytes, QByteArray("\xEF\xBB\xBFNumber,File,Source,Colour,Note,Scene,Shot,Panel,Frames,Duration (s),Timecode In,Timecode Out,Colour Name,Page,Dialogue,Action\r\n")
                            + QString("1,image_1.JPG,\"%1\",,\"line one\nline \"\"two\"\"\",,,,24,1.000,01:00:01:00,01:00:02:00,,,,\r\n"
                                      "2,image_2.png,%2,#FF9100,,,,,24,1.000,01:00:03:00,01:00:04:00,,,,\r\n")
                                  .arg(QDir::toNativeSeparators(paths[1]), QDir::toNativeSeparators(paths[3]))
                                  .toUtf8());
    }

    // A page of a document and a further use of a picture list their file as the source; a page its
    // number in the page column.
    void pages_and_uses_list_their_file()
    {
        if (QStandardPaths::findExecutable("python3").isEmpty())
            QSKIP("python3 is not installed");
        const QString pdf = testutils::make_pdf(path("src/board, act 1.pdf"), {Qt::red, Qt::blue});
        const QString png = testutils::make_image(path("src/a.png"), 8, 8);
        // Page addresses count from 0, so page_address(pdf, 1) is the second page and must show as
        // "2" in the page column.
        for (const QString &p : {page_address(pdf, 1), png, use_address(png, 2)})
            w->_add_image_internal(p, std::nullopt, false);
        QDir().mkpath(path("out"));
        w->_run_shot_list_export(path("out"), "p_");
        const QList<QStringList> records = parse_with_python(path("out/p_shot_list.csv"));
        QCOMPARE(records.size(), 4);
        // The columns are found by their header. indexOf gives -1 for a missing one, and the check
        // below stops the test before that is used as an index.
        const int source = int(records[0].indexOf("Source"));
        const int page = int(records[0].indexOf("Page"));
        QVERIFY(source >= 0 && page > source);
        const QStringList sources = {records[1][source], records[2][source], records[3][source]};
        const QString native_png = QDir::toNativeSeparators(png);
        QCOMPARE(sources, (QStringList{QDir::toNativeSeparators(pdf), native_png, native_png}));
        QCOMPARE((QStringList{records[1][page], records[2][page], records[3][page]}), (QStringList{"2", "", ""}));
    }

    // Selected images can keep their places in the sequence as their numbers.
    void export_can_keep_the_sequence_numbers()
    {
        if (QStandardPaths::findExecutable("python3").isEmpty())
            QSKIP("python3 is not installed");
        QStringList paths;
        for (const char *name : {"a.png", "b.png", "c.png", "d.png"})
            paths << testutils::make_image(path(QString("src/") + name), 8, 8);
        for (const QString &p : paths)
            w->_add_image_internal(p, std::nullopt, false);
        // The first image isn't exported but still moves the others: 2500 ms at 24 fps is 60
        // frames, so the second image starts at 2 seconds and 12 frames.
        w->durations_ms.insert(paths[0], 2500);
        w->cards[1]->set_selected(true);
        w->cards[3]->set_selected(true);
        QDir().mkpath(path("out"));
        w->_run_shot_list_export(path("out"), "image_", ExportScope{ExportScope::Kind::Selected, {}}, true);
        const QList<QStringList> records = parse_with_python(path("out/image_shot_list.csv"));
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[1].value(0), QString("2"));
        QCOMPARE(records[2].value(0), QString("4"));
        // The copies' names still count the exported images; the timing is the whole sequence's.
        QCOMPARE(records[2].value(1), QString("image_2.png"));
        // Columns 8 to 11 are Frames, Duration (s), Timecode In and Timecode Out.
        QCOMPARE(records[1].mid(8, 4), QStringList({"24", "1.000", "01:00:02:12", "01:00:03:12"}));
        // Writes over the same file with the flag off: the fourth image is now numbered 2, its
        // place among the exported ones.
        w->_run_shot_list_export(path("out"), "image_", ExportScope{ExportScope::Kind::Selected, {}}, false);
        QCOMPARE(parse_with_python(path("out/image_shot_list.csv")).value(2).value(0), QString("2"));
    }

    void unwritable_file_is_reported_and_nothing_half_written()
    {
        const QString p = testutils::make_image(path("src/a.png"), 8, 8);
        w->_add_image_internal(p, std::nullopt, false);
        // A folder where the file should go: the write fails and the folder stays as it was.
        QDir().mkpath(path("out/image_shot_list.csv/inside"));
        // Has to exist before the export, whose error line it catches.
        testutils::StdoutCapture out;
        w->_run_shot_list_export(path("out"), "image_");
        QVERIFY2(status().startsWith(QString::fromUtf8("⚠ Shot list not written: ")), qPrintable(status()));
        QVERIFY(out.text().startsWith("Error writing shot list "));
        QVERIFY(QFileInfo(path("out/image_shot_list.csv/inside")).isDir());
        // Lists files only, hidden ones included, so a leftover temporary file would show up while
        // the blocking folder doesn't.
        QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
        // A prefix that would write outside the folder writes nothing.
        w->_run_shot_list_export(path("out"), "../x");
        QVERIFY2(status().startsWith(QString::fromUtf8("⚠ Export failed")), qPrintable(status()));
        // From "out", the prefix "../x" would have put the file here, one level up.
        QVERIFY(!QFileInfo::exists(path("x_shot_list.csv")));
    }

    void dialog_remembers_its_prefix_in_its_own_file()
    {
        // The settings folder is shared by the whole run, so a remembered prefix is removed to let
        // the fallback to the image export's prefix show.
        QFile::remove(export_choices_file(w->settings_manager->config_dir));
        w->_add_image_internal(testutils::make_image(path("src/a.png"), 8, 8), std::nullopt, false);
        w->saved_export_prefix = "from_images_";
        QDir().mkpath(path("out"));
        // Queued before the export is called, because the modal dialog blocks that call; the timer
        // fires in the dialog's own event loop and fills it in from there.
        QTimer::singleShot(0, this, [this] {
            auto *dialog = qobject_cast<ShotListDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QString("Export Shot List"));
            QCOMPARE(dialog->get_prefix(), QString("from_images_"));  // the image export's prefix at first
            QCOMPARE(dialog->scope_combo->currentText(), QString("All images (1)"));
            dialog->prefix_edit->setText("Ep1_");
            dialog->_folder_edit->setText(path("out"));
            // Keeps processing events until the button is enabled, as that need not happen at once
            // after the folder is typed.
            QTRY_VERIFY(dialog->_export_btn->isEnabled());
            dialog->accept();
        });
        w->_export_shot_list();
        QVERIFY(QFileInfo::exists(path("out/Ep1_shot_list.csv")));
        // Read back from disk, which shows that the prefix was stored and not just kept in the
        // window.
        QCOMPARE(load_export_choices(w->settings_manager->config_dir).shot_list_prefix, QString("Ep1_"));
        QCOMPARE(w->last_export_dir, path("out"));
    }
};

QTEST_MAIN(ShotListTest)
#include "tst_shot_list.moc"
