#pragma once

// Sound files found again: the tracks whose files are gone, and the track list with them pointed at the
// files found. Pure functions; the relink of images takes them into the same undoable step.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "audio_tracks.h"

// The paths of tracks whose files are not there (each path once, in the tracks' order).
QStringList missing_sound_paths(const QList<AudioTrack> &tracks);

// `tracks` with every path that `found` maps (old path to new) replaced; the rest as they were.
QList<AudioTrack> relinked_tracks(const QList<AudioTrack> &tracks, const QHash<QString, QString> &found);
