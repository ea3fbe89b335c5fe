#pragma once

// Subtitles from the panels' Dialogue: one cue per panel with dialogue, starting and ending exactly at
// the panel's cuts in the video (its duration in whole frames, added up from the start), written as SRT
// and WebVTT. Pure functions.

#include <QByteArray>
#include <QList>
#include <QString>

#include "board_panel.h"
#include "time_base.h"

// The panel text field subtitles are made from.
inline const QString DIALOGUE_FIELD = QStringLiteral("Dialogue");

struct SubtitleCue
{
    qint64 start_ms = 0;
    qint64 end_ms = 0;
    QString text;  // lines joined by "\n", no empty line inside
};

// The frame each panel starts at and, last, the frame the sequence ends at (count + 1 values), with
// `lead_frames` before the first (a slate): the cuts of the video export, whose panels last their
// durations rounded to whole frames (at least one).
QList<qint64> panel_cut_frames(const QList<BoardPanel> &panels, const FrameRate &fps, qint64 lead_frames = 0);

// `text` made fit for one cue: line ends unified, spaces at both ends of each line and empty lines
// removed.
QString cue_text(const QString &text);

// One cue per panel whose Dialogue is not empty after cue_text, timed at its cuts.
QList<SubtitleCue> dialogue_cues(const QList<BoardPanel> &panels, const FrameRate &fps, qint64 lead_frames = 0);

// "HH:MM:SS,mmm" (SRT) or "HH:MM:SS.mmm" (WebVTT); hours go past 99 as needed.
QString subtitle_time(qint64 ms, QChar separator);

// A cue's text as an SRT file holds it: cue_text, with the arrow of any line that a reader would take
// for a cue's timing ("2:00:05,000 --> …") written "->", so one panel is always one cue.
QString srt_cue_body(const QString &text);

// The files as UTF-8 with LF line ends: SRT numbers its cues from 1 (each text through srt_cue_body);
// WebVTT starts "WEBVTT" and escapes "&", "<" and ">" in the text.
QByteArray srt_bytes(const QList<SubtitleCue> &cues);
QByteArray webvtt_bytes(const QList<SubtitleCue> &cues);

// The subtitle files written beside a video `target`: its name with ".srt" and ".vtt" in place of
// its extension.
QString subtitle_path(const QString &video_target, const QString &extension);

// The SRT and WebVTT files (path, bytes) for a video `target`, or none when no panel has dialogue.
QList<QPair<QString, QByteArray>> subtitle_files(const QList<BoardPanel> &panels, const FrameRate &fps,
                                                 qint64 lead_frames, const QString &video_target);
