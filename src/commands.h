#pragma once

#include <optional>

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUndoCommand>

class StashZone;
class ThumbnailCard;
class Tolvane;

// The undo commands of the sequence, the stash and the colour tags. Each records the state it needs when
// it is built, does its work in redo (also the first time, when the stack pushes it) and mirrors it in undo.

// A counted claim on a card that a command may take out of the grid or put back. A card outside the grid
// (without a parent widget) lives while at least one claim on it exists and is destroyed with the last
// one; a card in the grid belongs to the grid and a released claim leaves it alone. Several commands
// may claim the same card (removed, restored by undo, later stashed). GUI thread only.
// Takes cards out of view after they left the grid's list: hidden, marked detached, and owned by their
// holds from then on. A few also leave the canvas; thousands at once stay under it, hidden, because each
// reparenting walks the window's whole focus chain.
void detach_cards(const QList<ThumbnailCard *> &cards);
// Puts a card back under the grid's canvas (hidden until the next rebuild shows it).
void attach_card(Tolvane &w, ThumbnailCard *card);

class CardHold
{
public:
    CardHold() = default;
    explicit CardHold(ThumbnailCard *card);
    CardHold(const CardHold &other);
    CardHold &operator=(const CardHold &other);
    ~CardHold();

    ThumbnailCard *get() const;
    // Number of claims on a card (for tests and diagnostics).
    static int claims(const ThumbnailCard *card);

private:
    void _release();
    QPointer<ThumbnailCard> _card;
};

// A card a command took out of the grid, with its position at that moment.
struct HeldCard
{
    CardHold card;
    int index = 0;
    QString path;
};

// Path and position of a card to remove.
using RemovalEntry = QPair<QString, int>;

// A colour change of one image: path, colour before, colour after (none: no tag).
struct ColorChange
{
    QString path;
    std::optional<QString> old_color;
    std::optional<QString> new_color;
};

class AddImagesCommand : public QUndoCommand
{
public:
    AddImagesCommand(Tolvane &main_window, const QStringList &paths, std::optional<int> insert_index);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QStringList paths;
    std::optional<int> insert_index;
    QList<QPointer<ThumbnailCard>> added_cards;

private:
    // Panels put between two panels of one shot (or scene) join it, so the shot stays one run with one
    // name; undo puts back what the new panels' records held.
    void _join_surrounding_groups();
    QHash<QString, QJsonObject> _joined_before;
};

class RemoveSelectedCommand : public QUndoCommand
{
public:
    RemoveSelectedCommand(Tolvane &main_window, const QList<RemovalEntry> &entries);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QList<HeldCard> items;
};

class MoveToStashCommand : public QUndoCommand
{
public:
    MoveToStashCommand(Tolvane &main_window, const QStringList &paths);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QList<HeldCard> items;
    // The paths the last redo added to the stash; its undo takes out only these.
    QStringList stashed;
};

class MoveFromStashCommand : public QUndoCommand
{
public:
    MoveFromStashCommand(Tolvane &main_window, const QStringList &paths,
                         std::optional<int> insert_index = std::nullopt);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QStringList paths;
    std::optional<int> insert_index;
    QList<CardHold> added_cards;
};

class ClearStashCommand : public QUndoCommand
{
public:
    explicit ClearStashCommand(Tolvane &main_window);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QStringList paths;
};

class MoveCardsCommand : public QUndoCommand
{
public:
    MoveCardsCommand(Tolvane &main_window, const QStringList &old_order, const QStringList &new_order);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QStringList old_order;
    QStringList new_order;
};

class SortCommand : public QUndoCommand
{
public:
    SortCommand(Tolvane &main_window, const QStringList &old_order, const QStringList &new_order,
                const QString &text);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QStringList old_order;
    QStringList new_order;
};

class ColorCommand : public QUndoCommand
{
public:
    ColorCommand(Tolvane &main_window, const QList<ColorChange> &changes);
    void redo() override;
    void undo() override;

    Tolvane &main_window;
    QList<ColorChange> changes;

private:
    void _apply(bool use_new);
};

class RemoveFromStashCommand : public QUndoCommand
{
public:
    RemoveFromStashCommand(StashZone &stash_zone, const QStringList &paths);
    void redo() override;
    void undo() override;

    StashZone &stash_zone;
    QStringList paths;
};
