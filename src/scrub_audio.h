#pragma once

// Sound while scrubbing: each move of the playhead plays a short grain of the sequence's mix from the
// playhead on (one frame long, as editors do), so a cut can be found by ear. The grains go to a sink:
// the sound device, or a stand-in that records them. The mix is 48 kHz stereo 16-bit (animatic_sound).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QAudioSink;
class QIODevice;

// Where the grains go. `pcm`: interleaved 48 kHz stereo 16-bit samples of the mix from `position_ns`.
class GrainSink
{
public:
    virtual ~GrainSink() = default;
    virtual void play_grain(const QByteArray &pcm, qint64 position_ns) = 0;
};

// `length_ns` of the mix (`mix`, `mix_bytes` bytes) from `position_ns`, silence past its end; the first
// and last GRAIN_RAMP_FRAMES sample frames fade in and out so grains do not click. Empty when the
// position lies outside the mix.
QByteArray mix_grain(const uchar *mix, qint64 mix_bytes, qint64 position_ns, qint64 length_ns);
constexpr int GRAIN_RAMP_FRAMES = 48;   // one millisecond

// The default sound device, fed grains as they come; a grain that finds the last one still queued is
// dropped, so the sound never lags behind the hand. Without a device, says so once and stays silent.
class DeviceGrainSink : public QObject, public GrainSink
{
    Q_OBJECT
public:
    explicit DeviceGrainSink(QObject *parent = nullptr);
    ~DeviceGrainSink() override;
    void play_grain(const QByteArray &pcm, qint64 position_ns) override;

    // Told once why grains are not heard.
    std::function<void(const QString &)> say;

private:
    bool _open();

    QAudioSink *_sink = nullptr;
    QIODevice *_io = nullptr;
    bool _failed = false;
};

// Hands a grain of the mix at each playhead position to the sink, while on.
class ScrubGrains
{
public:
    GrainSink *sink = nullptr;
    bool enabled = true;
    // The mix as it is now: its bytes and their count (null while it is being made).
    std::function<std::pair<const uchar *, qint64>()> mix;
    // Or the mix read in pieces (a file that is not held in memory): `bytes` from `from_byte`, fewer
    // at its end; used when `mix` is not set.
    std::function<QByteArray(qint64 from_byte, qint64 bytes)> mix_range;

    // A grain of `grain_ns` at `position_ns` of the sequence. False when none went to the sink (off,
    // no mix yet, outside the mix).
    bool at(qint64 position_ns, qint64 grain_ns);
};
