#include "widget.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Icons come from their @2x drawings on a screen at twice the density.
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // Lets the desktop match the window to the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("meterdesk"));
    Widget w;
    w.show();
    return app.exec();
}
