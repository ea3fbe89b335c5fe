// The main window's animatic part: image durations, the running time and the video and timeline
// exports.
#include "tolvane.h"
#include "strip_editing.h"

#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "board_exports.h"
#include "durations.h"
#include "export_choices.h"
#include "export_files.h"
#include "handoff_choices.h"
#include "image_export.h"
#include "subtitles.h"
#include "burn_in.h"
#include "ui_video_handoff.h"
#include "settings_manager.h"
#include "timeline_export.h"
#include "timeline_files.h"
#include "ui_animatic_export.h"
#include "ui_audio_tracks.h"
#include "ui_durations.h"
#include "ui_styles.h"
#include "video_export.h"

namespace {

// One video export on its worker thread, with a progress bar, a "✕" button and a cancel flag of its own
// in the status area: the window's progress display and cancel flag belong to the operations that run on
// the GUI thread (adds, image and sheet exports), which may come and go while the video encodes. Owned by
// the window: if the window goes first, the encode is cancelled and awaited here (the worker touches
// nothing but its own copy of the job and two counters).
class VideoRun : public QObject
{
public:
    // Builds the thread, the widgets and the timer but starts nothing. _job has to be filled
    // before the body runs, because the tooltips take their text from kind() and the target's
    // name.
    VideoRun(Tolvane &w, VideoJob job) : QObject(&w), _window(w), _job(std::move(job))
    {
        // QThread::create() only prepares the thread; the encode begins with start(). The worker
        // writes _outcome, and the GUI thread reads it only in _finished(), after the encode has
        // returned, so it needs no lock.
        _thread = QThread::create([this] {
            _outcome = encode_video(_job, _cancel, [this](int done, int total) {
                // This callback runs on the worker, where widgets must not be touched. It only
                // stores two atomics, which the timer below carries to the bar.
                _total.store(total);
                _done.store(done);
            });
        });
        _box = new QWidget(&w);
        _box->setObjectName(QStringLiteral("video_export_box"));
        _box->setToolTip(QStringLiteral("%1: %2").arg(kind(), QFileInfo(_job.target).fileName()));
        auto *row = new QHBoxLayout(_box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto *icon = new QLabel(QStringLiteral("🎞"), _box);
        icon->setStyleSheet(ui_styles::STYLE_ZOOM_LABEL);
        row->addWidget(icon);
        _bar = new QProgressBar(_box);
        _bar->setObjectName(QStringLiteral("video_progress"));
        _bar->setFixedSize(90, 16);
        _bar->setTextVisible(false);
        _bar->setStyleSheet(ui_styles::STYLE_PROGRESS_BAR);
        _bar->setMaximum(std::max(1, int(_job.paths.size())));
        _bar->setValue(0);
        row->addWidget(_bar);
        _cancel_btn = new QPushButton(QStringLiteral("✕"), _box);
        _cancel_btn->setObjectName(QStringLiteral("video_cancel_btn"));
        _cancel_btn->setToolTip(QStringLiteral("Cancel the %1").arg(kind().toLower()));
        _cancel_btn->setFixedHeight(20);
        _cancel_btn->setCursor(Qt::PointingHandCursor);
        _cancel_btn->setStyleSheet(ui_styles::STYLE_CANCEL_BTN_SMALL);
        connect(_cancel_btn, &QPushButton::clicked, this, &VideoRun::cancel);
        row->addWidget(_cancel_btn);
        _box->hide();
        // Beside the image count, away from the window's own progress display.
        w.status_container->insertWidget(std::max(0, w.status_container->indexOf(w.count_label)), _box);

        // The bar is refreshed ten times a second at most, however often the encoder reports.
        _poll = new QTimer(this);
        _poll->setInterval(100);
        connect(_poll, &QTimer::timeout, this, [this] {
            // Zero means no report has come yet, and the maximum set from the paths stays. After a
            // report of 30 of 240 the bar runs to 240 and stands at 30.
            if (_total.load() > 0)
                _bar->setMaximum(_total.load());
            _bar->setValue(_done.load());
        });
        // The signal is emitted on the worker thread while this object lives on the GUI thread, so
        // Qt queues the call and _finished() may use widgets and the window.
        connect(_thread, &QThread::finished, this, &VideoRun::_finished);
    }
    // Serves both ends of a run: the deleteLater() of a finished one, and the window going while
    // the encode still works. The order matters: raise the flag, wait, then delete the thread,
    // since deleting a running QThread aborts the program.
    ~VideoRun() override
    {
        _cancel.store(true);
        // Blocks until the encode has returned, because it works on _job, _cancel and the counters
        // of this object. For a thread that has ended or was never started it returns at once.
        _thread->wait();
        delete _thread;
        delete _box;
    }
    // Callers set missing_sounds, files_after and no_dialogue between construction and this call,
    // so that _finished() has them for its message.
    void start()
    {
        _box->show();
        _poll->start();
        _thread->start();
    }
    // Only asks for the end: the run is over when encode_video() returns and _finished() has run.
    // An encode that completes before it sees the flag is still reported as exported, because
    // _finished() tests ok first.
    void cancel()
    {
        _cancel.store(true);
        _cancel_btn->setEnabled(false);
        _cancel_btn->setToolTip(QStringLiteral("Cancelling the %1…").arg(kind().toLower()));
    }
    // What the run makes, for its messages: "Video export" or "Audio mix export".
    QString kind() const
    {
        // WAV is the only format told apart, so a GIF is called a video export too.
        return _job.format == VideoFormat::Wav ? QStringLiteral("Audio mix export") : QStringLiteral("Video export");
    }
    int missing_sounds = 0;   // tracks left out of the mix because their files are gone
    bool no_dialogue = false; // subtitles were asked for, but no panel has Dialogue
    // Pairs of file path and content. They are written only when the encode succeeded, so a
    // cancelled or failed export leaves earlier files of these names as they were.
    QList<QPair<QString, QByteArray>> files_after;  // written beside the video once it is done (subtitles)
    QString target_name() const { return QFileInfo(_job.target).fileName(); }

private:
    // Runs on the GUI thread once the encode is over, and builds one message from all that
    // happened. With one sound missing and an earlier subtitle file replaced it reads: "Video
    // exported: cut.mp4 (1 missing sound files left out) with cut.srt (replacing the earlier
    // cut.srt)".
    void _finished()
    {
        // The timer stops before the box is deleted, because its handler writes to _bar, which is
        // a child of the box.
        _poll->stop();
        delete _box;
        const QString name = target_name();
        if (_outcome.ok) {
            QString message = (_job.format == VideoFormat::Wav ? QStringLiteral("Audio mix exported: %1")
                                                               : QStringLiteral("Video exported: %1"))
                                  .arg(name);
            if (missing_sounds > 0)
                message += QStringLiteral(" (%1 missing sound files left out)").arg(missing_sounds);
            QStringList besides;
            QStringList replaced;
            bool failed = false;
            for (const auto &[file, bytes] : std::as_const(files_after)) {
                QString error;
                // Asked before the write, since afterwards the file exists in either case and a
                // replacement could not be told from a new file.
                const bool existed = QFileInfo::exists(file);
                if (write_file_atomically(file, bytes, &error)) {
                    besides << QFileInfo(file).fileName();
                    if (existed)
                        replaced << QFileInfo(file).fileName();
                } else {
                    // A file that could not be written does not stop the remaining ones. The video
                    // itself counts as exported, but the message becomes a warning.
                    failed = true;
                    print_to_stdout(QStringLiteral("Error writing %1: %2").arg(file, error));
                    message += QStringLiteral(" (⚠ %1 not written: %2)").arg(QFileInfo(file).fileName(), error);
                }
            }
            if (!besides.isEmpty())
                message += QStringLiteral(" with %1").arg(besides.join(QStringLiteral(", ")));
            if (!replaced.isEmpty())
                message += QStringLiteral(" (replacing the earlier %1)").arg(replaced.join(QStringLiteral(", ")));
            // Not a fault: subtitles are on by default, and a sequence may have no dialogue at all.
            if (no_dialogue)
                message += QStringLiteral(" (no subtitles: no panel has Dialogue)");
            if (_outcome.unreadable > 0 || missing_sounds > 0 || failed) {
                if (_outcome.unreadable > 0)
                    message += QStringLiteral(" (%1 unreadable images shown black)").arg(_outcome.unreadable);
                _window.show_status(message, Tolvane::StatusKind::Warning);
            } else {
                _window.show_status(message);
            }
        } else if (_outcome.cancelled) {
            _window.show_status(QStringLiteral("Export cancelled"), Tolvane::StatusKind::Warning);
        } else {
            _window.show_status(QStringLiteral("%1 failed: %2").arg(kind(), _outcome.error),
                                Tolvane::StatusKind::Warning);
        }
        // Deleting the run clears the window's _video_run pointer, and that is what lets the next
        // video or mix export start. It is deferred because this method is still running on the
        // object.
        deleteLater();
    }

    // Valid for as long as the run works, as the run is the window's child. The destructor must
    // not use it: when the window deletes its children, its Tolvane part has already been
    // destroyed.
    Tolvane &_window;
    // Left unchanged after construction, since the worker reads it while kind() and target_name()
    // read it on the GUI thread.
    VideoJob _job;
    VideoOutcome _outcome;
    // Has no parent, so the destructor deletes it, after waiting for it.
    QThread *_thread = nullptr;
    QTimer *_poll = nullptr;
    // A QPointer because the box can go in three ways: in _finished(), with the window's other
    // children, or in the destructor, whose delete then does nothing on null.
    QPointer<QWidget> _box;
    QProgressBar *_bar = nullptr;
    QPushButton *_cancel_btn = nullptr;
    std::atomic_bool _cancel{false};
    std::atomic_int _done{0};
    std::atomic_int _total{0};
};

} // namespace

// The cast relies on _video_run holding nothing but a VideoRun. That class is local to this file,
// so the header can only name it as a QObject, and without Q_OBJECT it cannot be checked with
// qobject_cast.
bool Tolvane::_confirm_close_during_video()
{
    auto *run = static_cast<VideoRun *>(_video_run.data());
    if (!run)
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Video export running"),
                    QStringLiteral("A video export is running (%1). Closing the window cancels it.")
                        .arg(run->target_name()),
                    QMessageBox::NoButton, this);
    QPushButton *close = box.addButton(QStringLiteral("Cancel export and close"), QMessageBox::DestructiveRole);
    QPushButton *keep = box.addButton(QStringLiteral("Keep running"), QMessageBox::RejectRole);
    // Keeping the export is both the default and the escape answer, so Enter, Esc or closing the
    // box never cancels it.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    // The export may have ended while the question was open; then there is nothing left to cancel.
    if (box.clickedButton() != close)
        return false;
    // exec() ran an event loop in which the run may have finished and deleted itself, so `run` may
    // no longer be used here. Only the QPointer tells whether the object still exists.
    if (_video_run)
        static_cast<VideoRun *>(_video_run.data())->cancel();
    // The encode may still be winding down at this point; the destructor of VideoRun waits for it
    // when the window goes.
    return true;
}

void Tolvane::_show_durations_dialog(const QStringList &paths)
{
    const QStringList targets = paths.isEmpty() ? _selected_card_paths() : paths;
    DurationsDialog dialog(*this, targets);
    dialog.exec();
}

// `missing` must not be null: it is reset here and then counted up. Of three audible tracks with
// one file gone, two are returned in their order and *missing is 1. A path that names a folder
// counts as missing too.
QList<AudioTrack> Tolvane::_audible_present_tracks(int *missing) const
{
    QList<AudioTrack> present;
    *missing = 0;
    for (const AudioTrack &track : audible_tracks(audio_tracks)) {
        if (QFileInfo(track.path).isFile())
            present << track;
        else
            ++*missing;
    }
    return present;
}

void Tolvane::_show_audio_tracks_dialog()
{
    AudioTracksDialog dialog(*this);
    dialog.exec();
}

void Tolvane::_export_audio_mix()
{
    if (cards.isEmpty())
        return;
    // The mix and the video export share _video_run, so only one of them runs at a time.
    if (_video_run) {
        show_status(QStringLiteral("A video export is running"), StatusKind::Warning);
        return;
    }
    int missing = 0;
    const QList<AudioTrack> tracks = _audible_present_tracks(&missing);
    if (tracks.isEmpty() && missing > 0) {
        // Tracks there are, but their files are gone: which, so they can be found again.
        QStringList names;
        for (const AudioTrack &track : audible_tracks(audio_tracks))
            if (!QFileInfo(track.path).isFile())
                names << QFileInfo(track.path).fileName();
        // Names three files at most. Five missing files give the first three followed by " …" and
        // "are missing"; a single one gives its name and "is missing".
        const QString listed = names.size() > 3 ? names.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral(" …")
                                                : names.join(QStringLiteral(", "));
        show_status(QStringLiteral("⚠ No sound to mix: %1 %2 missing (Locate missing images… finds them)")
                        .arg(listed, names.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")),
                    StatusKind::Warning);
        return;
    }
    if (tracks.isEmpty()) {
        show_status(QStringLiteral("⚠ No audio tracks to mix: add them with ♪ Audio tracks…"), StatusKind::Warning);
        return;
    }
    // The dialog adds ".wav" itself, so its question about replacing a file names the file written.
    QFileDialog dialog(this, QStringLiteral("Export audio mix"),
                       export_start_folder(last_export_dir) + QStringLiteral("/mix.wav"),
                       QStringLiteral("WAV sound (*.wav)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().first();
    const VideoJob job = board_audio_mix_job(export_board(), target, &missing);
    auto *run = new VideoRun(*this, job);
    run->missing_sounds = missing;
    _video_run = run;
    run->start();
}

// `format` only tells whether a video or a timeline is wanted; the saved choices pick the format
// shown first. Asked for EDL with "fcpxml" saved, the dialog opens on FCPXML.
void Tolvane::_export_animatic(int format)
{
    if (cards.isEmpty())
        return;
    if (_video_run) {
        show_status(QStringLiteral("A video export is running"), StatusKind::Warning);
        return;
    }
    // The entry asks for a video or a timeline; which format of the two, the frame size and the folder
    // are those chosen last time.
    using Dialog = AnimaticExportDialog;
    ExportChoices choices = load_export_choices(settings_manager->config_dir);
    const auto is_timeline = [](int f) { return Dialog::is_timeline(f); };
    // The order must match the dialog's formats from Mlt on, because positions are converted both
    // ways: "fcpxml" is at index 3 and becomes Mlt + 3, and when stored, chosen - Mlt gives 3
    // again.
    static const QStringList timeline_keys = {QStringLiteral("mlt"), QStringLiteral("edl"), QStringLiteral("xml"),
                                              QStringLiteral("fcpxml"), QStringLiteral("otio")};
    const QString kind = is_timeline(format) ? QStringLiteral("timeline") : QStringLiteral("video");
    Dialog::Format initial = Dialog::Format(format);
    // An unknown or empty key has the index -1, which is raised to 0 and so gives MLT.
    if (is_timeline(format))
        initial = Dialog::Format(Dialog::Mlt + std::max(0, int(timeline_keys.indexOf(choices.timeline_format))));
    else
        initial = choices.video_format == QLatin1String("gif") ? Dialog::Gif : Dialog::Mp4;
    Dialog dialog(*this, initial);
    const int size_entry = dialog.size_box->findData(frame_size_of_key(choices.video_frame_size));
    // A saved size the box does not offer gives -1, and the box then keeps the entry it opened
    // with.
    if (size_entry >= 0)
        dialog.size_box->setCurrentIndex(size_entry);
    dialog._folder_edit->setText(export_folder_for(choices, kind, last_export_dir));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const Dialog::Format chosen = dialog.format();
    // The format chosen in the dialog decides here, not the one asked for. Only the key of its own
    // group is replaced, so choosing a timeline format keeps the remembered video format, and the
    // reverse.
    if (is_timeline(chosen)) {
        choices.timeline_format = timeline_keys.value(chosen - Dialog::Mlt, QStringLiteral("mlt"));
        choices.timeline_panel_markers = dialog.panel_markers->isChecked();
    } else {
        choices.video_format = chosen == Dialog::Gif ? QStringLiteral("gif") : QStringLiteral("mp4");
    }
    choices.video_frame_size = frame_size_key(dialog.frame_size());
    if (!dialog.folder().isEmpty())
        choices.last_folders.insert(is_timeline(chosen) ? QStringLiteral("timeline") : QStringLiteral("video"),
                                    dialog.folder());
    _store_export_choices(choices);
    // The video is made with what the dialog shows, whether or not the choices could be kept.
    std::optional<VideoHandoff> video_handoff;
    // For a GIF or a timeline video_handoff stays empty, and _run_animatic_export() falls back to
    // the saved choices where it needs any.
    if (chosen == Dialog::Mp4) {
        video_handoff = dialog.handoff->choices();
        // Loaded afresh so that only the video part is replaced and the other hand-off choices are
        // written back as they were.
        HandoffChoices handoff = load_handoff_choices(settings_manager->config_dir);
        handoff.video = *video_handoff;
        QString error;
        if (!save_handoff_choices(settings_manager->config_dir, handoff, &error))
            print_to_stdout(QStringLiteral("Error writing hand-off choices: %1").arg(error));
    }
    last_export_dir = dialog.folder();
    _save_last_dir(last_export_dir);
    _run_animatic_export(dialog.format(), dialog.target(), dialog.frame_size(), video_handoff);
}

// Formats from Mlt on are timelines and run to their end inside this call; MP4 and GIF go to a
// VideoRun and the call returns while it encodes. This depends on the dialog's enum listing the
// video formats first.
void Tolvane::_run_animatic_export(int format, const QString &target, const QSize &frame_size,
                                   const std::optional<VideoHandoff> &handoff)
{
    const QStringList paths = _card_paths();
    if (paths.isEmpty())
        return;
    if (format >= AnimaticExportDialog::Mlt) {
        _run_timeline_export(timeline_job(format, target, frame_size));
        return;
    }
    // Checked here as well as in _export_animatic(), because the dialog has run an event loop
    // since then and this method can also be called directly.
    if (_video_run) {
        show_status(QStringLiteral("A video export is running"), StatusKind::Warning);
        return;
    }
    int missing = 0;
    QList<QPair<QString, QByteArray>> subtitles;
    bool no_dialogue = false;
    // The dialog's own choices when it gave them (they may not have been saved), else the saved ones.
    const VideoJob job = board_video_job(export_board(), format == AnimaticExportDialog::Gif, target, frame_size,
                                         handoff ? *handoff : load_handoff_choices(settings_manager->config_dir).video,
                                         QDate::currentDate(), &missing, &subtitles, &no_dialogue);
    auto *run = new VideoRun(*this, job);
    run->missing_sounds = missing;
    // The subtitles are only handed over as bytes here; _finished() writes them once the video is
    // done.
    run->files_after = subtitles;
    run->no_dialogue = no_dialogue;
    _video_run = run;
    run->start();
}

namespace {
TimelineKind timeline_kind_of_format(int format)
{
    switch (format) {
    case AnimaticExportDialog::Edl:
        return TimelineKind::Edl;
    case AnimaticExportDialog::Xmeml:
        return TimelineKind::Xmeml;
    case AnimaticExportDialog::Fcpxml:
        return TimelineKind::Fcpxml;
    case AnimaticExportDialog::Otio:
        return TimelineKind::Otio;
    // MLT itself arrives here, and so does every value without a case of its own.
    default:
        return TimelineKind::Mlt;
    }
}
} // namespace

// Only describes the export; _run_timeline_export() carries it out. The panel markers setting
// comes from the saved choices, not from a parameter, so _export_animatic() has to store the
// dialog's choices before it leads here.
TimelineExportJob Tolvane::timeline_job(int format, const QString &target, const QSize &frame_size) const
{
    int missing = 0;
    return board_timeline_job(export_board(), timeline_kind_of_format(format), target, frame_size,
                              load_export_choices(settings_manager->config_dir).timeline_panel_markers, &missing);
}

// Works on the GUI thread and returns when the export is over. Unlike a VideoRun it uses the
// window's own progress display and _cancelled flag.
void Tolvane::_run_timeline_export(const TimelineExportJob &job)
{
    if (job.clips.isEmpty())
        return;
    // Reset first, since a flag left from an earlier cancelled operation would end this export at
    // its first progress report.
    _cancelled = false;
    _start_progress(std::max<qsizetype>(1, job.clips.size()));
    const auto progress = [this](int done, int total) {
        progress_bar->setMaximum(std::max(1, total));
        progress_bar->setValue(done);
        // This method holds the GUI thread, so a click on Cancel is delivered only here. The flag
        // is read afterwards, and returning false asks the export to stop.
        QCoreApplication::processEvents();
        return !_cancelled;
    };
    const TimelineExportOutcome outcome = export_timeline(job, _export_pool(), progress);
    // Comes before the outcome is looked at, so the progress display is closed on each of the ways
    // out below.
    _stop_progress();
    // Tested before `ok`, so that an export the user ended is not reported as a failure.
    if (outcome.cancelled) {
        show_status(QStringLiteral("Export cancelled"), StatusKind::Warning);
        return;
    }
    if (!outcome.ok) {
        show_status(QStringLiteral("Timeline export failed: %1").arg(outcome.error), StatusKind::Warning);
        return;
    }
    // The timeline has been exported even when some of its media failed; that turns the message
    // into a warning.
    show_status(timeline_export_message(outcome),
                outcome.media.failed.isEmpty() ? StatusKind::Done : StatusKind::Warning);
}
