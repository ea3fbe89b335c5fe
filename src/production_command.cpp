/*
 * Holds one change of the production as before and after states for the undo stack: redo and undo
 * both go through _apply, which writes a state into the session keeper and then has
 * production_changed refresh the views.
 */
#include "production_command.h"

#include "production_ui.h"
#include "session_keeper.h"
#include "tolvane.h"

ProductionCommand::ProductionCommand(Tolvane &window, const QString &text, const QHash<QString, QJsonObject> &before,
                                     const QHash<QString, QJsonObject> &after, const QJsonObject &top_before,
                                     const QJsonObject &top_after, const QString &merge_key)
    : _window(window), _before(before), _after(after), _top_before(top_before), _top_after(top_after),
      _merge_key(merge_key)
{
    setText(text);
}

void ProductionCommand::redo()
{
    _apply(_after, _top_after);
}

void ProductionCommand::undo()
{
    _apply(_before, _top_before);
}

int ProductionCommand::id() const
{
    return _merge_key.isEmpty() ? -1 : 0x50726f64;   // "Prod"
}

bool ProductionCommand::mergeWith(const QUndoCommand *other)
{
    // The stack offers only commands with an equal id, and -1 never merges, so no other command
    // type may share this id. _before stays, so undo goes back past the whole run of typing.
    const auto *next = static_cast<const ProductionCommand *>(other);
    if (next->_merge_key != _merge_key || next->_after.keys() != _after.keys())
        return false;
    _after = next->_after;
    _top_after = next->_top_after;
    return true;
}

void ProductionCommand::_apply(const QHash<QString, QJsonObject> &items, const QJsonObject &top)
{
    SessionKeeper *keeper = _window.session_keeper;
    if (!keeper)
        return;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        // An empty object stands for a panel that had no stored object.
        if (it.value().isEmpty())
            keeper->item_extra.remove(it.key());
        else
            keeper->item_extra.insert(it.key(), it.value());
    }
    keeper->top_extra = top;
    keeper->schedule();
    production_changed(_window);
}
