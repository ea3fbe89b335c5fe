// The sequence's card shape (geometry per shape, undo, sequence file and session), the sequence menu on
// its own toolbar button, durations shown on the cards and beside the count, and imports placed after
// the selection.
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QGlyphRun>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QUndoStack>
#include <QLineEdit>
#include <QtTest>
#include <memory>

#include "card_shape.h"
#include "count_label.h"
#include "status_line.h"
#include "drop_geometry.h"
#include "grid_choices.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"

// Follows one value, the aspect derived from a card shape, from the size functions and the flow
// layout up to complete windows, where it passes through undo, sequence files and sessions.
// Further cases cover the sequence and export menus, the window's least width, duration badges and
// where imports land. Each case makes its own windows, and a second window in the same case stands
// for a restart that reads what the first one stored. The configuration folder is shared by the
// whole run, so cleanup() deletes the stored choices and the session after every case.
Q_DECLARE_METATYPE(CardShape)

class CardShapeTest : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole run. The cases keep their images apart with folder prefixes such as "u/"
    // or "f/".
    QTemporaryDir _dir;

    // Returns a shown window of fixed size that the caller owns. It does not wait for exposure, so
    // cases that depend on later layout or loading wait for that themselves.
    static std::unique_ptr<Tolvane> window()
    {
        auto w = std::make_unique<Tolvane>();
        w->resize(1200, 800);
        w->show();
        return w;
    }

    // The default of 320 x 180 is 16:9, so such an image fills a 16:9 card almost exactly.
    QString image(const QString &name, int width = 320, int height = 180)
    {
        return testutils::make_image(_dir.filePath(name), width, height);
    }

    static QStringList names(const QStringList &paths)
    {
        QStringList out;
        for (const QString &p : paths)
            out << QFileInfo(p).fileName();
        return out;
    }

    static QStringList menu_texts(QMenu *menu)
    {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return texts;
    }

    // How many characters of a menu entry's text no installed font can draw in `font` (each would show
    // as a box).
    static int missing_glyphs(const QString &text, const QFont &font)
    {
        QTextLayout layout(text.section(u'\t', 0, 0), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int missing = 0;
        for (const QGlyphRun &run : layout.glyphRuns())
            missing += int(run.glyphIndexes().count(0));
        return missing;
    }

    // Cases that write or read the stored choices use the same path that cleanup() deletes.
    static QString grid_choices_path()
    {
        return grid_choices_file(QDir(testutils::isolated_config().path()).filePath(QStringLiteral("Tolvane")));
    }

private slots:
    void initTestCase()
    {
        testutils::isolated_config();
        QVERIFY(_dir.isValid());
    }

    // Choices and session lie on disk and outlive a window. Left in place, badges switched off in
    // one case would still be off in the next. Removing a file that was not written just returns
    // false.
    void cleanup()
    {
        QFile::remove(grid_choices_path());
        QFile::remove(QDir(testutils::isolated_config().path()).filePath(QStringLiteral("Tolvane/tolvane_session.json")));
    }

    // --- geometry per shape ------------------------------------------------------------------------------

    void image_box_per_shape_data()
    {
        // CardShape can be a column type because of Q_DECLARE_METATYPE above. In all rows the card
        // is 12 wider than the picture box, and the bare height is the box height plus 10.
        QTest::addColumn<CardShape>("shape");
        QTest::addColumn<double>("frame_aspect");
        QTest::addColumn<int>("size");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bare_height");
        // Square keeps the worked sizes: the picture area S + 4 by S, the card S + 16 wide, S + 10 bare.
        QTest::newRow("square 100 %") << CardShape::Square << 0.0 << 200 << QSize(204, 200) << 216 << 210;
        QTest::newRow("square 25 %") << CardShape::Square << 0.0 << 50 << QSize(54, 50) << 66 << 60;
        QTest::newRow("square ignores the frame") << CardShape::Square << 1.78 << 200 << QSize(204, 200) << 216 << 210;
        // Shapes wider than square keep the width S + 4 and derive the height: 204 / (16 / 9) is
        // 114.75, rounded to 115. At 200 % it is 404 / (16 / 9) = 227.25, rounded to 227.
        QTest::newRow("16:9 at 100 %") << CardShape::Wide16x9 << 0.0 << 200 << QSize(204, 115) << 216 << 125;
        QTest::newRow("16:9 at 200 %") << CardShape::Wide16x9 << 0.0 << 400 << QSize(404, 227) << 416 << 237;
        QTest::newRow("2.39:1 at 100 %") << CardShape::Scope << 0.0 << 200 << QSize(204, 85) << 216 << 95;
        QTest::newRow("4:3 at 50 %") << CardShape::Classic4x3 << 0.0 << 100 << QSize(104, 78) << 116 << 88;
        QTest::newRow("frame of 16:9") << CardShape::Frame << 16.0 / 9.0 << 200 << QSize(204, 115) << 216 << 125;
        // An aspect of 0 means that the first image's aspect is not known, and the frame shape
        // then uses the square box.
        QTest::newRow("frame not known yet") << CardShape::Frame << 0.0 << 200 << QSize(204, 200) << 216 << 210;
        // A portrait frame turns the rule round: the height stays at S and the width follows, 200
        // x 9 / 16 = 112.5, rounded to 113.
        QTest::newRow("portrait frame keeps S high") << CardShape::Frame << 9.0 / 16.0 << 200 << QSize(113, 200) << 125
                                                     << 210;
        // Extreme aspects are limited before the box is computed. 10.0 counts as 4, since 204 / 4
        // = 51, and 0.1 in the next row counts as 0.5, since 200 x 0.5 = 100.
        QTest::newRow("very wide frame at the limit") << CardShape::Frame << 10.0 << 200 << QSize(204, 51) << 216 << 61;
        QTest::newRow("very tall frame at the limit") << CardShape::Frame << 0.1 << 200 << QSize(100, 200) << 112 << 210;
    }
    void image_box_per_shape()
    {
        QFETCH(CardShape, shape);
        QFETCH(double, frame_aspect);
        QFETCH(int, size);
        QFETCH(QSize, box);
        QFETCH(int, width);
        QFETCH(int, bare_height);
        const double aspect = card_shape_aspect(shape, frame_aspect);
        QCOMPARE(card_image_box(size, aspect), box);
        QCOMPARE(card_width(size, aspect), width);
        QCOMPARE(card_bare_height(size, aspect), bare_height);
        // The key written to files must lead back to the same shape; for an unknown key the result
        // would be empty.
        QCOMPARE(card_shape_from_key(card_shape_key(shape)), std::optional<CardShape>(shape));
    }

    // Cards of each shape in the flow layout (canvas 1000 wide, gap 10, labels 90 pixels below the picture):
    // where the rows wrap, where the second row starts, how high the grid is, and where drops land.
    void flow_and_drops_per_shape_data()
    {
        // A 216 wide card fits four times, as 10 + 4 x 216 + 3 x 10 = 904, and a fifth would need
        // 1130. The 125 wide portrait card fits seven times, ending at 945. The second row starts
        // at 10 + card height + 10, so 290 high cards give 310.
        QTest::addColumn<CardShape>("shape");
        QTest::addColumn<double>("frame_aspect");
        QTest::addColumn<int>("per_row");
        QTest::addColumn<int>("row_two_y");
        QTest::addColumn<int>("height_of_ten");
        // Square: the worked example of the flow layout, 216 x 290 cards, four to a row.
        QTest::newRow("square") << CardShape::Square << 0.0 << 4 << 310 << 10 + 3 * 290 + 2 * 10;
        QTest::newRow("16:9") << CardShape::Wide16x9 << 0.0 << 4 << 225 << 10 + 3 * 205 + 2 * 10;
        QTest::newRow("2.39:1") << CardShape::Scope << 0.0 << 4 << 195 << 10 + 3 * 175 + 2 * 10;
        QTest::newRow("4:3") << CardShape::Classic4x3 << 0.0 << 4 << 263 << 10 + 3 * 243 + 2 * 10;
        QTest::newRow("portrait frame") << CardShape::Frame << 9.0 / 16.0 << 7 << 310 << 10 + 2 * 290 + 10;
    }
    void flow_and_drops_per_shape()
    {
        QFETCH(CardShape, shape);
        QFETCH(double, frame_aspect);
        QFETCH(int, per_row);
        QFETCH(int, row_two_y);
        QFETCH(int, height_of_ten);
        const double aspect = card_shape_aspect(shape, frame_aspect);
        const QSize card(card_width(100 * 2, aspect), card_image_box(200, aspect).height() + 90);

        QWidget canvas;
        auto *layout = new FlowLayout(&canvas, 10, 10);
        QList<QWidget *> widgets;
        for (int i = 0; i < 10; ++i) {
            auto *w = new QWidget(&canvas);
            w->setFixedSize(card);
            layout->addWidget(w);
            widgets << w;
        }
        // heightForWidth() only computes. The cards get their places from setGeometry() on the
        // next line, and the rectangles may be read only after that.
        QCOMPARE(layout->heightForWidth(1000), height_of_ten);
        layout->setGeometry(QRect(0, 0, 1000, height_of_ten));
        QList<QRect> rects;
        for (QWidget *w : widgets)
            rects << w->geometry();
        for (int i = 0; i < per_row; ++i)
            QCOMPARE(rects[i].topLeft(), QPoint(10 + i * (card.width() + 10), 10));
        QCOMPARE(rects[per_row].topLeft(), QPoint(10, row_two_y));

        // Drops: the right half of the second card goes after it, the left half of the first card of the
        // second row before it, the gap beside a row's last card after that card, empty canvas nowhere.
        const auto drop = [&](const QPoint &pos) {
            // Turns a point into a position in the list. No slot gives -1; otherwise the card's
            // index and the side hit become an insertion index, where the right half of card 1
            // means 2.
            const DropSlot slot = find_drop_slot(rects, pos, 10);
            return slot.index < 0 ? -1 : insertion_index(slot.index, slot.side, int(rects.size()));
        };
        QCOMPARE(drop(rects[1].center() + QPoint(card.width() / 4, 0)), 2);
        QCOMPARE(drop(rects[per_row].center() - QPoint(card.width() / 4, 0)), per_row);
        // Five pixels into the gap right of the row's last card still belong to that card. The
        // resulting index equals that of the next row's first card, because both name the same
        // place in the sequence.
        QCOMPARE(drop(QPoint(rects[per_row - 1].right() + 5, rects[per_row - 1].center().y())), per_row);
        // The same point moved five pixels below the row lies where the two gaps cross, beside no
        // card, and gives no slot.
        QCOMPARE(drop(QPoint(rects[per_row - 1].right() + 5, rects[per_row - 1].bottom() + 5)), -1);
        // The drop bar stands in the gap between two cards of a row.
        const int bar = drop_bar_x(rects[0], 10, SIDE_RIGHT);
        // The bar is 4 pixels wide and the gap 10, so it must begin after the left card and end
        // before the right one.
        QVERIFY(bar > rects[0].right() && bar + 4 <= rects[1].left());
    }

    // The first screen's cards counted from the shape's smallest card.
    void first_screen_counts_the_shape()
    {
        // Integer arithmetic: 220 is the square card's bare height of 210 plus the gap. Adding 219
        // before dividing rounds up, so 1200 / 220 becomes 6, one more row makes 7, and four to a
        // row give 28 cards. At 16:9 a row takes 125 + 10 = 135, which gives 10 rows and 40 cards.
        QCOMPARE(first_screen_capacity_for(1000, 800, 200, 0.0, 10), 4 * ((800 + 400 + 219) / 220 + 1));
        QCOMPARE(first_screen_capacity_for(1000, 800, 200, 16.0 / 9.0, 10), 4 * ((800 + 400 + 134) / 135 + 1));
        QVERIFY(first_screen_capacity_for(1000, 800, 200, 2.39, 10) > first_screen_capacity_for(1000, 800, 200, 0.0, 10));
    }

    // --- the card in the window -----------------------------------------------------------------------------

    void shape_change_is_one_undo_step_and_keeps_the_square_sizes()
    {
        // The pointer to the first card is kept across shape change, undo, redo and zoom, so the
        // case also relies on cards being resized in place and not replaced.
        auto w = window();
        const QStringList paths = {image("u/a.png"), image("u/b.png"), image("u/c.png")};
        w->_add_images_bulk(paths);
        ThumbnailCard *card = w->cards.first();
        // The inner widgets are made on demand, and the stack read below exists once the card is
        // built.
        card->_ensure_built();
        const QSize square = card->size();
        QCOMPARE(square.width(), 216);
        QCOMPARE(card->stack->height(), 200);
        const int steps = w->undo_stack->count();

        w->_set_card_shape(CardShape::Wide16x9);
        QCOMPARE(w->undo_stack->count(), steps + 1);
        QCOMPARE(w->undo_stack->undoText(), QStringLiteral("Card shape: 16:9"));
        QCOMPARE(w->card_shape, CardShape::Wide16x9);
        for (ThumbnailCard *c : w->cards) {
            QCOMPARE(c->width(), 216);
            // Only the picture area changes its height, from 200 to 115. Whatever the labels below
            // it take stays the same.
            QCOMPARE(c->height(), square.height() - 200 + 115);
        }
        QCOMPARE(card->stack->height(), 115);
        // The picture fills the card's width, with at most a pixel of bar above and below.
        QTRY_COMPARE(card->img_label->pixmap().width(), 204);
        // 204 x 180 / 320 is 114.75, which may come out as 114 or 115 depending on rounding, so
        // the check is a lower bound.
        QVERIFY(card->img_label->pixmap().height() >= 114);
        w->_set_card_shape(CardShape::Wide16x9);   // no change, no step
        QCOMPARE(w->undo_stack->count(), steps + 1);

        w->undo_stack->undo();
        QCOMPARE(w->card_shape, CardShape::Square);
        QCOMPARE(card->size(), square);
        QCOMPARE(card->stack->height(), 200);
        w->undo_stack->redo();
        QCOMPARE(card->stack->height(), 115);

        // Zoom keeps the shape.
        w->zoom_box->setCurrentIndex(w->zoom_box->findData(50));
        QCOMPARE(card->width(), 116);
        QCOMPARE(card->stack->height(), 59);
    }

    void frame_shape_follows_the_first_image()
    {
        auto w = window();
        // 478 / 200 is 2.39 and 400 / 300 is 4:3, two aspects far enough apart to tell which image
        // the cards follow.
        const QStringList paths = {image("f/wide.png", 478, 200), image("f/classic.png", 400, 300)};
        w->_add_images_bulk(paths);
        w->_set_card_shape(CardShape::Frame);
        // Polled, because the aspect need not be known yet when _set_card_shape() returns. The
        // last card is checked next, although its own image is 4:3: one aspect holds for the whole
        // grid.
        QTRY_VERIFY(qAbs(w->card_aspect - 2.39) < 0.01);
        QCOMPARE(w->cards.last()->_image_box(), QSize(204, 85));
        // Another image first: the cards take its aspect.
        w->_apply_order_by_paths({paths[1], paths[0]});
        QTRY_VERIFY(qAbs(w->card_aspect - 4.0 / 3.0) < 0.01);
        QCOMPARE(w->cards.last()->_image_box(), QSize(204, 153));
        // A card shape other than the frame does not look at the images.
        w->_set_card_shape(CardShape::Scope);
        QCOMPARE(w->cards.first()->_image_box(), QSize(204, 85));
    }

    // --- the sequence file and the session --------------------------------------------------------------

    void sequence_file_keeps_the_shape_data()
    {
        // The field is a raw piece of JSON put into the document, starting with its own comma;
        // empty means that the key is absent. The parsed column is the text kept in the sequence,
        // and the shown column is the shape used for it.
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("parsed");
        QTest::addColumn<CardShape>("shown");
        QTest::newRow("older file") << QByteArray() << QString() << CardShape::Square;
        QTest::newRow("frame") << QByteArray(", \"card_shape\": \"frame\"") << "frame" << CardShape::Frame;
        QTest::newRow("16:9") << QByteArray(", \"card_shape\": \"16:9\"") << "16:9" << CardShape::Wide16x9;
        // An unknown name is kept as text although the cards show square, so saving the file again
        // does not lose it. A number or an overlong text, as in the next rows, is dropped on
        // reading.
        QTest::newRow("unknown shape") << QByteArray(", \"card_shape\": \"hexagon\"") << "hexagon" << CardShape::Square;
        QTest::newRow("not a text") << QByteArray(", \"card_shape\": 3") << QString() << CardShape::Square;
        QTest::newRow("a long text") << ", \"card_shape\": \"" + QByteArray(5000, 'x') + "\"" << QString()
                                     << CardShape::Square;
    }
    void sequence_file_keeps_the_shape()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, parsed);
        QFETCH(CardShape, shown);
        const QByteArray bytes = "{\"format\": \"tolvane-sequence\", \"version\": 1, \"grid\": [{\"path\": \"/x/a.png\"}]" + field + "}";
        Sequence sequence;
        QString error;
        QVERIFY2(parse_sequence(bytes, &sequence, &error), qPrintable(error));
        QCOMPARE(sequence.card_shape, parsed);
        // Holds for rejected values too: the key counts as a known one even when its value is not
        // used.
        QVERIFY(!sequence.extra.contains(QStringLiteral("card_shape")));
        QCOMPARE(card_shape_from_key(sequence.card_shape).value_or(CardShape::Square), shown);
        // Written back only when it is not square.
        Sequence again;
        QVERIFY(parse_sequence(sequence_file_bytes(sequence, QStringLiteral("/x")), &again, &error));
        QCOMPARE(again.card_shape, parsed);
        // Square is expressed by leaving the field out, so a square sequence reads like the row
        // without a field.
        sequence.card_shape = QStringLiteral("square");
        QVERIFY(!sequence_file_bytes(sequence, QStringLiteral("/x")).contains("card_shape"));
    }

    // The saved file gets 2.39:1 and the session 4:3, so each later check shows which of the two a
    // shape came from. The window that wrote both is destroyed before the next one starts.
    void file_and_session_keep_the_shape()
    {
        const QString file = _dir.filePath("s/board.tolvane");
        const QStringList paths = {image("s/a.png"), image("s/b.png")};
        {
            auto a = window();
            a->_add_images_bulk(paths);
            a->_set_card_shape(CardShape::Scope);

            QVERIFY(a->_sequence_modified());
            QVERIFY(a->_save_sequence_to(file));
            QVERIFY(testutils::read_bytes(file).contains("\"card_shape\": \"2.39:1\""));
            a->_set_card_shape(CardShape::Classic4x3);
            QString error;
            // Writes the session at once, so the next window does not depend on a delayed save
            // having run.
            QVERIFY2(a->session_keeper->write_now(&error), qPrintable(error));
        }
        // The session comes back with its shape.
        {
            // Made without window(), because the session is restored before the window is shown.
            auto b = std::make_unique<Tolvane>();
            QVERIFY(b->session_keeper->restore());
            b->show();
            QCOMPARE(b->card_shape, CardShape::Classic4x3);
            QCOMPARE(b->cards.first()->_image_box(), QSize(204, 153));
            // Opening the file is one step that brings its shape; undo brings the former one back.
            QString error;
            // The window already holds the session's content. Loading replaces it in one undo
            // step, so a single undo brings back 4:3 and a single redo 2.39:1.
            QVERIFY2(b->_load_sequence(file, &error), qPrintable(error));
            QCOMPARE(b->card_shape, CardShape::Scope);
            QVERIFY(!b->_sequence_modified());
            b->undo_stack->undo();
            QCOMPARE(b->card_shape, CardShape::Classic4x3);
            b->undo_stack->redo();
            QCOMPARE(b->card_shape, CardShape::Scope);
        }
        // An older file without the field opens square.
        QByteArray bytes = testutils::read_bytes(file);
        // Takes out the field together with its comma, so the rest stays valid JSON. The text has
        // to match the writer's spacing; without a match the file would keep its shape and the
        // check for square would fail.
        bytes.replace("\"card_shape\": \"2.39:1\",", "");
        testutils::make_file(file, bytes);
        auto c = window();
        // Starts from 16:9 so that square can only come from loading the file and not from the
        // window's initial state.
        c->_set_card_shape(CardShape::Wide16x9);
        QString error;
        QVERIFY2(c->_load_sequence(file, &error), qPrintable(error));
        QCOMPARE(c->card_shape, CardShape::Square);
        QCOMPARE(c->cards.first()->size().width(), 216);
        QCOMPARE(c->cards.first()->_image_box(), QSize(204, 200));
    }

    // --- the sequence menu and the toolbar --------------------------------------------------------------

    void sequence_menu_holds_the_sequence_commands()
    {
        auto w = window();
        auto *button = w->findChild<QPushButton *>(QStringLiteral("sequence_btn"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("▤ Sequence ▾"));
        // Between Remove and Export.
        QList<QPushButton *> row;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->parentWidget() == w.get() && b->y() < 40 && b->isVisible())
                row << b;
        std::sort(row.begin(), row.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
        QStringList order;
        for (QPushButton *b : row)
            order << b->text();
        QCOMPARE(order.mid(0, 5), (QStringList{"＋ Import", "✕ Remove", "▤ Sequence ▾", "↓ Export ▾", "⇅ Sort ▾"}));

        button->click();
        auto *menu = w->findChild<QMenu *>();
        QVERIFY(menu);
        const QStringList texts = menu_texts(menu);
        QCOMPARE(texts, (QStringList{"📂 Open sequence…\tCtrl+L", "💾 Save sequence\tCtrl+S",
                                     "💾 Save sequence as…\tCtrl+Shift+S", "🕘 Recent sequences", "—",
                                     "🔎 Locate missing images…", "—", "⏱ Durations…\tD", "♪ Audio tracks…", "☑  Durations on cards",
                                     "▭ Card shape", "—", "🎞 Import frames from video…", "☀ EXR exposure… (0.0 stops)",
                                     "—", "☐  Timeline strip\tT", "✂ Cut here\tX", "—", "🎬 Shots and scenes",
                                     "✎ Panel text\tE", "☰ Panel fields…", "🏷 Colour names…", "—",
                                     "🔢 Version pattern…", "👁 Watch folder…", "—", "❐ Duplicate panel\tU",
                                     // Playing and cutting in the strip, at the end.
                                     "—", "▶ Play in the strip\tSpace", "✂ Split here\tB", "◆ Add marker\tM", "◆ Markers…",
                                     "☑  Sound while scrubbing", "☑  Space stops where playing began", "—",
                                     "⇄ Conform to editor's cut…"}));
        // Every symbol is drawn by a font the system has, none as a missing-glyph box.
        for (const QString &text : texts)
            QVERIFY2(missing_glyphs(text, menu->font()) == 0, qPrintable(text));
        QMenu *shapes = menu->actions().at(texts.indexOf(QStringLiteral("▭ Card shape")))->menu();
        QVERIFY(shapes);
        QCOMPARE(menu_texts(shapes), (QStringList{"Square", "Frame (the first image's aspect)", "16:9", "2.39:1", "4:3"}));
        QVERIFY(shapes->actions().first()->isChecked());
        shapes->actions().at(2)->trigger();
        QTRY_COMPARE(w->card_shape, CardShape::Wide16x9);
        menu->close();
        QTRY_VERIFY(!w->findChild<QMenu *>());

        // The export menu keeps only exports.
        QPushButton anchor("Export", w.get());
        w->_show_export_menu(&anchor);
        menu = w->findChild<QMenu *>();
        QVERIFY(menu);
        QCOMPARE(menu_texts(menu), (QStringList{"🖼 Export images…", "📄 Export contact sheet…", "—",
                                                "📂 Open last export folder", "—", "📑 Export PDF…",
                                                "📋 Export shot list (CSV)…", "—", "🎬 Export video…",
                                                "🎞 Export timeline…", "🔊 Export audio mix (WAV)…", "—",
                                     "🗂 Export board PDF…", "💬 Export subtitles (SRT, WebVTT)…"}));
        menu->close();
    }

    // The new button costs the window no width: the image count gives up its room first, and it never
    // shows a cut text.
    void window_keeps_its_least_width()
    {
        auto w = window();
        const QStringList paths = {image("w/a.png"), image("w/b.png")};
        w->_add_images_bulk(paths);
        // Selecting a card gives the count its second part, the one that has to give way when room
        // is short.
        w->cards.first()->set_selected(true);
        w->cards.first()->_selected = true;
        w->_update_count();
        auto *count = qobject_cast<CountLabel *>(w->count_label);
        QVERIFY(count);
        auto *button = w->findChild<QPushButton *>(QStringLiteral("sequence_btn"));
        const int least = w->minimumSizeHint().width();
        button->hide();
        // The layout recomputes its least width only after the events posted by hide() and show()
        // have run, so both measurements need this.
        QCoreApplication::processEvents();
        const int least_without = w->minimumSizeHint().width();
        button->show();
        QCoreApplication::processEvents();
        // Before the button the count held at least 95 pixels and the layout's 10 of spacing.
        QVERIFY2(least <= least_without + 95 + 10, qPrintable(QStringLiteral("%1 %2").arg(least).arg(least_without)));
        // The hint is 0 although a minimum width may be set on the label. The sum checked below
        // ties that minimum to the status line's: what one takes, the other gives up.
        QCOMPARE(count->minimumSizeHint().width(), 0);
        // What least width it has it borrows from the empty status line: together they need no more.
        auto *status = qobject_cast<StatusLine *>(w->status_label);
        QVERIFY(status);
        QCOMPARE(count->minimumWidth() + status->minimumWidth(), status->least_width);

        w->resize(least, 700);
        QTRY_COMPARE(w->width(), least);
        // At the least width no button of the top row may be squeezed below its size hint, which
        // would cut its text.
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->parentWidget() == w.get() && b->isVisible() && b->y() < 40)
                QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        // Whole, or its first parts whole, or nothing.
        QVERIFY(count->text_shown() == (count->width() >= count->sizeHint().width()));
        QVERIFY(count->text().startsWith(count->shown_text()));
        QVERIFY(count->fontMetrics().horizontalAdvance(count->shown_text()) <= count->contentsRect().width());
        w->resize(least + 400, 700);
        QTRY_VERIFY(count->text_shown());
        QCOMPARE(count->shown_text(), QStringLiteral("2 images · 1 selected"));
        // Where the whole text does not fit, its last parts go first (the label alone, at any width).
        count->setMinimumWidth(0);
        count->setText(QStringLiteral("2 images · 1 selected · ⏱ 00:00:02:00"));
        // The width of the two parts plus 2 pixels to spare, and the label's own margins as the
        // difference between its width and its contents. The third part does not fit. Twenty
        // pixels less drops the second part too, and at 4 pixels nothing remains.
        count->resize(count->fontMetrics().horizontalAdvance(QStringLiteral("2 images · 1 selected")) + 2
                          + count->width() - count->contentsRect().width(),
                      count->height());
        QCOMPARE(count->shown_text(), QStringLiteral("2 images · 1 selected"));
        count->resize(count->width() - 20, count->height());
        QCOMPARE(count->shown_text(), QStringLiteral("2 images"));
        count->resize(4, count->height());
        QCOMPARE(count->shown_text(), QString());
    }

    // --- durations on the cards ---------------------------------------------------------------------------

    void durations_show_on_the_cards_and_beside_the_count()
    {
        auto w = window();
        const QStringList paths = {image("d/a.png"), image("d/b.png"), image("d/c.png")};
        w->_add_images_bulk(paths);
        // The grid shows its new cards when it lays them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (ThumbnailCard *c : w->cards)
            c->_ensure_built();
        const QSize before = w->cards.first()->size();
        QCOMPARE(w->count_label->text(), QStringLiteral("3 images"));
        QVERIFY(w->cards.at(1)->_badge_text.isEmpty());

        // The map holds only durations that were set, and writing to it directly needs the signal
        // below to refresh cards and count. One entry that differs from the default brings a badge
        // to every card, the others showing 1.0 s.
        w->durations_ms.insert(paths[1], 2500);
        emit w->durations_changed();
        QCOMPARE(w->cards.at(0)->_badge_text, QStringLiteral("1.0 s"));
        QCOMPARE(w->cards.at(1)->_badge_text, QStringLiteral("2.5 s"));
        QVERIFY(w->cards.at(1)->badge_label && w->cards.at(1)->badge_label->isVisible());
        QCOMPARE(w->cards.at(1)->badge_label->text(), QStringLiteral("2.5 s"));
        // Over the picture, inside its area: the card keeps its size.
        QVERIFY(QRect(QPoint(0, 0), w->cards.at(1)->_image_box()).contains(w->cards.at(1)->badge_label->geometry()));
        QCOMPARE(w->cards.first()->size(), before);
        // 1000 + 2500 + 1000 ms make 4.5 seconds. The half second is 12 frames at 24 per second,
        // hence 04:12. The same rate turns 2.5 s into 60 f and 1.0 s into 24 f below.
        QCOMPARE(w->count_label->text(), QStringLiteral("3 images · ⏱ 00:00:04:12"));

        // In frames when the sequence counts in frames.
        w->durations_in_frames = true;
        emit w->durations_changed();
        QCOMPARE(w->cards.at(1)->_badge_text, QStringLiteral("60 f"));

        // A card made later, and one made light and built again, get their badge.
        const QString d = image("d/d.png");
        w->_add_images_bulk({d});
        QCOMPARE(w->cards.last()->_badge_text, QStringLiteral("24 f"));
        // The return value has to be true, or the card would have stayed built and the rebuild
        // below would show nothing.
        QVERIFY(w->cards.at(1)->_make_light());
        w->cards.at(1)->_ensure_built();
        QCOMPARE(w->cards.at(1)->badge_label->text(), QStringLiteral("60 f"));

        // The toggle in the sequence menu takes the badges away and is remembered in its own file.
        auto *button = w->findChild<QPushButton *>(QStringLiteral("sequence_btn"));
        button->click();
        QMenu *menu = w->findChild<QMenu *>();
        QVERIFY(menu);
        // Compared by its ending because the entry begins with a mark for its state, ☑ or ☐.
        for (QAction *action : menu->actions())
            if (action->text().endsWith(QStringLiteral("Durations on cards")))
                action->trigger();
        menu->close();
        QVERIFY(!w->grid_choices.duration_badges);
        // The text is cleared along with the label, so a rebuilt card does not bring the badge
        // back.
        QVERIFY(w->cards.at(1)->_badge_text.isEmpty());
        QVERIFY(!w->cards.at(1)->badge_label->isVisible());
        QVERIFY(testutils::read_bytes(grid_choices_path()).contains("\"duration_badges\": false"));
        QVERIFY(!testutils::read_bytes(w->settings_manager->config_file).contains("duration_badges"));
        auto again = window();
        QVERIFY(!again->grid_choices.duration_badges);

        // Back at the default everywhere: no badges, no running time.
        w->grid_choices.duration_badges = true;
        w->durations_ms.remove(paths[1]);
        emit w->durations_changed();
        QVERIFY(w->cards.at(1)->_badge_text.isEmpty());
        QCOMPARE(w->count_label->text(), QStringLiteral("4 images"));
    }

    // --- imports after the selection -------------------------------------------------------------------

    void import_goes_after_the_selection_data()
    {
        // Rows give the selected cards by index and the expected names in full. With 0 and 1
        // selected the images go after the higher one, to index 2. With the choice off, or nothing
        // selected, they go to the end.
        QTest::addColumn<bool>("after_selection");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("choice off") << false << QList<int>{1} << QStringList{"a.png", "b.png", "c.png", "n1.png", "n2.png"};
        QTest::newRow("nothing selected") << true << QList<int>{} << QStringList{"a.png", "b.png", "c.png", "n1.png", "n2.png"};
        QTest::newRow("after the one selected") << true << QList<int>{0}
                                                << QStringList{"a.png", "n1.png", "n2.png", "b.png", "c.png"};
        QTest::newRow("after the last selected") << true << QList<int>{0, 1}
                                                 << QStringList{"a.png", "b.png", "n1.png", "n2.png", "c.png"};
        QTest::newRow("last card selected") << true << QList<int>{2}
                                            << QStringList{"a.png", "b.png", "c.png", "n1.png", "n2.png"};
    }
    void import_goes_after_the_selection()
    {
        QFETCH(bool, after_selection);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, order);
        auto w = window();
        w->_add_images_bulk({image("i/a.png"), image("i/b.png"), image("i/c.png")});
        for (int i : selected)
            w->cards.at(i)->set_selected(true);
        w->grid_choices.insert_after_selection = after_selection;
        // The index is computed before the images are added, while the selection still refers to
        // the old grid. The two new images keep their own order, and the single undo below removes
        // both.
        w->_add_images_bulk({image("i/new/n1.png"), image("i/new/n2.png")}, QString(), w->_import_insert_index());
        QCOMPARE(names(w->_card_paths()), order);
        w->undo_stack->undo();
        QCOMPARE(names(w->_card_paths()), (QStringList{"a.png", "b.png", "c.png"}));
    }

    // The import dialog offers the choice while cards are selected and remembers it.
    void import_dialog_offers_and_remembers_the_choice()
    {
        const QStringList paths = {image("g/a.png"), image("g/b.png"), image("g/c.png")};
        const QString added = image("g/more/new.png");
        {
            auto w = window();
            w->_add_images_bulk(paths);
            // The selection makes the dialog offer the button, and as the first card it puts the
            // new image at index 1.
            w->cards.at(0)->set_selected(true);
            bool offered = false;
            QTimer poll;
            int ticks = 0;
            // Acts at every tick, since the dialog may not accept on the first try. The captured
            // locals outlive the timer, which is stopped right after the dialog call returns.
            connect(&poll, &QTimer::timeout, this, [&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                // A dialog that never takes the file fails the test instead of holding it.
                if (++ticks > 500) {
                    QMetaObject::invokeMethod(dialog, "reject");
                    return;
                }
                // Asked again at each tick until the dialog has taken the file (its folder is read in
                // the background).
                auto *after = dialog->findChild<QPushButton *>(QStringLiteral("after_selection_btn"));
                // Clicked only while unchecked. Without this condition the next tick would switch
                // the choice off again. The text is read before the click, so it is compared in
                // its unchecked form.
                if (after && !after->isChecked()) {
                    offered = after->text() == QStringLiteral("☐  Insert after selection");
                    after->click();
                }
                // Typed into the name field, as a user would: the dialog checks the file itself, however
                // far its list of the folder has got.
                if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    edit->setText(added);
                else
                    dialog->selectFile(added);
                // accept() is protected in QFileDialog, so it is called by name through the meta
                // object.
                QMetaObject::invokeMethod(dialog, "accept");
            });
            poll.start(20);
            w->_add_files_dialog();
            poll.stop();
            QVERIFY(offered);
            QCOMPARE(names(w->_card_paths()), (QStringList{"a.png", "new.png", "b.png", "c.png"}));
            QVERIFY(w->grid_choices.insert_after_selection);
        }
        QVERIFY(testutils::read_bytes(grid_choices_path()).contains("\"insert_after_selection\": true"));
        // A new window stands for the next start and has to find the choice on disk.
        auto again = window();
        QVERIFY(again->grid_choices.insert_after_selection);
    }

    void grid_choices_file_survives_bad_content_data()
    {
        // The defaults are false for the insert choice and true for the badges, and unusable
        // content must lead to them. In "wrong types" the 1 does not count as true nor "no" as
        // false; "an array" is valid JSON but not an object. The last row sets both against the
        // default, which proves that the file is read at all.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("after");
        QTest::addColumn<bool>("badges");
        QTest::newRow("empty") << QByteArray() << false << true;
        QTest::newRow("not json") << QByteArray("{\"insert_after") << false << true;
        QTest::newRow("wrong types") << QByteArray("{\"insert_after_selection\": 1, \"duration_badges\": \"no\"}")
                                     << false << true;
        QTest::newRow("an array") << QByteArray("[true]") << false << true;
        QTest::newRow("set") << QByteArray("{\"insert_after_selection\": true, \"duration_badges\": false}") << true
                             << false;
    }
    void grid_choices_file_survives_bad_content()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, after);
        QFETCH(bool, badges);
        testutils::make_file(grid_choices_path(), bytes);
        // The loader takes the folder and forms the file name itself, so the path is cut back to
        // its directory.
        const GridChoices choices = load_grid_choices(QFileInfo(grid_choices_path()).absolutePath());
        QCOMPARE(choices.insert_after_selection, after);
        QCOMPARE(choices.duration_badges, badges);
    }
};

// Defines main(), as the macro in each test source does, so every such source has to be built as a
// program of its own.
QTEST_MAIN(CardShapeTest)
#include "tst_card_shape.moc"
