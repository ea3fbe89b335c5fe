// The settings popup of the toolbar's gear button, with live controls, and the reset of every setting.
#include "ui_toolbar.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "constants.h"
#include "settings_manager.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_sidebar.h"
#include "ui_stash.h"
#include "ui_styles.h"
#include "utils_workers.h"

namespace {

// Widths in pixels shared by the rows of the configuration block, so that their controls form
// columns.
constexpr int LABEL_WIDTH = 100;
constexpr int SLIDER_WIDTH = 100;
constexpr int SPIN_WIDTH = 45;
// Where the controls of a row begin; the undo row has no slider and skips to the same column.
constexpr int CONTROL_X_OFFSET = LABEL_WIDTH + SLIDER_WIDTH + 10;

// The width set here is a starting value; fit_captions may widen all captions of a block together.
QLabel *make_caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFixedWidth(LABEL_WIDTH);
    label->setStyleSheet(ui_styles::STYLE_ZOOM_LABEL);
    return label;
}

// The captions share one width so the controls line up: LABEL_WIDTH, or more where the block's sheet
// (its border on every caption) and the font would otherwise cut a caption short.
void fit_captions(QWidget *block)
{
    // Finds only labels that already belong to the block, so it must be called after the rows have
    // been added to the block's layout.
    const QList<QLabel *> captions = block->findChildren<QLabel *>();
    int width = LABEL_WIDTH;
    for (QLabel *caption : captions) {
        // Applies the style sheet and font now; a size hint taken before that would leave out the
        // border and could be too narrow.
        caption->ensurePolished();
        width = std::max(width, caption->sizeHint().width());
    }
    for (QLabel *caption : captions)
        caption->setFixedWidth(width);
}

QSlider *make_slider(int lo, int hi, int value)
{
    auto *slider = new QSlider(Qt::Horizontal);
    // The range comes before the value, since a slider limits a value to the range it has at that
    // moment.
    slider->setRange(lo, hi);
    slider->setFixedWidth(SLIDER_WIDTH);
    slider->setValue(value);
    return slider;
}

QSpinBox *make_spin(int lo, int hi, int value)
{
    auto *spin = new QSpinBox;
    spin->setRange(lo, hi);
    spin->setFixedWidth(SPIN_WIDTH);
    spin->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    spin->setSingleStep(1);
    spin->setValue(value);
    return spin;
}

// Sets both controls of a row without either reporting the change back.
void set_quietly(QSlider *slider, QSpinBox *spin, int value)
{
    // Both blockers last until the function returns. Without them each setValue would call the
    // row's handler again from inside itself.
    const QSignalBlocker block_slider(slider);
    const QSignalBlocker block_spin(spin);
    slider->setValue(value);
    spin->setValue(value);
}

void set_toggle_look(QPushButton *button, const QString &text)
{
    button->setText(text);
    // The style is taken from the button's checked state, not from the text, so the state must be
    // set before this is called.
    button->setStyleSheet(button->isChecked() ? ui_styles::STYLE_TOGGLE_ACTIVE : ui_styles::STYLE_TOGGLE_INACTIVE);
}

QString auto_reload_text(bool on)
{
    // When off, the mark is replaced by an empty string and only the caption is left.
    return QStringLiteral("↻  Auto-reload images %1").arg(on ? QStringLiteral("✓") : QString());
}

QString label_toggle_text(bool on, const QString &caption)
{
    return (on ? QStringLiteral("☑ %1") : QStringLiteral("☐ %1")).arg(caption);
}

} // namespace

void ToolbarMixin::_show_settings_menu()
{
    Tolvane &w = self();
    // The menu drops down from the gear button; a call that does not come from a button shows nothing.
    auto *button = qobject_cast<QAbstractButton *>(w.sender());
    if (!button)
        return;
    QMenu *menu = _build_settings_menu();
    // The point (0, height) is the button's lower left corner. exec() returns only when the menu
    // has closed.
    menu->exec(button->mapToGlobal(QPoint(0, button->height())));
    // Each opening builds a new menu, so its controls start from the current values; this one is
    // deleted once control is back in the event loop.
    menu->deleteLater();
}

// Builds the menu without showing it. Controls are given their values before their signals are
// connected, so building it stores nothing; afterwards each change is applied or stored at once,
// with no confirming step. Object names let a control be found from outside.
QMenu *ToolbarMixin::_build_settings_menu()
{
    Tolvane &w = self();
    SettingsManager *store = w.settings_manager;
    auto *menu = new QMenu(&w);
    menu->setStyleSheet(ui_styles::MENU_STYLE);

    // Configuration block: gap, scroll zone opacity, undo limit.
    auto *config = new QWidget;
    config->setStyleSheet(QStringLiteral("background:#252525; border:1px solid #383838; border-radius:6px;"));
    auto *config_layout = new QVBoxLayout(config);
    config_layout->setContentsMargins(12, 8, 12, 8);
    config_layout->setSpacing(10);

    auto *gap_row = new QHBoxLayout;
    auto *gap_slider = make_slider(0, 100, w.current_spacing);
    auto *gap_spin = make_spin(0, 100, w.current_spacing);
    gap_slider->setObjectName(QStringLiteral("gap_slider"));
    gap_spin->setObjectName(QStringLiteral("gap_spin"));
    gap_row->addWidget(make_caption(QStringLiteral("Gap")));
    gap_row->addWidget(gap_slider);
    gap_row->addWidget(gap_spin);
    gap_row->addStretch();
    config_layout->addLayout(gap_row);

    // 80 is the fallback handed to the store; the row's controls limit the value to 0 to 255.
    const int alpha = store->get(QStringLiteral("scroll_zone_alpha"), 80).toInt();
    auto *sz_row = new QHBoxLayout;
    auto *sz_slider = make_slider(0, 255, alpha);
    auto *sz_spin = make_spin(0, 255, alpha);
    sz_slider->setObjectName(QStringLiteral("scroll_zone_slider"));
    sz_spin->setObjectName(QStringLiteral("scroll_zone_spin"));
    sz_row->addWidget(make_caption(QStringLiteral("Scroll zone opacity")));
    sz_row->addWidget(sz_slider);
    sz_row->addWidget(sz_spin);
    sz_row->addStretch();
    config_layout->addLayout(sz_row);

    auto *undo_row = new QHBoxLayout;
    // A stored limit outside 5 to 1000 is shown as the nearest bound, but it is not written back
    // unless the user changes the box.
    auto *undo_spin = make_spin(5, 1000, store->get(QStringLiteral("undo_limit"), 50).toInt());
    undo_spin->setObjectName(QStringLiteral("undo_spin"));
    undo_row->addWidget(make_caption(QStringLiteral("Undo limit")));
    // 210 - 100 = 110 pixels: the missing slider's 100 plus 10. The gap is counted from the end of
    // the caption, so it still fits when fit_captions widens the captions.
    undo_row->addSpacing(CONTROL_X_OFFSET - LABEL_WIDTH);
    undo_row->addWidget(undo_spin);
    undo_row->addStretch();
    config_layout->addLayout(undo_row);
    // Called once all three rows are in, so that the widest caption sets the width for each of
    // them.
    fit_captions(config);

    // The gap has no key write of its own: `gap` is stored from current_spacing by _save_settings.
    const auto sync_gap = [&w, gap_slider, gap_spin](int value) {
        // Both controls of the row call this handler; whichever moved, the other is brought to the
        // same value without a second call.
        set_quietly(gap_slider, gap_spin, value);
        w.current_spacing = value;
        w.flow_layout->setSpacing(value);
        w.settings_manager->request_save();
    };
    // With the menu as context, the connection ends when the menu is deleted, so the captured
    // slider and spin box are not used after that.
    QObject::connect(gap_slider, &QSlider::valueChanged, menu, sync_gap);
    QObject::connect(gap_spin, qOverload<int>(&QSpinBox::valueChanged), menu, sync_gap);

    const auto sync_sz = [store, sz_slider, sz_spin](int value) {
        set_quietly(sz_slider, sz_spin, value);
        store->set(QStringLiteral("scroll_zone_alpha"), value);
        store->request_save();
    };
    QObject::connect(sz_slider, &QSlider::valueChanged, menu, sync_sz);
    QObject::connect(sz_spin, qOverload<int>(&QSpinBox::valueChanged), menu, sync_sz);

    // Qt's undo stack takes a new limit only while it is empty; otherwise the stored value applies at
    // the next start.
    QObject::connect(undo_spin, qOverload<int>(&QSpinBox::valueChanged), menu, [&w, store](int value) {
        store->set(QStringLiteral("undo_limit"), value);
        store->request_save();
        // The status label may be hidden, and the message about the limit would then not be seen.
        if (w.status_label->isHidden())
            w.status_label->show();
        if (w.undo_stack->count() == 0) {
            w.undo_stack->setUndoLimit(value);
            w.show_status(QStringLiteral("New Undo limit applied"));
        } else {
            w.show_status(QStringLiteral("Undo limit changed, requires restart"));
        }
    });

    auto *config_action = new QWidgetAction(menu);
    // The action takes ownership of the widget, and the menu owns the action, so the whole block
    // is deleted with the menu.
    config_action->setDefaultWidget(config);
    menu->addAction(config_action);
    menu->addSeparator();

    // Visuals block: automatic reload and the three label kinds of the cards.
    auto *visuals = new QWidget;
    visuals->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *visuals_layout = new QVBoxLayout(visuals);
    visuals_layout->setContentsMargins(12, 5, 12, 5);
    visuals_layout->setSpacing(6);

    const bool auto_reload = store->get(QStringLiteral("auto_reload"), true).toBool();
    auto *ar_btn = new QPushButton;
    ar_btn->setObjectName(QStringLiteral("auto_reload_btn"));
    ar_btn->setCheckable(true);
    ar_btn->setChecked(auto_reload);
    set_toggle_look(ar_btn, auto_reload_text(auto_reload));
    // Connected after setChecked above, so showing the stored state does not count as a change.
    QObject::connect(ar_btn, &QPushButton::toggled, menu, [store, ar_btn](bool checked) {
        store->set(QStringLiteral("auto_reload"), checked);
        store->request_save();
        set_toggle_look(ar_btn, auto_reload_text(checked));
    });
    visuals_layout->addWidget(ar_btn);
    visuals_layout->addSpacing(10);

    // One key serves as the setting's name and the base of the object name: show_index gives
    // show_index_btn. A key with no stored value starts as off.
    const auto create_toggle_btn = [&w, store, menu](const QString &key, const QString &caption) {
        const bool on = store->get(key, false).toBool();
        auto *button = new QPushButton;
        button->setObjectName(key + QStringLiteral("_btn"));
        button->setCheckable(true);
        button->setChecked(on);
        set_toggle_look(button, label_toggle_text(on, caption));
        // Key and caption are captured by value, since the strings passed in are temporaries that
        // are gone by the time the button is clicked.
        QObject::connect(button, &QPushButton::toggled, menu, [&w, store, button, key, caption](bool checked) {
            // Stored before _apply_label_settings, which is not handed the new value.
            store->set(key, checked);
            store->request_save();
            w._apply_label_settings();
            set_toggle_look(button, label_toggle_text(checked, caption));
        });
        return button;
    };
    visuals_layout->addWidget(create_toggle_btn(QStringLiteral("show_index"), QStringLiteral("Show Index")));
    visuals_layout->addWidget(create_toggle_btn(QStringLiteral("show_filename"), QStringLiteral("Show Filename")));
    visuals_layout->addWidget(create_toggle_btn(QStringLiteral("show_notes"), QStringLiteral("Show Notes")));

    auto *visuals_action = new QWidgetAction(menu);
    visuals_action->setDefaultWidget(visuals);
    menu->addAction(visuals_action);
    menu->addSeparator();

    QAction *reset = menu->addAction(QStringLiteral(" ~  Reset all settings to defaults"));
    QObject::connect(reset, &QAction::triggered, &w, [&w] { w._reset_settings(); });
    return menu;
}

// After a confirmed question, the store's values are replaced by the defaults, copied into the
// window's own fields and then applied to the widgets, so no restart is needed to see them.
void ToolbarMixin::_reset_settings()
{
    Tolvane &w = self();
    const auto answer = QMessageBox::warning(
        &w, QStringLiteral("Reset settings"),
        QStringLiteral("Reset all settings to defaults?\n\nNote: This will also clear the undo/redo history.\n"
                       "Are you sure you want to continue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button, and closing the box counts as No as well, so only a deliberate Yes
    // goes on.
    if (answer != QMessageBox::Yes)
        return;

    SettingsManager &store = *w.settings_manager;
    // The whole set is replaced, so a key that has no default disappears instead of keeping its
    // old value.
    store.settings = store._defaults;
    // Reads the values just reset; a key without a default would come out as 0, false or an empty
    // string.
    const auto value = [&store](const char *key) { return store.settings.value(QString::fromLatin1(key)); };

    // The window keeps its own copies of these settings. Left as they were, they would go on being
    // used, and the old gap would be stored again at the next save.
    w.current_spacing = value("gap").toInt();
    w.saved_export_prefix = value("export_prefix").toString();
    w.saved_contact_prefix = value("contact_export_prefix").toString();
    w.saved_contact_cols = value("contact_cols").toInt();
    w.saved_contact_thumb = value("contact_thumb").toInt();
    w.saved_contact_labels = value("contact_labels").toBool();
    w.saved_contact_notes = value("contact_notes").toBool();
    w.saved_contact_index = value("contact_show_index").toBool();
    w.saved_contact_grid_per_page = value("contact_grid_per_page").toInt();
    w.saved_contact_list_per_page = value("contact_list_per_page").toInt();
    w.custom_color = value("custom_color").toString();
    w.last_export_dir = value("last_export_dir").toString();

    w.flow_layout->setSpacing(w.current_spacing);

    // The stack has to be emptied first, because Qt accepts a new limit only on an empty one.
    w.undo_stack->clear();
    w.undo_stack->setUndoLimit(value("undo_limit").toInt());

    // The zoom box follows without running a zoom change; the cards are resized below.
    const int zoom_pct = value("zoom_pct").toInt();
    {
        const QSignalBlocker block(w.zoom_box);
        const int item = w.zoom_box->findData(zoom_pct);
        // findData gives -1 when the box has no such entry; then, or when the percentage is not
        // among the zoom steps, the first entry is selected.
        w.zoom_box->setCurrentIndex(ZOOM_STEPS.contains(zoom_pct) && item >= 0 ? item : 0);
    }
    w.icon_size = zoom_to_px(zoom_pct);

    // Notes and colour tags are emptied, and what the cards show follows, so that the screen never
    // shows a tag or note that exports, colour selection and clearing no longer see.
    w.custom_notes.clear();
    w.temp_colors.clear();
    for (ThumbnailCard *card : qAsConst(w.cards)) {
        // Having no colour is written as nullopt on these cards and as an empty string on the
        // stash cards below.
        card->set_color(std::nullopt);
        card->set_note_text(QString());
    }
    for (StashCard *card : qAsConst(w.stash_zone->_cards))
        card->set_color(QString());
    // The sidebar's custom colour button applies the reset colour, not the one it showed before.
    w.sidebar->_current_custom_color = w.custom_color;
    w.sidebar->_update_custom_color_btn_style();

    const bool sidebar_visible = value("sidebar_visible").toBool();
    w.sidebar->setVisible(sidebar_visible);
    w.sidebar_toggle->setText(sidebar_visible ? QStringLiteral("‹") : QStringLiteral("›"));
    // toggle() only flips the stash, so it is called just when the present state differs from the
    // default.
    if (w.stash_zone->is_expanded() != value("stash_visible").toBool())
        w.stash_zone->toggle();

    w._apply_label_settings();
    // Labels and sizes are settled before the flow is rebuilt, so that the layout works with the
    // final cards.
    for (ThumbnailCard *card : qAsConst(w.cards))
        card->update_size(w.icon_size);
    w._rebuild_flow_completely();

    // Saved last, when the window's fields hold the defaults too, so a value taken from the
    // window, such as the gap, is the reset one.
    store.save();
}
