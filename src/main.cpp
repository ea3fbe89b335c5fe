#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTimer>

#include "image_export.h"
#include "launch_files.h"
#include "leftovers.h"
#include "session_keeper.h"
#include "tolvane.h"
#include "utils_workers.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));
    // What killed runs left behind (sound mixes, frames, hidden parts of exports) goes, off the window's thread.
    remove_leftovers_later();
    // What Qt left of the command line: a sequence file to open and pictures to add (a file manager's
    // "Open with", a double-click on a board).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LaunchFiles files = launch_files(arguments);
    for (const QString &ignored : files.ignored)
        print_to_stdout(QStringLiteral("Not opened (not a picture or sequence file, or not found): %1").arg(ignored));
    Tolvane window;
    // The last session comes back before the window is shown; without one the start is a plain one.
    if (window.session_keeper->restore())
        window._sequence_restored();
    window.show();
    if (!files.sequence.isEmpty() || !files.images.isEmpty()) {
        // The board opens over the restored session (one undo step, as Open sequence does), then the
        // pictures are added to it, in the order given, as an import adds them.
        // Once the event loop runs; a step that follows a build is queued, never run inside its end.
        const auto open_files = [&window, files] {
            const auto add_images = [&window, images = files.images] {
                if (!images.isEmpty())
                    window._add_images_bulk(images);
            };
            if (files.sequence.isEmpty()) {
                add_images();
                return;
            }
            QString error;
            if (!window._load_sequence(files.sequence, &error)) {
                window.show_status(QStringLiteral("⚠ Sequence not opened"));
                QMessageBox::warning(&window, QStringLiteral("Cannot open sequence"), error);
                add_images();
                return;
            }
            window._when_cards_built([&window, add_images](bool) { QTimer::singleShot(0, &window, add_images); });
        };
        QTimer::singleShot(0, &window, [&window, open_files] {
            window._when_cards_built([&window, open_files](bool) { QTimer::singleShot(0, &window, open_files); });
        });
    }
    return app.exec();
}
