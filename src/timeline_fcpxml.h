#pragma once

// FCPXML 1.10, as Final Cut Pro and Resolve import it: resources with the sequence's format (a rational
// frame duration such as "1001/24000s") and one asset per picture or sound file (each with its
// media-rep), then library / event / project / sequence / spine of still asset clips with rational
// offsets and durations. The sound tracks are connected clips on lanes below the clip they start in;
// markers sit in the clip they fall in. The panel's identity and text are in the clip's note and
// metadata.
// Pure writers: the bytes, and the file written atomically (false and a one-line *error when it cannot
// be written).

#include <QByteArray>
#include <QString>

#include "editorial_timeline.h"

QByteArray fcpxml_document(const EditorialTimeline &timeline);
bool write_fcpxml(const EditorialTimeline &timeline, const QString &path, QString *error);
