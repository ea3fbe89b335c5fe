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
        property(QStringLiteral("resource"), clips[i].named_file());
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
    // A sound placed later waits behind a blank; one placed earlier starts inside its file. Each ends
    // with the pictures: a player or editor runs a timeline as long as its longest track. A sound that
    // starts after the pictures' end keeps an empty track.
    for (int k = 0; k < audio.size(); ++k) {
        xml.writeStartElement(QStringLiteral("playlist"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("audio_playlist%1").arg(k));
        const qint64 offset = frames_for_ms(std::abs(audio[k].offset_ms), fps);
        const qint64 blank = audio[k].offset_ms > 0 ? std::min(offset, total) : 0;
        if (blank > 0) {
            xml.writeEmptyElement(QStringLiteral("blank"));
            xml.writeAttribute(QStringLiteral("length"), QString::number(blank));
        }
        if (blank < total) {
            const qint64 in = audio[k].offset_ms < 0 ? offset : 0;
            xml.writeEmptyElement(QStringLiteral("entry"));
            xml.writeAttribute(QStringLiteral("producer"), QStringLiteral("audio%1").arg(k));
            xml.writeAttribute(QStringLiteral("in"), QString::number(in));
            xml.writeAttribute(QStringLiteral("out"), QString::number(in + total - blank - 1));
        }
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

QString TimelineClip::named_file() const
{
    return file.isEmpty() ? picture_file(path) : file;
}

QString without_control_characters(const QString &text)
{
    // Works on a copy and swaps one character for one, so the length stays the same. Line and
    // paragraph separators have Unicode categories of their own and are tested beside the control
    // characters.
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

// Stereo tracks one list carries: the first on channels 1 and 2 ("AA"), the second on 3 and 4 (the
// event's channel field "NONE" and a line "AUD   3    4" after it), as the format numbers them.
constexpr int EDL_SOUND_PAIRS = 2;

struct EdlWriter
{
    int fps = 24;
    bool drop = false;
    QString text;
    int events = 0;

    QString timecode(qint64 frame) const { return frames_to_timecode(frame, fps, drop); }
    // One cut event: its number, channels, source and record times, then its lines (comments and notes).
    void event(const QString &channels, qint64 source_in, qint64 source_out, qint64 record_in, qint64 record_out,
               const QStringList &lines)
    {
        text += QStringLiteral("%1  AX       %2 C        %3 %4 %5 %6\n")
                    .arg(++events, 3, 10, QChar(u'0'))
                    .arg(channels, -5)
                    .arg(timecode(source_in), timecode(source_out), timecode(record_in), timecode(record_out));
        for (const QString &line : lines)
            text += line + u'\n';
        text += u'\n';
    }
};

EdlWriter edl_writer(const TimeBase &base, const QString &title)
{
    EdlWriter writer;
    writer.fps = timecode_fps(base.rate);
    writer.drop = base.drop_frame && can_drop_frame(base.rate);
    // Titles are single lines of plain text in the format.
    const QString clean_title = without_control_characters(title.simplified());
    writer.text += QStringLiteral("TITLE: ") + clean_title.left(70) + u'\n';
    writer.text += writer.drop ? QStringLiteral("FCM: DROP FRAME\n\n") : QStringLiteral("FCM: NON-DROP FRAME\n\n");
    return writer;
}

// The event of sound `track` over the stretch of the time line from `from` to `to` (frames after the
// start), on `pair` (0: channels 1 and 2, 1: channels 3 and 4): its source times inside the file, which
// ends after `length_ms` (negative: not known, taken to last), its record times from `record_start`
// for `from`. Nothing when the sound does not play in the stretch.
void sound_event(EdlWriter &writer, const AudioTrack &track, qint64 length_ms, int pair, const TimeBase &base,
                 qint64 from, qint64 to, qint64 record_start)
{
    const qint64 offset = track.offset_ms >= 0 ? frames_for_ms(track.offset_ms, base.rate)
                                               : -frames_for_ms(-track.offset_ms, base.rate);
    qint64 end = to;                                   // on the time line
    // The file's last whole frame: the event never reaches past its end.
    if (length_ms >= 0)
        end = std::min(end, offset + length_ms * base.rate.num / (qint64(1000) * base.rate.den));
    const qint64 start = std::max(from, offset);     // on the time line
    if (start >= end)
        return;
    const qint64 source = start - offset;             // inside the file
    QStringList lines;
    if (pair == 1)
        lines << QStringLiteral("AUD   3    4");
    lines << QStringLiteral("* FROM CLIP NAME: ") + without_control_characters(QFileInfo(track.path).fileName())
          << QStringLiteral("* SOURCE FILE: ") + without_control_characters(track.path);
    writer.event(pair == 1 ? QStringLiteral("NONE") : QStringLiteral("AA"), source, source + end - start,
                 record_start + start - from, record_start + end - from, lines);
}

// One list of `clips`, its first event recorded `record_offset` frames after the start, with the sound
// of `audio` (at most EDL_SOUND_PAIRS tracks, the files' lengths in `lengths_ms`) that falls within the
// clips' stretch of time.
QByteArray edl_document(const QList<TimelineClip> &clips, const TimeBase &base, const QString &title,
                        qint64 record_offset, const QList<AudioTrack> &audio, const QList<qint64> &lengths_ms)
{
    EdlWriter writer = edl_writer(base, title);
    const qint64 record_start = base.start_frame + record_offset;
    qint64 at = record_start;
    for (const TimelineClip &clip : clips) {
        const int frames = std::max(1, clip.frames);
        // A clip in a shot is named by its shot and panel; otherwise as the grid names the picture (a page of
        // a document as "act1.pdf — page 3", its source being the document or its picture).
        const QString name = clip.name.isEmpty() ? picture_name(clip.path) : clip.name;
        writer.event(QStringLiteral("V"), 0, frames, at, at + frames,
                     {QStringLiteral("* FROM CLIP NAME: ") + without_control_characters(name),
                      QStringLiteral("* SOURCE FILE: ") + without_control_characters(clip.named_file())});
        at += frames;
    }
    // The sound of this stretch (from record_offset to the end of its clips, in frames of the time line).
    for (int k = 0; k < std::min<qsizetype>(audio.size(), EDL_SOUND_PAIRS); ++k)
        sound_event(writer, audio[k], lengths_ms.value(k, -1), k, base, record_offset,
                    record_offset + (at - record_start), record_start);
    return writer.text.toUtf8();
}

qint64 clips_frames(const QList<TimelineClip> &clips)
{
    qint64 frames = 0;
    for (const TimelineClip &clip : clips)
        frames += std::max(1, clip.frames);
    return frames;
}

} // namespace

QByteArray cmx3600_edl(const QList<TimelineClip> &clips, const TimeBase &base, const QString &title,
                       const QList<AudioTrack> &audio, const QList<qint64> &lengths_ms)
{
    const QList<AudioTrack> sound = audio.mid(0, EDL_SOUND_PAIRS);
    return edl_document(clips.mid(0, EDL_MAX_EVENTS - sound.size()), base, title, 0, sound, lengths_ms);
}

QList<QByteArray> cmx3600_edl_parts(const QList<TimelineClip> &clips, const TimeBase &base, const QString &title,
                                    const QList<AudioTrack> &audio, const QList<qint64> &lengths_ms)
{
    const QList<AudioTrack> sound = audio.mid(0, EDL_SOUND_PAIRS);
    // Each part keeps room for the sound's events.
    const int per_part = EDL_MAX_EVENTS - int(sound.size());
    const int parts = std::max(1, int((clips.size() + per_part - 1) / per_part));
    QList<QByteArray> documents;
    qint64 offset = 0;
    for (int k = 0; k < parts; ++k) {
        const QList<TimelineClip> part = clips.mid(qsizetype(k) * per_part, per_part);
        const QString part_title =
            parts > 1 ? title.simplified().left(50) + QStringLiteral(" (part %1 of %2)").arg(k + 1).arg(parts) : title;
        documents << edl_document(part, base, part_title, offset, sound, lengths_ms);
        offset += clips_frames(part);
    }
    return documents;
}

QList<QPair<QString, QByteArray>> edl_export_files(const QList<TimelineClip> &clips, const TimeBase &base,
                                                   const QString &target, const QList<AudioTrack> &audio,
                                                   const QList<qint64> &lengths_ms)
{
    const QString title = QFileInfo(target).completeBaseName();
    QList<QPair<QString, QByteArray>> files;
    const QList<QByteArray> parts = cmx3600_edl_parts(clips, base, title, audio, lengths_ms);
    for (int k = 0; k < parts.size(); ++k)
        files.append({edl_part_path(target, k + 1), parts[k]});
    // Each further track: a list of its own over the whole time line, on channels 1 and 2.
    const qint64 frames = clips_frames(clips);
    const QStringList paths = edl_file_paths(target, clips.size(), audio);
    for (int k = EDL_SOUND_PAIRS; k < audio.size(); ++k) {
        const QString path = paths.value(parts.size() + k - EDL_SOUND_PAIRS);
        EdlWriter writer = edl_writer(base, title + QStringLiteral(" — ") + track_label(audio[k]));
        sound_event(writer, audio[k], lengths_ms.value(k, -1), 0, base, 0, frames, base.start_frame);
        files.append({path, writer.text.toUtf8()});
    }
    return files;
}

QStringList edl_file_paths(const QString &target, qsizetype clips, const QList<AudioTrack> &audio)
{
    const int per_part = EDL_MAX_EVENTS - int(std::min<qsizetype>(audio.size(), EDL_SOUND_PAIRS));
    const int parts = std::max(1, int((clips + per_part - 1) / per_part));
    QStringList paths;
    for (int k = 1; k <= parts; ++k)
        paths << edl_part_path(target, k);
    for (int k = EDL_SOUND_PAIRS; k < audio.size(); ++k) {
        QString path = edl_track_path(target, track_label(audio[k]));
        for (int n = 2; paths.contains(path); ++n)
            path = edl_track_path(target, QStringLiteral("%1 %2").arg(track_label(audio[k])).arg(n));
        paths << path;
    }
    return paths;
}

QString edl_track_path(const QString &target, const QString &track)
{
    const QFileInfo info(target);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size() + 1);
    // The track's name as a file name: no folder marks, no control characters, no hidden file.
    QString name = without_control_characters(track.simplified());
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>'
            || c == u'|')
            c = u'_';
    name = name.left(60);
    return info.dir().filePath(stem + u'_' + name + (suffix.isEmpty() ? QString() : u'.' + suffix));
}

QStringList stale_edl_parts(const QString &target, int parts)
{
    QStringList stale;
    for (int k = std::max(2, parts + 1);; ++k) {
        const QString path = edl_part_path(target, k);
        if (!QFileInfo(path).isFile())
            break;
        stale << path;
    }
    return stale;
}

QString edl_part_path(const QString &target, int part)
{
    if (part <= 1)
        return target;
    const QFileInfo info(target);
    const QString suffix = info.suffix();
    // Only the last suffix is taken off, together with its dot: part 2 of "reel.v2.edl" becomes
    // "reel.v2_part2.edl", and part 2 of "reel" becomes "reel_part2".
    const QString base = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size() + 1);
    return info.dir().filePath(base + QStringLiteral("_part%1").arg(part)
                               + (suffix.isEmpty() ? QString() : u'.' + suffix));
}

QString board_clip_name(const BoardPanel &panel)
{
    // A shot of nothing but spaces counts as no shot, and the empty name makes edl_document fall
    // back to the picture's own name.
    const QString shot = panel.shot.simplified();
    if (shot.isEmpty())
        return {};
    return panel.panel_in_shot > 0 ? QStringLiteral("%1 P%2").arg(shot).arg(panel.panel_in_shot) : shot;
}
