#pragma once

// What the files joining from watched folders look up in the grid, kept from one batch of a burst to the
// next, so a batch costs in proportion to its files rather than to the sequence: the card of each path,
// the panels by version key, the version tokens of the paths seen, and per watched folder the places of
// its cards and whether they lie in natural order. The joining brings it up to date with what each of its
// steps did; anything else that changes the grid (another step, an undo or redo, an open, a pattern or a
// record changed) makes it build itself again from the grid before the next batch.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "version_groups.h"

class ThumbnailCard;
class Tolvane;

class IngestIndex : public QObject
{
    Q_OBJECT
public:
    explicit IngestIndex(Tolvane &window, QObject *parent = nullptr);

    // Readies the index for a batch, building it again when the grid changed otherwise since the last one;
    // returns whether it did.
    bool ready();

    // The grid's card showing `path` (the last one in grid order), or none.
    ThumbnailCard *card_of(const QString &path) const;
    // The panels a version plan for `incoming` depends on, in grid order: those holding one of the files
    // or a file of the same version key. A plan made with them is the plan made with every panel.
    QList<VersionPanel> panels_for(const QStringList &incoming);
    std::optional<VersionToken> token(const QString &path);
    const VersionPattern &pattern() const { return _pattern; }

    // The cards of a folder (those whose path lies below it), as grid indexes in grid order, and whether
    // their paths lie in natural order.
    struct FolderCards
    {
        QList<int> indexes;
        bool ordered = true;
    };
    const FolderCards &folder_cards(const QString &folder);
    bool knows_folder(const QString &folder) const { return _folders.contains(folder); }

    // What one step of the joining did: `groups` are the new cards put at each place (an index of the
    // grid as it was before the step; cards in their order), `relinks` the panels that moved to another
    // file (from, to), `touched` the panels whose versions changed. Anything unexpected (the grid not
    // holding the cards where they should be) leaves the index to be built again.
    struct Group
    {
        int place = 0;
        QList<ThumbnailCard *> cards;
    };
    void joined(const QList<Group> &groups, const QList<QPair<QString, QString>> &relinks, const QStringList &touched);

    // Number of times the index was built from the whole grid (for tests).
    int builds() const { return _builds; }

private:
    QString _term(const QString &file);
    void _index_panel(ThumbnailCard *card);
    void _build();
    quint64 _fingerprint() const;

    Tolvane &_window;
    bool _valid = false;
    bool _stack_moved = false;
    bool _shared_paths = false;   // some cards show the same file
    quint64 _cards_print = 0;
    qsizetype _card_count = 0;
    quint64 _records = 0;
    bool _pattern_set = false;
    QString _pattern_text;
    VersionPattern _pattern;
    int _builds = 0;

    QHash<QString, ThumbnailCard *> _by_path;
    // Version key (or, for a file without one, the file) → cards of panels holding such a file. Entries
    // may outlive what they were made for (a panel that moved on): lookups check against the grid.
    QHash<QString, QList<ThumbnailCard *>> _by_term;
    QHash<QString, std::optional<VersionToken>> _tokens;
    QHash<QString, FolderCards> _folders;
};
