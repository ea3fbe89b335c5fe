#pragma once

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QString>
#include <optional>

#include "utils_workers.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QThreadPool;
class QVBoxLayout;
class Tolvane;

// Note text limited to 20 lines of at most 100 code points and 1000 code points in all: longer lines are
// cut into pieces of 100, lines after the 20th are dropped, then the whole is cut at 1000.
QString normalize_note(const QString &text);

// Number of Unicode code points in a text (a surrogate pair counts once).
int code_point_count(const QString &text);

class ThumbnailCard;

// An inner widget of a card. Cards build their inner widgets only when first needed (entering the visible
// band, or any use from outside), so thousands of cards nobody looks at stay light. Reaching the widget
// through the pointer builds the card first; peek() gives the widget only when it exists already.
template <class T>
class CardPart
{
public:
    explicit CardPart(ThumbnailCard *owner) : _owner(owner) {}
    CardPart(const CardPart &) = delete;
    CardPart &operator=(const CardPart &) = delete;
    CardPart &operator=(T *widget)
    {
        _widget = widget;
        return *this;
    }
    T *get() const;
    T *peek() const { return _widget; }
    T *operator->() const { return get(); }
    operator T *() const { return get(); }

private:
    ThumbnailCard *_owner;
    T *_widget = nullptr;
};

// One image of the sequence in the grid: thumbnail, colour bar, number, file name and an inline note
// editor. Loads its thumbnail on the window's pool and drops it again when the window asks.
//
// A card made by the window starts light: a widget of the right size whose state (number, selection,
// colour, note, notices) lives in plain fields. Its inner widgets are built when it first comes near the
// viewport or when anything reaches for them, and the fields are applied then.
class ThumbnailCard : public QFrame
{
    Q_OBJECT
public:
    // Without a parent the card is made a child of the window's grid canvas.
    // A card made with `light` builds nothing and starts no load until it is needed; otherwise it is built
    // at once and starts loading its picture.
    ThumbnailCard(const QString &path, int index, int size, QThreadPool *thread_pool, Tolvane &main_window,
                  QWidget *parent = nullptr, bool light = false);
    ~ThumbnailCard() override;

    static constexpr int _LINE1_LIMIT = 100;
    static constexpr int _MAX_LINES = 20;
    static constexpr int _BODY_LIMIT = 1000;

    QString path;
    int index = 0;
    int _size = 0;
    // Width / height of the picture area from the sequence's card shape; 0 for the square card.
    double _aspect = 0.0;
    QThreadPool *thread_pool = nullptr;
    Tolvane &main_window;

    bool _selected = false;
    bool _drag_over = false;
    QString _drop_indicator;   // empty (none), "left" or "right"
    bool _is_note_mode = false;
    bool _settings_index_visible = true;
    bool _settings_name_visible = true;
    bool _settings_notes_visible = true;
    int _idx_font_size = 10;
    int _name_font_size = 10;
    std::optional<QPoint> drag_start_pos;
    CancelFlag _worker;        // cancel flag of the task now loading for this card; the pool owns the task
    QImage _source_image;      // the last delivered image (at most 1200 px); the pixmap is scaled from it
    qint64 _source_time = -1;  // the file's modification time when it was read (ms), -1 when unknown
    bool _is_loading = false;
    int _load_id = 0;
    std::optional<QString> _current_style;

    CardPart<QVBoxLayout> main_layout{this};
    CardPart<QStackedWidget> stack{this};
    CardPart<QWidget> img_container{this};
    CardPart<QLabel> img_label{this};
    QPushButton *reload_btn = nullptr;   // built when the card is first marked changed
    // A short notice over the image area when there is no picture to show, built on first use.
    QLabel *notice_label = nullptr;
    // Built on first use (note mode, or a note the editor must hold verbatim): most cards never show it,
    // and it is the costliest part of a card. Until then _pending_note holds the editor's text.
    QTextEdit *note_editor = nullptr;
    QString _pending_note;
    CardPart<QFrame> color_bar{this};
    CardPart<QHBoxLayout> idx_row{this};
    CardPart<QLabel> idx_label{this};
    CardPart<QLabel> char_counter{this};
    CardPart<QLabel> name_label{this};
    CardPart<QPushButton> toggle_btn{this};

    // Out of the grid, kept only by undo commands (see detach_cards).
    bool _detached = false;
    // Hidden by the grid while it lies far from the view; it keeps its place in the flow, and the grid
    // shows it again when it comes near.
    bool parked = false;
    // Hidden inside a folded scene: the flow gives it no place and keyboard moves pass over it.
    bool folded = false;
    // Whether the inner widgets exist; _ensure_built builds them and applies the card's state.
    bool is_built() const { return _built; }
    void _ensure_built();
    // Makes a built card light again (a card far from the viewport), keeping its state in the fields.
    // Cards whose note editor exists keep their widgets. Returns whether the card is light now.
    bool _make_light();
    // The colour tag shown in the colour bar (empty: none), kept while the card is light.
    QString _color;
    // Marked as changed on disk (the reload button and the changed look).
    bool _changed = false;
    // The notice shown over the image area, kept while the card is light.
    QString _notice_text;

    void _setup_ui();
    void set_label_visibility(bool show_index, bool show_filename, bool show_notes);
    void toggle_mode();
    void set_note_text(const QString &text);
    void update_size(int size);
    // The card shape changed: the picture area takes `aspect` (card_shape), the card its new size.
    void update_shape(double aspect);
    // The picture area at the current size and shape: (S + 4) x S for the square card.
    QSize _image_box() const;
    // The key of the card's kept pictures: S for the square card, both sides of the picture area otherwise.
    int _cache_size() const;
    // The duration badge over the picture's corner: `text` shown, or none when empty. Kept while light.
    void set_duration_badge(const QString &text);
    QString _badge_text;
    QLabel *badge_label = nullptr;
    void load_thumbnail(bool force = false);
    void unload_thumbnail();
    void mark_changed(bool changed);
    void _do_reload();
    void _apply_style();
    void set_selected(bool sel);
    void set_color(const std::optional<QString> &color);
    void update_index(int index);
    void _on_text_changed();
    void _update_button_preview(const QString &text);
    void _on_loaded(const QString &path, const QImage &image, int load_id);
    // The newest load found no picture in the file: the card says so instead of looking still loading.
    void _on_load_failed(int load_id);
    void _display_image();
    // Shows a picture kept from an earlier visit, then checks off the GUI thread that the file has not
    // changed since; a changed file is read again.
    void _show_kept(const QImage &image, qint64 file_time);

    // What the image area says when the file cannot be shown, and the tool tip that says why.
    static inline const QString CANNOT_READ_NOTICE = QStringLiteral("⚠ cannot read");
    static QString cannot_read_tip(const QString &path);
    // Shows `text` centred over the image area, with `tool_tip` on the whole card; an empty text takes
    // both away. For any reason a picture is missing (an unreadable file, a missing one).
    void set_image_notice(const QString &text, const QString &tool_tip = QString());
    // The notice shown now, empty when none.
    QString image_notice() const;

    // The note editor's plain text (also before the editor is built).
    QString _note_plain_text() const;
    QTextEdit *_ensure_note_editor();
    QPushButton *_ensure_reload_btn();
    // What a drag from this card carries: the selected cards' paths in grid order, or only this card's
    // path when it is not selected.
    QStringList _drag_paths() const;
    // The drag picture for `count` dragged images: this card's picture, stacked up to four times.
    QPixmap _drag_pixmap(int count) const;

    // The missing-file look: the picture area says the file is gone, so the card never looks as if its
    // picture were still coming. Set by the window after opening a sequence and after a relink.
    bool _missing = false;
    QLabel *missing_label = nullptr;
    void set_missing(bool missing);

    // Which editing of the note the editor is in: a new number each time the editor takes the focus.
    int _note_edit = 0;
    // True while set_note_text runs: the change comes from outside, not from typing.
    bool _setting_note = false;
    static inline int _note_edits_begun = 0;

    // The version badge over the picture's top-left corner ("v3/5"), with the "new" mark while a file
    // that joined by watching has not been looked at. Empty text and no mark: none. Kept while light.
    void set_version_badge(const QString &text, bool fresh);
    QString _version_text;
    bool _version_fresh = false;
    QLabel *version_label = nullptr;

signals:
    void clicked(int index);
    void note_changed(const QString &path, const QString &text);
    // A change typed (or pasted) into the note editor, before note_changed reports it; `edit` tells
    // one editing of the note from the next.
    void note_typed(const QString &path, const QString &text, int edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool _over_note_editor(const QPoint &pos) const;
    // Gives the card the height its labels need, measured once per kind of card and reused by light ones.
    void _apply_height();
    bool _built = false;
};

template <class T>
T *CardPart<T>::get() const
{
    if (!_widget)
        _owner->_ensure_built();
    return _widget;
}
