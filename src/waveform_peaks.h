#pragma once

// The waveforms of the sound tracks: the loudest level of each hundredth of a second of a sound file, read
// directly from PCM and float WAV files (every sample of every channel) and decoded by ffmpeg (mono, 8 kHz)
// from anything else, on a worker thread, and kept in the user's cache folder under the file's
// identity (path, size, modification time), so a sequence opened again shows its waveforms at once. A file
// that is no sound, empty, cut short, a named pipe or hours long never holds the window: it gives a flat or
// shortened waveform and a message.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <memory>

class QFileSystemWatcher;
class QTimer;

struct WaveformPeaks
{
    static constexpr int PER_SECOND = 100;   // slices a second
    QByteArray levels;                       // 0 … 255, the loudest sample of each slice
    bool shortened = false;                  // the file is longer than WAVEFORM_MAX_SECONDS: only its start

    qint64 duration_ms() const { return qint64(levels.size()) * 1000 / PER_SECOND; }
};

// Sound longer than this shows only its first part (three hours).
constexpr int WAVEFORM_MAX_SECONDS = 3 * 3600;
// ffmpeg that gives no sound for this long is given up (a stalled disk, a device).
constexpr int WAVEFORM_STALL_MS = 30000;
// The decoding's sample rate.
constexpr int WAVEFORM_DECODE_RATE = 8000;

// Folds 16-bit samples into slices of `samples_per_slice`, each the loudest absolute level scaled to 0 … 255.
class PeakAccumulator
{
public:
    explicit PeakAccumulator(int samples_per_slice) : _per_slice(samples_per_slice > 0 ? samples_per_slice : 1) {}
    void add(const qint16 *samples, qint64 count);
    // Ends the last, partial slice; returns the levels.
    QByteArray finish();

private:
    int _per_slice;
    int _in_slice = 0;
    int _loudest = 0;
    QByteArray _levels;
};

// The folder the waveforms are kept in: "waveforms" in the user's cache folder.
QString waveform_cache_dir();
// The cache file of `path` in `cache_dir`, named after the file's path, size and modification time; empty
// when `path` is not a regular file.
QString waveform_cache_file(const QString &cache_dir, const QString &path);
// How much the waveform folder may hold: at about 100 bytes per second of sound, some 180 hours.
constexpr qint64 WAVEFORM_CACHE_MAX_BYTES = 64LL * 1024 * 1024;
// Deletes the least recently used waveforms of `cache_dir` (a waveform counts as used when it is written or
// read) until the folder holds at most three quarters of `max_bytes`; does nothing while it holds at most
// `max_bytes`. Only the folder's own ".peaks" files are touched.
void prune_waveform_cache(const QString &cache_dir, qint64 max_bytes = WAVEFORM_CACHE_MAX_BYTES);

struct WaveformOutcome
{
    WaveformPeaks peaks;
    QString error;          // empty when the peaks are the file's; else why not, for the user
    bool from_cache = false;
};

// Reads the peaks of `path` from the cache, else reads the WAV or decodes the file with ffmpeg and keeps them
// there (not those of a file cut short, so a repaired one is read again). Blocking:
// run it on a worker thread. `cancel` stops it within a tenth of a second.
WaveformOutcome compute_waveform(const QString &path, const QString &cache_dir, const std::atomic_bool &cancel);

// The window's waveforms: asks for each file once, computes them on a thread of its own and tells when
// one is ready. GUI thread.
class WaveformStore : public QObject
{
    Q_OBJECT
public:
    explicit WaveformStore(QObject *parent = nullptr, const QString &cache_dir = waveform_cache_dir());
    ~WaveformStore() override;

    // The peaks of `path` when they are ready (nullptr while they are being computed or after a failure);
    // the first call starts their computation.
    const WaveformPeaks *peaks(const QString &path);
    // Why the peaks of `path` could not be computed (empty when they were, or are still coming).
    QString error(const QString &path) const { return _errors.value(path); }
    bool pending(const QString &path) const { return _pending.contains(path); }
    // Forgets everything (the files may have changed).
    void clear();
    // Forgets only the failures, so the files are tried again (the tracks changed: a file may be back).
    void forget_errors() { _errors.clear(); }
    // Forgets one file's peaks (it changed on disk): the next ask reads them again. A file asked for is
    // watched, and forgotten by itself when it changes.
    void forget(const QString &path);
    // How many results came from the cache and how many were decoded (tests, benchmarks).
    int cache_hits = 0;
    int decoded = 0;
    // Waits until no computation runs (tests).
    void wait();

signals:
    void ready(const QString &path);

private:
    void _done(const QString &path, const WaveformOutcome &outcome, quint64 generation);

    QString _cache_dir;
    QHash<QString, WaveformPeaks> _peaks;
    QHash<QString, QString> _errors;
    QSet<QString> _pending;
    std::shared_ptr<std::atomic_bool> _cancel;
    quint64 _generation = 0;
    QHash<QString, quint64> _path_generations;   // each file's forgets, so an older reading is dropped
    QFileSystemWatcher *_watcher = nullptr;
    QTimer *_changed_timer = nullptr;
    QSet<QString> _changed;
    QThreadPool _pool;
};
