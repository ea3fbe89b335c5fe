#pragma once

// The audio tracks dialog: the sequence's sound files in a list, each with a name, a start on the time
// line, a gain, mute and solo. A file is checked before it joins (a regular, non-empty file that ffprobe
// reads as sound), in the background, so a slow disk or an odd file never holds the window. Apply puts
// the whole new list on the undo stack as one step.

#include <QDialog>
#include <QList>

#include "audio_tracks.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProcess;
class QPushButton;
class Tolvane;

class AudioTracksDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AudioTracksDialog(Tolvane &main_window);
    ~AudioTracksDialog() override;

    Tolvane &main_window;
    QList<AudioTrack> tracks;   // as edited, applied on Apply

    QListWidget *list = nullptr;
    QLineEdit *name_edit = nullptr;
    QDoubleSpinBox *offset_box = nullptr;   // seconds
    QDoubleSpinBox *gain_box = nullptr;     // dB
    QCheckBox *mute_box = nullptr;
    QCheckBox *solo_box = nullptr;
    QPushButton *add_btn = nullptr;
    QPushButton *remove_btn = nullptr;
    QLabel *message_lbl = nullptr;
    QPushButton *apply_btn = nullptr;

    // Checks `paths` one after another and adds those that are sound; says why others are not.
    void add_files(const QStringList &paths);
    // True while files are being checked.
    bool checking() const { return _probe != nullptr; }
    void apply();

private:
    void _choose_files();
    void _remove_selected();
    void _check_next();
    void _probe_finished(bool ok, const QString &why);
    void _refresh_list();
    void _show_selected();
    void _store_selected();
    void _say(const QString &text, bool warning);

    QStringList _to_check;
    QString _checking;
    QProcess *_probe = nullptr;
    QStringList _refused;
    bool _showing = false;   // the fields are being filled from a track, not edited
};
