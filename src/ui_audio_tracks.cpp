/*
 * Edits a copy of the window's audio tracks and hands the whole list back through the undo stack.
 * The selected row ties the two halves together: choosing a row fills the fields from its track,
 * and editing a field writes back to that track and redraws its row. New files wait in a queue
 * that runs one ffprobe process at a time; each outcome goes through _probe_finished, which moves
 * on to the next file. Rows of the list widget and indexes of the track list must stay in step.
 */
#include "ui_audio_tracks.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include "duration_command.h"
#include "external_program.h"
#include "tolvane.h"
#include "ui_styles.h"

namespace {

// How long ffprobe may take to look at one file.
constexpr int PROBE_TIMEOUT_MS = 10000;

QLabel *row_label(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFixedWidth(70);
    return label;
}

QString describe(const AudioTrack &t)
{
    QStringList parts{track_label(t)};
    if (!t.name.isEmpty())
        parts << QFileInfo(t.path).fileName();
    parts << QStringLiteral("at %1 s").arg(QString::number(double(t.offset_ms) / 1000.0, 'f', 3));
    if (t.gain_db != 0)
        parts << QStringLiteral("%1%2 dB").arg(t.gain_db > 0 ? QStringLiteral("+") : QString()).arg(t.gain_db, 0, 'f', 1);
    if (t.mute)
        parts << QStringLiteral("muted");
    if (t.solo)
        parts << QStringLiteral("solo");
    // Looked up on disk whenever the row is described, so the mark is only as fresh as the row's
    // last redraw.
    if (!QFileInfo(t.path).isFile())
        parts << QStringLiteral("⚠ missing");
    return parts.join(QStringLiteral(" · "));
}

} // namespace

// The tracks are copied from the window here, so Cancel only has to close the dialog: no edit
// reaches the window before apply().
AudioTracksDialog::AudioTracksDialog(Tolvane &w) : QDialog(&w), main_window(w), tracks(w.audio_tracks)
{
    setWindowTitle(QStringLiteral("Audio tracks"));
    setMinimumWidth(520);
    setStyleSheet(QStringLiteral("background:#1e1e1e;color:%1;").arg(ui_styles::TEXT_PRIMARY));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto *info = new QLabel(QStringLiteral("Sound under the pictures: dialogue, music, effects. The video export "
                                           "mixes the tracks that sound."));
    info->setStyleSheet(ui_styles::STYLE_DIALOG_INFO_LABEL);
    info->setWordWrap(true);
    layout->addWidget(info);

    list = new QListWidget;
    list->setMinimumHeight(140);
    list->setStyleSheet(ui_styles::STYLE_INPUT);
    layout->addWidget(list);

    auto *list_buttons = new QHBoxLayout;
    add_btn = new QPushButton(QStringLiteral("+ Add sound…"));
    add_btn->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    remove_btn = new QPushButton(QStringLiteral("✕ Remove"));
    remove_btn->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    list_buttons->addWidget(add_btn);
    list_buttons->addWidget(remove_btn);
    list_buttons->addStretch();
    layout->addLayout(list_buttons);

    auto *name_row = new QHBoxLayout;
    name_edit = new QLineEdit;
    name_edit->setStyleSheet(ui_styles::STYLE_INPUT);
    name_edit->setPlaceholderText(QStringLiteral("e.g. Dialogue"));
    name_edit->setMaxLength(200);
    name_row->addWidget(row_label(QStringLiteral("Name:")));
    name_row->addWidget(name_edit, 1);
    layout->addLayout(name_row);

    auto *timing_row = new QHBoxLayout;
    offset_box = new QDoubleSpinBox;
    offset_box->setStyleSheet(ui_styles::STYLE_INPUT);
    offset_box->setRange(-double(AUDIO_MAX_OFFSET_MS) / 1000.0, double(AUDIO_MAX_OFFSET_MS) / 1000.0);
    // Three decimals of a second are whole milliseconds, the unit the track keeps, so showing an
    // offset and storing it again does not change it.
    offset_box->setDecimals(3);
    offset_box->setSuffix(QStringLiteral(" s"));
    offset_box->setToolTip(QStringLiteral("Where the sound starts on the time line; below zero it starts inside the file"));
    gain_box = new QDoubleSpinBox;
    gain_box->setStyleSheet(ui_styles::STYLE_INPUT);
    gain_box->setRange(AUDIO_MIN_GAIN_DB, AUDIO_MAX_GAIN_DB);
    gain_box->setDecimals(1);
    gain_box->setSingleStep(0.5);
    gain_box->setSuffix(QStringLiteral(" dB"));
    mute_box = new QCheckBox(QStringLiteral("Mute"));
    solo_box = new QCheckBox(QStringLiteral("Solo"));
    timing_row->addWidget(row_label(QStringLiteral("Start:")));
    timing_row->addWidget(offset_box);
    timing_row->addSpacing(10);
    timing_row->addWidget(new QLabel(QStringLiteral("Gain:")));
    timing_row->addWidget(gain_box);
    timing_row->addSpacing(10);
    timing_row->addWidget(mute_box);
    timing_row->addWidget(solo_box);
    timing_row->addStretch();
    layout->addLayout(timing_row);

    message_lbl = new QLabel;
    message_lbl->setWordWrap(true);
    message_lbl->hide();
    layout->addWidget(message_lbl);

    layout->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    apply_btn = new QPushButton(QStringLiteral("Apply"));
    apply_btn->setStyleSheet(ui_styles::STYLE_BUTTON_PRIMARY);
    apply_btn->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(apply_btn);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_btn, &QPushButton::clicked, this, [this] {
        apply();
        accept();
    });
    connect(add_btn, &QPushButton::clicked, this, &AudioTracksDialog::_choose_files);
    connect(remove_btn, &QPushButton::clicked, this, &AudioTracksDialog::_remove_selected);
    connect(list, &QListWidget::currentRowChanged, this, &AudioTracksDialog::_show_selected);
    // textEdited fires for typing only. The valueChanged and toggled signals below also fire when
    // _show_selected sets a value, which is why _store_selected tests _showing.
    connect(name_edit, &QLineEdit::textEdited, this, &AudioTracksDialog::_store_selected);
    connect(offset_box, &QDoubleSpinBox::valueChanged, this, &AudioTracksDialog::_store_selected);
    connect(gain_box, &QDoubleSpinBox::valueChanged, this, &AudioTracksDialog::_store_selected);
    connect(mute_box, &QCheckBox::toggled, this, &AudioTracksDialog::_store_selected);
    connect(solo_box, &QCheckBox::toggled, this, &AudioTracksDialog::_store_selected);
    _refresh_list();
    list->setCurrentRow(tracks.isEmpty() ? -1 : 0);
    // Called outright because setting row -1 on an empty list changes nothing and sends no signal;
    // the fields would stay enabled with no track behind them.
    _show_selected();
}

AudioTracksDialog::~AudioTracksDialog()
{
    if (_probe) {
        // Disconnected before the kill, or the finished signal would call back into a dialog being
        // destroyed and start on the next queued file. The wait lasts one second at most.
        _probe->disconnect(this);
        _probe->kill();
        _probe->waitForFinished(1000);
    }
}

void AudioTracksDialog::_say(const QString &text, bool warning)
{
    message_lbl->setStyleSheet(warning ? ui_styles::STYLE_COLLISION_WARN : ui_styles::STYLE_DIALOG_INFO_LABEL);
    message_lbl->setText(text);
    message_lbl->setVisible(!text.isEmpty());
}

void AudioTracksDialog::_choose_files()
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("Add sound"),
                                                            main_window.last_export_dir, audio_file_filter());
    add_files(paths);
}

void AudioTracksDialog::add_files(const QStringList &paths)
{
    // A running check is left alone: its result leads to _check_next, which finds the new paths in
    // the queue. Only an idle dialog has to be set going here.
    _to_check += paths;
    if (!_probe)
        _check_next();
}

// Takes one file off the queue, or ends the run when none is left. A file refused without ffprobe
// is dealt with in the same call; otherwise the function returns with a process running and its
// handlers carry on. It must be entered with no probe running, since it overwrites _probe.
void AudioTracksDialog::_check_next()
{
    add_btn->setEnabled(true);
    apply_btn->setEnabled(true);
    if (_to_check.isEmpty()) {
        // Refusals are gathered over the whole run and shown once, as in "Not added: a.txt (not a
        // sound file); b.wav (an empty file)", because each new check replaces the message.
        if (!_refused.isEmpty())
            _say(QStringLiteral("⚠  Not added: ") + _refused.join(QStringLiteral("; ")), true);
        _refused.clear();
        return;
    }
    // Tested for each file, because the list grows as files pass. One refusal stands for the rest
    // of the queue, and the nested call then finds it empty and shows the report.
    if (tracks.size() >= AUDIO_MAX_TRACKS) {
        _refused << QStringLiteral("at most %1 tracks").arg(AUDIO_MAX_TRACKS);
        _to_check.clear();
        _check_next();
        return;
    }
    // _probe_finished takes the file from _checking, so it is set before the first test that can
    // refuse.
    _checking = QFileInfo(_to_check.takeFirst()).absoluteFilePath();
    const QFileInfo info(_checking);
    // A named pipe or a device would keep the check waiting; an empty file holds no sound.
    if (!info.isFile()) {
        _probe_finished(false, QStringLiteral("not a regular file"));
        return;
    }
    if (info.size() == 0) {
        _probe_finished(false, QStringLiteral("an empty file"));
        return;
    }
    const QString ffprobe = ExternalProgram::find(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty()) {
        _probe_finished(false, QStringLiteral("ffprobe is not installed (Debian package ffmpeg), so sound files "
                                              "cannot be read"));
        return;
    }
    add_btn->setEnabled(false);
    // Applying during a check would leave out the file still being read.
    apply_btn->setEnabled(false);
    _say(QStringLiteral("Checking %1…").arg(info.fileName()), false);
    _probe = new QProcess(this);
    _probe->setProcessChannelMode(QProcess::SeparateChannels);
    // A child of the process, so deleting the process removes its timer too.
    auto *timeout = new QTimer(_probe);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, _probe, [this] {
        // Cuts the finished and error handlers off first, so the kill below is not reported as a
        // second result for the same file.
        _probe->disconnect(this);
        _probe->kill();
        _probe->deleteLater();
        _probe = nullptr;
        _probe_finished(false, QStringLiteral("not read within %1 s").arg(PROBE_TIMEOUT_MS / 1000));
    });
    connect(_probe, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        const QString out = QString::fromUtf8(_probe->readAllStandardOutput());
        _probe->deleteLater();
        // Cleared before _probe_finished, which may start the next process and store it in _probe;
        // clearing afterwards would lose that one.
        _probe = nullptr;
        // The exit code alone is not enough: a video without sound can be read without error, yet
        // it prints no audio stream.
        const bool sound = status == QProcess::NormalExit && code == 0 && out.contains(QStringLiteral("codec_type=audio"));
        _probe_finished(sound, QStringLiteral("not a sound file"));
    });
    connect(_probe, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Other errors, such as a crash, are followed by the finished signal and handled there; a
        // process that never started sends no finished signal.
        if (e != QProcess::FailedToStart || !_probe)
            return;
        _probe->deleteLater();
        _probe = nullptr;
        _probe_finished(false, QStringLiteral("ffprobe did not start"));
    });
    _probe->start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                            QStringLiteral("a:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=codec_type"),
                            QStringLiteral("-of"), QStringLiteral("default=nw=1"), QStringLiteral("file:") + _checking});
    timeout->start(PROBE_TIMEOUT_MS);
}

// Settles the file in _checking, as a new track with default settings or as a refusal with its
// reason, then goes on with the queue.
void AudioTracksDialog::_probe_finished(bool ok, const QString &why)
{
    if (ok) {
        AudioTrack track;
        track.path = _checking;
        tracks << track;
        _refresh_list();
        // The new last row differs from the row _refresh_list kept, so this sends
        // currentRowChanged and the fields show the new track.
        list->setCurrentRow(int(tracks.size()) - 1);
        _say(QString(), false);
    } else {
        _refused << QStringLiteral("%1 (%2)").arg(QFileInfo(_checking).fileName(), why);
    }
    _checking.clear();
    _check_next();
}

void AudioTracksDialog::_remove_selected()
{
    const int row = list->currentRow();
    if (row < 0 || row >= tracks.size())
        return;
    tracks.removeAt(row);
    _refresh_list();
    // The track that moved up takes the selection, or the new last one: removing row 2 of three
    // selects row 1, and removing the only track gives -1.
    list->setCurrentRow(std::min(row, int(tracks.size()) - 1));
    _show_selected();
}

// Rebuilds the rows with the list's signals blocked, so the fields are not refilled on the way;
// callers that change the selected track must see to that themselves.
void AudioTracksDialog::_refresh_list()
{
    // Read before clear(), which drops the selection.
    const int row = list->currentRow();
    const QSignalBlocker block(list);
    list->clear();
    for (const AudioTrack &t : std::as_const(tracks))
        list->addItem(describe(t));
    list->setCurrentRow(std::min(row, int(tracks.size()) - 1));
    remove_btn->setEnabled(!tracks.isEmpty());
}

void AudioTracksDialog::_show_selected()
{
    const int row = list->currentRow();
    const bool has = row >= 0 && row < tracks.size();
    for (QWidget *field : {static_cast<QWidget *>(name_edit), static_cast<QWidget *>(offset_box),
                           static_cast<QWidget *>(gain_box), static_cast<QWidget *>(mute_box),
                           static_cast<QWidget *>(solo_box)})
        field->setEnabled(has);
    remove_btn->setEnabled(has);
    // Without this flag, setting the offset would fire _store_selected while the gain, mute and
    // solo fields still hold the previous track's values, and write those into this track.
    _showing = true;
    const AudioTrack t = has ? tracks[row] : AudioTrack();
    name_edit->setText(t.name);
    name_edit->setPlaceholderText(has ? QFileInfo(t.path).fileName() : QStringLiteral("e.g. Dialogue"));
    offset_box->setValue(double(t.offset_ms) / 1000.0);
    gain_box->setValue(t.gain_db);
    mute_box->setChecked(t.mute);
    solo_box->setChecked(t.solo);
    _showing = false;
}

void AudioTracksDialog::_store_selected()
{
    const int row = list->currentRow();
    if (_showing || row < 0 || row >= tracks.size())
        return;
    AudioTrack &t = tracks[row];
    t.name = name_edit->text().trimmed();
    // Rounded rather than cut, since 1.001 has no exact binary form and its product with 1000 may
    // fall just under 1001.
    t.offset_ms = qRound64(offset_box->value() * 1000.0);
    t.gain_db = gain_box->value();
    t.mute = mute_box->isChecked();
    t.solo = solo_box->isChecked();
    // Only the row's text changes; rebuilding the list for each keystroke is not needed.
    if (QListWidgetItem *item = list->item(row))
        item->setText(describe(t));
}

void AudioTracksDialog::apply()
{
    // An unchanged list adds no empty undo step. Otherwise push() runs the command at once, and
    // the stack owns it.
    if (tracks == main_window.audio_tracks)
        return;
    main_window.undo_stack->push(new AudioTracksCommand(main_window, tracks, QStringLiteral("Audio Tracks")));
}
