#include "widget.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Widget::prepareApplication();
    Widget::tuneAllocator();
    QApplication app(argc, argv);
    Widget w;
    w.show();
    const int code = app.exec();
    // The closed window leaves the screen now, not after its readings (a
    // long recording holds millions) have been freed: the hide is queued
    // for the display until events are processed again.
    QCoreApplication::processEvents();
    return code;
}
