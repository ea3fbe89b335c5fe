// Cutting in the timeline strip: the transport keys (each key's effect on the playhead, the shuttle
// speeds, frame steps at every rate), playback in time, the razor as one undo step that keeps the running
// time, markers (through the sequence file, with undo, in the EDL and on the board), sound while
// scrubbing (the grains come from the mix at the playhead), and the durations dialog's running time.
#include <QLineEdit>
#include <QListWidget>
#include <QUndoStack>
#include <QtTest>
#include <cstring>

#include "board_pdf.h"
#include "durations.h"
#include "scrub_audio.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "strip_editing.h"
#include "strip_playback.h"
#include "strip_transport.h"
#include "testutils.h"
#include "timeline_files.h"
#include "timeline_markers.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_durations.h"
#include "ui_timeline.h"

namespace {

using Starts = QList<qint64>;

// Records every grain it is given.
class FakeSink : public GrainSink
{
public:
    // What one call handed over: the samples, and the playhead's time in nanoseconds from the
    // start of the sequence. Frame 37 at 24 fps gives 1541666666.
    struct Grain
    {
        QByteArray pcm;
        qint64 position_ns;
    };
    QList<Grain> grains;
    // Grains stay in order of arrival, so last() is the newest and the list's size counts the
    // calls.
    void play_grain(const QByteArray &pcm, qint64 position_ns) override { grains.append({pcm, position_ns}); }
};

// A mix whose every sample tells where it stands: left = frame % 30000, right = its negative.
QByteArray counting_mix(qint64 frames)
{
    // Four bytes a frame: a signed 16-bit sample for the left channel, then one for the right.
    QByteArray mix(frames * 4, '\0');
    auto *s = reinterpret_cast<qint16 *>(mix.data());
    for (qint64 i = 0; i < frames; ++i) {
        // The remainder keeps the value inside qint16, which ends at 32767: frame 72000 holds
        // 12000 and -12000. The pattern repeats after 30000 frames, so samples taken exactly that
        // far off would look the same.
        s[i * 2] = qint16(i % 30000);
        s[i * 2 + 1] = qint16(-(i % 30000));
    }
    return mix;
}

// The grain's samples equal the mix's from `first_frame` on (past the fade at either end).
bool grain_matches_mix(const QByteArray &grain, const QByteArray &mix, qint64 first_frame)
{
    // A grain must be longer than its two ramps, or no unfaded sample is left to compare. The
    // second condition keeps memcmp inside the mix: 2000 frames from frame 72000 need a mix of at
    // least 74000 frames, 296000 bytes.
    const qint64 n = grain.size() / 4;
    if (n <= 2 * GRAIN_RAMP_FRAMES || (first_frame + n) * 4 > mix.size())
        return false;
    // Both sides skip the first ramp and the length leaves out both, so only samples that must be
    // bit for bit those of the mix are compared.
    return std::memcmp(grain.constData() + GRAIN_RAMP_FRAMES * 4, mix.constData() + (first_frame + GRAIN_RAMP_FRAMES) * 4,
                       size_t((n - 2 * GRAIN_RAMP_FRAMES) * 4))
           == 0;
}

} // namespace

Q_DECLARE_METATYPE(Starts)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class StripEditingTest : public QObject
{
    Q_OBJECT

    QTemporaryDir sandbox;
    // Owned by the test object: init() builds it and cleanup() deletes it. A test may delete it
    // and put a new one here, as the session test does, since cleanup() deletes whichever is
    // current.
    Tolvane *window = nullptr;
    // The images of the last add_images() call, in the order they were added. Tests use paths[i]
    // as the key into the window's durations and notes, and as the expected card order.
    QStringList paths;

    // Needs a window without cards, because the count is compared with n itself. The hue moves on
    // by 40 degrees an image, so the first nine differ in colour. A failed QCOMPARE leaves only
    // this helper, not the test that called it.
    void add_images(int n)
    {
        paths.clear();
        for (int i = 0; i < n; ++i)
            paths << testutils::make_image(sandbox.filePath(QStringLiteral("img_%1.png").arg(i)), 64, 36,
                                           QColor::fromHsv(i * 40 % 360, 200, 200));
        window->_add_images_bulk(paths);
        QCOMPARE(window->cards.size(), n);
    }
    // Gives the strip back ready for pixel positions and keys. toggle() is called only while it is
    // hidden, so a second call does not close it again.
    TimelineStrip *shown_strip()
    {
        TimelineStrip *strip = TimelineStrip::of(*window);
        if (strip && strip->isHidden())
            strip->toggle();
        // Pending layout requests are delivered first, then the remaining events, and relayout()
        // comes last. In another order the strip could measure itself against a window that has
        // not yet been laid out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        strip->relayout();
        return strip;
    }
    // Counts afresh from the cards, durations and rate of this moment, so a value taken before an
    // edit can be compared with one taken after it.
    qint64 total_frames_now() const
    {
        return total_frames(frames_of(window->_card_paths(), window->durations_ms, window->time_base.rate));
    }

private slots:
    void initTestCase()
    {
        testutils::isolated_config();
        // Sends QStandardPaths to its test locations. This has to happen before the first window
        // is built, so that no test reads or writes the user's own files.
        QStandardPaths::setTestModeEnabled(true);
    }
    void init()
    {
        // QTest calls init() before each test function and again before each data row, so no row
        // sees the cards, undo steps or rate of the one before.
        window = new Tolvane;
        window->resize(1200, 760);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup()
    {
        delete window;
        window = nullptr;
    }

    // --- the key table ------------------------------------------------------------------------------------

    void keys_move_the_playhead_data()
    {
        // The row holds an index because the test takes the rate itself from
        // standard_frame_rates(). The names and whole frame counts below must therefore stay in
        // the order of that list.
        QTest::addColumn<int>("rate_index");     // into standard_frame_rates()
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        // Blocks of 2 s each at every rate: starts 0, 2 s, 4 s, end 6 s (in frames of the rate).
        const QList<int> fps = {24, 24, 25, 30, 30, 50, 60};   // frames in a second at each rate
        const QStringList names = {"23.976", "24", "25", "29.97", "30", "50", "60"};
        for (int r = 0; r < fps.size(); ++r) {
            const QByteArray n = names[r].toUtf8();
            // The whole number of frames a second, also at the fractional rates: a block of 2 s is
            // 48 frames at 23.976 as at 24, and 60 at 29.97 as at 30.
            const qint64 s = fps[r];
            // The casts and the LL suffixes are needed: QTest checks each value's type against its
            // column, and a plain enum or int in a qint64 column would end the run.
            QTest::newRow(n + " right one frame") << r << int(Qt::Key_Right) << Qt::KeyboardModifiers() << 10LL << 11LL;
            QTest::newRow(n + " left one frame") << r << int(Qt::Key_Left) << Qt::KeyboardModifiers() << 10LL << 9LL;
            QTest::newRow(n + " left at the start") << r << int(Qt::Key_Left) << Qt::KeyboardModifiers() << 0LL << 0LL;
            QTest::newRow(n + " shift right one second") << r << int(Qt::Key_Right) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 10LL << 10 + s;
            QTest::newRow(n + " shift left one second") << r << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 3 * s << 2 * s;
            // The step is cut short at the end: at 24 fps 141 + 24 would be 165, but the sequence
            // ends at 144.
            QTest::newRow(n + " right stops at the end") << r << int(Qt::Key_Right) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 6 * s - 3 << 6 * s;
            QTest::newRow(n + " down: next cut") << r << int(Qt::Key_Down) << Qt::KeyboardModifiers() << 1LL << 2 * s;
            // The search is for a start strictly after the playhead. At 24 fps, 48 is itself a cut
            // and the key goes on to 96; otherwise it would stay stuck there.
            QTest::newRow(n + " down on a cut: the one after") << r << int(Qt::Key_Down) << Qt::KeyboardModifiers() << 2 * s << 4 * s;
            // After the last start the end of the sequence counts as the next stop: from 120 to
            // 144 at 24 fps.
            QTest::newRow(n + " down in the last: the end") << r << int(Qt::Key_Down) << Qt::KeyboardModifiers() << 5 * s << 6 * s;
            QTest::newRow(n + " up: this image's start") << r << int(Qt::Key_Up) << Qt::KeyboardModifiers() << 3 * s << 2 * s;
            // Inside a block the key goes back to that block's start, but from the start itself it
            // goes one further: 96 to 48 at 24 fps.
            QTest::newRow(n + " up on a cut: the one before") << r << int(Qt::Key_Up) << Qt::KeyboardModifiers() << 4 * s << 2 * s;
            QTest::newRow(n + " home") << r << int(Qt::Key_Home) << Qt::KeyboardModifiers() << 3 * s << 0LL;
            QTest::newRow(n + " end") << r << int(Qt::Key_End) << Qt::KeyboardModifiers() << 3 * s << 6 * s;
        }
    }
    void keys_move_the_playhead()
    {
        QFETCH(int, rate_index);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        const FrameRate rate = standard_frame_rates().at(rate_index);
        // At 23.976 fps 2000 ms is 47.95 frames and at 29.97 it is 59.94. The rows count on these
        // becoming 48 and 60.
        const int two_s = int(frames_for_ms(2000, rate));
        // Three lengths give four numbers, since the end of the last block is added: {0, 48, 96,
        // 144} at 24 fps.
        const Starts starts = block_starts({two_s, two_s, two_s});
        // The pure table, and the same key pressed in the strip of a window.
        const StripKeyEffect effect = strip_key_effect(key, modifiers, StripTransport{}, from, starts, rate);
        QVERIFY(effect.handled);
        // No row expects frame -1, so a key that sets no playhead fails here instead of reading an
        // empty optional.
        QCOMPARE(effect.playhead.value_or(-1), to);
        // A key that moves the playhead also asks for speed 0, so playback does not run on from
        // the new place.
        QCOMPARE(effect.speed.value_or(-1), 0);

        add_images(3);
        // The rate and the durations are written straight into the window's fields, which notifies
        // nobody. The signal below tells the strip to take them up.
        window->time_base.rate = rate;
        for (const QString &p : std::as_const(paths))
            window->durations_ms.insert(p, 2000);
        emit window->durations_changed();
        TimelineStrip *strip = shown_strip();
        // Checks that the strip has cut the sequence into the same blocks as the pure table was
        // given; without that, equal playheads would prove little.
        QCOMPARE(strip->starts(), starts);
        strip->setFocus();
        QVERIFY(strip->hasFocus());
        strip->set_playhead_frame(from);
        // A copy of the card pointers in their order, to show afterwards that the key press has
        // rearranged nothing on the board.
        const QList<ThumbnailCard *> order = window->cards;
        QTest::keyClick(strip, Qt::Key(key), modifiers);
        QCOMPARE(strip->playhead_frame(), to);
        // The grid's selection did not move: the arrows were the strip's.
        QCOMPARE(window->cards, order);
    }

    void shuttle_speeds_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("speed");
        QTest::newRow("L") << QList<int>{Qt::Key_L} << 1;
        QTest::newRow("L L") << QList<int>{Qt::Key_L, Qt::Key_L} << 2;
        QTest::newRow("L L L") << QList<int>{Qt::Key_L, Qt::Key_L, Qt::Key_L} << 4;
        // The speed doubles with each press, 1, 2, 4, 8, and the fifth press leaves it at 8.
        QTest::newRow("L ×5 stays at 8×") << QList<int>{Qt::Key_L, Qt::Key_L, Qt::Key_L, Qt::Key_L, Qt::Key_L} << 8;
        QTest::newRow("J") << QList<int>{Qt::Key_J} << -1;
        QTest::newRow("J J J J") << QList<int>{Qt::Key_J, Qt::Key_J, Qt::Key_J, Qt::Key_J} << -8;
        // Turning round starts again at 1×: from +2 the result is -1, neither a slower +1 nor -2.
        QTest::newRow("L L J: backward 1×") << QList<int>{Qt::Key_L, Qt::Key_L, Qt::Key_J} << -1;
        QTest::newRow("L L K: stopped") << QList<int>{Qt::Key_L, Qt::Key_L, Qt::Key_K} << 0;
    }
    void shuttle_speeds()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, speed);
        // Carries the speed from one press to the next, because the key function keeps no state:
        // it reads the transport it is given and returns what should change.
        StripTransport t;
        for (int key : keys) {
            const StripKeyEffect e = strip_key_effect(key, {}, t, 100, {0, 500}, 24);
            // The optionals are tested for being set, not for their value, so the 0 that K returns
            // still counts as a speed. A shuttle key must leave the playhead alone.
            QVERIFY(e.handled && e.speed && !e.playhead);
            t.speed = *e.speed;
        }
        QCOMPARE(t.speed, speed);
        // K held: J and L step a frame and do not play.
        t = StripTransport{0, true};
        // With K held the same keys answer with a playhead instead of a speed: one frame on from
        // 100 is 101, one back is 99.
        QCOMPARE(strip_key_effect(Qt::Key_L, {}, t, 100, {0, 500}, 24).playhead.value_or(-1), 101);
        QCOMPARE(strip_key_effect(Qt::Key_J, {}, t, 100, {0, 500}, 24).playhead.value_or(-1), 99);
        // Ctrl keeps the window's own keys.
        QVERIFY(!strip_key_effect(Qt::Key_Left, Qt::ControlModifier, {}, 100, {0, 500}, 24).handled);
    }

    void playback_runs_in_time_at_each_speed()
    {
        // A clock in nanoseconds that moves only when the test moves it, so the frames below are
        // exact. The lambda holds it by reference; being declared first, it outlives the playback
        // object.
        qint64 now = 0;
        StripPlayback playback(nullptr, [&now] { return now; });
        const Starts starts = block_starts({48, 48, 48});   // 6 s at 24 fps
        QSignalSpy stopped(&playback, &StripPlayback::stopped);
        playback.start(10, 1, starts, 24);
        now += 1'000'000'000;
        playback.tick();
        // One second at 1× and 24 fps adds 24 frames to the start at 10.
        QCOMPARE(playback.frame(), 34);
        // A new speed counts from the frame reached so far, 34. If it were applied to the whole
        // time since start(), the next half second would give 10 + 144 = 154 instead of 82.
        playback.set_speed(4);
        now += 500'000'000;
        playback.tick();
        QCOMPARE(playback.frame(), 34 + 48);
        playback.set_speed(-2);
        now += 250'000'000;
        playback.tick();
        // A quarter of a second at 2× backward takes off 12 frames.
        QCOMPARE(playback.frame(), 82 - 12);
        // Backward past the start: it stops there.
        now += 10'000'000'000LL;
        // Ten seconds at 48 frames a second would lead 480 frames back from 70; the frame is held
        // at 0 and playback ends.
        playback.tick();
        QCOMPARE(playback.frame(), 0);
        QVERIFY(!playback.is_playing());
        // One signal in the whole run: the changes of speed and direction before it did not count
        // as stops.
        QCOMPARE(stopped.count(), 1);
        // 29.97: 30000/1001 frames a second.
        playback.start(0, 1, block_starts({3000}), FrameRate(30000, 1001));
        now += 10'010'000'000LL;
        playback.tick();
        // 10.01 s times 30000/1001 is exactly 300. A result that fell just below and was then cut
        // down would show 299.
        QCOMPARE(playback.frame(), 300);
    }

    void space_plays_in_the_strip_and_stops_where_it_began()
    {
        add_images(3);
        TimelineStrip *strip = shown_strip();
        strip->setFocus();
        strip->set_playhead_frame(5);
        QTest::keyClick(strip, Qt::Key_Space);
        QVERIFY(strip->is_playing());
        // This part runs on the real clock. Five frames at 24 fps take about a fifth of a second,
        // and the three images last 3 s, so frame 10 is reached well before the end.
        QTRY_VERIFY_WITH_TIMEOUT(strip->playhead_frame() >= 10, 5000);
        // Space in the strip did not open the lightbox.
        for (QObject *child : window->children())
            if (auto *w = qobject_cast<QWidget *>(child); w && w->inherits("Lightbox"))
                QVERIFY(!w->isVisible());
        QTest::keyClick(strip, Qt::Key_Space);
        QVERIFY(!strip->is_playing());
        // Stopping with Space goes back to the frame where playback began, as return_on_stop is on
        // in a new window.
        QCOMPARE(strip->playhead_frame(), 5);
        // Where it reached, when so chosen; K always stops where playback is.
        strip->return_on_stop = false;
        QTest::keyClick(strip, Qt::Key_L);
        QTRY_VERIFY_WITH_TIMEOUT(strip->playhead_frame() >= 10, 5000);
        QTest::keyClick(strip, Qt::Key_K);
        QVERIFY(!strip->is_playing());
        // No exact frame can be expected, since real time passes between the check above and the
        // key press.
        QVERIFY(strip->playhead_frame() >= 10);
    }

    // --- the razor ----------------------------------------------------------------------------------------

    void split_here_is_one_step_that_keeps_the_running_time()
    {
        add_images(3);
        window->time_base.rate = 25;
        window->durations_ms.insert(paths[1], 2000);   // 50 frames
        window->custom_notes.insert(paths[1], QStringLiteral("the long one"));
        emit window->durations_changed();
        TimelineStrip *strip = shown_strip();
        QCOMPARE(strip->starts(), Starts({0, 25, 75, 100}));
        // 25 + 50 + 25 = 100 frames; the cut must divide the middle block without changing this
        // sum.
        const qint64 running = total_frames_now();
        const int steps = window->undo_stack->count();
        strip->setFocus();
        // Frame 42 lies 17 frames into the block from 25 to 75, which leaves 33 for the second
        // piece.
        strip->set_playhead_frame(42);
        QTest::keyClick(strip, Qt::Key_B);
        // The new card, both durations and the copied note together make one step, so a single
        // undo takes back the whole cut.
        QCOMPARE(window->undo_stack->count(), steps + 1);
        QCOMPARE(window->cards.size(), 4);
        QCOMPARE(window->cards[1]->path, paths[1]);
        const QString second = window->cards[2]->path;
        // The second piece has a path of its own that begins with the image's path. Durations and
        // notes are keyed by path, so with the same path the two pieces could not have different
        // lengths.
        QVERIFY(second != paths[1] && second.startsWith(paths[1]));
        QCOMPARE(duration_frames(duration_of(window->durations_ms, paths[1]), 25), 17);
        QCOMPARE(duration_frames(duration_of(window->durations_ms, second), 25), 33);
        QCOMPARE(window->custom_notes.value(second), QStringLiteral("the long one"));
        QCOMPARE(total_frames_now(), running);
        strip->relayout();
        QCOMPARE(strip->starts(), Starts({0, 25, 42, 75, 100}));
        window->undo_stack->undo();
        QCOMPARE(window->_card_paths(), paths);
        // Undo brings back the stored 2000 ms itself and also removes the second piece's duration,
        // so no entry stays behind for a card that is gone.
        QCOMPARE(duration_of(window->durations_ms, paths[1]), 2000);
        QVERIFY(!window->durations_ms.contains(second));
        window->undo_stack->redo();
        QCOMPARE(window->cards.size(), 4);
        QCOMPARE(total_frames_now(), running);
        // On a cut there is nothing to split.
        strip->set_playhead_frame(25);
        // Frame 25 is where a block starts, so one of the pieces would have no frames. The call
        // returns false and adds no card.
        QVERIFY(!split_here(*window, 25));
        QCOMPARE(window->cards.size(), 4);
    }

    // --- markers ------------------------------------------------------------------------------------------

    void markers_round_trip_through_the_sequence_file_and_move_with_undo()
    {
        add_images(3);
        TimelineStrip *strip = shown_strip();
        add_marker(*window, 30, false);
        add_marker(*window, 12, false);
        QList<TimelineMarker> markers = window_markers(*window);
        QCOMPARE(markers.size(), 2);
        // Added as 30 and then 12, but kept in order of time, so index 0 is the marker at 12.
        QCOMPARE(marker_frame(markers[0], 24), 12);
        // Quotes, a comma, a line break and characters outside ASCII, which the file must give
        // back unchanged.
        markers[0].name = QStringLiteral("Beat, \"one\"\nnew line");
        markers[0].note = QStringLiteral("ß ✂");
        // Replaces the whole list of markers as one undo step, so the edited copy must still hold
        // those that did not change.
        push_markers(*window, QStringLiteral("Rename marker"), markers);
        move_marker(*window, 1, 50);
        QCOMPARE(marker_frame(window_markers(*window)[1], 24), 50);
        window->undo_stack->undo();
        QCOMPARE(marker_frame(window_markers(*window)[1], 24), 30);
        window->undo_stack->redo();
        remove_marker(*window, 0);
        QCOMPARE(window_markers(*window).size(), 1);
        window->undo_stack->undo();
        // The renamed marker comes back with its name and note. The moved one is rebuilt from
        // frame 50, because markers store milliseconds and not frames.
        const QList<TimelineMarker> expected = {markers[0], TimelineMarker{marker_ms_at_frame(50, 24), {}, {}}};
        QCOMPARE(window_markers(*window), expected);

        // Through the file's bytes and back.
        const QString file = sandbox.filePath(QStringLiteral("board.tolvane"));
        QVERIFY(window->_save_sequence_to(file));
        Sequence read;
        QString error;
        QVERIFY2(read_sequence_file(file, &read, &error), qPrintable(error));
        // The file reader returns the markers inside the extra object, from which markers_from()
        // takes them.
        QCOMPARE(markers_from(read.extra), window_markers(*window));
        // A marker shows on the ruler where its frame is, and can be found there.
        const QPoint on_ruler(int(strip->x_of_frame(12)), TimelineStrip::RULER_H / 2);
        QCOMPARE(strip->marker_at(on_ruler), 0);
        // A rate change keeps each marker's time.
        window->time_base.rate = 50;
        // Frame 12 at 24 fps is 500 ms, which is frame 25 at 50 fps.
        QCOMPARE(marker_frame(window_markers(*window)[0], 50), 25);
    }

    void a_marker_is_dragged_on_the_ruler_as_one_step()
    {
        add_images(3);
        TimelineStrip *strip = shown_strip();
        strip->set_zoom(240);   // 10 px a frame
        // Scrolled to the start, so that the positions computed below lie in the visible part of
        // the strip.
        strip->hbar->setValue(0);
        add_marker(*window, 10, false);
        const int steps = window->undo_stack->count();
        const int y = TimelineStrip::RULER_H / 2;
        const auto x = [strip](qint64 f) { return int(std::lround(strip->x_of_frame(f))); };
        // Grabbed 2 px beside the marker, a fifth of a frame at this zoom, to show that the
        // pointer need not be exactly on it.
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, QPoint(x(10) + 2, y));
        for (qint64 f : {15, 30, 40})
            QTest::mouseMove(strip, QPoint(x(f), y));
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, QPoint(x(40), y));
        // The three moves on the way add no steps of their own; only the finished drag is
        // recorded.
        QCOMPARE(window->undo_stack->count(), steps + 1);
        QCOMPARE(marker_frame(window_markers(*window).value(0), 24), 40);
        window->undo_stack->undo();
        QCOMPARE(marker_frame(window_markers(*window).value(0), 24), 10);
        // A click on a marker, without moving it, takes the playhead there and changes nothing.
        strip->set_playhead_frame(0);
        QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(x(10) + 1, y));
        QCOMPARE(strip->playhead_frame(), 10);
        // After the undo the index is back at its old value while the undone step still waits for
        // redo. A step pushed by the click would drop it, which the next check would show.
        QCOMPARE(window->undo_stack->index(), steps);
        QVERIFY(window->undo_stack->canRedo());
    }

    void the_markers_panel_lists_them_and_a_click_jumps()
    {
        add_images(3);
        TimelineStrip *strip = shown_strip();
        add_marker(*window, 50, false);
        add_marker(*window, 20, false);
        show_markers_panel(*window);
        auto *list = window->findChild<QListWidget *>(QStringLiteral("markers_list"));
        QVERIFY(list);
        QCOMPARE(list->count(), 2);
        // A new sequence starts at 01:00:00:00.
        QVERIFY(list->item(0)->text().startsWith(QStringLiteral("01:00:00:20")));
        // An item view takes mouse events on its viewport, and visualItemRect() gives positions in
        // the viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(1)).center());
        QCOMPARE(strip->playhead_frame(), 50);
        // A change anywhere shows in the panel.
        window->undo_stack->undo();
        // The undo took back the marker added last, the one at frame 20, and the open panel
        // followed without being opened again.
        QCOMPARE(list->count(), 1);
    }

    void strip_choices_live_in_the_session()
    {
        add_images(2);
        TimelineStrip *strip = shown_strip();
        strip->set_scrub_sound(false);
        strip->set_return_on_stop(false);
        QString error;
        QVERIFY(window->session_keeper->write_now(&error));
        // The path is taken before the window is deleted, because the session keeper cannot be
        // asked afterwards.
        const QString session = window->session_keeper->session_file();
        delete window;
        window = new Tolvane;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        TimelineStrip *again = TimelineStrip::of(*window);
        // Both choices are on in the new window until restore() runs, so the values checked below
        // can only come from the session.
        QVERIFY(again->scrub_sound && again->return_on_stop);
        QVERIFY(window->session_keeper->restore());
        QVERIFY(!again->scrub_sound);
        // The choice must also reach the grain source, which looks at its own switch.
        QVERIFY(!again->grains.enabled);
        QVERIFY(!again->return_on_stop);
        QFile::remove(session);
    }

    void markers_are_read_with_care()
    {
        QJsonObject top = QJsonDocument::fromJson(R"({"markers": [ {"ms": 500, "name": "b"}, {"ms": -1}, {"ms": 1.5},
            "text", {"name": "no time"}, {"ms": 100, "note": 3} ]})").object();
        // A marker needs a whole, non-negative ms; the entries with -1, 1.5 or no time and the
        // bare text are dropped. A note that is not text does not cost the marker its place. The
        // rest is sorted, so 100 comes before 500.
        const QList<TimelineMarker> m = markers_from(top);
        QCOMPARE(m.size(), 2);
        QCOMPARE(m[0].ms, 100);
        QCOMPARE(m[1].name, QStringLiteral("b"));
        // An empty list removes the key instead of writing an empty array.
        store_markers({}, &top);
        QVERIFY(!top.contains(KEY_MARKERS));
    }

    void markers_go_into_the_edl_and_onto_the_board()
    {
        const TimeBase base = new_sequence_time_base();   // 24 fps, record times from 01:00:00:00
        const QList<TimelineClip> clips = {{"/a/one.png", 24, {}}, {"/a/two.png", 48, {}}};
        // Frame 30 is 1250 ms and lies 6 frames into the second clip, which runs from 24 to 72.
        const QList<TimelineMarker> markers = {{marker_ms_at_frame(30, 24), QStringLiteral("Beat\nturn"), QStringLiteral("look")}};
        const QByteArray edl = edl_with_markers(cmx3600_edl(clips, base, QStringLiteral("cut")), markers, base);
        const QStringList lines = QString::fromUtf8(edl).split(u'\n');
        // Searching a string list with a regular expression matches whole lines, hence the .* at
        // the end of both patterns.
        const int second = int(lines.indexOf(QRegularExpression(QStringLiteral("^002 .*"))));
        QVERIFY(second > 0);
        const int loc = int(lines.indexOf(QRegularExpression(QStringLiteral("^\\* LOC: .*"))));
        QVERIFY(loc > second);
        // 30 frames at 24 fps are one second and 6 frames after 01:00:00:00. The line break in the
        // name becomes a space, since the note must stay on one line.
        QCOMPARE(lines[loc], QStringLiteral("* LOC: 01:00:01:06 RED Beat turn — look"));
        QVERIFY(lines.mid(second, loc - second).indexOf(QString()) < 0);   // inside the second event
        // A sequence that starts at 00:00:00:00 has its record times, and its markers, from there.
        const TimeBase zero;
        const QByteArray from_zero = edl_with_markers(cmx3600_edl(clips, zero, QStringLiteral("cut")), markers, zero);
        QVERIFY2(from_zero.contains("* LOC: 00:00:01:06 RED Beat turn — look"), from_zero.constData());
        // Without markers the list is as written.
        QCOMPARE(edl_with_markers(cmx3600_edl(clips, base, "cut"), {}, base), cmx3600_edl(clips, base, "cut"));

        // The board panel a marker falls on prints it under its text.
        add_images(2);
        push_markers(*window, QStringLiteral("Add marker"), markers);   // frame 30: the second panel
        const QList<BoardPanel> panels = window->board_panels(window->_card_paths());
        QVERIFY(panels[0].markers.isEmpty());
        // A new sequence starts at 01:00:00:00.
        QCOMPARE(panels[1].markers, QStringList{QStringLiteral("01:00:01:06  Beat turn — look")});
        QVERIFY(board_body(panels[1], BoardTemplate()).contains(QStringLiteral("Markers: 01:00:01:06  Beat turn — look")));
    }

    // --- sound while scrubbing ----------------------------------------------------------------------------

    void grains_come_from_the_mix_at_the_playhead()
    {
        // Four seconds at 48000 frames a second.
        const QByteArray mix = counting_mix(48000 * 4);
        FakeSink sink;
        ScrubGrains grains;
        grains.sink = &sink;
        // The source is asked for a pointer and a size in bytes. The lambda refers to the local
        // mix, which must stay alive while it may be called.
        grains.mix = [&mix] { return std::pair<const uchar *, qint64>(reinterpret_cast<const uchar *>(mix.constData()), mix.size()); };
        // 1.5 s is mix frame 72000, and 41666667 ns, one frame at 24 fps, is 2000 mix frames.
        QVERIFY(grains.at(1'500'000'000, 41'666'667));
        QCOMPARE(sink.grains.size(), 1);
        QCOMPARE(sink.grains[0].pcm.size(), 2000 * 4);   // one frame at 24 fps
        QVERIFY(grain_matches_mix(sink.grains[0].pcm, mix, 72000));
        // Off, or past the mix: nothing.
        QVERIFY(!grains.at(10'000'000'000LL, 41'666'667));
        // Time 0 lies inside the mix, so only the switch can be the reason for the refusal below.
        grains.enabled = false;
        QVERIFY(!grains.at(0, 41'666'667));
        QCOMPARE(sink.grains.size(), 1);

        // Dragging the strip's playhead and stepping it hand the grains of the playhead's place over.
        add_images(3);
        TimelineStrip *strip = shown_strip();
        strip->grains.mix = grains.mix;
        strip->set_grain_sink(&sink);
        sink.grains.clear();
        strip->hbar->setValue(0);
        const int y = TimelineStrip::RULER_H / 2;
        // One pixel to the right, because int() cuts the position down and could otherwise land
        // just before the frame's edge.
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, QPoint(int(strip->x_of_frame(20)) + 1, y));
        QTest::mouseMove(strip, QPoint(int(strip->x_of_frame(37)) + 1, y));
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, QPoint(int(strip->x_of_frame(37)) + 1, y));
        QCOMPARE(strip->playhead_frame(), 37);
        QVERIFY(sink.grains.size() >= 2);
        const auto &last = sink.grains.last();
        QCOMPARE(last.position_ns, 37 * 1'000'000'000LL / 24);
        // Each picture frame at 24 fps spans 2000 mix frames, so frame 37 begins at 74000 and the
        // step to 38 below at 76000.
        QVERIFY(grain_matches_mix(last.pcm, mix, 37 * 2000));
        strip->setFocus();
        QTest::keyClick(strip, Qt::Key_Right);
        QVERIFY(grain_matches_mix(sink.grains.last().pcm, mix, 38 * 2000));
        // Switched off: silent.
        strip->set_scrub_sound(false);
        const int before = int(sink.grains.size());
        QTest::keyClick(strip, Qt::Key_Right);
        QCOMPARE(int(sink.grains.size()), before);
        // The sink is a local of this test while the strip lives until cleanup(), so the strip
        // must let go of it first.
        strip->set_grain_sink(nullptr);
    }

    // --- the durations dialog and rate changes ------------------------------------------------------------

    void running_time_follows_the_typed_duration_and_the_playhead_its_time()
    {
        add_images(3);
        DurationsDialog dialog(*window, {paths[0]});
        // The dialog is opened for one image but shows the time of all three, 1 s each.
        QVERIFY(dialog.total_lbl->text().contains(QStringLiteral("00:00:03:00")));
        dialog.duration_edit->setText(QStringLiteral("2.5"));
        // 2.5 + 1 + 1 = 4.5 s, and half a second is 12 frames at 24 fps.
        QVERIFY2(dialog.total_lbl->text().contains(QStringLiteral("00:00:04:12")), qPrintable(dialog.total_lbl->text()));
        // Typing only previews the total; the window's durations are still untouched.
        QVERIFY(window->durations_ms.isEmpty());

        TimelineStrip *strip = shown_strip();
        strip->set_playhead_frame(36);   // 1.5 s at 24 fps
        window->time_base.rate = 50;
        emit window->durations_changed();
        // The playhead keeps its time, not its frame number: 1.5 s at 50 fps is frame 75.
        QCOMPARE(strip->playhead_frame(), 75);
        window->time_base.rate = FrameRate(30000, 1001);
        emit window->durations_changed();
        QCOMPARE(strip->playhead_frame(), 44);   // 1.5 s is frame 44.96
    }
};

QTEST_MAIN(StripEditingTest)
#include "tst_strip_editing.moc"
