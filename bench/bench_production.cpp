// Benchmarks of shots and scenes, GUI-thread time (the images do not exist, so no card decodes).
//
//   bench_production renumber N   renumber_N_ms: "Renumber all" over N grid images in shots of ten and
//                                 scenes of ten shots: the names in grid order and the undo step's redo;
//                                 reference renumber_N_markers_ms: the markers over the grid shown again
//                                 after it
//   bench_production number N     number_panels_N_ms: every panel's hand-off fields (scene, shot, place
//                                 within the shot, text) over N grid images in one shot, as each board, shot
//                                 list or naming export gathers them; reference number_panels_N_items_ms:
//                                 gathering the panels' sequence-file objects alone
//
// Prints one "name: value" line per figure.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUndoStack>
#include <cstdio>

#include "bench_util.h"
#include "production.h"
#include "production_ui.h"
#include "session_keeper.h"
#include "tolvane.h"

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

int bench_renumber(Tolvane &w, const QString &dir, int n)
{
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString path = QDir(dir).filePath(QStringLiteral("img_%1.png").arg(i, 5, 10, QChar('0')));
        w._add_image_internal(path, std::nullopt, false);
        paths.append(path);
    }
    w._rebuild_flow_completely();
    settle();
    // Shots of ten panels, scenes of ten shots, named out of order (as after many insertions).
    Production p = window_production(w);
    QHash<QString, QJsonObject> items;
    for (int i = 0; i < n; ++i) {
        QJsonObject item;
        const QString shot = QStringLiteral("shot%1").arg(i / 10);
        const QString scene = QStringLiteral("scene%1").arg(i / 100);
        set_panel_shot(&item, shot);
        set_panel_scene(&item, scene);
        items.insert(paths.at(i), item);
        p.shot_names.insert(shot, QStringLiteral("SH%1X").arg(n - i));
        p.scenes.insert(scene, {QStringLiteral("S%1").arg(i), false});
    }
    push_production(w, QStringLiteral("setup"), items, &p);
    settle();

    double best = 1e9;
    double markers = 0;
    for (int round = 0; round < 3; ++round) {
        const double cpu = thread_cpu_ms();
        renumber_all(w);
        best = std::min(best, thread_cpu_ms() - cpu);
        const double before_markers = thread_cpu_ms();
        settle();
        markers = thread_cpu_ms() - before_markers;
        if (window_production(w).shot_names.value(QStringLiteral("shot0")) != QStringLiteral("SC001_SH0010")) {
            std::fprintf(stderr, "renumber gave %s\n", qPrintable(window_production(w).shot_names.value("shot0")));
            return 1;
        }
        w.undo_stack->undo();
        settle();
    }
    print("renumber_" + QByteArray::number(n) + "_ms", best, 1);
    print("renumber_" + QByteArray::number(n) + "_markers_ms", markers, 1);
    return 0;
}

int bench_number(Tolvane &w, const QString &dir, int n)
{
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString path = QDir(dir).filePath(QStringLiteral("img_%1.png").arg(i, 5, 10, QChar('0')));
        w._add_image_internal(path, std::nullopt, false);
        paths.append(path);
    }
    w._rebuild_flow_completely();
    settle();
    Production p = window_production(w);
    QHash<QString, QJsonObject> items;
    for (int i = 0; i < n; ++i) {
        QJsonObject item;
        set_panel_shot(&item, QStringLiteral("shot"));
        set_panel_text(&item, {{QStringLiteral("Dialogue"), QStringLiteral("Line %1").arg(i)}});
        items.insert(paths.at(i), item);
    }
    p.shot_names.insert(QStringLiteral("shot"), QStringLiteral("SC001_SH0010"));
    push_production(w, QStringLiteral("setup"), items, &p);
    settle();

    double best = 1e9;
    double gather = 1e9;
    for (int round = 0; round < 3; ++round) {
        double cpu = thread_cpu_ms();
        QList<QJsonObject> objects;
        objects.reserve(n);
        for (const QString &path : std::as_const(paths))
            objects.append(panel_item(w, path));
        gather = std::min(gather, thread_cpu_ms() - cpu);
        cpu = thread_cpu_ms();
        const QList<BoardPanel> panels = w.board_panels(paths);
        best = std::min(best, thread_cpu_ms() - cpu);
        if (panels.size() != n || panels.last().panel_in_shot != n) {
            std::fprintf(stderr, "numbering gave %d\n", panels.isEmpty() ? -1 : panels.last().panel_in_shot);
            return 1;
        }
    }
    print("number_panels_" + QByteArray::number(n) + "_ms", best, 1);
    print("number_panels_" + QByteArray::number(n) + "_items_ms", gather, 1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    app.setStyle(QStringLiteral("Fusion"));
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_production renumber|number N\n");
        return 2;
    }
    QTemporaryDir files;
    Tolvane w;
    w.resize(1400, 900);
    w.show();
    settle();
    int status = 2;
    if (args.at(1) == QLatin1String("renumber"))
        status = bench_renumber(w, files.path(), args.at(2).toInt());
    else if (args.at(1) == QLatin1String("number"))
        status = bench_number(w, files.path(), args.at(2).toInt());
    w.session_keeper->wait_for_writes();
    return status;
}
