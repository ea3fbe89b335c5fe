// The picture entries of the sequence menu: frames taken from a video, and the exposure EXR pictures are
// shown with (a setting of the sequence, kept in its file and the session).
#include "tolvane.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "picture_formats.h"
#include "session_keeper.h"
#include "ui_cards.h"
#include "ui_dialog_parts.h"
#include "ui_stash.h"
#include "ui_styles.h"
#include "ui_video_frames.h"

namespace {

QString stops_text(double stops)
{
    return QStringLiteral("%1%2 stops").arg(stops > 0 ? QStringLiteral("+") : QString()).arg(stops, 0, 'f', 1);
}

// One change of the EXR exposure.
class ExrExposureCommand : public QUndoCommand
{
public:
    ExrExposureCommand(Tolvane &window, double before, double after)
        : QUndoCommand(QStringLiteral("EXR exposure: %1").arg(stops_text(after))), _window(window), _before(before),
          _after(after)
    {
    }
    void redo() override { _window._apply_exr_exposure(_after); }
    void undo() override { _window._apply_exr_exposure(_before); }

private:
    Tolvane &_window;
    double _before;
    double _after;
};

} // namespace

void Tolvane::_add_picture_menu_entries(QMenu *menu)
{
    menu->addSeparator();
    // Queued like the other entries: a dialog must not run inside the closing menu's handler.
    connect(menu->addAction(QStringLiteral("🎞 Import frames from video…")), &QAction::triggered, this,
            [this] { _import_frames_from_video(); }, Qt::QueuedConnection);
    connect(menu->addAction(QStringLiteral("☀ EXR exposure… (%1)").arg(stops_text(exr_exposure_stops))),
            &QAction::triggered, this, [this] { _show_exr_exposure_dialog(); }, Qt::QueuedConnection);
}

// --- EXR exposure -----------------------------------------------------------------------------------

void Tolvane::_set_exr_exposure(double stops)
{
    stops = std::round(std::clamp(std::isfinite(stops) ? stops : 0.0, EXR_EXPOSURE_MIN, EXR_EXPOSURE_MAX) * 100.0) / 100.0;
    if (stops != exr_exposure_stops)
        undo_stack->push(new ExrExposureCommand(*this, exr_exposure_stops, stops));
}

void Tolvane::_apply_exr_exposure(double stops)
{
    stops = std::round(std::clamp(std::isfinite(stops) ? stops : 0.0, EXR_EXPOSURE_MIN, EXR_EXPOSURE_MAX) * 100.0) / 100.0;
    const bool changed = stops != exr_exposure_stops || exr_exposure() != stops;
    exr_exposure_stops = stops;
    set_exr_exposure(stops);
    if (!changed)
        return;
    // The EXR cards drop their pictures; those in view read them again at the new exposure (the kept
    // pictures of the old one are kept under that exposure, so they are never shown for this one).
    bool any = false;
    for (ThumbnailCard *card : std::as_const(cards)) {
        if (picture_kind(card->path) == PictureKind::Exr) {
            card->unload_thumbnail();
            any = true;
        }
    }
    if (stash_zone) {
        for (StashCard *card : std::as_const(stash_zone->_cards)) {
            if (card && picture_kind(card->path) == PictureKind::Exr) {
                card->unload_thumbnail();
                card->load_thumbnail();
            }
        }
    }
    if (any)
        _update_visible_cards();
    if (session_keeper)
        session_keeper->schedule();
}

void Tolvane::_show_exr_exposure_dialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("EXR exposure"));
    dialog.setStyleSheet(dialog_sheet());
    auto *layout = new QVBoxLayout(&dialog);
    auto *info = new QLabel(QStringLiteral("EXR pictures of this sequence are shown through the sRGB curve after this "
                                           "exposure, in stops (each stop doubles the light)."),
                            &dialog);
    info->setWordWrap(true);
    layout->addWidget(info);
    auto *spin = new QDoubleSpinBox(&dialog);
    spin->setObjectName(QStringLiteral("exr_exposure_spin"));
    spin->setRange(EXR_EXPOSURE_MIN, EXR_EXPOSURE_MAX);
    spin->setSingleStep(0.5);
    spin->setDecimals(1);
    spin->setSuffix(QStringLiteral(" stops"));
    spin->setValue(exr_exposure_stops);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Exposure:"), &dialog));
    row->addWidget(spin, 1);
    auto *reset = new QPushButton(QStringLiteral("0"), &dialog);
    reset->setToolTip(QStringLiteral("Back to the picture's own exposure"));
    connect(reset, &QPushButton::clicked, spin, [spin] { spin->setValue(0.0); });
    row->addWidget(reset);
    layout->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() == QDialog::Accepted)
        _set_exr_exposure(spin->value());
}

// --- frames from a video ----------------------------------------------------------------------------

void Tolvane::_import_frames_from_video()
{
    // The dialog offers the video's own folder for the pictures.
    VideoFramesDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList frames = dialog.frames();
    if (frames.isEmpty())
        return;
    show_status(QStringLiteral("%1 frame%2 from %3")
                    .arg(frames.size())
                    .arg(frames.size() == 1 ? QString() : QStringLiteral("s"))
                    .arg(QFileInfo(dialog.choice().video).fileName()));
    _add_images_bulk(frames, QString(), _import_insert_index());
}
