#pragma once

// Choices of the hand-offs that speak the production's language: the board template of the board PDF,
// the video's burn-ins, slate and subtitles, and the shot list's numbering. Remembered between runs in a
// file of their own beside the settings file, "tolvane_handoff_choices.json"; the settings file keeps
// only its own keys.

#include <QJsonObject>
#include <QString>

// The board PDF: panels in rows and columns with their text under or beside them.
struct BoardTemplate
{
    QString prefix = QStringLiteral("Board");
    int cols = 3;  // 1 to 4
    int rows = 3;  // 1 to 4
    QString text_place = QStringLiteral("under");  // "under" or "beside"
    bool show_shot = true;
    bool show_number = true;
    QString timing = QStringLiteral("duration");  // "none", "duration" or "timecode"
    bool show_dialogue = true;
    bool show_action = true;
    bool show_notes = true;
    QString title;    // the header's project title; empty: the prefix
    QString episode;
    QString page_size = QStringLiteral("A4");  // "A4", "Letter" or "A3"
    bool landscape = true;
    int text_pt = 9;      // the panel text's size in points, shrunk down to min_text_pt where it does not fit
    int min_text_pt = 6;
};

// The video export's additions: text burned into the frames, a slate at the head, subtitle files.
struct VideoHandoff
{
    bool subtitles = true;  // SRT and WebVTT from Dialogue beside an MP4
    bool burn_in = false;
    bool burn_shot = true;
    bool burn_panel = true;
    bool burn_timecode = true;
    bool burn_dialogue = true;
    QString position = QStringLiteral("bottom");  // "top" or "bottom"
    int text_percent = 4;    // the text's height, in hundredths of the frame's height (2 to 10)
    bool box = true;         // a dark box behind the text
    int safe_percent = 5;    // the margin kept free at the frame's edges, in hundredths (0 to 20)
    bool slate = false;
    int slate_seconds = 3;   // 1 to 10
    QString project;
    QString version;
};

struct HandoffChoices
{
    BoardTemplate board;
    VideoHandoff video;
    // A shot list of selected or tagged images numbers its rows by their places in the whole sequence.
    bool shot_list_sequence_numbers = false;
};

QString handoff_choices_file(const QString &config_dir);

// Reads the file; a missing or unreadable file, or a value of the wrong type or out of range, gives that
// value's default.
HandoffChoices load_handoff_choices(const QString &config_dir);
HandoffChoices handoff_choices_from_json(const QJsonObject &object);

// Writes the file whole or not at all; false with `error` on failure.
bool save_handoff_choices(const QString &config_dir, const HandoffChoices &choices, QString *error = nullptr);
QJsonObject handoff_choices_to_json(const HandoffChoices &choices);
