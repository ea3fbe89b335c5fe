#pragma once

#include <QString>

// Card image size in pixels for a zoom percentage: max(1, int(BASE_SIZE * pct / 100)).
int zoom_to_px(double pct);

// Absolute path of a resource file (icons) in the program's resource folder.
QString resource_path(const QString &relative);
