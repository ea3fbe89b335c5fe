// Image export: names, the preview dialog, the copies (bytes, times, permission bits), nothing lost when
// exporting into the sources' own folder, bad input, the mapping and summary files, and the round trip.
#include <QtTest>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "export_choices.h"
#include "export_files.h"
#include "export_naming.h"
#include "export_scope.h"
#include "image_export.h"
#include "pdf_export.h"
#include "shot_list.h"
#include "summary_file.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"

namespace {

// Lists the plain files of a folder in sorted order, so a test can compare a folder's whole
// content with one literal list. Hidden entries are included because a forgotten dot-file has to
// show up in that comparison. Directories are left out, which lets tests put a directory in the
// way of a copy without changing the expected list. A folder that does not exist gives an empty
// list.
QStringList folder_files(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// A file that cannot be opened reads as empty bytes, so a file that was never written shows up as
// a failed comparison in the caller.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

// Qt Test runs init() and cleanup() around every test function, and around every data row of the
// functions that have a matching _data slot. A test can therefore change the window, its cards and
// the temporary folder freely. Only the configuration folder outlives a test, which is why init()
// removes the export choices from it.
class ExportTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Declared after the folder, so it is also destroyed before it; cleanup() keeps the same order
    // by hand.
    std::unique_ptr<Tolvane> w;

    // Only joins the name to the temporary folder's path; nothing is created or checked, so it
    // also serves for files and folders that must be missing.
    QString path(const QString &name) const { return _dir->filePath(name); }
    QString out_dir()
    {
        // mkpath() succeeds when the folder is there already, so out_dir() can be called more than
        // once in a test.
        QDir().mkpath(path("out"));
        return path("out");
    }
    // Adds the paths in the order given. The tests rely on that order when they index w->cards and
    // when they expect the first path to become number 1. The paths need not be readable images:
    // some tests add broken or empty files on purpose.
    void add_cards(const QStringList &paths)
    {
        for (const QString &p : paths)
            w->_add_image_internal(p, std::nullopt, false);
    }
    // n small PNG images with distinct colours in `folder`, named by `pattern` (%1 = 1-based number).
    QStringList images(int n, const QString &folder = "src", const QString &pattern = "img%1.png")
    {
        QStringList paths;
        // The hue moves by 7 for each image (7, 14, 21 …) and would first repeat after 360 images.
        // The files therefore differ in content, and a file hash tells which source a copy was
        // made from.
        for (int i = 1; i <= n; ++i)
            paths << testutils::make_image(path(folder + "/" + pattern.arg(i)), 6, 4, QColor::fromHsv(i * 7 % 360, 200, 200));
        return paths;
    }
    QString status() const { return w->status_label->text(); }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        // The window has to exist before the removal below, because the path of the choices file
        // is taken from its settings manager.
        w = std::make_unique<Tolvane>();
        // Each test starts without the folders an earlier one's exports left in the choices.
        QFile::remove(export_choices_file(w->settings_manager->config_dir));
    }
    void cleanup()
    {
        // The window goes first, while the files its cards point to still exist; resetting the
        // folder then deletes everything in it.
        w.reset();
        _dir.reset();
    }

    // --- names ------------------------------------------------------------------------------------

    void new_names_data()
    {
        // The position counts from 0 and the number in the name from 1. The number is padded to as
        // many digits as the image count has: with 10 images position 0 gives "01", with 9 images
        // position 8 gives "9".
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("9 images: one digit") << 9 << 8 << "x.png" << "image_" << "image_9.png";
        QTest::newRow("10 images: two digits") << 10 << 0 << "x.png" << "image_" << "image_01.png";
        QTest::newRow("10 images: last") << 10 << 9 << "x.png" << "image_" << "image_10.png";
        QTest::newRow("100 images: three digits") << 100 << 0 << "x.png" << "image_" << "image_001.png";
        QTest::newRow("120 images") << 120 << 119 << "x.png" << "image_" << "image_120.png";
        QTest::newRow("upper-case extension kept") << 3 << 1 << "IMG_0001.JPG" << "image_" << "image_2.JPG";
        // The extension is what follows the last dot, in the case it was written, so "a.b.c.Jpeg"
        // at position 0 of 3 becomes "p" + "1" + ".Jpeg".
        QTest::newRow("last dot only") << 3 << 0 << "a.b.c.Jpeg" << "p" << "p1.Jpeg";
        // 12 images need two digits, so position 4 becomes "05"; with an empty prefix the name
        // starts with the number.
        QTest::newRow("empty prefix") << 12 << 4 << "x.webp" << "" << "05.webp";
        // Spaces and commas in a prefix are part of the name and are not trimmed.
        QTest::newRow("prefix as typed") << 1 << 0 << "x.gif" << " a, b " << " a, b 1.gif";
    }
    void new_names()
    {
        QFETCH(int, count);
        QFETCH(int, position);
        QFETCH(QString, source);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        QCOMPARE(export_file_name(prefix, position, count, source), expected);
    }

    // Every file named from a prefix and a fixed part: one separator between them, never two.
    void prefix_separator_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        // The entries of this list and of the next one belong together by index: bare[i] is the
        // name that kinds[i] makes from the prefix "board".
        const QStringList kinds = {"shot list", "summary", "mapping", "pdf", "sheet page"};
        const QStringList bare = {"board_shot_list.csv", "board_tolvane_data.txt", "board_name_mapping.txt",
                                  "board_grid.pdf", "board_grid_01.png"};
        // Four rows for each of the five kinds. The bare prefix and the one ending in "_" must
        // give the same name, because the separator is added only where the prefix does not bring
        // one.
        for (int i = 0; i < kinds.size(); ++i) {
            QTest::addRow("%s, bare prefix", qPrintable(kinds[i])) << kinds[i] << "board" << bare[i];
            QTest::addRow("%s, ends in _", qPrintable(kinds[i])) << kinds[i] << "board_" << bare[i];
            QString dash = bare[i];
            // Replaces the six characters "board_" and nothing after them: "board_shot_list.csv"
            // becomes "board-shot_list.csv". A typed dash takes the place of the first underscore,
            // while the fixed part keeps its own.
            dash.replace(0, 6, "board-");
            QTest::addRow("%s, ends in -", qPrintable(kinds[i])) << kinds[i] << "board-" << dash;
            QString dot = bare[i];
            dot.replace(0, 6, "board.");
            QTest::addRow("%s, ends in .", qPrintable(kinds[i])) << kinds[i] << "board." << dot;
        }
        // The prefix ends in a separator, so none is added; the two that were typed are not
        // reduced to one either.
        QTest::newRow("two separators typed stay") << "shot list" << "board__" << "board__shot_list.csv";
        QTest::newRow("other last character") << "summary" << "board#" << "board#_tolvane_data.txt";
        // An empty prefix has no last character that could be a separator, so the underscore is
        // added. The image copies differ here: with an empty prefix they start directly with the
        // number.
        QTest::newRow("empty prefix") << "summary" << "" << "_tolvane_data.txt";
        // Only the last character decides. "a_b" ends in "b" and gets a separator despite the one
        // inside.
        QTest::newRow("separator inside only") << "mapping" << "a_b" << "a_b_name_mapping.txt";
    }
    void prefix_separator()
    {
        QFETCH(QString, kind);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        // Each kind of file has its own naming function; the chain picks it by the row's kind, and
        // the last branch serves the sheet page, whose page number 1 is written "01".
        QString name;
        if (kind == "shot list")
            name = shot_list_file_name(prefix);
        else if (kind == "summary")
            name = summary_file_name(prefix);
        else if (kind == "mapping")
            name = mapping_file_name(prefix);
        else if (kind == "pdf")
            name = pdf_file_name(prefix, "grid");
        else
            name = sheet_page_name(prefix, "grid", 1);
        QCOMPARE(name, expected);
    }

    void collisions_and_warning_text()
    {
        // "IMAGE_2.png" differs from the wanted "image_2.png" only in case and must not count as a
        // hit. The hits have to follow the order of the wanted names, since a QSet has no order of
        // its own to rely on.
        const QSet<QString> entries = {"image_1.png", "IMAGE_2.png", "image_3.png", "other.txt"};
        const QStringList hits = colliding_names({"image_1.png", "image_2.png", "image_3.png"}, entries);
        QCOMPARE(hits, QStringList({"image_1.png", "image_3.png"}));
        QCOMPARE(collision_warning_text(hits), QString("⚠  2 file(s) will be overwritten: image_1.png, image_3.png"));
        // The text names at most five files and counts the rest: seven names give five and "+2
        // more". Exactly five names, the edge checked next, are listed without that ending.
        QCOMPARE(collision_warning_text({"a", "b", "c", "d", "e", "f", "g"}),
                 QString("⚠  7 file(s) will be overwritten: a, b, c, d, e … (+2 more)"));
        QCOMPARE(collision_warning_text({"a", "b", "c", "d", "e"}),
                 QString("⚠  5 file(s) will be overwritten: a, b, c, d, e"));
        // A folder that does not exist yields no entries instead of an error, so it simply
        // produces no collisions.
        QVERIFY(folder_entry_names(path("missing")).isEmpty());
    }

    // --- dialog -----------------------------------------------------------------------------------

    void preview_dialog_shows_names_and_warns()
    {
        const QString dest = out_dir();
        const QStringList src = images(7, "src", "Pic%1.PNG");
        add_cards(src);
        for (int i = 1; i <= 7; ++i)
            testutils::make_file(dest + QString("/image_%1.PNG").arg(i), "x");
        // Serves the second half of the test: the prefix "IMAGE_" makes "IMAGE_1.PNG", which
        // differs from this file only in the case of the extension. A comparison that ignored case
        // would report a collision there.
        testutils::make_file(dest + "/IMAGE_1.png", "x");
        ExportPreviewDialog dialog(w->cards, w.get(), "image_", false, dest);
        QCOMPARE(dialog.windowTitle(), QString("Export Images"));
        QCOMPARE(dialog.table->rowCount(), 7);
        QCOMPARE(dialog.table->item(6, 0)->text(), QString("image_7.PNG"));
        QCOMPARE(dialog.table->item(6, 1)->text(), QString("Pic7.PNG"));
        // The dialog is never shown, so isVisible() would be false for all of its children.
        // isHidden() tells whether the label itself was hidden, which is what the tests need here.
        QVERIFY(!dialog._collision_lbl->isHidden());
        QCOMPARE(dialog._collision_lbl->text(),
                 QString("⚠  7 file(s) will be overwritten: image_1.PNG, image_2.PNG, image_3.PNG, image_4.PNG, "
                         "image_5.PNG … (+2 more)"));
        QVERIFY(dialog._export_btn->isEnabled());

        // A prefix change refreshes after the debounce; names that differ only in case do not collide.
        dialog.prefix_edit->setText("IMAGE_");
        // Right after the edit the table must still hold the old name, which proves that the
        // refresh is delayed. QTRY_COMPARE then runs the event loop until the timer has done its
        // work.
        QCOMPARE(dialog.table->item(0, 0)->text(), QString("image_1.PNG"));
        QTRY_COMPARE(dialog.table->item(0, 0)->text(), QString("IMAGE_1.PNG"));
        QVERIFY(dialog._collision_lbl->isHidden());

        // A folder that does not exist disables export and warns, 400 ms later.
        dialog._folder_edit->setText("  " + path("nowhere") + "  ");
        // The button keeps its old state until the delayed check has run, hence the plain check
        // first and the waiting one after it.
        QVERIFY(dialog._export_btn->isEnabled());
        QTRY_VERIFY(!dialog._export_btn->isEnabled());
        QCOMPARE(dialog._collision_lbl->text(), QString("⚠  Please select a valid export folder to enable export."));
        // The text was set with two spaces on either side; get_folder() gives the path without
        // them.
        QCOMPARE(dialog.get_folder(), path("nowhere"));
        dialog._folder_edit->setText("");
        // Calls the refresh directly instead of waiting for the delay. An empty folder field has
        // to keep the warning visible, just like a missing folder.
        dialog._refresh();
        QVERIFY(!dialog._collision_lbl->isHidden());
    }

    // Warnings beyond the folder: a prefix that cannot make file names keeps Export disabled (and the
    // table light, however long the prefix); copies that would replace other images of the sequence
    // are named, a copy onto its own source is not.
    void preview_dialog_warns_about_prefix_and_sequence_images_data()
    {
        QTest::addColumn<QStringList>("sources");   // file names in the sequence's own folder, in order
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("enabled");
        // The sign in the message is the path separator: with this prefix a copy's name would
        // point into a subfolder "shots".
        QTest::newRow("separator") << QStringList({"a.png"}) << "shots/s_"
                                   << "⚠  The prefix cannot contain “/”: file names are made from it." << false;
        // The copy's own name would still fit: 250 characters plus "1.png" make 255 bytes. With a
        // 17-character ending such as "_tolvane_data.txt" the name would reach 267 bytes, and the
        // row expects the prefix to be refused.
        QTest::newRow("too long for a file name")
            << QStringList({"a.png"}) << QString(250, u'x')
            << "⚠  The prefix is too long: file names would pass 255 bytes." << false;
        // x.png is first and becomes image_1.png, which is the file behind the second card. The
        // other targets, image_2.png and image_3.png, do not exist yet, so there is one
        // overwritten file and it is also an image of the sequence.
        QTest::newRow("another image of the sequence")
            << QStringList({"x.png", "image_1.png", "y.png"}) << "image_"
            << "⚠  1 file(s) will be overwritten: image_1.png\n"
               "⚠  1 of them is an image of this sequence; its card will then show the copied picture: image_1.png"
            << true;
        // image_1.png is first and keeps its name. It exists in the folder, so the general
        // overwrite line appears, but the second line about images of the sequence must not. b.png
        // becomes image_2.png, which is free.
        QTest::newRow("own source only") << QStringList({"image_1.png", "b.png"}) << "image_"
                                         << "⚠  1 file(s) will be overwritten: image_1.png" << true;
    }
    void preview_dialog_warns_about_prefix_and_sequence_images()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, prefix);
        QFETCH(QString, warning);
        QFETCH(bool, enabled);
        QStringList paths;
        for (const QString &name : sources)
            paths << testutils::make_image(path("seq/" + name), 4, 4);
        add_cards(paths);
        // The export folder is the sources' own folder, since only there can a target be the file
        // behind a card.
        ExportPreviewDialog dialog(w->cards, w.get(), prefix, false, path("seq"));
        QCOMPARE(dialog._collision_lbl->text(), warning);
        QVERIFY(!dialog._collision_lbl->isHidden());
        QCOMPARE(dialog._export_btn->isEnabled(), enabled);
        // With an unusable prefix the row is still there, but its name cell stays empty: no names
        // are built from such a prefix.
        if (!enabled)
            QCOMPARE(dialog.table->item(0, 0)->text(), QString());
    }

    void sheet_dialog_warns_about_prefix()
    {
        add_cards(images(2));
        ContactSheetDialog dialog(w->cards, w.get(), "a/b", 5, 150, true, true, true, "grid", 20, 10, out_dir());
        QCOMPARE(dialog._collision_lbl->text(),
                 QString("⚠  The prefix cannot contain “/”: file names are made from it."));
        QVERIFY(!dialog._export_btn->isEnabled());
        dialog.prefix_edit->setText("ab");
        // The sheet dialog also checks its prefix with a delay, so this line waits. The warning is
        // then already gone and the next line can check it directly.
        QTRY_VERIFY(dialog._export_btn->isEnabled());
        QVERIFY(dialog._collision_lbl->isHidden());
    }

    // The user makes the folder inside the picker, which gives back the same text: the dialogs look
    // again when the picker returns, without waiting for a keystroke.
    void folder_picker_return_checks_again()
    {
        add_cards(images(1));
        const QString dest = path("made_in_picker");
        ExportPreviewDialog images_dialog(w->cards, w.get(), "image_", false, dest);
        ContactSheetDialog sheet_dialog(w->cards, w.get(), "S_", 5, 150, true, true, true, "grid", 20, 10, dest);
        QVERIFY(!images_dialog._export_btn->isEnabled());
        QVERIFY(!sheet_dialog._export_btn->isEnabled());
        // Created without touching the dialogs, so their folder text does not change and no change
        // signal can start a check.
        QDir().mkpath(dest);
        // The casts give both addresses one type; without them the initializer list could not be
        // deduced for the loop.
        for (QDialog *dialog : {static_cast<QDialog *>(&images_dialog), static_cast<QDialog *>(&sheet_dialog)}) {
            // The lambda is called on the spot so that a match can return out of the search loop.
            // The cast null pointer at its end gives both returns the same type.
            auto *choose = [&] {
                for (QPushButton *b : dialog->findChildren<QPushButton *>())
                    if (b->text() == "Choose Folder")
                        return b;
                return static_cast<QPushButton *>(nullptr);
            }();
            QVERIFY(choose);
            // click() does not return while the picker is open, so the step that closes the picker
            // has to be scheduled beforehand; it then runs in the picker's own event loop.
            QTimer::singleShot(50, this, [] {
                if (auto *picker = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                    picker->reject();   // cancelled, or the same folder given back: the text stays
            });
            choose->click();
        }
        // Plain checks without waiting: the dialogs must have looked at the folder again by the
        // time click() returned.
        QVERIFY(images_dialog._export_btn->isEnabled());
        QVERIFY(images_dialog._collision_lbl->isHidden());
        QVERIFY(sheet_dialog._export_btn->isEnabled());
    }

    void mapping_toggle_look()
    {
        add_cards(images(1));
        // Works without a parent window and without a folder argument. The last argument sets the
        // first state of the mapping button, so the click below switches it off.
        ExportPreviewDialog dialog(w->cards, nullptr, "p", true);
        QCOMPARE(dialog.mapping_btn->text(), QString("☑  Include filename mapping (.txt)"));
        dialog.mapping_btn->click();
        QCOMPARE(dialog.mapping_btn->text(), QString("☐  Include filename mapping (.txt)"));
        QVERIFY(!dialog.get_mapping_enabled());
        QCOMPARE(dialog.get_prefix(), QString("p"));
    }

    // The whole road through the dialog: choices stored, folder created, files written.
    void export_through_dialog_stores_choices()
    {
        add_cards(images(3));
        w->custom_notes.insert(w->cards[1]->path, "middle");
        // Neither of the two levels exists, so the export has to create both.
        const QString dest = path("new/nested");
        // _export_images() blocks in a modal dialog. The timer is therefore set first and fires
        // inside the dialog's event loop, where it fills the fields and accepts. The other tests
        // that drive a dialog through the window use the same pattern.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<ExportPreviewDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->prefix_edit->setText("shot_");
            dialog->_folder_edit->setText(dest);
            dialog->mapping_btn->setChecked(true);
            // accept() is called directly and not through the button, because the button is
            // switched off for a folder that does not exist yet.
            dialog->accept();
        });
        w->_export_images();
        QCOMPARE(w->saved_export_prefix, QString("shot_"));
        QCOMPARE(w->settings_manager->get("export_mapping_enabled").toBool(), true);
        QCOMPARE(w->last_export_dir, dest);
        // Three images need one digit. The mapping file is there because the box was checked, the
        // summary because the second image has a note.
        QCOMPARE(folder_files(dest), QStringList({"shot_1.png", "shot_2.png", "shot_3.png", "shot_name_mapping.txt",
                                                  "shot_tolvane_data.txt"}));
        QCOMPARE(status(), QString("✓ Export complete. (Summary & Mapping included)"));
    }

    // Each kind of export starts in its own last folder, a kind not used yet in the last export's; the
    // folders are in the export choices' file, so a new window (the next run) starts there too.
    void each_kind_of_export_remembers_its_folder()
    {
        add_cards(images(2));
        const QString images_dir = path("for images");
        const QString pdf_dir = path("for pdf");
        QDir().mkpath(images_dir);
        QDir().mkpath(pdf_dir);
        // Enters a folder in whichever export dialog opens next and accepts it. The dialogs are of
        // different classes, so the folder field is found by its placeholder text and not through
        // a member.
        const auto fill = [this](const QString &folder) {
            QTimer::singleShot(0, this, [folder] {
                QWidget *modal = QApplication::activeModalWidget();
                QVERIFY(modal);
                for (QLineEdit *edit : modal->findChildren<QLineEdit *>())
                    if (edit->placeholderText() == QStringLiteral("Choose export folder…"))
                        edit->setText(folder);
                static_cast<QDialog *>(modal)->accept();
            });
        };
        QString seen;
        // The counterpart of fill(): it reads the folder the next dialog starts with and rejects
        // the dialog, so that looking does not store a new folder. The result arrives in "seen"
        // before the blocking export call returns.
        const auto look = [this, &seen] {
            QTimer::singleShot(0, this, [&seen] {
                QWidget *modal = QApplication::activeModalWidget();
                QVERIFY(modal);
                for (QLineEdit *edit : modal->findChildren<QLineEdit *>())
                    if (edit->placeholderText() == QStringLiteral("Choose export folder…"))
                        seen = edit->text();
                static_cast<QDialog *>(modal)->reject();
            });
        };
        fill(images_dir);
        w->_export_images();
        QCOMPARE(w->last_export_dir, images_dir);
        fill(pdf_dir);
        w->_export_pdf();
        QCOMPARE(w->last_export_dir, pdf_dir);
        QVERIFY(QFileInfo::exists(pdf_dir + "/Storyboard_grid.pdf"));

        // The PDF export came last, so the images dialog shows its own folder only if the kinds
        // are remembered separately.
        look();
        w->_export_images();
        QCOMPARE(seen, images_dir);
        look();
        w->_export_shot_list();
        QCOMPARE(seen, pdf_dir);   // never used: the last export's folder

        // The old window is destroyed first. The assignment alone would build the new window while
        // the old one still existed, which is not how a next run begins.
        w.reset();
        w = std::make_unique<Tolvane>();
        // The new window starts without the cards added to the old one, and without cards the
        // export opens no dialog to look at.
        add_cards(images(2));
        look();
        w->_export_images();
        QCOMPARE(seen, images_dir);
        look();
        w->_export_pdf();
        QCOMPARE(seen, pdf_dir);
    }

    // A fresh configuration names an export folder that is not there yet: the dialogs start in the user's
    // Pictures folder, or the home folder without one, never in a folder that does not exist.
    void a_missing_export_folder_starts_in_pictures_or_home_data()
    {
        QTest::addColumn<bool>("pictures");
        QTest::newRow("with a Pictures folder") << true;
        QTest::newRow("without one") << false;
    }
    void a_missing_export_folder_starts_in_pictures_or_home()
    {
        QFETCH(bool, pictures);
        // Kept so that the real value can be put back for the tests that follow in this process.
        const QByteArray home = qgetenv("HOME");
        const QString fake_home = path("home");
        QDir().mkpath(fake_home);
        if (pictures)
            QDir().mkpath(fake_home + "/Pictures");
        // The home folder is looked up through this variable on Unix, so the test decides whether
        // a Pictures folder exists instead of depending on the account it runs under.
        qputenv("HOME", QFile::encodeName(fake_home));
        const QString expected = pictures ? fake_home + "/Pictures" : fake_home;
        add_cards(images(2));
        w->last_export_dir = path("exports, not made yet");
        QStringList seen;
        const auto look = [this, &seen] {
            QTimer::singleShot(0, this, [&seen] {
                QWidget *modal = QApplication::activeModalWidget();
                QVERIFY(modal);
                for (QLineEdit *edit : modal->findChildren<QLineEdit *>())
                    if (edit->placeholderText() == QStringLiteral("Choose export folder…"))
                        seen << edit->text();
                static_cast<QDialog *>(modal)->reject();
            });
        };
        look();
        w->_export_images();
        look();
        w->_export_pdf();
        look();
        w->_export_shot_list();
        // Restored before the comparison: a failing QCOMPARE returns from the function at once,
        // and the changed variable would then leak into the later tests.
        qputenv("HOME", home);
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // separators between its arguments.
        QCOMPARE(seen, (QStringList{expected, expected, expected}));
        // An existing folder is kept as it is.
        QCOMPARE(export_start_folder(path("home")), path("home"));
    }

    void cancelled_dialog_stores_nothing()
    {
        add_cards(images(2));
        const QString before = w->saved_export_prefix;
        // Closing the window counts as rejecting the dialog, so this stands for a user who presses
        // neither button.
        QTimer::singleShot(0, this, [] { QApplication::activeModalWidget()->close(); });
        w->_export_images();
        QCOMPARE(w->saved_export_prefix, before);
        QCOMPARE(w->settings_manager->get("export_mapping_enabled").toBool(), false);
    }

    void menu_entry_opens_dialog_after_menu_is_done()
    {
        // The menu deletes itself once closed; a dialog run from inside its key handler let that happen
        // under the handler, which then wrote to the freed menu.
        add_cards(images(2));
        QPushButton button("Export", w.get());
        w->_show_export_menu(&button);
        auto *menu = w->findChild<QMenu *>();
        QVERIFY(menu);
        // Becomes null when the menu is destroyed, so its end can be checked without touching a
        // deleted object.
        QPointer<QMenu> alive(menu);
        int dialogs = 0;
        // Runs every 10 ms, counts each images dialog it finds and rejects it, so the dialog's
        // event loop ends whenever the dialog happens to appear.
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto *dialog = qobject_cast<ExportPreviewDialog *>(QApplication::activeModalWidget())) {
                ++dialogs;
                dialog->reject();
            }
        });
        closer.start(10);
        menu->setActiveAction(menu->actions().first());
        QTest::keyClick(menu, Qt::Key_Return);
        // The dialog must not have run inside the key handler. If it had, its event loop would
        // have let the timer count it before keyClick() returned, and this would be 1.
        QCOMPARE(dialogs, 0);
        QTRY_COMPARE(dialogs, 1);
        QTRY_VERIFY(alive.isNull());
    }

    void no_cards_no_dialog()
    {
        bool opened = false;
        // Without a dialog no event loop runs here and the flag stays false. If one did open, its
        // loop would run this timer, which closes it so that the test fails instead of hanging.
        QTimer::singleShot(0, this, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                opened = true;
                modal->close();
            }
        });
        w->_export_images();
        QVERIFY(!opened);
    }

    // --- copies -----------------------------------------------------------------------------------

    void copy_carries_bytes_times_and_mode()
    {
        // 3 MiB followed by a different ending, so a copy that lost its end has another hash. The
        // name carries spaces, a comma, a non-ASCII character and a line break, all of which have
        // to survive the handling of paths.
        const QString src = testutils::make_file(path("a b, c ✓\nd.JPG"), QByteArray(3 << 20, 'q') + "tail");
#ifdef Q_OS_UNIX
        ::chmod(QFile::encodeName(src).constData(), 0640);
        // The first entry is the access time, the second the modification time. They differ, so a
        // swap would be noticed, and their nanosecond parts are not zero, so a copy that carried
        // whole seconds only would fail.
        const struct timespec times[2] = {{1500000000, 123456789}, {1600000000, 987654321}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0), 0);
#endif
        const QString dst = path("copy.JPG");
        QString error;
        QVERIFY2(copy_file_preserving(src, dst, &error), qPrintable(error));
#ifdef Q_OS_UNIX
        // Read the times before anything reads the copy (reading may move its access time).
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(dst).constData(), &st), 0);
        // The mask removes the file type bits from st_mode, leaving the permission bits with the
        // set-id and sticky bits.
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1600000000));
        QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(987654321));
        QCOMPARE(qint64(st.st_atim.tv_sec), qint64(1500000000));
        QCOMPARE(qint64(st.st_atim.tv_nsec), qint64(123456789));
#endif
        QCOMPARE(testutils::file_hash(dst), testutils::file_hash(src));
        // Source and target being one file must be refused before anything is written; opening
        // that file for writing would destroy the only copy.
        QVERIFY(!copy_file_preserving(src, src, &error));
        QVERIFY(error.contains("same file"));
        // A missing source must fail without harming the target: the next line checks that the
        // earlier copy still has its content.
        QVERIFY(!copy_file_preserving(path("missing.png"), dst, &error));
        QCOMPARE(testutils::file_hash(dst), testutils::file_hash(src));
        // A target that cannot be replaced leaves no temporary file behind.
        QDir().mkpath(path("dir.png/inner"));
        // The target is a directory that is not empty, so no file can take its name.
        QVERIFY(!copy_file_preserving(src, path("dir.png"), &error));
        // folder_files() shows hidden names too, so a temporary file left by one of the failed
        // calls would appear here. The directory "dir.png" is not listed.
        QCOMPARE(folder_files(_dir->path()), QStringList({"a b, c ✓\nd.JPG", "copy.JPG"}));
    }

    void export_writes_copies_mapping_and_summary()
    {
        const QStringList src = {testutils::make_image(path("src/Shot, one.JPG"), 8, 8, Qt::red, "jpg"),
                                 testutils::make_file(path("src/broken.png"), "not an image"),
                                 testutils::make_image(path("src/ü three\n.png"), 8, 8)};
        add_cards(src);
        w->custom_notes.insert(src[0], "  first note \n second line ");
        w->temp_colors.insert(src[2], "#FF9100");
        // This source does not decode and is therefore not copied. Its note must not reach the
        // summary, where it would describe a file that is not in the folder.
        w->custom_notes.insert(src[1], "never exported");
        const QString dest = out_dir();
        testutils::StdoutCapture out;
        w->_run_image_export(dest, "image_", true);
        QCOMPARE(out.text(), QString());  // an image that does not decode is skipped silently
        // The skipped second image leaves a gap. Numbers follow the position in the sequence, so
        // the third image stays image_3.png and does not move up.
        QCOMPARE(folder_files(dest), QStringList({"image_1.JPG", "image_3.png", "image_name_mapping.txt",
                                                  "image_tolvane_data.txt"}));
        QCOMPARE(testutils::file_hash(dest + "/image_1.JPG"), testutils::file_hash(src[0]));
        // The last original name contains a line break, which is written as it is, so its entry
        // spans two lines of the mapping.
        QCOMPARE(read_all(dest + "/image_name_mapping.txt"),
                 QString("FILENAME MAPPING (EXPORT <-> ORIGINAL)\n========================================\n\n"
                         "image_1.JPG -> Shot, one.JPG\nimage_3.png -> ü three\n.png\n")
                     .toUtf8());
        // The note loses the spaces at its two ends but keeps those around its inner line break.
        // An entry has a NOTE or a COLOR line only for what the image has.
        QCOMPARE(read_all(dest + "/image_tolvane_data.txt"),
                 QByteArray("TOLVANE_DATA\n===================================\n\n"
                            "FILE: image_1.JPG\nNOTE: first note \n second line\n--------------------\n"
                            "FILE: image_3.png\nCOLOR: #FF9100\n--------------------\n"));
        QCOMPARE(status(), QString("⚠ Exported 2 of 3 images — 1 unreadable skipped. (Summary & Mapping included)"));
    }

    void scope_choices_list_selection_and_tags()
    {
        // Each entry is a path, whether its card is selected, and its colour tag, with an empty
        // string for none. /b and /d are both selected and tagged, so the counts of the choices
        // overlap.
        const QList<ScopeImage> seq = {{"/a", false, ""}, {"/b", true, "#FF9100"}, {"/c", false, "#ff9100"},
                                       {"/d", true, "#FF9100"}, {"/e", false, ""}};
        const QList<ScopeChoice> choices = scope_choices(seq);
        QStringList texts;
        for (const ScopeChoice &c : choices)
            texts << c.text;
        // Tags are exact strings: two spellings of one colour are two entries.
        QCOMPARE(texts, QStringList({"All images (5)", "Selected images (2)", QString::fromUtf8("Colour tag ■ #FF9100 (2)"),
                                     QString::fromUtf8("Colour tag ■ #ff9100 (1)")}));
        QCOMPARE(scope_paths(seq, choices[0].scope), QStringList({"/a", "/b", "/c", "/d", "/e"}));
        // The paths of a scope keep the order of the sequence, which is what the numbering of the
        // copies rests on.
        QCOMPARE(scope_paths(seq, choices[1].scope), QStringList({"/b", "/d"}));
        QCOMPARE(scope_paths(seq, choices[3].scope), QStringList({"/c"}));
        // Without a selection or tags only "All images" is offered.
        QCOMPARE(scope_choices({{"/a", false, ""}}).size(), 1);
    }

    void selected_or_tagged_export_numbers_only_its_images_data()
    {
        // The kind travels as a plain int and is cast back to the enum where the scope is built.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("selected") << int(ExportScope::Kind::Selected)
                                  << QStringList({"image_1.png", "image_2.png", "image_3.png", "image_name_mapping.txt",
                                                  "image_tolvane_data.txt"});
        QTest::newRow("one colour tag") << int(ExportScope::Kind::Tag)
                                        << QStringList({"image_1.png", "image_2.png", "image_name_mapping.txt",
                                                        "image_tolvane_data.txt"});
    }
    void selected_or_tagged_export_numbers_only_its_images()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        const QStringList src = images(12);
        add_cards(src);
        // Positions count from 0, so the selected files are img3, img7 and img11. Among them only
        // img11 (position 10) has a tag, which is why the "selected" row expects a summary as
        // well.
        for (const int i : {2, 6, 10})
            w->cards[i]->set_selected(true);
        w->temp_colors.insert(src[4], "#FF9100");
        w->temp_colors.insert(src[10], "#FF9100");
        w->temp_colors.insert(src[11], "#2979FF");
        const QString dest = out_dir();
        // The colour is passed for both kinds. For the selected images it must play no part: three
        // copies are expected although only one of them has that tag.
        w->_run_image_export(dest, "image_", true, ExportScope{ExportScope::Kind(kind), "#FF9100"});
        // Twelve images would give two digits; the numbers count only the exported ones.
        QCOMPARE(folder_files(dest), expected);
        const QString first = kind == int(ExportScope::Kind::Selected) ? "img3.png" : "img5.png";
        QCOMPARE(testutils::file_hash(dest + "/image_1.png"), testutils::file_hash(path("src/" + first)));
        QVERIFY(read_all(dest + "/image_name_mapping.txt").contains(("image_1.png -> " + first).toUtf8()));
        QCOMPARE(status(), QString::fromUtf8("✓ Export complete. (Summary & Mapping included)"));
    }

    void preview_dialog_follows_the_images_choice()
    {
        add_cards(images(12));
        w->cards[3]->set_selected(true);
        w->cards[7]->set_selected(true);
        ExportPreviewDialog dialog(w->cards, w.get(), "image_", false, out_dir());
        QCOMPARE(dialog.table->rowCount(), 12);
        // The dialog starts with all images even though two cards are selected; the narrower scope
        // has to be chosen.
        QVERIFY(dialog.get_scope() == ExportScope{});
        QCOMPARE(dialog.scope_combo->currentText(), QString("All images (12)"));
        dialog.scope_combo->setCurrentIndex(1);
        QVERIFY((dialog.get_scope() == ExportScope{ExportScope::Kind::Selected, QString()}));
        // Checked without waiting: a change of scope refreshes the table at once, unlike typing a
        // prefix.
        QCOMPARE(dialog.table->rowCount(), 2);
        QCOMPARE(dialog.table->item(0, 0)->text(), QString("image_1.png"));
        QCOMPARE(dialog.table->item(1, 1)->text(), QString("img8.png"));
        QCOMPARE(dialog._info_lbl->text(), QString("2 images will be exported with these names:"));
        dialog.scope_combo->setCurrentIndex(0);
        QCOMPARE(dialog.table->rowCount(), 12);
        // Back at twelve images the names have two digits again, whereas the two selected ones had
        // one.
        QCOMPARE(dialog.table->item(0, 0)->text(), QString("image_01.png"));
    }

    // People and the X-server tests reach the folder field by Shift+Tab from the prefix field: the new
    // boxes must not come between them.
    void new_boxes_keep_the_key_order_of_the_old_controls()
    {
        add_cards(images(3));
        w->cards[0]->set_selected(true);
        // Shift+Tab's walk: back along the focus chain to the next visible, enabled widget taking Tab focus.
        const auto backwards_from = [](QWidget *start, int steps) {
            QWidget *at = start;
            for (int i = 0; i < steps; ++i) {
                // Steps over widgets that Tab would not stop at. The comparison with the start
                // ends the walk after one full round if no other widget qualifies; otherwise it
                // would never end.
                do
                    at = at->previousInFocusChain();
                while (at != start && !(at->isVisible() && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus)));
            }
            return at;
        };
        ExportPreviewDialog images_dialog(w->cards, w.get(), "image_", false, out_dir());
        // The walk asks isVisible(), which is false for all widgets of a dialog that is not shown.
        images_dialog.show();
        // Export, Cancel, Choose Folder, then the folder field.
        QCOMPARE(backwards_from(images_dialog.prefix_edit, 4), images_dialog._folder_edit);
        images_dialog.close();
        ContactSheetDialog sheet_dialog(w->cards, w.get(), "Sheet_", 5, 150, true, true, true, "grid", 20, 10, out_dir());
        sheet_dialog.show();
        QCOMPARE(backwards_from(sheet_dialog.prefix_edit, 4), sheet_dialog._folder_edit);
        // The cast is needed because both sides of QCOMPARE must have the same type here, and the
        // walk returns a plain QWidget pointer.
        QCOMPARE(backwards_from(sheet_dialog._folder_edit, 1), static_cast<QWidget *>(sheet_dialog.look_combo));
    }

    void completion_messages_data()
    {
        QTest::addColumn<bool>("note");
        QTest::addColumn<bool>("mapping");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("extra_files");
        // The summary has no switch of its own: it is written when an exported image has a note or
        // a tag. The mapping is written when it is asked for.
        QTest::newRow("neither") << false << false << "✓ Export complete." << QStringList();
        QTest::newRow("mapping only") << false << true << "✓ Export complete. (Mapping included)"
                                      << QStringList({"_name_mapping.txt"});
        QTest::newRow("summary only") << true << false << "✓ Export complete. (Summary included)"
                                      << QStringList({"_tolvane_data.txt"});
    }
    void completion_messages()
    {
        QFETCH(bool, note);
        QFETCH(bool, mapping);
        QFETCH(QString, message);
        QFETCH(QStringList, extra_files);
        add_cards(images(2));
        if (note)
            w->custom_notes.insert(w->cards[0]->path, "n");
        const QString dest = out_dir();
        w->_run_image_export(dest, "", mapping);
        QCOMPARE(status(), message);
        // Appending keeps the list sorted, because "_" comes after the digits in the order
        // folder_files() uses.
        QCOMPARE(folder_files(dest), QStringList({"1.png", "2.png"}) + extra_files);
    }

    void outcome_messages_data()
    {
        QTest::addColumn<QList<int>>("counts");   // total, written, skipped, failed
        QTest::addColumn<QList<bool>>("flags");   // entries, mapping on, summary failed, mapping failed
        QTest::addColumn<QString>("message");
        QTest::newRow("complete") << QList<int>{3, 3, 0, 0} << QList<bool>{true, true, false, false}
                                  << "Export complete. (Summary & Mapping included)";
        QTest::newRow("one skipped") << QList<int>{3, 2, 1, 0} << QList<bool>{false, false, false, false}
                                     << "Exported 2 of 3 images — 1 unreadable skipped.";
        // The counts add up to the total: 0 written, 1 skipped and 1 failed make 2. The mapping is
        // still named in brackets, since it was asked for and did not fail.
        QTest::newRow("nothing written") << QList<int>{2, 0, 1, 1} << QList<bool>{false, true, false, false}
                                         << "Exported 0 of 2 images — 1 unreadable skipped, 1 failed. (Mapping included)";
        // A side file that could not be written is enough to turn "Export complete." into the
        // counted form, even with all images copied. The brackets then name only the file that was
        // written.
        QTest::newRow("summary not written") << QList<int>{1, 1, 0, 0} << QList<bool>{true, true, true, false}
                                             << "Exported 1 of 1 images — summary not written. (Mapping included)";
        QTest::newRow("both files not written") << QList<int>{1, 1, 0, 0} << QList<bool>{true, true, true, true}
                                                << "Exported 1 of 1 images — summary not written, mapping not written.";
    }
    void outcome_messages()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QList<bool>, flags);
        QFETCH(QString, message);
        ImageExportOutcome o;
        o.total = counts[0];
        o.written = counts[1];
        o.skipped = counts[2];
        o.failed = counts[3];
        o.has_entries = flags[0];
        o.mapping_enabled = flags[1];
        o.summary_failed = flags[2];
        o.mapping_failed = flags[3];
        // The text comes without a sign; the check mark or warning sign in front of it belongs to
        // the status line.
        QCOMPARE(image_export_message(o), message);
    }

    // Unreadable images (truncated, empty, deleted meanwhile) are counted in the status line, which then
    // carries the warning sign instead of the check mark.
    void skipped_images_are_reported()
    {
        const QStringList src = {testutils::make_truncated_image(path("src/cut.jpg"), 100),
                                 testutils::make_file(path("src/empty.png"), QByteArray()),
                                 testutils::make_image(path("src/fine.png"), 4, 4)};
        add_cards(src);
        const QString dest = out_dir();
        w->_run_image_export(dest, "image_", false);
        QCOMPARE(status(), QString("⚠ Exported 1 of 3 images — 2 unreadable skipped."));
        // The readable image is third in the sequence and keeps number 3, although it is the only
        // copy made.
        QCOMPARE(folder_files(dest), QStringList({"image_3.png"}));
    }

    void summary_without_entries_leaves_old_file()
    {
        add_cards(images(1));
        const QString dest = out_dir();
        // The image has neither note nor tag, so this run has nothing to put in a summary. The
        // file from an earlier export is then neither emptied nor removed.
        testutils::make_file(dest + "/image_tolvane_data.txt", "old");
        w->_run_image_export(dest, "image_", false);
        QCOMPARE(read_all(dest + "/image_tolvane_data.txt"), QByteArray("old"));
    }

    // A copy that fails leaves the earlier copy of its name in the folder; the summary and mapping
    // already there describe it, so they stay. Without earlier files, those of this run are written.
    void failed_copy_keeps_earlier_summary_and_mapping_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QStringList>("earlier");  // files in the folder before the export
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("kept");
        const QString summary = "image_tolvane_data.txt";
        const QString mapping = "image_name_mapping.txt";
        QTest::newRow("both earlier, copy fails")
            << true << QStringList{summary, mapping}
            << "⚠ Exported 2 of 3 images — 1 failed, earlier summary and mapping kept." << QStringList{summary, mapping};
        // The two files are judged separately: the one that existed stays, the other is written
        // for the two copies that were made.
        QTest::newRow("summary earlier, copy fails")
            << true << QStringList{summary}
            << "⚠ Exported 2 of 3 images — 1 failed, earlier summary kept. (Mapping included)" << QStringList{summary};
        QTest::newRow("mapping earlier, copy fails")
            << true << QStringList{mapping}
            << "⚠ Exported 2 of 3 images — 1 failed, earlier mapping kept. (Summary included)" << QStringList{mapping};
        QTest::newRow("none earlier, copy fails")
            << true << QStringList{} << "⚠ Exported 2 of 3 images — 1 failed. (Summary & Mapping included)"
            << QStringList{};
        // With every copy made the earlier files no longer describe the folder, so both are
        // replaced and nothing counts as kept.
        QTest::newRow("both earlier, all copied")
            << false << QStringList{summary, mapping} << "✓ Export complete. (Summary & Mapping included)"
            << QStringList{};
    }
    void failed_copy_keeps_earlier_summary_and_mapping()
    {
        QFETCH(bool, fail);
        QFETCH(QStringList, earlier);
        QFETCH(QString, message);
        QFETCH(QStringList, kept);
        const QStringList src = images(3);
        add_cards(src);
        // Every image gets a note, so this run does have a summary to write; an old summary that
        // survives was kept on purpose and not for lack of entries.
        for (const QString &p : src)
            w->custom_notes.insert(p, "new note of " + QFileInfo(p).fileName());
        const QString dest = out_dir();
        for (const QString &name : earlier)
            testutils::make_file(dest + "/" + name, "earlier " + name.toUtf8());
        // A directory under the second target's name makes exactly that copy fail while the first
        // and third succeed.
        if (fail)
            QVERIFY(QDir().mkpath(dest + "/image_2.png"));  // the copy cannot take its name
        testutils::StdoutCapture out;
        w->_run_image_export(dest, "image_", true);
        QCOMPARE(status(), message);
        for (const QString &name : {QStringLiteral("image_tolvane_data.txt"), QStringLiteral("image_name_mapping.txt")}) {
            const QByteArray bytes = read_all(dest + "/" + name);
            if (kept.contains(name)) {
                QCOMPARE(bytes, "earlier " + name.toUtf8());
                continue;
            }
            // Written by this run: the copies made, and only those.
            QVERIFY(bytes.contains("image_1.png") && bytes.contains("image_3.png"));
            // The second copy must be mentioned exactly when it was made. The sources are called
            // img1.png to img3.png, so "image_2.png" cannot come from a note or from the original
            // name on a mapping line.
            QCOMPARE(bytes.contains("image_2.png"), !fail);
        }
    }

    void cancel_half_way_writes_no_summary_or_mapping()
    {
        add_cards(images(5));
        for (ThumbnailCard *card : w->cards)
            w->custom_notes.insert(card->path, "note");
        // The signal is delivered directly, inside the export's loop. Value 2 is announced before
        // the second image is copied: here that copy is still finished and the cancel takes effect
        // before the third, while source_deleted_before_its_turn() uses the same moment to remove
        // the second source in time.
        connect(w->progress_bar, &QProgressBar::valueChanged, w.get(), [this](int v) {
            if (v == 2)
                w->_cancel_operation();
        });
        const QString dest = out_dir();
        w->_run_image_export(dest, "image_", true);
        QCOMPARE(status(), QString("⚠ Export cancelled"));
        // The copies made before the cancel stay. All the images have notes and the mapping was
        // asked for, so the two missing files are missing only because of the cancel.
        QCOMPARE(folder_files(dest), QStringList({"image_1.png", "image_2.png"}));
        QVERIFY(w->progress_bar->isHidden());
    }

    // The export runs from its copy of the sequence: cards removed while it runs are never touched.
    void cards_removed_during_export()
    {
        add_cards(images(6));
        connect(w->progress_bar, &QProgressBar::valueChanged, w.get(), [this](int v) {
            if (v == 2) {
                // Deletes the cards in the middle of the export's loop, then clears the list so
                // that the window does not keep pointers to them.
                qDeleteAll(w->cards);
                w->cards.clear();
            }
        });
        const QString dest = out_dir();
        w->_run_image_export(dest, "image_", false);
        // No notes, no tags and no mapping, so six files mean six copies.
        QCOMPARE(folder_files(dest).size(), 6);
    }

    // --- nothing lost -----------------------------------------------------------------------------

    void export_into_source_folder_loses_nothing_data()
    {
        QTest::addColumn<QStringList>("names");      // sources, in sequence order, all in one folder
        QTest::addColumn<QList<int>>("undecodable");  // positions whose source is not an image
        QTest::addColumn<QString>("prefix");
        // The targets form a ring: image_3 becomes image_1, image_1 becomes image_2 and image_2
        // becomes image_3. Plain copying in order would overwrite image_1.png in the first step,
        // just before its own turn.
        QTest::newRow("targets are later sources") << QStringList({"image_3.png", "image_1.png", "image_2.png"})
                                                   << QList<int>() << "image_";
        // The ring the other way round: the first step writes image_1.png, whose old content is
        // needed only in the last step and has to be preserved until then.
        QTest::newRow("rotation by one") << QStringList({"image_2.png", "image_3.png", "image_1.png"})
                                         << QList<int>() << "image_";
        QTest::newRow("already in place") << QStringList({"image_1.png", "image_2.png"}) << QList<int>() << "image_";
        // The first source is broken and gets no copy, yet the second image takes its name,
        // image_2.png. The broken file's bytes must be kept somewhere, because no copy holds them.
        QTest::newRow("skipped source a later target would replace")
            << QStringList({"image_2.png", "image_1.png"}) << QList<int>({0}) << "image_";
        // x.png becomes image_1.png, which is the name of the broken second source. That source
        // cannot be exported, so its bytes must survive under another name.
        QTest::newRow("later source that fails") << QStringList({"x.png", "image_1.png"}) << QList<int>({1})
                                                 << "image_";
        QTest::newRow("odd names") << QStringList({"a, b\n2.png", "ü 1.png", "a, b\n1.png"}) << QList<int>()
                                   << "a, b\n";
    }
    void export_into_source_folder_loses_nothing()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, undecodable);
        QFETCH(QString, prefix);
        QStringList paths;
        QSet<QByteArray> before;
        QHash<QString, QByteArray> hash_of;
        // Sources differ in width and hue, or in the name written into the broken ones. Each hash
        // therefore stands for exactly one source, and the sets below can be compared by content.
        for (int i = 0; i < names.size(); ++i) {
            const QString p = path("seq/" + names[i]);
            if (undecodable.contains(i))
                testutils::make_file(p, "broken " + names[i].toUtf8());
            else
                testutils::make_image(p, 5 + i, 5, QColor::fromHsv(i * 50, 255, 255));
            paths << p;
            hash_of[p] = testutils::file_hash(p);
            before << hash_of[p];
        }
        add_cards(paths);
        testutils::StdoutCapture out;
        w->_run_image_export(path("seq"), prefix, false);

        // Every source's bytes are still in the folder, and each copy holds its own image.
        QSet<QByteArray> after;
        for (const QString &name : folder_files(path("seq")))
            after << testutils::file_hash(path("seq/" + name));
        // subtract() leaves the hashes that are no longer found in the folder under any name, so
        // anything left over is lost content.
        QVERIFY(before.subtract(after).isEmpty());
        for (int i = 0; i < names.size(); ++i) {
            if (undecodable.contains(i))
                continue;
            // Builds the expected name with the same function the export's naming tests check,
            // from the position in the full sequence; skipped sources keep their number.
            const QString target = path("seq/" + export_file_name(prefix, i, int(names.size()), names[i]));
            // A source whose target is its own path has no second file to compare.
            if (target != paths[i])
                QCOMPARE(testutils::file_hash(target), hash_of[paths[i]]);
        }
        // No temporary or set-aside file stays unless a source could not be exported.
        for (const QString &name : folder_files(path("seq"))) {
            QVERIFY2(!name.startsWith('.'), qPrintable(name));
            QVERIFY2(!name.contains(".kept") || !undecodable.isEmpty(), qPrintable(name));
        }
        // The printed notice follows the same rule as the set-aside file: it may appear only in
        // the rows that have a broken source.
        QVERIFY(!out.text().contains("Kept") || !undecodable.isEmpty());
    }

    // An image whose new name is its own file already is its copy: it counts, keeps its note and tag in
    // the summary and its line in the mapping, and nothing is reported as an error.
    void export_onto_itself_counts_as_exported()
    {
        // The pattern gives the sources exactly the names the export will choose, so source and
        // target are the same path for both.
        const QStringList src = images(2, "seq", "image_%1.png");
        add_cards(src);
        w->custom_notes.insert(src[0], "first");
        w->temp_colors.insert(src[1], "#FF9100");
        const QByteArray first = testutils::file_hash(src[0]);
        testutils::StdoutCapture out;
        w->_run_image_export(path("seq"), "image_", true);
        // copy_file_preserving() refuses a source that is its own target, so the empty output
        // shows that this refusal does not surface as an error here.
        QCOMPARE(out.text(), QString());
        QCOMPARE(testutils::file_hash(src[0]), first);
        QCOMPARE(read_all(path("seq/image_name_mapping.txt")),
                 QByteArray("FILENAME MAPPING (EXPORT <-> ORIGINAL)\n========================================\n\n"
                            "image_1.png -> image_1.png\nimage_2.png -> image_2.png\n"));
        QCOMPARE(read_all(path("seq/image_tolvane_data.txt")),
                 QByteArray("TOLVANE_DATA\n===================================\n\n"
                            "FILE: image_1.png\nNOTE: first\n--------------------\n"
                            "FILE: image_2.png\nCOLOR: #FF9100\n--------------------\n"));
        QCOMPARE(status(), QString("✓ Export complete. (Summary & Mapping included)"));
    }

    void source_deleted_before_its_turn()
    {
        const QStringList src = images(3);
        add_cards(src);
        connect(w->progress_bar, &QProgressBar::valueChanged, w.get(), [&](int v) {
            if (v == 2)
                QFile::remove(src[1]);
        });
        testutils::StdoutCapture out;
        const QString dest = out_dir();
        w->_run_image_export(dest, "image_", true);
        // No image has a note or tag, so no summary is expected. The lost source costs only its
        // own copy; the third image is still exported under its number.
        QCOMPARE(folder_files(dest), QStringList({"image_1.png", "image_3.png", "image_name_mapping.txt"}));
        QCOMPARE(QFile::exists(src[0]) && QFile::exists(src[2]), true);
    }

    void unwritable_folder_reports_every_image()
    {
#ifdef Q_OS_UNIX
        // Root may write anywhere a mode allows; a read-only file system refuses even root.
        const QString dest = ::geteuid() == 0 ? QStringLiteral("/proc") : out_dir();
        // The owner may list and enter the folder but not create files in it.
        if (::geteuid() != 0)
            QFile::setPermissions(dest, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
#else
        QSKIP("needs a read-only folder");
        const QString dest;
#endif
        const QStringList src = images(2);
        add_cards(src);
        w->custom_notes.insert(src[0], "n");
        testutils::StdoutCapture out;
        w->_run_image_export(dest, "image_", true);
        const QStringList lines = out.text().split('\n', Qt::SkipEmptyParts);
        // One line for each image and one for the mapping. There is no line for the summary,
        // although the first image has a note: with no copy made there is no entry to write, and
        // the status below does not mention it either.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith("Error exporting " + src[0] + ": "));
        QVERIFY(lines[1].startsWith("Error exporting " + src[1] + ": "));
        QVERIFY(lines[2].startsWith("Error creating mapping file: "));
        QCOMPARE(status(), QString("⚠ Exported 0 of 2 images — 2 failed, mapping not written."));
        QVERIFY(QFile::exists(src[0]) && QFile::exists(src[1]));
    }

    // A prefix that cannot make file names (a path separator, far too long) writes nothing anywhere and
    // says so; it must never write outside the chosen folder.
    void unusable_prefix_writes_nothing_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("message");
        // Joined to the export folder, this prefix would put the copy one level up, in the
        // temporary folder itself.
        QTest::newRow("separator") << "../escaped_"
                                   << "⚠ Export failed: The prefix cannot contain “/”: file names are made from it.";
        QTest::newRow("too long") << QString(300, u'p')
                                  << "⚠ Export failed: The prefix is too long: file names would pass 255 bytes.";
    }
    void unusable_prefix_writes_nothing()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, message);
        add_cards(images(1));
        w->custom_notes.insert(w->cards[0]->path, "n");
        const QString dest = out_dir();
        testutils::StdoutCapture out;
        w->_run_image_export(dest, prefix, true);
        QCOMPARE(status(), message);
        // The temporary folder is where "../escaped_1.png" would land. The source lies in the
        // subfolder "src", so no plain file is expected here.
        QVERIFY(folder_files(_dir->path()).isEmpty());
        QVERIFY(folder_files(dest).isEmpty());
        // Only the folder and the prefix are set; the rest keeps its defaults. The contact sheet
        // export must refuse the prefix with the same text as the image export.
        ExportManager::SheetRun run;
        run.folder = dest;
        run.prefix = prefix;
        w->_run_contact_sheet_export(run);
        QCOMPARE(status(), message);
        QVERIFY(folder_files(dest).isEmpty());
    }

    // --- round trip -------------------------------------------------------------------------------

    void round_trip_restores_notes_and_colours()
    {
        const QStringList src = images(4, "src", "take %1, final.png");
        add_cards(src);
        // The second line starts with a dash to show the limit of the format, checked further
        // down: reading the summary back ends the note there.
        w->custom_notes.insert(src[0], "Opening shot\n- with a pan");
        w->custom_notes.insert(src[2], "Ünïcödé ✓ note");
        w->temp_colors.insert(src[2], "#FF9100");
        w->temp_colors.insert(src[3], "#1a2b3c");
        const QString dest = out_dir();
        w->_run_image_export(dest, "board_", false);

        // A second window reads the copies. Notes and colours are looked up by the paths of the
        // copies, for which the first window stored nothing, so they can only come from the
        // summary file.
        auto fresh = std::make_unique<Tolvane>();
        QStringList copies;
        // The listing is sorted and four images need one digit, so copies[i] is the copy of
        // src[i]; the checks below depend on that.
        for (const QString &name : folder_files(dest))
            if (name.endsWith(".png"))
                copies << dest + "/" + name;
        QCOMPARE(copies.size(), 4);
        fresh->_add_images_bulk(copies, dest + "/board_tolvane_data.txt");
        // Two of each: the first and third images have notes, the third and fourth have colours.
        // The second has neither.
        QCOMPARE(fresh->status_label->text(), QString("✓ Imported: 2 notes, 2 colors"));
        // A note line that begins with "-" ends the note on reading: the format cannot carry it.
        QCOMPARE(fresh->custom_notes.value(copies[0]), QString("Opening shot"));
        QCOMPARE(fresh->custom_notes.value(copies[2]), QString("Ünïcödé ✓ note"));
        QCOMPARE(fresh->temp_colors.value(copies[2]), QString("#FF9100"));
        QCOMPARE(fresh->temp_colors.value(copies[3]), QString("#1a2b3c"));
    }
};

// Creates the application object and runs the private slots as tests. Slots ending in _data supply
// rows, and initTestCase(), init() and cleanup() are called as fixtures. The moc output is
// included below because a class with Q_OBJECT that is defined in a source file needs it in the
// same file.
QTEST_MAIN(ExportTest)
#include "tst_export.moc"
