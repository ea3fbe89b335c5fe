#pragma once

// The media a timeline names for a picture: the file an editor opens for it.

#include <QString>

// The file the timeline at `timeline_path` names for the picture at `picture` (a file, or a page or use
// of one). This is the media-folder hook: pictures an editor cannot open (layered paintings, EXR, PDF
// pages, HEIC/AVIF) are to be handed over as PNG copies in a media folder beside the timeline; until
// then every picture is named by its own file.
QString media_for_timeline(const QString &picture, const QString &timeline_path);
