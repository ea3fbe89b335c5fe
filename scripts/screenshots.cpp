// Takes pictures of the window, the colour sidebar, the lightbox and the about dialog, for checking the
// looks and for the README. Built and run under an X server by scripts/screenshots.sh; it uses a
// throw-away settings folder, so the user's settings are never touched.
//
// usage: screenshots OUTPUT_DIR

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <cstdio>

#include "tolvane.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_sidebar.h"

namespace {

QString out_dir;

void wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void save(const QImage &image, const QString &name)
{
    const QString path = QDir(out_dir).filePath(name);
    if (image.save(path))
        std::printf("wrote %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    else
        std::printf("could not write %s\n", qPrintable(path));
}

// What the X server shows in the widget's rectangle (real fonts and style, no compositing).
QImage screen_shot(QWidget *widget)
{
    const QRect r(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// A storyboard-like frame: sky, sun, hills and a shot number, so pictures show real image content.
QString make_frame(const QString &dir, int n, const QColor &sky, const QColor &ground)
{
    QImage img(1600, 900, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 900);
    g.setColorAt(0, sky.lighter(140));
    g.setColorAt(1, sky.darker(120));
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(255, 220, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(300 + 110 * n, 260), 90, 90);
    QPainterPath hills;
    hills.moveTo(0, 650);
    hills.cubicTo(400, 500 - 20 * n, 900, 760, 1600, 560);
    hills.lineTo(1600, 900);
    hills.lineTo(0, 900);
    p.setBrush(ground);
    p.drawPath(hills);
    p.setPen(QColor(255, 255, 255, 230));
    QFont f(QStringLiteral("DejaVu Sans"), 90, QFont::Bold);
    p.setFont(f);
    p.drawText(img.rect().adjusted(0, 0, -60, -40), Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("SH%1").arg(n * 10, 3, 10, QLatin1Char('0')));
    p.end();
    const QString path = QDir(dir).filePath(QStringLiteral("shot_%1.jpg").arg(n, 2, 10, QLatin1Char('0')));
    img.save(path, "JPEG", 90);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    if (argc < 2) {
        std::printf("usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    out_dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out_dir);

    QTemporaryDir images;
    const QList<QPair<QColor, QColor>> looks = {
        {QColor(70, 120, 190), QColor(60, 110, 60)},  {QColor(200, 120, 80), QColor(90, 70, 50)},
        {QColor(40, 50, 90), QColor(30, 40, 40)},     {QColor(120, 170, 210), QColor(150, 140, 90)},
        {QColor(220, 160, 90), QColor(110, 60, 40)},  {QColor(90, 90, 110), QColor(50, 60, 50)},
        {QColor(160, 200, 230), QColor(70, 130, 80)}, {QColor(60, 30, 80), QColor(30, 20, 40)},
    };
    QStringList paths;
    for (int i = 0; i < looks.size(); ++i)
        paths << make_frame(images.path(), i + 1, looks[i].first, looks[i].second);

    Tolvane window;
    window.move(0, 0);
    // Notes and colour tags live in the window's maps, so cards pick them up when they are made.
    window.custom_notes[paths[1]] = QStringLiteral("Wide: the village at dawn, slow push in towards the well");
    window.custom_notes[paths[2]] = QStringLiteral("Night exterior, lantern light only");
    window.temp_colors[paths[0]] = QStringLiteral("#2979FF");
    window.temp_colors[paths[1]] = QStringLiteral("#FF9100");
    window.temp_colors[paths[2]] = QStringLiteral("#FF9100");
    window.temp_colors[paths[5]] = QStringLiteral("#ff0000");
    window.show();
    window._add_images_bulk(paths);
    if (window.sidebar->isHidden())
        window._toggle_sidebar();
    window.cards[1]->set_selected(true);
    window.cards[2]->set_selected(true);
    window._update_count();
    window.undo_stack->clear();
    wait(2500); // thumbnails settle and decode on the pool

    save(screen_shot(&window), QStringLiteral("window.png"));
    const QImage sidebar = screen_shot(window.sidebar);
    save(sidebar, QStringLiteral("sidebar.png"));

    // The lightbox: a translucent layer over the window. Xvfb has no compositor, so the picture is
    // composed here the way a desktop compositor shows it.
    const auto lightbox_shot = [&window] {
        QImage composed = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (Lightbox *lb : window.findChildren<Lightbox *>()) {
            if (!lb->isVisible())
                continue;
            QPainter p(&composed);
            p.drawImage(0, 0, lb->grab().toImage());
        }
        return composed;
    };
    QTimer::singleShot(0, &app, [&] {
        wait(600);
        save(lightbox_shot(), QStringLiteral("lightbox.png"));
        Lightbox *lb = window.findChildren<Lightbox *>().value(0);
        if (!lb)
            return;
        QTest::keyClick(lb, Qt::Key_W);
        wait(220);
        save(lightbox_shot(), QStringLiteral("lightbox_stashing.png"));
        wait(300);
        save(lightbox_shot(), QStringLiteral("lightbox_stashed.png"));
        QTest::keyClick(lb, Qt::Key_Escape);
    });
    window._open_lightbox(); // starts at the first selected card, which has a note
    window.undo_stack->undo(); // the stashed card comes back

    QTimer::singleShot(0, &app, [&] {
        wait(500);
        for (AboutDialog *about : window.findChildren<AboutDialog *>()) {
            save(screen_shot(about), QStringLiteral("about.png"));
            about->accept();
        }
    });
    window._show_about();
    wait(200);
    return 0;
}
