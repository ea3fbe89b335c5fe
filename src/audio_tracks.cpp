/*
 * Reads, checks and writes a sequence's sound tracks, and builds the ffmpeg text that mixes them.
 * Stored tracks come in through parse_audio_tracks; audible_tracks then settles mute and solo,
 * probe_track_channels asks ffmpeg which files are mono, and audio_mix_args turns the result into
 * inputs and a filter graph. The lists run in parallel: the index of a track is also its input
 * number in the probe, its place in the channel list and its label in the graph, so filter the
 * tracks before probing, not between probing and mixing.
 */
#include "audio_tracks.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace {

// Reader and writer share these keys. The reader ignores keys it does not know, so renaming an
// optional one makes older files lose that setting without an error.
const QString KEY_PATH = QStringLiteral("path");
const QString KEY_NAME = QStringLiteral("name");
const QString KEY_OFFSET = QStringLiteral("offset_ms");
const QString KEY_GAIN = QStringLiteral("gain_db");
const QString KEY_MUTE = QStringLiteral("mute");
const QString KEY_SOLO = QStringLiteral("solo");
constexpr int MAX_NAME_CHARS = 200;

// Lower case only: is_audio_path lowers the suffix before it looks here, and the dialog filter
// adds the upper-case form itself.
const QStringList &audio_suffixes()
{
    static const QStringList suffixes{QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("mp3"),
                                      QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("ogg"),
                                      QStringLiteral("oga"), QStringLiteral("opus")};
    return suffixes;
}

// Seconds with three decimals, so no millisecond is lost: 1500 gives "1.500". QString::number
// writes a point in every locale, which ffmpeg needs.
QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

} // namespace

// Goes by the text after the last dot ("take.1.WAV" counts as wav); the file is not opened and
// need not exist.
bool is_audio_path(const QString &path)
{
    return audio_suffixes().contains(QFileInfo(path).suffix().toLower());
}

QString audio_file_filter()
{
    QStringList patterns;
    // Both cases are listed because a file dialog may match patterns case-sensitively.
    for (const QString &suffix : audio_suffixes())
        patterns << QStringLiteral("*.") + suffix << QStringLiteral("*.") + suffix.toUpper();
    return QStringLiteral("Sound files (%1)").arg(patterns.join(u' '));
}

QString track_label(const AudioTrack &track)
{
    return track.name.isEmpty() ? QFileInfo(track.path).fileName() : track.name;
}

QList<AudioTrack> audible_tracks(const QList<AudioTrack> &tracks)
{
    // A track both solo and muted does not count as solo, so it cannot silence the others. With A
    // solo and muted and B plain, B sounds; with A solo, B plain and C solo, A and C sound, in
    // their given order.
    bool any_solo = false;
    for (const AudioTrack &t : tracks)
        any_solo = any_solo || (t.solo && !t.mute);
    QList<AudioTrack> out;
    for (const AudioTrack &t : tracks)
        if (!t.mute && (!any_solo || t.solo))
            out << t;
    return out;
}

// Builds one filter chain per track, ending in a label [t0], [t1] and so on, then joins the labels
// into [mix]. With first_input 1, a mono track at +2500 ms and -3 dB becomes
// "[1:a]pan=…,aresample=…,adelay=delays=2500:all=1,volume=-3.00dB[t0]".
AudioMixArgs audio_mix_args(const QList<AudioTrack> &tracks, int first_input, qint64 duration_ms,
                            const QList<int> &channels)
{
    AudioMixArgs args;
    const QString length = seconds(std::max<qint64>(0, duration_ms));
    const QString format = QStringLiteral("aresample=%1,aformat=sample_fmts=fltp:channel_layouts=stereo")
                               .arg(AUDIO_MIX_RATE);
    // anullsrc runs without end, so the trim gives the silence its length. No inputs are added,
    // and callers can map [mix] in the same way as with tracks.
    if (tracks.isEmpty()) {
        args.filter = QStringLiteral("anullsrc=r=%1:cl=stereo,atrim=duration=%2[mix]").arg(AUDIO_MIX_RATE).arg(length);
        return args;
    }
    QStringList chains;
    QString labels;
    for (int i = 0; i < tracks.size(); ++i) {
        const AudioTrack &t = tracks[i];
        // Through the file protocol: no name can be read as an option or as another protocol.
        args.inputs << QStringLiteral("-i") << QStringLiteral("file:") + t.path;
        QStringList steps;
        // The one channel to both sides at its own level.
        if (channels.value(i) == 1)
            steps << QStringLiteral("pan=stereo|c0=c0|c1=c0");
        steps << format;
        // A sound placed before the start loses its head; one placed later waits in silence.
        if (t.offset_ms < 0)
            steps << QStringLiteral("atrim=start=%1,asetpts=PTS-STARTPTS").arg(seconds(-t.offset_ms));
        else if (t.offset_ms > 0)
            steps << QStringLiteral("adelay=delays=%1:all=1").arg(t.offset_ms);
        if (t.gain_db != 0)
            steps << QStringLiteral("volume=%1dB").arg(QString::number(t.gain_db, 'f', 2));
        const QString label = QStringLiteral("[t%1]").arg(i);
        chains << QStringLiteral("[%1:a]").arg(first_input + i) + steps.join(u',') + label;
        labels += label;
    }
    // Summed, not averaged: each track keeps its own level, as in an editor's mixer.
    const QString mixed = tracks.size() == 1
                              ? labels + QStringLiteral("anull")
                              : labels + QStringLiteral("amix=inputs=%1:normalize=0:duration=longest").arg(tracks.size());
    // apad adds endless silence and atrim then cuts, so a mix shorter than the length is filled
    // and a longer one is cut.
    chains << mixed + QStringLiteral(",apad,atrim=duration=%1[mix]").arg(length);
    args.filter = chains.join(u';');
    return args;
}

// Matches two kinds of line in the log: a stream description, which gives a channel count, and a
// line that begins with an input's own file name, taken as the reason it did not open.
MixProbe parse_mix_probe(const QString &log, const QStringList &paths)
{
    MixProbe probe;
    // Starts at 0 for every path, so an input without a readable audio line stays unknown.
    probe.channels = QList<int>(paths.size(), 0);
    // Captures the input number and the channel layout: "Stream #1:0: Audio: pcm_s16le, 48000 Hz,
    // mono, s16" gives 1 and "mono".
    static const QRegularExpression stream(QStringLiteral(R"(^\s*Stream #(\d+):\d+.*?: Audio: [^,]+(?:\([^)]*\))?[^,]*, \d+ Hz, ([^,]+),)"));
    QSet<int> seen;
    const QStringList lines = log.split(u'\n');
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = stream.match(line);
        if (m.hasMatch()) {
            const int input = m.captured(1).toInt();
            // The first audio stream of an input decides, as [N:a] in the mix graph also takes the
            // first one.
            if (input < 0 || input >= paths.size() || seen.contains(input))
                continue;
            seen.insert(input);
            const QString layout = m.captured(2).trimmed();
            probe.channels[input] = layout == QLatin1String("mono") ? 1 : layout == QLatin1String("stereo") ? 2 : 0;
            continue;
        }
        // Only the first failure is kept, but the loop goes on because later lines can still hold
        // channel counts.
        if (probe.failed >= 0)
            continue;
        for (int i = 0; i < paths.size(); ++i) {
            // The prefix must match how probe_track_channels passes the file. For a path listed
            // twice, the first index is reported.
            const QString head = QStringLiteral("file:") + paths[i] + QStringLiteral(": ");
            if (line.startsWith(head)) {
                probe.failed = i;
                probe.reason = line.mid(head.size()).trimmed();
                break;
            }
        }
    }
    return probe;
}

// Opens the files as inputs without any output, so ffmpeg describes them on its error stream and
// then exits with an error. The exit code therefore says nothing and is not looked at.
QList<int> probe_track_channels(const QString &ffmpeg, const QList<AudioTrack> &tracks)
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin")};
    QStringList paths;
    for (const AudioTrack &t : tracks) {
        args << QStringLiteral("-i") << QStringLiteral("file:") + t.path;
        paths << t.path;
    }
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(ffmpeg, args);
    // False both when ffmpeg did not start and when it is still running after 20 seconds; the
    // process is then killed and waited for, so that it is not destroyed while running.
    if (ffmpeg.isEmpty() || !process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(2000);
        return QList<int>(tracks.size(), 0);
    }
    return parse_mix_probe(QString::fromUtf8(process.readAllStandardError()), paths).channels;
}

// All or nothing: tracks gather in a local list and *out is set only after the last one passes, so
// a refused file leaves the caller's list as it was. A missing optional key keeps AudioTrack's
// default, but a JSON null is not missing and is refused.
bool parse_audio_tracks(const QJsonArray &array, QList<AudioTrack> *out, QString *error,
                        const std::function<bool(const QString &, QString *)> &check_path)
{
    if (array.size() > AUDIO_MAX_TRACKS) {
        *error = QStringLiteral("The file has %1 sound tracks, more than %2").arg(array.size()).arg(AUDIO_MAX_TRACKS);
        return false;
    }
    QList<AudioTrack> tracks;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("Sound track %1").arg(i + 1);
        if (!array.at(i).isObject()) {
            *error = where + QStringLiteral(" is not an object");
            return false;
        }
        const QJsonObject o = array.at(i).toObject();
        AudioTrack t;
        QString why;
        if (!o.value(KEY_PATH).isString()) {
            *error = where + QStringLiteral(" has no \"path\" text");
            return false;
        }
        t.path = o.value(KEY_PATH).toString();
        // The reason is put after "Sound track 2 has ", so check_path has to word it to follow on.
        if (!check_path(t.path, &why)) {
            *error = where + QStringLiteral(" has ") + why;
            return false;
        }
        const QJsonValue name = o.value(KEY_NAME);
        if (!name.isUndefined() && (!name.isString() || name.toString().size() > MAX_NAME_CHARS)) {
            *error = where + QStringLiteral(": \"name\" is not a text of at most %1 characters").arg(MAX_NAME_CHARS);
            return false;
        }
        t.name = name.toString();
        const QJsonValue offset = o.value(KEY_OFFSET);
        if (!offset.isUndefined()) {
            const double v = offset.toDouble(NAN);
            // 12.5 is refused, -500 is accepted, and the limit of 86,400,000 ms itself still
            // passes.
            if (!offset.isDouble() || v != std::floor(v) || std::fabs(v) > double(AUDIO_MAX_OFFSET_MS)) {
                *error = where + QStringLiteral(": \"offset_ms\" is not a whole number of milliseconds within a day");
                return false;
            }
            t.offset_ms = qint64(v);
        }
        const QJsonValue gain = o.value(KEY_GAIN);
        if (!gain.isUndefined()) {
            const double v = gain.toDouble(NAN);
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused too.
            if (!gain.isDouble() || !(v >= AUDIO_MIN_GAIN_DB && v <= AUDIO_MAX_GAIN_DB)) {
                *error = where + QStringLiteral(": \"gain_db\" is not a number from %1 to %2")
                                     .arg(AUDIO_MIN_GAIN_DB)
                                     .arg(AUDIO_MAX_GAIN_DB);
                return false;
            }
            t.gain_db = v;
        }
        // Each key is paired with a pointer into t, so one body checks and sets both flags.
        for (const auto &[key, flag] : {std::pair{KEY_MUTE, &t.mute}, std::pair{KEY_SOLO, &t.solo}}) {
            const QJsonValue v = o.value(key);
            if (v.isUndefined())
                continue;
            if (!v.isBool()) {
                *error = where + QStringLiteral(": \"%1\" is not true or false").arg(key);
                return false;
            }
            *flag = v.toBool();
        }
        tracks << t;
    }
    *out = tracks;
    return true;
}

// Writes only what differs from the defaults, which parse_audio_tracks fills in again on reading.
// A new field needs the same default on both sides.
QJsonArray audio_tracks_json(const QList<AudioTrack> &tracks, const std::function<QString(const QString &)> &store_path)
{
    QJsonArray array;
    for (const AudioTrack &t : tracks) {
        QJsonObject o{{KEY_PATH, store_path(t.path)}};
        if (!t.name.isEmpty())
            o.insert(KEY_NAME, t.name);
        if (t.offset_ms != 0)
            o.insert(KEY_OFFSET, t.offset_ms);
        if (t.gain_db != 0)
            o.insert(KEY_GAIN, t.gain_db);
        if (t.mute)
            o.insert(KEY_MUTE, true);
        if (t.solo)
            o.insert(KEY_SOLO, true);
        array.append(o);
    }
    return array;
}
