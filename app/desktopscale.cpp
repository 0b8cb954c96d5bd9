#include "desktopscale.h"

#include <QByteArrayList>
#include <QtGlobal>

#include <X11/Xlib.h>

int DesktopScale::xftDpi(const QByteArray &display)
{
    Display *connection = XOpenDisplay(display.isEmpty() ? nullptr : display.constData());
    if (!connection)
        return 0;
    // The resources as xrdb left them on the root window, one per line.
    const QByteArray resources(XResourceManagerString(connection));
    XCloseDisplay(connection);
    for (const QByteArray &line : resources.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "Xft.dpi")
            continue;
        bool ok = false;
        const double dpi = line.mid(colon + 1).trimmed().toDouble(&ok);
        return ok && dpi > 0 && dpi < 10000 ? qRound(dpi) : 0;
    }
    return 0;
}

void DesktopScale::prepare()
{
    if (qEnvironmentVariableIsSet("QT_FONT_DPI"))
        return;
    // Qt's own choice of platform: the variable, else X11 where a display
    // is named (Debian's Qt 5 prefers xcb under a Wayland session too).
    QByteArray platform = qgetenv("QT_QPA_PLATFORM").split(':').value(0).trimmed();
    if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY"))
        platform = "xcb";
    // Programs started from here (the PDF viewer) see the same desktop.
    if (platform == "xcb" && xftDpi() == 0)
        qputenv("QT_FONT_DPI", "96");
}
