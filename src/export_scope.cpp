/*
 * Decides which images of a sequence an export takes and lists the choices to offer. in_scope()
 * holds the rule for one image, and scope_paths() applies it in sequence order. scope_choices()
 * counts for itself, so its counts must follow the same rule.
 */
#include "export_scope.h"

#include <QHash>

bool in_scope(const ScopeImage &image, const ExportScope &scope)
{
    switch (scope.kind) {
    case ExportScope::Kind::All:
        return true;
    case ExportScope::Kind::Selected:
        return image.selected;
    case ExportScope::Kind::Tag:
        // Without the empty test, a tag scope with an empty tag would take the untagged images.
        return !image.color.isEmpty() && image.color == scope.tag;
    }
    return false;
}

QStringList scope_paths(const QList<ScopeImage> &images, const ExportScope &scope)
{
    QStringList paths;
    for (const ScopeImage &image : images) {
        if (in_scope(image, scope))
            paths << image.path;
    }
    return paths;
}

QList<ScopeChoice> scope_choices(const QList<ScopeImage> &images)
{
    QList<ScopeChoice> choices;
    choices << ScopeChoice{QStringLiteral("All images (%1)").arg(images.size()), ExportScope{}, int(images.size())};
    int selected = 0;
    QStringList tags;
    QHash<QString, int> per_tag;
    for (const ScopeImage &image : images) {
        selected += image.selected ? 1 : 0;
        if (image.color.isEmpty())
            continue;
        // The hash has no order, so the list keeps first appearances: red, blue, red gives red
        // (2), then blue (1).
        if (!per_tag.contains(image.color))
            tags << image.color;
        ++per_tag[image.color];
    }
    if (selected > 0)
        choices << ScopeChoice{QStringLiteral("Selected images (%1)").arg(selected),
                               ExportScope{ExportScope::Kind::Selected, {}}, selected};
    for (const QString &tag : tags)
        choices << ScopeChoice{QStringLiteral("Colour tag ■ %1 (%2)").arg(tag).arg(per_tag.value(tag)),
                               ExportScope{ExportScope::Kind::Tag, tag}, per_tag.value(tag)};
    return choices;
}
