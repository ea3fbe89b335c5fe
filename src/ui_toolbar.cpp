/*
 * Builds the main window's widgets and connects their signals to the window's methods. _build_ui
 * is the entry: it makes the toolbar row, then the sidebar, then the workspace with grid, timeline
 * strip and stash, and leaves most pointers on the window, where the later steps and the rest of
 * the program read them. The settings manager and the undo stack must exist before it runs, since
 * both are used during the build. Afterwards two paths stay live: scrolling the grid goes through
 * _on_scroll_changed, and Ctrl with the wheel goes through an event filter on the grid's viewport.
 */
#include "ui_toolbar.h"

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "constants.h"
#include "count_label.h"
#include "settings_manager.h"
#include "status_line.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_sidebar.h"
#include "ui_stash.h"
#include "ui_styles.h"
#include "ui_timeline.h"

namespace {

// Ctrl with the wheel over the grid steps the zoom box, as its tool tip promises: one step per notch,
// with the small deltas of a touchpad added up to whole notches.
class CtrlWheelZoom : public QObject
{
public:
    // The parent owns the filter and so decides how long it lives; the window is only referenced
    // and has to outlive it.
    CtrlWheelZoom(Tolvane &window, QObject *parent) : QObject(parent), _window(window) {}

protected:
    // Returning true swallows the event and false lets the viewport handle it, so only a wheel
    // turn with Ctrl held is kept from scrolling the grid.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return QObject::eventFilter(watched, event);
        auto *wheel = static_cast<QWheelEvent *>(event);
        // A plain wheel turn leaves _pending alone: a part of a notch gathered with Ctrl held
        // still counts at the next Ctrl turn.
        if (!wheel->modifiers().testFlag(Qt::ControlModifier))
            return false;
        // Qt reports 120 units for a full notch. Three touchpad deltas of 50 give 50, 100 and 150:
        // the third makes one zoom step and leaves 30 for the next event.
        _pending += wheel->angleDelta().y();
        while (_pending >= QWheelEvent::DefaultDeltasPerStep) {
            _pending -= QWheelEvent::DefaultDeltasPerStep;
            _window._zoom_in();
        }
        // The same for turning back: -250 makes two steps out and leaves -10. At most one of the
        // two loops runs for an event, since the first stops at a value that is not negative.
        while (_pending <= -QWheelEvent::DefaultDeltasPerStep) {
            _pending += QWheelEvent::DefaultDeltasPerStep;
            _window._zoom_out();
        }
        // Without this the grid would also scroll while it zooms.
        wheel->accept();
        return true;
    }

private:
    Tolvane &_window;
    // The signed rest of a notch, between -119 and 119 once an event has been handled.
    int _pending = 0;
};

// The window is the button's parent and so its owner; the caller still has to connect the button
// and add it to a row.
QPushButton *toolbar_button(Tolvane &w, const QString &text, const QString &tip, const QString &sheet)
{
    auto *button = new QPushButton(text, &w);
    button->setToolTip(tip);
    button->setStyleSheet(sheet);
    return button;
}

// Narrower padding than the other text buttons: with it the button takes no more of the toolbar's least
// width than the image count gives up.
const QString STYLE_TB_SEQUENCE = ui_styles::_TB(QStringLiteral("#2a4a3a"), QStringLiteral("#36604b"))
                                  + QStringLiteral("QPushButton { padding: 0px 6px; }\n");

} // namespace

// The cast has no check at run time. It holds only because the mixin is a base class of the window
// and is never used on its own; it also needs the full Tolvane class, not just the forward
// declaration in the header.
Tolvane &ToolbarMixin::self()
{
    return static_cast<Tolvane &>(*this);
}

// To be called once per window: a widget takes one top-level layout, and a second call would also
// create every child again.
void ToolbarMixin::_build_ui()
{
    Tolvane &w = self();
    w.main_layout = new QVBoxLayout(&w);
    w.main_layout->setContentsMargins(10, 8, 10, 0);
    w.main_layout->setSpacing(6);
    // Built before everything else, so the status, count and zoom widgets are already set when the
    // sidebar and the grid are made.
    w.main_layout->addLayout(_build_toolbar());

    w.sidebar = new ColorSidebar(w, w.custom_color, &w);

    w.sidebar_toggle = new QPushButton(&w);
    w.sidebar_toggle->setFixedSize(16, 30);
    w.sidebar_toggle->setCursor(Qt::PointingHandCursor);
    w.sidebar_toggle->setStyleSheet(ui_styles::STYLE_SIDEBAR_TOGGLE);
    w.sidebar_toggle->setToolTip(QStringLiteral("Toggle sidebar\nB"));
    QObject::connect(w.sidebar_toggle, &QPushButton::clicked, &w, &Tolvane::_toggle_sidebar);

    // One saved value sets both the sidebar's visibility and the arrow, so they agree at the
    // start: ‹ when it is shown, › when it is hidden.
    const bool sidebar_visible = w.settings_manager->get(QStringLiteral("sidebar_visible")).toBool();
    w.sidebar->setVisible(sidebar_visible);
    w.sidebar_toggle->setText(sidebar_visible ? QStringLiteral("‹") : QStringLiteral("›"));

    w.workspace = new QWidget(&w);
    w.workspace_layout = new QVBoxLayout(w.workspace);
    w.workspace_layout->setContentsMargins(0, 0, 0, 0);
    w.workspace_layout->setSpacing(6);
    // The stretch of 1 gives the grid the spare height, while the strip and the stash below it
    // keep to what they ask for. This call also sets w.scroll and w.flow_layout before those two
    // are constructed.
    w.workspace_layout->addWidget(_build_canvas(), 1);
    // The timeline strip, between the grid and the stash; hidden until T shows it.
    w.workspace_layout->addWidget(new TimelineStrip(w, w.workspace));

    w.stash_zone = new StashZone(w, w.settings_manager->get(QStringLiteral("stash_visible")).toBool(), w.workspace);
    w.workspace_layout->addWidget(w.stash_zone);

    // The toggle button is a neighbour of the sidebar and not its child; inside it, the button
    // would vanish with the sidebar and could not bring it back.
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(w.sidebar);
    body->addWidget(w.sidebar_toggle);
    body->addWidget(w.workspace, 1);
    w.main_layout->addLayout(body, 1);

    // The window filters its own events: they reach its eventFilter before its normal handlers.
    w.installEventFilter(&w);

    w._watcher = new FileWatch(&w);
    QObject::connect(w._watcher, &FileWatch::fileChanged, &w, &Tolvane::_on_file_changed);

    // A window shortcut: it fires wherever the focus is, except in a widget that takes the key itself
    // (a card's note editor types a space).
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), &w);
    QObject::connect(space, &QShortcut::activated, &w, &Tolvane::_open_lightbox);
}

// Returns a layout without a parent, which the caller must add to another layout to give it an
// owner. The widgets in it already belong to the window. The order of the addWidget calls is the
// order from left to right.
QHBoxLayout *ToolbarMixin::_build_toolbar()
{
    Tolvane &w = self();
    using namespace ui_styles;
    auto *row = new QHBoxLayout;
    row->setSpacing(5);

    auto *import_btn = toolbar_button(
        w, QStringLiteral("＋ Import"),
        QStringLiteral("Import images\nSummary file in the same folder is applied automatically\nCtrl+O"), STYLE_TB_ADD);
    QObject::connect(import_btn, &QPushButton::clicked, &w, &Tolvane::_add_files_dialog);
    row->addWidget(import_btn);

    auto *remove_btn = toolbar_button(w, QStringLiteral("✕ Remove"),
                                      QStringLiteral("Remove selected image(s) from the sequence\nDel"),
                                      STYLE_TB_REMOVE);
    QObject::connect(remove_btn, &QPushButton::clicked, &w, &Tolvane::_remove_selected);
    row->addWidget(remove_btn);
    row->addWidget(w._sep());

    // The sequence's own commands go before what is made of the sequence.
    auto *sequence_btn = toolbar_button(
        w, QStringLiteral("▤ Sequence ▾"),
        QStringLiteral("Open, save and recent sequences, missing images, durations, card shape"), STYLE_TB_SEQUENCE);
    sequence_btn->setObjectName(QStringLiteral("sequence_btn"));
    // Its text is longer than the least width the sheet gives text buttons: the button keeps all of it.
    sequence_btn->ensurePolished();
    // The size hint counts the sheet's font and padding only once the button is polished, which Qt
    // otherwise puts off until it is first shown; measured earlier, the width could be wrong.
    sequence_btn->setMinimumWidth(sequence_btn->sizeHint().width());
    // The button pointer is captured by value because the local variable is gone when the click
    // comes. With the window as receiver, the connection ends when the window does.
    QObject::connect(sequence_btn, &QPushButton::clicked, &w, [&w, sequence_btn] { w._show_sequence_menu(sequence_btn); });
    row->addWidget(sequence_btn);

    auto *export_btn = toolbar_button(w, QStringLiteral("↓ Export ▾"), QStringLiteral("Export images or contact sheet"),
                                      STYLE_TB_EXPORT);
    QObject::connect(export_btn, &QPushButton::clicked, &w, [&w, export_btn] { w._show_export_menu(export_btn); });
    row->addWidget(export_btn);

    auto *sort_btn =
        toolbar_button(w, QStringLiteral("⇅ Sort ▾"), QStringLiteral("Sort images by name or date"), STYLE_TB_SORT);
    QObject::connect(sort_btn, &QPushButton::clicked, &w, &Tolvane::_show_sort_menu);
    row->addWidget(sort_btn);
    row->addWidget(w._sep());

    auto *undo_btn = toolbar_button(w, QStringLiteral("↺"), QStringLiteral("Undo\nCtrl+Z"), STYLE_TB_NAV);
    // Connected straight to the stack, so the stack must exist by now. With nothing to undo or
    // redo, QUndoStack ignores the call.
    QObject::connect(undo_btn, &QPushButton::clicked, w.undo_stack, &QUndoStack::undo);
    row->addWidget(undo_btn);
    auto *redo_btn = toolbar_button(w, QStringLiteral("↻"), QStringLiteral("Redo\nCtrl+Y"), STYLE_TB_NAV);
    QObject::connect(redo_btn, &QPushButton::clicked, w.undo_stack, &QUndoStack::redo);
    row->addWidget(redo_btn);
    row->addWidget(w._sep());

    auto *start_btn =
        toolbar_button(w, QStringLiteral("⇠|"), QStringLiteral("Move selection to start\nCtrl+←"), STYLE_TB_NAV);
    QObject::connect(start_btn, &QPushButton::clicked, &w,
                     [&w] { w._move_selection_absolute(QStringLiteral("start")); });
    row->addWidget(start_btn);
    auto *left_btn = toolbar_button(w, QStringLiteral("⇠"),
                                    QStringLiteral("Move selection one step left\n← / Ctrl+← to move to start"),
                                    STYLE_TB_NAV);
    // The step is signed: -1 moves left here, 1 moves right in the button below.
    QObject::connect(left_btn, &QPushButton::clicked, &w, [&w] { w._move_selected_with_modifier(-1); });
    row->addWidget(left_btn);
    auto *right_btn = toolbar_button(w, QStringLiteral("⇢"),
                                     QStringLiteral("Move selection one step right\n→ / Ctrl+→ to move to end"),
                                     STYLE_TB_NAV);
    QObject::connect(right_btn, &QPushButton::clicked, &w, [&w] { w._move_selected_with_modifier(1); });
    row->addWidget(right_btn);
    auto *end_btn = toolbar_button(w, QStringLiteral("|⇢"), QStringLiteral("Move selection to end\nCtrl+→"), STYLE_TB_NAV);
    QObject::connect(end_btn, &QPushButton::clicked, &w, [&w] { w._move_selection_absolute(QStringLiteral("end")); });
    row->addWidget(end_btn);
    row->addWidget(w._sep());

    auto *settings_btn = toolbar_button(w, QStringLiteral("⚙"), QStringLiteral("Settings"), STYLE_TB_UTIL);
    // Connected with the window as receiver, so the menu finds the button through sender().
    QObject::connect(settings_btn, &QPushButton::clicked, &w, [&w] { w._show_settings_menu(); });
    row->addWidget(settings_btn);
    // Takes up the free width, which pushes the status widgets and the About button to the right
    // end.
    row->addStretch();

    w.status_container = new QHBoxLayout;
    w.status_container->setSpacing(10);
    w.progress_bar = new QProgressBar(&w);
    w.progress_bar->setFixedSize(150, 16);
    // The share done, as a percentage inside the bar.
    w.progress_bar->setTextVisible(true);
    // Qt replaces %p with the percentage done and keeps the last % as a character: 37 of 100 reads
    // "37%".
    w.progress_bar->setFormat(QStringLiteral("%p%"));
    w.progress_bar->setAlignment(Qt::AlignCenter);
    w.progress_bar->setStyleSheet(STYLE_PROGRESS_BAR
                                  + QStringLiteral("QProgressBar { color: #e0e0e0; font-size: 10px; font-weight: bold; }\n"));
    // A hidden widget takes no room in the layout, so the bar and the cancel button leave no gap
    // while nothing runs.
    w.progress_bar->hide();
    w.status_container->addWidget(w.progress_bar);

    w.cancel_btn = new QPushButton(QStringLiteral("✕ Cancel"), &w);
    w.cancel_btn->setFixedHeight(20);
    w.cancel_btn->setCursor(Qt::PointingHandCursor);
    w.cancel_btn->setStyleSheet(STYLE_CANCEL_BTN_SMALL);
    w.cancel_btn->hide();
    QObject::connect(w.cancel_btn, &QPushButton::clicked, &w, &Tolvane::_cancel_operation);
    w.status_container->addWidget(w.cancel_btn);

    w.status_label = new StatusLine(&w);
    w.status_label->setStyleSheet(STYLE_STATUS_LABEL);
    w.status_container->addWidget(w.status_label);

    w.count_label = new CountLabel(QStringLiteral("0 images"), &w);
    w.count_label->setStyleSheet(STYLE_COUNT_LABEL);
    w.status_container->addWidget(w.count_label);

    auto *zoom_caption = new QLabel(QStringLiteral("Zoom"), &w);
    zoom_caption->setStyleSheet(STYLE_ZOOM_LABEL);
    w.status_container->addWidget(zoom_caption);

    w.zoom_box = new QComboBox(&w);
    w.zoom_box->setToolTip(QStringLiteral("Zoom\nCtrl+Scroll"));
    // Each item carries its number as data beside the text, so a zoom can be looked up as the
    // integer 100 and not as "100%".
    for (int pct : ZOOM_STEPS)
        w.zoom_box->addItem(QStringLiteral("%1%").arg(pct), pct);
    // Current item first, then the connection: building the toolbar starts no zoom change.
    w.zoom_box->setCurrentIndex(w.zoom_box->findData(100));
    QObject::connect(w.zoom_box, qOverload<int>(&QComboBox::currentIndexChanged), &w, &Tolvane::_zoom_changed);
    w.status_container->addWidget(w.zoom_box);
    row->addLayout(w.status_container);

    row->addWidget(w._sep());
    auto *about_btn = toolbar_button(w, QStringLiteral("ℹ"), QStringLiteral("About Tolvane"), STYLE_TB_UTIL);
    QObject::connect(about_btn, &QPushButton::clicked, &w, &Tolvane::_show_about);
    row->addWidget(about_btn);
    return row;
}

// The scroll handler connected here uses the flow layout and the lazy timer, so both must exist
// before the grid first scrolls.
FileDropScrollArea *ToolbarMixin::_build_canvas()
{
    Tolvane &w = self();
    w.scroll = new FileDropScrollArea(w, &w);
    // The container follows the viewport's width instead of keeping its own size, so the cards are
    // laid out to fit the window.
    w.scroll->setWidgetResizable(true);
    w.scroll->setStyleSheet(QStringLiteral("QScrollArea{border:none;background:#181818;}"));
    // A lambda, because the mixin is no QObject and cannot be a receiver; the window stands in as
    // the context that ends the connection.
    QObject::connect(w.scroll->verticalScrollBar(), &QScrollBar::valueChanged, &w,
                     [this](int value) { _on_scroll_changed(value); });
    // A scroll area receives its wheel events on the viewport, so a filter on the area itself
    // would come too late. The area owns the filter.
    w.scroll->viewport()->installEventFilter(new CtrlWheelZoom(w, w.scroll));

    w.container = new LassoContainer(w);
    w.flow_layout = new FlowLayout(w.container, 10, w.current_spacing);
    // Gives the visible part in the container's coordinates. Scrolled down by 300, the container
    // sits at y -300, so the rectangle starts at y 300 and has the viewport's size. It is worked
    // out at each call and so follows scrolling and resizing.
    w.flow_layout->set_view(w.scroll->viewport(), [&w] {
        return QRect(-w.container->pos(), w.scroll->viewport()->size());
    });
    // Comes after the layout is made, as Qt wants the content's layout in place by then; the
    // scroll area now owns the container.
    w.scroll->setWidget(w.container);

    // A child of the viewport, not of the container: it stays in place while the grid scrolls and
    // takes no part in the flow layout.
    w.empty_state = new EmptyState(w.scroll->viewport());
    // Clicks pass through it to the grid below.
    w.empty_state->setAttribute(Qt::WA_TransparentForMouseEvents);
    w._update_empty_state();
    return w.scroll;
}

// Runs on each change of the scroll bar, so the slower work is left to the timer. With changes at
// 0, 10 and 20 ms, the first starts it and the others find it running; restarting it each time
// would hold the work back until the scrolling stops. The value is not needed, as the layout reads
// the position itself.
void ToolbarMixin::_on_scroll_changed(int)
{
    Tolvane &w = self();
    // Cards scrolled near the view are shown, and built before they are painted; their pictures follow
    // with the pass.
    w.flow_layout->update_band();
    w._build_visible_cards();
    // A running timer (such as the 80 ms start after a rebuild) is left alone, not restarted.
    if (!w._lazy_timer->isActive())
        w._lazy_timer->start(30);
}
