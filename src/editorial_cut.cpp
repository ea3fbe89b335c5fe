/*
 * Reads a cut exported by an editing program, in one of four formats, into a single EditorialCut
 * with its time base, picture clips and sounds. read_editorial_cut checks the size, lets
 * detect_cut_format choose a reader and tests the result's total length. The two XML formats are
 * first loaded into a Tree, OpenTimelineIO goes through Qt's JSON classes, and an EDL is matched
 * line by line. The readers and their helpers throw Refusal to give up on the whole file, and
 * read_editorial_cut turns that into its error text. A media reference that cut_media_path rejects
 * costs the clip its media and adds a warning, but does not refuse the file.
 */
#include "editorial_cut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>
#include <cmath>
#include <vector>

#include "editorial_timeline.h"

namespace {

// A reason to refuse the whole file.
struct Refusal
{
    // A clause that starts with "it" or "its" or names the clip, without a full stop:
    // read_editorial_cut sets it into "The file cannot be read as a cut: %1."
    QString message;
};

// --- rates and times ---------------------------------------------------------------------------------

// A frame rate from frames per second: the standard rate it is (23.976 as 24000/1001 too), 59.94 as
// 60000/1001, another whole number as itself; frames per second outside 1 … 240 are refused.
FrameRate rate_of_fps(double fps)
{
    // The test for a finite number has to be there because every comparison with NaN is false, so
    // NaN would pass both bounds.
    if (!std::isfinite(fps) || fps < 1 || fps > 240)
        throw Refusal{QStringLiteral("its frame rate (%1 fps) is not one a cut can have").arg(fps)};
    // Compared before the whole numbers. The tolerance of 0.005 takes 23.976 as 24000/1001 but
    // leaves 24 alone, which is 0.024 away.
    for (const FrameRate &rate : {FrameRate{24000, 1001}, FrameRate{30000, 1001}, FrameRate{60000, 1001}}) {
        if (std::abs(fps - double(rate.num) / rate.den) < 0.005)
            return rate;
    }
    const double whole = std::round(fps);
    // 25.003 becomes 25, while 12.5 is no whole number and is refused.
    if (std::abs(fps - whole) < 0.005)
        return FrameRate(int(whole));
    throw Refusal{QStringLiteral("its frame rate (%1 fps) is not supported").arg(fps)};
}

qint64 max_frames(const FrameRate &rate)
{
    return CUT_MAX_SECONDS * rate.num / rate.den;
}

// Checks a clip's length in frames.
int clip_frames(qint64 frames, const FrameRate &rate, const QString &name)
{
    if (frames < 0)
        throw Refusal{QStringLiteral("the clip \"%1\" has a negative duration").arg(name.left(80))};
    if (frames > max_frames(rate))
        throw Refusal{QStringLiteral("the clip \"%1\" is longer than a day").arg(name.left(80))};
    // The bound above keeps this cast in range: even a day at 240 fps is 20,736,000 frames.
    return int(frames);
}

// A position or in point in frames, checked.
qint64 position(qint64 frames, const FrameRate &rate)
{
    // Negative positions are allowed down to the same bound, since something may lie before the
    // start of the cut.
    if (frames < -max_frames(rate) || frames > max_frames(rate))
        throw Refusal{QStringLiteral("it places something more than a day from its start")};
    return frames;
}

// --- media paths ---------------------------------------------------------------------------------------

void add_media(const QString &reference, QString *media, QStringList *warnings, const QString &name)
{
    // A clip that names no media is no problem to report: it returns without a warning and leaves
    // `media` as it was.
    if (reference.isEmpty())
        return;
    QString reason;
    *media = cut_media_path(reference, &reason);
    // After 50 warnings the list stops growing, but media is still left aside.
    if (media->isEmpty() && warnings->size() < 50)
        *warnings << QStringLiteral("Clip \"%1\": its media %2 was left aside (%3)").arg(name.left(80), reference.left(200), reason);
}

// --- XML -------------------------------------------------------------------------------------------------

// The document as a tree of elements, read with every bound checked.
struct Node
{
    QString name;
    QString text;
    QList<QPair<QString, QString>> attributes;
    // Indexes into the tree's node list rather than pointers, because the list moves its elements
    // when it grows.
    std::vector<int> children;

    QString attribute(const QString &key) const
    {
        for (const auto &a : attributes) {
            if (a.first == key)
                return a.second;
        }
        // A missing attribute and an empty one look the same to the callers.
        return {};
    }
};

class Tree
{
public:
    // Elements called one of `skipped` are left out with all they hold (still checked for well-formedness).
    explicit Tree(const QByteArray &data, const QStringList &skipped = {})
    {
        QXmlStreamReader xml(data);
        // Cut files name no namespaces the reader needs; element names are shared between elements.
        xml.setNamespaceProcessing(false);
        QHash<size_t, QList<QString>> names;
        // Returns one shared QString for each distinct element name, so thousands of equal names
        // share one buffer. Names are grouped by hash and then compared, since two different names
        // can have the same hash.
        const auto intern = [&names](QStringView name) {
            QList<QString> &bucket = names[qHash(name)];
            for (const QString &known : std::as_const(bucket)) {
                if (known == name)
                    return known;
            }
            bucket << name.toString();
            return bucket.last();
        };
        // The elements not yet closed, outermost first; the last is the parent of whatever comes
        // next.
        std::vector<int> open;
        // Room for one element per 48 bytes as a first guess, capped at the greatest number
        // allowed: 4.8 MB of text reserves 100,000.
        nodes.reserve(size_t(std::min<qsizetype>(data.size() / 48, 8'000'000)));
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            switch (token) {
            case QXmlStreamReader::DTD:
                // A document type may name the format; one that declares entities or notations is refused,
                // so nothing is ever expanded or fetched.
                if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty()
                    || xml.text().contains(QLatin1String("<!ENTITY")))
                    throw Refusal{QStringLiteral("it declares XML entities, which are not read")};
                break;
            case QXmlStreamReader::EntityReference:
                throw Refusal{QStringLiteral("it uses XML entities, which are not read")};
            case QXmlStreamReader::StartElement: {
                const QStringView name = xml.name();
                if (std::any_of(skipped.cbegin(), skipped.cend(), [name](const QString &s) { return s == name; })) {
                    // Skipping still walks the element, so its depth is bounded the same way.
                    int depth = int(open.size()) + 1;
                    // Starts one level below the open elements and ends when the skipped element's
                    // own end tag brings it back. The loop consumes that end tag, so `open` must
                    // not be popped for it. On a syntax error atEnd turns true, and the check
                    // after the main loop reports it.
                    while (depth > int(open.size()) && !xml.atEnd()) {
                        const QXmlStreamReader::TokenType inner = xml.readNext();
                        if (inner == QXmlStreamReader::StartElement && ++depth > CUT_MAX_DEPTH)
                            throw Refusal{QStringLiteral("its elements are nested more than %1 deep").arg(CUT_MAX_DEPTH)};
                        if (inner == QXmlStreamReader::EndElement)
                            --depth;
                        if (inner == QXmlStreamReader::EntityReference)
                            throw Refusal{QStringLiteral("it uses XML entities, which are not read")};
                    }
                    break;
                }
                // This bound also limits the recursion of find and find_all, which go as deep as
                // the tree does.
                if (int(open.size()) >= CUT_MAX_DEPTH)
                    throw Refusal{QStringLiteral("its elements are nested more than %1 deep").arg(CUT_MAX_DEPTH)};
                if (nodes.size() >= 8'000'000)
                    throw Refusal{QStringLiteral("it has too many elements")};
                Node node;
                node.name = intern(xml.name());
                for (const QXmlStreamAttribute &a : xml.attributes())
                    node.attributes.append({a.name().toString(), a.value().toString()});
                // The index is taken before the push and the parent is looked up again after it,
                // because push_back may move the nodes.
                const int index = int(nodes.size());
                nodes.push_back(std::move(node));
                if (!open.empty())
                    nodes[open.back()].children.push_back(index);
                open.push_back(index);
                break;
            }
            case QXmlStreamReader::EndElement:
                if (!open.empty())
                    open.pop_back();
                break;
            case QXmlStreamReader::Characters:
                // Text may arrive in several pieces, for example around a comment, so it is
                // appended; pieces of pure whitespace, such as indentation, are dropped.
                if (!open.empty() && !xml.isWhitespace())
                    nodes[open.back()].text += xml.text();
                break;
            default:
                break;
            }
        }
        // atEnd is true after an error as well as at the proper end, so the two are told apart
        // here.
        if (xml.hasError()) {
            const bool truncated = xml.error() == QXmlStreamReader::PrematureEndOfDocumentError;
            throw Refusal{truncated ? QStringLiteral("it ends too early (truncated)")
                                    : QStringLiteral("it is not well-formed XML (line %1: %2)")
                                          .arg(xml.lineNumber())
                                          .arg(xml.errorString())};
        }
        // root and the searches that start at node 0 need at least one node.
        if (nodes.empty())
            throw Refusal{QStringLiteral("it is empty")};
    }

    const Node &at(int i) const { return nodes[size_t(i)]; }
    const Node &root() const { return nodes.front(); }
    // The first child of `node` called `name`, or -1.
    int child(int node, const QString &name) const
    {
        for (int c : at(node).children) {
            if (at(c).name == name)
                return c;
        }
        return -1;
    }
    QString child_text(int node, const QString &name) const
    {
        const int c = child(node, name);
        // A missing child reads as empty text, so callers treat both alike.
        return c < 0 ? QString() : at(c).text.trimmed();
    }
    // A child along a path of names ("media/video/track").
    int path(int node, const QStringList &names) const
    {
        for (const QString &name : names) {
            if (node < 0)
                return -1;
            // A name that is not found gives -1, which the next round or the caller sees; with
            // several matches the first child is followed.
            node = child(node, name);
        }
        return node;
    }
    // The first element called `name` at or below `node`, in document order.
    int find(int node, const QString &name) const
    {
        if (at(node).name == name)
            return node;
        for (int c : at(node).children) {
            const int found = find(c, name);
            if (found >= 0)
                return found;
        }
        return -1;
    }
    // Every element called `name` at or below `node`.
    void find_all(int node, const QString &name, std::vector<int> *out) const
    {
        if (at(node).name == name)
            out->push_back(node);
        for (int c : at(node).children)
            find_all(c, name, out);
    }

private:
    std::vector<Node> nodes;
};

qint64 to_int(const QString &text, qint64 fallback)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Empty text, a fraction and a number too large for 64 bits all give the fallback.
    return ok ? value : fallback;
}

// --- FCP 7 XML -----------------------------------------------------------------------------------------

FrameRate xmeml_rate(const Tree &tree, int rate_node)
{
    if (rate_node < 0)
        throw Refusal{QStringLiteral("its sequence has no rate")};
    // A missing or unreadable timebase becomes 0, which the range check below refuses.
    const qint64 timebase = to_int(tree.child_text(rate_node, QStringLiteral("timebase")), 0);
    const bool ntsc = tree.child_text(rate_node, QStringLiteral("ntsc")).compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    if (timebase < 1 || timebase > 240)
        throw Refusal{QStringLiteral("its frame rate (%1) is not one a cut can have").arg(timebase)};
    // With the ntsc flag a timebase of 30 means 30000/1001; a timebase such as 25 has no such
    // variant here and ignores the flag.
    if (ntsc && (timebase == 24 || timebase == 30 || timebase == 60))
        return FrameRate(int(timebase) * 1000, 1001);
    return FrameRate(int(timebase));
}

EditorialCut read_xmeml(const Tree &tree)
{
    EditorialCut cut;
    cut.format = CutFormat::Xmeml;
    const int sequence = tree.find(0, QStringLiteral("sequence"));
    if (sequence < 0)
        throw Refusal{QStringLiteral("it has no sequence")};
    cut.name = tree.child_text(sequence, QStringLiteral("name"));
    cut.base.rate = xmeml_rate(tree, tree.child(sequence, QStringLiteral("rate")));
    const int timecode = tree.child(sequence, QStringLiteral("timecode"));
    if (timecode >= 0) {
        const QString format = tree.child_text(timecode, QStringLiteral("displayformat"));
        // The drop-frame flag is taken over only at a rate that can have it.
        cut.base.drop_frame = format.compare(QLatin1String("DF"), Qt::CaseInsensitive) == 0 && can_drop_frame(cut.base.rate);
        // The frame number is preferred. Where it is missing, unreadable or negative the timecode
        // text is parsed, and if that fails too the sequence starts at 0.
        qint64 frame = to_int(tree.child_text(timecode, QStringLiteral("frame")), -1);
        if (frame < 0) {
            const std::optional<qint64> parsed = parse_timecode(tree.child_text(timecode, QStringLiteral("string")),
                                                                timecode_fps(cut.base.rate), cut.base.drop_frame);
            frame = parsed.value_or(0);
        }
        cut.base.start_frame = position(frame, cut.base.rate);
    }
    // Files are described in full once, then named by their id.
    QHash<QString, QString> files;
    std::vector<int> all_files;
    // Collected before any clip is read, so an item can name a file that is described in full
    // further down. The first address found for an id is kept.
    tree.find_all(sequence, QStringLiteral("file"), &all_files);
    for (int f : all_files) {
        const QString url = tree.child_text(f, QStringLiteral("pathurl"));
        const QString id = tree.at(f).attribute(QStringLiteral("id"));
        if (!url.isEmpty() && !id.isEmpty() && !files.contains(id))
            files.insert(id, url);
    }
    const auto file_url_of = [&](int item) {
        const int f = tree.child(item, QStringLiteral("file"));
        if (f < 0)
            return QString();
        const QString url = tree.child_text(f, QStringLiteral("pathurl"));
        // The item's own address wins over the one found by id; an unknown id gives an empty text,
        // so the clip simply has no media.
        return url.isEmpty() ? files.value(tree.at(f).attribute(QStringLiteral("id"))) : url;
    };
    const FrameRate rate = cut.base.rate;
    // Start and end on the time line; -1 where a transition joins, then taken from the neighbours.
    const auto extent = [&](int item, qint64 previous_end, qint64 *start, qint64 *frames) {
        const QString name = tree.child_text(item, QStringLiteral("name"));
        // A missing or unreadable time also becomes -1 and is treated like one joined by a
        // transition.
        qint64 s = to_int(tree.child_text(item, QStringLiteral("start")), -1);
        qint64 e = to_int(tree.child_text(item, QStringLiteral("end")), -1);
        const qint64 in = to_int(tree.child_text(item, QStringLiteral("in")), -1);
        const qint64 out = to_int(tree.child_text(item, QStringLiteral("out")), -1);
        // Only -1 stands for "joined by a transition"; any other negative time is refused.
        if (s < -1 || e < -1)
            throw Refusal{QStringLiteral("the clip \"%1\" has a negative duration").arg(name.left(80))};
        if (s < 0)
            s = previous_end;
        // Needs `s` settled first. With the previous clip ending at 48, start and end both -1, in
        // 10 and out 34, the clip runs from 48 to 72. Without both in and out it gets length 0.
        if (e < 0)
            e = (in >= 0 && out >= 0) ? s + (out - in) : s;
        *start = position(s, rate);
        *frames = clip_frames(position(e, rate) - s, rate, name);
    };

    // path follows first children, so this is the first video track; further ones are not read.
    const int video_track = tree.path(sequence, {QStringLiteral("media"), QStringLiteral("video"), QStringLiteral("track")});
    qint64 end = 0;
    QList<QPair<qint64, CutClip>> placed;
    if (video_track >= 0) {
        for (int item : tree.at(video_track).children) {
            // Transitions and the track's other elements are passed over.
            const QString kind = tree.at(item).name;
            if (kind != QLatin1String("clipitem") && kind != QLatin1String("generatoritem"))
                continue;
            if (placed.size() >= CUT_MAX_CLIPS)
                throw Refusal{QStringLiteral("it has more than %1 clips").arg(CUT_MAX_CLIPS)};
            CutClip clip;
            clip.name = tree.child_text(item, QStringLiteral("name"));
            qint64 start = 0;
            qint64 frames = 0;
            // `end` is where the item before it in the file ended, so the items must be read in
            // file order and sorted afterwards.
            extent(item, end, &start, &frames);
            // An item without length makes no clip and leaves `end` where it was.
            if (frames == 0)
                continue;
            clip.frames = int(frames);
            end = start + frames;
            clip.is_title = kind == QLatin1String("generatoritem");
            clip.url = file_url_of(item);
            add_media(clip.url, &clip.media, &cut.warnings, clip.name);
            const int comments = tree.child(item, QStringLiteral("comments"));
            // The comment fields are tried in order until one yields a panel id.
            if (comments >= 0) {
                for (int c : tree.at(comments).children) {
                    clip.panel_id = panel_id_in(tree.at(c).text);
                    if (!clip.panel_id.isEmpty())
                        break;
                }
            }
            if (clip.panel_id.isEmpty()) {
                // The second place to look for the id: "masterclip-tolvane-p7" gives "p7".
                static const QRegularExpression master(QStringLiteral("^masterclip-tolvane-([A-Za-z0-9._-]{1,64})$"));
                const QRegularExpressionMatch m = master.match(tree.child_text(item, QStringLiteral("masterclipid")));
                if (m.hasMatch())
                    clip.panel_id = m.captured(1);
            }
            placed.append({start, clip});
        }
    }
    // Stable, so clips with the same start keep their order in the file.
    std::stable_sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : std::as_const(placed))
        cut.clips << entry.second;

    const int audio = tree.path(sequence, {QStringLiteral("media"), QStringLiteral("audio")});
    if (audio >= 0) {
        for (int track : tree.at(audio).children) {
            if (tree.at(track).name != QLatin1String("track"))
                continue;
            // One sound per track: the first clip item stands for the whole track.
            const int item = tree.child(track, QStringLiteral("clipitem"));
            if (item < 0)
                continue;
            CutSound sound;
            sound.name = tree.child_text(item, QStringLiteral("name"));
            qint64 start = 0;
            qint64 frames = 0;
            // The previous end is given as 0, so a sound whose start is -1 begins with the
            // sequence.
            extent(item, 0, &start, &frames);
            sound.offset_frames = start;
            // A missing in point and -1 both become 0.
            sound.in_frames = position(std::max<qint64>(0, to_int(tree.child_text(item, QStringLiteral("in")), 0)), rate);
            // Either the track or the item being switched off mutes the sound; a missing "enabled"
            // counts as on.
            sound.mute = tree.child_text(track, QStringLiteral("enabled")).compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0
                         || tree.child_text(item, QStringLiteral("enabled")).compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0;
            std::vector<int> parameters;
            tree.find_all(item, QStringLiteral("parameter"), &parameters);
            for (int p : parameters) {
                if (tree.child_text(p, QStringLiteral("parameterid")) != QLatin1String("level"))
                    continue;
                const double level = tree.child_text(p, QStringLiteral("value")).toDouble();
                // The level is a linear factor: 1 is 0 dB and 0.5 about -6 dB. Zero has no
                // logarithm, so such a level is passed over and the gain stays as it was. With
                // several level parameters the last usable one counts.
                if (level > 0 && std::isfinite(level))
                    sound.gain_db = std::clamp(20.0 * std::log10(level), -60.0, 12.0);
            }
            QString url = file_url_of(item);
            add_media(url, &sound.media, &cut.warnings, sound.name);
            cut.sounds << sound;
        }
    }
    return cut;
}

// --- FCPXML ----------------------------------------------------------------------------------------------

struct Rational
{
    qint64 num = 0;
    qint64 den = 1;
};

// "1001/24000s", "5s", "0s", "2.5s".
Rational parse_time(const QString &text)
{
    // The digit limits keep both numbers within 64 bits, so the conversions below cannot overflow.
    static const QRegularExpression form(QStringLiteral("^(-?\\d{1,15})(?:/(\\d{1,12}))?s$"));
    static const QRegularExpression decimal(QStringLiteral("^(-?\\d{1,12})\\.(\\d{1,6})s$"));
    const QString t = text.trimmed();
    // A missing attribute counts as zero seconds.
    if (t.isEmpty())
        return {};
    QRegularExpressionMatch m = form.match(t);
    if (m.hasMatch()) {
        const qint64 den = m.captured(2).isEmpty() ? 1 : m.captured(2).toLongLong();
        if (den <= 0)
            throw Refusal{QStringLiteral("it has a time \"%1\" that divides by zero").arg(t.left(40))};
        return {m.captured(1).toLongLong(), den};
    }
    m = decimal.match(t);
    if (m.hasMatch()) {
        // One factor of ten per decimal digit: "2.5s" becomes 25/10.
        qint64 den = 1;
        for (int i = 0; i < m.captured(2).size(); ++i)
            den *= 10;
        const qint64 whole = m.captured(1).toLongLong();
        const qint64 part = m.captured(2).toLongLong();
        // The sign is read from the text because it is lost in a whole part of zero: "-0.5s" has
        // whole 0 and part 5, and becomes -5/10.
        return {whole * den + (m.captured(1).startsWith(u'-') ? -part : part), den};
    }
    throw Refusal{QStringLiteral("it has a time \"%1\" that cannot be read").arg(t.left(40))};
}

// A time in frames at `rate`, to the nearest frame.
qint64 time_frames(const Rational &time, const FrameRate &rate)
{
    const long double seconds = (long double)time.num / time.den;
    // Twice the usual bound, because an offset may still include the start timecode; its caller
    // subtracts that and then applies the tighter bound through position.
    if (std::fabs((double)seconds) > 2.0 * CUT_MAX_SECONDS)
        throw Refusal{QStringLiteral("it has a time more than a day long")};
    // Rounding takes up times that are not whole frames; 1001/24000 s at 24000/1001 fps is exactly
    // 1 frame.
    return qint64(std::llround(seconds * rate.num / rate.den));
}

EditorialCut read_fcpxml(const Tree &tree)
{
    EditorialCut cut;
    cut.format = CutFormat::Fcpxml;
    QHash<QString, QString> frame_durations;   // format id → frameDuration
    struct Asset
    {
        QString src;
        QString name;
        bool video = false;
        bool audio = false;
    };
    QHash<QString, Asset> assets;
    QSet<QString> compounds;   // media (compound and multicam clips)
    const int resources = tree.child(0, QStringLiteral("resources"));
    if (resources >= 0) {
        for (int r : tree.at(resources).children) {
            const Node &node = tree.at(r);
            const QString id = node.attribute(QStringLiteral("id"));
            if (node.name == QLatin1String("format")) {
                frame_durations.insert(id, node.attribute(QStringLiteral("frameDuration")));
            } else if (node.name == QLatin1String("asset")) {
                Asset asset;
                asset.name = node.attribute(QStringLiteral("name"));
                asset.src = node.attribute(QStringLiteral("src"));
                const int rep = tree.child(r, QStringLiteral("media-rep"));
                // Where the asset has a media-rep child, the address is taken from there and
                // replaces the asset's own.
                if (rep >= 0)
                    asset.src = tree.at(rep).attribute(QStringLiteral("src"));
                asset.video = node.attribute(QStringLiteral("hasVideo")) == QLatin1String("1");
                asset.audio = node.attribute(QStringLiteral("hasAudio")) == QLatin1String("1");
                assets.insert(id, asset);
            } else if (node.name == QLatin1String("media")) {
                compounds.insert(id);
            }
        }
    }
    // The project's sequence: the resources may hold sequences of compound clips before it.
    const int project = tree.find(0, QStringLiteral("project"));
    const int sequence = project >= 0 ? tree.child(project, QStringLiteral("sequence")) : -1;
    if (sequence < 0)
        throw Refusal{QStringLiteral("it has no project with a sequence")};
    cut.name = project >= 0 ? tree.at(project).attribute(QStringLiteral("name")) : QString();
    const Node &seq = tree.at(sequence);
    // An unknown format id looks up as empty text and so as a time of 0, which the next check
    // refuses before it can be divided by.
    const Rational frame = parse_time(frame_durations.value(seq.attribute(QStringLiteral("format"))));
    if (frame.num <= 0)
        throw Refusal{QStringLiteral("its sequence has no frame duration")};
    // The rate is the inverse of the frame duration: 1001/24000 s gives 23.976, which rate_of_fps
    // turns back into the exact 24000/1001.
    cut.base.rate = rate_of_fps(double(frame.den) / double(frame.num));
    const FrameRate rate = cut.base.rate;
    cut.base.drop_frame = seq.attribute(QStringLiteral("tcFormat")) == QLatin1String("DF") && can_drop_frame(rate);
    cut.base.start_frame = position(time_frames(parse_time(seq.attribute(QStringLiteral("tcStart"))), rate), rate);
    const int spine = tree.child(sequence, QStringLiteral("spine"));
    if (spine < 0)
        throw Refusal{QStringLiteral("its sequence has no spine")};

    static const QSet<QString> clip_kinds = {QStringLiteral("asset-clip"), QStringLiteral("video"), QStringLiteral("clip"),
                                             QStringLiteral("ref-clip"),   QStringLiteral("sync-clip"), QStringLiteral("mc-clip"),
                                             QStringLiteral("title"),      QStringLiteral("audio"), QStringLiteral("gap")};
    qint64 at = 0;   // where the next spine item starts, when it has no offset
    QList<QPair<qint64, CutSound>> lanes;   // each sound with its lane, -1 first
    for (int item : tree.at(spine).children) {
        const Node &node = tree.at(item);
        // Other elements of the spine, such as transitions, take up no time here: `at` does not
        // move for them.
        if (!clip_kinds.contains(node.name))
            continue;
        const QString name = node.attribute(QStringLiteral("name"));
        const qint64 frames = clip_frames(time_frames(parse_time(node.attribute(QStringLiteral("duration"))), rate), rate, name);
        const QString offset_text = node.attribute(QStringLiteral("offset"));
        // Offsets in the spine include the sequence's start timecode. At 24 fps with start frame
        // 86400 an offset of "3602s" is frame 86448, so the clip sits at 48.
        const qint64 offset = offset_text.isEmpty() ? at : position(time_frames(parse_time(offset_text), rate) - cut.base.start_frame, rate);
        // The clip's local time at its first frame; the offsets of its connected children are
        // given in that local time.
        const qint64 start = time_frames(parse_time(node.attribute(QStringLiteral("start"))), rate);
        at = offset + frames;
        // Sounds connected below it.
        for (int c : node.children) {
            const Node &child = tree.at(c);
            // Lanes below the spine are negative; a missing lane reads as 0 and is skipped with
            // the ones above.
            if (to_int(child.attribute(QStringLiteral("lane")), 0) >= 0)
                continue;
            const auto asset = assets.constFind(child.attribute(QStringLiteral("ref")));
            // Sound is an audio element, or a clip of an asset that has sound and no picture.
            // Either way the asset has to be known, as the next check requires.
            const bool sound = child.name == QLatin1String("audio")
                               || (child.name == QLatin1String("asset-clip") && asset != assets.cend() && asset->audio && !asset->video);
            if (!sound || asset == assets.cend())
                continue;
            CutSound s;
            s.name = child.attribute(QStringLiteral("name"));
            // From the clip's local time to the sequence: a clip at 48 whose local time starts at
            // 24, with a child at local 36, puts the sound at 60.
            s.offset_frames = position(offset + time_frames(parse_time(child.attribute(QStringLiteral("offset"))), rate) - start, rate);
            s.in_frames = position(std::max<qint64>(0, time_frames(parse_time(child.attribute(QStringLiteral("start"))), rate)), rate);
            s.mute = child.attribute(QStringLiteral("enabled")) == QLatin1String("0");
            const int volume = tree.child(c, QStringLiteral("adjust-volume"));
            if (volume >= 0) {
                QString amount = tree.at(volume).attribute(QStringLiteral("amount"));
                // "-6dB" becomes -6; text that is still no number reads as 0 dB.
                amount.remove(QStringLiteral("dB"));
                const double db = amount.toDouble();
                if (std::isfinite(db))
                    s.gain_db = std::clamp(db, -60.0, 12.0);
            }
            add_media(asset->src, &s.media, &cut.warnings, s.name);
            // Negated so that an ascending sort puts lane -1 first, then -2, and so on downwards.
            lanes.append({-to_int(child.attribute(QStringLiteral("lane")), 0), s});
        }
        // Gaps and audio elements make no picture clip, but by now they have moved `at` and handed
        // over their connected sounds. Leaving earlier would lose both.
        if (node.name == QLatin1String("gap") || node.name == QLatin1String("audio") || frames == 0)
            continue;
        if (cut.clips.size() >= CUT_MAX_CLIPS)
            throw Refusal{QStringLiteral("it has more than %1 clips").arg(CUT_MAX_CLIPS)};
        CutClip clip;
        clip.name = name;
        clip.frames = int(frames);
        // A clip of an asset, or a clip holding one.
        QString ref = node.attribute(QStringLiteral("ref"));
        // For a clip that wraps others, the first child in lane 0 with a known asset gives the
        // picture; connected children in other lanes do not count.
        if (node.name == QLatin1String("clip") || node.name == QLatin1String("sync-clip")) {
            for (int c : node.children) {
                const QString inner = tree.at(c).attribute(QStringLiteral("ref"));
                if (assets.contains(inner) && to_int(tree.at(c).attribute(QStringLiteral("lane")), 0) == 0) {
                    ref = inner;
                    break;
                }
            }
        }
        const auto asset = assets.constFind(ref);
        // Counts as a title when there is no single picture file behind it: a title, a compound or
        // multicam clip, or a reference to no known asset.
        clip.is_title = node.name == QLatin1String("title") || compounds.contains(ref) || asset == assets.cend();
        if (asset != assets.cend()) {
            clip.url = asset->src;
            add_media(clip.url, &clip.media, &cut.warnings, clip.name);
        }
        clip.panel_id = panel_id_in(tree.child_text(item, QStringLiteral("note")));
        cut.clips << clip;
    }
    // Stable, so the sounds within one lane stay in spine order.
    std::stable_sort(lanes.begin(), lanes.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : std::as_const(lanes))
        cut.sounds << entry.second;
    return cut;
}

// --- OpenTimelineIO --------------------------------------------------------------------------------------

// How deep arrays and objects nest, strings skipped.
int json_depth(const QByteArray &data)
{
    // A scan of the raw bytes that needs no valid JSON. It runs before the parser, so text nested
    // too deep is refused before any document is built.
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (in_string) {
            // Skips the byte after a backslash, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

QString schema(const QJsonObject &o)
{
    // Keeps the part before the dot, so "Clip.1" and "Clip.2" are both "Clip". An object without a
    // schema gives an empty text that matches no kind.
    return o.value(QStringLiteral("OTIO_SCHEMA")).toString().section(u'.', 0, 0);
}

// A RationalTime in frames at `rate`.
qint64 otio_frames(const QJsonValue &value, const FrameRate &rate)
{
    const QJsonObject t = value.toObject();
    const double v = t.value(QStringLiteral("value")).toDouble();
    const double r = t.value(QStringLiteral("rate")).toDouble();
    // A missing time counts as 0. This has to come before the rate check, which would refuse the
    // rate of 0 such an object has.
    if (t.isEmpty())
        return 0;
    if (!std::isfinite(v) || !std::isfinite(r) || r < 1 || r > 240)
        throw Refusal{QStringLiteral("it has a time at a rate (%1) a cut cannot have").arg(r)};
    const double seconds = v / r;
    if (std::abs(seconds) > 2.0 * CUT_MAX_SECONDS)
        throw Refusal{QStringLiteral("it has a time more than a day long")};
    // Converts through seconds, because a time may have a rate of its own: 48 at 24 fps is 2 s, or
    // 50 frames at 25 fps.
    return qint64(std::llround(seconds * rate.num / rate.den));
}

QString otio_url(const QJsonObject &clip)
{
    QJsonObject reference;
    const QJsonObject references = clip.value(QStringLiteral("media_references")).toObject();
    // A clip holds either several references, with a key naming the active one, or a single
    // reference.
    if (!references.isEmpty())
        reference = references.value(clip.value(QStringLiteral("active_media_reference_key")).toString(QStringLiteral("DEFAULT_MEDIA"))).toObject();
    else
        reference = clip.value(QStringLiteral("media_reference")).toObject();
    // Other kinds of reference give no address, and read_otio then takes the clip for a title.
    return schema(reference) == QLatin1String("ExternalReference") ? reference.value(QStringLiteral("target_url")).toString() : QString();
}

EditorialCut read_otio(const QByteArray &data)
{
    if (json_depth(data) > CUT_MAX_DEPTH)
        throw Refusal{QStringLiteral("it is nested more than %1 deep").arg(CUT_MAX_DEPTH)};
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        throw Refusal{parse_error.error == QJsonParseError::UnterminatedObject || parse_error.error == QJsonParseError::UnterminatedArray
                              || parse_error.error == QJsonParseError::UnterminatedString
                          ? QStringLiteral("it ends too early (truncated)")
                          : QStringLiteral("it is not valid JSON (%1)").arg(parse_error.errorString())};
    QJsonObject timeline = document.object();
    // A collection is searched for its first timeline. If it has none, `timeline` is still the
    // collection and the next check refuses it.
    if (schema(timeline) == QLatin1String("SerializableCollection")) {
        for (const QJsonValue &child : timeline.value(QStringLiteral("children")).toArray()) {
            if (schema(child.toObject()) == QLatin1String("Timeline")) {
                timeline = child.toObject();
                break;
            }
        }
    }
    if (schema(timeline) != QLatin1String("Timeline"))
        throw Refusal{QStringLiteral("it holds no timeline")};
    EditorialCut cut;
    cut.format = CutFormat::Otio;
    cut.name = timeline.value(QStringLiteral("name")).toString();
    const QJsonArray tracks = timeline.value(QStringLiteral("tracks")).toObject().value(QStringLiteral("children")).toArray();
    QJsonArray video;
    QList<QJsonObject> audio;
    bool have_video = false;
    for (const QJsonValue &value : tracks) {
        const QJsonObject track = value.toObject();
        if (schema(track) != QLatin1String("Track"))
            continue;
        if (track.value(QStringLiteral("kind")).toString() == QLatin1String("Video")) {
            // The flag, not the list, tells whether a video track was seen, so an empty first
            // track is not replaced by the second.
            if (!have_video)
                video = track.value(QStringLiteral("children")).toArray();
            have_video = true;
        } else if (track.value(QStringLiteral("kind")).toString() == QLatin1String("Audio")) {
            audio << track;
        }
    }
    // The rate: as Tolvane wrote it, else that of the first clip's duration, else the start time's.
    const QJsonObject own = timeline.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("tolvane")).toObject();
    const QStringList parts = own.value(QStringLiteral("rate")).toString().split(u'/');
    double fps = 0;
    // "24000/1001" gives 23.976, which rate_of_fps maps back to the exact rate; without a usable
    // denominator fps stays 0 and the search goes on.
    if (parts.size() == 2 && parts[1].toDouble() > 0)
        fps = parts[0].toDouble() / parts[1].toDouble();
    // Stops as soon as a rate is found; gaps are asked as well as clips.
    for (int i = 0; fps == 0 && i < video.size(); ++i) {
        const QJsonObject item = video[i].toObject();
        if (schema(item) == QLatin1String("Clip") || schema(item) == QLatin1String("Gap"))
            fps = item.value(QStringLiteral("source_range")).toObject().value(QStringLiteral("duration")).toObject().value(QStringLiteral("rate")).toDouble();
    }
    // The last resort; without a start time to ask, the rate is 24.
    if (fps == 0)
        fps = timeline.value(QStringLiteral("global_start_time")).toObject().value(QStringLiteral("rate")).toDouble(24);
    cut.base.rate = rate_of_fps(fps);
    const FrameRate rate = cut.base.rate;
    cut.base.drop_frame = own.value(QStringLiteral("drop_frame")).toBool() && can_drop_frame(rate);
    cut.base.start_frame = position(otio_frames(timeline.value(QStringLiteral("global_start_time")), rate), rate);
    const auto duration_of = [&rate](const QJsonObject &item) {
        // An item without a source range has length 0, so the loop below leaves it out.
        return otio_frames(item.value(QStringLiteral("source_range")).toObject().value(QStringLiteral("duration")), rate);
    };
    for (const QJsonValue &value : std::as_const(video)) {
        const QJsonObject item = value.toObject();
        const QString kind = schema(item);
        // Nested stacks and tracks each become one clip. They have no media address of their own,
        // so they end up as titles.
        if (kind != QLatin1String("Clip") && kind != QLatin1String("Stack") && kind != QLatin1String("Track"))
            continue;
        if (cut.clips.size() >= CUT_MAX_CLIPS)
            throw Refusal{QStringLiteral("it has more than %1 clips").arg(CUT_MAX_CLIPS)};
        CutClip clip;
        clip.name = item.value(QStringLiteral("name")).toString();
        const qint64 frames = clip_frames(duration_of(item), rate, clip.name);
        if (frames == 0)
            continue;
        clip.frames = int(frames);
        clip.url = kind == QLatin1String("Clip") ? otio_url(item) : QString();
        clip.is_title = clip.url.isEmpty();
        add_media(clip.url, &clip.media, &cut.warnings, clip.name);
        clip.panel_id = item.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("tolvane")).toObject()
                            .value(QStringLiteral("panel_id")).toString();
        // An id longer than 64 characters is dropped whole, not shortened.
        if (clip.panel_id.size() > 64)
            clip.panel_id.clear();
        cut.clips << clip;
    }
    for (const QJsonObject &track : std::as_const(audio)) {
        qint64 at = 0;
        for (const QJsonValue &value : track.value(QStringLiteral("children")).toArray()) {
            const QJsonObject item = value.toObject();
            if (schema(item) == QLatin1String("Gap")) {
                // Leading gaps add up to the offset of the track's first clip; the bound is
                // checked at each step.
                at = position(at + duration_of(item), rate);
                continue;
            }
            if (schema(item) != QLatin1String("Clip"))
                continue;
            CutSound sound;
            sound.name = item.value(QStringLiteral("name")).toString();
            sound.offset_frames = at;
            sound.in_frames = position(std::max<qint64>(0, otio_frames(item.value(QStringLiteral("source_range")).toObject()
                                                                       .value(QStringLiteral("start_time")), rate)), rate);
            const QJsonObject meta = item.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("tolvane")).toObject();
            // "enabled" counts as true where it is missing, so a sound is muted by a switched-off
            // clip, a switched-off track or its own mute mark.
            sound.mute = !item.value(QStringLiteral("enabled")).toBool(true) || !track.value(QStringLiteral("enabled")).toBool(true)
                         || meta.value(QStringLiteral("mute")).toBool();
            const double gain = meta.value(QStringLiteral("gain_db")).toDouble();
            sound.gain_db = std::isfinite(gain) ? std::clamp(gain, -60.0, 12.0) : 0;
            add_media(otio_url(item), &sound.media, &cut.warnings, sound.name);
            cut.sounds << sound;
            // One sound per track: what follows the first clip is not read.
            break;
        }
    }
    return cut;
}

// --- CMX 3600 ---------------------------------------------------------------------------------------------

EditorialCut read_edl(const QByteArray &data, const TimeBase &board)
{
    EditorialCut cut;
    cut.format = CutFormat::Edl;
    // An EDL does not state its frame rate, so the board's is used and the cut says that the rate
    // was assumed.
    cut.rate_known = false;
    cut.base.rate = board.rate;
    const QString text = QString::fromUtf8(data);
    // The pair \r\n stands first in the pattern so that it counts as one line break, not two.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Groups 2 and 3 are reel and channel, 4 the transition, 5 and 6 source in and out, 7 and 8
    // record in and out. The number that may follow the transition is its length and is not
    // captured.
    static const QRegularExpression event(QStringLiteral(
        "^(\\d{1,6})\\s+(\\S+)\\s+(\\S+)\\s+(C|D|W\\d+|K\\w*)\\s+(?:\\d+\\s+)?"
        "(\\d{1,3}:\\d\\d:\\d\\d[:;.]\\d\\d)\\s+(\\d{1,3}:\\d\\d:\\d\\d[:;.]\\d\\d)\\s+"
        "(\\d{1,3}:\\d\\d:\\d\\d[:;.]\\d\\d)\\s+(\\d{1,3}:\\d\\d:\\d\\d[:;.]\\d\\d)\\s*$"));
    bool drop = false;
    // A pass of its own before the events, because their timecodes cannot be counted until the
    // rate and drop-frame mode are settled. The last FCM line decides for the whole list.
    for (const QString &line : lines) {
        // "NON-DROP FRAME" contains "DROP FRAME" too, hence the second test.
        if (line.startsWith(QLatin1String("FCM:"), Qt::CaseInsensitive))
            drop = line.contains(QLatin1String("DROP FRAME"), Qt::CaseInsensitive) && !line.contains(QLatin1String("NON-DROP"), Qt::CaseInsensitive);
    }
    // Drop-frame timecode belongs to 30000/1001, so a board at 30 fps is read at that rate; a
    // board at 24 keeps its own rate and ignores the flag.
    if (drop && (board.rate == FrameRate(30) || can_drop_frame(board.rate)))
        cut.base.rate = FrameRate(30000, 1001);
    cut.base.drop_frame = drop && can_drop_frame(cut.base.rate);
    const int fps = timecode_fps(cut.base.rate);
    const bool drop_timecode = cut.base.drop_frame;
    const auto frames_of = [fps, drop_timecode](const QString &tc) {
        // Drop-frame timecode as the FCM line says, whichever separator the list writes.
        const std::optional<qint64> f = parse_timecode(tc, fps, drop_timecode);
        if (!f)
            throw Refusal{QStringLiteral("it has a timecode \"%1\" that cannot be read").arg(tc)};
        return *f;
    };
    struct Event
    {
        qint64 record = 0;
        qint64 source = 0;
        qint64 frames = 0;
        bool video = false;
        bool black = false;
        CutClip clip;
    };
    QList<Event> events;
    bool any = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("TITLE:"), Qt::CaseInsensitive)) {
            cut.name = line.mid(6).trimmed();
            continue;
        }
        const QRegularExpressionMatch m = event.match(line);
        if (m.hasMatch()) {
            any = true;
            // Picture and sound events count together towards the bound.
            if (events.size() >= CUT_MAX_CLIPS)
                throw Refusal{QStringLiteral("it has more than %1 events").arg(CUT_MAX_CLIPS)};
            Event e;
            const qint64 rec_in = frames_of(m.captured(7));
            const qint64 rec_out = frames_of(m.captured(8));
            e.record = rec_in;
            e.source = frames_of(m.captured(5));
            // The length comes from the record side, the time the event takes up in the cut:
            // 01:00:02:00 to 01:00:03:12 at 24 fps is 36 frames.
            e.frames = rec_out - rec_in;
            // "V" and "AA/V" both count as picture.
            e.video = m.captured(3).contains(u'V', Qt::CaseInsensitive);
            e.black = m.captured(2) == QLatin1String("BL") || m.captured(2) == QLatin1String("BLK");
            // The reel name stands in until a FROM CLIP NAME comment gives a better one.
            e.clip.name = m.captured(2);
            events << e;
            continue;
        }
        // Comments belong to the event above them, so those before the first event are ignored.
        if (events.isEmpty() || !line.startsWith(u'*'))
            continue;
        Event &last = events.last();
        const QString comment = line.mid(1).trimmed();
        // Split at the first colon, so the value may hold more of them: "* FROM CLIP NAME:
        // wide.png" gives the key "FROM CLIP NAME" and the value "wide.png".
        const int colon = comment.indexOf(u':');
        const QString key = colon < 0 ? QString() : comment.left(colon).trimmed().toUpper();
        const QString value = colon < 0 ? QString() : comment.mid(colon + 1).trimmed();
        if (key == QLatin1String("FROM CLIP NAME"))
            last.clip.name = value;
        else if (key == QLatin1String("SOURCE FILE") || key == QLatin1String("FROM FILE"))
            last.clip.url = value;
        else if (key == QLatin1String("TOLVANE PANEL"))
            last.clip.panel_id = value.left(64);
        // An id from an earlier comment or the explicit key is kept; otherwise the comment's whole
        // text is searched for one.
        if (last.clip.panel_id.isEmpty())
            last.clip.panel_id = panel_id_in(comment);
    }
    if (!any)
        throw Refusal{QStringLiteral("it has no events")};
    QList<Event> video;
    for (Event &e : events) {
        // Called for its checks alone: it refuses an event whose record out lies before its record
        // in, or one that is too long.
        clip_frames(e.frames, cut.base.rate, e.clip.name);
        // Events without length are common in EDLs, for example the outgoing half of a dissolve,
        // and make no clip.
        if (e.frames == 0)
            continue;
        // Sounds beyond the 64th are left out without refusing the file.
        if (e.video) {
            video << e;
        } else if (cut.sounds.size() < 64) {
            CutSound sound;
            sound.name = e.clip.name;
            sound.in_frames = e.source;
            sound.offset_frames = e.record;   // made relative below
            add_media(e.clip.url, &sound.media, &cut.warnings, sound.name);
            cut.sounds << sound;
        }
    }
    std::stable_sort(video.begin(), video.end(), [](const Event &a, const Event &b) { return a.record < b.record; });
    // The first picture event defines where the cut starts, so this has to follow the sort;
    // without picture events the start is 0.
    cut.base.start_frame = video.isEmpty() ? 0 : video.first().record;
    for (Event &e : video) {
        e.clip.frames = int(e.frames);
        e.clip.is_title = e.black;
        add_media(e.clip.url, &e.clip.media, &cut.warnings, e.clip.name);
        cut.clips << e.clip;
    }
    // Sound offsets were kept as record timecode until the start was known. With a start of 86400,
    // a record of 86448 becomes 48, and a sound from before the first picture is set to 0.
    for (CutSound &sound : cut.sounds)
        sound.offset_frames = std::max<qint64>(0, sound.offset_frames - cut.base.start_frame);
    return cut;
}

} // namespace

std::optional<CutFormat> detect_cut_format(const QByteArray &data, const QString &file_name)
{
    QByteArray head = data.left(4096).trimmed();
    // A UTF-8 byte order mark would hide the first character from the tests below.
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3).trimmed();
    // A file starting with "[" is also sent to the JSON reader, which finds no timeline in an
    // array and refuses it with its own message.
    if (head.startsWith('{') || head.startsWith('['))
        return CutFormat::Otio;
    if (head.startsWith('<')) {
        // Searched for rather than expected at the front, since an XML declaration, a document
        // type or comments may precede the root; it has to appear within the first 4096 bytes.
        if (head.contains("<xmeml"))
            return CutFormat::Xmeml;
        if (head.contains("<fcpxml"))
            return CutFormat::Fcpxml;
        return std::nullopt;
    }
    // Plain text has no sure mark, so the file's suffix is accepted as well as a leading title
    // line.
    if (file_name.endsWith(QLatin1String(".edl"), Qt::CaseInsensitive) || head.startsWith("TITLE:"))
        return CutFormat::Edl;
    return std::nullopt;
}

std::optional<EditorialCut> read_editorial_cut(const QByteArray &data, const QString &file_name,
                                               const TimeBase &edl_base, QString *error)
{
    // Stores the reason, if the caller wants one, and returns the empty result, so each check can
    // refuse in one return statement.
    const auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (data.size() > CUT_MAX_BYTES)
        return refuse(QStringLiteral("The file is larger than %1 MB.").arg(CUT_MAX_BYTES >> 20));
    if (data.trimmed().isEmpty())
        return refuse(QStringLiteral("The file is empty."));
    const std::optional<CutFormat> format = detect_cut_format(data, file_name);
    if (!format)
        return refuse(QStringLiteral("The file is not an FCP 7 XML, FCPXML, OpenTimelineIO or CMX 3600 EDL cut."));
    try {
        EditorialCut cut;
        switch (*format) {
        case CutFormat::Xmeml:
            // What a cut's pictures look like and where they were logged is not needed.
            cut = read_xmeml(Tree(data, {QStringLiteral("samplecharacteristics"), QStringLiteral("logginginfo"),
                                         QStringLiteral("colorinfo"), QStringLiteral("link"),
                                         QStringLiteral("appspecificdata"), QStringLiteral("labels")}));
            break;
        case CutFormat::Fcpxml:
            cut = read_fcpxml(Tree(data));
            break;
        case CutFormat::Otio:
            cut = read_otio(data);
            break;
        case CutFormat::Edl:
            cut = read_edl(data, edl_base);
            break;
        }
        if (cut.clips.isEmpty())
            return refuse(QStringLiteral("The cut has no clips on its first video track."));
        // Each clip was checked on its own, but many of them together can still pass the bound;
        // the sum is 64 bits wide to hold that.
        qint64 total = 0;
        for (const CutClip &clip : std::as_const(cut.clips))
            total += clip.frames;
        if (total > max_frames(cut.base.rate))
            return refuse(QStringLiteral("The cut is longer than a day."));
        return cut;
    } catch (const Refusal &refusal) {
        return refuse(QStringLiteral("The file cannot be read as a cut: %1.").arg(refusal.message));
    }
}

std::optional<EditorialCut> read_editorial_cut_file(const QString &path, const TimeBase &edl_base, QString *error)
{
    const QFileInfo info(path);
    // Turns away folders and special files such as pipes, where a read could wait without end.
    if (!info.isFile()) {
        if (error)
            *error = info.exists() ? QStringLiteral("It is not a regular file.") : QStringLiteral("The file is not there.");
        return std::nullopt;
    }
    if (info.size() > CUT_MAX_BYTES) {
        if (error)
            *error = QStringLiteral("The file is larger than %1 MB.").arg(CUT_MAX_BYTES >> 20);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The file cannot be opened: %1").arg(file.errorString());
        return std::nullopt;
    }
    // Read no more than the bound, even from a file that grows meanwhile.
    const QByteArray data = file.read(CUT_MAX_BYTES + 1);
    // The read takes one byte more than the bound, so a file that has grown past it fails the size
    // check there instead of being parsed as a cut-off piece.
    return read_editorial_cut(data, info.fileName(), edl_base, error);
}

// Works on the text alone and does not look at the disk: the result is a cleaned absolute path, or
// empty with the reason stored if one is asked for.
QString cut_media_path(const QString &reference, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    const QString text = reference.trimmed();
    if (text.isEmpty())
        return refuse(QStringLiteral("no media"));
    if (text.contains(QChar(0)))
        return refuse(QStringLiteral("not a path"));
    QString path;
    // Needs at least two characters before the colon, so a drive letter such as "C:" is not taken
    // for a scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(text);
        if (!url.isValid())
            return refuse(QStringLiteral("not a valid URL"));
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return refuse(QStringLiteral("a file on another computer"));
        // Decoded here so that the checks below see the real characters: "%2E%2E" has become ".."
        // and "%20" a space.
        path = url.path(QUrl::FullyDecoded);
    } else if (scheme.match(text).hasMatch() && !(text.size() > 2 && text[1] == u':' && (text[2] == u'/' || text[2] == u'\\'))) {
        return refuse(QStringLiteral("not a local file"));
    } else {
        path = text;
    }
    // Two leading slashes name a network share, which can also come out of a file URL's path, so
    // this is tested for both kinds of reference.
    if (path.startsWith(QLatin1String("//")))
        return refuse(QStringLiteral("a file on another computer"));
    if (!path.startsWith(u'/'))
        return refuse(QStringLiteral("not an absolute path on this computer"));
    // Tested a second time because decoding "%00" can bring in a null character that the raw text
    // did not have.
    if (path.contains(QChar(0)))
        return refuse(QStringLiteral("not a path"));
    const QStringList segments = path.split(u'/');
    // Must come before cleanPath, which would resolve "/a/../b" to "/b" and hide the step upwards.
    // Whole segments are compared, so a name like "a..b" passes.
    if (segments.contains(QStringLiteral("..")))
        return refuse(QStringLiteral("a path with \"..\""));
    return QDir::cleanPath(path);
}
