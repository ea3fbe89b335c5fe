#pragma once

// Reading one field of a choices file's JSON object: a value of the wrong type, out of range or not among
// the allowed ones gives the fallback, so a damaged or hand-edited file never yields a value the program
// cannot use.

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace json_fields {

inline QString text_of(const QJsonObject &o, const char *key, const QString &fallback, const QStringList &allowed = {})
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString() || (!allowed.isEmpty() && !allowed.contains(v.toString())))
        return fallback;
    return v.toString();
}

// A whole number from `lo` to `hi`.
inline int int_of(const QJsonObject &o, const char *key, int fallback, int lo, int hi)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    if (d != double(qint64(d)) || d < lo || d > hi)
        return fallback;
    return int(d);
}

inline bool bool_of(const QJsonObject &o, const char *key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

} // namespace json_fields
