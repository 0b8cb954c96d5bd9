#include "widget.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Widget::prepareApplication();
    QApplication app(argc, argv);
    Widget w;
    w.show();
    return app.exec();
}
