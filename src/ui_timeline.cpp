/*
 * Draws the grid's images as blocks along a time axis, with a ruler and markers above, the sound
 * tracks below and a preview panel at the left, and turns pointer drags into edits. relayout()
 * converts the window's cards and durations into _frames and _starts, and _scale maps those to
 * pixels; painting and hit tests read all three, so they must be rebuilt once the cards differ
 * from _cards_seen. Changes reach the strip through durations_changed and a 60 ms poll. A drag of
 * an edge, clip or marker alters the strip's own copies until the button is released, and then the
 * result goes to the window. Thumbnails and waveforms arrive later than the paint that asks for
 * them and bring on another paint.
 */
#include "ui_timeline.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "animatic_player.h"
#include "duration_command.h"
#include "durations.h"
#include "session_keeper.h"
#include "strip_editing.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_canvas.h"
#include "ui_dialogs.h"
#include "ui_lightbox_animatic.h"
#include "ui_styles.h"
#include "utils_workers.h"
#include "waveform_peaks.h"

namespace {

// The strip's own colours, in the window's dark palette.
const QColor BG_STRIP(0x18, 0x18, 0x18);
const QColor BG_RULER(0x1e, 0x1e, 0x1e);
const QColor BG_LANE(0x1c, 0x1c, 0x1c);
const QColor BG_PANEL(0x20, 0x20, 0x20);
const QColor BLOCK_FILL(0x26, 0x26, 0x26);
const QColor BLOCK_BORDER(0x3a, 0x3a, 0x3a);
const QColor BLOCK_SELECTED_FILL(0x17, 0x2d, 0x4e);
const QColor BLOCK_SELECTED_BORDER(0x2d, 0x6f, 0xab);
const QColor TICK(0x50, 0x50, 0x50);
const QColor TEXT_DIM(0x99, 0x99, 0x99);
const QColor TEXT_MAIN(0xd0, 0xd0, 0xd0);
const QColor CLIP_FILL(0x1b, 0x2a, 0x38);
const QColor CLIP_BORDER(0x2d, 0x4f, 0x70);
const QColor WAVE(0x4d, 0x8f, 0xcc);
const QColor WAVE_MUTED(0x55, 0x55, 0x55);
const QColor PLAYHEAD(0xe8, 0x87, 0x2a);
const QColor EDGE_HOT(0x4d, 0x8f, 0xcc);

const QString STYLE_TIMELINE_SCROLLBAR = QStringLiteral(
    "QScrollBar:horizontal { background: #181818; height: 10px; margin: 1px 0px 1px 0px; border: none; }\n"
    "QScrollBar::handle:horizontal { background: #3a3a3a; border-radius: 4px; min-width: 30px; }\n"
    "QScrollBar::handle:horizontal:hover { background: #4a4a4a; }\n"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }\n"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }\n");

// The size is in pixels, not points, because the rows the text is drawn in have fixed pixel
// heights.
QFont small_font(int pixel_size, bool bold = false)
{
    QFont font(ui_styles::FONT_FAMILY);
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    return font;
}

// The picture height inside a block, and the row under it with the number and duration.
constexpr int PICTURE_TOP = 4;
constexpr int PICTURE_H = 48;

} // namespace

// The strip starts hidden with its poll timer stopped; toggle() starts both. The layout is first
// built by toggle(), by durations_changed or by a paint that finds other cards than it last saw.
TimelineStrip::TimelineStrip(Tolvane &w, QWidget *parent) : QWidget(parent), main_window(w)
{
    setObjectName(QStringLiteral("timeline_strip"));
    // Qt no longer clears the background with this attribute, so paintEvent() has to cover every
    // pixel itself, which it does by filling the whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive with no button held too: the highlighted block edge and the cursor shapes
    // are worked out in mouseMoveEvent() while hovering.
    setMouseTracking(true);
    // A click gives the strip the keyboard: its transport keys then work (ui_timeline_transport.cpp).
    setFocusPolicy(Qt::ClickFocus);
    setToolTip(QString());
    _scale.rate = w.time_base.rate;
    // Thumbnails of about 84 × 50 pixels: some 24 MB hold a few thousand.
    _thumbs.setMaxCost(24 * 1024 * 1024);
    // One thread reads the files one after another. The pool belongs to the strip, so the
    // destructor can drop its queue and wait for it without touching the window's own pool.
    _decode_pool.setMaxThreadCount(1);

    hbar = new QScrollBar(Qt::Horizontal, this);
    hbar->setObjectName(QStringLiteral("timeline_scrollbar"));
    hbar->setStyleSheet(STYLE_TIMELINE_SCROLLBAR);
    hbar->setSingleStep(40);
    connect(hbar, &QScrollBar::valueChanged, this, &TimelineStrip::_on_scrolled);

    waveforms = new WaveformStore(this);
    // The store reports success and failure through the same signal. A failing path is put in
    // _reported so that its warning is shown once, until a change of the tracks clears the set.
    connect(waveforms, &WaveformStore::ready, this, [this](const QString &path) {
        const QString why = waveforms->error(path);
        if (!why.isEmpty() && !_reported.contains(path)) {
            _reported.insert(path);
            main_window.show_status(QStringLiteral("Waveform: %1").arg(why), Tolvane::StatusKind::Warning);
        }
        update();
    });
    // Durations, tracks and their number may all have changed, so blocks, scroll range and widget
    // height are brought up to date together.
    connect(&w, &Tolvane::durations_changed, this, [this] {
        // Tracks added or changed: files that failed before are tried again.
        if (main_window.audio_tracks != _tracks_seen) {
            _tracks_seen = main_window.audio_tracks;
            waveforms->forget_errors();
            _reported.clear();
        }
        relayout();
        _update_height();
        update();
    });

    _poll_timer = new QTimer(this);
    // The poll compares the window with what was last laid out or painted, so an idle strip costs
    // a comparison per tick and no repaint.
    _poll_timer->setInterval(60);
    connect(_poll_timer, &QTimer::timeout, this, &TimelineStrip::_poll);

    _update_height();
    _setup_transport();
    hide();
}

// Queued decodes are dropped and the one that is running is waited for. Tasks given to the
// window's pool are not waited for; their results find the QPointer null once the strip is gone
// and do nothing.
TimelineStrip::~TimelineStrip()
{
    _decode_pool.clear();
    _decode_pool.waitForDone();
}

TimelineStrip *TimelineStrip::of(const Tolvane &w)
{
    // A direct child of the workspace: no look through the cards.
    return w.workspace ? w.workspace->findChild<TimelineStrip *>(QStringLiteral("timeline_strip"),
                                                                   Qt::FindDirectChildrenOnly)
                       : nullptr;
}

// --- showing, zoom, playhead ------------------------------------------------------------------------------

void TimelineStrip::toggle()
{
    // isHidden() tells whether the strip itself was hidden, whereas isVisible() is also false
    // while the window around it is not shown, which would make the toggle go the wrong way.
    setVisible(isHidden());
    if (!isHidden()) {
        // Cards and tracks may have changed while the poll was stopped, so the layout is rebuilt
        // before the timer takes over.
        relayout();
        _update_height();
        _poll_timer->start();
        _prepare_sound();
    } else {
        stop_playback();
        _poll_timer->stop();
    }
    emit shown_changed(!isHidden());
    if (main_window.session_keeper)
        main_window.session_keeper->schedule();
}

// Changes the zoom while the frame under an anchor stays at the same x. The anchor is keep_x if
// given, else the playhead if it is in view, else the middle. Example at 25 fps: with 100 px/s a
// frame is 4 px wide, so at scroll 200 the anchor x 300 lies on frame 125. At 200 px/s a frame is
// 8 px wide and the scroll becomes 125 × 8 − 300 = 700, which puts frame 125 at x 300 again.
void TimelineStrip::set_zoom(double px_per_s, std::optional<double> keep_x)
{
    const double view_w = std::max(1, width() - time_left());
    double anchor = keep_x.value_or(view_w / 2);
    if (!keep_x) {
        const double px = _scale.x_of_frame(double(_playhead));
        if (px >= 0 && px <= view_w)
            anchor = px;
    }
    // The frame has to be read with the old scale, before px_per_s changes on the next line.
    const double frame = _scale.frame_at(anchor);
    _scale.px_per_s = clamp_timeline_zoom(px_per_s);
    // File decodes queued for the old view see another generation and skip the reading; blocks
    // still in view are asked for again by the next paint.
    ++*_view_generation;
    // The range must fit the new zoom before the value is set, since the bar would otherwise cut
    // the value to the old maximum.
    _sync_scrollbar();
    hbar->setValue(int(std::lround(frame * _scale.px_per_frame() - anchor)));
    // Read back from the bar because it limits the value to its range: near the start of the
    // sequence the anchor cannot be held and the view stops at 0.
    _scale.scroll_px = hbar->value();
    update();
    if (main_window.session_keeper)
        main_window.session_keeper->schedule();
}

void TimelineStrip::set_playhead_ms(qint64 ms)
{
    set_playhead_frame(frame_at_ms(ms, _scale.rate), true);
}

// Clamps the frame to the sequence, both ends included, so the playhead may stand just behind the
// last image. _playhead_set lets the very first call through even when it asks for frame 0, where
// the playhead already is.
void TimelineStrip::set_playhead_frame(qint64 frame, bool follow)
{
    const qint64 end = _starts.isEmpty() ? 0 : _starts.last();
    frame = std::clamp<qint64>(frame, 0, std::max<qint64>(0, end));
    if (frame == _playhead && _playhead_set)
        return;
    _playhead = frame;
    _playhead_set = true;
    // The view moves when the playhead leaves it or comes within 8 pixels of the right edge, and
    // then places it at a quarter of the width. In a view 800 wide, x 795 is past 792, so the
    // strip scrolls until the playhead stands at 200 and has room to run on.
    if (follow) {
        const double view_w = std::max(1, width() - time_left());
        const double x = _scale.x_of_frame(double(frame));
        if (x < 0 || x > view_w - 8)
            hbar->setValue(int(std::lround(frame * _scale.px_per_frame() - view_w * 0.25)));
    }
    update();
}

int TimelineStrip::current_index() const
{
    return block_at(_starts, _playhead);
}

// Shortens the image under the playhead so that it ends there, as one undoable duration change.
// Returns false, with nothing on the undo stack, when there is nothing to cut or the duration
// would stay the same.
bool TimelineStrip::cut_here()
{
    // Up to one poll interval may have passed since the cards changed, and the index found in
    // _starts is used on main_window.cards below.
    if (main_window.cards != _cards_seen)
        relayout();
    // The leading :: picks the free function; without it the name would mean this method.
    const std::optional<std::pair<int, int>> cut = ::cut_here(_starts, _playhead);
    if (!cut) {
        main_window.show_status(_starts.size() < 2 ? QStringLiteral("Nothing to cut: the sequence is empty")
                                                   : QStringLiteral("Nothing to cut: the playhead stands at the start of an image"),
                                Tolvane::StatusKind::Warning);
        return false;
    }
    const auto [index, frames] = *cut;
    ThumbnailCard *card = main_window.cards.value(index);
    if (!card)
        return false;
    // Frames are turned back into milliseconds, the unit durations are stored in, and capped as in
    // the edge drag's release.
    const int ms = int(std::min<qint64>(MAX_DURATION_MS, ms_for_frames(frames, _scale.rate)));
    auto *command = new DurationCommand(main_window, {card->path}, ms);
    if (!command->changes_anything()) {
        // The undo stack takes ownership with push(); a command that is not pushed has to be
        // deleted here.
        delete command;
        return false;
    }
    command->setText(QStringLiteral("Cut here"));
    main_window.undo_stack->push(command);
    main_window.show_status(QStringLiteral("Image %1 cut at %2: %3")
                                .arg(index + 1)
                                .arg(position_timecode(_playhead, main_window.time_base))
                                .arg(format_duration(ms, _scale.rate, main_window.durations_in_frames ? DurationUnit::Frames
                                                                                                    : DurationUnit::Seconds)));
    return true;
}

// --- layout -----------------------------------------------------------------------------------------------

QRect TimelineStrip::ruler_rect() const
{
    return QRect(time_left(), 0, width() - time_left(), RULER_H);
}

QRect TimelineStrip::blocks_rect() const
{
    return QRect(time_left(), RULER_H, width() - time_left(), BLOCKS_H);
}

QRect TimelineStrip::lane_rect(int track) const
{
    return QRect(time_left(), RULER_H + BLOCKS_H + track * LANE_H, width() - time_left(), LANE_H);
}

double TimelineStrip::x_of_frame(qint64 frame) const
{
    return time_left() + _scale.x_of_frame(double(frame));
}

// The widget x of the block's right edge, or -1 when index is not a block. The right edge of block
// i is the start of block i + 1, which exists for the last block too because _starts ends with the
// sequence's end.
double TimelineStrip::block_right_x(int index) const
{
    return index >= 0 && index + 1 < _starts.size() ? x_of_frame(_starts[index + 1]) : -1;
}

// Without tracks one lane is still counted, as the hint about adding sound is drawn there. Above
// MAX_LANES_SHOWN the height stays put and the last lane carries a note with the number of further
// tracks.
int TimelineStrip::wanted_height() const
{
    const int lanes = std::clamp(int(main_window.audio_tracks.size()), 1, MAX_LANES_SHOWN);
    return RULER_H + BLOCKS_H + lanes * LANE_H + SCROLLBAR_H + 2;
}

// setFixedHeight() makes the surrounding layout work again, so it is called just when the height
// really differs.
void TimelineStrip::_update_height()
{
    _lanes_shown = std::clamp(int(main_window.audio_tracks.size()), 1, MAX_LANES_SHOWN);
    const int h = wanted_height();
    if (height() != h)
        setFixedHeight(h);
}

// Rebuilds _frames and _starts from the window's cards and durations, then brings the drag, the
// playhead and the scroll bar in line with them. Run it before using an index from _starts on
// main_window.cards if the cards may have changed.
void TimelineStrip::relayout()
{
    _cards_seen = main_window.cards;
    _follow_rate();
    _scale.rate = main_window.time_base.rate;
    QStringList paths;
    paths.reserve(_cards_seen.size());
    for (const ThumbnailCard *card : std::as_const(_cards_seen))
        paths << card->path;
    _frames = frames_of(paths, main_window.durations_ms, _scale.rate);
    if (_drag == Drag::Edge) {
        // Cards came or went under the drag: the dragged block is where its card is now.
        _drag_index = _drag_card ? int(_cards_seen.indexOf(_drag_card.data())) : -1;
        // The stored duration still has the old value during a drag, so the length under the
        // pointer is put back over it. Without this a relayout in mid-drag would make the block
        // jump back.
        if (_drag_index >= 0)
            _frames[_drag_index] = _drag_frames_now;
        else
            _drag = Drag::None;
    }
    // _starts has one entry more than there are blocks, the last being the end of the sequence:
    // blocks of 24 and 12 frames give 0, 24, 36. The code below and many callers count on that
    // last entry.
    const QList<qint64> before = std::exchange(_starts, block_starts(_frames));
    // Images added, removed or moved while playing: the time line under the playhead changed.
    if (is_playing() && _starts != before)
        stop_playback();
    // The sequence may have become shorter than the playhead's position.
    if (_playhead > _starts.last())
        _playhead = _starts.last();
    _sync_scrollbar();
}

// Sets the scroll range from the content's width plus half a view. A content of 1000 px in a view
// of 800 gives a maximum of 1000 + 400 − 800 = 600; a content of 300 gives a negative number and
// so 0, with no scrolling.
void TimelineStrip::_sync_scrollbar()
{
    const int view_w = std::max(1, width() - time_left());
    // Room after the end, so the last block's edge can be dragged further.
    const double content = content_width(_starts, _scale) + view_w * 0.5;
    // Long sequences at a high zoom can exceed what an int holds, so the width is computed as
    // double and capped before the conversion.
    const int maximum = int(std::min<double>(std::max(0.0, content - view_w), 2e9));
    // A shrinking range can change the bar's value, which would call _on_scrolled() from within
    // the layout. The signal is held back and the value is read directly below.
    const QSignalBlocker block(hbar);
    hbar->setRange(0, maximum);
    hbar->setPageStep(view_w);
    _scale.scroll_px = hbar->value();
}

// Besides moving the view, this makes queued file decodes for the former view out of date, so fast
// scrolling does not leave a long queue of pictures to read.
void TimelineStrip::_on_scrolled(int value)
{
    _scale.scroll_px = value;
    ++*_view_generation;
    update();
}

void TimelineStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    hbar->setGeometry(time_left(), height() - SCROLLBAR_H, width() - time_left(), SCROLLBAR_H);
    // The width of the view is part of the scroll range, so a resize changes the maximum.
    _sync_scrollbar();
}

// --- watching the window ----------------------------------------------------------------------------------

quint64 TimelineStrip::_visible_signature() const
{
    // Folds what the visible blocks show (card, selection, picture, colour) into one number, in
    // order. The poll repaints when it differs from the last one, which catches selections and
    // pictures that arrive without a signal to the strip. Blocks outside the view are left out, so
    // changes there cost no repaint.
    const double view_w = std::max(1, width() - time_left());
    const auto [first, last] = visible_blocks(_starts, _scale.frame_at(0), _scale.frame_at(view_w));
    quint64 h = 1469598103934665603ULL;
    const auto mix = [&h](quint64 v) { h = (h ^ v) * 1099511628211ULL; };
    // The second bound guards against _starts describing more blocks than there are cards now.
    for (int i = first; i < last && i < main_window.cards.size(); ++i) {
        const ThumbnailCard *card = main_window.cards.at(i);
        mix(quintptr(card));
        mix(card->_selected ? 1 : 2);
        mix(quint64(card->_source_image.cacheKey()));
        mix(qHash(card->_color));
    }
    mix(quint64(main_window.audio_tracks.size()));
    return h;
}

void TimelineStrip::_poll()
{
    if (isHidden())
        return;
    // The layout comes first because the steps after it use _starts together with card indices.
    if (main_window.cards != _cards_seen) {
        relayout();
        update();
    }
    _follow_lightbox_playback();
    _poll_transport();
    const quint64 signature = _visible_signature();
    if (signature != _signature) {
        _signature = signature;
        update();
    }
}

// Keeps the playhead with a visible lightbox; the first visible one found decides. While the strip
// itself plays, its own playback moves the playhead and the lightbox is not followed.
void TimelineStrip::_follow_lightbox_playback()
{
    for (QObject *child : main_window.children()) {
        auto *lightbox = qobject_cast<Lightbox *>(child);
        if (!lightbox || !lightbox->isVisible())
            continue;
        AnimaticPlayer *player = lightbox->animatic ? lightbox->animatic->player : nullptr;
        if (is_playing())
            return;
        // A playing lightbox gives an exact position, in nanoseconds: 1,500,000,000 becomes 1500
        // ms. One that is not playing gives just an image, so the playhead jumps to that image's
        // start, and this only if it stands in another block. A playhead inside the right block
        // stays where it is. During a scrub the strip leads, and following would pull the playhead
        // back.
        if (player && player->is_playing()) {
            set_playhead_ms(player->position_ns() / 1000000);
        } else if (lightbox->index != current_index() && lightbox->index >= 0 && lightbox->index + 1 < _starts.size()
                   && _drag != Drag::Scrub) {
            set_playhead_frame(_starts[lightbox->index], true);
        }
        return;
    }
}

// The opposite direction of _follow_lightbox_playback(): a visible lightbox is moved to the
// playhead's image, unless it shows that one already. With no lightbox open the strip is
// repainted, which refreshes its preview.
void TimelineStrip::_show_under_playhead()
{
    const int index = current_index();
    for (QObject *child : main_window.children()) {
        auto *lightbox = qobject_cast<Lightbox *>(child);
        if (!lightbox || !lightbox->isVisible())
            continue;
        if (index >= 0 && index < main_window.cards.size() && lightbox->index != index) {
            // From the decode-ahead: scrubbing never waits for a picture to decode.
            lightbox->animatic->show_index(index);
        }
        return;
    }
    update();
}

// --- thumbnails -------------------------------------------------------------------------------------------

QImage TimelineStrip::_thumb(int index)
{
    // Called while painting, so it returns what is at hand, possibly an empty image, and leaves
    // decoding and scaling to workers. _thumb_ready() stores their result and repaints, and the
    // next call finds it.
    ThumbnailCard *card = main_window.cards.value(index);
    if (!card)
        return QImage();
    QImage source = card->_source_image;
    if (source.isNull())
        source = main_window.thumbnail_cache.find(card->path, card->_cache_size()).image;
    // A kept thumbnail is good while its key matches the grid's picture, or while the grid has no
    // picture to compare with. One read from the file carries key 0, so it is made again from the
    // grid's picture once that is there.
    const Thumb *kept = _thumbs.object(card->path);
    if (kept && (source.isNull() || kept->source_key == source.cacheKey()))
        return kept->image;
    if (source.isNull()) {
        // Not decoded by the grid yet: read from the file, off the GUI thread.
        if (!_thumbs_pending.contains(card->path) && !card->_missing && !_thumbs_failed.contains(card->path)) {
            // The mark stops each further paint from queuing the same file again; _thumb_ready()
            // takes it away. Missing files and files that failed before are not queued at all.
            _thumbs_pending.insert(card->path);
            const QPointer<TimelineStrip> self(this);
            const QString path = card->path;
            // The counter is shared rather than reached through the strip, so the worker can read
            // it without touching the widget.
            const std::shared_ptr<std::atomic_int> generation = _view_generation;
            const int asked = generation->load();
            _decode_pool.start([self, path, generation, asked] {
                // Scrolled or zoomed away meanwhile: the next paint asks again if the block is still in view.
                const bool attempted = generation->load() == asked;
                QImage small;
                if (attempted) {
                    small = decode_image(path, THUMB_H * 3);
                    if (!small.isNull())
                        small = small.scaledToHeight(THUMB_H, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
                }
                // The result is posted even when the read was skipped, because the pending mark
                // has to go or the picture would not be asked for again. A skipped read is not
                // recorded as a failure.
                QMetaObject::invokeMethod(
                    qApp,
                    [self, path, small, attempted] {
                        if (!self)
                            return;
                        // A file that cannot be read is not read again on every paint.
                        if (attempted && small.isNull())
                            self->_thumbs_failed.insert(path);
                        self->_thumb_ready(path, 0, small);
                    },
                    Qt::QueuedConnection);
            });
        }
        return QImage();
    }
    if (!_thumbs_pending.contains(card->path) && main_window.thread_pool) {
        _thumbs_pending.insert(card->path);
        const QPointer<TimelineStrip> self(this);
        const QString path = card->path;
        const qint64 key = source.cacheKey();
        // Scaling a picture of up to 1200 pixels is work for the pool, not for the painting.
        main_window.thread_pool->start([self, source, path, key] {
            // Scaled to the strip's height first; anything wider than three times that height is
            // then cut equally at both sides. A picture 40 pixels too wide loses 20 at the left
            // and 20 at the right.
            QImage small = source.scaledToHeight(THUMB_H, Qt::SmoothTransformation);
            if (small.width() > THUMB_H * 3)
                small = small.copy((small.width() - THUMB_H * 3) / 2, 0, THUMB_H * 3, small.height());
            small = small.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Posted to the application, which outlives the strip; the strip is looked at on the GUI thread.
            QMetaObject::invokeMethod(
                qApp,
                [self, path, key, small] {
                    if (self)
                        self->_thumb_ready(path, key, small);
                },
                Qt::QueuedConnection);
        });
    }
    // An outdated thumbnail is shown until its replacement is ready, so a reloaded picture does
    // not flash empty.
    return kept ? kept->image : QImage();
}

// Runs on the GUI thread, as the calls posted by the workers are delivered there. The pending mark
// is removed before the null check, so a skipped read can be asked for again.
void TimelineStrip::_thumb_ready(const QString &path, qint64 source_key, const QImage &image)
{
    _thumbs_pending.remove(path);
    if (image.isNull())
        return;
    // The cost is the image's size in bytes, matching the byte limit set in the constructor. The
    // cache owns the Thumb and deletes it when it is pushed out or replaced.
    _thumbs.insert(path, new Thumb{image, source_key}, int(std::max<qint64>(1, image.sizeInBytes())));
    update();
}

// --- painting ---------------------------------------------------------------------------------------------

void TimelineStrip::paintEvent(QPaintEvent *)
{
    // A paint can come before the next poll; with an old _starts the block indices would not fit
    // the cards and could run past their end.
    if (main_window.cards != _cards_seen)
        relayout();
    QPainter p(this);
    p.fillRect(rect(), BG_STRIP);
    // Blocks, clips and labels that begin left of the view would otherwise be drawn over the
    // preview panel. The clip is lifted again below, before the panel itself is painted.
    p.setClipRect(ruler_rect().united(blocks_rect()).united(QRect(time_left(), 0, width() - time_left(), height() - SCROLLBAR_H)));
    _paint_ruler(p, ruler_rect());
    _paint_markers(p, ruler_rect());
    _paint_blocks(p, blocks_rect());
    _paint_lanes(p);
    _paint_playhead(p);
    p.setClipping(false);
    _paint_preview(p);
    // The strip's top edge and the line between the preview and the time axis.
    p.setPen(BLOCK_BORDER);
    p.drawLine(0, 0, width(), 0);
    p.drawLine(time_left() - 1, 0, time_left() - 1, height());
    // With the keyboard, the strip says so by a line along its top.
    if (hasFocus())
        p.fillRect(QRect(time_left(), 0, width() - time_left(), 2), EDGE_HOT);
}

void TimelineStrip::_paint_ruler(QPainter &p, const QRect &r)
{
    p.fillRect(r, BG_RULER);
    p.setPen(BLOCK_BORDER);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    if (_starts.size() < 2 && _starts.value(0) == 0) {
        // An empty sequence still shows its start.
    }
    const qint64 step = ruler_step_frames(_scale, 96);
    // Small ticks divide a labelled step by five if possible, else by two, so that they fall on
    // whole frames: a step of 25 gives 5, a step of 12 gives 6. A step of 1 or 3 has no small
    // ticks.
    qint64 minor = 0;
    if (step % 5 == 0 && step >= 5)
        minor = step / 5;
    else if (step % 2 == 0)
        minor = step / 2;
    const double view_w = r.width();
    // Just the frames in view are walked, from 0 at the earliest and one past the right edge, so
    // the cost does not grow with the length of the sequence.
    const qint64 f0 = std::max<qint64>(0, qint64(std::floor(_scale.frame_at(0))));
    const qint64 f1 = qint64(std::ceil(_scale.frame_at(view_w))) + 1;
    p.setFont(small_font(10));
    if (minor > 0) {
        p.setPen(TICK);
        // Small ticks that coincide with labelled ones are skipped, as the taller line is drawn
        // there afterwards.
        const QList<qint64> majors = ruler_tick_frames(f0, f1, step, main_window.time_base);
        for (qint64 f : ruler_tick_frames(f0, f1, minor, main_window.time_base)) {
            if (majors.contains(f))
                continue;
            const double x = r.left() + _scale.x_of_frame(double(f));
            p.drawLine(QPointF(x, r.bottom() - 4), QPointF(x, r.bottom()));
        }
    }
    for (qint64 f : ruler_tick_frames(f0, f1, step, main_window.time_base)) {
        const double x = r.left() + _scale.x_of_frame(double(f));
        p.setPen(QColor(0x6a, 0x6a, 0x6a));
        p.drawLine(QPointF(x, r.top() + 6), QPointF(x, r.bottom()));
        p.setPen(TEXT_DIM);
        p.drawText(QRectF(x + 8, r.top(), 120, r.height() - 4), Qt::AlignLeft | Qt::AlignVCenter,
                   position_timecode(f, main_window.time_base));
    }
}

// Paints the blocks in view in one of two ways: a single band when they average under 3 pixels,
// else one box each with picture, number and duration as the width allows. painted_blocks ends up
// as the number of blocks covered.
void TimelineStrip::_paint_blocks(QPainter &p, const QRect &r)
{
    painted_blocks = 0;
    const double view_w = r.width();
    const auto [first, last] = visible_blocks(_starts, _scale.frame_at(0), _scale.frame_at(view_w));
    const int count = last - first;
    // One entry in _starts is just the end of an empty sequence, so fewer than two means there are
    // no blocks.
    if (_starts.size() < 2) {
        p.setPen(TEXT_DIM);
        p.setFont(small_font(11));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("No images: the timeline shows the grid's images in order"));
        return;
    }
    const QList<ThumbnailCard *> &cards = main_window.cards;
    const double top = r.top() + 2;
    const double h = r.height() - 4;
    // Zoomed far out, blocks narrower than a few pixels are drawn as one band with the selected ones marked.
    if (count > 0 && (x_of_frame(_starts[last]) - x_of_frame(_starts[first])) / count < 3.0) {
        const double x0 = std::max<double>(r.left(), x_of_frame(_starts[first]));
        const double x1 = std::min<double>(r.right() + 1, x_of_frame(_starts[last]));
        p.fillRect(QRectF(x0, top, x1 - x0, h), BLOCK_FILL);
        // Selected blocks that start on the same pixel are drawn once: starts at 100.2 and 100.7
        // both give 100, and the second is skipped. INT_MIN is a value no visible block has, so
        // the first one is drawn.
        int last_px = INT_MIN;
        for (int i = first; i < last; ++i) {
            if (!cards.at(i)->_selected)
                continue;
            const int px = int(x_of_frame(_starts[i]));
            if (px == last_px)
                continue;
            last_px = px;
            // A selected block gets at least one pixel, so a selection stays visible at the lowest
            // zoom.
            const double w = std::max(1.0, x_of_frame(_starts[i + 1]) - px);
            p.fillRect(QRectF(px, top, w, h), BLOCK_SELECTED_BORDER);
        }
        painted_blocks = count;
        return;
    }
    const bool frames_unit = main_window.durations_in_frames;
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = first; i < last; ++i) {
        ThumbnailCard *card = cards.at(i);
        const double x0 = x_of_frame(_starts[i]);
        const double x1 = x_of_frame(_starts[i + 1]);
        // One pixel is left free at each side: a block from x 100 to 140 gets a box from 101 that
        // is 38 wide, and neighbours stand 2 pixels apart.
        const QRectF box(x0 + 1, top, std::max(1.0, x1 - x0 - 2), h);
        const bool selected = card->_selected;
        p.fillRect(box, selected ? BLOCK_SELECTED_FILL : BLOCK_FILL);
        ++painted_blocks;
        const double w = box.width();
        // Details drop out as blocks get narrower: below 70 pixels the duration, below 22 the
        // number, below 14 the picture too. No thumbnail is requested for a block that has no room
        // for it.
        if (w >= 14) {
            const QImage thumb = _thumb(i);
            const QRectF pic(box.left() + 3, box.top() + PICTURE_TOP - 1, w - 6, PICTURE_H);
            if (!thumb.isNull()) {
                // Fitted to the picture height, centred, cut to the block's width.
                const double scaled_w = thumb.width() * PICTURE_H / double(thumb.height());
                QRectF target(pic.center().x() - scaled_w / 2, pic.top(), scaled_w, PICTURE_H);
                p.save();
                // IntersectClip keeps the clip set in paintEvent(); replacing it would let a block
                // at the left edge draw its picture over the preview panel.
                p.setClipRect(pic, Qt::IntersectClip);
                p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                p.drawImage(target, thumb);
                p.restore();
            } else {
                p.fillRect(pic, QColor(0x1f, 0x1f, 0x1f));
            }
            // The number and, where there is room, the duration.
            const QRectF row(box.left() + 4, pic.bottom() + 1, w - 8, box.bottom() - pic.bottom() - 2);
            p.setFont(small_font(10, selected));
            p.setPen(selected ? TEXT_MAIN : TEXT_DIM);
            const QString number = QString::number(i + 1);
            if (w >= 22)
                p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, number);
            if (w >= 70)
                p.drawText(row, Qt::AlignRight | Qt::AlignVCenter,
                           format_duration(duration_of(main_window.durations_ms, card->path), _scale.rate,
                                           frames_unit ? DurationUnit::Frames : DurationUnit::Seconds));
        }
        // The colour tag along the bottom.
        if (!card->_color.isEmpty())
            p.fillRect(QRectF(box.left(), box.bottom() - 2, w, 3), QColor(card->_color));
        p.setPen(QPen(selected ? BLOCK_SELECTED_BORDER : BLOCK_BORDER, 1));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        // A dragged edge stays lit even when the pointer has run ahead of it. _drag_index also
        // counts lanes and markers in other drags, so the kind of drag has to be checked with it.
        if (i == _hover_edge || (i == _drag_index && _drag == Drag::Edge))
            p.fillRect(QRectF(x1 - 2, top, 3, h), EDGE_HOT);
    }
}

// The clip's left and right x in the widget, which may lie far outside the view; an offset below 0
// starts left of the sequence. During a drag the offset under the pointer is used. While the
// length is unknown the clip reaches to the end of the sequence, and is at least 120 pixels wide
// so that it can be read and grabbed.
std::pair<double, double> TimelineStrip::_clip_span(int track) const
{
    const AudioTrack &t = main_window.audio_tracks.at(track);
    const qint64 offset = (_drag == Drag::Clip && _drag_index == track) ? _drag_offset_now : t.offset_ms;
    const double x0 = time_left() + _scale.x_of_ms(offset);
    const WaveformPeaks *peaks = const_cast<WaveformStore *>(waveforms)->peaks(t.path);
    const double end = peaks ? time_left() + _scale.x_of_ms(offset + peaks->duration_ms())
                             : std::max(x0 + 120, x_of_frame(_starts.isEmpty() ? 0 : _starts.last()));
    return {x0, end};
}

// Counts lanes that hold a track, so the hint lane shown without tracks gives -1 and offers
// nothing to drag.
int TimelineStrip::_lane_at(int y) const
{
    const int n = std::min(int(main_window.audio_tracks.size()), MAX_LANES_SHOWN);
    const int top = RULER_H + BLOCKS_H;
    if (y < top || y >= top + n * LANE_H)
        return -1;
    return (y - top) / LANE_H;
}

void TimelineStrip::_paint_lanes(QPainter &p)
{
    const QList<AudioTrack> &tracks = main_window.audio_tracks;
    const QList<AudioTrack> audible = audible_tracks(tracks);
    if (tracks.isEmpty()) {
        const QRect lane = lane_rect(0);
        p.fillRect(lane, BG_LANE);
        p.setPen(QColor(0x66, 0x66, 0x66));
        p.setFont(small_font(11));
        p.drawText(lane.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("♪  No sound: add tracks with ♪ Audio tracks… in the sequence menu"));
        return;
    }
    const int shown = std::min(int(tracks.size()), MAX_LANES_SHOWN);
    for (int t = 0; t < shown; ++t) {
        const AudioTrack &track = tracks.at(t);
        const QRect lane = lane_rect(t);
        p.fillRect(lane, BG_LANE);
        p.setPen(QColor(0x2a, 0x2a, 0x2a));
        p.drawLine(lane.left(), lane.bottom(), lane.right(), lane.bottom());
        const bool sounding = audible.contains(track);
        const auto [xs, xe] = _clip_span(t);
        // Cut to the lane with 2 pixels to spare at each side. That bounds the number of waveform
        // columns by the width of the view, whatever the clip's length, and keeps the cut ends'
        // borders out of sight.
        const QRectF clip(std::max<double>(xs, lane.left() - 2), lane.top() + 2,
                          std::min<double>(xe, lane.right() + 2) - std::max<double>(xs, lane.left() - 2), lane.height() - 5);
        if (clip.width() <= 0)
            continue;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(sounding ? CLIP_BORDER : BLOCK_BORDER, 1));
        p.setBrush(sounding ? CLIP_FILL : QColor(0x22, 0x22, 0x22));
        p.drawRoundedRect(clip.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, false);
        const WaveformPeaks *peaks = waveforms->peaks(track.path);
        // The name on a row of its own at the top, the waveform below it.
        const double wave_top = clip.top() + 12;
        const double mid = (wave_top + clip.bottom()) / 2;
        const double half = (clip.bottom() - wave_top) / 2 - 1;
        if (peaks) {
            const int first_px = int(std::floor(clip.left()));
            const int columns = int(std::ceil(clip.right())) - first_px;
            // One column of the waveform stands for one pixel's time. At 100 px/s with the clip
            // starting at x 300, the column at x 450 begins (450 − 300) × 0.01 = 1.5 s into the
            // sound and covers 0.01 s. Rounding down can put the first column up to a pixel's time
            // before the sound's start.
            const double s_per_px = 1.0 / _scale.px_per_s;
            const QByteArray levels = reduce_peaks(peaks->levels, WaveformPeaks::PER_SECOND,
                                                   (first_px - xs) * s_per_px, s_per_px, columns);
            QVector<QLineF> lines;
            lines.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                // Levels are bytes from 0 to 255, and 255 fills the half height. The cast matters
                // where char is signed, as a level of 200 would come out negative. The minimum of
                // 0.5 draws silence as a thin line.
                const double a = std::max(0.5, uchar(levels[c]) / 255.0 * half);
                lines << QLineF(first_px + c + 0.5, mid - a, first_px + c + 0.5, mid + a);
            }
            p.setPen(QPen(sounding ? WAVE : WAVE_MUTED, 1));
            p.drawLines(lines);
        } else {
            p.setPen(QPen(WAVE_MUTED, 1));
            p.drawLine(QPointF(clip.left() + 2, mid), QPointF(clip.right() - 2, mid));
        }
        // The track's name at the clip's start (kept in view), and why there is no waveform.
        QString label = track_label(track);
        // A failed file shows its reason in place of the track's name, one still being read keeps
        // the name with a note after it. The muted note is added in either case.
        const QString why = waveforms->error(track.path);
        if (!peaks && waveforms->pending(track.path))
            label += QStringLiteral("  ·  reading…");
        else if (!why.isEmpty())
            label = QStringLiteral("⚠  ") + why;
        if (track.mute)
            label += QStringLiteral("  ·  muted");
        p.setFont(small_font(9));
        const double text_left = std::max<double>(clip.left(), lane.left()) + 6;
        const QRectF text_rect(text_left, clip.top() + 1, std::max(0.0, std::min<double>(clip.right(), lane.right()) - text_left - 4), 11);
        p.setPen(!why.isEmpty() ? QColor(ui_styles::TEXT_WARNING) : (sounding ? TEXT_MAIN : TEXT_DIM));
        p.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(label, Qt::ElideRight, int(text_rect.width())));
    }
    // The lanes stop at MAX_LANES_SHOWN, so the remaining tracks are announced at the right end of
    // the last lane.
    if (tracks.size() > shown) {
        const QRect lane = lane_rect(shown - 1);
        p.setPen(TEXT_DIM);
        p.setFont(small_font(10));
        p.drawText(lane.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("+%1 more tracks").arg(tracks.size() - shown));
    }
}

void TimelineStrip::_paint_playhead(QPainter &p)
{
    const double x = std::round(x_of_frame(_playhead)) + 0.5;
    if (x < time_left() || x > width())
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(PLAYHEAD, 1));
    p.drawLine(QPointF(x, RULER_H - 6), QPointF(x, height() - SCROLLBAR_H));
    QPainterPath head;
    head.moveTo(x - 6, 1);
    head.lineTo(x + 6, 1);
    head.lineTo(x + 6, RULER_H - 9);
    head.lineTo(x, RULER_H - 3);
    head.lineTo(x - 6, RULER_H - 9);
    head.closeSubpath();
    p.fillPath(head, PLAYHEAD);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void TimelineStrip::_paint_preview(QPainter &p)
{
    const QRect panel(0, 0, time_left() - 1, height());
    p.fillRect(panel, BG_PANEL);
    // The picture under the playhead, in a 16:9 box.
    const QRect box(8, 8, time_left() - 17, (time_left() - 17) * 9 / 16);
    p.fillRect(box, Qt::black);
    const int index = current_index();
    const QImage thumb = index >= 0 ? picture(index) : QImage();
    if (!thumb.isNull()) {
        // The picture is fitted whole into the box and centred, so other shapes than 16:9 leave
        // black bars from the fill above.
        const QSize fitted = thumb.size().scaled(box.size(), Qt::KeepAspectRatio);
        const QRect target(box.left() + (box.width() - fitted.width()) / 2, box.top() + (box.height() - fitted.height()) / 2,
                           fitted.width(), fitted.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(target, thumb);
    } else {
        p.setPen(QColor(0x55, 0x55, 0x55));
        p.setFont(small_font(11));
        p.drawText(box, Qt::AlignCenter, index >= 0 ? QStringLiteral("%1").arg(index + 1) : QStringLiteral("—"));
    }
    p.setPen(QPen(BLOCK_BORDER, 1));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    // Where the playhead stands: its timecode and the image.
    p.setFont(small_font(12, true));
    p.setPen(PLAYHEAD);
    const QRect tc(8, box.bottom() + 4, box.width(), 16);
    p.drawText(tc, Qt::AlignLeft | Qt::AlignVCenter, position_timecode(_playhead, main_window.time_base));
    p.setFont(small_font(10));
    p.setPen(TEXT_DIM);
    // The last entry of _starts is the end, not an image. Before the first layout the list is
    // empty and this is -1, which the text below raises to 0.
    const int count = int(_starts.size()) - 1;
    const QString where = index >= 0 ? QStringLiteral("%1 / %2").arg(index + 1).arg(count)
                                     : QStringLiteral("– / %1").arg(std::max(0, count));
    p.drawText(QRect(8, tc.bottom() + 1, box.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
               where + QStringLiteral("  ·  ") + rate_label(main_window.time_base) + QStringLiteral(" fps"));
}

// --- pointer ----------------------------------------------------------------------------------------------

void TimelineStrip::_scrub_to(double x)
{
    // Scrubbing does not scroll the view, since that would move the time under a resting pointer.
    // _grain() is called when the frame changed, so small moves within one frame do not repeat it.
    const qint64 before = _playhead;
    set_playhead_frame(_scale.frame_under(x - time_left()), false);
    _show_under_playhead();
    if (_playhead != before)
        _grain();
}

// Decides by place which drag begins: a marker before the ruler's scrub, a block's edge before a
// click on the block, then a sound clip. Presses on the preview panel are ignored.
void TimelineStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (main_window.cards != _cards_seen)
        relayout();
    const QPoint pos = event->position().toPoint();
    if (pos.x() < time_left() || pos.y() >= height() - SCROLLBAR_H)
        return;
    const double tx = pos.x() - time_left();
    if (ruler_rect().contains(pos)) {
        const int marker = marker_at(pos);
        if (marker >= 0) {
            _drag = Drag::Marker;
            _drag_index = marker;
            // -1 stands for a marker that has not been moved yet; the release uses it to tell a
            // click from a drag.
            _marker_drag_frame = -1;
            _drag_x0 = pos.x();
            return;
        }
        stop_playback();
        _prepare_sound();
        _drag = Drag::Scrub;
        _scrub_to(pos.x());
        return;
    }
    if (blocks_rect().contains(pos)) {
        const int edge = edge_at(_starts, tx, _scale);
        if (edge >= 0) {
            _drag = Drag::Edge;
            _drag_index = edge;
            _drag_frames_before = _frames.value(edge);
            _drag_frames_now = _drag_frames_before;
            // The card itself is remembered besides its index, because cards can be added, removed
            // or moved before the button is released. relayout() and the release look the index up
            // again from it.
            _drag_card = _cards_seen.value(edge);
            _drag_x0 = pos.x();
            update();
            return;
        }
        const int index = block_at(_starts, _scale.frame_under(tx));
        if (index >= 0 && index < main_window.cards.size()) {
            // The click goes through the grid's own handler, so selection works as it does for a
            // click on the card.
            main_window._on_card_clicked(index);
            if (main_window.scroll)
                main_window.scroll->ensureWidgetVisible(main_window.cards.at(index), 0, 40);
            // The strip keeps the keys (a card's click may have given the grid the focus).
            setFocus(Qt::MouseFocusReason);
            update();
        }
        return;
    }
    const int lane = _lane_at(pos.y());
    if (lane >= 0 && lane < main_window.audio_tracks.size()) {
        const auto [xs, xe] = _clip_span(lane);
        if (pos.x() >= xs && pos.x() <= xe) {
            _drag = Drag::Clip;
            _drag_index = lane;
            _drag_x0 = pos.x();
            _drag_offset_before = main_window.audio_tracks.at(lane).offset_ms;
            _drag_offset_now = _drag_offset_before;
            setCursor(Qt::ClosedHandCursor);
        }
    }
}

void TimelineStrip::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    switch (_drag) {
    case Drag::Scrub:
        _scrub_to(pos.x());
        return;
    case Drag::Marker:
        // A marker starts to move after 3 pixels, so an unsteady click does not shift it. Once it
        // has moved, it follows the pointer back into that range too.
        if (std::abs(pos.x() - _drag_x0) >= 3 || _marker_drag_frame >= 0) {
            const qint64 end = _starts.isEmpty() ? 0 : _starts.last();
            _marker_drag_frame = std::clamp<qint64>(_scale.snapped_frame_at(pos.x() - time_left()), 0, end);
            update();
        }
        return;
    case Drag::Edge: {
        if (_drag_index < 0 || _drag_index >= _frames.size())
            return;
        const int frames = retimed_frames(_starts[_drag_index], pos.x() - time_left(), _scale,
                                          max_block_frames(_scale.rate));
        _drag_frames_now = frames;
        // Only the strip's copies change here; the window's durations stay as they are until the
        // release, so a drag ends as one undo step. Dragging the first block of 0, 24, 48 to 30
        // frames gives a delta of 6 and starts of 0, 30, 54.
        if (frames != _frames[_drag_index]) {
            _frames[_drag_index] = frames;
            // The blocks after it move along.
            const qint64 delta = frames - (_starts[_drag_index + 1] - _starts[_drag_index]);
            for (int k = _drag_index + 1; k < _starts.size(); ++k)
                _starts[k] += delta;
            _sync_scrollbar();
            update();
        }
        return;
    }
    case Drag::Clip: {
        // Measured from where the drag began, not from the last move, so rounding errors do not
        // add up. 50 pixels at 100 px/s are 500 ms.
        const qint64 moved = qint64(std::llround((pos.x() - _drag_x0) * 1000.0 / _scale.px_per_s));
        // Whole frames of the sequence, like the pictures.
        qint64 offset = ms_for_frames(frames_for_ms(_drag_offset_before + moved, _scale.rate), _scale.rate);
        // Clamped after the rounding to frames, so that the rounding cannot carry the offset over
        // the limit.
        offset = std::clamp(offset, -AUDIO_MAX_OFFSET_MS, AUDIO_MAX_OFFSET_MS);
        if (offset != _drag_offset_now) {
            _drag_offset_now = offset;
            update();
        }
        return;
    }
    case Drag::None:
        break;
    }
    // Hovering: the edge under the pointer and the cursor that goes with it.
    int edge = -1;
    if (blocks_rect().contains(pos))
        edge = edge_at(_starts, pos.x() - time_left(), _scale);
    if (edge != _hover_edge) {
        _hover_edge = edge;
        update();
    }
    const int lane = _lane_at(pos.y());
    if (edge >= 0)
        setCursor(Qt::SizeHorCursor);
    else if (lane >= 0 && pos.x() >= time_left())
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

void TimelineStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The drag is ended before any command is pushed. If pushing leads to relayout(), that must
    // read the new stored durations and not put the dragged length over them again.
    const Drag drag = std::exchange(_drag, Drag::None);
    const int index = std::exchange(_drag_index, -1);
    if (drag == Drag::Marker) {
        const qint64 frame = std::exchange(_marker_drag_frame, -1);
        // A marker that was dragged is moved to its new frame; one that was just clicked takes the
        // playhead to itself, without scrolling the view.
        if (frame >= 0)
            move_marker(main_window, index, frame);
        else
            set_playhead_frame(marker_frame(window_markers(main_window).value(index), _scale.rate), false);
        update();
        return;
    }
    // The card's place now, which can differ from the one at the press. If the card has gone the
    // result is -1 and no duration is changed.
    const int card_index = drag == Drag::Edge && _drag_card ? int(main_window.cards.indexOf(_drag_card.data())) : -1;
    if (drag == Drag::Edge && card_index >= 0 && index >= 0) {
        const int frames = _drag_frames_now;
        _drag_card.clear();
        // A click on an edge without a change of length leaves no entry on the undo stack.
        if (frames != _drag_frames_before) {
            const int ms = int(std::min<qint64>(MAX_DURATION_MS, ms_for_frames(frames, _scale.rate)));
            auto *command = new DurationCommand(main_window, {main_window.cards.at(card_index)->path}, ms);
            if (command->changes_anything()) {
                main_window.undo_stack->push(command);
                main_window.show_status(QStringLiteral("Image %1: %2").arg(card_index + 1).arg(
                    format_duration(ms, _scale.rate, main_window.durations_in_frames ? DurationUnit::Frames
                                                                                   : DurationUnit::Seconds)));
            } else {
                delete command;
            }
        }
        // Needed even when nothing was pushed: _frames and _starts still hold the dragged lengths
        // and have to return to the stored ones.
        relayout();
        update();
    } else if (drag == Drag::Clip && index >= 0 && index < main_window.audio_tracks.size()) {
        unsetCursor();
        if (_drag_offset_now != _drag_offset_before) {
            // The command takes the complete list of tracks, so a copy is made in which one offset
            // differs.
            QList<AudioTrack> next = main_window.audio_tracks;
            next[index].offset_ms = _drag_offset_now;
            main_window.undo_stack->push(new AudioTracksCommand(main_window, next, QStringLiteral("Move sound")));
            main_window.show_status(QStringLiteral("%1 starts at %2")
                                        .arg(track_label(next[index]))
                                        .arg(position_timecode(frames_for_ms(_drag_offset_now, _scale.rate),
                                                               main_window.time_base)));
        }
        update();
    }
}

void TimelineStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a block opens the durations dialog for its image.
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && marker_at(pos) >= 0) {
        const int marker = marker_at(pos);
        // Queued so that the dialog opens after this mouse event has been dealt with. The call
        // carries the window and the marker's number but not the strip.
        QMetaObject::invokeMethod(&main_window, [w = &main_window, marker] { rename_marker(*w, marker); },
                                  Qt::QueuedConnection);
        return;
    }
    if (event->button() == Qt::LeftButton && blocks_rect().contains(pos)
        && edge_at(_starts, pos.x() - time_left(), _scale) < 0) {
        const int index = block_at(_starts, _scale.frame_under(pos.x() - time_left()));
        if (index >= 0 && index < main_window.cards.size()) {
            const QString path = main_window.cards.at(index)->path;
            QMetaObject::invokeMethod(&main_window, [w = &main_window, path] { w->_show_durations_dialog({path}); },
                                      Qt::QueuedConnection);
        }
        return;
    }
    // The second press of a double click arrives here instead of in mousePressEvent(). Passing it
    // on lets quick repeated clicks on the ruler, an edge or a clip still start a drag.
    mousePressEvent(event);
}

// With Ctrl the wheel zooms about the pointer, otherwise it scrolls sideways. A sideways wheel
// reports its turn in x, which is used when y is 0.
void TimelineStrip::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    const int d = delta.y() != 0 ? delta.y() : delta.x();
    if (d == 0) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        const double x = event->position().x() - time_left();
        // Zooming by a power makes equal turns cancel out: a notch of 120 multiplies by
        // 1.0015^120, about 1.2, and a notch back divides by the same. Over the preview panel x is
        // negative and the left end of the view is held instead.
        set_zoom(_scale.px_per_s * std::pow(1.0015, d), std::max(0.0, x));
    } else {
        // Pixels for one notch of 120. The value is subtracted below, so turning the wheel away
        // from the user moves towards the start.
        const int step = (event->modifiers() & Qt::ShiftModifier) ? 600 : 80;
        hbar->setValue(hbar->value() - d * step / 120);
    }
    event->accept();
}

void TimelineStrip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // No further move event comes once the pointer has left, so the highlighted edge is cleared
    // here; during a drag it is kept.
    if (_hover_edge >= 0 && _drag == Drag::None) {
        _hover_edge = -1;
        update();
    }
}
