/*
 * Edits the shots, scenes, panel texts and names of a sequence and shows them as tabs over the
 * grid, tool tips and a text editor beside it. An edit reads a Production from the session keeper,
 * changes that copy and copies of the panels' objects, and hands them to push_production, which
 * puts a ProductionCommand on the undo stack. The command writes the data back and calls
 * production_changed, which brings folding, markers and editor up to date. Panels are addressed by
 * grid index while an edit is worked out and by path once it is stored.
 */
#include "production_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>
#include <QVBoxLayout>

#include "card_build.h"
#include "export_naming.h"
#include "picture_address.h"
#include "production_command.h"
#include "scene_folding.h"
#include "session_keeper.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_sidebar.h"
#include "ui_styles.h"

namespace {

// The object names by which ShotMarkers::of and PanelTextEditor::of find their object among the
// window's direct children. The editor's name is also spelled out in its style sheet's selector,
// so the two must change together.
const QString MARKERS_NAME = QStringLiteral("shot_markers");
const QString EDITOR_NAME = QStringLiteral("panel_text_editor");

// Gives one entry per card in grid order, so an index into the result is also an index into
// w.cards. A panel without the key, or a window without a keeper, gives an empty string, which the
// callers read as "in no group".
QStringList grid_ids(const Tolvane &w, const QString &key)
{
    QStringList ids;
    ids.reserve(w.cards.size());
    const SessionKeeper *keeper = w.session_keeper;
    for (const ThumbnailCard *card : w.cards)
        ids.append(keeper ? keeper->item_extra.value(card->path).value(key).toString() : QString());
    return ids;
}

// The indices come out ascending and without duplicates, which consecutive() and the
// first()/last() calls in make_shot and make_scene rely on.
QList<int> selected_indices(const Tolvane &w)
{
    QList<int> selected;
    for (int i = 0; i < w.cards.size(); ++i)
        if (w.cards.at(i)->_selected)
            selected.append(i);
    return selected;
}

bool consecutive(const QList<int> &indices)
{
    // For ascending, distinct indices the span equals the count just when there is no gap: 3, 4, 5
    // gives 5 - 3 + 1 = 3, while 3, 5 gives 3 against 2. An empty selection is refused, so callers
    // may take first() and last() afterwards.
    return !indices.isEmpty() && indices.last() - indices.first() + 1 == indices.size();
}

// The ordinal (from 1) of each scene run by id in grid order; panels' scene numbers.
QList<int> scene_numbers(const QStringList &scene_ids)
{
    // Panels outside a scene keep 0 as long as the grid has some scene: the ids "", a, a, "", b
    // give 0, 1, 1, 0, 2. The count goes by runs, not by ids, so a scene split in two takes two
    // ordinals.
    QList<int> numbers(scene_ids.size(), 0);
    const QList<GroupRun> runs = group_runs(scene_ids);
    for (int r = 0; r < runs.size(); ++r)
        for (int i = runs.at(r).first; i < runs.at(r).first + runs.at(r).count; ++i)
            numbers[i] = r + 1;
    // Without scenes the whole grid counts as scene 1, so shot names still get a usable scene
    // number.
    if (runs.isEmpty())
        numbers.fill(1);
    return numbers;
}

// Drops names of shots and scenes that no panel (grid or stash) refers to any more, given the new objects.
void forget_unused(const Tolvane &w, const QHash<QString, QJsonObject> &items, Production *p)
{
    // The edit is not stored yet, so the keeper's objects are out of date for the panels in
    // `items`: those are skipped in the first loop and read from `items` in the second. Reading
    // the old objects as well would keep the name of a shot that this very edit empties.
    QSet<QString> shots;
    QSet<QString> scenes;
    const SessionKeeper *keeper = w.session_keeper;
    for (auto it = keeper->item_extra.cbegin(); it != keeper->item_extra.cend(); ++it) {
        if (items.contains(it.key()))
            continue;
        shots.insert(panel_shot(it.value()));
        scenes.insert(panel_scene(it.value()));
    }
    for (const QJsonObject &item : items) {
        shots.insert(panel_shot(item));
        scenes.insert(panel_scene(item));
    }
    // keys() returns a list of its own, so taking entries out of the hash inside the loop does not
    // disturb the iteration.
    for (const QString &id : p->shot_names.keys())
        if (!shots.contains(id))
            p->shot_names.remove(id);
    for (const QString &id : p->scenes.keys())
        if (!scenes.contains(id))
            p->scenes.remove(id);
}

QString current_panel(const Tolvane &w)
{
    // The last clicked card counts only while its index is still within the grid and the card is
    // still selected. Otherwise the first selected card in grid order is taken, and with no
    // selection the path is empty, which the editor shows as "No panel selected".
    if (w._last_clicked && *w._last_clicked >= 0 && *w._last_clicked < w.cards.size()
        && w.cards.at(*w._last_clicked)->_selected)
        return w.cards.at(*w._last_clicked)->path;
    for (const ThumbnailCard *card : w.cards)
        if (card->_selected)
            return card->path;
    return {};
}

// A warning under a dialog's text box, and its OK button off, while `check` finds a fault.
void live_check(QLineEdit *edit, QLabel *warning, QPushButton *ok, const std::function<QString(const QString &)> &check)
{
    // Captures by value, because the lambda goes on running for as long as the dialog is open,
    // long after live_check has returned.
    const auto update = [=] {
        const QString error = check(edit->text());
        warning->setText(error);
        warning->setVisible(!error.isEmpty());
        ok->setEnabled(error.isEmpty());
    };
    QObject::connect(edit, &QLineEdit::textChanged, edit, update);
    // Checks the text the dialog opens with; textChanged comes only with the first edit, and until
    // then the sample line, the warning and the OK button would not match the text.
    update();
}

QString scene_name_after(const NamingTemplate &naming, const QString &previous, const QSet<QString> &taken)
{
    // The next number after the previous scene's trailing digits; letters when that is taken.
    int digits_at = int(previous.size());
    while (digits_at > 0 && previous.at(digits_at - 1).isDigit())
        --digits_at;
    // "SC004" splits after "SC", so 4 + 1 asks for scene 5. An empty `previous` gives 0 + 1, the
    // first scene.
    const int number = previous.mid(digits_at).toInt() + 1;
    QString name = scene_name(naming, number);
    QString suffix;
    // When the number is in use, the name is built from the previous scene's name and a letter
    // suffix instead, so a scene put between SC004 and SC005 sorts with SC004. Each round takes
    // the next suffix until the name is free.
    while (taken.contains(name)) {
        suffix = next_suffix(suffix);
        name = (previous.isEmpty() ? scene_name(naming, 1) : previous) + suffix;
    }
    return name;
}

// The number a scene's name ends in ("SC002" → 2, "SC001A" → 1), or -1 without one.
int scene_number_in(const QString &name)
{
    // Letters at the end are passed over first, then the digits before them are collected: in
    // "SC001A" the end moves back over "A" and the digits "001" give 1.
    int end = int(name.size());
    while (end > 0 && name.at(end - 1).isLetter())
        --end;
    int start = end;
    while (start > 0 && name.at(start - 1).isDigit())
        --start;
    // toInt fails on an empty run of digits, as in "Opening", and on a number too large for an
    // int. Both give -1, which must stay distinct from 0, a number a scene may well have.
    bool ok = false;
    const int number = name.mid(start, end - start).toInt(&ok);
    return ok ? number : -1;
}

// The scene number shots in the scene with id `scene_id` are named with: its name's number, else its
// place among the scenes (`ordinal`).
int shot_scene_number(const Production &p, const QString &scene_id, int ordinal)
{
    // A name ending in a number wins over the place in the grid, so shots added to "SC010" are
    // numbered 10 even when it is the second scene. Only a panel in no scene, or a scene name
    // without a number, falls back to the ordinal.
    const int named = scene_id.isEmpty() ? -1 : scene_number_in(p.scenes.value(scene_id).name);
    return named >= 0 ? named : ordinal;
}

// The shots of a new scene take its number in their names ("SC000_SH0030" → "SC002_SH0030"), keeping
// their shot numbers; a name another shot has already gets the next free letter.
void rename_shots_into_scene(const NamingTemplate &naming, const QStringList &shot_ids, int scene_number,
                             Production *p)
{
    // A template without a scene token gives names that do not depend on the scene, and a negative
    // number means that the scene's own name has none. In both cases the shots keep their names.
    if (!naming.ok() || !naming.has_scene() || scene_number < 0)
        return;
    // The distinct shot ids in grid order. A list and not a set, because the order decides which
    // shot gets the plain name and which one a letter when two would end up the same.
    QList<QString> inside;
    for (const QString &id : shot_ids) {
        if (!id.isEmpty() && !inside.contains(id))
            inside.append(id);
    }
    // Starts with the names of the shots that stay outside. The names inside are about to change,
    // so they are added one at a time as they are settled.
    QSet<QString> taken;
    for (auto it = p->shot_names.cbegin(); it != p->shot_names.cend(); ++it) {
        if (!inside.contains(it.key()))
            taken.insert(it.value());
    }
    for (const QString &id : std::as_const(inside)) {
        const QString old_name = p->shot_names.value(id);
        const ParsedShotName parsed = parse_shot_name(naming, old_name);
        // A name typed by hand that does not fit the template, or one that already has the right
        // number, is left alone but still blocks that name for the shots after it.
        if (!parsed.ok || parsed.scene == scene_number) {
            taken.insert(old_name);
            continue;
        }
        // The suffix the shot already has is the starting point, so "SC000_SH0030A" first tries
        // shot 30 with "A" in the new scene and moves on to later suffixes only if that is taken.
        QString suffix = parsed.suffix;
        QString name = shot_name(naming, scene_number, parsed.shot, suffix);
        while (taken.contains(name)) {
            suffix = next_suffix(suffix);
            name = shot_name(naming, scene_number, parsed.shot, suffix);
        }
        taken.insert(name);
        p->shot_names.insert(id, name);
    }
}

} // namespace

// Builds a fresh copy from the keeper's top-level fields on each call. Changing the result has no
// effect on the sequence until it goes through push_production. Without a keeper the defaults come
// back.
Production window_production(const Tolvane &w)
{
    return w.session_keeper ? production_from(w.session_keeper->top_extra) : Production();
}

// Returns a copy, and an empty object for a panel that has no stored fields, so callers can set
// fields on it without testing for either case.
QJsonObject panel_item(const Tolvane &w, const QString &path)
{
    return w.session_keeper ? w.session_keeper->item_extra.value(path) : QJsonObject();
}

// The common way in for the edits here. `items` holds the complete new object of each panel to
// change, `production` may be null to leave the top-level fields alone, and a non-empty
// `merge_key` lets steps with the same key join.
void push_production(Tolvane &w, const QString &text, const QHash<QString, QJsonObject> &items,
                     const Production *production, const QString &merge_key)
{
    if (!w.session_keeper)
        return;
    QHash<QString, QJsonObject> before;
    // Reads the present objects for the same paths as in `items`, so that the two hashes have
    // equal keys and can be compared as a whole below.
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        before.insert(it.key(), panel_item(w, it.key()));
    const QJsonObject top_before = w.session_keeper->top_extra;
    // The production is written over a copy of the present top-level fields rather than into an
    // empty object, so fields that belong to other parts of the window stay.
    QJsonObject top_after = top_before;
    if (production)
        store_production(*production, &top_after);
    // An edit that changes nothing must not leave an empty undo step, nor discard the steps that
    // could still be redone, as a push would.
    if (before == items && top_before == top_after)
        return;
    // The stack takes ownership of the command and calls its redo() within push(). That call is
    // what stores the change and refreshes the window, so callers have nothing more to apply.
    w.undo_stack->push(new ProductionCommand(w, text, before, items, top_before, top_after, merge_key));
}

// Called after each applied, undone or redone step, and by select_shot when only the selection
// changed. Markers are merely scheduled, so several changes in a row cost one rebuild; the editor
// reloads at once. Both may not exist yet, hence the tests.
void production_changed(Tolvane &w)
{
    apply_scene_folding(w);
    if (ShotMarkers *markers = ShotMarkers::of(w))
        markers->schedule();
    if (PanelTextEditor *editor = PanelTextEditor::of(w))
        editor->reload();
}

bool make_shot(Tolvane &w)
{
    const QList<int> selected = selected_indices(w);
    if (!consecutive(selected)) {
        w.show_status(QStringLiteral("⚠ Select consecutive images to make a shot"), Tolvane::StatusKind::Warning);
        return false;
    }
    Production p = window_production(w);
    const NamingTemplate naming = parse_naming_template(p.shot_template);
    const QStringList shots = grid_ids(w, PANEL_SHOT_KEY);
    const QList<int> scenes = scene_numbers(grid_ids(w, PANEL_SCENE_KEY));
    const int first = selected.first();
    const int last = selected.last();
    // The nearest named shots on either side of the selection; panels in no shot are passed over.
    // With none on a side the name stays empty, and shot_name_between sees that there is no
    // neighbour there.
    QString previous;
    for (int i = first - 1; i >= 0 && previous.isEmpty(); --i)
        previous = p.shot_names.value(shots.at(i));
    QString next;
    for (int i = last + 1; i < shots.size() && next.isEmpty(); ++i)
        next = p.shot_names.value(shots.at(i));
    // All known shot names count as taken, those of stashed panels too, not just the names visible
    // on the grid.
    QSet<QString> taken;
    for (const QString &name : std::as_const(p.shot_names))
        taken.insert(name);
    const QString id = p.new_id(QStringLiteral("shot"));
    const QString scene_id = grid_ids(w, PANEL_SCENE_KEY).value(first);
    // The scene is that of the first selected panel, even if the selection runs on into another
    // scene. Its number comes from the scene's name where there is one, else from its ordinal.
    const QString name = shot_name_between(naming, previous, next, shot_scene_number(p, scene_id, scenes.value(first, 1)),
                                           p.suffix_mode, taken);
    p.shot_names.insert(id, name);
    QHash<QString, QJsonObject> items;
    // Setting the new id takes the panels out of any shot they were in. The rest of such a shot
    // keeps its id and name.
    for (int i = first; i <= last; ++i) {
        QJsonObject item = panel_item(w, w.cards.at(i)->path);
        set_panel_shot(&item, id);
        items.insert(w.cards.at(i)->path, item);
    }
    // Has to follow the loop, since it needs the new objects to see that a shot whose panels were
    // all taken over has none left. It must also come before the push, so that dropping the name
    // is undone in the same step.
    forget_unused(w, items, &p);
    push_production(w, QStringLiteral("Make shot"), items, &p);
    w.show_status(QStringLiteral("Shot %1: %2 image(s)").arg(name).arg(selected.size()));
    return true;
}

bool dissolve_shots(Tolvane &w)
{
    const QList<int> selected = selected_indices(w);
    const QStringList shots = grid_ids(w, PANEL_SHOT_KEY);
    // Ids are collected first and panels changed afterwards, so one selected panel is enough to
    // dissolve its whole shot, including panels outside the selection.
    QSet<QString> touched;
    for (int i : selected)
        if (!shots.at(i).isEmpty())
            touched.insert(shots.at(i));
    if (touched.isEmpty()) {
        w.show_status(QStringLiteral("⚠ No shot in the selection"), Tolvane::StatusKind::Warning);
        return false;
    }
    Production p = window_production(w);
    QHash<QString, QJsonObject> items;
    // Walks the cards of the grid only. A stashed panel of the same shot keeps its id, and
    // forget_unused then keeps the shot's name for it.
    for (int i = 0; i < shots.size(); ++i) {
        if (!touched.contains(shots.at(i)))
            continue;
        QJsonObject item = panel_item(w, w.cards.at(i)->path);
        set_panel_shot(&item, QString());
        items.insert(w.cards.at(i)->path, item);
    }
    forget_unused(w, items, &p);
    push_production(w, QStringLiteral("Dissolve shot"), items, &p);
    w.show_status(QStringLiteral("%1 shot(s) dissolved").arg(touched.size()));
    return true;
}

bool make_scene(Tolvane &w)
{
    QList<int> selected = selected_indices(w);
    if (!consecutive(selected)) {
        w.show_status(QStringLiteral("⚠ Select consecutive images to make a scene"), Tolvane::StatusKind::Warning);
        return false;
    }
    // A scene is made of whole shots: the shots at its ends come in whole.
    const QStringList shots = grid_ids(w, PANEL_SHOT_KEY);
    int first = selected.first();
    int last = selected.last();
    // Widens the selection to shot borders. With shots A, A, A, B and panels 1 to 2 selected,
    // `first` moves back to 0 and `last` stays at 2, because B differs. The test for an empty id
    // stops it from swallowing neighbours that are simply in no shot.
    while (first > 0 && !shots.at(first).isEmpty() && shots.at(first - 1) == shots.at(first))
        --first;
    while (last + 1 < shots.size() && !shots.at(last).isEmpty() && shots.at(last + 1) == shots.at(last))
        ++last;
    Production p = window_production(w);
    const NamingTemplate naming = parse_naming_template(p.shot_template);
    const QStringList scene_ids = grid_ids(w, PANEL_SCENE_KEY);
    // The nearest named scene before the new one supplies the number to count on from; scenes
    // further down the grid matter only through `taken`.
    QString previous;
    for (int i = first - 1; i >= 0 && previous.isEmpty(); --i)
        previous = p.scenes.value(scene_ids.at(i)).name;
    QSet<QString> taken;
    for (const SceneInfo &scene : std::as_const(p.scenes))
        taken.insert(scene.name);
    const QString id = p.new_id(QStringLiteral("scene"));
    const QString name = scene_name_after(naming, previous, taken);
    p.scenes.insert(id, {name, false});
    QHash<QString, QJsonObject> items;
    for (int i = first; i <= last; ++i) {
        QJsonObject item = panel_item(w, w.cards.at(i)->path);
        set_panel_scene(&item, id);
        items.insert(w.cards.at(i)->path, item);
    }
    // Uses the number in the name just given, so the shots match the scene's tab. It must run
    // before the push, on the same copy of the production, so that one undo restores scene and
    // shot names together.
    rename_shots_into_scene(naming, shots.mid(first, last - first + 1), scene_number_in(name), &p);
    forget_unused(w, items, &p);
    push_production(w, QStringLiteral("Make scene"), items, &p);
    w.show_status(QStringLiteral("Scene %1: %2 image(s)").arg(name).arg(last - first + 1));
    return true;
}

bool dissolve_scenes(Tolvane &w)
{
    const QList<int> selected = selected_indices(w);
    const QStringList scene_ids = grid_ids(w, PANEL_SCENE_KEY);
    QSet<QString> touched;
    for (int i : selected)
        if (!scene_ids.at(i).isEmpty())
            touched.insert(scene_ids.at(i));
    if (touched.isEmpty()) {
        w.show_status(QStringLiteral("⚠ No scene in the selection"), Tolvane::StatusKind::Warning);
        return false;
    }
    Production p = window_production(w);
    QHash<QString, QJsonObject> items;
    // Takes only the scene id off the panels, over the whole run and not just the selected part.
    // Shots inside keep their ids and names, so their names may still carry the old scene's
    // number.
    for (int i = 0; i < scene_ids.size(); ++i) {
        if (!touched.contains(scene_ids.at(i)))
            continue;
        QJsonObject item = panel_item(w, w.cards.at(i)->path);
        set_panel_scene(&item, QString());
        items.insert(w.cards.at(i)->path, item);
    }
    forget_unused(w, items, &p);
    push_production(w, QStringLiteral("Dissolve scene"), items, &p);
    w.show_status(QStringLiteral("%1 scene(s) dissolved").arg(touched.size()));
    return true;
}

void renumber_all(Tolvane &w)
{
    Production p = window_production(w);
    const NamingTemplate naming = parse_naming_template(p.shot_template);
    if (!naming.ok())
        return;
    const QStringList scene_ids = grid_ids(w, PANEL_SCENE_KEY);
    const QList<GroupRun> scene_runs = group_runs(scene_ids);
    const QList<int> numbers = scene_numbers(scene_ids);
    // Scenes in order, step by step; a scene split in two by a move keeps the first run's number.
    QSet<QString> named;
    // With a step of 10 and the runs a, b, a, scene a is named with 10 and b with 20. The third
    // run still uses up 30, which keeps this counter in line with ordinal times step, as used for
    // the shots below.
    int scene_number = 0;
    for (const GroupRun &run : scene_runs) {
        scene_number += naming.scene_step();
        if (!named.contains(run.id) && p.scenes.contains(run.id)) {
            p.scenes[run.id].name = scene_name(naming, scene_number);
            named.insert(run.id);
        }
    }
    const QList<GroupRun> shot_runs = group_runs(grid_ids(w, PANEL_SHOT_KEY));
    QList<int> shot_scenes;
    shot_scenes.reserve(shot_runs.size());
    // A shot belongs to the scene of its first panel. With a step of 10 a shot in the second scene
    // run gets 20; one outside the scenes of a grid that has some gets 0, and a grid without
    // scenes gives 1.
    for (const GroupRun &run : shot_runs)
        shot_scenes.append(scene_runs.isEmpty() ? 1 : numbers.at(run.first) * naming.scene_step());
    const QStringList names = renumbered_shot_names(naming, shot_scenes);
    // The set is used again for shots. A shot split into several runs is named by its first one;
    // the later runs have an entry in `names` too, which is passed over.
    named.clear();
    for (int r = 0; r < shot_runs.size(); ++r) {
        if (named.contains(shot_runs.at(r).id))
            continue;
        named.insert(shot_runs.at(r).id);
        p.shot_names.insert(shot_runs.at(r).id, names.at(r));
    }
    // No panel object changes, only names in the top-level fields. If the numbering is already
    // right, push_production adds no undo step, though the status line still reports the count.
    push_production(w, QStringLiteral("Renumber all"), {}, &p);
    w.show_status(QStringLiteral("Renumbered %1 shot(s)").arg(named.size()));
}

void select_shot(Tolvane &w, const QString &shot_id)
{
    const QStringList shots = grid_ids(w, PANEL_SHOT_KEY);
    // Each set_selected() may repaint its card. Holding the repaints until the loop is done turns
    // a large shot into one update.
    w._hold_grid_repaints();
    for (int i = 0; i < w.cards.size(); ++i) {
        const bool match = shots.at(i) == shot_id;
        if (w.cards.at(i)->_selected != match)
            w.cards.at(i)->set_selected(match);
        // Gives the click position a start when there is none, at the shot's first card. An
        // existing one is left alone; if its card is not in the shot, current_panel falls back to
        // the first selected card.
        if (match && !w._last_clicked)
            w._last_clicked = i;
    }
    w._release_grid_repaints_later();
    w._update_count();
    // Selecting makes no undo step, so nothing else would refresh the editor at once; it would
    // wait for its timer.
    production_changed(w);
}

void set_panel_field_text(Tolvane &w, const QString &path, const QString &field, const QString &text, int edit)
{
    QJsonObject item = panel_item(w, path);
    QMap<QString, QString> values = panel_text(item);
    // Cuts off what goes beyond PANEL_TEXT_MAX_CHARS. The reload after the push then puts the
    // shortened text back into the box, as it differs from what the box holds.
    values.insert(field, text.left(PANEL_TEXT_MAX_CHARS));
    set_panel_text(&item, values);
    // Each keystroke pushes a step, and equal keys let the stack join them. Typing "abc" in one
    // editing makes one undo step; another panel, field or edit number changes the key and starts
    // a new one. The null production leaves the top-level fields out of it.
    push_production(w, field, {{path, item}}, nullptr,
                    QStringLiteral("%1\n%2\n%3").arg(path, field).arg(edit));
}

// Returns how many shots were made, so a summary that brings only texts or scenes gives 0 although
// it is stored as an undo step. Cards not in `paths` are skipped, and `paths` need not be in grid
// order.
int group_imported_by_summary(Tolvane &w, const SummaryData &summary, const QStringList &paths)
{
    if (summary.scenes.isEmpty() && summary.shots.isEmpty() && summary.texts.isEmpty())
        return 0;
    Production p = window_production(w);
    const QSet<QString> wanted(paths.cbegin(), paths.cend());
    QHash<QString, QJsonObject> items;
    QString last_scene;
    QString last_shot;
    QString scene_id;
    QString shot_id;
    int shots = 0;
    // Must not be -1: the first card has index 0 and would then count as following an earlier one.
    int previous_index = -2;
    for (int i = 0; i < w.cards.size(); ++i) {
        const QString &path = w.cards.at(i)->path;
        if (!wanted.contains(path))
            continue;
        // The summary is looked up by bare file name with extension, so files of the same name
        // from different folders get the same entry.
        const QString key = QFileInfo(path).fileName();
        const QString scene = summary.scenes.value(key);
        const QString shot = summary.shots.value(key);
        const QList<QPair<QString, QString>> text = summary.texts.value(key);
        // A new run whenever the name changes or another image stands between.
        const bool adjacent = previous_index == i - 1;
        previous_index = i;
        // Clearing the remembered names makes the next non-empty name differ from them, which
        // starts a new run. Names A, A, then a card that was not imported, then A give two groups,
        // in keeping with a shot being a run of consecutive panels.
        if (!adjacent) {
            last_scene.clear();
            last_shot.clear();
        }
        // The summary says nothing about this file, so its object stays as it is, and it ends the
        // run before it.
        if (scene.isEmpty() && shot.isEmpty() && text.isEmpty()) {
            last_scene.clear();
            last_shot.clear();
            continue;
        }
        QJsonObject item = panel_item(w, path);
        if (!scene.isEmpty()) {
            if (scene != last_scene) {
                // The entry goes into `p` right after the id is made, so the next new_id() sees
                // that id as used.
                scene_id = p.new_id(QStringLiteral("scene"));
                p.scenes.insert(scene_id, {scene, false});
                // A shot of the same name in the next scene is another shot; without this it would
                // go on under the previous scene's shot id.
                last_shot.clear();
            }
            set_panel_scene(&item, scene_id);
        }
        // Remembered even when empty, so a panel without a scene ends the run: the scenes A, none,
        // A become two scenes. The same goes for the shot below.
        last_scene = scene;
        if (!shot.isEmpty()) {
            if (shot != last_shot) {
                shot_id = p.new_id(QStringLiteral("shot"));
                p.shot_names.insert(shot_id, shot);
                ++shots;
            }
            set_panel_shot(&item, shot_id);
        }
        last_shot = shot;
        if (!text.isEmpty()) {
            // Starts from the texts the panel already has, so only the fields named in the summary
            // are replaced.
            QMap<QString, QString> values = panel_text(item);
            for (const auto &[field, value] : text) {
                values.insert(field, value.left(PANEL_TEXT_MAX_CHARS));
                // A field the summary names that this sequence lacks joins its list, so its text shows.
                const bool known = std::any_of(p.fields.cbegin(), p.fields.cend(),
                                               [&field](const PanelTextField &f) { return f.name == field; });
                if (!known)
                    p.fields.append({field, false});
            }
            set_panel_text(&item, values);
        }
        items.insert(path, item);
    }
    if (items.isEmpty())
        return 0;
    push_production(w, QStringLiteral("Shots from summary"), items, &p);
    return shots;
}

// Returns the number of new shots, 0 when the pattern or the template is malformed or no name
// matches. It walks the cards in grid order and compares each file's scene and shot digits with
// those of the match before it.
int group_imported_by_name(Tolvane &w, const QStringList &paths)
{
    Production p = window_production(w);
    const ImportPattern pattern = parse_import_pattern(p.import_pattern);
    const NamingTemplate naming = parse_naming_template(p.shot_template);
    if (!pattern.ok() || !naming.ok() || paths.isEmpty())
        return 0;
    const QSet<QString> wanted(paths.cbegin(), paths.cend());
    QHash<QString, QJsonObject> items;
    QString last_scene_key;
    QString last_shot_key;
    QString scene_id;
    QString shot_id;
    int shots = 0;
    int previous_index = -2;
    for (int i = 0; i < w.cards.size(); ++i) {
        const QString &path = w.cards.at(i)->path;
        if (!wanted.contains(path))
            continue;
        const NameGroup group = group_from_file_name(pattern, picture_name(path));
        // `previous_index` is left as it was, so the next match is not adjacent and starts a new
        // scene and shot.
        if (!group.matched) {
            last_scene_key.clear();
            last_shot_key.clear();
            continue;
        }
        // A new run whenever the key changes or another image stands between.
        const bool adjacent = previous_index == i - 1;
        previous_index = i;
        QJsonObject item = panel_item(w, path);
        if (!group.scene.isEmpty()) {
            // Compares the digits as written, so "12" and "012" next to each other make two scenes
            // although both numbers are 12.
            if (!adjacent || group.scene != last_scene_key) {
                scene_id = p.new_id(QStringLiteral("scene"));
                p.scenes.insert(scene_id, {scene_name(naming, group.scene.toInt()), false});
                last_shot_key.clear();
            }
            set_panel_scene(&item, scene_id);
        }
        // The scene is part of the key, so shot 010 of scene 001 and shot 010 of scene 002 stay
        // apart. Files without a scene get keys such as "/010".
        const QString shot_key = group.scene + u'/' + group.shot;
        if (!adjacent || shot_key != last_shot_key) {
            shot_id = p.new_id(QStringLiteral("shot"));
            QString digits = group.shot;
            QString suffix;
            // Splits the letters off from the end: "030AB" first gives up "B", then "A", and
            // prepending keeps them in order, leaving "030" and "AB". The number 30 is then
            // formatted by the template.
            while (!digits.isEmpty() && digits.back().isLetter()) {
                suffix.prepend(digits.back());
                digits.chop(1);
            }
            const QString name = shot_name(naming, group.scene.isEmpty() ? 1 : group.scene.toInt(), digits.toInt(), suffix);
            // Shot names end up in file names. If the template gives something that cannot be one,
            // the digits from the imported file's own name are used.
            p.shot_names.insert(shot_id, is_plain_file_name(name) ? name : group.shot);
            ++shots;
        }
        set_panel_shot(&item, shot_id);
        last_scene_key = group.scene;
        last_shot_key = shot_key;
        items.insert(path, item);
    }
    // Each match sets a shot, and the first match starts one, so zero shots means that nothing
    // matched and `items` is empty.
    if (shots == 0)
        return 0;
    push_production(w, QStringLiteral("Group by name"), items, &p);
    return shots;
}

// Returns whether the key belongs to this code. G counts as handled even when the selection was
// refused, because the status line has already told the user why.
bool production_key(Tolvane &w, int key, bool ctrl, bool shift)
{
    if (key == Qt::Key_G) {
        if (ctrl)
            shift ? dissolve_scenes(w) : make_scene(w);
        else
            shift ? dissolve_shots(w) : make_shot(w);
        return true;
    }
    // Only the bare key, so that combinations of E with Ctrl or Shift remain free for other
    // handlers.
    if (key == Qt::Key_E && !ctrl && !shift) {
        toggle_panel_editor(w);
        return true;
    }
    return false;
}

// The editor is made on first use and afterwards only shown or hidden, so a window in which it was
// never opened has none, and PanelTextEditor::of returns null.
void toggle_panel_editor(Tolvane &w)
{
    PanelTextEditor *editor = PanelTextEditor::of(w);
    if (!editor) {
        // Beside the grid, at the right end of the window's body.
        QHBoxLayout *body = nullptr;
        // Looks through the main layout for the row that holds the workspace and stops at the
        // first. If there is no such row, nothing is made, as the editor would have no place.
        for (int i = 0; w.main_layout && i < w.main_layout->count() && !body; ++i) {
            auto *row = qobject_cast<QHBoxLayout *>(w.main_layout->itemAt(i)->layout());
            if (row && row->indexOf(w.workspace) >= 0)
                body = row;
        }
        if (!body)
            return;
        editor = new PanelTextEditor(w, &w);
        body->addWidget(editor);
        editor->show();
    } else {
        // isHidden() tells whether the editor itself was hidden. isVisible() would also be false
        // when only a parent is out of sight, and the toggle would go the wrong way.
        editor->setVisible(editor->isHidden());
    }
    if (!editor->isHidden()) {
        // While hidden, the editor's timer does not reload it on a change of selection, so its
        // panel may be out of date. Reloading also comes first because it may make the boxes anew,
        // and the focus must go to a box that stays.
        editor->reload();
        const Production p = window_production(w);
        if (!p.visible_fields().isEmpty())
            if (QTextEdit *box = editor->field_box(p.visible_fields().first()))
                box->setFocus(Qt::ShortcutFocusReason);
    } else {
        // Hands the keyboard back to the window, so its single-key shortcuts work again.
        w.setFocus();
    }
}

// --- dialogs ------------------------------------------------------------------------------------------------

namespace {

QDialog *make_dialog(Tolvane &w, const QString &title)
{
    auto *dialog = new QDialog(&w);
    // The dialogs are shown with open(), which returns at once, so no caller is left to delete
    // them. They delete themselves on closing, together with the child widgets that the handlers
    // refer to.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setStyleSheet(Tolvane::APP_STYLE);
    return dialog;
}

QLabel *warning_label(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:#ffb74d;"));
    label->hide();
    return label;
}

void show_naming_dialog(Tolvane &w)
{
    const Production current = window_production(w);
    QDialog *dialog = make_dialog(w, QStringLiteral("Shot names"));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Template ({scene} and {shot}, with :width and ,step=N):"), dialog));
    auto *edit = new QLineEdit(current.shot_template, dialog);
    edit->setObjectName(QStringLiteral("shot_template"));
    layout->addWidget(edit);
    auto *sample = new QLabel(dialog);
    layout->addWidget(sample);
    auto *suffix = new QCheckBox(QStringLiteral("Name inserted shots with letters (SH0010A)"), dialog);
    suffix->setChecked(current.suffix_mode);
    layout->addWidget(suffix);
    auto *renumber = new QCheckBox(QStringLiteral("Renumber all shots now"), dialog);
    layout->addWidget(renumber);
    QLabel *warning = warning_label(dialog);
    layout->addWidget(warning);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    live_check(edit, warning, buttons->button(QDialogButtonBox::Ok), [sample](const QString &text) {
        const NamingTemplate naming = parse_naming_template(text);
        // Shows the first two shots of scene 1 and the first of scene 2. With
        // SC{scene:03}_SH{shot:04,step=10} the step is 10 and the line reads SC001_SH0010,
        // SC001_SH0020, SC002_SH0010.
        const int step = naming.shot_step();
        sample->setText(naming.ok() ? QStringLiteral("e.g. %1, %2, %3")
                                          .arg(shot_name(naming, 1, step), shot_name(naming, 1, 2 * step),
                                               shot_name(naming, 2, step))
                                    : QString());
        return naming.error;
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [&w, dialog, edit, suffix, renumber] {
        if (!parse_naming_template(edit->text()).ok())
            return;
        // Reads the production again instead of using `current`, so that storing the two settings
        // does not put back anything that changed while the dialog was open.
        Production p = window_production(w);
        p.shot_template = edit->text();
        p.suffix_mode = suffix->isChecked();
        // The macro joins the new settings and the renumbering into one undo step. The settings
        // must be pushed first, as renumber_all reads the template from the stored production, not
        // from this copy.
        w.undo_stack->beginMacro(QStringLiteral("Shot names"));
        push_production(w, QStringLiteral("Shot names"), {}, &p);
        if (renumber->isChecked())
            renumber_all(w);
        w.undo_stack->endMacro();
        dialog->accept();
    });
    dialog->open();
}

void show_fields_dialog(Tolvane &w)
{
    QDialog *dialog = make_dialog(w, QStringLiteral("Panel fields"));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("The text fields of every panel, in order (unchecked: hidden):"), dialog));
    auto *list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("panel_fields"));
    // Each row keeps the name it had when the dialog opened, so a rename moves the panels' texts.
    for (const PanelTextField &field : window_production(w).fields) {
        // Constructing the row with the list as parent already adds it at the end. Its role data
        // keeps the old name apart from the text the user edits.
        auto *row = new QListWidgetItem(field.name, list);
        row->setFlags(row->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        row->setCheckState(field.hidden ? Qt::Unchecked : Qt::Checked);
        row->setData(Qt::UserRole, field.name);
    }
    layout->addWidget(list);
    auto *row_buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("＋ Add"), dialog);
    auto *up = new QPushButton(QStringLiteral("↑"), dialog);
    auto *down = new QPushButton(QStringLiteral("↓"), dialog);
    auto *remove = new QPushButton(QStringLiteral("✕ Remove"), dialog);
    for (QPushButton *b : {add, up, down, remove})
        row_buttons->addWidget(b);
    layout->addLayout(row_buttons);
    QLabel *warning = warning_label(dialog);
    layout->addWidget(warning);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    // Run for each change of a row, and by hand where no itemChanged comes. Names are compared
    // after trimming, the way they are stored, so "Action" and "Action " count as the same. With
    // several faults, the one furthest down is shown.
    const auto check = [list, warning, buttons] {
        QSet<QString> names;
        QString error;
        for (int i = 0; i < list->count(); ++i) {
            const QString name = list->item(i)->text().trimmed();
            if (name.isEmpty())
                error = QStringLiteral("⚠  A field needs a name.");
            else if (names.contains(name))
                error = QStringLiteral("⚠  Two fields are named “%1”.").arg(name);
            names.insert(name);
        }
        warning->setText(error);
        warning->setVisible(!error.isEmpty());
        buttons->button(QDialogButtonBox::Ok)->setEnabled(error.isEmpty());
    };
    QObject::connect(list, &QListWidget::itemChanged, dialog, check);
    QObject::connect(add, &QPushButton::clicked, dialog, [list] {
        // A new row gets no role data, so accepting does not take it for a renamed field. Its
        // suggested name may already exist, in which case the check turns OK off until it is
        // changed.
        auto *row = new QListWidgetItem(QStringLiteral("Field %1").arg(list->count() + 1), list);
        row->setFlags(row->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Checked);
        list->setCurrentItem(row);
        list->editItem(row);
    });
    const auto move = [list](int by) {
        const int row = list->currentRow();
        if (row < 0 || row + by < 0 || row + by >= list->count())
            return;
        // takeItem() hands the row over to this code, and insertItem() gives it back to the list
        // at the new place with its check mark and role data intact. The range test above must
        // come first, since a taken row has to go back in.
        QListWidgetItem *item = list->takeItem(row);
        list->insertItem(row + by, item);
        list->setCurrentRow(row + by);
    };
    QObject::connect(up, &QPushButton::clicked, dialog, [move] { move(-1); });
    QObject::connect(down, &QPushButton::clicked, dialog, [move] { move(1); });
    QObject::connect(remove, &QPushButton::clicked, dialog, [list, check] {
        // Deleting an item takes it out of its list, and deleting null does nothing, so no current
        // row is fine. No itemChanged is sent for a removal, hence the check by hand: removing one
        // of two equal names must bring OK back.
        delete list->currentItem();
        check();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [&w, dialog, list] {
        Production p = window_production(w);
        // Only the field list is replaced; the rest of the freshly read production is stored as it
        // was.
        p.fields.clear();
        QHash<QString, QString> renames;
        for (int i = 0; i < list->count(); ++i) {
            const QString name = list->item(i)->text().trimmed();
            p.fields.append({name, list->item(i)->checkState() != Qt::Checked});
            const QString was = list->item(i)->data(Qt::UserRole).toString();
            // Old name to new name, for rows that existed when the dialog opened. Changed order or
            // check marks alone leave this empty, and the panels are not touched.
            if (!was.isEmpty() && was != name)
                renames.insert(was, name);
        }
        // A removed field's texts stay in the panels (and come back with a field of that name).
        QHash<QString, QJsonObject> items;
        if (!renames.isEmpty()) {
            // Goes over the keeper's objects rather than the cards, so stashed panels have their
            // texts renamed too.
            for (auto it = w.session_keeper->item_extra.cbegin(); it != w.session_keeper->item_extra.cend(); ++it) {
                QJsonObject item = it.value();
                for (auto r = renames.cbegin(); r != renames.cend(); ++r)
                    rename_panel_text_field(&item, r.key(), r.value());
                // Only panels whose text really changed go into the undo step. Their objects and
                // the new field list are pushed together, so undo cannot leave texts under a name
                // that the list lacks.
                if (item != it.value())
                    items.insert(it.key(), item);
            }
        }
        push_production(w, QStringLiteral("Panel fields"), items, &p);
        dialog->accept();
    });
    dialog->open();
}

void show_color_names_dialog(Tolvane &w)
{
    const Production current = window_production(w);
    QDialog *dialog = make_dialog(w, QStringLiteral("Colour names"));
    auto *form = new QFormLayout(dialog);
    QList<QPair<QString, QLineEdit *>> edits;
    for (const PaletteColor &color : color_palette()) {
        auto *edit = new QLineEdit(current.color_name(color.tag), dialog);
        edit->setPlaceholderText(color.name);
        edit->setMaxLength(60);
        auto *swatch = new QLabel(color.name, dialog);
        swatch->setStyleSheet(QStringLiteral("border-left:12px solid %1;padding-left:6px;").arg(color.tag));
        form->addRow(swatch, edit);
        // Keyed in lower case, because Production::color_name lowers the colour before looking it
        // up; a key with capitals would never be found.
        edits.append({color.tag.toLower(), edit});
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [&w, dialog, edits] {
        Production p = window_production(w);
        for (const auto &[tag, edit] : edits) {
            // Trims the name and folds inner white space, so a box with only spaces counts as
            // empty and removes the entry. Names of colours that are not in the palette are not
            // touched.
            const QString name = edit->text().simplified();
            if (name.isEmpty())
                p.color_names.remove(tag);
            else
                p.color_names.insert(tag, name);
        }
        push_production(w, QStringLiteral("Colour names"), {}, &p);
        dialog->accept();
    });
    dialog->open();
}

void show_import_pattern_dialog(Tolvane &w)
{
    QDialog *dialog = make_dialog(w, QStringLiteral("Import by name"));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Imported files whose names match are grouped into scenes and "
                                                "shots.\n{scene} and {shot} stand for numbers, * for any text:"),
                                 dialog));
    auto *edit = new QLineEdit(window_production(w).import_pattern, dialog);
    edit->setObjectName(QStringLiteral("import_pattern"));
    layout->addWidget(edit);
    auto *sample = new QLabel(dialog);
    layout->addWidget(sample);
    QLabel *warning = warning_label(dialog);
    layout->addWidget(warning);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    live_check(edit, warning, buttons->button(QDialogButtonBox::Ok), [sample](const QString &text) {
        const ImportPattern pattern = parse_import_pattern(text);
        // Tries the pattern on a fixed example while it is typed. With the default pattern
        // sc{scene}_sh{shot} the text before and after the match is ignored, and the line shows
        // scene 012 and shot 030. A pattern without {scene} shows a dash there.
        const NameGroup group = group_from_file_name(pattern, QStringLiteral("ep01_sc012_sh030_p02_v003.png"));
        sample->setText(group.matched ? QStringLiteral("“ep01_sc012_sh030_p02_v003.png”: scene %1, shot %2")
                                            .arg(group.scene.isEmpty() ? QStringLiteral("–") : group.scene, group.shot)
                                      : QStringLiteral("“ep01_sc012_sh030_p02_v003.png” does not match"));
        return pattern.error;
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [&w, dialog, edit] {
        if (!parse_import_pattern(edit->text()).ok())
            return;
        Production p = window_production(w);
        p.import_pattern = edit->text();
        push_production(w, QStringLiteral("Import pattern"), {}, &p);
        dialog->accept();
    });
    dialog->open();
}

void rename_shot_dialog(Tolvane &w, const QString &shot_id)
{
    Production p = window_production(w);
    // The dialog is opened from a queued call, so the shot may have been dissolved since the
    // click; then there is nothing to rename.
    if (!p.shot_names.contains(shot_id))
        return;
    QDialog *dialog = make_dialog(w, QStringLiteral("Rename shot"));
    auto *layout = new QVBoxLayout(dialog);
    auto *edit = new QLineEdit(p.shot_names.value(shot_id), dialog);
    layout->addWidget(edit);
    QLabel *warning = warning_label(dialog);
    layout->addWidget(warning);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    live_check(edit, warning, buttons->button(QDialogButtonBox::Ok), [](const QString &text) {
        if (text.trimmed().isEmpty())
            return QStringLiteral("⚠  A shot needs a name.");
        // Tests the trimmed text, the same form that is stored on accepting. The name later
        // becomes part of file names, so path separators and whatever else cannot stand in one are
        // refused here.
        const QString name = text.trimmed();
        if (!prefix_warning_text(name, {name}).isEmpty() || !is_plain_file_name(name) || name.contains(u'\\'))
            return QStringLiteral("⚠  The name cannot be part of a file name.");
        return QString();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [&w, dialog, edit, shot_id] {
        Production p = window_production(w);
        p.shot_names.insert(shot_id, edit->text().trimmed());
        push_production(w, QStringLiteral("Rename shot"), {}, &p);
        dialog->accept();
    });
    dialog->open();
}

} // namespace

void add_production_menu_entries(Tolvane &w, QMenu *menu)
{
    menu->addSeparator();
    QMenu *shots = menu->addMenu(QStringLiteral("🎬 Shots and scenes"));
    // The connections are queued, so an action runs from the event loop after the menu has
    // finished handling the click, not in the middle of it. The text after the tab is only shown
    // as a hint at the right; the keys themselves are handled by production_key.
    QObject::connect(shots->addAction(QStringLiteral("Make shot\tG")), &QAction::triggered, &w,
                     [&w] { make_shot(w); }, Qt::QueuedConnection);
    QObject::connect(shots->addAction(QStringLiteral("Dissolve shot\tShift+G")), &QAction::triggered, &w,
                     [&w] { dissolve_shots(w); }, Qt::QueuedConnection);
    QObject::connect(shots->addAction(QStringLiteral("Make scene\tCtrl+G")), &QAction::triggered, &w,
                     [&w] { make_scene(w); }, Qt::QueuedConnection);
    QObject::connect(shots->addAction(QStringLiteral("Dissolve scene\tCtrl+Shift+G")), &QAction::triggered, &w,
                     [&w] { dissolve_scenes(w); }, Qt::QueuedConnection);
    shots->addSeparator();
    QObject::connect(shots->addAction(QStringLiteral("Renumber all")), &QAction::triggered, &w,
                     [&w] { renumber_all(w); }, Qt::QueuedConnection);
    QObject::connect(shots->addAction(QStringLiteral("Shot names…")), &QAction::triggered, &w,
                     [&w] { show_naming_dialog(w); }, Qt::QueuedConnection);
    QObject::connect(shots->addAction(QStringLiteral("Import by name…")), &QAction::triggered, &w,
                     [&w] { show_import_pattern_dialog(w); }, Qt::QueuedConnection);
    QObject::connect(menu->addAction(QStringLiteral("✎ Panel text\tE")), &QAction::triggered, &w,
                     [&w] { toggle_panel_editor(w); }, Qt::QueuedConnection);
    QObject::connect(menu->addAction(QStringLiteral("☰ Panel fields…")), &QAction::triggered, &w,
                     [&w] { show_fields_dialog(w); }, Qt::QueuedConnection);
    QObject::connect(menu->addAction(QStringLiteral("🏷 Colour names…")), &QAction::triggered, &w,
                     [&w] { show_color_names_dialog(w); }, Qt::QueuedConnection);
}

// Returns true when it has shown a tip itself, in which case the normal one must not follow. False
// leaves the event to the widget, so a panel or colour about which the production knows nothing
// keeps its usual tip.
bool production_tool_tip_event(Tolvane &w, QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !w.session_keeper)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    auto *help = static_cast<QHelpEvent *>(event);
    // A colour button of the sidebar: its colour's name in this sequence.
    if (w.sidebar && widget->parentWidget() == w.sidebar && qobject_cast<QPushButton *>(widget)) {
        const QString tip = widget->toolTip();
        for (const PaletteColor &color : color_palette()) {
            // Sidebar buttons are recognised by the first line of their tip, which is the palette
            // name. The line break in the test keeps a name from matching a longer one that begins
            // the same way.
            if (!tip.startsWith(color.name + u'\n'))
                continue;
            const QString name = window_production(w).color_name(color.tag);
            if (name.isEmpty())
                return false;
            // Replaces the first line and keeps the rest. With a palette colour "Orange" named
            // "approved", "Orange\nmore" becomes "“approved” (Orange)\nmore"; the + 1 skips the
            // old line break.
            QToolTip::showText(help->globalPos(), QStringLiteral("“%1” (%2)\n").arg(name, color.name)
                                                      + tip.mid(color.name.size() + 1), widget);
            return true;
        }
        return false;
    }
    ThumbnailCard *card = nullptr;
    // The mouse may be over a child of the card, such as its picture, so the search climbs the
    // parents until it meets a card or runs out.
    for (QWidget *p = widget; p && !card; p = p->parentWidget())
        card = qobject_cast<ThumbnailCard *>(p);
    if (!card)
        return false;
    const Production production = window_production(w);
    const QJsonObject item = panel_item(w, card->path);
    QStringList lines;
    const QString shot = production.shot_names.value(panel_shot(item));
    const QString scene = production.scenes.value(panel_scene(item)).name;
    // Joins scene and shot with a separator and then strips it from either end. With no scene, " ·
    // SH0010" becomes "SH0010"; with no shot, the one at the end goes.
    if (!shot.isEmpty() || !scene.isEmpty())
        lines.append(QStringList{scene, shot}.join(QStringLiteral(" · ")).remove(QRegularExpression(QStringLiteral("^ · | · $"))));
    const QString text = panel_text_tip(production, item);
    if (!text.isEmpty())
        lines.append(text);
    const QString color = production.color_name(w.temp_colors.value(card->path));
    if (!color.isEmpty())
        lines.append(QStringLiteral("Tag: %1").arg(color));
    if (lines.isEmpty())
        return false;
    // The tip shown here takes the place of the widget's own, so that text has to be put in front
    // or it would be lost. A child without a tip uses the card's.
    const QString own = widget->toolTip().isEmpty() ? card->toolTip() : widget->toolTip();
    if (!own.isEmpty())
        lines.prepend(own);
    QToolTip::showText(help->globalPos(), lines.join(u'\n'), widget);
    return true;
}

// --- the panel text editor ------------------------------------------------------------------------------------

PanelTextEditor::PanelTextEditor(Tolvane &w, QWidget *parent) : QFrame(parent), _window(w)
{
    setObjectName(EDITOR_NAME);
    setFixedWidth(260);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#panel_text_editor{background:#141414;border-left:1px solid #333;}"
                                 "QTextEdit{background:#1e1e1e;color:#ddd;border:1px solid #444;border-radius:3px;}"
                                 "QTextEdit:focus{border:1px solid #888;}"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    _title = new QLabel(this);
    _title->setWordWrap(true);
    _title->setStyleSheet(QStringLiteral("color:#aaa;font-weight:bold;"));
    layout->addWidget(_title);
    _fields_layout = new QVBoxLayout;
    layout->addLayout(_fields_layout);
    layout->addStretch(1);
    // The current panel follows the selection.
    _follow = new QTimer(this);
    _follow->setInterval(200);
    // Polls the selection five times a second, so nothing that changes it has to tell the editor.
    // It reloads only when the current panel is another one, and does nothing while the editor is
    // out of sight.
    connect(_follow, &QTimer::timeout, this, [this] {
        if (isVisible() && current_panel(_window) != _path)
            reload();
    });
    _follow->start();
}

PanelTextEditor *PanelTextEditor::of(const Tolvane &w)
{
    return w.findChild<PanelTextEditor *>(EDITOR_NAME, Qt::FindDirectChildrenOnly);
}

QTextEdit *PanelTextEditor::field_box(const QString &name) const
{
    // _field_names and _boxes run in parallel, so the place of a name is also the place of its
    // box. A hidden or unknown field gives null.
    const qsizetype at = _field_names.indexOf(name);
    return at >= 0 ? _boxes.at(at) : nullptr;
}

void PanelTextEditor::_rebuild_fields()
{
    // The boxes are deleted later, not at once, because a rebuild can start inside an event on its
    // way to one of them. The list is cleared right away, which is how eventFilter can tell that
    // its box is going.
    for (QTextEdit *box : std::as_const(_boxes))
        box->deleteLater();
    _boxes.clear();
    // takeAt() hands over the layout item but not its widget, so each needs its own deletion. A
    // box comes by here a second time, which deleteLater() allows; for the labels this is the only
    // place.
    while (QLayoutItem *item = _fields_layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    _field_names = window_production(_window).visible_fields();
    for (const QString &name : std::as_const(_field_names)) {
        auto *label = new QLabel(name, this);
        label->setStyleSheet(QStringLiteral("color:#999;"));
        _fields_layout->addWidget(label);
        auto *box = new QTextEdit(this);
        box->setObjectName(QStringLiteral("field_") + name);
        // Texts are stored as plain strings, so formatting in pasted text is dropped on entry
        // rather than shown and then lost.
        box->setAcceptRichText(false);
        // Tab moves on to the next field instead of typing a tab character.
        box->setTabChangesFocus(true);
        box->setFixedHeight(90);
        box->installEventFilter(this);
        box->viewport()->installEventFilter(this);
        label->setBuddy(box);
        _fields_layout->addWidget(box);
        _boxes.append(box);
        connect(box, &QTextEdit::textChanged, this, [this, box, name] {
            // Changes made by reload() carry the "loading" mark and are not typing. Without a
            // panel there is nowhere to store the text.
            if (_path.isEmpty() || box->property("loading").toBool())
                return;
            // Zero means that a new editing has begun. The first change takes a fresh number and
            // later ones keep it, so they merge: typing gives 1, 1, 1, and after leaving the box
            // and coming back 2, 2.
            if (box->property("edit").toInt() == 0)
                box->setProperty("edit", ++_edit);
            set_panel_field_text(_window, _path, name, box->toPlainText(), box->property("edit").toInt());
        });
    }
    // A new editing starts each time a box gets the focus.
    for (QTextEdit *box : std::as_const(_boxes)) {
        // The box is the context object, so the connection ends with it and a rebuild leaves none
        // behind. Only gaining the focus resets the number; leaving the box does not.
        connect(qApp, &QApplication::focusChanged, box, [box](QWidget *, QWidget *now) {
            if (now == box)
                box->setProperty("edit", 0);
        });
    }
}

bool PanelTextEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The boxes follow the selection on a timer; typing, pasting or dropping into them first catches up,
    // so nothing lands in the panel that was current before a click or a version switch.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::ShortcutOverride:
    case QEvent::Drop:
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress: {
        // Keys reach a box, the mouse and drops its viewport.
        QTextEdit *box = nullptr;
        for (QTextEdit *b : std::as_const(_boxes))
            if (b == watched || b->viewport() == watched)
                box = b;
        // Events of other widgets, and those that come while the editor already shows the current
        // panel, go on as usual. This is the normal case, so it costs only the lookup.
        if (!box || current_panel(_window) == _path)
            break;
        // Runs before the box sees the event, so the key or the drop acts on the new panel's text
        // and textChanged stores it under the new path.
        reload();
        // The fields were made anew: the event's box is going away.
        if (!_boxes.contains(box))
            return true;
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

// Called by the timer, by production_changed and ahead of input events, so it must be cheap and
// harmless to repeat. When nothing changed it leaves the boxes, their cursors and their contents
// alone.
void PanelTextEditor::reload()
{
    // A change of names, order or visibility of the fields makes the boxes anew; a change of panel
    // only refills them. This must come first, as the loop below takes names and boxes by the same
    // index.
    if (window_production(_window).visible_fields() != _field_names || _boxes.size() != _field_names.size())
        _rebuild_fields();
    _path = current_panel(_window);
    const Production production = window_production(_window);
    const QJsonObject item = panel_item(_window, _path);
    const QString shot = production.shot_names.value(panel_shot(item));
    _title->setText(_path.isEmpty() ? QStringLiteral("No panel selected")
                                    : picture_name(_path) + (shot.isEmpty() ? QString() : QStringLiteral("\n") + shot));
    const QMap<QString, QString> text = panel_text(item);
    for (int i = 0; i < _boxes.size(); ++i) {
        QTextEdit *box = _boxes.at(i);
        box->setEnabled(!_path.isEmpty());
        const QString value = text.value(_field_names.at(i));
        // While the user types, each change comes back here through the undo step with the text
        // the box already holds. Setting it again would move the cursor and clear the box's own
        // undo history.
        if (box->toPlainText() == value)
            continue;
        // setPlainText() emits textChanged within the call, so the mark has to be set before it
        // and cleared only after the last change to the box.
        box->setProperty("loading", true);
        box->setPlainText(value);
        QTextCursor cursor = box->textCursor();
        cursor.movePosition(QTextCursor::End);
        box->setTextCursor(cursor);
        box->setProperty("loading", false);
    }
}

// --- markers ---------------------------------------------------------------------------------------------------

ShotMarkers::ShotMarkers(Tolvane &w) : QObject(&w), _window(w)
{
    setObjectName(MARKERS_NAME);
    // A timer of zero length fires once control returns to the event loop. Any number of
    // schedule() calls before that restart it and lead to a single refresh.
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    _timer->setInterval(0);
    connect(_timer, &QTimer::timeout, this, &ShotMarkers::refresh);
    // Does the same for the mask: moving all cards of a grid calls _place for each marker, but the
    // mask is made once afterwards.
    _mask_timer = new QTimer(this);
    _mask_timer->setSingleShot(true);
    _mask_timer->setInterval(0);
    connect(_mask_timer, &QTimer::timeout, this, &ShotMarkers::_update_mask);
    // A restored session puts its panels back without an undo step.
    _timer->start();
}

void ShotMarkers::_update_mask()
{
    if (!_layer)
        return;
    // The layer lies over the whole canvas. The mask cuts it down to the tabs, so that the cards
    // between them remain visible and get their mouse events.
    QList<QRect> rects;
    for (const Marker &marker : std::as_const(_markers))
        for (QWidget *tab : {marker.scene_tab.data(), marker.shot_tab.data()})
            if (tab && !tab->isHidden())
                rects.append(tab->geometry());
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    if (rects.isEmpty())
        _layer->hide();
    else {
        _layer->setMask(region);
        _layer->show();
        // Cards made or raised since the last time may lie above the layer, so it is brought to
        // the top again.
        _layer->raise();
    }
}

ShotMarkers *ShotMarkers::of(const Tolvane &w)
{
    return w.findChild<ShotMarkers *>(MARKERS_NAME, Qt::FindDirectChildrenOnly);
}

void ShotMarkers::schedule()
{
    _timer->start();
}

QStringList ShotMarkers::shown_names() const
{
    // Reads the tabs' "name" property rather than their text, as a scene's text also holds an icon
    // and a fold mark. Each marker gives its scene before its shot.
    QStringList names;
    for (const Marker &marker : _markers) {
        if (marker.scene_tab)
            names.append(marker.scene_tab->property("name").toString());
        if (marker.shot_tab)
            names.append(marker.shot_tab->property("name").toString());
    }
    return names;
}

namespace {

// A name tab over a card: painted by itself (no style sheet, cheap for thousands of shots), with a bar
// down its left edge; a click runs `on_click`, a right-click or a double-click `on_rename`.
class ShotTab : public QWidget
{
public:
    // Sets "name" to the shown text, which refresh() replaces for scenes. The tab takes no focus,
    // so clicking it does not pull the keyboard out of the window or a text box.
    ShotTab(const QString &text, const QColor &accent, QWidget *parent) : QWidget(parent), _text(text), _accent(accent)
    {
        setObjectName(QStringLiteral("shot_tab"));
        setProperty("name", text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        QFont small = font();
        small.setPixelSize(10);
        setFont(small);
    }
    // The text is drawn from 6 pixels in to 2 before the edge, which takes 8. The 10 added here
    // leave 2 to spare, so a tab at its full width is not shortened with an ellipsis.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_text) + 10, 16}; }
    std::function<void()> on_click;
    std::function<void()> on_rename;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(_accent);
        // Darker under the mouse. This works because enterEvent and leaveEvent ask for a repaint.
        painter.setBrush(QColor(20, 20, 20, underMouse() ? 240 : 210));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.fillRect(QRect(0, 0, 3, height()), _accent);
        painter.setPen(_accent.lighter(130));
        painter.drawText(rect().adjusted(6, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(_text, Qt::ElideRight, width() - 8));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Acts on the press. A left double-click on a shot thus first selects its images and then
        // opens the renaming. Scene tabs have no on_rename, so a right-click on them does nothing.
        if (event->button() == Qt::RightButton && on_rename)
            on_rename();
        else if (event->button() == Qt::LeftButton && on_click)
            on_click();
        // Accepted even when nothing was run, so the press does not travel on to the widgets
        // behind the tab.
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (on_rename)
            on_rename();
        event->accept();
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    QString _text;
    QColor _accent;
};

} // namespace

// Throws away all tabs and makes them anew from the stored data, one marker for each card that
// begins a shot or a scene run. Deletion is immediate, so this must not be called from within a
// tab's own mouse handler; schedule() is the way in from there.
void ShotMarkers::refresh()
{
    for (Marker &marker : _markers) {
        if (marker.card)
            marker.card->removeEventFilter(this);
        delete marker.scene_tab;
        delete marker.shot_tab;
    }
    _markers.clear();
    // Holds places in _markers, so both have to be emptied and filled together.
    _by_card.clear();
    QWidget *canvas = _window.container;
    if (!canvas || !_window.session_keeper)
        return;
    // The cards of an open or a restore still being made: once they all are.
    if (_window._card_build && _window._card_build->running()) {
        // The callback may come after this object is gone; the guarded pointer is then null and
        // nothing happens. Otherwise a new refresh is scheduled once the cards are there.
        QPointer<ShotMarkers> self(this);
        _window._when_cards_built([self](bool) {
            if (self)
                self->schedule();
        });
        return;
    }
    // A restored session or an opened file brings its folded scenes.
    apply_scene_folding(_window);
    const Production p = window_production(_window);
    if (p.shot_names.isEmpty() && p.scenes.isEmpty()) {
        if (_layer)
            _layer->hide();
        return;
    }
    // The layer is made once, with the first shot or scene, and kept. The canvas is watched so
    // that the layer can follow its size.
    if (!_layer) {
        _layer = new QWidget(canvas);
        _layer->setObjectName(QStringLiteral("shot_marker_layer"));
        _layer->setAttribute(Qt::WA_NoSystemBackground);
        canvas->installEventFilter(this);
    }
    _layer->setGeometry(canvas->rect());
    // From here on `canvas` means the layer, so the tabs become its children and not the canvas's.
    // The layer starts at the canvas's origin, so positions of cards hold for the tabs unchanged.
    canvas = _layer;
    const QStringList shots = grid_ids(_window, PANEL_SHOT_KEY);
    const QStringList scenes = grid_ids(_window, PANEL_SCENE_KEY);
    // Merges both kinds of runs by the card they begin at. Shots A, A, B within one scene S give 0
    // → (S, A) and 2 → (none, B), so the first card carries two tabs and the third only one.
    QMap<int, QPair<QString, QString>> starts;   // index → (scene id, shot id)
    for (const GroupRun &run : group_runs(shots))
        starts[run.first].second = run.id;
    for (const GroupRun &run : group_runs(scenes))
        starts[run.first].first = run.id;
    for (auto it = starts.cbegin(); it != starts.cend(); ++it) {
        Marker marker;
        marker.card = _window.cards.at(it.key());
        const QString scene_id = it.value().first;
        const QString shot_id = it.value().second;
        if (!scene_id.isEmpty()) {
            // The same id may begin several runs after a move; each of them then gets its own tab
            // with the same name, and folding acts on the id.
            const SceneInfo scene = p.scenes.value(scene_id);
            auto *tab = new ShotTab((scene.folded ? QStringLiteral("▸ 🎬 ") : QStringLiteral("🎬 ")) + scene.name,
                                    QColor(0xff, 0xb7, 0x4d), canvas);
            tab->setObjectName(QStringLiteral("scene_tab"));
            tab->setProperty("name", scene.name);
            tab->setProperty("folded", scene.folded);
            tab->setToolTip(QStringLiteral("Scene %1: click %2").arg(scene.name, scene.folded ? QStringLiteral("unfolds it")
                                                                                             : QStringLiteral("folds it to one line")));
            // Folding is put off until the mouse press has been dealt with, since it leads to
            // changes in the grid and the markers, the clicked tab included.
            tab->on_click = [this, scene_id] {
                QTimer::singleShot(0, this, [this, scene_id] { toggle_scene_fold(_window, scene_id); });
            };
            marker.scene_tab = tab;
        }
        if (!shot_id.isEmpty()) {
            const QString name = p.shot_names.value(shot_id);
            auto *tab = new ShotTab(name, QColor(0x4f, 0xc3, 0xf7), canvas);
            tab->setToolTip(QStringLiteral("Shot %1: click selects its images; right-click renames").arg(name));
            // May run directly: select_shot changes the selection and only schedules a refresh, so
            // the tab outlives its handler.
            tab->on_click = [this, shot_id] { select_shot(_window, shot_id); };
            tab->on_rename = [this, shot_id] {
                QTimer::singleShot(0, this, [this, shot_id] { rename_shot_dialog(_window, shot_id); });
            };
            marker.shot_tab = tab;
        }
        // Watching the card lets its tabs follow when the grid is laid out again or the card is
        // shown or hidden, without making the markers anew.
        marker.card->installEventFilter(this);
        // The size before appending is the place the marker is about to get.
        _by_card.insert(marker.card.data(), int(_markers.size()));
        _markers.append(marker);
        _place(marker);
    }
    _update_mask();
}

void ShotMarkers::_place(const Marker &marker)
{
    if (!marker.card)
        return;
    const QRect card = marker.card->geometry();
    // A card hidden by a folded scene takes its tabs with it. isHidden() looks at the card's own
    // state, so a window that is not on screen yet does not hide them.
    const bool shown = !marker.card->isHidden();
    int y = card.top() + 2;
    for (QWidget *tab : {marker.scene_tab.data(), marker.shot_tab.data()}) {
        if (!tab)
            continue;
        // Leaves 2 pixels at either side of the card but never goes under 20. With a wanted width
        // of 60, a card 200 wide gives 60 and one 50 wide gives 46, where the text is shortened.
        const int width = std::min(card.width() - 4, tab->sizeHint().width());
        tab->setGeometry(card.left() + 2, y, std::max(width, 20), 16);
        tab->setVisible(shown);
        // Moves on only past a tab that exists, so a shot tab without a scene above it sits at the
        // top of the card, and otherwise 18 pixels lower.
        y += 18;
    }
    _mask_timer->start();
}

bool ShotMarkers::eventFilter(QObject *watched, QEvent *event)
{
    // The canvas is the layer's parent. Its size changes as rows are added or the window is
    // resized, and tabs beyond the layer's edge would be cut off.
    if (_layer && watched == _layer->parent() && event->type() == QEvent::Resize) {
        _layer->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show
        || event->type() == QEvent::Hide) {
        const auto at = _by_card.constFind(watched);
        // A tab's place depends on its card alone, so only this one marker is placed again and the
        // mask timer gathers the results.
        if (at != _by_card.cend() && *at < _markers.size())
            _place(_markers.at(*at));
    }
    // Only watches: returning true would keep the cards from getting their own move, resize and
    // show events.
    return false;
}
