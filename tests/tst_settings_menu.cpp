// The settings popup's live controls and the reset of every setting.
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QUndoStack>
#include <memory>

#include "commands.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_sidebar.h"
#include "ui_stash.h"
#include "ui_styles.h"
#include "utils_workers.h"

namespace {

// Answers the next modal message box with `button`, remembering its title and text.
struct MessageBoxAnswer
{
    QString title;
    QString text;
    // Stays false if no message box was found, which lets a test tell "answered" from "never
    // asked".
    bool answered = false;
};

// Call this before the code that opens the box, since that code blocks in the box's own event loop
// and only a timer already running can reach it. The result is shared because the timer's lambda
// outlives this function; a caller that doesn't need it may drop it. The box must offer `button`,
// as the pointer from box->button() is used unchecked.
std::shared_ptr<MessageBoxAnswer> answer_next_message_box(QMessageBox::StandardButton button)
{
    auto result = std::make_shared<MessageBoxAnswer>();
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, result, button] {
        // The cast gives null when no modal widget is open or when it is of another kind; the
        // timer then tries again 20 ms later.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Title and text are copied before the click, because the click ends the box and its owner
        // may then destroy it.
        result->title = box->windowTitle();
        result->text = box->text();
        result->answered = true;
        poll->deleteLater();
        box->button(button)->click();
    });
    poll->start();
    return result;
}

// A plain command, so the undo stack can be made non-empty without touching the sequence.
class NoopCommand : public QUndoCommand
{
public:
    // Pushing the command still raises the stack's count, which is what the undo limit and the
    // reset depend on.
    void redo() override {}
    void undo() override {}
};

} // namespace

// Runs the settings menu and the reset against a real Tolvane window. init removes the settings
// file and builds a new window for each test, so nothing carries over. Most tests call
// _build_settings_menu and own the returned menu themselves, which lets them drive its controls
// without opening the popup and blocking in its loop.
class SettingsMenuTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and emptied between them by cleanup.
    QTemporaryDir images_dir;
    std::unique_ptr<Tolvane> window;
    // add_images appends here and init clears it, so a second call within one test would hand over
    // the earlier paths again.
    QStringList paths;

    // Asks the live window for the path, so it works only between init and cleanup; init itself
    // uses a temporary SettingsManager instead.
    QString settings_file() const { return window->settings_manager->config_file; }
    // Looks a control up by object name and type. A missing one ends the whole run through qFatal,
    // so callers can use the pointer unchecked; QVERIFY would not fit here, since it leaves the
    // function without a return value.
    template<typename T> T *control(QMenu *menu, const char *name)
    {
        T *found = menu->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("missing control %s", name);
        return found;
    }
    // Adds images the way the program's import does and waits until their cards show a picture.
    void add_images(int count)
    {
        for (int i = 0; i < count; ++i)
            paths << testutils::make_image(images_dir.filePath(QStringLiteral("img_%1.png").arg(i)), 40, 30);
        // push takes ownership of the command and runs its redo at once, so the cards can be
        // counted on the next line.
        window->undo_stack->push(new AddImagesCommand(*window, paths, std::nullopt));
        QCOMPARE(window->cards.size(), count);
    }

private slots:
    void initTestCase()
    {
        // Has to come ahead of the first init, which already builds a SettingsManager and deletes
        // the file it points to.
        testutils::isolated_config();
        QVERIFY(images_dir.isValid());
    }

    void init()
    {
        // Every test starts from the default table.
        QFile::remove(SettingsManager().config_file);
        // Built only after the old file is gone, because settings are read when a manager is
        // constructed.
        window = std::make_unique<Tolvane>();
        window->resize(1200, 750);
        window->show();
        // Tests compare widget positions and sizes, so the window must be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        paths.clear();
    }

    void cleanup()
    {
        // The window goes first, so that no card is left when its image file is deleted.
        window.reset();
        QDir(images_dir.path()).removeRecursively();
        // removeRecursively deletes the folder itself as well, and images_dir goes on pointing to
        // that path, so it has to be made again for the next test.
        QDir().mkpath(images_dir.path());
    }

    void gap_controls_stay_in_step_and_respace_grid()
    {
        add_images(3);
        std::unique_ptr<QMenu> menu(window->_build_settings_menu());
        auto *slider = control<QSlider>(menu.get(), "gap_slider");
        auto *spin = control<QSpinBox>(menu.get(), "gap_spin");
        QCOMPARE(slider->value(), 10);
        QCOMPARE(spin->value(), 10);
        QCOMPARE(slider->maximum(), 100);
        QCOMPARE(spin->maximum(), 100);

        // One slider move has to reach the spin box, the window's current_spacing and the layout.
        slider->setValue(30);
        QCOMPARE(spin->value(), 30);
        QCOMPARE(window->current_spacing, 30);
        QCOMPARE(window->flow_layout->spacing(), 30);
        ThumbnailCard *a = window->cards.at(0);
        ThumbnailCard *b = window->cards.at(1);
        // Measures the empty space between two neighbours: a card 216 wide at x = 0 puts the next
        // one at 246. It is polled because the layout may move the cards later.
        QTRY_COMPARE(b->x() - (a->x() + a->width()), 30);

        // Now the spin box leads and the slider follows, with 0 as the lower edge case: the cards
        // touch.
        spin->setValue(0);
        QCOMPARE(slider->value(), 0);
        QTRY_COMPARE(b->x() - (a->x() + a->width()), 0);
        // The gap reaches the file through the window's own save, not through a key write of the menu.
        window->_save_settings();
        QCOMPARE(window->settings_manager->get(QStringLiteral("gap")).toInt(), 0);
    }

    // Unlike the gap, this control writes its key as soon as it changes, so the manager can be
    // asked without a save by the window.
    void scroll_zone_controls_write_setting()
    {
        std::unique_ptr<QMenu> menu(window->_build_settings_menu());
        auto *slider = control<QSlider>(menu.get(), "scroll_zone_slider");
        auto *spin = control<QSpinBox>(menu.get(), "scroll_zone_spin");
        QCOMPARE(spin->value(), 80);
        spin->setValue(255);
        QCOMPARE(slider->value(), 255);
        QCOMPARE(window->settings_manager->get(QStringLiteral("scroll_zone_alpha")).toInt(), 255);
        spin->setValue(300); // kept inside the range
        QCOMPARE(window->settings_manager->get(QStringLiteral("scroll_zone_alpha")).toInt(), 255);
        // The debounced save writes the new value.
        QTRY_VERIFY(QFile(settings_file()).exists());
        QFile file(settings_file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\"scroll_zone_alpha\": 255"));
    }

    void captions_show_whole_and_line_up()
    {
        // "Scroll zone opacity" with the block's border does not fit the plain 100 pixels.
        std::unique_ptr<QMenu> menu(window->_build_settings_menu());
        const QList<QLabel *> captions = menu->findChildren<QLabel *>();
        // The fixed count also keeps the loop below from passing on an empty list.
        QCOMPARE(captions.size(), 3);
        for (QLabel *caption : captions) {
            QVERIFY2(caption->width() >= caption->sizeHint().width(), qPrintable(caption->text()));
            // Comparing with the first caption proves that all share one width, so the controls
            // beside them start in line.
            QCOMPARE(caption->width(), captions.first()->width());
        }
    }

    void undo_limit_applies_only_on_empty_stack()
    {
        std::unique_ptr<QMenu> menu(window->_build_settings_menu());
        auto *spin = control<QSpinBox>(menu.get(), "undo_spin");
        QCOMPARE(spin->minimum(), 5);
        QCOMPARE(spin->maximum(), 1000);
        QCOMPARE(spin->value(), 50);

        // No images were added, so the stack is empty and the limit takes effect at once.
        // QUndoStack ignores a new limit while it holds commands.
        spin->setValue(7);
        QCOMPARE(window->undo_stack->undoLimit(), 7);
        QCOMPARE(window->status_label->text(), QStringLiteral("✓ New Undo limit applied"));

        window->undo_stack->push(new NoopCommand);
        spin->setValue(12);
        // With one command on the stack the limit stays 7, while the setting already holds 12 for
        // the next start.
        QCOMPARE(window->undo_stack->undoLimit(), 7);
        QCOMPARE(window->status_label->text(), QStringLiteral("✓ Undo limit changed, requires restart"));
        QCOMPARE(window->settings_manager->get(QStringLiteral("undo_limit")).toInt(), 12);
    }

    void undo_limit_shows_hidden_status_line()
    {
        window->_start_progress(3);
        std::unique_ptr<QMenu> menu(window->_build_settings_menu());
        // The value has to differ from the default 50, because a spin box signals only real
        // changes. isHidden then reads the label's own flag, whatever the state of its parents.
        control<QSpinBox>(menu.get(), "undo_spin")->setValue(60);
        QVERIFY(!window->status_label->isHidden());
        window->_stop_progress();
    }

    void toggles_write_key_and_change_look_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initially");
        QTest::addColumn<QString>("text_on");
        QTest::addColumn<QString>("text_off");
        // Auto-reload keeps its arrow and loses only the tick, so its "off" text ends in a space;
        // the other rows swap the box sign. The texts are compared exactly.
        QTest::newRow("auto-reload") << "auto_reload_btn" << "auto_reload" << true
                                     << "↻  Auto-reload images ✓" << "↻  Auto-reload images ";
        QTest::newRow("index") << "show_index_btn" << "show_index" << true << "☑ Show Index" << "☐ Show Index";
        QTest::newRow("file name") << "show_filename_btn" << "show_filename" << true << "☑ Show Filename"
                                   << "☐ Show Filename";
        QTest::newRow("notes") << "show_notes_btn" << "show_notes" << false << "☑ Show Notes" << "☐ Show Notes";
    }

    void toggles_write_key_and_change_look()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(bool, initially);
        QFETCH(QString, text_on);
        QFETCH(QString, text_off);
        std::unique_ptr<QMenu> menu(window->_build_settings_menu());
        auto *button = menu->findChild<QPushButton *>(name);
        QVERIFY(button);
        QVERIFY(button->isCheckable());
        QCOMPARE(button->isChecked(), initially);
        QCOMPARE(button->text(), initially ? text_on : text_off);

        // One click has to flip key, text and style together. For show_notes, initially false,
        // that means true, "☑ Show Notes" and the active style.
        button->click();
        QCOMPARE(window->settings_manager->get(key).toBool(), !initially);
        QCOMPARE(button->text(), initially ? text_off : text_on);
        QCOMPARE(button->styleSheet(),
                 initially ? ui_styles::STYLE_TOGGLE_INACTIVE : ui_styles::STYLE_TOGGLE_ACTIVE);
        // The click only starts the delayed save; a running timer shows that the new value is on
        // its way to the file.
        QVERIFY(window->settings_manager->_save_timer->isActive());
    }

    void show_notes_reaches_visible_cards_at_once()
    {
        add_images(2);
        // Waits for the lazy pass to finish, so that the click below, not a pending pass, is what
        // reveals the button.
        QTRY_VERIFY(!window->_lazy_timer->isActive());
        ThumbnailCard *card = window->cards.first();
        QVERIFY(card->toggle_btn->isHidden());
        std::unique_ptr<QMenu> menu(window->_build_settings_menu());
        menu->findChild<QPushButton *>(QStringLiteral("show_notes_btn"))->click();
        // Checked without waiting, since the change must have reached the card by the time click()
        // returns.
        QVERIFY(!card->toggle_btn->isHidden());
    }

    void gear_button_opens_menu_below_itself()
    {
        QPushButton *gear = nullptr;
        for (QPushButton *button : window->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("⚙"))
                gear = button;
        }
        QVERIFY(gear);
        QPoint shown_at;
        QPoint expected;
        QStringList entries;
        // Scheduled before the click, because click() blocks until the menu closes. For the same
        // reason the lambda may hold references to the locals above: they are still alive when it
        // runs.
        QTimer::singleShot(100, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            shown_at = menu->pos();
            // At the button's bottom-left corner, pushed left only as far as the screen's edge demands.
            expected = gear->mapToGlobal(QPoint(0, gear->height()));
            const QRect screen = menu->screen()->availableGeometry();
            // right() is the last pixel inside the screen, hence the + 1. On a screen from 0 to
            // 1919 with a menu 300 wide, the furthest x is 1620: a button at 1700 gives 1620, one
            // at 500 stays at 500.
            expected.setX(qMin(expected.x(), screen.right() + 1 - menu->width()));
            for (QAction *action : menu->actions())
                entries << action->text();
            // Ends the menu's loop; without it the click below would not return.
            menu->close();
        });
        gear->click(); // returns when the menu closes
        QCOMPARE(shown_at, expected);
        QCOMPARE(entries.last(), QStringLiteral(" ~  Reset all settings to defaults"));
        QCOMPARE(window->findChildren<QMenu *>().size(), 1); // discarded once the loop runs again
        QTRY_COMPARE(window->findChildren<QMenu *>().size(), 0);
    }

    void call_without_button_shows_nothing()
    {
        window->_show_settings_menu(); // would block in the menu's loop if it showed
        QVERIFY(!QApplication::activePopupWidget());
    }

    void reset_answered_no_changes_nothing()
    {
        // Four kinds of state are moved off their defaults, namely a setting, the spacing, the
        // undo history and a tag colour, so that a partial reset after "No" would show.
        window->settings_manager->set(QStringLiteral("gap"), 33);
        window->current_spacing = 33;
        window->undo_stack->push(new NoopCommand);
        window->temp_colors.insert(QStringLiteral("/x.png"), QStringLiteral("#ff0000"));
        // A copy by value, so later changes to the manager's table don't reach it.
        const QVariantMap before = window->settings_manager->settings;

        auto answer = answer_next_message_box(QMessageBox::No);
        window->_reset_settings();
        QVERIFY(answer->answered);
        QCOMPARE(answer->title, QStringLiteral("Reset settings"));
        QCOMPARE(answer->text, QStringLiteral("Reset all settings to defaults?\n\nNote: This will also clear the "
                                              "undo/redo history.\nAre you sure you want to continue?"));
        QCOMPARE(window->settings_manager->settings, before);
        QCOMPARE(window->current_spacing, 33);
        QCOMPARE(window->undo_stack->count(), 1);
        QCOMPARE(window->temp_colors.size(), 1);
        // init removed the file and set() alone writes none, so a file here would have come from
        // the refused reset.
        QVERIFY(!QFile::exists(settings_file()));
    }

    void reset_answered_yes_gives_defaults()
    {
        add_images(2);
        // Move everything away from the defaults.
        window->zoom_box->setCurrentIndex(window->zoom_box->findData(200));
        // The size is 200 at 100 %, so zoom 200 gives 400.
        QCOMPARE(window->icon_size, 400);
        window->current_spacing = 40;
        // The spacing lives both in current_spacing and in the layout, so both are moved; the
        // reset has to restore the two together.
        window->flow_layout->setSpacing(40);
        window->_toggle_sidebar();
        window->_toggle_stash();
        window->undo_stack->push(new NoopCommand);
        for (const char *key : {"show_index", "show_filename", "auto_reload"})
            window->settings_manager->set(QString::fromLatin1(key), false);
        window->settings_manager->set(QStringLiteral("show_notes"), true);
        window->settings_manager->set(QStringLiteral("undo_limit"), 9);
        window->saved_export_prefix = QStringLiteral("shot_");
        window->saved_contact_cols = 9;
        window->custom_color = QStringLiteral("#123456");
        // The prefix, the column count and the custom colour are fields of the window; this save
        // carries them into the manager, so the reset starts from a table that really differs.
        window->_save_settings();
        // Confirms that both panels are open now, or the checks that they are closed after the
        // reset would prove nothing.
        QCOMPARE(window->sidebar->isHidden(), false);
        QVERIFY(window->stash_zone->is_expanded());

        auto answer = answer_next_message_box(QMessageBox::Yes);
        window->_reset_settings();
        QVERIFY(answer->answered);

        QCOMPARE(window->settings_manager->settings, window->settings_manager->_defaults);
        QCOMPARE(window->zoom_box->currentData().toInt(), 100);
        QCOMPARE(window->icon_size, 200);
        QCOMPARE(window->current_spacing, 10);
        QCOMPARE(window->flow_layout->spacing(), 10);
        QCOMPARE(window->saved_export_prefix, QStringLiteral("image_"));
        QCOMPARE(window->saved_contact_cols, 5);
        QCOMPARE(window->custom_color, QStringLiteral("#ffffff"));
        QVERIFY(window->sidebar->isHidden());
        QCOMPARE(window->sidebar_toggle->text(), QStringLiteral("›"));
        QVERIFY(!window->stash_zone->is_expanded());
        QCOMPARE(window->undo_stack->count(), 0);
        // The history has to be cleared before the limit is set, as QUndoStack refuses a new limit
        // while it holds commands.
        QCOMPARE(window->undo_stack->undoLimit(), 50);
        // The cards shrink to the 100 % size at once, without a zoom change pass.
        for (ThumbnailCard *card : qAsConst(window->cards))
            QCOMPARE(card->width(), 216);
        // Written at once, exactly the default table.
        QFile file(settings_file());
        // Opened without waiting: the reset writes the file itself instead of leaving it to the
        // delayed save.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), SettingsManager::to_json_text(window->settings_manager->_defaults));
        QCOMPARE(window->cards.size(), 2); // the images stay
    }

    void reset_clears_shown_tags_notes_and_custom_colour()
    {
        add_images(2);
        ThumbnailCard *card = window->cards.first();
        // The map and the card's display are separate, so the test sets both; the reset has to
        // clear both as well.
        window->temp_colors.insert(card->path, QStringLiteral("#ff0000"));
        card->set_color(QStringLiteral("#ff0000"));
        card->set_note_text(QStringLiteral("keep the light"));
        // Setting the text on the card also stores the note under its path, which is the entry the
        // reset must remove.
        QCOMPARE(window->custom_notes.value(card->path), QStringLiteral("keep the light"));
        // The path is copied first, because the move to the stash changes which cards the window
        // holds.
        const QString stashed = window->cards.at(1)->path;
        // Entered before the move, so that the stash card can take its colour from the map.
        window->temp_colors.insert(stashed, QStringLiteral("#00ff33"));
        window->undo_stack->push(new MoveToStashCommand(*window, {stashed}));
        QCOMPARE(window->stash_zone->_cards.size(), 1);
        QCOMPARE(window->stash_zone->_cards.first()->_color, QStringLiteral("#00ff33"));
        window->sidebar->_current_custom_color = QStringLiteral("#abcdef");
        window->sidebar->_update_custom_color_btn_style();

        answer_next_message_box(QMessageBox::Yes);
        window->_reset_settings();

        QVERIFY(window->custom_notes.isEmpty());
        QVERIFY(window->temp_colors.isEmpty());
        QCOMPARE(card->color_bar->styleSheet(), ui_styles::STYLE_COLOR_BAR_EMPTY);
        QCOMPARE(card->_note_plain_text(), QString());
        // The stashed image survives the reset and loses only its tag. Its bar is hidden, whereas
        // the card in the grid keeps its bar with the empty style.
        QCOMPARE(window->stash_zone->_cards.first()->_color, QString());
        QVERIFY(window->stash_zone->_cards.first()->color_bar->isHidden());
        QCOMPARE(window->sidebar->_current_custom_color, QStringLiteral("#ffffff"));
        // The button has to be refreshed too, not just the stored colour; its tooltip shows which
        // one it presents.
        QVERIFY(window->sidebar->custom_color_btn->toolTip().startsWith(QStringLiteral("Custom color: #ffffff")));
    }
};

// Real widgets are shown, so this needs the full application object, unlike a test without a GUI.
QTEST_MAIN(SettingsMenuTest)
#include "tst_settings_menu.moc"
