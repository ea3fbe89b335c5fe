/*
 * Cuts short stretches, called grains, out of a 16-bit stereo mix and plays them on the default
 * sound device while scrubbing. ScrubGrains::at takes a position, gets samples from a whole mix or
 * from a range reader, has mix_grain cut and fade them, and hands the result to its sink.
 * DeviceGrainSink opens the device at the first non-empty grain and drops grains it has no room
 * for.
 */
#include "scrub_audio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>
#include <cstring>

#include "audio_tracks.h"

namespace {
constexpr int BYTES_PER_FRAME = 4;   // 16-bit stereo

// The 128-bit product keeps long positions from overflowing. At a rate of 48000, 41666666 ns is
// 1999.99997 samples and gives 2000, where truncating would give 1999.
qint64 frame_of(qint64 ns)
{
    // The nearest sample: a frame's start at 24 fps lands on its sample, not the one before.
    return qint64((__int128(ns) * AUDIO_MIX_RATE + 500000000) / 1000000000);
}
} // namespace

// Returns an empty array for a null mix, a negative position or one at or past the mix's end.
// Otherwise the grain has its full length, at least one frame, with silence after the mix runs
// out.
QByteArray mix_grain(const uchar *mix, qint64 mix_bytes, qint64 position_ns, qint64 length_ns)
{
    const qint64 first = frame_of(std::max<qint64>(0, position_ns));
    const qint64 count = std::max<qint64>(1, frame_of(length_ns));
    const qint64 mix_frames = mix ? mix_bytes / BYTES_PER_FRAME : 0;
    if (position_ns < 0 || first >= mix_frames)
        return QByteArray();
    QByteArray out(count * BYTES_PER_FRAME, '\0');
    const qint64 have = std::min(count, mix_frames - first);
    std::memcpy(out.data(), mix + first * BYTES_PER_FRAME, size_t(have * BYTES_PER_FRAME));
    auto *samples = reinterpret_cast<qint16 *>(out.data());
    // Half the grain at most, so the two fades never overlap; a one-frame grain gets no ramp, and
    // the division below is not reached.
    const qint64 ramp = std::min<qint64>(GRAIN_RAMP_FRAMES, count / 2);
    for (qint64 i = 0; i < ramp; ++i) {
        const double gain = double(i) / ramp;
        for (int c = 0; c < 2; ++c) {
            qint16 &head = samples[i * 2 + c];
            qint16 &tail = samples[(count - 1 - i) * 2 + c];
            head = qint16(head * gain);
            tail = qint16(tail * gain);
        }
    }
    return out;
}

DeviceGrainSink::DeviceGrainSink(QObject *parent) : QObject(parent) {}

DeviceGrainSink::~DeviceGrainSink()
{
    if (_sink)
        _sink->stop();
}

// Opens the device once and keeps it. A failure is final for this object: it is reported through
// `say` once, and later grains are dropped silently.
bool DeviceGrainSink::_open()
{
    if (_sink)
        return true;
    if (_failed)
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format;
    format.setSampleRate(AUDIO_MIX_RATE);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    QString why;
    if (device.isNull())
        why = QStringLiteral("⚠  No sound device: scrubbing without sound");
    else if (!device.isFormatSupported(format))
        why = QStringLiteral("⚠  The sound device does not play 48 kHz stereo: scrubbing without sound");
    if (why.isEmpty()) {
        _sink = new QAudioSink(device, format, this);
        // Room for about two grains: a third is dropped rather than heard late.
        _sink->setBufferSize(qsizetype(AUDIO_MIX_RATE / 12) * BYTES_PER_FRAME);
        _io = _sink->start();
        if (!_io || _sink->error() != QAudio::NoError) {
            delete _sink;
            _sink = nullptr;
            _io = nullptr;
            why = QStringLiteral("⚠  The sound device could not be opened: scrubbing without sound");
        }
    }
    if (!why.isEmpty()) {
        _failed = true;
        if (say)
            say(why);
        return false;
    }
    return true;
}

void DeviceGrainSink::play_grain(const QByteArray &pcm, qint64)
{
    if (pcm.isEmpty() || !_open())
        return;
    // All or nothing: a partly written grain would lose its fade-out and click.
    if (_sink->bytesFree() < pcm.size())
        return;
    _io->write(pcm);
}

// True means the grain was handed to the sink, which may still drop it. `mix` wins when both
// sources are set.
bool ScrubGrains::at(qint64 position_ns, qint64 grain_ns)
{
    if (!enabled || !sink || (!mix && !mix_range))
        return false;
    QByteArray grain;
    if (mix) {
        const auto [data, bytes] = mix();
        if (!data || bytes <= 0)
            return false;
        grain = mix_grain(data, bytes, position_ns, grain_ns);
    } else {
        // Only the grain's own stretch of the mix is read, and cut as from a mix that starts there.
        if (position_ns < 0)
            return false;
        const qint64 first = frame_of(position_ns);
        const qint64 count = std::max<qint64>(1, frame_of(grain_ns));
        const QByteArray piece = mix_range(first * BYTES_PER_FRAME, count * BYTES_PER_FRAME);
        if (piece.isEmpty())
            return false;
        // Position 0, because the piece already starts at the grain; a short piece is padded with
        // silence.
        grain = mix_grain(reinterpret_cast<const uchar *>(piece.constData()), piece.size(), 0, grain_ns);
    }
    if (grain.isEmpty())
        return false;
    sink->play_grain(grain, position_ns);
    return true;
}
