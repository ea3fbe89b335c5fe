/*
 * Makes further uses of pictures already in the grid as undoable steps. duplicate_selected finds a
 * free address for each selected card and pushes one DuplicatePanelsCommand; duplicate_use_command
 * builds the same command for a single use and leaves running it to its caller. The command's
 * constructor takes its copies of the panel records and prepares one add per use, and nothing in
 * the window changes until redo. Records go in before the cards and come out after them.
 * install_duplicate_panel puts duplicate_selected behind an entry in two menus.
 */
#include "duplicate_panel.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QUndoCommand>
#include <QUndoStack>
#include <memory>
#include <optional>
#include <vector>

#include "commands.h"
#include "panel_versions.h"
#include "picture_address.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_stash.h"

namespace {

const QString MENU_TEXT = QStringLiteral("❐ Duplicate panel\tU");

// The uses made, each with the record it starts from and its place in the grid once made.
struct NewUse
{
    QString from;
    QString path;
    // Counts the uses inserted before this one: with cards 0 and 2 selected the indexes are 1 and
    // 4, so the adds have to run in list order.
    int index = 0;
};

class DuplicatePanelsCommand : public QUndoCommand
{
public:
    // Reads the window's records as they stand now, so build the command in the state its first
    // redo will start from.
    DuplicatePanelsCommand(Tolvane &w, const QList<NewUse> &uses, QUndoCommand *parent = nullptr)
        : QUndoCommand(parent), _window(w), _uses(uses)
    {
        setText(uses.size() == 1 ? QStringLiteral("Duplicate Panel") : QStringLiteral("Duplicate Panels"));
        for (const NewUse &use : uses) {
            // The original's record, copied under the new address (with an identity of its own).
            std::optional<PanelRecord> record = w.panels.record(use.from);
            if (record) {
                record->path = use.path;
                // 0 marks a record that has no identity yet; the first redo looks for it.
                record->id = 0;
            }
            // Pushed even when the original has no record, so that entry i here, in _before and in
            // _adds belongs to use i.
            _records.push_back(record);
            _before.push_back(w.panels.record(use.path));
            _adds.push_back(std::make_unique<AddImagesCommand>(w, QStringList{use.path}, use.index));
        }
    }

    void redo() override
    {
        // The records first: a card made for an address takes its note and colour from them.
        for (size_t i = 0; i < _records.size(); ++i) {
            std::optional<PanelRecord> &record = _records[i];
            if (!record) {
                // An original without a record passes none on, so one already kept at the new
                // address does not show on the copy.
                _window.panels.restore(_uses.at(int(i)).path, std::nullopt);
                continue;
            }
            if (record->id == 0) {
                // The first redo takes the identity from the record that edit returns. It is saved
                // before the copy overwrites it with 0, and the finished record is stored back, so
                // a later redo puts in the same record with the same identity.
                PanelRecord &made = _window.panels.edit(record->path);
                const quint64 id = made.id;
                made = *record;
                made.id = id;
                record = made;
            } else {
                _window.panels.put(*record);
            }
        }
        for (const auto &add : _adds)
            add->redo();
    }

    void undo() override
    {
        // Backwards, because each index was counted with the earlier uses already in place.
        for (auto it = _adds.rbegin(); it != _adds.rend(); ++it)
            (*it)->undo();
        for (size_t i = 0; i < _before.size(); ++i)
            _window.panels.restore(_uses.at(int(i)).path, _before[i]);
    }

private:
    Tolvane &_window;
    QList<NewUse> _uses;
    std::vector<std::optional<PanelRecord>> _records;
    std::vector<std::optional<PanelRecord>> _before;
    std::vector<std::unique_ptr<AddImagesCommand>> _adds;
};

} // namespace

namespace {

// Every address in use: the grid's, the stash's and those with a kept panel record.
QSet<QString> taken_addresses(const Tolvane &w)
{
    QSet<QString> taken;
    for (const ThumbnailCard *card : w.cards)
        taken.insert(card->path);
    // The window may have no stash.
    if (w.stash_zone)
        for (const QString &stashed : w.stash_zone->_paths)
            taken.insert(stashed);
    // A kept record can belong to an address without a card; passing it over keeps the new use
    // from replacing that record.
    for (const PanelRecord &record : w.panels.records())
        taken.insert(record.path);
    return taken;
}

QString next_free_use(const QString &path, const QSet<QString> &taken)
{
    // The picture's own path counts as the first use. The lowest free number is taken: with 2 and
    // 4 in use the result is 3.
    int use = 2;
    while (taken.contains(use_address(path, use)))
        ++use;
    return use_address(path, use);
}

} // namespace

QUndoCommand *duplicate_use_command(Tolvane &w, const QString &from, const QString &path, int index,
                                    QUndoCommand *parent)
{
    return new DuplicatePanelsCommand(w, {NewUse{from, path, index}}, parent);
}

QString next_use_address(const Tolvane &w, const QString &path)
{
    return next_free_use(path, taken_addresses(w));
}

int duplicate_selected(Tolvane &w)
{
    QList<NewUse> uses;
    QSet<QString> taken = taken_addresses(w);
    QSet<QString> planned;
    for (int i = 0; i < w.cards.size(); ++i) {
        const ThumbnailCard *card = w.cards.at(i);
        if (!card->_selected)
            continue;
        const QString path = next_free_use(card->path, taken);
        // Entered at once, so two selected cards cannot be given the same address within one step.
        taken.insert(path);
        planned.insert(path);
        // Each after its original, the uses made before it counted in.
        uses.append({card->path, path, i + 1 + int(uses.size())});
    }
    // Leaves before the push, so an empty selection adds no undo step.
    if (uses.isEmpty())
        return 0;
    // push runs redo at once, so the new cards are already in w.cards for the loop below.
    w.undo_stack->push(new DuplicatePanelsCommand(w, uses));
    // The new uses become the selection, ready to be moved where the picture returns.
    for (ThumbnailCard *card : std::as_const(w.cards))
        card->set_selected(planned.contains(card->path));
    w._update_count();
    w.show_status(uses.size() == 1 ? QStringLiteral("Panel duplicated")
                                   : QStringLiteral("%1 panels duplicated").arg(uses.size()));
    return int(uses.size());
}

void install_duplicate_panel(Tolvane &w)
{
    VersionKeeper *versions = VersionKeeper::of(w);
    QObject::connect(versions, &VersionKeeper::card_menu_about_to_show, &w, [&w](QMenu *menu, const QString &) {
        menu->addSeparator();
        // Queued, so the grid changes after control has returned to the event loop and not inside
        // the menu's own signal.
        QObject::connect(menu->addAction(MENU_TEXT), &QAction::triggered, &w, [&w] { duplicate_selected(w); },
                         Qt::QueuedConnection);
    });
    QObject::connect(versions, &VersionKeeper::sequence_menu_about_to_show, &w, [&w](QMenu *menu) {
        menu->addSeparator();
        QAction *action = menu->addAction(MENU_TEXT);
        action->setToolTip(QStringLiteral("A further use of each selected image right after it, with its own note, tag, "
                                          "duration, panel text and shot"));
        QObject::connect(action, &QAction::triggered, &w, [&w] { duplicate_selected(w); }, Qt::QueuedConnection);
    });
}
