/*
 * Turns a sound file into one loudness byte per hundredth of a second and remembers the result in
 * memory and on disk. WaveformStore::peaks answers from its tables or queues a job; the job runs
 * compute_waveform, which tries the cache file, then the WAV reader, then ffmpeg, and posts the
 * outcome back to the GUI thread, where _done files it and emits ready. The tables belong to the
 * GUI thread; a job shares just the cancel flag with the store and works on copies. Two counters,
 * one for the store and one per path, let a late result be recognised and dropped.
 */
#include "waveform_peaks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <sys/stat.h>

#include "external_program.h"

namespace {

// Reader and writer both step over exactly eight bytes for this mark, so its length is part of the
// file layout. A changed layout needs a changed mark, or files already kept would be read by the
// new rules.
const QByteArray CACHE_MAGIC = QByteArrayLiteral("TLVWAVE1");
constexpr int HEADER_SIZE = 8 + 4 + 4 + 4;   // magic, slices a second, flags, count

// A regular file by the system's own look (no named pipe, device or socket), with its size and time.
bool regular_file(const QString &path, qint64 *size, qint64 *mtime_ms)
{
    // stat looks without opening, so a named pipe cannot block here. It follows symbolic links: a
    // link to a regular file counts as one. The two results are written only on success.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = qint64(st.st_size);
    *mtime_ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
}

// Any failed check is simply a miss: the caller computes the peaks anew and, when they are
// complete, writes them over the bad entry.
std::optional<WaveformPeaks> read_cache(const QString &file)
{
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Three hours of slices at most, and the header.
    if (f.size() > HEADER_SIZE + qint64(WAVEFORM_MAX_SECONDS + 1) * WaveformPeaks::PER_SECOND)
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (bytes.size() < HEADER_SIZE || !bytes.startsWith(CACHE_MAGIC))
        return std::nullopt;
    // The three numbers after the mark are little-endian at offsets 8, 12 and 16; the levels start
    // at 20.
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + 8;
    const quint32 per_second = qFromLittleEndian<quint32>(p);
    const quint32 flags = qFromLittleEndian<quint32>(p + 4);
    const quint32 count = qFromLittleEndian<quint32>(p + 8);
    // The count must match the bytes that follow, so a file with a cut or added tail is refused. A
    // file of 1020 bytes has to say 1000.
    if (per_second != WaveformPeaks::PER_SECOND || qint64(count) != bytes.size() - HEADER_SIZE)
        return std::nullopt;
    WaveformPeaks peaks;
    peaks.levels = bytes.mid(HEADER_SIZE);
    peaks.shortened = flags & 1;
    return peaks;
}

// Failures pass silently: the caller already has its peaks, and the cost is computing them again
// next time.
void write_cache(const QString &file, const WaveformPeaks &peaks)
{
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return;
    QByteArray header = CACHE_MAGIC;
    // The bytes added by resize hold no defined value; the three writes below fill all twelve of
    // them.
    header.resize(HEADER_SIZE);
    auto *p = reinterpret_cast<uchar *>(header.data()) + 8;
    qToLittleEndian<quint32>(WaveformPeaks::PER_SECOND, p);
    qToLittleEndian<quint32>(peaks.shortened ? 1 : 0, p + 4);
    qToLittleEndian<quint32>(quint32(peaks.levels.size()), p + 8);
    // Written whole or not at all: a half-written file would read as a short waveform.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(header);
    out.write(peaks.levels);
    // Pruning comes after the commit, so the new file is counted in the total; its fresh time puts
    // it among the last to be deleted.
    if (out.commit())
        prune_waveform_cache(QFileInfo(file).absolutePath());
}

// Marks a kept waveform as used, so that pruning lets the ones not looked at for longest go first.
void touch_cache(const QString &file)
{
    // Setting the time needs an open file, and ReadWrite opens it without emptying it.
    QFile f(file);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

// The last line ffmpeg wrote on its error output, for the message.
QString last_line(const QByteArray &text)
{
    // Trimmed before the split, or the closing newline would make the last line an empty one.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last().trimmed()).left(200);
}

quint32 le32(const uchar *p) { return qFromLittleEndian<quint32>(p); }
quint16 le16(const uchar *p) { return qFromLittleEndian<quint16>(p); }

// NotHandled sends the caller on to ffmpeg and Done alone leads to a cache entry. CutShort keeps
// the peaks read so far but comes with a message, and Cancelled throws them away.
enum class WavRead { NotHandled, Done, CutShort, Cancelled };

// PCM and float WAV files are read here, every sample of every channel, without ffmpeg: most sound for
// an animatic is WAV, and a long one is measured in the time it takes to read it. Other files, and WAV
// files of other encodings, are left to ffmpeg (NotHandled).
WavRead read_wav_peaks(const QString &path, const std::atomic_bool &cancel, WaveformPeaks *peaks)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return WavRead::NotHandled;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return WavRead::NotHandled;
    int format = 0, channels = 0, bits = 0, block = 0;
    qint64 rate = 0;
    qint64 data_at = -1, data_size = 0;
    // The chunks up to the sound data: "fmt " says how it is encoded.
    for (int guard = 0; guard < 64 && data_at < 0; ++guard) {
        // A chunk starts with a four-letter name and a little-endian 32-bit length. The length is
        // held in 64 bits, so adding the padding byte cannot overflow.
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            return WavRead::NotHandled;
        const auto *c = reinterpret_cast<const uchar *>(chunk.constData());
        const qint64 size = le32(c + 4);
        if (chunk.startsWith("fmt ")) {
            // The fields read below reach up to byte 16, and the upper bound keeps a nonsense
            // length from asking for a huge buffer.
            if (size < 16 || size > 4096)
                return WavRead::NotHandled;
            // Chunks are padded to an even length and the padding is not counted in the size: a
            // size of 17 takes 18 bytes.
            const QByteArray fmt = file.read(size + (size & 1));
            if (fmt.size() < size)
                return WavRead::NotHandled;
            const auto *f = reinterpret_cast<const uchar *>(fmt.constData());
            format = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            block = le16(f + 12);
            bits = le16(f + 14);
            // WAVE_FORMAT_EXTENSIBLE: the encoding is the first two bytes of the sub-format.
            if (format == 0xFFFE && size >= 40)
                format = le16(f + 24);
        } else if (chunk.startsWith("data")) {
            // Setting data_at ends the loop with the file standing at the first sample. A format
            // chunk placed after the data is thus not seen, and the zero format sends the file to
            // ffmpeg.
            data_at = file.pos();
            data_size = size;
        } else if (!file.seek(file.pos() + size + (size & 1))) {
            return WavRead::NotHandled;
        }
    }
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool fp = format == 3 && bits == 32;
    // The sample loop steps channel by channel without gaps, so a frame must be exactly that long:
    // 16-bit stereo needs 2 * 16 / 8 = 4 bytes. These limits also keep block above zero for the
    // divisions below, and a rate of at least 100 gives each slice one frame or more.
    if (data_at < 0 || !(pcm || fp) || channels < 1 || channels > 64 || rate < 100 || rate > 1000000
        || block != channels * bits / 8)
        return WavRead::NotHandled;
    const qint64 available = file.size() - data_at;
    // A streamed WAV does not know its length (0 or 0xFFFFFFFF): it runs to the end of the file.
    const bool unknown_size = data_size == 0 || data_size == 0xFFFFFFFFLL;
    const bool cut_short = !unknown_size && data_size > available;
    qint64 frames_left = (unknown_size || cut_short ? available : data_size) / block;
    const qint64 max_frames = qint64(WAVEFORM_MAX_SECONDS) * rate;
    peaks->shortened = frames_left > max_frames;
    frames_left = std::min(frames_left, max_frames);

    const int bytes = bits / 8;
    QByteArray &levels = peaks->levels;
    // Just an estimate to avoid regrowing: ten seconds at 48000 Hz reserve 480000 * 100 / 48000 +
    // 2 = 1002 bytes.
    levels.reserve(int(std::min<qint64>(frames_left * WaveformPeaks::PER_SECOND / rate + 2, 1 << 28)));
    qint64 frame = 0;                 // frames read so far
    qint64 slice_end = rate / WaveformPeaks::PER_SECOND;   // where the current slice ends, in frames
    int loudest = 0;                  // on a 0 … 32768 scale
    // About 4 MB at a time in whole frames, so no frame is split between reads and the cancel flag
    // is looked at between them.
    const qint64 frames_per_read = std::max<qint64>(1, (4 << 20) / block);
    QByteArray buffer;
    while (frames_left > 0) {
        if (cancel.load())
            return WavRead::Cancelled;
        const qint64 want = std::min(frames_left, frames_per_read);
        buffer = file.read(want * block);
        const qint64 got = buffer.size() / block;
        if (got <= 0)
            break;
        const auto *p = reinterpret_cast<const uchar *>(buffer.constData());
        for (qint64 i = 0; i < got; ++i) {
            for (int ch = 0; ch < channels; ++ch, p += bytes) {
                int level;
                switch (bits) {
                // 8-bit WAV samples are unsigned with silence at 128: 0 becomes 32768, 128 becomes
                // 0 and 255 becomes 32512.
                case 8: level = std::abs((int(p[0]) - 128) << 8); break;
                // Widened to int before abs, so -32768 gives 32768, which 16 bits could not hold.
                case 16: level = std::abs(int(qint16(le16(p)))); break;
                // The three bytes go to the top of a 32-bit word so that their sign bit lands on
                // the word's own; the shift then keeps the upper 16 bits. The bytes 00 00 80
                // become -32768, level 32768.
                case 24: level = std::abs(int(qint32(quint32(p[0]) << 8 | quint32(p[1]) << 16 | quint32(p[2]) << 24) >> 16)); break;
                default:
                    if (fp) {
                        float v;
                        // Copied out because the sample need not be aligned for a float.
                        std::memcpy(&v, p, 4);
                        const float a = std::fabs(v);
                        // Values of 1.0 and over, infinity included, are clipped before the
                        // conversion to int could overflow. NaN is the value that differs from
                        // itself, and it counts as silence.
                        level = a >= 1.0f ? 32768 : (a == a ? int(a * 32768.0f) : 0);
                    } else {
                        // The absolute value is taken in 64 bits, as that of the lowest 32-bit
                        // number does not fit in 32: 2147483648 >> 16 is 32768.
                        level = int(std::abs(qint64(qint32(le32(p)))) >> 16);
                    }
                }
                loudest = std::max(loudest, level);
            }
            if (++frame >= slice_end) {
                // Scales 0 … 32768 to 0 … 255, rounding to the nearest: 32768 gives 255, 65 gives
                // 1, and 64 still gives 0.
                levels.append(char(std::min(255, (loudest * 255 + 16383) / 32768)));
                loudest = 0;
                // Computed from the slice count rather than by adding a fixed step, so rounding
                // does not build up. At 11025 Hz the slices end at 110, 220, 330 and 441 frames.
                slice_end = (qint64(levels.size()) + 1) * rate / WaveformPeaks::PER_SECOND;
            }
        }
        frames_left -= got;
        if (got < want)
            break;
    }
    // Frames past the last full slice make one more, shorter one: 1000 frames at 44100 Hz fill two
    // slices up to 882, and the other 118 give a third.
    if (frame > (qint64(levels.size())) * rate / WaveformPeaks::PER_SECOND)
        levels.append(char(std::min(255, (loudest * 255 + 16383) / 32768)));
    return cut_short ? WavRead::CutShort : WavRead::Done;
}

} // namespace

// The position in the slice is kept between calls, so the sound may come in pieces of any length
// with the same result.
void PeakAccumulator::add(const qint16 *samples, qint64 count)
{
    for (qint64 i = 0; i < count; ++i) {
        const int level = std::abs(int(samples[i]));
        if (level > _loudest)
            _loudest = level;
        if (++_in_slice == _per_slice) {
            _levels.append(char(std::min(255, (_loudest * 255 + 16383) / 32768)));
            _in_slice = 0;
            _loudest = 0;
        }
    }
}

// Resets the slice after closing it, so a second call adds no further level.
QByteArray PeakAccumulator::finish()
{
    if (_in_slice > 0) {
        _levels.append(char(std::min(255, (_loudest * 255 + 16383) / 32768)));
        _in_slice = 0;
        _loudest = 0;
    }
    return _levels;
}

QString waveform_cache_dir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("waveforms"));
}

QString waveform_cache_file(const QString &cache_dir, const QString &path)
{
    struct stat st;
    if (cache_dir.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QString();
    // The file itself (device and inode) and its time to the nanosecond: a file replaced under the same
    // name, even with the same size in the same second, is another entry.
    const QByteArray identity = path.toUtf8() + '\n' + QByteArray::number(qint64(st.st_size)) + '\n'
                                + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
                                + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + '\n'
                                + QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
    // A hash in hex has a fixed length and no slashes, so any path gives a usable file name.
    const QByteArray name = QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex();
    return QDir(cache_dir).filePath(QString::fromLatin1(name) + QStringLiteral(".peaks"));
}

void prune_waveform_cache(const QString &cache_dir, qint64 max_bytes)
{
    if (cache_dir.isEmpty())
        return;
    QFileInfoList files = QDir(cache_dir).entryInfoList({QStringLiteral("*.peaks")}, QDir::Files | QDir::NoSymLinks);
    qint64 total = 0;
    for (const QFileInfo &info : files)
        total += info.size();
    if (total <= max_bytes)
        return;
    // Oldest first; touch_cache renews the time of an entry that is read, which makes this the
    // order of last use.
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() < b.lastModified();
    });
    // Going down to three quarters leaves room for new entries, so that not every write has to
    // prune again. A limit of 64 MB gives a goal of 48 MB.
    const qint64 goal = max_bytes / 4 * 3;
    for (const QFileInfo &info : files) {
        if (total <= goal)
            break;
        // A file that cannot be removed stays in the total, and the next oldest goes in its place.
        if (QFile::remove(info.filePath()))
            total -= info.size();
    }
}

// An outcome can hold both peaks and an error: a damaged or cut short file shows what could be
// read, with the message beside it.
WaveformOutcome compute_waveform(const QString &path, const QString &cache_dir, const std::atomic_bool &cancel)
{
    WaveformOutcome outcome;
    const QString name = QFileInfo(path).fileName();
    qint64 size = 0;
    qint64 mtime = 0;
    if (!regular_file(path, &size, &mtime)) {
        outcome.error = QFileInfo::exists(path) ? QStringLiteral("%1 is not a regular file").arg(name)
                                                : QStringLiteral("%1 is missing").arg(name);
        return outcome;
    }
    if (size == 0) {
        outcome.error = QStringLiteral("%1 is empty").arg(name);
        return outcome;
    }
    const QString cache_file = waveform_cache_file(cache_dir, path);
    if (std::optional<WaveformPeaks> kept = read_cache(cache_file)) {
        touch_cache(cache_file);
        outcome.peaks = *kept;
        outcome.from_cache = true;
        return outcome;
    }
    switch (read_wav_peaks(path, cancel, &outcome.peaks)) {
    case WavRead::Cancelled:
        outcome.peaks = WaveformPeaks();
        outcome.error = QStringLiteral("cancelled");
        return outcome;
    case WavRead::CutShort:
        if (outcome.peaks.levels.isEmpty())
            outcome.error = QStringLiteral("%1 holds no sound (it is cut short)").arg(name);
        else
            outcome.error = QStringLiteral("%1 is cut short: only part of its sound is shown").arg(name);
        return outcome;
    case WavRead::Done:
        if (outcome.peaks.levels.isEmpty()) {
            outcome.error = QStringLiteral("%1 holds no sound").arg(name);
            return outcome;
        }
        write_cache(cache_file, outcome.peaks);
        return outcome;
    case WavRead::NotHandled:
        outcome.peaks = WaveformPeaks();
        break;
    }
    const QString ffmpeg = ExternalProgram::find(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        outcome.error = QStringLiteral("ffmpeg was not found: install it to see waveforms");
        return outcome;
    }
    QProcess process;
    // The samples come on standard output; log text merged into them would be taken for sound.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    // "file:" so that no part of a file name reads as a protocol or an option.
    process.start(ffmpeg, {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-v"),
                           QStringLiteral("error"), QStringLiteral("-i"), QStringLiteral("file:") + path,
                           QStringLiteral("-vn"), QStringLiteral("-map"), QStringLiteral("0:a:0"),
                           QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                           QString::number(WAVEFORM_DECODE_RATE), QStringLiteral("-t"),
                           QString::number(WAVEFORM_MAX_SECONDS), QStringLiteral("-f"), QStringLiteral("s16le"),
                           QStringLiteral("-")});
    if (!process.waitForStarted(10000)) {
        outcome.error = QStringLiteral("ffmpeg did not start: %1").arg(process.errorString());
        return outcome;
    }
    process.closeWriteChannel();
    // 8000 / 100 = 80 samples a slice.
    PeakAccumulator accumulator(WAVEFORM_DECODE_RATE / WaveformPeaks::PER_SECOND);
    QByteArray carry;   // an odd byte left from the last read
    QByteArray errors;
    QElapsedTimer quiet;
    quiet.start();
    qint64 samples = 0;
    const auto take = [&] {
        QByteArray data = process.readAllStandardOutput();
        errors += process.readAllStandardError();
        // The message needs just the last line, so a file that brings on endless errors does not
        // fill the memory.
        if (errors.size() > 65536)
            errors = errors.right(4096);
        if (data.isEmpty())
            return;
        // Restarted by sound alone: an ffmpeg that only logs errors still runs into the stall
        // limit.
        quiet.restart();
        if (!carry.isEmpty())
            data.prepend(std::exchange(carry, QByteArray()));
        // A read can end in the middle of a sample. Five bytes give two samples and carry one
        // byte; three more then make four bytes, two samples. Without the carry, the samples after
        // an odd read would be built from halves of two neighbours.
        const qint64 whole = data.size() / 2;
        if (data.size() % 2)
            carry = data.right(1);
        // s16le: the samples are little-endian, as the machines this runs on.
        accumulator.add(reinterpret_cast<const qint16 *>(data.constData()), whole);
        samples += whole;
    };
    while (process.state() != QProcess::NotRunning) {
        if (cancel.load()) {
            process.kill();
            process.waitForFinished(2000);
            outcome.error = QStringLiteral("cancelled");
            return outcome;
        }
        // Waits a tenth of a second at most, which bounds how late a cancel or a stall is noticed.
        process.waitForReadyRead(100);
        take();
        if (quiet.elapsed() > WAVEFORM_STALL_MS) {
            process.kill();
            process.waitForFinished(2000);
            outcome.error = QStringLiteral("%1 gave no sound for %2 s").arg(name).arg(WAVEFORM_STALL_MS / 1000);
            return outcome;
        }
    }
    // Fetches what arrived between the last read and the end of the process.
    take();
    const bool failed = process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0;
    if (samples == 0) {
        const QString why = last_line(errors);
        outcome.error = QStringLiteral("%1 holds no sound%2").arg(name, why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
        return outcome;
    }
    outcome.peaks.levels = accumulator.finish();
    // The -t option stops the decoding at 10800 * 8000 = 86400000 samples, so reaching that number
    // is the sign of a longer file.
    outcome.peaks.shortened = samples >= qint64(WAVEFORM_MAX_SECONDS) * WAVEFORM_DECODE_RATE;
    // A file cut short gives the sound it holds; it is said once, and not kept, so a repaired file is read again.
    if (failed) {
        outcome.error = QStringLiteral("%1 is damaged: only part of its sound is shown").arg(name);
        return outcome;
    }
    write_cache(cache_file, outcome.peaks);
    return outcome;
}

WaveformStore::WaveformStore(QObject *parent, const QString &cache_dir)
    : QObject(parent), _cache_dir(cache_dir), _cancel(std::make_shared<std::atomic_bool>(false))
{
    // One file at a time: ffmpeg uses a core of its own, and the thumbnails need theirs.
    _pool.setMaxThreadCount(1);
    // Changes come in bursts while a file is written: the peaks are read again once it is quiet.
    _watcher = new QFileSystemWatcher(this);
    _changed_timer = new QTimer(this);
    _changed_timer->setSingleShot(true);
    _changed_timer->setInterval(400);
    connect(_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        _changed.insert(path);
        // Each change starts the 400 ms again, so the timer fires once no file has changed for
        // that long.
        _changed_timer->start();
    });
    connect(_changed_timer, &QTimer::timeout, this, [this] {
        // Emptied before the loop, so changes noted while the slots of ready run wait for the next
        // round and do not disturb this one.
        const QSet<QString> changed = std::exchange(_changed, {});
        for (const QString &path : changed) {
            // Dropping the watch lets the next peaks call add it afresh, on whatever file then has
            // the name. The path is forgotten before ready is emitted, so a slot that asks for the
            // peaks starts a new reading.
            _watcher->removePath(path);
            forget(path);
            emit ready(path);
        }
    });
}

WaveformStore::~WaveformStore()
{
    // The flag has to be set before the wait: the running job then stops early, and those still
    // queued return at once.
    _cancel->store(true);
    _pool.waitForDone();
}

// The pointer leads into the table and holds only until that changes, so use it at once and do not
// keep it. The table is asked before the errors, which is why a partial waveform is returned
// although it has a message.
const WaveformPeaks *WaveformStore::peaks(const QString &path)
{
    const auto it = _peaks.constFind(path);
    if (it != _peaks.constEnd())
        return &it.value();
    // A file that failed is not tried again until forget, forget_errors or clear removes its
    // error.
    if (_pending.contains(path) || _errors.contains(path) || path.isEmpty())
        return nullptr;
    _pending.insert(path);
    // A file changed or replaced under its name is read again.
    if (!_watcher->files().contains(path))
        _watcher->addPath(path);
    const QPointer<WaveformStore> self(this);
    const std::shared_ptr<std::atomic_bool> cancel = _cancel;
    const QString dir = _cache_dir;
    const quint64 generation = _generation;
    // Both counters are noted at the time of asking. If forget raises this path's from 0 to 1
    // while the job runs, its result still carries 0 and is dropped.
    const quint64 of_path = _path_generations.value(path);
    _pool.start([self, cancel, dir, path, generation, of_path] {
        if (cancel->load())
            return;
        const WaveformOutcome outcome = compute_waveform(path, dir, *cancel);
        if (cancel->load())
            return;
        // Posted to the application, which outlives the store; the store is looked at on the GUI thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, path, outcome, generation, of_path] {
                // self is null when the store is gone by the time this runs.
                if (self && of_path == self->_path_generations.value(path))
                    self->_done(path, outcome, generation);
            },
            Qt::QueuedConnection);
    });
    return nullptr;
}

void WaveformStore::_done(const QString &path, const WaveformOutcome &outcome, quint64 generation)
{
    // A stale result leaves _pending alone: clear has emptied it, and an entry there now belongs
    // to a newer request.
    if (generation != _generation)
        return;
    _pending.remove(path);
    if (!outcome.peaks.levels.isEmpty()) {
        _peaks.insert(path, outcome.peaks);
        if (outcome.from_cache)
            ++cache_hits;
        else
            ++decoded;
    }
    if (!outcome.error.isEmpty())
        _errors.insert(path, outcome.error);
    else if (outcome.peaks.shortened)
        _errors.insert(path, QStringLiteral("%1 is longer than three hours: only its start is shown")
                                 .arg(QFileInfo(path).fileName()));
    // Emitted last, so a slot that calls peaks or error finds the tables filled.
    emit ready(path);
}

void WaveformStore::forget(const QString &path)
{
    // A path not yet listed starts from 0, the same value peaks reads for it. The count is kept
    // even by clear, so an old number does not come back.
    _path_generations[path] += 1;
    _peaks.remove(path);
    _errors.remove(path);
    _pending.remove(path);
}

void WaveformStore::clear()
{
    // Jobs already queued or running go on, but _done drops their results.
    ++_generation;
    _peaks.clear();
    _errors.clear();
    _pending.clear();
}

void WaveformStore::wait()
{
    _pool.waitForDone();
    // The results are queued calls to the application, so an empty pool does not yet mean filled
    // tables; this delivers them. Call it on the GUI thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}
