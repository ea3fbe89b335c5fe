/*
 * Plans in one pass over the cut's clips, then settles the rest from the result. Each clip gets an
 * address: a panel of the board found by its keys, a further use of one, a new picture or a
 * placeholder. The new grid grows in clip order, while two sets keep track of the addresses that
 * exist and those already given to a clip. Only once the grid is complete can durations be aligned
 * to the cut's frames and the stash, the moved panels and the sound be worked out. The report then
 * turns the finished plan into text.
 */
#include "conform_plan.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "constants.h"
#include "durations.h"
#include "picture_address.h"

// Warnings do not count here, so a plan that only carries notes still changes nothing. An empty
// optional for the sound means the board keeps its own.
bool ConformPlan::changes_nothing() const
{
    return retimed.isEmpty() && moved.isEmpty() && added.isEmpty() && second_uses.isEmpty() && placeholders.isEmpty()
           && to_stash.isEmpty() && from_stash.isEmpty() && !sounds;
}

// Goes through seconds, as a rate is num frames in den seconds: 48 frames at 24/1 last 2 seconds,
// which is 50 frames at 25/1. Equal rates skip the arithmetic. Zero or negative lengths come out
// as one frame.
int convert_frames(qint64 frames, const FrameRate &from, const FrameRate &to)
{
    if (from == to)
        return int(std::max<qint64>(1, frames));
    const long double seconds = (long double)frames * from.den / from.num;
    return int(std::max<long long>(1, std::llround(seconds * to.num / to.den)));
}

QString cut_format_name(CutFormat format)
{
    switch (format) {
    case CutFormat::Xmeml:
        return QStringLiteral("FCP 7 XML");
    case CutFormat::Fcpxml:
        return QStringLiteral("FCPXML");
    case CutFormat::Otio:
        return QStringLiteral("OpenTimelineIO");
    case CutFormat::Edl:
        return QStringLiteral("CMX 3600 EDL");
    }
    // A format without a case above gets an empty name.
    return {};
}

namespace {

// Candidates of one kind of key, in board order (grid, then stash).
using Index = QHash<QString, QStringList>;

// The index and the lookup both go through this key, so they must keep agreeing; it includes the
// extension and keeps the case.
QString file_name_key(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The panels of `order` that kept their relative order (a longest increasing run of their old places);
// the others moved.
QSet<QString> kept_in_place(const QStringList &order, const QHash<QString, int> &old_index)
{
    // Addresses without an old place are left out here, so new panels and those from the stash can
    // neither be kept nor break a run.
    QList<int> values;
    QStringList paths;
    for (const QString &path : order) {
        const auto it = old_index.constFind(path);
        if (it != old_index.cend()) {
            values << *it;
            paths << path;
        }
    }
    // Patience sorting with back links.
    QList<int> tails;   // indices into values
    // For each value, the index of the one before it in its run, or -1 where a run starts.
    QList<int> parent(values.size(), -1);
    for (int i = 0; i < values.size(); ++i) {
        // tails[n] is the end of the run of length n + 1 with the smallest last value, which keeps
        // the tails sorted for this search. Old places 0, 3, 1, 2 show it: 1 replaces 3 as the end
        // of a run of two, then 2 extends that run to three. The panel from place 3 is the one
        // that moved.
        const auto pos = std::lower_bound(tails.begin(), tails.end(), values[i],
                                          [&values](int index, int value) { return values[index] < value; });
        if (pos != tails.begin())
            parent[i] = *(pos - 1);
        if (pos == tails.end())
            tails << i;
        else
            *pos = i;
    }
    QSet<QString> kept;
    // The last tail ends the longest run; the links lead back from there to its start.
    for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = parent[i])
        kept.insert(paths[i]);
    return kept;
}

// Makes a clip's name usable as part of a file name: at most 60 characters, with punctuation and
// separators turned into underscores, so "Sc. 1/2" becomes "Sc_ 1_2". A name with nothing left
// after trimming becomes "clip".
QString safe_file_name(const QString &name)
{
    QString clean;
    for (const QChar c : name.left(60)) {
        if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_')
            clean += c;
        else
            clean += u'_';
    }
    clean = clean.simplified();
    return clean.isEmpty() ? QStringLiteral("clip") : clean;
}

} // namespace

// Leaves the cut and the board as they are and writes no files; the caller carries out the plan.
// The clips must come in playing order, because their position gives the new grid order and the
// running frame count.
ConformPlan plan_conform(const EditorialCut &cut, const ConformBoard &board, const ConformOptions &options)
{
    ConformPlan plan;
    plan.cut_rate = cut.base.rate;
    plan.board_rate = board.base.rate;
    plan.clips = int(cut.clips.size());
    plan.warnings = cut.warnings;
    const auto exists = options.exists ? options.exists : [](const QString &path) { return QFileInfo::exists(path); };

    Index by_id;
    Index by_path;
    Index by_file_name;
    Index by_name;
    QSet<QString> taken;   // every address the board or the plan holds
    // Files an address under its own file and, where different, under the file a timeline names
    // for it, and does the same for names. The comparisons keep one address from standing twice
    // under one key, which would make a single candidate look like several.
    const auto index = [&](const QString &address) {
        taken.insert(address);
        if (!board.panel_ids.value(address).isEmpty())
            by_id[board.panel_ids.value(address)] << address;
        const QString file = picture_file(address);
        const QString media = board.media.value(address);
        by_path[file] << address;
        if (!media.isEmpty() && media != file)
            by_path[media] << address;
        by_file_name[file_name_key(file)] << address;
        if (!media.isEmpty() && file_name_key(media) != file_name_key(file))
            by_file_name[file_name_key(media)] << address;
        by_name[picture_name(address)] << address;
        const QString clip_name = board.clip_names.value(address);
        if (!clip_name.isEmpty() && clip_name != picture_name(address))
            by_name[clip_name] << address;
    };
    // The grid goes in before the stash, so a panel in view is preferred to a stashed one with the
    // same key.
    for (const QString &address : board.grid)
        index(address);
    for (const QString &address : board.stash)
        index(address);

    // Addresses a clip of this cut has already claimed. Unlike taken, it leaves out board panels
    // no clip has asked for, and these go to the stash at the end.
    QSet<QString> used;
    // The frames a grid panel gets where it plays now (cuts on whole frames of the running time).
    QHash<QString, int> grid_frames;
    {
        const QList<int> frames = frames_of(board.grid, board.durations_ms, board.base.rate);
        for (qsizetype k = 0; k < board.grid.size(); ++k)
            grid_frames.insert(board.grid[k], frames[k]);
    }
    // A stashed panel has no place in the running time, so its duration is converted to frames by
    // itself.
    const auto old_frames = [&board, &grid_frames](const QString &address) {
        return grid_frames.value(address, duration_frames(duration_of(board.durations_ms, address), board.base.rate));
    };
    QList<int> cut_ends;   // the frame each clip of the cut ends on, at the board's rate
    // Records a duration for the plan, cut to the longest allowed with a warning. The clip's end
    // in cut_ends still counts the full frames.
    const auto set_duration = [&plan, &board](const QString &address, int frames) {
        qint64 ms = ms_for_frames(frames, board.base.rate);
        if (ms > MAX_DURATION_MS) {
            plan.warnings << QStringLiteral("%1: held for an hour, the longest a panel lasts").arg(picture_name(address));
            ms = MAX_DURATION_MS;
        }
        plan.durations_ms.insert(address, int(ms));
    };
    const QSet<QString> grid_set(board.grid.cbegin(), board.grid.cend());
    const QSet<QString> stash_set(board.stash.cbegin(), board.stash.cend());

    for (int i = 0; i < cut.clips.size(); ++i) {
        const CutClip &clip = cut.clips[i];
        const int frames = convert_frames(clip.frames, cut.base.rate, board.base.rate);
        // The first kind of key that knows the clip decides; its first panel not used yet is the clip's,
        // and when the cut uses every one of them already, the clip is a further use of the first.
        QStringList candidates;
        // The keys run from the surest to the loosest: identity, full path, file name, then clip
        // name. A file that moved to another folder is thus still found by its file name.
        if (!clip.panel_id.isEmpty())
            candidates = by_id.value(clip.panel_id);
        if (candidates.isEmpty() && !clip.media.isEmpty())
            candidates = by_path.value(clip.media);
        if (candidates.isEmpty() && !clip.media.isEmpty())
            candidates = by_file_name.value(file_name_key(clip.media));
        // The last part of the address is decoded first, so Shot%2001.png is looked up as Shot
        // 01.png.
        if (candidates.isEmpty() && !clip.url.isEmpty() && clip.media.isEmpty()) {
            // A path left aside may still name the picture by its file name.
            const QString name = QUrl::fromPercentEncoding(clip.url.section(u'/', -1).toUtf8());
            candidates = by_file_name.value(name);
        }
        if (candidates.isEmpty() && !clip.name.isEmpty())
            candidates = by_name.value(clip.name);
        // Of several unused candidates (pages of one document, uses of one picture), the one whose clip
        // name is the clip's, else the first.
        QString address;
        // The first unused candidate is held as a fallback while the search goes on for one whose
        // clip name matches. A single candidate or a nameless clip ends the search at once, as
        // nothing better can turn up.
        for (const QString &candidate : std::as_const(candidates)) {
            if (used.contains(candidate))
                continue;
            if (address.isEmpty())
                address = candidate;
            if (candidates.size() == 1 || clip.name.isEmpty())
                break;
            if (board.clip_names.value(candidate, picture_name(candidate)) == clip.name) {
                address = candidate;
                break;
            }
        }
        // Candidates exist but each is used, so the picture gets a new use with the first free
        // number. If the board holds a picture and its use 2 and the cut shows it three times, the
        // third clip becomes use 3. Checking taken also avoids uses that sit in the stash.
        if (address.isEmpty() && !candidates.isEmpty()) {
            const QString first = first_use(candidates.first());
            int use = 2;
            while (taken.contains(use_address(first, use)))
                ++use;
            address = use_address(first, use);
            taken.insert(address);
            plan.second_uses << address;
            set_duration(address, frames);
            // Its notes and panel text start from the first use's (the window copies them).
        } else if (address.isEmpty()) {
            // Only a clip with an image file can come in as a new panel; titles and other media
            // need a placeholder.
            const bool image = !clip.is_title && !clip.media.isEmpty() && is_image_path(clip.media);
            if (image && exists(clip.media) && !taken.contains(clip.media)) {
                address = clip.media;
                taken.insert(address);
                plan.added << address;
                set_duration(address, frames);
            } else {
                ConformPlan::Placeholder placeholder;
                placeholder.name = clip.name.isEmpty() ? QStringLiteral("Clip %1").arg(i + 1) : clip.name;
                placeholder.media = clip.media.isEmpty() ? clip.url : clip.media;
                // Separates images that could not be brought in from titles and other media, which
                // are expected to be placeholders. The report lists the two groups apart.
                placeholder.unmatched = !clip.is_title && (image || (is_image_path(clip.url) && clip.media.isEmpty()));
                QString path;
                // The clip's number already keeps names apart within one plan; the suffix is for a
                // board that holds such an address already. Clip 7 named Tail gives "0007
                // Tail.png", then "0007 Tail 1.png".
                for (int n = 0;; ++n) {
                    path = options.placeholder_folder + u'/'
                           + QStringLiteral("%1 %2%3.png")
                                 .arg(i + 1, 4, 10, QChar(u'0'))
                                 .arg(safe_file_name(placeholder.name), n ? QStringLiteral(" %1").arg(n) : QString());
                    if (!taken.contains(path))
                        break;
                }
                placeholder.path = path;
                taken.insert(path);
                plan.placeholders << placeholder;
                address = path;
                set_duration(address, frames);
            }
        } else {
            if (stash_set.contains(address))
                plan.from_stash << address;
            const int before = old_frames(address);
            // Compares whole frames rather than milliseconds, so a panel that already has the
            // right length is not listed as retimed.
            if (before != frames) {
                plan.retimed << ConformPlan::Retime{address, before, frames};
                set_duration(address, frames);
            }
        }
        used.insert(address);
        plan.grid << address;
        // Ends add up from the converted lengths: clips of 24 and 30 frames end on 24 and 54.
        cut_ends << (cut_ends.isEmpty() ? 0 : cut_ends.last()) + frames;
    }

    // The cuts fall where the cut has them: a duration whose running time would end a frame off (the
    // milliseconds of whole frames add up to a frame over a long run) ends its panel on the cut's frame.
    RunningCut running(board.base.rate);
    for (qsizetype k = 0; k < plan.grid.size(); ++k) {
        const QString &address = plan.grid[k];
        const int ms = plan.durations_ms.value(address, duration_of(board.durations_ms, address));
        if (running.would_end_on(ms, cut_ends[k])) {
            running.add(ms);
            continue;
        }
        // The length is what remains from where the previous panel ended: with the running time at
        // frame 24 and an end on 54, the panel gets 30 frames. It keeps at least one frame.
        const int frames = int(std::max<qint64>(1, cut_ends[k] - running.cut()));
        // The limit applies again here, because the recomputed frames may exceed it.
        plan.durations_ms.insert(address, int(std::min<qint64>(MAX_DURATION_MS, ms_for_frames(frames, board.base.rate))));
        running.add_frames(frames);
    }

    for (const QString &address : board.grid) {
        if (!used.contains(address))
            plan.to_stash << address;
    }
    // Panels that stay stashed keep their order, and those leaving the grid follow after them.
    for (const QString &address : board.stash) {
        if (!used.contains(address))
            plan.stash << address;
    }
    plan.stash << plan.to_stash;

    QHash<QString, int> old_index;
    for (int i = 0; i < board.grid.size(); ++i)
        old_index.insert(board.grid[i], i);
    const QSet<QString> kept = kept_in_place(plan.grid, old_index);
    // Only panels that were in the grid before can count as moved; new and unstashed ones have
    // lists of their own.
    for (const QString &address : std::as_const(plan.grid)) {
        if (grid_set.contains(address) && !kept.contains(address))
            plan.moved << address;
    }

    if (options.replace_sound && !cut.sounds.isEmpty()) {
        QList<AudioTrack> sounds;
        for (const CutSound &sound : cut.sounds) {
            // Sounds without a file are skipped before the limit is checked, so they do not use up
            // a track.
            if (sound.media.isEmpty())
                continue;
            if (sounds.size() >= AUDIO_MAX_TRACKS)
                break;
            AudioTrack track;
            track.path = sound.media;
            // A name that only repeats the file name is stored as empty.
            track.name = sound.name == QFileInfo(sound.media).fileName() ? QString() : sound.name;
            // Where the start of the sound file falls on the timeline, not where the cut begins to
            // play it. Placed at frame 48 with an in point of 24 at 24 fps, that is 2000 - 1000 =
            // 1000 ms; a later in point can make it negative.
            track.offset_ms = std::clamp(ms_for_frames(sound.offset_frames, cut.base.rate) - ms_for_frames(sound.in_frames, cut.base.rate),
                                         -AUDIO_MAX_OFFSET_MS, AUDIO_MAX_OFFSET_MS);
            track.gain_db = std::clamp(sound.gain_db, AUDIO_MIN_GAIN_DB, AUDIO_MAX_GAIN_DB);
            track.mute = sound.mute;
            sounds << track;
        }
        // The same sound, to the frame, changes nothing.
        bool same = sounds.size() == board.audio.size();
        // Tracks are compared by position, so the same files in another order count as a change.
        // Names and solo are not compared, since the board's are kept anyway.
        for (int k = 0; same && k < sounds.size(); ++k) {
            const AudioTrack &a = sounds[k];
            const AudioTrack &b = board.audio[k];
            same = a.path == b.path && a.mute == b.mute && std::abs(a.gain_db - b.gain_db) < 0.01
                   && frames_for_ms(a.offset_ms, cut.base.rate) == frames_for_ms(b.offset_ms, cut.base.rate);
        }
        // No usable file among the cut's sounds must not empty the board's tracks, so sounds stays
        // unset and a note says why.
        if (sounds.isEmpty()) {
            plan.warnings << QStringLiteral("The cut's sound files cannot be reached: the board keeps its sound.");
        } else if (!same) {
            // Each track keeps the board's name and solo where it is the same file.
            for (AudioTrack &track : sounds) {
                // The first board track with the same file supplies the name and solo, even if the
                // file is there more than once.
                for (const AudioTrack &old : board.audio) {
                    if (old.path == track.path) {
                        track.name = old.name;
                        track.solo = old.solo;
                        break;
                    }
                }
            }
            plan.sounds = sounds;
        }
    }
    return plan;
}

QString conform_report(const ConformPlan &plan, const QString &cut_name)
{
    QStringList lines;
    lines << QStringLiteral("Conform to %1: %2 clips.").arg(cut_name).arg(plan.clips);
    if (plan.changes_nothing())
        lines << QStringLiteral("Nothing changes: the board already follows this cut.");
    if (plan.rate_changed())
        lines << QStringLiteral("Rate change: the cut runs at %1 fps, the board at %2 fps; durations are converted to the board's rate.")
                     .arg(rate_label(plan.cut_rate), rate_label(plan.board_rate));
    // Adds a blank line, a title with the count and the indented entries. An empty list adds
    // nothing, so the report shows only what happens.
    const auto section = [&lines](const QString &title, const QStringList &entries) {
        if (entries.isEmpty())
            return;
        lines << QString() << QStringLiteral("%1 (%2):").arg(title).arg(entries.size());
        for (const QString &entry : entries)
            lines << QStringLiteral("  ") + entry;
    };
    QStringList retimed;
    for (const ConformPlan::Retime &r : plan.retimed)
        retimed << QStringLiteral("%1: %2 → %3 frames").arg(picture_name(r.path)).arg(r.old_frames).arg(r.new_frames);
    section(QStringLiteral("Retimed"), retimed);
    QStringList names;
    for (const QString &path : plan.moved)
        names << picture_name(path);
    section(QStringLiteral("Moved"), names);
    names.clear();
    for (const QString &path : plan.added)
        names << QStringLiteral("%1 (%2)").arg(picture_name(path), path);
    section(QStringLiteral("Added"), names);
    names.clear();
    for (const QString &path : plan.second_uses)
        names << QStringLiteral("%1, use %2").arg(picture_name(path)).arg(picture_use(path));
    section(QStringLiteral("Second uses"), names);
    QStringList placeholders;
    QStringList unmatched;
    for (const ConformPlan::Placeholder &p : plan.placeholders) {
        // Both values go into one arg call, so a percent sign in a clip's name is not taken for a
        // place marker.
        const QString entry = p.media.isEmpty() ? QStringLiteral("\"%1\"").arg(p.name)
                                                : QStringLiteral("\"%1\" (%2)").arg(p.name, p.media);
        (p.unmatched ? unmatched : placeholders) << entry;
    }
    section(QStringLiteral("Placeholders for other media"), placeholders);
    section(QStringLiteral("Unmatched clips (placeholders)"), unmatched);
    names.clear();
    for (const QString &path : plan.from_stash)
        names << picture_name(path);
    section(QStringLiteral("Back from the stash"), names);
    names.clear();
    for (const QString &path : plan.to_stash)
        names << picture_name(path);
    section(QStringLiteral("Sent to the stash"), names);
    if (plan.sounds) {
        QStringList sounds;
        for (const AudioTrack &track : *plan.sounds)
            sounds << track_label(track);
        section(QStringLiteral("Sound tracks replaced by the cut's"), sounds);
    }
    // The notes hold the cut's own warnings first, then those added while planning.
    section(QStringLiteral("Notes"), plan.warnings);
    return lines.join(u'\n') + u'\n';
}
