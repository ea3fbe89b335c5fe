#pragma once

// The lightbox's animatic controls: playback (P, the ▶/❚❚ button) from the shown image with an
// optional loop and a running-time display, and the shown image's duration (D, the ⏱ button).

#include <QObject>

class AnimaticPlayer;
class Lightbox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

class LightboxAnimatic : public QObject
{
    Q_OBJECT
public:
    explicit LightboxAnimatic(Lightbox &lightbox);

    Lightbox &lightbox;
    AnimaticPlayer *player = nullptr;
    QWidget *bar = nullptr;
    QPushButton *play_btn = nullptr;
    QPushButton *loop_btn = nullptr;
    QPushButton *duration_btn = nullptr;
    QLabel *time_lbl = nullptr;

    // P plays or pauses, D opens the durations dialog for the shown image; any other key stops playback
    // and goes on to the lightbox. True when the key was taken here.
    bool handle_key(QKeyEvent *event);
    void toggle_playback();
    void stop();
    // After the lightbox showed another image.
    void on_shown();
    // The time display: "00:12.5 / 01:03.0".
    QString time_text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _reposition();
    void _update_buttons();
    void _on_player_index(int index);
    QTimer *_display_timer = nullptr;
};
