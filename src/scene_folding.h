#pragma once

// Folding a scene: a folded scene shows one line of its first images, and its other cards are hidden and
// take no place in the flow (ThumbnailCard::folded). Whether a scene is folded is the scene's "folded" in
// the sequence file, so folding and unfolding are undo steps and travel with the file and the session.
// A click on the scene's name tab or the card menu's entry folds or unfolds it. Everything that works on
// the selection or on all cards still sees the folded cards (exports include them); one-step keyboard
// moves and F pass over them.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class Tolvane;

// Which cards folded scenes hide, for the grid's scene ids in order: each card of a run of a folded scene
// after the run's first `line` cards. Pure.
QList<bool> folded_cards(const QStringList &scene_ids, const QSet<QString> &folded_scenes, int line);
// How many cards fit on one line of the grid at its present width and card size (at least 1).
int cards_per_line(const Tolvane &w);
// Marks the cards of folded scenes as folded and hides them, and shows the cards of scenes unfolded since;
// lays the grid out again when anything changed. The one place that hides folded cards.
void apply_scene_folding(Tolvane &w);
// Folds the scene `scene_id`, or unfolds it when it is folded: one undo step.
void toggle_scene_fold(Tolvane &w, const QString &scene_id);
// The scene of the card at `path`, or empty.
QString card_scene(const Tolvane &w, const QString &path);
// The card menu's fold entry, and folding again when the grid's width changes the length of a line.
void install_scene_folding(Tolvane &w);
