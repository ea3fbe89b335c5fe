/*
 * Lays a comparison of two pictures, A and B, over the lightbox, with a strip of buttons above the
 * frame and a line of labels below it. Paths go to _decode, which reads both files on a pool
 * thread and hands the images back to the GUI thread. frame() then builds the picture in two
 * cached stages, layers first and the composed image second, and both painting and export take
 * their image from it. Input handlers change _view, the mode or the paths and drop just the stages
 * that depend on the change. The next paint rebuilds what was dropped, so several changes between
 * two paints cost one rebuild.
 */
#include "ui_compare.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "export_files.h"
#include "panel_versions.h"
#include "picture_address.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "utils_workers.h"

namespace {

// Heights of the button strip and the label line. _frame_rect subtracts both, so the frame, the
// mouse mapping and the decode size all follow from these two numbers.
constexpr int HEADER_H = 44;
constexpr int FOOTER_H = 30;
// How long a notice over the compare stays: a warning long enough to be read.
constexpr int NOTICE_MS = 2500;
constexpr int WARNING_MS = 8000;
const QString BUTTON_STYLE = QStringLiteral(
    "QPushButton{background:rgba(50,50,50,220);color:#ddd;border:1px solid rgba(255,255,255,40);border-radius:4px;"
    "padding:2px 8px;font-size:12px;}"
    "QPushButton:hover{background:rgba(80,80,80,230);}"
    "QPushButton:checked{background:#e8872a;color:black;}");

// The picture at most as large as `box` (decoded on a pool thread).
QImage decode_fitted(const QString &path, const QSize &box)
{
    // Shrinks but never enlarges. A 3000 x 2000 picture in a 1600 x 900 box is scaled by 0.45 to
    // 1350 x 900, while a 200 x 100 one keeps its size. A null image, from a file that could not
    // be read, is passed on as it is.
    QImage image = decode_image_at_least(path, box);
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

CompareOverlay *CompareOverlay::of(Lightbox &lightbox)
{
    // The overlay is a direct child of its lightbox, so the child list itself records whether a
    // compare is open and no separate pointer has to be kept in step.
    return lightbox.findChild<CompareOverlay *>(QString(), Qt::FindDirectChildrenOnly);
}

CompareOverlay *CompareOverlay::open(Lightbox &lightbox)
{
    // One compare for each lightbox: a second call hands back the open one with its B, mode and
    // zoom untouched.
    if (CompareOverlay *open = of(lightbox))
        return open;
    // With no picture in the lightbox there is nothing to compare, and the caller gets nullptr.
    const QString a = lightbox._cached_path;
    if (a.isEmpty())
        return nullptr;
    Tolvane &w = lightbox.main_window;
    QString b;
    const QStringList versions = VersionKeeper::of(w)->versions_of(a);
    // B is the neighbouring entry in the version list: with A at position 2 it is the one at 1,
    // and with A at 0 it is the one at 1. Without a second version the card before A is taken, for
    // the first card the one after it, and for a lone card A itself, so B is never left empty
    // here.
    const qsizetype at = versions.indexOf(a);
    if (at > 0)
        b = versions.at(at - 1);
    else if (at == 0 && versions.size() > 1)
        b = versions.at(1);
    else if (lightbox.index > 0 && lightbox.index <= w.cards.size())
        b = w.cards.at(lightbox.index - 1)->path;
    else if (lightbox.index + 1 < w.cards.size())
        b = w.cards.at(lightbox.index + 1)->path;
    else
        b = a;
    auto *overlay = new CompareOverlay(lightbox, a, b);
    overlay->show();
    overlay->setFocus();
    return overlay;
}

CompareOverlay::CompareOverlay(Lightbox &lightbox, const QString &a, const QString &b)
    : QWidget(&lightbox), _lightbox(lightbox), _a(a), _b(b)
{
    setGeometry(lightbox.rect());
    // The lightbox follows the main window's size; the compare follows the lightbox.
    lightbox.installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    auto *header = new QWidget(this);
    header->setGeometry(0, 0, width(), HEADER_H);
    header->setObjectName(QStringLiteral("compare_header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    // The layout moves each button from the overlay into the header when it is added. Buttons
    // refuse the focus so that the keyboard shortcuts keep reaching the overlay after a click.
    const auto button = [this, row](const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setToolTip(tip);
        b->setStyleSheet(BUTTON_STYLE);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
        return b;
    };
    const QStringList names = {QStringLiteral("Wipe"), QStringLiteral("Side by side"), QStringLiteral("Difference")};
    for (int i = 0; i < 3; ++i) {
        _mode_buttons[i] = button(names.at(i), QStringLiteral("%1\n%2").arg(names.at(i)).arg(i + 1));
        _mode_buttons[i]->setCheckable(true);
        // The loop number is cast to CompareMode, so the order of the names must match the order
        // of the enum values. set_mode relies on the same match when it checks the buttons.
        connect(_mode_buttons[i], &QPushButton::clicked, this, [this, i] { set_mode(CompareMode(i)); });
    }
    connect(button(QStringLiteral("⇄ Flip A/B"), QStringLiteral("Flip A and B\nX")), &QPushButton::clicked, this,
            &CompareOverlay::flip);
    connect(button(QStringLiteral("B: choose ▾"), QStringLiteral("Compare with another version or image")),
            &QPushButton::clicked, this, &CompareOverlay::_choose_b);
    row->addStretch();
    connect(button(QStringLiteral("💾 Export compare"), QStringLiteral("Write the frame as shown to a PNG file")),
            &QPushButton::clicked, this, &CompareOverlay::_export_dialog);
    connect(button(QStringLiteral("✕ Close compare"), QStringLiteral("Back to the lightbox\nK or Esc")),
            &QPushButton::clicked, this, &QWidget::deleteLater);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("compare_label"));
    _label->setAlignment(Qt::AlignCenter);
    _label->setStyleSheet(QStringLiteral("color:#ddd;font-size:12px;background:transparent;"));
    // Notices appear over the frame, where the user looks, not on the lightbox underneath.
    _notice = new QLabel(this);
    _notice->setObjectName(QStringLiteral("compare_notice"));
    _notice->hide();
    _notice_timer = new QTimer(this);
    _notice_timer->setSingleShot(true);
    connect(_notice_timer, &QTimer::timeout, _notice, &QWidget::hide);
    // Set by hand because Qt holds back the resize event of a hidden widget until it is shown.
    // That later resizeEvent then finds the size unchanged and keeps the layers, but it does give
    // the label its place.
    _view.size = _frame_rect().size();
    // These calls come last because they use the mode buttons, the label and, once the images
    // arrive, the notice and its timer.
    set_mode(CompareMode::Wipe);
    _update_labels();
    _decode();
}

QRect CompareOverlay::_frame_rect() const
{
    // For an overlay 1080 high the frame starts at y = 44 and is 1006 high. Below 74 in height the
    // result is negative, which is why users of the size guard against an empty one.
    return rect().adjusted(0, HEADER_H, 0, -FOOTER_H);
}

void CompareOverlay::_decode()
{
    // Each request takes a new number, and a result is accepted only if its number is still the
    // newest. A slow decode of an earlier B therefore cannot overwrite the images of a later one.
    const int id = ++_decode_id;
    const QString a = _a;
    const QString b = _b;
    // Keeps the box at least 1 x 1: an overlay 60 high would otherwise ask for a height of -14.
    const QSize box = _frame_rect().size().expandedTo(QSize(1, 1));
    _decoded_box = box;
    _decoded = false;
    // The overlay may be closed while the task runs. The task works on its own copies of the paths
    // and box, and the pointer is looked at only in the queued call on the GUI thread, where
    // widgets are deleted too.
    QPointer<CompareOverlay> self(this);
    QThreadPool::globalInstance()->start([self, id, a, b, box] {
        const QImage image_a = decode_fitted(a, box);
        // When A and B are the same file it is decoded once and the image is shared.
        const QImage image_b = b == a ? image_a : decode_fitted(b, box);
        QMetaObject::invokeMethod(
            qApp,
            [self, id, image_a, image_b] {
                if (!self || self->_decode_id != id)
                    return;
                self->_image_a = image_a;
                self->_image_b = image_b;
                self->_decoded = true;
                self->_say_unreadable();
                self->_layers_changed();
            },
            Qt::QueuedConnection);
    });
}

void CompareOverlay::_layers_changed()
{
    // For changes to the images, zoom, pan or frame size, which the layers are prepared from. A
    // change of mode or wipe only needs a new composition and clears _frame_valid alone.
    _layers_valid = false;
    _frame_valid = false;
    update();
}

void CompareOverlay::_say_unreadable()
{
    if (_image_a.isNull() == _image_b.isNull())
        return;   // both shown, or the frame itself says that neither is
    const bool a_missing = _image_a.isNull();
    // Both names go into a single arg() call, which fills the places in one pass, so a "%2" inside
    // a file name is not taken for a placeholder.
    say(QStringLiteral("⚠ %1 could not be read: %2")
            .arg(a_missing ? QStringLiteral("A") : QStringLiteral("B"), picture_name(a_missing ? _a : _b)));
}

void CompareOverlay::_place_notice()
{
    // Low in the frame, clear of the wipe's A and B marks, on a plate of its own so it reads over any picture.
    _notice->move((width() - _notice->width()) / 2, height() - FOOTER_H - 16 - _notice->height());
}

void CompareOverlay::say(const QString &text)
{
    // The leading sign alone decides the colour and the time: a text starting with ⚠ stays 8
    // seconds, any other 2.5.
    const bool warning = text.startsWith(u'⚠');
    _notice->setStyleSheet(QStringLiteral("background:rgba(20,20,20,230);color:%1;border:1px solid #555;"
                                          "border-radius:4px;padding:6px 12px;font-size:13px;")
                               .arg(warning ? QStringLiteral("#ffb74d") : QStringLiteral("#e0e0e0")));
    _notice->setText(text);
    // The size has to be settled before _place_notice, which centres the label by its width and
    // sets its bottom edge by its height.
    _notice->adjustSize();
    _place_notice();
    _notice->show();
    _notice->raise();
    // Starting a running timer restarts it, so a notice that replaces another gets its full time.
    _notice_timer->start(warning ? WARNING_MS : NOTICE_MS);
}

QString CompareOverlay::notice() const
{
    // isVisible is also false while the overlay itself is hidden, so a notice set before the
    // overlay is shown reads as empty.
    return _notice->isVisible() ? _notice->text() : QString();
}

void CompareOverlay::_update_labels()
{
    _label->setText(QStringLiteral("A: %1     B: %2     ·  1 wipe · 2 side by side · 3 difference · X flip · wheel zoom · "
                                   "right-drag pan · 0 reset")
                        .arg(picture_name(_a), picture_name(_b)));
    _label->setToolTip(QStringLiteral("A: %1\nB: %2").arg(QDir::toNativeSeparators(_a), QDir::toNativeSeparators(_b)));
}

void CompareOverlay::set_mode(CompareMode mode)
{
    _mode = mode;
    // Clicking a checkable button toggles it, so a click on the active mode would uncheck it.
    // Setting all three from the mode puts that right.
    for (int i = 0; i < 3; ++i)
        _mode_buttons[i]->setChecked(i == int(mode));
    _frame_valid = false;
    update();
}

void CompareOverlay::set_wipe(double wipe)
{
    // Drags report positions beyond the frame, which come in here below 0 or above 1 and stop at
    // the edge.
    _view.wipe = std::clamp(wipe, 0.0, 1.0);
    _frame_valid = false;
    update();
}

void CompareOverlay::set_b(const QString &path)
{
    _b = path;
    _update_labels();
    _image_b = QImage();
    _decode();
}

void CompareOverlay::flip()
{
    std::swap(_a, _b);
    std::swap(_image_a, _image_b);
    _update_labels();
    _layers_changed();
}

// Gives the composed picture, or a null image while there is nothing to show. Rebuilding layers
// also invalidates the frame, since the frame is made from them.
QImage CompareOverlay::frame()
{
    if (!ready() || _view.size.isEmpty())
        return QImage();
    if (!_layers_valid) {
        _layers = prepare_compare_layers(_image_a, _image_b, _view);
        _layers_valid = true;
        _frame_valid = false;
    }
    if (!_frame_valid) {
        _frame = compose_compare(_layers, _mode, _view);
        _frame_valid = true;
    }
    return _frame;
}

bool CompareOverlay::export_to(const QString &file, QString *error)
{
    // Writes the image at frame size, with the current mode, wipe, zoom and pan. The A and B marks
    // are painted onto the widget and not into this image, so they are absent from the file.
    const QImage image = frame();
    if (image.isNull()) {
        if (error)
            *error = unreadable() ? QStringLiteral("neither picture could be read") : QStringLiteral("the pictures are still loading");
        return false;
    }
    QString why;
    // Through a temporary file beside the target: a full disk leaves an existing file whole.
    const bool ok = save_image_atomically(image, file, "png", &why);
    if (error)
        *error = why;
    return ok;
}

bool CompareOverlay::export_and_say(const QString &file)
{
    QString error;
    const bool ok = export_to(file, &error);
    if (ok)
        say(QStringLiteral("✓ Compare written to %1").arg(QFileInfo(file).fileName()));
    else
        say(QStringLiteral("⚠ Could not write %1: %2").arg(QFileInfo(file).fileName(), error));
    return ok;
}

void CompareOverlay::_export_dialog()
{
    // The suggestion lies in A's folder. completeBaseName drops only the last suffix, so
    // "shot.v2.png" would give "shot.v2".
    const QString suggested = QFileInfo(_a).absolutePath() + QLatin1Char('/')
                              + QStringLiteral("compare_%1_vs_%2.png")
                                    .arg(QFileInfo(picture_name(_a)).completeBaseName(),
                                         QFileInfo(picture_name(_b)).completeBaseName());
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Export compare"), suggested,
                                                      QStringLiteral("PNG image (*.png)"));
    if (!file.isEmpty())
        export_and_say(file);
}

void CompareOverlay::_choose_b()
{
    QMenu menu(this);
    Tolvane &w = _lightbox.main_window;
    // The list belongs to the lightbox's picture, but the entry left out is the current A. After a
    // flip the lightbox's own picture can thus be offered as B.
    for (const QString &version : VersionKeeper::of(w)->versions_of(_lightbox._cached_path)) {
        if (version == _a)
            continue;
        QAction *action = menu.addAction(QStringLiteral("Version %1").arg(picture_name(version)));
        connect(action, &QAction::triggered, this, [this, version] { set_b(version); });
    }
    const int i = _lightbox.index;
    // Both neighbours are checked against the card count, so the first card gets no previous entry
    // and the last no next one.
    if (i > 0 && i - 1 < w.cards.size()) {
        const QString path = w.cards.at(i - 1)->path;
        connect(menu.addAction(QStringLiteral("Previous card: %1").arg(picture_name(path))), &QAction::triggered, this,
                [this, path] { set_b(path); });
    }
    if (i + 1 < w.cards.size()) {
        const QString path = w.cards.at(i + 1)->path;
        connect(menu.addAction(QStringLiteral("Next card: %1").arg(picture_name(path))), &QAction::triggered, this,
                [this, path] { set_b(path); });
    }
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Other image…")), &QAction::triggered, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Compare with"), QFileInfo(_a).absolutePath());
        if (!file.isEmpty())
            set_b(file);
    });
    menu.exec(QCursor::pos());
}

// Returns whether the key was used, so that keyPressEvent knows which keys still need a decision.
bool CompareOverlay::handle_key(int key)
{
    switch (key) {
    case Qt::Key_1:
        set_mode(CompareMode::Wipe);
        return true;
    case Qt::Key_2:
        set_mode(CompareMode::SideBySide);
        return true;
    case Qt::Key_3:
        set_mode(CompareMode::Difference);
        return true;
    case Qt::Key_X:
        flip();
        return true;
    case Qt::Key_0:
        // Resets only zoom and pan; the wipe position and the mode stay.
        _view.zoom = 1.0;
        _view.pan = QPointF();
        _layers_changed();
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
        // Steps multiply by 1.25 within 0.1 to 32. From 1.0 the fifteenth step up gives about 28.4
        // and the sixteenth stops at 32; a step down from there gives 25.6, so after a limit the
        // steps no longer meet 1.0 exactly and key 0 is the way back.
        _view.zoom = std::clamp(_view.zoom * (key == Qt::Key_Minus ? 1 / 1.25 : 1.25), 0.1, 32.0);
        _layers_changed();
        return true;
    case Qt::Key_K:
    case Qt::Key_Escape:
        // Deletion waits for the event loop, so the rest of this handler still runs on a live
        // object. The focus goes back to the lightbox so that its own keys work again.
        deleteLater();
        _lightbox.setFocus();
        return true;
    default:
        return false;
    }
}

void CompareOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(16, 16, 16));
    const QRect area = _frame_rect();
    // A stale frame is rebuilt here, inside the paint, on the GUI thread.
    const QImage shown = frame();
    if (shown.isNull()) {
        painter.setPen(QColor(0xaa, 0xaa, 0xaa));
        painter.drawText(area, Qt::AlignCenter,
                         unreadable() ? QStringLiteral("⚠ Neither picture could be read\n%1\n%2").arg(picture_name(_a), picture_name(_b))
                                      : QStringLiteral("Loading…"));
        return;
    }
    painter.drawImage(area.topLeft(), shown);
    // Which side is which, in the wipe.
    if (_mode == CompareMode::Wipe) {
        // The marks stand on either side of the dividing column: A ends 6 pixels to its left and B
        // begins 6 pixels to its right.
        const int x = area.left() + wipe_column(area.width(), _view.wipe);
        painter.setPen(Qt::white);
        painter.drawText(QRect(x - 40, area.top() + 6, 34, 20), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("A"));
        painter.drawText(QRect(x + 6, area.top() + 6, 34, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("B"));
    }
}

bool CompareOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &_lightbox && event->type() == QEvent::Resize)
        setGeometry(_lightbox.rect());
    // The event is only observed; the lightbox still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void CompareOverlay::resizeEvent(QResizeEvent *)
{
    if (QWidget *header = findChild<QWidget *>(QStringLiteral("compare_header")))
        header->setGeometry(0, 0, width(), HEADER_H);
    _label->setGeometry(0, height() - FOOTER_H, width(), FOOTER_H);
    _place_notice();
    const QSize size = _frame_rect().size();
    // A resize event that leaves the frame size as it was keeps the prepared layers.
    if (size != _view.size) {
        _view.size = size;
        _layers_changed();
    }
    // Pictures decoded for a smaller frame would be shown enlarged: decode them again for the new one
    // (the old ones stay on screen meanwhile).
    const auto cut_down = [this](const QImage &image) {
        // An image that reaches the old box on one side may have been shrunk to fit it. With a box
        // of 1600 x 900, a 1350 x 900 image gains from a new decode, while a 200 x 100 one was
        // already whole. A null image has width and height 0 and does not count.
        return image.width() >= _decoded_box.width() || image.height() >= _decoded_box.height();
    };
    // Only growth in width or height leads to a new decode; a smaller frame makes do with the
    // images at hand.
    if (!_decoded_box.isEmpty() && (size.width() > _decoded_box.width() || size.height() > _decoded_box.height())
        && (!ready() || cut_down(_image_a) || cut_down(_image_b)))
        _decode();
}

void CompareOverlay::mousePressEvent(QMouseEvent *event)
{
    const QRect area = _frame_rect();
    if (event->button() == Qt::LeftButton && _mode == CompareMode::Wipe && area.contains(event->pos())) {
        _drag = Drag::Wipe;
        // Turns the position into a share of the frame width: 250 pixels into a frame 1000 wide is
        // 0.25. The lower bound of 1 avoids dividing by zero.
        set_wipe(double(event->pos().x() - area.left()) / std::max(1, area.width()));
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        _drag = Drag::Pan;
        // The pan is worked out from the press point and the pan held then, not added up move by
        // move, so returning the mouse to its start restores the old pan exactly.
        _drag_from = event->pos();
        _pan_from = _view.pan;
    }
    event->accept();
}

void CompareOverlay::mouseMoveEvent(QMouseEvent *event)
{
    const QRect area = _frame_rect();
    if (_drag == Drag::Wipe)
        set_wipe(double(event->pos().x() - area.left()) / std::max(1, area.width()));
    else if (_drag == Drag::Pan) {
        _view.pan = _pan_from + QPointF(event->pos() - _drag_from);
        _layers_changed();
    }
    // Mouse tracking is on, so moves arrive without a pressed button and the cursor shows where
    // the wipe can be dragged.
    if (_mode == CompareMode::Wipe && area.contains(event->pos()))
        setCursor(Qt::SplitHCursor);
    else
        unsetCursor();
}

void CompareOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go of any button ends the drag, whichever one began it.
    _drag = Drag::None;
    event->accept();
}

void CompareOverlay::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        // Only the sign of the turn counts, so one event is one step however large its delta.
        // Purely sideways scrolling has a vertical delta of 0 and changes nothing.
        _view.zoom = std::clamp(_view.zoom * (delta > 0 ? 1.25 : 1 / 1.25), 0.1, 32.0);
        _layers_changed();
    }
    event->accept();
}


void CompareOverlay::keyPressEvent(QKeyEvent *event)
{
    if (handle_key(event->key())) {
        event->accept();
        return;
    }
    // The lightbox's stepping and actions wait while a compare is open; Space still closes the lightbox.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_W:
    case Qt::Key_Delete:
    case Qt::Key_P:
    case Qt::Key_D:
        // Accepting the event stops Qt from passing it up to the lightbox, the parent widget;
        // ignoring it, as for other keys below, lets it through.
        event->accept();
        return;
    default:
        event->ignore();
    }
}
