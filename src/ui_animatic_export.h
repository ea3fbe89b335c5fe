#pragma once

// The animatic export dialog: an MP4 video or animated GIF, or a timeline for editors (MLT XML or
// CMX 3600 EDL, FCP 7 XML, FCPXML or OpenTimelineIO), with the frame size, the file name and the folder.

#include <QDialog>
#include <QSize>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Tolvane;
class VideoHandoffPanel;

// A frame size as the export choices keep it: "1920x1080", or "first" for the first image's size (an
// empty size); and back, with the empty size for a key that is not a size.
QString frame_size_key(const QSize &size);
QSize frame_size_of_key(const QString &key);

class AnimaticExportDialog : public QDialog
{
    Q_OBJECT
public:
    enum Format { Mp4 = 0, Gif = 1, Mlt = 2, Edl = 3, Xmeml = 4, Fcpxml = 5, Otio = 6 };
    // MLT, EDL and the editors' timelines.
    static bool is_timeline(int format) { return format >= Mlt; }

    AnimaticExportDialog(Tolvane &main_window, Format initial_format);

    QComboBox *format_box = nullptr;
    QComboBox *size_box = nullptr;
    QLineEdit *name_edit = nullptr;
    QLineEdit *_folder_edit = nullptr;
    QLabel *_warning_lbl = nullptr;
    QPushButton *_export_btn = nullptr;
    // Subtitles, burn-ins and slate of an MP4 (shown for MP4 only).
    VideoHandoffPanel *handoff = nullptr;
    // A marker at each panel with a note (the editors' timelines only).
    QCheckBox *panel_markers = nullptr;

    Format format() const;
    // The chosen frame; empty for the first image's size.
    QSize frame_size() const;
    QString folder() const;
    // The file to write: folder, name and the format's extension.
    QString target() const;
    static QString extension(Format format);

    void _refresh();

private:
    Tolvane &_main_window;
};
