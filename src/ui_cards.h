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

// One image of the sequence in the grid: thumbnail, colour bar, number, file name and an inline note
// editor. Loads its thumbnail on the window's pool and drops it again when the window asks.
class ThumbnailCard : public QFrame
{
    Q_OBJECT
public:
    // Without a parent the card is made a child of the window's grid canvas.
    ThumbnailCard(const QString &path, int index, int size, QThreadPool *thread_pool, Tolvane &main_window,
                  QWidget *parent = nullptr);
    ~ThumbnailCard() override;

    static constexpr int _LINE1_LIMIT = 100;
    static constexpr int _MAX_LINES = 20;
    static constexpr int _BODY_LIMIT = 1000;

    QString path;
    int index = 0;
    int _size = 0;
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
    bool _is_loading = false;
    int _load_id = 0;
    std::optional<QString> _current_style;

    QVBoxLayout *main_layout = nullptr;
    QStackedWidget *stack = nullptr;
    QWidget *img_container = nullptr;
    QLabel *img_label = nullptr;
    QPushButton *reload_btn = nullptr;   // built when the card is first marked changed
    // A short notice over the image area when there is no picture to show, built on first use.
    QLabel *notice_label = nullptr;
    // Built on first use (note mode, or a note the editor must hold verbatim): most cards never show it,
    // and it is the costliest part of a card. Until then _pending_note holds the editor's text.
    QTextEdit *note_editor = nullptr;
    QString _pending_note;
    QFrame *color_bar = nullptr;
    QHBoxLayout *idx_row = nullptr;
    QLabel *idx_label = nullptr;
    QLabel *char_counter = nullptr;
    QLabel *name_label = nullptr;
    QPushButton *toggle_btn = nullptr;

    void _setup_ui();
    void set_label_visibility(bool show_index, bool show_filename, bool show_notes);
    void toggle_mode();
    void set_note_text(const QString &text);
    void update_size(int size);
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

signals:
    void clicked(int index);
    void note_changed(const QString &path, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool _over_note_editor(const QPoint &pos) const;
};
