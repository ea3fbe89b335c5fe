/*
 * Opens a picture's file in the program chosen for its file type, and lets the user change that
 * choice. The menu entries lead to the two other functions, which build OpenWithChoices afresh
 * from the config directory at each call, so a new choice applies to the next opening. An empty
 * program stands for the desktop's default throughout.
 */
#include "ui_open_with.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

#include "open_with.h"
#include "picture_address.h"
#include "settings_manager.h"
#include "tolvane.h"

void open_in_chosen_program(Tolvane &window, const QString &path)
{
    const QString file = picture_file(path);
    const QString program = OpenWithChoices(window.settings_manager->config_dir).program_for(file);
    if (program.isEmpty()) {
        window._open_image(file);
        return;
    }
    QString error;
    if (open_in_program(program, file, &error))
        window.show_status(QStringLiteral("Opened %1 in %2; a saved edit shows on its card")
                               .arg(QFileInfo(file).fileName(), QFileInfo(program).fileName()));
    else
        QMessageBox::warning(&window, QStringLiteral("Cannot open"), error);
}

void choose_open_program(Tolvane &window, const QString &path)
{
    const QString file = picture_file(path);
    OpenWithChoices choices(window.settings_manager->config_dir);
    const QString type = OpenWithChoices::file_type(file);
    // A choice is stored per file type, so a file without one has nothing to store it under; the
    // menu disables its entry in the same case.
    if (type.isEmpty())
        return;
    bool ok = false;
    const QString program = QInputDialog::getText(
        &window, QStringLiteral("Open %1 files in").arg(type),
        QStringLiteral("Program for %1 files (a name on the PATH or a full path; empty: the desktop's default):").arg(type),
        QLineEdit::Normal, choices.program_for(file), &ok);
    // Cancel leaves the choice alone, whereas OK with an empty field goes on and selects the
    // desktop's default.
    if (!ok)
        return;
    // A name that can't be resolved is refused before anything is stored; blank input skips the
    // check because it names no program.
    if (!program.trimmed().isEmpty() && resolve_program(program.trimmed()).isEmpty()) {
        QMessageBox::warning(&window, QStringLiteral("Program not found"),
                             QStringLiteral("The program “%1” was not found%2; the choice was not changed.")
                                 .arg(program.trimmed(),
                                      program.contains(QLatin1Char('/')) ? QString() : QStringLiteral(" on the PATH")));
        return;
    }
    if (!choices.set_program(type, program))
        window.show_status(QStringLiteral("⚠ The program choice could not be saved"), Tolvane::StatusKind::Warning);
    else
        window.show_status(program.trimmed().isEmpty()
                               ? QStringLiteral("%1 files open with the desktop's default").arg(type)
                               : QStringLiteral("%1 files open in %2").arg(type, program.trimmed()));
}

void add_open_with_entries(Tolvane &window, QMenu *menu, const QString &path)
{
    const QString file = picture_file(path);
    const QString program = OpenWithChoices(window.settings_manager->config_dir).program_for(file);
    const QString type = OpenWithChoices::file_type(file);
    // Text after the tab is drawn in the menu's shortcut column; it only shows the key and does
    // not bind it.
    QAction *open = menu->addAction(program.isEmpty() ? QStringLiteral("✎ Open in default program\tO")
                                                      : QStringLiteral("✎ Open in %1\tO").arg(QFileInfo(program).fileName()));
    // Queued, so the program start or a warning box runs from the event loop after the menu has
    // finished with the click. The path is captured by value because the caller's string may be
    // gone by then.
    QObject::connect(open, &QAction::triggered, &window, [&window, path] { open_in_chosen_program(window, path); },
                     Qt::QueuedConnection);
    QAction *choose = menu->addAction(QStringLiteral("Open %1 files in…").arg(type.isEmpty() ? QStringLiteral("these") : type));
    choose->setEnabled(!type.isEmpty());
    QObject::connect(choose, &QAction::triggered, &window, [&window, path] { choose_open_program(window, path); },
                     Qt::QueuedConnection);
}
