// The grid card (sizes, labels, note editor and its limits, loading, styles, drag data) and the main
// window's side of the grid: visible-card pass, full rebuild, in-place reorder and zoom.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_styles.h"

using namespace testutils;

namespace {

// Counts style changes of one widget: each setStyleSheet makes Qt restyle it.
struct StyleChangeCounter : QObject
{
    int count = 0;
    // Installed on a card, this sees each event before the card does. A StyleChange event arrives
    // as part of setStyleSheet(), so count is up to date as soon as that call returns and no event
    // loop turn is needed.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        // False passes the event on to the widget; true would swallow it and change the behaviour
        // being counted.
        return false;
    }
};

} // namespace

// Exercises cards mostly without showing them, by calling their methods and reading their parts
// directly. Cases that need only single cards share one window, with its pool, picture cache, card
// list and temporary colours, so a case that writes to that shared state clears it before it ends.
// Cases that rebuild, scroll or zoom the grid make a window of their own.
class TestThumbnailCard : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Made in initTestCase() and deleted in cleanupTestCase(). Each card from make_card() takes a
    // reference to it, so no such card may outlive it.
    Tolvane *window = nullptr;
    QString image;   // a small valid picture, 400 × 300

    // An empty path means the shared valid picture. The card deletes itself when closed, so a
    // caller either holds it in a unique_ptr and never closes it, or keeps a raw pointer and ends
    // with close(); doing both would delete it twice.
    ThumbnailCard *make_card(int size = 200, const QString &path = QString(), int index = 0)
    {
        auto *card = new ThumbnailCard(path.isEmpty() ? image : path, index, size, window->thread_pool, *window);
        card->setAttribute(Qt::WA_DeleteOnClose);
        return card;
    }
    // note_changed carries the path as argument 0 and the note text as argument 1; this picks out
    // the text.
    static QString text_of(const QList<QVariant> &signal_args) { return signal_args.at(1).toString(); }

private slots:
    void initTestCase()
    {
        // This comes before the window is constructed, so that whatever the window reads while it
        // is being built is read after the setup.
        isolated_config();
        window = new Tolvane;
        image = make_image(dir.filePath("pic.png"), 400, 300, Qt::green);
    }
    // Each case reads its files afresh: pictures the window kept from an earlier case would stand in.
    void init() { window->thumbnail_cache.clear(); }
    void cleanupTestCase()
    {
        // Widgets need a living application object, and the one made by QTEST_MAIN still exists
        // here.
        delete window;
    }

    // --- widget tree --------------------------------------------------------------------------------

    void widget_tree_and_sizes()
    {
        // The file need not exist, since only the widget tree is looked at. The folder and the
        // comma in the path check that the name label shows just the file name, and index 4 must
        // show as 5 because labels count from one.
        std::unique_ptr<ThumbnailCard> card(make_card(200, dir.filePath("some folder/a, b.png"), 4));
        QCOMPARE(card->width(), 216);
        QCOMPARE(card->stack->height(), 200);
        QCOMPARE(card->img_container->height(), 200);
        // The reload button is built when the card is first marked changed.
        QVERIFY(!card->reload_btn);
        card->mark_changed(true);
        // The button sits 26 pixels left of the card's size, here 200 - 26 = 174, and 4 pixels
        // from the top. The zoom case checks the same rule at size 100, where x is 74.
        QCOMPARE(card->reload_btn->geometry(), QRect(174, 4, 22, 22));
        QVERIFY(!card->reload_btn->isHidden());
        QCOMPARE(card->reload_btn->text(), QStringLiteral("↻"));
        card->mark_changed(false);
        QVERIFY(card->reload_btn->isHidden());
        QCOMPARE(card->color_bar->height(), 6);
        QCOMPARE(card->toggle_btn->height(), 40);
        QCOMPARE(card->toggle_btn->text(), QStringLiteral("📝 + Add Note"));
        QCOMPARE(card->idx_label->text(), QStringLiteral("5"));
        QCOMPARE(card->name_label->text(), QStringLiteral("a, b.png"));
        QCOMPARE(card->styleSheet(), ui_styles::STYLE_CARD_DEFAULT);
        QCOMPARE(card->color_bar->styleSheet(), ui_styles::STYLE_COLOR_BAR_EMPTY);
        // The card's height is set from what the layout asks for plus 15 pixels, so it has to be
        // worked out again whenever a part is shown, hidden or resized.
        QCOMPARE(card->height(), card->main_layout->sizeHint().height() + 15);
        QVERIFY(card->acceptDrops());
        // Constructing the card already starts load number 1. No event loop turn has happened
        // since, so its result cannot have been taken in yet.
        QVERIFY(card->_is_loading);
        QCOMPARE(card->_load_id, 1);
    }

    void font_sizes_follow_zoom_data()
    {
        // 200 pixels is 100 % zoom. Up to 150 pixels the sizes rest on a floor, 8 for the labels
        // and 9 for the button, so small cards stay legible; from 200 pixels on, labels and button
        // share one size.
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("label");
        QTest::addColumn<int>("button");
        QTest::newRow("25 %") << 50 << 8 << 9;
        QTest::newRow("50 %") << 100 << 8 << 9;
        QTest::newRow("75 %") << 150 << 8 << 9;
        QTest::newRow("100 %") << 200 << 10 << 10;
        QTest::newRow("125 %") << 250 << 11 << 11;
        QTest::newRow("150 %") << 300 << 13 << 13;
        QTest::newRow("175 %") << 350 << 14 << 14;
        QTest::newRow("200 %") << 400 << 16 << 16;
    }
    void font_sizes_follow_zoom()
    {
        QFETCH(int, size);
        QFETCH(int, label);
        QFETCH(int, button);
        std::unique_ptr<ThumbnailCard> card(make_card(size));
        QCOMPARE(card->_idx_font_size, label);
        QCOMPARE(card->_name_font_size, label);
        QCOMPARE(card->idx_label->styleSheet(), ui_styles::style_card_label(label));
        QCOMPARE(card->name_label->styleSheet(), ui_styles::style_card_label(label));
        QCOMPARE(card->toggle_btn->styleSheet(), ui_styles::style_note_toggle_btn(button));
    }

    void label_visibility()
    {
        std::unique_ptr<ThumbnailCard> card(make_card(100));
        // The three flags are index, file name and notes, in that order. With all of them off, a
        // card of size 100 shrinks to a height of 110.
        card->set_label_visibility(false, false, false);
        QCOMPARE(card->height(), 110);
        // isHidden() reads the part's own hidden state. isVisible() would be no use here, because
        // the card itself is never shown and it would be false for every part.
        QVERIFY(card->idx_label->isHidden());
        QVERIFY(card->name_label->isHidden());
        QVERIFY(card->toggle_btn->isHidden());

        card->toggle_mode();   // in note mode the button stays, even with notes hidden
        QVERIFY(!card->toggle_btn->isHidden());
        QVERIFY(card->char_counter->isHidden());   // notes hidden: no counter
        QCOMPARE(card->height(), card->main_layout->sizeHint().height() + 15);

        card->toggle_mode();
        card->set_label_visibility(true, false, true);
        QVERIFY(!card->idx_label->isHidden());
        QVERIFY(card->name_label->isHidden());
        QVERIFY(card->char_counter->isHidden());   // no note yet
        // The counter needs two things at once: notes switched on and a note that is not empty.
        // The check above had only the first, so the counter was still hidden; the text supplies
        // the second.
        card->set_note_text("x");
        card->set_label_visibility(true, false, true);
        QVERIFY(!card->char_counter->isHidden());
    }

    void note_mode_stack_heights()
    {
        std::unique_ptr<ThumbnailCard> card(make_card(100));
        QVERIFY(!card->note_editor);   // built on first use only
        card->toggle_mode();
        QVERIFY(card->note_editor);
        QCOMPARE(card->stack->currentWidget(), card->note_editor);
        // In note mode a small card's stack grows beyond its picture size to leave room for
        // writing: 100 becomes 140 and 50 becomes 120, while 400 is roomy enough and stays 400.
        QCOMPARE(card->stack->height(), 140);
        QCOMPARE(card->toggle_btn->text(), QStringLiteral("🖼 Show Image"));
        card->update_size(50);
        QCOMPARE(card->stack->height(), 120);
        card->update_size(400);
        QCOMPARE(card->stack->height(), 400);
        // Back in picture mode the stack height equals the card size again, and the button returns
        // to its invitation because no note was written.
        card->toggle_mode();
        QCOMPARE(card->stack->currentWidget(), card->img_container);
        QCOMPARE(card->stack->height(), 400);
        QCOMPARE(card->toggle_btn->text(), QStringLiteral("📝 + Add Note"));
    }

    // --- notes --------------------------------------------------------------------------------------

    void normalize_note_data()
    {
        // Limits covered by the rows: 100 characters a line, 20 lines, and 1000 characters in all
        // with newlines counted. Characters are code points, not UTF-16 units.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString a100(100, 'a');
        QTest::newRow("short text unchanged") << "hello\nworld" << "hello\nworld";
        QTest::newRow("line of 100 stays") << a100 << a100;
        QTest::newRow("101st character starts a new line") << a100 + "b" << a100 + "\nb";
        // Once a line is over the limit, each full hundred cut from it is followed by a newline.
        // 200 characters therefore give two full lines and an empty third, while the line of
        // exactly 100 above is left alone.
        QTest::newRow("line of 200 leaves an empty rest") << a100 + a100 << a100 + "\n" + a100 + "\n";
        // Twenty times "x" and a newline, then "y", makes 21 lines. Dropping the last one also
        // drops the newline before it, so the result ends in the twentieth "x".
        QTest::newRow("21st line dropped") << QString("x\n").repeated(20) + "y" << QString("x\n").repeated(19) + "x";
        QString nine;
        for (int i = 0; i < 9; ++i)
            nine += QString(100, 'p') + "\n";
        // Each full line costs 101 characters with its newline, so nine of them use 909 of the
        // 1000 and leave 91 for the tenth line.
        QTest::newRow("pasted 2500 characters") << QString(2500, 'p') << nine + QString(91, 'p');
        const QString emoji = QStringLiteral("😀");
        // This emoji takes two UTF-16 units, so 100 of them have a QString size of 200. Counting
        // by size() would break the line after 50, and an odd cut could split a pair.
        QTest::newRow("an emoji counts once") << emoji.repeated(100) << emoji.repeated(100);
        QTest::newRow("101 emoji split as code points") << emoji.repeated(101) << emoji.repeated(100) + "\n" + emoji;
        // Eleven lines of 99 characters and a newline come to 1100. The cut at 1000 falls right
        // after the tenth newline, which is kept.
        QTest::newRow("cut at 1000 code points") << QString("%1\n").arg(QString(99, 'q')).repeated(11)
                                                 << QString("%1\n").arg(QString(99, 'q')).repeated(10);
    }
    void normalize_note()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The leading colons are needed: inside this class the plain name finds the test slot,
        // which hides the free function.
        QCOMPARE(::normalize_note(text), expected);
        QVERIFY(code_point_count(::normalize_note(text)) <= 1000);
    }

    void typed_text_is_normalised_and_reported()
    {
        std::unique_ptr<ThumbnailCard> card(make_card());
        QSignalSpy spy(card.get(), &ThumbnailCard::note_changed);
        card->toggle_mode();
        // Setting the editor's text directly acts like one big paste: the editor's own change
        // handling has to cut the text, write it back and report it. The last signal is the one
        // compared, as rewriting the text may report more than once.
        card->note_editor->setPlainText(QString(2500, 'p'));
        QCOMPARE(card->note_editor->toPlainText().size(), 1000);
        QCOMPARE(spy.last().at(0).toString(), card->path);
        QCOMPARE(text_of(spy.last()).size(), 1000);
        QCOMPARE(card->char_counter->text(), QStringLiteral("(1000 / 1000)"));
    }

    // Typing key by key past a line's limit: the break goes in before the character that did not fit and
    // the cursor stays after that character, so the next keys follow it in order.
    void typing_past_line_limit_keeps_order_data()
    {
        QTest::addColumn<QString>("start");      // the note before typing
        QTest::addColumn<int>("cursor");         // where the typing starts
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QString alphabet;
        for (int i = 0; i < 300; ++i)
            alphabet += QChar(u'A' + i % 26);
        // Unlike a paste of 200 characters, this ends without a newline. Each key is normalised as
        // it arrives, so every line is split on its own, and the third line reaches exactly 100
        // without going over.
        QTest::newRow("300 characters on one line")
            << QString() << 0 << alphabet
            << alphabet.left(100) + '\n' + alphabet.mid(100, 100) + '\n' + alphabet.mid(200);
        QTest::newRow("101 characters") << QString() << 0 << alphabet.left(101)
                                        << alphabet.left(100) + '\n' + alphabet.mid(100, 1);
        const QString full(100, u'x');
        QTest::newRow("into the middle of a full line")
            << full << 50 << QStringLiteral("ABC")
            << full.left(50) + QStringLiteral("ABC") + full.mid(50, 47) + QStringLiteral("\nx\nx\nx");
        // The first key does not fit, so it opens a line between the two, and the cursor goes with
        // it. The other two keys then land on that new line, not back on the full one or in front
        // of "second".
        QTest::newRow("at the end of a full first line")
            << full + QStringLiteral("\nsecond") << 100 << QStringLiteral("ABC")
            << full + QStringLiteral("\nABC\nsecond");
    }
    void typing_past_line_limit_keeps_order()
    {
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // A raw pointer on purpose: the close() at the end deletes the card, as make_card() set it
        // to delete itself on closing.
        ThumbnailCard *card = make_card();
        card->setParent(nullptr);   // a window of its own, to take the keys
        card->show();
        QVERIFY(QTest::qWaitForWindowActive(card));
        card->set_note_text(start);
        card->toggle_mode();
        // Focus arrives through window events, so it is waited for; keys sent before that would
        // not test what a user types.
        QTRY_VERIFY(card->note_editor->hasFocus());
        // textCursor() returns a copy. Moving it changes nothing in the editor until it is handed
        // back with setTextCursor().
        QTextCursor text_cursor = card->note_editor->textCursor();
        text_cursor.setPosition(cursor);
        card->note_editor->setTextCursor(text_cursor);
        // The spy starts after the note was set, so what it records comes from the typing.
        QSignalSpy spy(card, &ThumbnailCard::note_changed);
        // keyClicks() sends a press and a release for each character, so the text is normalised
        // and the cursor put back between every two keys. That is where an order mistake would
        // show.
        QTest::keyClicks(card->note_editor, typed);
        QCOMPARE(card->note_editor->toPlainText(), expected);
        QCOMPARE(text_of(spy.last()), expected);
        card->close();
    }

    void counter_warns_from_980_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("warn");
        // The warning starts at 980 itself, so the rows sit on both sides of that edge.
        QTest::newRow("979") << 979 << false;
        QTest::newRow("980") << 980 << true;
        QTest::newRow("0") << 0 << false;
    }
    void counter_warns_from_980()
    {
        QFETCH(int, length);
        QFETCH(bool, warn);
        std::unique_ptr<ThumbnailCard> card(make_card());
        // A single long line would get breaks inserted and the count would no longer match. For
        // 979 the loop makes nine lines of 100 including the newline, and 79 characters follow;
        // for 980 it is 80.
        QString text;   // lines of 99 characters and a newline
        while (text.size() + 100 <= length)
            text += QString(99, 'w') + '\n';
        text += QString(length - text.size(), 'w');
        card->set_note_text(text);
        QCOMPARE(card->char_counter->text(), QStringLiteral("(%1 / 1000)").arg(length));
        QCOMPARE(card->char_counter->styleSheet(),
                 warn ? ui_styles::STYLE_CHAR_COUNTER_WARN : ui_styles::STYLE_CHAR_COUNTER_OK);
    }

    void blank_note_is_reported_empty()
    {
        std::unique_ptr<ThumbnailCard> card(make_card());
        QSignalSpy spy(card.get(), &ThumbnailCard::note_changed);
        // A note of nothing but spaces and newlines counts as no note: listeners get an empty
        // string and the button keeps its invitation.
        card->set_note_text("  \n\n   \n");
        QCOMPARE(text_of(spy.last()), QString());
        QCOMPARE(card->toggle_btn->text(), QStringLiteral("📝 + Add Note"));
    }

    void button_preview()
    {
        std::unique_ptr<ThumbnailCard> card(make_card());
        // The card is never shown, so no layout has given the button its width. Setting it by hand
        // gives the shortening below a known width to work with.
        card->toggle_btn->resize(204, 40);
        card->set_note_text("first line\nsecond line\nthird line");
        QCOMPARE(card->toggle_btn->text(), QStringLiteral("📝 first line\nsecond line"));
        // 99 characters stay below the line limit, so no break is put in and the preview has to
        // shorten the line by pixel width alone. The text, icon included, must leave 12 of the 204
        // pixels free and end in an ellipsis.
        card->set_note_text(QString(99, 'W'));
        const QString shown = card->toggle_btn->text();
        QVERIFY(shown.startsWith(QStringLiteral("📝 ")));
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(card->toggle_btn->fontMetrics().horizontalAdvance(shown) <= 204 - 12);
    }

    // A note given from outside reads back exactly as the real editor would store it, whether or not
    // the editor has been built yet.
    void note_set_before_editor_exists_matches_editor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "a note";
        QTest::newRow("windows line ends") << "one\r\ntwo\rthree";
        // QTextEdit gives these back changed: the no-break space as a plain space, and the line
        // and paragraph separators as newlines. A note stored without an editor has to go through
        // the same conversion.
        QTest::newRow("no-break space and separators") << QString("a\u00a0b\u2028c\u2029d");
        QTest::newRow("surrounding blanks") << "  padded  \n";
    }
    void note_set_before_editor_exists_matches_editor()
    {
        QFETCH(QString, text);
        std::unique_ptr<ThumbnailCard> lazy(make_card());
        std::unique_ptr<ThumbnailCard> built(make_card());
        // One card gets its editor now and the other does not, so the real editor serves as the
        // reference and no expected text has to be written out.
        built->_ensure_note_editor();
        QSignalSpy lazy_spy(lazy.get(), &ThumbnailCard::note_changed);
        QSignalSpy built_spy(built.get(), &ThumbnailCard::note_changed);
        lazy->set_note_text(text);
        built->set_note_text(text);
        QCOMPARE(text_of(lazy_spy.last()), text_of(built_spy.last()));
        QCOMPARE(lazy->toggle_btn->text(), built->toggle_btn->text());
        // The first card builds its editor only here, from the note it stored. Both the text and
        // the cursor position must match those of the card whose editor was there all along.
        lazy->toggle_mode();
        QCOMPARE(lazy->note_editor->toPlainText(), built->note_editor->toPlainText());
        QCOMPARE(lazy->note_editor->textCursor().position(), built->note_editor->textCursor().position());
    }

    // --- pointer --------------------------------------------------------------------------------------

    void click_reports_index_unless_editing()
    {
        ThumbnailCard *card = make_card(200, QString(), 7);
        card->setParent(nullptr);   // a window of its own, to receive the clicks
        card->show();
        QVERIFY(QTest::qWaitForWindowActive(card));
        QSignalSpy clicked(card, &ThumbnailCard::clicked);
        // The click goes to the card itself, at the point where its number label lies, and the
        // signal must carry the card's index.
        QTest::mouseClick(card, Qt::LeftButton, {}, card->idx_label->geometry().center());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 7);

        card->toggle_mode();
        QTRY_VERIFY(card->note_editor->hasFocus());
        QTest::mouseClick(card, Qt::LeftButton, {}, card->idx_label->geometry().center());
        QCOMPARE(clicked.count(), 1);
        // Emptied first, so that a value left from the clicks above cannot be mistaken for one set
        // by the press that follows.
        card->drag_start_pos.reset();
        // The press is sent to the card, so the editor's point is converted to the card's
        // coordinates. A press over the open editor must not arm a drag, which would get in the
        // way of selecting text with the mouse.
        QTest::mousePress(card, Qt::LeftButton, {}, card->note_editor->mapTo(card, QPoint(10, 10)));
        QVERIFY(!card->drag_start_pos);
        card->close();
    }

    void drag_takes_selection_in_grid_order()
    {
        std::unique_ptr<ThumbnailCard> a(make_card(200, dir.filePath("a.png"))), b(make_card(200, dir.filePath("b.png"))),
            c(make_card(200, dir.filePath("c.png")));
        // The order of this list is the grid order. Below, c is selected before a, yet the drag
        // lists a first.
        window->cards = {a.get(), b.get(), c.get()};
        c->set_selected(true);
        a->set_selected(true);
        // A card that is not selected drags only itself, even while others are selected; a
        // selected one takes the whole selection along.
        QCOMPARE(b->_drag_paths(), QStringList{b->path});
        QCOMPARE(c->_drag_paths(), (QStringList{a->path, c->path}));
        // The list holds plain pointers, and the three cards are deleted when this case ends. Left
        // in place, they would dangle in the window that later cases share.
        window->cards.clear();
    }

    void drag_picture_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("side");
        // One copy is 84 pixels wide and each further copy adds 4, up to four copies: 84 + 3 * 4 =
        // 96 for ten cards.
        QTest::newRow("one") << 1 << 84;
        QTest::newRow("two") << 2 << 88;
        QTest::newRow("ten, capped at four") << 10 << 96;
    }
    void drag_picture()
    {
        QFETCH(int, count);
        QFETCH(int, side);
        std::unique_ptr<ThumbnailCard> card(make_card());
        QPixmap red(200, 100);
        red.fill(Qt::red);
        // The picture is put on the label directly, so this case does not depend on a load. At 200
        // by 100 it scales to 84 by 42, which is why a single copy is 42 high while a stack gets a
        // square canvas.
        card->img_label->setPixmap(red);
        const QImage picture = card->_drag_pixmap(count).toImage();
        QCOMPARE(picture.height(), count == 1 ? 42 : side);
        QCOMPARE(picture.width(), side);
        QCOMPARE(picture.pixelColor(1, 1).alpha(), 255);   // the opaque copy lies on top
        if (count >= 2) {   // fainter copies peek out at the bottom right
            // This is the bottom right pixel of the lowest copy, outside the top one, which covers
            // x 0 to 83 and y 0 to 41. For two cards it is (87, 45), for ten (95, 53).
            const QColor peek = picture.pixelColor(side - 1, 42 + (side - 84) - 1);
            QVERIFY2(peek.alpha() > 0 && peek.alpha() < 255, qPrintable(QString::number(peek.alpha())));
        }
        // With no picture on the label the drag still gets an image, a square of 84 pixels.
        card->img_label->clear();
        QCOMPARE(card->_drag_pixmap(1).size(), QSize(84, 84));
    }

    // --- loading ------------------------------------------------------------------------------------

    void loads_and_shows_thumbnail()
    {
        std::unique_ptr<ThumbnailCard> card(make_card(200));
        QTRY_VERIFY_WITH_TIMEOUT(!card->_is_loading, 5000);
        QCOMPARE(card->_source_image.size(), QSize(400, 300));
        // The picture area is 4 pixels wider than the card size. 400 by 300 fitted to a width of
        // 204 gives a height of 204 * 3 / 4 = 153.
        QCOMPARE(card->img_label->pixmap().size(), QSize(204, 153));
        QVERIFY(!card->_worker);
    }

    // A file with no picture in it must not look like a card that is still loading.
    void unreadable_file_is_marked_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("not an image") << make_file(dir.filePath("bad/text.png"), "not a picture");
        QTest::newRow("empty file") << make_file(dir.filePath("bad/empty.jpg"), QByteArray());
        QTest::newRow("truncated") << make_truncated_image(dir.filePath("bad/cut.png"), 40);
        // Nothing is written for this row; the path simply leads nowhere. The other rows create
        // their file while the table is being built.
        QTest::newRow("missing") << dir.filePath("bad/missing.webp");
    }
    void unreadable_file_is_marked()
    {
        QFETCH(QString, path);
        std::unique_ptr<ThumbnailCard> card(make_card(150, path));
        QTRY_COMPARE_WITH_TIMEOUT(card->image_notice(), ThumbnailCard::CANNOT_READ_NOTICE, 10000);
        // Pins the wording itself; the line above only compares with the constant.
        QCOMPARE(card->image_notice(), QString::fromUtf8("⚠ cannot read"));
        QVERIFY(!card->notice_label->isHidden());
        // The mark covers the whole picture area, 150 + 4 wide and 150 high.
        QCOMPARE(card->notice_label->geometry(), QRect(0, 0, 154, 150));
        QVERIFY(card->toolTip().contains(QFileInfo(path).fileName()));
        QVERIFY(!card->_worker);

        // The file becomes a picture: the next load takes the mark away.
        make_image(path, 40, 30, Qt::blue);
        // A forced load, so it does not depend on what the card already holds. Its success must
        // clear all traces of the failure: the text, the label and the tooltip.
        card->load_thumbnail(true);
        QTRY_VERIFY_WITH_TIMEOUT(!card->_source_image.isNull(), 10000);
        QVERIFY(card->image_notice().isEmpty());
        QVERIFY(card->notice_label->isHidden());
        QVERIFY(card->toolTip().isEmpty());
    }

    void readable_file_has_no_mark()
    {
        std::unique_ptr<ThumbnailCard> card(make_card(200));
        QTRY_VERIFY_WITH_TIMEOUT(!card->_is_loading, 5000);
        QVERIFY(card->image_notice().isEmpty());
        // The label is built on the first failure, so a card whose picture loads never gets one.
        QVERIFY(!card->notice_label);
        QVERIFY(card->toolTip().isEmpty());
    }

    void only_newest_load_is_shown_data()
    {
        QTest::addColumn<bool>("newest_first");
        QTest::newRow("older result arrives last") << true;
        QTest::newRow("older result arrives first") << false;
    }
    void only_newest_load_is_shown()
    {
        QFETCH(bool, newest_first);
        std::unique_ptr<ThumbnailCard> card(make_card(100, dir.filePath("missing.png")));
        // A copy of the flag is kept because the next load replaces the card's own; without it the
        // cancelling of the first request could not be seen.
        const CancelFlag first = card->_worker;
        card->load_thumbnail(true);
        QVERIFY(first->load());   // the first request is cancelled
        QCOMPARE(card->_load_id, 2);
        QImage old_image(10, 10, QImage::Format_RGB32), new_image(20, 20, QImage::Format_RGB32);
        old_image.fill(Qt::red);
        new_image.fill(Qt::blue);
        if (newest_first) {
            // Results are handed in directly, with the load number as the last argument, so the
            // order of arrival is fixed and does not depend on threads. Number 2 is the current
            // load; number 1 must be ignored whether it comes before or after.
            card->_on_loaded(card->path, new_image, 2);
            card->_on_loaded(card->path, old_image, 1);
        } else {
            card->_on_loaded(card->path, old_image, 1);
            // The outdated result must also leave the loading state alone, since the newer load is
            // still on its way.
            QVERIFY(card->_is_loading);
            card->_on_loaded(card->path, new_image, 2);
        }
        QCOMPARE(card->_source_image, new_image);
        QVERIFY(!card->_is_loading);
    }

    void load_without_force_keeps_what_it_has()
    {
        std::unique_ptr<ThumbnailCard> card(make_card());
        // Without force the call does nothing while a load is running, nor later when a picture is
        // held. The load number staying at 1 shows that no second request was made.
        card->load_thumbnail();   // a load is running
        QCOMPARE(card->_load_id, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!card->_is_loading, 5000);
        card->load_thumbnail();   // an image is held
        QCOMPARE(card->_load_id, 1);
    }

    void zoom_rescales_without_new_load()
    {
        std::unique_ptr<ThumbnailCard> card(make_card(200));
        QTRY_VERIFY_WITH_TIMEOUT(!card->_is_loading, 5000);
        // The pixmap is scaled again from the source image kept in the card: 104 wide, hence 104 *
        // 3 / 4 = 78 high. A new read would have raised the load number.
        card->update_size(100);
        QCOMPARE(card->_load_id, 1);
        QVERIFY(!card->_is_loading);
        QCOMPARE(card->img_label->pixmap().size(), QSize(104, 78));
        QCOMPARE(card->width(), 116);
        card->mark_changed(true);
        QCOMPARE(card->reload_btn->pos(), QPoint(74, 4));
    }

    void zoom_without_image_starts_load()
    {
        std::unique_ptr<ThumbnailCard> card(make_card(200, dir.filePath("missing.png")));
        // This cancels the load begun by the constructor, so the card has neither a picture nor a
        // running load. Resizing then has nothing to scale and must ask for the file, as load
        // number 2.
        card->unload_thumbnail();
        card->update_size(150);
        QVERIFY(card->_is_loading);
        QCOMPARE(card->_load_id, 2);
    }

    void unload_forgets_image_and_cancels()
    {
        std::unique_ptr<ThumbnailCard> card(make_card());
        QTRY_VERIFY_WITH_TIMEOUT(!card->_is_loading, 5000);
        card->load_thumbnail(true);
        // Held here because unloading drops the card's own reference, and the flag has to be read
        // afterwards.
        const CancelFlag running = card->_worker;
        card->unload_thumbnail();
        QVERIFY(running->load());
        QVERIFY(!card->_worker);
        QVERIFY(!card->_is_loading);
        QVERIFY(card->_source_image.isNull());
        QVERIFY(card->img_label->pixmap().isNull());
        QTest::qWait(600);   // the cancelled load must not bring the picture back
        QVERIFY(card->img_label->pixmap().isNull());
    }

    // Removing cards while their thumbnails are being decoded: late results are dropped.
    void destroyed_card_drops_its_result()
    {
        // Each card is deleted with a load just requested, so workers may finish after their card
        // is gone. Nothing is compared at the end; the case passes if no late result touches a
        // deleted card.
        for (int i = 0; i < 8; ++i) {
            ThumbnailCard *card = make_card();
            card->load_thumbnail(true);
            delete card;
        }
        // The order matters: first all workers finish, so their results are queued, and only then
        // does the event loop run to deliver them.
        QVERIFY(window->thread_pool->waitForDone(10000));
        QTest::qWait(50);   // lets any queued result reach the event loop
    }

    // --- styles -------------------------------------------------------------------------------------

    void styles_follow_flags()
    {
        std::unique_ptr<ThumbnailCard> card(make_card());
        card->mark_changed(true);
        QCOMPARE(card->styleSheet(), ui_styles::STYLE_CARD_CHANGED);
        QVERIFY(!card->reload_btn->isHidden());
        card->set_selected(true);   // the changed look goes, the reload button stays
        QCOMPARE(card->styleSheet(), ui_styles::STYLE_CARD_SELECTED);
        QVERIFY(!card->reload_btn->isHidden());
        // The flag is set by hand in place of a real drag. While it is set, its style comes before
        // the selected one.
        card->_drag_over = true;
        card->_apply_style();
        QCOMPARE(card->styleSheet(), ui_styles::STYLE_CARD_DRAGOVER);
        card->_drag_over = false;
        // Deselecting leads to the default look, not back to the changed one, although the reload
        // button is still shown. Between selected and changed, the latest call decides the style;
        // light_card_takes_its_state_when_built() shows the opposite order.
        card->set_selected(false);
        QCOMPARE(card->styleSheet(), ui_styles::STYLE_CARD_DEFAULT);
        card->_do_reload();
        QVERIFY(card->reload_btn->isHidden());
    }

    void style_sheet_set_only_when_it_changes()
    {
        std::unique_ptr<ThumbnailCard> card(make_card());
        StyleChangeCounter counter;
        card->installEventFilter(&counter);
        // None of these three calls alters the look, so none may reach setStyleSheet(). Restyling
        // is costly, and a pass over the grid can make such calls for many cards.
        card->set_selected(false);
        card->_apply_style();
        card->set_label_visibility(true, true, true);
        QCOMPARE(counter.count, 0);
        card->set_selected(true);
        QVERIFY(counter.count > 0);
    }

    void colour_bar()
    {
        std::unique_ptr<ThumbnailCard> card(make_card());
        card->set_color(QStringLiteral("#E74C3C"));
        QCOMPARE(card->color_bar->styleSheet(), QStringLiteral("background-color: #E74C3C; border: none;"));
        card->set_color(std::nullopt);
        QCOMPARE(card->color_bar->styleSheet(), ui_styles::STYLE_COLOR_BAR_EMPTY);
        // Temporary colours are stored in the window by path, and updating the labels makes the
        // card look its colour up again.
        window->temp_colors.insert(card->path, QStringLiteral("#123456"));
        card->set_label_visibility(true, true, true);
        QVERIFY(card->color_bar->styleSheet().contains("#123456"));
        // The card uses the picture path that later cases use too, so a colour left here would
        // show on their cards.
        window->temp_colors.clear();
    }

    // --- main window: rebuild, reorder, visible-card pass, zoom -------------------------------------

    void window_pool_is_bounded()
    {
        // A pool of its own keeps thumbnail reads from filling the global pool, and lets
        // waitForDone() and clear() act on these reads alone.
        QVERIFY(window->thread_pool != QThreadPool::globalInstance());
        QCOMPARE(window->thread_pool->maxThreadCount(), 6);
    }

    void rebuild_and_reorder()
    {
        Tolvane w;
        QList<ThumbnailCard *> made;
        for (int i = 0; i < 6; ++i) {
            // Every card gets index 0 on purpose; the rebuild has to number them by their place in
            // the list.
            auto *card = new ThumbnailCard(dir.filePath(QStringLiteral("r%1.png").arg(i)), 0, w.icon_size, w.thread_pool, w);
            card->setParent(w.container);
            made.append(card);
        }
        w.cards = made;
        w._rebuild_flow_completely();
        QCOMPARE(w.flow_layout->count(), 6);
        QCOMPARE(w.cards[5]->idx_label->text(), QStringLiteral("6"));
        // The rebuild does not load pictures itself. It starts this timer, and the pass over the
        // visible cards follows 80 ms later.
        QVERIFY(w._lazy_timer->isActive());
        QCOMPARE(w._lazy_timer->interval(), 80);
        QCOMPARE(w.windowTitle(), QStringLiteral("Tolvane — 6 images"));

        // Taken out of the sequence: detached by the next rebuild, not destroyed.
        ThumbnailCard *removed = w.cards.takeAt(2);
        w._rebuild_flow_completely();
        QCOMPARE(w.flow_layout->count(), 5);
        QCOMPARE(removed->parentWidget(), nullptr);
        QVERIFY(removed->isHidden());
        QCOMPARE(w.cards[2]->index, 2);
        // After the rebuild the card has no parent that would delete it, so whoever took it out of
        // the list has to.
        delete removed;

        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A copy of the layout items, to show below that reordering moves the existing items and
        // makes no new ones.
        const QList<QLayoutItem *> items_before = w.flow_layout->items;
        std::reverse(w.cards.begin(), w.cards.end());
        w._reorder_flow_widgets();
        QCOMPARE(w.flow_layout->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(w.flow_layout->items[i]->widget(), w.cards[i]);
            QVERIFY(items_before.contains(w.flow_layout->items[i]));
            QCOMPARE(w.cards[i]->parentWidget(), w.container);
            QCOMPARE(w.cards[i]->index, i);
            QCOMPARE(w.cards[i]->idx_label->text(), QString::number(i + 1));
        }
        // The layout is applied through events, so the position is waited for. The next line
        // accepts a second card to the right or below, as the window's width decides how many fit
        // in a row.
        QTRY_VERIFY(w.cards[0]->pos() == QPoint(10, 10));
        QVERIFY(w.cards[1]->x() > w.cards[0]->x() || w.cards[1]->y() > w.cards[0]->y());
    }

    // The band reaches exactly 200 pixels beyond the viewport: a card whose last row is 200 pixels above
    // the first visible row keeps loading, one pixel further and it drops its picture.
    void visible_pass_band_edge()
    {
        Tolvane w;
        w.resize(900, 600);
        for (int i = 0; i < 60; ++i) {
            auto *card = new ThumbnailCard(dir.filePath(QStringLiteral("far%1.png").arg(i)), i, w.icon_size, w.thread_pool, w);
            card->setParent(w.container);
            w.cards.append(card);
        }
        w._rebuild_flow_completely();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The content must be long enough for the first card to leave the band completely, so this
        // waits until the layout has set the scroll range.
        QTRY_VERIFY(w.scroll->verticalScrollBar()->maximum() > 1500);
        ThumbnailCard *first = w.cards[0];
        ThumbnailCard *last = w.cards.last();

        QScrollBar *bar = w.scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
        // The pass is called directly, without waiting for the timer, so the states checked next
        // belong to this scroll position.
        w._update_visible_cards();
        QVERIFY(!first->_is_loading);
        QVERIFY(last->_is_loading);

        // The bar's value is the first visible row, and bottom() is the card's last row. If that
        // last row were 300, the card would still load at 500 and drop its picture at 501.
        bar->setValue(first->geometry().bottom() + 200);
        w._update_visible_cards();
        QVERIFY(first->_is_loading);

        bar->setValue(first->geometry().bottom() + 201);
        w._update_visible_cards();
        QVERIFY(!first->_is_loading);
        QVERIFY(!first->_worker);
        QVERIFY(!last->_is_loading);   // far below the viewport
        // Reads that have not started are thrown away, so closing the window does not have to wait
        // for them; those already running still finish.
        w.thread_pool->clear();
    }

    // A pass that runs while an add is still making cards (its progress display processes events) leaves
    // the new cards alone: the layout has not placed them yet, they only sit at the canvas's corner. It
    // neither loads them nor stops the loads of the first screen, which the add has started.
    void pass_during_an_add_leaves_unplaced_cards()
    {
        Tolvane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ThumbnailCard *placed = w._add_image_internal(image, std::nullopt, true);
        ThumbnailCard *unplaced = w._add_image_internal(dir.filePath(QStringLiteral("new.png")), std::nullopt, false);
        ThumbnailCard *first_screen = w._add_image_internal(dir.filePath(QStringLiteral("near.png")), std::nullopt, false);
        // Stands for what an add does for the cards of the first screen: build them and start
        // their loads before the layout has placed them.
        first_screen->_ensure_built();
        first_screen->load_thumbnail();
        QVERIFY(unplaced->isHidden() && first_screen->isHidden());
        QVERIFY(first_screen->_is_loading);
        // Kept so the check below can tell a load that was left running from one that was
        // cancelled and started again.
        const CancelFlag running = first_screen->_worker;
        w._update_visible_cards();
        QVERIFY(!unplaced->_is_loading);
        QVERIFY(first_screen->_is_loading);
        QVERIFY(!running->load());
        // The placed card's picture may already have arrived while events were processed, so
        // either state is right.
        QVERIFY(placed->_is_loading || !placed->_source_image.isNull());
        w.thread_pool->clear();
    }

    void pass_sets_labels_and_notes_of_near_cards()
    {
        Tolvane w;
        auto *card = new ThumbnailCard(image, 0, w.icon_size, w.thread_pool, w);
        card->setParent(w.container);
        w.cards.append(card);
        w._rebuild_flow_completely();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Notes are kept in the window by path. The card gets its text from there during a pass,
        // and only while notes are shown.
        w.custom_notes.insert(image, QStringLiteral("remember this"));
        w.settings_manager->set(QStringLiteral("show_filename"), false);
        w.settings_manager->set(QStringLiteral("show_notes"), false);
        w._update_visible_cards();
        QVERIFY(card->name_label->isHidden());
        QCOMPARE(card->_note_plain_text(), QString());   // notes hidden: not filled in

        // Neither setting the option nor adding the note touches the card; the next pass reads
        // both and fills the note in.
        w.settings_manager->set(QStringLiteral("show_notes"), true);
        w._update_visible_cards();
        QCOMPARE(card->_note_plain_text(), QStringLiteral("remember this"));
        QCOMPARE(card->toggle_btn->text(), QStringLiteral("📝 remember this"));
    }

    void zoom_steps_and_far_cards()
    {
        Tolvane w;
        w.resize(900, 600);
        for (int i = 0; i < 40; ++i) {
            auto *card = new ThumbnailCard(dir.filePath(QStringLiteral("z%1.png").arg(i)), i, w.icon_size, w.thread_pool, w);
            card->setParent(w.container);
            w.cards.append(card);
        }
        w._rebuild_flow_completely();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._update_visible_cards();
        QVERIFY(!w.cards.last()->_is_loading);

        // The box holds percentages as item data: 200 % gives 400 pixels, and the card is 16
        // pixels wider than that.
        w.zoom_box->setCurrentIndex(w.zoom_box->findData(200));
        QCOMPARE(w.icon_size, 400);
        QCOMPARE(w.cards.last()->width(), 416);
        QVERIFY(w.cards.last()->_is_loading);   // resized without a picture: a load starts…
        QTRY_VERIFY(!w.cards.last()->_is_loading);   // …and the pass right after cancels it
        QVERIFY(w.cards.first()->_is_loading);
        QCOMPARE(w.settings_manager->get(QStringLiteral("zoom_pct")).toInt(), 200);

        w._zoom_in();   // already the last step
        QCOMPARE(w.zoom_box->currentData().toInt(), 200);
        // One step down from 200 % is 175 %, so 350 pixels. The first entry of the box is 25 %, or
        // 50 pixels, and stepping beyond either end leaves the zoom as it is.
        w._zoom_out();
        QCOMPARE(w.icon_size, 350);
        w.zoom_box->setCurrentIndex(0);
        QCOMPARE(w.icon_size, 50);
        w._zoom_out();   // already the first step
        QCOMPARE(w.zoom_box->currentIndex(), 0);
        w.thread_pool->clear();
    }

    // A light card holds its state in fields and shows all of it once built: at the same height as a card
    // built at once, whatever was changed while it was light.
    void light_card_takes_its_state_when_built()
    {
        Tolvane w;
        std::unique_ptr<ThumbnailCard> built(new ThumbnailCard(image, 0, 200, nullptr, w));
        // The last argument asks for a light card. It has no child widgets but already the full
        // size, so the layout can place it exactly like a built one.
        std::unique_ptr<ThumbnailCard> light(new ThumbnailCard(image, 0, 200, nullptr, w, nullptr, true));
        QVERIFY(!light->is_built());
        QVERIFY(light->findChildren<QWidget *>().isEmpty());
        QCOMPARE(light->size(), built->size());

        light->set_selected(true);
        light->set_color(QStringLiteral("#E74C3C"));
        light->update_index(41);
        light->set_note_text(QStringLiteral("first line\nsecond"));
        light->mark_changed(true);
        QVERIFY(!light->is_built());
        QCOMPARE(light->_note_plain_text(), QStringLiteral("first line\nsecond"));

        QCOMPARE(light->idx_label->text(), QStringLiteral("42"));   // reaching a part builds the card
        QVERIFY(light->is_built());
        // The card is selected as well, but it was marked changed last, so that look shows. Taking
        // the mark away below brings the selected look back, which proves the selection was kept.
        QCOMPARE(light->styleSheet(), ui_styles::STYLE_CARD_CHANGED);
        QCOMPARE(light->color_bar->styleSheet(), QStringLiteral("background-color: #E74C3C; border: none;"));
        QVERIFY(light->toggle_btn->text().startsWith(QStringLiteral("📝 first line")));
        QVERIFY(!light->reload_btn->isHidden());
        light->mark_changed(false);
        QCOMPARE(light->styleSheet(), ui_styles::STYLE_CARD_SELECTED);

        // Made light again far from the viewport, then built again: the same state.
        QVERIFY(light->_make_light());
        QVERIFY(!light->is_built());
        // Changed while the card is light, so it must show up in the style once reading a part
        // builds the card again.
        light->set_selected(false);
        // The note survived being made light: "first line" has 10 characters, the newline 1 and
        // "second" 6, which makes 17.
        QCOMPARE(light->char_counter->text(), QStringLiteral("(17 / 1000)"));
        QCOMPARE(light->styleSheet(), ui_styles::STYLE_CARD_DEFAULT);
        QCOMPARE(light->height(), light->main_layout->sizeHint().height() + 15);
    }

    // A card that comes back into view shows the picture shown before at once, then checks the file off
    // the GUI thread: a file rewritten meanwhile (not watched) is read again.
    void kept_picture_returns_and_is_checked()
    {
        // A file of its own, because it is rewritten below and the shared picture has to stay
        // green for other cases.
        const QString file = make_image(dir.filePath("kept.png"), 400, 300, Qt::green);
        std::unique_ptr<ThumbnailCard> first(make_card(200, file));
        QTRY_VERIFY_WITH_TIMEOUT(!first->_is_loading && !first->_source_image.isNull(), 5000);
        QVERIFY(window->thumbnail_cache.bytes() > 0);

        // Same path and same size as the first card, so the kept picture can be used.
        std::unique_ptr<ThumbnailCard> again(make_card(200, file));
        QVERIFY(!again->_is_loading);                // no read: the kept picture is shown at once
        QCOMPARE(again->img_label->pixmap().size(), QSize(204, 153));
        QCOMPARE(again->_source_image.pixelColor(10, 10), QColor(Qt::green));

        make_image(file, 400, 300, Qt::blue);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The time is moved a minute ahead so that it surely differs from the kept one, even if
        // both writes fall within one tick of the file system's clock. Opening for reading and
        // writing leaves the new content in place.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        f.close();
        std::unique_ptr<ThumbnailCard> third(make_card(200, file));
        QCOMPARE(third->_source_image.pixelColor(10, 10), QColor(Qt::green));   // kept, until checked
        // The old picture is replaced only after the check in the background has noticed the new
        // file time and the file has been read again, so the colour is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(third->_source_image.pixelColor(10, 10), QColor(Qt::blue), 5000);
    }
};

// Creates the application object that the widgets need and runs the private slots, feeding each
// one from the slot of the same name ending in _data. The class is declared in this .cpp file, so
// its moc output has to be included right after.
QTEST_MAIN(TestThumbnailCard)
#include "tst_thumbnail_card.moc"
