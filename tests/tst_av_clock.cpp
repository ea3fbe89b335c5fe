// The picture clock against simulated sound devices: it follows the sound heard within a frame over ten
// minutes whatever the device's rate, latency and jitter; the latency is taken off; it waits for the
// first sound; starting again (resume, seek) puts it where asked; it never runs backwards but for a jump.
#include <QRandomGenerator>
#include <QtTest>

#include "av_clock.h"

namespace {

constexpr qint64 MS = 1'000'000;

// A device that starts playing `start_ms` after start, keeps `buffer_ms` of sound in its buffers,
// counts in blocks and runs `ppm` off the nominal 48 kHz.
struct Device
{
    double ppm = 0;
    qint64 start_ms = 30;
    qint64 buffer_ms = 60;
    int block = 1024;
    double rate() const { return 48000.0 * (1.0 + ppm * 1e-6); }
    double heard(qint64 t) const { return t <= start_ms * MS ? 0.0 : double(t - start_ms * MS) * 1e-9 * rate(); }
};

// Largest distance in frames at `fps` between the clock and the sound heard over `length_ns`, sampled
// every 5 ms once the sound is heard; readings every `poll_ms` with up to `jitter_ms` of lateness.
double worst_drift(const Device &device, qint64 position0, qint64 length_ns, int poll_ms, int jitter_ms, int fps,
                   quint32 seed)
{
    const double ns_per_sample = 1e9 / 48000.0;
    QRandomGenerator random(seed);
    AvClock clock;
    clock.start(position0, 0);
    qint64 taken = 0;
    qint64 latency = 0;
    qint64 next_update = 0;
    qint64 next_poll = 0;
    double worst = 0;
    qint64 last = position0;
    for (qint64 t = 0; t <= length_ns; t += 5 * MS) {
        while (next_update <= t) {
            const double heard = device.heard(next_update);
            while (double(taken) < heard + device.buffer_ms * 1e-3 * device.rate())
                taken += device.block;
            latency = qint64((double(taken) - heard) * ns_per_sample);
            next_update += qint64(device.block / device.rate() * 1e9) + random.bounded(jitter_ms * MS + 1);
        }
        while (next_poll <= t) {
            clock.audio_reading(next_poll, qint64(double(taken) * ns_per_sample), latency);
            next_poll += poll_ms * MS + random.bounded(jitter_ms * MS + 1);
        }
        const qint64 shown = clock.position_ns(t);
        if (shown < last)
            return 1e9;   // ran backwards
        last = shown;
        if (device.heard(t) <= 0)
            continue;
        const double heard_ns = double(position0) + device.heard(t) / 48000.0 * 1e9;
        worst = std::max(worst, std::fabs(double(shown) - heard_ns) * fps * 1e-9);
    }
    return worst;
}

} // namespace

class AvClockTest : public QObject
{
    Q_OBJECT

private slots:
    void follows_the_sound_for_ten_minutes_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::addColumn<int>("buffer_ms");
        QTest::addColumn<int>("jitter_ms");
        QTest::addColumn<int>("fps");
        QTest::newRow("exact device") << 0.0 << 40 << 0 << 24;
        QTest::newRow("300 ppm fast, jittery") << 300.0 << 60 << 8 << 24;
        QTest::newRow("500 ppm slow, jittery") << -500.0 << 60 << 8 << 24;
        QTest::newRow("long buffers at 60 fps") << 200.0 << 250 << 5 << 60;
        QTest::newRow("1 % off at 30 fps") << 10000.0 << 100 << 4 << 30;
    }
    void follows_the_sound_for_ten_minutes()
    {
        QFETCH(double, ppm);
        QFETCH(int, buffer_ms);
        QFETCH(int, jitter_ms);
        QFETCH(int, fps);
        Device device;
        device.ppm = ppm;
        device.buffer_ms = buffer_ms;
        const double worst = worst_drift(device, 7'000 * MS, 600'000 * MS, 10, jitter_ms, fps, 11);
        QVERIFY2(worst <= 1.0, qPrintable(QStringLiteral("%1 frames apart").arg(worst)));
        // The monotonic clock alone would be this far off by the end.
        if (ppm >= 300)
            QVERIFY(ppm * 1e-6 * 600 * fps > 1.0);
    }

    // Sound handed over but still in the buffers is not heard yet: the clock stands at the start until
    // the device plays, then at what was heard.
    void latency_is_taken_off()
    {
        AvClock clock;
        clock.start(2'000 * MS, 0);
        QCOMPARE(clock.position_ns(0), 2'000 * MS);
        clock.audio_reading(5 * MS, 80 * MS, 80 * MS);   // all of it waiting
        QCOMPARE(clock.position_ns(40 * MS), 2'000 * MS);
        QVERIFY(!clock.following_sound());
        clock.audio_reading(50 * MS, 100 * MS, 60 * MS);
        QVERIFY(clock.following_sound());
        QCOMPARE(clock.position_ns(50 * MS), 2'040 * MS);
        QCOMPARE(clock.position_ns(60 * MS), 2'050 * MS);
        // A repeated reading (the device counts in blocks) changes nothing.
        clock.audio_reading(70 * MS, 100 * MS, 60 * MS);
        QCOMPARE(clock.position_ns(70 * MS), 2'060 * MS);
    }

    // Without readings (no sound device) the clock is the monotonic clock from the start.
    void silent_playback_runs_on_the_monotonic_clock()
    {
        AvClock clock;
        clock.start(500 * MS, 1'000 * MS);
        QCOMPARE(clock.position_ns(1'000 * MS), 500 * MS);
        QCOMPARE(clock.position_ns(61'000 * MS), 60'500 * MS);
        QVERIFY(!clock.following_sound());
    }

    // Pause keeps the position (the caller reads it and starts again there), resume and seek start anew
    // at the position given, and the sound's readings count from there.
    void pause_resume_and_seek_data()
    {
        QTest::addColumn<qint64>("restart_at");
        QTest::newRow("resume where paused") << qint64(3'210 * MS);
        QTest::newRow("seek back") << qint64(1'000 * MS);
        QTest::newRow("seek forward") << qint64(40'000 * MS);
    }
    void pause_resume_and_seek()
    {
        QFETCH(qint64, restart_at);
        AvClock clock;
        clock.start(0, 0);
        clock.audio_reading(3'000 * MS, 3'050 * MS, 50 * MS);
        QCOMPARE(clock.position_ns(3'000 * MS), 3'000 * MS);
        // Paused at 3.21 s; the device's counters start from nothing when it starts again.
        clock.start(restart_at, 9'000 * MS);
        QCOMPARE(clock.position_ns(9'000 * MS), restart_at);
        clock.audio_reading(9'010 * MS, 60 * MS, 60 * MS);
        QCOMPARE(clock.position_ns(9'030 * MS), restart_at);
        clock.audio_reading(9'100 * MS, 150 * MS, 60 * MS);
        QCOMPARE(clock.position_ns(9'100 * MS), restart_at + 90 * MS);
    }

    // A device that stalls: small differences are glided over without going back; a large one is a jump.
    void glides_over_jitter_and_jumps_after_a_stall()
    {
        AvClock clock;
        clock.start(0, 0);
        clock.audio_reading(100 * MS, 150 * MS, 50 * MS);
        QCOMPARE(clock.position_ns(100 * MS), 100 * MS);
        // 20 ms behind: the clock slows down a little but never goes back.
        clock.audio_reading(200 * MS, 230 * MS, 50 * MS);
        const qint64 p = clock.position_ns(200 * MS);
        QVERIFY(p < 200 * MS && p > 190 * MS);
        QVERIFY(clock.position_ns(201 * MS) >= p);
        // The device stopped for half a second: the clock goes to the sound.
        clock.audio_reading(800 * MS, 320 * MS, 20 * MS);
        QCOMPARE(clock.position_ns(800 * MS), 300 * MS);
    }
};

QTEST_GUILESS_MAIN(AvClockTest)
#include "tst_av_clock.moc"
