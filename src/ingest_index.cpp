/*
 * Answers which cards an incoming set of files concerns without walking the whole grid for each
 * file. It keeps tables from path to card, from version term to cards, and from folder to grid
 * indexes, all describing one state of the window. ready() compares that state with the window and
 * rebuilds when they differ; the lookups do not check it, so ready() goes first. After new cards
 * are joined to the grid, joined() patches the tables in place, or marks them invalid so that the
 * next ready() rebuilds them.
 */
#include "ingest_index.h"

#include <QSet>
#include <QUndoStack>
#include <algorithm>

#include "ordering.h"
#include "panel_versions.h"
#include "tolvane.h"
#include "ui_cards.h"

namespace {

// Callers end the prefix with a slash, so "/a/bc/1.png" is not below "/a/b". Files in subfolders
// count as below.
bool below(const QString &path, const QString &prefix)
{
    return path.startsWith(prefix);
}

} // namespace

IngestIndex::IngestIndex(Tolvane &window, QObject *parent) : QObject(parent), _window(window)
{
    // Every step done, undone or redone may change cards, paths or versions; the joining's own steps
    // are accounted for by joined().
    if (window.undo_stack)
        connect(window.undo_stack, &QUndoStack::indexChanged, this, [this] { _stack_moved = true; });
}

// The multiplication after each card makes the order count as well as the set. Only pointers are
// read, so a card that changes its path leaves the value as it was; that has to show in the undo
// stack or the records' generation.
quint64 IngestIndex::_fingerprint() const
{
    // The cards' identities in grid order: an add, a removal or a move that went past the undo stack.
    quint64 h = 1469598103934665603ull;
    for (const ThumbnailCard *card : std::as_const(_window.cards)) {
        h ^= quint64(quintptr(card));
        h *= 1099511628211ull;
    }
    return h;
}

// True when the tables were rebuilt, false when they still held. The fingerprint is compared last
// because it walks all the cards, while the other tests are cheap.
bool IngestIndex::ready()
{
    const QString pattern = VersionKeeper::of(_window)->pattern_text();
    if (_valid && !_stack_moved && _pattern_set && pattern == _pattern_text && _records == _window.panels.generation()
        && _card_count == _window.cards.size() && _cards_print == _fingerprint())
        return false;
    // Cached tokens were read with the old pattern and go with it. A rebuild for another reason
    // keeps them, as a token depends only on path and pattern.
    if (!_pattern_set || pattern != _pattern_text) {
        _pattern_set = true;
        _pattern_text = pattern;
        _pattern = VersionPattern(pattern);
        _tokens.clear();
    }
    _build();
    return true;
}

void IngestIndex::_build()
{
    ++_builds;
    _by_path.clear();
    _by_term.clear();
    _folders.clear();
    // Tokens of paths long gone pile up across builds, so the cache is dropped past a bound: with
    // 1,000 cards, above 12,000 entries.
    if (_tokens.size() > 2 * _window.cards.size() + 10000)
        _tokens.clear();
    _by_path.reserve(_window.cards.size());
    _shared_paths = false;
    for (ThumbnailCard *card : std::as_const(_window.cards)) {
        // When cards share a path the last one wins in _by_path; the flag tells joined() that a
        // path no longer names a single card.
        _shared_paths = _shared_paths || _by_path.contains(card->path);
        _by_path.insert(card->path, card);
        _index_panel(card);
    }
    _valid = true;
    _stack_moved = false;
    _card_count = _window.cards.size();
    _cards_print = _fingerprint();
    _records = _window.panels.generation();
}

// A path without a token is cached too, as an empty optional, so it is not parsed again.
std::optional<VersionToken> IngestIndex::token(const QString &path)
{
    const auto known = _tokens.constFind(path);
    if (known != _tokens.cend())
        return *known;
    const std::optional<VersionToken> found = _pattern.token(path);
    _tokens.insert(path, found);
    return found;
}

QString IngestIndex::_term(const QString &file)
{
    // A file without a version token is found by itself; the mark keeps it apart from any key.
    const std::optional<VersionToken> t = token(file);
    return t ? t->key : QChar(1) + file;
}

// Files the card under the term of each of its versions, or of its own path when it has none, so
// an incoming file finds the panel through any of them. It only adds: a repeated call is harmless,
// and terms the card has lost stay until the next _build().
void IngestIndex::_index_panel(ThumbnailCard *card)
{
    const PanelRecord *record = _window.panels.find(card->path);
    QStringList files;
    if (record && record->extra && record->extra->contains(VersionKeeper::KEY_VERSIONS))
        files = VersionKeeper::of(_window)->versions_of(card->path);
    if (files.isEmpty())
        files = QStringList{card->path};
    for (const QString &file : std::as_const(files)) {
        QList<ThumbnailCard *> &list = _by_term[_term(file)];
        // Versions of one panel often share a key, and the card should stand once in the list.
        if (!list.contains(card))
            list.append(card);
    }
}

// Null when no card has the path.
ThumbnailCard *IngestIndex::card_of(const QString &path) const
{
    return _by_path.value(path);
}

// Collects the cards sharing a term with an incoming file, each once however many files lead to
// it, and returns them in grid order. A panel without recorded versions comes back with just its
// path.
QList<VersionPanel> IngestIndex::panels_for(const QStringList &incoming)
{
    QSet<ThumbnailCard *> seen;
    QList<QPair<qsizetype, ThumbnailCard *>> found;
    for (const QString &path : incoming) {
        const auto held = _by_term.constFind(_term(path));
        if (held == _by_term.cend())
            continue;
        for (ThumbnailCard *card : *held) {
            if (seen.contains(card))
                continue;
            seen.insert(card);
            // Only a card of the grid is looked at.
            const qsizetype at = _window.cards.indexOf(card);
            if (at >= 0)
                found.append({at, card});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    VersionKeeper *keeper = VersionKeeper::of(_window);
    QList<VersionPanel> panels;
    panels.reserve(found.size());
    for (const auto &entry : std::as_const(found)) {
        VersionPanel panel;
        panel.path = entry.second->path;
        const PanelRecord *record = _window.panels.find(panel.path);
        if (record && record->extra && record->extra->contains(VersionKeeper::KEY_VERSIONS)) {
            panel.versions = keeper->versions_of(panel.path);
            panel.pinned = keeper->is_pinned(panel.path);
        }
        panels.append(panel);
    }
    return panels;
}

// Worked out on the first request for a folder and kept. The reference must not be held across
// ready() or joined(), which can remove the entry.
const IngestIndex::FolderCards &IngestIndex::folder_cards(const QString &folder)
{
    auto it = _folders.find(folder);
    if (it != _folders.end())
        return *it;
    FolderCards found;
    const QString prefix = folder + QLatin1Char('/');
    const QList<ThumbnailCard *> &cards = _window.cards;
    for (int i = 0; i < cards.size(); ++i) {
        if (below(cards.at(i)->path, prefix))
            found.indexes.append(i);
    }
    // True also for an empty folder or a single card.
    found.ordered = std::is_sorted(found.indexes.cbegin(), found.indexes.cend(), [&cards](int x, int y) {
        return compare_natural(cards.at(x)->path, cards.at(y)->path) < 0;
    });
    return *_folders.insert(folder, found);
}

// Call it once the cards stand in the grid and the step is on the undo stack. Everything is
// verified before the first table is changed, so giving up costs just a rebuild. A group's place
// is its index in the grid before the joining; relinks are pairs of old and new path.
void IngestIndex::joined(const QList<Group> &unsorted, const QList<QPair<QString, QString>> &relinks,
                         const QStringList &touched)
{
    if (!_valid)
        return;
    const QList<ThumbnailCard *> &cards = _window.cards;
    QList<Group> groups = unsorted;
    // Stable, so groups with the same place keep the order they were given in, which is the order
    // expected in the grid.
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.place < b.place; });
    qsizetype total = 0;
    for (const Group &group : std::as_const(groups))
        total += group.cards.size();
    // The new cards must stand where the places said, and nothing else may have come or gone.
    const auto give_up = [this] { _valid = false; };
    if (cards.size() != _card_count + total)
        return give_up();
    QList<QPair<int, ThumbnailCard *>> placed;   // final grid index, card; ascending
    placed.reserve(total);
    int shift = 0;
    for (const Group &group : std::as_const(groups)) {
        for (int j = 0; j < group.cards.size(); ++j) {
            // Earlier groups push later ones along: two cards at place 2 and one at place 5 end at
            // 2, 3 and 7.
            const int at = group.place + shift + j;
            if (at < 0 || at >= cards.size() || cards.at(at) != group.cards.at(j))
                return give_up();
            placed.append({at, group.cards.at(j)});
        }
        shift += int(group.cards.size());
    }
    for (const auto &entry : std::as_const(placed)) {
        // A new card on a path already indexed would make that path shared, which the patching
        // below cannot handle.
        if (_by_path.contains(entry.second->path))
            return give_up();
    }
    for (const auto &relink : relinks) {
        // A move changes every card of the path; with cards sharing one the index cannot tell them apart.
        if (relink.first != relink.second && (_shared_paths || _by_path.contains(relink.second)))
            return give_up();
    }

    // From here on the tables change, with no way back to give_up().
    for (const auto &entry : std::as_const(placed))
        _by_path.insert(entry.second->path, entry.second);
    QList<ThumbnailCard *> moved;
    for (const auto &relink : relinks) {
        if (relink.first == relink.second)
            continue;
        if (ThumbnailCard *card = _by_path.take(relink.first)) {
            _by_path.insert(relink.second, card);
            moved.append(card);
        }
    }

    // Each folder's cards: the old places move past the new cards, the new cards below it join them, and
    // the natural order holds while the pairs next to every changed card are in order.
    const auto is_after = [&cards](int x, int y) { return compare_natural(cards.at(y)->path, cards.at(x)->path) < 0; };
    // Advanced by hand, because erase() returns the next entry.
    for (auto it = _folders.begin(); it != _folders.end();) {
        const QString prefix = it.key() + QLatin1Char('/');
        bool membership_changed = false;
        for (const auto &relink : relinks) {
            if (below(relink.first, prefix) != below(relink.second, prefix))
                membership_changed = true;
        }
        // A card entered or left this folder by changing its path. The entry is dropped and
        // folder_cards() works it out anew when asked.
        if (membership_changed) {
            it = _folders.erase(it);
            continue;
        }
        FolderCards &folder = *it;
        QList<int> merged;
        merged.reserve(folder.indexes.size() + placed.size());
        QList<qsizetype> changed;   // positions in `merged`
        qsizetype next_new = 0;
        int passed = 0;   // new cards placed before the old card at hand
        for (const int old : std::as_const(folder.indexes)) {
            // A new card goes before the old card that stood at its place.
            while (next_new < placed.size() && placed.at(next_new).first <= old + passed) {
                if (below(placed.at(next_new).second->path, prefix)) {
                    changed.append(merged.size());
                    merged.append(placed.at(next_new).first);
                }
                ++passed;
                ++next_new;
            }
            merged.append(old + passed);
        }
        // New cards standing after the folder's last old card.
        for (; next_new < placed.size(); ++next_new) {
            if (below(placed.at(next_new).second->path, prefix)) {
                changed.append(merged.size());
                merged.append(placed.at(next_new).first);
            }
        }
        folder.indexes = merged;
        // A folder already out of order keeps that mark until its entry is worked out again.
        if (folder.ordered) {
            for (ThumbnailCard *card : std::as_const(moved)) {
                // `merged` is ascending, so a binary search finds the relinked card; one outside
                // this folder is not found and is passed over.
                const auto at = std::lower_bound(merged.cbegin(), merged.cend(), int(cards.indexOf(card)));
                if (at != merged.cend() && *at == cards.indexOf(card))
                    changed.append(at - merged.cbegin());
            }
            for (const qsizetype m : std::as_const(changed)) {
                // Pairs of two unchanged cards keep their order, so testing the neighbours of the
                // changed ones is enough.
                if ((m > 0 && is_after(merged.at(m - 1), merged.at(m)))
                    || (m + 1 < merged.size() && is_after(merged.at(m), merged.at(m + 1)))) {
                    folder.ordered = false;
                    break;
                }
            }
        }
        ++it;
    }

    for (const auto &entry : std::as_const(placed))
        _index_panel(entry.second);
    // _by_path holds the relinked paths by now, so a moved card is found here under its new path.
    for (const QString &path : touched) {
        if (ThumbnailCard *card = _by_path.value(path))
            _index_panel(card);
    }
    // Takes the present state as the one the tables describe. Clearing _stack_moved discounts the
    // joining's own undo step, which would otherwise make the next ready() rebuild everything.
    _card_count = cards.size();
    _cards_print = _fingerprint();
    _records = _window.panels.generation();
    _stack_moved = false;
}
