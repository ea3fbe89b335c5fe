#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "card_shape.h"
#include "constants.h"
#include "export_manager.h"
#include "handoff_choices.h"
#include "timeline_export.h"
#include "file_watch.h"
#include "grid_choices.h"
#include "board_panel.h"
#include "panel_record.h"
#include "recent_sequences.h"
#include "thumbnail_cache.h"
#include "audio_tracks.h"
#include "time_base.h"
#include "ui_toolbar.h"

class QComboBox;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QThreadPool;
class QTimer;
class QUndoStack;
class QVBoxLayout;

class CardBuild;
struct Sequence;
struct VideoJob;
class ColorSidebar;
class EmptyState;
class FileDropScrollArea;
class FlowLayout;
class LassoContainer;
class QMenu;
class RecentSequences;
class SessionKeeper;
class SettingsManager;
class StashZone;
class ThumbnailCard;

// The main window. It owns all application state: settings, the ordered card list (the sequence), the
// notes and colours maps, the undo stack, the thumbnail pool and the timers. Its members are public because
// the canvas, stash, sidebar, lightbox and undo commands work on them directly.
struct ExportBoard;
class Tolvane : public QWidget, public ToolbarMixin, public ExportManager
{
    Q_OBJECT
public:
    explicit Tolvane(QWidget *parent = nullptr);
    ~Tolvane() override;
    // The toolbar and export parts open their menus at the button whose click called them.
    using QObject::sender;

    // The window's own sheet; it cascades to every child, dialog and menu.
    static inline const QString &APP_STYLE = ::APP_STYLE;

    // --- state -------------------------------------------------------------------------------------
    SettingsManager *settings_manager = nullptr;
    // One record per panel: note, colour tag, duration and the sequence file's own fields, with the
    // image path as one of its fields. The maps below are views of one field each, keyed by path.
    PanelStore panels;
    PanelField<QString> custom_notes{panels, &PanelRecord::note};   // path → note (only non-empty notes)
    PanelField<QString> temp_colors{panels, &PanelRecord::color};   // path → colour tag (only tagged images)
    // Animatic: path → duration in milliseconds (only images whose duration is not the default), the
    // sequence's time base (frame rate, drop-frame, start timecode) and the unit durations are shown in.
    // Kept with the sequence and the session, not in settings.
    PanelField<int> durations_ms{panels, &PanelRecord::duration_ms};
    // The identity of each panel of the grid and the stash, kept in the sequence and session files.
    PanelIds panel_ids;
    TimeBase time_base = new_sequence_time_base();
    QList<AudioTrack> audio_tracks;   // sound under the pictures, in the order they are listed
    bool durations_in_frames = false;
    int icon_size = 200;
    int current_spacing = 10;
    QString last_export_dir;
    QString saved_export_prefix;
    QString saved_contact_prefix;
    int saved_contact_cols = 5;
    int saved_contact_thumb = 150;
    bool saved_contact_labels = true;
    bool saved_contact_notes = true;
    bool saved_contact_index = true;
    int saved_contact_grid_per_page = 24;
    int saved_contact_list_per_page = 10;
    QString custom_color;
    QList<ThumbnailCard *> cards;           // the sequence; position = index
    bool _cancelled = false;
    std::optional<int> _last_clicked;
    QThreadPool *thread_pool = nullptr;
    // Pictures the grid has shown, at display size, for cards that come back into view.
    ThumbnailCache thumbnail_cache;
    QUndoStack *undo_stack = nullptr;
    QTimer *_resize_timer = nullptr;
    QTimer *_lazy_timer = nullptr;
    QTimer *_status_timer = nullptr;

    // --- widgets (built by the toolbar part) -----------------------------------------------------
    QVBoxLayout *main_layout = nullptr;
    ColorSidebar *sidebar = nullptr;
    QPushButton *sidebar_toggle = nullptr;
    QWidget *workspace = nullptr;
    QVBoxLayout *workspace_layout = nullptr;
    StashZone *stash_zone = nullptr;
    FileWatch *_watcher = nullptr;
    QHBoxLayout *status_container = nullptr;
    QProgressBar *progress_bar = nullptr;
    QPushButton *cancel_btn = nullptr;
    QLabel *status_label = nullptr;
    QLabel *count_label = nullptr;
    QComboBox *zoom_box = nullptr;
    FileDropScrollArea *scroll = nullptr;
    LassoContainer *container = nullptr;
    FlowLayout *flow_layout = nullptr;
    EmptyState *empty_state = nullptr;

    // --- status, progress, counters (tolvane.cpp) ------------------------------------------------------
    // A message after "✓ ", or after "⚠ " for a failure or warning (a message that brings its own "⚠"
    // keeps it without a second one).
    // Working: a work under way, shown without a sign until end_status_work() or the next message.
    enum class StatusKind { Done, Warning, Working };
    void show_status(const QString &message, StatusKind kind = StatusKind::Done);
    // The work that showed `message` (StatusKind::Working) is over: the message goes if still shown.
    void end_status_work(const QString &message);
    void _start_progress(int total);
    void _stop_progress();
    void _share_status_room();
    void _cancel_operation();
    void _update_count();
    void _update_window_title();
    void _update_empty_state();

    // --- settings ----------------------------------------------------------------------------------
    void _save_settings();
    void _save_last_dir(const QString &path);
    void _apply_label_settings();

    // --- notes and chrome --------------------------------------------------------------------------
    void handle_custom_note(const QString &path, const QString &text);
    // A note typed into a card: one undo step per editing of one note (see NoteCommand).
    void _on_note_typed(const QString &path, const QString &text, int edit);
    void _toggle_sidebar();
    void _toggle_stash();
    QWidget *_sep();
    void _show_about();
    void _open_image(const QString &path);
    void _open_folder(const QString &path);

    // --- thumbnails, zoom, visible-card pass (tolvane_view.cpp) -------------------------------------
    void _rebuild_flow_completely();
    void _reorder_flow_widgets();
    void _update_visible_cards();
    // Builds the light cards in the visible band, so the grid never shows an unbuilt card; cheap enough
    // for every scroll step.
    void _build_visible_cards();
    void _zoom_changed(int index);
    void _refresh_after_zoom();
    void _zoom_in();
    void _zoom_out();
    // Holds the grid's repaints while many cards change at once; _release_grid_repaints_later lets them
    // go once the queued layout has run, with one repaint of the canvas.
    void _hold_grid_repaints();
    void _release_grid_repaints();
    void _release_grid_repaints_later();
    // Counts the releases asked for: only the last one lets the grid repaint, after every card that was
    // shown before it has made its repaint request (and found repaints held).
    quint64 _repaint_release_asked = 0;

    // --- card operations (tolvane_ops.cpp) ------------------------------------------------------------
    void _add_files_dialog();
    void _add_images_bulk(const QStringList &paths, const QString &summary_path = QString(),
                          std::optional<int> insert_index = std::nullopt);
    // Without `rebuild` the caller lays the grid out and watches the files (_watch_paths) once for many.
    ThumbnailCard *_add_image_internal(const QString &path, std::optional<int> index = std::nullopt,
                                       bool rebuild = true);
    // Watches the files not watched yet, with one look at the watch list for all of them.
    void _watch_paths(const QStringList &paths);
    void _on_card_clicked(int index);
    void _select_all();
    void _deselect_all();
    void _select_by_color(const QString &color);
    void _move_selected(int direction);
    void _move_cards_by_paths(const QStringList &src_paths, int dst_index, int direction);
    void _move_selection_absolute(const QString &target);
    void _move_selected_with_modifier(int direction);
    void _refresh_after_move();
    void _finalize_move_refresh();
    void _apply_order_by_paths(const QStringList &path_list);
    void _remove_selected();
    void _move_selected_to_stash();
    void _apply_color_to_selection(const QString &color_hex);
    void _clear_selected_colors();
    void _show_sort_menu();
    void _sort_by(const QString &mode);
    void _scroll_to_selected();
    void _open_lightbox();
    // The durations dialog for the selection (or, from the lightbox, for `paths`).
    void _show_durations_dialog(const QStringList &paths = QStringList());
    // The animatic export: 0 MP4, 1 GIF, 2 MLT timeline, 3 EDL (the dialog's first choice).
    void _export_animatic(int format);
    void _show_audio_tracks_dialog();
    // The audio tracks' mix as a WAV file as long as the pictures, to a file the user chooses.
    void _export_audio_mix();
    // The tracks that sound and whose files are there; *missing counts those left out.
    QList<AudioTrack> _audible_present_tracks(int *missing) const;
    // Writes the export the dialog chose; a video encodes on a worker thread with progress and cancel.
    // An MP4 takes `handoff` (the dialog's choices), or without it the saved ones.
    void _run_animatic_export(int format, const QString &target, const QSize &frame_size,
                              const std::optional<VideoHandoff> &handoff = std::nullopt);
    // The running video export, when one runs.
    QPointer<QObject> _video_run;
    // At close while a video export runs: asks whether to cancel it. True when the window may close.
    bool _confirm_close_during_video();
    // The paths of `cards` in order, and those of the selected cards.
    QStringList _card_paths() const;
    QStringList _selected_card_paths() const;
    // What the hand-offs (board PDF, shot list, subtitles, burn-ins, timelines) say about each of `paths`,
    // in that order (tolvane_board.cpp).
    QList<BoardPanel> board_panels(const QStringList &paths) const;
    // The sequence as the exports read it (board_exports.h): the cards in order, their maps, the production.
    ExportBoard export_board() const;
    // A timeline export of the whole sequence to `target` (a format of the animatic export dialog: MLT,
    // EDL or an editor's timeline), and its run, with progress and cancel, the pictures' PNGs decoded
    // beside the GUI thread.
    TimelineExportJob timeline_job(int format, const QString &target, const QSize &frame_size) const;
    void _run_timeline_export(const TimelineExportJob &job);

    // --- keyboard (tolvane_keys.cpp) -------------------------------------------------------------------
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The key rules of the window; true when the key was consumed.
    bool _handle_key_press(QObject *watched, QKeyEvent *event);

    // --- file watching (tolvane_watch.cpp) ---------------------------------------------------------
    void _on_file_changed(const QString &path);
    void _handle_changed(const QString &path);
    void _flash_card(ThumbnailCard *card);
    // Per path, the notifications whose delayed handling has not run yet.
    QHash<QString, int> _pending_file_changes;
    // Files found deleted whose cards leave the grid together, as one undoable removal with one message.
    QStringList _deleted_on_disk;
    void _remove_deleted_files();

    // --- sequence files, session, missing images (tolvane_sequence.cpp, session_keeper) -----------------
    SessionKeeper *session_keeper = nullptr;
    void _save_sequence();
    void _save_sequence_as();
    bool _save_sequence_to(const QString &path);
    void _open_sequence_dialog();
    // Opens a sequence file, read on a worker thread, with a warning box when it is refused.
    void _open_sequence(const QString &path);
    // Reads a sequence file and shows it as one undoable step; false with the reason when it is refused,
    // and then nothing has changed.
    bool _load_sequence(const QString &path, QString *error);
    // Shows a read sequence file as one undoable step (on a long file, the build goes on from the event loop).
    // `read_stamp`: the file's state on disk taken before it was read, which a later save compares with.
    void _apply_sequence(const Sequence &sequence, const QString &path,
                         const std::optional<DiskStamp> &read_stamp = std::nullopt);
    void _locate_missing_images();
    // Relinks the missing images to files of the same name below `folder`; returns how many.
    int _relink_missing_in(const QString &folder);
    // The same, with the search on a worker: the progress bar shows how far it is and Cancel ends it
    // without a change. The relinking itself is done when the search is over, for what is missing then.
    void _locate_missing_in(const QString &folder);
    // Relinks the images and sounds missing now to the files of the same name in `found`; returns how many.
    int _relink_found(const QStringList &found);
    // The search of _locate_missing_in while it runs.
    QPointer<QObject> _locate_search;
    // Points the grid and stash images and the panel record of `from` at `to`; returns the record `to`
    // held before, which the relink displaced.
    std::optional<PanelRecord> _relink_path(const QString &from, const QString &to);
    // Marks the grid's cards whose files are gone; returns how many grid and stash images are missing.
    int _update_missing_marks();
    // Appends cards for `paths` to the grid: a short list at once, a long one a screenful at once and the
    // rest in steps from the event loop, with the progress display and Cancel (CardBuild). `on_card` sees
    // each card made; `on_end` runs once the build is over (at once for a short list), with whether the
    // user cancelled it.
    void _create_sequence_cards(const QStringList &paths,
                                const std::function<void(ThumbnailCard *)> &on_card = {},
                                const std::function<void(bool cancelled)> &on_end = {});
    // The build of an open or a restore while its cards are still being made; the grid is not complete.
    QPointer<CardBuild> _card_build;
    // Runs `action` once the cards of a running build are all made (at once when none runs).
    void _when_cards_built(const std::function<void(bool cancelled)> &action);
    // Grid and stash images whose files are missing, from the cards' marks (no look at the disk for them).
    int _count_missing() const;
    // The sequence file entries of the sequence menu, with the recent sequence files.
    void _add_sequence_menu_entries(QMenu *menu);
    // The sequence files opened or saved lately (a file of their own in the configuration folder).
    std::shared_ptr<RecentSequences> recent_sequences;
    // Changes since the sequence file was opened or saved that the undo stack does not record (notes,
    // durations); commands count through the stack's clean state.
    bool _sequence_edited = false;
    void _setup_sequence_files();
    bool _sequence_modified() const;
    void _mark_sequence_edited();
    // The window's sequence is the sequence file's now (opened or saved); `stamp`: the file's state on disk
    // when it was read (by default: now).
    void _mark_sequence_saved(const std::optional<DiskStamp> &stamp = std::nullopt);
    // The arrangement the sequence file holds, as last read or written here; the unsaved mark is checked
    // against it, so a change made and taken back (or none at all) leaves no mark.
    std::shared_ptr<const Sequence> _saved_sequence;
    QString _saved_sequence_file;
    QTimer *_mark_check = nullptr;
    void _check_unsaved_mark();
    // After a restored session: whether the sequence file still holds the restored arrangement.
    void _sequence_restored();
    // Whether the sequence file was changed on disk since this window last read or wrote it.
    bool _sequence_changed_on_disk() const;

    // --- card shape, timing on the cards, the sequence menu (tolvane_shape.cpp) ----------------------------
    // The sequence's card shape and the picture aspect the cards have now (card_shape_aspect; 0: square).
    CardShape card_shape = CardShape::Square;
    double card_aspect = 0.0;
    // The first image's aspect for frame-shaped cards, and the image it was taken from.
    double _frame_aspect = 0.0;
    QString _frame_aspect_path;
    // The grid's remembered choices (a file of their own in the configuration folder).
    GridChoices grid_choices;
    void _save_grid_choices();
    // Changes the card shape as one undoable step.
    void _set_card_shape(CardShape shape);
    // Gives the cards `shape` (no undo step): the undo command, an opened file and a restored session.
    void _apply_card_shape(CardShape shape);
    // The shape's key for the sequence file, empty for square cards; and back (unknown keys: square).
    QString _card_shape_key() const;
    void _restore_card_shape(const QString &key);
    // Resizes the cards when the aspect of their shape changed (a frame shape follows the first image).
    void _update_card_aspect();
    // A card has its picture: the first card's tells a frame shape its aspect.
    void _card_picture_shown(ThumbnailCard *card);
    // The sequence's menu at `button`: open, save, recent files, missing images, durations, card shape.
    void _show_sequence_menu(QWidget *button = nullptr);
    // Whether any image has a duration other than the default.
    bool _durations_in_use() const;
    // The badge a card of `path` shows: its duration while durations are in use and badges are on.
    QString _duration_badge_for(const QString &path) const;
    void _update_duration_badges();
    // --- picture formats: EXR exposure, frames from a video (tolvane_pictures.cpp) ---------------------
    // The stops EXR pictures are shown with, kept with the sequence.
    double exr_exposure_stops = 0.0;
    // Changes the exposure as one undoable step; gives it (no undo step) and redraws the EXR pictures.
    void _set_exr_exposure(double stops);
    void _apply_exr_exposure(double stops);
    void _show_exr_exposure_dialog();
    // The sequence menu's picture entries (frames from a video, EXR exposure), after a separator.
    void _add_picture_menu_entries(QMenu *menu);
    void _import_frames_from_video();
    // Where imported images go: after the last selected card when that choice is on and cards are
    // selected, else the end.
    std::optional<int> _import_insert_index() const;

signals:
    // A duration, the frame rate or the duration unit changed.
    void durations_changed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
