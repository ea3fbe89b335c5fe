// Durations in the window: the undoable command, the durations dialog, and playback and durations in
// the lightbox.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include "animatic_player.h"
#include "duration_command.h"
#include "durations.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_durations.h"
#include "ui_lightbox_animatic.h"

class AnimaticTest : public QObject
{
    Q_OBJECT

    QTemporaryDir sandbox;
    Tolvane *window = nullptr;
    QStringList paths;

    void add_images(int n)
    {
        paths.clear();
        for (int i = 0; i < n; ++i)
            paths << testutils::make_image(sandbox.filePath(QString(QChar('a' + i)) + QStringLiteral(".png")));
        window->_add_images_bulk(paths);
        QCOMPARE(window->cards.size(), n);
    }
    Lightbox *open_at(int start)
    {
        auto *lb = new Lightbox(window->cards, start, *window);
        lb->resize(window->size());
        lb->show();
        if (!QTest::qWaitFor([lb] { return QApplication::activeWindow() == lb; }))
            qWarning("lightbox not active");
        return lb;
    }
    static void key(QWidget *target, Qt::Key k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init()
    {
        window = new Tolvane;
        window->resize(1100, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup()
    {
        for (Lightbox *lb : window->findChildren<Lightbox *>())
            delete lb;
        delete window;
    }

    void command_sets_and_undo_restores_keeping_defaults_out_of_the_map()
    {
        add_images(3);
        window->durations_ms.insert(paths[1], 2500);
        QSignalSpy changed(window, &Tolvane::durations_changed);
        window->undo_stack->push(new DurationCommand(*window, {paths[0], paths[1]}, 1500));
        QCOMPARE(window->durations_ms, (QHash<QString, int>{{paths[0], 1500}, {paths[1], 1500}}));
        window->undo_stack->undo();
        QCOMPARE(window->durations_ms, (QHash<QString, int>{{paths[1], 2500}}));
        window->undo_stack->redo();
        window->undo_stack->push(new DurationCommand(*window, {paths[0], paths[1]}, DEFAULT_DURATION_MS));
        QVERIFY(window->durations_ms.isEmpty());
        QCOMPARE(changed.size(), 4);
        QVERIFY(!DurationCommand(*window, {paths[2]}, DEFAULT_DURATION_MS).changes_anything());
    }

    void dialog_sets_the_selection_in_the_chosen_unit_and_shows_the_running_time()
    {
        add_images(3);
        window->durations_ms.insert(paths[2], 500);
        DurationsDialog dialog(*window, {paths[0], paths[1]});
        QCOMPARE(dialog.duration_edit->text(), QStringLiteral("1.0"));  // what both share
        QCOMPARE(dialog.total_lbl->text(), QStringLiteral("Running time: 00:02.5 (60 frames at 24 fps)"));
        dialog.duration_edit->setText(QStringLiteral("nonsense"));
        QVERIFY(!dialog._apply_btn->isEnabled());
        QVERIFY(!dialog._warning_lbl->isHidden());
        dialog.rate_box->setCurrentIndex(1);    // 25 fps
        dialog.unit_box->setCurrentIndex(1);    // frames
        dialog.duration_edit->setText(QStringLiteral("50"));
        QVERIFY(dialog._apply_btn->isEnabled());
        dialog.apply();
        QCOMPARE(window->frame_rate, 25);
        QVERIFY(window->durations_in_frames);
        QCOMPARE(window->durations_ms.value(paths[0]), 2000);
        QCOMPARE(window->durations_ms.value(paths[1]), 2000);
        window->undo_stack->undo();
        QCOMPARE(window->durations_ms, (QHash<QString, int>{{paths[2], 500}}));
        // Changing the unit keeps a typed duration's length.
        DurationsDialog again(*window, {paths[2]});
        QCOMPARE(again.duration_edit->text(), QStringLiteral("13f"));  // 0.5 s at 25 fps is 12.5, rounded up
        again.unit_box->setCurrentIndex(0);
        QCOMPARE(again.duration_edit->text(), QStringLiteral("0.52"));
    }

    void d_opens_the_dialog_for_the_selection()
    {
        add_images(2);
        window->cards[1]->set_selected(true);
        QStringList seen;
        QTimer::singleShot(0, this, [&] {
            if (auto *dialog = qobject_cast<DurationsDialog *>(QApplication::activeModalWidget())) {
                seen = dialog->paths;
                dialog->reject();
            }
        });
        window->setFocus();
        key(window, Qt::Key_D);
        QCOMPARE(seen, QStringList{paths[1]});
    }

    void lightbox_plays_from_the_shown_image_and_a_navigation_key_stops_it()
    {
        add_images(3);
        window->durations_ms.insert(paths[1], 200);
        window->durations_ms.insert(paths[2], 200);
        Lightbox *lb = open_at(1);
        LightboxAnimatic *a = lb->animatic;
        QCOMPARE(a->duration_btn->text(), QStringLiteral("⏱ 0.2 s"));
        QCOMPARE(a->time_lbl->text(), QStringLiteral("00:01.0 / 00:01.4"));
        QCOMPARE(a->play_btn->text(), QStringLiteral("▶ Play"));
        key(lb, Qt::Key_P);
        QVERIFY(a->player->is_playing());
        QCOMPARE(a->play_btn->text(), QStringLiteral("❚❚ Pause"));
        QTRY_COMPARE_WITH_TIMEOUT(lb->index, 2, 2000);
        // Without a loop it stops at the last image.
        QTRY_VERIFY_WITH_TIMEOUT(!a->player->is_playing(), 2000);
        QCOMPARE(lb->index, 2);
        QCOMPARE(a->play_btn->text(), QStringLiteral("▶ Play"));

        QTest::mouseClick(a->loop_btn, Qt::LeftButton);
        QCOMPARE(a->loop_btn->text(), QStringLiteral("☑  Loop"));
        QTest::mouseClick(a->play_btn, Qt::LeftButton);
        QVERIFY(a->player->is_playing());
        QTRY_COMPARE_WITH_TIMEOUT(lb->index, 0, 2000);  // round again from the start
        key(lb, Qt::Key_Right);
        QVERIFY(!a->player->is_playing());
        QCOMPARE(lb->index, 1);  // the key still does its own work
        QVERIFY(lb->isVisible());
    }

    void lightbox_d_sets_the_shown_images_duration()
    {
        add_images(2);
        Lightbox *lb = open_at(1);
        QTimer::singleShot(0, this, [&] {
            if (auto *dialog = qobject_cast<DurationsDialog *>(QApplication::activeModalWidget())) {
                dialog->duration_edit->setText(QStringLiteral("36f"));
                dialog->_apply_btn->click();
            }
        });
        key(lb, Qt::Key_D);
        QCOMPARE(window->durations_ms, (QHash<QString, int>{{paths[1], 1500}}));
        QCOMPARE(lb->animatic->duration_btn->text(), QStringLiteral("⏱ 1.5 s"));
        QCOMPARE(lb->animatic->time_lbl->text(), QStringLiteral("00:01.0 / 00:02.5"));
    }
};

QTEST_MAIN(AnimaticTest)
#include "tst_animatic.moc"
