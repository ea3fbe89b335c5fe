/*
 * Turns an editorial timeline into an FCPXML 1.10 document, in memory or written to a file. The
 * document has two halves: resources declares formats and assets under ids, and the library's
 * spine refers to those ids for each clip and sound. The map from path to asset id, filled by the
 * first half and read by the second, ties them together, so resources() must run before library().
 * Positions stay whole frame counts until time() writes them as fractions of a second, which keeps
 * NTSC rates exact.
 */
#include "timeline_fcpxml.h"

#include <QFileInfo>
#include <QHash>
#include <QXmlStreamWriter>

#include "export_files.h"
#include "timeline_files.h"

namespace {

// Builds one document and is then done: write() appends to the buffer and the asset map, so each
// document needs a fresh Writer. It holds a reference to the timeline, which must outlive it.
class Writer
{
public:
    explicit Writer(const EditorialTimeline &timeline) : t(timeline), xml(&out) {}

    QByteArray write()
    {
        xml.setAutoFormatting(true);
        xml.setAutoFormattingIndent(1);
        xml.writeStartDocument();
        xml.writeDTD(QStringLiteral("<!DOCTYPE fcpxml>"));
        xml.writeStartElement(QStringLiteral("fcpxml"));
        xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.10"));
        // Fills the asset map that the spine looks its references up in; with the order swapped,
        // every ref would be empty.
        resources();
        library();
        xml.writeEndElement();
        xml.writeEndDocument();
        return out;
    }

private:
    // `frames` frames of the time base as a rational time: "1001/24000s" is one frame at 23.976.
    QString time(qint64 frames) const
    {
        if (frames == 0)
            return QStringLiteral("0s");
        // The fraction is not reduced: 48 frames at 24 fps give "48/24s", and 24 frames at
        // 24000/1001 give "24024/24000s". The numerator is a 64-bit product, so long timelines
        // keep their exact value.
        return QStringLiteral("%1/%2s").arg(frames * t.base.rate.den).arg(t.base.rate.num);
    }

    // Gives the predefined format name for 1080p and 720p, such as FFVideoFormat1080p2398 for
    // 24000/1001 or FFVideoFormat1080p25 for 25. Other frame sizes, and 1001 rates missing from
    // the table, give an empty string; the format is then described by its size and frame duration
    // alone.
    QString format_name() const
    {
        static const QHash<int, QString> rates = {{24000, QStringLiteral("2398")}, {30000, QStringLiteral("2997")}};
        const QString rate = t.base.rate.den == 1001 ? rates.value(t.base.rate.num) : QString::number(t.base.rate.num);
        if (rate.isEmpty())
            return {};
        if (t.frame_size == QSize(1920, 1080))
            return QStringLiteral("FFVideoFormat1080p") + rate;
        if (t.frame_size == QSize(1280, 720))
            return QStringLiteral("FFVideoFormat720p") + rate;
        return {};
    }

    void resources()
    {
        // One counter hands out ids across formats and assets, as ids must be unique in the whole
        // document. Two pictures of the same size give r1 for the sequence, r2 for the still
        // format, then r3 and r4 for the assets.
        xml.writeStartElement(QStringLiteral("resources"));
        // An empty element stays open for attributes until the next element is written, so its
        // writeAttribute calls must follow it directly.
        xml.writeEmptyElement(QStringLiteral("format"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("r1"));
        if (!format_name().isEmpty())
            xml.writeAttribute(QStringLiteral("name"), format_name());
        xml.writeAttribute(QStringLiteral("frameDuration"), time(1));
        // An unset QSize is -1 by -1; the lower bound keeps the written size positive.
        xml.writeAttribute(QStringLiteral("width"), QString::number(std::max(1, t.frame_size.width())));
        xml.writeAttribute(QStringLiteral("height"), QString::number(std::max(1, t.frame_size.height())));
        // A still's format is its own size with no rate.
        QHash<QString, QString> still_formats;   // "wxh" → id
        int next = 2;
        for (const EditorialClip &clip : t.clips) {
            // A picture of unknown size gets no format of its own; its asset falls back to r1
            // below.
            if (clip.picture_size.isEmpty())
                continue;
            const QString key = QStringLiteral("%1x%2").arg(clip.picture_size.width()).arg(clip.picture_size.height());
            if (still_formats.contains(key))
                continue;
            const QString id = QStringLiteral("r%1").arg(next++);
            still_formats.insert(key, id);
            xml.writeEmptyElement(QStringLiteral("format"));
            xml.writeAttribute(QStringLiteral("id"), id);
            xml.writeAttribute(QStringLiteral("name"), QStringLiteral("FFVideoFormatRateUndefined"));
            xml.writeAttribute(QStringLiteral("width"), QString::number(clip.picture_size.width()));
            xml.writeAttribute(QStringLiteral("height"), QString::number(clip.picture_size.height()));
        }
        for (const EditorialClip &clip : t.clips) {
            const QString media = clip.media_file();
            // Clips that show the same media file share one asset, so a repeated picture is
            // declared once.
            if (assets.contains(media))
                continue;
            const QString id = QStringLiteral("r%1").arg(next++);
            assets.insert(media, id);
            xml.writeStartElement(QStringLiteral("asset"));
            xml.writeAttribute(QStringLiteral("id"), id);
            xml.writeAttribute(QStringLiteral("name"), without_control_characters(QFileInfo(media).fileName()));
            xml.writeAttribute(QStringLiteral("start"), QStringLiteral("0s"));
            // A still has no length of its own, so its asset has duration zero; the clip in the
            // spine says how long it is shown.
            xml.writeAttribute(QStringLiteral("duration"), QStringLiteral("0s"));
            xml.writeAttribute(QStringLiteral("hasVideo"), QStringLiteral("1"));
            const QString size = QStringLiteral("%1x%2").arg(clip.picture_size.width()).arg(clip.picture_size.height());
            // The key must be spelled as in the loop above. A size that was skipped there is not
            // found, and the sequence format is used.
            xml.writeAttribute(QStringLiteral("format"), still_formats.value(size, QStringLiteral("r1")));
            xml.writeAttribute(QStringLiteral("videoSources"), QStringLiteral("1"));
            media_rep(media);
            xml.writeEndElement();
        }
        const qint64 total = t.total_frames();
        for (const EditorialSound &sound : t.sounds) {
            // Sounds share the map with the pictures, keyed by path, so several sounds from one
            // file refer to a single asset.
            if (assets.contains(sound.path))
                continue;
            const QString id = QStringLiteral("r%1").arg(next++);
            assets.insert(sound.path, id);
            xml.writeStartElement(QStringLiteral("asset"));
            xml.writeAttribute(QStringLiteral("id"), id);
            xml.writeAttribute(QStringLiteral("name"), without_control_characters(QFileInfo(sound.path).fileName()));
            xml.writeAttribute(QStringLiteral("start"), QStringLiteral("0s"));
            // The length is worked out from the timeline, not read from the file: the sound's in
            // point plus the whole timeline, taken as at least one frame. An in point of 48 and a
            // total of 240 give 288 frames.
            xml.writeAttribute(QStringLiteral("duration"), time(sound.in_frames + std::max<qint64>(1, total)));
            xml.writeAttribute(QStringLiteral("hasAudio"), QStringLiteral("1"));
            xml.writeAttribute(QStringLiteral("audioSources"), QStringLiteral("1"));
            xml.writeAttribute(QStringLiteral("audioChannels"), QStringLiteral("2"));
            xml.writeAttribute(QStringLiteral("audioRate"), QString::number(AUDIO_MIX_RATE));
            media_rep(sound.path);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    void media_rep(const QString &path)
    {
        xml.writeEmptyElement(QStringLiteral("media-rep"));
        xml.writeAttribute(QStringLiteral("kind"), QStringLiteral("original-media"));
        xml.writeAttribute(QStringLiteral("src"), file_url(path));
    }

    void library()
    {
        // The event and the project carry the same name, cleaned once here of control characters,
        // which XML 1.0 mostly forbids.
        const QString name = without_control_characters(t.name);
        const bool drop = t.base.drop_frame && can_drop_frame(t.base.rate);
        xml.writeStartElement(QStringLiteral("library"));
        xml.writeStartElement(QStringLiteral("event"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeStartElement(QStringLiteral("project"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeStartElement(QStringLiteral("sequence"));
        xml.writeAttribute(QStringLiteral("format"), QStringLiteral("r1"));
        xml.writeAttribute(QStringLiteral("duration"), time(t.total_frames()));
        // The start timecode is written as a time, not as text. At 24 fps a start frame of 86400
        // gives "86400/24s", which is 01:00:00:00.
        xml.writeAttribute(QStringLiteral("tcStart"), time(t.base.start_frame));
        xml.writeAttribute(QStringLiteral("tcFormat"), drop ? QStringLiteral("DF") : QStringLiteral("NDF"));
        xml.writeAttribute(QStringLiteral("audioLayout"), QStringLiteral("stereo"));
        xml.writeAttribute(QStringLiteral("audioRate"), QStringLiteral("48k"));
        spine();
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
    }

    void spine()
    {
        // Needs one entry more than there are clips: the start of each, then the end of the last.
        // That extra entry is the total length, and it lets starts[i + 1] - starts[i] give every
        // clip's duration.
        const QList<qint64> starts = clip_starts(t);
        const qint64 total = starts.last();
        // The clip each sound and marker falls in (the last clip for anything at or after the end).
        const auto clip_at = [&starts](qint64 frame) {
            // Finds the first start after the frame and steps back one; the closing total is kept
            // out of the search. With starts 0, 24 and 48, frame 23 falls in clip 0 and frame 24
            // in clip 1. Where a clip of no length shares its start with the next, the later one
            // is taken.
            const auto it = std::upper_bound(starts.cbegin(), starts.cend() - 1, frame);
            return int(std::max<qsizetype>(0, (it - starts.cbegin()) - 1));
        };
        QList<QList<int>> sounds_of(t.clips.size());
        for (int k = 0; k < t.sounds.size(); ++k) {
            // A sound that starts at or after the end has no clip to hang from and nothing left to
            // play, so it is left out.
            if (t.sounds[k].offset_frames < total)
                sounds_of[clip_at(t.sounds[k].offset_frames)] << k;
        }
        QList<QList<int>> markers_of(t.clips.size());
        for (int m = 0; m < t.markers.size(); ++m) {
            // Markers outside the timeline are dropped, at the end as well as before the start; a
            // marker on frame `total` is already outside.
            if (t.markers[m].frame >= 0 && t.markers[m].frame < total)
                markers_of[clip_at(t.markers[m].frame)] << m;
        }
        xml.writeStartElement(QStringLiteral("spine"));
        // Each clip's children follow the order the FCPXML DTD fixes: note, attached sounds,
        // markers, metadata. Moving one of these blocks would make the document invalid.
        for (int i = 0; i < t.clips.size(); ++i) {
            const EditorialClip &clip = t.clips[i];
            xml.writeStartElement(QStringLiteral("asset-clip"));
            // Looks the id up by the same media_file() value that resources() stored it under; the
            // two must stay alike.
            xml.writeAttribute(QStringLiteral("ref"), assets.value(clip.media_file()));
            // Offsets in the spine are in the sequence's time, which begins at tcStart, so the
            // start frame is added. With a start of 86400, a clip at frame 24 has offset
            // "86424/24s" at 24 fps.
            xml.writeAttribute(QStringLiteral("offset"), time(t.base.start_frame + starts[i]));
            xml.writeAttribute(QStringLiteral("name"), without_control_characters(clip.clip_name()));
            xml.writeAttribute(QStringLiteral("start"), QStringLiteral("0s"));
            xml.writeAttribute(QStringLiteral("duration"), time(starts[i + 1] - starts[i]));
            xml.writeAttribute(QStringLiteral("format"), QStringLiteral("r1"));
            QStringList note;
            if (!clip.note.isEmpty())
                note << without_control_characters(clip.note);
            // The panel's id travels within the note, after the user's own text and one space, or
            // alone when there is no text.
            if (!clip.panel_id.isEmpty())
                note << panel_id_tag(clip.panel_id);
            if (!note.isEmpty())
                xml.writeTextElement(QStringLiteral("note"), note.join(u' '));
            // Sounds hang below the clip they start in, each on a lane of its own.
            for (int k : std::as_const(sounds_of[i])) {
                const EditorialSound &sound = t.sounds[k];
                xml.writeStartElement(QStringLiteral("asset-clip"));
                xml.writeAttribute(QStringLiteral("ref"), assets.value(sound.path));
                // The lane comes from the sound's index in the whole timeline, so no two sounds
                // share one even when they hang from different clips. Sound 0 gets lane -1; lane 0
                // would be the spine itself, and negative lanes lie below it.
                xml.writeAttribute(QStringLiteral("lane"), QString::number(-(k + 1)));
                // An attached clip's offset is in its parent's own time, and the parent starts at
                // 0s, so the parent's position is taken off: a sound at frame 30 under a clip
                // starting at 24 gets 6 frames.
                xml.writeAttribute(QStringLiteral("offset"), time(sound.offset_frames - starts[i]));
                xml.writeAttribute(QStringLiteral("name"), without_control_characters(sound.label()));
                xml.writeAttribute(QStringLiteral("start"), time(sound.in_frames));
                // The sound runs on to the end of the timeline, past the clip it hangs from.
                xml.writeAttribute(QStringLiteral("duration"), time(total - sound.offset_frames));
                // A muted sound is written but switched off, so it is still there in the editor to
                // be turned on.
                if (sound.mute)
                    xml.writeAttribute(QStringLiteral("enabled"), QStringLiteral("0"));
                xml.writeAttribute(QStringLiteral("audioRole"), QStringLiteral("dialogue"));
                if (sound.gain_db != 0) {
                    xml.writeEmptyElement(QStringLiteral("adjust-volume"));
                    xml.writeAttribute(QStringLiteral("amount"), QString::number(sound.gain_db, 'f', 2) + QStringLiteral("dB"));
                }
                xml.writeEndElement();
            }
            for (int m : std::as_const(markers_of[i])) {
                const EditorialMarker &marker = t.markers[m];
                xml.writeEmptyElement(QStringLiteral("marker"));
                // Counted from the clip's start, like the sounds' offsets, because the clip's own
                // time begins at 0s.
                xml.writeAttribute(QStringLiteral("start"), time(marker.frame - starts[i]));
                // A marker without a length still gets one frame, as a zero or negative duration
                // would mark nothing.
                xml.writeAttribute(QStringLiteral("duration"), time(std::max<qint64>(1, marker.duration)));
                xml.writeAttribute(QStringLiteral("value"), without_control_characters(marker.name));
                if (!marker.comment.isEmpty())
                    xml.writeAttribute(QStringLiteral("note"), without_control_characters(marker.comment));
            }
            // The container is written only when at least one of the two values is there; the
            // lambda then skips the empty one, so no blank entry appears.
            if (!clip.scene.isEmpty() || !clip.shot.isEmpty()) {
                xml.writeStartElement(QStringLiteral("metadata"));
                const auto md = [this](const QString &key, const QString &value) {
                    if (value.isEmpty())
                        return;
                    xml.writeEmptyElement(QStringLiteral("md"));
                    xml.writeAttribute(QStringLiteral("key"), key);
                    xml.writeAttribute(QStringLiteral("value"), without_control_characters(value));
                };
                md(QStringLiteral("com.apple.proapps.studio.scene"), clip.scene);
                md(QStringLiteral("com.apple.proapps.studio.shot"), clip.shot);
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    const EditorialTimeline &t;
    // Declared before xml, which writes into it through a pointer: members are built in this order
    // and destroyed in reverse, so the buffer outlasts its writer.
    QByteArray out;
    QXmlStreamWriter xml;
    QHash<QString, QString> assets;   // path → asset id
};

} // namespace

QByteArray fcpxml_document(const EditorialTimeline &timeline)
{
    return Writer(timeline).write();
}

// The document is complete in memory before the file is touched. The result and the error text are
// those of write_file_atomically.
bool write_fcpxml(const EditorialTimeline &timeline, const QString &path, QString *error)
{
    return write_file_atomically(path, fcpxml_document(timeline), error);
}
