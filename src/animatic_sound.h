#pragma once

// The sound of animatic playback: the sequence's tracks mixed (by ffmpeg, in its own process, into a
// temporary file of 48 kHz stereo 16-bit samples) and played on the default sound device from any
// position, looping with the pictures. It also keeps the picture clock (AvClock): the monotonic clock,
// pulled towards the sound the device has played, so pictures timed against clock_ns() stay with the
// sound. Without a sound device, without ffmpeg or with a mix that fails, playback runs silent on the
// monotonic clock and says why once.

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "audio_tracks.h"
#include "av_clock.h"

class QAudioSink;
class QFile;
class QIODevice;
class QProcess;
class QTemporaryFile;
class QTimer;

// The mix file (48 kHz stereo 16-bit) as a sound device pulls it: `total_bytes` from `from_byte`, silence
// past the file's end (also when the file is shortened while it is read), wrapping to the start when
// `loop`. Opened for reading; null when the file cannot be opened.
QIODevice *open_mix_reader(const QString &pcm_path, qint64 total_bytes, qint64 from_byte, bool loop, QObject *parent);

class AnimaticSound : public QObject
{
    Q_OBJECT
public:
    // Nanoseconds of a monotonic clock; the default is the system's steady clock.
    using Clock = std::function<qint64()>;
    explicit AnimaticSound(QObject *parent = nullptr, Clock clock = Clock());
    ~AnimaticSound() override;

    // The tracks that sound (already filtered: present, audible) and the pictures' running time. The mix
    // is made again in the background when either changed.
    void prepare(const QList<AudioTrack> &tracks, qint64 duration_ns);
    // Sound from `position_ns` of the sequence; with `loop` it wraps at the running time. Without
    // tracks, or until the mix is ready, playback is silent (the sound joins in when the mix is done).
    void play(qint64 position_ns, bool loop);
    void pause();
    bool is_playing() const { return _playing; }

    // The picture clock: continuous, in nanoseconds, running with the sound heard while there is sound.
    qint64 clock_ns() const;

    // True while the device plays the mix.
    bool sounding() const;
    // True when the mix is made and can be played.
    bool mix_ready() const { return _mixed; }
    // The mix as made (48 kHz stereo 16-bit samples): its size in bytes (0 until it is made), and `bytes`
    // of it from `from_byte`, read from the mix file (fewer at its end; empty until it is made).
    qint64 mix_bytes() const;
    QByteArray mix_range(qint64 from_byte, qint64 bytes) const;

    // True when the system offers a default sound output.
    static bool device_present();
    // For tests: treats the machine as one without a sound device.
    bool pretend_no_device = false;

signals:
    // Playback goes on without sound, for the reason given (said once per reason).
    void silent(const QString &message);
    // The mix became ready (or failed: `ok` false).
    void mix_done(bool ok);
    // Playback sounds without some tracks, whose files could not be read: which, and why (said once).
    void left_out(const QString &message);

private:
    void _render();
    // Opens the tracks' files once (ffmpeg without an output): a file it cannot read is left out, and
    // each track's channels are known before the mix.
    void _probe();
    void _mix(const QList<int> &channels);
    void _render_finished(bool ok, const QString &why);
    void _start_device(qint64 position_ns);
    void _stop_device();
    void _poll();
    void _say(const QString &message);
    void _say_left_out();
    qint64 _position_now() const;   // where the sequence stands now, from the play position and the clock

    Clock _mono;
    AvClock _av;
    QList<AudioTrack> _tracks;
    QList<AudioTrack> _mix_tracks; // the tracks the mix is made of: those whose files could be read
    QStringList _left_out;         // "name (why)" of the others
    QList<QPair<qint64, qint64>> _stamps;   // each track file's size and modification time when mixed
    qint64 _duration_ns = 0;
    bool _playing = false;
    bool _loop = false;
    qint64 _play_position = 0;   // sequence position at play()
    qint64 _play_clock = 0;      // clock_ns() at play()

    QProcess *_ffmpeg = nullptr;
    std::unique_ptr<QTemporaryFile> _pcm_file;   // the mix, while made and once made
    bool _mixed = false;   // the mix file is made and holds sound

    QAudioSink *_sink = nullptr;
    QIODevice *_source = nullptr;
    QTimer *_poll_timer = nullptr;
    QStringList _said;
    QString _failure;   // why the mix could not be made
};
