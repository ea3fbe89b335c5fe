#pragma once

#include <QFrame>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "utils_workers.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QRubberBand;
class QThreadPool;

class StashCard;
class StashContainer;
class StashZone;
class Tolvane;

// Drag payload of stash cards; always travels beside the grid's own entry with the same bytes.
inline const QString MIME_STASH = QStringLiteral("application/x-stash-paths");

// --- stash arithmetic without widgets ---------------------------------------------------------------

// The paths of `incoming` that `add_paths` appends: in their order, without those already in `existing`
// and without repeats.
QStringList stash_new_paths(const QStringList &existing, const QStringList &incoming);

// Text of the stash's toggle button, such as "▼  Stash  (3  ·  2 selected)".
QString stash_header_text(bool expanded, int count, int selected);

// Click selection of the stash. `anchor` is the position of the anchor path in the stash, -1 when that
// path has left the stash, or none when no card was ever clicked. Shift with an anchor selects the range
// (adding to the selection with Ctrl too) and keeps the anchor; a range whose anchor has left changes
// nothing. Ctrl alone flips the card, a plain click selects it alone; both make it the anchor.
// Returns whether the clicked card becomes the anchor.
bool apply_stash_click(QList<bool> &selected, std::optional<int> anchor, int index, bool shift, bool ctrl);

// Lasso selection: cards whose rectangles meet `lasso` are selected; the others are deselected unless
// `additive`.
void apply_stash_lasso(QList<bool> &selected, const QList<QRect> &card_rects, const QRect &lasso, bool additive);

// Horizontal scroll of one wheel event of the strip: -step for a wheel turned away from the user (the
// strip moves left), +step towards the user, 0 for no vertical delta.
int stash_wheel_step(int delta_y, bool fast);

// Drag picture of a stash drag of `count` cards: `source` fitted to 64 × 64, stacked up to four times
// with 3-pixel offsets, the opaque copy on top at the top-left corner.
QPixmap stash_drag_pixmap(const QPixmap &source, int count);

// --- widgets ----------------------------------------------------------------------------------------

// The header row of the stash; a press on its bare area makes the stash active and focused.
class StashHeader : public QFrame
{
    Q_OBJECT
public:
    explicit StashHeader(StashZone &zone, QWidget *parent = nullptr);
    StashZone &zone;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// The strip's scroll area: a wheel notch scrolls one card sideways, ten with Shift.
class StashScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int CARD_STEP = 92;
    static constexpr int FAST_MULTIPLIER = 10;
    explicit StashScrollArea(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// One stashed image: its thumbnail and colour bar. Clicks select, a double-click returns the image to the
// sequence, a drag carries the selection (or this card alone) towards the grid.
class StashCard : public QFrame
{
    Q_OBJECT
public:
    StashCard(const QString &path, int size, QThreadPool *thread_pool, StashZone &zone, QWidget *parent = nullptr);
    ~StashCard() override;

    void set_selected(bool sel);
    void set_color(const QString &color_hex);
    // The grid's missing-file look: the picture area says the file is gone, the tool tip gives its path.
    void set_missing(bool missing);
    bool _missing = false;
    // The file name, or "File missing:" and the path.
    void _update_tool_tip();
    void load_thumbnail();
    void unload_thumbnail();
    void _on_loaded(const QString &path, const QImage &image, int load_id);
    void _apply_style();
    // The pixmap shown, or a null pixmap while none has arrived.
    QPixmap _pixmap() const;
    // Deletes the card now, or after the drag it is running has ended.
    void _dispose();

    QString path;
    int _size = 80;
    QThreadPool *thread_pool = nullptr;
    StashZone &zone;
    CancelFlag _worker;   // cancel flag of the load in flight, shared with its task
    int _load_id = 0;
    bool _selected = false;
    QString _color;
    std::optional<QPoint> drag_start_pos;
    QLabel *img_label = nullptr;
    QFrame *color_bar = nullptr;
    bool _in_drag = false;
    bool _dispose_after_drag = false;

signals:
    void clicked(const QString &path);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void _start_drag();
};

// The widget inside the strip: holds the cards, draws the lasso and takes drops of grid cards.
class StashContainer : public QWidget
{
    Q_OBJECT
public:
    explicit StashContainer(StashZone &zone, QWidget *parent = nullptr);

    void _select_all_stash();
    void _deselect_all_stash();
    StashCard *_card_at(const QPoint &pos) const;

    StashZone &zone;
    std::optional<QPoint> _lasso_origin;
    QRubberBand *_rubber = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// The collapsible strip at the bottom of the workspace that holds images taken out of the sequence.
// Its contents change only through undo commands, which call add_paths, _remove_path and _clear_no_undo.
class StashZone : public QWidget
{
    Q_OBJECT
public:
    static constexpr int STASH_THUMB = 80;
    static constexpr int HEADER_H = 28;

    explicit StashZone(Tolvane &main_window, bool initial_expanded = false, QWidget *parent = nullptr);

    bool is_expanded() const { return _expanded; }
    void set_active(bool active);
    void toggle();
    void _update_label();
    // Marks the cards whose files are gone; returns their paths.
    QStringList update_missing_marks();
    void add_paths(const QStringList &paths);
    void _remove_path(const QString &path);
    void _clear_no_undo();
    void return_to_main(const QStringList &paths);
    void _return_selected();
    void _remove_selected();
    void _on_clear();
    void _on_card_clicked(const QString &path);

    // The paths of the selected cards, in stash order.
    QStringList _selected_paths() const;
    // Whether keys are meant for the stash: its container has the keyboard focus.
    bool _has_focus() const;
    // The stash's own keys while it has the focus (Home, End, Page Up, Page Down, Ctrl+A, Ctrl+D,
    // Delete); returns whether the key was one of them.
    bool _handle_focused_key(int key, Qt::KeyboardModifiers modifiers);
    // Scrolls the first selected card into view; returns whether there was one.
    bool _scroll_to_selected();

    Tolvane &main_window;
    QStringList _paths;
    QList<StashCard *> _cards;
    bool _expanded = false;
    std::optional<QString> _last_clicked;
    StashHeader *header = nullptr;
    QPushButton *clear_btn = nullptr;
    QPushButton *return_btn = nullptr;
    QPushButton *remove_btn = nullptr;
    QPushButton *toggle_btn = nullptr;
    StashScrollArea *scroll = nullptr;
    StashContainer *container = nullptr;
    QHBoxLayout *flow = nullptr;
    QLabel *empty_hint = nullptr;

private:
    void _setup_ui();
    void _discard_card(StashCard *card);
};
