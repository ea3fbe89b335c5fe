#pragma once
// Small measuring helpers shared by the grid and card-operation benchmarks.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline long status_kb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// One "name: value" line of the benchmark output.
inline void print(const QByteArray &name, double value, int decimals = 2)
{
    std::printf("%s: %.*f\n", name.constData(), decimals, value);
    std::fflush(stdout);
}

// CPU time of the calling (GUI) thread in ms: unlike wall time, not inflated when other processes share
// the cores.
inline double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the event loop until a grid step is over as the user sees it: the layout has placed the cards, the
// grid canvas lets its repaints through again and the repaint this asks for has been painted. Later work
// on timers (the 80 ms visible-card pass and its loads) is not waited for. False when the repaints are
// still held after `limit_ms`.
inline bool settle_grid(const QWidget *canvas, int limit_ms = 120000)
{
    QElapsedTimer t;
    t.start();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    while (canvas && !canvas->updatesEnabled()) {
        if (t.elapsed() > limit_ms) {
            std::fprintf(stderr, "the grid still holds its repaints after %d ms\n", limit_ms);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Deferred deletes and the low-priority repaint requests are delivered only on request or after
    // everything else, so each round hands them over explicitly.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return true;
}
