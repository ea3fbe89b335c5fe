/*
 * Keeps a short list of file paths, each with a stamp of how its file stood on disk, and stores it
 * as JSON. The constructor loads the list; add() loads it again, moves one path to the front and
 * saves, so windows share the list through the file. Paths are made absolute and clean before they
 * are compared or stored. Stamps taken by this window live in a second map that load() leaves
 * alone. The two free functions ask the file system and touch neither.
 */
#include "recent_sequences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

#include "export_files.h"

namespace {

const QString KEY_RECENT = QStringLiteral("recent_sequences");
constexpr qint64 MAX_LIST_BYTES = 1024 * 1024;

QString clean_absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString write_target(const QString &path)
{
    QString target = clean_absolute(path);
    // A bounded walk: a loop of links ends it where it stands.
    for (int hop = 0; hop < 32; ++hop) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            break;
        target = clean_absolute(QDir(info.absolutePath()).absoluteFilePath(info.symLinkTarget()));
    }
    return target;
}

DiskStamp disk_stamp(const QString &path)
{
    DiskStamp stamp;
    const QFileInfo info(path);
    // A missing file gives the default stamp (exists false, size -1), which equals that of another
    // missing file and differs from that of an existing one.
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    const FileId id = file_id(path);
    stamp.device = id.device;
    stamp.inode = id.inode;
    stamp.size = info.size();
    stamp.modified_ms = info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
    return stamp;
}

RecentSequences::RecentSequences(const QString &folder)
    : _file(QDir(folder).filePath(FILE_NAME))
{
    load();
}

QStringList RecentSequences::paths() const
{
    QStringList list;
    for (const Entry &entry : _entries)
        list.append(entry.path);
    return list;
}

std::optional<DiskStamp> RecentSequences::stamp(const QString &path) const
{
    const QString key = clean_absolute(path);
    const auto own = _own.constFind(key);
    // This window's own stamp wins over the list's, because load() can bring in a newer stamp that
    // another window saved for the same path.
    if (own != _own.cend())
        return *own;
    for (const Entry &entry : _entries) {
        if (entry.path == key)
            return entry.stamp;
    }
    return std::nullopt;
}

void RecentSequences::load()
{
    _entries.clear();
    const QFileInfo info(_file);
    // Only a regular file of sane size is read: a named pipe would keep the open waiting.
    if (!info.isFile() || info.size() > MAX_LIST_BYTES)
        return;
    QFile file(_file);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Damaged JSON or a missing key turns into an empty array at some step of this chain, so the
    // loop below simply does not run.
    const QJsonArray list = QJsonDocument::fromJson(file.read(MAX_LIST_BYTES)).object().value(KEY_RECENT).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        const QString path = o.value("path").toString();
        if (path.isEmpty() || !QDir::isAbsolutePath(path))
            continue;
        const QString key = clean_absolute(path);
        // The list runs from most recent to oldest, so the first of two equal paths is the one to
        // keep.
        if (std::any_of(_entries.cbegin(), _entries.cend(), [&key](const Entry &e) { return e.path == key; }))
            continue;
        Entry entry;
        entry.path = key;
        entry.stamp.exists = o.value("exists").toBool();
        entry.stamp.device = o.value("device").toString().toULongLong();
        entry.stamp.inode = o.value("inode").toString().toULongLong();
        entry.stamp.size = o.value("size").toString().toLongLong();
        entry.stamp.modified_ms = o.value("modified_ms").toString().toLongLong();
        _entries.append(entry);
        if (_entries.size() == LIMIT)
            break;
    }
}

void RecentSequences::add(const QString &path, const std::optional<DiskStamp> &stamp)
{
    // Must come before the changes below: load() replaces _entries, so a later call would drop the
    // new entry.
    load();
    const QString key = clean_absolute(path);
    _entries.removeIf([&key](const Entry &entry) { return entry.path == key; });
    const DiskStamp now = stamp ? *stamp : disk_stamp(key);
    _own.insert(key, now);
    _entries.prepend(Entry{key, now});
    // With LIMIT at 10, an eleventh path pushes out the oldest one.
    while (_entries.size() > LIMIT)
        _entries.removeLast();
    _save();
}

void RecentSequences::_save() const
{
    QJsonArray list;
    for (const Entry &entry : _entries) {
        // Large numbers as text: JSON numbers are doubles.
        list.append(QJsonObject{{"path", entry.path},
                                {"exists", entry.stamp.exists},
                                {"device", QString::number(entry.stamp.device)},
                                {"inode", QString::number(entry.stamp.inode)},
                                {"size", QString::number(entry.stamp.size)},
                                {"modified_ms", QString::number(entry.stamp.modified_ms)}});
    }
    QDir().mkpath(QFileInfo(_file).absolutePath());
    QString error;
    // A failed save is only printed; the new entry stays in memory until the next load().
    if (!write_file_atomically(_file, QJsonDocument(QJsonObject{{KEY_RECENT, list}}).toJson(), &error)) {
        std::printf("Error saving recent sequences: %s\n", qPrintable(error));
        std::fflush(stdout);
    }
}
