#pragma once

// The search behind "Locate missing images": the files below a folder whose names are wanted. Runs on a
// worker; pure, no widgets.

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

struct NameSearchResult
{
    QStringList found;       // full paths, in the order the walk met them
    bool cancelled = false;
};

// Walks `folder` and every folder below it for files (hidden ones too) whose names are in `names`.
// Symbolic links to folders are not followed, so a loop of links cannot keep the search going.
// `cancelled` is asked every few hundred entries and ends the walk early; `progress(done, total)` is told
// after each entry of `folder` itself (total: how many it holds), so a caller can show how far it is.
NameSearchResult find_files_named(const QString &folder, const QSet<QString> &names,
                                  const std::function<bool()> &cancelled = {},
                                  const std::function<void(int done, int total)> &progress = {});
