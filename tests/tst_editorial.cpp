// Timelines for editors (FCP 7 XML, FCPXML, OpenTimelineIO) written and read back, their structure
// against the formats' published element order and schema names, hostile cut files, and the conform
// planner on edited cuts.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "conform_plan.h"
#include "durations.h"
#include "editorial_cut.h"
#include "editorial_timeline.h"
#include "picture_address.h"
#include "timeline_files.h"
#include "timeline_fcpxml.h"
#include "timeline_otio.h"
#include "timeline_xmeml.h"

// Writes a sample timeline in four formats, reads it back with read_editorial_cut() and compares
// frames, media, start, identities and sound. The writers' structure is checked apart from the
// reader, so that a mistake shared by both would still show, and the reader is also given cuts
// written by hand and files it must refuse. The last group passes a cut and a board to
// plan_conform() and compares the planned grid, durations, stash and sounds. This declaration lets
// a time base be a test column.
Q_DECLARE_METATYPE(TimeBase)

namespace {

// The order matters: the values index the names in suffix() and are counted from 0 to 3 by
// round_trip_data(). A new format needs its place in all of them.
enum class Kind { Xmeml, Fcpxml, Otio, Edl };

QByteArray document(Kind kind, const EditorialTimeline &t)
{
    switch (kind) {
    case Kind::Xmeml:
        return xmeml_document(t);
    case Kind::Fcpxml:
        return fcpxml_document(t);
    case Kind::Otio:
        return otio_document(t);
    case Kind::Edl: {
        // An edit decision list is written from plain clips of media, length and name. Panel
        // identities, sounds and markers are not passed on, which is why round_trip() skips them
        // for this kind.
        QList<TimelineClip> clips;
        for (const EditorialClip &c : t.clips)
            clips << TimelineClip{c.media_file(), c.frames, c.name};
        return cmx3600_edl(clips, t.base, t.name);
    }
    }
    // Reached only with a value outside the four kinds; the empty bytes satisfy the return type.
    return {};
}

// Gives a whole file name rather than a bare extension. The reader receives it together with the
// bytes, and the data rows use it as part of their names.
QString suffix(Kind kind)
{
    static const char *suffixes[] = {"cut.xml", "cut.fcpxml", "cut.otio", "cut.edl"};
    return QString::fromLatin1(suffixes[int(kind)]);
}

// A board of odd names: spaces, commas, "#", "%" and non-ASCII.
EditorialTimeline sample(const TimeBase &base, int count = 6)
{
    // These characters collide with something in the formats: "#" and "%" have a meaning in URLs,
    // and the others must be encoded there.
    static const QStringList names = {QStringLiteral("/boards/act 1/sh010, wide.png"), QStringLiteral("/boards/act 1/#2 close.png"),
                                      QStringLiteral("/boards/100% zoom.jpg"),        QStringLiteral("/boards/Überblick_ça.png"),
                                      QStringLiteral("/boards/plain.png"),            QStringLiteral("/boards/日本語 パネル.tif")};
    EditorialTimeline t;
    t.name = QStringLiteral("Act 1, v2 #3");
    t.base = base;
    for (int i = 0; i < count; ++i) {
        EditorialClip c;
        c.path = i < names.size() ? names[i] : QStringLiteral("/boards/more/p%1.png").arg(i);
        // Lengths of 7, 20, 33, 46, 59 and 72 frames all differ, so a swapped or repeated clip
        // shows in the comparison. Together the six make 237 frames.
        c.frames = 7 + 13 * i;
        // The second clip has no name of its own, so what is written for it comes from
        // clip_name(), and round_trip() compares against that.
        c.name = i == 1 ? QString() : QStringLiteral("SH%1 P1").arg(10 * (i + 1), 4, 10, QChar(u'0'));
        c.panel_id = QString::number(100 + i);
        // Two clips share each shot: clips 0 and 1 are SH0010, 2 and 3 are SH0020, 4 and 5 are
        // SH0030.
        c.shot = QStringLiteral("SH%1").arg(10 * (i / 2 + 1), 4, 10, QChar(u'0'));
        // Dialogue, note and colour each sit on a single clip, so an entry that turns up elsewhere
        // can be traced.
        c.dialogue = i == 0 ? QStringLiteral("Where, exactly?") : QString();
        c.note = i == 2 ? QStringLiteral("hold longer") : QString();
        c.color = i == 3 ? QStringLiteral("#e04040") : QString();
        t.clips << c;
    }
    // The two sounds cover opposite cases: one starts 12 frames into the sequence from the head of
    // its file, the other starts at once but 30 frames into its file, and is unnamed and muted.
    t.sounds << EditorialSound{QStringLiteral("/sound/dialogue take 2.wav"), QStringLiteral("Dialogue"), 12, 0, -6, false};
    t.sounds << EditorialSound{QStringLiteral("/sound/müsic, final.flac"), QString(), 0, 30, 3, true};
    // Must come after the clips are filled in, because the markers are worked out from them.
    t.markers = editorial_markers(t.clips, true);
    return t;
}

// The start is a frame count and not a timecode: 86400 at 24 frames a second stands for
// 01:00:00:00.
TimeBase base_of(FrameRate rate, bool drop = false, qint64 start = 0)
{
    TimeBase base;
    base.rate = rate;
    base.drop_frame = drop;
    base.start_frame = start;
    return base;
}

// Child element names of the first element called `name`, in order.
QStringList child_names(const QByteArray &xml_bytes, const QString &name, int nth = 0)
{
    // Reads one element's direct children only; depth is 1 at the root. The index counts start
    // tags of that name in document order, nested ones included, so an element inside another of
    // the same name has an index of its own.
    QXmlStreamReader xml(xml_bytes);
    int depth = 0;
    int target = -1;
    int seen = 0;
    QStringList names;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // The counter rises only when the name matches, because it stands last in the
            // condition.
            if (target < 0 && xml.name() == name && seen++ == nth)
                target = depth;
            else if (target > 0 && depth == target + 1)
                names << xml.name().toString();
        } else if (token == QXmlStreamReader::EndElement) {
            // Tested before the depth is lowered, so the tag that closes the target is recognised
            // at the target's own depth. Closing tags of its children lie deeper and pass by.
            if (depth == target)
                return names;
            --depth;
        }
    }
    // Reached when the element is absent, which gives an empty list, or when the document ends
    // inside it, which gives the names found so far.
    return names;
}

// Whether `names` keeps the relative order of `order` (names not in `order` are ignored).
bool in_order(const QStringList &names, const QStringList &order)
{
    // Holds the position in the order reached so far; it may stay or rise but not fall.
    int last = -1;
    for (const QString &n : names) {
        const int at = order.indexOf(n);
        if (at < 0)
            continue;
        // Strictly smaller, so repeats pass: with the order name, rate, marker, the list name,
        // marker, marker is accepted and marker, name is not. Missing names pass too, so callers
        // check for required ones separately.
        if (at < last)
            return false;
        last = at;
    }
    return true;
}

} // namespace

// Each test builds its own timeline or board, so none depends on another. Where a table feeds a
// test, the function ending in _data fills it first.
class EditorialTest : public QObject
{
    Q_OBJECT

private slots:
    void round_trip_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<TimeBase>("base");
        // The bases cover whole and fractional rates, drop-frame counting and starts other than
        // zero. In the drop-frame row frame 1790 is 00:00:59;20, and the sample's 237 frames carry
        // it past the minute, where the label after 00:00:59;29 is 00:01:00;02.
        const QList<QPair<QString, TimeBase>> bases = {
            {QStringLiteral("23.976"), base_of({24000, 1001})},
            {QStringLiteral("24 from 01:00:00:00"), base_of(24, false, 86400)},
            {QStringLiteral("25"), base_of(25)},
            // Starts a few frames before 00:01:00;02, so the cut crosses the skipped frame numbers.
            {QStringLiteral("29.97 DF across a minute"), base_of({30000, 1001}, true, 1790)},
            {QStringLiteral("30"), base_of(30)},
            {QStringLiteral("50"), base_of(50)},
            {QStringLiteral("60"), base_of(60, false, 3600 * 60 + 17)},
        };
        // Every format is combined with every base, 28 rows in all, and the row name gives both.
        for (int kind = 0; kind < 4; ++kind) {
            for (const auto &b : bases)
                QTest::newRow(qPrintable(suffix(Kind(kind)) + u' ' + b.first)) << kind << b.second;
        }
    }

    // Exported, then read by the conform reader: the same order, frames, media, identities, start and sound.
    void round_trip()
    {
        QFETCH(int, kind);
        QFETCH(TimeBase, base);
        const EditorialTimeline t = sample(base);
        const QByteArray bytes = document(Kind(kind), t);
        QString error;
        // The base is handed to the reader as well, for what a file leaves unsaid.
        const std::optional<EditorialCut> cut = read_editorial_cut(bytes, suffix(Kind(kind)), base, &error);
        QVERIFY2(cut, qPrintable(error));
        QCOMPARE(cut->base.rate, base.rate);
        QCOMPARE(cut->base.drop_frame, base.drop_frame);
        // Every format starts at the sequence's own start timecode, an edit decision list too.
        QCOMPARE(cut->base.start_frame, base.start_frame);
        // Compared before the loop, which indexes both lists by the same number.
        QCOMPARE(cut->clips.size(), t.clips.size());
        for (int i = 0; i < t.clips.size(); ++i) {
            QCOMPARE(cut->clips[i].frames, t.clips[i].frames);
            QCOMPARE(cut->clips[i].media, t.clips[i].path);
            QVERIFY(!cut->clips[i].is_title);
            // An edit decision list is left out because document() gives it no panel identity, so
            // there is nothing to read back.
            if (Kind(kind) != Kind::Edl) {
                QCOMPARE(cut->clips[i].panel_id, t.clips[i].panel_id);
                QCOMPARE(cut->clips[i].name, t.clips[i].clip_name());
            }
        }
        if (Kind(kind) == Kind::Edl)
            return;   // its sound is checked with the edit decision lists themselves
        QCOMPARE(cut->sounds.size(), 2);
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(cut->sounds[k].media, t.sounds[k].path);
            QCOMPARE(cut->sounds[k].offset_frames, t.sounds[k].offset_frames);
            QCOMPARE(cut->sounds[k].in_frames, t.sounds[k].in_frames);
            QCOMPARE(cut->sounds[k].mute, t.sounds[k].mute);
            // The gain is a floating-point value, so it is compared within 0.01 dB; offsets and in
            // points are whole frames and must match exactly.
            QVERIFY2(std::abs(cut->sounds[k].gain_db - t.sounds[k].gain_db) < 0.01, qPrintable(QString::number(cut->sounds[k].gain_db)));
        }
    }

    void file_urls_encode_every_odd_character()
    {
        // The second argument adds the host "localhost" to the URL. Slashes stay, while even the
        // comma is encoded, and "ü" becomes its two UTF-8 bytes, %C3%BC.
        QCOMPARE(file_url(QStringLiteral("/a b/#1 100%,ü.png"), true),
                 QStringLiteral("file://localhost/a%20b/%231%20100%25%2C%C3%BC.png"));
        // The same path goes out with no host and comes back unchanged, so cut_media_path() must
        // undo the encoding exactly once: a name with "%25" decoded twice would end up wrong.
        QString reason;
        QCOMPARE(cut_media_path(file_url(QStringLiteral("/a b/#1 100%,ü.png")), &reason), QStringLiteral("/a b/#1 100%,ü.png"));
    }

    // The FCP 7 XML structure: sequence, rate, timecode, a video format with the frame size, clip items
    // with their files, audio tracks, markers.
    void xmeml_structure()
    {
        // 107892 is 01:00:00;00 in drop-frame counting: 3600 x 30 is 108000, less two skipped
        // numbers in each of 54 minutes of the hour, which is 108.
        const EditorialTimeline t = sample(base_of({30000, 1001}, true, 107892));
        const QByteArray bytes = xmeml_document(t);
        QVERIFY(bytes.contains("<!DOCTYPE xmeml>"));
        QVERIFY(bytes.contains("<xmeml version=\"5\">"));
        const QStringList sequence = child_names(bytes, QStringLiteral("sequence"));
        // Presence is checked apart from order, because in_order() ignores names that are missing.
        for (const char *required : {"name", "duration", "rate", "timecode", "media"})
            QVERIFY2(sequence.contains(QLatin1String(required)), required);
        QVERIFY(in_order(sequence, {QStringLiteral("name"), QStringLiteral("duration"), QStringLiteral("rate"),
                                    QStringLiteral("timecode"), QStringLiteral("in"), QStringLiteral("out"),
                                    QStringLiteral("media"), QStringLiteral("marker")}));
        QCOMPARE(sequence.count(QStringLiteral("marker")), t.markers.size());
        QCOMPARE(child_names(bytes, QStringLiteral("rate")), QStringList({QStringLiteral("timebase"), QStringLiteral("ntsc")}));
        // A rate of 29.97 is written in two parts, the rounded timebase 30 and the ntsc flag that
        // stands for the factor 1000/1001.
        QVERIFY(bytes.contains("<timebase>30</timebase>") && bytes.contains("<ntsc>TRUE</ntsc>"));
        QVERIFY(bytes.contains("<string>01:00:00;00</string>") && bytes.contains("<displayformat>DF</displayformat>"));
        QCOMPARE(child_names(bytes, QStringLiteral("media")), QStringList({QStringLiteral("video"), QStringLiteral("audio")}));
        const QStringList video = child_names(bytes, QStringLiteral("video"));
        QCOMPARE(video, QStringList({QStringLiteral("format"), QStringLiteral("track")}));
        const QStringList characteristics = child_names(bytes, QStringLiteral("samplecharacteristics"));
        QVERIFY(characteristics.contains(QStringLiteral("width")) && characteristics.contains(QStringLiteral("height")));
        QVERIFY(bytes.contains("<width>1920</width>") && bytes.contains("<height>1080</height>"));
        // This is the first clip item of the document. The children of media above show the video
        // ahead of the audio, so it belongs to a picture and not to a sound.
        const QStringList clipitem = child_names(bytes, QStringLiteral("clipitem"));
        QVERIFY(in_order(clipitem, {QStringLiteral("masterclipid"), QStringLiteral("name"), QStringLiteral("enabled"),
                                    QStringLiteral("duration"), QStringLiteral("rate"), QStringLiteral("start"),
                                    QStringLiteral("end"), QStringLiteral("in"), QStringLiteral("out"),
                                    QStringLiteral("file"), QStringLiteral("comments"), QStringLiteral("labels")}));
        for (const char *required : {"name", "duration", "rate", "start", "end", "in", "out", "file"})
            QVERIFY2(clipitem.contains(QLatin1String(required)), required);
        const QStringList file = child_names(bytes, QStringLiteral("file"));
        QVERIFY(in_order(file, {QStringLiteral("name"), QStringLiteral("pathurl"), QStringLiteral("rate"),
                                QStringLiteral("duration"), QStringLiteral("media")}));
        QVERIFY(bytes.contains("<pathurl>file://localhost/boards/act%201/sh010%2C%20wide.png</pathurl>"));
        // Tagged panels get a label; sound tracks are tracks of the audio.
        QVERIFY(bytes.contains("<label2>"));
        // Each sound has a track to itself, the muted one too.
        QCOMPARE(child_names(bytes, QStringLiteral("audio")).count(QStringLiteral("track")), 2);
        QCOMPARE(child_names(bytes, QStringLiteral("marker")),
                 QStringList({QStringLiteral("comment"), QStringLiteral("name"), QStringLiteral("in"), QStringLiteral("out")}));
    }

    // FCPXML 1.10: fcpxml (resources, library); format with a rational frame duration; assets with a
    // media-rep; library / event / project / sequence / spine; a clip's children in the order the
    // format's document type gives (note, anchored items, markers, metadata).
    void fcpxml_structure()
    {
        // The start is 86 frames short of 86400, which is 00:59:56:10 when counted at 24. At
        // 24000/1001 that is no whole number of seconds, so the times must be written as
        // fractions.
        const EditorialTimeline t = sample(base_of({24000, 1001}, false, 86314));
        const QByteArray bytes = fcpxml_document(t);
        QVERIFY(bytes.contains("<!DOCTYPE fcpxml>"));
        QVERIFY(bytes.contains("<fcpxml version=\"1.10\">"));
        QCOMPARE(child_names(bytes, QStringLiteral("fcpxml")), QStringList({QStringLiteral("resources"), QStringLiteral("library")}));
        const QStringList resources = child_names(bytes, QStringLiteral("resources"));
        // The format comes before the assets.
        QCOMPARE(resources.first(), QStringLiteral("format"));
        QVERIFY(in_order(resources, {QStringLiteral("format"), QStringLiteral("asset")}));
        // One asset for each clip and each sound, 6 + 2 here.
        QCOMPARE(resources.count(QStringLiteral("asset")), t.clips.size() + t.sounds.size());
        // The frame duration is the rate turned upside down, kept as a fraction so that 23.976
        // stays exact.
        QVERIFY(bytes.contains("frameDuration=\"1001/24000s\""));
        QCOMPARE(child_names(bytes, QStringLiteral("asset")), QStringList({QStringLiteral("media-rep")}));
        QCOMPARE(child_names(bytes, QStringLiteral("library")), QStringList({QStringLiteral("event")}));
        QCOMPARE(child_names(bytes, QStringLiteral("event")), QStringList({QStringLiteral("project")}));
        QCOMPARE(child_names(bytes, QStringLiteral("project")), QStringList({QStringLiteral("sequence")}));
        QCOMPARE(child_names(bytes, QStringLiteral("sequence")), QStringList({QStringLiteral("spine")}));
        const QStringList spine = child_names(bytes, QStringLiteral("spine"));
        // Sounds do not appear here, because child_names() returns direct children and the sounds
        // hang inside the picture clips.
        QCOMPARE(spine, QStringList(t.clips.size(), QStringLiteral("asset-clip")));
        // Times must be "0s" or a fraction such as "1001/24000s"; a decimal like "1.5s" would not
        // match. Elements without one of the attributes are skipped, as an absent attribute reads
        // as empty.
        const QRegularExpression rational(QStringLiteral("^(0s|\\d+/\\d+s)$"));
        QXmlStreamReader xml(bytes);
        int clips = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            for (const char *time : {"offset", "duration", "start", "tcStart"}) {
                const QString value = xml.attributes().value(QLatin1String(time)).toString();
                if (!value.isEmpty())
                    QVERIFY2(rational.match(value).hasMatch(), qPrintable(value));
            }
            if (xml.name() == QLatin1String("asset-clip")) {
                QVERIFY(xml.attributes().hasAttribute(QLatin1String("ref")));
                QVERIFY(xml.attributes().hasAttribute(QLatin1String("duration")));
                ++clips;
            }
        }
        // Counts elements at any depth, so the nested sounds are included, unlike in the spine
        // above.
        QCOMPARE(clips, t.clips.size() + t.sounds.size());
        const QStringList order = {QStringLiteral("note"), QStringLiteral("adjust-volume"), QStringLiteral("asset-clip"),
                                   QStringLiteral("marker"), QStringLiteral("metadata")};
        for (int i = 0; i < t.clips.size(); ++i)
            QVERIFY2(in_order(child_names(bytes, QStringLiteral("asset-clip"), i), order), qPrintable(QString::number(i)));
        // The first clip holds the sound that starts with it and its shot's marker; the later sound
        // hangs below the clip it starts in.
        const QStringList first = child_names(bytes, QStringLiteral("asset-clip"), 0);
        // The first clip lasts 7 frames, so the sound that starts at frame 12 falls into the
        // second clip, which covers frames 7 to 26. That leaves one sound here.
        QCOMPARE(first.count(QStringLiteral("asset-clip")), 1);
        QVERIFY(first.contains(QStringLiteral("marker")));
        // Each sound has a lane of its own below the pictures, so two that overlap in time do not
        // share one.
        QVERIFY(bytes.contains("lane=\"-1\"") && bytes.contains("lane=\"-2\""));
        // Here the URL has an empty host, hence three slashes, whereas the FCP 7 XML names
        // localhost.
        QVERIFY(bytes.contains("src=\"file:///boards/100%25%20zoom.jpg\""));
    }

    // OpenTimelineIO: every object names its schema and version, with the fields the schema has.
    void otio_structure()
    {
        const EditorialTimeline t = sample(base_of(25, false, 90000));
        const QJsonObject root = QJsonDocument::fromJson(otio_document(t)).object();
        // The schemas the writer may use, each with the fields it must have. An object with a
        // schema outside this table fails the test, so a new kind of object has to be added here.
        const QHash<QString, QStringList> fields = {
            {QStringLiteral("Timeline.1"), {"name", "metadata", "global_start_time", "tracks"}},
            {QStringLiteral("Stack.1"), {"name", "metadata", "source_range", "effects", "markers", "enabled", "children"}},
            {QStringLiteral("Track.1"), {"name", "metadata", "source_range", "effects", "markers", "enabled", "children", "kind"}},
            {QStringLiteral("Clip.2"), {"name", "metadata", "source_range", "effects", "markers", "enabled",
                                        "media_references", "active_media_reference_key"}},
            {QStringLiteral("Gap.1"), {"name", "metadata", "source_range", "effects", "markers", "enabled"}},
            {QStringLiteral("ExternalReference.1"), {"name", "metadata", "available_range", "target_url"}},
            {QStringLiteral("Marker.2"), {"name", "metadata", "color", "marked_range", "comment"}},
            {QStringLiteral("RationalTime.1"), {"rate", "value"}},
            {QStringLiteral("TimeRange.1"), {"duration", "start_time"}},
        };
        QHash<QString, int> seen;
        // A std::function, because the lambda calls itself. A failed check inside it leaves only
        // the current call, but the test is still marked as failed.
        std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &value) {
            if (value.isArray()) {
                for (const QJsonValue &v : value.toArray())
                    walk(v);
                return;
            }
            if (!value.isObject())
                return;
            const QJsonObject o = value.toObject();
            // Objects without a schema, such as plain metadata, are not checked themselves, but
            // the loop below still descends into them.
            if (o.contains(QStringLiteral("OTIO_SCHEMA"))) {
                const QString schema = o.value(QStringLiteral("OTIO_SCHEMA")).toString();
                QVERIFY2(fields.contains(schema), qPrintable(schema));
                for (const QString &field : fields.value(schema))
                    QVERIFY2(o.contains(field), qPrintable(schema + u' ' + field));
                ++seen[schema];
            }
            for (const QJsonValue &v : o)
                walk(v);
        };
        walk(root);
        QCOMPARE(root.value(QStringLiteral("OTIO_SCHEMA")).toString(), QStringLiteral("Timeline.1"));
        // Sounds are clips too, so both counts cover pictures and sounds: 6 + 2.
        QCOMPARE(seen.value(QStringLiteral("Clip.2")), t.clips.size() + t.sounds.size());
        QCOMPARE(seen.value(QStringLiteral("ExternalReference.1")), t.clips.size() + t.sounds.size());
        // One track for all pictures and one for each sound.
        QCOMPARE(seen.value(QStringLiteral("Track.1")), 1 + t.sounds.size());
        QCOMPARE(seen.value(QStringLiteral("Gap.1")), 1);   // before the later sound
        QCOMPARE(seen.value(QStringLiteral("Marker.2")), t.markers.size());
        const QJsonArray tracks = root.value(QStringLiteral("tracks")).toObject().value(QStringLiteral("children")).toArray();
        QCOMPARE(tracks[0].toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("Video"));
        QCOMPARE(tracks[1].toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("Audio"));
        const QJsonObject first = tracks[0].toObject().value(QStringLiteral("children")).toArray()[0].toObject();
        const QJsonObject panel = first.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("tolvane")).toObject();
        // All keys must be present even when they hold nothing; this first panel has neither a
        // note nor a colour.
        for (const char *key : {"panel_id", "shot", "scene", "dialogue", "action", "note", "color"})
            QVERIFY2(panel.contains(QLatin1String(key)), key);
        QCOMPARE(panel.value(QStringLiteral("dialogue")).toString(), QStringLiteral("Where, exactly?"));
        // A marker's colour must be one of these names, so a panel's own colour such as "#e04040"
        // can't be written as it is.
        static const QStringList colors = {"PINK", "RED", "ORANGE", "YELLOW", "GREEN", "CYAN", "BLUE", "PURPLE", "MAGENTA", "BLACK", "WHITE"};
        for (const QJsonValue &m : tracks[0].toObject().value(QStringLiteral("markers")).toArray())
            QVERIFY(colors.contains(m.toObject().value(QStringLiteral("color")).toString()));
    }

    void markers_mark_shot_starts_and_noted_panels()
    {
        const EditorialTimeline t = sample(base_of(24));
        const QList<EditorialMarker> shots = editorial_markers(t.clips, false);
        // One marker for each shot, at its first clip; the six clips make three shots.
        QCOMPARE(shots.size(), 3);
        QCOMPARE(shots[0].name, QStringLiteral("SH0010"));
        QCOMPARE(shots[0].comment, QStringLiteral("Where, exactly?"));
        // The second shot starts after the first two clips, at frame 7 + 20 = 27.
        QCOMPARE(shots[1].frame, qint64(t.clips[0].frames + t.clips[1].frames));
        // The clip with the note is also the one that opens the second shot. It still gets a
        // marker for the note besides the shot's marker, so three become four.
        QCOMPARE(editorial_markers(t.clips, true).size(), 4);   // and the one note
    }

    // Cuts made in an editor rather than by this program: files named by id after their first use, a
    // transition's -1 times, a generated title, compound clips, gaps and a start at one hour.
    void cuts_made_elsewhere_are_read_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("clips");   // "name frames media-or-title"
        QTest::addColumn<qint64>("start");
        // The -1 times are resolved through the transition from 28 to 32. The two clips meet in
        // its middle, at 30, so "wide" runs from 10 to 30 and "close" from 30 to 50, 20 frames
        // each. The slug has no file and counts as a title. The last clip names its file by id
        // alone and must get the path given under f1 earlier.
        QTest::newRow("FCP 7 XML") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
"<!DOCTYPE xmeml>\n"
"<xmeml version=\"4\"><project><name>p</name><children><sequence id=\"s1\"><name>Cut 3</name><duration>70</duration>\n"
"<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>\n"
"<timecode><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate><string>01:00:00;00</string><displayformat>DF</displayformat></timecode>\n"
"<media><video><track>\n"
"<generatoritem id=\"g1\"><name>Slug</name><start>0</start><end>10</end><in>0</in><out>10</out></generatoritem>\n"
"<clipitem id=\"c1\"><name>wide</name><start>10</start><end>-1</end><in>0</in><out>20</out>\n"
"<file id=\"f1\"><name>wide.png</name><pathurl>file://localhost/b/wide%20shot.png</pathurl></file></clipitem>\n"
"<transitionitem><start>28</start><end>32</end></transitionitem>\n"
"<clipitem id=\"c2\"><name>close</name><start>-1</start><end>50</end><in>5</in><out>25</out>\n"
"<file id=\"f2\"><name>close.png</name><pathurl>file:///b/close.png</pathurl></file></clipitem>\n"
"<clipitem id=\"c3\"><name>wide again</name><start>50</start><end>70</end><in>0</in><out>20</out><file id=\"f1\"/></clipitem>\n"
"</track></video></media></sequence></children></project></xmeml>")
                                   << "cut.xml"
                                   << QStringList{"Slug 10 title", "wide 20 /b/wide shot.png", "close 20 /b/close.png",
                                                  "wide again 20 /b/wide shot.png"}
                                   << qint64(107892);
        // A frame lasts 100/2500 s, which is 25 a second, so the start of 3600 s is frame 90000.
        // The gap is not a clip of the result. "wide clip" finds its picture through the video
        // element inside it, and the compound clip has no single file, so it counts as a title.
        // The sequence inside the compound resource comes first in the document but must not be
        // taken for the cut.
        QTest::newRow("FCPXML") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
"<!DOCTYPE fcpxml>\n"
"<fcpxml version=\"1.11\"><resources>\n"
"<format id=\"r1\" frameDuration=\"100/2500s\" width=\"1920\" height=\"1080\"/>\n"
"<asset id=\"r2\" name=\"wide\" start=\"0s\" duration=\"0s\" hasVideo=\"1\"><media-rep kind=\"original-media\" src=\"file:///b/wide.png\"/></asset>\n"
"<asset id=\"r3\" name=\"vo\" start=\"0s\" duration=\"60s\" hasAudio=\"1\"><media-rep kind=\"original-media\" src=\"file:///s/vo.wav\"/></asset>\n"
"<media id=\"r4\" name=\"Compound\"><sequence format=\"r1\"><spine><gap offset=\"0s\" duration=\"1s\"/></spine></sequence></media>\n"
"<effect id=\"r5\" name=\"Basic Title\" uid=\".../Titles.localized/Basic Text.localized/Basic Title.localized/Basic Title.moti\"/>\n"
"</resources><library><event name=\"e\"><project name=\"Edit 2\"><sequence format=\"r1\" tcStart=\"3600s\" tcFormat=\"NDF\">\n"
"<spine>\n"
"<gap name=\"Gap\" offset=\"3600s\" duration=\"1s\"/>\n"
"<clip name=\"wide clip\" offset=\"3601s\" duration=\"2s\" start=\"10s\"><video ref=\"r2\" offset=\"10s\" duration=\"2s\"/>\n"
"<asset-clip ref=\"r3\" lane=\"-1\" offset=\"10s\" duration=\"1s\" start=\"2s\" name=\"vo\"><adjust-volume amount=\"-4dB\"/></asset-clip></clip>\n"
"<title ref=\"r5\" name=\"Card\" offset=\"3603s\" duration=\"12/25s\"/>\n"
"<ref-clip ref=\"r4\" name=\"Compound\" offset=\"3603.48s\" duration=\"13/25s\"/>\n"
"</spine></sequence></project></event></library></fcpxml>")
                                << "cut.fcpxml"
                                << QStringList{"wide clip 50 /b/wide.png", "Card 12 title", "Compound 13 title"}
                                << qint64(90000);
        // Covers both ways of naming media, the single reference of Clip.1 and the keyed
        // references of Clip.2. The gap and the transition yield no clip. The generated clip is
        // timed at 48 a second, so its 20 units become 10 frames at 24.
        QTest::newRow("OTIO") << QByteArray("{\"OTIO_SCHEMA\":\"Timeline.1\",\"name\":\"T\",\"global_start_time\":{\"OTIO_SCHEMA\":\"RationalTime.1\",\"rate\":24.0,\"value\":86400},\n"
"\"tracks\":{\"OTIO_SCHEMA\":\"Stack.1\",\"children\":[{\"OTIO_SCHEMA\":\"Track.1\",\"kind\":\"Video\",\"children\":[\n"
"{\"OTIO_SCHEMA\":\"Gap.1\",\"source_range\":{\"OTIO_SCHEMA\":\"TimeRange.1\",\"start_time\":{\"OTIO_SCHEMA\":\"RationalTime.1\",\"rate\":24,\"value\":0},\"duration\":{\"OTIO_SCHEMA\":\"RationalTime.1\",\"rate\":24,\"value\":5}}},\n"
"{\"OTIO_SCHEMA\":\"Clip.1\",\"name\":\"a\",\"source_range\":{\"OTIO_SCHEMA\":\"TimeRange.1\",\"start_time\":{\"OTIO_SCHEMA\":\"RationalTime.1\",\"rate\":24,\"value\":0},\"duration\":{\"OTIO_SCHEMA\":\"RationalTime.1\",\"rate\":24,\"value\":30}},\n"
" \"media_reference\":{\"OTIO_SCHEMA\":\"ExternalReference.1\",\"target_url\":\"/b/a.png\"}},\n"
"{\"OTIO_SCHEMA\":\"Transition.1\",\"name\":\"x\"},\n"
"{\"OTIO_SCHEMA\":\"Clip.2\",\"name\":\"gen\",\"source_range\":{\"OTIO_SCHEMA\":\"TimeRange.1\",\"start_time\":{\"OTIO_SCHEMA\":\"RationalTime.1\",\"rate\":48,\"value\":0},\"duration\":{\"OTIO_SCHEMA\":\"RationalTime.1\",\"rate\":48,\"value\":20}},\n"
" \"media_references\":{\"DEFAULT_MEDIA\":{\"OTIO_SCHEMA\":\"GeneratorReference.1\"}},\"active_media_reference_key\":\"DEFAULT_MEDIA\"}\n"
"]}]}}")
                              << "cut.otio" << QStringList{"a 30 /b/a.png", "gen 10 title"} << qint64(86400);
        // The dissolve is written as two lines of event 002: an outgoing cut of no length, which
        // is dropped, and 12 frames of BL, read as a title. The last source file is a relative
        // path, so the clip stays with its 48 frames and an empty media, which leaves the trailing
        // space in the expected text.
        QTest::newRow("EDL with a dissolve") << QByteArray("TITLE: reel 1\r\nFCM: NON-DROP FRAME\r\n\r\n"
                                                           "001  AX       V     C        00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\r\n"
                                                           "* FROM CLIP NAME: one\r\n* SOURCE FILE: /b/one.png\r\n"
                                                           "002  AX       V     C        00:00:01:00 00:00:01:00 01:00:01:00 01:00:01:00\r\n"
                                                           "002  BL       V     D    012 00:00:00:00 00:00:00:12 01:00:01:00 01:00:01:12\r\n"
                                                           "003  AX       V     C        00:00:00:00 00:00:02:00 01:00:01:12 01:00:03:12\r\n"
                                                           "* FROM CLIP NAME: two\r\n* SOURCE FILE: relative/two.png\r\n")
                                             << "cut.edl" << QStringList{"one 24 /b/one.png", "BL 12 title", "two 48 "}
                                             << qint64(86400);
    }

    void cuts_made_elsewhere_are_read()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QStringList, clips);
        QFETCH(qint64, start);
        QString error;
        // 24 is handed in for all rows, yet the FCPXML row is expected at 25: a rate given in the
        // file wins over the caller's.
        const std::optional<EditorialCut> cut = read_editorial_cut(bytes, name, base_of(24), &error);
        QVERIFY2(cut, qPrintable(error));
        QStringList got;
        for (const CutClip &c : cut->clips)
            got << QStringLiteral("%1 %2 %3").arg(c.name).arg(c.frames).arg(c.is_title ? QStringLiteral("title") : c.media);
        // One line for each clip, so a mismatch in order, length or media shows in a single
        // comparison.
        QCOMPARE(got, clips);
        QCOMPARE(cut->base.start_frame, start);
        if (name == QLatin1String("cut.fcpxml")) {
            QCOMPARE(cut->base.rate, FrameRate(25));
            QCOMPARE(cut->sounds.size(), 1);
            QCOMPARE(cut->sounds[0].offset_frames, qint64(25));   // a second in, where the clip's 10 s point is
            QCOMPARE(cut->sounds[0].in_frames, qint64(50));
            QCOMPARE(cut->sounds[0].gain_db, -4.0);
        }
        // The clip with the relative path is kept, so the warning is what tells the user that its
        // media was left aside.
        if (name == QLatin1String("cut.edl"))
            QVERIFY(cut->warnings.join(u'\n').contains(QStringLiteral("absolute")));
    }

    void hostile_files_are_refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // Several rows below damage this valid file by replacing an exact piece of text. If the
        // writer's output changes so that the text no longer occurs, the file stays valid and the
        // row fails.
        const QByteArray good = xmeml_document(sample(base_of(24)));
        QTest::newRow("truncated") << good.left(good.size() / 2) << "cut.xml" << "truncated";
        // The tags are not closed either, yet the expected reason is the nesting: the depth limit
        // must stop the reader before it comes to the end of the data.
        QByteArray deep = "<xmeml version=\"5\">";
        for (int i = 0; i < 200; ++i)
            deep += "<a>";
        QTest::newRow("deep nesting") << deep << "cut.xml" << "nested";
        // The same depth inside an element the reader has no use for, since skipping must obey the
        // limit as well.
        QByteArray deep_skipped = "<xmeml version=\"5\"><sequence><labels>";
        for (int i = 0; i < 200; ++i)
            deep_skipped += "<a>";
        QTest::newRow("deep nesting in what is skipped") << deep_skipped << "cut.xml" << "nested";
        // A document that declares entities is refused as a whole, whether they would multiply
        // text, as here, or name another file, as in the next row.
        QTest::newRow("billion laughs") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE xmeml [<!ENTITY a \"ha\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                                      "<xmeml version=\"5\"><sequence><name>&b;</name></sequence></xmeml>")
                                        << "cut.xml" << "entities";
        QTest::newRow("external entity") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE xmeml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                                       "<xmeml version=\"5\"><sequence><name>&x;</name></sequence></xmeml>")
                                         << "cut.xml" << "entities";
        QByteArray zero_rate = good;
        zero_rate.replace("<timebase>24</timebase>", "<timebase>0</timebase>");
        QTest::newRow("rate 0") << zero_rate << "cut.xml" << "frame rate";
        // A frame of 1/1000000 s is a valid fraction but no usable rate, so the rate needs an
        // upper limit as well as a lower one.
        QByteArray fast = fcpxml_document(sample(base_of(24)));
        fast.replace("frameDuration=\"1/24s\"", "frameDuration=\"1/1000000s\"");
        QTest::newRow("rate 1000000") << fast << "cut.fcpxml" << "frame rate";
        // The first clip ends at frame 7. The replacement is -40 and not -1, because -1 has a
        // meaning in this format: the time comes from a transition.
        QByteArray negative = good;
        negative.replace("<end>7</end>", "<end>-40</end>");
        QTest::newRow("negative duration") << negative << "cut.xml" << "negative";
        QByteArray enormous = good;
        enormous.replace("<end>7</end>", "<end>900000000000</end>");
        QTest::newRow("enormous duration") << enormous << "cut.xml" << "day";
        // 1e300 is a valid JSON number but far beyond a 64-bit integer, so the limit has to be
        // tested before the value is turned into frames. The replaced 7 is the length of the first
        // clip.
        QByteArray long_otio = otio_document(sample(base_of(24)));
        long_otio.replace("\"value\":7}", "\"value\":1e300}");
        QTest::newRow("enormous OTIO time") << long_otio << "cut.otio" << "day";
        // The brackets are all closed, so nothing but the depth is wrong here.
        QTest::newRow("deep JSON") << (QByteArray(500, '[') + QByteArray(500, ']')) << "cut.otio" << "nested";
        QTest::newRow("not a cut") << QByteArray("\x89PNG\r\n\x1a\nrubbish") << "cut.png" << "not an";
        QTest::newRow("empty") << QByteArray() << "cut.xml" << "empty";
        QTest::newRow("EDL without events") << QByteArray("TITLE: x\nFCM: NON-DROP FRAME\n") << "cut.edl" << "no events";
        // One byte above the limit, the smallest size that must be refused.
        QTest::newRow("huge") << QByteArray(CUT_MAX_BYTES + 1, ' ') << "cut.xml" << "larger";
    }

    void hostile_files_are_refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QString error;
        QVERIFY(!read_editorial_cut(bytes, name, base_of(24), &error));
        // The message is checked too, so that a file refused for some other reason does not pass.
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void the_size_is_checked_before_the_file_is_read()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("big.xml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Setting the size writes no data, so the test is quick and takes little disk space. The
        // answer must be about the size, because the content is nothing but zero bytes.
        QVERIFY(file.resize(100LL * 1024 * 1024));   // sparse: 100 MB
        file.close();
        QString error;
        QVERIFY(!read_editorial_cut_file(file.fileName(), base_of(24), &error));
        QVERIFY2(error.contains(QStringLiteral("larger")), qPrintable(error));
    }

    // An empty path means that the reference is refused. Those that pass are absolute paths on
    // this computer, given plainly or as a URL with no host or with localhost.
    void media_paths_stay_local_and_absolute_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("path");
        QTest::newRow("localhost URL") << "file://localhost/a%20b/c%23.png" << "/a b/c#.png";
        QTest::newRow("empty host URL") << "file:///x/%C3%BC.png" << "/x/ü.png";
        QTest::newRow("plain absolute") << "/boards/p, 1.png" << "/boards/p, 1.png";
        QTest::newRow("another host") << "file://server/share/p.png" << "";
        // Begins with a slash like an absolute path, but the double slash names another computer.
        QTest::newRow("network path") << "//server/share/p.png" << "";
        QTest::newRow("http") << "http://example.com/p.png" << "";
        QTest::newRow("relative") << "boards/p.png" << "";
        // A path with ".." is refused outright rather than resolved.
        QTest::newRow("climbing") << "/boards/../../etc/passwd" << "";
        // "%2E%2E" is ".." once decoded, so the test for climbing has to come after the decoding.
        QTest::newRow("climbing URL") << "file:///boards/%2E%2E/etc/passwd" << "";
    }

    void media_paths_stay_local_and_absolute()
    {
        QFETCH(QString, reference);
        QFETCH(QString, path);
        QString reason;
        QCOMPARE(cut_media_path(reference, &reason), path);
        // The reason is filled in exactly when the path is refused, so a caller can rely on either
        // one.
        QCOMPARE(reason.isEmpty(), !path.isEmpty());
    }

    // A clip whose media is left aside keeps its place; the reader says why.
    void a_clip_on_another_host_is_kept_without_its_media()
    {
        QByteArray bytes = xmeml_document(sample(base_of(24)));
        // Changes the host of one picture only, the fifth of the sample, which is index 4 below.
        bytes.replace("file://localhost/boards/plain.png", "file://evil.example/boards/plain.png");
        QString error;
        const std::optional<EditorialCut> cut = read_editorial_cut(bytes, QStringLiteral("cut.xml"), base_of(24), &error);
        QVERIFY2(cut, qPrintable(error));
        QCOMPARE(cut->clips[4].media, QString());
        QCOMPARE(cut->warnings.size(), 1);
        QVERIFY(cut->warnings.first().contains(QStringLiteral("another computer")));
    }

    // The short names stand for paths that the test builds: "a#2" is the second use of a, "new" a
    // picture the board doesn't have, "title" a placeholder. The board starts with a, b, c and d
    // in the grid and s in the stash.
    void edited_cuts_conform_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("grid");     // board names after the conform
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<QStringList>("stash");
        QTest::newRow("unchanged") << "" << QStringList{"a", "b", "c", "d"} << QList<int>{24, 36, 12, 48} << QStringList{};
        QTest::newRow("retimed") << "retime" << QStringList{"a", "b", "c", "d"} << QList<int>{24, 30, 12, 48} << QStringList{};
        QTest::newRow("reordered") << "swap" << QStringList{"a", "c", "b", "d"} << QList<int>{24, 12, 36, 48} << QStringList{};
        // A panel whose clip is gone is not lost: it goes to the stash, behind what is already
        // there.
        QTest::newRow("clip removed") << "remove" << QStringList{"a", "b", "d"} << QList<int>{24, 36, 48} << QStringList{"s", "c"};
        QTest::newRow("panel used twice") << "twice" << QStringList{"a", "b", "c", "d", "a#2"} << QList<int>{24, 36, 12, 48, 10}
                                          << QStringList{};
        QTest::newRow("clip renamed") << "rename" << QStringList{"a", "b", "c", "d"} << QList<int>{24, 36, 12, 48} << QStringList{};
        QTest::newRow("unknown image") << "image" << QStringList{"a", "new", "b", "c", "d"} << QList<int>{24, 20, 36, 12, 48}
                                       << QStringList{};
        QTest::newRow("title clip") << "title" << QStringList{"title", "a", "b", "c", "d"} << QList<int>{24, 24, 36, 12, 48}
                                    << QStringList{};
        // The cut runs at 48 with doubled frame counts, so in the board's own rate all lengths are
        // as before.
        QTest::newRow("another frame rate") << "rate" << QStringList{"a", "b", "c", "d"} << QList<int>{24, 36, 12, 48} << QStringList{};
        // A clip that shows a stashed panel brings it back into the grid and empties the stash.
        QTest::newRow("from the stash") << "stash" << QStringList{"a", "b", "s", "c", "d"} << QList<int>{24, 36, 18, 12, 48}
                                        << QStringList{};
    }

    // The board exported as FCP 7 XML, edited as an editor would, read back and planned.
    void edited_cuts_conform()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, grid);
        QFETCH(QList<int>, frames);
        QFETCH(QStringList, stash);
        // Turns a short name into its address. For "a#2" the last two characters are cut off and
        // the rest becomes the second use of /b/a.png.
        const auto path = [](const QString &name) {
            if (name == QLatin1String("title"))
                return QStringLiteral("/cuts/placeholders/0001 Main title.png");
            if (name.endsWith(QLatin1String("#2")))
                return use_address(QStringLiteral("/b/%1.png").arg(name.chopped(2)), 2);
            return QStringLiteral("/b/%1.png").arg(name);
        };
        ConformBoard board;
        board.base = base_of(24);
        for (const char *name : {"a", "b", "c", "d"})
            board.grid << path(QLatin1String(name));
        board.stash << path(QStringLiteral("s"));
        // At 24 frames a second these are 24, 36, 12 and 48 frames, the lengths the table expects
        // for an untouched cut.
        board.durations_ms = {{path("a"), 1000}, {path("b"), 1500}, {path("c"), 500}, {path("d"), 2000}};
        EditorialTimeline t;
        t.name = QStringLiteral("board");
        t.base = board.base;
        for (const QString &p : std::as_const(board.grid)) {
            EditorialClip c;
            c.path = p;
            c.frames = duration_frames(duration_of(board.durations_ms, p), board.base.rate);
            t.clips << c;
        }
        QByteArray bytes = xmeml_document(t);
        // The cut passes through the real writer and reader before it is edited, so its clips
        // carry what an exported file would give them.
        std::optional<EditorialCut> cut = read_editorial_cut(bytes, QStringLiteral("cut.xml"), board.base, nullptr);
        QVERIFY(cut);
        // A reference, so the edits below change the cut that is planned later.
        QList<CutClip> &clips = cut->clips;
        if (edit == QLatin1String("retime")) {
            clips[1].frames = 30;
        } else if (edit == QLatin1String("swap")) {
            clips.swapItemsAt(1, 2);
        } else if (edit == QLatin1String("remove")) {
            clips.removeAt(2);
        } else if (edit == QLatin1String("twice")) {
            clips << clips[0];
            clips.last().frames = 10;
        } else if (edit == QLatin1String("rename")) {
            clips[2].name = QStringLiteral("renamed by the editor");
        } else if (edit == QLatin1String("image")) {
            // The new clip carries no panel identity and no board path, so the planner can accept
            // its media only because options.exists knows the file.
            CutClip c;
            c.name = QStringLiteral("new.png");
            c.media = path(QStringLiteral("new"));
            c.frames = 20;
            clips.insert(1, c);
        } else if (edit == QLatin1String("title")) {
            // Has no media at all, so the plan must supply a placeholder picture in the folder
            // given in the options.
            CutClip c;
            c.name = QStringLiteral("Main title");
            c.is_title = true;
            c.frames = 24;
            clips.prepend(c);
        } else if (edit == QLatin1String("rate")) {
            cut->base.rate = FrameRate(48);
            for (CutClip &c : clips)
                c.frames *= 2;
        } else if (edit == QLatin1String("stash")) {
            // Has a media path but no name or identity, so the stashed panel is found by its path
            // alone.
            CutClip c;
            c.media = path(QStringLiteral("s"));
            c.frames = 18;
            clips.insert(2, c);
        }
        ConformOptions options;
        options.placeholder_folder = QStringLiteral("/cuts/placeholders");
        // Stands in for the disk: the new picture is the one file reported as present, so no real
        // files are needed.
        options.exists = [](const QString &p) { return p == QLatin1String("/b/new.png"); };
        const ConformPlan plan = plan_conform(*cut, board, options);
        QStringList expected;
        for (const QString &name : grid)
            expected << path(name);
        QCOMPARE(plan.grid, expected);
        for (int i = 0; i < plan.grid.size(); ++i) {
            // A panel without an entry in the plan keeps its duration, so the board's value is
            // used in its place.
            const int ms = plan.durations_ms.value(plan.grid[i], duration_of(board.durations_ms, plan.grid[i]));
            QCOMPARE(duration_frames(ms, board.base.rate), frames[i]);
        }
        QStringList expected_stash;
        for (const QString &name : stash)
            expected_stash << path(name);
        // An empty column means that the stash is as it was, with s in it. The row that takes s
        // out is the exception and expects it to be really empty.
        if (stash.isEmpty() && edit != QLatin1String("stash"))
            expected_stash << path(QStringLiteral("s"));
        QCOMPARE(plan.stash, expected_stash);
        // A new clip name or another frame rate does not change the board, so those plans must
        // count as empty, just like the untouched cut.
        QCOMPARE(plan.changes_nothing(), edit.isEmpty() || edit == QLatin1String("rename") || edit == QLatin1String("rate"));
        const QString report = conform_report(plan, QStringLiteral("cut.xml"));
        QCOMPARE(report.contains(QStringLiteral("Nothing changes")), plan.changes_nothing());
        if (edit == QLatin1String("retime"))
            QVERIFY2(report.contains(QStringLiteral("b.png: 36 → 30 frames")), qPrintable(report));
        // Swapping two neighbours is reported as one panel moved, not as two.
        if (edit == QLatin1String("swap"))
            QCOMPARE(plan.moved.size(), 1);
        if (edit == QLatin1String("rate"))
            QVERIFY(report.contains(QStringLiteral("Rate change")));
        if (edit == QLatin1String("title")) {
            QCOMPARE(plan.placeholders.size(), 1);
            QCOMPARE(plan.placeholders.first().name, QStringLiteral("Main title"));
        }
    }

    // The panel's identity finds it even when the editor renamed the clip and relinked its media.
    void the_panel_id_wins_over_paths_and_names()
    {
        ConformBoard board;
        board.base = base_of(25);
        board.grid = QStringList{QStringLiteral("/b/x.png"), QStringLiteral("/b/y.png")};
        // x has identity 7 and y has 8, and the clips below carry these with names and paths that
        // point the other way.
        board.panel_ids = {{QStringLiteral("/b/x.png"), QStringLiteral("7")}, {QStringLiteral("/b/y.png"), QStringLiteral("8")}};
        EditorialCut cut;
        cut.base = board.base;
        cut.clips << CutClip{QStringLiteral("y.png"), QStringLiteral("/proxies/y.png"), QString(), QStringLiteral("7"), 25, false};
        // This path is exactly x on the board, yet the identity says y. Going by path would give
        // the grid y, x instead of the expected x, y.
        cut.clips << CutClip{QStringLiteral("x.png"), QStringLiteral("/b/x.png"), QString(), QStringLiteral("8"), 25, false};
        const ConformPlan plan = plan_conform(cut, board);
        QCOMPARE(plan.grid, QStringList({QStringLiteral("/b/x.png"), QStringLiteral("/b/y.png")}));
    }

    // Pages of one document share its file: the clip's name tells them apart.
    void pages_of_one_document_follow_their_names()
    {
        ConformBoard board;
        board.base = base_of(24);
        const QString pdf = QStringLiteral("/b/act 1.pdf");
        for (int page = 0; page < 3; ++page)
            board.grid << page_address(pdf, page);
        EditorialCut cut;
        cut.base = board.base;
        // All three clips have the same media and no identity, so the name, built here as the
        // board's pages are named, is the one thing that differs.
        for (int page : {2, 0, 1})
            cut.clips << CutClip{picture_name(page_address(pdf, page)), pdf, QString(), QString(), 24, false};
        const ConformPlan plan = plan_conform(cut, board);
        QCOMPARE(plan.grid, QStringList({board.grid[2], board.grid[0], board.grid[1]}));
        // Three clips on one file are three panels here, not one panel used three times.
        QVERIFY(plan.second_uses.isEmpty());
    }

    void sound_tracks_can_follow_the_cut()
    {
        ConformBoard board;
        board.base = base_of(24);
        board.grid = QStringList{QStringLiteral("/b/x.png")};
        // A single clip is enough, since the sample's two sounds do not depend on the number of
        // clips. Its path is then changed to the board's panel so that the picture side matches.
        EditorialTimeline t = sample(base_of(24), 1);
        t.clips[0].path = board.grid[0];
        t.clips[0].frames = 48;
        const std::optional<EditorialCut> cut = read_editorial_cut(otio_document(t), QStringLiteral("c.otio"), board.base, nullptr);
        QVERIFY(cut);
        ConformOptions options;
        // Sounds are left alone unless asked for, so the plan fills its optional list only with
        // this set.
        options.replace_sound = true;
        const ConformPlan plan = plan_conform(*cut, board, options);
        QVERIFY(plan.sounds);
        QCOMPARE(plan.sounds->size(), 2);
        QCOMPARE(plan.sounds->at(0).offset_ms, 500);    // 12 frames later
        // One signed offset holds both cases: a positive value delays the sound, 12 / 24 s being
        // 500 ms, and a negative one skips into the file, 30 / 24 s being 1250 ms.
        QCOMPARE(plan.sounds->at(1).offset_ms, -1250);  // 30 frames into the file
        QVERIFY(plan.sounds->at(1).mute);
        // Conformed again, the same sound changes nothing.
        board.audio = *plan.sounds;
        // The optional itself must be empty, which says that the tracks need no change; a list
        // without entries would be a different answer.
        QVERIFY(!plan_conform(*cut, board, options).sounds);
    }
};

QTEST_MAIN(EditorialTest)
#include "tst_editorial.moc"
