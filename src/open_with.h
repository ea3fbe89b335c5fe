#pragma once

// "Open in…": the program each kind of file is opened in for editing, chosen by the user per file type
// (its lower-case extension); the desktop's default program unless one is set. The choices are kept
// in a file of their own in the configuration folder ("open_with.json"), never in the settings file.
// A program is found on PATH (or given by its full path) and started with the file as its one
// argument, never through a shell. A saved edit comes back to the card through the file watching.

#include <QHash>
#include <QString>

class OpenWithChoices
{
public:
    static inline const QString FILE_NAME = QStringLiteral("open_with.json");

    // Reads the choices kept in `config_dir` (none when the file is missing or unreadable).
    explicit OpenWithChoices(const QString &config_dir);

    // The file type of a path: its extension, lower case, with the dot (".png"); empty without one.
    static QString file_type(const QString &path);
    // The program chosen for the type of `path`; empty: the desktop's default.
    QString program_for(const QString &path) const;
    // Sets (or, with an empty program, clears) the type's program and writes the file; false when it
    // cannot be written.
    bool set_program(const QString &type, const QString &program);
    const QHash<QString, QString> &programs() const { return _programs; }

private:
    QString _file;
    QHash<QString, QString> _programs;
};

// Where `program` runs from: an absolute path to an executable file as it is, else the program found
// on PATH; empty when there is none.
QString resolve_program(const QString &program);
// Starts `program` on `path` without waiting and without a shell. False with a message for the user
// in *error when the program is not found or does not start.
bool open_in_program(const QString &program, const QString &path, QString *error);
