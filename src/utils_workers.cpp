#include "utils_workers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "constants.h"

int zoom_to_px(double pct)
{
    return std::max(1, int(std::floor(BASE_SIZE * pct / 100.0)));
}

QString resource_path(const QString &relative)
{
    // Beside the built binary first, then the installed data folder, then the source tree.
    QStringList roots;
    if (QCoreApplication::instance()) {
        const QString app_dir = QCoreApplication::applicationDirPath();
        roots << QDir(app_dir).filePath("resources")
              << QDir(app_dir).filePath("../share/tolvane");
    }
#ifdef TOLVANE_INSTALL_DATADIR
    roots << QStringLiteral(TOLVANE_INSTALL_DATADIR);
#endif
#ifdef TOLVANE_SOURCE_RESOURCES
    roots << QStringLiteral(TOLVANE_SOURCE_RESOURCES);
#endif
    for (const QString &root : roots) {
        const QString candidate = QDir(root).filePath(relative);
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return roots.isEmpty() ? relative : QDir(roots.first()).filePath(relative);
}
