// The main window's part of the hand-offs: what each panel of the sequence says, gathered once per
// export for the writers (board PDF, shot list, subtitles, burn-ins, timelines).
#include "tolvane.h"

#include <QHash>

#include "durations.h"
#include "production.h"
#include "production_ui.h"
#include "strip_editing.h"
#include "timeline_layout.h"

QList<BoardPanel> Tolvane::board_panels(const QStringList &paths) const
{
    QHash<QString, int> place;
    const QStringList grid = _card_paths();
    place.reserve(grid.size());
    QList<QJsonObject> grid_items;
    grid_items.reserve(grid.size());
    for (int i = 0; i < grid.size(); ++i) {
        place.insert(grid[i], i + 1);
        grid_items.append(panel_item(*this, grid[i]));
    }
    const Production production = window_production(*this);
    // Where each panel of the grid starts, for the markers that fall on it.
    const QList<TimelineMarker> markers = window_markers(*this);
    QList<qint64> starts;
    if (!markers.isEmpty()) {
        QList<int> frames;
        for (const QString &path : grid)
            frames << duration_frames(duration_of(durations_ms, path), time_base.rate);
        starts = block_starts(frames);
    }
    QList<BoardPanel> panels_out;
    panels_out.reserve(paths.size());
    for (const QString &path : paths) {
        BoardPanel panel;
        panel.path = path;
        panel.number = place.value(path, 0);
        panel.duration_ms = duration_of(durations_ms, path);
        panel.note = custom_notes.value(path);
        panel.color = temp_colors.value(path);
        // Scene, shot, panel in shot, the colour's name and the panel text.
        fill_board_panel_text(panel, production, grid_items, panel.number - 1, panel.color);
        if (panel.number > 0 && panel.number < starts.size())
            panel.markers = marker_lines(markers, starts[panel.number - 1], starts[panel.number], time_base);
        panels_out << panel;
    }
    return panels_out;
}
