#pragma once

// The files the program is started with (a file manager's "Open with", a double-click on a board):
// after Qt has taken its own options, a sequence file to open and pictures to add. Pure functions.

#include <QString>
#include <QStringList>

struct LaunchFiles
{
    QString sequence;      // the sequence file to open (the first one given); empty: none
    QStringList images;    // pictures to add, in the order given, as absolute paths
    QStringList ignored;   // arguments that are neither: further sequence files, missing files, other files
};

// Whether `path` is a sequence file: its suffix ".tolvane", or its first bytes name the format.
bool is_sequence_file(const QString &path);

// Sorts the arguments (paths or file:// addresses) given after the program's name.
LaunchFiles launch_files(const QStringList &arguments);
