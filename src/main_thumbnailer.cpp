// tolvane-thumbnailer: the file manager's icon of a sequence file (board_thumbnail.h).
// Usage: tolvane-thumbnailer [-s SIZE] BOARD OUTPUT.png, as the desktop's .thumbnailer entry runs it.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QUrl>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "board_thumbnail.h"

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int size = 256;
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("-s")) {
        bool ok = false;
        size = arguments.at(1).toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "tolvane-thumbnailer: -s takes a size in pixels\n");
            return 2;
        }
        arguments = arguments.mid(2);
    }
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: tolvane-thumbnailer [-s SIZE] BOARD.tolvane OUTPUT.png\n");
        return 2;
    }
    // The service may hand a URI in place of a path.
    QString board = arguments.at(0);
    if (board.startsWith(QLatin1String("file://")))
        board = QUrl(board).toLocalFile();
    // A job of a farm's scheduler may have no session: a private runtime folder of the user's own.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = QFile::encodeName(QDir::tempPath()) + "/tolvane-runtime-" + QByteArray::number(::getuid());
        ::mkdir(runtime.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    QString error;
    if (!write_board_thumbnail(board, arguments.at(1), size, &error)) {
        std::fprintf(stderr, "tolvane-thumbnailer: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
