#pragma once

#include <QString>
#include <QUndoCommand>

class Tolvane;

// A note typed into a card's editor. One editing of one note is one step: the changes typed while the
// editor keeps the focus merge into the command on top of the stack, so undo gives back the note as it
// was before that editing and redo the text as it was last typed.
class NoteCommand : public QUndoCommand
{
public:
    // `edit`: the card's number for the editing the change was typed in (ThumbnailCard::_note_edit).
    NoteCommand(Tolvane &main_window, const QString &path, const QString &old_note, const QString &new_note,
                int edit);
    void redo() override;
    void undo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

    Tolvane &main_window;
    QString path;
    QString old_note;
    QString new_note;
    int edit = 0;

private:
    void _apply(const QString &note);
};
