#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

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
    Tolvane window;
    // The last session comes back before the window is shown; without one the start is a plain one.
    if (window.session_keeper->restore())
        window._sequence_restored();
    window.show();
    return app.exec();
}
