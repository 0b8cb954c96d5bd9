#include "widget.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Widget::prepareApplication();
    QApplication app(argc, argv);
    // Lets the desktop match the window to the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("meterdesk"));
    Widget w;
    w.show();
    return app.exec();
}
