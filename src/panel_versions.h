#pragma once

// The versions of the window's panels: which files a panel has and which one it shows, the card badges,
// the keys and card menu entries that step, promote and split, and the folding of imported versions
// into one card. A version switch points the panel's record at another file (as a relink does), so the
// note, colour tag, duration and every other field of the panel stay with it.
//
// A panel's versions are kept in its record, as the sequence file's item fields "versions" (file names
// in the panel's folder, oldest first; a path for a file elsewhere) and "version_pinned"; the pattern
// in the sequence file's "version_pattern". Files without those fields open as panels of one version.

#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUndoCommand>
#include <optional>

#include "panel_record.h"
#include "version_groups.h"

class QMenu;
class QTimer;
class ThumbnailCard;
class Tolvane;

// One undoable change of panels' versions: each panel may move to another file and gets its version
// fields; undo gives back the fields and the file, and the record a move displaced.
class PanelVersionsCommand : public QUndoCommand
{
public:
    struct Change
    {
        QString from;
        QString to;
        QStringList versions;   // oldest first; empty: a panel of one file
        bool pinned = false;
        bool fresh = false;     // the file joined by watching: the card shows the "new" mark
    };
    PanelVersionsCommand(Tolvane &main_window, const QList<Change> &changes, const QString &text,
                         QUndoCommand *parent = nullptr);
    void redo() override;
    void undo() override;

private:
    // Gives the grid's cards at `paths` their badge, new mark and missing mark again.
    void _refresh_cards(const QSet<QString> &paths);
    Tolvane &_window;
    QList<Change> _changes;
    QList<std::optional<QJsonObject>> _extra_before;   // per change, the record's fields at `from`
    QList<std::optional<PanelRecord>> _displaced;
    QList<bool> _fresh_before;
};

class VersionKeeper : public QObject
{
    Q_OBJECT
public:
    static inline const QString KEY_VERSIONS = QStringLiteral("versions");
    static inline const QString KEY_PINNED = QStringLiteral("version_pinned");
    static inline const QString KEY_PATTERN = QStringLiteral("version_pattern");

    explicit VersionKeeper(Tolvane &window);
    // The window's keeper, made on first use.
    static VersionKeeper *of(Tolvane &window);

    // The sequence's pattern (the default unless the sequence file names one).
    VersionPattern pattern() const;
    QString pattern_text() const;
    // Changes the pattern as one undoable step (kept with the sequence).
    void set_pattern(const QString &pattern);

    // A panel's versions (oldest first, absolute paths; empty for one file) and whether it is pinned.
    QStringList versions_of(const QString &path) const;
    bool is_pinned(const QString &path) const;
    // Writes the version fields of the record of `path` (no undo step).
    void store(const QString &path, const QStringList &versions, bool pinned);
    // The badge text a card of `path` shows.
    QString badge_for(const QString &path) const;

    // The "new" mark: files that joined by watching and have not been looked at.
    bool is_fresh(const QString &path) const { return _fresh.contains(path); }
    void set_fresh(const QString &path, bool fresh);

    // A card was made: gives it its badge.
    void card_made(ThumbnailCard *card);
    // Gives every card its badge (after undo steps, opens, restores).
    void refresh_badges();

    // The selected cards step to their previous (-1) or next (+1) version: one undo step.
    void step_selected(int direction);
    // Pins the shown version of the selected cards, or unpins them when all are pinned: one undo step.
    void promote_selected();
    // Splits the selected cards' versions into cards of their own, after each card: one undo step.
    void split_selected();
    // Folds versions among the paths an import adds: versions of panels in the grid join them, several
    // versions of a new panel make one card. Returns false when there is nothing to fold (the caller
    // adds the paths as usual); otherwise it pushed the add itself.
    bool fold_import(const QStringList &paths, std::optional<int> insert_index);

    // The panels of the grid, for a version plan.
    QList<VersionPanel> grid_panels() const;

    // The card's menu (right click on a card).
    void show_card_menu(ThumbnailCard *card, const QPoint &global_pos);
    // The sequence menu's entries, after a separator at its end.
    void add_menu_entries(QMenu *menu);
    void show_pattern_dialog();

signals:
    // Other parts add their entries to the card menu and, after the version entries, to the sequence menu.
    void card_menu_about_to_show(QMenu *menu, const QString &path);
    void sequence_menu_about_to_show(QMenu *menu);

private:
    void _check_looked_at();
    Tolvane &_window;
    QSet<QString> _fresh;
    QTimer *_fresh_timer = nullptr;
};
