#pragma once

// Timelines for editors: the sequence as one track of still clips, each as long as its image's
// duration in whole frames. Pure writers; the export part writes their bytes atomically.

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

struct TimelineClip
{
    QString path;    // absolute path of the image
    int frames = 1;  // at the timeline's frame rate
};

// "HH:MM:SS:FF", non-drop frame, at a whole frame rate.
QString timecode(qint64 frames, int fps);

// An MLT XML document: a profile of `size` at `fps`, one producer per clip, a playlist of the clips in
// order and a tractor over it, as video editors built on MLT open it.
QByteArray mlt_xml(const QList<TimelineClip> &clips, int fps, const QSize &size);

// A CMX 3600 edit decision list: one cut event per clip on the video track, the record times running
// from 01:00:00:00, the file name of each clip in a comment line.
QByteArray cmx3600_edl(const QList<TimelineClip> &clips, int fps, const QString &title);
