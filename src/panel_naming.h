#pragma once

// Names of exported copies made from a template of the production's names: "{scene}", "{shot}",
// "{panel}" (the place in the shot, or in the sequence for a panel in no shot), "{n}" (the running
// number of the export, zero-filled as the prefix naming fills it) and "{number}" (the place in the
// whole sequence). A prefix without braces is no template: the prefix naming stays as it is. Pure
// functions.

#include <QList>
#include <QString>
#include <QStringList>

#include "board_panel.h"

// True when `prefix` holds a "{" or "}", so it is read as a name template.
bool is_name_template(const QString &prefix);

// The dialogs' warning for a template with an unknown or malformed token ("⚠  Unknown name token
// {foo}: use {scene}, {shot}, {panel}, {n} or {number}"), or empty when it is fine.
QString name_template_warning(const QString &name_template);

// The copies' names: the template's tokens filled from each panel, then the source name's extension.
// A name that would repeat another one (panels in no shot, say) gets "_" and the running number; a
// character that cannot be in a file name ("/", "\", control characters) becomes "_".
QStringList templated_file_names(const QString &name_template, const QList<BoardPanel> &panels,
                                 const QStringList &source_file_names);

// The part of a template without its tokens, for the summary and mapping files' names: "EP01_{shot}_"
// gives "EP01_".
QString template_fixed_part(const QString &name_template);
