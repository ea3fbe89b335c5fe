#pragma once

// The toolbar's status line: a label that takes the free toolbar width, draws a message too long for
// it cut short with "…", and shows the whole message as its tool tip then. text() is always the whole.
// It keeps the last messages with their times; a click shows them.

#include <QLabel>

#include "status_history.h"

class QListWidget;

class StatusLine : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    // True when the message does not fit and is drawn cut short.
    bool is_elided() const;

    StatusHistory history;
    // The least width its style sheet gives it; it lends part of it to the image count while it is empty.
    int least_width = 0;
    // Opens the list of the last messages under the status line (a popup that closes on the next click
    // elsewhere); returns it.
    QWidget *show_history();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
