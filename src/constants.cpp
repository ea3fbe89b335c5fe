/*
 * Both functions walk the same extension list, so path checks and the dialog filter accept the
 * same file types.
 */
#include "constants.h"

bool is_image_path(const QString &path)
{
    const QString lower = path.toLower();
    for (const QString &ext : IMAGE_EXTS) {
        if (lower.endsWith(ext))
            return true;
    }
    return false;
}

QString image_name_filter()
{
    QStringList patterns;
    for (const QString &ext : IMAGE_EXTS)
        patterns << u'*' + ext;
    return patterns.join(u' ');
}
