/*
 * Finds or makes, for each picture of a timeline, a file that an editor can read.
 * write_timeline_media skips pictures readable as they are, reuses PNGs already in the folder, and
 * decodes the rest on a thread pool while the calling thread collects results and reports
 * progress. Its outcome is keyed by first_use of the address, and timeline_file_for looks up with
 * the same key. Only the calling thread changes the outcome; the tasks share nothing but a stop
 * flag.
 */
#include "timeline_media.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>

#include "export_decode.h"
#include "export_files.h"
#include "picture_address.h"
#include "picture_formats.h"
#include "utils_workers.h"

namespace {

// Pictures decoded and encoded at once: large pictures take hundreds of megabytes each.
constexpr int MEDIA_AT_ONCE = 3;

} // namespace

bool timeline_reads_directly(const QString &address)
{
    // Tested before the suffix: a page is one part of a document and has no picture file of its
    // own to name.
    if (is_page_address(address))
        return false;
    static const QStringList readable{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("webp"),
                                      QStringLiteral("tif"), QStringLiteral("tiff")};
    return readable.contains(QFileInfo(picture_file(address)).suffix().toLower());
}

QString timeline_media_folder(const QString &target)
{
    const QFileInfo info(target);
    // Only the last suffix is dropped: "film.v2.otio" gives "film.v2_media".
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + QStringLiteral("_media"));
}

QString timeline_media_name(const QString &address)
{
    const QString file = picture_file(address);
    const QFileInfo info(file);
    if (!info.isFile())
        return {};
    const bool page = is_page_address(address);
    // A change to any of these gives another name, so a PNG of the earlier source is not taken for
    // the current one.
    QString identity = info.absoluteFilePath() + u'\n' + QString::number(info.size()) + u'\n'
                       + QString::number(info.lastModified().toMSecsSinceEpoch());
    if (page)
        identity += QStringLiteral("\npage %1").arg(picture_page(address));
    // Only EXR names depend on the exposure, in steps of a hundredth; changing it leaves the PNGs
    // of other formats reusable.
    if (picture_kind(address) == PictureKind::Exr)
        identity += QStringLiteral("\nexposure %1").arg(std::lround(exr_exposure() * 100));
    const QByteArray key = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex().left(10);
    QString name = info.fileName();
    // Names stay plain and short in every file system.
    for (QChar &c : name)
        if (c.category() == QChar::Other_Control || c == u'%')
            c = u'_';
    // Cut before the page and key are added, so two long names alike in their first 80 characters
    // still differ by key.
    name = name.left(80);
    if (page)
        name += QStringLiteral("_p%1").arg(picture_page(address) + 1);
    return name + u'_' + QString::fromLatin1(key) + QStringLiteral(".png");
}

QString timeline_file_for(const QString &address, const TimelineMediaOutcome &media)
{
    return media.files.value(first_use(address), picture_file(address));
}

TimelineMediaOutcome write_timeline_media(const QStringList &addresses, const QString &folder, QThreadPool *pool,
                                          const std::function<bool(int, int)> &progress)
{
    TimelineMediaOutcome outcome;
    // Each picture once, by its first use.
    QStringList todo;
    QSet<QString> seen;
    for (const QString &address : addresses) {
        const QString picture = first_use(address);
        if (timeline_reads_directly(picture) || seen.contains(picture))
            continue;
        // Marked as seen before the checks that can fail, so a missing picture is listed as failed
        // once, however often it is used.
        seen.insert(picture);
        const QString name = timeline_media_name(picture);
        if (name.isEmpty()) {
            outcome.failed << picture_name(picture);
            continue;
        }
        const QString png = QDir(folder).filePath(name);
        // An empty file does not count as a finished PNG and is made again.
        if (QFileInfo(png).isFile() && QFileInfo(png).size() > 0) {
            outcome.files.insert(picture, png);
            ++outcome.reused;
            continue;
        }
        todo << picture;
    }
    // Leaves before the folder is made, so a timeline that needs no new PNG creates no empty
    // folder.
    if (todo.isEmpty())
        return outcome;
    if (!QDir().mkpath(folder)) {
        outcome.error = QStringLiteral("could not make the folder %1").arg(QDir::toNativeSeparators(folder));
        return outcome;
    }
    struct Done
    {
        QString picture;
        QString png;
        QString error;
    };
    // Shared ownership: each task holds a copy, so the flag lives as long as the last task that
    // may read it.
    auto stop = std::make_shared<std::atomic_bool>(false);
    const auto work = [folder, stop](const QString &picture) {
        Done done{picture, QDir(folder).filePath(timeline_media_name(picture)), QString()};
        // The empty error here is not mistaken for success, because results are no longer
        // collected once the flag is set.
        if (stop->load())
            return done;
        const QImage image = load_image_safely(picture, 1);
        if (image.isNull()) {
            done.error = QStringLiteral("not readable");
            return done;
        }
        const QImage rgb = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                                   : image.convertToFormat(QImage::Format_RGB32);
        // An empty error means success to the collecting loop, so a failed write without a message
        // must be given one.
        if (!save_image_atomically(rgb, done.png, "PNG", &done.error) && done.error.isEmpty())
            done.error = QStringLiteral("not written");
        return done;
    };
    std::vector<std::future<Done>> running;
    int next = 0;
    int finished = 0;
    const int total = int(todo.size());
    while (finished < total) {
        while (next < total && int(running.size()) < MEDIA_AT_ONCE) {
            const QString picture = todo[next++];
            running.push_back(run_on_pool<Done>(pool, [work, picture] { return work(picture); }));
        }
        // The oldest first, so the progress keeps to the order; the caller hears from us every 50 ms.
        std::future<Done> &first = running.front();
        // A timeout reports an unchanged count, which lets the caller cancel while a large picture
        // is still being decoded.
        if (first.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (progress && !progress(finished, total)) {
                stop->store(true);
                outcome.cancelled = true;
                // Tasks not yet begun see the flag and return at once; those already decoding run
                // to their end. Waiting for them means nothing is still being written to the
                // folder after the return.
                for (std::future<Done> &f : running)
                    f.wait();
                return outcome;
            }
            continue;
        }
        // The result is taken out before the erase, which destroys the future that `first` refers
        // to.
        const Done done = first.get();
        running.erase(running.begin());
        ++finished;
        if (done.error.isEmpty()) {
            outcome.files.insert(done.picture, done.png);
            ++outcome.written;
        } else {
            outcome.failed << picture_name(done.picture);
        }
        if (progress && !progress(finished, total)) {
            stop->store(true);
            outcome.cancelled = true;
            for (std::future<Done> &f : running)
                f.wait();
            return outcome;
        }
    }
    return outcome;
}
