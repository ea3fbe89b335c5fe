/*
 * Reads and writes the marker list in a sequence's JSON, and shows markers as labels, board lines
 * and LOC comments in an edit decision list. Only the time in milliseconds is stored; the frame is
 * worked out from it at the rate passed in. Reading and storing both sort by time, the order
 * insert_marker depends on. Board lines and LOC comments take their frame from marker_frame and
 * their text from marker_label, so a marker lands on the same frame in both.
 */
#include "timeline_markers.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>

#include "timeline_files.h"

QList<TimelineMarker> markers_from(const QJsonObject &top)
{
    QList<TimelineMarker> out;
    const QJsonArray list = top.value(KEY_MARKERS).toArray();
    for (const QJsonValue &value : list) {
        // The cap counts accepted markers, so entries skipped below do not use it up.
        if (out.size() >= MARKER_MAX_COUNT)
            break;
        if (!value.isObject())
            continue;
        const QJsonObject o = value.toObject();
        const QJsonValue ms = o.value(QStringLiteral("ms"));
        // A missing or non-number "ms" becomes -1 and is refused. The limit of 9e15 lies below
        // 2^53, so each whole value up to it is exact as a double and fits qint64.
        const double v = ms.toDouble(-1);
        if (!ms.isDouble() || v < 0 || v > 9e15 || v != std::floor(v))
            continue;
        TimelineMarker m;
        m.ms = qint64(v);
        m.name = o.value(QStringLiteral("name")).toString().left(MARKER_MAX_NAME_CHARS);
        m.note = o.value(QStringLiteral("note")).toString().left(MARKER_MAX_NOTE_CHARS);
        out << m;
    }
    // Stable, so markers at the same time keep their file order. The cap was applied before this,
    // so it keeps the first ones in the file, not the earliest in time.
    std::stable_sort(out.begin(), out.end(), [](const TimelineMarker &a, const TimelineMarker &b) { return a.ms < b.ms; });
    return out;
}

// The list is taken by value, so sorting it leaves the caller's order alone.
void store_markers(QList<TimelineMarker> markers, QJsonObject *top)
{
    if (markers.isEmpty()) {
        top->remove(KEY_MARKERS);
        return;
    }
    std::stable_sort(markers.begin(), markers.end(),
                     [](const TimelineMarker &a, const TimelineMarker &b) { return a.ms < b.ms; });
    QJsonArray list;
    for (const TimelineMarker &m : std::as_const(markers)) {
        QJsonObject o{{QStringLiteral("ms"), double(m.ms)}};
        if (!m.name.isEmpty())
            o.insert(QStringLiteral("name"), m.name);
        if (!m.note.isEmpty())
            o.insert(QStringLiteral("note"), m.note);
        list.append(o);
    }
    top->insert(KEY_MARKERS, list);
}

qint64 marker_frame(const TimelineMarker &marker, const FrameRate &rate)
{
    return frames_for_ms(marker.ms, rate);
}

qint64 marker_ms_at_frame(qint64 frame, const FrameRate &rate)
{
    return ms_for_frames(std::max<qint64>(0, frame), rate);
}

int insert_marker(QList<TimelineMarker> *markers, const TimelineMarker &marker)
{
    // Needs a list already sorted by time: among 100, 200, 200, 300 a new 200 goes in at index 3.
    const auto it = std::upper_bound(markers->begin(), markers->end(), marker,
                                     [](const TimelineMarker &a, const TimelineMarker &b) { return a.ms < b.ms; });
    const int index = int(it - markers->begin());
    markers->insert(index, marker);
    return index;
}

QString marker_label(const TimelineMarker &marker)
{
    // simplified() turns line breaks into spaces, which keeps the label on one line, and empties a
    // name made of blanks only.
    const QString name = marker.name.simplified().isEmpty() ? QStringLiteral("Marker") : marker.name.simplified();
    const QString note = marker.note.simplified();
    return note.isEmpty() ? name : name + QStringLiteral(" — ") + note;
}

QStringList marker_lines(const QList<TimelineMarker> &markers, qint64 first_frame, qint64 end_frame,
                         const TimeBase &base)
{
    QStringList lines;
    for (const TimelineMarker &m : markers) {
        const qint64 f = marker_frame(m, base.rate);
        if (f >= first_frame && f < end_frame)
            lines << position_timecode(f, base) + QStringLiteral("  ") + marker_label(m);
    }
    return lines;
}

QByteArray edl_with_markers(const QByteArray &edl, const QList<TimelineMarker> &markers, const TimeBase &base)
{
    if (markers.isEmpty())
        return edl;
    const int fps = timecode_fps(base.rate);
    const bool drop = base.drop_frame && can_drop_frame(base.rate);
    // Record times run from the time base's start, as the list itself was written.
    const qint64 record_start = base.start_frame;
    // A picture event: number, reel, "V", "C", then source in and out, record in and out.
    static const QRegularExpression event(QStringLiteral(
        "^\\d{3,}\\s+\\S+\\s+V\\s+C\\s+\\S+\\s+\\S+\\s+(\\d\\d:\\d\\d:\\d\\d[:;]\\d\\d)\\s+(\\d\\d:\\d\\d:\\d\\d[:;]\\d\\d)\\s*$"));
    const QStringList lines = QString::fromUtf8(edl).split(u'\n');
    QStringList out;
    qint64 open_in = -1, open_out = -1;
    const auto close_event = [&] {
        if (open_in < 0)
            return;
        for (const TimelineMarker &m : markers) {
            // Marker frames count from the sequence's start, record times from the time base's:
            // with a start frame of 86400, a marker on frame 48 is compared as 86448.
            const qint64 at = record_start + marker_frame(m, base.rate);
            // The record out is exclusive, so a marker right on a cut goes to the incoming event
            // only.
            if (at >= open_in && at < open_out)
                out << QStringLiteral("* LOC: %1 RED %2")
                           .arg(frames_to_timecode(at, fps, drop), without_control_characters(marker_label(m)));
        }
        open_in = open_out = -1;
    };
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = event.match(line);
        if (match.hasMatch()) {
            close_event();
            open_in = parse_timecode(match.captured(1), fps, drop).value_or(-1);
            open_out = parse_timecode(match.captured(2), fps, drop).value_or(-1);
        } else if (line.trimmed().isEmpty() || (!line.startsWith(u'*') && open_in >= 0)) {
            // Runs before the current line is added, so the LOC lines stay inside their event,
            // after its own "*" lines, which do not close it.
            close_event();
        }
        out << line;
    }
    // The last event may run to the end of the text with no line after it to close it.
    close_event();
    return out.join(u'\n').toUtf8();
}
