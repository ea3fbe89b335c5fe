#pragma once

// The lightbox's animatic controls: playback (P, the ▶/❚❚ button) from the shown image with an
// optional loop and a running-time display, and the shown image's duration (D, the ⏱ button). The
// audible tracks are heard with the pictures, which follow the sound device's clock.

#include <QObject>

class AnimaticPlayer;
class AnimaticSound;
class Lightbox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QWidget;

class PlaybackPictureSource;

class LightboxAnimatic : public QObject
{
    Q_OBJECT
public:
    explicit LightboxAnimatic(Lightbox &lightbox);

    Lightbox &lightbox;
    AnimaticSound *sound = nullptr;     // the tracks' mix, and the clock the player runs on
    AnimaticPlayer *player = nullptr;
    QWidget *bar = nullptr;
    QPushButton *play_btn = nullptr;
    QPushButton *loop_btn = nullptr;
    QPushButton *duration_btn = nullptr;
    QLabel *time_lbl = nullptr;
    // The running time as a bar: a click or a drag shows the image at that time (in whole frames).
    QSlider *scrub = nullptr;

    // P plays or pauses, D opens the durations dialog for the shown image; any other key stops playback
    // and goes on to the lightbox. True when the key was taken here.
    bool handle_key(QKeyEvent *event);
    // Plays from where the last pause left the shown image, else from its start; pauses while playing.
    void toggle_playback();
    // Pauses: the shown image and how far into it playback stood are kept for the next play.
    void stop();
    // After the lightbox showed another image.
    void on_shown();
    // Moves to `ms` from the start of the sequence: the image there is shown, and playback (pictures and
    // sound) goes on from there if it was running, else starts from there at the next play.
    void seek_ms(qint64 ms);
    // Shows image `index` (a scrub elsewhere, such as the timeline strip's) from the decode-ahead: the
    // picture comes when the workers have it, the window's thread never decodes it.
    void show_index(int index);
    // The time display: "00:12.5 / 01:03.0".
    QString time_text() const;
    // Where the last pause stopped: the image shown then and how far into it. Showing another image
    // forgets it.
    QString _paused_path;
    qint64 _paused_offset_ns = 0;
    // The pictures of playback and scrubbing, decoded ahead on workers.
    PlaybackPictureSource *pictures = nullptr;
    // Picture changes of playback whose picture was not decoded when it was due.
    int late_pictures = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Gives the sound the tracks that sound now and the running time; the mix is made again if they changed.
    void _prepare_sound();
    void _reposition();
    void _update_buttons();
    void _on_player_index(int index);
    // Shows image `index` from the decode-ahead: at once when it is ready, else the nearest ready picture
    // (or the one shown) stands in until it is.
    void _show_from_pictures(int index, bool playing);
    void _on_picture_ready(int index);
    int _awaited = -1;
    // Puts the scrub bar at the shown time, unless the user holds it.
    void _sync_scrub();
    QTimer *_display_timer = nullptr;
};
