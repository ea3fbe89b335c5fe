#pragma once

// OpenTimelineIO JSON (.otio): a Timeline with its start time, a Stack of one video Track of Clips, each
// with an ExternalReference to its picture and the panel's text under the "tolvane" metadata key, then
// one audio Track per sound track (a Gap before a later start), at the sequence's rate; markers on the
// video track with the nearest of the format's colours.
// Pure writers: the bytes, and the file written atomically (false and a one-line *error when it cannot
// be written).

#include <QByteArray>
#include <QString>

#include "editorial_timeline.h"

QByteArray otio_document(const EditorialTimeline &timeline);
bool write_otio(const EditorialTimeline &timeline, const QString &path, QString *error);
