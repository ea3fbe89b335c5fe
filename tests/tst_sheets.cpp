// Sheet pages: layout arithmetic, painting, decoding quality, the contact sheet dialog and the page export.
#include <QtTest>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <cmath>
#include <memory>

#include "export_choices.h"
#include "export_decode.h"
#include "export_naming.h"
#include "settings_manager.h"
#include "sheet_layout.h"
#include "sheet_painter.h"
#include "fixture_images.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "utils_workers.h"

namespace {

// Reference colour for pages in the dark look, which the renders use when no look is passed. Tests
// of the light look take their background from sheet_look() instead.
const QColor BACKGROUND(0x1a, 0x1a, 0x1a);

// Lists files only, so a directory that carries a page's name does not appear in the result.
// Hidden files are included, which makes a leftover dot file break the exact list comparisons. A
// missing folder gives an empty list.
QStringList folder_files(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// Colour distance of two pixels (max over channels).
int distance(QRgb a, QRgb b)
{
    // Alpha is ignored. The dark background against white gives 255 - 26 = 229.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Works on dark pages only: a channel has to differ from 26 by more than 60, so it must reach at
// least 87. Bright picture pixels count as well, so callers choose areas that no picture covers.
// The area must lie inside the page.
bool has_text_pixels(const QImage &page, const QRect &area)
{
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive comparisons.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (distance(page.pixel(x, y), BACKGROUND.rgb()) > 60)
                return true;
    return false;
}

} // namespace

// Checks contact sheets from the bottom up: pure layout functions first, then painted pages read
// back pixel by pixel, then the dialog, then whole exports judged by the files on disk and the
// status line. Each test starts with a new window and an empty temporary folder. Most expected
// positions follow from a 40-pixel thumbnail and a gap of 10, so columns start at 10, 60, 110 and
// so on, and the text of a list row starts at 60.
class SheetsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Declared after the folder, so it is also destroyed before it if cleanup() has not run.
    std::unique_ptr<Tolvane> w;
    // Exported pages are compared pixel by pixel with renders made in this font, so it has to
    // match the font the export itself uses.
    const QFont font{QStringLiteral("Arial"), 9};

    QString path(const QString &name) const { return _dir->filePath(name); }
    // Writes n PNG files and adds each to the window, returning the paths in the order they were
    // added. Hues step by 37 degrees: image 1 has 37, image 6 has 222 and image 10 has 370 % 360 =
    // 10, so tests can work out the expected colour from the position. File numbers start at 1 on
    // each call, so a second call in one test would write the same names again.
    QStringList images(int n, int width = 8, int height = 8)
    {
        QStringList paths;
        for (int i = 1; i <= n; ++i) {
            const QString p = testutils::make_image(path(QString("src/img %1.png").arg(i)), width, height,
                                                    QColor::fromHsv(i * 37 % 360, 255, 255));
            w->_add_image_internal(p, std::nullopt, false);
            paths << p;
        }
        return paths;
    }
    // Describes a page export into the "out" folder. Fields not set here keep the defaults of
    // SheetRun; tests that compare pages with direct renders rely on those being 5 columns with
    // captions, notes and numbers on.
    ExportManager::SheetRun run(const QString &mode, int per_page, int thumb = 40)
    {
        ExportManager::SheetRun r;
        // Succeeds when the folder already exists, so whatever a test put there beforehand stays.
        QDir().mkpath(path("out"));
        r.folder = path("out");
        r.prefix = "Sheet_";
        r.mode = mode;
        r.thumb = thumb;
        r.per_page = per_page;
        return r;
    }
    QString status() const { return w->status_label->text(); }

private slots:
    // The configuration is set up once for the whole run and not per test. A test that needs a
    // choice to be unset has to clear it itself, as the light look test does.
    void initTestCase() { testutils::isolated_config(); }
    // A new window per test resets the cards, the notes, the tags and the cancel flag, which
    // several tests change directly.
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        w = std::make_unique<Tolvane>();
    }
    void cleanup()
    {
        // The window goes before the folder, so its images are not deleted while it still exists.
        w.reset();
        _dir.reset();
    }

    // --- arithmetic -------------------------------------------------------------------------------

    void worked_sizes()
    {
        // 20 images, 5 columns, thumb 150, no texts: 4 rows of 160, plus 10.
        QCOMPARE(grid_sheet_layout(5, 150, 10, QVector<int>(20, 0), QVector<int>(20, 0)).page, QSize(810, 650));
        // A last page of 2 images keeps the width of 5 columns.
        QCOMPARE(grid_sheet_layout(5, 150, 10, QVector<int>(2, 0), QVector<int>(2, 0)).page, QSize(810, 170));
        // List page of 10, thumb 150, captions on, notes off: (150 + 10) × 10 + 10.
        QCOMPARE(list_sheet_layout(150, 10, true, QVector<int>(10, 0)).page, QSize(770, 1610));
    }

    // The box is the largest one of the given aspect that fits a thumb by thumb square: 160 /
    // (16/9) = 90 high for a wide frame, 150 × 0.5 = 75 wide for an upright one.
    void cells_take_the_card_shape_data()
    {
        QTest::addColumn<int>("thumb");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QSize>("box");
        // An aspect of 0 stands for square cards and gives the full square rather than a division
        // by zero.
        QTest::newRow("square cards keep square cells") << 150 << 0.0 << QSize(150, 150);
        QTest::newRow("16:9") << 160 << 16.0 / 9.0 << QSize(160, 90);
        QTest::newRow("2.39:1") << 239 << 2.39 << QSize(239, 100);
        QTest::newRow("4:3") << 40 << 4.0 / 3.0 << QSize(40, 30);
        QTest::newRow("an upright frame keeps the height") << 150 << 0.5 << QSize(75, 150);
        // 40 / 4000 is 0.01 and would round to a height of 0, so the height is held at 1.
        QTest::newRow("never less than a pixel") << 40 << 4000.0 << QSize(40, 1);
    }
    void cells_take_the_card_shape()
    {
        QFETCH(int, thumb);
        QFETCH(double, aspect);
        QFETCH(QSize, box);
        const SheetBox cell = sheet_box(thumb, aspect);
        QCOMPARE(cell.size(), box);
        // 7 images in rows of 5, no texts: the rows are as high as the box, the columns as wide.
        const GridSheetLayout grid = grid_sheet_layout(5, cell, 10, QVector<int>(7, 0), QVector<int>(7, 0));
        // For 16:9 at 160 this is 5 × 170 + 10 = 860 wide and 2 × 100 + 10 = 210 high.
        QCOMPARE(grid.page, QSize(5 * (box.width() + 10) + 10, 2 * (box.height() + 10) + 10));
        // Index 6 in rows of 5 is row 1, column 1. At 16:9 and 160 the rectangle starts at (180,
        // 110). Its height includes the 10-pixel gap below the box, its width does not include the
        // gap beside it.
        QCOMPARE(grid_cell_rect(grid, 6, 5, cell, 10), QRect(10 + box.width() + 10, 10 + box.height() + 10,
                                                             box.width(), box.height() + 10));
        // A list keeps its 25-pixel caption rows when the picture is flatter.
        const ListSheetLayout list = list_sheet_layout(cell, 10, true, {0, 0});
        // The 1-pixel box shows the minimum: each row is 25 high, so the page is 2 × 35 + 10 = 80
        // high. The 600 is the width of the text column.
        QCOMPARE(list.page, QSize(10 + box.width() + 10 + 600, 2 * (std::max(25, box.height()) + 10) + 10));
    }

    // A row is as high as the thumbnail, its tallest caption, a gap of 6, its tallest note and the
    // padding together, so the cells of one row end at the same height.
    void grid_rows_take_their_tallest_texts()
    {
        const GridSheetLayout layout = grid_sheet_layout(2, 100, 10, {14, 28, 14}, {0, 50, 0});
        // The second row keeps the 6 pixels after its caption although it has no note: 100 + 14 +
        // 6 + 0 + 10 = 130.
        QCOMPARE(layout.row_height, QVector<int>({100 + 28 + 6 + 50 + 10, 100 + 14 + 6 + 0 + 10}));
        QCOMPARE(layout.row_top, QVector<int>({10, 10 + 194}));
        // Row heights already contain the padding below, so only the top margin of 10 is added: 10
        // + 194 + 130 = 334.
        QCOMPARE(layout.page, QSize(2 * 110 + 10, 10 + 194 + 130));
        // Index 2 with two columns wraps to the first column of the second row; index 1 is one
        // column step of 110 to the right of 10.
        QCOMPARE(grid_cell_origin(layout, 2, 2, 100, 10), QPoint(10, 204));
        QCOMPARE(grid_cell_origin(layout, 1, 2, 100, 10), QPoint(120, 10));
    }

    void list_rows_data()
    {
        QTest::addColumn<bool>("caption");
        QTest::addColumn<int>("note");
        QTest::addColumn<int>("thumb");
        // Holds three expected values in this order: caption height, gap between caption and note,
        // row height.
        QTest::addColumn<QList<int>>("f_g_height");
        QTest::newRow("caption without note takes 25") << true << 0 << 40 << QList<int>({25, 0, 40});
        // 25 + 12 + 30 = 67, which exceeds the thumbnail's 40 and so sets the row height.
        QTest::newRow("caption and note with gap") << true << 30 << 40 << QList<int>({25, 12, 67});
        // The 12-pixel gap belongs between two texts, so a note without a caption gets none; its
        // 30 pixels fit beside the thumbnail and the row stays at 40.
        QTest::newRow("note alone has no gap") << false << 30 << 40 << QList<int>({0, 0, 40});
        QTest::newRow("never lower than thumb") << false << 0 << 150 << QList<int>({0, 0, 150});
    }
    void list_rows()
    {
        QFETCH(bool, caption);
        QFETCH(int, note);
        QFETCH(int, thumb);
        QFETCH(QList<int>, f_g_height);
        // Two equal rows, so that the second row's top shows how heights add up. With caption and
        // note it is 10 + 67 + 10 = 87, and the page is 2 × 77 + 10 = 164 high.
        const ListSheetLayout layout = list_sheet_layout(thumb, 10, caption, {note, note});
        QCOMPARE(layout.rows[0].caption, f_g_height[0]);
        QCOMPARE(layout.rows[0].gap, f_g_height[1]);
        QCOMPARE(layout.rows[0].height, f_g_height[2]);
        QCOMPARE(layout.rows[1].top, 10 + f_g_height[2] + 10);
        QCOMPARE(layout.page, QSize(10 + thumb + 10 + 600, 2 * (f_g_height[2] + 10) + 10));
    }

    void captions_and_notes()
    {
        // Number and name are joined by one space only when both are wanted. With neither the
        // caption is empty, not a lone dot.
        QCOMPARE(sheet_caption(true, true, 41, "a b.png"), QString("41. a b.png"));
        QCOMPARE(sheet_caption(true, false, 41, "a b.png"), QString("41."));
        QCOMPARE(sheet_caption(false, true, 41, "a b.png"), QString("a b.png"));
        QCOMPARE(sheet_caption(false, false, 41, "a b.png"), QString());
        const QString thousand = QString(999, 'x') + "y";
        // Surrounding spaces are removed before the limit applies. The padded text has 1004
        // characters, yet all 1000 real ones survive; cutting first would lose two of them.
        QCOMPARE(sheet_note("  " + thousand + "  ", 1000), thousand);
        QCOMPARE(sheet_note(thousand + "z", 1000), thousand);
        // A character outside the basic plane counts once and is never split.
        const QString astral = QString::fromUcs4(U"😀");
        // Each of these characters takes two UTF-16 units, so a limit of 2 keeps four units here.
        // Counting with QString::size() would keep just one character.
        QCOMPARE(sheet_note(astral.repeated(3), 2), astral.repeated(2));
        QCOMPARE(sheet_note(" \n ", 1000), QString());
    }

    // Page numbers are padded to two digits and grow to three from 100 on, without being cut.
    void page_names()
    {
        QCOMPARE(sheet_page_name("Sheet_", "grid", 1), QString("Sheet_grid_01.png"));
        QCOMPARE(sheet_page_name("Sheet_", "list", 99), QString("Sheet_list_99.png"));
        QCOMPARE(sheet_page_name("p", "grid", 100), QString("p_grid_100.png"));
        QCOMPARE(sheet_page_name("p", "grid", 150), QString("p_grid_150.png"));
        // The count rounds up: 45 images at 20 per page need a third page for the last 5, while 40
        // fill exactly two. No images give 0 pages here; the dialog handles that case separately.
        QCOMPARE(sheet_page_count(45, 20), 3);
        QCOMPARE(sheet_page_count(40, 20), 2);
        QCOMPARE(sheet_page_count(0, 20), 0);
    }

    // --- painting ---------------------------------------------------------------------------------

    void grid_page_paints_thumbnails_and_texts()
    {
        const QStringList paths = images(6, 40, 10);  // wide, flat images
        // The file is overwritten after its card was added, so the card remains in the window
        // while its picture no longer decodes.
        testutils::make_file(paths[1], "not an image");
        w->custom_notes.insert(paths[0], "  a note under the first image  ");
        // The three flags are captions, notes and numbers. The final 20 is the numbering offset,
        // so the first caption begins with 21.
        const QImage page = w->_render_grid_sheet(w->cards, 5, 40, true, true, true, 10, font, 1000, 20);
        QCOMPARE(page.format(), QImage::Format_RGB32);
        // Six images in five columns make two rows, and the width follows the column count alone.
        QCOMPARE(page.width(), 5 * 50 + 10);
        QCOMPARE(page.dotsPerMeterX(), 3780);  // fixed resolution: same page on every screen
        QCOMPARE(page.pixel(2, 2), BACKGROUND.rgb());
        // Thumbnail 40×10 at the cell's top, centred; empty space under it down to the caption.
        QVERIFY(distance(page.pixel(30, 14), QColor::fromHsv(37, 255, 255).rgb()) < 8);
        // The cell's square covers rows 10 to 49 and the flat picture only 10 to 19, so row 30 is
        // the empty part between picture and caption.
        QCOMPARE(page.pixel(30, 30), BACKGROUND.rgb());
        // The image that does not decode leaves its area empty but keeps its caption.
        QCOMPARE(page.pixel(80, 14), BACKGROUND.rgb());
        // The second cell starts at x = 60. Its square ends at 49 and the caption begins 4 pixels
        // below, at 54.
        QVERIFY(has_text_pixels(page, QRect(60, 54, 40, 12)));
        // A note adds its measured height to its row.
        const QImage no_note = w->_render_grid_sheet(w->cards, 5, 40, true, false, true, 10, font, 1000, 20);
        QVERIFY(page.height() > no_note.height());
        // Without a caption the note starts right under the thumbnail's square, 4 px down.
        const QImage note_only = w->_render_grid_sheet(w->cards, 5, 40, false, true, false, 10, font, 1000, 20);
        // Covers rows 20 to 53, from just under the picture to just above the note, so text placed
        // even one row too high is caught.
        QVERIFY(!has_text_pixels(note_only, QRect(10, 10 + 10, 40, 34)));
        QVERIFY(has_text_pixels(note_only, QRect(10, 54, 40, 14)));
    }

    void grid_rows_without_texts()
    {
        images(7, 20, 20);
        const QImage page = w->_render_grid_sheet(w->cards, 5, 40, false, false, false, 10, font, 1000);
        // With all texts off, the 6-pixel text gap disappears too: each row takes 40 + 10.
        QCOMPARE(page.size(), QSize(260, 2 * 50 + 10));
        // The first cell of the second row holds the sixth image, hence the factor 6 in the hue.
        QVERIFY(distance(page.pixel(30, 70), QColor::fromHsv(6 * 37 % 360, 255, 255).rgb()) < 8);
    }

    // The window's card shape decides the cells of both page kinds: 40 × 9 / 16 = 22.5, rounded to
    // 23.
    void sheets_of_shaped_cards()
    {
        // Wide frames on 16:9 cards: the cells are 40 by 23 pixels and the pictures fill them.
        images(7, 160, 90);
        w->_apply_card_shape(CardShape::Wide16x9);
        const QImage grid = w->_render_grid_sheet(w->cards, 5, 40, false, false, false, 10, font, 1000);
        QCOMPARE(grid.size(), QSize(260, 2 * (23 + 10) + 10));
        // The second row starts at 10 + 33 = 43. Row 63 is 20 pixels into the 23-pixel cell, near
        // its lower edge, so the picture has to fill the height.
        QVERIFY(distance(grid.pixel(30, 10 + 33 + 20), QColor::fromHsv(6 * 37 % 360, 255, 255).rgb()) < 8);
        const QImage list = w->_render_list_sheet(w->cards, 40, false, false, false, 10, font, font, 1000);
        // With captions off the 25-pixel minimum does not apply, so the rows are as low as the
        // 23-pixel pictures.
        QCOMPARE(list.size(), QSize(10 + 40 + 10 + 600, 7 * (23 + 10) + 10));
        // Going back to square shows that the shape is read at each render and not kept from the
        // previous one.
        w->_apply_card_shape(CardShape::Square);
        QCOMPARE(w->_render_grid_sheet(w->cards, 5, 40, false, false, false, 10, font, 1000).size(),
                 QSize(260, 2 * 50 + 10));
    }

    // Checks a list row from left to right and top to bottom: picture from x = 10, text from x =
    // 60, caption text 20 pixels below the row's top. The note comes after the 25-pixel caption
    // part and the gap of 12, which gives the 37 used at the end.
    void list_page_paints_rows()
    {
        const QStringList paths = images(3, 20, 40);  // tall images
        // 1500 characters, more than the limit of 1000 passed to the render, and still long enough
        // to wrap over many lines.
        w->custom_notes.insert(paths[1], QString("word ").repeated(300));
        const QImage page = w->_render_list_sheet(w->cards, 40, true, true, true, 10, font, QFont("Arial", 10, QFont::Bold),
                                                  1000, 0);
        QCOMPARE(page.width(), 10 + 40 + 10 + 600);
        // Three rows without notes would give exactly 160.
        QVERIFY(page.height() > 3 * 50 + 10);  // the long note makes its row taller
        QVERIFY(distance(page.pixel(15, 30), QColor::fromHsv(37, 255, 255).rgb()) < 8);
        QCOMPARE(page.pixel(40, 30), BACKGROUND.rgb());  // thumbnail at the row's left, 20 px wide
        QVERIFY(has_text_pixels(page, QRect(60, 30, 100, 14)));  // caption 20 px down
        // Rows 10 to 18 lie above the caption and must stay empty over the whole text column.
        QVERIFY(!has_text_pixels(page, QRect(60, 10, 600, 9)));
        // Row 2's note starts 37 px below the row's top.
        QVERIFY(has_text_pixels(page, QRect(60, 60 + 37, 300, 12)));
    }

    void looks_tags_and_unreadable_placeholder_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("look");
        QTest::newRow("grid, dark") << "grid" << "dark";
        QTest::newRow("grid, light") << "grid" << "light";
        QTest::newRow("list, dark") << "list" << "dark";
        QTest::newRow("list, light") << "list" << "light";
    }
    // Renders three images, the first tagged and the second unreadable, and checks the same marks
    // in both page kinds and both looks. Text is counted against the look's own background here,
    // because has_text_pixels() knows only the dark one.
    void looks_tags_and_unreadable_placeholder()
    {
        QFETCH(QString, mode);
        QFETCH(QString, look);
        const QStringList paths = images(3, 40, 40);
        testutils::make_file(paths[1], "not an image");
        w->temp_colors.insert(paths[0], "#2979FF");
        const bool grid = mode == "grid";
        const QImage page = grid ? w->_render_grid_sheet(paths, 5, 40, true, false, true, 10, font, 1000, 0, look)
                                 : w->_render_list_sheet(paths, 40, true, false, true, 10, font, font, 1000, 0, look);
        const QColor background = sheet_look(look).background;
        QCOMPARE(page.pixel(2, 2), background.rgb());
        // The comparison runs both ways: the dark look must have this background and the light
        // look must not.
        QCOMPARE(background == QColor(0x1a, 0x1a, 0x1a), look == "dark");
        // The tag under the first image's square in the grid, beside it in the list; none for the third.
        const QPoint tagged = grid ? QPoint(30, 51) : QPoint(54, 30);
        // The third image sits in column 2, so x = 110 + 20 = 130, or in the list's third row,
        // whose top is 10 + 2 × 50 = 110. Both points match the tagged ones relative to their
        // cell.
        const QPoint untagged = grid ? QPoint(130, 51) : QPoint(54, 10 + 2 * 50 + 20);
        QCOMPARE(QColor(page.pixel(tagged)), QColor("#2979FF"));
        QCOMPARE(page.pixel(untagged), background.rgb());
        // The unreadable image: a frame around its square and the placeholder text inside it.
        const QRect box = grid ? QRect(60, 10, 40, 40) : QRect(10, 60, 40, 40);
        // The middle of the left edge belongs to the frame and is away from the text.
        QVERIFY(distance(page.pixel(box.left(), box.center().y()), background.rgb()) > 30);
        // The loops stay 4 pixels inside the box so that the frame is not counted. Requiring more
        // than 20 pixels rules out a stray dot passing as text.
        int text_pixels = 0;
        for (int y = box.top() + 4; y < box.bottom() - 3; ++y)
            for (int x = box.left() + 4; x < box.right() - 3; ++x)
                text_pixels += distance(page.pixel(x, y), background.rgb()) > 60 ? 1 : 0;
        QVERIFY2(text_pixels > 20, qPrintable(QString::number(text_pixels)));
    }

    // Each mark of an image (picture, tag, caption, note) stays inside its own cell: in the grid its
    // column from its row's top to the next row's; in the list its row. Every image is painted alone
    // on the laid-out page and every pixel it changed is looked for.
    void marks_stay_in_their_own_cells_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("captions");
        QTest::addColumn<bool>("notes");
        QTest::newRow("grid, captions and notes") << "grid" << true << true;
        QTest::newRow("grid, notes only") << "grid" << false << true;
        QTest::newRow("grid, tags only") << "grid" << false << false;
        QTest::newRow("list, captions and notes") << "list" << true << true;
        QTest::newRow("list, notes only") << "list" << false << true;
        QTest::newRow("list, tags only") << "list" << false << false;
    }
    // The layout is measured once from all six items. Each item is then painted alone on a page of
    // that size, so any pixel that differs from the background must come from that item and lie
    // within its cell.
    void marks_stay_in_their_own_cells()
    {
        QFETCH(QString, mode);
        QFETCH(bool, captions);
        QFETCH(bool, notes);
        const bool grid = mode == "grid";
        constexpr int thumb = 40;
        constexpr int pad = 10;
        constexpr int cols = 3;
        const QColor tag(0xff, 0x00, 0x00);
        const SheetLook look = sheet_look("dark");
        const SheetFonts fonts{font, QFont("Arial", 10, QFont::Bold)};
        QVector<SheetItem> items;
        // Notes repeat every 3 images and tags every 2, so the six items cover each pairing of
        // long, short or no note with tag or no tag exactly once.
        for (int k = 0; k < 6; ++k) {
            // Long notes with a word too long for the column, short ones, and none; every other image tagged.
            const QString note = k % 3 == 0   ? QString("a long note that wraps ").repeated(6) + "Unbreakableeeeeeeeeeeeeeeeeee"
                                 : k % 3 == 1 ? QString("short")
                                              : QString();
            // Captions are filled in even for the runs without them; the flags passed to measuring
            // and painting must keep them off the page.
            items << SheetItem{sheet_caption(true, true, k + 1, QString("panel %1.png").arg(k + 1)), note,
                               k % 2 == 0 ? tag.name() : QString()};
        }
        // Text height depends on the device's resolution. This image has the same 3780 dots per
        // metre as the pages; measuring for the screen instead could reserve too little room and
        // let texts run out of their cells.
        QImage device(1, 1, QImage::Format_RGB32);
        device.setDotsPerMeterX(3780);
        device.setDotsPerMeterY(3780);
        // The rectangle is 10000 high so that only the width limits the text and the wrapped
        // height comes back in full.
        const SheetMeasure measure = [&device](const QFont &f, int width, int flags, const QString &text) {
            return QFontMetrics(f, &device).boundingRect(QRect(0, 0, width, 10000), flags, text).height();
        };
        QVector<int> caption_heights;
        // Also fills caption_heights, which paint_grid_page() needs later. Both layouts are
        // measured in each run, and the mode picks the one to use.
        const GridSheetLayout grid_layout =
            measure_grid_page(items, cols, thumb, pad, fonts, captions, notes, measure, &caption_heights);
        const ListSheetLayout list_layout = measure_list_page(items, thumb, pad, fonts, captions, notes, measure);
        const QSize page_size = grid ? grid_layout.page : list_layout.page;
        for (int k = 0; k < items.size(); ++k) {
            // A grid cell is only as wide as the thumbnail, so a mark in the gap beside it fails.
            // Its height includes the gap below, which is where the tag has to fit when no texts
            // are on. A list cell spans the page width.
            const QRect cell = grid ? QRect(pad + (k % cols) * (thumb + pad), grid_layout.row_top[k / cols], thumb,
                                            grid_layout.row_height[k / cols])
                                    : QRect(0, list_layout.rows[k].top, page_size.width(), list_layout.rows[k].height);
            // The other entries stay default-built and empty, but the vector keeps its size so
            // that item k still lands in cell k.
            QVector<SheetItem> alone(items.size());
            alone[k] = items[k];
            // Wide, flat pictures; the others draw nothing visible.
            const auto thumbnail = [k](int i) {
                QImage image(i == k ? QSize(thumb, 16) : QSize(1, 1), QImage::Format_RGB32);
                // The others get exactly the dark look's background colour, so their pictures
                // cannot be told from the empty page.
                image.fill(i == k ? QColor(0x30, 0xa0, 0x60) : QColor(0x1a, 0x1a, 0x1a));
                return image;
            };
            // A new QImage holds undefined pixels. The painting function has to fill the whole
            // page first, or leftovers would be reported as marks outside the cell.
            QImage page(page_size, QImage::Format_RGB32);
            page.setDotsPerMeterX(3780);
            page.setDotsPerMeterY(3780);
            QPainter painter(&page);
            // The last argument is the cancel check. It answers false throughout, so the function
            // must report a finished page.
            const bool done = grid ? paint_grid_page(painter, grid_layout, caption_heights, alone, cols, thumb, pad,
                                                     fonts, captions, notes, look, thumbnail, [] { return false; })
                                   : paint_list_page(painter, list_layout, alone, thumb, pad, fonts, captions, notes,
                                                     look, thumbnail, [] { return false; });
            // Painting has to be finished before the pixels are read.
            painter.end();
            QVERIFY(done);
            int tag_pixels = 0;
            for (int y = 0; y < page.height(); ++y) {
                for (int x = 0; x < page.width(); ++x) {
                    // The comparison is exact, so even faint edge pixels of smoothed text count as
                    // painted.
                    const QRgb pixel = page.pixel(x, y);
                    if (pixel == look.background.rgb())
                        continue;
                    QVERIFY2(cell.contains(x, y), qPrintable(QString("image %1 painted at %2,%3 outside its cell %4,%5 %6×%7")
                                                                 .arg(k + 1).arg(x).arg(y).arg(cell.x()).arg(cell.y())
                                                                 .arg(cell.width()).arg(cell.height())));
                    tag_pixels += pixel == tag.rgb() ? 1 : 0;
                }
            }
            // Tags must appear on images 1, 3 and 5 also when captions and notes are off, and no
            // other item may contain the pure tag colour.
            QCOMPARE(tag_pixels > 0, k % 2 == 0);
        }
        // The worked sizes hold.
        QCOMPARE(grid_sheet_layout(5, 150, 10, QVector<int>(20, 0), QVector<int>(20, 0)).page, QSize(810, 650));
        QCOMPARE(list_sheet_layout(150, 10, true, QVector<int>(10, 0)).page, QSize(770, 1610));
    }

    void placeholder_text_is_plain()
    {
        QCOMPARE(unreadable_placeholder_text(), QString("cannot read"));
        // These names are the values that sheet_look() takes, the dialog offers and the saved
        // choices store.
        QCOMPARE(sheet_look_names(), QStringList({"dark", "light"}));
    }

    void cancelled_or_too_large_gives_null()
    {
        images(3);
        // Set directly, without an export running. Rendering must respect the flag and not reset
        // it, otherwise the second render would return a page.
        w->_cancelled = true;
        QVERIFY(w->_render_grid_sheet(w->cards, 5, 40, true, true, true, 10, font, 1000).isNull());
        QVERIFY(w->_render_list_sheet(w->cards, 40, true, true, true, 10, font, font, 1000).isNull());
        // Cleared so that the next null result can only come from the page size.
        w->_cancelled = false;
        // 2,000,000,000 × 522 is over 10¹², far beyond a 32-bit int. The size has to be rejected,
        // not wrapped into a small valid one.
        QVERIFY(w->_render_grid_sheet(w->cards, 2'000'000'000, 512, false, false, false, 10, font, 1000).isNull());
    }

    // A thumbnail decoded at a reduced scale draws as one made from the full decode.
    void reduced_decode_matches_full_decode()
    {
        const QString photo = path("photo.jpg");
        QVERIFY(testutils::photo_like_image(3000, 2000, 3).save(photo, "JPEG", 90));
        const QImage fast = load_sheet_thumbnail(photo, 150);
        // The reference is decoded at 3000 by 2000 and scaled down afterwards, which is the slow
        // way to the same thumbnail.
        const QImage full = load_image_safely(photo).scaled(150, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(fast.size(), QSize(150, 100));
        QCOMPARE(full.size(), fast.size());
        const double db = testutils::psnr(fast, full);
        // At 45 dB the root mean square error is about 1.4 of 255 levels. A shifted or coarsely
        // sampled thumbnail would fall below that.
        QVERIFY2(db >= 45, qPrintable(QString::number(db)));
        // Broken and missing files give a null image, not an exception or an empty picture of the
        // right size.
        QVERIFY(load_sheet_thumbnail(testutils::make_file(path("bad.jpg"), "xx"), 150, 0).isNull());
        QVERIFY(load_sheet_thumbnail(path("missing.jpg"), 150, 0).isNull());
    }

    // --- dialog -----------------------------------------------------------------------------------

    void dialog_values_and_ranges()
    {
        images(2);
        // All four numbers lie outside their ranges: 50 columns, thumbnail 900, 1000 per grid page
        // and 0 per list page. The dialog must bring each to the nearest limit: 20, 512, 500 and
        // 1.
        ContactSheetDialog dialog(w->cards, nullptr, "Sheet_", 50, 900, false, true, true, "list", 1000, 0, path(""));
        QCOMPARE(dialog.windowTitle(), QString("Export Contact Sheet"));
        QCOMPARE(dialog.get_thumb_size(), 512);
        QCOMPARE(dialog.get_cols(), 20);
        QCOMPARE(dialog.get_grid_per_page(), 500);
        QCOMPARE(dialog.get_list_per_page(), 1);
        QCOMPARE(dialog.get_mode(), QString("list"));
        QCOMPARE(dialog.options_stack->currentIndex(), 1);
        QCOMPARE(dialog.label_cb->text(), QString("☐  Show filenames"));
        QCOMPARE(dialog.note_cb->text(), QString("☑  Show notes"));
        QCOMPARE(dialog.index_cb->text(), QString("☑  Show index number"));
        // The box is drawn as part of the label text, so a click has to change the text along with
        // the value.
        dialog.label_cb->click();
        QCOMPARE(dialog.label_cb->text(), QString("☑  Show filenames"));
        QVERIFY(dialog.get_labels_enabled());
        // The lower limit for thumbnails is 40, and without a mode argument the dialog starts with
        // the grid.
        ContactSheetDialog small(w->cards, nullptr, "Sheet_", 5, 10);
        QCOMPARE(small.get_thumb_size(), 40);
        QCOMPARE(small.get_mode(), QString("grid"));
    }

    // Only names the chosen mode would write may raise the warning. The existing list page is
    // therefore no concern until the mode changes.
    void dialog_collision_warning_follows_mode()
    {
        images(3);
        QDir().mkpath(path("out"));
        testutils::make_file(path("out/Sheet_list_01.png"), "x");
        ContactSheetDialog dialog(w->cards, nullptr, "Sheet_", 5, 150, true, true, true, "grid", 20, 2, path("out"));
        // isHidden() is used because the dialog is never shown: isVisible() would be false whether
        // or not the warning is set.
        QVERIFY(dialog._collision_lbl->isHidden());
        QVERIFY(dialog._export_btn->isEnabled());
        dialog.mode_combo->setCurrentIndex(1);
        QCOMPARE(dialog.options_stack->currentIndex(), 1);
        // The folder check runs some time after the change, so the warning is still hidden here;
        // the following QTRY macros run the event loop until it appears.
        QVERIFY(dialog._collision_lbl->isHidden());
        QTRY_VERIFY(!dialog._collision_lbl->isHidden());
        QCOMPARE(dialog._collision_lbl->text(), QString("⚠  1 file(s) will be overwritten: Sheet_list_01.png"));
        dialog._folder_edit->setText(path("none"));
        QTRY_COMPARE(dialog._collision_lbl->text(), QString("⚠  Please select a valid export folder to enable export."));
        // An unusable folder also blocks the export button, whereas an overwrite is only a
        // warning.
        QVERIFY(!dialog._export_btn->isEnabled());
    }

    // sheet_page_count() gives 0 for no images, but the dialog still checks the name of page 1.
    // The text is compared without waiting, so the first check has to be done by the time the
    // constructor returns.
    void dialog_without_images_counts_one_page()
    {
        QDir().mkpath(path("out"));
        testutils::make_file(path("out/Sheet_grid_01.png"), "x");
        ContactSheetDialog dialog({}, nullptr, "Sheet_", 5, 150, true, true, true, "grid", 20, 10, path("out"));
        QCOMPARE(dialog._collision_lbl->text(), QString("⚠  1 file(s) will be overwritten: Sheet_grid_01.png"));
    }

    void export_through_dialog_stores_every_value()
    {
        images(3);
        // _export_contact_sheet() blocks in the modal dialog. A timer of 0 queued beforehand fires
        // inside the dialog's own event loop and can fill it in from there.
        QTimer::singleShot(0, this, [this] {
            auto *dialog = qobject_cast<ContactSheetDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // The trailing space belongs to the prefix and must survive saving and file naming,
            // hence "Board _list_01.png".
            dialog->prefix_edit->setText("Board ");
            dialog->mode_combo->setCurrentIndex(1);
            dialog->list_per_page_spin->setValue(2);
            dialog->thumb_spin->setValue(64);
            dialog->index_cb->setChecked(false);
            // This folder does not exist yet. accept() is called directly and not through the
            // button, and the pages are still expected to arrive there.
            dialog->_folder_edit->setText(path("made/here"));
            dialog->accept();
        });
        w->_export_contact_sheet();
        // Values are checked in the window's fields, which the next dialog uses, and in the
        // settings, which outlive the window.
        QCOMPARE(w->saved_contact_prefix, QString("Board "));
        QCOMPARE(w->settings_manager->get("contact_export_prefix").toString(), QString("Board "));
        QCOMPARE(w->settings_manager->get("contact_mode").toString(), QString("list"));
        QCOMPARE(w->saved_contact_list_per_page, 2);
        QCOMPARE(w->settings_manager->get("contact_list_per_page").toInt(), 2);
        QCOMPARE(w->saved_contact_thumb, 64);
        QCOMPARE(w->saved_contact_index, false);
        QCOMPARE(w->settings_manager->get("contact_show_index").toBool(), false);
        QCOMPARE(w->last_export_dir, path("made/here"));
        QCOMPARE(folder_files(path("made/here")), QStringList({"Board _list_01.png", "Board _list_02.png"}));
        QCOMPARE(status(), QString("✓ Exported 3 images in 2 sheet(s)"));
    }

    void selected_images_in_the_light_look_through_the_dialog()
    {
        // An earlier run of the dialog may have left a remembered look in the shared
        // configuration, which would break the check for the dark default.
        QFile::remove(export_choices_file(w->settings_manager->config_dir));
        images(5);
        w->cards[1]->set_selected(true);
        w->cards[4]->set_selected(true);
        // Queues one visit to the next dialog: with true it chooses the selection and the light
        // look and exports, with false it only looks at what was remembered and leaves.
        const auto accept_with = [this](bool choose) {
            QTimer::singleShot(0, this, [this, choose] {
                auto *dialog = qobject_cast<ContactSheetDialog *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                QCOMPARE(dialog->scope_combo->count(), 2);
                if (choose) {
                    QCOMPARE(dialog->get_look(), QString("dark"));  // today's look unless chosen
                    dialog->scope_combo->setCurrentIndex(1);
                    // Found by its stored value, so the check does not depend on the order or
                    // wording of the entries.
                    dialog->look_combo->setCurrentIndex(dialog->look_combo->findData("light"));
                } else {
                    QCOMPARE(dialog->get_look(), QString("light"));  // remembered
                    QVERIFY(dialog->get_scope() == ExportScope{});    // the images choice is not
                    // Closing without accepting keeps this second visit from exporting again.
                    dialog->reject();
                    return;
                }
                // Fixes the page geometry to the one used for the expected render further down.
                dialog->thumb_spin->setValue(40);
                dialog->_folder_edit->setText(path("out"));
                dialog->accept();
            });
        };
        QDir().mkpath(path("out"));
        accept_with(true);
        w->_export_contact_sheet();
        QCOMPARE(folder_files(path("out")), QStringList({"Sheet_grid_01.png"}));
        QCOMPARE(status(), QString("✓ Exported 2 images in 1 sheet(s)"));
        const QImage page(path("out/Sheet_grid_01.png"));
        QCOMPARE(page.width(), 5 * 50 + 10);
        QCOMPARE(QColor(page.pixel(2, 2)), QColor(Qt::white));
        // Numbering starts at 1 for the first exported image: the page equals one painted from offset 0.
        QImage expected = w->_render_grid_sheet(QStringList{w->cards[1]->path, w->cards[4]->path}, 5, 40, true, true,
                                                true, 10, font, 1000, 0, "light");
        // The file's resolution is copied over so that only the pixels are left to compare.
        expected.setDotsPerMeterX(page.dotsPerMeterX());
        expected.setDotsPerMeterY(page.dotsPerMeterY());
        // The loaded page is brought to the renderer's format, because QCOMPARE treats images of
        // different formats as unequal.
        QCOMPARE(page.convertToFormat(QImage::Format_RGB32), expected);
        // The look lives in its own file; the settings file keeps its keys.
        QCOMPARE(load_export_choices(w->settings_manager->config_dir).sheet_look, QString("light"));
        // Saving first makes sure the file that is read next holds the current settings.
        w->settings_manager->save();
        QVERIFY(!testutils::read_bytes(w->settings_manager->config_file).contains("light"));
        accept_with(false);
        w->_export_contact_sheet();
    }

    // --- page export ------------------------------------------------------------------------------

    void pages_of_a_run()
    {
        const QStringList paths = images(45);
        w->_run_contact_sheet_export(run("grid", 20));
        QCOMPARE(folder_files(path("out")),
                 QStringList({"Sheet_grid_01.png", "Sheet_grid_02.png", "Sheet_grid_03.png"}));
        QCOMPARE(status(), QString("✓ Exported 45 images in 3 sheet(s)"));
        // The last page: 5 images at full width, numbered on from 41.
        const QImage last = QImage(path("out/Sheet_grid_03.png")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(last.width(), 5 * 50 + 10);
        // An offset of 40 numbers the five remaining images 41 to 45.
        QImage numbered = w->_render_grid_sheet(paths.mid(40), 5, 40, true, true, true, 10, font, 1000, 40);
        QImage from_one = w->_render_grid_sheet(paths.mid(40), 5, 40, true, true, true, 10, font, 1000, 0);
        numbered.setDotsPerMeterX(last.dotsPerMeterX());
        numbered.setDotsPerMeterY(last.dotsPerMeterY());
        QCOMPARE(last, numbered);
        // Guards the comparison above: if numbers were not drawn at all, both renders would be
        // equal and the offset would go unnoticed.
        QVERIFY(last != from_one);
        // The progress bar must be put away again once the run is over.
        QVERIFY(w->progress_bar->isHidden());
    }

    void hundred_and_fifty_pages()
    {
        images(150, 2, 2);
        w->_run_contact_sheet_export(run("list", 1));
        const QStringList files = folder_files(path("out"));
        QCOMPARE(files.size(), 150);
        // Names are looked up rather than compared in order, because "100" sorts before "99" as
        // text.
        for (const char *name : {"Sheet_list_01.png", "Sheet_list_09.png", "Sheet_list_99.png",
                                    "Sheet_list_100.png", "Sheet_list_150.png"})
            QVERIFY2(files.contains(name), name);
    }

    // Five images at two per page make three pages. The bar reaches 2 before page 2 is written, so
    // a cancel from that signal must leave page 1 alone in the folder. The run therefore has to
    // check the flag after updating the bar.
    void cancel_between_pages_keeps_written_ones()
    {
        images(5);
        connect(w->progress_bar, &QProgressBar::valueChanged, w.get(), [this](int v) {
            if (v == 2)
                w->_cancel_operation();
        });
        w->_run_contact_sheet_export(run("grid", 2));
        QCOMPARE(folder_files(path("out")), QStringList({"Sheet_grid_01.png"}));
        QCOMPARE(status(), QString("⚠ Export cancelled"));
    }

    void unwritable_page_is_reported()
    {
        images(5);
        // A directory that is not empty occupies the name of page 2, so the page can neither be
        // written over it nor replace it.
        QDir().mkpath(path("out/Sheet_grid_02.png/blocker"));
        testutils::StdoutCapture out;
        w->_run_contact_sheet_export(run("grid", 2));
        // Page 3 is still written after page 2 fails. folder_files() leaves the blocking directory
        // out.
        QCOMPARE(folder_files(path("out")), QStringList({"Sheet_grid_01.png", "Sheet_grid_03.png"}));
        QVERIFY(out.text().startsWith("Error writing sheet " + path("out/Sheet_grid_02.png") + ": "));
        QCOMPARE(status(), QString("⚠ Wrote 2 of 3 sheet(s) — 1 could not be written"));
    }

    void export_messages_data()
    {
        QTest::addColumn<QList<int>>("counts");  // images, pages, failed, unreadable
        QTest::addColumn<QString>("message");
        QTest::newRow("all written") << QList<int>{5, 3, 0, 0} << "Exported 5 images in 3 sheet(s)";
        QTest::newRow("unreadable") << QList<int>{5, 3, 0, 2} << "Exported 5 images in 3 sheet(s) — 2 unreadable";
        QTest::newRow("page failed") << QList<int>{5, 3, 1, 0} << "Wrote 2 of 3 sheet(s) — 1 could not be written";
        // A failed page changes the whole sentence to written pages, 3 - 3 = 0 of 3, and
        // unreadable images are then added after a comma.
        QTest::newRow("both") << QList<int>{5, 3, 3, 1} << "Wrote 0 of 3 sheet(s) — 3 could not be written, 1 unreadable";
    }
    void export_messages()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QString, message);
        // The text comes without a leading sign; the window puts ✓ or ⚠ in front of it.
        QCOMPARE(sheet_export_message(counts[0], counts[1], counts[2], counts[3]), message);
    }

    // Images that cannot be read are drawn as placeholders and counted in the status line.
    void unreadable_images_are_counted_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("grid") << "grid";
        QTest::newRow("list") << "list";
    }
    void unreadable_images_are_counted()
    {
        QFETCH(QString, mode);
        const QStringList paths = images(5);
        testutils::make_file(paths[1], "not an image");
        // An empty file is the second kind of unreadable image, beside one with the wrong content.
        testutils::make_file(paths[4], QByteArray());
        w->_run_contact_sheet_export(run(mode, 2));
        QCOMPARE(folder_files(path("out")).size(), 3);
        // All three pages were written, yet the sign is a warning because two pictures are missing
        // from them.
        QCOMPARE(status(), QString("⚠ Exported 5 images in 3 sheet(s) — 2 unreadable"));
    }

    // Pages are painted from the run's own list: cards removed meanwhile are never touched.
    void cards_removed_during_sheet_export()
    {
        images(6);
        connect(w->progress_bar, &QProgressBar::valueChanged, w.get(), [this](int v) {
            if (v == 2) {
                // The cards are deleted at once, while the export is still running. If a later
                // page read a path or note through a card, it would use freed memory; the run
                // needs its own copy of what it paints.
                qDeleteAll(w->cards);
                w->cards.clear();
            }
        });
        w->_run_contact_sheet_export(run("grid", 2));
        QCOMPARE(folder_files(path("out")).size(), 3);
        QCOMPARE(status(), QString("✓ Exported 6 images in 3 sheet(s)"));
    }
};

QTEST_MAIN(SheetsTest)
#include "tst_sheets.moc"
