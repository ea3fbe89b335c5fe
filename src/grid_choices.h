#pragma once

// Choices of the grid remembered between runs in a file of their own beside the settings file,
// "tolvane_grid_choices.json": where the import dialog puts new images and whether cards show their
// duration. The settings file keeps only its own keys.

#include <QJsonObject>
#include <QString>

struct GridChoices
{
    // Images imported while cards are selected go after the last selected card instead of the end.
    bool insert_after_selection = false;
    // Cards show their duration while the sequence uses durations (any image not at the default).
    bool duration_badges = true;

    bool operator==(const GridChoices &o) const
    {
        return insert_after_selection == o.insert_after_selection && duration_badges == o.duration_badges;
    }
};

QString grid_choices_file(const QString &config_dir);

// A missing or unreadable file, or a value of the wrong type, gives that value's default.
GridChoices load_grid_choices(const QString &config_dir);
GridChoices grid_choices_from_json(const QJsonObject &object);

// Writes the file whole or not at all; false with `error` on failure.
bool save_grid_choices(const QString &config_dir, const GridChoices &choices, QString *error = nullptr);
QJsonObject grid_choices_to_json(const GridChoices &choices);
