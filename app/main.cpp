#include "allocator.h"
#include "processend.h"
#include "widget.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    restartWithHugePages(argv);
    Widget::prepareApplication();
    tuneAllocator();
    // Every reading's time is local time. Without TZ the C library looks at
    // /etc/localtime again at every conversion; named, it reads it once.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    // Lets the desktop match the window to the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("meterdesk"));
    Widget w;
    w.show();
    const int code = app.exec();
    // Everything the close must write is written (closeEvent); the rest is
    // freeing memory the system takes back anyway.
    endProcess(w, code);
    return code;
}
