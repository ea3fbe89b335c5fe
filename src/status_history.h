#pragma once

// The status line's messages: how long each stays, and the last ones with the times they came. Pure.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

struct StatusMessage
{
    QDateTime time;
    QString text;       // as the status line showed it, with its "✓" or "⚠"
    bool warning = false;
};

// How long a message stays in the status line, in milliseconds: a success clears after
// STATUS_DONE_MS, a warning or an error stays until the next message (0: it is not cleared).
constexpr int STATUS_DONE_MS = 5000;
int status_clear_after_ms(bool warning);

class StatusHistory
{
public:
    static constexpr int KEPT = 50;

    // Keeps the message; the oldest goes once KEPT are held.
    void add(const QString &text, bool warning, const QDateTime &time);
    // Oldest first.
    const QList<StatusMessage> &messages() const { return _messages; }
    // One line per message, newest first: "14:03:07  ✓ Export complete."
    QStringList lines() const;

private:
    QList<StatusMessage> _messages;
};
