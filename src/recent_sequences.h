#pragma once

// The sequence files opened or saved lately, most recent first, in a file of their own in the
// configuration folder. Each entry also keeps how its file stood on disk when this program last read or
// wrote it, so that a change made since by another person or program is noticed before Save replaces it.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How a file stands on disk: its identity, size and modification time. Any write by another program
// changes at least one of them.
struct DiskStamp
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modified_ms = 0;

    bool operator==(const DiskStamp &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
               && modified_ms == other.modified_ms;
    }
    bool operator!=(const DiskStamp &other) const { return !(*this == other); }
};

// The stamp of the file `path` leads to (through symbolic links).
DiskStamp disk_stamp(const QString &path);

// The file a write to `path` should replace: the end of a chain of symbolic links, or `path` itself.
// A dangling link leads to the file it names, which the write then makes.
QString write_target(const QString &path);

class RecentSequences
{
public:
    static constexpr int LIMIT = 10;
    static inline const QString FILE_NAME = QStringLiteral("tolvane_recent.json");

    // The list kept in FILE_NAME inside `folder`; read at once (an unreadable file gives an empty list).
    explicit RecentSequences(const QString &folder);

    QString file() const { return _file; }
    // Most recent first.
    QStringList paths() const;
    // The stamp taken when `path` was last opened or saved by this window, else the one the list kept
    // (an earlier run); none when neither knows the file.
    std::optional<DiskStamp> stamp(const QString &path) const;
    // Puts `path` first (once) with its stamp now (or `stamp`, taken when the file was read), keeps at
    // most LIMIT entries and writes the file. Entries another window added meanwhile are kept.
    void add(const QString &path, const std::optional<DiskStamp> &stamp = std::nullopt);
    // Reads the file again.
    void load();

private:
    struct Entry
    {
        QString path;
        DiskStamp stamp;
    };
    void _save() const;

    QString _file;
    QList<Entry> _entries;
    QHash<QString, DiskStamp> _own;   // taken by this window
};
