// The main window's animatic part: image durations, the running time and the video and timeline
// exports.
#include "tolvane.h"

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

#include "durations.h"
#include "export_choices.h"
#include "export_files.h"
#include "handoff_choices.h"
#include "image_export.h"
#include "subtitles.h"
#include "burn_in.h"
#include "ui_video_handoff.h"
#include "settings_manager.h"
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
    VideoRun(Tolvane &w, VideoJob job) : QObject(&w), _window(w), _job(std::move(job))
    {
        _thread = QThread::create([this] {
            _outcome = encode_video(_job, _cancel, [this](int done, int total) {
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

        _poll = new QTimer(this);
        _poll->setInterval(100);
        connect(_poll, &QTimer::timeout, this, [this] {
            if (_total.load() > 0)
                _bar->setMaximum(_total.load());
            _bar->setValue(_done.load());
        });
        connect(_thread, &QThread::finished, this, &VideoRun::_finished);
    }
    ~VideoRun() override
    {
        _cancel.store(true);
        _thread->wait();
        delete _thread;
        delete _box;
    }
    void start()
    {
        _box->show();
        _poll->start();
        _thread->start();
    }
    void cancel()
    {
        _cancel.store(true);
        _cancel_btn->setEnabled(false);
        _cancel_btn->setToolTip(QStringLiteral("Cancelling the %1…").arg(kind().toLower()));
    }
    // What the run makes, for its messages: "Video export" or "Audio mix export".
    QString kind() const
    {
        return _job.format == VideoFormat::Wav ? QStringLiteral("Audio mix export") : QStringLiteral("Video export");
    }
    int missing_sounds = 0;   // tracks left out of the mix because their files are gone
    QList<QPair<QString, QByteArray>> files_after;  // written beside the video once it is done (subtitles)
    QString target_name() const { return QFileInfo(_job.target).fileName(); }

private:
    void _finished()
    {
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
            for (const auto &[file, bytes] : std::as_const(files_after)) {
                QString error;
                if (write_file_atomically(file, bytes, &error)) {
                    besides << QFileInfo(file).fileName();
                } else {
                    print_to_stdout(QStringLiteral("Error writing %1: %2").arg(file, error));
                    message += QStringLiteral(" (%1 not written: %2)").arg(QFileInfo(file).fileName(), error);
                }
            }
            if (!besides.isEmpty())
                message += QStringLiteral(" with %1").arg(besides.join(QStringLiteral(", ")));
            if (_outcome.unreadable > 0 || missing_sounds > 0) {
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
        deleteLater();
    }

    Tolvane &_window;
    VideoJob _job;
    VideoOutcome _outcome;
    QThread *_thread = nullptr;
    QTimer *_poll = nullptr;
    QPointer<QWidget> _box;
    QProgressBar *_bar = nullptr;
    QPushButton *_cancel_btn = nullptr;
    std::atomic_bool _cancel{false};
    std::atomic_int _done{0};
    std::atomic_int _total{0};
};

} // namespace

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
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    // The export may have ended while the question was open; then there is nothing left to cancel.
    if (box.clickedButton() != close)
        return false;
    if (_video_run)
        static_cast<VideoRun *>(_video_run.data())->cancel();
    return true;
}

void Tolvane::_show_durations_dialog(const QStringList &paths)
{
    const QStringList targets = paths.isEmpty() ? _selected_card_paths() : paths;
    DurationsDialog dialog(*this, targets);
    dialog.exec();
}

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
                       last_export_dir.isEmpty() ? QString() : last_export_dir + QStringLiteral("/mix.wav"),
                       QStringLiteral("WAV sound (*.wav)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().first();
    VideoJob job;
    job.paths = _card_paths();
    job.frames = frames_of(job.paths, durations_ms, time_base.rate);
    job.fps = time_base.rate;
    job.format = VideoFormat::Wav;
    job.target = target;
    job.audio = tracks;
    auto *run = new VideoRun(*this, job);
    run->missing_sounds = missing;
    _video_run = run;
    run->start();
}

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
    const auto is_timeline = [](int f) { return f == Dialog::Mlt || f == Dialog::Edl; };
    const QString kind = is_timeline(format) ? QStringLiteral("timeline") : QStringLiteral("video");
    Dialog::Format initial = Dialog::Format(format);
    if (is_timeline(format))
        initial = choices.timeline_format == QLatin1String("edl") ? Dialog::Edl : Dialog::Mlt;
    else
        initial = choices.video_format == QLatin1String("gif") ? Dialog::Gif : Dialog::Mp4;
    Dialog dialog(*this, initial);
    const int size_entry = dialog.size_box->findData(frame_size_of_key(choices.video_frame_size));
    if (size_entry >= 0)
        dialog.size_box->setCurrentIndex(size_entry);
    dialog._folder_edit->setText(export_folder_for(choices, kind, last_export_dir));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const Dialog::Format chosen = dialog.format();
    if (is_timeline(chosen))
        choices.timeline_format = chosen == Dialog::Edl ? QStringLiteral("edl") : QStringLiteral("mlt");
    else
        choices.video_format = chosen == Dialog::Gif ? QStringLiteral("gif") : QStringLiteral("mp4");
    choices.video_frame_size = frame_size_key(dialog.frame_size());
    if (!dialog.folder().isEmpty())
        choices.last_folders.insert(is_timeline(chosen) ? QStringLiteral("timeline") : QStringLiteral("video"),
                                    dialog.folder());
    _store_export_choices(choices);
    if (chosen == Dialog::Mp4) {
        HandoffChoices handoff = load_handoff_choices(settings_manager->config_dir);
        handoff.video = dialog.handoff->choices();
        QString error;
        if (!save_handoff_choices(settings_manager->config_dir, handoff, &error))
            print_to_stdout(QStringLiteral("Error writing hand-off choices: %1").arg(error));
    }
    last_export_dir = dialog.folder();
    _save_last_dir(last_export_dir);
    _run_animatic_export(dialog.format(), dialog.target(), dialog.frame_size());
}

void Tolvane::_run_animatic_export(int format, const QString &target, const QSize &frame_size)
{
    const QStringList paths = _card_paths();
    if (paths.isEmpty())
        return;
    const QList<int> frames = frames_of(paths, durations_ms, time_base.rate);
    if (format == AnimaticExportDialog::Mlt || format == AnimaticExportDialog::Edl) {
        QList<TimelineClip> clips;
        const QList<BoardPanel> panels_of_clips = board_panels(paths);
        for (int i = 0; i < paths.size(); ++i)
            clips << TimelineClip{paths[i], frames[i], board_clip_name(panels_of_clips[i])};
        // The sound goes with the pictures: every track whose file is there (a timeline keeps the muted
        // ones, hidden), and in an edit decision list the tracks that sound.
        QList<AudioTrack> present;
        for (const AudioTrack &track : std::as_const(audio_tracks))
            if (QFileInfo(track.path).isFile())
                present << track;
        int missing_sounds = 0;
        // An edit decision list numbers at most 999 events: a longer sequence goes into several lists.
        const QList<QByteArray> documents =
            format == AnimaticExportDialog::Mlt
                ? QList<QByteArray>{mlt_xml(clips, time_base.rate, video_frame_size(frame_size, paths.first()),
                                            present)}
                : cmx3600_edl_parts(clips, time_base, QFileInfo(target).completeBaseName(),
                                    _audible_present_tracks(&missing_sounds));
        QStringList written;
        for (int k = 0; k < documents.size(); ++k) {
            const QString file = edl_part_path(target, k + 1);
            QString error;
            if (!write_file_atomically(file, documents[k], &error)) {
                show_status(QStringLiteral("Timeline export failed: %1: %2").arg(QFileInfo(file).fileName(), error),
                            StatusKind::Warning);
                return;
            }
            written << QFileInfo(file).fileName();
        }
        if (written.size() == 1)
            show_status(QStringLiteral("Timeline exported: %1").arg(written.first()));
        else
            show_status(QStringLiteral("Timeline exported in %1 EDL files of at most %2 events: %3")
                            .arg(written.size())
                            .arg(EDL_MAX_EVENTS)
                            .arg(written.size() > 3 ? written.first() + QStringLiteral(" … ") + written.last()
                                                    : written.join(QStringLiteral(", "))));
        return;
    }
    if (_video_run) {
        show_status(QStringLiteral("A video export is running"), StatusKind::Warning);
        return;
    }
    VideoJob job;
    job.paths = paths;
    job.frames = frames;
    job.fps = time_base.rate;
    job.size = frame_size;
    job.format = format == AnimaticExportDialog::Gif ? VideoFormat::Gif : VideoFormat::Mp4;
    job.target = target;
    int missing = 0;
    // A GIF has no sound.
    if (job.format == VideoFormat::Mp4)
        job.audio = _audible_present_tracks(&missing);
    // Burn-ins and slate go with the job; the subtitles are written beside the video once it is done.
    const QList<QPair<QString, QByteArray>> subtitles =
        job.format == VideoFormat::Mp4 ? _video_handoff(&job) : QList<QPair<QString, QByteArray>>{};
    auto *run = new VideoRun(*this, job);
    run->missing_sounds = missing;
    run->files_after = subtitles;
    _video_run = run;
    run->start();
}

QList<QPair<QString, QByteArray>> Tolvane::_video_handoff(VideoJob *job) const
{
    const VideoHandoff options = load_handoff_choices(settings_manager->config_dir).video;
    if (!options.subtitles && !options.burn_in && !options.slate)
        return {};
    const QList<BoardPanel> panels = board_panels(job->paths);
    if (options.burn_in || options.slate) {
        auto plan = std::make_shared<BurnInPlan>();
        plan->options = options;
        plan->panels = panels;
        plan->base = time_base;
        plan->date = QDate::currentDate();
        job->burn_in = plan;
    }
    if (!options.subtitles)
        return {};
    return subtitle_files(panels, job->fps, job_slate_frames(*job), job->target);
}
