#include "ui_lightbox_animatic.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUndoStack>

#include "animatic_player.h"
#include "animatic_sound.h"
#include "durations.h"
#include "export_choices.h"
#include "image_export.h"
#include "playback_pictures.h"
#include "settings_manager.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_styles.h"

namespace {

// A click on the scrub bar goes to the time under the pointer, not a page towards it.
class ScrubStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override
    {
        // Qt asks here which mouse buttons make the handle jump to the pointer; other hints keep
        // the base style's answer.
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// The first millisecond of frame `frame`, so that the time lies inside that frame and not the one before.
qint64 ms_of_frame(qint64 frame, FrameRate rate)
{
    // The 128-bit product keeps a large frame number times the denominator and 1000 from
    // overflowing before the division.
    const __int128 num = __int128(frame) * rate.den * 1000;
    const qint64 per = std::max(1, rate.num);
    // Rounds up. At 24/1, frame 1 begins at 41.67 ms: (1000 + 23) / 24 gives 42, which is inside
    // it, while 41 would still belong to frame 0.
    return qint64((num + per - 1) / per);
}

// The whole frames `ns` covers, counted down as playback counts them: a pause inside a frame stands on it.
qint64 frames_within(qint64 ns, FrameRate rate)
{
    return qint64(__int128(std::max<qint64>(0, ns)) * rate.num / (__int128(std::max(1, rate.den)) * 1000000000));
}

} // namespace

LightboxAnimatic::LightboxAnimatic(Lightbox &lb) : QObject(&lb), lightbox(lb)
{
    sound = new AnimaticSound(this);
    pictures = new PlaybackPictureSource(this);
    connect(pictures, &PlaybackPictureSource::picture_ready, this, &LightboxAnimatic::_on_picture_ready);
    player = new AnimaticPlayer(this, [this] { return sound->clock_ns(); });
    connect(player, &AnimaticPlayer::index_changed, this, &LightboxAnimatic::_on_player_index);
    connect(player, &AnimaticPlayer::stopped, this, [this] {
        sound->pause();
        _display_timer->stop();
        _update_buttons();
    });
    // Said where the user looks while it plays, over the pictures, and kept in the status line's history.
    const auto tell = [this](const QString &message) {
        lightbox.main_window.show_status(message, Tolvane::StatusKind::Warning);
        QString text = message;
        while (text.startsWith(u'⚠') || text.startsWith(u' '))
            text.remove(0, 1);
        lightbox.show_warning(text, 6000);
    };
    connect(sound, &AnimaticSound::silent, this, tell);
    connect(sound, &AnimaticSound::left_out, this, tell);
    _display_timer = new QTimer(this);
    _display_timer->setInterval(50);
    connect(_display_timer, &QTimer::timeout, this, [this] {
        time_lbl->setText(time_text());
        _sync_scrub();
    });

    // A row of its own under the lightbox's header, at the left like the header's buttons.
    bar = new QWidget(&lightbox);
    bar->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(14, 0, 14, 8);
    layout->setSpacing(8);
    const auto make_button = [this, layout](const QString &tip) {
        auto *btn = new QPushButton(bar);
        btn->setToolTip(tip);
        btn->setStyleSheet(ui_styles::STYLE_LB_STASH);
        btn->setFixedHeight(28);
        btn->setCursor(Qt::PointingHandCursor);
        btn->setFocusPolicy(Qt::NoFocus);
        btn->setAutoDefault(false);
        layout->addWidget(btn);
        return btn;
    };
    play_btn = make_button(QStringLiteral("Play from this image\nP"));
    loop_btn = make_button(QStringLiteral("Play in a loop"));
    loop_btn->setCheckable(true);
    duration_btn = make_button(QStringLiteral("Duration of this image\nD"));
    time_lbl = new QLabel(bar);
    time_lbl->setStyleSheet(QStringLiteral("color:#ccc;font-size:13px;background:transparent;"));
    layout->addWidget(time_lbl);
    scrub = new QSlider(Qt::Horizontal, bar);
    auto *scrub_style = new ScrubStyle;
    scrub_style->setParent(scrub);
    scrub->setStyle(scrub_style);
    scrub->setToolTip(QStringLiteral("Running time: click or drag to show the image at that time"));
    scrub->setFocusPolicy(Qt::NoFocus);
    scrub->setFixedHeight(28);
    scrub->setMinimumWidth(120);
    layout->addWidget(scrub, 1);
    _reposition();
    lightbox.installEventFilter(this);

    connect(play_btn, &QPushButton::clicked, this, &LightboxAnimatic::toggle_playback);
    // Frames on the bar; tracking moves the picture while the bar is dragged.
    connect(scrub, &QSlider::valueChanged, this, [this](int frame) {
        if (scrub->signalsBlocked())
            return;
        seek_ms(ms_of_frame(frame, lightbox.main_window.time_base.rate));
    });
    connect(loop_btn, &QPushButton::toggled, this, [this](bool on) {
        player->loop = on;
        // The sound goes on from the same place, now wrapping (or not) with the pictures.
        if (player->is_playing())
            sound->play(player->position_ns(), on);
        _update_buttons();
    });
    // The loop toggle is remembered between runs, in the export choices' file.
    const QString config_dir = lightbox.main_window.settings_manager->config_dir;
    loop_btn->setChecked(load_export_choices(config_dir).lightbox_loop);
    connect(loop_btn, &QPushButton::toggled, this, [config_dir](bool on) {
        ExportChoices choices = load_export_choices(config_dir);
        choices.lightbox_loop = on;
        QString error;
        if (!save_export_choices(config_dir, choices, &error))
            print_to_stdout(QStringLiteral("Error saving export choices: ") + error);
    });
    connect(duration_btn, &QPushButton::clicked, this, [this] {
        stop();
        if (!lightbox._cached_path.isEmpty())
            lightbox.main_window._show_durations_dialog({lightbox._cached_path});
    });
    connect(&lightbox.main_window, &Tolvane::durations_changed, this, &LightboxAnimatic::on_shown);
    // Playback runs from the frame list of its start: any change of the sequence (an undo, a redo,
    // a new step) stops it rather than go on showing images at times that no longer hold.
    connect(lightbox.main_window.undo_stack, &QUndoStack::indexChanged, this, &LightboxAnimatic::stop);
    connect(&lightbox, &QDialog::finished, this, &LightboxAnimatic::stop);
    _update_buttons();
    // The mix is made while the user looks, so it is ready when playback starts.
    _prepare_sound();
}

void LightboxAnimatic::_prepare_sound()
{
    const Tolvane &w = lightbox.main_window;
    int missing = 0;
    const QList<AudioTrack> tracks = w._audible_present_tracks(&missing);
    const QList<int> frames = frames_of(w._card_paths(), w.durations_ms, w.time_base.rate);
    // Running time in nanoseconds: 48 frames at 24/1 give 48 * 1 * 1000000000 / 24 = 2000000000.
    // The product is 128 bits wide because a long sequence could overflow 64, and the divisor is
    // at least 1 in case the rate's numerator is 0.
    sound->prepare(tracks, qint64(__int128(total_frames(frames)) * w.time_base.rate.den * 1000000000
                                  / std::max(1, w.time_base.rate.num)));
}

bool LightboxAnimatic::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &lightbox && event->type() == QEvent::Resize)
        _reposition();
    // The resize is only observed; returning false lets the lightbox handle it as well.
    return false;
}

void LightboxAnimatic::_reposition()
{
    // The bar is in no layout of the lightbox, so its width is set by hand. The height of 36 is
    // the 28 of the controls plus the bottom margin of 8.
    bar->setGeometry(0, 40, lightbox.width(), 36);
}

bool LightboxAnimatic::handle_key(QKeyEvent *event)
{
    // P has to be tested before the stop() below: after it the player would no longer be playing,
    // and toggle_playback would start it again instead of pausing.
    if (event->key() == Qt::Key_P) {
        toggle_playback();
        event->accept();
        return true;
    }
    stop();
    if (event->key() == Qt::Key_D) {
        // Goes through the button's own handler, so nothing opens while the button is disabled,
        // though the key still counts as taken.
        duration_btn->click();
        event->accept();
        return true;
    }
    return false;
}

void LightboxAnimatic::toggle_playback()
{
    if (player->is_playing()) {
        stop();
        return;
    }
    Tolvane &w = lightbox.main_window;
    if (w.cards.isEmpty() || lightbox.index < 0 || lightbox.index >= w.cards.size())
        return;
    const qint64 offset = _paused_path == lightbox._cached_path ? _paused_offset_ns : 0;
    _paused_path.clear();
    _prepare_sound();
    player->start(frames_of(w._card_paths(), w.durations_ms, w.time_base.rate), w.time_base.rate, lightbox.index,
                  offset);
    // The pictures after the shown one are decoded while it is on screen (it is decoded already).
    pictures->set_sequence(w._card_paths(), lightbox._decode_size(), lightbox._image_area());
    const int next = lightbox.index + 1 < w.cards.size() ? lightbox.index + 1 : (player->loop ? 0 : -1);
    if (next >= 0)
        pictures->set_playhead(next, player->loop);
    // The sound starts where the pictures do; the clock both run on goes on without a jump.
    sound->play(player->position_ns(), player->loop);
    _display_timer->start();
    _update_buttons();
}

void LightboxAnimatic::stop()
{
    // Several signals call this when nothing is playing; returning early keeps the place stored by
    // an earlier pause or seek from being overwritten.
    if (!player->is_playing())
        return;
    player->stop();
    sound->pause();
    _paused_path = lightbox._cached_path;
    _paused_offset_ns = player->offset_in_image_ns();
    // Written again here because a text set while the player was stopping was made before the
    // paused place was stored.
    time_lbl->setText(time_text());
}

void LightboxAnimatic::_on_player_index(int index)
{
    // The sequence changed under the playback (an undo, say): stop rather than show a wrong image.
    if (index >= lightbox.main_window.cards.size()) {
        stop();
        return;
    }
    lightbox.index = index;
    _show_from_pictures(index, true);
}

void LightboxAnimatic::_show_from_pictures(int index, bool playing)
{
    const Tolvane &w = lightbox.main_window;
    if (index < 0 || index >= w.cards.size())
        return;
    pictures->set_sequence(w._card_paths(), lightbox._decode_size(), lightbox._image_area());
    pictures->set_playhead(index, playing && player->loop);
    const QString path = w.cards[index]->path;
    if (const PlaybackPictureSource::Picture *picture = pictures->ready(index)) {
        _awaited = -1;
        QList<QImage> replaced;
        lightbox._show_decoded(path, picture->image, picture->fitted, picture->fitted_for, &replaced);
        PlaybackPictureSource::release_later(std::move(replaced));
        return;
    }
    if (playing)
        ++late_pictures;
    _awaited = index;
    const int near = pictures->nearest_ready(index);
    if (const PlaybackPictureSource::Picture *stand_in = near >= 0 ? pictures->ready(near) : nullptr) {
        QList<QImage> replaced;
        lightbox._show_decoded(path, stand_in->image, stand_in->fitted, stand_in->fitted_for, &replaced);
        PlaybackPictureSource::release_later(std::move(replaced));
    } else {
        lightbox._await_image(path);
    }
}

void LightboxAnimatic::_on_picture_ready(int index)
{
    const Tolvane &w = lightbox.main_window;
    const int awaited = _awaited;
    if (awaited < 0 || lightbox.index != awaited || awaited >= w.cards.size()
        || pictures->paths().value(awaited) != w.cards[awaited]->path
        || lightbox._cached_path != w.cards[awaited]->path)
        return;
    // The picture due, or a nearer stand-in for it while it is not decoded yet.
    if (index != awaited && pictures->nearest_ready(awaited) != index)
        return;
    const PlaybackPictureSource::Picture *picture = pictures->ready(index);
    if (!picture)
        return;
    if (index == awaited)
        _awaited = -1;
    QList<QImage> replaced;
    lightbox._show_decoded(lightbox._cached_path, picture->image, picture->fitted, picture->fitted_for, &replaced);
    PlaybackPictureSource::release_later(std::move(replaced));
}

void LightboxAnimatic::seek_ms(qint64 ms)
{
    Tolvane &w = lightbox.main_window;
    if (w.cards.isEmpty())
        return;
    const QList<int> frames = frames_of(w._card_paths(), w.durations_ms, w.time_base.rate);
    const FrameRate rate = w.time_base.rate;
    const auto ns_of = [rate](qint64 f) { return qint64(__int128(f) * rate.den * 1000000000 / std::max(1, rate.num)); };
    const qint64 target = std::clamp<qint64>(ms, 0, ns_of(total_frames(frames)) / 1000000) * 1000000;
    int index = -1;
    qint64 counted = 0;
    for (int i = 0; i < frames.size(); ++i) {
        if (target < ns_of(counted + std::max(1, frames[i]))) {
            index = i;
            break;
        }
        counted += std::max(1, frames[i]);
    }
    if (index < 0) {
        // At or past the end: the last image, at its end.
        index = int(frames.size()) - 1;
        counted -= std::max(1, frames.last());
    }
    const bool playing = player->is_playing();
    if (playing) {
        player->stop();
        sound->pause();
    }
    // Scrubbing never waits for a decode: the picture is shown when the workers have it.
    if (index != lightbox.index || lightbox._cached_path != w.cards[index]->path) {
        lightbox.index = index;
        _show_from_pictures(index, false);
    }
    _paused_path = lightbox._cached_path;
    _paused_offset_ns = std::max<qint64>(0, target - ns_of(counted));
    if (playing)
        toggle_playback();
    else
        time_lbl->setText(time_text());
    _sync_scrub();
}

void LightboxAnimatic::show_index(int index)
{
    if (index < 0 || index >= lightbox.main_window.cards.size())
        return;
    lightbox.index = index;
    _show_from_pictures(index, false);
}

void LightboxAnimatic::on_shown()
{
    // Clearing the path is enough to forget the place, since the offset is used only when the path
    // matches the shown image.
    if (lightbox._cached_path != _paused_path)
        _paused_path.clear();
    _update_buttons();
}

QString LightboxAnimatic::time_text() const
{
    const Tolvane &w = lightbox.main_window;
    const QList<int> frames = frames_of(w._card_paths(), w.durations_ms, w.time_base.rate);
    const qint64 total = total_frames(frames);
    if (player->is_playing())
        return format_timecode_position(player->position_frame(), total, w.time_base);
    const int shown = std::clamp(lightbox.index, 0, int(frames.size()));
    // Paused inside the shown image: where the pause stopped.
    const qint64 paused_frames = !_paused_path.isEmpty() && _paused_path == lightbox._cached_path
                                     ? frames_within(_paused_offset_ns, w.time_base.rate)
                                     : 0;
    return format_timecode_position(total_frames(frames.mid(0, shown)) + paused_frames, total, w.time_base);
}

void LightboxAnimatic::_update_buttons()
{
    const Tolvane &w = lightbox.main_window;
    play_btn->setText(player->is_playing() ? QStringLiteral("❚❚ Pause") : QStringLiteral("▶ Play"));
    loop_btn->setText((loop_btn->isChecked() ? QStringLiteral("☑") : QStringLiteral("☐")) + QStringLiteral("  Loop"));
    const int ms = duration_of(w.durations_ms, lightbox._cached_path);
    duration_btn->setText(QStringLiteral("⏱ ") + format_duration(ms, w.time_base.rate,
                                                                 w.durations_in_frames ? DurationUnit::Frames
                                                                                       : DurationUnit::Seconds));
    duration_btn->setEnabled(!lightbox._cached_path.isEmpty());
    time_lbl->setText(time_text());
    _sync_scrub();
}

void LightboxAnimatic::_sync_scrub()
{
    if (scrub->isSliderDown())
        return;
    const Tolvane &w = lightbox.main_window;
    const QList<int> frames = frames_of(w._card_paths(), w.durations_ms, w.time_base.rate);
    const qint64 total = total_frames(frames);
    qint64 at = 0;
    if (player->is_playing()) {
        at = player->position_frame();
    } else {
        const int shown = std::clamp(lightbox.index, 0, int(frames.size()));
        at = total_frames(frames.mid(0, shown));
        if (!_paused_path.isEmpty() && _paused_path == lightbox._cached_path)
            at += frames_within(_paused_offset_ns, w.time_base.rate);
    }
    const QSignalBlocker quiet(scrub);
    scrub->setRange(0, int(std::clamp<qint64>(total - 1, 0, INT_MAX)));
    scrub->setValue(int(std::clamp<qint64>(at, 0, INT_MAX)));
}
