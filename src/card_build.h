#pragma once

// Making the grid's cards of a sequence that is opened or restored. A long list (up to 100,000 images) is
// made in steps: a screenful first, laid out and loading at once, then the rest in slices of about
// STEP_MS of the GUI thread, each placed after the cards before it, between which the window paints,
// scrolls and answers the Cancel button. Other input waits until the build is over, so nothing can change
// the sequence under it.

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "session_keeper.h"

class Tolvane;
class ThumbnailCard;

class CardBuild : public QObject
{
    Q_OBJECT
public:
    // GUI time of one step before the event loop runs again.
    static constexpr int STEP_MS = 25;
    // A list up to this long is made at once (about as long as one step takes).
    static constexpr int AT_ONCE = 300;

    using CardSink = std::function<void(ThumbnailCard *)>;
    using EndAction = std::function<void(bool cancelled)>;

    CardBuild(Tolvane &window, const QStringList &paths, CardSink on_card);
    ~CardBuild() override;

    // Makes the first cards (all of a short list) and, for a long list, starts the steps.
    void start();
    // Whether cards are still to be made.
    bool running() const { return _running; }
    // The paths whose cards are not made yet, in order.
    QStringList pending_paths() const { return _paths.mid(_next); }
    // How many of the cards made are marked missing.
    int missing() const { return _missing; }
    // Runs once the build is over (at once when it is over already).
    void when_over(const EndAction &action);
    // Stops without running the end actions; the cards made stay where they are.
    void abandon();

private:
    ThumbnailCard *_make(int i);
    void _step();
    void _end(bool cancelled);
    // Sets where the next card goes: after the last one in the layout, for _rect.
    void _resume_placing();
    // The place of the next card of this size, as the layout would give it.
    QPoint _place(const QSize &size);

    Tolvane &_window;
    QStringList _paths;
    CardSink _on_card;
    QList<EndAction> _on_end;
    qsizetype _next = 0;
    int _missing = 0;
    bool _running = false;
    bool _over = false;
    bool _cancelled = false;
    bool _folded_made = false;   // a card of a folded scene was made by a step
    QRect _rect;   // where the layout placed the first screen
    int _left = 0; // where a row starts
    int _x = 0;    // where the next card goes
    int _y = 0;
    int _row_height = 0;
    QTimer _timer;
    QElapsedTimer _grown;   // since the grid last grew
    std::unique_ptr<QObject> _input_guard;
    // The session is written once the grid is whole: a snapshot of half the cards would stand for the
    // sequence if the program stopped meanwhile, and each would cost a pass over the cards made so far.
    std::unique_ptr<SessionKeeper::Hold> _session_hold;
};
