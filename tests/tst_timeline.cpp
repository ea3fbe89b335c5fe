// The timeline strip: its geometry as plain functions (blocks from durations and zoom, x and time, snapping,
// edges, Cut here, the ruler, waveform columns), the waveform peaks and their cache, and the strip in the
// window: retiming by dragging an edge, Cut here, selection shared with the grid, scrubbing, moving a sound,
// and its state kept in the session.
#include <QProcess>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QUndoStack>
#include <QtTest>
#include <sys/stat.h>

#include "audio_tracks.h"
#include "duration_command.h"
#include "durations.h"
#include "external_program.h"
#include "session_keeper.h"
#include "settings_manager.h"
#include "testutils.h"
#include "timeline_layout.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_lightbox_animatic.h"
#include "ui_stash.h"
#include "ui_timeline.h"
#include "playback_pictures.h"
#include <QThread>
#include <atomic>
#include "waveform_peaks.h"

namespace {

// Tests give the rate as a bare int or as a {num, den} pair. Pixels per frame follow from the two
// settings: 240 px/s at 24 fps is 10 px a frame, which most x values below lean on.
TimelineScale scale_of(FrameRate rate, double px_per_s, double scroll = 0)
{
    TimelineScale s;
    s.rate = rate;
    s.px_per_s = px_per_s;
    s.scroll_px = scroll;
    return s;
}

using Starts = QList<qint64>;

// A sound file made by ffmpeg: `seconds` of a tone at `rate` Hz, `channels` channels.
bool make_tone(const QString &path, double seconds, int rate = 48000, int channels = 2)
{
    // The arguments go over as a list with no shell between, so the paths with spaces used below
    // need no quoting. `-y` overwrites an existing file, which the tests that rewrite a tone in
    // place depend on.
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
                                       "-ac", QString::number(channels), path});
    // False covers a program that could not be started, one that ran past a minute, a non-zero
    // exit code and an empty output file, so callers just wrap the call in QVERIFY.
    return p.waitForFinished(60000) && p.exitCode() == 0 && QFileInfo(path).size() > 0;
}

} // namespace

// Test columns and QFETCH carry values by metatype. The declaration specialises a Qt template, so
// it stands at global scope, outside the unnamed namespace that holds the alias.
Q_DECLARE_METATYPE(Starts)

class TimelineTest : public QObject
{
    Q_OBJECT

    QTemporaryDir sandbox;
    // Made by init() and deleted by cleanup() around each test. A test may replace it halfway, as
    // the session test does, provided the pointer ends up on a live window or null. `sandbox`, by
    // contrast, is shared by the whole run, so files and cache folders of one test are still there
    // in the next.
    Tolvane *window = nullptr;
    QStringList paths;

    // Fills the empty window with n small pictures and keeps their paths, so paths[i] belongs to
    // card i until a test inserts or moves one. The img_N.png names are reused from test to test.
    // A failed QCOMPARE here leaves this helper, not the test that called it; the test goes on
    // with the failure recorded.
    void add_images(int n)
    {
        paths.clear();
        for (int i = 0; i < n; ++i)
            paths << testutils::make_image(sandbox.filePath(QStringLiteral("img_%1.png").arg(i)));
        window->_add_images_bulk(paths);
        QCOMPARE(window->cards.size(), n);
    }
    // Returns the strip visible and laid out. It toggles only a hidden strip, so a second call
    // does not hide it again.
    TimelineStrip *shown_strip()
    {
        TimelineStrip *strip = TimelineStrip::of(*window);
        if (strip && strip->isHidden())
            strip->toggle();
        // Showing the strip merely posts a layout request. Delivering it here gives the strip its
        // real size before a test reads blocks_rect(), ruler_rect() or an edge's x; without it the
        // mouse positions would be worked out from stale geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        return strip;
    }
    // Mouse events take whole pixels, so a computed x is rounded to the nearest one. That can move
    // a point by up to half a pixel, and the drags below end far enough from a rounding boundary
    // to bear it.
    static QPoint at(double x, int y) { return QPoint(int(std::lround(x)), y); }

private slots:
    // Runs once, ahead of the first window: settings, session and cache locations have to be
    // redirected before any Tolvane object can read or write them.
    void initTestCase()
    {
        testutils::isolated_config();
        QStandardPaths::setTestModeEnabled(true);
    }
    // QtTest calls this before every row of a data-driven test as well, so each row starts with a
    // new window, an empty undo stack and no images.
    void init()
    {
        window = new Tolvane;
        window->resize(1200, 760);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // Also runs after a test that failed or skipped, which is why tests leave the window to it and
    // do not delete it at their end.
    void cleanup()
    {
        delete window;
        window = nullptr;
    }

    // --- geometry ---------------------------------------------------------------------------------------

    void starts_from_frames_data()
    {
        // `starts` holds one entry more than `frames`: each block's first frame, then the end of
        // the sequence. 24, 12 and 36 frames give 0, 24, 36, 72. No blocks still give a single 0,
        // so the last entry can be read as the total length without a check for an empty list.
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<Starts>("starts");
        QTest::newRow("none") << QList<int>{} << Starts{0};
        QTest::newRow("one") << QList<int>{24} << Starts{0, 24};
        QTest::newRow("three") << QList<int>{24, 12, 36} << Starts{0, 24, 36, 72};
        // A zero length is raised to one frame, so {0, 5} starts at 0 and 1 and ends at 6. No two
        // blocks then share a start, and a search over the starts finds one block per frame.
        QTest::newRow("zero counts as one frame") << QList<int>{0, 5} << Starts{0, 1, 6};
    }
    void starts_from_frames()
    {
        QFETCH(QList<int>, frames);
        QFETCH(Starts, starts);
        QCOMPARE(block_starts(frames), starts);
    }

    // Three readings of one x. `snapped` is the nearest frame boundary, used for placing things;
    // `under` is the frame whose pixels hold x, rounded down; `ms` is the time itself. They part
    // in the second half of a frame: at 10 px a frame, x = 35.1 is 3.51 frames, so it snaps to 4
    // while frame 3 is still under it.
    void x_and_time_data()
    {
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<double>("px_per_s");
        QTest::addColumn<double>("scroll");
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("snapped");
        QTest::addColumn<qint64>("under");
        QTest::addColumn<qint64>("ms");
        // 24 fps at 240 px/s: 10 px a frame.
        QTest::newRow("24 on a frame") << 24 << 1 << 240.0 << 0.0 << 30.0 << qint64(3) << qint64(3) << qint64(125);
        QTest::newRow("24 just before half") << 24 << 1 << 240.0 << 0.0 << 34.9 << qint64(3) << qint64(3) << qint64(145);
        QTest::newRow("24 past half") << 24 << 1 << 240.0 << 0.0 << 35.1 << qint64(4) << qint64(3) << qint64(146);
        // The scroll offset is added before dividing: (100 + 5) / 10 = 10.5 frames. An exact half
        // snaps up to 11, the frame under x stays 10, and 105 / 240 s is 437.5 ms, rounded to 438.
        QTest::newRow("scrolled") << 24 << 1 << 240.0 << 100.0 << 5.0 << qint64(11) << qint64(10) << qint64(438);
        // Left of the start both frame readings stop at 0, but the time is not clamped: -50 / 240
        // s is -208 ms. A caller of ms_at() that needs a position in the sequence has to bound it
        // itself.
        QTest::newRow("before the start") << 24 << 1 << 240.0 << 0.0 << -50.0 << qint64(0) << qint64(0) << qint64(-208);
        // 25 fps at 50 px/s: 2 px a frame.
        QTest::newRow("25") << 25 << 1 << 50.0 << 0.0 << 101.0 << qint64(51) << qint64(50) << qint64(2020);
        // 23.976 at 23.976 px/s: 1 px a frame.
        QTest::newRow("23.976") << 24000 << 1001 << 24000.0 / 1001 << 0.0 << 24.0 << qint64(24) << qint64(24)
                                << qint64(1001);
    }
    void x_and_time()
    {
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(double, px_per_s);
        QFETCH(double, scroll);
        QFETCH(double, x);
        QFETCH(qint64, snapped);
        QFETCH(qint64, under);
        QFETCH(qint64, ms);
        // The rate is passed as a fraction so that 24000/1001 stays exact. In the 23.976 row a
        // frame is one pixel wide, and x = 24 gives 1001 ms where a rate rounded to 24 would give
        // 1000.
        const TimelineScale s = scale_of({num, den}, px_per_s, scroll);
        QCOMPARE(s.snapped_frame_at(x), snapped);
        QCOMPARE(s.frame_under(x), under);
        QCOMPARE(s.ms_at(x), ms);
        // x of a whole frame and back.
        QCOMPARE(s.snapped_frame_at(s.x_of_frame(double(snapped))), snapped);
    }

    // The result is a half-open pair of block indexes: `from` is the first block touched by the
    // frame range, `to` is one past the last. A range that touches nothing gives 0, 0, so a loop
    // from `from` to `to` runs zero times with no special case.
    void visible_blocks_by_search_data()
    {
        QTest::addColumn<Starts>("starts");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("last");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        const Starts s{0, 10, 20, 30, 40};
        QTest::newRow("all") << s << 0.0 << 40.0 << 0 << 4;
        QTest::newRow("inside one") << s << 12.0 << 15.0 << 1 << 2;
        // Both borders are exclusive. For frames 10 to 30, block 0 ends at 10 and block 3 starts
        // at 30, and neither counts as visible; blocks 1 and 2 remain, hence 1, 3.
        QTest::newRow("edge to edge") << s << 10.0 << 30.0 << 1 << 3;
        QTest::newRow("overlapping two") << s << 9.0 << 11.0 << 0 << 2;
        QTest::newRow("before") << s << -20.0 << -1.0 << 0 << 0;
        // Frame 40 is the end of the sequence, not a frame of the last block, so a range starting
        // right there is already past everything.
        QTest::newRow("after") << s << 40.0 << 90.0 << 0 << 0;
        QTest::newRow("wider than all") << s << -5.0 << 500.0 << 0 << 4;
        QTest::newRow("empty sequence") << Starts{0} << 0.0 << 10.0 << 0 << 0;
    }
    void visible_blocks_by_search()
    {
        QFETCH(Starts, starts);
        QFETCH(double, first);
        QFETCH(double, last);
        QFETCH(int, from);
        QFETCH(int, to);
        QCOMPARE(visible_blocks(starts, first, last), std::make_pair(from, to));
    }

    // Edge i is the right end of block i, the one that a drag moves to change that block's length.
    // Block and edge are looked up separately, because an edge can be caught from either side: at
    // x = 236 the pointer is over block 0, at 244 over block 1, and both give edge 0. The rows put
    // the reach between 4 and 6 px.
    void blocks_and_edges_under_the_pointer_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("edge");
        // Blocks of 24, 12 and 36 frames at 10 px a frame: edges at 240, 360 and 720.
        QTest::newRow("inside the first") << 100.0 << 0 << -1;
        QTest::newRow("on the first edge") << 240.0 << 1 << 0;
        QTest::newRow("just left of it") << 236.0 << 0 << 0;
        QTest::newRow("just right of it") << 244.0 << 1 << 0;
        QTest::newRow("out of reach") << 246.0 << 1 << -1;
        QTest::newRow("last edge") << 718.0 << 2 << 2;
        // 722 px is frame 72, past the last block, so no block is found. The last edge at 720 px
        // is still within reach; without this the final image could be retimed from its left side
        // only.
        QTest::newRow("past the end") << 722.0 << -1 << 2;
        QTest::newRow("far past the end") << 900.0 << -1 << -1;
        // The left end of the first block is fixed at frame 0 and belongs to no block's length, so
        // there is nothing there to drag.
        QTest::newRow("start is no edge") << 1.0 << 0 << -1;
    }
    void blocks_and_edges_under_the_pointer()
    {
        QFETCH(double, x);
        QFETCH(int, block);
        QFETCH(int, edge);
        const Starts s = block_starts({24, 12, 36});
        const TimelineScale scale = scale_of(24, 240);
        QCOMPARE(block_at(s, scale.frame_under(x)), block);
        QCOMPARE(edge_at(s, x, scale), edge);
    }

    void edges_of_narrow_blocks_take_the_later()
    {
        // Blocks of one frame at 2 px a frame: every edge is within reach of the pointer.
        const Starts s = block_starts({1, 1, 1, 1});
        // 48 px/s at 24 fps is 2 px a frame, which puts the edges at 2, 4, 6 and 8 px. With
        // several in reach the nearest wins: x = 4.9 is 0.9 px from edge 1 and 1.1 px from edge 2,
        // so edge 1; x = 5.5 is nearer to edge 2.
        const TimelineScale scale = scale_of(24, 48);
        QCOMPARE(edge_at(s, 4.0, scale), 1);
        QCOMPARE(edge_at(s, 4.9, scale), 1);
        QCOMPARE(edge_at(s, 5.5, scale), 2);
    }

    // The new length is the frame boundary nearest to the pointer minus the block's start. At x =
    // 366 that is 36.6, snapped to 37, less 24, so 13 frames. The result is then held between one
    // frame and the limit passed in, here 50: x = 100 would give 10 - 24 = -14 and becomes 1.
    void retime_snaps_to_whole_frames_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("frames");
        // A block from frame 24, 10 px a frame.
        QTest::newRow("exact") << 360.0 << 12;
        QTest::newRow("rounds down") << 364.0 << 12;
        QTest::newRow("rounds up") << 366.0 << 13;
        QTest::newRow("at least one frame") << 100.0 << 1;
        QTest::newRow("at its start") << 240.0 << 1;
        QTest::newRow("at most the limit") << 100000.0 << 50;
    }
    void retime_snaps_to_whole_frames()
    {
        QFETCH(double, x);
        QFETCH(int, frames);
        QCOMPARE(retimed_frames(24, x, scale_of(24, 240), 50), frames);
    }

    // At 23.976 fps an hour is not a whole number of frames, so the limit has to round down. 86313
    // frames last 3599971 ms and fit; 86314 last 3600013 ms and do not. Checking the limit and the
    // limit plus one shows it is the largest length that fits.
    void longest_block_is_an_hour()
    {
        QCOMPARE(max_block_frames(24), 24 * 3600);
        QVERIFY(ms_for_frames(max_block_frames({24000, 1001}), {24000, 1001}) <= MAX_DURATION_MS);
        QVERIFY(ms_for_frames(max_block_frames({24000, 1001}) + 1, {24000, 1001}) > MAX_DURATION_MS);
    }

    // A cut shortens the image under the playhead so that it ends there: its new length is the
    // playhead minus its start. Playhead 40 lies in the third block, which starts at 36, leaving 4
    // frames. On an image's first frame nothing of it would remain, so there is no cut there, and
    // none at or beyond the end of the sequence.
    void cut_here_ends_the_image_at_the_playhead_data()
    {
        QTest::addColumn<qint64>("playhead");
        QTest::addColumn<int>("index");   // -1: nothing to cut
        QTest::addColumn<int>("frames");
        // Blocks of 24, 12 and 36 frames: 0, 24, 36, end 72.
        QTest::newRow("inside the first") << qint64(10) << 0 << 10;
        QTest::newRow("last frame of the first") << qint64(23) << 0 << 23;
        QTest::newRow("inside the last") << qint64(40) << 2 << 4;
        QTest::newRow("at an image's start") << qint64(24) << -1 << 0;
        QTest::newRow("at the sequence start") << qint64(0) << -1 << 0;
        QTest::newRow("at the end") << qint64(72) << -1 << 0;
        QTest::newRow("past the end") << qint64(500) << -1 << 0;
    }
    void cut_here_ends_the_image_at_the_playhead()
    {
        QFETCH(qint64, playhead);
        QFETCH(int, index);
        QFETCH(int, frames);
        const auto cut = cut_here(block_starts({24, 12, 36}), playhead);
        if (index < 0) {
            QVERIFY(!cut);
        } else {
            // QVERIFY returns from the test when the result is empty, so the two dereferences
            // below are reached only with a value in hand.
            QVERIFY(cut);
            QCOMPARE(cut->first, index);
            QCOMPARE(cut->second, frames);
        }
    }

    void frame_shown_at_a_time_data()
    {
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<qint64>("frame");
        QTest::newRow("start") << 24 << 1 << qint64(0) << qint64(0);
        QTest::newRow("inside frame 0") << 24 << 1 << qint64(41) << qint64(0);
        QTest::newRow("frame 1 starts at 42 ms (41.67 rounded)") << 24 << 1 << qint64(42) << qint64(1);
        QTest::newRow("one second") << 24 << 1 << qint64(1000) << qint64(24);
        // Times before the start count as frame 0, so a caller may pass a negative position and
        // still get a frame that exists.
        QTest::newRow("negative") << 24 << 1 << qint64(-100) << qint64(0);
        QTest::newRow("23.976 at its frame 24") << 24000 << 1001 << qint64(1001) << qint64(24);
        // 1000 ms is 23.976 frames, so frame 23 is showing. This row also guards the round trip in
        // the test: frame 23 begins at 959.29 ms, given as 959, and plain division of 959 ms
        // yields 22.99 frames. Rounding that down would show the frame before, so frame_at_ms()
        // has to allow for starts that were rounded.
        QTest::newRow("23.976 a ms before") << 24000 << 1001 << qint64(1000) << qint64(23);
        QTest::newRow("29.97 an hour") << 30000 << 1001 << qint64(3600000) << qint64(107892);
    }
    void frame_shown_at_a_time()
    {
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(qint64, ms);
        QFETCH(qint64, frame);
        QCOMPARE(frame_at_ms(ms, {num, den}), frame);
        // The start of a frame, in the whole milliseconds playback gives, falls in that frame.
        QCOMPARE(frame_at_ms(ms_for_frames(frame, {num, den}), {num, den}), frame);
    }

    // The step is the shortest one on the ruler's list of round steps whose ticks are far enough
    // apart. At 600 px/s a frame is 25 px wide, so one frame is too tight and five give 125 px. At
    // 60 px/s a second is 60 px, too tight, and two seconds give 120.
    void ruler_steps_data()
    {
        QTest::addColumn<double>("px_per_s");
        QTest::addColumn<qint64>("step");
        // At 24 fps, ticks at least 96 px apart.
        QTest::newRow("frames") << 2400.0 << qint64(1);
        QTest::newRow("five frames") << 600.0 << qint64(5);
        // One second is exactly 96 px here, so a step that just meets the minimum spacing is
        // accepted.
        QTest::newRow("one second") << 96.0 << qint64(24);
        QTest::newRow("two seconds") << 60.0 << qint64(48);
        QTest::newRow("ten seconds") << 10.0 << qint64(240);
        QTest::newRow("one minute") << 1.6 << qint64(1440);
        QTest::newRow("one hour") << 0.03 << qint64(86400);
        // Beyond an hour the steps go on in whole hours: at 0.02 px/s an hour is 72 px, too
        // narrow, and two hours are 144.
        QTest::newRow("two hours") << 0.02 << qint64(172800);
    }
    void ruler_steps()
    {
        QFETCH(double, px_per_s);
        QFETCH(qint64, step);
        QCOMPARE(ruler_step_frames(scale_of(24, px_per_s), 96), step);
    }

    // The ruler's labels at whole timecode seconds and minutes, drop-frame timecode included (where whole
    // frame counts drift two frame numbers a minute from the minutes).
    void ruler_ticks_read_whole_timecode_data()
    {
        // `step` is counted in timecode numbers, 30 to a second, while `first`, `last` and the
        // ticks are real frames. Drop-frame timecode skips the numbers ;00 and ;01 at each minute
        // except every tenth, so the minutes fall on frames 0, 1800, 3598 and 5396. Adding 1800
        // frames each time would drift two frames further off with every minute.
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("start");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("minutes, drop-frame") << true << "00:00:00;00" << qint64(1800) << qint64(0) << qint64(5500)
                                             << QStringList{"00:00:00;00", "00:01:00;02", "00:02:00;02", "00:03:00;02"};
        // Minute nine starts at frame 1800 + 8 × 1798 = 16184, ahead of the 16200 asked for, and
        // is expected all the same: the list begins with the last tick at or before `first`, so a
        // label that starts left of the view can still be drawn. The tenth minute skips no numbers
        // and reads ;00.
        QTest::newRow("tenth minute, drop-frame") << true << "00:00:00;00" << qint64(1800) << qint64(16200)
                                                  << qint64(19900)
                                                  << QStringList{"00:09:00;02", "00:10:00;00", "00:11:00;02"};
        // Only the whole minutes lose two numbers. 00:01:30;00 exists and is frame 2698, so the
        // ticks are 1800, 2698 and 3598, at unequal distances.
        QTest::newRow("half minutes, drop-frame") << true << "00:00:00;00" << qint64(900) << qint64(1800)
                                                  << qint64(3600)
                                                  << QStringList{"00:01:00;02", "00:01:30;00", "00:02:00;02"};
        QTest::newRow("start timecode, drop-frame") << true << "01:00:00;00" << qint64(1800) << qint64(0)
                                                    << qint64(3700)
                                                    << QStringList{"01:00:00;00", "01:01:00;02", "01:02:00;02"};
        QTest::newRow("minutes, non-drop") << false << "00:00:00:00" << qint64(1800) << qint64(0) << qint64(3700)
                                           << QStringList{"00:00:00:00", "00:01:00:00", "00:02:00:00"};
    }
    void ruler_ticks_read_whole_timecode()
    {
        QFETCH(bool, drop);
        QFETCH(QString, start);
        QFETCH(qint64, step);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(QStringList, labels);
        TimeBase base;
        base.rate = {30000, 1001};
        base.drop_frame = drop;
        // Timecode counts in the nominal 30 frames a second although the real rate is 30000/1001,
        // so the parser gets 30. The start is stored as a frame count, and the tick frames stay
        // relative to the start of the sequence.
        base.start_frame = parse_timecode(start, 30, drop).value();
        QStringList read;
        for (qint64 f : ruler_tick_frames(first, last, step, base))
            read << position_timecode(f, base);
        QCOMPARE(read, labels);
    }

    void waveform_columns_data()
    {
        // Each column shows the loudest slice that it covers, so a short peak stays visible when
        // zoomed out. The byte strings are built with an explicit length because they hold zero
        // bytes, at which a plain C string would end.
        QTest::addColumn<QByteArray>("peaks");
        QTest::addColumn<double>("first_s");
        QTest::addColumn<double>("s_per_column");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QByteArray>("expected");
        // Ten slices a second in these cases.
        const QByteArray p("\x01\x05\x02\x09\x03\x00\x07\x04", 8);
        QTest::newRow("one slice a column") << p << 0.0 << 0.1 << 4 << QByteArray("\x01\x05\x02\x09", 4);
        // At 0.2 s a column takes two slices: (1, 5), (2, 9), (3, 0) and (7, 4) give 5, 9, 3 and
        // 7.
        QTest::newRow("two slices a column, loudest") << p << 0.0 << 0.2 << 4 << QByteArray("\x05\x09\x03\x07", 4);
        // The first column covers slices 6 and 7, and its louder value is 7. Columns beyond the
        // sound are filled with zero, so the result has the asked width whatever the sound's
        // length.
        QTest::newRow("past the end is silent") << p << 0.6 << 0.2 << 3 << QByteArray("\x07\x00\x00", 3);
        QTest::newRow("before the start is silent") << p << -0.2 << 0.1 << 3 << QByteArray("\x00\x00\x01", 3);
        // Both columns, 0.10 to 0.15 s and 0.15 to 0.20 s, lie inside slice 1. A column narrower
        // than a slice still reads the one it falls in; otherwise zooming in would leave gaps.
        QTest::newRow("narrow columns repeat the slice") << p << 0.1 << 0.05 << 2 << QByteArray("\x05\x05", 2);
        QTest::newRow("all in one") << p << 0.0 << 10.0 << 1 << QByteArray("\x09", 1);
        QTest::newRow("no peaks") << QByteArray() << 0.0 << 0.1 << 2 << QByteArray("\x00\x00", 2);
    }
    void waveform_columns()
    {
        QFETCH(QByteArray, peaks);
        QFETCH(double, first_s);
        QFETCH(double, s_per_column);
        QFETCH(int, columns);
        QFETCH(QByteArray, expected);
        QCOMPARE(reduce_peaks(peaks, 10, first_s, s_per_column, columns), expected);
    }

    void zoom_is_bounded()
    {
        // A NaN passes through an ordinary minimum and maximum, since each comparison with it is
        // false, and would then spoil every x on the strip. It gets the default zoom instead of
        // one of the bounds.
        QCOMPARE(clamp_timeline_zoom(1e9), TIMELINE_MAX_PX_PER_S);
        QCOMPARE(clamp_timeline_zoom(0), TIMELINE_MIN_PX_PER_S);
        QCOMPARE(clamp_timeline_zoom(std::nan("")), TIMELINE_DEFAULT_PX_PER_S);
        QCOMPARE(clamp_timeline_zoom(100), 100.0);
    }

    // --- waveform peaks ---------------------------------------------------------------------------------

    void peaks_are_the_loudest_sample_of_each_slice()
    {
        // Four samples make a slice, and a level is the largest magnitude scaled to 0 … 255.
        // -32768 is in the data because its magnitude does not fit in a qint16. 16384 × 255 /
        // 32768 is 127.5, cut to 127. The lone ninth sample shows that finish() also emits a slice
        // that is not full; 7 is too quiet to reach level 1.
        PeakAccumulator acc(4);
        const qint16 a[] = {0, 100, -32768, 5, 16384, -16384, 0, 0, 7};
        acc.add(a, 3);
        acc.add(a + 3, 6);   // slices go on across calls
        const QByteArray levels = acc.finish();
        QCOMPARE(levels.size(), 3);
        // QByteArray holds plain char, which may be signed; without the cast 255 could read as -1.
        QCOMPARE(uchar(levels[0]), uchar(255));
        QCOMPARE(uchar(levels[1]), uchar(127));   // half the full level
        QCOMPARE(uchar(levels[2]), uchar(0));
    }

    void waveform_is_computed_once_then_read_from_the_cache()
    {
        if (ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString tone = sandbox.filePath("tone one.wav");
        QVERIFY(make_tone(tone, 2.5));
        const QString cache = sandbox.filePath("cache");
        {
            WaveformStore store(nullptr, cache);
            // The spy is attached before the first peaks() call, so a result that comes back
            // quickly cannot be missed.
            QSignalSpy ready(&store, &WaveformStore::ready);
            // The first request returns null at once and starts the work in the background.
            // ready() tells when to ask again, and until then pending() is true, which lets a
            // painter tell "not yet" from "failed".
            QVERIFY(!store.peaks(tone));
            QVERIFY(store.pending(tone));
            QVERIFY(ready.wait(30000));
            const WaveformPeaks *peaks = store.peaks(tone);
            QVERIFY(peaks);
            QCOMPARE(store.decoded, 1);
            QCOMPARE(store.cache_hits, 0);
            // Levels stand for 10 ms each, so the length may be one slice off.
            QVERIFY(qAbs(peaks->duration_ms() - 2500) <= 10);
            // The tone source plays at an eighth of the full level: about 32 of 255.
            QVERIFY(uchar(peaks->levels[100]) > 10);
            QVERIFY(store.error(tone).isEmpty());
        }
        QVERIFY(QFileInfo::exists(waveform_cache_file(cache, tone)));
        {
            // A new store (a reopened sequence): the peaks come from the cache, not from ffmpeg.
            WaveformStore store(nullptr, cache);
            QSignalSpy ready(&store, &WaveformStore::ready);
            // Reading the cache is asynchronous too: a cached waveform still arrives through
            // ready(), and the return value of this first call does not matter.
            store.peaks(tone);
            QVERIFY(ready.wait(30000));
            QVERIFY(store.peaks(tone));
            QCOMPARE(store.cache_hits, 1);
            QCOMPARE(store.decoded, 0);
        }
        // The file changed (new size and time): its old peaks no longer count.
        const QString old_entry = waveform_cache_file(cache, tone);
        QVERIFY(make_tone(tone, 1.0));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(tone).constData(), &st), 0);
        // The entry's name depends on the state of the file, not on its path alone. A changed
        // sound therefore looks for an entry that does not exist yet, and the old one is simply no
        // longer asked for.
        QVERIFY(waveform_cache_file(cache, tone) != old_entry);
        std::atomic_bool cancel{false};
        // Called directly, without a store, so the work is done on this thread and `from_cache`
        // can be checked. The cancel flag is required by the call and stays false here.
        const WaveformOutcome again = compute_waveform(tone, cache, cancel);
        QVERIFY(!again.from_cache);
        QVERIFY(qAbs(again.peaks.duration_ms() - 1000) <= 10);
    }

    // A sound file replaced under the same name, even with the same size and time, is another cache entry,
    // and a store that shows it reads it again by itself.
    void a_replaced_sound_file_gets_its_own_waveform()
    {
        if (ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString tone = sandbox.filePath("take.wav");
        const QString other = sandbox.filePath("take new.wav");
        QVERIFY(make_tone(tone, 2.0));
        QVERIFY(make_tone(other, 2.0, 48000, 2));
        {
            // The same bytes' length and the same time, another file.
            QFile a(tone), b(other);
            // Setting a file's time needs the file open for writing, and ReadWrite does not empty
            // it.
            QVERIFY(a.open(QIODevice::ReadWrite) && b.open(QIODevice::ReadWrite));
            QCOMPARE(a.size(), b.size());
            QVERIFY(b.setFileTime(a.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime));
        }
        const QString cache = sandbox.filePath("cache_replaced");
        const QString before = waveform_cache_file(cache, tone);
        // The system's rename() replaces an existing target, which QFile::rename() refuses to do.
        // Path, size and modification time are now the same as before, so the next check passes
        // only if the cache name also takes in something that tells one file from another.
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(tone).constData()) == 0);
        QVERIFY(waveform_cache_file(cache, tone) != before);

        WaveformStore store(nullptr, cache);
        QSignalSpy ready(&store, &WaveformStore::ready);
        store.peaks(tone);
        QVERIFY(ready.wait(30000));
        QVERIFY(store.peaks(tone));
        QVERIFY(qAbs(store.peaks(tone)->duration_ms() - 2000) <= 10);
        // A new take, a second longer, written over the old one in place.
        QVERIFY(make_tone(tone, 3.0));
        // peaks() may be null while the file is read again, hence the check before the
        // dereference. The loop keeps events running until the store has noticed the new take.
        QTRY_VERIFY_WITH_TIMEOUT(store.peaks(tone) && qAbs(store.peaks(tone)->duration_ms() - 3000) <= 10, 30000);
    }

    // Sound longer than three hours shows its start and says so.
    void a_sound_longer_than_three_hours_says_it_is_shortened()
    {
        // 8-bit mono at 100 Hz: three hours and a minute in about a megabyte.
        const int rate = 100;
        // Computed in 64 bits and a minute over the limit, so the sound is cut for certain while
        // the file stays small enough to write at once.
        const qint64 frames = qint64(WAVEFORM_MAX_SECONDS + 60) * rate;
        // WAV header fields are little-endian. The value's bytes are copied as they lie in memory,
        // which gives that order on little-endian machines.
        const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
        // Format PCM, one channel, one byte per sample frame, 8 bits. The first two go before the
        // rate and the last two after it. With one byte per sample the byte rate equals the sample
        // rate, so `rate` is written twice below.
        const quint16 fmt[] = {1, 1, 1, 8};
        // 8-bit WAV samples are unsigned with silence at 128, so 0xC0 is a steady level halfway to
        // full and not silence.
        const QByteArray samples(int(frames), char(0xC0));
        const QByteArray bytes = "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16)
                                 + QByteArray(reinterpret_cast<const char *>(fmt), 4) + le32(rate) + le32(rate)
                                 + QByteArray(reinterpret_cast<const char *>(fmt + 2), 4) + "data"
                                 + le32(quint32(samples.size())) + samples;
        const QString path = testutils::make_file(sandbox.filePath("long night.wav"), bytes);
        WaveformStore store(nullptr, sandbox.filePath("cache_long"));
        QSignalSpy ready(&store, &WaveformStore::ready);
        store.peaks(path);
        QVERIFY(ready.wait(30000));
        QVERIFY(store.peaks(path));
        QVERIFY(store.peaks(path)->shortened);
        // The message is set although there are peaks to draw. A non-empty error() therefore does
        // not mean that the waveform is absent.
        QCOMPARE(store.error(path), QStringLiteral("long night.wav is longer than three hours: only its start is shown"));
    }

    void the_waveform_folder_lets_the_least_recently_used_go()
    {
        const QString cache = sandbox.filePath("cache_prune");
        QVERIFY(QDir().mkpath(cache));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Five waveforms of 100 bytes, "0" used longest ago; a file of another kind is never touched.
        for (int i = 0; i < 5; ++i) {
            QFile f(cache + QStringLiteral("/%1.peaks").arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100, 'x'));
            // File 0 is dated five hours back and file 4 one hour back. The pruning goes by
            // modification time, so this order decides which entries leave first.
            QVERIFY(f.setFileTime(now.addSecs(-3600 * (5 - i)), QFileDevice::FileModificationTime));
        }
        QFile other(cache + "/notes.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(QByteArray(1000, 'y'));
        // Closed so that its 1000 bytes are on disk. If they were counted, the folder would be far
        // over the 500 bytes allowed next and waveforms would be removed.
        other.close();
        prune_waveform_cache(cache, 500);   // within the limit: nothing goes
        QCOMPARE(QDir(cache).entryList({"*.peaks"}).size(), 5);
        // Over the limit, the folder is taken below it and not just to it: removing one file would
        // leave 400 bytes, already allowed, yet a second goes too. The next few waveforms then fit
        // without another pruning.
        prune_waveform_cache(cache, 400);   // down to 300 bytes: the two used longest ago go
        QCOMPARE(QDir(cache).entryList({"*.peaks"}, QDir::Files, QDir::Name), QStringList({"2.peaks", "3.peaks", "4.peaks"}));
        QVERIFY(QFileInfo::exists(cache + "/notes.txt"));
    }

    void every_encoding_gives_the_same_waveform_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encoding");
        // Read directly (PCM and float WAV) or through ffmpeg (the rest).
        QTest::newRow("16-bit stereo WAV") << "s16.wav" << QStringList{"-c:a", "pcm_s16le"};
        QTest::newRow("24-bit WAV (extensible header)") << "s24.wav" << QStringList{"-c:a", "pcm_s24le"};
        QTest::newRow("32-bit float WAV") << "f32.wav" << QStringList{"-c:a", "pcm_f32le"};
        QTest::newRow("32-bit integer WAV") << "s32.wav" << QStringList{"-c:a", "pcm_s32le"};
        QTest::newRow("8-bit WAV") << "u8.wav" << QStringList{"-c:a", "pcm_u8"};
        QTest::newRow("22.05 kHz mono WAV") << "low.wav" << QStringList{"-ar", "22050", "-ac", "1"};
        // "pipe" is a mark for the test body, not an argument for ffmpeg. Written to standard
        // output, the file cannot be rewound to fill in its length, so the reader has to take the
        // sound up to the end of the data.
        QTest::newRow("streamed WAV of unknown length") << "piped.wav" << QStringList{"pipe"};
        QTest::newRow("FLAC") << "tone.flac" << QStringList{};
        QTest::newRow("A-law WAV (through ffmpeg)") << "alaw.wav" << QStringList{"-c:a", "pcm_alaw"};
    }
    void every_encoding_gives_the_same_waveform()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, encoding);
        if (ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString path = sandbox.filePath("enc_" + name);
        // Two seconds of a tone at half the full level in both channels, then one of silence.
        const QString tone = "if(lt(t,2),0.5*sin(2*PI*440*t),0)";
        // The single quotes keep ffmpeg from reading the commas in the expression as separators
        // between filters. The bar separates the two channels; both carry the same tone, so mixing
        // down to mono keeps its level.
        const QStringList source{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 QStringLiteral("aevalsrc='%1|%1':s=48000:d=3").arg(tone)};
        QProcess p;
        if (encoding == QStringList{"pipe"}) {
            p.setStandardOutputFile(path);
            // With no file name to tell the format from, `-f wav` has to name it.
            p.start("ffmpeg", source + QStringList{"-c:a", "pcm_s16le", "-f", "wav", "-"});
        } else {
            p.start("ffmpeg", source + encoding + QStringList{path});
        }
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        std::atomic_bool cancel{false};
        const WaveformOutcome outcome = compute_waveform(path, sandbox.filePath("cache_enc"), cancel);
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        // A slice of 10 ms holds more than four periods of 440 Hz, so each one contains a crest
        // and its level is steady at about 128 of 255.
        const QByteArray &levels = outcome.peaks.levels;
        QVERIFY2(qAbs(outcome.peaks.duration_ms() - 3000) <= 20, qPrintable(QString::number(outcome.peaks.duration_ms())));
        // Half the full level while the tone sounds, nothing after it.
        for (int i : {10, 100, 190})
            QVERIFY2(qAbs(int(uchar(levels[i])) - 128) <= 4, qPrintable(QString::number(uchar(levels[i]))));
        // Slices 190 and 210 are 0.1 s on either side of the end of the tone at 2 s. The slices
        // right at the change are left out, since resampling can smear the sound across them.
        for (int i : {210, 250, 295})
            QVERIFY2(uchar(levels[i]) <= 2, qPrintable(QString::number(uchar(levels[i]))));
    }

    // An empty message marks the row that is expected to give a waveform; the other rows expect an
    // error with this text and no levels at all.
    void bad_sound_files_give_a_message_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not sound") << "text" << "holds no sound";
        QTest::newRow("empty") << "empty" << "is empty";
        QTest::newRow("named pipe") << "fifo" << "is not a regular file";
        QTest::newRow("missing") << "missing" << "is missing";
        QTest::newRow("a folder") << "folder" << "is not a regular file";
        QTest::newRow("cut short") << "truncated" << "";
    }
    void bad_sound_files_give_a_message()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        if (ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        // The name ends in .wav for every kind, so the outcome depends on what lies at the path.
        // "missing" has no branch below: nothing is created for it.
        const QString path = sandbox.filePath("bad_" + kind + ".wav");
        if (kind == "text")
            testutils::make_file(path, QByteArray("this is not a sound file\n").repeated(200));
        else if (kind == "empty")
            testutils::make_file(path, QByteArray());
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (kind == "truncated") {
            // Half of a four-second file is about two seconds of sound under a header that still
            // promises four. The length must come from the data present, hence the bounds of 1.5
            // and 2.5 s further down.
            QVERIFY(make_tone(path, 4.0));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(f.size() / 2));
        }
        std::atomic_bool cancel{false};
        // Never waits on a pipe no one writes to, nor on anything else.
        QElapsedTimer clock;
        clock.start();
        const WaveformOutcome outcome = compute_waveform(path, sandbox.filePath("cache_bad"), cancel);
        QVERIFY(clock.elapsed() < 20000);
        if (message.isEmpty()) {
            // A WAV cut short gives the sound it still holds.
            QVERIFY(outcome.peaks.duration_ms() > 1500);
            QVERIFY(outcome.peaks.duration_ms() < 2500);
        } else {
            QVERIFY2(outcome.error.contains(message), qPrintable(outcome.error));
            QVERIFY(outcome.peaks.levels.isEmpty());
        }
    }

    void without_ffmpeg_the_waveform_says_so()
    {
        // 4096 zero bytes have no WAV header, so the file cannot be read directly and has to go
        // through ffmpeg, the case wanted here.
        const QString file = testutils::make_file(sandbox.filePath("quiet.wav"), QByteArray(4096, '\0'));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", sandbox.filePath("no programs here").toUtf8());
        std::atomic_bool cancel{false};
        const WaveformOutcome outcome = compute_waveform(file, sandbox.filePath("cache_none"), cancel);
        // Put back before the checks, because a failing QVERIFY returns at once and would leave
        // the tests that follow without ffmpeg.
        qputenv("PATH", path);
        QVERIFY2(outcome.error.contains("ffmpeg was not found"), qPrintable(outcome.error));
        QVERIFY(outcome.peaks.levels.isEmpty());
    }

    // --- the strip in the window ------------------------------------------------------------------------

    void strip_is_hidden_until_toggled_and_lies_between_grid_and_stash()
    {
        TimelineStrip *strip = TimelineStrip::of(*window);
        QVERIFY(strip);
        QVERIFY(strip->isHidden());
        // T, as a key that reaches the window.
        QKeyEvent t(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier);
        QApplication::sendEvent(window, &t);
        QVERIFY(!strip->isHidden());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        QVERIFY(strip->geometry().top() > 0);
        // Both positions are mapped to the window, since geometry() is relative to each widget's
        // own parent and the two could not be compared.
        QVERIFY(strip->mapTo(window, QPoint(0, 0)).y() < window->stash_zone->mapTo(window, QPoint(0, 0)).y());
        QApplication::sendEvent(window, &t);
        QVERIFY(strip->isHidden());
    }

    // An image that comes in at the front while an edge is dragged (a watched folder's new picture)
    // leaves the retime on the picture whose edge was dragged.
    void a_drag_released_after_an_insert_retimes_the_dragged_picture()
    {
        add_images(3);
        // The rate is set straight on the window, which tells no one, so the signal is sent by
        // hand to make the strip rebuild its blocks. At 25 fps a default image of one second is 25
        // frames of 40 ms.
        window->time_base.rate = 25;
        emit window->durations_changed();
        TimelineStrip *strip = shown_strip();
        strip->set_zoom(100);   // 4 px a frame
        strip->hbar->setValue(0);
        const int y = strip->blocks_rect().center().y();
        const double edge = strip->block_right_x(1);
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, at(edge - 1, y));
        QTest::mouseMove(strip, at(edge - 1 + 14.3, y));
        const QString arrived = testutils::make_image(sandbox.filePath(QStringLiteral("arrived.png")));
        // Inserting at 0 moves the dragged picture from index 1 to 2. If the drag remembered the
        // index alone, the release would retime paths[0], which now sits at 1.
        window->_add_image_internal(arrived, 0);
        // The strip sees the new card while the button is still held.
        QTRY_COMPARE(strip->starts().size(), 5);
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, at(edge + 13.3, y));
        QCOMPARE(duration_of(window->durations_ms, paths[1]), 1120);   // 28 frames at 25 fps
        // `durations_ms` has entries for retimed pictures only; the others are absent and
        // duration_of() gives them the default. An entry for any other path would mean that the
        // retime went astray.
        QVERIFY(!window->durations_ms.contains(paths[0]));
        QVERIFY(!window->durations_ms.contains(arrived));
        QVERIFY(!window->durations_ms.contains(paths[2]));
    }

    void dragging_an_edge_retimes_in_whole_frames_as_one_undo_step()
    {
        add_images(3);
        window->time_base.rate = 25;
        emit window->durations_changed();
        TimelineStrip *strip = shown_strip();
        strip->set_zoom(100);   // 4 px a frame
        strip->hbar->setValue(0);
        QCOMPARE(strip->starts(), Starts({0, 25, 50, 75}));
        const int y = strip->blocks_rect().center().y();
        const double edge = strip->block_right_x(0);
        // Compared after the release: the moves in between may show the new length, but must not
        // push commands, or undo would step back through each mouse move.
        const int steps_before = window->undo_stack->count();
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, at(edge - 1, y));
        // Several moves, ending 13.3 px right of the edge: 3.3 frames, snapped to 3.
        for (double dx : {4.0, 9.0, 14.3})
            QTest::mouseMove(strip, at(edge - 1 + dx, y));
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, at(edge + 13.3, y));
        QCOMPARE(window->undo_stack->count(), steps_before + 1);
        const int ms = duration_of(window->durations_ms, paths[0]);
        QCOMPARE(ms, 1120);   // 28 frames at 25 fps
        QCOMPARE(duration_frames(ms, 25), 28);
        // One frame is 40 ms at 25 fps, so the stored time is an exact multiple of it and no
        // fraction of a frame builds up over the blocks that follow.
        QCOMPARE(int(frames_for_ms(ms, 25)) * 40, ms);
        // The blocks after it moved along.
        QCOMPARE(strip->starts(), Starts({0, 28, 53, 78}));
        QCOMPARE(duration_of(window->durations_ms, paths[1]), DEFAULT_DURATION_MS);
        window->undo_stack->undo();
        QCOMPARE(duration_of(window->durations_ms, paths[0]), DEFAULT_DURATION_MS);
        // Undo takes the entry out again and does not store the default as if it had been chosen.
        QVERIFY(!window->durations_ms.contains(paths[0]));
        QCOMPARE(strip->starts(), Starts({0, 25, 50, 75}));

        // Shortening below one frame stops at one frame; a drag that ends where it began pushes nothing.
        const double e2 = strip->block_right_x(1);
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, at(e2, y));
        // 300 px are 75 frames, well past the block's own start, which is 25 frames to the left of
        // the edge.
        QTest::mouseMove(strip, at(e2 - 300, y));
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, at(e2 - 300, y));
        QCOMPARE(duration_frames(duration_of(window->durations_ms, paths[1]), 25), 1);
        // Counted anew and not derived from `steps_before`: the push that followed the undo
        // dropped the undone command from the stack.
        const int count = window->undo_stack->count();
        // Read again because the retime above moved the third block and its edge.
        const double e3 = strip->block_right_x(2);
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, at(e3, y));
        QTest::mouseMove(strip, at(e3 + 20, y));
        QTest::mouseMove(strip, at(e3, y));
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, at(e3, y));
        QCOMPARE(window->undo_stack->count(), count);
    }

    void cut_here_is_one_undo_step()
    {
        add_images(3);
        window->time_base.rate = 24;
        emit window->durations_changed();
        TimelineStrip *strip = shown_strip();
        // Inside the second image (frames 24 … 47), at its tenth frame.
        strip->set_playhead_frame(34);
        QCOMPARE(strip->current_index(), 1);
        const int steps = window->undo_stack->count();
        // Sent to the window like a key press, so the shortcut is tested together with the cut
        // itself. The second cut below calls the strip directly to see its return value.
        QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier);
        QApplication::sendEvent(window, &x);
        QCOMPARE(window->undo_stack->count(), steps + 1);
        QCOMPARE(window->undo_stack->text(window->undo_stack->count() - 1), QStringLiteral("Cut here"));
        QCOMPARE(duration_frames(duration_of(window->durations_ms, paths[1]), 24), 10);
        // The cut image keeps 10 of its 24 frames and the ones after it close up: 24 + 10 = 34,
        // then 34 + 24 = 58.
        QCOMPARE(strip->starts(), Starts({0, 24, 34, 58}));
        // The playhead now stands at the next image's start: a second cut has nothing to cut.
        QVERIFY(!strip->cut_here());
        QCOMPARE(window->undo_stack->count(), steps + 1);
        window->undo_stack->undo();
        QCOMPARE(duration_of(window->durations_ms, paths[1]), DEFAULT_DURATION_MS);
        QCOMPARE(strip->starts(), Starts({0, 24, 48, 72}));
    }

    void clicking_a_block_selects_its_card_like_the_grid()
    {
        add_images(4);
        TimelineStrip *strip = shown_strip();
        strip->set_zoom(100);
        strip->hbar->setValue(0);
        const int y = strip->blocks_rect().center().y();
        // The middle of a block is out of reach of its edges, so the click selects and does not
        // begin a retime.
        const auto middle = [strip](int i) {
            return (strip->x_of_frame(strip->starts()[i]) + strip->block_right_x(i)) / 2;
        };
        QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, at(middle(2), y));
        QVERIFY(!window->cards[0]->_selected);
        QVERIFY(window->cards[2]->_selected);
        QCOMPARE(window->_selected_card_paths(), QStringList{paths[2]});
        // Ctrl adds a card, Shift a range from the last clicked one, as in the grid.
        QTest::mouseClick(strip, Qt::LeftButton, Qt::ControlModifier, at(middle(0), y));
        // The paths come in sequence order, not in the order of the clicks: card 0 was added after
        // card 2 and is listed first.
        QCOMPARE(window->_selected_card_paths(), (QStringList{paths[0], paths[2]}));
        // Card 0 was clicked last, so the range runs from 0 to 3 and takes in card 1.
        QTest::mouseClick(strip, Qt::LeftButton, Qt::ShiftModifier, at(middle(3), y));
        QCOMPARE(window->_selected_card_paths(), (QStringList{paths[0], paths[1], paths[2], paths[3]}));
        // A selection made in the grid is what the strip paints (it reads the cards' own flags).
        window->_select_all();
        QCOMPARE(window->_selected_card_paths().size(), 4);
    }

    void blocks_show_their_pictures_and_the_preview_the_one_under_the_playhead()
    {
        paths.clear();
        paths << testutils::make_image(sandbox.filePath("red.png"), 320, 180, QColor(200, 40, 40))
              << testutils::make_image(sandbox.filePath("green.png"), 320, 180, QColor(40, 200, 40));
        window->_add_images_bulk(paths);
        TimelineStrip *strip = shown_strip();
        strip->set_zoom(120);
        strip->hbar->setValue(0);
        // Each call grabs the strip anew, which repaints it, so the polling below sees a picture
        // as soon as it has arrived. The pixel is taken halfway across the block and 25 px below
        // its top; with a device pixel ratio of 1, widget and image coordinates agree.
        const auto colour_at = [strip](int index) {
            const QImage shot = strip->grab().toImage();
            const int x = int((strip->x_of_frame(strip->starts()[index]) + strip->block_right_x(index)) / 2);
            return QColor(shot.pixel(x, strip->blocks_rect().top() + 25));
        };
        // Read off the GUI thread (from the grid's pictures or the file), then painted.
        QTRY_VERIFY_WITH_TIMEOUT(colour_at(0).red() > 150 && colour_at(0).green() < 80, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(colour_at(1).green() > 150 && colour_at(1).red() < 80, 10000);
        // The preview at the left: the image under the playhead.
        strip->set_playhead_frame(30);
        // The preview fills the part left of time_left(), where the time axis begins. Frame 30
        // lies in the second image, so the sample must turn green.
        const auto preview = [strip] { return QColor(strip->grab().toImage().pixel(strip->time_left() / 2, 40)); };
        QTRY_VERIFY_WITH_TIMEOUT(preview().green() > 150 && preview().red() < 80, 10000);
    }

    void scrubbing_the_ruler_moves_the_playhead_to_the_frame_under_the_pointer()
    {
        add_images(3);
        TimelineStrip *strip = shown_strip();
        strip->set_zoom(240);   // 10 px a frame at 24 fps
        strip->hbar->setValue(0);
        const int y = strip->ruler_rect().center().y();
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, at(strip->time_left() + 305, y));
        // 305 px at 10 px a frame is 30.5, which would snap to 31. Scrubbing takes the frame under
        // the pointer instead, so 30; likewise 55 px gives 5 and not 6. The press alone moves the
        // playhead, before any mouse move.
        QCOMPARE(strip->playhead_frame(), qint64(30));
        QCOMPARE(strip->current_index(), 1);
        QTest::mouseMove(strip, at(strip->time_left() + 55, y));
        QCOMPARE(strip->playhead_frame(), qint64(5));
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, at(strip->time_left() + 55, y));
        QCOMPARE(strip->current_index(), 0);
        // Playback's setter: 1.5 s at 24 fps is frame 36.
        strip->set_playhead_ms(1500);
        QCOMPARE(strip->playhead_frame(), qint64(36));
    }

    void playhead_follows_the_lightbox_and_its_playback()
    {
        add_images(3);
        TimelineStrip *strip = shown_strip();
        auto *lightbox = new Lightbox(window->cards, 1, *window);
        lightbox->resize(window->size());
        lightbox->show();
        // The shown image's start (1 s at 24 fps).
        QTRY_COMPARE(strip->playhead_frame(), qint64(24));
        // Scrubbing with the lightbox open shows the image under the playhead there, decoded on a worker:
        // until it is, the picture before stays (held back here), and the window's thread never waits.
        static std::atomic<bool> open{false};
        // The function captures nothing; the flag is static, so a worker that finishes late still
        // finds it alive. The wait ends after about five seconds in any case, so a failing test
        // cannot hold a worker for good.
        PlaybackPictureSource::set_decoder([](const QString &path, QSize size, QSize area) {
            for (int i = 0; i < 1000 && !open; ++i)
                QThread::msleep(5);
            return PlaybackPictureSource::decode_picture(path, size, area);
        });
        // Runs on every way out, a failed check included. The flag is raised first to let waiting
        // workers go, then the usual decoder is put back for the other tests.
        const auto restore = qScopeGuard([] {
            open = true;
            PlaybackPictureSource::set_decoder({});
        });
        const QImage before = lightbox->_cached_image;
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier,
                          at(strip->x_of_frame(60) + 1, strip->ruler_rect().center().y()));
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier,
                            at(strip->x_of_frame(60) + 1, strip->ruler_rect().center().y()));
        // Index and path change at once while the pixels remain those of the previous picture,
        // shown by the unchanged cacheKey(). Code that reads `_cached_image` therefore cannot
        // assume that it belongs to `_cached_path` until the decoding is done.
        QCOMPARE(lightbox->index, 2);
        QCOMPARE(lightbox->_cached_path, paths[2]);
        QCOMPARE(lightbox->_cached_image.cacheKey(), before.cacheKey());
        open = true;
        QTRY_VERIFY_WITH_TIMEOUT(lightbox->animatic->pictures->ready(2), 5000);
        // Equal keys mean shared pixel data: the lightbox shows the very picture that the worker
        // delivered and decodes nothing a second time.
        QCOMPARE(lightbox->_cached_image.cacheKey(), lightbox->animatic->pictures->ready(2)->image.cacheKey());
        QVERIFY(!lightbox->_cached_image.isNull());
        // Playback from the second image: the playhead moves on with it.
        lightbox->index = 1;
        lightbox->_load_current();
        lightbox->animatic->toggle_playback();
        // The second image starts at frame 24, so passing 30 shows that the playhead runs within
        // an image and does not merely jump from start to start.
        QTRY_VERIFY_WITH_TIMEOUT(strip->playhead_frame() > 30, 5000);
        lightbox->animatic->stop();
        delete lightbox;
    }

    void the_lightbox_scrub_bar_shows_the_image_at_that_time()
    {
        add_images(3);   // a second each: 72 frames at 24 fps
        auto *lightbox = new Lightbox(window->cards, 0, *window);
        lightbox->resize(window->size());
        lightbox->show();
        QVERIFY(QTest::qWaitForWindowExposed(lightbox));
        QSlider *bar = lightbox->animatic->scrub;
        // The bar counts frames from 0, so 72 frames end at 71.
        QCOMPARE(bar->maximum(), 71);
        QCOMPARE(bar->value(), 0);
        const int y = bar->height() / 2;
        // A click goes to the time under the pointer, a drag follows the pointer.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() * 5 / 6, y));
        // Five sixths of the bar is about frame 59, in the third image (48 … 71); the middle is
        // about 35, in the second, and a twentieth about 3, in the first.
        QCOMPARE(lightbox->index, 2);
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, y));
        QCOMPARE(lightbox->index, 1);
        QTest::mouseMove(bar, QPoint(bar->width() / 20, y));
        QCOMPARE(lightbox->index, 0);
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 20, y));
        // Showing another image moves the bar to its start.
        lightbox->_show_next();
        QTRY_COMPARE(bar->value(), 24);
        delete lightbox;
    }

    void ctrl_wheel_zooms_and_the_wheel_scrolls()
    {
        add_images(20);
        TimelineStrip *strip = shown_strip();
        strip->set_zoom(60);
        strip->hbar->setValue(0);
        const QPointF pos(strip->time_left() + 200, strip->blocks_rect().center().y());
        // scale() measures x from the start of the time axis, so 200 here is the same place as
        // time_left() + 200 in the wheel event's position.
        const double frame_before = strip->scale().frame_at(200);
        QWheelEvent zoom_in(pos, strip->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                            Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip, &zoom_in);
        QVERIFY(strip->zoom() > 60);
        // The time under the pointer stays under it (to a pixel).
        QVERIFY(qAbs(strip->scale().frame_at(200) - frame_before) * strip->scale().px_per_frame() <= 1.0);
        // Read after the zoom, since keeping the time under the pointer in place already moves the
        // scroll bar.
        const int scrolled = strip->hbar->value();
        QWheelEvent wheel(pos, strip->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip, &wheel);
        QVERIFY(strip->hbar->value() > scrolled);
    }

    void dragging_a_sound_moves_it_as_one_undo_step()
    {
        if (ExternalProgram::find("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        add_images(3);
        const QString tone = sandbox.filePath("drag tone.wav");
        QVERIFY(make_tone(tone, 2.0));
        AudioTrack track;
        track.path = tone;
        window->undo_stack->push(new AudioTracksCommand(*window, {track}, "Add"));
        TimelineStrip *strip = shown_strip();
        strip->set_zoom(100);
        strip->hbar->setValue(0);
        QSignalSpy ready(strip->waveforms, &WaveformStore::ready);
        strip->waveforms->peaks(tone);
        // The strip may have asked for the waveform by itself when the lane appeared, so ready()
        // can have come already; waiting without the first test would then time out.
        QVERIFY(ready.count() > 0 || ready.wait(30000));
        const int y = strip->lane_rect(0).center().y();
        const int steps = window->undo_stack->count();
        // The two-second sound is 200 px wide at this zoom, so 40 px is inside it. The offset
        // changes by the distance dragged, 140 - 40 = 100 px, and the sound does not jump to the
        // pointer.
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, at(strip->time_left() + 40, y));
        QTest::mouseMove(strip, at(strip->time_left() + 90, y));
        QTest::mouseMove(strip, at(strip->time_left() + 140, y));
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, at(strip->time_left() + 140, y));
        QCOMPARE(window->undo_stack->count(), steps + 1);
        // 100 px at 100 px/s is one second: 24 frames.
        QCOMPARE(window->audio_tracks.value(0).offset_ms, qint64(1000));
        window->undo_stack->undo();
        QCOMPARE(window->audio_tracks.value(0).offset_ms, qint64(0));
    }

    void shown_state_and_zoom_live_in_the_session()
    {
        add_images(2);
        TimelineStrip *strip = shown_strip();
        strip->set_zoom(321);
        QString error;
        QVERIFY(window->session_keeper->write_now(&error));
        const QString session = window->session_keeper->session_file();
        QFile f(session);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.contains("\"timeline\""));
        // Never in the settings file.
        QFile settings(QDir(window->settings_manager->config_dir).filePath("tolvane_settings.json"));
        // A settings file that has not been written yet is fine; if there is one, it must not
        // mention the strip.
        if (settings.open(QIODevice::ReadOnly))
            QVERIFY(!settings.readAll().contains("timeline"));
        // Stands for closing and reopening the program. The member is pointed at the new window,
        // so cleanup() deletes that one.
        delete window;
        window = new Tolvane;
        window->resize(1200, 760);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        TimelineStrip *again = TimelineStrip::of(*window);
        // Building a window does not bring the state back; it is restore() that shows the strip
        // and sets the zoom.
        QVERIFY(again->isHidden());
        QVERIFY(window->session_keeper->restore());
        QVERIFY(!again->isHidden());
        QCOMPARE(again->zoom(), 321.0);
        // The configuration folder is shared by the whole run, so a session left here would be
        // found by the windows of other tests.
        QFile::remove(session);
    }
};

QTEST_MAIN(TimelineTest)
#include "tst_timeline.moc"
