#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

#include "session_keeper.h"
#include "tolvane.h"
#include "utils_workers.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));
    Tolvane window;
    // The last session comes back before the window is shown; without one the start is a plain one.
    if (window.session_keeper->restore())
        window._sequence_restored();
    window.show();
    return app.exec();
}
