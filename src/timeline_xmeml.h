#pragma once

// FCP 7 XML ("xmeml" version 5), as Premiere and Resolve import it: one sequence with its name, rate
// (timebase and NTSC flag), start timecode and its display format, a video format with the frame size,
// one video track of still clip items (each with its file: name, percent-encoded URL, the picture's
// size; the panel's identity in its master clip id and first comment; its colour as a label), one audio
// track per sound track (offset, in point, level, mute) and the markers on the sequence.
// Pure writers: the bytes, and the file written atomically (false and a one-line *error when it cannot
// be written).

#include <QByteArray>
#include <QString>

#include "editorial_timeline.h"

QByteArray xmeml_document(const EditorialTimeline &timeline);
bool write_xmeml(const EditorialTimeline &timeline, const QString &path, QString *error);
