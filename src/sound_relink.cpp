/*
 * Collects the track paths that are no regular file on disk, and swaps in replacements by exact
 * path match on a copy.
 */
#include "sound_relink.h"

#include <QFileInfo>

QStringList missing_sound_paths(const QList<AudioTrack> &tracks)
{
    QStringList missing;
    for (const AudioTrack &t : tracks)
        if (!missing.contains(t.path) && !QFileInfo(t.path).isFile())
            missing << t.path;
    return missing;
}

QList<AudioTrack> relinked_tracks(const QList<AudioTrack> &tracks, const QHash<QString, QString> &found)
{
    QList<AudioTrack> out = tracks;
    for (AudioTrack &t : out) {
        // A path without a mapping gives an empty string and stays.
        const QString target = found.value(t.path);
        if (!target.isEmpty())
            t.path = target;
    }
    return out;
}
