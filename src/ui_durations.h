#pragma once

// The durations dialog: sets the duration of the chosen images, the sequence's time base (frame rate,
// drop-frame timecode, start timecode) and the unit durations are shown in, and shows the sequence's
// running time.

#include <QDialog>
#include <QStringList>
#include <optional>

#include "time_base.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Tolvane;

class DurationsDialog : public QDialog
{
    Q_OBJECT
public:
    // `paths`: the images whose duration the dialog sets (none: it only shows the running time).
    DurationsDialog(Tolvane &main_window, const QStringList &paths);

    Tolvane &main_window;
    QStringList paths;
    QLineEdit *duration_edit = nullptr;
    QComboBox *rate_box = nullptr;     // the rates; each item's data is its label ("29.97 DF")
    QLineEdit *start_edit = nullptr;   // the start timecode
    QComboBox *unit_box = nullptr;
    QLabel *total_lbl = nullptr;
    QLabel *_warning_lbl = nullptr;
    QPushButton *_apply_btn = nullptr;

    FrameRate chosen_fps() const;
    // The time base the dialog shows; no value while the start timecode cannot be read.
    std::optional<TimeBase> chosen_time_base() const;
    bool chosen_frames() const;
    // The typed duration, read at the chosen rate and unit; no value when it cannot be read.
    std::optional<int> chosen_ms() const;
    // The unit goes to the window; a new time base and a new duration go on the undo stack (one step).
    void apply();

    // Whether the duration field was edited (it holds other text than the dialog put there); until then
    // Apply leaves the durations alone.
    bool _duration_edited = false;

private:
    void _refresh();
    void _on_unit_changed();
    void _on_rate_changed();
    void _show_common_duration();
    bool _last_frames = false;
    // The duration the images share when the dialog opened (none: they differ).
    std::optional<int> _common_ms;
    // What the dialog itself last put in the duration field.
    QString _shown_text;
};
