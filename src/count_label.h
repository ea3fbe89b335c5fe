#pragma once

#include <QLabel>

// The image count beside the status line. It asks the toolbar for no least width of its own: in a
// narrow window it is the first to give up its room, and then it shows nothing rather than a cut text.
class CountLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CountLabel(const QString &text, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // Whether the whole text fits, so the label shows it; otherwise it shows nothing.
    bool text_shown() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
