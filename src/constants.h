#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "ui_styles.h"

// Zoom steps of the grid, in percent.
inline const QVector<int> ZOOM_STEPS = {25, 50, 75, 100, 125, 150, 175, 200};
// Card image size in pixels at 100 % zoom.
constexpr int BASE_SIZE = 200;
// Minimum height of toolbar buttons.
constexpr int TOOLBAR_H = 32;
// Image file extensions, compared with the lower-cased end of a path.
inline const QStringList IMAGE_EXTS = {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".webp", ".tif", ".tiff", ".psd",
                                       ".psb", ".kra", ".ora", ".exr", ".heic", ".heif", ".avif", ".pdf"};
// Drag payload of grid cards: the dragged image paths.
inline const QString MIME_INTERNAL = QStringLiteral("application/x-image-paths");

// Sheets shared by several widgets, re-exported from the theme (references, so no static-init order issue).
inline const QString &MENU_STYLE = ui_styles::MENU_STYLE;
inline const QString &APP_STYLE = ui_styles::STYLE_APP;

// True when the path ends in one of IMAGE_EXTS (case-insensitive).
bool is_image_path(const QString &path);
// IMAGE_EXTS as a file dialog's name filter: "*.png *.jpg …".
QString image_name_filter();
