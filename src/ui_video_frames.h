#pragma once

// The dialog of "Import frames from video…": the video, which frames (every Nth, or scene changes with
// their threshold) and the folder the pictures go to; it runs the grab with a progress bar and a cancel
// button and closes with the pictures written.

#include <QDialog>
#include <QStringList>

#include "video_frames.h"

class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;

class VideoFramesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit VideoFramesDialog(QWidget *parent = nullptr, const QString &initial_folder = QString());

    // The pictures written, once the dialog is accepted.
    QStringList frames() const { return _frames; }
    FrameGrabChoice choice() const;

    QLineEdit *video_edit = nullptr;
    QRadioButton *every_radio = nullptr;
    QSpinBox *every_spin = nullptr;
    QRadioButton *scene_radio = nullptr;
    QDoubleSpinBox *threshold_spin = nullptr;
    QLineEdit *folder_edit = nullptr;
    QLabel *warning_lbl = nullptr;
    QProgressBar *progress = nullptr;
    QPushButton *start_btn = nullptr;
    QPushButton *cancel_btn = nullptr;

    void reject() override;

private:
    void _refresh();
    void _start();
    void _on_finished(const QStringList &frames, const QString &error);
    void _set_running(bool running);

    FrameGrabber _grabber;
    QStringList _frames;
    QString _error;   // the last grab's failure, shown until an input changes
};
