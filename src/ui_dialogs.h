#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class ThumbnailCard;
class Tolvane;

// About box: description, shortcut list, licence. Destroyed when closed.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
};

// Full-window viewer of one image at a time.
class Lightbox : public QWidget
{
    Q_OBJECT
public:
    Lightbox(Tolvane &main_window, int start_index);
    Tolvane &main_window;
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

    QList<ThumbnailCard *> cards;
    QLineEdit *prefix_edit = nullptr;
    QPushButton *mapping_btn = nullptr;
    QTableWidget *table = nullptr;
    QLineEdit *_folder_edit = nullptr;
    QLabel *_collision_lbl = nullptr;
    QPushButton *_export_btn = nullptr;
    QTimer *_update_timer = nullptr;

    void _update_mapping_button_style();
    void _on_mapping_toggled(bool checked);
    void _trigger_update();
    void _refresh();

private:
    // File names of the cards' paths, read once: the dialog never touches a card after construction.
    QStringList _source_names;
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

    void _toggle_mode_ui(int index);
    void _update_toggle_style(QPushButton *button);
    void _trigger_update();
    void _apply_settings_debounced();
    void _update_collision_warning();

private:
    int _image_count = 0;
};
