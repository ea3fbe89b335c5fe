// The about dialog: its icon may be missing or broken, its shortcut list shows plain text and scrolls, it
// is destroyed when closed, and the main window never shows two at a time.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "testutils.h"
#include "tolvane.h"
#include "ui_dialogs.h"
#include "utils_workers.h"

// Drives real AboutDialog objects through their public widgets, and in one case through the main
// window. Functions ending in _data supply rows that the test of the same name reads with QFETCH,
// so each row is a separate run. Tests that watch destruction create the dialog with new and hold
// it in a QPointer; tests that only inspect it keep it on the stack and turn delete-on-close off.
// The modal test queues its checks on a timer before making the call that blocks.
class AboutDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots, so the configuration path is redirected before any dialog
    // or window exists.
    void initTestCase() { testutils::isolated_config(); }

    void icon_data();
    void icon();
    void shortcut_list_is_plain_text_in_order();
    void shortcut_list_scrolls_inside_a_bounded_dialog();
    void licence_label_links_only_to_a_known_address();
    void closing_destroys_the_dialog_data();
    void closing_destroys_the_dialog();
    void second_request_raises_the_open_dialog();

private:
    // Shared by all rows that need files, so each fixture needs its own name. The folder is
    // removed with the test object.
    QTemporaryDir sandbox;
};

void AboutDialogTest::icon_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("shown");
    const QString dir = sandbox.path();
    QTest::newRow("program icon") << resource_path(QStringLiteral("icon.png")) << true;
    // The folder "no" is never created, so this path cannot be opened.
    QTest::newRow("missing file") << dir + QStringLiteral("/no/icon.png") << false;
    QTest::newRow("empty file") << testutils::make_file(dir + QStringLiteral("/empty.png"), QByteArray()) << false;
    // Begins with the first four bytes of a PNG signature, but a space follows where the signature
    // needs a carriage return.
    QTest::newRow("corrupt file") << testutils::make_file(dir + QStringLiteral("/corrupt.png"), "\x89PNG garbage")
                                  << false;
    // 60 bytes cover the 8-byte signature and the 25-byte IHDR chunk, so the header still states a
    // size of 400 × 300 while the pixel data breaks off.
    QTest::newRow("truncated file") << testutils::make_truncated_image(dir + QStringLiteral("/cut.png"), 60) << false;
}

void AboutDialogTest::icon()
{
    QFETCH(QString, file);
    QFETCH(bool, shown);
    // No warning at all: a missing icon is an ordinary case, not an error.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // Built after the warning trap is set, so warnings from loading the icon count too. The
    // QPointer becomes null once the dialog is deleted.
    QPointer<AboutDialog> dialog = new AboutDialog(nullptr, file);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(!dialog->icon_label->pixmap().isNull(), shown);
    if (shown)
        QCOMPARE(dialog->icon_label->pixmap().size(), QImage(file).size());
    dialog->close();
    // Delete-on-close defers the deletion to the event loop; QTRY_VERIFY keeps processing events
    // until it happens, where a plain QVERIFY would look too early.
    QTRY_VERIFY(dialog.isNull());
}

void AboutDialogTest::shortcut_list_is_plain_text_in_order()
{
    AboutDialog dialog(nullptr);
    // A stack object must not delete itself.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);

    // The labels of the list, in layout order: section headers and (key, description) pairs.
    QStringList shown;
    // findChildren follows the object tree, not screen positions, so the labels must be created in
    // the order they are displayed.
    for (QLabel *label : dialog.shortcut_scroll->widget()->findChildren<QLabel *>()) {
        QCOMPARE(label->textFormat(), Qt::PlainText);
        shown << label->text();
    }
    QStringList expected;
    // The later additions follow the original sections.
    for (const auto &section : AboutDialog::shortcut_sections() + AboutDialog::added_shortcut_sections()) {
        // Flattened the same way as the labels: a section with two rows gives five entries, its
        // title and then two key and description pairs.
        expected << section.title;
        for (const auto &row : section.rows)
            expected << row.first << row.second;
    }
    QCOMPARE(shown, expected);

    // Both sides of the comparison above come from the same tables, so a wrong table would still
    // match; the literal counts and titles below pin the tables themselves.
    const auto &sections = AboutDialog::shortcut_sections();
    QCOMPARE(sections.size(), 3);
    QCOMPARE(sections[0].title, QStringLiteral("Main View"));
    QCOMPARE(sections[0].rows.size(), 19 + 1);  // and after them D (durations)
    QCOMPARE(sections[1].title, QStringLiteral("Lightbox Mode"));
    QCOMPARE(sections[1].rows.size(), 5 + 2);  // and after them P (playback) and D (duration)
    QCOMPARE(sections[1].rows[5].first, QStringLiteral("P"));
    QCOMPARE(sections[2].title, QStringLiteral("Mouse & Interactions"));
    QCOMPARE(sections[2].rows.size(), 7);
    // The asterisks are expected literally, because plain-text labels do not interpret them as
    // markup.
    QVERIFY(expected.contains(QStringLiteral("**Fast scroll** through large sequences")));
    QVERIFY(expected.contains(QStringLiteral("Ctrl + ← / → (Arrows)")));

    const auto &added = AboutDialog::added_shortcut_sections();
    QCOMPARE(added.size(), 5);
    QCOMPARE(added[0].title, QStringLiteral("Sequence Files"));
    QStringList keys;
    for (const auto &row : added[0].rows)
        keys << row.first;
    QCOMPARE(keys, QStringList({"Ctrl + S", "Ctrl + Shift + S", "Ctrl + L", "Drop a .tolvane file"}));
    QCOMPARE(added[1].title, QStringLiteral("Timeline Strip"));
    // value() yields an empty pair when the row does not exist, so a section that is too short
    // fails the comparison instead of indexing out of range.
    QCOMPARE(added[1].rows.value(0).first, QStringLiteral("T"));
    QCOMPARE(added[1].rows.value(1).first, QStringLiteral("X"));
    QCOMPARE(added[2].title, QStringLiteral("Shots and Scenes"));
    QCOMPARE(added[2].rows.value(0).first, QStringLiteral("G"));
    QCOMPARE(added[2].rows.value(4).first, QStringLiteral("E"));
    QCOMPARE(added[3].title, QStringLiteral("Versions, Compare & Open in"));
    QCOMPARE(added[3].rows.value(0).first, QStringLiteral("[ / ]"));
    QCOMPARE(added[4].title, QStringLiteral("Playing and Cutting in the Strip"));
    QCOMPARE(added[4].rows.value(1).first, QStringLiteral("Space (Strip)"));
    // The original rows come first, untouched.
    QCOMPARE(shown.indexOf(QStringLiteral("Sequence Files")), shown.indexOf(QStringLiteral("Return image to main view")) + 1);
}

void AboutDialogTest::shortcut_list_scrolls_inside_a_bounded_dialog()
{
    AboutDialog dialog(nullptr);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Tolvane"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.shortcut_scroll->height(), 280);
    // A maximum above zero means the list is taller than its 280-pixel viewport, so it really has
    // to scroll.
    QVERIFY(dialog.shortcut_scroll->verticalScrollBar()->maximum() > 0);
    QVERIFY2(dialog.width() >= 440 && dialog.width() <= 500, qPrintable(QString::number(dialog.width())));
    // No row is cut off sideways: the list has no horizontal scrolling.
    QCOMPARE(dialog.shortcut_scroll->horizontalScrollBar()->maximum(), 0);
}

void AboutDialogTest::licence_label_links_only_to_a_known_address()
{
    const QString without = about_licence_html(QString());
    QVERIFY(!without.contains(QStringLiteral("href")));
    QVERIFY(without.contains(QStringLiteral("<br>")));

    // Unescaped, the quote before the 2 would end the href attribute early. The address therefore
    // has to appear with & as &amp; and each quote as &quot;.
    const QString with = about_licence_html(QStringLiteral("https://example.org/a?b=1&c=\"2\""));
    QVERIFY(with.contains(QStringLiteral("href=\"https://example.org/a?b=1&amp;c=&quot;2&quot;\"")));
    QVERIFY(with.contains(QStringLiteral("text-decoration:underline")));
    QVERIFY(with.contains(QStringLiteral("#4d8fcc")));

    AboutDialog dialog(nullptr);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(dialog.licence_label->textFormat(), Qt::RichText);
    // Without this flag a QLabel only emits linkActivated and opens nothing itself.
    QVERIFY(dialog.licence_label->openExternalLinks());
}

void AboutDialogTest::closing_destroys_the_dialog_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close button") << QStringLiteral("button");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("window close") << QStringLiteral("close");
}

void AboutDialogTest::closing_destroys_the_dialog()
{
    QFETCH(QString, how);
    QPointer<AboutDialog> dialog = new AboutDialog(nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The three routes differ: a mouse click on the button, a key press that QDialog turns into
    // reject(), and a direct close(). An unknown value of "how" falls through to close().
    if (how == QLatin1String("button"))
        QTest::mouseClick(dialog->close_btn, Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        dialog->close();
    QTRY_VERIFY(dialog.isNull());
}

void AboutDialogTest::second_request_raises_the_open_dialog()
{
    Tolvane window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Results are collected here and compared after the modal call, because a failing QVERIFY
    // inside the lambda would return from the lambda only.
    QList<AboutDialog *> seen_first;
    QList<AboutDialog *> seen_second;
    bool checked = false;
    // _show_about runs the dialog modally; the checks run inside that modal loop.
    QTimer::singleShot(0, this, [&] {
        seen_first = window.findChildren<AboutDialog *>();
        window._show_about(); // must return at once and open nothing new
        seen_second = window.findChildren<AboutDialog *>();
        checked = true;
        if (!seen_second.isEmpty())
            seen_second.first()->close_btn->click();
    });
    // Blocks until the timer's lambda clicks Close, so the timer has to be queued first.
    window._show_about();
    QVERIFY(checked);
    QCOMPARE(seen_first.size(), 1);
    // Compares addresses only; the dialog may already be gone, so these pointers must not be
    // dereferenced here.
    QCOMPARE(seen_second, seen_first);
    QTRY_VERIFY(window.findChildren<AboutDialog *>().isEmpty());

    // Closed means destroyed, so the next request opens a fresh dialog.
    int reopened = 0;
    QTimer::singleShot(0, this, [&] {
        const auto open = window.findChildren<AboutDialog *>();
        reopened = int(open.size());
        // Rejects every dialog found, not just the first, so an unexpected extra one does not keep
        // a modal loop running.
        for (AboutDialog *dialog : open)
            dialog->reject();
    });
    window._show_about();
    QCOMPARE(reopened, 1);
    QTRY_VERIFY(window.findChildren<AboutDialog *>().isEmpty());
}

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included after the class
// definition.
QTEST_MAIN(AboutDialogTest)
#include "tst_about.moc"
