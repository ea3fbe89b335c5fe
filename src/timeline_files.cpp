#include "timeline_files.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>
#include <numeric>

#include "picture_address.h"

QByteArray mlt_xml(const QList<TimelineClip> &clips, FrameRate fps, const QSize &size, const QList<AudioTrack> &audio)
{
    const int width = std::max(2, size.width() & ~1);
    const int height = std::max(2, size.height() & ~1);
    const int divisor = std::gcd(width, height);
    qint64 total = 0;
    for (const TimelineClip &clip : clips)
        total += std::max(1, clip.frames);

    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("mlt"));
    xml.writeAttribute(QStringLiteral("LC_NUMERIC"), QStringLiteral("C"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("7.0.0"));
    xml.writeAttribute(QStringLiteral("producer"), QStringLiteral("tractor0"));

    xml.writeEmptyElement(QStringLiteral("profile"));
    const auto attr = [&xml](const QString &name, const QVariant &value) {
        xml.writeAttribute(name, value.toString());
    };
    attr(QStringLiteral("description"), QStringLiteral("%1x%2 %3 fps").arg(width).arg(height).arg(rate_label(fps)));
    attr(QStringLiteral("width"), width);
    attr(QStringLiteral("height"), height);
    attr(QStringLiteral("progressive"), 1);
    attr(QStringLiteral("sample_aspect_num"), 1);
    attr(QStringLiteral("sample_aspect_den"), 1);
    attr(QStringLiteral("display_aspect_num"), width / divisor);
    attr(QStringLiteral("display_aspect_den"), height / divisor);
    attr(QStringLiteral("frame_rate_num"), fps.num);
    attr(QStringLiteral("frame_rate_den"), fps.den);
    attr(QStringLiteral("colorspace"), 709);

    const auto property = [&xml](const QString &name, const QString &value) {
        xml.writeStartElement(QStringLiteral("property"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeCharacters(value);
        xml.writeEndElement();
    };
    for (int i = 0; i < clips.size(); ++i) {
        const int frames = std::max(1, clips[i].frames);
        xml.writeStartElement(QStringLiteral("producer"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("producer%1").arg(i));
        xml.writeAttribute(QStringLiteral("in"), QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("out"), QString::number(frames - 1));
        property(QStringLiteral("length"), QString::number(frames));
        property(QStringLiteral("eof"), QStringLiteral("pause"));
        // A second use of a picture is the same file.
        property(QStringLiteral("resource"), first_use(clips[i].path));
        if (!clips[i].name.isEmpty())
            property(QStringLiteral("title"), without_control_characters(clips[i].name));
        property(QStringLiteral("ttl"), QStringLiteral("1"));
        property(QStringLiteral("aspect_ratio"), QStringLiteral("1"));
        property(QStringLiteral("mlt_service"), QStringLiteral("qimage"));
        xml.writeEndElement();
    }
    const QList<AudioTrack> sounding = audible_tracks(audio);
    for (int k = 0; k < audio.size(); ++k) {
        xml.writeStartElement(QStringLiteral("producer"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("audio%1").arg(k));
        property(QStringLiteral("resource"), audio[k].path);
        property(QStringLiteral("mlt_service"), QStringLiteral("avformat"));
        property(QStringLiteral("video_index"), QStringLiteral("-1"));
        property(QStringLiteral("shotcut:caption"), track_label(audio[k]));
        if (audio[k].gain_db != 0) {
            xml.writeStartElement(QStringLiteral("filter"));
            xml.writeAttribute(QStringLiteral("id"), QStringLiteral("audio%1_gain").arg(k));
            property(QStringLiteral("mlt_service"), QStringLiteral("volume"));
            property(QStringLiteral("level"), QString::number(audio[k].gain_db, 'f', 2));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("playlist"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("playlist0"));
    for (int i = 0; i < clips.size(); ++i) {
        xml.writeEmptyElement(QStringLiteral("entry"));
        xml.writeAttribute(QStringLiteral("producer"), QStringLiteral("producer%1").arg(i));
        xml.writeAttribute(QStringLiteral("in"), QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("out"), QString::number(std::max(1, clips[i].frames) - 1));
    }
    xml.writeEndElement();
    // A sound placed later waits behind a blank; one placed earlier starts inside its file. Its end is
    // the file's (the tractor cuts everything at the end of the pictures).
    for (int k = 0; k < audio.size(); ++k) {
        xml.writeStartElement(QStringLiteral("playlist"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("audio_playlist%1").arg(k));
        const qint64 offset = frames_for_ms(std::abs(audio[k].offset_ms), fps);
        if (audio[k].offset_ms > 0 && offset > 0) {
            xml.writeEmptyElement(QStringLiteral("blank"));
            xml.writeAttribute(QStringLiteral("length"), QString::number(offset));
        }
        xml.writeEmptyElement(QStringLiteral("entry"));
        xml.writeAttribute(QStringLiteral("producer"), QStringLiteral("audio%1").arg(k));
        xml.writeAttribute(QStringLiteral("in"), QString::number(audio[k].offset_ms < 0 ? offset : 0));
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("tractor"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("tractor0"));
    xml.writeAttribute(QStringLiteral("in"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("out"), QString::number(std::max<qint64>(0, total - 1)));
    xml.writeEmptyElement(QStringLiteral("track"));
    xml.writeAttribute(QStringLiteral("producer"), QStringLiteral("playlist0"));
    for (int k = 0; k < audio.size(); ++k) {
        xml.writeEmptyElement(QStringLiteral("track"));
        xml.writeAttribute(QStringLiteral("producer"), QStringLiteral("audio_playlist%1").arg(k));
        // Sound only; a track that does not sound keeps its place, hidden.
        xml.writeAttribute(QStringLiteral("hide"),
                           sounding.contains(audio[k]) ? QStringLiteral("video") : QStringLiteral("both"));
    }
    // Every sound track summed into the first track's sound, each at its own level.
    for (int k = 0; k < audio.size(); ++k) {
        xml.writeStartElement(QStringLiteral("transition"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("mix%1").arg(k));
        property(QStringLiteral("mlt_service"), QStringLiteral("mix"));
        property(QStringLiteral("a_track"), QStringLiteral("0"));
        property(QStringLiteral("b_track"), QString::number(k + 1));
        property(QStringLiteral("always_active"), QStringLiteral("1"));
        property(QStringLiteral("sum"), QStringLiteral("1"));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QString without_control_characters(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = u'?';
    }
    return clean;
}

namespace {

// One list of `clips`, its first event recorded `record_offset` frames after the start, with the sound
// of `audio` that falls within the clips' stretch of time.
QByteArray edl_document(const QList<TimelineClip> &clips, const TimeBase &base, const QString &title,
                        qint64 record_offset, const QList<AudioTrack> &audio)
{
    const int fps = timecode_fps(base.rate);
    const bool drop = base.drop_frame && can_drop_frame(base.rate);
    const auto timecode = [fps, drop](qint64 frame) { return frames_to_timecode(frame, fps, drop); };
    // Without a start timecode of their own, record times start at one hour, as editors expect of a
    // programme.
    const qint64 record_start =
        (base.start_frame > 0 ? base.start_frame : *parse_timecode(QStringLiteral("01:00:00:00"), fps, drop))
        + record_offset;
    QString text;
    // Titles are single lines of plain text in the format.
    const QString clean_title = without_control_characters(title.simplified());
    text += QStringLiteral("TITLE: ") + clean_title.left(70) + u'\n';
    text += drop ? QStringLiteral("FCM: DROP FRAME\n\n") : QStringLiteral("FCM: NON-DROP FRAME\n\n");
    qint64 at = record_start;
    for (int i = 0; i < clips.size(); ++i) {
        const int frames = std::max(1, clips[i].frames);
        text += QStringLiteral("%1  AX       V     C        %2 %3 %4 %5\n")
                    .arg(i + 1, 3, 10, QChar(u'0'))
                    .arg(timecode(0), timecode(frames), timecode(at), timecode(at + frames));
        // A clip in a shot is named by its shot and panel; otherwise as the grid names the picture (a page of
        // a document as "act1.pdf — page 3", its source being the document).
        const QString name = clips[i].name.isEmpty() ? picture_name(clips[i].path) : clips[i].name;
        text += QStringLiteral("* FROM CLIP NAME: ") + without_control_characters(name) + u'\n';
        text += QStringLiteral("* SOURCE FILE: ") + without_control_characters(picture_file(clips[i].path)) + u'\n';
        text += u'\n';
        at += frames;
    }
    // The sound of this stretch (from record_offset to the end of its clips, in frames of the time line).
    int event = int(clips.size());
    const qint64 from = record_offset;
    const qint64 to = record_offset + (at - record_start);
    for (const AudioTrack &track : audio) {
        const qint64 offset = track.offset_ms >= 0 ? frames_for_ms(track.offset_ms, base.rate)
                                                   : -frames_for_ms(-track.offset_ms, base.rate);
        const qint64 start = std::max(from, offset);   // on the time line
        if (start >= to)
            continue;
        const qint64 source = start - offset;           // inside the file
        text += QStringLiteral("%1  AX       AA    C        %2 %3 %4 %5\n")
                    .arg(++event, 3, 10, QChar(u'0'))
                    .arg(timecode(source), timecode(source + to - start), timecode(record_start + start - from),
                         timecode(record_start + to - from));
        text += QStringLiteral("* FROM CLIP NAME: ") + without_control_characters(QFileInfo(track.path).fileName())
                + u'\n';
        text += QStringLiteral("* SOURCE FILE: ") + without_control_characters(track.path) + u'\n';
        text += u'\n';
    }
    return text.toUtf8();
}

} // namespace

QByteArray cmx3600_edl(const QList<TimelineClip> &clips, const TimeBase &base, const QString &title,
                       const QList<AudioTrack> &audio)
{
    const QList<AudioTrack> sound = audio.mid(0, AUDIO_MAX_TRACKS);
    return edl_document(clips.mid(0, EDL_MAX_EVENTS - sound.size()), base, title, 0, sound);
}

QList<QByteArray> cmx3600_edl_parts(const QList<TimelineClip> &clips, const TimeBase &base, const QString &title,
                                    const QList<AudioTrack> &audio)
{
    const QList<AudioTrack> sound = audio.mid(0, AUDIO_MAX_TRACKS);
    // Each part keeps room for the sound's events.
    const int per_part = EDL_MAX_EVENTS - int(sound.size());
    const int parts = std::max(1, int((clips.size() + per_part - 1) / per_part));
    QList<QByteArray> documents;
    qint64 offset = 0;
    for (int k = 0; k < parts; ++k) {
        const QList<TimelineClip> part = clips.mid(qsizetype(k) * per_part, per_part);
        const QString part_title =
            parts > 1 ? title.simplified().left(50) + QStringLiteral(" (part %1 of %2)").arg(k + 1).arg(parts) : title;
        documents << edl_document(part, base, part_title, offset, sound);
        for (const TimelineClip &clip : part)
            offset += std::max(1, clip.frames);
    }
    return documents;
}

QString edl_part_path(const QString &target, int part)
{
    if (part <= 1)
        return target;
    const QFileInfo info(target);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size() + 1);
    return info.dir().filePath(base + QStringLiteral("_part%1").arg(part)
                               + (suffix.isEmpty() ? QString() : u'.' + suffix));
}

QString board_clip_name(const BoardPanel &panel)
{
    const QString shot = panel.shot.simplified();
    if (shot.isEmpty())
        return {};
    return panel.panel_in_shot > 0 ? QStringLiteral("%1 P%2").arg(shot).arg(panel.panel_in_shot) : shot;
}
