#pragma once

// Which images an export takes: all of them, the selected ones, or those with one colour tag. Pure
// functions; the dialogs offer the choices and the exports filter their copy of the sequence with them.

#include <QList>
#include <QString>
#include <QStringList>

struct ExportScope
{
    enum class Kind { All, Selected, Tag };
    Kind kind = Kind::All;
    QString tag;  // for Kind::Tag: the colour tag, compared as an exact string

    bool operator==(const ExportScope &other) const { return kind == other.kind && tag == other.tag; }
};

// One image of the sequence as the scope sees it.
struct ScopeImage
{
    QString path;
    bool selected = false;
    QString color;  // colour tag or empty
};

// Whether an image belongs to the scope.
bool in_scope(const ScopeImage &image, const ExportScope &scope);

// The paths of the images in the scope, in sequence order.
QStringList scope_paths(const QList<ScopeImage> &images, const ExportScope &scope);

// One entry of the dialogs' "Images:" box.
struct ScopeChoice
{
    QString text;
    ExportScope scope;
    int count = 0;
};

// "All images ({n})" first; "Selected images ({n})" when any is selected; then "Colour tag ■ {tag} ({n})"
// for each tag in the order it first appears in the sequence.
QList<ScopeChoice> scope_choices(const QList<ScopeImage> &images);
