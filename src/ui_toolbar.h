#pragma once

class Tolvane;
class QHBoxLayout;

// The part of the main window that builds its widget tree: toolbar row, sidebar, grid and stash strip.
// Every widget it creates is stored on the main window.
class ToolbarMixin
{
public:
    void _build_ui();
    QHBoxLayout *_build_toolbar();
    void _build_canvas();

private:
    Tolvane &self();
};
