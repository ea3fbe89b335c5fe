/*
 * Mixes the tracks with ffmpeg into a temporary PCM file, plays that file on the default audio
 * device and keeps a clock that runs with or without sound. A changed prepare() leads through
 * _render(), _probe(), _mix() and _render_finished(); the ffmpeg steps run in the background and
 * go on from the process's finished signal. Both play() and _render_finished() can start the
 * device, so sound begins once playback is on and the mix is made, in either order. A non-null
 * _ffmpeg means a process is at work, a non-null _sink means the device is in use, and _mixed
 * tells whether _pcm_file may be read.
 */
#include "animatic_sound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "external_program.h"
#include "leftovers.h"

namespace {

constexpr int BYTES_PER_FRAME = 4;   // 16-bit stereo
// How often the device's count of played sound is read.
constexpr int POLL_MS = 10;

// Counts whole frames first and multiplies by 4 last, so the result lies on a frame boundary:
// 30000 ns is 1.44 frames at 48 kHz, which gives 1 frame and byte 4, not 5. The product is taken
// in 128 bits because ns times the rate would overflow 64 bits after about 53 hours.
qint64 byte_of(qint64 ns)
{
    return qint64(__int128(ns) * AUDIO_MIX_RATE / 1000000000) * BYTES_PER_FRAME;
}

// The mix as the device pulls it: from a start position to the running time (then silence past the
// file's end, as the mix is cut to the pictures), wrapping to the start when looping. The file is read,
// not mapped, so one shortened while it plays gives silence, never a bus error.
class PcmSource : public QIODevice
{
public:
    // The total is at least one frame: with a total of 0 a looping readData() would wrap for ever
    // without filling a byte.
    PcmSource(const QString &path, qint64 total, qint64 from, bool loop, QObject *parent)
        : QIODevice(parent), _file(path), _total(std::max<qint64>(BYTES_PER_FRAME, total)), _at(from), _loop(loop)
    {
    }
    bool open(OpenMode mode) override
    {
        // The file is opened first, so when it cannot be read this device stays closed and the
        // caller sees false.
        return _file.open(QIODevice::ReadOnly) && QIODevice::open(mode);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        // A looping source reports a full pass however far it has read, since it does not run out.
        // Otherwise the count is what is left of the running time, not of the file, because the
        // part past the file's end is delivered as silence.
        return (_loop ? _total : std::max<qint64>(0, _total - _at)) + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return !_loop && _at >= _total; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        // Hands out whole frames only, so a request for 10 bytes gives 8; a split frame would
        // shift the left and right samples of what follows.
        max -= max % BYTES_PER_FRAME;
        qint64 done = 0;
        while (done < max) {
            if (_at >= _total) {
                if (!_loop)
                    break;
                _at = 0;
            }
            // Stops each piece at the running time. With a total of 1000, _at at 900 and 400 bytes
            // wanted, a looping source gives 100 bytes, wraps and gives 300 more, leaving _at at
            // 300; without the loop it returns 100.
            const qint64 n = std::min(max - done, _total - _at);
            qint64 from_file = 0;
            if (_file.seek(_at))
                from_file = std::max<qint64>(0, _file.read(out + done, n));
            // Zero bytes are silence in signed 16-bit samples. A failed read counts as 0 bytes
            // above, so the whole piece is then silent.
            if (n > from_file)
                std::memset(out + done + from_file, 0, size_t(n - from_file));
            done += n;
            // Advances by the bytes handed out, not by those found in the file, so a short file
            // does not shift the sound in time.
            _at += n;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile _file;
    qint64 _total;
    qint64 _at;
    bool _loop;
};

} // namespace

QIODevice *open_mix_reader(const QString &pcm_path, qint64 total_bytes, qint64 from_byte, bool loop, QObject *parent)
{
    // The parent owns the reader once it is returned; one that fails to open is deleted here, so
    // the caller has only null to check.
    auto *source = new PcmSource(pcm_path, total_bytes, from_byte, loop, parent);
    if (!source->open(QIODevice::ReadOnly)) {
        delete source;
        return nullptr;
    }
    return source;
}

AnimaticSound::AnimaticSound(QObject *parent, Clock clock) : QObject(parent), _mono(std::move(clock))
{
    if (!_mono)
        _mono = [] {
            return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    // Starts the clock at 0 at once, so clock_ns() can be read before the first play().
    _av.start(0, _mono());
    _poll_timer = new QTimer(this);
    _poll_timer->setInterval(POLL_MS);
    _poll_timer->setTimerType(Qt::PreciseTimer);
    connect(_poll_timer, &QTimer::timeout, this, &AnimaticSound::_poll);
}

AnimaticSound::~AnimaticSound()
{
    // The device goes first, as it pulls from the mix file. ffmpeg is disconnected before it is
    // killed, so its finished handler cannot run on an object being destroyed, and the wait of up
    // to 2 seconds lets it end before the temporary file is removed.
    _stop_device();
    if (_ffmpeg) {
        _ffmpeg->disconnect(this);
        _ffmpeg->kill();
        _ffmpeg->waitForFinished(2000);
    }
}

bool AnimaticSound::device_present()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

qint64 AnimaticSound::clock_ns() const
{
    return _av.position_ns(_mono());
}

bool AnimaticSound::sounding() const
{
    return _sink != nullptr;
}

// Adds the clock time since play() to the position given there. Started at 9 s of a 10 s sequence,
// 3 s later it gives 2 s when looping and 10 s when not. The test for a positive duration also
// keeps the remainder from dividing by zero.
qint64 AnimaticSound::_position_now() const
{
    const qint64 at = _play_position + (clock_ns() - _play_clock);
    if (_loop && _duration_ns > 0)
        return at % _duration_ns;
    return std::min(at, _duration_ns);
}

// Messages stay in _said for the life of the object, so a second play() or a new mix does not
// repeat one.
void AnimaticSound::_say(const QString &message)
{
    if (_said.contains(message))
        return;
    _said << message;
    emit silent(message);
}

qint64 AnimaticSound::mix_bytes() const
{
    return _mixed && _pcm_file ? _pcm_file->size() : 0;
}

QByteArray AnimaticSound::mix_range(qint64 from_byte, qint64 bytes) const
{
    if (!_mixed || !_pcm_file || from_byte < 0 || bytes <= 0)
        return QByteArray();
    // A file of its own for the read, so the device's reader keeps its place.
    QFile file(_pcm_file->fileName());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from_byte))
        return QByteArray();
    return file.read(bytes);
}

namespace {

// A file replaced under the same name (a new take of the dialogue) is mixed again.
QList<QPair<qint64, qint64>> stamps_of(const QList<AudioTrack> &tracks)
{
    QList<QPair<qint64, qint64>> stamps;
    for (const AudioTrack &t : tracks) {
        const QFileInfo info(t.path);
        stamps << qMakePair(info.size(), info.lastModified().toMSecsSinceEpoch());
    }
    return stamps;
}

} // namespace

void AnimaticSound::prepare(const QList<AudioTrack> &tracks, qint64 duration_ns)
{
    // Taken before the mix starts, so a file that changes while ffmpeg reads it differs from its
    // stamp at the next prepare().
    const QList<QPair<qint64, qint64>> stamps = stamps_of(tracks);
    // Unchanged input is skipped only while a mix exists, is being made or is not needed. After a
    // failure none of these holds, so the next call tries again.
    if (tracks == _tracks && duration_ns == _duration_ns && stamps == _stamps
        && (_mixed || _ffmpeg || tracks.isEmpty()))
        return;
    _stamps = stamps;
    // _playing is left as it is, so when the new mix is done _render_finished() brings the sound
    // back at the position reached by then.
    _stop_device();
    _tracks = tracks;
    _duration_ns = duration_ns;
    if (_ffmpeg) {
        // Without the disconnect, the end of the killed process would reach the old handler, which
        // would carry on with a mix nobody wants.
        _ffmpeg->disconnect(this);
        _ffmpeg->kill();
        _ffmpeg->waitForFinished(2000);
        _ffmpeg->deleteLater();
        _ffmpeg = nullptr;
    }
    _mixed = false;
    _pcm_file.reset();
    _failure.clear();
    if (!_tracks.isEmpty() && _duration_ns > 0)
        _render();
}

void AnimaticSound::_render()
{
    const QString ffmpeg = ExternalProgram::find(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        _render_finished(false, QStringLiteral("⚠  ffmpeg is not installed (Debian package ffmpeg): playing without sound"));
        return;
    }
    // _probe() removes unreadable files from this copy; _tracks must stay as given, because
    // prepare() compares against it.
    _mix_tracks = _tracks;
    _left_out.clear();
    _probe();
}

// Each pass drops at most one unreadable file and then probes the rest again, so two bad files
// among three take three passes. The list shrinks each time, which ends the chain.
void AnimaticSound::_probe()
{
    const QString ffmpeg = ExternalProgram::find(QStringLiteral("ffmpeg"));
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin")};
    QStringList paths;
    for (const AudioTrack &t : std::as_const(_mix_tracks)) {
        args << QStringLiteral("-i") << QStringLiteral("file:") + t.path;
        paths << t.path;
    }
    _ffmpeg = new QProcess(this);
    _ffmpeg->setProcessChannelMode(QProcess::SeparateChannels);
    _ffmpeg->setStandardOutputFile(QProcess::nullDevice());
    // The exit code is not looked at: ffmpeg run without an output ends with an error even when
    // its inputs are fine, so the answer is read from its error text.
    connect(_ffmpeg, &QProcess::finished, this, [this, paths] {
        const MixProbe probe = parse_mix_probe(QString::fromUtf8(_ffmpeg->readAllStandardError()), paths);
        // This runs inside the process's own signal, hence deleteLater(). The pointer is cleared
        // before _mix() or _probe() puts the next process in it.
        _ffmpeg->deleteLater();
        _ffmpeg = nullptr;
        if (probe.failed < 0) {
            _mix(probe.channels);
            return;
        }
        // The others play; this one is named.
        _left_out << QStringLiteral("%1 (%2)").arg(track_label(_mix_tracks[probe.failed]), probe.reason.left(80));
        _mix_tracks.removeAt(probe.failed);
        if (_mix_tracks.isEmpty())
            _render_finished(false, QStringLiteral("⚠  No sound file could be read (%1): playing without sound")
                                        .arg(_left_out.join(QStringLiteral(", "))));
        else
            _probe();
    });
    // A process that fails to start emits no finished signal, so it is dealt with here. A crash
    // emits both and is left to the finished handler.
    connect(_ffmpeg, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart || !_ffmpeg)
            return;
        _ffmpeg->deleteLater();
        _ffmpeg = nullptr;
        _render_finished(false, QStringLiteral("⚠  ffmpeg did not start: playing without sound"));
    });
    _ffmpeg->start(ffmpeg, args);
}

void AnimaticSound::_mix(const QList<int> &channels)
{
    const QString ffmpeg = ExternalProgram::find(QStringLiteral("ffmpeg"));
    // Opening the file creates it and gives it the name ffmpeg writes to; resetting _pcm_file
    // removes it again.
    _pcm_file = std::make_unique<QTemporaryFile>(mix_file_template());
    if (ffmpeg.isEmpty() || !_pcm_file->open()) {
        _render_finished(false, QStringLiteral("⚠  No room for the sound mix: playing without sound"));
        return;
    }
    // Rounds up to whole milliseconds, so the mix is not asked for shorter than the pictures:
    // 1500001 ns becomes 2 ms. The reader cuts the surplus at byte_of(_duration_ns).
    const qint64 duration_ms = (_duration_ns + 999999) / 1000000;
    const AudioMixArgs mix = audio_mix_args(_mix_tracks, 0, duration_ms, channels);
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-nostdin"), QStringLiteral("-y")};
    args << mix.inputs << QStringLiteral("-filter_complex") << mix.filter << QStringLiteral("-map")
         << QStringLiteral("[mix]") << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << QStringLiteral("-ar")
         << QString::number(AUDIO_MIX_RATE) << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-f")
         << QStringLiteral("s16le") << QStringLiteral("file:") + _pcm_file->fileName();
    // ffmpeg mixes in its own process; the window only hears when it is done.
    _ffmpeg = new QProcess(this);
    _ffmpeg->setProcessChannelMode(QProcess::SeparateChannels);
    _ffmpeg->setStandardOutputFile(QProcess::nullDevice());
    connect(_ffmpeg, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        const QString err = QString::fromUtf8(_ffmpeg->readAllStandardError()).trimmed().section(u'\n', 0, 0);
        _ffmpeg->deleteLater();
        _ffmpeg = nullptr;
        _render_finished(status == QProcess::NormalExit && code == 0,
                         QStringLiteral("⚠  The sound mix failed%1: playing without sound")
                             .arg(err.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(err.left(120))));
    });
    connect(_ffmpeg, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart || !_ffmpeg)
            return;
        _ffmpeg->deleteLater();
        _ffmpeg = nullptr;
        _render_finished(false, QStringLiteral("⚠  ffmpeg did not start: playing without sound"));
    });
    _ffmpeg->start(ffmpeg, args);
}

void AnimaticSound::_render_finished(bool ok, const QString &why)
{
    if (ok && _pcm_file) {
        // Read back through the page cache the write just filled; the device pulls small blocks of it.
        // Nothing written: silence of the running time, made without a file.
        ok = _pcm_file->size() > 0;
    }
    _mixed = ok;
    if (!ok) {
        _pcm_file.reset();
        // Kept so that a later play() can give the reason; it is said now only if playback is
        // already on.
        _failure = why;
        if (_playing)
            _say(why);
        emit mix_done(false);
        return;
    }
    emit mix_done(true);
    if (_playing) {
        _say_left_out();
        // Joins at the present position, not where play() began: started at 2 s with a mix that
        // took 3 s more, the sound enters at 5 s.
        _start_device(_position_now());
    }
}

void AnimaticSound::_say_left_out()
{
    if (_left_out.isEmpty())
        return;
    const QString message = QStringLiteral("⚠  Playing without %1: %2")
                                .arg(_left_out.size() == 1 ? QStringLiteral("a sound file that cannot be read")
                                                           : QStringLiteral("sound files that cannot be read"),
                                     _left_out.join(QStringLiteral(", ")));
    if (_said.contains(message))
        return;
    _said << message;
    emit left_out(message);
}

void AnimaticSound::play(qint64 position_ns, bool loop)
{
    _stop_device();
    // The clock goes on from where it stands, so a player that took its origin from it just before or
    // just after this call stays on it.
    const qint64 now = _mono();
    _av.start(_av.position_ns(now), now);
    _play_clock = clock_ns();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    _play_position = std::clamp<qint64>(position_ns, 0, std::max<qint64>(0, _duration_ns));
    _loop = loop;
    _playing = true;
    if (_tracks.isEmpty())
        return;
    // While the mix is still being made neither branch applies, and _render_finished() starts the
    // device later.
    if (!_failure.isEmpty()) {
        _say(_failure);
    } else if (_mixed) {
        _say_left_out();
        _start_device(_play_position);
    }
}

void AnimaticSound::pause()
{
    // Cleared so that a mix finishing during the pause does not start the device. The clock itself
    // runs on.
    _playing = false;
    _stop_device();
}

void AnimaticSound::_start_device(qint64 position_ns)
{
    _stop_device();
    const QAudioDevice device = pretend_no_device ? QAudioDevice() : QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        _say(QStringLiteral("⚠  No sound device: playing without sound"));
        return;
    }
    QAudioFormat format;
    format.setSampleRate(AUDIO_MIX_RATE);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        _say(QStringLiteral("⚠  The sound device does not play 48 kHz stereo: playing without sound"));
        return;
    }
    _sink = new QAudioSink(device, format, this);
    // A tenth of a second of buffers: short enough that a pause stops the sound at once.
    _sink->setBufferSize(qsizetype(AUDIO_MIX_RATE / 10) * BYTES_PER_FRAME);
    _source = _pcm_file ? open_mix_reader(_pcm_file->fileName(), byte_of(_duration_ns), byte_of(position_ns), _loop, this)
                        : nullptr;
    if (!_source) {
        _say(QStringLiteral("⚠  The sound mix could not be read: playing without sound"));
        _stop_device();
        return;
    }
    connect(_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (!_sink || state != QAudio::StoppedState || _sink->error() == QAudio::NoError)
            return;
        // The device went away or refused: the pictures go on, on the clock as it runs.
        _say(QStringLiteral("⚠  The sound device stopped: playing without sound"));
        // Put off to the next turn of the event loop, because _stop_device() would otherwise stop
        // and release the sink from inside its own signal.
        QTimer::singleShot(0, this, &AnimaticSound::_stop_device);
    });
    // Anchors the clock at its present value right before the start, since the device's count of
    // played sound begins again at zero there.
    const qint64 now = _mono();
    _av.start(_av.position_ns(now), now);
    _sink->start(_source);
    // The handler above may already have run during start(), but its stop is deferred, so _sink is
    // still set here.
    if (_sink->error() != QAudio::NoError || _sink->state() == QAudio::StoppedState) {
        _say(QStringLiteral("⚠  The sound device could not be opened: playing without sound"));
        _stop_device();
        return;
    }
    _poll_timer->start();
}

// Can be called with nothing running, as _start_device() and play() do. _sink is cleared before
// stop(), so the state handler and sounding() see no device, and the sink stops before the source
// it pulls from is closed.
void AnimaticSound::_stop_device()
{
    _poll_timer->stop();
    if (_sink) {
        QAudioSink *sink = _sink;
        _sink = nullptr;
        sink->disconnect(this);
        sink->stop();
        sink->deleteLater();
    }
    if (_source) {
        _source->close();
        _source->deleteLater();
        _source = nullptr;
    }
}

void AnimaticSound::_poll()
{
    if (!_sink)
        return;
    // Qt counts the sound the device has played (its latency already taken off on PulseAudio), so the
    // reading carries no latency of its own.
    _av.audio_reading(_mono(), _sink->processedUSecs() * 1000, 0);
}
