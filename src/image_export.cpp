/*
 * Copies a sequence of pictures into a folder under new names while keeping source files from
 * being overwritten before their own turn. The constructor fixes names and indexes sources by file
 * identity; export_one() then checks an image, moves aside other sources in the way of its target,
 * writes the copy and records the result. Readability checks run on the pool in a window just
 * ahead of the current index, so going through the indexes in ascending order makes best use of
 * them. finish() comes last, because sources that still sit under a temporary name are dealt with
 * there.
 */
#include "image_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QThreadPool>
#include <cstdio>

#include "export_decode.h"
#include "export_files.h"
#include "export_naming.h"
#include "picture_address.h"
#include "utils_workers.h"

namespace {

// Two paths to one file must give the same key, since _by_identity finds the sources a copy would
// replace through it. An invalid id gives an empty key, which the constructor leaves out of the
// index.
QString identity_key(const FileId &id)
{
    if (!id.valid)
        return {};
#ifdef Q_OS_UNIX
    // Inode numbers are unique only within one device, so both go in; the colon keeps device 1,
    // inode 23 ("1:23") apart from device 12, inode 3 ("12:3").
    return QString::number(id.device) + u':' + QString::number(id.inode);
#else
    return id.canonical.toLower();
#endif
}

} // namespace

bool write_page_picture(const QString &address, const QString &target, QString *error)
{
    const QImage image = load_image_safely(address, 1);
    if (image.isNull()) {
        *error = QStringLiteral("cannot draw %1").arg(picture_name(address));
        return false;
    }
    // Written beside the target and renamed over it, so a failure never leaves half a picture.
    QSaveFile file(target);
    // The order matters: nothing appears at the target until commit() succeeds, and leaving
    // earlier lets QSaveFile discard its temporary file.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void print_to_stdout(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

ImageExporter::ImageExporter(const QVector<ExportSource> &sources, const QString &folder, const QString &prefix,
                             QThreadPool *pool)
    : _folder(folder), _pool(pool), _stop(std::make_shared<std::atomic_bool>(false))
{
    QStringList names;
    _items.reserve(sources.size());
    for (int i = 0; i < sources.size(); ++i) {
        Item item;
        item.source = sources[i];
        item.file_name = picture_name(sources[i].path);
        // Each use of a picture is a copy of its own, read from the same file (or page).
        item.read_path = first_use(sources[i].path);
        names << export_source_name(sources[i].path);
        _items << item;
        const QString key = identity_key(file_id(item.read_path));
        if (!key.isEmpty())
            _by_identity[key] << i;
    }
    _new_names = export_file_names(prefix, names);
}

ImageExporter::~ImageExporter()
{
    // Does not wait for the pool: queued checks hold their own reference to the flag and a copy of
    // the path, so they can outlive this object and end early.
    _stop->store(true);
}

QString image_export_message(const ImageExportOutcome &o)
{
    // A summary counts as included only if there were entries to write and the file is neither
    // missing nor left over from an earlier export.
    const bool summary = o.has_entries && !o.summary_failed && !o.summary_kept;
    const bool mapping = o.mapping_enabled && !o.mapping_failed && !o.mapping_kept;
    QString included;
    if (summary && mapping)
        included = QStringLiteral(" (Summary & Mapping included)");
    else if (summary)
        included = QStringLiteral(" (Summary included)");
    else if (mapping)
        included = QStringLiteral(" (Mapping included)");
    if (o.complete())
        return QStringLiteral("Export complete.") + included;

    QStringList problems;
    if (o.skipped > 0)
        problems << QStringLiteral("%1 unreadable skipped").arg(o.skipped);
    if (o.failed > 0)
        problems << QStringLiteral("%1 failed").arg(o.failed);
    if (o.summary_failed)
        problems << QStringLiteral("summary not written");
    if (o.mapping_failed)
        problems << QStringLiteral("mapping not written");
    if (o.summary_kept && o.mapping_kept)
        problems << QStringLiteral("earlier summary and mapping kept");
    else if (o.summary_kept)
        problems << QStringLiteral("earlier summary kept");
    else if (o.mapping_kept)
        problems << QStringLiteral("earlier mapping kept");
    // With 8 of 10 written, one skipped and one failed, this reads "Exported 8 of 10 images — 1
    // unreadable skipped, 1 failed."
    return QStringLiteral("Exported %1 of %2 images — %3.").arg(o.written).arg(o.total).arg(problems.join(QStringLiteral(", ")))
           + included;
}

void ImageExporter::_start_checks(int from)
{
    if (!_pool)
        return;
    // A few checks run ahead of the copies; each result is one boolean, so memory stays flat.
    const int ahead = std::max(2, 2 * _pool->maxThreadCount());
    _checks_started = std::max(_checks_started, from);
    while (_checks_started < count() && _checks_started < from + ahead) {
        Item &item = _items[_checks_started++];
        item.checked_path = item.read_path;
        const QString path = item.read_path;
        // The task captures copies and never `this`, as it may run after the exporter is gone.
        const auto stop = _stop;
        item.check = run_on_pool<bool>(_pool, [path, stop] { return !stop->load() && image_is_readable(path); }).share();
    }
}

bool ImageExporter::_check(int i)
{
    _start_checks(i);
    Item &item = _items[i];
    if (!_pool)
        return image_is_readable(item.read_path);
    if (!item.check.valid() || item.checked_path != item.read_path) {
        // The source was moved aside after its check started: check it where it is now.
        item.checked_path = item.read_path;
        const QString path = item.read_path;
        item.check = run_on_pool<bool>(_pool, [path] { return image_is_readable(path); }).share();
    }
    bool ok = false;
    try {
        // Blocks until the result is there; a check that throws counts as unreadable, so one bad
        // file does not end the export.
        ok = item.check.get();
    } catch (const std::exception &) {
        ok = false;
    }
    // Refills the window before the caller starts copying, so the pool works during the copy.
    _start_checks(i + 1);
    return ok;
}

bool ImageExporter::_protect_sources(int i, const QString &target, QString *error)
{
    // No identifiable file at the target means no source can be lost there.
    const FileId target_id = file_id(target);
    if (!target_id.valid)
        return true;
    const QString key = identity_key(target_id);
    // A copy of the list, because the loop below edits _by_identity.
    const QVector<int> holders = _by_identity.value(key);
    for (const int j : holders) {
        Item &other = _items[j];
        // The image's own source is refused by the copy; one already copied lives on in its copy.
        if (j == i || other.state == State::Exported || file_id(other.read_path) != target_id)
            continue;
        const QString dir = QFileInfo(other.read_path).absolutePath();
        const QString kept = QDir(dir).filePath(free_kept_name(dir, other.file_name));
        if (!QFile::rename(other.read_path, kept)) {
            *error = QStringLiteral("cannot move %1 aside before replacing it").arg(other.read_path);
            return false;
        }
        other.read_path = kept;
        other.moved = true;
        const QString new_key = identity_key(file_id(kept));
        // On Unix a rename within a folder keeps device and inode, so the key stays; a key made
        // from the path changes and the item must move to its new entry.
        if (new_key != key) {
            _by_identity[key].removeOne(j);
            _by_identity[new_key] << j;
        }
    }
    return true;
}

void ImageExporter::_settle(int j)
{
    Item &item = _items[j];
    if (!item.moved)
        return;
    // exists() follows links and is false for a dangling one, so the link itself is tested too:
    // its name is still taken.
    const bool name_free = !QFileInfo(item.source.path).exists() && !QFileInfo(item.source.path).isSymLink();
    if (name_free) {
        if (QFile::rename(item.read_path, item.source.path)) {
            item.read_path = item.source.path;
            item.moved = false;
        }
        // If the rename failed, `moved` stays true and a later call, such as the one from
        // finish(), tries again.
        return;
    }
    if (item.state == State::Exported) {
        // Its bytes are in its own copy now; the name it had holds another image's copy.
        QFile::remove(item.read_path);
        item.moved = false;
        return;
    }
    // Reached for an image not exported whose name is now taken; clearing `moved` afterwards keeps
    // the message from being printed twice.
    print_to_stdout(QStringLiteral("Kept %1 as %2").arg(item.source.path, item.read_path));
    item.moved = false;
}

bool ImageExporter::export_one(int i)
{
    Item &item = _items[i];
    if (!_check(i)) {
        item.state = State::NotExported;
        ++skipped;
        _settle(i);
        return false;
    }
    const QString &name = _new_names[i];
    const QString target = QDir(_folder).filePath(name);
    QString error;
    bool ok = is_plain_file_name(name);
    if (!ok)
        error = QStringLiteral("'%1' is not a plain file name").arg(name);
    if (is_page_address(item.read_path)) {
        // A page has no file of its own: it is drawn and written as a PNG picture.
        ok = ok && _protect_sources(i, target, &error) && write_page_picture(item.read_path, target, &error);
    } else {
        // A copy onto the source itself (its own name in its own folder): the file already is the copy.
        const bool in_place = ok && file_id(item.read_path) == file_id(target);
        // The && chain stops at the first failure, so `error` holds that step's reason and nothing
        // is copied unless the sources in the way were moved.
        ok = ok && (in_place || (_protect_sources(i, target, &error) && copy_file_preserving(item.read_path, target, &error)));
    }
    if (!ok) {
        print_to_stdout(QStringLiteral("Error exporting %1: %2").arg(item.source.path, error));
        item.state = State::NotExported;
        ++failed;
        _settle(i);
        return false;
    }
    ++written;
    item.state = State::Exported;
    mapping << qMakePair(name, item.file_name);
    SummaryEntry entry{name, item.source.note, item.source.color, item.source.duration_ms};
    entry.scene = item.source.scene;
    entry.shot = item.source.shot;
    entry.text = item.source.text;
    if (list_every_copy || writes_summary_entry(entry))
        entries << entry;
    // Must follow the change of state: _settle() deletes a moved source only once it is marked
    // Exported.
    _settle(i);
    return true;
}

void ImageExporter::finish()
{
    _stop->store(true);
    for (int j = 0; j < count(); ++j)
        _settle(j);
}
