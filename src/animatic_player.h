#pragma once

// Plays a sequence in time: which image is shown when, from a monotonic clock. Every image change is
// scheduled against its absolute time from the start of playback, so late timer wake-ups never add
// up: over any length the error stays that of one wake-up.

#include <QList>
#include <QObject>
#include <functional>

#include "time_base.h"

class QTimer;

class AnimaticPlayer : public QObject
{
    Q_OBJECT
public:
    // Nanoseconds of a monotonic clock; the default is the steady clock of the system.
    using Clock = std::function<qint64()>;
    explicit AnimaticPlayer(QObject *parent = nullptr, Clock clock = Clock());

    // Plays images of `frames` whole frames each at `fps`, from `offset_ns` into image `from` (limited to
    // the image's length, so it is shown at least until its end is due).
    void start(const QList<int> &frames, FrameRate fps, int from, qint64 offset_ns = 0);
    void stop();
    bool is_playing() const { return _playing; }
    bool loop = false;
    static constexpr int POSITION_INTERVAL_MS = 40;

    int current_index() const { return _index; }
    // Start of image i from the start of the sequence, and the whole running time, in nanoseconds.
    qint64 image_start_ns(int i) const;
    qint64 total_ns() const { return _starts.isEmpty() ? 0 : _starts.last(); }
    // Where playback stands in the sequence now (while stopped: where it stopped).
    qint64 position_ns() const;
    // The frame shown at position_ns(), counted from the start of the sequence.
    qint64 position_frame() const;
    // How far into the current image playback stands (while stopped: where it stopped).
    qint64 offset_in_image_ns() const;
    // Time until the next image change, from the clock's now; negative when it is due.
    qint64 next_change_in_ns() const;

    // Brings the shown image up to the clock (the timer calls it; tests call it after moving the clock).
    void tick();

signals:
    void index_changed(int index);
    // Playback stopped: at the end of the sequence, or by stop().
    void stopped();
    // Where playback stands, in milliseconds from the start of the sequence: at start, every
    // POSITION_INTERVAL_MS while playing, and where it stopped.
    void position_changed(qint64 ms);

private:
    void _schedule();
    int _index_at(qint64 position) const;

    Clock _clock;
    QTimer *_timer = nullptr;
    QTimer *_position_timer = nullptr;
    QList<qint64> _starts;  // start of each image, then the end of the last
    FrameRate _rate;
    qint64 _origin = 0;     // clock time of the sequence's start
    qint64 _stopped_at = 0;
    int _index = 0;
    bool _playing = false;
};
