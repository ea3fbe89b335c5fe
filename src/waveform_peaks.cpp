#include "waveform_peaks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <utility>
#include <sys/stat.h>

#include "external_program.h"

namespace {

const QByteArray CACHE_MAGIC = QByteArrayLiteral("TLVWAVE1");
constexpr int HEADER_SIZE = 8 + 4 + 4 + 4;   // magic, slices a second, flags, count

// A regular file by the system's own look (no named pipe, device or socket), with its size and time.
bool regular_file(const QString &path, qint64 *size, qint64 *mtime_ms)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = qint64(st.st_size);
    *mtime_ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
}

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
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + 8;
    const quint32 per_second = qFromLittleEndian<quint32>(p);
    const quint32 flags = qFromLittleEndian<quint32>(p + 4);
    const quint32 count = qFromLittleEndian<quint32>(p + 8);
    if (per_second != WaveformPeaks::PER_SECOND || qint64(count) != bytes.size() - HEADER_SIZE)
        return std::nullopt;
    WaveformPeaks peaks;
    peaks.levels = bytes.mid(HEADER_SIZE);
    peaks.shortened = flags & 1;
    return peaks;
}

void write_cache(const QString &file, const WaveformPeaks &peaks)
{
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return;
    QByteArray header = CACHE_MAGIC;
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
    out.commit();
}

// The last line ffmpeg wrote on its error output, for the message.
QString last_line(const QByteArray &text)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last().trimmed()).left(200);
}

} // namespace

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
    qint64 size = 0;
    qint64 mtime = 0;
    if (cache_dir.isEmpty() || !regular_file(path, &size, &mtime))
        return QString();
    const QByteArray identity = path.toUtf8() + '\n' + QByteArray::number(size) + '\n' + QByteArray::number(mtime);
    const QByteArray name = QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex();
    return QDir(cache_dir).filePath(QString::fromLatin1(name) + QStringLiteral(".peaks"));
}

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
        outcome.peaks = *kept;
        outcome.from_cache = true;
        return outcome;
    }
    const QString ffmpeg = ExternalProgram::find(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        outcome.error = QStringLiteral("ffmpeg was not found: install it to see waveforms");
        return outcome;
    }
    QProcess process;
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
    PeakAccumulator accumulator(WAVEFORM_DECODE_RATE / WaveformPeaks::PER_SECOND);
    QByteArray carry;   // an odd byte left from the last read
    QByteArray errors;
    QElapsedTimer quiet;
    quiet.start();
    qint64 samples = 0;
    const auto take = [&] {
        QByteArray data = process.readAllStandardOutput();
        errors += process.readAllStandardError();
        if (errors.size() > 65536)
            errors = errors.right(4096);
        if (data.isEmpty())
            return;
        quiet.restart();
        if (!carry.isEmpty())
            data.prepend(std::exchange(carry, QByteArray()));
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
        process.waitForReadyRead(100);
        take();
        if (quiet.elapsed() > WAVEFORM_STALL_MS) {
            process.kill();
            process.waitForFinished(2000);
            outcome.error = QStringLiteral("%1 gave no sound for %2 s").arg(name).arg(WAVEFORM_STALL_MS / 1000);
            return outcome;
        }
    }
    take();
    const bool failed = process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0;
    if (samples == 0) {
        const QString why = last_line(errors);
        outcome.error = QStringLiteral("%1 holds no sound%2").arg(name, why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
        return outcome;
    }
    outcome.peaks.levels = accumulator.finish();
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
}

WaveformStore::~WaveformStore()
{
    _cancel->store(true);
    _pool.waitForDone();
}

const WaveformPeaks *WaveformStore::peaks(const QString &path)
{
    const auto it = _peaks.constFind(path);
    if (it != _peaks.constEnd())
        return &it.value();
    if (_pending.contains(path) || _errors.contains(path) || path.isEmpty())
        return nullptr;
    _pending.insert(path);
    const QPointer<WaveformStore> self(this);
    const std::shared_ptr<std::atomic_bool> cancel = _cancel;
    const QString dir = _cache_dir;
    const quint64 generation = _generation;
    _pool.start([self, cancel, dir, path, generation] {
        if (cancel->load())
            return;
        const WaveformOutcome outcome = compute_waveform(path, dir, *cancel);
        if (cancel->load())
            return;
        // Posted to the application, which outlives the store; the store is looked at on the GUI thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, path, outcome, generation] {
                if (self)
                    self->_done(path, outcome, generation);
            },
            Qt::QueuedConnection);
    });
    return nullptr;
}

void WaveformStore::_done(const QString &path, const WaveformOutcome &outcome, quint64 generation)
{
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
    emit ready(path);
}

void WaveformStore::clear()
{
    ++_generation;
    _peaks.clear();
    _errors.clear();
    _pending.clear();
}

void WaveformStore::wait()
{
    _pool.waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}
