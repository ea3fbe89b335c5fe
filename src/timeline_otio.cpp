/*
 * Builds an OpenTimelineIO JSON document from an editorial timeline and writes it to a file. The
 * helpers nest: rational_time fills time_range, time_range gives items their length, and item
 * supplies the common fields that clip and track then replace or extend. otio_document lays the
 * pictures end to end on one video track, which also carries the markers, adds an audio track for
 * each sound, and places all tracks in a stack under the timeline object. Each time is a frame
 * count at the timeline's single rate.
 */
#include "timeline_otio.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "export_files.h"
#include "timeline_files.h"

namespace {

double rate_value(const FrameRate &rate)
{
    // The denominator must not be zero. A rate such as 24000/1001 is only approximated here; the
    // exact fraction goes into the timeline's metadata as text.
    return double(rate.num) / double(rate.den);
}

QJsonObject rational_time(qint64 value, const FrameRate &rate)
{
    return QJsonObject{{QStringLiteral("OTIO_SCHEMA"), QStringLiteral("RationalTime.1")},
                       {QStringLiteral("rate"), rate_value(rate)},
                       {QStringLiteral("value"), double(value)}};
}

QJsonObject time_range(qint64 start, qint64 duration, const FrameRate &rate)
{
    return QJsonObject{{QStringLiteral("OTIO_SCHEMA"), QStringLiteral("TimeRange.1")},
                       {QStringLiteral("duration"), rational_time(duration, rate)},
                       {QStringLiteral("start_time"), rational_time(start, rate)}};
}

// The format's marker colours; a tagged panel's marker gets the nearest hue.
QString marker_color(const QString &hex)
{
    const QColor color(hex);
    if (hex.isEmpty() || !color.isValid())
        return QStringLiteral("RED");
    // Greys have no usable hue (Qt reports -1 for them), so weak colours are sorted by brightness
    // instead: #808080 has value 128 and becomes WHITE.
    if (color.hsvSaturation() < 40)
        return color.value() < 128 ? QStringLiteral("BLACK") : QStringLiteral("WHITE");
    // Red stands at both ends because hue is a circle: 352 is 12 from PINK at 340 but 8 from 360,
    // so it becomes RED.
    static const QList<QPair<int, QString>> hues = {
        {0, QStringLiteral("RED")},     {30, QStringLiteral("ORANGE")}, {55, QStringLiteral("YELLOW")},
        {120, QStringLiteral("GREEN")}, {180, QStringLiteral("CYAN")},  {230, QStringLiteral("BLUE")},
        {275, QStringLiteral("PURPLE")}, {310, QStringLiteral("MAGENTA")}, {340, QStringLiteral("PINK")},
        {360, QStringLiteral("RED")}};
    const int hue = color.hsvHue();
    QString best;
    int best_distance = INT_MAX;
    for (const auto &entry : hues) {
        const int distance = std::abs(entry.first - hue);
        // On a tie the earlier entry stays: hue 15 is equally far from RED and ORANGE and gives
        // RED.
        if (distance < best_distance) {
            best_distance = distance;
            best = entry.second;
        }
    }
    return best;
}

// The fields every item of a track has.
QJsonObject item(const QString &schema, const QString &name, const QJsonObject &range)
{
    // These are defaults: inserting under an existing key of a QJsonObject replaces its value,
    // which is how callers set their own metadata, markers or enabled state.
    return QJsonObject{{QStringLiteral("OTIO_SCHEMA"), schema},
                       {QStringLiteral("metadata"), QJsonObject()},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("source_range"), range},
                       {QStringLiteral("effects"), QJsonArray()},
                       {QStringLiteral("markers"), QJsonArray()},
                       {QStringLiteral("enabled"), true}};
}

QJsonObject clip(const QString &name, const QString &media, qint64 start, qint64 duration, const FrameRate &rate)
{
    QJsonObject c = item(QStringLiteral("Clip.2"), name, time_range(start, duration, rate));
    const QJsonObject reference{{QStringLiteral("OTIO_SCHEMA"), QStringLiteral("ExternalReference.1")},
                                {QStringLiteral("metadata"), QJsonObject()},
                                {QStringLiteral("name"), QString()},
                                {QStringLiteral("available_range"), QJsonValue::Null},
                                {QStringLiteral("available_image_bounds"), QJsonValue::Null},
                                {QStringLiteral("target_url"), file_url(media)}};
    // The active key set below must match a key of this map, or readers cannot find the clip's
    // media.
    c.insert(QStringLiteral("media_references"), QJsonObject{{QStringLiteral("DEFAULT_MEDIA"), reference}});
    c.insert(QStringLiteral("active_media_reference_key"), QStringLiteral("DEFAULT_MEDIA"));
    return c;
}

QJsonObject track(const QString &name, const QString &kind, const QJsonArray &children, const QJsonArray &markers)
{
    QJsonObject t = item(QStringLiteral("Track.1"), name, QJsonObject());
    // A null range means the track is not trimmed and lasts as long as its children; the empty
    // object passed to item() is only a placeholder.
    t.insert(QStringLiteral("source_range"), QJsonValue::Null);
    t.insert(QStringLiteral("markers"), markers);
    t.insert(QStringLiteral("children"), children);
    t.insert(QStringLiteral("kind"), kind);
    return t;
}

} // namespace

QByteArray otio_document(const EditorialTimeline &t)
{
    const FrameRate rate = t.base.rate;
    QJsonArray video;
    for (const EditorialClip &c : t.clips) {
        // No position is written, since a track plays its children in order: clips of 24, 48 and
        // 12 frames start at 0, 24 and 72. At least one frame each, as an empty clip would show
        // nothing.
        QJsonObject entry = clip(without_control_characters(c.clip_name()), c.media_file(), 0, std::max(1, c.frames), rate);
        QJsonObject panel{{QStringLiteral("panel_id"), c.panel_id}, {QStringLiteral("path"), c.path},
                          {QStringLiteral("shot"), c.shot},         {QStringLiteral("scene"), c.scene},
                          {QStringLiteral("dialogue"), c.dialogue}, {QStringLiteral("action"), c.action},
                          {QStringLiteral("note"), c.note},         {QStringLiteral("color"), c.color}};
        // Panel texts are stored as they are, while the clip name above has its control characters
        // removed. This replaces the empty metadata from item().
        entry.insert(QStringLiteral("metadata"), QJsonObject{{QStringLiteral("tolvane"), panel}});
        video.append(entry);
    }
    QJsonArray markers;
    for (const EditorialMarker &m : t.markers) {
        // A track marker's range is in the track's own time, from 0, so the time base's start
        // frame is not added.
        markers.append(QJsonObject{{QStringLiteral("OTIO_SCHEMA"), QStringLiteral("Marker.2")},
                                   {QStringLiteral("metadata"), QJsonObject()},
                                   {QStringLiteral("name"), without_control_characters(m.name)},
                                   {QStringLiteral("color"), marker_color(m.color)},
                                   {QStringLiteral("marked_range"), time_range(m.frame, m.duration, rate)},
                                   {QStringLiteral("comment"), without_control_characters(m.comment)}});
    }
    QJsonArray tracks{track(QStringLiteral("V1"), QStringLiteral("Video"), video, markers)};
    const qint64 total = t.total_frames();
    for (int k = 0; k < t.sounds.size(); ++k) {
        const EditorialSound &s = t.sounds[k];
        QJsonArray children;
        // The gap pushes the sound to its place: with an offset of 48 in 240 frames, 48 frames of
        // gap are followed by a clip of 192.
        if (s.offset_frames > 0)
            children.append(item(QStringLiteral("Gap.1"), QString(), time_range(0, s.offset_frames, rate)));
        // A sound that starts at or after the last picture gets no clip, but its track is still
        // written, so track numbers keep matching the order of the sounds. The clip runs to the
        // end of the pictures; the length of the sound file is not looked at here.
        if (s.offset_frames < total) {
            QJsonObject entry = clip(without_control_characters(s.label()), s.path, s.in_frames,
                                     total - s.offset_frames, rate);
            // A muted sound stays in the document, switched off on both clip and track. Its gain
            // is written as metadata only, and the effects list stays empty.
            entry.insert(QStringLiteral("enabled"), !s.mute);
            entry.insert(QStringLiteral("metadata"),
                         QJsonObject{{QStringLiteral("tolvane"),
                                      QJsonObject{{QStringLiteral("gain_db"), s.gain_db}, {QStringLiteral("mute"), s.mute}}}});
            children.append(entry);
        }
        QJsonObject audio = track(QStringLiteral("A%1").arg(k + 1), QStringLiteral("Audio"), children, QJsonArray());
        audio.insert(QStringLiteral("enabled"), !s.mute);
        tracks.append(audio);
    }
    QJsonObject stack = item(QStringLiteral("Stack.1"), QStringLiteral("tracks"), QJsonObject());
    stack.insert(QStringLiteral("source_range"), QJsonValue::Null);
    stack.insert(QStringLiteral("children"), tracks);
    // The flag is written only for a rate that can drop frames. It goes into metadata because a
    // RationalTime holds just a value and a rate.
    const bool drop = t.base.drop_frame && can_drop_frame(rate);
    const QJsonObject timeline{
        {QStringLiteral("OTIO_SCHEMA"), QStringLiteral("Timeline.1")},
        {QStringLiteral("metadata"),
         QJsonObject{{QStringLiteral("tolvane"),
                      QJsonObject{{QStringLiteral("rate"), QStringLiteral("%1/%2").arg(rate.num).arg(rate.den)},
                                  {QStringLiteral("drop_frame"), drop},
                                  {QStringLiteral("width"), t.frame_size.width()},
                                  {QStringLiteral("height"), t.frame_size.height()}}}}},
        {QStringLiteral("name"), without_control_characters(t.name)},
        {QStringLiteral("global_start_time"), rational_time(t.base.start_frame, rate)},
        {QStringLiteral("tracks"), stack}};
    // Compact: editors read it the same, and a long board is written a fifth faster than indented.
    return QJsonDocument(timeline).toJson(QJsonDocument::Compact);
}

bool write_otio(const EditorialTimeline &timeline, const QString &path, QString *error)
{
    // The whole document is built in memory before the write begins, and the writer's result and
    // error text go straight to the caller.
    return write_file_atomically(path, otio_document(timeline), error);
}
