/*
 * Keeps the user's preferences in memory as a map from key to value, loaded from a JSON file over
 * a full set of typed defaults and written back as a whole. Construction fixes the order:
 * defaults, folder, file path, load, then the timer that later calls the save. Setters change only
 * the map; a separate request starts the timer, so a change reaches the disk only when a save
 * follows it. When the file cannot be parsed, the load first keeps a dated copy through the
 * set-aside functions, which also limit how many copies stay.
 */
#include "settings_manager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "export_files.h"

namespace {

void print_line(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    // Flushed at once, so the line is seen even when standard output is a pipe or a file and
    // therefore buffered.
    std::fflush(stdout);
}

// JSON string literal with every non-ASCII character as a \u escape (surrogate pairs for astral ones).
QByteArray ascii_json_string(const QString &s)
{
    QByteArray out = "\"";
    for (const QChar c : s) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u > 0x7e)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0')).toLatin1();
            else
                out += char(u);
        }
    }
    out += '"';
    return out;
}

// The type stored in the variant picks the JSON form, so an int and a double of equal value are
// written differently: 2 and 2.0.
QByteArray json_value_text(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "true" : "false";
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QByteArray::number(v.toLongLong());
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (d == double(qint64(d)) && qAbs(d) < 1e15)
            return QByteArray::number(qint64(d)) + ".0";
        // 17 significant digits are enough to read back exactly the same double; 0.1 is written as
        // 0.10000000000000001.
        return QByteArray::number(d, 'g', 17);
    }
    case QMetaType::QString:
        return ascii_json_string(v.toString());
    default:
        break;
    }
    // A null QString does not get here: the text case above has already written it as "".
    if (!v.isValid() || v.isNull())
        return "null";
    // Lists and objects from a hand-edited file: write them back compactly as JSON.
    const QJsonValue jv = QJsonValue::fromVariant(v);
    if (jv.isArray())
        return QJsonDocument(jv.toArray()).toJson(QJsonDocument::Compact);
    if (jv.isObject())
        return QJsonDocument(jv.toObject()).toJson(QJsonDocument::Compact);
    return ascii_json_string(v.toString());
}

// The JSON value as the type of `like` (integer, boolean or text), or no value when the types differ.
QVariant typed_like(const QJsonValue &value, const QVariant &like)
{
    switch (like.typeId()) {
    case QMetaType::Int: {
        if (!value.isDouble())
            return {};
        const double d = value.toDouble();
        // JSON has one number type, so 10.0 passes as 10, while 10.5 and 3000000000 are refused.
        // The range is tested before the cast because converting an out-of-range double to int is
        // undefined.
        if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return {};
        return int(d);
    }
    case QMetaType::Bool:
        return value.isBool() ? QVariant(value.toBool()) : QVariant();
    case QMetaType::QString:
        return value.isString() ? QVariant(value.toString()) : QVariant();
    default:
        return value.toVariant();
    }
}

} // namespace

// Sets the order of the lines in the saved file, since QVariantMap itself sorts by key. A setting
// missing from this list is never written, so a new one needs an entry both here and in
// make_defaults().
const QStringList &SettingsManager::default_keys()
{
    static const QStringList keys = {
        "last_export_dir", "gap", "zoom_pct", "export_prefix", "export_mapping_enabled",
        "contact_export_prefix", "contact_cols", "contact_thumb", "contact_labels", "contact_notes",
        "contact_mode", "contact_grid_per_page", "contact_list_per_page", "contact_show_index",
        "auto_reload", "show_index", "show_filename", "show_notes", "custom_color", "sidebar_visible",
        "stash_visible", "scroll_zone_alpha", "undo_limit"};
    return keys;
}

// The C++ type of each default matters as much as its value: load() accepts a value from the file
// only if it fits that type. Writing 10.0 instead of 10 would change what is accepted.
QVariantMap SettingsManager::make_defaults()
{
    QVariantMap d;
    // Depends on the working directory at the moment the object is built.
    d["last_export_dir"] = QDir(QDir::currentPath()).filePath("exports");
    d["gap"] = 10;
    d["zoom_pct"] = 100;
    d["export_prefix"] = QStringLiteral("image_");
    d["export_mapping_enabled"] = false;
    d["contact_export_prefix"] = QStringLiteral("Sheet_");
    d["contact_cols"] = 5;
    d["contact_thumb"] = 150;
    d["contact_labels"] = true;
    d["contact_notes"] = true;
    d["contact_mode"] = QStringLiteral("grid");
    d["contact_grid_per_page"] = 24;
    d["contact_list_per_page"] = 10;
    d["contact_show_index"] = true;
    d["auto_reload"] = true;
    d["show_index"] = true;
    d["show_filename"] = true;
    d["show_notes"] = false;
    d["custom_color"] = QStringLiteral("#ffffff");
    d["sidebar_visible"] = false;
    d["stash_visible"] = false;
    d["scroll_zone_alpha"] = 80;
    d["undo_limit"] = 50;
    return d;
}

QString SettingsManager::config_dir_for_environment(const QString &app_name)
{
    const QString os = QSysInfo::productType();
#if defined(Q_OS_WIN)
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (!appdata.isEmpty())
        return QDir(appdata).filePath(app_name);
    // Without APPDATA the working directory itself is used, with no subfolder for the application.
    return QDir::currentPath();
#elif defined(Q_OS_MACOS)
    Q_UNUSED(os);
    return QDir::home().filePath(QStringLiteral("Library/Application Support/") + app_name);
#else
    Q_UNUSED(os);
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return QDir(xdg).filePath(app_name);
    return QDir::home().filePath(QStringLiteral(".config/") + app_name);
#endif
}

SettingsManager::SettingsManager(const QString &app_name_, const QString &config_filename_, QObject *parent)
    : QObject(parent), app_name(app_name_), config_filename(config_filename_)
{
    _defaults = make_defaults();
    config_dir = config_dir_for_environment(app_name);
    // A folder that cannot be created is reported when the first save fails; the program runs on defaults.
    QDir().mkpath(config_dir);
    config_file = QDir(config_dir).filePath(config_filename);
    // Needs _defaults and config_file set above. The timer does not exist yet, so nothing in
    // load() may call request_save().
    load();
    _save_timer = new QTimer(this);
    _save_timer->setSingleShot(true);
    _save_timer->setInterval(500);
    connect(_save_timer, &QTimer::timeout, this, &SettingsManager::save);
}

namespace {

// The order of set-aside names: by their date and time, then by the number a second copy within the
// same second gets ("-2", "-3", …, compared as numbers).
struct AsideKey
{
    QString stamp;
    int number = 1;
    bool operator<(const AsideKey &other) const
    {
        // Compared as numbers, "-10" sorts after "-9"; as text it would come before.
        return stamp != other.stamp ? stamp < other.stamp : number < other.number;
    }
};

AsideKey aside_key(const QString &suffix)
{
    // suffix: "yyyyMMdd-HHmmss" or "yyyyMMdd-HHmmss-n"
    const int cut = suffix.indexOf(QLatin1Char('-'), 9);
    if (cut < 0)
        return {suffix, 1};
    bool ok = false;
    const int n = suffix.mid(cut + 1).toInt(&ok);
    return {suffix.left(cut), ok ? n : 1};
}

} // namespace

// Returns full paths, oldest first, which the pruning in set_aside_file() relies on. Names are
// compared by plain prefix, so characters such as "[" or "*" in the file name have no wildcard
// meaning.
QStringList set_aside_copies(const QString &file, const QString &tag)
{
    const QFileInfo info(file);
    const QString prefix = info.fileName() + QLatin1Char('.') + tag + QLatin1Char('-');
    QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.erase(std::remove_if(names.begin(), names.end(), [&prefix](const QString &n) { return !n.startsWith(prefix); }),
                names.end());
    std::sort(names.begin(), names.end(), [&prefix](const QString &a, const QString &b) {
        return aside_key(a.mid(prefix.size())) < aside_key(b.mid(prefix.size()));
    });
    QStringList paths;
    for (const QString &name : std::as_const(names))
        paths << info.dir().filePath(name);
    return paths;
}

// Returns the path of the new copy, or an empty string when the rename or copy failed; in that
// case no older copy is removed.
QString set_aside_file(const QString &file, const QString &tag, bool move)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = file + QLatin1Char('.') + tag + QLatin1Char('-') + stamp;
    // Numbered after every copy of the same second, also after one whose lower number was removed.
    const int prefix_length = int(QFileInfo(file).fileName().size() + tag.size() + 2);
    int number = 1;
    for (const QString &copy : set_aside_copies(file, tag)) {
        const AsideKey key = aside_key(QFileInfo(copy).fileName().mid(prefix_length));
        // With the unnumbered copy and "-3" present for this second, number ends as 4, although
        // "-2" is free; the newest copy thus still sorts last.
        if (key.stamp == stamp)
            number = std::max(number, key.number + 1);
    }
    QString aside = number == 1 ? base : base + QStringLiteral("-%1").arg(number);
    // Catches names the listing leaves out, such as a folder. exists() is false for a link whose
    // target is gone, hence the separate link test.
    for (int n = number + 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    if (!(move ? QFile::rename(file, aside) : QFile::copy(file, aside)))
        return QString();
    const QStringList copies = set_aside_copies(file, tag);
    // Removes from the oldest end. With 7 copies and a limit of 5, indexes 0 and 1 go; with 5 or
    // fewer the loop does not run.
    for (qsizetype i = 0; i + SET_ASIDE_KEPT < copies.size(); ++i)
        QFile::remove(copies.at(i));
    return aside;
}

void SettingsManager::load()
{
    load_problem.clear();
    const QFileInfo info(config_file);
    // A missing file is a normal first start and leaves load_problem empty. A link with a missing
    // target is not treated as missing: it goes on to be reported below.
    if (!info.exists() && !info.isSymLink()) {
        settings = _defaults;
        return;
    }
    // Set before anything can fail, so every early return leaves a complete map.
    settings = _defaults;
    // Only a regular file is read: opening a named pipe would wait for a writer forever.
    if (!info.isFile()) {
        load_problem = QStringLiteral("%1 is not a regular file").arg(config_file);
        print_line(QStringLiteral("Error loading settings: ") + load_problem);
        return;
    }
    QFile f(config_file);
    if (!f.open(QIODevice::ReadOnly)) {
        load_problem = QStringLiteral("%1: %2").arg(config_file, f.errorString());
        print_line(QStringLiteral("Error loading settings: ") + load_problem);
        return;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    f.close();
    QString problem;
    if (err.error != QJsonParseError::NoError)
        problem = err.errorString();
    else if (!doc.isObject())
        problem = QStringLiteral("top-level value is not an object");
    if (!problem.isEmpty()) {
        // The next save replaces the file; a copy keeps what the user may have written by hand.
        const QString backup = set_aside_file(config_file, QStringLiteral("unreadable"), false);
        load_problem = problem + (backup.isEmpty() ? QStringLiteral(" (no copy of the unreadable file could be kept)")
                                                   : QStringLiteral(" (the unreadable file is kept as %1)").arg(backup));
        print_line(QStringLiteral("Error loading settings: ") + load_problem);
        return;
    }
    QJsonObject data = doc.object();
    // The value under the first key moves to the second, and wins when the file holds both.
    if (data.contains("contact_images_per_page"))
        data["contact_grid_per_page"] = data.take("contact_images_per_page");
    data.remove("include_summary");

    QVariantMap merged = _defaults;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        // Keys without a default are dropped here, so they are gone from the file after the next
        // save.
        if (!merged.contains(it.key()))
            continue;
        // A hand-edited value of the wrong type (text for a number, null, a fraction for an integer)
        // keeps the default, so every reader gets the type it expects.
        const QVariant value = typed_like(it.value(), _defaults[it.key()]);
        if (value.isValid())
            merged[it.key()] = value;
    }
    settings = merged;
}

QByteArray SettingsManager::to_json_text(const QVariantMap &settings)
{
    QList<QByteArray> lines;
    // Walks the fixed list, not the map, so a key that set() added outside the list stays in
    // memory only.
    for (const QString &key : default_keys()) {
        if (settings.contains(key))
            lines << "  " + ascii_json_string(key) + ": " + json_value_text(settings.value(key));
    }
    if (lines.isEmpty())
        return "{}";
    QByteArray text = "{\n";
    for (int i = 0; i < lines.size(); ++i) {
        text += lines[i];
        text += (i + 1 < lines.size()) ? ",\n" : "\n";
    }
    text += "}";
    return text;
}

// A failure is only printed; the map keeps its values, so a later save tries them again.
void SettingsManager::save()
{
    // The folder may have been deleted while the program ran.
    QDir().mkpath(config_dir);
    // Written through a temporary file and renamed, so a crash or full disk never leaves half a file.
    QString error;
    if (!write_file_atomically(config_file, to_json_text(settings), &error))
        print_line(QStringLiteral("Error saving config: %1").arg(error));
}

void SettingsManager::request_save()
{
    // Starting a running timer restarts it: a burst of changes gives one write, 500 ms after the
    // last request.
    _save_timer->start();
}

QVariant SettingsManager::get(const QString &key, const QVariant &fallback) const
{
    // The fallback serves only absent keys; a key that holds an invalid value returns that value.
    return settings.contains(key) ? settings.value(key) : fallback;
}

// The type is not checked. A gap set to 12.5 is saved so, but the next load refuses it and returns
// to 10.
void SettingsManager::set(const QString &key, const QVariant &value)
{
    settings[key] = value;
}

// Changes the map and creates the folder with any missing parents; writing the settings file is
// left to the caller's save request.
void SettingsManager::update_export_dir(const QString &path)
{
    settings["last_export_dir"] = path;
    QDir().mkpath(path);
}
