#pragma once

#include <QLabel>

class StatusLine;

// The image count beside the status line. It asks the toolbar for no least width of its own: in a
// narrow window it is the first to give up its room. It never shows a cut text: where its whole text
// does not fit it drops the text's last parts ("12 images · 2 selected · ⏱ 00:00:12:00" → "12 images ·
// 2 selected" → "12 images"), and shows nothing where not even the first part fits.
class CountLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CountLabel(const QString &text, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // Whether the whole text fits, so the label shows it.
    bool text_shown() const;
    // What the label shows at its present width.
    QString shown_text() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The status line and the count beside it share the status line's least width. While no message shows
// (and no progress replaces it) the count takes of it what its text needs, so the count shows at the
// window's least width; a message takes it back, and then the count gives up its room first.
void share_status_room(StatusLine &status, CountLabel &count, bool status_busy);
