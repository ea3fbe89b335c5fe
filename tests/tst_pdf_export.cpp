// PDF export: page arithmetic, the document read back with the poppler tools (pages and their size,
// real text, image resolution and encoding), the images choice, cancelling, failures and the
// remembered choices.
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <memory>

#include "export_choices.h"
#include "export_scope.h"
#include "fixture_images.h"
#include "pdf_export.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_export_dialogs.h"

namespace {

// Standard output of a poppler tool; skips the test when the tool is not installed.
#define POPPLER(out, tool, ...)                                                                          \
    do {                                                                                                 \
        if (QStandardPaths::findExecutable(tool).isEmpty())                                              \
            QSKIP(tool " is not installed (poppler-utils)");                                             \
        QProcess process;                                                                                \
        process.start(tool, QStringList{__VA_ARGS__});                                                   \
        QVERIFY(process.waitForFinished(60000));                                                         \
        QCOMPARE(process.exitCode(), 0);                                                                 \
        out = QString::fromUtf8(process.readAllStandardOutput());                                        \
    } while (false)

// Rows of `pdfimages -list` below its two header lines, split at blanks.
QList<QStringList> image_rows(const QString &listing)
{
    QList<QStringList> rows;
    // Skipping empty parts drops the piece after the last line break, which would otherwise count
    // as a row.
    const QStringList lines = listing.split(u'\n', Qt::SkipEmptyParts);
    // Six images give eight lines and so six rows; a listing with only its header gives none. Runs
    // of blanks between columns collapse, so a row can be read by column index.
    for (int i = 2; i < lines.size(); ++i)
        rows << lines[i].split(u' ', Qt::SkipEmptyParts);
    return rows;
}

} // namespace

// Runs PDF exports from a Tolvane window and reads the files back with outside tools, beside
// direct checks of the page helpers, the renderer and the stored choices. init() gives each test
// its own folder and window; photos() fills "src" and adds cards, choices() sets the layout, and
// _run_pdf_export() writes into "out". The result is judged by the status text, the folder's
// contents and the tools' output. Where POPPLER finds its tool missing, the rest of that test is
// skipped, so the checks placed before it still count.
class PdfExportTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Declared after _dir, so the window is destroyed before the folder its images lie in.
    std::unique_ptr<Tolvane> w;

    QString path(const QString &name) const { return _dir->filePath(name); }
    QString status() const { return w->status_label->text(); }
    QString out_dir()
    {
        // Making a folder that is already there succeeds, so a test may call this more than once.
        QDir().mkpath(path("out"));
        return path("out");
    }
    // n photo-like JPEG files of 1200 × 800 named shot1.jpg…, as cards.
    QStringList photos(int n)
    {
        QStringList paths;
        for (int i = 1; i <= n; ++i) {
            const QString p = path(QString("src/shot%1.jpg").arg(i));
            QDir().mkpath(path("src"));
            // The width of 1200 matters later: the document test expects each embedded picture to
            // be narrower than its source.
            testutils::photo_like_image(1200, 800, quint32(i)).save(p, "JPEG", 90);
            w->_add_image_internal(p, std::nullopt, false);
            paths << p;
        }
        return paths;
    }
    PdfChoices choices(const QString &mode, int per_page)
    {
        PdfChoices c;
        c.prefix = "Board Ep1";
        c.mode = mode;
        // Both limits get the same value, so the page count follows from per_page in either mode:
        // 7 images at 3 per page need 3 pages.
        c.grid_per_page = per_page;
        c.list_per_page = per_page;
        c.cols = 3;
        return c;
    }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        w = std::make_unique<Tolvane>();
    }
    void cleanup()
    {
        w.reset();
        _dir.reset();
    }

    void page_arithmetic()
    {
        // The scale is the smaller of the two side ratios: 100/50 is 2 and 100/25 is 4, so 2 keeps
        // the whole picture inside the box.
        QCOMPARE(pdf_fit_scale(QSizeF(100, 100), QSize(50, 25)), 2.0);
        // A picture too wide is shrunk by its width: 100/400 is 0.25, while the height alone would
        // allow 1.
        QCOMPARE(pdf_fit_scale(QSizeF(100, 100), QSize(400, 100)), 0.25);
        // A picture with no width gives 0 instead of a division by zero.
        QCOMPARE(pdf_fit_scale(QSizeF(100, 100), QSize(0, 10)), 0.0);
        // 1.5 inches at 200 dpi with a tenth to spare.
        QCOMPARE(pdf_image_pixels(1.5), 330);
        // Even a length of zero asks for one pixel, so the result is never an empty size.
        QCOMPARE(pdf_image_pixels(0.0), 1);
        QCOMPARE(pdf_page_label(2, 15), QString("2 / 15"));
        QCOMPARE(pdf_file_name("Board", "list"), QString("Board_list.pdf"));
        QCOMPARE(pdf_page_size("Letter").id(), QPageSize::Letter);
        QCOMPARE(pdf_page_size("A3").id(), QPageSize::A3);
        // An unknown name falls back to A4.
        QCOMPARE(pdf_page_size("B5?").id(), QPageSize::A4);
    }

    void document_has_pages_texts_and_print_resolution_images_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("page_size");
        QTest::addColumn<bool>("landscape");
        // The tool's own spelling has a column to itself, because it reports "letter" where the
        // choice is called "Letter".
        QTest::addColumn<QString>("pdfinfo_size");
        QTest::newRow("grid, A4 portrait") << "grid" << "A4" << false << "A4";
        QTest::newRow("list, Letter landscape") << "list" << "Letter" << true << "letter";
        QTest::newRow("grid, A3 landscape") << "grid" << "A3" << true << "A3";
    }
    void document_has_pages_texts_and_print_resolution_images()
    {
        QFETCH(QString, mode);
        QFETCH(QString, page_size);
        QFETCH(bool, landscape);
        QFETCH(QString, pdfinfo_size);
        const QStringList paths = photos(7);
        // The fifth photo is overwritten once its card exists, so the export meets a listed file
        // that it cannot decode.
        testutils::make_file(paths[4], "not a picture");
        // Letters outside plain ASCII show whether the text in the PDF can be read back as the
        // same characters.
        w->custom_notes.insert(paths[0], QString::fromUtf8("Café — Übergang, zoom ąę"));
        w->custom_notes.insert(paths[6], "Last note");
        w->temp_colors.insert(paths[1], "#FF9100");
        PdfChoices c = choices(mode, 3);
        c.page_size = page_size;
        c.landscape = landscape;
        w->_run_pdf_export(out_dir(), c);
        const QString pdf = path("out/Board Ep1_" + mode + ".pdf");
        // The unreadable file still counts among the 7 and takes its place on a page; the status
        // mentions it separately.
        QCOMPARE(status(), QString::fromUtf8("⚠ Exported 7 images in Board Ep1_%1.pdf (3 page(s)) — 1 unreadable").arg(mode));
        // Hidden files are listed too, so a temporary file left beside the PDF would make this
        // fail.
        QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), QStringList({QFileInfo(pdf).fileName()}));

        QString info;
        POPPLER(info, "pdfinfo", pdf);
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+3\\n")), qPrintable(info));
        const QRegularExpressionMatch size =
            QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts \\((\\w+)\\)").match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        // The three captures are the width and height in points and the name of the format.
        QCOMPARE(size.captured(3), pdfinfo_size);
        QCOMPARE(size.captured(1).toDouble() > size.captured(2).toDouble(), landscape);

        QString text;
        // The encoding is named because the macro decodes the output as UTF-8; the final "-" sends
        // the text to standard output, where the macro reads it.
        POPPLER(text, "pdftotext", "-enc", "UTF-8", pdf, "-");
        // Names 1 and 7 lie on the first and last page, so they also show that numbering runs on
        // across pages. "cannot read" is the text that stands in for the fifth picture.
        for (const QString &expected :
             {QString("1. shot1.jpg"), QString("7. shot7.jpg"), QString::fromUtf8("Café — Übergang, zoom ąę"),
              QString("Last note"), QString("Board Ep1"), QDate::currentDate().toString(Qt::ISODate),
              QString("cannot read")})
            QVERIFY2(text.contains(expected), qPrintable(expected + " not in:\n" + text));
        // The footer's "n / N" (the text tool may drop the narrow blanks).
        QVERIFY2(text.contains(QRegularExpression("\\b1 ?/ ?3\\b")) && text.contains(QRegularExpression("\\b3 ?/ ?3\\b")),
                 qPrintable(text));

        QString listing;
        POPPLER(listing, "pdfimages", "-list", pdf);
        const QList<QStringList> rows = image_rows(listing);
        QCOMPARE(rows.size(), 6);  // the unreadable image has none
        for (const QStringList &row : rows) {
            // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
            QVERIFY2(row.size() >= 14, qPrintable(row.join(' ')));
            // A separate transparency mask would be listed with another type, so this also shows
            // that the photos have none.
            QCOMPARE(row[2], QString("image"));
            QCOMPARE(row[8], QString("jpeg"));
            // Columns 12 and 13 are the resolution across and down. The tenth to spare in
            // pdf_image_pixels() leaves room above 200: 330 pixels over 1.5 inches are 220 per
            // inch.
            QVERIFY2(row[12].toInt() >= 200 && row[13].toInt() >= 200, qPrintable(row.join(' ')));
            // Not the whole source either: the images are cut to what the print needs.
            QVERIFY2(row[3].toInt() < 1200, qPrintable(row.join(' ')));
        }
    }

    void selected_images_are_numbered_from_one()
    {
        photos(5);
        // Cards stand in the order they were added, so indexes 2 and 3 are shot3 and shot4.
        w->cards[2]->set_selected(true);
        w->cards[3]->set_selected(true);
        w->_run_pdf_export(out_dir(), choices("grid", 20), ExportScope{ExportScope::Kind::Selected, {}});
        QString text;
        POPPLER(text, "pdftotext", "-enc", "UTF-8", path("out/Board Ep1_grid.pdf"), "-");
        // The number is the place within the export, not on the board: shot3 becomes 1 and shot4
        // becomes 2.
        QVERIFY2(text.contains("1. shot3.jpg") && text.contains("2. shot4.jpg"), qPrintable(text));
        QVERIFY(!text.contains("shot1.jpg") && !text.contains("3. shot3.jpg"));
        QVERIFY(text.contains(QRegularExpression("\\b1 ?/ ?1\\b")));
    }

    void cancel_writes_nothing()
    {
        photos(4);
        // Starting with old content shows that a cancelled run empties the buffer and does not
        // merely leave it unwritten.
        QByteArray bytes = "old";
        int asked = 0;
        const PdfOutcome outcome = render_pdf_document(
            {{path("src/shot1.jpg"), {}, {}}, {path("src/shot2.jpg"), {}, {}}}, choices("list", 1), "t",
            QDate::currentDate(), w->_export_pool(), [&](int page, int pages) {
                ++asked;
                // Returning false stops the run. Two items at one per page make two pages, and the
                // refusal comes when page is 1 of those 2.
                return !(page == 1 && pages == 2);
            }, &bytes);
        QVERIFY(outcome.cancelled);
        // The second call was the refused one, so a third would mean that rendering went on after
        // the cancel.
        QCOMPARE(asked, 2);
        QVERIFY(bytes.isEmpty());
        // Through the window: cancel during the first page's progress step.
        connect(w->progress_bar, &QProgressBar::valueChanged, w.get(), [this](int v) {
            if (v == 1)
                w->_cancel_operation();
        });
        w->_run_pdf_export(out_dir(), choices("list", 1));
        QCOMPARE(status(), QString::fromUtf8("⚠ Export cancelled"));
        QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void unwritable_target_is_reported_and_nothing_half_written()
    {
        photos(2);
        // A folder stands where the PDF should go, so no file can be written under that name; the
        // folder inside keeps it from being empty.
        QDir().mkpath(path("out/Board Ep1_grid.pdf/inside"));
        // The capture has to exist before the export, or the error line would be printed unseen.
        testutils::StdoutCapture out;
        w->_run_pdf_export(path("out"), choices("grid", 20));
        QVERIFY2(status().startsWith(QString::fromUtf8("⚠ PDF not written: ")), qPrintable(status()));
        QVERIFY(out.text().startsWith("Error writing PDF "));
        // Only files are listed, so the blocking folder does not count and anything found would be
        // a leftover of the failed write.
        QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(QFileInfo(path("out/Board Ep1_grid.pdf/inside")).isDir());
    }

    void choices_file_round_trip_and_bad_values()
    {
        ExportChoices c;
        c.sheet_look = "light";
        c.pdf.page_size = "A3";
        c.pdf.landscape = true;
        c.pdf.margin_mm = 20;
        c.pdf.cols = 7;
        c.pdf.mode = "list";
        // The look and page size differ from their defaults, dark and A4, so a field lost on the
        // way to JSON and back would show up as its default.
        const ExportChoices back = export_choices_from_json(export_choices_to_json(c));
        QCOMPARE(back.sheet_look, QString("light"));
        QCOMPARE(back.pdf.page_size, QString("A3"));
        QVERIFY(back.pdf.landscape);
        QCOMPARE(back.pdf.margin_mm, 20);
        QCOMPARE(back.pdf.cols, 7);
        QCOMPARE(back.pdf.mode, QString("list"));
        // Wrong types, unknown names and values out of range fall back to their defaults.
        const QJsonObject bad{{"sheet_look", "neon"},
                              {"pdf", QJsonObject{{"page_size", "B5"}, {"cols", 0}, {"thumb", 40.5},
                                                  {"margin_mm", "12"}, {"landscape", 1}}}};
        // Nothing is converted or rounded: B5 is not an offered size, 0 columns is out of range,
        // 40.5 is not whole, "12" is text and 1 is a number instead of a boolean.
        const ExportChoices fallback = export_choices_from_json(bad);
        // Comparing with a default-built value keeps the test right when a default changes.
        const PdfChoices defaults;
        QCOMPARE(fallback.sheet_look, QString("dark"));
        QCOMPARE(fallback.pdf.page_size, defaults.page_size);
        QCOMPARE(fallback.pdf.cols, defaults.cols);
        QCOMPARE(fallback.pdf.thumb, defaults.thumb);
        QCOMPARE(fallback.pdf.margin_mm, defaults.margin_mm);
        QCOMPARE(fallback.pdf.landscape, defaults.landscape);
        // A file that is not JSON gives the defaults.
        const QString dir = path("config");
        testutils::make_file(export_choices_file(dir), "{ not json");
        QCOMPARE(load_export_choices(dir).pdf.page_size, QString("A4"));
    }

    void dialog_choices_are_remembered_in_their_own_file()
    {
        // Stored choices from an earlier run would fill the dialog, and the first checks below
        // expect the defaults.
        QFile::remove(export_choices_file(w->settings_manager->config_dir));
        photos(3);
        // Called only to make the folder, which has to exist before its path is typed into the
        // dialog.
        out_dir();
        // The timer is set before the dialog opens, because _export_pdf() does not return while
        // the dialog is up. The timer fires inside the dialog's own event loop and works its
        // fields from there.
        QTimer::singleShot(0, this, [this] {
            auto *dialog = qobject_cast<PdfExportDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QString("Export PDF"));
            QCOMPARE(dialog->get_choices().page_size, QString("A4"));
            QCOMPARE(dialog->get_choices().look, QString("light"));
            dialog->prefix_edit->setText("Ep2");
            // The entry is looked up by its data, so the test depends on neither the order nor the
            // wording of the list.
            dialog->page_combo->setCurrentIndex(dialog->page_combo->findData("Letter"));
            dialog->orientation_combo->setCurrentIndex(1);
            dialog->margin_spin->setValue(5);
            dialog->header_cb->setChecked(false);
            dialog->_folder_edit->setText(path("out"));
            // The button may become enabled only some time after the folder is typed, so this
            // waits before accepting.
            QTRY_VERIFY(dialog->_export_btn->isEnabled());
            dialog->accept();
        });
        w->_export_pdf();
        // The mode was not touched, so the name ends in the default "grid", after the new prefix.
        QVERIFY(QFileInfo::exists(path("out/Ep2_grid.pdf")));
        // The choices are read from disk, which shows that they were saved and not just kept by
        // the window.
        const PdfChoices stored = load_export_choices(w->settings_manager->config_dir).pdf;
        QCOMPARE(stored.prefix, QString("Ep2"));
        QCOMPARE(stored.page_size, QString("Letter"));
        QVERIFY(stored.landscape);
        QCOMPARE(stored.margin_mm, 5);
        QVERIFY(!stored.header_footer);
        w->settings_manager->save();
        // The settings are saved first so that their file is current; the page size must not
        // appear in it, since the export choices have a file of their own.
        QVERIFY(!testutils::read_bytes(w->settings_manager->config_file).contains("Letter"));
        QTimer::singleShot(0, this, [this] {
            auto *dialog = qobject_cast<PdfExportDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->prefix_edit->text(), QString("Ep2"));
            QCOMPARE(dialog->page_combo->currentData().toString(), QString("Letter"));
            QCOMPARE(dialog->orientation_combo->currentIndex(), 1);
            // Rejecting writes no new PDF, so the text read below comes from the first export,
            // made with the header and footer off.
            dialog->reject();
        });
        w->_export_pdf();
        // Without the header and footer the page has no page number.
        QString text;
        POPPLER(text, "pdftotext", path("out/Ep2_grid.pdf"), "-");
        QVERIFY(!text.contains(QRegularExpression("\\b1 ?/ ?1\\b")));
        // Finding the caption shows that the page has readable text, so the missing page number is
        // not just the result of empty output.
        QVERIFY(text.contains("1. shot1.jpg"));
    }
};

QTEST_MAIN(PdfExportTest)
#include "tst_pdf_export.moc"
