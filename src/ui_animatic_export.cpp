/*
 * Collects the settings for an animatic export and tells the user, while they edit, whether the
 * export can go ahead and which files it would replace. The constructor fills the controls from
 * the main window and the saved choices, then connects format, name, folder and subtitles to
 * _refresh. That method derives the target files from the controls, shows one warning at a time
 * and switches the Export button. The accessors read the widgets when called, so no second copy of
 * the settings can go stale. Nothing here writes a file. Two free functions turn a frame size into
 * a text key and back.
 */
#include "ui_animatic_export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "durations.h"
#include "export_choices.h"
#include "external_program.h"
#include "tolvane.h"
#include "ui_dialog_parts.h"
#include "ui_styles.h"
#include "ui_video_handoff.h"
#include "handoff_choices.h"
#include "settings_manager.h"
#include "subtitles.h"
#include "timeline_files.h"

// Keeps a reference to the window, not a copy, because _refresh reads its cards and audio tracks
// again later. The window is also the dialog's Qt parent.
AnimaticExportDialog::AnimaticExportDialog(Tolvane &w, Format initial_format) : QDialog(&w), _main_window(w)
{
    setWindowTitle(QStringLiteral("Export Animatic"));
    setFixedWidth(500);
    setStyleSheet(QStringLiteral("background:#1e1e1e;color:%1;").arg(ui_styles::TEXT_PRIMARY));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    // The frame list supplies both the image count and the running time. It is worked out once, so
    // the label does not follow later changes to the cards.
    const QList<int> frames = frames_of(w._card_paths(), w.durations_ms, w.time_base.rate);
    auto *info = new QLabel(QStringLiteral("%1 images, running time %2 at %3 fps")
                                .arg(frames.size())
                                .arg(duration_timecode(total_frames(frames), w.time_base))
                                .arg(rate_label(w.time_base)));
    info->setStyleSheet(ui_styles::STYLE_DIALOG_INFO_LABEL);
    layout->addWidget(info);

    // Puts a caption of fixed width before a field that takes the remaining width, so the fields
    // of all rows line up.
    const auto row = [layout](const QString &label, QWidget *field) {
        auto *line = new QHBoxLayout;
        auto *caption = new QLabel(label);
        caption->setFixedWidth(120);
        line->addWidget(caption);
        line->addWidget(field, 1);
        layout->addLayout(line);
    };
    format_box = new QComboBox;
    // The entries must stay in the order of the Format enum, since the index is cast straight to a
    // Format. Edl, for example, is 3 and so must be the fourth entry.
    format_box->addItems({QStringLiteral("MP4 video (H.264)"), QStringLiteral("Animated GIF"),
                          QStringLiteral("MLT timeline (.mlt)"), QStringLiteral("CMX 3600 EDL (.edl)"),
                          QStringLiteral("FCP 7 XML: Premiere, Resolve (.xml)"),
                          QStringLiteral("FCPXML 1.10: Final Cut Pro, Resolve (.fcpxml)"),
                          QStringLiteral("OpenTimelineIO: Premiere, Resolve (.otio)")});
    format_box->setCurrentIndex(initial_format);
    row(QStringLiteral("Format:"), format_box);
    size_box = new QComboBox;
    size_box->addItem(QStringLiteral("1920 × 1080"), QSize(1920, 1080));
    size_box->addItem(QStringLiteral("1280 × 720"), QSize(1280, 720));
    // An empty QSize stands for the first image's size, so frame_size() needs no separate flag for
    // this choice.
    size_box->addItem(QStringLiteral("First image's size"), QSize());
    row(QStringLiteral("Frame size:"), size_box);
    name_edit = new QLineEdit(QStringLiteral("animatic"));
    name_edit->setStyleSheet(ui_styles::STYLE_INPUT);
    row(QStringLiteral("File name:"), name_edit);

    layout->addSpacing(10);
    auto *folder_lbl = new QLabel(QStringLiteral("Export folder:"));
    folder_lbl->setStyleSheet(ui_styles::STYLE_DIALOG_FOLDER_LBL);
    layout->addWidget(folder_lbl);
    const ExportManager::FolderRow folder_row = ExportManager::_make_folder_row(this, w.last_export_dir);
    _folder_edit = folder_row.edit;
    layout->addLayout(folder_row.layout);
    // After the folder, so Tab goes from the name to the folder as before.
    layout->addSpacing(6);
    handoff = new VideoHandoffPanel(load_handoff_choices(w.settings_manager->config_dir).video);
    layout->addWidget(handoff);
    panel_markers = new QCheckBox(QStringLiteral("A marker at each panel with a note"));
    panel_markers->setToolTip(QStringLiteral("Besides one marker at the start of each shot"));
    panel_markers->setChecked(load_export_choices(w.settings_manager->config_dir).timeline_panel_markers);
    layout->addWidget(panel_markers);

    _warning_lbl = new QLabel;
    _warning_lbl->setStyleSheet(ui_styles::STYLE_COLLISION_WARN);
    _warning_lbl->setWordWrap(true);
    _warning_lbl->hide();
    keep_warning_room(_warning_lbl);
    layout->addWidget(_warning_lbl);

    layout->addSpacing(10);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    _export_btn = new QPushButton(QStringLiteral("Export"));
    _export_btn->setStyleSheet(ui_styles::STYLE_BUTTON_PRIMARY);
    buttons->addWidget(cancel);
    buttons->addWidget(_export_btn);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepting just closes the dialog with a positive result. The caller can still read the
    // choices from the accessors afterwards.
    connect(_export_btn, &QPushButton::clicked, this, &QDialog::accept);

    // Connected after the last widget is made, because _refresh touches the panels, the warning
    // label and the Export button. The frame size is not connected, as it changes neither the file
    // names nor the warning.
    connect(format_box, &QComboBox::currentIndexChanged, this, &AnimaticExportDialog::_refresh);
    connect(name_edit, &QLineEdit::textChanged, this, &AnimaticExportDialog::_refresh);
    connect(_folder_edit, &QLineEdit::textChanged, this, &AnimaticExportDialog::_refresh);
    connect(handoff->subtitles_cb, &QPushButton::toggled, this, &AnimaticExportDialog::_refresh);
    // Sets the first state by hand, since the values filled in above were set before the signals
    // were connected.
    _refresh();
}

QString frame_size_key(const QSize &size)
{
    // A size counts as empty when either side is zero or less, so 0 by 720 also gives "first".
    return size.isEmpty() ? QStringLiteral("first") : QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QSize frame_size_of_key(const QString &key)
{
    // "1920x1080" splits into two parts, while "first" has no x and stays one part, which leads to
    // the empty size.
    const QStringList parts = key.split(u'x');
    bool ok_w = false;
    bool ok_h = false;
    const QSize size = parts.size() == 2 ? QSize(parts[0].toInt(&ok_w), parts[1].toInt(&ok_h)) : QSize();
    // Both flags stay false unless there were exactly two parts. "1920x" fails because its second
    // part is no number; "0x720" parses but is refused as empty.
    return ok_w && ok_h && !size.isEmpty() ? size : QSize();
}

AnimaticExportDialog::Format AnimaticExportDialog::format() const
{
    return Format(format_box->currentIndex());
}

QSize AnimaticExportDialog::frame_size() const
{
    return size_box->currentData().toSize();
}

QString AnimaticExportDialog::folder() const
{
    return _folder_edit->text().trimmed();
}

QString AnimaticExportDialog::extension(Format format)
{
    switch (format) {
    case Mp4:
        return QStringLiteral(".mp4");
    case Gif:
        return QStringLiteral(".gif");
    case Mlt:
        return QStringLiteral(".mlt");
    case Edl:
        return QStringLiteral(".edl");
    case Xmeml:
        return QStringLiteral(".xml");
    case Fcpxml:
        return QStringLiteral(".fcpxml");
    case Otio:
        return QStringLiteral(".otio");
    }
    // Reached just for a value outside the enum. With no default case above, compilers that check
    // enum switches can report a new format that lacks an extension.
    return QString();
}

QString AnimaticExportDialog::target() const
{
    // With the folder /tmp/out, the name "animatic" and the EDL format this gives
    // /tmp/out/animatic.edl. An absolute name would make filePath ignore the folder, and an empty
    // folder would mean the current directory; _refresh refuses both before Export is enabled.
    return QDir(folder()).filePath(name_edit->text().trimmed() + extension(format()));
}

// Recomputes everything from the controls, so it may run at any time and in any order of edits.
// The checks form one chain in which the first failure wins: a missing ffmpeg hides a bad name,
// and a bad name hides a bad folder.
void AnimaticExportDialog::_refresh()
{
    const bool video = format() == Mp4 || format() == Gif;
    size_box->setEnabled(format() != Edl);
    handoff->setVisible(format() == Mp4);
    // Relies on the enum order: Xmeml, Fcpxml and Otio are the last three values, so MLT and EDL
    // hide the box.
    panel_markers->setVisible(format() >= Xmeml);
    // The panels shown or hidden above change the height needed; the width is fixed.
    adjustSize();
    const QString name = name_edit->text().trimmed();
    QString warning;
    bool usable = true;
    // The search for ffmpeg runs for the two video formats alone, so a timeline can be exported
    // without it.
    if (video && ExternalProgram::find(QStringLiteral("ffmpeg")).isEmpty()) {
        warning = QStringLiteral("⚠  ffmpeg was not found: install it (and put it on the PATH) to export video.");
        usable = false;
    } else if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) {
        // A slash or backslash could lead out of the chosen folder, and the leading dot test also
        // catches "." and "..".
        warning = QStringLiteral("⚠  Please enter a file name.");
        usable = false;
    } else if (folder().isEmpty() || !QFileInfo(folder()).isDir()) {
        warning = QStringLiteral("⚠  Please select a valid export folder to enable export.");
        usable = false;
    } else {
        // Every file the export writes: the video and its subtitles, or the timeline's lists.
        QStringList files{target()};
        if (format() == Mp4 && handoff->choices().subtitles)
            files << subtitle_path(target(), QStringLiteral("srt")) << subtitle_path(target(), QStringLiteral("vtt"));
        if (format() == Edl) {
            int missing = 0;
            // Replaces the list begun with target() instead of adding to it, so for an EDL the
            // names come from edl_file_paths alone.
            files = edl_file_paths(target(), _main_window.cards.size(), _main_window._audible_present_tracks(&missing));
        }
        QStringList existing;
        for (const QString &file : std::as_const(files))
            if (QFileInfo::exists(file))
                existing << QFileInfo(file).fileName();
        // The part files of a longer earlier export go too.
        if (format() == Edl) {
            // Counts how many entries at the head of the list are the numbered parts 1, 2, 3 and
            // so on. With two parts followed by another file the count is 2, and the search for
            // leftovers starts from that number.
            int parts = 0;
            while (parts < files.size() && files[parts] == edl_part_path(target(), parts + 1))
                ++parts;
            for (const QString &stale : stale_edl_parts(target(), parts))
                existing << QFileInfo(stale).fileName();
        }
        // Three existing files read as the first name "and 2 more files". These warnings leave the
        // export usable, so replacing files is allowed once the user has been told.
        if (existing.size() == 1)
            warning = QStringLiteral("⚠  %1 will be overwritten.").arg(existing.first());
        else if (existing.size() > 1)
            warning = QStringLiteral("⚠  %1 and %2 more files of an earlier export will be replaced.")
                          .arg(existing.first())
                          .arg(existing.size() - 1);
    }
    _warning_lbl->setText(warning);
    _warning_lbl->setVisible(!warning.isEmpty());
    _export_btn->setEnabled(usable);
}
