/*
 * Turns the JSON text of a sequence file into a Sequence and back. Reading runs from
 * read_sequence_file through parse_sequence, which checks the text, to resolve_sequence_paths,
 * which picks a place on disk for the stored paths. sequence_file_bytes goes the other way and
 * stores paths relative to the file's folder where it can, so a folder moved together with its
 * file still opens. Fields this code does not know are held in the extra objects, from which a
 * write starts. The readers fill a local Sequence and hand it over last, so a failed read leaves
 * the caller's as it was.
 */
#include "sequence_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "constants.h"
#include "picture_address.h"
#include "picture_formats.h"

namespace {

// These names are the file format: a changed one no longer finds its field in existing files. A
// new item field also needs its name in the exclusions of parse_item, a new top-level one in the
// known list of parse_sequence, or its value lands in extra as well.
const QString KEY_FORMAT = QStringLiteral("format");
const QString KEY_VERSION = QStringLiteral("version");
const QString KEY_FOLDER = QStringLiteral("folder");
const QString KEY_GRID = QStringLiteral("grid");
const QString KEY_STASH = QStringLiteral("stash");
const QString KEY_CARD_SHAPE = QStringLiteral("card_shape");
const QString KEY_EXR_EXPOSURE = QStringLiteral("exr_exposure");
const QString KEY_PATH = QStringLiteral("path");
const QString KEY_NOTE = QStringLiteral("note");
const QString KEY_COLOR = QStringLiteral("color");
const QString KEY_DURATION = QStringLiteral("duration_ms");
const QString KEY_ID = QStringLiteral("id");
const QString KEY_FRAME_RATE = QStringLiteral("frame_rate");
const QString KEY_DROP_FRAME = QStringLiteral("drop_frame");
const QString KEY_START_TIMECODE = QStringLiteral("start_timecode");
const QString KEY_DURATION_UNIT = QStringLiteral("duration_unit");
const QString KEY_AUDIO_TRACKS = QStringLiteral("audio_tracks");

#ifdef Q_OS_WIN
// Decides both whether a path lies under a folder (stored_path) and whether two entries of a list
// are the same image (resolve_list).
constexpr Qt::CaseSensitivity PATH_CASE = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PATH_CASE = Qt::CaseSensitive;
#endif

// A path is shown by its file name in messages, cut short: a hostile one may be long or odd.
QString shown(const QString &path)
{
    // The part after the last slash is empty for a path that ends in one; the whole path is then
    // shown instead.
    QString name = path.section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        name = path;
    // A name of 60 characters stays whole; one of 61 becomes its first 57 and the ellipsis.
    if (name.size() > 60)
        name = name.left(57) + QStringLiteral("…");
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// A NUL would cut the path short where the system reads it. Other control characters, line breaks
// included, are legal in file names and are kept.
bool has_nul(const QString &text)
{
    return text.contains(QChar(0));
}

// What a path may look like in a sequence file: an image file (or, for a sound track, a sound file) named
// plainly. Devices, URLs, network shares and ".." climbs are refused, so a file from elsewhere can only
// point at image and sound files.
bool check_stored_path(const QString &path, QString *why, bool sound = false)
{
    if (path.isEmpty()) {
        *why = QStringLiteral("an empty path");
        return false;
    }
    if (path.size() > SEQUENCE_MAX_PATH_CHARS) {
        *why = QStringLiteral("a path longer than %1 characters").arg(SEQUENCE_MAX_PATH_CHARS);
        return false;
    }
    if (has_nul(path)) {
        *why = QStringLiteral("a path with a NUL character");
        return false;
    }
    // The "://" is looked for anywhere in the path, the "file:" only at its start but in any
    // letter case, because a file URL can be written without the two slashes.
    if (path.contains(QLatin1String("://")) || path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        *why = QStringLiteral("a URL instead of a file path: ") + shown(path);
        return false;
    }
    // Both spellings are tested, since the text is still as the file had it and has not been
    // through QDir::cleanPath.
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\"))) {
        *why = QStringLiteral("a network path: ") + shown(path);
        return false;
    }
    // Matches ".." only as a whole path part, between slashes of either kind or at an end:
    // "a/../b.png" is refused, while "take..2.png" is an ordinary name and passes.
    static const QRegularExpression parent(QStringLiteral("(^|[/\\\\])\\.\\.([/\\\\]|$)"));
    if (parent.match(path).hasMatch()) {
        *why = QStringLiteral("a path that climbs with \"..\": ") + shown(path);
        return false;
    }
    // The conditional covers the whole test: a sound track is judged by is_audio_path alone, an
    // image by being an image path or a page address and by not ending in a slash.
    if (sound ? !is_audio_path(path)
              : !(is_image_path(first_use(path)) || is_page_address(path)) || path.endsWith(QLatin1Char('/'))) {
        *why = (sound ? QStringLiteral("a path that is not a sound file: ")
                      : QStringLiteral("a path that is not an image file: "))
               + shown(path);
        return false;
    }
    return true;
}

// Takes six hex digits after the "#" in either letter case; colour names and the short "#f90" form
// are refused.
bool is_color_tag(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return tag.match(text).hasMatch();
}

// Fills the item field by field, so after a failure it may be half filled and the caller must drop
// it, as parse_list does. `where` opens the message, as in "Image 3 of the grid". A wrong path,
// note, colour or duration fails the item, and with it the whole file; a wrong id does not.
bool parse_item(const QJsonValue &value, const QString &where, SequenceItem *item, QString *error)
{
    if (!value.isObject()) {
        *error = where + QStringLiteral(" is not an object");
        return false;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue path = object.value(KEY_PATH);
    if (!path.isString()) {
        *error = where + QStringLiteral(" has no \"path\" text");
        return false;
    }
    QString why;
    if (!check_stored_path(path.toString(), &why)) {
        *error = where + QStringLiteral(" has ") + why;
        return false;
    }
    item->path = path.toString();

    // For the note, colour and duration, null counts the same as an absent field and leaves the
    // item's default.
    const QJsonValue note = object.value(KEY_NOTE);
    if (!note.isUndefined() && !note.isNull()) {
        if (!note.isString()) {
            *error = where + QStringLiteral(": \"note\" is not text");
            return false;
        }
        if (note.toString().size() > SEQUENCE_MAX_NOTE_CHARS) {
            *error = where + QStringLiteral(": the note is longer than %1 characters").arg(SEQUENCE_MAX_NOTE_CHARS);
            return false;
        }
        item->note = note.toString();
    }

    const QJsonValue color = object.value(KEY_COLOR);
    if (!color.isUndefined() && !color.isNull()) {
        if (!color.isString() || !is_color_tag(color.toString())) {
            *error = where + QStringLiteral(": \"color\" is not a colour tag like \"#ff9100\"");
            return false;
        }
        item->color = color.toString();
    }

    const QJsonValue duration = object.value(KEY_DURATION);
    if (!duration.isUndefined() && !duration.isNull()) {
        // The fallback of -1 lies below the range, so a value of another type fails the test as
        // well. The range is tested before the cast to qint64, which then finds fractions: 1500
        // passes, 1500.5 becomes 1500, differs and is refused.
        const double ms = duration.toDouble(-1);
        if (!duration.isDouble() || ms < 1 || ms > SEQUENCE_MAX_DURATION_MS || ms != double(qint64(ms))) {
            *error = where
                     + QStringLiteral(": \"duration_ms\" is not a whole number of milliseconds from 1 to %1")
                           .arg(SEQUENCE_MAX_DURATION_MS);
            return false;
        }
        item->duration_ms = int(ms);
    }

    // An identity that is not a whole number in range is left out: the panel gets a new one.
    const QJsonValue id = object.value(KEY_ID);
    if (id.isDouble()) {
        const double number = id.toDouble();
        if (number >= 1 && number <= double(SEQUENCE_MAX_PANEL_ID) && number == double(qint64(number)))
            item->panel_id = quint64(number);
    }

    // Whatever else the item holds is kept for write_list to put back. The five known names are
    // left out even where their value was dropped, so a rejected id does not return through extra.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key() != KEY_PATH && it.key() != KEY_NOTE && it.key() != KEY_COLOR && it.key() != KEY_DURATION
            && it.key() != KEY_ID)
            item->extra.insert(it.key(), it.value());
    }
    return true;
}

// An absent or null list is an empty one and no error. The first bad item ends the reading; the
// items before it stay in the list, which parse_sequence then discards with its local Sequence.
bool parse_list(const QJsonObject &root, const QString &key, const QString &name, QList<SequenceItem> *items,
                QString *error)
{
    const QJsonValue value = root.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray()) {
        *error = QStringLiteral("\"%1\" is not a list").arg(key);
        return false;
    }
    const QJsonArray array = value.toArray();
    // The count is checked before the reserve and the loop, so an overlong list is refused before
    // memory is set aside for its items.
    if (array.size() > SEQUENCE_MAX_ITEMS) {
        *error = QStringLiteral("The %1 lists %2 images, more than the %3 a sequence file may hold")
                     .arg(name)
                     .arg(array.size())
                     .arg(SEQUENCE_MAX_ITEMS);
        return false;
    }
    items->reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        SequenceItem item;
        if (!parse_item(array.at(i), QStringLiteral("Image %1 of the %2").arg(i + 1).arg(name), &item, error))
            return false;
        items->append(std::move(item));
    }
    return true;
}

// The time base and the duration unit of the file's top level; the defaults where a field is absent.
bool parse_time_fields(const QJsonObject &root, Sequence *parsed, QString *error)
{
    const QJsonValue rate = root.value(KEY_FRAME_RATE);
    const QJsonValue drop = root.value(KEY_DROP_FRAME);
    const QJsonValue start = root.value(KEY_START_TIMECODE);
    const QJsonValue unit = root.value(KEY_DURATION_UNIT);
    // The order below matters: the rate is settled first because drop frame is judged by it, and
    // the start timecode needs both to become a frame number. Here, unlike in the items, a null is
    // refused, since only an undefined value counts as absent.
    TimeBase base;
    if (!rate.isUndefined()) {
        const std::optional<TimeBase> read = rate.isString() ? parse_rate_label(rate.toString()) : std::nullopt;
        // A label that itself brings drop frame is refused, because the file states that in a
        // field of its own.
        if (!read || read->drop_frame) {
            *error = QStringLiteral("\"frame_rate\" is not one of 23.976, 24, 25, 29.97, 30, 50, 60");
            return false;
        }
        base.rate = read->rate;
    }
    if (!drop.isUndefined()) {
        // False is accepted at any rate; true needs a rate that can drop frames.
        if (!drop.isBool() || (drop.toBool() && !can_drop_frame(base.rate))) {
            *error = QStringLiteral("\"drop_frame\" is not true or false, or the frame rate is not 29.97");
            return false;
        }
        base.drop_frame = drop.toBool();
    }
    if (!start.isUndefined()) {
        const std::optional<qint64> frame =
            start.isString() ? parse_timecode(start.toString(), timecode_fps(base.rate), base.drop_frame)
                             : std::nullopt;
        if (!frame) {
            *error = QStringLiteral("\"start_timecode\" is not a timecode at the file's frame rate");
            return false;
        }
        base.start_frame = *frame;
    }
    if (!unit.isUndefined()) {
        // Comparing whole JSON values also refuses other types, so no separate check for text is
        // needed.
        if (unit != QJsonValue(QStringLiteral("frames")) && unit != QJsonValue(QStringLiteral("seconds"))) {
            *error = QStringLiteral("\"duration_unit\" is not \"seconds\" or \"frames\"");
            return false;
        }
        parsed->durations_in_frames = unit.toString() == QStringLiteral("frames");
    }
    parsed->time_base = base;
    const QJsonValue tracks = root.value(KEY_AUDIO_TRACKS);
    if (!tracks.isUndefined()) {
        if (!tracks.isArray()) {
            *error = QStringLiteral("\"audio_tracks\" is not a list");
            return false;
        }
        // The lambda sets the sound flag, so track paths pass the same checks as image paths
        // except that they must name a sound file.
        if (!parse_audio_tracks(tracks.toArray(), &parsed->audio_tracks, error,
                                [](const QString &path, QString *why) { return check_stored_path(path, why, true); }))
            return false;
    }
    return true;
}

// Candidates for one stored path, in the order they are tried.
QStringList candidates(const QString &stored, const QString &file_folder, const QString &saved_folder)
{
    QStringList out;
    // Example: the file was saved in "/a" and now lies in "/b". A stored "/a/shots/1.png" gives
    // itself first, then "/b/shots/1.png". A stored "shots/1.png" gives "/b/shots/1.png" first,
    // then "/a/shots/1.png". An absolute path from outside the saved folder stays absolute in
    // stored_path and gets no second candidate.
    if (QDir::isAbsolutePath(stored)) {
        const QString absolute = QDir::cleanPath(stored);
        out << absolute;
        if (!saved_folder.isEmpty()) {
            const QString relative = stored_path(absolute, saved_folder);
            if (!QDir::isAbsolutePath(relative))
                out << QDir::cleanPath(file_folder + QLatin1Char('/') + relative);
        }
    } else {
        out << QDir::cleanPath(file_folder + QLatin1Char('/') + stored);
        if (!saved_folder.isEmpty())
            out << QDir::cleanPath(saved_folder + QLatin1Char('/') + stored);
    }
    // For a file that has not moved both candidates are often the same path; dropping the copy
    // saves resolve_list a useless look on disk. At least one always remains, which the callers'
    // first() relies on.
    out.removeDuplicates();
    return out;
}

// Replaces each stored path by the first candidate that exists. If none does, the first candidate
// stays and this is no error, so a sequence with missing images still opens. Items are changed in
// place, also before a failure, which is why the caller passes a copy.
bool resolve_list(QList<SequenceItem> &items, const QString &name, const QString &file_folder,
                  const QString &saved_folder, const std::function<bool(const QString &)> &exists, QString *error)
{
    QSet<QString> seen;
    seen.reserve(items.size());
    for (SequenceItem &item : items) {
        const QStringList tried = candidates(item.path, file_folder, saved_folder);
        QString chosen = tried.first();
        // Only a missing first choice costs a second look on disk.
        for (qsizetype i = 1; i < tried.size() && !exists(chosen); ++i) {
            if (exists(tried.at(i)))
                chosen = tried.at(i);
        }
        // Duplicates are looked for after resolving, since two different stored texts, one
        // relative and one absolute, can lead to the same file. The set belongs to one call, so an
        // image in both the grid and the stash is not refused here.
        const QString key = PATH_CASE == Qt::CaseSensitive ? chosen : chosen.toLower();
        if (seen.contains(key)) {
            *error = QStringLiteral("The %1 lists %2 twice").arg(name, shown(chosen));
            return false;
        }
        seen.insert(key);
        item.path = chosen;
    }
    return true;
}

QJsonArray write_list(const QList<SequenceItem> &items, const QString &file_folder)
{
    QJsonArray array;
    for (const SequenceItem &item : items) {
        // Starting from the unknown fields lets the known ones inserted below win over any of the
        // same name.
        QJsonObject object = item.extra;
        object.insert(KEY_PATH, stored_path(item.path, file_folder));
        if (!item.note.isEmpty())
            object.insert(KEY_NOTE, item.note);
        if (item.color)
            object.insert(KEY_COLOR, *item.color);
        if (item.duration_ms)
            object.insert(KEY_DURATION, *item.duration_ms);
        // Zero means that the panel has no id; parse_item accepts ids from 1 on.
        if (item.panel_id)
            object.insert(KEY_ID, double(item.panel_id));
        array.append(object);
    }
    return array;
}

} // namespace

// Checks from the outside in: size, JSON, format name, version, then the fields. The version comes
// before the lists so that a newer file is reported as such and not by some field this version
// cannot read.
bool parse_sequence(const QByteArray &bytes, Sequence *out, QString *error)
{
    if (bytes.size() > SEQUENCE_MAX_FILE_BYTES) {
        *error = QStringLiteral("The file is larger than %1 MB").arg(SEQUENCE_MAX_FILE_BYTES / (1024 * 1024));
        return false;
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        *error = QStringLiteral("Not a sequence file: invalid JSON at byte %1 (%2)")
                     .arg(parse_error.offset)
                     .arg(parse_error.errorString());
        return false;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("Not a sequence file: the JSON is not an object");
        return false;
    }
    const QJsonObject root = document.object();
    // A format value that is not text reads as an empty string and is refused like a wrong name.
    if (root.value(KEY_FORMAT).toString() != SEQUENCE_FORMAT_NAME) {
        *error = QStringLiteral("Not a sequence file: \"format\" is not \"%1\"").arg(SEQUENCE_FORMAT_NAME);
        return false;
    }
    const QJsonValue version = root.value(KEY_VERSION);
    const double v = version.toDouble(-1);
    if (!version.isDouble() || v < 1 || v != double(qint64(v))) {
        *error = QStringLiteral("Not a sequence file: \"version\" is not a whole number from 1");
        return false;
    }
    if (v > SEQUENCE_FORMAT_VERSION) {
        *error = QStringLiteral("The file was written by a newer Tolvane (format version %1; this one reads %2)")
                     .arg(qint64(v))
                     .arg(SEQUENCE_FORMAT_VERSION);
        return false;
    }

    Sequence parsed;
    const QJsonValue folder = root.value(KEY_FOLDER);
    if (!folder.isUndefined() && !folder.isNull()) {
        const QString text = folder.toString();
        // The folder later serves as a base for candidate paths, so URLs and network places are
        // refused here too; otherwise a plain relative item path could be led there through it.
        if (!folder.isString() || text.size() > SEQUENCE_MAX_PATH_CHARS || has_nul(text)
            || !QDir::isAbsolutePath(text) || text.contains(QLatin1String("://"))
            || text.startsWith(QLatin1String("//")) || text.startsWith(QLatin1String("\\\\"))) {
            *error = QStringLiteral("\"folder\" is not an absolute local folder");
            return false;
        }
        parsed.saved_folder = QDir::cleanPath(text);
    }
    if (!parse_list(root, KEY_GRID, QStringLiteral("grid"), &parsed.grid, error)
        || !parse_list(root, KEY_STASH, QStringLiteral("stash"), &parsed.stash, error)
        || !parse_time_fields(root, &parsed, error))
        return false;
    // A known name must be listed even where a bad value is ignored. sequence_file_bytes leaves
    // out fields at their default, so a "frame_rate" kept in extra would be written again after
    // the rate had gone back to the default.
    static const QStringList known{KEY_FORMAT,     KEY_VERSION,    KEY_FOLDER,         KEY_GRID,
                                   KEY_STASH,      KEY_FRAME_RATE, KEY_DROP_FRAME, KEY_START_TIMECODE,
                                   KEY_DURATION_UNIT, KEY_AUDIO_TRACKS, KEY_CARD_SHAPE, KEY_EXR_EXPOSURE};
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (!known.contains(it.key()))
            parsed.extra.insert(it.key(), it.value());
    }
    // A card shape that is not a short text is left out: the sequence opens with square cards.
    const QJsonValue shape = root.value(KEY_CARD_SHAPE);
    if (shape.isString() && shape.toString().size() <= 32 && !has_nul(shape.toString()))
        parsed.card_shape = shape.toString();
    // An exposure that is not a number is left out; one out of range is brought into it.
    const QJsonValue exposure = root.value(KEY_EXR_EXPOSURE);
    if (exposure.isDouble() && std::isfinite(exposure.toDouble()))
        parsed.exr_exposure = std::clamp(exposure.toDouble(), EXR_EXPOSURE_MIN, EXR_EXPOSURE_MAX);
    *out = std::move(parsed);
    return true;
}

// Works on a copy, so a duplicate in the stash does not leave the caller with a grid already
// resolved. `exists` is passed in, which keeps the choice of path apart from how the disk is
// asked.
bool resolve_sequence_paths(Sequence *sequence, const QString &file_folder,
                            const std::function<bool(const QString &)> &exists, QString *error)
{
    Sequence resolved = *sequence;
    const QString folder = QDir::cleanPath(file_folder);
    if (!resolve_list(resolved.grid, QStringLiteral("grid"), folder, resolved.saved_folder, exists, error)
        || !resolve_list(resolved.stash, QStringLiteral("stash"), folder, resolved.saved_folder, exists, error))
        return false;
    // Sound files are looked for like images; one file may well lie under two tracks.
    for (AudioTrack &track : resolved.audio_tracks) {
        const QStringList tried = candidates(track.path, folder, resolved.saved_folder);
        QString chosen = tried.first();
        for (qsizetype i = 1; i < tried.size() && !exists(chosen); ++i)
            if (exists(tried.at(i)))
                chosen = tried.at(i);
        track.path = chosen;
    }
    *sequence = std::move(resolved);
    return true;
}

// Fields at their default are left out, and the parser gives the same default when they are
// absent. The folder is written in absolute form: it is the saved folder that candidates falls
// back on once the file has moved.
QByteArray sequence_file_bytes(const Sequence &sequence, const QString &file_folder)
{
    const QString folder = QDir::cleanPath(QDir(file_folder).absolutePath());
    QJsonObject root = sequence.extra;
    root.insert(KEY_FORMAT, SEQUENCE_FORMAT_NAME);
    root.insert(KEY_VERSION, SEQUENCE_FORMAT_VERSION);
    root.insert(KEY_FOLDER, folder);
    root.insert(KEY_GRID, write_list(sequence.grid, folder));
    root.insert(KEY_STASH, write_list(sequence.stash, folder));
    const TimeBase &base = sequence.time_base;
    if (base.rate != FrameRate())
        root.insert(KEY_FRAME_RATE, rate_label(base.rate));
    // The second condition matches the parser, which refuses a file with drop frame at any other
    // rate.
    if (base.drop_frame && can_drop_frame(base.rate))
        root.insert(KEY_DROP_FRAME, true);
    // The start is written as the timecode of position 0 and read back at the file's rate and drop
    // setting, so the three fields belong together.
    if (base.start_frame > 0)
        root.insert(KEY_START_TIMECODE, position_timecode(0, base));
    if (sequence.durations_in_frames)
        root.insert(KEY_DURATION_UNIT, QStringLiteral("frames"));
    if (!sequence.audio_tracks.isEmpty())
        root.insert(KEY_AUDIO_TRACKS, audio_tracks_json(sequence.audio_tracks, [&folder](const QString &path) {
                        return stored_path(path, folder);
                    }));
    // Square cards are what a file without the field opens with.
    if (!sequence.card_shape.isEmpty() && sequence.card_shape != QLatin1String("square"))
        root.insert(KEY_CARD_SHAPE, sequence.card_shape);
    if (sequence.exr_exposure != 0.0)
        root.insert(KEY_EXR_EXPOSURE, sequence.exr_exposure);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The file's own folder, not the one saved in it, is the first base for relative paths. Missing
// images do not fail the read, but the same image twice in one list does.
bool read_sequence_file(const QString &path, Sequence *out, QString *error)
{
    // Only a regular file is opened: a named pipe would keep the open waiting for a writer.
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
        *error = QStringLiteral("Cannot read %1: not a regular file").arg(shown(path));
        return false;
    }
    // A path that does not exist gets past the check above and fails here, so the message carries
    // the system's reason.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(shown(path), file.errorString());
        return false;
    }
    if (file.size() > SEQUENCE_MAX_FILE_BYTES) {
        *error = QStringLiteral("%1 is larger than %2 MB").arg(shown(path)).arg(SEQUENCE_MAX_FILE_BYTES / (1024 * 1024));
        return false;
    }
    // A device or pipe reports size 0 and could stream forever: read at most one byte past the limit.
    const QByteArray bytes = file.read(SEQUENCE_MAX_FILE_BYTES + 1);
    // When the extra byte was read, the size check in parse_sequence refuses the data, so a
    // cut-off file is never parsed as if it were whole.
    Sequence parsed;
    if (!parse_sequence(bytes, &parsed, error))
        return false;
    const auto exists = [](const QString &p) { return picture_exists(p); };
    if (!resolve_sequence_paths(&parsed, QFileInfo(path).absolutePath(), exists, error))
        return false;
    *out = std::move(parsed);
    return true;
}

// Gives the part of the path below the folder, or the cleaned path itself when it lies elsewhere
// or is the folder. In "/a", "/a/shots/1.png" becomes "shots/1.png".
QString stored_path(const QString &absolute_path, const QString &folder)
{
    const QString path = QDir::cleanPath(absolute_path);
    QString base = QDir::cleanPath(folder);
    // The closing slash keeps a folder from matching a neighbour that begins with the same
    // letters: "/a/shots" must not claim "/a/shots2/1.png". The root already ends in one and must
    // not get a second.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    if (path.size() > base.size() && path.startsWith(base, PATH_CASE))
        return path.mid(base.size());
    return path;
}

// Pairs by equal file name, letter case included, and among several files of that name takes the
// one whose folders agree best. Missing paths without a namesake are absent from the result.
QHash<QString, QString> match_missing_by_name(const QStringList &missing, const QStringList &found)
{
    QHash<QString, QStringList> by_name;
    for (const QString &path : found)
        by_name[QFileInfo(path).fileName()].append(path);
    QHash<QString, QString> matches;
    for (const QString &path : missing) {
        // A page of a document is found with its document and stays the same page of it.
        const QString file = picture_file(path);
        const QStringList options = by_name.value(QFileInfo(file).fileName());
        if (options.isEmpty())
            continue;
        const QStringList wanted = QDir::cleanPath(file).split(QLatin1Char('/'));
        QString best;
        // Starts below zero so that a file sharing no folder name can still be chosen.
        int best_score = -1;
        for (const QString &option : options) {
            const QStringList have = QDir::cleanPath(option).split(QLatin1Char('/'));
            // Counts from the innermost folder outwards and stops at the first difference. For
            // "/old/ep1/sc2/01.png", "/new/ep1/sc2/01.png" scores 2 and "/new/ep2/sc2/01.png"
            // scores 1. The bounds in the loop keep the index from falling below the first part.
            int score = 0;
            // Trailing folder names in common, the file name itself not counted.
            while (score + 1 < wanted.size() && score + 1 < have.size()
                   && wanted.at(wanted.size() - 2 - score) == have.at(have.size() - 2 - score))
                ++score;
            // Only a higher score replaces the choice, so among equals the one listed first in
            // `found` wins.
            if (score > best_score) {
                best_score = score;
                best = option;
            }
        }
        matches.insert(path, readdress(path, best));
    }
    return matches;
}
