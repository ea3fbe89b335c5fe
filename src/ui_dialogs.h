#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include "export_scope.h"

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QTimer;
class ThumbnailCard;
class Tolvane;

// The about box's licence label: a licence line and, below it, a link to the project's repository, or a
// plain pointer to it while no address is known.
QString about_licence_html(const QString &repository_url);

// About box: icon, name and version, description, the shortcut list, licence. Modal; destroyed when closed,
// so every request builds a new one. An empty icon_file means the program's "icon.png"; a missing or
// unreadable icon leaves the icon label empty.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr, const QString &icon_file = QString());

    // The shortcut list: sections in order, each with its rows of (key, description), shown as plain text.
    struct ShortcutSection
    {
        QString title;
        QList<QPair<QString, QString>> rows;
    };
    static const QList<ShortcutSection> &shortcut_sections();
    // Later additions, listed after those sections: sequence files and the session.
    static const QList<ShortcutSection> &added_shortcut_sections();

    QLabel *icon_label = nullptr;
    QScrollArea *shortcut_scroll = nullptr;
    QLabel *licence_label = nullptr;
    QPushButton *close_btn = nullptr;
};

// Full-window viewer of the sequence, one image at a time, over a dark translucent layer. It reads the main
// window's live card list and notes, and removes or stashes the current image through the main undo stack
// after a short animation. Create it with new: once closed it releases itself, after carrying out an action
// whose animation was still running.
class LightboxAnimatic;

class Lightbox : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(double image_opacity READ image_opacity WRITE set_image_opacity)
    Q_PROPERTY(double image_scale READ image_scale WRITE set_image_scale)
    Q_PROPERTY(double image_y_offset READ image_y_offset WRITE set_image_y_offset)
public:
    // `cards` only fixes the start position; afterwards the dialog reads the main window's list.
    Lightbox(const QList<ThumbnailCard *> &cards, int start_index, Tolvane &main_window);

    Tolvane &main_window;
    int index = 0;
    QImage _cached_image;   // null: no image at `index`, or it could not be decoded
    QString _cached_path;
    bool _is_animating = false;
    QString _pending_action; // "remove", "stash" or empty
    bool _text_flash_active = false;
    QTimer *_text_flash_timer = nullptr;
    QTimer *_message_timer = nullptr;
    QLabel *_message_label = nullptr;
    QPushButton *close_btn = nullptr;
    QWidget *header_container = nullptr;
    QPushButton *remove_btn = nullptr;
    QPushButton *stash_btn = nullptr;
    QPropertyAnimation *fade_animation = nullptr;
    QPropertyAnimation *scale_animation = nullptr;
    QPropertyAnimation *slide_animation = nullptr;
    // Playback and durations (P, D and their header buttons).
    LightboxAnimatic *animatic = nullptr;

    double image_opacity() const { return _image_opacity; }
    double image_scale() const { return _image_scale; }
    double image_y_offset() const { return _image_y_offset; }
    void set_image_opacity(double value);
    void set_image_scale(double value);
    void set_image_y_offset(double value);

    void show_message(const QString &text, int duration = 2000);
    // The same place and time, with the warning mark "⚠" for an action that could not be carried out.
    void show_warning(const QString &text, int duration = 2000);
    void _clear_message();
    void _flash_text_success();
    void _clear_text_flash();
    void _reposition_close_button();
    void _reposition_header_buttons();
    void _reposition_message_label();
    void _update_header_buttons_state();
    void _load_current();
    // Shows the image at `index` from a decode made elsewhere (playback's decode-ahead): `image` as the
    // cached image, `fitted` as its copy already fitted into an area of `fitted_for`.
    // The images it replaces go to `replaced` when given (to be let go elsewhere: freeing a large picture
    // takes a while).
    void _show_decoded(const QString &path, const QImage &image, const QImage &fitted, QSize fitted_for,
                       QList<QImage> *replaced = nullptr);
    // The least size a decode must cover for the image to be drawn without loss, and the area it is
    // drawn in.
    QSize _decode_size() const;
    QSize _image_area() const;
    // The image at `path` is due but not decoded yet: the counter and the texts follow it while the image
    // drawn stays the one before.
    void _await_image(const QString &path);
    void _show_previous();
    void _show_next();
    void _on_remove();
    void _on_move_to_stash();
    void _on_animation_finished();
    void _reset_after_action();
    void _navigate_after_change();
    // The text at the bottom: "{n} / {count}", the shown image's file name after "  ·  " and its note
    // after "  —  ".
    QString _info_text() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _show_label_text(const QString &text, int duration);
    void _start_action(const QString &action);
    void _release_when_done();

    double _image_opacity = 1.0;
    double _image_scale = 1.0;
    double _image_y_offset = 0.0;
    bool _closed = false;
    // The fitted copy of the cached image for the current area, so animation frames do not rescale it.
    QImage _scaled_image;
    QSize _scaled_for;
};

class QComboBox;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QTableWidget;

// Collects prefix, folder and the mapping choice of an image export, previews the new names and warns
// live about files that would be replaced.
class ExportPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    ExportPreviewDialog(const QList<ThumbnailCard *> &cards, QWidget *parent = nullptr,
                        const QString &initial_prefix = QStringLiteral("image_"), bool mapping_enabled = false,
                        const QString &initial_dir = QString());

    QString get_prefix() const;
    QString get_folder() const;
    bool get_mapping_enabled() const;
    // The images to export: all of them unless another entry of the "Images:" box was chosen.
    ExportScope get_scope() const;

    QList<ThumbnailCard *> cards;
    QLineEdit *prefix_edit = nullptr;
    QPushButton *mapping_btn = nullptr;
    QTableWidget *table = nullptr;
    QLineEdit *_folder_edit = nullptr;
    QLabel *_collision_lbl = nullptr;
    QPushButton *_export_btn = nullptr;
    QTimer *_update_timer = nullptr;
    QLabel *_info_lbl = nullptr;
    QComboBox *scope_combo = nullptr;

    void _update_mapping_button_style();
    void _on_mapping_toggled(bool checked);
    void _trigger_update();
    void _refresh();

private:
    // The names among `hits` (colliding new names) whose files are other images of the sequence.
    // `positions` holds each new name's place in the whole sequence.
    QStringList _images_overwritten(const QString &folder, const QStringList &names, const QList<int> &positions,
                                    const QStringList &hits) const;

    // Positions (in the whole sequence) of the images the current scope takes.
    QList<int> _scoped_positions() const;

    // Paths and file names of the cards, read once: the dialog never touches a card after construction.
    QStringList _source_paths;
    QStringList _source_names;
    QList<ScopeImage> _scope_images;
    QList<ScopeChoice> _scope_choices;
};

// Collects the choices of a contact sheet export (prefix, mode, page sizes, thumbnail size, texts,
// folder) and warns live about pages that would replace files.
class ContactSheetDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int THUMB_MAX = 512;

    ContactSheetDialog(const QList<ThumbnailCard *> &cards, QWidget *parent = nullptr,
                       const QString &initial_prefix = QStringLiteral("Sheet_"), int init_cols = 5,
                       int init_thumb = 150, bool init_labels = true, bool init_notes = true, bool init_index = true,
                       const QString &init_mode = QStringLiteral("grid"), int init_grid_per_page = 20,
                       int init_list_per_page = 10, const QString &initial_dir = QString());

    QString get_prefix() const;
    QString get_folder() const;
    QString get_mode() const;
    int get_cols() const;
    int get_thumb_size() const;
    int get_grid_per_page() const;
    int get_list_per_page() const;
    bool get_labels_enabled() const;
    bool get_notes_enabled() const;
    bool get_index_enabled() const;
    ExportScope get_scope() const;
    // "dark" (today's look, the default) or "light".
    QString get_look() const;
    // Makes `look` the current entry of the "Look:" box.
    void set_look(const QString &look);

    QList<ThumbnailCard *> cards;
    QLineEdit *prefix_edit = nullptr;
    QComboBox *mode_combo = nullptr;
    QStackedWidget *options_stack = nullptr;
    QSpinBox *cols_spin = nullptr;
    QSpinBox *grid_per_page_spin = nullptr;
    QSpinBox *list_per_page_spin = nullptr;
    QSpinBox *thumb_spin = nullptr;
    QPushButton *index_cb = nullptr;
    QPushButton *label_cb = nullptr;
    QPushButton *note_cb = nullptr;
    QLineEdit *_folder_edit = nullptr;
    QLabel *_collision_lbl = nullptr;
    QPushButton *_export_btn = nullptr;
    QTimer *_update_timer = nullptr;
    QComboBox *scope_combo = nullptr;
    QComboBox *look_combo = nullptr;

    void _toggle_mode_ui(int index);
    void _update_toggle_style(QPushButton *button);
    void _trigger_update();
    void _apply_settings_debounced();
    void _update_collision_warning();

private:
    QList<ScopeChoice> _scope_choices;
};
