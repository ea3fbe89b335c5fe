#pragma once

// One undoable change of the production (panel text, shots, scenes, field list, colour names, naming):
// the fields it changed in the panels' sequence-file objects and in the sequence's top-level fields, before
// and after. Only those fields are put back, so what other parts of the window keep in the same objects
// (watched folders, versions) is never undone with it. Typing into one field of one panel in one editing
// merges into one step.

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QUndoCommand>

class Tolvane;

// The fields of one JSON object that a change touched, each with its value before and after (undefined:
// absent).
struct FieldChange
{
    QHash<QString, QJsonValue> before;
    QHash<QString, QJsonValue> after;

    static FieldChange between(const QJsonObject &before, const QJsonObject &after);
    bool empty() const { return before.isEmpty(); }
    // Takes in a later change of the same object: its new fields with their first values, its after values.
    void merge(const FieldChange &later);
    // `fields` with the values of `values` (before or after) written in.
    static void write(const QHash<QString, QJsonValue> &values, QJsonObject *fields);
};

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
    void _apply(bool forward);

    Tolvane &_window;
    QSet<QString> _paths;                  // the panels the change was made for
    QHash<QString, FieldChange> _items;    // per panel, the fields it changed
    FieldChange _top;
    QString _merge_key;
};
