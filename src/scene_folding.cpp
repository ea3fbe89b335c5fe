#include "scene_folding.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>

#include "card_build.h"
#include "panel_versions.h"
#include "production.h"
#include "production_ui.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"

namespace {

// Folds again when the grid's width changes how many cards make a line.
class FoldWatcher : public QObject
{
public:
    explicit FoldWatcher(Tolvane &w) : QObject(&w), _window(w)
    {
        setObjectName(QStringLiteral("scene_fold_watcher"));
        _timer.setSingleShot(true);
        _timer.setInterval(0);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const int line = cards_per_line(_window);
            if (line != _line) {
                _line = line;
                apply_scene_folding(_window);
            }
        });
        if (_window.scroll && _window.scroll->viewport())
            _window.scroll->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            _timer.start();
        return false;
    }

private:
    Tolvane &_window;
    QTimer _timer;
    int _line = 0;
};

} // namespace

QList<bool> folded_cards(const QStringList &scene_ids, const QSet<QString> &folded_scenes, int line)
{
    QList<bool> folded(scene_ids.size(), false);
    for (const GroupRun &run : group_runs(scene_ids)) {
        if (!folded_scenes.contains(run.id))
            continue;
        for (int i = std::max(line, 1); i < run.count; ++i)
            folded[run.first + i] = true;
    }
    return folded;
}

int cards_per_line(const Tolvane &w)
{
    if (!w.flow_layout || !w.scroll || w.cards.isEmpty())
        return 1;
    const int width = w.scroll->viewport()->width();
    const int spacing = w.flow_layout->spacing();
    const int left = std::max(w.flow_layout->contentsMargins().left(), flow_indicator_buffer(spacing));
    const int card = std::max(1, w.cards.first()->width());
    // As the flow places them: a card must end at least one pixel before the right edge.
    return std::max(1, (width - 1 - left + spacing) / (card + spacing));
}

QString card_scene(const Tolvane &w, const QString &path)
{
    return panel_scene(panel_item(w, path));
}

void apply_scene_folding(Tolvane &w)
{
    // The cards of an open or a restore still being made: once they all are.
    if (w._card_build && w._card_build->running())
        return;
    QSet<QString> folded_scenes;
    const Production p = window_production(w);
    for (auto it = p.scenes.cbegin(); it != p.scenes.cend(); ++it) {
        if (it->folded)
            folded_scenes.insert(it.key());
    }
    QList<bool> folded;
    if (!folded_scenes.isEmpty()) {
        QStringList ids;
        ids.reserve(w.cards.size());
        for (const ThumbnailCard *card : std::as_const(w.cards))
            ids << card_scene(w, card->path);
        folded = folded_cards(ids, folded_scenes, cards_per_line(w));
    }
    bool changed = false;
    for (int i = 0; i < w.cards.size(); ++i) {
        ThumbnailCard *card = w.cards.at(i);
        const bool fold = i < folded.size() && folded.at(i);
        if (fold == card->folded) {
            // A card put back by an undo is shown by its command: a folded one goes out of sight again.
            if (fold) {
                card->parked = false;
                if (!card->isHidden())
                    card->setVisible(false);
            }
            continue;
        }
        card->folded = fold;
        if (fold) {
            card->parked = false;
            card->setVisible(false);
        } else if (w.flow_layout && w.flow_layout->parks()) {
            // The grid shows it when it lays it out near the view.
            card->parked = true;
        } else {
            card->setVisible(true);
        }
        changed = true;
    }
    if (changed && w.flow_layout) {
        w.flow_layout->invalidate();
        if (w._lazy_timer)
            w._lazy_timer->start(80);
    }
}

void toggle_scene_fold(Tolvane &w, const QString &scene_id)
{
    Production p = window_production(w);
    const auto scene = p.scenes.find(scene_id);
    if (scene == p.scenes.end())
        return;
    scene->folded = !scene->folded;
    // The change of the production folds the cards (production_changed). A folded card leaves the sight
    // but not the selection: moves and exports still take it.
    push_production(w, scene->folded ? QStringLiteral("Fold Scene") : QStringLiteral("Unfold Scene"), {}, &p);
}

void install_scene_folding(Tolvane &w)
{
    new FoldWatcher(w);
    QObject::connect(VersionKeeper::of(w), &VersionKeeper::card_menu_about_to_show, &w,
                     [&w](QMenu *menu, const QString &path) {
                         const QString scene_id = card_scene(w, path);
                         if (scene_id.isEmpty())
                             return;
                         const SceneInfo scene = window_production(w).scenes.value(scene_id);
                         menu->addSeparator();
                         QAction *action = menu->addAction(scene.folded ? QStringLiteral("▾ Unfold scene %1").arg(scene.name)
                                                                        : QStringLiteral("▸ Fold scene %1").arg(scene.name));
                         QObject::connect(action, &QAction::triggered, &w,
                                          [&w, scene_id] { toggle_scene_fold(w, scene_id); }, Qt::QueuedConnection);
                     });
}
