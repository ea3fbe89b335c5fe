/*
 * Keeps messages oldest first, trims the front after each append, and formats them in reverse for
 * display.
 */
#include "status_history.h"

int status_clear_after_ms(bool warning)
{
    return warning ? 0 : STATUS_DONE_MS;
}

void StatusHistory::add(const QString &text, bool warning, const QDateTime &time)
{
    _messages.append(StatusMessage{time, text, warning});
    // The new message already counts here, so a 51st drops index 0.
    if (_messages.size() > KEPT)
        _messages.remove(0, _messages.size() - KEPT);
}

QStringList StatusHistory::lines() const
{
    QStringList out;
    out.reserve(_messages.size());
    for (auto it = _messages.crbegin(); it != _messages.crend(); ++it)
        out << it->time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + it->text;
    return out;
}
