#pragma once

// Opening a file or folder with the desktop's default application, and what to tell the user when
// that cannot be done.

#include <QString>

// Starts the desktop's opener for `path` without waiting; the path is one argument and never passes
// through a shell. False with the reason in `error` when nothing could be started.
bool open_with_desktop(const QString &path, QString *error);

// The reason for a missing opener program: "No program to open files and folders was found: {program}
// is not installed." Pure.
QString missing_opener_text(const QString &program);

// The warning's text for a folder that could not be opened: which folder, then why.
QString open_folder_failure_text(const QString &folder, const QString &reason);
