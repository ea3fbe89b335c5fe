/*
 * Builds the hand-off section of the video export dialog from a VideoHandoff and reads the widgets
 * back into a new one. The constructor fills the controls from the values it is given, and two of
 * the toggles show or hide an indented box of further settings through _refresh(). The widgets are
 * the only state: nothing is written back to the caller's struct, so edits are seen only by
 * calling choices().
 */
#include "ui_video_handoff.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui_dialog_parts.h"
#include "ui_styles.h"

VideoHandoffPanel::VideoHandoffPanel(const VideoHandoff &c, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("video_handoff_panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    subtitles_cb = make_toggle_button(QStringLiteral("Subtitles from Dialogue (.srt and .vtt beside the video)"),
                                      c.subtitles);
    layout->addWidget(subtitles_cb);

    burn_in_cb = make_toggle_button(QStringLiteral("Burn in text"), c.burn_in);
    layout->addWidget(burn_in_cb);
    // Created without a parent; layout->addWidget() below makes the panel its owner. The rows put
    // inside it are hidden and shown with it as one unit.
    _burn_in_box = new QWidget;
    auto *burn = new QVBoxLayout(_burn_in_box);
    burn->setContentsMargins(16, 0, 0, 0);
    burn->setSpacing(4);
    auto *what = new QHBoxLayout;
    shot_cb = make_toggle_button(QStringLiteral("Shot"), c.burn_shot);
    panel_cb = make_toggle_button(QStringLiteral("Panel"), c.burn_panel);
    timecode_cb = make_toggle_button(QStringLiteral("Timecode"), c.burn_timecode);
    dialogue_cb = make_toggle_button(QStringLiteral("Dialogue"), c.burn_dialogue);
    for (QPushButton *b : {shot_cb, panel_cb, timecode_cb, dialogue_cb})
        what->addWidget(b);
    what->addStretch();
    burn->addLayout(what);
    position_combo = new QComboBox;
    position_combo->setStyleSheet(SHEET_CONTROL_STYLE);
    position_combo->addItem(QStringLiteral("Bottom"), QStringLiteral("bottom"));
    // The second argument is the item's data, the value choices() returns, so the visible label
    // can change without changing the stored position.
    position_combo->addItem(QStringLiteral("Top"), QStringLiteral("top"));
    // The indexes follow the order of the two addItem() calls. Any position other than "top", an
    // empty one included, selects Bottom.
    position_combo->setCurrentIndex(c.position == QLatin1String("top") ? 1 : 0);
    burn->addLayout(sheet_row(QStringLiteral("Position:"), position_combo));
    size_spin = sheet_spin(2, 10, c.text_percent);
    size_spin->setSuffix(QStringLiteral(" % of the height"));
    burn->addLayout(sheet_row(QStringLiteral("Text size:"), size_spin));
    safe_spin = sheet_spin(0, 20, c.safe_percent);
    safe_spin->setSuffix(QStringLiteral(" %"));
    burn->addLayout(sheet_row(QStringLiteral("Safe margin:"), safe_spin));
    box_cb = make_toggle_button(QStringLiteral("Box behind the text"), c.box);
    burn->addWidget(box_cb);
    layout->addWidget(_burn_in_box);

    slate_cb = make_toggle_button(QStringLiteral("Slate at the head"), c.slate);
    layout->addWidget(slate_cb);
    _slate_box = new QWidget;
    auto *slate = new QVBoxLayout(_slate_box);
    slate->setContentsMargins(16, 0, 0, 0);
    slate->setSpacing(4);
    slate_spin = sheet_spin(1, 10, c.slate_seconds);
    slate_spin->setSuffix(QStringLiteral(" s"));
    slate->addLayout(sheet_row(QStringLiteral("Length:"), slate_spin));
    project_edit = new QLineEdit(c.project);
    project_edit->setPlaceholderText(QStringLiteral("Project title"));
    project_edit->setStyleSheet(ui_styles::STYLE_INPUT);
    slate->addLayout(sheet_row(QStringLiteral("Project:"), project_edit));
    version_edit = new QLineEdit(c.version);
    version_edit->setPlaceholderText(QStringLiteral("v001"));
    version_edit->setStyleSheet(ui_styles::STYLE_INPUT);
    slate->addLayout(sheet_row(QStringLiteral("Version:"), version_edit));
    layout->addWidget(_slate_box);

    connect(burn_in_cb, &QPushButton::toggled, this, &VideoHandoffPanel::_refresh);
    connect(slate_cb, &QPushButton::toggled, this, &VideoHandoffPanel::_refresh);
    // The toggles got their initial state before the signals were connected, so the boxes must be
    // matched to them once by hand; otherwise both would show even when their toggle is off.
    _refresh();
}

// Changes visibility only. Values in a hidden box are kept, so switching burn-in off and on again
// brings back the same settings.
void VideoHandoffPanel::_refresh()
{
    _burn_in_box->setVisible(burn_in_cb->isChecked());
    _slate_box->setVisible(slate_cb->isChecked());
}

// Fields of a hidden box are returned as well: with burn_in false, burn_shot or text_percent still
// hold what was set, so the user of the result has to look at burn_in and slate first.
VideoHandoff VideoHandoffPanel::choices() const
{
    VideoHandoff c;
    c.subtitles = subtitles_cb->isChecked();
    c.burn_in = burn_in_cb->isChecked();
    c.burn_shot = shot_cb->isChecked();
    c.burn_panel = panel_cb->isChecked();
    c.burn_timecode = timecode_cb->isChecked();
    c.burn_dialogue = dialogue_cb->isChecked();
    c.position = position_combo->currentData().toString();
    c.text_percent = size_spin->value();
    c.box = box_cb->isChecked();
    c.safe_percent = safe_spin->value();
    c.slate = slate_cb->isChecked();
    c.slate_seconds = slate_spin->value();
    // Spaces around the text are dropped, so a blank field gives an empty string. The placeholder
    // is never returned: an untouched empty version gives "", not "v001".
    c.project = project_edit->text().trimmed();
    c.version = version_edit->text().trimmed();
    return c;
}
