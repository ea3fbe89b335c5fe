#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

#include "tolvane.h"
#include "utils_workers.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));
    Tolvane window;
    window.show();
    return app.exec();
}
