/*
 * Keeps two flags of the grid in a small JSON file, turning them into an object and back. Loading
 * never fails outwardly: whatever cannot be used becomes a default, while saving reports its
 * failure to the caller.
 */
#include "grid_choices.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "export_files.h"

namespace {

const QString FILE_NAME = QStringLiteral("tolvane_grid_choices.json");
const QString KEY_INSERT_AFTER_SELECTION = QStringLiteral("insert_after_selection");
const QString KEY_DURATION_BADGES = QStringLiteral("duration_badges");

// A missing key gives an undefined value, which is not a bool, so it takes the fallback just as 1
// or "true" would.
bool bool_of(const QJsonObject &o, const QString &key, bool fallback)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

} // namespace

QString grid_choices_file(const QString &config_dir)
{
    return QDir(config_dir).filePath(FILE_NAME);
}

GridChoices grid_choices_from_json(const QJsonObject &object)
{
    // The struct's own initial values serve as the fallbacks, so the defaults are written down in
    // one place, the header.
    GridChoices choices;
    choices.insert_after_selection = bool_of(object, KEY_INSERT_AFTER_SELECTION, choices.insert_after_selection);
    choices.duration_badges = bool_of(object, KEY_DURATION_BADGES, choices.duration_badges);
    return choices;
}

QJsonObject grid_choices_to_json(const GridChoices &choices)
{
    return QJsonObject{{KEY_INSERT_AFTER_SELECTION, choices.insert_after_selection},
                       {KEY_DURATION_BADGES, choices.duration_badges}};
}

GridChoices load_grid_choices(const QString &config_dir)
{
    QFile file(grid_choices_file(config_dir));
    // A small file of two flags: anything larger is not one of ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return GridChoices();
    // Text that does not parse gives a null document, which is not an object; the empty object
    // then leaves both flags at their defaults.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024));
    return grid_choices_from_json(document.isObject() ? document.object() : QJsonObject());
}

bool save_grid_choices(const QString &config_dir, const GridChoices &choices, QString *error)
{
    QString why;
    // mkpath also succeeds when the folder is already there, so this fails only if it cannot be
    // created. `error` may be null.
    if (!QDir().mkpath(config_dir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(config_dir);
        return false;
    }
    const bool ok = write_file_atomically(grid_choices_file(config_dir),
                                          QJsonDocument(grid_choices_to_json(choices)).toJson(), &why);
    if (!ok && error)
        *error = why;
    return ok;
}
