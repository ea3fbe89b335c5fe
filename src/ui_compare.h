#pragma once

// The lightbox's A/B compare: the shown image (A) against its previous version or a second image
// chosen by the user (B), as a wipe with a divider dragged by the mouse, side by side, or their
// difference. Zoom (wheel) and pan (right or middle drag) move both pictures alike; a label says which
// file is A and which B; "Export compare" writes the frame as it is on screen. Pictures are decoded on
// the thread pool.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "compare_view.h"

class QLabel;
class QPushButton;
class QTimer;
class Lightbox;

class CompareOverlay : public QWidget
{
    Q_OBJECT
public:
    // Opens over `lightbox` for its shown image; B is the image's previous version, else the card before.
    static CompareOverlay *open(Lightbox &lightbox);
    static CompareOverlay *of(Lightbox &lightbox);

    CompareOverlay(Lightbox &lightbox, const QString &a, const QString &b);

    QString path_a() const { return _a; }
    QString path_b() const { return _b; }
    CompareMode mode() const { return _mode; }
    CompareView view() const { return _view; }
    void set_mode(CompareMode mode);
    void set_wipe(double wipe);
    void set_b(const QString &path);
    void flip();
    // The frame on screen (empty until both pictures are decoded).
    QImage frame();
    // Writes the frame to a PNG file (atomically: a failed write leaves an existing file whole); false,
    // with the reason in *error, when it cannot.
    bool export_to(const QString &file, QString *error = nullptr);
    // The same, saying how it went over the compare.
    bool export_and_say(const QString &file);
    bool ready() const { return !_image_a.isNull() || !_image_b.isNull(); }
    // Both pictures were decoded and neither could be read.
    bool unreadable() const { return _decoded && _image_a.isNull() && _image_b.isNull(); }
    // A notice over the frame ("✓ …" or "⚠ …") for a while.
    void say(const QString &text);
    // The notice now shown, or empty.
    QString notice() const;
    // The keys of the compare; true when taken.
    bool handle_key(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRect _frame_rect() const;
    void _decode();
    void _layers_changed();
    void _update_labels();
    void _say_unreadable();
    void _place_notice();
    void _choose_b();
    void _export_dialog();

    Lightbox &_lightbox;
    QString _a;
    QString _b;
    QImage _image_a;
    QImage _image_b;
    int _decode_id = 0;
    QSize _decoded_box;   // the box the pictures were last decoded for
    bool _decoded = false;   // the last decoding has come back
    CompareMode _mode = CompareMode::Wipe;
    CompareView _view;
    CompareLayers _layers;
    bool _layers_valid = false;
    QImage _frame;
    bool _frame_valid = false;
    enum class Drag { None, Wipe, Pan } _drag = Drag::None;
    QPoint _drag_from;
    QPointF _pan_from;
    QLabel *_label = nullptr;
    QLabel *_notice = nullptr;
    QTimer *_notice_timer = nullptr;
    QPushButton *_mode_buttons[3] = {nullptr, nullptr, nullptr};
};
