#include "timeline_media.h"

#include "picture_address.h"

QString media_for_timeline(const QString &picture, const QString &timeline_path)
{
    Q_UNUSED(timeline_path);
    return picture_file(picture);
}
