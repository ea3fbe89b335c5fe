#pragma once

// File writing for the exports: nothing is ever left half-written under a final name, and copies
// carry the source's permission bits and access and modification times.

#include <QByteArray>
#include <QString>

class QImage;

// Identity of an existing file (device and inode where the platform has them), to tell whether two
// paths lead to the same file, whatever their spelling or letter case.
struct FileId
{
    bool valid = false;
    quint64 device = 0;
    quint64 inode = 0;
    QString canonical;  // used where the platform has no inode numbers

    bool operator==(const FileId &other) const;
    bool operator!=(const FileId &other) const { return !(*this == other); }
};

FileId file_id(const QString &path);

// Writes `bytes` to a temporary file in the target's folder and renames it over `path` once every byte
// is on the disk. On any failure (a full disk, a size limit, a missing folder) `path` keeps its previous
// content, the temporary file is removed and `error` says why.
bool write_file_atomically(const QString &path, const QByteArray &bytes, QString *error);

// Encodes `image` in `format` in memory, then writes it the same way.
bool save_image_atomically(const QImage &image, const QString &path, const char *format, QString *error);

// Copies the bytes of `source` unchanged to `target` through a temporary file beside the target,
// with the source's permission bits and access and modification times (to the nanosecond where the
// platform keeps them), then renames it over `target`. A copy onto the source itself is refused.
bool copy_file_preserving(const QString &source, const QString &target, QString *error);

// Removes the temporary files that exports of processes no longer running left in `folder` (a kill
// during a copy). Returns how many went.
int remove_stale_temp_files(const QString &folder);

// Where an export keeps its temporary frames: a folder "tolvane-frames-{pid}-XXXXXX" (a template for
// QTemporaryDir) in `parent`, by default the system's temporary folder.
QString frame_folder_template(const QString &parent = QString());

// Removes the frame folders that exports of processes no longer running left in `parent` (by default
// the system's temporary folder), with everything in them. Returns how many went.
int remove_stale_frame_folders(const QString &parent = QString());

// A free name in `folder` for keeping a source that an export would otherwise replace:
// "{stem}.kept{ext}", then "{stem}.kept2{ext}" and so on.
QString free_kept_name(const QString &folder, const QString &file_name);
