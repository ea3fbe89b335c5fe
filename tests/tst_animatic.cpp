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
#include "animatic_sound.h"
#include "duration_command.h"
#include "durations.h"
#include "export_choices.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_durations.h"
#include "ui_lightbox_animatic.h"
#include "ui_animatic_export.h"
#include "ui_audio_tracks.h"
#include <QListWidget>
#include <QProcess>
#include <sys/stat.h>
#include "external_program.h"
#include "playback_pictures.h"
#include <QThread>
#include <atomic>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>

class AnimaticTest : public QObject
{
    Q_OBJECT

    QTemporaryDir sandbox;
    // Owned by hand: init() creates it and cleanup() deletes it. A test that plays a restart
    // deletes it and stores a new window here, so cleanup() still has exactly one to delete.
    Tolvane *window = nullptr;
    // The files of the last add_images() call in card order. paths[i] is the key of card i in
    // durations_ms.
    QStringList paths;

    void add_images(int n)
    {
        // Cleared so that a second call after a restart starts again at index 0. The file names
        // depend on i alone, so the new window gets the same keys as the old one.
        paths.clear();
        for (int i = 0; i < n; ++i)
            paths << testutils::make_image(sandbox.filePath(QString(QChar('a' + i)) + QStringLiteral(".png")));
        window->_add_images_bulk(paths);
        QCOMPARE(window->cards.size(), n);
    }
    Lightbox *open_at(int start)
    {
        // The caller does not delete the lightbox: cleanup() finds it among the window's children.
        auto *lb = new Lightbox(window->cards, start, *window);
        lb->resize(window->size());
        lb->show();
        // Not being active is just a warning, because key() sends its events straight to the
        // widget and does not depend on the focus.
        if (!QTest::qWaitFor([lb] { return QApplication::activeWindow() == lb; }))
            qWarning("lightbox not active");
        return lb;
    }
    template <class T>
    T *video_widget(const char *name) const
    {
        // Gives null when no child has that name. The video widgets come and go with an export, so
        // tests look them up when needed, and a null result is how they check that the display is
        // gone.
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    // Carries out pending deleteLater() calls at once, so that a lookup by name right afterwards
    // no longer finds the widget.
    static void flush_deferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // A video export that runs for a long while (three minutes of 720p), for what happens meanwhile.
    bool start_long_video(const QString &target)
    {
        // Callers take false as the sign to skip the test.
        if (ExternalProgram::find("ffmpeg").isEmpty())
            return false;
        add_images(3);
        // Three images of 60000 ms make the three minutes, long enough for the caller's checks to
        // run while the encode is still going.
        for (const QString &p : paths)
            window->durations_ms.insert(p, 60000);
        window->_run_animatic_export(AnimaticExportDialog::Mp4, target, QSize(1280, 720));
        return !window->_video_run.isNull();
    }
    // Sends a press without a release, and synchronously: when it returns the handler has
    // finished. If the key opens a modal dialog, it returns after that dialog has closed.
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
        // Waits until the window is really on screen, since tests go on to check the visibility of
        // its children.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup()
    {
        // findChildren() returns a list of its own, so deleting while looping over it does not
        // disturb the loop.
        for (Lightbox *lb : window->findChildren<Lightbox *>())
            delete lb;
        // The loop toggle and the export's choices are remembered: each test starts without them.
        QFile::remove(export_choices_file(window->settings_manager->config_dir));
        // Comes last because the folder of the choices file was just read through the window's
        // settings manager.
        delete window;
    }

    void command_sets_and_undo_restores_keeping_defaults_out_of_the_map()
    {
        add_images(3);
        // paths[1] starts with an entry and paths[0] without one, so undo has to handle both
        // kinds.
        window->durations_ms.insert(paths[1], 2500);
        QSignalSpy changed(window, &Tolvane::durations_changed);
        // push() takes ownership and runs the command's redo at once, so the map can be checked on
        // the next line.
        window->undo_stack->push(new DurationCommand(*window, {paths[0], paths[1]}, 1500));
        QCOMPARE(window->durations_ms, (QHash<QString, int>{{paths[0], 1500}, {paths[1], 1500}}));
        window->undo_stack->undo();
        // paths[0] had no entry before, so undo removes it instead of storing the default;
        // paths[1] gets its 2500 back.
        QCOMPARE(window->durations_ms, (QHash<QString, int>{{paths[1], 2500}}));
        window->undo_stack->redo();
        window->undo_stack->push(new DurationCommand(*window, {paths[0], paths[1]}, DEFAULT_DURATION_MS));
        // Setting the default erases entries. An image missing from the map lasts
        // DEFAULT_DURATION_MS.
        QVERIFY(window->durations_ms.isEmpty());
        // One signal for each of push, undo, redo and the second push.
        QCOMPARE(changed.size(), 4);
        // This command is built but not pushed. paths[2] has no entry and already lasts the
        // default, so there is nothing to change.
        QVERIFY(!DurationCommand(*window, {paths[2]}, DEFAULT_DURATION_MS).changes_anything());
    }

    void dialog_sets_the_selection_in_the_chosen_unit_and_shows_the_running_time()
    {
        add_images(3);
        window->durations_ms.insert(paths[2], 500);
        DurationsDialog dialog(*window, {paths[0], paths[1]});
        QCOMPARE(dialog.duration_edit->text(), QStringLiteral("1.0"));  // what both share
        // The running time covers the whole sequence, not just the two chosen images: 1000 + 1000
        // + 500 ms is 2.5 s, at 24 fps 60 frames, which is 2 s and 12 frames.
        QCOMPARE(dialog.total_lbl->text(), QStringLiteral("Running time: 00:00:02:12 (60 frames at 24 fps)"));
        dialog.duration_edit->setText(QStringLiteral("nonsense"));
        QVERIFY(!dialog._apply_btn->isEnabled());
        // isHidden() is asked instead of isVisible() because the dialog is not shown here, and a
        // child of an unshown dialog is not visible whatever its own state.
        QVERIFY(!dialog._warning_lbl->isHidden());
        dialog.rate_box->setCurrentIndex(dialog.rate_box->findData(QStringLiteral("25")));
        dialog.unit_box->setCurrentIndex(1);    // frames
        // 50 frames at the newly chosen 25 fps last 2000 ms. At the old rate of 24 they would last
        // about 2083 ms, so the result shows which rate was used.
        dialog.duration_edit->setText(QStringLiteral("50"));
        QVERIFY(dialog._apply_btn->isEnabled());
        const int steps = window->undo_stack->count();
        dialog.apply();
        QVERIFY(window->time_base.rate == FrameRate(25));
        QVERIFY(window->durations_in_frames);
        QCOMPARE(window->durations_ms.value(paths[0]), 2000);
        QCOMPARE(window->durations_ms.value(paths[1]), 2000);
        // The new rate and the new durations are one undo step.
        QCOMPARE(window->undo_stack->count(), steps + 1);
        // One undo must bring back both the durations and the rate. The entry of paths[2], which
        // was not chosen, stays at 500 throughout.
        window->undo_stack->undo();
        QCOMPARE(window->durations_ms, (QHash<QString, int>{{paths[2], 500}}));
        QVERIFY(window->time_base.rate == FrameRate(24));
        window->undo_stack->redo();
        QVERIFY(window->time_base.rate == FrameRate(25));
        // Undo does not take back the unit: the next dialog still opens in frames, although the
        // step that came with it is undone.
        window->undo_stack->undo();
        window->time_base.rate = 25;
        // Until a duration is typed the field shows the image's own; changing the unit keeps a typed
        // duration's length.
        DurationsDialog again(*window, {paths[2]});
        QCOMPARE(again.duration_edit->text(), QStringLiteral("13f"));  // 0.5 s at 25 fps is 12.5, rounded up
        again.unit_box->setCurrentIndex(0);
        QCOMPARE(again.duration_edit->text(), QStringLiteral("0.5"));   // its own length, not 13 frames'
        // 0.52 s is exactly 13 frames at 25 fps, so the trip to frames and back must give the same
        // text.
        again.duration_edit->setText(QStringLiteral("0.52"));
        again.unit_box->setCurrentIndex(1);
        QCOMPARE(again.duration_edit->text(), QStringLiteral("13f"));
        again.unit_box->setCurrentIndex(0);
        QCOMPARE(again.duration_edit->text(), QStringLiteral("0.52"));
    }

    // Apply changes durations only when a duration was typed: a new frame rate or unit alone leaves
    // every image as long as it was.
    void dialog_changes_durations_only_when_one_is_typed_data()
    {
        QTest::addColumn<int>("fps");          // the sequence's rate and unit when the dialog opens
        QTest::addColumn<bool>("frames");
        QTest::addColumn<int>("start_ms");     // what both chosen images last
        QTest::addColumn<QString>("typed");    // typed first (empty: nothing typed)
        QTest::addColumn<int>("new_fps");
        QTest::addColumn<bool>("new_frames");
        QTest::addColumn<QString>("shown");    // the duration field before Apply
        QTest::addColumn<int>("expected_ms");
        // 1000 ms is 24 frames at the old rate and 25 at the new one. The field follows the rate
        // while the length stays.
        QTest::newRow("rate only") << 24 << true << 1000 << QString() << 25 << true << "25f" << 1000;
        // Neither rate nor length changes here or in the other unit-only row, so these two expect
        // no new undo step.
        QTest::newRow("unit only") << 24 << true << 1000 << QString() << 24 << false << "1.0" << 1000;
        QTest::newRow("rate and unit") << 24 << true << 1500 << QString() << 30 << false << "1.5" << 1500;
        // 500 ms is 12.5 frames at 25 fps and shows as 13f. Had the rounded 13 been carried over
        // to 24 fps, the image would last about 542 ms; kept at 500 ms it is exactly 12 frames.
        QTest::newRow("rate of a length between frames") << 25 << true << 500 << QString() << 24 << true << "12f" << 500;
        QTest::newRow("unit of a length between frames") << 25 << true << 500 << QString() << 25 << false << "0.5" << 500;
        QTest::newRow("seconds, rate only") << 24 << false << 2000 << QString() << 30 << false << "2.0" << 2000;
        // A typed number of frames stays that number when the rate changes: 36 frames are 1500 ms
        // at 24 fps but 1440 ms at 25.
        QTest::newRow("typed, then the rate") << 24 << true << 1000 << "36f" << 25 << true << "36f" << 1440;
        // A typed length survives a change of unit: 2 s becomes 48 frames at 24 fps, still 2000
        // ms.
        QTest::newRow("typed, then the unit") << 24 << false << 1000 << "2" << 24 << true << "48f" << 2000;
    }
    void dialog_changes_durations_only_when_one_is_typed()
    {
        QFETCH(int, fps);
        QFETCH(bool, frames);
        QFETCH(int, start_ms);
        QFETCH(QString, typed);
        QFETCH(int, new_fps);
        QFETCH(bool, new_frames);
        QFETCH(QString, shown);
        QFETCH(int, expected_ms);
        add_images(3);
        window->time_base.rate = fps;
        window->durations_in_frames = frames;
        window->durations_ms.insert(paths[0], start_ms);
        window->durations_ms.insert(paths[1], start_ms);
        const int steps = window->undo_stack->count();
        DurationsDialog dialog(*window, {paths[0], paths[1]});
        // Typing comes before the rate and unit are changed, as the row names say. The other order
        // would give "36f" its meaning at the new rate from the start.
        if (!typed.isEmpty())
            dialog.duration_edit->setText(typed);
        dialog.rate_box->setCurrentIndex(dialog.rate_box->findData(QString::number(new_fps)));
        dialog.unit_box->setCurrentIndex(new_frames ? 1 : 0);
        QCOMPARE(dialog.duration_edit->text(), shown);
        dialog._apply_btn->click();
        QVERIFY(window->time_base.rate == FrameRate(new_fps));
        QCOMPARE(window->durations_in_frames, new_frames);
        QCOMPARE(duration_of(window->durations_ms, paths[0]), expected_ms);
        QCOMPARE(duration_of(window->durations_ms, paths[1]), expected_ms);
        // The third image was not chosen and has no entry, so duration_of() must answer with the
        // default.
        QCOMPARE(duration_of(window->durations_ms, paths[2]), DEFAULT_DURATION_MS);
        // A new rate, new durations or both are one undo step; a new unit alone is none.
        QCOMPARE(window->undo_stack->count(), steps + (expected_ms != start_ms || new_fps != fps ? 1 : 0));
    }

    // Sound files are checked before they join: a named pipe, an empty file and a file that is not sound
    // are refused with their reasons; Apply is one undo step.
    void audio_tracks_dialog_checks_files_and_applies_as_one_step()
    {
        // Both tools are required: ffmpeg makes the test tone below, and the skip also covers a
        // machine without ffprobe.
        if (ExternalProgram::find(QStringLiteral("ffprobe")).isEmpty() || ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString good = sandbox.filePath("tone.wav");
        QProcess::execute(ExternalProgram::find("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                            "sine=frequency=440:duration=1", good});
        const QString pipe = sandbox.filePath("pipe.wav");
        // Opening a named pipe for reading blocks while nobody writes to it, so a check that
        // simply opened the file would hang here.
        QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString empty = sandbox.filePath("empty.flac");
        // The temporary QFile creates the file and closes it at the end of the statement, leaving
        // it with zero bytes.
        QFile(empty).open(QIODevice::WriteOnly);
        // The comma and the space in the name must come through whole in the message that lists
        // the refused files.
        const QString junk = sandbox.filePath("junk, odd.mp3");
        testutils::make_file(junk, "not sound at all");
        add_images(2);
        AudioTracksDialog dialog(*window);
        // The good file comes last, so refusing the three before it must not stop the check.
        dialog.add_files({pipe, empty, junk, good});
        // Files are checked in the background. Waiting for both conditions avoids looking before
        // the good track has arrived or while a check is still open.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.checking() && dialog.list->count() == 1, 20000);
        QTRY_VERIFY(!dialog.message_lbl->isHidden());
        for (const QString &why : {"pipe.wav (not a regular file)", "empty.flac (an empty file)",
                                   "junk, odd.mp3 (not a sound file)"})
            QVERIFY2(dialog.message_lbl->text().contains(why), qPrintable(dialog.message_lbl->text()));
        QCOMPARE(dialog.tracks.size(), 1);
        QCOMPARE(dialog.tracks[0].path, good);
        // The box is in seconds and the track in milliseconds: -0.25 becomes -250. A negative
        // offset must survive too.
        dialog.offset_box->setValue(-0.25);
        dialog.gain_box->setValue(-6);
        const int steps = window->undo_stack->count();
        dialog.apply();
        QCOMPARE(window->undo_stack->count(), steps + 1);
        QCOMPARE(window->audio_tracks.size(), 1);
        QCOMPARE(window->audio_tracks[0].offset_ms, -250);
        QCOMPARE(window->audio_tracks[0].gain_db, -6.0);
        window->undo_stack->undo();
        QVERIFY(window->audio_tracks.isEmpty());
    }

    void d_opens_the_dialog_for_the_selection()
    {
        add_images(2);
        window->cards[1]->set_selected(true);
        QStringList seen;
        // Queued before the key press, because key() does not return until the dialog is closed.
        // The timer fires in the dialog's event loop; if no such dialog opens, seen stays empty
        // and the comparison fails.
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
        QCOMPARE(a->time_lbl->text(), QStringLiteral("01:00:01:00 / 00:00:01:10"));   // a new sequence starts at one hour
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

    // Without a sound device the tracks' mix is made but not heard: playback runs on the monotonic clock
    // as before, says so once in the status line however often it is started, and reports where it stands.
    void playback_without_a_sound_device_is_silent_and_says_so_once_data()
    {
        QTest::addColumn<bool>("pretend");
        QTest::newRow("no device") << true;
        // The machine as it is: the offscreen and X-server tests run without sound.
        QTest::newRow("this machine") << false;
    }
    void playback_without_a_sound_device_is_silent_and_says_so_once()
    {
        QFETCH(bool, pretend);
        if (!pretend && AnimaticSound::device_present())
            QSKIP("this machine has a sound device");
        if (ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        add_images(2);
        window->durations_ms.insert(paths[0], 300);
        window->durations_ms.insert(paths[1], 300);
        // Half a second of 48 kHz 16-bit mono silence.
        const QString wav = sandbox.filePath("quiet.wav");
        {
            const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
            const QByteArray samples(48000, '\0');
            QByteArray bytes = "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16);
            const quint16 format[] = {1, 1, 2, 16};
            bytes += QByteArray(reinterpret_cast<const char *>(format), 4) + le32(48000) + le32(96000)
                     + QByteArray(reinterpret_cast<const char *>(format + 2), 4) + "data"
                     + le32(quint32(samples.size())) + samples;
            QFile f(wav);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        AudioTrack track;
        track.path = wav;
        window->audio_tracks = {track};
        Lightbox *lb = open_at(0);
        LightboxAnimatic *a = lb->animatic;
        a->sound->pretend_no_device = pretend;
        QTRY_VERIFY_WITH_TIMEOUT(a->sound->mix_ready(), 20000);
        QSignalSpy said(a->sound, &AnimaticSound::silent);
        QSignalSpy positions(a->player, &AnimaticPlayer::position_changed);
        window->show_status("before");
        key(lb, Qt::Key_P);
        QVERIFY(a->player->is_playing());
        QVERIFY(!a->sound->sounding());
        QCOMPARE(said.count(), 1);
        QCOMPARE(window->status_label->text(), QStringLiteral("⚠  No sound device: playing without sound"));
        // Said over the pictures too, whole, where the user looks while it plays.
        QVERIFY(lb->_message_label->isVisible());
        QCOMPARE(lb->_message_label->text(), QStringLiteral("⚠ No sound device: playing without sound"));
        QVERIFY(lb->_message_label->width() >= lb->_message_label->sizeHint().width());
        QTRY_COMPARE_WITH_TIMEOUT(lb->index, 1, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!a->player->is_playing(), 3000);
        QVERIFY(positions.count() >= 2);
        QCOMPARE(positions.last().at(0).toLongLong(), a->player->total_ns() / 1000000);   // stopped at the end
        // Played again, and again after a pause: not said again.
        window->show_status("between");
        key(lb, Qt::Key_Left);
        key(lb, Qt::Key_P);
        QVERIFY(a->player->is_playing());
        key(lb, Qt::Key_P);
        key(lb, Qt::Key_P);
        QVERIFY(a->player->is_playing());
        a->stop();
        QCOMPARE(said.count(), 1);
        QCOMPARE(window->status_label->text(), QStringLiteral("✓ between"));
    }

    // A track whose file cannot be read is left out of the mix and named; the others still sound.
    void an_unreadable_track_leaves_the_others_sounding()
    {
        if (ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        add_images(2);
        const QString good = sandbox.filePath("good.wav");
        {
            const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
            const QByteArray samples(48000, '\0');
            QByteArray bytes = "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16);
            const quint16 format[] = {1, 1, 2, 16};
            bytes += QByteArray(reinterpret_cast<const char *>(format), 4) + le32(48000) + le32(96000)
                     + QByteArray(reinterpret_cast<const char *>(format + 2), 4) + "data"
                     + le32(quint32(samples.size())) + samples;
            QFile f(good);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const QString bad = sandbox.filePath("broken take.wav");
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(3000, 'x'));
        }
        AudioTrack first, second;
        first.path = bad;
        second.path = good;
        window->audio_tracks = {first, second};
        Lightbox *lb = open_at(0);
        LightboxAnimatic *a = lb->animatic;
        a->sound->pretend_no_device = true;
        QSignalSpy left_out(a->sound, &AnimaticSound::left_out);
        QTRY_VERIFY_WITH_TIMEOUT(a->sound->mix_ready(), 20000);
        key(lb, Qt::Key_P);
        QCOMPARE(left_out.count(), 1);
        const QString message = left_out.first().at(0).toString();
        QVERIFY2(message.startsWith("⚠  Playing without a sound file that cannot be read: broken take.wav ("), qPrintable(message));
        QVERIFY(!message.contains("good.wav"));
        a->stop();

        // The file replaced under the same name (a new take): mixed again, not played from the old mix.
        AnimaticSound sound;
        sound.prepare({second}, 1'000'000'000);
        QTRY_VERIFY_WITH_TIMEOUT(sound.mix_ready(), 20000);
        sound.prepare({second}, 1'000'000'000);
        QVERIFY(sound.mix_ready());   // nothing changed: the mix is kept
        {
            QFile f(good);
            QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Append));
            f.write(QByteArray(4800, '\0'));
        }
        sound.prepare({second}, 1'000'000'000);
        QVERIFY(!sound.mix_ready());
        QTRY_VERIFY_WITH_TIMEOUT(sound.mix_ready(), 20000);
    }

    // "Export audio mix" with no file of any track left names the missing files rather than say there
    // are no tracks; with no tracks at all it says that.
    void audio_mix_export_names_the_missing_files_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("message");
        QTest::newRow("no tracks") << QStringList() << "⚠ No audio tracks to mix: add them with ♪ Audio tracks…";
        QTest::newRow("one missing") << QStringList{"gone.wav"}
                                     << "⚠ No sound to mix: gone.wav is missing (Locate missing images… finds them)";
        QTest::newRow("four missing") << QStringList{"a.wav", "b.wav", "c.wav", "d.wav"}
                                      << "⚠ No sound to mix: a.wav, b.wav, c.wav … are missing (Locate missing images… finds them)";
    }
    void audio_mix_export_names_the_missing_files()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, message);
        add_images(1);
        window->audio_tracks.clear();
        for (const QString &name : files) {
            AudioTrack t;
            t.path = sandbox.filePath(name);
            window->audio_tracks << t;
        }
        window->_export_audio_mix();
        QCOMPARE(window->status_label->text(), message);
    }

    // A seek (as a time line does) moves the shown image and the playback, pictures and sound, to the
    // time asked for; while paused, the next play starts there.
    void seek_moves_the_playback()
    {
        add_images(3);
        for (const QString &p : paths)
            window->durations_ms.insert(p, 1000);
        Lightbox *lb = open_at(0);
        LightboxAnimatic *a = lb->animatic;
        // Keeps the test on the same clock whether or not the machine has a sound device.
        a->sound->pretend_no_device = true;
        key(lb, Qt::Key_P);
        // With 1000 ms per image, 1500 ms lies halfway through the second one.
        a->seek_ms(1500);
        QVERIFY(a->player->is_playing());
        QCOMPARE(lb->index, 1);
        // The position may already have run on past the target, so a range is checked; at 2 s the
        // third image would begin.
        QVERIFY(a->player->position_ns() >= 1'500'000'000LL && a->player->position_ns() < 2'000'000'000LL);
        a->stop();
        // While stopped, the seek shows the image at once and leaves its place for the next play:
        // 2200 ms is 200 ms into the third image.
        a->seek_ms(2200);
        QVERIFY(!a->player->is_playing());
        QCOMPARE(lb->index, 2);
        key(lb, Qt::Key_P);
        QVERIFY(a->player->position_ns() >= 2'200'000'000LL);
        a->stop();
        // Far beyond the 3000 ms of the sequence: the seek ends on the last image instead of
        // running past it.
        a->seek_ms(99999);
        QCOMPARE(lb->index, 2);
    }

    // A paused seek lands on the exact place: the image, how far into it, and the display (which counts
    // whole frames down, as playback does); the next play goes on from there.
    void seek_lands_on_the_exact_place_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("offset_ms");
        QTest::addColumn<QString>("display");
        QTest::newRow("start") << qint64(0) << 0 << qint64(0) << "01:00:00:00 / 00:00:03:00";
        QTest::newRow("30 ms into the second") << qint64(1030) << 1 << qint64(30) << "01:00:01:00 / 00:00:03:00";
        QTest::newRow("into the last") << qint64(2200) << 2 << qint64(200) << "01:00:02:04 / 00:00:03:00";
        QTest::newRow("start of the last") << qint64(2000) << 2 << qint64(0) << "01:00:02:00 / 00:00:03:00";
        QTest::newRow("end") << qint64(3000) << 2 << qint64(1000) << "01:00:03:00 / 00:00:03:00";
        QTest::newRow("past the end") << qint64(99999) << 2 << qint64(1000) << "01:00:03:00 / 00:00:03:00";
    }
    void seek_lands_on_the_exact_place()
    {
        QFETCH(qint64, ms);
        QFETCH(int, index);
        QFETCH(qint64, offset_ms);
        QFETCH(QString, display);
        add_images(3);
        for (const QString &p : paths)
            window->durations_ms.insert(p, 1000);
        Lightbox *lb = open_at(0);
        LightboxAnimatic *a = lb->animatic;
        a->sound->pretend_no_device = true;
        a->seek_ms(ms);
        QVERIFY(!a->player->is_playing());
        QCOMPARE(lb->index, index);
        QCOMPARE(a->_paused_offset_ns, offset_ms * 1'000'000);
        QCOMPARE(a->time_lbl->text(), display);
        if (ms >= 3000)
            return;
        key(lb, Qt::Key_P);
        QVERIFY(a->player->is_playing());
        QCOMPARE(a->player->current_index(), index);
        const qint64 at = a->player->position_ns();
        QVERIFY2(at >= ms * 1'000'000 && at < (ms + 500) * 1'000'000, qPrintable(QString::number(at)));
        a->stop();
    }

    // Playback and scrubbing take their pictures from decodes on workers, made ahead of the playhead: a
    // picture not decoded when it is due leaves the one before on screen (the counter and the time move on)
    // and is shown once it is ready; the window's thread never decodes.
    void playback_and_scrubbing_never_decode_in_the_window_thread()
    {
        static std::atomic<bool> open{false};
        static std::atomic<int> in_window_thread{0};
        static QThread *gui = QThread::currentThread();
        open = false;
        in_window_thread = 0;
        PlaybackPictureSource::set_decoder([](const QString &path, QSize, QSize area) {
            if (QThread::currentThread() == gui)
                ++in_window_thread;
            for (int i = 0; i < 1000 && !open; ++i)
                QThread::msleep(5);
            PlaybackPictureSource::Picture picture;
            picture.image = QImage(64, 48, QImage::Format_RGB32);
            picture.image.fill(QColor::fromHsv(int(qHash(path) % 360), 255, 255));
            picture.fitted = picture.image.scaled(area, Qt::KeepAspectRatio);
            picture.fitted_for = area;
            return picture;
        });
        const auto restore = qScopeGuard([] {
            open = true;
            PlaybackPictureSource::set_decoder({});
        });
        const auto colour_of = [](const QString &path) { return QColor::fromHsv(int(qHash(path) % 360), 255, 255).rgb(); };
        add_images(3);
        for (const QString &p : paths)
            window->durations_ms.insert(p, 200);
        Lightbox *lb = open_at(0);
        LightboxAnimatic *a = lb->animatic;
        a->sound->pretend_no_device = true;
        const QImage first = lb->_cached_image;
        key(lb, Qt::Key_P);
        QVERIFY(a->player->is_playing());
        QTRY_COMPARE_WITH_TIMEOUT(lb->index, 1, 2000);
        // Due but not decoded: the first picture stays, the texts follow the second.
        QCOMPARE(lb->_cached_path, paths[1]);
        QCOMPARE(lb->_cached_image, first);
        QVERIFY(a->late_pictures >= 1);
        QVERIFY(lb->_info_text().startsWith(QStringLiteral("2 / 3")));
        open = true;
        QTRY_COMPARE_WITH_TIMEOUT(lb->_cached_image.pixel(0, 0), colour_of(lb->_cached_path), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!a->player->is_playing(), 3000);
        QCOMPARE(lb->index, 2);
        QTRY_COMPARE_WITH_TIMEOUT(lb->_cached_image.pixel(0, 0), colour_of(paths[2]), 3000);

        // Scrubbing while paused: the same, without waiting.
        open = false;
        a->pictures->clear();
        a->seek_ms(50);
        QCOMPARE(lb->index, 0);
        QCOMPARE(lb->_cached_path, paths[0]);
        QCOMPARE(lb->_cached_image.pixel(0, 0), colour_of(paths[2]));
        open = true;
        QTRY_COMPARE_WITH_TIMEOUT(lb->_cached_image.pixel(0, 0), colour_of(paths[0]), 3000);
        QCOMPARE(in_window_thread.load(), 0);
    }

    // The decode-ahead keeps the pictures of a window after the playhead (wrapping for a loop), lets the
    // others go, names the nearest ready one, and forgets everything for another list.
    void decode_ahead_keeps_a_window_after_the_playhead()
    {
        QStringList list;
        for (int i = 0; i < 6; ++i)
            list << testutils::make_image(sandbox.filePath(QStringLiteral("w%1.png").arg(i)));
        PlaybackPictureSource source;
        source.set_sequence(list, QSize(200, 200), QSize(100, 100));
        source.set_playhead(4, true);
        QTRY_VERIFY_WITH_TIMEOUT(source.ready(4) && source.ready(5) && source.ready(0) && source.ready(1), 5000);
        QVERIFY(!source.ready(2));
        QVERIFY(!source.ready(4)->image.isNull());
        QVERIFY(source.ready(4)->fitted.width() <= 100 && source.ready(4)->fitted.height() <= 100);
        QCOMPARE(source.ready(4)->fitted_for, QSize(100, 100));
        QCOMPARE(source.nearest_ready(3), 4);
        QCOMPARE(source.nearest_ready(2), 1);
        source.set_playhead(5, false);
        QVERIFY(source.ready(4));  // the one before the playhead stays on screen until the next is ready
        QVERIFY(!source.ready(0) && !source.ready(1));
        source.set_sequence(list.mid(0, 5), QSize(200, 200), QSize(100, 100));
        QVERIFY(!source.ready(4));
        QCOMPARE(source.nearest_ready(4), -1);

        // Pictures slower than they are due: one the playhead passed while it was decoded still stands in.
        static std::atomic<bool> open{false};
        PlaybackPictureSource::set_decoder([](const QString &path, QSize size, QSize area) {
            for (int i = 0; i < 1000 && !open; ++i)
                QThread::msleep(5);
            return PlaybackPictureSource::decode_picture(path, size, area);
        });
        const auto restore = qScopeGuard([] {
            open = true;
            PlaybackPictureSource::set_decoder({});
        });
        source.set_sequence(list, QSize(200, 200), QSize(50, 50));
        source.set_playhead(0, false);
        QTest::qWait(100);   // the workers have taken the first two
        source.set_playhead(2, false);
        open = true;
        QTRY_VERIFY_WITH_TIMEOUT(source.ready(0) && source.ready(1) && source.ready(2), 5000);
        QCOMPARE(source.nearest_ready(2), 2);
    }

    // A pause keeps the place inside the shown image: playing again goes on from there, not from the
    // image's start; showing another image forgets the place.
    void pause_keeps_the_place_inside_the_image()
    {
        add_images(3);
        window->durations_ms.insert(paths[0], 3000);
        Lightbox *lb = open_at(0);
        LightboxAnimatic *a = lb->animatic;
        key(lb, Qt::Key_P);
        QVERIFY(a->player->is_playing());
        QTest::qWait(300);
        key(lb, Qt::Key_P);
        QVERIFY(!a->player->is_playing());
        QCOMPARE(lb->index, 0);
        const qint64 paused = a->_paused_offset_ns;
        QVERIFY2(paused >= 300'000'000LL && paused < 3'000'000'000LL, qPrintable(QString::number(paused)));
        // The time display stands where the pause stopped, not at the image's start.
        QCOMPARE(a->time_lbl->text(), format_timecode_position(paused * window->time_base.rate.num / (window->time_base.rate.den * 1'000'000'000LL),
                                                               120, window->time_base));
        QVERIFY(a->time_lbl->text() != QStringLiteral("00:00:00:00 / 00:00:05:00"));

        key(lb, Qt::Key_P);
        QVERIFY(a->player->is_playing());
        QCOMPARE(a->player->current_index(), 0);
        QVERIFY(a->player->offset_in_image_ns() >= paused);
        key(lb, Qt::Key_P);
        QVERIFY(a->_paused_offset_ns >= paused);

        // Another image: playback starts at its beginning.
        key(lb, Qt::Key_Right);
        QCOMPARE(lb->index, 1);
        key(lb, Qt::Key_Left);
        QCOMPARE(lb->index, 0);
        key(lb, Qt::Key_P);
        QVERIFY(a->player->offset_in_image_ns() < paused);
        QCOMPARE(a->player->position_ns() < paused, true);
        a->stop();
    }

    // The loop toggle is remembered between runs (in the export choices' file, not the settings file).
    void loop_toggle_is_remembered_across_a_restart()
    {
        add_images(2);
        Lightbox *lb = open_at(0);
        // cleanup() removed the choices file after the previous test, so the toggle starts off.
        QVERIFY(!lb->animatic->loop_btn->isChecked());
        QTest::mouseClick(lb->animatic->loop_btn, Qt::LeftButton);
        QVERIFY(lb->animatic->player->loop);
        // Writes the settings file, so that the search for "loop" below has real content to look
        // through.
        window->_save_settings();
        window->settings_manager->save();
        const QByteArray settings = testutils::read_bytes(window->settings_manager->config_file);
        QVERIFY(!settings.isEmpty());
        // The lightbox goes first, as in cleanup(), because it refers to the window and its cards.
        delete lb;
        delete window;
        window = new Tolvane;
        window->show();
        add_images(2);
        lb = open_at(1);
        QVERIFY(lb->animatic->loop_btn->isChecked());
        // The button and the player hold separate flags; a restored button alone would show Loop
        // without looping.
        QVERIFY(lb->animatic->player->loop);
        QCOMPARE(lb->animatic->loop_btn->text(), QStringLiteral("☑  Loop"));
        QVERIFY(!settings.contains("loop"));
        QVERIFY(load_export_choices(window->settings_manager->config_dir).lightbox_loop);
    }

    // The animatic export's format (of the video or of the timeline entry), frame size and folder come
    // back in the next run's dialog.
    void animatic_export_choices_are_remembered_across_a_restart()
    {
        add_images(2);
        const QString cuts = sandbox.filePath("cuts");
        QDir().mkpath(cuts);
        QTimer::singleShot(0, this, [cuts] {
            auto *dialog = qobject_cast<AnimaticExportDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->format(), AnimaticExportDialog::Mlt);
            dialog->size_box->setCurrentIndex(dialog->size_box->findData(QSize(1280, 720)));
            dialog->format_box->setCurrentIndex(AnimaticExportDialog::Edl);
            dialog->_folder_edit->setText(cuts);
            dialog->name_edit->setText("cut");
            dialog->accept();
        });
        window->_export_animatic(AnimaticExportDialog::Mlt);
        QTRY_VERIFY(QFileInfo::exists(cuts + "/cut.edl"));

        delete window;
        window = new Tolvane;
        window->show();
        add_images(2);
        // The last export's folder is there (a folder that is not is never offered to start in).
        QDir().mkpath(sandbox.filePath("elsewhere"));
        window->last_export_dir = sandbox.filePath("elsewhere");
        AnimaticExportDialog::Format format = AnimaticExportDialog::Mp4;
        QSize size;
        QString folder;
        const auto look = [&] {
            QTimer::singleShot(0, this, [&] {
                auto *dialog = qobject_cast<AnimaticExportDialog *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                format = dialog->format();
                size = dialog->frame_size();
                folder = dialog->folder();
                dialog->reject();
            });
        };
        look();
        window->_export_animatic(AnimaticExportDialog::Mlt);
        QCOMPARE(format, AnimaticExportDialog::Edl);
        QCOMPARE(size, QSize(1280, 720));
        QCOMPARE(folder, cuts);
        // The video entry keeps its own format and, never used, starts in the last export's folder.
        look();
        window->_export_animatic(AnimaticExportDialog::Mp4);
        QCOMPARE(format, AnimaticExportDialog::Mp4);
        QCOMPARE(size, QSize(1280, 720));
        QCOMPARE(folder, sandbox.filePath("elsewhere"));
    }

    // Playback runs from the frame list of its start: an undo or redo that changes the sequence stops it.
    void a_change_of_the_sequence_stops_playback_data()
    {
        QTest::addColumn<bool>("redo");
        QTest::newRow("undo") << false;
        QTest::newRow("redo") << true;
    }
    void a_change_of_the_sequence_stops_playback()
    {
        QFETCH(bool, redo);
        add_images(4);
        // Five seconds per image, so playback cannot reach its end by itself before the check.
        for (const QString &p : paths)
            window->durations_ms.insert(p, 5000);
        window->cards[3]->set_selected(true);
        window->_remove_selected();
        // Redo needs something undone. The lightbox then opens with all four images and the redo
        // takes one away; in the other row it opens with three and the undo puts one back.
        if (redo)
            window->undo_stack->undo();
        Lightbox *lb = open_at(0);
        LightboxAnimatic *a = lb->animatic;
        key(lb, Qt::Key_P);
        QVERIFY(a->player->is_playing());
        if (redo)
            window->undo_stack->redo();
        else
            window->undo_stack->undo();
        // Checked without waiting: playback must have stopped by the time undo or redo returns.
        QVERIFY(!a->player->is_playing());
        QCOMPARE(a->play_btn->text(), QStringLiteral("▶ Play"));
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
        QCOMPARE(lb->animatic->time_lbl->text(), QStringLiteral("01:00:01:00 / 00:00:02:12"));
    }
    void export_menu_gains_entries_after_the_existing_ones()
    {
        add_images(1);
        QPushButton anchor(window);
        window->_show_export_menu(&anchor);
        QMenu *menu = window->findChild<QMenu *>();
        QVERIFY(menu);
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
        QCOMPARE(texts.mid(0, 10),
                 (QStringList{"🖼 Export images…", "📄 Export contact sheet…", "|", "📂 Open last export folder", "|",
                              "📑 Export PDF…", "📋 Export shot list (CSV)…", "|", "🎬 Export video…",
                              "🎞 Export timeline…"}));
        menu->close();
    }

    void export_dialog_checks_its_choices()
    {
        add_images(2);
        window->last_export_dir = sandbox.filePath("nowhere");
        AnimaticExportDialog dialog(*window, AnimaticExportDialog::Mlt);
        // The folder taken from the last export does not exist, which blocks the export until a
        // real one is entered.
        QVERIFY(!dialog._export_btn->isEnabled());
        QVERIFY(dialog._warning_lbl->text().contains("valid export folder"));
        dialog._folder_edit->setText(sandbox.path());
        QVERIFY(dialog._export_btn->isEnabled());
        QCOMPARE(dialog.target(), sandbox.filePath("animatic.mlt"));
        // A name that leads out of the chosen folder is refused.
        dialog.name_edit->setText("../up");
        QVERIFY(!dialog._export_btn->isEnabled());
        dialog.name_edit->setText("cut");
        dialog.format_box->setCurrentIndex(AnimaticExportDialog::Edl);
        QVERIFY(!dialog.size_box->isEnabled());
        testutils::make_file(sandbox.filePath("cut.edl"), "old");
        // The file appeared behind the dialog's back and no field changed, so the check has to be
        // started by hand.
        dialog._refresh();
        QCOMPARE(dialog._warning_lbl->text(), QStringLiteral("⚠  cut.edl will be overwritten."));
        // Overwriting is a warning, not a refusal.
        QVERIFY(dialog._export_btn->isEnabled());

        const QByteArray path = qgetenv("PATH");
        // Points the search path at a place without programs. Choosing Mp4 looks for ffmpeg at
        // once, so the old path can be restored before the checks; a failing check returns early
        // and would otherwise leave the later tests without their tools.
        qputenv("PATH", sandbox.filePath("empty").toUtf8());
        dialog.format_box->setCurrentIndex(AnimaticExportDialog::Mp4);
        qputenv("PATH", path);
        QVERIFY(dialog._warning_lbl->text().contains("ffmpeg was not found"));
        QVERIFY(!dialog._export_btn->isEnabled());
    }

    // The encode runs beside the GUI thread: the window keeps handling events, shows progress, and
    // reports at the end.
    void video_export_runs_without_blocking_and_reports()
    {
        if (ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        add_images(3);
        window->durations_ms.insert(paths[0], 2000);
        const QString target = sandbox.filePath("film.mp4");
        window->_run_animatic_export(AnimaticExportDialog::Mp4, target, QSize(320, 180));
        QVERIFY(window->_video_run);
        QVERIFY(video_widget<QProgressBar>("video_progress")->isVisible());
        QVERIFY(!window->progress_bar->isVisible());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(!window->_video_run, 60000);
        QVERIFY(ticks > 0);
        // Subtitles are on by default: the message says why there are none.
        QCOMPARE(window->status_label->text(), QStringLiteral("✓ Video exported: film.mp4 (no subtitles: no panel has Dialogue)"));
        QVERIFY(QFileInfo(target).size() > 0);
        flush_deferred();
        QVERIFY(!video_widget<QProgressBar>("video_progress"));

        window->_run_animatic_export(AnimaticExportDialog::Mlt, sandbox.filePath("film.mlt"), QSize());
        QCOMPARE(window->status_label->text(), QStringLiteral("✓ Timeline exported: film.mlt"));
        QFile mlt(sandbox.filePath("film.mlt"));
        QVERIFY(mlt.open(QIODevice::ReadOnly));
        QVERIFY(mlt.readAll().contains("<property name=\"length\">48</property>"));
    }

    void cancelling_a_video_export_leaves_no_file()
    {
        if (ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        add_images(3);
        for (const QString &p : paths)
            window->durations_ms.insert(p, 60000);
        const QString target = sandbox.filePath("long.mp4");
        window->_run_animatic_export(AnimaticExportDialog::Mp4, target, QSize(1280, 720));
        QTRY_VERIFY(video_widget<QPushButton>("video_cancel_btn") && video_widget<QPushButton>("video_cancel_btn")->isVisible());
        QTest::mouseClick(video_widget<QPushButton>("video_cancel_btn"), Qt::LeftButton);
        // Cancelling is a request, and the run ends a little later. The file checks must wait for
        // that end.
        QTRY_VERIFY_WITH_TIMEOUT(!window->_video_run, 30000);
        QCOMPARE(window->status_label->text(), QStringLiteral("⚠ Export cancelled"));
        QVERIFY(!QFileInfo::exists(target));
        // Looks for leftovers under a hidden name as well. Dot files are listed just because
        // QDir::Hidden is given.
        QCOMPARE(QDir(sandbox.path()).entryList({".long*"}, QDir::Files | QDir::Hidden), QStringList());
    }
    // The window's progress display and cancel flag belong to the operations on the GUI thread; a video
    // export has its own beside them, untouched by an add that comes and goes meanwhile.
    void an_add_during_a_video_export_leaves_the_video_its_own_progress()
    {
        const QString target = sandbox.filePath("beside.mp4");
        if (!start_long_video(target))
            QSKIP("ffmpeg is not installed");
        auto *bar = video_widget<QProgressBar>("video_progress");
        auto *cancel = video_widget<QPushButton>("video_cancel_btn");
        QVERIFY(bar && cancel);
        QTRY_VERIFY(bar->isVisible() && cancel->isVisible());
        // Kept to show afterwards that the add, which counts to 8, did not write its own maximum
        // into the video's bar.
        const int video_maximum = bar->maximum();

        QStringList more;
        for (int i = 0; i < 8; ++i)
            more << testutils::make_image(sandbox.filePath(QStringLiteral("more/%1.png").arg(i)));
        // The bar is hidden again when the add returns, so the spy is the proof that it moved.
        QSignalSpy add_progress(window->progress_bar, &QProgressBar::valueChanged);
        // Called directly, because add_images() would replace paths and expect the number of cards
        // to equal its own count.
        window->_add_images_bulk(more);
        // Three from start_long_video() and eight more.
        QCOMPARE(window->cards.size(), 11);
        QVERIFY(!add_progress.isEmpty());
        QCOMPARE(window->progress_bar->maximum(), 8);
        // The add is over: its display went, the video's stays with its own numbers.
        QVERIFY(!window->progress_bar->isVisible());
        QVERIFY(bar->isVisible() && cancel->isVisible());
        QCOMPARE(bar->maximum(), video_maximum);
        // Gives the running video time to report progress, which must not reach the window's bar.
        QTest::qWait(300);
        QCOMPARE(window->progress_bar->maximum(), 8);

        // The window's Cancel (an add's) leaves the video running.
        window->_cancel_operation();
        // Long enough for a wrongly delivered cancel to show its effect.
        QTest::qWait(500);
        QVERIFY(window->_video_run);
        QVERIFY(cancel->isEnabled());

        // The video's own ✕ cancels the video alone.
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window->_video_run, 30000);
        QCOMPARE(window->status_label->text(), QStringLiteral("⚠ Export cancelled"));
        QVERIFY(!QFileInfo::exists(target));
        flush_deferred();
        QVERIFY(!video_widget<QProgressBar>("video_progress"));
    }

    void closing_during_a_video_export_asks_first_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("keep running") << "Keep running" << false;
        QTest::newRow("cancel export and close") << "Cancel export and close" << true;
    }
    void closing_during_a_video_export_asks_first()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        // The flag becomes 0 or 1 in the name, so each row checks a file of its own.
        const QString target = sandbox.filePath(QStringLiteral("closing_%1.mp4").arg(closed));
        if (!start_long_video(target))
            QSKIP("ffmpeg is not installed");
        QStringList asked;
        // A repeating timer is used because the question appears somewhere inside close(), which
        // does not return until it is answered. It must be running before that call.
        QTimer answering;
        connect(&answering, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                asked << box->text();
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == answer)
                        b->click();
            }
        });
        answering.start(50);
        window->close();
        answering.stop();
        // One entry means that the question was asked once and that the click closed it.
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.first().startsWith(QStringLiteral("A video export is running")), qPrintable(asked.first()));
        QCOMPARE(window->isVisible(), !closed);
        // In this row the export must have survived the question. It is then cancelled here, so
        // that both rows end with a stopped run and no file.
        if (!closed) {
            QTest::qWait(300);
            QVERIFY(window->_video_run);
            QVERIFY(video_widget<QPushButton>("video_cancel_btn")->isEnabled());
            video_widget<QPushButton>("video_cancel_btn")->click();
        }
        // The closed window still exists, as the test owns it, so the end of the run can be
        // watched through it.
        QTRY_VERIFY_WITH_TIMEOUT(!window->_video_run, 30000);
        QVERIFY(!QFileInfo::exists(target));
    }

    // An image export writes the durations into its summary; loading the export folder brings them back.
    void durations_travel_through_an_image_export()
    {
        add_images(3);
        window->durations_ms.insert(paths[1], 1500);
        // The first image gets neither a duration nor a note, so that it can be seen to have no
        // record in the summary.
        window->custom_notes.insert(paths[2], "last");
        const QString out = sandbox.filePath("out");
        QDir().mkpath(out);
        window->_run_image_export(out, "shot_", false);
        QFile summary(out + "/shot_tolvane_data.txt");
        QVERIFY(summary.open(QIODevice::ReadOnly));
        // Compared byte for byte, because loading depends on this form. Files are numbered from 1
        // in card order and the duration is in seconds: 1500 ms is written as 1.5.
        QCOMPARE(summary.readAll(), QByteArray("TOLVANE_DATA\n===================================\n\n"
                                               "FILE: shot_2.png\nDURATION: 1.5\n--------------------\n"
                                               "FILE: shot_3.png\nNOTE: last\n--------------------\n"));
        // A second window with no knowledge of the first, so what it ends up with can come from
        // the exported folder alone.
        Tolvane other;
        other._add_images_bulk({out + "/shot_1.png", out + "/shot_2.png", out + "/shot_3.png"},
                               out + "/shot_tolvane_data.txt");
        // The entry is now keyed by the exported file's path, and images without a DURATION line
        // get no entry.
        QCOMPARE(other.durations_ms, (QHash<QString, int>{{out + "/shot_2.png", 1500}}));
        QCOMPARE(other.custom_notes.value(out + "/shot_3.png"), QStringLiteral("last"));
    }
};

// Makes the QApplication and runs the slots. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(AnimaticTest)
#include "tst_animatic.moc"
