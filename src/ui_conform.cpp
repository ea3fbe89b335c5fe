/*
 * Takes an editor's cut from the menu entry to one undoable change of the board. start_conform
 * copies the board on the GUI thread, and a pool thread reads the cut and plans against that copy.
 * The result comes back by a queued call to a token object, whose lifetime also marks that a read
 * is running. ConformDialog then shows the plan with or without the cut's sound, and apply_conform
 * carries out the chosen one. The same board copy travels with the result, so that apply_conform
 * can refuse a plan when the board has moved on since.
 */
#include "ui_conform.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>
#include <QUndoStack>
#include <QVBoxLayout>

#include "durations.h"
#include "export_files.h"
#include "picture_address.h"
#include "sequence_commands.h"
#include "session_keeper.h"
#include "timeline_files.h"
#include "timeline_media.h"
#include "tolvane.h"
#include "ui_stash.h"
#include "ui_styles.h"

namespace {

// The conform being read, if any.
QPointer<QObject> &running_conform()
{
    // One static for the whole program, so the limit of one read at a time holds across windows. A
    // QPointer clears itself when its object is deleted, so deleting the token is enough to allow
    // the next read.
    static QPointer<QObject> running;
    return running;
}

QString placeholder_folder_for(const QString &cut_path)
{
    // The folder lies beside the cut and only the last suffix is dropped: "/cuts/reel.v2.xml"
    // gives "/cuts/reel.v2 placeholders".
    const QFileInfo info(cut_path);
    return info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(" placeholders"));
}

// A placeholder card: the clip's name on grey, with the mark.
QImage placeholder_picture(const QString &name)
{
    QImage image(960, 540, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x3a, 0x3a));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    QFont font = painter.font();
    font.setPixelSize(44);
    painter.setFont(font);
    // The text wraps inside a 40 pixel margin on each side. Cutting the name at 200 characters
    // bounds what has to be laid out, however long a clip name the cut brings.
    painter.drawText(image.rect().adjusted(40, 40, -40, -40), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("⚑ ") + name.left(200));
    return image;
}

} // namespace

// Copies what the planner needs out of the live window into plain values, so the worker never has
// to touch a widget. It reads widget state and therefore belongs on the GUI thread.
ConformBoard conform_board_of(const Tolvane &w)
{
    ConformBoard board;
    board.grid = w._card_paths();
    board.stash = w.stash_zone->_paths;
    board.durations_ms = w.durations_ms.to_hash();
    board.base = w.time_base;
    board.audio = w.audio_tracks;
    // The names and media the timelines give the panels, so a cut made from one finds them again.
    const QList<BoardPanel> panels = w.board_panels(board.grid);
    for (const QString &path : std::as_const(board.grid))
        board.panel_ids.insert(path, QString::number(w.panel_ids.of(PanelPlace::Grid, path)));
    // The grid's ids are entered first and kept: a path that stands in both the grid and the stash
    // is known to the plan by its grid id.
    for (const QString &path : std::as_const(board.stash)) {
        if (!board.panel_ids.contains(path))
            board.panel_ids.insert(path, QString::number(w.panel_ids.of(PanelPlace::Stash, path)));
    }
    // Panel i is taken to describe grid path i, so board_panels must answer in the order of the
    // paths it was given and with no more entries than paths.
    for (int i = 0; i < panels.size(); ++i) {
        const QString name = board_clip_name(panels[i]);
        if (!name.isEmpty())
            board.clip_names.insert(board.grid[i], name);
        // A picture an editor cannot read went as a PNG of the timeline's media folder, named after it.
        if (!timeline_reads_directly(board.grid[i])) {
            const QString media = timeline_media_name(board.grid[i]);
            if (!media.isEmpty())
                board.media.insert(board.grid[i], media);
        }
    }
    return board;
}

// Runs on the worker and works from its arguments alone. A failed read is told by a non-empty
// `error`; the cut and both plans are then still default-made, so callers look at `error` first.
ConformResult read_and_plan_conform(const QString &path, const ConformBoard &board)
{
    ConformResult result;
    // Path and board are filled in before anything can fail, so the message about a failed read
    // can still name the file.
    result.path = path;
    result.board = board;
    QString error;
    std::optional<EditorialCut> cut = read_editorial_cut_file(path, board.base, &error);
    if (!cut) {
        result.error = error;
        return result;
    }
    result.cut = *cut;
    ConformOptions options;
    options.placeholder_folder = placeholder_folder_for(path);
    result.plan = plan_conform(result.cut, board, options);
    // The same options serve a second time with only the sound switch turned on, so the two plans
    // differ in nothing but what that switch brings about.
    if (!result.cut.sounds.isEmpty()) {
        options.replace_sound = true;
        result.plan_with_sound = plan_conform(result.cut, board, options);
    } else {
        // Both plans are filled in either way, so the dialog can hand out whichever is chosen
        // without asking whether it exists.
        result.plan_with_sound = result.plan;
    }
    return result;
}

void start_conform(Tolvane &w, const QString &path)
{
    // This test and the token's entry below both happen on the GUI thread, so no lock is needed
    // between them.
    if (running_conform()) {
        w.show_status(QStringLiteral("A cut is being read already"), Tolvane::StatusKind::Warning);
        return;
    }
    // The board is taken here, on the GUI thread; reading and planning go to a worker.
    auto *token = new QObject(&w);
    // The token is a child of the window, and running_conform() only watches it without owning it.
    running_conform() = token;
    const ConformBoard board = conform_board_of(w);
    w.show_status(QStringLiteral("Reading %1…").arg(QFileInfo(path).fileName()));
    QPointer<Tolvane> window(&w);
    QThreadPool::globalInstance()->start([token, path, board, window] {
        // The result is shared and const: the queued lambda and the dialog hold the same object,
        // and the large cut and plans are not copied again on the way.
        auto result = std::make_shared<const ConformResult>(read_and_plan_conform(path, board));
        // The token was created on the GUI thread, so a call queued to it runs there, where
        // message boxes and dialogs are allowed.
        QMetaObject::invokeMethod(
            token,
            [token, result, window] {
                // The token goes once the report is done with, so no second read starts meanwhile.
                const auto done = qScopeGuard([token] { token->deleteLater(); });
                if (!window)
                    return;
                if (!result->error.isEmpty()) {
                    QMessageBox::warning(window, QStringLiteral("Conform to editor's cut"),
                                         QStringLiteral("%1\n\n%2").arg(QFileInfo(result->path).fileName(), result->error));
                    window->show_status(QStringLiteral("⚠ Not conformed: %1").arg(result->error), Tolvane::StatusKind::Warning);
                    return;
                }
                ConformDialog dialog(*window, result);
                if (dialog.exec() != QDialog::Accepted)
                    return;
                QString error;
                // The plan is checked against the board it was made from, not a fresh copy,
                // because the board could be edited while the worker was reading.
                if (!apply_conform(*window, dialog.chosen_plan(), result->board, &error)) {
                    QMessageBox::warning(window, QStringLiteral("Conform to editor's cut"), error);
                    return;
                }
                window->show_status(QStringLiteral("Conformed to %1").arg(QFileInfo(result->path).fileName()));
            },
            Qt::QueuedConnection);
    });
}

// The order is check, write files, then push the command, so every failure returns before the
// board is touched. `error` is written without a null test and must point to a string.
bool apply_conform(Tolvane &w, const ConformPlan &plan, const ConformBoard &planned_against, QString *error)
{
    // Grid order, stash order and time base decide whether the plan still fits; durations, notes
    // and sound are not compared.
    if (w._card_paths() != planned_against.grid || w.stash_zone->_paths != planned_against.stash
        || !(w.time_base == planned_against.base)) {
        *error = QStringLiteral("The board changed while the cut was read. Conform again to see what would change now.");
        return false;
    }
    // An empty plan counts as success but pushes nothing, so it leaves no empty step in the undo
    // history.
    if (plan.changes_nothing())
        return true;
    for (const ConformPlan::Placeholder &placeholder : plan.placeholders) {
        QString why;
        // The result of mkpath is not looked at; a folder that could not be made shows itself in
        // the failed write that follows.
        QDir().mkpath(QFileInfo(placeholder.path).absolutePath());
        // A picture already at that path is kept and used again, so conforming twice to the same
        // cut does not rewrite its placeholders.
        if (!QFileInfo::exists(placeholder.path)
            && !save_image_atomically(placeholder_picture(placeholder.name), placeholder.path, "png", &why)) {
            *error = QStringLiteral("The placeholder for \"%1\" could not be written: %2").arg(placeholder.name, why);
            return false;
        }
    }
    // Starting from a snapshot of the present state carries over whatever the plan does not
    // mention, such as the notes and tags of other cards.
    SequenceSnapshot next = w.session_keeper->snapshot();
    next.grid = plan.grid;
    next.stash = plan.stash;
    for (auto it = plan.durations_ms.cbegin(); it != plan.durations_ms.cend(); ++it) {
        // A card at the default length is stored as having no entry, so a planned default removes
        // the entry instead of writing the number.
        if (it.value() == DEFAULT_DURATION_MS)
            next.durations_ms.remove(it.key());
        else
            next.durations_ms.insert(it.key(), it.value());
    }
    // A second use starts with the first use's note and tag.
    for (const QString &use : plan.second_uses) {
        const QString first = first_use(use);
        // A first use without a note inserts nothing, so a note already held for the second use
        // would stay.
        if (next.notes.contains(first))
            next.notes.insert(use, next.notes.value(first));
        if (next.colors.contains(first))
            next.colors.insert(use, next.colors.value(first));
    }
    // This comes after the second uses on purpose: where a path is in both lists, the
    // placeholder's note is the one that remains.
    for (const ConformPlan::Placeholder &placeholder : plan.placeholders) {
        next.notes.insert(placeholder.path,
                          placeholder.media.isEmpty()
                              ? QStringLiteral("⚑ Placeholder for the editor's clip \"%1\"").arg(placeholder.name)
                              : QStringLiteral("⚑ Placeholder for the editor's clip \"%1\" (%2)").arg(placeholder.name, placeholder.media));
    }
    // A plan without sounds leaves the tracks alone, while one that carries an empty list clears
    // them.
    if (plan.sounds)
        next.audio_tracks = *plan.sounds;
    auto *command = new OpenSequenceCommand(w, next);
    command->setText(QStringLiteral("Conform to Editor's Cut"));
    // push() runs the command's redo at once, which is what changes the board, and the stack owns
    // the command from here on.
    w.undo_stack->push(command);
    return true;
}

void add_conform_menu_entry(Tolvane &w, QMenu *menu)
{
    menu->addSeparator();
    QAction *action = menu->addAction(QStringLiteral("⇄ Conform to editor's cut…"));
    action->setToolTip(QStringLiteral("Bring the board to an FCP 7 XML, FCPXML, OpenTimelineIO or EDL cut"));
    QObject::connect(
        action, &QAction::triggered, &w,
        [&w] {
            // A cancelled file dialog gives an empty path, and then no read starts.
            const QString path = QFileDialog::getOpenFileName(
                &w, QStringLiteral("Open editor's cut"), w.last_export_dir,
                QStringLiteral("Editors' cuts (*.xml *.fcpxml *.otio *.edl);;All files (*)"));
            if (!path.isEmpty())
                start_conform(w, path);
        },
        Qt::QueuedConnection);
}

// --- the report ---------------------------------------------------------------------------------------------

ConformDialog::ConformDialog(Tolvane &w, std::shared_ptr<const ConformResult> result)
    : QDialog(&w), _window(w), _result(std::move(result))
{
    setWindowTitle(QStringLiteral("Conform to editor's cut"));
    resize(640, 520);
    setStyleSheet(QStringLiteral("background:#1e1e1e;color:%1;").arg(ui_styles::TEXT_PRIMARY));
    auto *layout = new QVBoxLayout(this);
    // The three texts go into one arg() call, which fills all places in a single pass, so a
    // percent sign in a file name is not taken for a place to fill.
    auto *info = new QLabel(QStringLiteral("%1 (%2, %3 fps). Nothing changes until Apply; Ctrl+Z undoes it in one step.")
                                .arg(QFileInfo(_result->path).fileName(), cut_format_name(_result->cut.format),
                                     rate_label(_result->cut.base)));
    info->setWordWrap(true);
    info->setStyleSheet(ui_styles::STYLE_DIALOG_INFO_LABEL);
    layout->addWidget(info);
    report_view = new QPlainTextEdit;
    report_view->setReadOnly(true);
    report_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    report_view->setStyleSheet(ui_styles::STYLE_INPUT);
    layout->addWidget(report_view, 1);
    sound_box = new QCheckBox(QStringLiteral("Replace the board's sound tracks with the cut's (%1)").arg(_result->cut.sounds.size()));
    // Without sounds in the cut the box is hidden and stays unchecked, so chosen_plan() gives the
    // plain plan.
    sound_box->setVisible(!_result->cut.sounds.isEmpty());
    layout->addWidget(sound_box);
    auto *buttons = new QHBoxLayout;
    save_button = new QPushButton(QStringLiteral("Save report…"));
    save_button->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    buttons->addWidget(save_button);
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setStyleSheet(ui_styles::STYLE_BUTTON_DEFAULT);
    apply_button = new QPushButton(QStringLiteral("Apply"));
    apply_button->setStyleSheet(ui_styles::STYLE_BUTTON_PRIMARY);
    buttons->addWidget(cancel);
    buttons->addWidget(apply_button);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(save_button, &QPushButton::clicked, this, &ConformDialog::_save_report);
    connect(sound_box, &QCheckBox::toggled, this, &ConformDialog::_refresh);
    cancel->setDefault(false);
    // Fills the report and sets the Apply button for the first time. It uses the view, the box and
    // the button, so it has to follow their creation.
    _refresh();
}

// The reference points into the shared result, so it must not be kept after the dialog and other
// holders of that result are gone.
const ConformPlan &ConformDialog::chosen_plan() const
{
    return sound_box->isChecked() ? _result->plan_with_sound : _result->plan;
}

QString ConformDialog::report() const
{
    return conform_report(chosen_plan(), QFileInfo(_result->path).fileName());
}

void ConformDialog::_refresh()
{
    report_view->setPlainText(report());
    apply_button->setEnabled(!chosen_plan().changes_nothing());
    // Apply answers Enter only while there is something to apply; a disabled button gives up being
    // the default.
    apply_button->setDefault(apply_button->isEnabled());
}

void ConformDialog::_save_report()
{
    const QFileInfo cut(_result->path);
    // Suggests a name beside the cut: "reel.xml" offers "reel conform.txt".
    const QString target = QFileDialog::getSaveFileName(this, QStringLiteral("Save conform report"),
                                                        cut.absoluteDir().filePath(cut.completeBaseName() + QStringLiteral(" conform.txt")),
                                                        QStringLiteral("Text (*.txt)"));
    if (target.isEmpty())
        return;
    QString error;
    // The report is made anew here, so the saved text follows the state of the sound box at this
    // moment.
    if (!write_file_atomically(target, report().toUtf8(), &error))
        QMessageBox::warning(this, QStringLiteral("Save conform report"), error);
}
