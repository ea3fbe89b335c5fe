// The main window's part of the hand-offs: what each panel of the sequence says, gathered once per
// export for the writers (board PDF, shot list, subtitles, burn-ins, timelines).
#include "tolvane.h"

#include <QHash>

#include "board_exports.h"
#include "durations.h"
#include "session_keeper.h"
#include "ui_cards.h"
#include "production.h"
#include "production_ui.h"
#include "strip_editing.h"
#include "timeline_layout.h"

QList<BoardPanel> Tolvane::board_panels(const QStringList &paths) const
{
    return board_panels_of(export_board(), paths);
}

ExportBoard Tolvane::export_board() const
{
    ExportBoard board;
    board.grid = _card_paths();
    board.notes = custom_notes;
    board.colors = temp_colors;
    board.durations_ms = durations_ms;
    if (session_keeper)
        board.items = session_keeper->item_extra;
    board.production = window_production(*this);
    board.time_base = time_base;
    board.audio_tracks = audio_tracks;
    board.card_aspect = card_aspect;
    board.markers = window_markers(*this);
    board.panel_ids = panel_ids.ids_for(PanelPlace::Grid, board.grid);
    for (const ThumbnailCard *card : std::as_const(cards))
        if (card->_selected)
            board.selected.insert(card->path);
    return board;
}
