// The card shape of the sequence, the durations shown on the cards, and the sequence's own menu.
#include "tolvane.h"

#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>
#include <cstdio>

#include "durations.h"
#include "production_ui.h"
#include "panel_versions.h"
#include "session_keeper.h"
#include "settings_manager.h"
#include "ui_conform.h"
#include "ui_canvas.h"
#include "picture_address.h"
#include "ui_cards.h"
#include "ui_styles.h"
#include "ui_timeline.h"

namespace {

// One change of the card shape.
class CardShapeCommand : public QUndoCommand
{
public:
    CardShapeCommand(Tolvane &window, CardShape before, CardShape after)
        : QUndoCommand(QStringLiteral("Card shape: %1").arg(card_shape_label(after))), _window(window),
          _before(before), _after(after)
    {
    }
    // QUndoStack::push() calls redo() at once, so choosing a shape applies it here the first time
    // too, not only after an undo.
    void redo() override { _window._apply_card_shape(_after); }
    void undo() override { _window._apply_card_shape(_before); }

private:
    // Held by reference: the window has to outlive the command.
    Tolvane &_window;
    CardShape _before;
    CardShape _after;
};

// Width over height: 1920×1080 gives about 1.78. An empty or invalid size gives 0.0, which
// _card_picture_shown() takes as "no aspect" and which also avoids a division by zero.
double aspect_of(const QSize &size)
{
    return size.width() > 0 && size.height() > 0 ? double(size.width()) / size.height() : 0.0;
}

} // namespace

void Tolvane::_save_grid_choices()
{
    QString error;
    // A failed save is only printed; the choice in memory stays in effect.
    if (!save_grid_choices(settings_manager->config_dir, grid_choices, &error)) {
        std::printf("Error saving grid choices: %s\n", qPrintable(error));
        std::fflush(stdout);
    }
}

// --- card shape -------------------------------------------------------------------------------------------

void Tolvane::_set_card_shape(CardShape shape)
{
    // Choosing the shape already in use pushes nothing, so undo has no step without effect.
    if (shape != card_shape)
        undo_stack->push(new CardShapeCommand(*this, card_shape, shape));
}

void Tolvane::_apply_card_shape(CardShape shape)
{
    // Set before the update, which reads card_shape to work out the new aspect.
    card_shape = shape;
    _update_card_aspect();
    if (session_keeper)
        session_keeper->schedule();
}

QString Tolvane::_card_shape_key() const
{
    return card_shape == CardShape::Square ? QString() : card_shape_key(card_shape);
}

void Tolvane::_restore_card_shape(const QString &key)
{
    // Applied directly instead of through the undo stack, so a restore leaves no undo step. A key
    // that names no shape falls back to Square.
    _apply_card_shape(card_shape_from_key(key).value_or(CardShape::Square));
}

void Tolvane::_update_card_aspect()
{
    // The path tells which picture _frame_aspect was taken from or is being read for. While the
    // first card keeps that path, repeated calls skip this block and cost no file access.
    if (card_shape == CardShape::Frame && !cards.isEmpty() && cards.first()->path != _frame_aspect_path) {
        ThumbnailCard *first = cards.first();
        if (!first->_source_image.isNull()) {
            _frame_aspect = aspect_of(first->_source_image.size());
            _frame_aspect_path = first->path;
        } else {
            // The picture's size from the file's header, read off the GUI thread; the cards keep their
            // shape until it is known.
            const QString path = first->path;
            // Noted before the read starts: further calls meanwhile start no second read, and the
            // answer can tell whether it is still wanted.
            _frame_aspect_path = path;
            const QPointer<Tolvane> self(this);
            QThreadPool::globalInstance()->start([self, path] {
                QImageReader reader(picture_file(path));
                reader.setAutoTransform(true);
                // size() gives the sides as stored, before any turning. A 4000×3000 picture tagged
                // as turned by 90° becomes 3000×4000, an aspect of 0.75 instead of 1.33. The flag
                // tested is also part of the 270° value, so both quarter turns are covered.
                QSize size = reader.size();
                // A picture turned by its orientation tag shows with its sides swapped.
                if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
                    size.transpose();
                // Posted to the application object, which lives in the GUI thread, so the window
                // and its cards are touched only there.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, path, size] {
                        // Drops an answer that comes after the window has gone or another picture
                        // has become the one followed. An unreadable size leaves the former aspect
                        // in place.
                        if (!self || self->_frame_aspect_path != path || !size.isValid())
                            return;
                        self->_frame_aspect = aspect_of(size);
                        // With the same card still first, this second pass finds its path already
                        // noted, skips the read and goes on to resize the cards.
                        self->_update_card_aspect();
                    },
                    Qt::QueuedConnection);
            });
        }
    }
    // While a read is under way, _frame_aspect still holds its former value.
    const double aspect = card_shape_aspect(card_shape, _frame_aspect);
    // Exact comparison is enough, as the same shape and frame aspect give the same number.
    // Returning here spares every card a resize and the grid a new layout.
    if (aspect == card_aspect)
        return;
    card_aspect = aspect;
    // Needs the matching release below, or the canvas would stay without repaints.
    _hold_grid_repaints();
    for (ThumbnailCard *card : qAsConst(cards))
        card->update_shape(aspect);
    if (flow_layout)
        flow_layout->invalidate();
    _release_grid_repaints_later();
    // After the cards' new sizes have reached the layout, as after a zoom.
    QTimer::singleShot(0, this, &Tolvane::_refresh_after_zoom);
}

void Tolvane::_card_picture_shown(ThumbnailCard *card)
{
    if (card_shape != CardShape::Frame || cards.isEmpty() || cards.first() != card)
        return;
    const double aspect = aspect_of(card->_source_image.size());
    // The aspect is compared as well as the path: a first picture rewritten with other proportions
    // keeps its path, so _update_card_aspect() alone would not notice it.
    if (aspect <= 0.0 || (aspect == _frame_aspect && _frame_aspect_path == card->path))
        return;
    // Both are set before the call, so the update uses this aspect and starts no read of the file.
    _frame_aspect = aspect;
    _frame_aspect_path = card->path;
    _update_card_aspect();
}

// --- durations on the cards -------------------------------------------------------------------------------

bool Tolvane::_durations_in_use() const
{
    // Entries equal to the default do not count, so a sequence where each image has the default
    // duration shows no badges.
    for (auto it = durations_ms.cbegin(); it != durations_ms.cend(); ++it) {
        if (*it != DEFAULT_DURATION_MS)
            return true;
    }
    return false;
}

QString Tolvane::_duration_badge_for(const QString &path) const
{
    if (!grid_choices.duration_badges || durations_ms.isEmpty() || !_durations_in_use())
        return QString();
    return format_duration(duration_of(durations_ms, path), time_base.rate,
                           durations_in_frames ? DurationUnit::Frames : DurationUnit::Seconds);
}

void Tolvane::_update_duration_badges()
{
    const bool shown = grid_choices.duration_badges && _durations_in_use();
    const DurationUnit unit = durations_in_frames ? DurationUnit::Frames : DurationUnit::Seconds;
    // Counted in frames, a badge says the frames the panel gets where it plays.
    const QList<int> frames = shown && durations_in_frames ? frames_of(_card_paths(), durations_ms, time_base.rate)
                                                           : QList<int>();
    for (qsizetype i = 0; i < cards.size(); ++i) {
        ThumbnailCard *card = cards[i];
        // An empty text clears a badge left from before. In seconds the frames list is empty, so
        // each card takes the last branch; in frames, a count of 48 shows as "48 f".
        const QString text = !shown ? QString()
                             : i < frames.size()
                                 ? QString::number(frames[i]) + QStringLiteral(" f")
                                 : format_duration(duration_of(durations_ms, card->path), time_base.rate, unit);
        if (text != card->_badge_text)
            card->set_duration_badge(text);
    }
    _update_count();
}

// --- import position ----------------------------------------------------------------------------------------

std::optional<int> Tolvane::_import_insert_index() const
{
    if (!grid_choices.insert_after_selection)
        return std::nullopt;
    // Searched from the end, so the last selected card decides: with cards 2 and 5 selected the
    // result is 6. With none selected there is no index.
    for (int i = int(cards.size()) - 1; i >= 0; --i) {
        if (cards.at(i)->_selected)
            return i + 1;
    }
    return std::nullopt;
}

// --- the sequence menu --------------------------------------------------------------------------------------

void Tolvane::_show_sequence_menu(QWidget *button)
{
    // sender() is set only while a signal is calling this slot; a direct call without a button
    // shows no menu.
    QWidget *anchor = button ? button : qobject_cast<QWidget *>(sender());
    if (!anchor)
        return;
    auto *menu = new QMenu(this);
    // popup() below returns while the menu is still open, so the menu lives on the heap and
    // deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(MENU_STYLE);
    _add_sequence_menu_entries(menu);
    // Queued like the other menus' entries: a dialog must not run inside the closing menu's handler.
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("⏱ Durations…\tD")), &QAction::triggered, this,
            [this] { _show_durations_dialog(); }, Qt::QueuedConnection);
    connect(menu->addAction(QStringLiteral("♪ Audio tracks…")), &QAction::triggered, this,
            [this] { _show_audio_tracks_dialog(); }, Qt::QueuedConnection);
    QAction *badges = menu->addAction(grid_choices.duration_badges ? QStringLiteral("☑  Durations on cards")
                                                                   : QStringLiteral("☐  Durations on cards"));
    badges->setToolTip(QStringLiteral("Show each card's duration while images have durations of their own"));
    // The entry's text is fixed when the menu is built; the next opening builds a new one from the
    // changed choice.
    connect(badges, &QAction::triggered, this, [this] {
        grid_choices.duration_badges = !grid_choices.duration_badges;
        _save_grid_choices();
        _update_duration_badges();
    });

    QMenu *shapes = menu->addMenu(QStringLiteral("▭ Card shape"));
    for (CardShape shape : card_shapes()) {
        QAction *action = shapes->addAction(card_shape_label(shape));
        action->setCheckable(true);
        action->setChecked(shape == card_shape);
        // Goes through the undo stack, unlike a restore. The shape is captured by value because
        // the loop variable is gone by the time an entry is chosen.
        connect(action, &QAction::triggered, this, [this, shape] { _set_card_shape(shape); }, Qt::QueuedConnection);
    }
    _add_picture_menu_entries(menu);
    if (TimelineStrip *strip = TimelineStrip::of(*this)) {
        menu->addSeparator();
        QAction *shown = menu->addAction(strip->isHidden() ? QStringLiteral("☐  Timeline strip\tT")
                                                           : QStringLiteral("☑  Timeline strip\tT"));
        shown->setToolTip(QStringLiteral("Every image as a block as long as its duration, with the sound tracks' waveforms"));
        // The strip is the receiver, so the connection ends with it.
        connect(shown, &QAction::triggered, strip, &TimelineStrip::toggle);
        connect(menu->addAction(QStringLiteral("✂ Cut here\tX")), &QAction::triggered, strip,
                [strip] { strip->cut_here(); });
    }
    add_production_menu_entries(*this, menu);
    VersionKeeper::of(*this)->add_menu_entries(menu);
    add_conform_menu_entry(*this, menu);
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}
