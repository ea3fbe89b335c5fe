#pragma once

// What runs that were killed leave behind: the sound mix and the frames of a GIF in the system's temporary
// folder, and hidden temporary files and folders beside an export's target (a whole video not yet given
// its name, the frames of "Import frames from video"). Every such name carries the process id of its
// owner; folders outside the temporary folder are noted, with that id, in a file of their own in the
// user's cache folder, so the next start finds them and removes what belonged to processes that are gone.

#include <QString>

// The notes' file: "temporary_places" in the user's cache folder.
QString leftovers_registry_file();

// Notes that this process keeps temporary files in `folder`, before it makes them. Thread-safe; a folder
// already noted is not noted again.
void note_temporary_place(const QString &folder, const QString &registry = leftovers_registry_file());

// The sound mix's file in the system's temporary folder: a QTemporaryFile template
// "tolvane-mix-{pid}-XXXXXX.pcm".
QString mix_file_template(const QString &temp_dir = QString());
// The frames folder of "Import frames from video" in `folder`: a QTemporaryDir template
// ".tolvane_frames_{pid}_XXXXXX".
QString frame_import_template(const QString &folder);

// Removes what processes that are gone left: sound mixes and frame folders in `temp_dir` (by default the
// system's temporary folder), and in every noted folder the hidden temporary files of exports and the frame
// import folders; the notes of those processes go too. Only names with the process id of a process that
// no longer runs are touched. Blocking (it lists folders): run it off the GUI thread. Returns how many
// files and folders went.
int remove_leftovers(const QString &registry = leftovers_registry_file(), const QString &temp_dir = QString());

// Starts remove_leftovers on a worker thread: what the program does at its start.
void remove_leftovers_later();
