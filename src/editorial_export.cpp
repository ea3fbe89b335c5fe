#include "editorial_export.h"

#include <QFileInfo>
#include <algorithm>

#include "board_exports.h"
#include "durations.h"
#include "timeline_fcpxml.h"
#include "timeline_files.h"
#include "timeline_otio.h"
#include "timeline_xmeml.h"
#include "tolvane.h"
#include "video_export.h"

namespace {

// The identity a timeline keeps for a grid panel: the one the sequence and session files keep, so a cut
// read in a later session finds the panel again; none for a panel whose board keeps none.
QString panel_id_for_timeline(const ExportBoard &board, const QString &path)
{
    const quint64 id = board.panel_ids.value(path, 0);
    return id ? QString::number(id) : QString();
}

} // namespace

EditorialTimeline editorial_timeline_of(const ExportBoard &board, const QStringList &paths, const QSize &frame_size,
                                        bool panel_markers, const QString &target)
{
    EditorialTimeline t;
    t.name = QFileInfo(target).completeBaseName();
    t.base = board.time_base;
    t.frame_size = paths.isEmpty() ? frame_size : video_frame_size(frame_size, paths.first());
    const QList<int> frames = frames_of(paths, board.durations_ms, board.time_base.rate);
    const QList<BoardPanel> panels = board_panels_of(board, paths);
    t.clips.reserve(paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        EditorialClip clip = editorial_clip(panels[i], frames[i], board_clip_name(panels[i]));
        // The media is filled in by the export, once the pictures an editor cannot read have their PNGs.
        clip.panel_id = panel_id_for_timeline(board, paths[i]);
        t.clips << clip;
    }
    QList<AudioTrack> present;
    for (const AudioTrack &track : board.audio_tracks) {
        if (QFileInfo(track.path).isFile())
            present << track;
    }
    // A track that does not sound here (muted, or not on solo while another is) goes muted.
    const QList<AudioTrack> sounding = audible_tracks(present);
    QList<AudioTrack> placed = present;
    for (AudioTrack &track : placed)
        track.mute = !sounding.contains(track);
    t.sounds = editorial_sounds(placed, board.time_base.rate);
    t.markers = editorial_markers(t.clips, panel_markers);
    // The sequence's own markers, on the frames they stand on, after the shots' and the panels'.
    const qint64 total = t.total_frames();
    for (const TimelineMarker &marker : board.markers) {
        const qint64 frame = marker_frame(marker, board.time_base.rate);
        if (frame < 0 || frame >= total)
            continue;
        EditorialMarker m;
        m.frame = frame;
        m.name = marker.name.isEmpty() ? QStringLiteral("Marker") : marker.name;
        m.comment = marker.note;
        t.markers << m;
    }
    std::stable_sort(t.markers.begin(), t.markers.end(),
                     [](const EditorialMarker &a, const EditorialMarker &b) { return a.frame < b.frame; });
    return t;
}

EditorialTimeline editorial_timeline_of(const Tolvane &w, const QStringList &paths, const QSize &frame_size,
                                        bool panel_markers, const QString &target)
{
    return editorial_timeline_of(w.export_board(), paths, frame_size, panel_markers, target);
}
