/*
 * A dialog that takes a video, a rule for picking frames and a target folder, has a FrameGrabber
 * extract the pictures with ffmpeg, and keeps the list of frames it delivers. Edits to the paths
 * or the mode lead to _refresh, which decides the warning and whether the spin boxes and the start
 * button are enabled, partly by asking the grabber whether it is running. _start hands the grabber
 * a snapshot from choice(); its progress signal moves the bar, and its finished signal ends in
 * _on_finished, which either closes the dialog with the frames or shows the error. While a grab
 * runs, reject cancels the grab instead of closing.
 */
#include "ui_video_frames.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "export_manager.h"
#include "ui_dialog_parts.h"
#include "ui_styles.h"

using namespace ui_styles;

namespace {

// Two filters separated by ";;": the file dialog starts with the first, and the second lets a
// video with another ending be picked.
const QString VIDEO_FILTER = QStringLiteral(
    "Videos (*.mp4 *.mov *.m4v *.mkv *.avi *.webm *.mxf *.mpg *.mpeg *.wmv *.flv *.ogv *.gif);;All files (*)");

} // namespace

// Signals are connected only after the widgets have their first values, so filling them in
// triggers nothing; the _refresh at the end sets the first warning and button state.
VideoFramesDialog::VideoFramesDialog(QWidget *parent, const QString &initial_folder) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import frames from video"));
    setObjectName(QStringLiteral("video_frames_dialog"));
    setMinimumWidth(520);
    setStyleSheet(dialog_sheet());
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    layout->addWidget(new QLabel(QStringLiteral("Video:"), this));
    auto *video_row = new QHBoxLayout;
    video_edit = new QLineEdit(this);
    video_edit->setObjectName(QStringLiteral("video_edit"));
    video_edit->setPlaceholderText(QStringLiteral("Choose a video file…"));
    video_edit->setStyleSheet(STYLE_INPUT);
    auto *choose_video = new QPushButton(QStringLiteral("Choose Video"), this);
    choose_video->setStyleSheet(STYLE_BUTTON_DEFAULT);
    choose_video->setCursor(Qt::PointingHandCursor);
    video_row->addWidget(video_edit, 1);
    video_row->addWidget(choose_video);
    layout->addLayout(video_row);
    connect(choose_video, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Choose Video"),
                                                          QFileInfo(video_edit->text().trimmed()).absolutePath(),
                                                          VIDEO_FILTER);
        // Empty when the file dialog was cancelled; the path typed before then stays.
        if (!file.isEmpty()) {
            video_edit->setText(file);
            // setText sends textChanged but not editingFinished, so it is sent by hand; otherwise
            // a video picked here would not have its folder offered below.
            emit video_edit->editingFinished();
        }
    });

    layout->addSpacing(6);
    layout->addWidget(new QLabel(QStringLiteral("Frames:"), this));
    auto *group = new QButtonGroup(this);
    auto *every_row = new QHBoxLayout;
    every_radio = new QRadioButton(QStringLiteral("Every Nth frame, N ="), this);
    every_radio->setObjectName(QStringLiteral("every_radio"));
    every_radio->setChecked(true);
    every_spin = new QSpinBox(this);
    every_spin->setObjectName(QStringLiteral("every_spin"));
    // Starts at 1, so N can never be zero.
    every_spin->setRange(1, 100000);
    every_spin->setValue(12);
    every_row->addWidget(every_radio);
    every_row->addWidget(every_spin);
    every_row->addStretch(1);
    layout->addLayout(every_row);
    auto *scene_row = new QHBoxLayout;
    scene_radio = new QRadioButton(QStringLiteral("At scene changes, threshold"), this);
    scene_radio->setObjectName(QStringLiteral("scene_radio"));
    threshold_spin = new QDoubleSpinBox(this);
    threshold_spin->setObjectName(QStringLiteral("threshold_spin"));
    threshold_spin->setRange(0.05, 0.95);
    threshold_spin->setSingleStep(0.05);
    threshold_spin->setDecimals(2);
    threshold_spin->setValue(0.30);
    threshold_spin->setToolTip(QStringLiteral("Lower finds more changes; 0.3 suits most cuts"));
    scene_row->addWidget(scene_radio);
    scene_row->addWidget(threshold_spin);
    scene_row->addStretch(1);
    layout->addLayout(scene_row);
    // In one group, checking a radio unchecks the other, so scene_radio alone tells which mode is
    // chosen.
    group->addButton(every_radio);
    group->addButton(scene_radio);

    layout->addSpacing(6);
    layout->addWidget(new QLabel(QStringLiteral("Save the pictures in:"), this));
    auto folder_row = ExportManager::_make_folder_row(this, initial_folder);
    // The helper returns the row's layout together with its line edit; the edit is kept because
    // its text is the chosen folder.
    folder_edit = folder_row.edit;
    folder_edit->setObjectName(QStringLiteral("frames_folder_edit"));
    layout->addLayout(folder_row.layout);

    warning_lbl = new QLabel(this);
    warning_lbl->setObjectName(QStringLiteral("frames_warning"));
    warning_lbl->setWordWrap(true);
    warning_lbl->setStyleSheet(STYLE_COLLISION_WARN);
    warning_lbl->hide();
    layout->addWidget(warning_lbl);
    progress = new QProgressBar(this);
    // Matches the grabber's reports in thousandths: 250 fills a quarter of the bar.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    progress->hide();
    layout->addWidget(progress);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_btn = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_btn->setStyleSheet(STYLE_BUTTON_DEFAULT);
    start_btn = new QPushButton(QStringLiteral("Import frames"), this);
    start_btn->setObjectName(QStringLiteral("frames_start_btn"));
    start_btn->setStyleSheet(STYLE_BUTTON_PRIMARY);
    start_btn->setDefault(true);
    buttons->addWidget(cancel_btn);
    buttons->addWidget(start_btn);
    layout->addLayout(buttons);

    connect(cancel_btn, &QPushButton::clicked, this, &VideoFramesDialog::reject);
    connect(start_btn, &QPushButton::clicked, this, &VideoFramesDialog::_start);
    // A negative value means the share done is not known: a range of 0 to 0 turns the bar into
    // Qt's moving busy display. The next real value must set the range again before it can show.
    connect(&_grabber, &FrameGrabber::progress, this, [this](int per_mille) {
        if (per_mille < 0) {
            progress->setRange(0, 0);
        } else {
            progress->setRange(0, 1000);
            progress->setValue(per_mille);
        }
    });
    connect(&_grabber, &FrameGrabber::finished, this, &VideoFramesDialog::_on_finished);
    // An edit makes the last run's error out of date. Left in place, it would also hide the hints
    // about video and folder, as _refresh puts it before them.
    const auto changed = [this] {
        _error.clear();
        _refresh();
    };
    connect(video_edit, &QLineEdit::textChanged, this, changed);
    // The video's own folder is offered until a folder is chosen.
    connect(video_edit, &QLineEdit::editingFinished, this, [this] {
        // Runs on Enter, on leaving the field and after the file dialog. It fills only an empty
        // folder field and only for an existing file, so a chosen folder is not replaced:
        // /clips/a.mp4 offers /clips. Setting the text then triggers the refresh through
        // textChanged.
        const QFileInfo video(video_edit->text().trimmed());
        if (folder_edit->text().trimmed().isEmpty() && video.isFile())
            folder_edit->setText(video.absolutePath());
    });
    connect(folder_edit, &QLineEdit::textChanged, this, changed);
    // One connection covers both modes, since every_radio toggles whichever of the two is clicked.
    connect(every_radio, &QRadioButton::toggled, this, changed);
    _refresh();
}

// Both numbers are filled in whatever the mode; scene_changes tells which one counts. Paths are
// trimmed, so blanks pasted around them do no harm.
FrameGrabChoice VideoFramesDialog::choice() const
{
    FrameGrabChoice c;
    c.video = video_edit->text().trimmed();
    c.folder = folder_edit->text().trimmed();
    c.scene_changes = scene_radio->isChecked();
    c.every = every_spin->value();
    c.threshold = threshold_spin->value();
    return c;
}

void VideoFramesDialog::_refresh()
{
    const FrameGrabChoice c = choice();
    // Only the chosen mode's number can be edited, and neither during a run; this is why
    // _set_running leaves the spin boxes out of its list.
    every_spin->setEnabled(!c.scene_changes && !_grabber.running());
    threshold_spin->setEnabled(c.scene_changes && !_grabber.running());
    // The first reason that applies wins, so one message shows at a time: with neither video nor
    // folder given, only the video is asked for.
    QString warning;
    if (FrameGrabber::ffmpeg_program().isEmpty())
        warning = QStringLiteral("⚠  ffmpeg was not found: install it to import frames from a video.");
    else if (!_error.isEmpty())
        warning = QStringLiteral("⚠  ") + _error;
    else if (c.video.isEmpty() || !QFileInfo(c.video).isFile())
        warning = QStringLiteral("⚠  Please choose a video file.");
    else if (!is_existing_dir(c.folder))
        warning = QStringLiteral("⚠  Please select a valid folder for the pictures.");
    warning_lbl->setText(warning);
    warning_lbl->setVisible(!warning.isEmpty());
    // Repeats the conditions instead of testing for an empty warning, because an error from the
    // last run should not block another try with the same input.
    start_btn->setEnabled(!_grabber.running() && !FrameGrabber::ffmpeg_program().isEmpty() && !c.video.isEmpty()
                          && QFileInfo(c.video).isFile() && is_existing_dir(c.folder));
}

// Call it after the grabber has changed state: _refresh asks the grabber itself, not this
// argument.
void VideoFramesDialog::_set_running(bool running)
{
    // The casts give the list a single element type, which the loop over the braces needs.
    for (QWidget *w : {static_cast<QWidget *>(video_edit), static_cast<QWidget *>(folder_edit),
                       static_cast<QWidget *>(every_radio), static_cast<QWidget *>(scene_radio)})
        w->setEnabled(!running);
    progress->setVisible(running);
    _refresh();
}

void VideoFramesDialog::_start()
{
    // Keeps a second start from reaching a grabber that is still at work.
    if (_grabber.running())
        return;
    _error.clear();
    // Started first: the controls then show the run, or the reason it could not start.
    if (_grabber.start(choice()))
        _set_running(true);
}

// Frames decide the outcome: if there is at least one, the dialog accepts, and the error text is
// looked at only when there are none.
void VideoFramesDialog::_on_finished(const QStringList &frames, const QString &error)
{
    _set_running(false);
    if (!frames.isEmpty()) {
        // Stored before accept(), since whoever waits for the dialog may read the frames as soon
        // as it closes.
        _frames = frames;
        accept();
        return;
    }
    // This text marks a stop by the user, which is no failure to report. It must match the
    // grabber's wording exactly, or a cancel would show up as an error.
    if (error != QLatin1String("Cancelled"))
        _error = error;
    // Needed a second time: _set_running refreshed before _error was set.
    _refresh();
}

void VideoFramesDialog::reject()
{
    // Cancel (or Escape) during a grab stops it; the dialog stays open to show it stopped.
    if (_grabber.running()) {
        // The dialog owns the grabber, so staying open also keeps it alive until it reports back
        // through _on_finished. Once it has stopped, the next Cancel closes the dialog.
        _grabber.cancel();
        return;
    }
    QDialog::reject();
}
