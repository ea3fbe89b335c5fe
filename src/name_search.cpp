/*
 * Tests the folder's own files first, then walks its subfolders one by one, counting progress in
 * entries of the top folder alone and handing back what was found so far when cancelled.
 */
#include "name_search.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

NameSearchResult find_files_named(const QString &folder, const QSet<QString> &names,
                                  const std::function<bool()> &cancelled,
                                  const std::function<void(int, int)> &progress)
{
    NameSearchResult result;
    const QDir top(folder);
    const QFileInfoList files = top.entryInfoList(QDir::Files | QDir::Hidden);
    const QFileInfoList folders = top.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    const int total = int(files.size() + folders.size());
    int done = 0;
    for (const QFileInfo &file : files) {
        if (names.contains(file.fileName()))
            result.found.append(file.filePath());
        ++done;
    }
    // The files are reported in one go: with 3 files and 2 folders the calls are (3, 5), (4, 5)
    // and (5, 5).
    if (progress)
        progress(done, total);
    int since_check = 0;
    for (const QFileInfo &sub : folders) {
        if (cancelled && cancelled()) {
            result.cancelled = true;
            return result;
        }
        // The iterator does not follow links it meets, but it would open one given as its starting
        // folder. A skipped link still counts as done, so the progress reaches its total.
        if (!sub.isSymLink()) {
            QDirIterator it(sub.filePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (names.contains(it.fileName()))
                    result.found.append(path);
                if (++since_check >= 256) {
                    since_check = 0;
                    if (cancelled && cancelled()) {
                        result.cancelled = true;
                        return result;
                    }
                }
            }
        }
        ++done;
        if (progress)
            progress(done, total);
    }
    return result;
}
