#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

// Keeps the program's settings as key → value, loaded from and saved to a JSON file in the user's
// configuration folder. Only the keys of the defaults table are ever held or written.
class SettingsManager : public QObject
{
    Q_OBJECT
public:
    explicit SettingsManager(const QString &app_name = QStringLiteral("Tolvane"),
                             const QString &config_filename = QStringLiteral("tolvane_settings.json"),
                             QObject *parent = nullptr);

    void load();
    void save();
    void request_save();
    QVariant get(const QString &key, const QVariant &fallback = QVariant()) const;
    void set(const QString &key, const QVariant &value);
    void update_export_dir(const QString &path);

    // The table's keys in file order; QVariantMap would sort them.
    static const QStringList &default_keys();
    static QVariantMap make_defaults();
    static QString config_dir_for_environment(const QString &app_name);
    // The file text for the given settings: two-space indent, ASCII only, no trailing newline.
    static QByteArray to_json_text(const QVariantMap &settings);

    QString app_name;
    QString config_filename;
    QVariantMap _defaults;
    QVariantMap settings;
    QString config_dir;
    QString config_file;
    QTimer *_save_timer = nullptr;
    // Why the last load fell back to the defaults (an unreadable file), for the window to say; empty
    // after a clean load.
    QString load_problem;
};

// How many set-aside copies of one file are kept beside it; older ones are removed.
inline constexpr int SET_ASIDE_KEPT = 3;

// Keeps `file` aside under a new name beside it, "<name>.<tag>-<date>-<time>" (copied, or moved when
// `move`), and removes the oldest copies with that tag beyond SET_ASIDE_KEPT. Returns the new name, or
// empty when it could not be made.
QString set_aside_file(const QString &file, const QString &tag, bool move);
// The set-aside copies of `file` with `tag`, oldest first.
QStringList set_aside_copies(const QString &file, const QString &tag);
