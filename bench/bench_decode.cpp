// Thumbnail decoding benchmarks: throughput of the loading task's decode step against vipsthumbnail and
// ImageMagick on the same files, the quality of the fast decode, and peak memory while the pool decodes.
//
//   bench_decode corpus DIR              generate the corpus once (photo-like content)
//   bench_decode thumb DIR [PREFIX...]   thumb_<group>_vs_vips, thumb_<group>_vs_magick, …
//   bench_decode psnr DIR                thumb_psnr_db: lowest PSNR of a thumbnail against the slow path
//   bench_decode rss DIR fast|plain      peak RSS while a 6-thread pool runs 40 decodes of 24 MP files
//
// Prints one "name: value" line per figure.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <atomic>
#include <cstdio>

#include "../tests/fixture_images.h"
#include "utils_workers.h"

namespace {

struct Group
{
    const char *name;     // figure names use it: thumb_<name>_…
    const char *folder;
    const char *ext;
    const char *format;   // Qt's writer, or null: ImageMagick's convert writes it from a PNG
    int count, w, h, quality;
    QStringList convert_args = {};   // ImageMagick options for the formats Qt does not write
};

const Group GROUPS[] = {
    {"jpeg24", "jpeg24", "jpg", "JPEG", 12, 6000, 4000, 92},
    {"png12", "png12", "png", "PNG", 12, 4000, 3000, -1},
    {"webp12", "webp12", "webp", "WEBP", 12, 4000, 3000, 90},
    {"jpeg2", "jpeg2", "jpg", "JPEG", 100, 1920, 1080, 92},
    // Renders and paint-program files, as artists hand them over.
    {"tiff16", "tiff16", "tif", nullptr, 12, 4000, 3000, -1, {"-depth", "16", "-compress", "zip"}},
    {"exr", "exr", "exr", nullptr, 12, 4000, 3000, -1, {}},
    {"heic", "heic", "heic", nullptr, 12, 4000, 3000, -1, {"-quality", "90"}},
    {"psd", "psd", "psd", nullptr, 12, 4000, 3000, -1, {}},
};

void print(const QString &name, double value, int decimals = 2)
{
    std::printf("%s: %.*f\n", qPrintable(name), decimals, value);
    std::fflush(stdout);
}

QStringList files_of(const QString &dir, const Group &g)
{
    QDir d(QDir(dir).filePath(g.folder));
    QStringList out;
    for (const QString &name : d.entryList({QStringLiteral("*.%1").arg(g.ext)}, QDir::Files, QDir::Name))
        out << d.filePath(name);
    return out;
}

int make_corpus(const QString &dir)
{
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    std::atomic<int> failures{0};
    for (const Group &g : GROUPS) {
        QDir().mkpath(QDir(dir).filePath(g.folder));
        for (int i = 0; i < g.count; ++i) {
            const QString path = QDir(dir).filePath(QStringLiteral("%1/%2.%3").arg(g.folder).arg(i, 3, 10, QChar('0')).arg(g.ext));
            if (QFile::exists(path))
                continue;
            pool.start([=, &failures] {
                const QImage img = testutils::photo_like_image(g.w, g.h, quint32(1000 + i));
                const QString part = path + QStringLiteral(".part");
                if (g.format) {
                    if (img.save(part, g.format, g.quality) && QFile::rename(part, path))
                        return;
                } else {
                    // ImageMagick writes these from a PNG; its output format follows the given prefix.
                    const QString png = path + QStringLiteral(".src.png");
                    bool ok = img.save(png, "PNG");
                    if (ok) {
                        QProcess p;
                        p.start(QStringLiteral("convert"),
                                QStringList{png} + g.convert_args + QStringList{QStringLiteral("%1:%2").arg(g.ext, part)});
                        ok = p.waitForFinished(-1) && p.exitCode() == 0 && QFile::rename(part, path);
                    }
                    QFile::remove(png);
                    if (ok)
                        return;
                }
                ++failures;
            });
        }
    }
    pool.waitForDone();
    return failures == 0 ? 0 : 1;
}

// Images per second when `decode` runs over all files on `threads` threads.
template <typename F>
double throughput(const QStringList &files, int threads, F decode)
{
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    std::atomic<int> ok{0};
    QElapsedTimer timer;
    timer.start();
    for (const QString &f : files)
        pool.start([&ok, f, decode] { ok += decode(f) ? 1 : 0; });
    pool.waitForDone();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (ok != files.size())
        std::fprintf(stderr, "warning: %d of %d files did not decode\n", int(files.size()) - ok.load(), int(files.size()));
    return files.size() / seconds;
}

// Runs `program` once per group of arguments, all at the same time; returns the wall time in seconds or
// -1 when a run fails.
double run_parallel(const QString &program, const QList<QStringList> &argument_sets, const QProcessEnvironment &env)
{
    QList<QProcess *> procs;
    QElapsedTimer timer;
    timer.start();
    for (const QStringList &args : argument_sets) {
        auto *p = new QProcess;
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(program, args);
        procs << p;
    }
    bool ok = true;
    for (QProcess *p : procs) {
        ok = p->waitForFinished(-1) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && ok;
        delete p;
    }
    return ok ? timer.nsecsElapsed() / 1e9 : -1;
}

// vipsthumbnail over the files with two processes of one thread each, or one process of two threads,
// whichever is faster: images per second.
double vips_throughput(const QStringList &files, const QString &out_dir)
{
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (vips.isEmpty())
        return -1;
    const QStringList head{QStringLiteral("-s"), QStringLiteral("1200"), QStringLiteral("-o"),
                           QDir(out_dir).filePath(QStringLiteral("%s.v"))};
    QStringList half[2];
    for (int i = 0; i < files.size(); ++i)
        half[i % 2] << files[i];
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
    const double two_procs = run_parallel(vips, {head + half[0], head + half[1]}, env);
    env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("2"));
    const double one_proc = run_parallel(vips, {head + files}, env);
    const double best = std::min(two_procs < 0 ? 1e9 : two_procs, one_proc < 0 ? 1e9 : one_proc);
    return best >= 1e9 ? -1 : files.size() / best;
}

// ImageMagick's thumbnail path (with the JPEG size hint, so it decodes JPEGs scaled as well), two
// single-threaded processes in parallel: images per second.
double magick_throughput(const QStringList &files, const QString &out_dir, bool size_hint)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        return -1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
    env.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
    QElapsedTimer timer;
    timer.start();
    // Two lanes, each converting its files one after another.
    QList<QStringList> lanes(2);
    for (int i = 0; i < files.size(); ++i)
        lanes[i % 2] << files[i];
    std::atomic<bool> ok{true};
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    for (int lane = 0; lane < 2; ++lane) {
        pool.start([&, lane] {
            for (const QString &f : lanes[lane]) {
                QProcess p;
                p.setProcessEnvironment(env);
                // The size hint only for files larger than it: on smaller ones it makes ImageMagick upscale.
                QStringList args;
                if (size_hint)
                    args << QStringLiteral("-define") << QStringLiteral("jpeg:size=2400x2400");
                args << f << QStringLiteral("-thumbnail") << QStringLiteral("1200x1200")
                     << QDir(out_dir).filePath(QStringLiteral("m%1.miff").arg(lane));
                p.start(convert, args);
                if (!p.waitForFinished(-1) || p.exitCode() != 0)
                    ok = false;
            }
        });
    }
    pool.waitForDone();
    return ok ? files.size() / (timer.nsecsElapsed() / 1e9) : -1;
}

void warm_cache(const QStringList &files)
{
    for (const QString &f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
}

bool wanted(const QString &name, const QStringList &prefixes)
{
    if (prefixes.isEmpty())
        return true;
    for (const QString &p : prefixes)
        if (name.startsWith(p) || p.startsWith(name))
            return true;
    return false;
}

int run_thumb(const QString &dir, const QStringList &prefixes)
{
    QTemporaryDir out;
    for (const Group &g : GROUPS) {
        const QString base = QStringLiteral("thumb_%1").arg(g.name);
        if (!wanted(base, prefixes))
            continue;
        const QStringList files = files_of(dir, g);
        if (files.isEmpty()) {
            std::fprintf(stderr, "no corpus for %s in %s\n", g.folder, qPrintable(dir));
            return 1;
        }
        warm_cache(files);
        // The machine may be shared: the best of three alternating rounds for the fast path and vips.
        double fast = 0, vips = -1;
        for (int round = 0; round < 3; ++round) {
            fast = std::max(fast, throughput(files, 2, [](const QString &f) { return !decode_image(f, MAX_QUALITY_SIZE).isNull(); }));
            vips = std::max(vips, vips_throughput(files, out.path()));
        }
        // The plain path (Qt's reader, then a smooth scale) where Qt reads the format.
        const bool qt_reads = QImageReader::supportedImageFormats().contains(QByteArray(g.ext));
        const double plain = !qt_reads ? -1 : throughput(files, 2, [](const QString &f) {
            QImageReader reader(f);
            reader.setAutoTransform(true);
            const QImage full = reader.read();
            return !full.scaled(capped_size(full.size(), MAX_QUALITY_SIZE), Qt::KeepAspectRatio, Qt::SmoothTransformation).isNull();
        });
        print(base + QStringLiteral("_ips"), fast);
        if (plain > 0)
            print(base + QStringLiteral("_plain_ips"), plain);
        if (vips > 0) {
            print(base + QStringLiteral("_vips_ips"), vips);
            print(base + QStringLiteral("_vs_vips"), fast / vips);
            if (plain > 0)
                print(base + QStringLiteral("_plain_vs_vips"), plain / vips);
        } else {
            std::printf("%s_vs_vips: n/a (vipsthumbnail %s)\n", qPrintable(base),
                        QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty()
                            ? "is not installed" : qPrintable(QStringLiteral("does not read .%1 files").arg(g.ext)));
            std::fflush(stdout);
        }
        const double magick = !g.format ? -1 : magick_throughput(files, out.path(), qstrcmp(g.format, "JPEG") == 0 && g.w > 2400);
        if (magick > 0) {
            print(base + QStringLiteral("_magick_ips"), magick);
            print(base + QStringLiteral("_vs_magick"), fast / magick);
        }
    }
    return 0;
}

int run_psnr(const QString &dir)
{
    double lowest = 99;
    QString worst;
    for (const Group &g : GROUPS) {
        if (!QImageReader::supportedImageFormats().contains(QByteArray(g.ext)))
            continue;   // no reference decode
        const QStringList files = files_of(dir, g);
        QList<double> values(files.size(), 0.0);
        QThreadPool pool;
        pool.setMaxThreadCount(2);
        for (int i = 0; i < files.size(); ++i) {
            pool.start([&values, &files, i] {
                QImageReader reader(files[i]);
                reader.setAutoTransform(true);
                const QImage full = reader.read();
                const QImage reference =
                    full.scaled(capped_size(full.size(), MAX_QUALITY_SIZE), Qt::KeepAspectRatio, Qt::SmoothTransformation);
                values[i] = testutils::psnr(decode_image(files[i], MAX_QUALITY_SIZE), reference);
            });
        }
        pool.waitForDone();
        for (int i = 0; i < values.size(); ++i) {
            if (values[i] < lowest) {
                lowest = values[i];
                worst = files[i];
            }
        }
    }
    print(QStringLiteral("thumb_psnr_db"), lowest, 1);
    if (!worst.isEmpty())
        std::fprintf(stderr, "lowest PSNR: %s\n", qPrintable(worst));
    return 0;
}

long peak_rss_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// 40 loading tasks over the 24 MP files on a 6-thread pool, as the grid runs them.
int run_rss(const QString &dir, bool plain)
{
    const QStringList files = files_of(dir, GROUPS[0]);
    if (files.isEmpty())
        return 1;
    QThreadPool pool;
    pool.setMaxThreadCount(6);
    std::atomic<int> delivered{0};
    for (int i = 0; i < 40; ++i) {
        const QString f = files[i % files.size()];
        if (plain) {
            pool.start([f, &delivered] {
                QImageReader reader(f);
                const QImage full = reader.read();
                delivered += full.scaled(1200, 1200, Qt::KeepAspectRatio, Qt::SmoothTransformation).isNull() ? 0 : 1;
            });
        } else {
            auto *carrier = new WorkerSignals;
            QObject::connect(carrier, &WorkerSignals::finished, carrier, [&delivered] { ++delivered; }, Qt::DirectConnection);
            pool.start(new ImageLoadWorker(f, 200, carrier));
        }
    }
    pool.waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (delivered != 40)
        std::fprintf(stderr, "warning: %d of 40 decodes delivered\n", delivered.load());
    print(plain ? QStringLiteral("thumb_pool_peak_rss_mb_plain") : QStringLiteral("thumb_pool_peak_rss_mb"),
          peak_rss_kb() / 1024.0, 0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    limit_allocator_heaps();   // as the program does before its first decode
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_decode corpus|thumb|psnr|rss DIR [...]\n");
        return 2;
    }
    const QString mode = args[0], dir = args[1];
    if (mode == "corpus")
        return make_corpus(dir);
    if (mode == "thumb")
        return run_thumb(dir, args.mid(2));
    if (mode == "psnr")
        return run_psnr(dir);
    if (mode == "rss")
        return run_rss(dir, args.value(2) == "plain");
    std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
    return 2;
}
