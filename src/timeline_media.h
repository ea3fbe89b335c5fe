#pragma once

// Pictures a timeline names as files of their own. An editor reads common picture files (PNG, JPEG,
// TIFF, BMP, GIF, WebP) as they are; for any other picture (PSD, EXR, Krita and OpenRaster files,
// HEIC/AVIF) and for every page of a PDF document, a timeline export writes a PNG of it into a media
// folder beside the timeline and names that. Each PNG is named after its source and the source's
// identity (path, size, modification time, page, and the EXR exposure it was drawn with), so a later
// export while the source is unchanged finds it there and reuses it. No widgets: timeline writers of
// every kind (and programs without a window) share it.

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>

// Whether a timeline can name the picture at `address` by its own file: a whole file (or another use
// of one) in a format editors read.
bool timeline_reads_directly(const QString &address);

// The media folder of a timeline written to `target`: "{name without extension}_media" beside it.
QString timeline_media_folder(const QString &target);

// The file name of the PNG of the picture at `address`: "{file name}[_p{page}]_{key}.png", the key a
// short hash of the source's identity. Empty when the file is not there.
QString timeline_media_name(const QString &address);

struct TimelineMediaOutcome
{
    QHash<QString, QString> files;  // address → the PNG the timeline names, for each picture written or reused
    int written = 0;
    int reused = 0;
    QStringList failed;             // names of pictures that could not be read or written (the timeline names their file)
    QString error;                  // the media folder could not be made
    bool cancelled = false;
};

// Makes sure each picture among `addresses` that a timeline cannot name directly has its PNG in
// `folder` (made when missing): decodes and writes on `pool`, at most a few pictures at a time, while the
// calling thread waits and calls `progress(done, total)`, which ends the work early by returning false.
// Each picture is done once however many uses it has. Every PNG is written atomically.
TimelineMediaOutcome write_timeline_media(const QStringList &addresses, const QString &folder, QThreadPool *pool,
                                          const std::function<bool(int, int)> &progress = {});

// The file a timeline names for the picture at `address`: its PNG in `media` when there is one, else
// the picture's own file.
QString timeline_file_for(const QString &address, const TimelineMediaOutcome &media);
