#pragma once

// Playback in the timeline strip: the playhead runs through the sequence at a shuttle speed (1×, 2×, 4×,
// 8×, forward or backward) timed against a clock (the sound's picture clock when it plays with sound),
// and the pictures it will show soon are read ahead on worker threads, never on the GUI thread. The
// pictures come through a narrow source, so another reader can stand in for the prefetch below.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

#include "time_base.h"

class QTimer;

// Where playback takes the picture of block `index` from.
class StripPictureSource
{
public:
    virtual ~StripPictureSource() = default;
    // The picture, or a null image while it is not read yet. Never decodes on the caller's thread.
    virtual QImage picture(int index) = 0;
    // Playback shows these blocks next, nearest first: read them ahead.
    virtual void look_ahead(const QList<int> &indices) = 0;
};

// Reads the pictures of the blocks' files on a small pool of its own, fitted into `max_side` pixels, and
// keeps the latest ones.
class StripPrefetch : public QObject, public StripPictureSource
{
    Q_OBJECT
public:
    explicit StripPrefetch(int max_side, QObject *parent = nullptr);
    ~StripPrefetch() override;

    // The file of each block, in order.
    void set_paths(const QStringList &paths);
    QString path_of(int index) const { return _paths.value(index); }
    QImage picture(int index) override;
    void look_ahead(const QList<int> &indices) override;
    // Reads still waiting or running.
    int pending() const { return int(_pending.size()); }

    static constexpr int MAX_PENDING = 6;

signals:
    void ready(const QString &path);

private:
    void _ask(const QString &path);

    int _max_side;
    QStringList _paths;
    QCache<QString, QImage> _cache;
    QSet<QString> _pending;
    QSet<QString> _failed;
    QThreadPool _pool;
    std::shared_ptr<std::atomic_bool> _alive = std::make_shared<std::atomic_bool>(true);
};

class StripPlayback : public QObject
{
    Q_OBJECT
public:
    // Nanoseconds of a steadily running clock; the default is the system's steady clock.
    using Clock = std::function<qint64()>;
    explicit StripPlayback(QObject *parent = nullptr, Clock clock = Clock());

    void set_clock(Clock clock);
    // Plays from `from_frame` at `speed` (not 0) through blocks starting at `starts` (the end after them).
    void start(qint64 from_frame, int speed, const QList<qint64> &starts, FrameRate rate);
    // Goes on from where it stands at another speed; 0 stops.
    void set_speed(int speed);
    void stop();
    bool is_playing() const { return _speed != 0; }
    int speed() const { return _speed; }
    qint64 frame() const { return _frame; }

    // The pictures shown; read ahead of the playhead.
    StripPictureSource *pictures = nullptr;
    // Frames of 1× playback that were due but not shown: skipped by a late tick, or shown without their
    // picture because it was not read yet. And the frames shown.
    int dropped_frames = 0;
    int shown_frames = 0;

    static constexpr int TICK_MS = 4;
    static constexpr qint64 LOOK_AHEAD_MS = 3000;

    // Brings the playhead up to the clock (the timer calls it; tests call it after moving the clock).
    void tick();

signals:
    void frame_changed(qint64 frame);
    // Playback ended at `frame`: at either end of the sequence, or stopped.
    void stopped(qint64 frame);

private:
    void _look_ahead();

    Clock _clock;
    QTimer *_timer = nullptr;
    QList<qint64> _starts;
    FrameRate _rate;
    int _speed = 0;
    qint64 _origin_frame = 0;
    qint64 _origin_clock = 0;
    qint64 _frame = 0;
    int _looked_from = -2;
};
