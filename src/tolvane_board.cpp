// The main window's part of the hand-offs: what each panel of the sequence says, gathered once per
// export for the writers (board PDF, shot list, subtitles, burn-ins, timelines).
#include "tolvane.h"

#include <QHash>

#include "durations.h"
#include "production.h"
#include "production_ui.h"

QList<BoardPanel> Tolvane::board_panels(const QStringList &paths) const
{
    // One look-up of each panel's record; the grid's objects and places in one pass, so many panels cost
    // no more each than one.
    QHash<QString, int> place;
    const QStringList grid = _card_paths();
    place.reserve(grid.size());
    QList<QJsonObject> grid_items;
    grid_items.reserve(grid.size());
    QList<const PanelRecord *> grid_records;
    grid_records.reserve(grid.size());
    for (int i = 0; i < grid.size(); ++i) {
        place.insert(grid[i], i + 1);
        const PanelRecord *record = panels.find(grid[i]);
        grid_records.append(record);
        grid_items.append(record && record->extra ? *record->extra : QJsonObject());
    }
    const Production production = window_production(*this);
    const QList<int> in_shot = panels_in_shot(grid_items);
    QList<BoardPanel> panels_out;
    panels_out.reserve(paths.size());
    for (const QString &path : paths) {
        BoardPanel panel;
        panel.path = path;
        panel.number = place.value(path, 0);
        const PanelRecord *record = panel.number > 0 ? grid_records.at(panel.number - 1) : panels.find(path);
        panel.duration_ms = record && record->duration_ms ? *record->duration_ms : DEFAULT_DURATION_MS;
        panel.note = record && record->note ? *record->note : QString();
        panel.color = record && record->color ? *record->color : QString();
        // Scene, shot, panel in shot, the colour's name and the panel text.
        fill_board_panel_text(panel, production, grid_items, panel.number - 1, panel.color, &in_shot);
        panels_out << panel;
    }
    return panels_out;
}
