#pragma once

// The timeline strip between the grid and the stash: every image of the grid as a block as wide as its
// duration, with its picture and number; under it the waveform of each sound track; above it a ruler in
// the sequence's timecode; a playhead. Dragging on the ruler scrubs (the picture under the playhead shows in
// the open lightbox, else in the strip's preview); dragging a block's right edge retimes it in whole frames
// and dragging a sound clip moves it in time, each drag one undo step; Ctrl+wheel zooms, the wheel scrolls.
// A click on a block selects its card as a click in the grid does. Shown and hidden with T; its zoom and
// whether it shows are kept in the session.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

#include "audio_tracks.h"
#include "scrub_audio.h"
#include "strip_playback.h"
#include "strip_transport.h"
#include "timeline_layout.h"

class AnimaticSound;
class QKeyEvent;
class QScrollBar;
class QTimer;
class StripPlayback;
class StripPrefetch;
class ThumbnailCard;
class Tolvane;
class WaveformStore;

class TimelineStrip : public QWidget, public StripPictureSource
{
    Q_OBJECT
public:
    explicit TimelineStrip(Tolvane &main_window, QWidget *parent = nullptr);
    ~TimelineStrip() override;

    // The window's strip (none before the window is built).
    static TimelineStrip *of(const Tolvane &main_window);

    static constexpr int PREVIEW_W = 136;   // the preview at the left
    static constexpr int RULER_H = 22;
    static constexpr int BLOCKS_H = 70;
    static constexpr int LANE_H = 34;       // one sound track
    static constexpr int MAX_LANES_SHOWN = 4;
    static constexpr int SCROLLBAR_H = 10;
    static constexpr int THUMB_H = 84;      // the pictures kept for the blocks and the preview

    Tolvane &main_window;
    WaveformStore *waveforms = nullptr;
    QScrollBar *hbar = nullptr;

    // Shows or hides the strip (T and the sequence menu).
    void toggle();
    // The zoom, pixels per second of the sequence.
    double zoom() const { return _scale.px_per_s; }
    // Sets the zoom keeping the time at view x (of the time area) where it is.
    void set_zoom(double px_per_s, std::optional<double> keep_x = std::nullopt);
    qint64 playhead_frame() const { return _playhead; }
    // Moves the playhead (playback calls this with the time from the start of the sequence) and scrolls it
    // into view.
    void set_playhead_ms(qint64 ms);
    void set_playhead_frame(qint64 frame, bool follow = true);
    // "Cut here": the image under the playhead ends at the playhead, one undo step. False (with a message)
    // when the playhead stands at an image's start or off the sequence.
    bool cut_here();
    // The image under the playhead, -1 when none.
    int current_index() const;

    // Geometry, in strip coordinates: the time area's left edge, and the lanes.
    int time_left() const { return PREVIEW_W; }
    QRect ruler_rect() const;
    QRect blocks_rect() const;
    QRect lane_rect(int track) const;
    // The strip's x of the start of `frame`, and of the right edge of block i.
    double x_of_frame(qint64 frame) const;
    double block_right_x(int index) const;
    // The timeline's blocks as laid out now (start frames, one more than the cards).
    const QList<qint64> &starts() const { return _starts; }
    const TimelineScale &scale() const { return _scale; }
    // Lays the blocks out again from the cards and their durations now.
    void relayout();
    // The height the strip wants for the sound tracks it shows.
    int wanted_height() const;

    // How the last paint went (benchmarks): blocks drawn.
    int painted_blocks = 0;

    // --- playing and cutting in the strip (ui_timeline_transport.cpp) ---
    // The transport keys while the strip has the focus (strip_transport.h), B (split here) and M (add a
    // marker); true when the key was the strip's.
    bool handle_key(QKeyEvent *event);
    void key_released(int key);
    // Space: plays at 1× from the playhead, or stops (back where it began when return_on_stop).
    void toggle_play();
    // Plays at `speed` (J/L), 0 stops where playback reached (K).
    void shuttle(int speed);
    void stop_playback();
    bool is_playing() const;
    int speed() const;
    // Kept in the session.
    bool scrub_sound = true;
    bool return_on_stop = true;
    void set_scrub_sound(bool on);
    void set_return_on_stop(bool on);
    // Where the grains of sound while scrubbing go (the sound device unless a test gives its own).
    void set_grain_sink(GrainSink *sink);
    // The picture the preview shows for block `index` (null while it is read): the grid's thumbnail when
    // it has one, else the strip's own read-ahead. Playback takes its pictures from here too.
    QImage picture(int index) override;
    void look_ahead(const QList<int> &indices) override;
    // The marker at strip position `pos` on the ruler, -1 when none.
    int marker_at(const QPoint &pos) const;

    StripPlayback *playback = nullptr;
    StripPrefetch *prefetch = nullptr;
    AnimaticSound *sound = nullptr;
    ScrubGrains grains;
    StripTransport transport;

signals:
    void shown_changed(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    enum class Drag { None, Scrub, Edge, Clip, Marker };
    void _setup_transport();
    void _prepare_sound();
    void _grain();
    void _paint_markers(QPainter &p, const QRect &r);
    void _follow_rate();
    // On the poll: markers changed elsewhere (an opened sequence) are shown, and the pictures after the
    // playhead are read ahead while standing, so playing starts with them.
    void _poll_transport();
    bool _grid_has_picture(int index);
    void _poll();
    void _sync_scrollbar();
    void _on_scrolled(int value);
    void _scrub_to(double x);
    void _show_under_playhead();
    void _paint_ruler(QPainter &p, const QRect &r);
    void _paint_blocks(QPainter &p, const QRect &r);
    void _paint_lanes(QPainter &p);
    void _paint_preview(QPainter &p);
    void _paint_playhead(QPainter &p);
    // The kept picture of card i, asking for it (scaled off the GUI thread) when the card has one in
    // memory; a null image until it comes.
    QImage _thumb(int index);
    void _thumb_ready(const QString &path, qint64 source_key, const QImage &image);
    // The sound track lane at strip y, -1 when none.
    int _lane_at(int y) const;
    // The clip of track t: its start and end x in strip coordinates (the end: the sequence's end while the
    // sound's length is not known).
    std::pair<double, double> _clip_span(int track) const;
    void _update_height();
    quint64 _visible_signature() const;
    void _follow_lightbox_playback();

    TimelineScale _scale;
    QList<ThumbnailCard *> _cards_seen;
    QList<int> _frames;
    QList<qint64> _starts;
    qint64 _playhead = 0;
    bool _playhead_set = false;
    QTimer *_poll_timer = nullptr;
    quint64 _signature = 0;
    int _lanes_shown = 0;

    struct Thumb
    {
        QImage image;
        qint64 source_key = 0;
    };
    QCache<QString, Thumb> _thumbs;
    QSet<QString> _thumbs_pending;
    QSet<QString> _thumbs_failed;
    // Pictures the grid has not decoded yet are read here, one at a time, for the blocks in view; a scroll
    // or zoom drops the reads still waiting (the next paint asks again for what is in view then).
    QThreadPool _decode_pool;
    std::shared_ptr<std::atomic_int> _view_generation = std::make_shared<std::atomic_int>(0);

    Drag _drag = Drag::None;
    int _drag_index = -1;          // the block whose edge, or the track whose clip, is dragged
    int _drag_frames_before = 0;
    // The picture whose edge is dragged and the frames the drag gives it: cards coming or going during
    // the drag (a watched folder's new image) leave it the dragged one.
    QPointer<ThumbnailCard> _drag_card;
    int _drag_frames_now = 0;
    double _drag_x0 = 0;
    qint64 _drag_offset_before = 0;
    qint64 _drag_offset_now = 0;
    int _hover_edge = -1;
    QSet<QString> _reported;       // waveform messages already shown in the status line
    QList<AudioTrack> _tracks_seen;

    qint64 _play_from = 0;         // where Space started playing
    qint64 _marker_drag_frame = -1;
    QJsonValue _markers_seen;
    int _idle_looked_from = -2;
    bool _keys_told = false;
    GrainSink *_grain_sink = nullptr;
    DeviceGrainSink *_device_sink = nullptr;
};
