// Playback timing against a fake clock: image changes land on their absolute times however late the
// timer wakes, loops and the end of the sequence.
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include "animatic_player.h"

class AnimaticPlayerTest : public QObject
{
    Q_OBJECT

    qint64 now = 0;
    AnimaticPlayer::Clock clock()
    {
        return [this] { return now; };
    }

private slots:
    void init() { now = 5'000'000'000; }

    // Wakes up late by up to 15 ms every time, for a minute of 1.5 s images at 24 fps: each change is
    // seen within one wake-up of its exact time, never a frame or more, and never early.
    void late_wake_ups_never_add_up()
    {
        AnimaticPlayer player(nullptr, clock());
        const int fps = 24;
        const QList<int> frames(40, 36);  // 40 × 1.5 s = 60 s
        QList<qint64> seen;
        connect(&player, &AnimaticPlayer::index_changed, this, [&](int) { seen << now; });
        const qint64 start = now;
        player.start(frames, fps, 0);
        QRandomGenerator random(19);
        while (player.is_playing()) {
            now += std::max<qint64>(0, player.next_change_in_ns()) + random.bounded(15'000'000);
            player.tick();
        }
        QCOMPARE(seen.size(), 39);
        const qint64 frame = 1'000'000'000 / fps;
        for (int i = 0; i < seen.size(); ++i) {
            const qint64 error = seen[i] - (start + player.image_start_ns(i + 1));
            QVERIFY2(error >= 0 && error < frame, qPrintable(QStringLiteral("change %1 off by %2 ns").arg(i).arg(error)));
        }
        QVERIFY(now - start - 60'000'000'000LL < frame);
        QCOMPARE(player.current_index(), 39);
        QCOMPARE(player.position_ns(), player.total_ns());
    }

    // At 23.976 fps every image starts on its own frame, exact to the nanosecond over hours, and the
    // shown frame follows the clock.
    void ntsc_rates_start_images_on_their_frames()
    {
        AnimaticPlayer player(nullptr, clock());
        const FrameRate ntsc{24000, 1001};
        player.start({24000, 24000 * 60, 1}, ntsc, 0);   // 1001 s, then 1001 minutes
        QCOMPARE(player.image_start_ns(1), 1001'000'000'000LL);
        QCOMPARE(player.image_start_ns(2), 61'061'000'000'000LL);
        QCOMPARE(player.position_frame(), 0);
        now += 1'001'000'000'000LL - 1;
        QCOMPARE(player.position_frame(), 23999);
        now += 1;
        QCOMPARE(player.position_frame(), 24000);
    }

    // A start inside an image (a resumed pause): the image stays for the rest of its length only, and
    // an offset past its end still shows it until its end is due.
    void starts_inside_an_image_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("left");
        QTest::newRow("at its start") << qint64(0) << qint64(3'000'000'000LL);
        QTest::newRow("half way") << qint64(1'500'000'000LL) << qint64(1'500'000'000LL);
        QTest::newRow("before the start") << qint64(-5) << qint64(3'000'000'000LL);
        QTest::newRow("past its end") << qint64(9'000'000'000LL) << qint64(1);
    }
    void starts_inside_an_image()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, left);
        AnimaticPlayer player(nullptr, clock());
        QSignalSpy changes(&player, &AnimaticPlayer::index_changed);
        player.start({24, 72, 24}, 24, 1, offset);  // 1 s, 3 s, 1 s
        QCOMPARE(player.current_index(), 1);
        QCOMPARE(player.next_change_in_ns(), left);
        QCOMPARE(player.offset_in_image_ns(), 3'000'000'000LL - left);
        now += left - 1;
        player.tick();
        QCOMPARE(changes.size(), 0);
        now += 1;
        player.tick();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(player.current_index(), 2);
    }

    // Stopped half way through an image, the place inside it is kept for the next start.
    void a_stop_keeps_the_place_inside_the_image()
    {
        AnimaticPlayer player(nullptr, clock());
        player.start({24, 72, 24}, 24, 0);
        now += 2'250'000'000LL;   // 1.25 s into the second image
        player.tick();
        QCOMPARE(player.current_index(), 1);
        player.stop();
        QCOMPARE(player.offset_in_image_ns(), 1'250'000'000LL);
        now += 10'000'000'000LL;   // paused a while: the place does not move
        QCOMPARE(player.offset_in_image_ns(), 1'250'000'000LL);
        player.start({24, 72, 24}, 24, player.current_index(), player.offset_in_image_ns());
        QCOMPARE(player.position_ns(), 2'250'000'000LL);
        QCOMPARE(player.next_change_in_ns(), 1'750'000'000LL);
    }

    void starts_from_the_given_image_and_stops_at_the_end()
    {
        AnimaticPlayer player(nullptr, clock());
        QSignalSpy changes(&player, &AnimaticPlayer::index_changed);
        QSignalSpy stopped(&player, &AnimaticPlayer::stopped);
        player.start({24, 12, 24}, 24, 1);  // 1 s, 0.5 s, 1 s
        QCOMPARE(player.position_ns(), 1'000'000'000LL);
        QCOMPARE(player.next_change_in_ns(), 500'000'000LL);
        now += 499'000'000;
        player.tick();
        QCOMPARE(changes.size(), 0);
        now += 1'000'000;
        player.tick();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toInt(), 2);
        now += 2'000'000'000;  // long past the end
        player.tick();
        QVERIFY(!player.is_playing());
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(player.current_index(), 2);
    }

    void a_loop_goes_round_on_the_same_clock()
    {
        AnimaticPlayer player(nullptr, clock());
        player.loop = true;
        QList<int> shown;
        connect(&player, &AnimaticPlayer::index_changed, this, [&](int i) { shown << i; });
        const qint64 start = now;
        player.start({25, 25}, 25, 0);  // 2 s a lap
        for (int step = 1; step <= 10; ++step) {
            now = start + step * 1'000'000'000LL + 3'000'000;
            player.tick();
        }
        QVERIFY(player.is_playing());
        QCOMPARE(shown, (QList<int>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
        QCOMPARE(player.position_ns(), 3'000'000LL);
        player.stop();
        QVERIFY(!player.is_playing());
    }
};

QTEST_GUILESS_MAIN(AnimaticPlayerTest)
#include "tst_animatic_player.moc"
