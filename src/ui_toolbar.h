#pragma once

class FileDropScrollArea;
class Tolvane;
class QHBoxLayout;
class QMenu;

// The part of the main window that builds its widget tree: toolbar row, sidebar, grid and stash strip.
// Every widget it creates is stored on the main window.
class ToolbarMixin
{
public:
    void _build_ui();
    QHBoxLayout *_build_toolbar();
    FileDropScrollArea *_build_canvas();
    // Scrolling the grid refreshes the visible cards at most once per 30 ms.
    void _on_scroll_changed(int value);

    // Settings menu and reset (ui_settings_menu.cpp).
    void _show_settings_menu();
    // Builds the settings popup with its live controls; the caller shows it and deletes it.
    QMenu *_build_settings_menu();
    void _reset_settings();

private:
    Tolvane &self();
};
