#pragma once

// "⇄ Conform to editor's cut…": an editor's cut is read and planned on a worker thread, a report says
// what would change, and Apply brings the board to the cut in one undo step.

#include <QDialog>
#include <QString>
#include <memory>

#include "conform_plan.h"
#include "editorial_cut.h"

class QCheckBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class Tolvane;

// The entry at the end of the sequence menu, after a separator.
void add_conform_menu_entry(Tolvane &window, QMenu *menu);

// The board as the conform plans against it.
ConformBoard conform_board_of(const Tolvane &window);

// Reads the cut at `path` on a worker and shows the report when it is planned (nothing happens when
// the window goes meanwhile). A second conform while one is being read is refused on the status line.
void start_conform(Tolvane &window, const QString &path);

// What the worker hands back: the cut and its plans without and with the cut's sound.
struct ConformResult
{
    QString path;
    QString error;
    EditorialCut cut;
    ConformBoard board;
    ConformPlan plan;
    ConformPlan plan_with_sound;
};
ConformResult read_and_plan_conform(const QString &path, const ConformBoard &board);

// Applies a plan: writes its placeholder pictures, then changes grid, stash, durations (and sound) in
// one undo step. False with a message in *error when the board changed since it was planned or a
// placeholder could not be written (then nothing changes).
bool apply_conform(Tolvane &window, const ConformPlan &plan, const ConformBoard &planned_against, QString *error);

class ConformDialog : public QDialog
{
    Q_OBJECT
public:
    ConformDialog(Tolvane &window, std::shared_ptr<const ConformResult> result);

    const ConformPlan &chosen_plan() const;
    QString report() const;

    QPlainTextEdit *report_view = nullptr;
    QCheckBox *sound_box = nullptr;
    QPushButton *apply_button = nullptr;
    QPushButton *save_button = nullptr;

private:
    void _refresh();
    void _save_report();

    Tolvane &_window;
    std::shared_ptr<const ConformResult> _result;
};
