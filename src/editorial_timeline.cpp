/*
 * Turns panels and audio tracks into the frame-based values a timeline is written from, and makes
 * the id tags and file URLs that go into it. A clip stores its length but no position:
 * total_frames, clip_starts and editorial_markers each add up the lengths on their own. All three
 * count a clip as at least one frame, and must keep doing so alike, or markers and the end would
 * drift from the clips.
 */
#include "editorial_timeline.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "picture_address.h"

QString EditorialClip::media_file() const
{
    return media.isEmpty() ? picture_file(path) : media;
}

QString EditorialClip::clip_name() const
{
    return name.isEmpty() ? picture_name(path) : name;
}

QString EditorialSound::label() const
{
    return name.isEmpty() ? QFileInfo(path).fileName() : name;
}

qint64 EditorialTimeline::total_frames() const
{
    qint64 total = 0;
    for (const EditorialClip &clip : clips)
        total += std::max(1, clip.frames);
    return total;
}

// Gives one entry more than there are clips, the last equal to total_frames(). Lengths 24, 0 and
// 12 give 0, 24, 25, 37; no clips give a single 0.
QList<qint64> clip_starts(const EditorialTimeline &timeline)
{
    QList<qint64> starts;
    starts.reserve(timeline.clips.size() + 1);
    qint64 at = 0;
    for (const EditorialClip &clip : timeline.clips) {
        starts << at;
        at += std::max(1, clip.frames);
    }
    starts << at;
    return starts;
}

QList<EditorialSound> editorial_sounds(const QList<AudioTrack> &tracks, const FrameRate &rate)
{
    QList<EditorialSound> sounds;
    for (const AudioTrack &track : tracks) {
        EditorialSound sound;
        sound.path = track.path;
        sound.name = track.name;
        // The sign of the offset picks the one field that is set, the other staying 0: at 24
        // frames a second, -500 ms becomes in_frames 12 with offset_frames 0.
        const qint64 frames = frames_for_ms(std::abs(track.offset_ms), rate);
        (track.offset_ms >= 0 ? sound.offset_frames : sound.in_frames) = frames;
        sound.gain_db = track.gain_db;
        sound.mute = track.mute;
        sounds << sound;
    }
    return sounds;
}

QList<EditorialMarker> editorial_markers(const QList<EditorialClip> &clips, bool per_panel)
{
    QList<EditorialMarker> markers;
    qint64 at = 0;
    QString shot;
    for (int i = 0; i < clips.size(); ++i) {
        const EditorialClip &clip = clips[i];
        if (!clip.shot.isEmpty() && (i == 0 || clip.shot != shot)) {
            EditorialMarker marker;
            marker.frame = at;
            marker.name = clip.shot;
            marker.comment = clip.dialogue;
            marker.color = clip.color;
            markers << marker;
        }
        // Updated for a clip without a shot too, so the shots A, none, A mark A twice.
        shot = clip.shot;
        // A noted panel that also opens a shot gets two markers on the same frame, the shot's
        // first.
        if (per_panel && !clip.note.isEmpty()) {
            EditorialMarker marker;
            marker.frame = at;
            marker.name = clip.clip_name();
            marker.comment = clip.note;
            marker.color = clip.color;
            markers << marker;
        }
        at += std::max(1, clip.frames);
    }
    return markers;
}

// Leaves panel_id, media and picture_size empty; editorial_timeline_of sets the id afterwards.
EditorialClip editorial_clip(const BoardPanel &panel, int frames, const QString &clip_name)
{
    EditorialClip clip;
    clip.path = panel.path;
    clip.frames = frames;
    clip.name = clip_name;
    clip.shot = panel.shot;
    clip.scene = panel.scene;
    clip.dialogue = panel.field(QStringLiteral("Dialogue"));
    clip.action = panel.field(QStringLiteral("Action"));
    clip.note = panel.note;
    clip.color = panel.color;
    clip.color_name = panel.color_name;
    return clip;
}

QString panel_id_tag(const QString &panel_id)
{
    return panel_id.isEmpty() ? QString() : QStringLiteral("[tolvane:%1]").arg(panel_id);
}

QString panel_id_in(const QString &text)
{
    // The first tag in the text wins. An id must stay within these characters and 64 of them to be
    // read back, which panel_id_tag does not check.
    static const QRegularExpression tag(QStringLiteral("\\[tolvane:([A-Za-z0-9._-]{1,64})\\]"));
    const QRegularExpressionMatch m = tag.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString file_url(const QString &path, bool localhost)
{
    // Each segment encoded on its own: only letters, digits and "-._~" stay as they are.
    const QStringList parts = path.split(u'/');
    QByteArray encoded;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            encoded += '/';
        encoded += QUrl::toPercentEncoding(parts[i]);
    }
    return (localhost ? QStringLiteral("file://localhost") : QStringLiteral("file://")) + QString::fromLatin1(encoded);
}
