/*
 * Turns panel durations and dialogue into the contents of subtitle files. Durations become frame
 * cuts, cuts become cue times, and the same cues are then formatted once as SRT and once as
 * WebVTT. Cue i reads cuts i and i + 1, so the cut list has to hold one value more than there are
 * panels. Nothing is written to disk here: subtitle_files() returns paths with their bytes.
 */
#include "subtitles.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "durations.h"

// With 48 lead frames and panels of 24 and 36 frames, the cuts are 48, 72 and 108. A negative lead
// counts as 0.
QList<qint64> panel_cut_frames(const QList<BoardPanel> &panels, const FrameRate &fps, qint64 lead_frames)
{
    QList<qint64> cuts;
    cuts.reserve(panels.size() + 1);
    qint64 at = std::max<qint64>(0, lead_frames);
    cuts << at;
    QList<int> durations;
    durations.reserve(panels.size());
    for (const BoardPanel &panel : panels)
        durations << panel.duration_ms;
    for (const int frames : cut_frames(durations, fps)) {
        at += frames;
        cuts << at;
    }
    return cuts;
}

QString cue_text(const QString &text)
{
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(u'\r', u'\n');
    unified.replace(QChar::LineSeparator, u'\n');
    unified.replace(QChar::ParagraphSeparator, u'\n');
    QStringList lines;
    for (const QString &line : unified.split(u'\n')) {
        QString clean = line.trimmed();
        // Other control characters (tabs among them) read as spaces.
        for (QChar &c : clean)
            if (c.category() == QChar::Other_Control)
                c = u' ';
        // Trimmed again because a control character that is not white space survives the first
        // trim and has just become a space; a line of nothing else is now empty and dropped.
        clean = clean.trimmed();
        if (!clean.isEmpty())
            lines << clean;
    }
    return lines.join(u'\n');
}

QList<SubtitleCue> dialogue_cues(const QList<BoardPanel> &panels, const FrameRate &fps, qint64 lead_frames)
{
    const QList<qint64> cuts = panel_cut_frames(panels, fps, lead_frames);
    QList<SubtitleCue> cues;
    for (int i = 0; i < panels.size(); ++i) {
        const QString text = cue_text(panels[i].field(DIALOGUE_FIELD));
        if (text.isEmpty())
            continue;
        // Neighbouring cues convert the same cut, so one ends exactly where the next starts, and
        // millisecond rounding does not add up over the panels.
        cues << SubtitleCue{ms_for_frames(cuts[i], fps), ms_for_frames(cuts[i + 1], fps), text};
    }
    return cues;
}

QString subtitle_time(qint64 ms, QChar separator)
{
    // Negative times are written as zero. 3723045 ms with a comma gives 01:02:03,045.
    ms = std::max<qint64>(0, ms);
    const qint64 hours = ms / 3600000;
    const int minutes = int(ms / 60000 % 60);
    const int seconds = int(ms / 1000 % 60);
    const int millis = int(ms % 1000);
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(hours, 2, 10, QChar(u'0'))
        .arg(minutes, 2, 10, QChar(u'0'))
        .arg(seconds, 2, 10, QChar(u'0'))
        .arg(separator)
        .arg(millis, 3, 10, QChar(u'0'));
}

QString srt_cue_body(const QString &text)
{
    // The format has no escapes. Blank lines are gone already (cue_text); a line that opens with a
    // time and holds an arrow is what readers take for the timing of a cue of its own, whatever comes
    // before it, so its arrow is written "->".
    static const QRegularExpression timing(QStringLiteral("^\\s*[-+]?\\d+\\s*:.*-->"));
    QStringList lines = cue_text(text).split(u'\n');
    for (QString &line : lines) {
        // Repeated because a replacement can leave a new arrow: "--->" becomes "-->" and then
        // "->". Each pass removes a dash, so the loop ends.
        while (timing.match(line).hasMatch())
            line.replace(QStringLiteral("-->"), QStringLiteral("->"));
    }
    return lines.join(u'\n');
}

QByteArray srt_bytes(const QList<SubtitleCue> &cues)
{
    QString text;
    for (int i = 0; i < cues.size(); ++i) {
        const SubtitleCue &cue = cues[i];
        // The number counts cues, not panels, so panels without dialogue leave no gap.
        text += QString::number(i + 1) + u'\n' + subtitle_time(cue.start_ms, u',') + QStringLiteral(" --> ")
                + subtitle_time(cue.end_ms, u',') + u'\n' + srt_cue_body(cue.text) + QStringLiteral("\n\n");
    }
    return text.toUtf8();
}

QByteArray webvtt_bytes(const QList<SubtitleCue> &cues)
{
    QString text = QStringLiteral("WEBVTT\n\n");
    for (const SubtitleCue &cue : cues) {
        // Taken as it is, so the cue must already be free of blank lines; one would end it early.
        QString body = cue.text;
        // The ampersand goes first, or the one in "&lt;" would be escaped again. Escaping ">" also
        // keeps "-->" out of the text.
        body.replace(u'&', QStringLiteral("&amp;"));
        body.replace(u'<', QStringLiteral("&lt;"));
        body.replace(u'>', QStringLiteral("&gt;"));
        text += subtitle_time(cue.start_ms, u'.') + QStringLiteral(" --> ") + subtitle_time(cue.end_ms, u'.') + u'\n'
                + body + QStringLiteral("\n\n");
    }
    return text.toUtf8();
}

QString subtitle_path(const QString &video_target, const QString &extension)
{
    const QFileInfo info(video_target);
    // Only the last suffix is cut: "film.cut.mp4" leads to "film.cut.srt".
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + u'.' + extension);
}

QList<QPair<QString, QByteArray>> subtitle_files(const QList<BoardPanel> &panels, const FrameRate &fps,
                                                 qint64 lead_frames, const QString &video_target)
{
    const QList<SubtitleCue> cues = dialogue_cues(panels, fps, lead_frames);
    if (cues.isEmpty())
        return {};
    return {{subtitle_path(video_target, QStringLiteral("srt")), srt_bytes(cues)},
            {subtitle_path(video_target, QStringLiteral("vtt")), webvtt_bytes(cues)}};
}
