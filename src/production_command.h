#pragma once

// One undoable change of the production (panel text, shots, scenes, field list, colour names, naming):
// the panels' sequence-file objects it changed and the sequence's top-level fields, before and after.
// Typing into one field of one panel in one editing merges into one step.

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUndoCommand>

class Tolvane;

class ProductionCommand : public QUndoCommand
{
public:
    // `merge_key`: non-empty for typing; changes with the same key on top of the stack merge.
    ProductionCommand(Tolvane &window, const QString &text, const QHash<QString, QJsonObject> &before,
                      const QHash<QString, QJsonObject> &after, const QJsonObject &top_before,
                      const QJsonObject &top_after, const QString &merge_key = QString());
    void redo() override;
    void undo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

private:
    void _apply(const QHash<QString, QJsonObject> &items, const QJsonObject &top);

    Tolvane &_window;
    QHash<QString, QJsonObject> _before;
    QHash<QString, QJsonObject> _after;
    QJsonObject _top_before;
    QJsonObject _top_after;
    QString _merge_key;
};
