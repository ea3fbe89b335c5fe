// Playing and cutting in the timeline strip: the transport keys, playback with the sound, sound while
// scrubbing, the razor and the markers on the ruler.
#include "ui_timeline.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <algorithm>
#include <cmath>

#include "animatic_sound.h"
#include "durations.h"
#include "session_keeper.h"
#include "timeline_markers.h"
#include "strip_editing.h"
#include "thumbnail_cache.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_styles.h"

namespace {

const QColor MARKER(0xc8, 0x5c, 0xd8);
const QColor MARKER_TEXT(0xe0, 0xb0, 0xe8);
// Reach on both sides of a marker: a press 6 px from it still grabs it, one 7 px away does not.
constexpr int MARKER_GRAB_PX = 6;

// Converts a frame count to nanoseconds at a rational rate, rounding down for counts from zero up:
// 1 frame at 24000/1001 gives 41,708,333 ns. The product is taken in 128 bits because at a
// denominator of 1001 it would pass the 64-bit range after about 9.2 million frames. The rate's
// numerator must not be 0.
qint64 ns_of_frames(qint64 frames, const FrameRate &rate)
{
    return qint64(__int128(frames) * 1000000000 * rate.den / rate.num);
}

// The keys the strip takes while it has the focus, before the window's shortcuts (Space opens the
// lightbox, B shows the colour sidebar, the arrows move the selection elsewhere).
bool is_strip_key(int key)
{
    // Both event() and handle_key() ask this list, so a key added here is kept from the window's
    // shortcuts and also reaches the strip's own handling.
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_J:
    case Qt::Key_K:
    case Qt::Key_L:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_B:
    case Qt::Key_M:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

} // namespace

// Creates and connects the three helpers: the sound supplies the clock, playback moves the
// playhead by its frame_changed signal, and the strip itself is playback's source of pictures.
// Until this has run, the playback pointer is null, which is why is_playing(), speed() and
// stop_playback() test it.
void TimelineStrip::_setup_transport()
{
    sound = new AnimaticSound(this);
    prefetch = new StripPrefetch(320, this);
    playback = new StripPlayback(this, [this] { return sound->clock_ns(); });
    playback->pictures = this;
    connect(prefetch, &StripPrefetch::ready, this, [this] { update(); });
    connect(playback, &StripPlayback::frame_changed, this, [this](qint64 frame) { set_playhead_frame(frame, true); });
    // stop_playback() does not touch the sound itself; it is this handler that pauses it when
    // playback reports that it stopped.
    connect(playback, &StripPlayback::stopped, this, [this](qint64) {
        sound->pause();
        update();
    });
    connect(sound, &AnimaticSound::silent, this,
            [this](const QString &message) { main_window.show_status(message, Tolvane::StatusKind::Warning); });
    // A change of the durations or the tracks while playing: playback stops, as the time line moved.
    connect(&main_window, &Tolvane::durations_changed, this, [this] {
        // Playback was started with a copy of the old start frames and rate, so it cannot simply
        // run on over the new ones.
        if (is_playing())
            stop_playback();
        // The mix follows the tracks and the running time, ready for scrubbing and playing.
        if (!isHidden())
            _prepare_sound();
    });
    grains.mix_range = [this](qint64 from_byte, qint64 bytes) { return sound->mix_range(from_byte, bytes); };
    // A second copy of scrub_sound; set_scrub_sound() writes both, so changing one alone would let
    // them drift apart.
    grains.enabled = scrub_sound;
}

// Hands the sound the tracks and the running time to mix. The layout is brought up to date first,
// because the length comes from the last entry of _starts, which is the end of the sequence:
// starts of 0, 24 and 60 at 24 fps make a mix of 2.5 s. With no starts the length is 0.
void TimelineStrip::_prepare_sound()
{
    if (main_window.cards != _cards_seen)
        relayout();
    int missing = 0;
    const qint64 end = _starts.isEmpty() ? 0 : _starts.last();
    sound->prepare(main_window._audible_present_tracks(&missing), ns_of_frames(end, _scale.rate));
}

// Passing null is allowed: the next grain then falls back to the sound device.
void TimelineStrip::set_grain_sink(GrainSink *sink)
{
    _grain_sink = sink;
    grains.sink = sink;
}

// Sounds one frame's worth of the mix at the playhead, for scrubbing and stepping. It stays quiet
// during playback, which has the sound to itself.
void TimelineStrip::_grain()
{
    if (!scrub_sound || is_playing())
        return;
    if (!grains.sink) {
        // The device sink is made at the first grain that needs it and kept for later ones, so a
        // strip that never scrubs with sound, or that was given another sink, does not create it.
        if (!_device_sink) {
            _device_sink = new DeviceGrainSink(this);
            _device_sink->say = [this](const QString &message) {
                main_window.show_status(message, Tolvane::StatusKind::Warning);
            };
        }
        grains.sink = _device_sink;
    }
    // Start and length of the grain: playhead 48 at 24 fps asks for 41,666,666 ns from
    // 2,000,000,000 ns.
    grains.at(ns_of_frames(_playhead, _scale.rate), ns_of_frames(1, _scale.rate));
}

void TimelineStrip::set_scrub_sound(bool on)
{
    scrub_sound = on;
    grains.enabled = on;
    main_window.show_status(on ? QStringLiteral("Sound while scrubbing: on") : QStringLiteral("Sound while scrubbing: off"));
    if (main_window.session_keeper)
        main_window.session_keeper->schedule();
}

void TimelineStrip::set_return_on_stop(bool on)
{
    return_on_stop = on;
    main_window.show_status(on ? QStringLiteral("Space stops where playing began")
                               : QStringLiteral("Space stops where playing reached"));
    if (main_window.session_keeper)
        main_window.session_keeper->schedule();
}

// --- playback ---------------------------------------------------------------------------------------------

bool TimelineStrip::is_playing() const
{
    return playback && playback->is_playing();
}

int TimelineStrip::speed() const
{
    return playback ? playback->speed() : 0;
}

// Starts playback, or changes the speed of a run under way; 0 stops it. An empty sequence does not
// start.
void TimelineStrip::shuttle(int speed)
{
    if (speed == 0) {
        stop_playback();
        return;
    }
    if (main_window.cards != _cards_seen)
        relayout();
    const qint64 end = _starts.isEmpty() ? 0 : _starts.last();
    if (end <= 0)
        return;
    _prepare_sound();
    if (!is_playing()) {
        // From the start again when standing at the end (and from the end backward at the start).
        qint64 from = _playhead;
        // With an end of 60, playing forward from frame 60 starts at 0.
        if (speed > 0 && from >= end)
            from = 0;
        if (speed < 0 && from <= 0)
            return;
        // Remembers where the playhead stood, not where playing begins: after a restart from the
        // end, the return goes to the end again. A change of speed in mid-run leaves it alone.
        _play_from = _playhead;
        set_playhead_frame(from, true);
        prefetch->set_paths(main_window._card_paths());
        // The sound is placed before playback starts, since playback reads the sound's clock.
        if (speed == 1)
            sound->play(ns_of_frames(from, _scale.rate), false);
        else
            sound->pause();
        playback->start(from, speed, _starts, _scale.rate);
    } else {
        // The sound plays at 1× forward only; faster or backward, the pictures run muted.
        if (speed == 1)
            sound->play(ns_of_frames(playback->frame(), _scale.rate), false);
        else
            sound->pause();
        // Going back to 1×, the sound was paused while the pictures ran on, so it has just been
        // placed anew at playback's present frame.
        playback->set_speed(speed);
    }
    // Read back from playback instead of taken from the argument, so the next key is judged by the
    // speed in force.
    transport.speed = playback->speed();
    update();
}

void TimelineStrip::toggle_play()
{
    if (is_playing()) {
        // Stopping comes first, so that no further frame of playback moves the playhead after it
        // has been put back. This stops a run at any speed, not only 1×.
        stop_playback();
        if (return_on_stop)
            set_playhead_frame(_play_from, true);
        return;
    }
    shuttle(1);
}

void TimelineStrip::stop_playback()
{
    if (playback)
        playback->stop();
    transport.speed = 0;
}

// --- keys -------------------------------------------------------------------------------------------------

bool TimelineStrip::handle_key(QKeyEvent *event)
{
    const int key = event->key();
    // Combinations with Ctrl, Alt or Meta are left to the window. Shift is let through and reaches
    // strip_key_effect with the other modifiers.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (!is_strip_key(key))
        return false;
    if (isHidden())
        return false;
    const bool repeat = event->isAutoRepeat();
    if (main_window.cards != _cards_seen)
        relayout();
    // A first press makes sure of the mix (a held key's repeats find it made); the files are looked at
    // only then, not at every grain.
    if (!repeat)
        _prepare_sound();
    switch (key) {
    case Qt::Key_Escape:
        // Back to the grid.
        stop_playback();
        // Moving the focus away also brings focusOutEvent, which forgets a held K.
        if (main_window.scroll)
            main_window.scroll->setFocus();
        else
            clearFocus();
        return true;
    case Qt::Key_B:
        // Repeats are swallowed but still reported as taken: holding B cuts once, and the window
        // does not get the repeats. Playback stops before the cut so that the playhead stands
        // still.
        if (!repeat) {
            stop_playback();
            split_here(main_window, _playhead);
        }
        return true;
    case Qt::Key_M:
        if (!repeat) {
            // The frame is copied now because the playhead may have moved by the time the queued
            // call runs.
            stop_playback();
            // Queued: the dialog runs its own event loop, which must not start inside the window's filter.
            const qint64 frame = _playhead;
            QMetaObject::invokeMethod(&main_window, [w = &main_window, frame] { add_marker(*w, frame, true); },
                                      Qt::QueuedConnection);
        }
        return true;
    case Qt::Key_K:
        // Set before strip_key_effect reads the transport below, and cleared on release or loss of
        // focus.
        if (!repeat)
            transport.k_held = true;
        break;
    default:
        break;
    }
    // A held play key does not shuttle faster with each repeat; a held step key steps on.
    if (repeat && (key == Qt::Key_Space || key == Qt::Key_J || key == Qt::Key_K || key == Qt::Key_L))
        return true;
    // Playback can end by itself without resetting transport.speed, so the speed is refreshed
    // before the key is interpreted.
    transport.speed = speed();
    const StripKeyEffect effect = strip_key_effect(key, event->modifiers(), transport, _playhead, _starts, _scale.rate);
    if (!effect.handled)
        return false;
    if (effect.toggle_play) {
        toggle_play();
        return true;
    }
    // For keys that move the playhead, playback is stopped before the old position is noted, so
    // the comparison below sees only this key's move. A key that leaves the playhead on its frame
    // makes no sound.
    if (effect.playhead) {
        stop_playback();
        const qint64 before = _playhead;
        set_playhead_frame(*effect.playhead, true);
        _show_under_playhead();
        if (_playhead != before)
            _grain();
        return true;
    }
    // Tests whether the key gives a speed at all, not its value: a speed of 0 still goes to
    // shuttle(), which stops.
    if (effect.speed)
        shuttle(*effect.speed);
    return true;
}

void TimelineStrip::key_released(int key)
{
    if (key == Qt::Key_K)
        transport.k_held = false;
}

bool TimelineStrip::event(QEvent *event)
{
    // Keys the strip takes while it has the focus go before the window's shortcuts (Space).
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting a ShortcutOverride makes Qt send the key to this widget as an ordinary press
        // instead of firing a shortcut. The modifier test must match the one in handle_key(), or a
        // combination would be claimed here and then refused there.
        if (is_strip_key(key->key()) && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TimelineStrip::keyPressEvent(QKeyEvent *event)
{
    if (!handle_key(event))
        QWidget::keyPressEvent(event);
}

void TimelineStrip::keyReleaseEvent(QKeyEvent *event)
{
    // A held key may send a release with each repeat. Acting on those would drop k_held while K is
    // still down, and the repeated presses do not set it again.
    if (!event->isAutoRepeat())
        key_released(event->key());
    QWidget::keyReleaseEvent(event);
}

void TimelineStrip::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The first time in a run, the status line names the keys the strip now takes.
    if (!_keys_told) {
        _keys_told = true;
        main_window.show_status(QStringLiteral("Timeline strip: Space plays, J K L shuttle, ← → step a frame, "
                                               "↑ ↓ go to cuts, B splits, M adds a marker, Esc leaves"));
    }
    update();
}

void TimelineStrip::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Once the focus is gone, the release of K goes to another widget, and the flag would stay
    // set.
    transport.k_held = false;
    update();
}

// --- pictures ---------------------------------------------------------------------------------------------

bool TimelineStrip::_grid_has_picture(int index)
{
    // value() gives null for an index outside the list, so callers may ask past the last card, as
    // the read-ahead does.
    const ThumbnailCard *card = main_window.cards.value(index);
    if (!card)
        return false;
    return !card->_source_image.isNull() || _thumbs.contains(card->path)
           || !main_window.thumbnail_cache.find(card->path, card->_cache_size()).image.isNull();
}

QImage TimelineStrip::picture(int index)
{
    if (_grid_has_picture(index)) {
        // The thumbnail can still be null while it is being scaled; the strip's own read-ahead is
        // tried then.
        const QImage thumb = _thumb(index);
        if (!thumb.isNull())
            return thumb;
    }
    if (prefetch) {
        // The files as the grid has them now (a card may have been relinked or stepped to another version).
        if (const ThumbnailCard *card = main_window.cards.value(index); card && prefetch->path_of(index) != card->path)
            prefetch->set_paths(main_window._card_paths());
        const QImage read = prefetch->picture(index);
        if (!read.isNull())
            return read;
    }
    // Null means not read yet; the prefetch's ready signal repaints the strip, which then asks
    // again.
    return QImage();
}

void TimelineStrip::look_ahead(const QList<int> &indices)
{
    QList<int> to_read;
    for (int index : indices) {
        // The returned image is dropped on purpose: the call is made to get the scaling under way.
        if (_grid_has_picture(index))
            _thumb(index);   // scaled off the GUI thread, if not kept yet
        else
            to_read << index;
    }
    if (prefetch && !to_read.isEmpty())
        prefetch->look_ahead(to_read);
}

void TimelineStrip::_poll_transport()
{
    if (main_window.session_keeper) {
        // Compared with the value last seen, so a poll without changes neither repaints nor
        // refreshes the panel. This stands before the test for playing, so marker changes show
        // during playback too.
        const QJsonValue markers = main_window.session_keeper->top_extra.value(KEY_MARKERS);
        if (markers != _markers_seen) {
            _markers_seen = markers;
            update();
            refresh_markers_panel(main_window);
        }
    }
    if (is_playing() || _drag != Drag::None)
        return;
    const int index = current_index();
    // The read-ahead is asked for once per image the playhead comes to rest on: at image 4 it asks
    // for 4, 5 and 6, then nothing until the index changes. The starting value of -2 matches no
    // index.
    if (index < 0 || index == _idle_looked_from)
        return;
    _idle_looked_from = index;
    prefetch->set_paths(main_window._card_paths());
    look_ahead({index, index + 1, index + 2});
}

// --- rate changes -----------------------------------------------------------------------------------------

void TimelineStrip::_follow_rate()
{
    const FrameRate next = main_window.time_base.rate;
    // _scale.rate must still hold the old rate when this runs. It is not updated here, so the
    // caller has to do that afterwards; a second call before then would convert the playhead
    // twice.
    if (next == _scale.rate)
        return;
    // The playhead keeps its time: the frame shown at that moment at the new rate.
    const FrameRate old = _scale.rate;
    // Frame 48 at 24 fps becomes 48 × 25 / 24 = 50 at 25 fps, both 2 s in. Fractions are dropped,
    // so 49 becomes 51.
    _playhead = qint64(__int128(_playhead) * old.den * next.num / (__int128(old.num) * next.den));
    if (is_playing())
        stop_playback();
}

// --- markers ----------------------------------------------------------------------------------------------

int TimelineStrip::marker_at(const QPoint &pos) const
{
    if (!ruler_rect().contains(pos))
        return -1;
    const QList<TimelineMarker> markers = window_markers(main_window);
    // The nearest marker within reach wins: with markers at x 100 and 108, a press at 105 takes
    // the second, 3 px away against 5. At equal distance the earlier in the list is kept. The
    // result is an index into window_markers(), valid only while that list is unchanged.
    int best = -1;
    double best_d = MARKER_GRAB_PX + 1;
    for (int i = 0; i < markers.size(); ++i) {
        const double d = std::abs(x_of_frame(marker_frame(markers[i], _scale.rate)) - pos.x());
        if (d <= MARKER_GRAB_PX && d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

void TimelineStrip::_paint_markers(QPainter &p, const QRect &r)
{
    const QList<TimelineMarker> markers = window_markers(main_window);
    if (markers.isEmpty())
        return;
    // The painter is the caller's, so its font, pen and hints are restored at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QFont font(ui_styles::FONT_FAMILY);
    font.setPixelSize(9);
    p.setFont(font);
    for (int i = 0; i < markers.size(); ++i) {
        // The marker being dragged is drawn at the frame the drag has reached, not at its stored
        // one.
        const bool dragged = _drag == Drag::Marker && i == _drag_index && _marker_drag_frame >= 0;
        const qint64 frame = dragged ? _marker_drag_frame : marker_frame(markers[i], _scale.rate);
        // Half a pixel puts the line on the middle of a pixel column, so antialiasing does not
        // smear it over two: 100.3 becomes 100.5.
        const double x = std::round(x_of_frame(frame)) + 0.5;
        if (x < r.left() - 80 || x > r.right() + 8)
            continue;
        // A flag standing on the ruler's foot, the name beside it.
        QPainterPath flag;
        flag.moveTo(x, r.bottom() - 1);
        flag.lineTo(x - 5, r.bottom() - 7);
        flag.lineTo(x - 5, r.top() + 3);
        flag.lineTo(x + 5, r.top() + 3);
        flag.lineTo(x + 5, r.bottom() - 7);
        flag.closeSubpath();
        p.fillPath(flag, dragged ? MARKER.lighter(130) : MARKER);
        p.setPen(QPen(MARKER, 1, Qt::DotLine));
        // The dotted line runs on below the ruler by the height of the blocks, to show which
        // picture the marker falls on.
        p.drawLine(QPointF(x, r.bottom()), QPointF(x, r.bottom() + BLOCKS_H));
        if (!markers[i].name.isEmpty()) {
            p.setPen(MARKER_TEXT);
            p.drawText(QRectF(x + 7, r.top() + 1, 110, r.height() - 8), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(markers[i].name, Qt::ElideRight, 110));
        }
    }
    p.restore();
}

void TimelineStrip::contextMenuEvent(QContextMenuEvent *event)
{
    const int marker = marker_at(event->pos());
    if (!ruler_rect().contains(event->pos()) && marker < 0) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.setStyleSheet(MENU_STYLE);
    Tolvane *w = &main_window;
    if (marker >= 0) {
        // Queued, so that the action runs after the click has been dealt with and not inside the
        // menu's own handling. The window is the receiver, so the call is dropped if the window
        // goes first. The index is the one found when the menu opened.
        connect(menu.addAction(QStringLiteral("✎ Rename marker…")), &QAction::triggered, w,
                [w, marker] { rename_marker(*w, marker); }, Qt::QueuedConnection);
        connect(menu.addAction(QStringLiteral("✕ Remove marker")), &QAction::triggered, w,
                [w, marker] { remove_marker(*w, marker); }, Qt::QueuedConnection);
    } else {
        // The scale counts from the left edge of the time area, so the preview's width comes off
        // first: a click at x 236 is 100 px into the time.
        const qint64 frame = _scale.snapped_frame_at(event->pos().x() - time_left());
        connect(menu.addAction(QStringLiteral("◆ Add marker here")), &QAction::triggered, w,
                [w, frame] { add_marker(*w, frame, true); }, Qt::QueuedConnection);
    }
    connect(menu.addAction(QStringLiteral("◆ Markers…")), &QAction::triggered, w, [w] { show_markers_panel(*w); },
            Qt::QueuedConnection);
    menu.exec(event->globalPos());
}
