#pragma once

// The video export dialog's section for the hand-off: subtitles from Dialogue, burn-ins (shot name, panel,
// timecode, dialogue; position, size, a box behind the text, safe margins) and a slate at the head.

#include <QWidget>

#include "handoff_choices.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class VideoHandoffPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VideoHandoffPanel(const VideoHandoff &initial, QWidget *parent = nullptr);

    VideoHandoff choices() const;

    QPushButton *subtitles_cb = nullptr;
    QPushButton *burn_in_cb = nullptr;
    QPushButton *shot_cb = nullptr;
    QPushButton *panel_cb = nullptr;
    QPushButton *timecode_cb = nullptr;
    QPushButton *dialogue_cb = nullptr;
    QComboBox *position_combo = nullptr;
    QSpinBox *size_spin = nullptr;
    QPushButton *box_cb = nullptr;
    QSpinBox *safe_spin = nullptr;
    QPushButton *slate_cb = nullptr;
    QSpinBox *slate_spin = nullptr;
    QLineEdit *project_edit = nullptr;
    QLineEdit *version_edit = nullptr;

private:
    void _refresh();
    QWidget *_burn_in_box = nullptr;
    QWidget *_slate_box = nullptr;
};
