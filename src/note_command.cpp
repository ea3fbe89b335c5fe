#include "note_command.h"

#include <QTextCursor>
#include <QTextEdit>

#include "tolvane.h"
#include "ui_cards.h"

NoteCommand::NoteCommand(Tolvane &w, const QString &path_, const QString &old_note_, const QString &new_note_,
                         int edit_)
    : main_window(w), path(path_), old_note(old_note_), new_note(new_note_), edit(edit_)
{
    setText(QStringLiteral("Note"));
}

void NoteCommand::redo()
{
    _apply(new_note);
}

void NoteCommand::undo()
{
    _apply(old_note);
}

int NoteCommand::id() const
{
    return 0x4e6f7465;   // "Note"
}

bool NoteCommand::mergeWith(const QUndoCommand *other)
{
    const auto *next = static_cast<const NoteCommand *>(other);
    if (next->path != path || next->edit != edit)
        return false;
    new_note = next->new_note;
    return true;
}

void NoteCommand::_apply(const QString &note)
{
    main_window.handle_custom_note(path, note);
    for (ThumbnailCard *card : std::as_const(main_window.cards)) {
        if (card->path != path)
            continue;
        // The card that was typed into already shows the note (the first redo, pushed while typing):
        // setting it again would move the cursor.
        if (normalize_note(card->_note_plain_text()).trimmed() == note)
            continue;
        card->set_note_text(note);
        if (QTextEdit *editor = card->note_editor) {
            // Typing goes on after the text given back.
            QTextCursor cursor = editor->textCursor();
            cursor.movePosition(QTextCursor::End);
            editor->setTextCursor(cursor);
        }
    }
}
