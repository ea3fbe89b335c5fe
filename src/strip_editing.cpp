/*
 * Splits images at the strip's playhead and edits the sequence's markers, through the sequence
 * menu, a dialog and a small panel. The markers live in the session keeper's extra top-level
 * fields and are parsed anew at each read. An edit takes a copy of that list, changes it and
 * pushes the whole new list as one undo command, whose redo and undo store the list, schedule the
 * session write and refresh the strip and the panel. A split likewise goes on the undo stack as a
 * single step.
 */
#include "strip_editing.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "duplicate_panel.h"
#include "duration_command.h"
#include "durations.h"
#include "panel_versions.h"
#include "session_keeper.h"
#include "timeline_layout.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_styles.h"
#include "ui_timeline.h"

namespace {

// The panel is found again by this name. Its class has no Q_OBJECT macro, so findChild can't tell
// it from another QDialog; no other dialog directly under the window may carry the name.
const QString PANEL_NAME = QStringLiteral("markers_panel");

// Brings the views in line with the stored markers, so it must run after they are stored. A window
// without a strip still gets its panel refreshed.
void markers_changed(Tolvane &w)
{
    if (TimelineStrip *strip = TimelineStrip::of(w))
        strip->update();
    refresh_markers_panel(w);
}

// Swaps the whole marker list instead of recording a single edit, so adding, renaming, moving and
// removing share one command. The list before is read from the window on construction; the command
// must therefore be made before the change is stored. Pushing it runs redo, which stores the new
// list for the first time.
class MarkersCommand : public QUndoCommand
{
public:
    MarkersCommand(Tolvane &w, const QString &text, const QList<TimelineMarker> &after)
        : _window(w), _before(window_markers(w)), _after(after)
    {
        setText(text);
    }
    void redo() override { _apply(_after); }
    void undo() override { _apply(_before); }

private:
    void _apply(const QList<TimelineMarker> &markers)
    {
        SessionKeeper *keeper = _window.session_keeper;
        if (!keeper)
            return;
        store_markers(markers, &keeper->top_extra);
        keeper->schedule();
        markers_changed(_window);
    }

    Tolvane &_window;
    QList<TimelineMarker> _before;
    QList<TimelineMarker> _after;
};

// The razor: a further use of the picture right after it, then the two parts' durations; undone the other
// way round.
class SplitCommand : public QUndoCommand
{
public:
    // Takes ownership of the three commands, which must not be pushed on a stack themselves. Their
    // order matters: the second part has to exist before it is given a duration.
    SplitCommand(QUndoCommand *use, QUndoCommand *first, QUndoCommand *second)
    {
        setText(QStringLiteral("Split here"));
        _steps.emplace_back(use);
        _steps.emplace_back(first);
        _steps.emplace_back(second);
    }
    void redo() override
    {
        for (const auto &step : _steps)
            step->redo();
    }
    void undo() override
    {
        // Backwards, so the durations are put back while the second part is still there, and that
        // part is removed last.
        for (auto it = _steps.rbegin(); it != _steps.rend(); ++it)
            (*it)->undo();
    }

private:
    std::vector<std::unique_ptr<QUndoCommand>> _steps;
};

} // namespace

QList<TimelineMarker> window_markers(const Tolvane &w)
{
    // The result is a copy: changing it has no effect on the window until it goes through
    // push_markers. Without a session keeper there are no markers.
    return w.session_keeper ? markers_from(w.session_keeper->top_extra) : QList<TimelineMarker>();
}

void push_markers(Tolvane &w, const QString &text, const QList<TimelineMarker> &after)
{
    // An unchanged list adds no undo step, for instance when the rename dialog is accepted with
    // the same texts.
    if (!w.session_keeper || after == window_markers(w))
        return;
    w.undo_stack->push(new MarkersCommand(w, text, after));
}

bool split_here(Tolvane &w, qint64 playhead_frame)
{
    const FrameRate rate = w.time_base.rate;
    const QStringList paths = w._card_paths();
    // The cut is looked up in whole frames, as the playhead counts them, while the stored
    // durations are milliseconds; the two are brought together below.
    const QList<int> frames = frames_of(paths, w.durations_ms, rate);
    const QList<qint64> starts = block_starts(frames);
    const std::optional<std::pair<int, int>> cut = cut_here(starts, playhead_frame);
    if (!cut) {
        w.show_status(starts.size() < 2 ? QStringLiteral("Nothing to split: the sequence is empty")
                                        : QStringLiteral("Nothing to split: the playhead stands at the start of an image"),
                      Tolvane::StatusKind::Warning);
        return false;
    }
    const auto [index, first_frames] = *cut;
    const int second_frames = frames[index] - first_frames;
    const QString from = w.cards.at(index)->path;
    // Durations are looked up by path, so the second part needs an address of its own to last
    // differently from the first.
    const QString second = next_use_address(w, from);
    // The cut lands on the playhead's frame of the running time and the image's two parts last as long
    // as it did, so the cuts after it stay where they were.
    qint64 running_ms = 0;
    for (int i = 0; i < index; ++i)
        running_ms += duration_of(w.durations_ms, paths[i]);
    // Example at 25 frames per second, with images of 1000 and 2000 ms and the playhead at frame
    // 40: the second image starts at frame 25, so 15 frames lie before the cut. Frame 40 is at
    // 1600 ms; less the 1000 ms before the image, the first part gets 600 ms and the second 1400
    // ms. Subtracting the summed durations, rather than converting the 15 frames alone, keeps
    // rounding in earlier images from shifting the cut.
    const qint64 whole_ms = duration_of(w.durations_ms, from);
    // Both parts need at least 1 ms, hence the upper bound of the whole less 1. The inner maximum
    // keeps that bound from falling below the lower one, which std::clamp does not allow; an image
    // of 1 ms therefore gives two parts of 1 ms.
    const qint64 cut_ms = std::clamp<qint64>(ms_for_frames(starts[index] + first_frames, rate) - running_ms, 1,
                                             std::max<qint64>(1, whole_ms - 1));
    const int first_ms = int(std::min<qint64>(MAX_DURATION_MS, cut_ms));
    const int second_ms = int(std::min<qint64>(MAX_DURATION_MS, std::max<qint64>(1, whole_ms - cut_ms)));
    Q_UNUSED(second_frames);
    // The three commands are only built here; pushing the outer one runs them in turn. Position
    // index + 1 puts the second part directly after the first.
    w.undo_stack->push(new SplitCommand(duplicate_use_command(w, from, second, index + 1),
                                        new DurationCommand(w, {from}, first_ms),
                                        new DurationCommand(w, {second}, second_ms)));
    w.show_status(QStringLiteral("Image %1 split at %2").arg(index + 1).arg(position_timecode(playhead_frame, w.time_base)));
    return true;
}

// --- markers ----------------------------------------------------------------------------------------------

bool edit_marker_dialog(QWidget *parent, const QString &title, TimelineMarker *marker)
{
    // Runs modally and writes to the marker only after OK, so a cancelled dialog leaves the
    // caller's values alone. The time is never touched here.
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setObjectName(QStringLiteral("marker_dialog"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    auto *name = new QLineEdit(marker->name, &dialog);
    name->setObjectName(QStringLiteral("marker_name"));
    // QLineEdit also cuts text it already holds to this length, so a longer stored name is
    // shortened on opening and saved that way with OK.
    name->setMaxLength(MARKER_MAX_NAME_CHARS);
    name->setPlaceholderText(QStringLiteral("Unnamed"));
    auto *note = new QLineEdit(marker->note, &dialog);
    note->setObjectName(QStringLiteral("marker_note"));
    note->setMaxLength(MARKER_MAX_NOTE_CHARS);
    form->addRow(QStringLiteral("Name"), name);
    form->addRow(QStringLiteral("Note"), note);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(360, dialog.sizeHint().height());
    name->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    marker->name = name->text().trimmed();
    marker->note = note->text().trimmed();
    return true;
}

void add_marker(Tolvane &w, qint64 frame, bool ask)
{
    TimelineMarker marker;
    // A marker keeps a time in milliseconds, not a frame number; the frame is worked out from the
    // current rate when it is needed.
    marker.ms = marker_ms_at_frame(frame, w.time_base.rate);
    // Escape keeps the marker, unnamed.
    if (ask && !edit_marker_dialog(&w, QStringLiteral("Add marker"), &marker)) {
        marker.name.clear();
        marker.note.clear();
    }
    // Read after the dialog has closed, so the marker is added to the list as it stands then.
    QList<TimelineMarker> markers = window_markers(w);
    if (markers.size() >= MARKER_MAX_COUNT) {
        w.show_status(QStringLiteral("A sequence holds at most %1 markers").arg(MARKER_MAX_COUNT),
                      Tolvane::StatusKind::Warning);
        return;
    }
    insert_marker(&markers, marker);
    push_markers(w, QStringLiteral("Add marker"), markers);
    w.show_status(QStringLiteral("Marker at %1").arg(position_timecode(frame, w.time_base)));
}

void rename_marker(Tolvane &w, int index)
{
    QList<TimelineMarker> markers = window_markers(w);
    // The panel passes its current row here, which is -1 with nothing selected, and 0 for the hint
    // line of an empty list; both are turned away.
    if (index < 0 || index >= markers.size())
        return;
    TimelineMarker marker = markers[index];
    if (!edit_marker_dialog(&w, QStringLiteral("Rename marker"), &marker))
        return;
    // Only the name and note can have changed, so the marker stays at its index.
    markers[index] = marker;
    push_markers(w, QStringLiteral("Rename marker"), markers);
}

void remove_marker(Tolvane &w, int index)
{
    QList<TimelineMarker> markers = window_markers(w);
    if (index < 0 || index >= markers.size())
        return;
    markers.removeAt(index);
    push_markers(w, QStringLiteral("Remove marker"), markers);
}

void move_marker(Tolvane &w, int index, qint64 frame)
{
    QList<TimelineMarker> markers = window_markers(w);
    if (index < 0 || index >= markers.size())
        return;
    // Taken out and inserted again rather than changed in place, since a new time can alter its
    // place among the others.
    TimelineMarker marker = markers.takeAt(index);
    marker.ms = marker_ms_at_frame(frame, w.time_base.rate);
    insert_marker(&markers, marker);
    push_markers(w, QStringLiteral("Move marker"), markers);
}

// --- the markers panel ------------------------------------------------------------------------------------

namespace {

// Lists the markers in stored order, one row each, so a row number doubles as the marker's index
// in the functions above. It keeps no marker list of its own; each change comes back through
// refresh.
class MarkersPanel : public QDialog
{
public:
    explicit MarkersPanel(Tolvane &w) : QDialog(&w), _window(w)
    {
        setObjectName(PANEL_NAME);
        setWindowTitle(QStringLiteral("Markers"));
        // Closing destroys the panel, so refresh_markers_panel finds none until it is shown again,
        // and the next showing builds a new one.
        setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(this);
        list = new QListWidget(this);
        list->setObjectName(QStringLiteral("markers_list"));
        layout->addWidget(list);
        auto *row = new QHBoxLayout;
        auto *rename = new QPushButton(QStringLiteral("✎ Rename…"), this);
        auto *remove = new QPushButton(QStringLiteral("✕ Remove"), this);
        row->addWidget(rename);
        row->addWidget(remove);
        row->addStretch(1);
        layout->addLayout(row);
        connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { _jump(list->row(item)); });
        connect(list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { _jump(list->row(item)); });
        // The row is worked out before the call: a rename rebuilds the list, which deletes the
        // item.
        connect(list, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem *item) { rename_marker(_window, list->row(item)); });
        connect(rename, &QPushButton::clicked, this, [this] { rename_marker(_window, list->currentRow()); });
        connect(remove, &QPushButton::clicked, this, [this] { remove_marker(_window, list->currentRow()); });
        resize(380, 320);
        refresh();
    }

    void refresh()
    {
        // Clearing the list loses the current row, so it is read first.
        const int row = list->currentRow();
        list->clear();
        const QList<TimelineMarker> markers = window_markers(_window);
        for (const TimelineMarker &m : markers)
            list->addItem(position_timecode(marker_frame(m, _window.time_base.rate), _window.time_base)
                          + QStringLiteral("   ◆ ") + marker_label(m));
        if (markers.isEmpty())
            list->addItem(QStringLiteral("No markers: M adds one at the strip's playhead"));
        // Keeps the selection at the same row, or at the new last one: with row 2 of three markers
        // removed, row 1 is selected. With no markers this gives -1, so the hint line is not
        // selected.
        list->setCurrentRow(std::min(row, int(markers.size()) - 1));
    }

    QListWidget *list = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Delete) {
            remove_marker(_window, list->currentRow());
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    void _jump(int row)
    {
        // The bounds check also covers a click on the hint line, which has no marker behind it.
        const QList<TimelineMarker> markers = window_markers(_window);
        TimelineStrip *strip = TimelineStrip::of(_window);
        if (row < 0 || row >= markers.size() || !strip)
            return;
        if (strip->isHidden())
            strip->toggle();
        // Playing is stopped before the playhead is set, so that it rests on the marker.
        strip->stop_playback();
        strip->set_playhead_frame(marker_frame(markers[row], _window.time_base.rate), true);
    }

    Tolvane &_window;
};

} // namespace

void show_markers_panel(Tolvane &w)
{
    // At most one panel per window: an open one is brought to the front instead of a second being
    // made.
    auto *panel = w.findChild<MarkersPanel *>(PANEL_NAME, Qt::FindDirectChildrenOnly);
    if (!panel)
        panel = new MarkersPanel(w);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void refresh_markers_panel(Tolvane &w)
{
    if (auto *panel = w.findChild<MarkersPanel *>(PANEL_NAME, Qt::FindDirectChildrenOnly))
        panel->refresh();
}

// --- the sequence menu ------------------------------------------------------------------------------------

void install_strip_editing(Tolvane &w)
{
    // The entries are added each time the menu is about to show, so their texts and check marks
    // follow the strip's state at that moment. Call this once per window, as a second connection
    // would add every entry twice.
    QObject::connect(VersionKeeper::of(w), &VersionKeeper::sequence_menu_about_to_show, &w, [&w](QMenu *menu) {
        TimelineStrip *strip = TimelineStrip::of(w);
        if (!strip)
            return;
        menu->addSeparator();
        const auto entry = [menu, &w](const QString &text, const QString &tip, auto action) {
            QAction *a = menu->addAction(text);
            a->setToolTip(tip);
            // Queued, so the action runs from the event loop after the click has been handled, not
            // inside the menu's own signal; adding a marker, for one, opens a modal dialog.
            QObject::connect(a, &QAction::triggered, &w, action, Qt::QueuedConnection);
        };
        // The part after the tab is only shown in the menu's shortcut column; it binds no key.
        entry(strip->is_playing() ? QStringLiteral("⏹ Stop playing in the strip\tSpace")
                                  : QStringLiteral("▶ Play in the strip\tSpace"),
              QStringLiteral("From the strip's playhead, with the sound (J, K, L shuttle while the strip has the focus)"),
              [strip] {
                  if (strip->isHidden())
                      strip->toggle();
                  strip->toggle_play();
              });
        entry(QStringLiteral("✂ Split here\tB"),
              QStringLiteral("The image under the playhead becomes two panels of the same picture; the running time stays"),
              [strip, &w] { split_here(w, strip->playhead_frame()); });
        entry(QStringLiteral("◆ Add marker\tM"), QStringLiteral("A marker with a name and a note at the playhead"),
              [strip, &w] { add_marker(w, strip->playhead_frame(), true); });
        entry(QStringLiteral("◆ Markers…"), QStringLiteral("Every marker with its timecode: a click moves the playhead there"),
              [&w] { show_markers_panel(w); });
        // The box is drawn as part of the text, as the action is not checkable. The handler flips
        // the value held when it runs.
        entry(strip->scrub_sound ? QStringLiteral("☑  Sound while scrubbing") : QStringLiteral("☐  Sound while scrubbing"),
              QStringLiteral("Short grains of the mix at the playhead while it is dragged or stepped"),
              [strip] { strip->set_scrub_sound(!strip->scrub_sound); });
        entry(strip->return_on_stop ? QStringLiteral("☑  Space stops where playing began")
                                    : QStringLiteral("☐  Space stops where playing began"),
              QStringLiteral("Off: the playhead stays where playing reached"),
              [strip] { strip->set_return_on_stop(!strip->return_on_stop); });
    });
}
