#pragma once

#include <QStringList>
#include <QWidget>

class Tolvane;

// Drag payload of stash cards: the dragged image paths.
inline const QString MIME_STASH = QStringLiteral("application/x-stash-paths");

// The collapsible strip at the bottom of the window that holds parked images.
class StashZone : public QWidget
{
    Q_OBJECT
public:
    StashZone(Tolvane &main_window, bool initial_expanded, QWidget *parent = nullptr);
    bool is_expanded() const { return _expanded; }
    void toggle();

    Tolvane &main_window;
    QStringList _paths;
    bool _expanded = false;
};
