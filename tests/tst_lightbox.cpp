// The lightbox: where it starts, stepping at the ends, the animated remove and stash actions (which image
// they hit, what a second request or closing does meanwhile), undo while it is open, what it draws, and
// that a closed lightbox goes away.

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include "commands.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_compare.h"
#include "ui_dialogs.h"
#include "ui_stash.h"

// Tests open the lightbox in one of two ways: _open_lightbox() blocks until it closes, so a queued
// timer has to act inside it, while open_at() returns at once and lets the test drive it step by
// step. Two values matter throughout: index is a position in the window's live card list,
// _cached_path names the picture on screen. An undo can make them disagree, and several tests are
// about which of the two then counts.
class LightboxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opens_at_first_selected_or_first_card_data();
    void opens_at_first_selected_or_first_card();
    void repeated_openings_leave_nothing_behind();
    void stepping_stops_at_the_ends_data();
    void stepping_stops_at_the_ends();
    void other_keys_travel_on();
    void action_hits_the_shown_image_and_shows_its_neighbour_data();
    void action_hits_the_shown_image_and_shows_its_neighbour();
    void removing_the_only_image_closes();
    void second_request_during_the_animation_does_nothing();
    void stepping_during_the_animation_moves_the_action();
    void closing_during_the_animation_still_carries_the_action_out_data();
    void closing_during_the_animation_still_carries_the_action_out();
    void ctrl_z_while_open_undoes_on_the_main_stack();
    void action_after_undo_hits_the_image_shown();
    void action_on_an_image_that_left_the_sequence_shows_the_current_one_data();
    void action_on_an_image_that_left_the_sequence_shows_the_current_one();
    void info_line_message_and_flash();
    void undecodable_image_shows_a_message_and_can_be_removed();
    void undecodable_image_view_names_the_file_and_its_place();
    void image_is_fitted_centred_shrunk_and_slid_data();
    void image_is_fitted_centred_shrunk_and_slid();
    void follows_the_window_size();
    void compare_follows_the_lightbox_size_data();
    void compare_follows_the_lightbox_size();

private:
    // A window holding n generated images named a.png, b.png, ...
    void add_images(int n, const QSize &size = QSize(64, 48));
    // The index must be a valid position, as QList::at() does no clamping.
    QString name_at(int index) const { return QFileInfo(window->cards.at(index)->path).fileName(); }
    Lightbox *open_at(int start);
    // An action is carried out when its fade ends, so the window's cards, stash and undo stack are
    // worth checking only after this. The 3000 ms are an upper bound; it returns as soon as the
    // flag falls.
    static void wait_for_action_end(Lightbox *lb) { QTRY_VERIFY_WITH_TIMEOUT(!lb->_is_animating, 3000); }

    // Shared by all tests of the class, so files stay until the end. Tests with special files put
    // them in subdirectories such as bad/ and late/.
    QTemporaryDir sandbox;
    // New for each test function and data row, so each starts with no cards.
    Tolvane *window = nullptr;
};

void LightboxTest::initTestCase()
{
    testutils::isolated_config();
}

void LightboxTest::init()
{
    window = new Tolvane;
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void LightboxTest::cleanup()
{
    // Lightboxes are children of the window and hold on to it, so they go while it is still whole.
    // findChildren returns a list of its own, which deleting a child does not disturb.
    for (Lightbox *lb : window->findChildren<Lightbox *>())
        delete lb;
    delete window;
    window = nullptr;
}

// Files go into a subdirectory named after the width, for example 64/a.png or 400/a.png, so images
// of different sizes do not overwrite each other. One bulk add means one command on the undo
// stack. The window has to be empty before, since the card count is compared with n.
void LightboxTest::add_images(int n, const QSize &size)
{
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString name = QString(QChar('a' + i)) + QStringLiteral(".png");
        paths << testutils::make_image(sandbox.filePath(QString::number(size.width()) + QLatin1Char('/') + name),
                                       size.width(), size.height(), QColor(Qt::red));
    }
    window->_add_images_bulk(paths);
    QCOMPARE(window->cards.size(), n);
}

// Places the lightbox over the window's area, as _open_lightbox() does, but only shows it. The
// window owns the result. Tests that let it close keep it in a QPointer, as it is deleted some
// time after closing.
Lightbox *LightboxTest::open_at(int start)
{
    auto *lb = new Lightbox(window->cards, start, *window);
    lb->move(window->mapToGlobal(QPoint(0, 0)));
    lb->resize(window->size());
    lb->show();
    // Activation arrives asynchronously; keys sent before it would still reach the lightbox in these tests,
    // but the focus checks need it.
    if (!QTest::qWaitFor([lb] { return QApplication::activeWindow() == lb; }))
        qWarning("lightbox not active");
    return lb;
}

void LightboxTest::opens_at_first_selected_or_first_card_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("expected");
    QTest::newRow("no selection: first card") << QList<int>{} << 0;
    // Selected in the order 8, 4 to show that the position in the sequence decides, not the order
    // of selecting.
    QTest::newRow("cards labelled 5 and 9 selected: 5") << QList<int>{8, 4} << 4;
    QTest::newRow("last card selected") << QList<int>{9} << 9;
}

void LightboxTest::opens_at_first_selected_or_first_card()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, expected);
    add_images(10);
    for (int i : selected)
        window->cards.at(i)->set_selected(true);

    // Stays at -1 if the timer below does not find exactly one lightbox, so the first comparison
    // fails.
    int shown = -1;
    QString info;
    QRect geometry;
    // Becomes null when the lightbox is deleted, which is how the last check sees that it was
    // released after closing.
    QPointer<Lightbox> seen;
    // _open_lightbox runs the lightbox modally; look at it from inside that loop, then close it.
    QTimer::singleShot(0, this, [&] {
        const auto open = window->findChildren<Lightbox *>();
        if (open.size() != 1)
            return;
        seen = open.first();
        shown = seen->index;
        info = seen->_info_text();
        geometry = seen->geometry();
        QTest::keyClick(seen, Qt::Key_Escape);
    });
    window->_open_lightbox();
    QCOMPARE(shown, expected);
    // The counter starts at 1 while index starts at 0: index 4 reads "5 / 10" followed by e.png.
    QCOMPARE(info, QStringLiteral("%1 / 10  ·  %2").arg(expected + 1).arg(QFileInfo(window->cards.at(expected)->path).fileName()));
    QCOMPARE(geometry, QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    // The deletion may need another turn of the event loop, hence the retry.
    QTRY_VERIFY(seen.isNull());
}

void LightboxTest::repeated_openings_leave_nothing_behind()
{
    add_images(2);
    for (int round = 0; round < 3; ++round) {
        QTimer::singleShot(0, this, [&] {
            // A lightbox from the round before may still be waiting for its deletion, so just the
            // visible one is closed.
            for (Lightbox *lb : window->findChildren<Lightbox *>())
                if (lb->isVisible())
                    lb->accept();
        });
        window->_open_lightbox();
    }
    QTRY_COMPARE(window->findChildren<Lightbox *>().size(), 0);

    // No cards: nothing opens.
    Tolvane empty;
    // Must come back on its own: no timer is queued here, so a lightbox that opened would block
    // the test.
    empty._open_lightbox();
    QCOMPARE(empty.findChildren<Lightbox *>().size(), 0);
}

void LightboxTest::stepping_stops_at_the_ends_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("expected");
    // Three images; inputs: key names, "wheel+" (away from the user), "wheel-", "click-left", "click-right".
    QTest::newRow("Left at first") << 0 << "Left" << 0;
    QTest::newRow("Up at first") << 0 << "Up" << 0;
    QTest::newRow("wheel away at first") << 0 << "wheel+" << 0;
    QTest::newRow("left strip at first") << 0 << "click-left" << 0;
    QTest::newRow("Right at last") << 2 << "Right" << 2;
    QTest::newRow("Down at last") << 2 << "Down" << 2;
    QTest::newRow("wheel towards at last") << 2 << "wheel-" << 2;
    QTest::newRow("right strip at last") << 2 << "click-right" << 2;
    QTest::newRow("Left steps back") << 1 << "Left" << 0;
    QTest::newRow("Down steps on") << 1 << "Down" << 2;
    QTest::newRow("wheel towards steps on") << 0 << "wheel-" << 1;
    QTest::newRow("wheel away steps back") << 2 << "wheel+" << 1;
    QTest::newRow("left strip steps back") << 2 << "click-left" << 1;
    QTest::newRow("right strip steps on") << 0 << "click-right" << 1;
    QTest::newRow("Shift+Right steps on") << 0 << "Shift+Right" << 1;
}

void LightboxTest::stepping_stops_at_the_ends()
{
    QFETCH(int, start);
    QFETCH(QString, input);
    QFETCH(int, expected);
    add_images(3);
    Lightbox *lb = open_at(start);
    // Lets the rows where nothing moves check that the picture stayed the same as well as the
    // index.
    const QString before = lb->_cached_path;

    // Half the height keeps the clicks clear of the header with its buttons. 10 pixels from the
    // left or right edge lies inside the strips that step.
    const int mid_y = lb->height() / 2;
    if (input == QLatin1String("click-left")) {
        QTest::mouseClick(lb, Qt::LeftButton, {}, QPoint(10, mid_y));
    } else if (input == QLatin1String("click-right")) {
        QTest::mouseClick(lb, Qt::LeftButton, {}, QPoint(lb->width() - 10, mid_y));
    } else if (input.startsWith(QLatin1String("wheel"))) {
        const QPoint pos(lb->width() / 2, mid_y);
        // Qt counts the wheel in eighths of a degree, and 120 is one notch of an ordinary mouse.
        // Positive means away from the user, which steps back.
        const int delta = input.endsWith(QLatin1Char('+')) ? 120 : -120;
        QWheelEvent wheel(pos, lb->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(lb, &wheel);
        // Accepted at the ends too, where nothing moves, so the event does not travel on to the
        // window behind.
        QVERIFY(wheel.isAccepted());
    } else {
        const Qt::KeyboardModifiers mods = input.startsWith(QLatin1String("Shift+")) ? Qt::ShiftModifier : Qt::NoModifier;
        // Takes what follows the last plus sign: Shift+Right gives Right, and a plain Left stays
        // whole.
        const QString key = input.section(QLatin1Char('+'), -1);
        const QMap<QString, Qt::Key> keys = {{"Left", Qt::Key_Left}, {"Right", Qt::Key_Right},
                                             {"Up", Qt::Key_Up}, {"Down", Qt::Key_Down}};
        QTest::keyClick(lb, keys.value(key), mods);
    }
    QCOMPARE(lb->index, expected);
    // Index and picture have to move together; a changed index with the old picture would fail
    // here.
    QCOMPARE(lb->_cached_path, window->cards.at(expected)->path);
    if (expected == start)
        QCOMPARE(lb->_cached_path, before);
    QVERIFY(lb->isVisible());
    QCOMPARE(window->undo_stack->count(), 1); // only the add
}

void LightboxTest::other_keys_travel_on()
{
    add_images(2);
    Lightbox *lb = open_at(0);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_A, Qt::Key_Tab}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(lb, &press);
        // Return, Enter and A have to come back unaccepted. Tab is exempt, since Qt itself handles
        // it for moving the focus.
        QVERIFY2(!press.isAccepted() || key == Qt::Key_Tab, qPrintable(QKeySequence(key).toString()));
    }
    // Enter in particular never presses a button: nothing was removed and the lightbox is still open.
    QCOMPARE(window->cards.size(), 2);
    QVERIFY(lb->isVisible());
    QVERIFY(!lb->_is_animating);
    QVERIFY(lb->hasFocus());
    // A clicked header button does not take the focus, so Space still closes instead of clicking it again.
    QTest::mouseClick(lb->stash_btn, Qt::LeftButton);
    // The click has started a stash action, so the fade has to end before Space is tried on its
    // own.
    wait_for_action_end(lb);
    QVERIFY(lb->hasFocus());
    QTest::keyClick(lb, Qt::Key_Space);
    QVERIFY(!lb->isVisible());
    // The one missing card is the one stashed by the click; Space took no other.
    QCOMPARE(window->cards.size(), 1);
}

// start is a position in a b c, index_after one in the shortened list. The next image moves into
// the freed place, so the index stays as it is. Just when the last one goes is there no next: c
// leaves index 2 and b is shown at index 1.
void LightboxTest::action_hits_the_shown_image_and_shows_its_neighbour_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("gone");
    QTest::addColumn<QString>("shown_after");
    QTest::addColumn<int>("index_after");
    QTest::newRow("remove first") << "Delete" << 0 << "a.png" << "b.png" << 0;
    QTest::newRow("remove middle: the next moves up") << "Delete" << 1 << "b.png" << "c.png" << 1;
    QTest::newRow("remove last: the one before") << "Delete" << 2 << "c.png" << "b.png" << 1;
    QTest::newRow("stash middle") << "W" << 1 << "b.png" << "c.png" << 1;
    QTest::newRow("stash last") << "W" << 2 << "c.png" << "b.png" << 1;
    QTest::newRow("remove button") << "remove_btn" << 1 << "b.png" << "c.png" << 1;
    QTest::newRow("stash button") << "stash_btn" << 0 << "a.png" << "b.png" << 0;
}

void LightboxTest::action_hits_the_shown_image_and_shows_its_neighbour()
{
    QFETCH(QString, action);
    QFETCH(int, start);
    QFETCH(QString, gone);
    QFETCH(QString, shown_after);
    QFETCH(int, index_after);
    add_images(3);
    // Kept as a path, because after the action the same index stands for another image.
    const QString gone_path = window->cards.at(start)->path;
    Lightbox *lb = open_at(start);

    if (action == QLatin1String("Delete"))
        QTest::keyClick(lb, Qt::Key_Delete);
    else if (action == QLatin1String("W"))
        QTest::keyClick(lb, Qt::Key_W);
    else
        QTest::mouseClick(action == QLatin1String("remove_btn") ? lb->remove_btn : lb->stash_btn, Qt::LeftButton);

    // Nothing happens until the fade has ended.
    QVERIFY(lb->_is_animating);
    // Locked for the length of the fade and checked again at the end, where they have to be usable
    // for the next image.
    QVERIFY(!lb->remove_btn->isEnabled());
    QVERIFY(!lb->stash_btn->isEnabled());
    QCOMPARE(window->cards.size(), 3);
    wait_for_action_end(lb);

    QCOMPARE(window->cards.size(), 2);
    // Checks the table against itself: start and gone have to mean the same image.
    QCOMPARE(QFileInfo(gone_path).fileName(), gone);
    for (ThumbnailCard *card : window->cards)
        QVERIFY(card->path != gone_path);
    const bool stashed = action == QLatin1String("W") || action == QLatin1String("stash_btn");
    QCOMPARE(window->stash_zone->_paths.contains(gone_path), stashed);
    // The add is command 0 and the action command 1. Its text tells removing from stashing.
    QCOMPARE(window->undo_stack->count(), 2);
    QCOMPARE(window->undo_stack->text(1), stashed ? QStringLiteral("Move to Stash") : QStringLiteral("Remove Selection"));

    QCOMPARE(lb->index, index_after);
    QCOMPARE(QFileInfo(lb->_cached_path).fileName(), shown_after);
    // The picture is animated through these three values. They have to be back at rest, or the
    // neighbour would be drawn faded, shrunk or shifted.
    QCOMPARE(lb->image_opacity(), 1.0);
    QCOMPARE(lb->image_scale(), 1.0);
    QCOMPARE(lb->image_y_offset(), 0.0);
    QVERIFY(lb->remove_btn->isEnabled());
    QVERIFY(lb->isVisible());
    QVERIFY(QFileInfo::exists(gone_path)); // removal leaves the file alone

    // Undo gives the card back at its place.
    window->undo_stack->undo();
    QCOMPARE(window->cards.size(), 3);
    QCOMPARE(window->cards.at(start)->path, gone_path);
    QVERIFY(!window->stash_zone->_paths.contains(gone_path));
}

void LightboxTest::removing_the_only_image_closes()
{
    add_images(1);
    // The lightbox closes and is deleted during this test, so a plain pointer would be left
    // dangling.
    QPointer<Lightbox> lb = open_at(0);
    // Set up before the key press, so the signal can't be missed.
    QSignalSpy finished(lb.data(), &QDialog::finished);
    QTest::keyClick(lb, Qt::Key_Delete);
    QVERIFY(lb->_is_animating);
    QCOMPARE(window->cards.size(), 1);
    // Closing waits for the fade, and the image is removed by then, so this one wait covers both.
    QVERIFY(finished.wait(3000));
    QVERIFY(window->cards.isEmpty());
    QCOMPARE(window->undo_stack->text(1), QStringLiteral("Remove Selection"));
    QTRY_VERIFY(lb.isNull()); // and released
}

void LightboxTest::second_request_during_the_animation_does_nothing()
{
    add_images(3);
    Lightbox *lb = open_at(0);
    QTest::keyClick(lb, Qt::Key_Delete);
    // Lands in the middle of the fade; the check of _pending_action below depends on the action
    // still being open.
    QTest::qWait(100);
    QTest::keyClick(lb, Qt::Key_Delete);
    QTest::keyClick(lb, Qt::Key_W);
    QTest::mouseClick(lb->remove_btn, Qt::LeftButton);
    QTest::mouseClick(lb->stash_btn, Qt::LeftButton);
    // The first request stands: W has not turned the removal into a stash move.
    QCOMPARE(lb->_pending_action, QStringLiteral("remove"));
    wait_for_action_end(lb);
    QTest::qWait(500); // long enough for a second fade, had one started
    QCOMPARE(window->cards.size(), 2);
    QCOMPARE(window->undo_stack->count(), 2);
    QVERIFY(window->stash_zone->_paths.isEmpty());
    QCOMPARE(name_at(0), QStringLiteral("b.png"));
}

void LightboxTest::stepping_during_the_animation_moves_the_action()
{
    add_images(3);
    Lightbox *lb = open_at(0);
    QTest::keyClick(lb, Qt::Key_W);
    QTest::keyClick(lb, Qt::Key_Right); // navigation is not blocked by the animation
    QCOMPARE(lb->index, 1);
    QVERIFY(lb->_is_animating);
    wait_for_action_end(lb);
    // The image shown when the fade ended (b) went to the stash, not the one shown when W was pressed.
    QCOMPARE(window->stash_zone->_paths.size(), 1);
    QCOMPARE(QFileInfo(window->stash_zone->_paths.first()).fileName(), QStringLiteral("b.png"));
    QCOMPARE(name_at(0), QStringLiteral("a.png"));
    QCOMPARE(name_at(1), QStringLiteral("c.png"));
    // b left from index 1 of a b c, so c has moved into its place.
    QCOMPARE(QFileInfo(lb->_cached_path).fileName(), QStringLiteral("c.png"));
}

// Each row starts an action and closes the lightbox before the fade has ended. Closing hides it at
// once but must not cancel what was asked for.
void LightboxTest::closing_during_the_animation_still_carries_the_action_out_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("close");
    QTest::newRow("remove, Escape") << "Delete" << "Escape";
    QTest::newRow("remove, close button") << "Delete" << "button";
    QTest::newRow("stash, Space") << "W" << "Space";
    QTest::newRow("stash, press on the close button under the header") << "W" << "press";
}

void LightboxTest::closing_during_the_animation_still_carries_the_action_out()
{
    QFETCH(QString, action);
    QFETCH(QString, close);
    add_images(3);
    const QString target = window->cards.at(1)->path;
    // A QPointer, since the object outlives its visible window and is then deleted; both moments
    // are checked below.
    QPointer<Lightbox> lb = open_at(1);
    QTest::keyClick(lb, action == QLatin1String("W") ? Qt::Key_W : Qt::Key_Delete);
    // In the last case the point lies 8 pixels above the close button's centre, in the part where
    // the 40 pixel high header overlaps it. mapFrom() turns the lightbox's coordinates into the
    // header's, which mousePress expects.
    if (close == QLatin1String("Escape"))
        QTest::keyClick(lb, Qt::Key_Escape);
    else if (close == QLatin1String("Space"))
        QTest::keyClick(lb, Qt::Key_Space);
    else if (close == QLatin1String("button"))
        QTest::mouseClick(lb->close_btn, Qt::LeftButton);
    else // the header covers the close button's upper part and passes the press on to the lightbox
        QTest::mousePress(lb->header_container, Qt::LeftButton, {},
                          lb->header_container->mapFrom(lb, lb->close_btn->geometry().center() - QPoint(0, 8)));
    QVERIFY(!lb->isVisible());
    QVERIFY(lb); // alive until the action is done
    // Hiding has neither dropped the action nor brought it forward.
    QCOMPARE(window->cards.size(), 3);

    // The lightbox goes away after the action, so once the pointer is null the cards and the stash
    // are final.
    QTRY_VERIFY_WITH_TIMEOUT(lb.isNull(), 3000);
    QCOMPARE(window->cards.size(), 2);
    for (ThumbnailCard *card : window->cards)
        QVERIFY(card->path != target);
    QCOMPARE(window->stash_zone->_paths.contains(target), action == QLatin1String("W"));
    QCOMPARE(window->undo_stack->count(), 2);
}

void LightboxTest::ctrl_z_while_open_undoes_on_the_main_stack()
{
    add_images(3);
    Lightbox *lb = open_at(2);
    QTest::keyClick(lb, Qt::Key_Delete);
    wait_for_action_end(lb);
    QCOMPARE(window->cards.size(), 2);
    QCOMPARE(QFileInfo(lb->_cached_path).fileName(), QStringLiteral("b.png"));
    // The lightbox is modal although open_at() merely shows it, so the undo below has to work from
    // inside a modal window.
    QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(lb));

    QTest::keyClick(lb, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window->cards.size(), 3);
    QVERIFY(lb->isVisible());
    // The cached image stays until the next navigation; the counter follows the live list.
    QCOMPARE(QFileInfo(lb->_cached_path).fileName(), QStringLiteral("b.png"));
    QCOMPARE(lb->_info_text(), QStringLiteral("2 / 3  ·  b.png"));
    // index is still 1 but the list has three cards again, so Right finds c at 2 and loads it.
    QTest::keyClick(lb, Qt::Key_Right);
    QCOMPARE(QFileInfo(lb->_cached_path).fileName(), QStringLiteral("c.png"));

    // Redo, then undo of the add itself leaves the lightbox pointing past an empty list: still safe.
    QTest::keyClick(lb, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(window->cards.size(), 2);
    // Goes past the removal and the add down to an empty list, while the lightbox stays open with
    // its old index.
    while (window->undo_stack->canUndo())
        window->undo_stack->undo();
    QVERIFY(window->cards.isEmpty());
    // Painting has to cope with an index that has no card behind it.
    lb->grab();
    QTest::keyClick(lb, Qt::Key_Delete);
    // With no card there is nothing to act on, so not even the fade starts.
    QVERIFY(!lb->_is_animating);
    QTest::keyClick(lb, Qt::Key_Left);
    QTest::keyClick(lb, Qt::Key_Right);
    lb->grab();
}

void LightboxTest::action_after_undo_hits_the_image_shown()
{
    add_images(3);
    // c moved to the start: c a b. The lightbox shows a at position 1.
    window->cards.at(2)->set_selected(true);
    // The move is the second command after the add, so the one Ctrl+Z below takes back the move
    // and leaves the cards in place.
    window->_move_selection_absolute(QStringLiteral("start"));
    QCOMPARE(name_at(0), QStringLiteral("c.png"));
    Lightbox *lb = open_at(1);
    QCOMPARE(QFileInfo(lb->_cached_path).fileName(), QStringLiteral("a.png"));

    // Undo puts b under position 1 while a stays on screen; Delete must still take a.
    QTest::keyClick(lb, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(name_at(1), QStringLiteral("b.png"));
    // The path on screen decides here. Going by index 1 would have removed b.
    QTest::keyClick(lb, Qt::Key_Delete);
    wait_for_action_end(lb);
    QCOMPARE(window->cards.size(), 2);
    QCOMPARE(name_at(0), QStringLiteral("b.png"));
    QCOMPARE(name_at(1), QStringLiteral("c.png"));
    QCOMPARE(QFileInfo(lb->_cached_path).fileName(), QStringLiteral("b.png")); // moved up into a's place

    // The shown image leaves the list during the animation: the action takes no other image instead.
    QTest::keyClick(lb, Qt::Key_W);
    // Removes b while the fade for stashing it is still running. index can serve as its position
    // because the last action left index and picture in step, at 0.
    window->undo_stack->push(new RemoveSelectedCommand(*window, {RemovalEntry(lb->_cached_path, lb->index)}));
    QCOMPARE(window->cards.size(), 1);
    wait_for_action_end(lb);
    // c now stands where b was and has to stay: the pending stash finds no b and takes nothing.
    QCOMPARE(window->cards.size(), 1);
    QVERIFY(window->stash_zone->_paths.isEmpty());
}

void LightboxTest::action_on_an_image_that_left_the_sequence_shows_the_current_one_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Delete") << int(Qt::Key_Delete);
    QTest::newRow("W") << int(Qt::Key_W);
}

void LightboxTest::action_on_an_image_that_left_the_sequence_shows_the_current_one()
{
    QFETCH(int, key);
    add_images(3);
    // Added by a second command, so that a single Ctrl+Z takes out d and leaves a, b and c.
    const QString late = testutils::make_image(sandbox.filePath(QStringLiteral("late/d.png")));
    window->_add_images_bulk({late});
    Lightbox *lb = open_at(3);
    QCOMPARE(lb->_cached_path, late);
    // The undo takes d out of the sequence while its picture stays on screen.
    QTest::keyClick(lb, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window->cards.size(), 3);
    QCOMPARE(lb->_cached_path, late);

    QTest::keyClick(lb, Qt::Key(key));
    // The fade starts even though d has left the list; whether the image is still there is settled
    // at its end.
    QVERIFY(lb->_is_animating);
    wait_for_action_end(lb);
    QCOMPARE(window->cards.size(), 3);
    QVERIFY(window->stash_zone->_paths.isEmpty());
    // index() and not count(), because the undone add of d stays on the stack for redo and count()
    // would be 2. An action pushed by mistake would raise the index to 2.
    QCOMPARE(window->undo_stack->index(), 1);
    // The lightbox shows what stands there now and says why nothing happened.
    QCOMPARE(lb->index, 2);
    // The old index 3 lies past three cards, so the last one, c at 2, is shown.
    QCOMPARE(QFileInfo(lb->_cached_path).fileName(), QStringLiteral("c.png"));
    // The picture itself must have been loaded again, not just the path changed.
    QVERIFY(!lb->_cached_image.isNull());
    QCOMPARE(lb->_message_label->text(), QStringLiteral("⚠ Image no longer in the sequence, nothing changed"));
    QVERIFY(lb->_message_label->isVisible());
    QVERIFY(lb->remove_btn->isEnabled());
}

void LightboxTest::info_line_message_and_flash()
{
    add_images(3);
    const QString note = QStringLiteral("Wide shot, slow push in");
    // Put straight into the window's notes, which are keyed by path. c has one and b has none, so
    // both forms of the info line can be checked.
    window->custom_notes[window->cards.at(2)->path] = note;
    Lightbox *lb = open_at(1);
    // The file name stands beside the place, the note after it.
    QCOMPARE(lb->_info_text(), QStringLiteral("2 / 3  ·  b.png"));
    QTest::keyClick(lb, Qt::Key_Right);
    QCOMPARE(lb->_info_text(), QStringLiteral("3 / 3  ·  c.png  —  ") + note);

    QTest::keyClick(lb, Qt::Key_W);
    wait_for_action_end(lb);
    QCOMPARE(lb->_message_label->text(), QStringLiteral("✓ Moved to stash"));
    QVERIFY(lb->_message_label->isVisible());
    // Two timings follow each other: the flash ends within a second while the message stays up,
    // and the message itself goes later.
    QVERIFY(lb->_text_flash_active);
    // Just left of the close button, on its line.
    QCOMPARE(lb->_message_label->geometry().right(), lb->close_btn->x() - 8 - 1);
    QCOMPARE(lb->_message_label->y(), lb->close_btn->y());
    QTRY_VERIFY_WITH_TIMEOUT(!lb->_text_flash_active, 1000);
    QVERIFY(lb->_message_label->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!lb->_message_label->isVisible(), 3000);
    // Hiding empties the label too, so the next check can't be met by an old text.
    QVERIFY(lb->_message_label->text().isEmpty());

    QTest::keyClick(lb, Qt::Key_Delete);
    wait_for_action_end(lb);
    QCOMPARE(lb->_message_label->text(), QStringLiteral("✓ Image removed"));
}

void LightboxTest::undecodable_image_shows_a_message_and_can_be_removed()
{
    // Three ways to fail: text under a .png name, a file with no bytes and a PNG that breaks off.
    // Each still has to get a card.
    const QString bad = testutils::make_file(sandbox.filePath(QStringLiteral("bad/broken image.png")), "not a png");
    const QString empty = testutils::make_file(sandbox.filePath(QStringLiteral("bad/empty.jpg")), QByteArray());
    const QString cut = testutils::make_truncated_image(sandbox.filePath(QStringLiteral("bad/cut.png")), 40);
    window->_add_images_bulk({bad, empty, cut});
    QCOMPARE(window->cards.size(), 3);
    Lightbox *lb = open_at(0);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(lb->index, i);
        QVERIFY(lb->_cached_image.isNull());
        lb->grab(); // paints "Cannot load image" without trouble
        // On the last round there is nothing further, so index stays at 2. The Delete below hits
        // the third image and the view falls back to index 1.
        QTest::keyClick(lb, Qt::Key_Right);
    }
    QTest::keyClick(lb, Qt::Key_Delete);
    wait_for_action_end(lb);
    QCOMPARE(window->cards.size(), 2);
    QCOMPARE(lb->index, 1);
}

void LightboxTest::undecodable_image_view_names_the_file_and_its_place()
{
    const QString first = testutils::make_file(sandbox.filePath(QStringLiteral("bad/x.png")), "not a png");
    const QString second = testutils::make_file(sandbox.filePath(QStringLiteral("bad/storyboard_shot_042.png")), "");
    window->_add_images_bulk({first, second});
    Lightbox *lb = open_at(0);
    // Bright pixels (text) in a part of the picture, away from the side strips with their arrows.
    const auto text_in = [](const QImage &shot, const QRect &part) {
        // Counts pixels whose red value is over 90. The dark layer stays below 30, so what is
        // counted is drawn text. bottom() and right() are the last row and column inside a QRect,
        // hence the <= in the loops.
        int bright = 0;
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                bright += qRed(shot.pixel(x, y)) > 90 ? 1 : 0;
        return bright;
    };
    // Leaves out 60 pixels on either side for the strips. It ends 60 pixels above the lower edge
    // and the bottom part starts 40 above it, so the counter line can't be taken for the file
    // name.
    const QRect middle(60, 0, lb->width() - 120, lb->height() - 60);
    const QRect bottom(60, lb->height() - 40, lb->width() - 120, 40);
    const QImage at_first = lb->grab().toImage();
    QVERIFY(lb->_cached_image.isNull());
    QCOMPARE(lb->_info_text(), QStringLiteral("1 / 2  ·  x.png"));
    QVERIFY2(text_in(at_first, bottom) > 0, "no position and count at the bottom");

    QTest::keyClick(lb, Qt::Key_Right);
    const QImage at_second = lb->grab().toImage();
    // Only the file name differs between the two views' middles.
    QVERIFY(at_first.copy(middle) != at_second.copy(middle));
    // storyboard_shot_042.png is much longer than x.png, so drawing the name has to give more
    // bright pixels.
    QVERIFY(text_in(at_second, middle) > text_in(at_first, middle));
}

void LightboxTest::image_is_fitted_centred_shrunk_and_slid_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QRect>("drawn");
    // A 400 × 200 image in an 800 × 600 lightbox: area 680 × 480 at (60, 60), fitted to 680 × 340 at
    // (60, 130).
    QTest::newRow("at rest") << 1.0 << 0.0 << QRect(60, 130, 680, 340);
    // Half of 680 × 340 is 340 × 170. The centre stays at (400, 300), so the corner is at 400 -
    // 170 = 230 and 300 - 85 = 215.
    QTest::newRow("half size, about its centre") << 0.5 << 0.0 << QRect(230, 215, 340, 170);
    // The offset changes y alone: 130 + 100 = 230.
    QTest::newRow("slid down") << 1.0 << 100.0 << QRect(60, 230, 680, 340);
}

void LightboxTest::image_is_fitted_centred_shrunk_and_slid()
{
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(QRect, drawn);
    add_images(2, QSize(400, 200));
    Lightbox *lb = open_at(0);
    // A fixed size, because the rectangles in the table are worked out for 800 × 600.
    lb->resize(800, 600);
    // Set directly with no animation running, so the values hold still while the picture is
    // grabbed.
    lb->set_image_scale(scale);
    lb->set_image_y_offset(offset);
    const QImage shot = lb->grab().toImage();
    // On a screen with a device pixel ratio of 2 the grab would be 1600 × 1200 and the points
    // below would miss their places; this check stops the test first.
    QCOMPARE(shot.size(), QSize(800, 600));
    const auto is_red = [&](const QPoint &p) {
        const QColor c = shot.pixelColor(p);
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    };
    // Points 3 pixels inside and 3 pixels outside two opposite corners pin down both place and
    // size, and leave room for an edge softened by scaling.
    QVERIFY(is_red(drawn.topLeft() + QPoint(3, 3)));
    QVERIFY(is_red(drawn.bottomRight() - QPoint(3, 3)));
    QVERIFY(!is_red(drawn.topLeft() - QPoint(3, 3)));
    QVERIFY(!is_red(drawn.bottomRight() + QPoint(3, 3)));
    // The dark layer around it.
    const QColor layer = shot.pixelColor(QPoint(400, 20));
    QVERIFY(layer.red() < 30 && layer.green() < 30 && layer.blue() < 30);
}

void LightboxTest::follows_the_window_size()
{
    add_images(1);
    Lightbox *lb = open_at(0);
    window->resize(window->width() + 100, window->height() + 50);
    // A dialog is a window of its own that no layout resizes along with its parent, so it has to
    // follow by itself, and that may take a turn of the event loop.
    QTRY_COMPARE(lb->size(), window->size());
    QCOMPARE(lb->pos(), window->mapToGlobal(QPoint(0, 0)));
    // The button keeps 10 pixels from the top and right edges and is 32 wide: in a window 1000
    // wide it stands at x 958.
    QCOMPARE(lb->close_btn->pos(), QPoint(window->width() - 32 - 10, 10));
    QCOMPARE(lb->header_container->geometry(), QRect(0, 0, window->width(), 40));
}

void LightboxTest::compare_follows_the_lightbox_size_data()
{
    // Added to the window's size, so 900 × 600 becomes 1060 × 690 or 700 × 480.
    QTest::addColumn<QSize>("change");
    QTest::newRow("larger") << QSize(160, 90);
    QTest::newRow("smaller") << QSize(-200, -120);
}

void LightboxTest::compare_follows_the_lightbox_size()
{
    QFETCH(QSize, change);
    add_images(2, QSize(400, 300));
    Lightbox *lb = open_at(0);
    CompareOverlay *compare = CompareOverlay::open(*lb);
    QVERIFY(compare);
    // The first frame may be ready only some time after open() has returned. Its size is needed
    // below to tell the new frame from the old one.
    QTRY_VERIFY(!compare->frame().isNull());
    const QSize before = compare->frame().size();

    window->resize(window->size() + change);
    QTRY_COMPARE(lb->size(), window->size());
    // The overlay has to fill the lightbox, which in turn follows the window, so the two are
    // waited for in that order.
    QTRY_COMPARE(compare->geometry(), lb->rect());
    // The frame loses the header and the footer row; the picture is fitted into it again.
    const QSize expected = lb->size() - QSize(0, 44 + 30);
    // For a lightbox of 700 × 480 this is 700 × 406. The view has to have the new size already,
    // while the frame is made for it afterwards and is waited for.
    QCOMPARE(compare->view().size, expected);
    QTRY_COMPARE(compare->frame().size(), expected);
    QVERIFY(compare->frame().size() != before);
    // bottom() is the last row inside, so height() - 1 means that the label touches the lower
    // edge.
    QCOMPARE(compare->findChild<QLabel *>(QStringLiteral("compare_label"))->geometry().bottom(), lb->height() - 1);
}

QTEST_MAIN(LightboxTest)
#include "tst_lightbox.moc"
