#pragma once

class Tolvane;

// The part of the main window that imports summary files and exports images and sheets.
class ExportManager
{
public:

private:
    Tolvane &self();
};
