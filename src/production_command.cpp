/*
 * Turns a change of the production into an undo step that stores, per JSON object, just the keys
 * that differ, with their values before and after. The constructor works out the differences; redo
 * and undo both go through _apply, which writes one side of them into the session keeper's objects
 * and then has the window refreshed.
 */
#include "production_command.h"

#include "production_ui.h"
#include "session_keeper.h"
#include "tolvane.h"

// A key present on one side only gets an undefined value on the other, which write() reads as a
// removal. {a:1, b:2} against {a:1, c:3} gives b 2 → undefined and c undefined → 3.
FieldChange FieldChange::between(const QJsonObject &before, const QJsonObject &after)
{
    FieldChange change;
    const auto note = [&](const QString &key) {
        const QJsonValue old = before.value(key);
        const QJsonValue now = after.value(key);
        if (old != now || old.isUndefined() != now.isUndefined()) {
            change.before.insert(key, old);
            change.after.insert(key, now);
        }
    };
    for (auto it = before.begin(); it != before.end(); ++it)
        note(it.key());
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key()))
            note(it.key());
    }
    return change;
}

void FieldChange::merge(const FieldChange &later)
{
    for (auto it = later.after.cbegin(); it != later.after.cend(); ++it) {
        // The earliest before value wins: 1 → 2 merged with 2 → 3 gives 1 → 3.
        if (!before.contains(it.key()))
            before.insert(it.key(), later.before.value(it.key()));
        after.insert(it.key(), it.value());
    }
}

void FieldChange::write(const QHash<QString, QJsonValue> &values, QJsonObject *fields)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().isUndefined())
            fields->remove(it.key());
        else
            fields->insert(it.key(), it.value());
    }
}

ProductionCommand::ProductionCommand(Tolvane &window, const QString &text, const QHash<QString, QJsonObject> &before,
                                     const QHash<QString, QJsonObject> &after, const QJsonObject &top_before,
                                     const QJsonObject &top_after, const QString &merge_key)
    : _window(window), _top(FieldChange::between(top_before, top_after)), _merge_key(merge_key)
{
    setText(text);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // Panels whose object did not change count too, since mergeWith compares these sets.
        _paths.insert(it.key());
        const FieldChange change = FieldChange::between(before.value(it.key()), it.value());
        if (!change.empty())
            _items.insert(it.key(), change);
    }
}

void ProductionCommand::redo()
{
    _apply(true);
}

void ProductionCommand::undo()
{
    _apply(false);
}

int ProductionCommand::id() const
{
    // -1 tells QUndoStack not to try merging.
    return _merge_key.isEmpty() ? -1 : 0x50726f64;   // "Prod"
}

bool ProductionCommand::mergeWith(const QUndoCommand *other)
{
    const auto *next = static_cast<const ProductionCommand *>(other);
    if (next->_merge_key != _merge_key || next->_paths != _paths)
        return false;
    // The stack has already run the newer step's redo(), so only the records are joined here.
    for (auto it = next->_items.cbegin(); it != next->_items.cend(); ++it)
        _items[it.key()].merge(it.value());
    _top.merge(next->_top);
    return true;
}

void ProductionCommand::_apply(bool forward)
{
    SessionKeeper *keeper = _window.session_keeper;
    if (!keeper)
        return;
    for (auto it = _items.cbegin(); it != _items.cend(); ++it) {
        // Starts from the present object, so keys that others wrote since then survive.
        QJsonObject fields = keeper->item_extra.value(it.key());
        FieldChange::write(forward ? it.value().after : it.value().before, &fields);
        if (fields.isEmpty())
            keeper->item_extra.remove(it.key());
        else
            keeper->item_extra.insert(it.key(), fields);
    }
    QJsonObject top = keeper->top_extra;
    FieldChange::write(forward ? _top.after : _top.before, &top);
    keeper->top_extra = top;
    keeper->schedule();
    production_changed(_window);
}
