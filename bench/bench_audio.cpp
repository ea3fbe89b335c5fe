// Picture and sound in step:
//   bench_audio drift   600 s of playback at 24 fps against a simulated sound device whose sample
//                       clock runs 300 ppm fast, counts in blocks of 1024 samples handed over with
//                       jitter and is read every 10 ms by a timer that wakes up late by up to 8 ms. The
//                       figure is the largest distance, in frames, between the picture shown and the
//                       sound heard, sampled every 5 ms; beside it the same playback on the monotonic
//                       clock alone (the reference: what happens without following the device).
#include <QCoreApplication>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>

#include "av_clock.h"
#include "bench_util.h"

namespace {

struct Device
{
    double rate = 48000.0 * 1.0003;   // the device's samples per second of the monotonic clock
    qint64 start_ns = 35'000'000;     // it starts playing 35 ms after it was started
    qint64 buffer_ns = 60'000'000;    // sound waiting in its buffers once it runs
    int block = 1024;
    // Samples heard at monotonic time t (from the start of playback).
    double heard(qint64 t) const { return t <= start_ns ? 0.0 : double(t - start_ns) * 1e-9 * rate; }
};

int bench_drift()
{
    const int fps = 24;
    const qint64 length_ns = 600'000'000'000LL;
    const double ns_per_sample = 1e9 / 48000.0;   // as the player counts the samples it hands over
    Device device;
    QRandomGenerator random(7);
    AvClock clock;
    clock.start(0, 0);
    // The device's counters as last updated: samples taken, and its latency then.
    qint64 taken = 0;
    qint64 latency_ns = 0;
    qint64 next_update = 0;
    qint64 next_poll = 0;
    double worst = 0;
    double worst_plain = 0;
    for (qint64 t = 0; t <= length_ns; t += 5'000'000) {
        while (next_update <= t) {
            // The device fills its buffer block by block, a little late each time.
            const double heard = device.heard(next_update);
            const double wanted = heard + device.buffer_ns * 1e-9 * device.rate;
            while (double(taken) < wanted)
                taken += device.block;
            // The player knows what waits in the buffers in samples, and counts them at the nominal rate.
            latency_ns = qint64((double(taken) - heard) * ns_per_sample);
            next_update += qint64(device.block / device.rate * 1e9) + random.bounded(3'000'000);
        }
        while (next_poll <= t) {
            clock.audio_reading(next_poll, qint64(double(taken) * ns_per_sample), latency_ns);
            next_poll += 10'000'000 + random.bounded(8'000'000);
        }
        const double heard_s = device.heard(t) / 48000.0;   // where the sound heard stands in the sequence
        if (heard_s <= 0)
            continue;
        const double shown_s = clock.position_ns(t) * 1e-9;
        worst = std::max(worst, std::fabs(shown_s - heard_s) * fps);
        worst_plain = std::max(worst_plain, std::fabs(t * 1e-9 - heard_s) * fps);
    }
    print("audio_av_drift_600s_frames", worst, 3);
    print("audio_av_drift_600s_monotonic_only_frames", worst_plain, 3);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("drift"))
        return bench_drift();
    std::fprintf(stderr, "usage: bench_audio drift\n");
    return 2;
}
