// Export benchmarks: image export against cp, the readability check against a plain decode, the
// summary reader and writer, and sheet pages against ImageMagick's montage.
//
//   bench_export corpus DIR           generate the export corpus once (photo-like JPEGs)
//   bench_export images DIR GROUP     export_<group>_ms_per_image, export_<group>_cp_ms_per_image,
//                                     check_<group>_ms_per_image, decode_<group>_ms_per_image
//   bench_export summary              summary_write_10000_ms, summary_read_10000_ms
//   bench_export sheets DIR [1core]   sheet_grid24_…, sheet_list10_s, sheet_psnr_db
//   bench_export pdf DIR              pdf_grid24_s (one A4 page of 24 images of 24 MP) beside
//                                     pdf_grid24_png_s (the same page as PNG), pdf_a4_mb_per_page
//   bench_export rss PNGDIR [THREADS] export_png12_peak_rss_mb: peak memory of an image export of 40
//                                     12 MP PNG files with their readability checks (the export pool as
//                                     the window makes it, or THREADS threads as on a larger machine)
//
// Prints one "name: value" line per figure. Groups: jpeg24 (40 files of 24 MP), jpeg2 (1000 of 2 MP).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "../tests/fixture_images.h"
#include "bench_util.h"
#include "export_decode.h"
#include "export_files.h"
#include "image_export.h"
#include "pdf_export.h"
#include "summary_file.h"
#include "tolvane.h"
#include "utils_workers.h"

namespace {

// A set of equally sized JPEGs that make_corpus() writes and that the image, sheet and PDF
// benchmarks read back through files_of(). The summary benchmark needs no corpus, and the memory
// benchmark takes a PNG folder given on the command line instead. The name is at once the command
// line argument, part of the folder name and part of the figure names, so changing it loses sight
// of an existing corpus and renames the figures.
struct Group
{
    const char *name;
    // bench_images() refuses to run unless the folder holds exactly count files. The width and
    // height matter only while generating: files already on disk keep their old size when these
    // change.
    int count, w, h;
};

// The order matters: bench_sheets() and bench_pdf() take the first 24 files of GROUPS[0], so the
// first entry has to be a group of at least 24 large images.
const Group GROUPS[] = {{"jpeg24", 40, 6000, 4000}, {"jpeg2", 1000, 1920, 1080}};

// Flushes after each figure, so that the ones already measured reach a pipe or log even if a later
// step takes long or dies.
void print(const QString &name, double value, int decimals = 2)
{
    std::printf("%s: %.*f\n", qPrintable(name), decimals, value);
    std::fflush(stdout);
}

// The pointer leads into the static table, so it stays valid and nobody frees it. Null for an
// unknown name is what makes main() fall through to the usage text.
const Group *group_named(const QString &name)
{
    for (const Group &g : GROUPS)
        if (name == QLatin1String(g.name))
            return &g;
    return nullptr;
}

// The prefix keeps this corpus apart from bench_decode's, which has a jpeg24 folder of its own,
// when both use the same DIR.
QString group_dir(const QString &dir, const Group &g)
{
    return QDir(dir).filePath(QStringLiteral("export_%1").arg(g.name));
}

// Sorted by name, which is also numeric order because the numbers are zero-padded; the first 24
// files are therefore the same ones in each run. Half-written files end in .jpg.part and do not
// match the filter.
QStringList files_of(const QString &dir, const Group &g)
{
    QDir d(group_dir(dir, g));
    QStringList out;
    for (const QString &name : d.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        out << d.filePath(name);
    return out;
}

// Can be repeated after an interruption: files that exist are skipped and only the missing ones
// are made. Returns 1 if any image could not be saved or renamed.
int make_corpus(const QString &dir)
{
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    std::atomic<int> failures{0};
    for (const Group &g : GROUPS) {
        QDir().mkpath(group_dir(dir, g));
        for (int i = 0; i < g.count; ++i) {
            // Padded to four digits, so i = 7 gives "photo 0007.jpg". The space in the name is
            // part of what the export and cp have to handle.
            const QString path = QDir(group_dir(dir, g)).filePath(QStringLiteral("photo %1.jpg").arg(i, 4, 10, QChar('0')));
            if (QFile::exists(path))
                continue;
            // The job runs after the loop has moved on, so it copies the path, the group and the
            // index; only the atomic counter is shared by reference.
            pool.start([=, &failures] {
                // The seed depends on the index alone: image 3 gets 5003 in either group.
                const QImage img = testutils::photo_like_image(g.w, g.h, quint32(5000 + i));
                // Saved under a temporary name and renamed when complete, so an interrupted run
                // leaves no truncated .jpg that the exists() check would then skip. The format has
                // to be named in save() because the .part suffix does not tell it.
                const QString part = path + QStringLiteral(".part");
                if (img.save(part, "JPEG", 92) && QFile::rename(part, path))
                    return;
                ++failures;
            });
        }
    }
    // The jobs refer to the counter on this stack frame, so they must all end before it is read
    // and before the function returns.
    pool.waitForDone();
    return failures == 0 ? 0 : 1;
}

// Reads every file once so that all runs start from the page cache.
void warm(const QStringList &files)
{
    for (const QString &f : files) {
        QFile file(f);
        // The data is dropped as it is read, 1 MiB at a time; an empty read, at the end of the
        // file or on an error, ends the loop. Files that do not open are skipped.
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
}

// Sorts its own copy, so the caller's order stays. The list must not be empty. With an even number
// of values it takes the upper of the middle two: for {5, 3} that is v[1] = 5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Alternates an export and a cp of the same files, so that a change in the machine's load touches
// both, then times the readability check and the full decode on a sample.
int bench_images(const QString &dir, const Group &g)
{
    const QStringList files = files_of(dir, g);
    // The times below are divided by g.count, so a partly generated corpus would give wrong
    // figures per image.
    if (files.size() != g.count) {
        std::fprintf(stderr, "corpus incomplete: %lld of %d files\n", qlonglong(files.size()), g.count);
        return 1;
    }
    warm(files);
    QVector<ExportSource> sources;
    for (const QString &f : files)
        sources << ExportSource{f, QStringLiteral("a note"), QStringLiteral("#ff9100")};
    // The group of 1000 files gets two runs, for which median() reports the slower one; the group
    // of 40 gets three.
    const int runs = g.count > 100 ? 2 : 3;
    std::vector<double> ours, cp;
    for (int run = 0; run < runs; ++run) {
        {
            // Created inside DIR, beside the corpus, just like the destination for cp. Its removal
            // at the end of the block falls outside the timed span.
            QTemporaryDir dest(QDir(dir).filePath(QStringLiteral("out-XXXXXX")));
            // Declared before the exporter that uses it, so it is destroyed after it.
            QThreadPool pool;  // as the window's export pool
            pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
            QElapsedTimer timer;
            timer.start();
            ImageExporter exporter(sources, dest.path(), QStringLiteral("image_"), &pool);
            int written = 0;
            for (int i = 0; i < exporter.count(); ++i)
                written += exporter.export_one(i) ? 1 : 0;
            // Comes before the entries are read and before the clock is, so that what it completes
            // counts in both the summary and the time.
            exporter.finish();
            QString error;
            write_file_atomically(QDir(dest.path()).filePath(summary_file_name(QStringLiteral("image_"))),
                                  summary_file_bytes(exporter.entries), &error);
            // Nanoseconds to milliseconds, then per image: 2 s for 40 images gives 2000 / 40 = 50
            // ms. The summary file is included.
            ours.push_back(timer.nsecsElapsed() / 1e6 / g.count);
            if (written != g.count)
                std::fprintf(stderr, "warning: %d of %d copies written\n", written, g.count);
        }
        {
            QTemporaryDir dest(QDir(dir).filePath(QStringLiteral("cp-XXXXXX")));
            QElapsedTimer timer;
            timer.start();
            // One cp process takes the whole list, so its start-up cost is spread over all files.
            // The trailing slash makes cp insist on a directory as the target.
            const int rc = QProcess::execute(QStringLiteral("cp"),
                                             QStringList{QStringLiteral("--preserve=mode,timestamps")} + files
                                                 + QStringList{dest.path() + QLatin1Char('/')});
            cp.push_back(timer.nsecsElapsed() / 1e6 / g.count);
            if (rc != 0)
                std::fprintf(stderr, "warning: cp failed\n");
        }
    }
    print(QStringLiteral("export_%1_ms_per_image").arg(g.name), median(ours));
    print(QStringLiteral("export_%1_cp_ms_per_image").arg(g.name), median(cp));

    // The readability check against a plain full decode, one thread, on a sample.
    const QStringList sample = files.mid(0, std::min<qsizetype>(files.size(), 20));
    // Only the time counts here; the results of both loops are dropped. The sample is 20 files at
    // most and is already in the page cache.
    QElapsedTimer timer;
    timer.start();
    for (const QString &f : sample)
        image_is_readable(f);
    print(QStringLiteral("check_%1_ms_per_image").arg(g.name), timer.nsecsElapsed() / 1e6 / sample.size());
    timer.restart();
    for (const QString &f : sample)
        load_image_safely(f);
    print(QStringLiteral("decode_%1_ms_per_image").arg(g.name), timer.nsecsElapsed() / 1e6 / sample.size());
    return 0;
}

// Runs one export and reports the peak of the whole process, so each figure needs a fresh process.
int bench_export_rss(const QString &png_dir, int threads)
{
    QStringList files;
    const QDir d(png_dir);
    for (const QString &name : d.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        files << d.filePath(name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no PNG files in %s\n", qPrintable(png_dir));
        return 1;
    }
    // Goes round the files found until there are 40 sources: with 12 files, source 12 is file 0
    // again.
    QVector<ExportSource> sources;
    for (int i = 0; i < 40; ++i)
        sources << ExportSource{files[i % files.size()], QString(), QString()};
    // Placed next to the PNG folder rather than in it, so the copies do not mix with the input.
    QTemporaryDir dest(QDir(png_dir).filePath(QStringLiteral("../rss-out-XXXXXX")));
    QThreadPool pool;  // as the window's export pool
    // Zero threads means the default size, at least two.
    pool.setMaxThreadCount(threads > 0 ? threads : std::max(2, QThread::idealThreadCount()));
    ImageExporter exporter(sources, dest.path(), QStringLiteral("image_"), &pool);
    int written = 0;
    for (int i = 0; i < exporter.count(); ++i)
        written += exporter.export_one(i) ? 1 : 0;
    exporter.finish();
    // Work still in the pool could raise the peak, so it has to end before the figure is read.
    pool.waitForDone();
    if (written != exporter.count())
        std::fprintf(stderr, "warning: %d of %d copies written\n", written, exporter.count());
    // VmHWM is the kernel's high-water mark of resident memory since the process started, in kB;
    // it does not fall when memory is freed.
    print(threads > 0 ? QStringLiteral("export_png12_%1threads_peak_rss_mb").arg(threads)
                      : QStringLiteral("export_png12_peak_rss_mb"),
          status_kb("VmHWM:") / 1024.0, 0);
    return 0;
}

// Writes and reads back 10000 entries five times and gives up without figures if a write fails or
// the notes do not all come back.
int bench_summary()
{
    QList<SummaryEntry> entries;
    // Names count from image_00001.jpg to image_10000.jpg, so none repeats. Each note holds a line
    // break and a colon, and each third entry, starting with the first, has no colour, so the
    // reader and writer meet both cases.
    for (int i = 0; i < 10000; ++i)
        entries << SummaryEntry{QStringLiteral("image_%1.jpg").arg(i + 1, 5, 10, QChar('0')),
                                QStringLiteral("Shot %1: camera pans left, hold two beats,\nthen cut to the close-up.").arg(i),
                                i % 3 ? QStringLiteral("#FF9100") : QString()};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image__tolvane_data.txt"));
    std::vector<double> write_ms, read_ms;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!write_file_atomically(path, summary_file_bytes(entries), &error))
            return 1;
        write_ms.push_back(timer.nsecsElapsed() / 1e6);
        // The read time covers opening the file, strict UTF-8 decoding, normalizing line ends and
        // parsing.
        timer.restart();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QString text;
        decode_utf8_strict(file.readAll(), &text, &error);
        const SummaryData data = parse_summary_text(normalize_line_ends(text));
        read_ms.push_back(timer.nsecsElapsed() / 1e6);
        if (data.notes.size() != 10000)
            return 1;
    }
    print(QStringLiteral("summary_write_10000_ms"), median(write_ms));
    print(QStringLiteral("summary_read_10000_ms"), median(read_ms));
    return 0;
}

// Wall time of one montage run on one core, in milliseconds; -1 when it cannot run.
double montage_ms(const QStringList &files, const QString &out)
{
    const QString montage = QStandardPaths::findExecutable(QStringLiteral("montage"));
    const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    if (montage.isEmpty())
        return -1;
    // The size hint lets the JPEG decoder work at reduced scale, with twice the 150 pixels of a
    // tile to spare for the final resize.
    QStringList args{QStringLiteral("-define"), QStringLiteral("jpeg:size=300x300")};
    // Five columns of 150 pixel tiles, the same layout that bench_sheets() asks of its own grid
    // sheet.
    args << files << QStringLiteral("-tile") << QStringLiteral("5x") << QStringLiteral("-geometry")
         << QStringLiteral("150x150+5+5") << QStringLiteral("-background") << QStringLiteral("#1a1a1a") << out;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Limits ImageMagick to one thread even where taskset is not installed and the process cannot
    // be pinned to core 0.
    env.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    if (!taskset.isEmpty())
        p.start(taskset, QStringList{QStringLiteral("-c"), QStringLiteral("0"), montage} + args);
    else
        p.start(montage, args);
    // Waits without a time limit; false here means that the program did not start.
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

// Compares the grid page with montage, then, unless one_core is set, times the list page and
// measures thumbnail quality. The flag only tags the figure names and skips the second part; it
// does not itself tie this process to one core.
int bench_sheets(const QString &dir, bool one_core)
{
    const QStringList files = files_of(dir, GROUPS[0]).mid(0, 24);
    if (files.size() != 24)
        return 1;
    warm(files);
    Tolvane w;
    const QFont font(QStringLiteral("Arial"), 9);
    QFont bold(QStringLiteral("Arial"), 10);
    bold.setBold(true);
    QTemporaryDir out;
    std::vector<double> grid_ms;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QImage page = w._render_grid_sheet(files, 5, 150, false, false, false, 10, font, 1000, 0);
        QString error;
        save_image_atomically(page, out.filePath(QStringLiteral("ours.png")), "png", &error);
        // Includes encoding and saving the PNG, since montage's time includes writing its PNG too.
        grid_ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::vector<double> montage;
    for (int run = 0; run < 3; ++run)
        montage.push_back(montage_ms(files, out.filePath(QStringLiteral("montage.png"))));
    const QString tag = one_core ? QStringLiteral("_1core") : QString();
    print(QStringLiteral("sheet_grid24%1_ms").arg(tag), median(grid_ms), 0);
    // A first run of -1, as when montage is not installed, leaves out the comparison.
    if (montage[0] > 0) {
        print(QStringLiteral("sheet_grid24_montage_1core_ms"), median(montage), 0);
        // Below 1 means faster than montage: 600 ms against 1200 ms gives 0.50.
        print(QStringLiteral("sheet_grid24%1_vs_montage").arg(tag), median(grid_ms) / median(montage));
    }
    if (one_core)
        return 0;

    const QStringList ten = files.mid(0, 10);
    // The list page finds its notes in the window by file path, so they must be there before it is
    // drawn.
    for (const QString &f : ten)
        w.custom_notes.insert(f, QStringLiteral("Wide establishing shot. The camera drifts right over the rooftops "
                                                "while the title fades in; hold for three seconds."));
    std::vector<double> list_s;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QImage page = w._render_list_sheet(ten, 150, true, true, true, 10, font, bold, 1000, 0);
        QString error;
        save_image_atomically(page, out.filePath(QStringLiteral("list.png")), "png", &error);
        list_s.push_back(timer.nsecsElapsed() / 1e9);
    }
    print(QStringLiteral("sheet_list10_s"), median(list_s));

    // Starting value for the minimum, and so also the highest figure that can be printed.
    double worst = 99;
    for (const QString &f : files) {
        const QImage drawn = load_sheet_thumbnail(f, 150);
        // The reference is a full decode with one smooth scale to the same 150 pixel box, so the
        // figure shows what the thumbnail loader's own route costs in quality.
        const QImage reference = load_image_safely(f).scaled(150, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        worst = std::min(worst, testutils::psnr(drawn, reference));
    }
    print(QStringLiteral("sheet_psnr_db"), worst, 1);
    return 0;
}

// One A4 page of 24 images of 24 MP in four columns with numbers, names and notes, as PDF and as PNG.
int bench_pdf(const QString &dir)
{
    const QStringList files = files_of(dir, GROUPS[0]).mid(0, 24);
    if (files.size() != 24)
        return 1;
    warm(files);
    Tolvane w;
    const QString note = QStringLiteral("Wide establishing shot; the camera drifts right over the rooftops.");
    QVector<PdfSource> sources;
    for (const QString &f : files) {
        // The note goes to both places because the PNG page looks it up in the window while the
        // PDF takes it from its source list; both pages then carry the same text.
        w.custom_notes.insert(f, note);
        sources << PdfSource{f, note, QStringLiteral("#FF9100")};
    }
    PdfChoices choices;
    // Four columns and 24 images make six rows on one page.
    choices.cols = 4;
    choices.grid_per_page = 24;
    const QFont font(QStringLiteral("Arial"), 9);
    QTemporaryDir out;
    std::vector<double> pdf_s;
    std::vector<double> png_s;
    qint64 bytes = 0;
    int pages = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        QByteArray pdf;
        const PdfOutcome outcome = render_pdf_document(sources, choices, QStringLiteral("Bench"), QDate::currentDate(),
                                                       w._export_pool(), {}, &pdf);
        QString error;
        if (!outcome.error.isEmpty() || !write_file_atomically(out.filePath(QStringLiteral("ours.pdf")), pdf, &error))
            return 1;
        pdf_s.push_back(timer.nsecsElapsed() / 1e9);
        bytes = pdf.size();
        pages = outcome.pages;

        // Starts the clock anew, so the PNG time does not contain the PDF's.
        timer.start();
        const QImage page = w._render_grid_sheet(files, 4, 150, true, true, true, 10, font, 1000, 0);
        save_image_atomically(page, out.filePath(QStringLiteral("ours.png")), "png", &error);
        png_s.push_back(timer.nsecsElapsed() / 1e9);
    }
    print(QStringLiteral("pdf_grid24_s"), median(pdf_s));
    print(QStringLiteral("pdf_grid24_png_s"), median(png_s));
    print(QStringLiteral("pdf_grid24_vs_png"), median(pdf_s) / median(png_s));
    // Decimal megabytes from the last run: 3,000,000 bytes on one page print as 3.00. The lower
    // bound of 1 avoids a division by zero.
    print(QStringLiteral("pdf_a4_mb_per_page"), bytes / 1e6 / std::max(1, pages));
    return 0;
}

} // namespace

// Each mode is taken only with enough arguments; anything else ends at the usage text with exit
// code 2. The QApplication has to exist before the sheet and PDF benchmarks create their window.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("corpus") && args.size() >= 2)
        return make_corpus(args[1]);
    if (mode == QLatin1String("images") && args.size() >= 3 && group_named(args[2]))
        return bench_images(args[1], *group_named(args[2]));
    if (mode == QLatin1String("summary"))
        return bench_summary();
    if (mode == QLatin1String("rss") && args.size() >= 2) {
        limit_allocator_heaps();   // as the program does before its first decode
        // A missing or non-numeric thread count becomes 0, which selects the default pool size.
        return bench_export_rss(args[1], args.value(2).toInt());
    }
    if (mode == QLatin1String("pdf") && args.size() >= 2)
        return bench_pdf(args[1]);
    if (mode == QLatin1String("sheets") && args.size() >= 2)
        return bench_sheets(args[1], args.value(2) == QLatin1String("1core"));
    std::fprintf(stderr, "usage: bench_export corpus DIR | images DIR jpeg24|jpeg2 | summary | sheets DIR [1core] | pdf DIR\n");
    return 2;
}
