#pragma once

// What a hand-off (a board PDF, the shot list, burn-ins, subtitles, timelines) says about one panel of
// the sequence: its picture and number, the shot and scene it belongs to, its timing and its text.
// Gathered by the window once per export, then read by pure writers without widgets.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct BoardPanel
{
    QString path;             // the picture's address (a file, or a page or use of one)
    int number = 0;           // place in the whole sequence, from 1
    QString scene;            // scene name; empty when the panel is in no scene
    QString shot;             // shot name; empty when the panel is in no shot
    int panel_in_shot = 0;    // place within its shot, from 1; 0 when in no shot
    int duration_ms = 0;      // the panel's duration (the default when none is set)
    int frames = 0;           // the frames it gets where it plays in the whole sequence; 0: not in the grid
    QString note;
    QString color;            // "#rrggbb" or empty
    QString color_name;       // the sequence's name for that colour, or empty
    // Panel text in the sequence's field order, visible fields only: (field name, text), e.g.
    // ("Dialogue", "…"), ("Action", "…").
    QList<QPair<QString, QString>> fields;
    // The time line's markers on this panel, "01:00:02:05  Name — note" (timeline_markers.h).
    QStringList markers;

    // The text of field `name`, or empty.
    QString field(const QString &name) const
    {
        for (const auto &entry : fields) {
            if (entry.first == name)
                return entry.second;
        }
        return {};
    }
};
