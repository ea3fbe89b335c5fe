// The colour sidebar: palette tags keep their letter case, a left click colours the selection, a right
// click (the context-menu request) selects by exact tag and Shift adds, and the custom colour is picked,
// stored lower case and saved without touching the selection.

#include <QApplication>
#include <QColorDialog>
#include <QLayout>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_sidebar.h"

// Drives the sidebar of a real window with mouse events and checks the results in the window's
// tags, undo stack, settings and card selection. init() builds a window with six untagged cards
// for each test or data row, and cleanup() deletes it.
class ColorSidebarTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init();
    void cleanup();

    void palette_buttons_in_order();
    void left_click_colours_the_selection();
    void right_click_selects_by_exact_tag_data();
    void right_click_selects_by_exact_tag();
    void custom_color_is_read_at_click_time();
    void picking_a_custom_color_data();
    void picking_a_custom_color();
    void clear_button_clears_the_selection_tags();
    void malformed_stored_color_falls_back_to_white();

private:
    QList<QPushButton *> palette_buttons() const;
    QPushButton *palette_button(const QString &tag) const;
    void select_only(const QList<int> &indexes);
    QList<int> selected() const;
    // A right click as the platform delivers it: the press (which carries the modifiers) and the
    // context-menu request.
    static void right_click(QWidget *button, Qt::KeyboardModifiers modifiers);
    // Answers the next colour dialog: picks `color`, or cancels when it is invalid. Records its title
    // and start colour.
    void answer_color_dialog(const QColor &color);

    // Shared by all tests of the run; init() writes the same six file names into it again each
    // time.
    QTemporaryDir sandbox;
    // Owned by the test: created in init() and deleted in cleanup(). "sidebar" is only a shortcut
    // to the window's own sidebar and is valid no longer than the window.
    Tolvane *window = nullptr;
    ColorSidebar *sidebar = nullptr;
    // Filled by answer_color_dialog() while the dialog is open and compared after it has closed.
    QString dialog_title;
    QColor dialog_start;
};

void ColorSidebarTest::init()
{
    // Every test starts from the defaults, whatever an earlier test's debounced save wrote.
    QFile::remove(testutils::isolated_config().filePath(QStringLiteral("Tolvane/tolvane_settings.json")));
    window = new Tolvane;
    window->show();
    // Waits until the window is really on screen, because the tests send mouse events and read
    // widget positions.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    sidebar = window->sidebar;
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths << testutils::make_image(sandbox.filePath(QStringLiteral("img %1.png").arg(i)));
    window->_add_images_bulk(paths);
    QCOMPARE(window->cards.size(), 6);
    // Emptied after the images are added, so the counts in the tests include only what the sidebar
    // pushes.
    window->undo_stack->clear();
}

void ColorSidebarTest::cleanup()
{
    delete window;
    window = nullptr;
}

QList<QPushButton *> ColorSidebarTest::palette_buttons() const
{
    QList<QPushButton *> buttons;
    // Only direct children are taken, and the three special buttons are left out by pointer. The
    // rest must come in palette order, since palette_button() pairs them with color_palette() by
    // index; palette_buttons_in_order() checks that pairing.
    for (QPushButton *btn : sidebar->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (btn != sidebar->custom_color_btn && btn != sidebar->open_picker_btn && btn != sidebar->clear_btn)
            buttons << btn;
    }
    return buttons;
}

QPushButton *ColorSidebarTest::palette_button(const QString &tag) const
{
    const auto &palette = color_palette();
    for (int i = 0; i < palette.size(); ++i) {
        // The comparison respects letter case: "#FFFFFF" finds the white button, "#ffffff" finds
        // none and gives a null pointer.
        if (palette[i].tag == tag)
            return palette_buttons().value(i);
    }
    return nullptr;
}

void ColorSidebarTest::select_only(const QList<int> &indexes)
{
    // Sets all cards, not just the listed ones, so an empty list clears the selection.
    for (int i = 0; i < window->cards.size(); ++i)
        window->cards[i]->set_selected(indexes.contains(i));
}

QList<int> ColorSidebarTest::selected() const
{
    QList<int> result;
    // Indexes come out in ascending order, so expected lists in the tests must be sorted too.
    for (int i = 0; i < window->cards.size(); ++i) {
        if (window->cards[i]->_selected)
            result << i;
    }
    return result;
}

void ColorSidebarTest::right_click(QWidget *button, Qt::KeyboardModifiers modifiers)
{
    const QPoint pos = button->rect().center();
    QTest::mousePress(button, Qt::RightButton, modifiers, pos);
    // The press goes first because it carries the modifiers, and the request follows before the
    // release. sendEvent() delivers at once and doesn't take ownership, so the event can live on
    // the stack.
    QContextMenuEvent request(QContextMenuEvent::Mouse, pos, button->mapToGlobal(pos), modifiers);
    QApplication::sendEvent(button, &request);
    QTest::mouseRelease(button, Qt::RightButton, modifiers, pos);
}

void ColorSidebarTest::answer_color_dialog(const QColor &color)
{
    // A title left from an earlier dialog would hide that no new one was opened.
    dialog_title.clear();
    auto *poll = new QTimer(this);
    // Has to be called before the click that opens the dialog, since that click doesn't return
    // until the dialog is closed. The timer keeps ticking inside the dialog's event loop and looks
    // every 20 ms until a colour dialog is the active modal widget.
    connect(poll, &QTimer::timeout, this, [this, poll, color] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the dialog is answered, so that another tick can't answer it a second
        // time.
        poll->stop();
        poll->deleteLater();
        dialog_title = dialog->windowTitle();
        // Read before setCurrentColor() below, which would replace the start colour.
        dialog_start = dialog->currentColor();
        if (color.isValid()) {
            dialog->setCurrentColor(color);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    poll->start(20);
}

void ColorSidebarTest::palette_buttons_in_order()
{
    // The sidebar may start hidden, and the positions checked below need it laid out and visible.
    if (sidebar->isHidden())
        window->_toggle_sidebar();
    QTRY_VERIFY(sidebar->isVisible());
    // Forces the pending layout now, so that sizes and positions are final when they are read.
    sidebar->layout()->activate();
    QCOMPARE(sidebar->width(), 50);
    // The mixed letter case is part of the data. Tags are compared exactly, so changing the case
    // of one would separate it from tags already stored on cards.
    const QStringList tags = {"#ff0000", "#00ff33", "#2979FF", "#FFFF00", "#f032e6",
                              "#FF9100", "#00ffff", "#996600", "#999999", "#FFFFFF"};
    const QStringList names = {"Red", "Green", "Blue", "Yellow", "Magenta", "Orange", "Cyan", "Brown", "Grey", "White"};
    const QList<QPushButton *> buttons = palette_buttons();
    QCOMPARE(buttons.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(color_palette()[i].tag, tags[i]);
        QCOMPARE(color_palette()[i].name, names[i]);
        QPushButton *btn = buttons[i];
        QCOMPARE(btn->size(), QSize(32, 32));
        QVERIFY(btn->text().isEmpty());
        QCOMPARE(btn->contextMenuPolicy(), Qt::CustomContextMenu);
        // The style must contain the tag exactly as listed, which also proves that button i
        // belongs to palette entry i.
        QVERIFY(btn->styleSheet().contains(tags[i])); // letter case as listed
        QCOMPARE(btn->toolTip(), names[i] + QStringLiteral("\nLeft click — apply to selected\n"
                                                           "Right click — select all cards with this color\n"
                                                           "Shift+right click — add to current selection"));
    }
    // Top to bottom: palette, custom colour, picker, clear.
    QVERIFY(buttons[0]->y() < buttons[9]->y());
    QVERIFY(buttons[9]->y() < sidebar->custom_color_btn->y());
    QVERIFY(sidebar->custom_color_btn->y() < sidebar->open_picker_btn->y());
    QVERIFY(sidebar->open_picker_btn->y() < sidebar->clear_btn->y());
    // The theme's min-height (content plus border) may add a pixel or two to the picker's 20.
    QCOMPARE(sidebar->open_picker_btn->width(), 32);
    QVERIFY(sidebar->open_picker_btn->height() >= 20 && sidebar->open_picker_btn->height() <= 22);
    QCOMPARE(sidebar->clear_btn->width(), 32);
    QCOMPARE(sidebar->clear_btn->toolTip(), QStringLiteral("Clear color tags from selected\nC"));
    // Only the first line of the tooltip is compared; the lines after it are help text.
    QCOMPARE(sidebar->custom_color_btn->toolTip().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Custom color: #ffffff"));
}

void ColorSidebarTest::left_click_colours_the_selection()
{
    // Nothing selected: nothing changes, nothing is pushed.
    select_only({});
    QTest::mouseClick(palette_button("#2979FF"), Qt::LeftButton);
    QVERIFY(window->temp_colors.isEmpty());
    QCOMPARE(window->undo_stack->count(), 0);

    // Two cards, one click: both get the tag under their image path, but only one command is
    // pushed, so a single undo takes both tags away.
    select_only({1, 3});
    QTest::mouseClick(palette_button("#2979FF"), Qt::LeftButton);
    QCOMPARE(window->temp_colors.size(), 2);
    QCOMPARE(window->temp_colors.value(window->cards[1]->path), QStringLiteral("#2979FF"));
    QCOMPARE(window->temp_colors.value(window->cards[3]->path), QStringLiteral("#2979FF"));
    QCOMPARE(window->undo_stack->count(), 1);
    QCOMPARE(selected(), QList<int>({1, 3})); // colouring keeps the selection

    window->undo_stack->undo();
    QVERIFY(window->temp_colors.isEmpty());
}

void ColorSidebarTest::right_click_selects_by_exact_tag_data()
{
    // "before" is the selection at the time of the right click and "after" the one expected from
    // it, both as card indexes.
    QTest::addColumn<QString>("button");      // a palette tag, or "custom"
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("after");
    // Cards 0 and 1 carry the palette's "#FFFFFF", 2 and 3 the custom "#ffffff", 4 red, 5 nothing.
    QTest::newRow("palette white: only #FFFFFF") << "#FFFFFF" << false << QList<int>{5} << QList<int>{0, 1};
    // The two whites differ only in letter case, so this click must pass over cards 0 and 1.
    QTest::newRow("custom white: only #ffffff") << "custom" << false << QList<int>{0} << QList<int>{2, 3};
    // Card 4 is red and doesn't match, yet stays selected because Shift adds the matches to what
    // was there.
    QTest::newRow("Shift adds to the selection") << "#FFFFFF" << true << QList<int>{4} << QList<int>{0, 1, 4};
    QTest::newRow("Shift + custom adds") << "custom" << true << QList<int>{0, 5} << QList<int>{0, 2, 3, 5};
    // Without Shift the selection becomes exactly the matching cards, and with no match that is an
    // empty selection.
    QTest::newRow("unused colour deselects all") << "#996600" << false << QList<int>{0, 4} << QList<int>{};
    QTest::newRow("Shift + unused colour keeps all") << "#996600" << true << QList<int>{0, 4} << QList<int>{0, 4};
}

void ColorSidebarTest::right_click_selects_by_exact_tag()
{
    QFETCH(QString, button);
    QFETCH(bool, shift);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);

    // Tag the cards through the sidebar itself.
    select_only({0, 1});
    QTest::mouseClick(palette_button("#FFFFFF"), Qt::LeftButton);
    select_only({2, 3});
    // Relies on the custom colour being lower-case white at the start, which holds because init()
    // removes the stored settings.
    QTest::mouseClick(sidebar->custom_color_btn, Qt::LeftButton);
    select_only({4});
    QTest::mouseClick(palette_button("#ff0000"), Qt::LeftButton);
    QCOMPARE(window->temp_colors.value(window->cards[0]->path), QStringLiteral("#FFFFFF"));
    QCOMPARE(window->temp_colors.value(window->cards[2]->path), QStringLiteral("#ffffff"));
    // Taken after the tagging clicks, which push commands of their own, so that only the right
    // click is measured.
    const int pushed = window->undo_stack->count();

    select_only(before);
    QWidget *target = button == QLatin1String("custom") ? sidebar->custom_color_btn : palette_button(button);
    right_click(target, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(selected(), after);
    QCOMPARE(window->undo_stack->count(), pushed); // selecting is not undoable
    // Two white, two custom and one red: the right click changed no tags.
    QCOMPARE(window->temp_colors.size(), 5);
}

void ColorSidebarTest::custom_color_is_read_at_click_time()
{
    // Set up first, because the click on the next line blocks until the dialog has been answered.
    answer_color_dialog(QColor(0x12, 0xab, 0xef));
    QTest::mouseClick(sidebar->open_picker_btn, Qt::LeftButton);
    QCOMPARE(sidebar->_current_custom_color, QStringLiteral("#12abef"));

    // The button was built while the colour was still white. Getting #12abef here shows that the
    // click uses the current colour and not one remembered from construction.
    select_only({0});
    QTest::mouseClick(sidebar->custom_color_btn, Qt::LeftButton);
    QCOMPARE(window->temp_colors.value(window->cards[0]->path), QStringLiteral("#12abef"));
    select_only({});
    // The right click must use the new colour as well; with nothing selected before, only the card
    // just tagged may come back.
    right_click(sidebar->custom_color_btn, Qt::NoModifier);
    QCOMPARE(selected(), QList<int>({0}));
}

void ColorSidebarTest::picking_a_custom_color_data()
{
    QTest::addColumn<QColor>("picked");
    QTest::addColumn<QString>("tag"); // empty: cancelled
    // QColor gives its name in lower case, so white from the picker stays distinct from the
    // palette's "#FFFFFF".
    QTest::newRow("pure white is lower case") << QColor(255, 255, 255) << "#ffffff";
    // The same colour as palette blue, but "#2979ff" is not "#2979FF", so right clicks on the two
    // buttons select different cards.
    QTest::newRow("palette blue picked: a different tag") << QColor(0x29, 0x79, 0xFF) << "#2979ff";
    // An invalid colour tells answer_color_dialog() to reject the dialog.
    QTest::newRow("cancelled") << QColor() << "";
}

void ColorSidebarTest::picking_a_custom_color()
{
    QFETCH(QColor, picked);
    QFETCH(QString, tag);
    // Starting the window may have requested a save already. With the timer stopped, an active one
    // later can only come from the pick.
    window->settings_manager->_save_timer->stop();
    // A card is selected on purpose, so that the check at the end would notice if picking coloured
    // it.
    select_only({1});
    // An empty stored colour stands for white, which is what the dialog then has to open with.
    const QString before = sidebar->_current_custom_color.isEmpty() ? QStringLiteral("#ffffff")
                                                                    : sidebar->_current_custom_color;
    const QString tip_before = sidebar->custom_color_btn->toolTip();

    answer_color_dialog(picked);
    QTest::mouseClick(sidebar->open_picker_btn, Qt::LeftButton);
    QCOMPARE(dialog_title, QStringLiteral("Select Custom Color"));
    QCOMPARE(dialog_start.name(), before);

    if (tag.isEmpty()) {
        QCOMPARE(sidebar->custom_color_btn->toolTip(), tip_before);
        // Cancelling must leave the tooltip alone and request no save.
        QVERIFY(!window->settings_manager->_save_timer->isActive());
    } else {
        // The picked colour is held in three places, the sidebar, the window and the settings, and
        // they have to agree.
        QCOMPARE(sidebar->_current_custom_color, tag);
        QCOMPARE(window->custom_color, tag);
        QCOMPARE(window->settings_manager->get("custom_color").toString(), tag);
        QVERIFY(window->settings_manager->_save_timer->isActive()); // debounced save requested
        QCOMPARE(sidebar->custom_color_btn->toolTip().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Custom color: ") + tag);
        QVERIFY(sidebar->custom_color_btn->styleSheet().contains(tag));
    }
    // Picking never colours the selection.
    QVERIFY(window->temp_colors.isEmpty());
    QCOMPARE(window->undo_stack->count(), 0);
}

void ColorSidebarTest::clear_button_clears_the_selection_tags()
{
    select_only({0, 1, 2});
    // Tagging three cards is one command. Clearing two of them below is the second, and it leaves
    // only the first card's tag.
    QTest::mouseClick(palette_button("#FF9100"), Qt::LeftButton);
    select_only({1, 2});
    QTest::mouseClick(sidebar->clear_btn, Qt::LeftButton);
    QCOMPARE(window->temp_colors.keys(), QStringList{window->cards[0]->path});
    QCOMPARE(window->undo_stack->count(), 2);
    // Nothing tagged among the selection: no command.
    QTest::mouseClick(sidebar->clear_btn, Qt::LeftButton);
    // Cards 1 and 2 are still selected but have no tags left, so the count stays at 2 and undo
    // gets no empty step.
    QCOMPARE(window->undo_stack->count(), 2);
}

void ColorSidebarTest::malformed_stored_color_falls_back_to_white()
{
    // An empty string, a text that would close the button's style rule and open another, and a
    // code with five digits. The stored value ends up in a style sheet, so whatever is not a
    // proper colour code has to be replaced by white.
    for (const QString &stored : {QString(), QStringLiteral("red;}QPushButton{border:9px"), QStringLiteral("#12345")}) {
        // Built directly with the stored value, which avoids writing a settings file for each
        // case.
        ColorSidebar bar(*window, stored);
        QCOMPARE(bar.custom_color_btn->toolTip().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Custom color: #ffffff"));
        // Looks for a piece of the second text, to show that nothing of it reached the style
        // sheet.
        QVERIFY(!bar.custom_color_btn->styleSheet().contains(QStringLiteral("9px")));
    }
    // A valid code keeps its letter case. Lower-casing it on load would break the exact match with
    // cards tagged "#ABCDEF" before.
    ColorSidebar kept(*window, QStringLiteral("#ABCDEF"));
    QCOMPARE(kept._current_custom_color, QStringLiteral("#ABCDEF"));
}

// The tests need a full QApplication, since they show windows and send events to widgets.
QTEST_MAIN(ColorSidebarTest)
#include "tst_sidebar.moc"
