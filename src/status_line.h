#pragma once

// The toolbar's status line: a label that takes the free toolbar width, draws a message too long for
// it cut short with "…", and shows the whole message as its tool tip then. text() is always the whole.

#include <QLabel>

class StatusLine : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    // True when the message does not fit and is drawn cut short.
    bool is_elided() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};
