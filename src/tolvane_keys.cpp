// Keyboard and pointer handling of the main window. The window filters the events of the whole
// application, so every shortcut is decided here, also for keys aimed at dialogs and note editors.
#include "tolvane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QUndoStack>

#include "production_ui.h"
#include "duplicate_panel.h"
#include "panel_versions.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_open_with.h"
#include "ui_stash.h"
#include "ui_timeline.h"

bool Tolvane::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // A press on the window's own area (margins, free toolbar space) leaves the stash.
        if (watched == this && stash_zone)
            stash_zone->set_active(false);
        return false;
    }
    // A card's tool tip shows its panel text and shot; a colour button's its name in the sequence.
    if (event->type() == QEvent::ToolTip)
        return production_tool_tip_event(*this, watched, event);
    // The card menu: a right click on a card of the grid.
    if (event->type() == QEvent::ContextMenu && !QApplication::activeModalWidget()) {
        for (QObject *o = watched; o; o = o->parent()) {
            // A note being edited keeps its own menu (cut, copy, paste).
            if (qobject_cast<QTextEdit *>(o) || qobject_cast<QLineEdit *>(o))
                return false;
            if (auto *card = qobject_cast<ThumbnailCard *>(o)) {
                if (!cards.contains(card))
                    break;
                VersionKeeper::of(*this)->show_card_menu(card, static_cast<QContextMenuEvent *>(event)->globalPos());
                return true;
            }
        }
        return false;
    }
    // K held down makes J and L step a frame in the timeline strip: its release is seen wherever it goes.
    if (event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_K && !key->isAutoRepeat())
            if (TimelineStrip *strip = TimelineStrip::of(*this))
                strip->key_released(Qt::Key_K);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    return _handle_key_press(watched, static_cast<QKeyEvent *>(event));
}

bool Tolvane::_handle_key_press(QObject *watched, QKeyEvent *event)
{
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;

    // Undo and redo act everywhere, inside dialogs and note editors too.
    if (ctrl && key == Qt::Key_Z && !shift) {
        undo_stack->undo();
        return true;
    }
    if (ctrl && (key == Qt::Key_Y || key == Qt::Key_Z)) {
        undo_stack->redo();
        return true;
    }

    const bool modal = QApplication::activeModalWidget() != nullptr;
    const bool typing = qobject_cast<QTextEdit *>(QApplication::focusWidget()) != nullptr;
    // An open popup menu keeps its own keyboard navigation.
    const bool popup = QApplication::activePopupWidget() != nullptr;

    // Sequence files, also while a note is being typed (the note is already stored): Ctrl+S saves,
    // Ctrl+Shift+S saves under a new name, Ctrl+L opens. No other rule uses S or L.
    if (ctrl && !modal && !popup && (key == Qt::Key_S || key == Qt::Key_L)) {
        // Queued: the file dialogs run their own event loop, which must not start inside this filter.
        if (key == Qt::Key_L)
            QMetaObject::invokeMethod(this, &Tolvane::_open_sequence_dialog, Qt::QueuedConnection);
        else if (shift)
            QMetaObject::invokeMethod(this, &Tolvane::_save_sequence_as, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(this, &Tolvane::_save_sequence, Qt::QueuedConnection);
        return true;
    }
    // The timeline strip, while it has the focus, takes its transport keys (Space, J, K, L, the arrows,
    // Home, End), B and M before the rules below.
    if (!modal && !typing && !popup && !ctrl) {
        TimelineStrip *strip = TimelineStrip::of(*this);
        if (strip && strip->hasFocus() && strip->handle_key(event))
            return true;
    }
    if (!modal && !typing && !popup) {
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !ctrl) {
            _toggle_stash();
            return true;
        }
        const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
        const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
        if (back || forward) {
            if (ctrl)
                _move_selection_absolute(back ? QStringLiteral("start") : QStringLiteral("end"));
            else
                _move_selected(back ? -1 : 1);
            return true;
        }
    }

    // The rest only for keys that no widget took, so they reached the window.
    if (watched != this || modal || typing)
        return false;

    switch (key) {
    case Qt::Key_B:
        if (ctrl)
            return false;
        _toggle_sidebar();
        return true;
    case Qt::Key_C:
        _clear_selected_colors();
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (ctrl)
            return false;
        _zoom_in();
        return true;
    case Qt::Key_Minus:
        if (ctrl)
            return false;
        _zoom_out();
        return true;
    case Qt::Key_F:
        _scroll_to_selected();
        return true;
    // The timeline strip: T shows or hides it, X cuts the image under its playhead there.
    case Qt::Key_T:
    case Qt::Key_X:
        if (ctrl)
            return false;
        if (TimelineStrip *strip = TimelineStrip::of(*this)) {
            if (key == Qt::Key_T)
                strip->toggle();
            else
                strip->cut_here();
        }
        return true;
    // J, K, L shuttle in the shown timeline strip and M adds a marker at its playhead, wherever the focus.
    case Qt::Key_J:
    case Qt::Key_K:
    case Qt::Key_L:
    case Qt::Key_M:
        if (ctrl)
            return false;
        if (TimelineStrip *strip = TimelineStrip::of(*this); strip && !strip->isHidden())
            return strip->handle_key(event);
        return false;
    // Shots and scenes (G, Shift+G, Ctrl+G, Ctrl+Shift+G) and the panel text editor (E).
    case Qt::Key_G:
    case Qt::Key_E:
        return production_key(*this, key, ctrl, shift);
    // A further use of each selected picture right after it.
    case Qt::Key_U:
        if (ctrl)
            return false;
        duplicate_selected(*this);
        return true;
    default:
        break;
    }

    if (stash_zone && stash_zone->_has_focus())
        return stash_zone->_handle_focused_key(key, event->modifiers());

    QScrollBar *grid_bar = scroll ? scroll->verticalScrollBar() : nullptr;
    switch (key) {
    case Qt::Key_Space:
        _open_lightbox();
        return true;
    case Qt::Key_Home:
        if (grid_bar)
            grid_bar->setValue(0);
        return true;
    case Qt::Key_End:
        if (grid_bar)
            grid_bar->setValue(grid_bar->maximum());
        return true;
    // Also when no widget of the grid has the focus (a toolbar button keeps it after its menu closed).
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (grid_bar)
            grid_bar->triggerAction(key == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub
                                                          : QAbstractSlider::SliderPageStepAdd);
        return true;
    case Qt::Key_A:
        if (!ctrl)
            return false;
        _select_all();
        return true;
    case Qt::Key_D:
        if (!ctrl) {
            _show_durations_dialog();
            return true;
        }
        _deselect_all();
        return true;
    // Ctrl+O imports; O alone opens the first selected card in the program chosen for its file type.
    case Qt::Key_O:
        if (!ctrl) {
            for (ThumbnailCard *card : std::as_const(cards)) {
                if (card->_selected) {
                    open_in_chosen_program(*this, card->path);
                    break;
                }
            }
            return true;
        }
        _add_files_dialog();
        return true;
    case Qt::Key_Delete:
        _remove_selected();
        return true;
    case Qt::Key_W:
        _move_selected_to_stash();
        return true;
    // Versions of the selected panels: [ and ] step back and forth, V promotes (pins) the shown one.
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
        if (ctrl)
            return false;
        VersionKeeper::of(*this)->step_selected(key == Qt::Key_BracketLeft ? -1 : +1);
        return true;
    case Qt::Key_V:
        if (ctrl)
            return false;
        VersionKeeper::of(*this)->promote_selected();
        return true;
    default:
        return false;
    }
}
