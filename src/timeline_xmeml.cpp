/*
 * Turns an editorial timeline into an xmeml document in memory, or writes that document to a path.
 * One Writer object streams the XML from top to bottom: the sequence header first, then the video
 * track, the audio tracks and the markers. Each helper closes the elements it opens, so the
 * nesting follows the calls. The picture and sound passes share one table of file ids, which makes
 * the order of clips and sounds decide which use of a file is written in full.
 */
#include "timeline_xmeml.h"

#include <QColor>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamWriter>
#include <cmath>

#include "export_files.h"
#include "timeline_files.h"

namespace {

// The clip labels editors that read this format show, with their colours: a tagged panel gets the
// nearest.
QString label_for_color(const QString &hex)
{
    static const QList<QPair<QString, QColor>> labels = {
        {QStringLiteral("Violet"), QColor(0xa4, 0x8e, 0xe4)},    {QStringLiteral("Iris"), QColor(0x5d, 0x83, 0xd8)},
        {QStringLiteral("Caribbean"), QColor(0x1c, 0xc6, 0xa0)}, {QStringLiteral("Lavender"), QColor(0xe2, 0x8f, 0xe9)},
        {QStringLiteral("Cerulean"), QColor(0x1c, 0x99, 0xdd)},  {QStringLiteral("Forest"), QColor(0x52, 0x9f, 0x3f)},
        {QStringLiteral("Rose"), QColor(0xf3, 0x69, 0x89)},      {QStringLiteral("Mango"), QColor(0xf7, 0xa1, 0x4b)},
        {QStringLiteral("Purple"), QColor(0x92, 0x43, 0xc7)},    {QStringLiteral("Blue"), QColor(0x2f, 0x39, 0xc8)},
        {QStringLiteral("Teal"), QColor(0x1c, 0x9a, 0x9a)},      {QStringLiteral("Magenta"), QColor(0xe3, 0x2c, 0x8e)},
        {QStringLiteral("Tan"), QColor(0xc9, 0xae, 0x86)},       {QStringLiteral("Green"), QColor(0x1e, 0x8f, 0x1e)},
        {QStringLiteral("Brown"), QColor(0x8c, 0x5a, 0x2a)},     {QStringLiteral("Yellow"), QColor(0xe4, 0xd8, 0x3c)},
    };
    const QColor color(hex);
    // An empty or unreadable colour gives an empty label, on which video() leaves out the labels
    // element.
    if (hex.isEmpty() || !color.isValid())
        return {};
    QString best;
    // The largest possible distance is 3 × 255² = 195075, so the first label always replaces this
    // start value and the int sums cannot overflow.
    int best_distance = INT_MAX;
    for (const auto &label : labels) {
        const int dr = label.second.red() - color.red();
        const int dg = label.second.green() - color.green();
        const int db = label.second.blue() - color.blue();
        const int distance = dr * dr + dg * dg + db * db;
        // Nearest by squared RGB distance; on a tie the earlier label in the list stays. For
        // #ff0000, Magenta scores 28² + 44² + 142² = 22884 and Brown 115² + 90² + 42² = 23089, so
        // Magenta wins by a little. Reordering the list changes only ties.
        if (distance < best_distance) {
            best_distance = distance;
            best = label.first;
        }
    }
    return best;
}

// Serves for one document: the output bytes and the file ids build up in its members and are never
// reset. It keeps a reference to the timeline, which must outlive it.
class Writer
{
public:
    explicit Writer(const EditorialTimeline &timeline) : t(timeline), xml(&out) {}

    QByteArray write()
    {
        xml.setAutoFormatting(true);
        xml.setAutoFormattingIndent(1);
        xml.writeStartDocument();
        xml.writeDTD(QStringLiteral("<!DOCTYPE xmeml>"));
        xml.writeStartElement(QStringLiteral("xmeml"));
        xml.writeAttribute(QStringLiteral("version"), QStringLiteral("5"));
        sequence();
        xml.writeEndElement();
        xml.writeEndDocument();
        return out;
    }

private:
    void text(const QString &name, const QString &value) { xml.writeTextElement(name, value); }
    void number(const QString &name, qint64 value) { xml.writeTextElement(name, QString::number(value)); }

    // Repeated in the sequence, its timecode, the formats, the clips and the full file elements,
    // so that all of them state the same rate. A denominator of 1001 sets the NTSC flag:
    // 30000/1001 gives TRUE, 25/1 gives FALSE.
    void rate()
    {
        xml.writeStartElement(QStringLiteral("rate"));
        number(QStringLiteral("timebase"), timecode_fps(t.base.rate));
        text(QStringLiteral("ntsc"), t.base.rate.den == 1001 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        xml.writeEndElement();
    }

    // The timeline's wish for drop-frame counts only at a rate that allows it. The timecode string
    // and the displayformat both ask here, so they cannot disagree.
    bool drop() const { return t.base.drop_frame && can_drop_frame(t.base.rate); }

    void timecode(qint64 frame)
    {
        xml.writeStartElement(QStringLiteral("timecode"));
        rate();
        text(QStringLiteral("string"), frames_to_timecode(frame, timecode_fps(t.base.rate), drop()));
        number(QStringLiteral("frame"), frame);
        text(QStringLiteral("displayformat"), drop() ? QStringLiteral("DF") : QStringLiteral("NDF"));
        xml.writeEndElement();
    }

    // Sizes are raised to at least 1 × 1, since a default QSize is -1 × -1 and would put negative
    // numbers in the document.
    void samplecharacteristics(const QSize &size)
    {
        xml.writeStartElement(QStringLiteral("samplecharacteristics"));
        rate();
        number(QStringLiteral("width"), std::max(1, size.width()));
        number(QStringLiteral("height"), std::max(1, size.height()));
        text(QStringLiteral("anamorphic"), QStringLiteral("FALSE"));
        text(QStringLiteral("pixelaspectratio"), QStringLiteral("square"));
        text(QStringLiteral("fielddominance"), QStringLiteral("none"));
        xml.writeEndElement();
    }

    // A file element: in full at its first use, by its id after that.
    void file(const QString &path, qint64 duration, const QSize *picture)
    {
        // The path is the key, exactly as spelled. For uses of A, B, A the ids are file-1, file-2,
        // file-1, and the third element carries only its id. The duration and picture size passed
        // with a repeated path are therefore ignored: those of the first use stand.
        const auto known = files.constFind(path);
        xml.writeStartElement(QStringLiteral("file"));
        if (known != files.cend()) {
            xml.writeAttribute(QStringLiteral("id"), *known);
            xml.writeEndElement();
            return;
        }
        // Numbered from the table's size before the insert, so ids start at 1 and have no holes.
        const QString id = QStringLiteral("file-%1").arg(files.size() + 1);
        files.insert(path, id);
        xml.writeAttribute(QStringLiteral("id"), id);
        text(QStringLiteral("name"), without_control_characters(QFileInfo(path).fileName()));
        text(QStringLiteral("pathurl"), file_url(path, true));
        rate();
        number(QStringLiteral("duration"), duration);
        xml.writeStartElement(QStringLiteral("media"));
        // The pointer also chooses the kind of media: a picture size makes a video file, null an
        // audio one.
        if (picture) {
            xml.writeStartElement(QStringLiteral("video"));
            // A picture without a usable width or height takes the sequence's frame size.
            samplecharacteristics(picture->isEmpty() ? t.frame_size : *picture);
            xml.writeEndElement();
        } else {
            xml.writeStartElement(QStringLiteral("audio"));
            number(QStringLiteral("channelcount"), 2);
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }

    void sequence()
    {
        const qint64 total = t.total_frames();
        xml.writeStartElement(QStringLiteral("sequence"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("sequence-1"));
        text(QStringLiteral("name"), without_control_characters(t.name));
        number(QStringLiteral("duration"), total);
        rate();
        timecode(t.base.start_frame);
        // In this format -1 stands for a point that is not set, so the sequence has no in or out
        // mark.
        number(QStringLiteral("in"), -1);
        number(QStringLiteral("out"), -1);
        xml.writeStartElement(QStringLiteral("media"));
        video();
        audio(total);
        xml.writeEndElement();
        for (const EditorialMarker &marker : t.markers) {
            xml.writeStartElement(QStringLiteral("marker"));
            text(QStringLiteral("comment"), without_control_characters(marker.comment));
            text(QStringLiteral("name"), without_control_characters(marker.name));
            number(QStringLiteral("in"), marker.frame);
            // A marker at frame 48 lasting 24 frames ends at 72; one without a duration gets -1, a
            // point in time and not a span.
            number(QStringLiteral("out"), marker.duration > 0 ? marker.frame + marker.duration : -1);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    void video()
    {
        xml.writeStartElement(QStringLiteral("video"));
        xml.writeStartElement(QStringLiteral("format"));
        samplecharacteristics(t.frame_size);
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("track"));
        // Running start of the next clip: the clips lie end to end without gaps. Lengths of 24, 0
        // and 12 frames give 0–24, 24–25 and 25–37, each end being the frame after the clip's last
        // one.
        qint64 at = 0;
        for (int i = 0; i < t.clips.size(); ++i) {
            const EditorialClip &clip = t.clips[i];
            // A clip of zero or negative length would have no extent on the track, so it takes one
            // frame. The same clamped value must feed the duration, the end, the out point and the
            // running start.
            const int frames = std::max(1, clip.frames);
            xml.writeStartElement(QStringLiteral("clipitem"));
            xml.writeAttribute(QStringLiteral("id"), QStringLiteral("clipitem-%1").arg(i + 1));
            // With a panel id the master clip id does not depend on the clip's place, so it
            // survives reordering. Without one it falls back to the position, counted from 1.
            text(QStringLiteral("masterclipid"), clip.panel_id.isEmpty()
                                                     ? QStringLiteral("masterclip-%1").arg(i + 1)
                                                     : QStringLiteral("masterclip-tolvane-%1").arg(clip.panel_id));
            text(QStringLiteral("name"), without_control_characters(clip.clip_name()));
            text(QStringLiteral("enabled"), QStringLiteral("TRUE"));
            number(QStringLiteral("duration"), frames);
            rate();
            number(QStringLiteral("start"), at);
            number(QStringLiteral("end"), at + frames);
            number(QStringLiteral("in"), 0);
            number(QStringLiteral("out"), frames);
            text(QStringLiteral("alphatype"), QStringLiteral("none"));
            file(clip.media_file(), frames, &clip.picture_size);
            // The first comment keeps the panel's identity, the others its text.
            xml.writeStartElement(QStringLiteral("comments"));
            text(QStringLiteral("mastercomment1"), panel_id_tag(clip.panel_id));
            text(QStringLiteral("mastercomment2"), without_control_characters(clip.dialogue));
            text(QStringLiteral("mastercomment3"), without_control_characters(clip.action));
            text(QStringLiteral("mastercomment4"), without_control_characters(clip.note));
            xml.writeEndElement();
            const QString label = label_for_color(clip.color);
            if (!label.isEmpty()) {
                xml.writeStartElement(QStringLiteral("labels"));
                text(QStringLiteral("label2"), label);
                xml.writeEndElement();
            }
            xml.writeEndElement();
            at += frames;
        }
        text(QStringLiteral("enabled"), QStringLiteral("TRUE"));
        text(QStringLiteral("locked"), QStringLiteral("FALSE"));
        xml.writeEndElement();
        xml.writeEndElement();
    }

    // Writes one track per sound, in list order. The total is the sequence length that sequence()
    // also writes as its duration, and every sound clip ends there.
    void audio(qint64 total)
    {
        xml.writeStartElement(QStringLiteral("audio"));
        number(QStringLiteral("numOutputChannels"), 2);
        xml.writeStartElement(QStringLiteral("format"));
        xml.writeStartElement(QStringLiteral("samplecharacteristics"));
        number(QStringLiteral("depth"), 16);
        number(QStringLiteral("samplerate"), AUDIO_MIX_RATE);
        xml.writeEndElement();
        xml.writeEndElement();
        for (int k = 0; k < t.sounds.size(); ++k) {
            const EditorialSound &sound = t.sounds[k];
            xml.writeStartElement(QStringLiteral("track"));
            // A sound that starts after the pictures end has no clip, but keeps its track.
            if (sound.offset_frames < total) {
                // The clip fills the sequence from its offset to the end. With a total of 100, an
                // offset of 30 and an in point of 10, length is 70: start 30, end 100, in 10, out
                // 80. Out minus in must equal end minus start.
                const qint64 length = total - sound.offset_frames;
                xml.writeStartElement(QStringLiteral("clipitem"));
                xml.writeAttribute(QStringLiteral("id"), QStringLiteral("clipitem-audio-%1").arg(k + 1));
                text(QStringLiteral("name"), without_control_characters(sound.label()));
                text(QStringLiteral("enabled"), sound.mute ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
                // Counted from the start of the source, so it includes the part skipped before the
                // in point and the out point never lies beyond it. The file element gets the same
                // value.
                number(QStringLiteral("duration"), sound.in_frames + length);
                rate();
                number(QStringLiteral("start"), sound.offset_frames);
                number(QStringLiteral("end"), total);
                number(QStringLiteral("in"), sound.in_frames);
                number(QStringLiteral("out"), sound.in_frames + length);
                file(sound.path, sound.in_frames + length, nullptr);
                xml.writeStartElement(QStringLiteral("sourcetrack"));
                text(QStringLiteral("mediatype"), QStringLiteral("audio"));
                number(QStringLiteral("trackindex"), 1);
                xml.writeEndElement();
                // A gain of 0 dB is a factor of 1, so the clip needs no level filter.
                if (sound.gain_db != 0) {
                    xml.writeStartElement(QStringLiteral("filter"));
                    xml.writeStartElement(QStringLiteral("effect"));
                    text(QStringLiteral("name"), QStringLiteral("Audio Levels"));
                    text(QStringLiteral("effectid"), QStringLiteral("audiolevels"));
                    text(QStringLiteral("effectcategory"), QStringLiteral("audiolevels"));
                    text(QStringLiteral("effecttype"), QStringLiteral("audiolevels"));
                    text(QStringLiteral("mediatype"), QStringLiteral("audio"));
                    xml.writeStartElement(QStringLiteral("parameter"));
                    text(QStringLiteral("parameterid"), QStringLiteral("level"));
                    text(QStringLiteral("name"), QStringLiteral("Level"));
                    text(QStringLiteral("valuemin"), QStringLiteral("0"));
                    text(QStringLiteral("valuemax"), QStringLiteral("3.98109"));
                    // The level is a linear amplitude factor, not decibels: -6 dB becomes
                    // 10^(-0.3), written as 0.50118723.
                    text(QStringLiteral("value"), QString::number(std::pow(10.0, sound.gain_db / 20.0), 'g', 8));
                    xml.writeEndElement();
                    xml.writeEndElement();
                    xml.writeEndElement();
                }
                xml.writeEndElement();
            }
            // Mute is written on the track as well as on its clip, so a track left without a clip
            // still carries it.
            text(QStringLiteral("enabled"), sound.mute ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
            text(QStringLiteral("locked"), QStringLiteral("FALSE"));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    const EditorialTimeline &t;
    // Must stay declared before the stream writer: members are built in this order, and the writer
    // is handed this array's address.
    QByteArray out;
    QXmlStreamWriter xml;
    QHash<QString, QString> files;   // path → file id
};

} // namespace

// A fresh Writer for each call, so file ids start again at file-1 in every document.
QByteArray xmeml_document(const EditorialTimeline &timeline)
{
    return Writer(timeline).write();
}

// The whole document is built in memory before the write begins; the result and the error text
// come from the atomic write.
bool write_xmeml(const EditorialTimeline &timeline, const QString &path, QString *error)
{
    return write_file_atomically(path, xmeml_document(timeline), error);
}
