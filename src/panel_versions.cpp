/*
 * Lets one panel stand for several versions of a picture, kept as a list and a pin flag in the
 * record's extra fields. The keeper reads the selected cards or an import, builds a list of
 * changes and pushes them on the undo stack; PanelVersionsCommand then moves the records, stores
 * the lists and updates the cards. Badges are derived from the records and refreshed when the
 * stack's index or the pattern changes. The marks for fresh versions live only in the keeper,
 * which polls until the user has looked at them.
 */
#include "panel_versions.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

#include "commands.h"
#include "live_folders.h"
#include "picture_address.h"
#include "session_keeper.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_open_with.h"

namespace {

QString folder_of(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

// The sequence's pattern lives in the top-level fields the file format keeps for the window.
class VersionPatternCommand : public QUndoCommand
{
public:
    VersionPatternCommand(Tolvane &w, const QString &before, const QString &after)
        : _window(w), _before(before), _after(after)
    {
        setText(QStringLiteral("Version pattern"));
    }
    void redo() override { _apply(_after); }
    void undo() override { _apply(_before); }

private:
    // The default pattern is stored as a missing key, which pattern_text reads back as the
    // default. An empty pattern is treated the same way.
    void _apply(const QString &pattern)
    {
        if (pattern == DEFAULT_VERSION_PATTERN || pattern.isEmpty())
            _window.session_keeper->top_extra.remove(VersionKeeper::KEY_PATTERN);
        else
            _window.session_keeper->top_extra.insert(VersionKeeper::KEY_PATTERN, pattern);
        VersionKeeper::of(_window)->refresh_badges();
    }
    Tolvane &_window;
    QString _before;
    QString _after;
};

} // namespace

// --- the command -----------------------------------------------------------------------------------------

PanelVersionsCommand::PanelVersionsCommand(Tolvane &w, const QList<Change> &changes, const QString &text,
                                           QUndoCommand *parent)
    : QUndoCommand(parent), _window(w), _changes(changes)
{
    setText(text);
}

void PanelVersionsCommand::redo()
{
    VersionKeeper *keeper = VersionKeeper::of(_window);
    PanelField<QJsonObject> extra{_window.panels, &PanelRecord::extra};
    // Filled anew on each redo, with one entry per change in all three lists, since undo reads
    // them by the index of the change.
    _extra_before.clear();
    _displaced.clear();
    _fresh_before.clear();
    QSet<QString> touched;
    for (const Change &change : std::as_const(_changes)) {
        const PanelRecord *record = _window.panels.find(change.from);
        _extra_before.append(record ? record->extra : std::nullopt);
        // Read before the mark of `from` is cleared, because both paths are the same when only the
        // list or the pin changes. For the same reason the new mark is set last.
        _fresh_before.append(keeper->is_fresh(change.to));
        keeper->set_fresh(change.from, false);
        _displaced.append(change.from != change.to ? _window._relink_path(change.from, change.to) : std::nullopt);
        // Has to follow the relink: the record must already be at `to`, and the names are
        // shortened against the folder of `to`.
        keeper->store(change.to, change.versions, change.pinned);
        keeper->set_fresh(change.to, change.fresh);
        touched.insert(change.to);
    }
    _refresh_cards(touched);
}

void PanelVersionsCommand::undo()
{
    VersionKeeper *keeper = VersionKeeper::of(_window);
    PanelField<QJsonObject> extra{_window.panels, &PanelRecord::extra};
    QSet<QString> touched;
    // Last change first, so each step finds the store as its own redo left it, even where one
    // change used a path that another had freed.
    for (qsizetype i = _changes.size() - 1; i >= 0; --i) {
        const Change &change = _changes.at(i);
        // The old extra fields are put back while the record is still at `to`; the relink below
        // then carries them home with the note, colour and duration. Where there were none,
        // removing the field also drops a record that the redo made only for the version list.
        const std::optional<QJsonObject> &before = _extra_before.value(i);
        if (before)
            extra.insert(change.to, *before);
        else
            extra.remove(change.to);
        keeper->set_fresh(change.to, _fresh_before.value(i));
        if (change.from != change.to) {
            _window._relink_path(change.to, change.from);
            // Only after the record has gone back to `from` is `to` free for the one it displaced,
            // which returns with its own identity.
            if (_displaced.value(i))
                _window.panels.put(*_displaced.value(i));
        }
        touched.insert(change.from);
    }
    _refresh_cards(touched);
}

// Cards are matched by the path they show now, so redo passes the new paths and undo the old ones.
// The missing mark is checked again because the card may show another file.
void PanelVersionsCommand::_refresh_cards(const QSet<QString> &paths)
{
    VersionKeeper *keeper = VersionKeeper::of(_window);
    for (ThumbnailCard *card : std::as_const(_window.cards)) {
        if (paths.contains(card->path)) {
            card->set_version_badge(keeper->badge_for(card->path), keeper->is_fresh(card->path));
            card->set_missing(!picture_exists(card->path));
        }
    }
    _window._update_visible_cards();
}

// --- the keeper ------------------------------------------------------------------------------------------

VersionKeeper::VersionKeeper(Tolvane &window) : QObject(&window), _window(window)
{
    setObjectName(QStringLiteral("version_keeper"));
    // Opens, undo and redo of anything may bring other records: the badges follow the stack.
    if (window.undo_stack)
        // Queued: the stack also reports its clearing while the window is being taken down.
        connect(window.undo_stack, &QUndoStack::indexChanged, this, &VersionKeeper::refresh_badges, Qt::QueuedConnection);
    // Polls every 300 ms, but only while there are fresh marks: set_fresh starts it and
    // _check_looked_at stops it.
    _fresh_timer = new QTimer(this);
    _fresh_timer->setInterval(300);
    connect(_fresh_timer, &QTimer::timeout, this, &VersionKeeper::_check_looked_at);
}

VersionKeeper *VersionKeeper::of(Tolvane &window)
{
    // The constructor gives the keeper this object name and makes the window its parent, so later
    // calls find the same one and the window deletes it.
    if (auto *keeper = window.findChild<VersionKeeper *>(QStringLiteral("version_keeper"), Qt::FindDirectChildrenOnly))
        return keeper;
    return new VersionKeeper(window);
}

QString VersionKeeper::pattern_text() const
{
    const QJsonValue value = _window.session_keeper ? _window.session_keeper->top_extra.value(KEY_PATTERN) : QJsonValue();
    return value.isString() ? value.toString() : DEFAULT_VERSION_PATTERN;
}

VersionPattern VersionKeeper::pattern() const
{
    return VersionPattern(pattern_text());
}

void VersionKeeper::set_pattern(const QString &pattern)
{
    const QString before = pattern_text();
    // An unchanged pattern must not leave an empty step in the undo history.
    if (pattern == before)
        return;
    _window.undo_stack->push(new VersionPatternCommand(_window, before, pattern));
}

// Returns full paths in stored order, or an empty list when the panel has no usable versions.
// Callers rely on a non-empty result holding at least two entries and `path` itself: step_selected
// takes an index from it without checking for -1.
QStringList VersionKeeper::versions_of(const QString &path) const
{
    const PanelRecord *record = _window.panels.find(path);
    if (!record || !record->extra)
        return {};
    const QJsonValue value = record->extra->value(KEY_VERSIONS);
    if (!value.isArray())
        return {};
    const QString folder = folder_of(path);
    QStringList out;
    for (const QJsonValue &entry : value.toArray()) {
        const QString stored = entry.toString();
        if (stored.isEmpty())
            continue;
        // A bare name belongs to the panel's own folder: for "/s/a_v2.png" the entry "a_v1.png"
        // becomes "/s/a_v1.png". An entry with a slash is used as it is.
        out.append(stored.contains(QLatin1Char('/')) ? stored : folder + QLatin1Char('/') + stored);
    }
    // A list that lost its own panel (edited by hand) is not a list of this panel's versions.
    if (out.size() < 2 || !out.contains(path))
        return {};
    return out;
}

bool VersionKeeper::is_pinned(const QString &path) const
{
    const PanelRecord *record = _window.panels.find(path);
    return record && record->extra && record->extra->value(KEY_PINNED).toBool();
}

// Writes the list in the form versions_of reads, leaving the other extra fields as they were.
// Fewer than two versions clear both the list and the pin, which is how a split ends a group.
void VersionKeeper::store(const QString &path, const QStringList &versions, bool pinned)
{
    PanelField<QJsonObject> extra{_window.panels, &PanelRecord::extra};
    QJsonObject fields = extra.value(path);
    fields.remove(KEY_VERSIONS);
    fields.remove(KEY_PINNED);
    if (versions.size() > 1) {
        const QString folder = folder_of(path);
        QJsonArray stored;
        // Versions beside the panel are stored by name alone: with the folder "/s", "/s/a_v1.png"
        // is cut after 3 characters to "a_v1.png". Those in other folders keep their full path.
        for (const QString &version : versions)
            stored.append(folder_of(version) == folder ? version.mid(folder.size() + 1) : version);
        fields.insert(KEY_VERSIONS, stored);
        if (pinned)
            fields.insert(KEY_PINNED, true);
    }
    // An empty object would still count as a value and keep an otherwise blank record alive, so
    // the field is removed instead.
    if (fields.isEmpty())
        extra.remove(path);
    else
        extra.insert(path, fields);
}

QString VersionKeeper::badge_for(const QString &path) const
{
    const QStringList versions = versions_of(path);
    if (versions.isEmpty())
        return QString();
    QString badge = version_badge(versions, path, pattern());
    if (is_pinned(path) && !badge.isEmpty())
        badge += QStringLiteral(" 📌");
    return badge;
}

void VersionKeeper::set_fresh(const QString &path, bool fresh)
{
    if (fresh)
        _fresh.insert(path);
    else
        _fresh.remove(path);
    if (!_fresh.isEmpty() && !_fresh_timer->isActive())
        _fresh_timer->start();
}

// Works in two passes: first it gathers the paths being looked at, then it clears their marks. The
// lightbox path is added without asking whether it is fresh, since the removal below passes over
// paths that hold no mark. The badge text stays and only its fresh look goes.
void VersionKeeper::_check_looked_at()
{
    if (_fresh.isEmpty()) {
        _fresh_timer->stop();
        return;
    }
    // Looked at: selected in the grid, or shown in the lightbox.
    QSet<QString> seen;
    const auto *lightbox = _window.findChild<Lightbox *>();
    if (lightbox && lightbox->isVisible())
        seen.insert(lightbox->_cached_path);
    for (ThumbnailCard *card : std::as_const(_window.cards)) {
        if (card->_selected && _fresh.contains(card->path))
            seen.insert(card->path);
    }
    for (ThumbnailCard *card : std::as_const(_window.cards)) {
        if (seen.contains(card->path) && _fresh.remove(card->path))
            card->set_version_badge(card->_version_text, false);
    }
}

void VersionKeeper::card_made(ThumbnailCard *card)
{
    const QString badge = badge_for(card->path);
    const bool fresh = _fresh.contains(card->path);
    if (!badge.isEmpty() || fresh)
        card->set_version_badge(badge, fresh);
}

// Runs after every move of the undo stack, so it avoids work on plain cards: one with no stored
// list, no badge and no mark is skipped before the pattern is built. A card that still shows an
// old badge goes on, so that the badge can be cleared.
void VersionKeeper::refresh_badges()
{
    for (ThumbnailCard *card : std::as_const(_window.cards)) {
        const PanelRecord *record = _window.panels.find(card->path);
        const bool maybe = record && record->extra && record->extra->contains(KEY_VERSIONS);
        if (!maybe && card->_version_text.isEmpty() && !card->_version_fresh && !_fresh.contains(card->path))
            continue;
        const QString badge = badge_for(card->path);
        const bool fresh = _fresh.contains(card->path);
        if (badge != card->_version_text || fresh != card->_version_fresh)
            card->set_version_badge(badge, fresh);
    }
}

// One entry per card, in card order, including those without versions: fold_import uses the plan's
// panel numbers as indexes into this list.
QList<VersionPanel> VersionKeeper::grid_panels() const
{
    QList<VersionPanel> panels;
    panels.reserve(_window.cards.size());
    for (const ThumbnailCard *card : std::as_const(_window.cards)) {
        VersionPanel panel;
        panel.path = card->path;
        const PanelRecord *record = _window.panels.find(card->path);
        if (record && record->extra && record->extra->contains(KEY_VERSIONS)) {
            panel.versions = versions_of(card->path);
            panel.pinned = is_pinned(card->path);
        }
        panels.append(panel);
    }
    return panels;
}

// --- step, promote, split --------------------------------------------------------------------------------

void VersionKeeper::step_selected(int direction)
{
    QSet<QString> in_grid;
    for (const ThumbnailCard *card : std::as_const(_window.cards))
        in_grid.insert(card->path);
    QList<PanelVersionsCommand::Change> changes;
    bool any_versions = false;
    for (const ThumbnailCard *card : std::as_const(_window.cards)) {
        if (!card->_selected)
            continue;
        const QStringList versions = versions_of(card->path);
        if (versions.isEmpty())
            continue;
        any_versions = true;
        const qsizetype target = versions.indexOf(card->path) + direction;
        // A version that already has a card of its own is not taken, as two cards would then share
        // one path and the store holds one record per path.
        if (target < 0 || target >= versions.size() || in_grid.contains(versions.at(target)))
            continue;
        changes.append({card->path, versions.at(target), versions, is_pinned(card->path), false});
    }
    if (changes.isEmpty()) {
        if (!any_versions)
            _window.show_status(QStringLiteral("⚠ No versions among the selected cards"), Tolvane::StatusKind::Warning);
        else
            _window.show_status(direction < 0 ? QStringLiteral("Already the oldest version")
                                              : QStringLiteral("Already the newest version"));
        return;
    }
    _window.undo_stack->push(new PanelVersionsCommand(
        _window, changes, direction < 0 ? QStringLiteral("Previous Version") : QStringLiteral("Next Version")));
    if (changes.size() == 1)
        _window.show_status(QStringLiteral("Showing %1").arg(picture_name(changes.first().to)));
}

// Acts as a toggle over the whole selection: it unpins only if every selected card with versions
// is pinned. One pinned and one unpinned card both end up pinned.
void VersionKeeper::promote_selected()
{
    QList<PanelVersionsCommand::Change> changes;
    bool all_pinned = true;
    for (const ThumbnailCard *card : std::as_const(_window.cards)) {
        if (!card->_selected)
            continue;
        const QStringList versions = versions_of(card->path);
        if (versions.isEmpty())
            continue;
        all_pinned = all_pinned && is_pinned(card->path);
        // The path stays the same, so the command rewrites the fields without a relink. The `true`
        // is provisional, because the right value is known only after the loop.
        changes.append({card->path, card->path, versions, true, false});
    }
    if (changes.isEmpty()) {
        _window.show_status(QStringLiteral("⚠ No versions among the selected cards"), Tolvane::StatusKind::Warning);
        return;
    }
    for (auto &change : changes)
        change.pinned = !all_pinned;
    _window.undo_stack->push(new PanelVersionsCommand(
        _window, changes, all_pinned ? QStringLiteral("Unpin Version") : QStringLiteral("Promote Version")));
    _window.show_status(all_pinned ? QStringLiteral("Unpinned: new versions become current again")
                                   : QStringLiteral("Promoted: the shown version stays when new ones come"));
}

// Ends the groups of the selected cards and gives each hidden version a card of its own after the
// one that held it. Versions already in the grid get no second card.
void VersionKeeper::split_selected()
{
    QSet<QString> in_grid;
    for (const ThumbnailCard *card : std::as_const(_window.cards))
        in_grid.insert(card->path);
    QList<PanelVersionsCommand::Change> changes;
    QList<QPair<int, QStringList>> adds;
    for (int i = 0; i < _window.cards.size(); ++i) {
        const ThumbnailCard *card = _window.cards.at(i);
        if (!card->_selected)
            continue;
        const QStringList versions = versions_of(card->path);
        if (versions.isEmpty())
            continue;
        // The empty list makes store remove both the versions and the pin.
        changes.append({card->path, card->path, {}, false, false});
        QStringList others;
        for (const QString &version : versions) {
            if (version != card->path && !in_grid.contains(version))
                others.append(version);
        }
        if (!others.isEmpty())
            adds.append({i + 1, others});
    }
    if (changes.isEmpty()) {
        _window.show_status(QStringLiteral("⚠ No versions among the selected cards"), Tolvane::StatusKind::Warning);
        return;
    }
    _window.undo_stack->beginMacro(QStringLiteral("Split Versions"));
    _window.undo_stack->push(new PanelVersionsCommand(_window, changes, QStringLiteral("Split Versions")));
    // From the last card back, so the places of the earlier ones stay right.
    int made = 0;
    // With insertions due at 3 and 6, the one at 6 goes first; starting at 3 would push the later
    // place along.
    for (auto it = adds.crbegin(); it != adds.crend(); ++it) {
        _window.undo_stack->push(new AddImagesCommand(_window, it->second, it->first));
        made += int(it->second.size());
    }
    _window.undo_stack->endMacro();
    _window.show_status(QStringLiteral("Split into %1 more card%2").arg(made).arg(made == 1 ? QString() : QStringLiteral("s")));
}

// Returns false with nothing pushed when the import has no versions to fold, which leaves the
// import to the caller. On true, the new cards and the version changes are one undo step.
bool VersionKeeper::fold_import(const QStringList &paths, std::optional<int> insert_index)
{
    const VersionPattern versions_pattern = pattern();
    // Cheap way out for the usual import: no name has a version token.
    if (std::none_of(paths.cbegin(), paths.cend(), [&](const QString &p) { return bool(versions_pattern.token(p)); }))
        return false;
    const VersionPlan plan = plan_versions(grid_panels(), paths, versions_pattern);
    // New files can form a group among themselves without touching an existing panel, so the
    // plan's changes alone do not settle whether there is work to do.
    const bool grouped = std::any_of(plan.added.cbegin(), plan.added.cend(),
                                     [](const VersionPlan::NewPanel &p) { return !p.versions.isEmpty(); });
    if (plan.changes.isEmpty() && !grouped)
        return false;
    const QList<VersionPanel> panels = grid_panels();
    QList<PanelVersionsCommand::Change> changes;
    int joined = 0;
    for (const VersionPlan::Change &change : plan.changes) {
        const VersionPanel &panel = panels.at(change.panel);
        // The panel's own pin is carried over, because store drops the flag unless it is passed
        // again.
        changes.append({panel.path, change.to, change.versions, panel.pinned, false});
        joined += int(change.joined.size());
    }
    QStringList new_paths;
    for (const VersionPlan::NewPanel &added : plan.added) {
        new_paths.append(added.path);
        if (!added.versions.isEmpty()) {
            changes.append({added.path, added.path, added.versions, false, false});
            // One file of the group becomes the card and the rest join it: three versions count as
            // two joined.
            joined += int(added.versions.size()) - 1;
        }
    }
    _window.undo_stack->beginMacro(QStringLiteral("Add Images"));
    if (!new_paths.isEmpty())
        _window.undo_stack->push(new AddImagesCommand(_window, new_paths, insert_index));
    // Comes after the new cards are added, since the command looks through the window's cards to
    // set their badges.
    _window.undo_stack->push(new PanelVersionsCommand(_window, changes, QStringLiteral("Versions")));
    _window.undo_stack->endMacro();
    _window.show_status(QStringLiteral("%1 version%2 joined their panels")
                            .arg(joined)
                            .arg(joined == 1 ? QString() : QStringLiteral("s")));
    return true;
}

// --- menus and the pattern dialog ------------------------------------------------------------------------

void VersionKeeper::show_card_menu(ThumbnailCard *card, const QPoint &global_pos)
{
    // The menu acts on the selection; a card outside it becomes the selection, as a click makes it.
    if (!card->_selected)
        _window._on_card_clicked(card->index);
    QMenu menu(&_window);
    const bool versions = !versions_of(card->path).isEmpty();
    // Actions are queued so that they run from the event loop and not inside the menu's own
    // signal. The text after the tab is only shown in the shortcut column and binds no key.
    const auto entry = [&menu, this](const QString &text, bool enabled, auto action) {
        QAction *a = menu.addAction(text);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, action, Qt::QueuedConnection);
    };
    // Enabled by the clicked card's versions, though each action then works on the whole selection
    // and skips cards without any.
    entry(QStringLiteral("◀ Previous version\t["), versions, [this] { step_selected(-1); });
    entry(QStringLiteral("▶ Next version\t]"), versions, [this] { step_selected(+1); });
    entry(is_pinned(card->path) ? QStringLiteral("📌 Unpin version\tV") : QStringLiteral("📌 Promote this version\tV"),
          versions, [this] { promote_selected(); });
    entry(QStringLiteral("✂ Split versions into cards"), versions, [this] { split_selected(); });
    menu.addSeparator();
    add_open_with_entries(_window, &menu, card->path);
    emit card_menu_about_to_show(&menu, card->path);
    menu.exec(global_pos);
}

void VersionKeeper::add_menu_entries(QMenu *menu)
{
    menu->addSeparator();
    QAction *pattern_action = menu->addAction(QStringLiteral("🔢 Version pattern…"));
    connect(pattern_action, &QAction::triggered, this, &VersionKeeper::show_pattern_dialog, Qt::QueuedConnection);
    LiveFolders::of(_window)->add_menu_entries(menu);
    emit sequence_menu_about_to_show(menu);
}

void VersionKeeper::show_pattern_dialog()
{
    QDialog dialog(&_window);
    dialog.setWindowTitle(QStringLiteral("Version pattern"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Files whose names differ only by this pattern are versions of one panel.\n"
                                                "The digits of its first group are the version number (default: %1).")
                                     .arg(DEFAULT_VERSION_PATTERN),
                                 &dialog));
    auto *edit = new QLineEdit(pattern_text(), &dialog);
    edit->setObjectName(QStringLiteral("version_pattern_edit"));
    layout->addWidget(edit);
    auto *warning = new QLabel(&dialog);
    warning->setObjectName(QStringLiteral("version_pattern_warning"));
    warning->setStyleSheet(QStringLiteral("color:#ff7070;"));
    warning->setWordWrap(true);
    layout->addWidget(warning);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults,
                                         &dialog);
    layout->addWidget(buttons);
    // The paths are copied once, so each check tests the typed pattern against the cards as they
    // were when the dialog opened.
    QStringList names;
    for (const ThumbnailCard *card : std::as_const(_window.cards))
        names.append(card->path);
    auto *timer = new QTimer(&dialog);
    timer->setSingleShot(true);
    timer->setInterval(400);
    const auto check = [edit, warning, names] {
        const QString text = version_pattern_warning(edit->text(), names);
        warning->setText(text);
        warning->setVisible(!text.isEmpty());
    };
    connect(timer, &QTimer::timeout, &dialog, check);
    // Each edit restarts the single-shot timer, so the names are checked once typing has paused
    // for 400 ms.
    connect(edit, &QLineEdit::textChanged, timer, qOverload<>(&QTimer::start));
    // Run once directly, so that a warning about the current pattern shows at once and an empty
    // label is hidden.
    check();
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Only fills the field, which starts the check like typing does; the sequence changes on OK
    // alone, as one undoable step.
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, edit,
            [edit] { edit->setText(DEFAULT_VERSION_PATTERN); });
    if (dialog.exec() == QDialog::Accepted)
        set_pattern(edit->text());
}
