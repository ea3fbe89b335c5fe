/*
 * Builds and runs the dialog that edits image durations together with the sequence's frame rate,
 * start timecode and display unit. The constructor fills the fields from the main window and
 * connects them only afterwards; each later edit leads to a refresh that recomputes the running
 * time, the warning and whether Apply is enabled. Rate and start timecode are read together as one
 * time base, while a duration is parsed to milliseconds using the chosen rate and unit. The main
 * window is changed only by apply, which pushes undo commands for the time base and durations and
 * sets the unit directly.
 */
#include "ui_durations.h"

#include <QSet>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include "duration_command.h"
#include "session_keeper.h"
#include "time_base.h"
#include "durations.h"
#include "tolvane.h"
#include "ui_styles.h"

namespace {

QLabel *row_label(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFixedWidth(110);
    return label;
}

// The duration the images share, or none when they differ.
std::optional<int> common_duration(const Tolvane &w, const QStringList &paths)
{
    // Stays empty for an empty path list too, so callers see "nothing selected" and "durations
    // differ" alike: the duration field starts blank.
    std::optional<int> common;
    for (const QString &path : paths) {
        const int ms = duration_of(w.durations_ms, path);
        if (common && *common != ms)
            return std::nullopt;
        common = ms;
    }
    return common;
}

// Text for the duration field. 1500 ms at 24 fps gives "36f" when frames are shown, otherwise the
// seconds form.
QString shown(int ms, FrameRate fps, bool frames)
{
    return frames ? QString::number(duration_frames(ms, fps)) + u'f' : format_seconds(ms);
}

} // namespace

DurationsDialog::DurationsDialog(Tolvane &w, const QStringList &paths_)
    : QDialog(&w), main_window(w), paths(paths_), _last_frames(w.durations_in_frames)
{
    setWindowTitle(QStringLiteral("Durations"));
    setFixedWidth(420);
    setStyleSheet(QStringLiteral("background:#1e1e1e;color:%1;").arg(ui_styles::TEXT_PRIMARY));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto *info = new QLabel(paths.isEmpty() ? QStringLiteral("No images selected: select images to set their duration.")
                            : paths.size() == 1 ? QStringLiteral("Duration of 1 image:")
                                                : QStringLiteral("Duration of %1 images:").arg(paths.size()));
    info->setStyleSheet(ui_styles::STYLE_DIALOG_INFO_LABEL);
    info->setWordWrap(true);
    layout->addWidget(info);

    auto *duration_row = new QHBoxLayout;
    duration_edit = new QLineEdit;
    duration_edit->setStyleSheet(ui_styles::STYLE_INPUT);
    duration_edit->setPlaceholderText(QStringLiteral("e.g. 1.5 s or 36 f"));
    // Without a selection only the duration is locked; rate, unit and start timecode can still be
    // applied.
    duration_edit->setEnabled(!paths.isEmpty());
    _common_ms = common_duration(w, paths);
    if (_common_ms) {
        // Kept beside the field so that text filled in by the dialog can be told from typed text.
        _shown_text = shown(*_common_ms, w.time_base.rate, w.durations_in_frames);
        duration_edit->setText(_shown_text);
    }
    duration_row->addWidget(row_label(QStringLiteral("Duration:")));
    duration_row->addWidget(duration_edit, 1);
    layout->addLayout(duration_row);

    auto *rate_row = new QHBoxLayout;
    rate_box = new QComboBox;
    const QString current = rate_label(w.time_base);
    for (const FrameRate &rate : standard_frame_rates()) {
        for (const bool drop : {false, true}) {
            if (drop && !can_drop_frame(rate))
                continue;
            TimeBase base;
            base.rate = rate;
            base.drop_frame = drop;
            // The visible text is for reading only. The item data holds the label that
            // parse_rate_label turns back into rate and drop-frame flag, so the chosen_ methods
            // depend on the data, not on the text.
            rate_box->addItem(rate_label(rate) + QStringLiteral(" fps") + (drop ? QStringLiteral(" DF") : QString()),
                              rate_label(base));
            // If no entry matches the current time base, the box stays on its first entry, which
            // Qt selects when an item is added to an empty box.
            if (rate_label(base) == current)
                rate_box->setCurrentIndex(rate_box->count() - 1);
        }
    }
    unit_box = new QComboBox;
    unit_box->addItem(QStringLiteral("Seconds"));
    unit_box->addItem(QStringLiteral("Frames"));
    unit_box->setCurrentIndex(w.durations_in_frames ? 1 : 0);
    rate_row->addWidget(row_label(QStringLiteral("Frame rate:")));
    rate_row->addWidget(rate_box);
    rate_row->addSpacing(12);
    rate_row->addWidget(new QLabel(QStringLiteral("Show as:")));
    rate_row->addWidget(unit_box);
    rate_row->addStretch();
    layout->addLayout(rate_row);

    auto *start_row = new QHBoxLayout;
    // Shows the timecode of the sequence's first frame, in the form that chosen_time_base parses
    // back.
    start_edit = new QLineEdit(position_timecode(0, w.time_base));
    start_edit->setStyleSheet(ui_styles::STYLE_INPUT);
    start_edit->setPlaceholderText(QStringLiteral("00:00:00:00"));
    start_edit->setFixedWidth(120);
    start_row->addWidget(row_label(QStringLiteral("Start timecode:")));
    start_row->addWidget(start_edit);
    start_row->addStretch();
    layout->addLayout(start_row);

    total_lbl = new QLabel;
    total_lbl->setStyleSheet(ui_styles::STYLE_DIALOG_INFO_LABEL);
    layout->addWidget(total_lbl);

    _warning_lbl = new QLabel;
    _warning_lbl->setStyleSheet(ui_styles::STYLE_COLLISION_WARN);
    _warning_lbl->setWordWrap(true);
    _warning_lbl->hide();
    layout->addWidget(_warning_lbl);

    layout->addSpacing(10);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    _apply_btn = new QPushButton(QStringLiteral("Apply"));
    _apply_btn->setStyleSheet(ui_styles::STYLE_BUTTON_PRIMARY);
    _apply_btn->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(_apply_btn);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // apply reads the widgets and pushes its commands before accept closes the dialog.
    connect(_apply_btn, &QPushButton::clicked, this, [this] {
        apply();
        accept();
    });
    // Marked edited first, so the running time shown follows the typed duration.
    connect(duration_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Once set, the flag is not cleared again: retyping the original text still counts as an
        // edit.
        if (text != _shown_text)
            _duration_edited = true;
    });
    connect(duration_edit, &QLineEdit::textChanged, this, &DurationsDialog::_refresh);
    connect(rate_box, &QComboBox::currentIndexChanged, this, &DurationsDialog::_on_rate_changed);
    connect(start_edit, &QLineEdit::textChanged, this, &DurationsDialog::_refresh);
    connect(unit_box, &QComboBox::currentIndexChanged, this, &DurationsDialog::_on_unit_changed);
    // The fields were filled before the signals were connected, so the running time and warning
    // need this first call.
    _refresh();
}

FrameRate DurationsDialog::chosen_fps() const
{
    const std::optional<TimeBase> base = parse_rate_label(rate_box->currentData().toString());
    return base ? base->rate : FrameRate();
}

// Empty when the rate label or the start timecode cannot be parsed, which _refresh uses as its
// validity test. A blank start field is valid and keeps the start frame that came with the parsed
// rate label.
std::optional<TimeBase> DurationsDialog::chosen_time_base() const
{
    std::optional<TimeBase> base = parse_rate_label(rate_box->currentData().toString());
    if (!base)
        return std::nullopt;
    const QString start = start_edit->text().trimmed();
    if (start.isEmpty())
        return base;
    // The same text means another frame at another rate: 01:00:00:00 is frame 86400 at 24 fps but
    // 90000 at 25 fps.
    const std::optional<qint64> frame = parse_timecode(start, timecode_fps(base->rate), base->drop_frame);
    if (!frame)
        return std::nullopt;
    base->start_frame = *frame;
    return base;
}

bool DurationsDialog::chosen_frames() const
{
    return unit_box->currentIndex() == 1;
}

std::optional<int> DurationsDialog::chosen_ms() const
{
    return parse_duration(duration_edit->text(), chosen_fps(),
                          chosen_frames() ? DurationUnit::Frames : DurationUnit::Seconds);
}

void DurationsDialog::_show_common_duration()
{
    // Until a duration is typed the field shows the images' own duration at the chosen rate and unit.
    if (!_duration_edited && _common_ms) {
        // Must be stored before setText, which emits textChanged at once; otherwise the handler
        // would take the dialog's own text for typed input and apply would write it as a duration.
        _shown_text = shown(*_common_ms, chosen_fps(), chosen_frames());
        duration_edit->setText(_shown_text);
    }
}

void DurationsDialog::_on_rate_changed()
{
    // Typed text is left as it stands, so a typed "36f" goes from 1500 ms at 24 fps to 1440 ms at
    // 25 fps.
    _show_common_duration();
    // Still needed after the call above, since setText emits nothing when the text stays the same
    // or is not touched.
    _refresh();
}

void DurationsDialog::_on_unit_changed()
{
    if (!_duration_edited) {
        _last_frames = chosen_frames();
        _show_common_duration();
        _refresh();
        return;
    }
    // A duration already typed keeps its length when the unit changes.
    const std::optional<int> ms = parse_duration(duration_edit->text(), chosen_fps(),
                                                 _last_frames ? DurationUnit::Frames : DurationUnit::Seconds);
    // Updated even when the text does not parse; such text stays in the field and is read in the
    // new unit from then on.
    _last_frames = chosen_frames();
    if (ms)
        duration_edit->setText(shown(*ms, chosen_fps(), _last_frames));
    _refresh();
}

void DurationsDialog::_refresh()
{
    const FrameRate fps = chosen_fps();
    const TimeBase shown_base = parse_rate_label(rate_box->currentData().toString()).value_or(TimeBase());
    QList<int> frames = frames_of(main_window._card_paths(), main_window.durations_ms, fps);
    // The running time as Apply would make it: a typed duration counts for the chosen images already.
    if (const std::optional<int> ms = chosen_ms(); _duration_edited && ms && !paths.isEmpty()) {
        const QStringList grid = main_window._card_paths();
        const QSet<QString> chosen(paths.cbegin(), paths.cend());
        // Rounded to frames per image before summing, so the total is a sum of whole frame counts:
        // three images of 36 frames give 108.
        const int typed_frames = duration_frames(*ms, fps);
        // Relies on frames having one entry per grid path, in the same order.
        for (int i = 0; i < grid.size(); ++i)
            if (chosen.contains(grid[i]))
                frames[i] = typed_frames;
    }
    const qint64 count = total_frames(frames);
    total_lbl->setText(QStringLiteral("Running time: %1 (%2 frames at %3 fps)")
                           .arg(duration_timecode(count, shown_base))
                           .arg(count)
                           .arg(rate_label(shown_base)));
    // A blank field is valid and means "leave the durations alone", so images with differing
    // durations can still get a new rate or start.
    const bool typed = !duration_edit->text().trimmed().isEmpty();
    const bool duration_valid = !typed || chosen_ms().has_value();
    const bool start_valid = chosen_time_base().has_value();
    // With both fields invalid the duration message wins; the start message appears once the
    // duration is right. When both are valid the label is hidden.
    _warning_lbl->setText(duration_valid
                              ? QStringLiteral("⚠  Enter the start timecode as hours:minutes:seconds:frames "
                                               "(01:00:00:00).")
                              : QStringLiteral("⚠  Enter seconds (1.5 or 1.5 s), frames (36 f) or timecode "
                                               "(00:00:01:12), up to one hour."));
    _warning_lbl->setVisible(!duration_valid || !start_valid);
    _apply_btn->setEnabled(duration_valid && start_valid);
}

void DurationsDialog::apply()
{
    Tolvane &w = main_window;
    // Compared before the next line overwrites the old value. The new unit is in place before any
    // push, because pushing runs a command's redo immediately.
    const bool unit_changed = w.durations_in_frames != chosen_frames();
    w.durations_in_frames = chosen_frames();
    QList<QUndoCommand *> commands;
    if (const std::optional<TimeBase> base = chosen_time_base(); base && !(*base == w.time_base))
        commands << new TimeBaseCommand(w, *base);
    // Only a typed duration changes durations: a new rate or unit alone leaves every image as it is.
    if (const std::optional<int> ms = chosen_ms(); _duration_edited && ms && !paths.isEmpty()) {
        auto *command = new DurationCommand(w, paths, *ms);
        // A command without effect would leave an empty undo step. The stack owns only what is
        // pushed, so this one has to be deleted here.
        if (command->changes_anything())
            commands << command;
        else
            delete command;
    }
    // A new time base and new durations together become one undo step; a single command is pushed
    // without a macro and keeps its own text.
    if (commands.size() > 1)
        w.undo_stack->beginMacro(QStringLiteral("Durations"));
    for (QUndoCommand *command : std::as_const(commands))
        w.undo_stack->push(command);
    if (commands.size() > 1)
        w.undo_stack->endMacro();
    // With no command pushed, a change of unit alone is announced from here.
    if (commands.isEmpty() && unit_changed)
        emit w.durations_changed();
    // The unit is no undo step, but the session and the sequence file keep it.
    if (unit_changed && w.session_keeper)
        w.session_keeper->schedule();
}
