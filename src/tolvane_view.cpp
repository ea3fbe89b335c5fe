// Thumbnails, zoom and the visible-card pass of the main window.
#include "tolvane.h"

void Tolvane::_rebuild_flow_completely() {}
void Tolvane::_reorder_flow_widgets() {}
void Tolvane::_update_visible_cards() {}
void Tolvane::_zoom_changed(int) {}
void Tolvane::_refresh_after_zoom() {}
void Tolvane::_zoom_in() {}
void Tolvane::_zoom_out() {}
