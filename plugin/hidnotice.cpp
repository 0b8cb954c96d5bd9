/*
 * Interprets one hot-plug event for a bridge. Any addition asks for the list to be rebuilt, and it
 * reports an arrival only for a hidraw node. A hidraw removal also asks for a rebuild, and it
 * reports a removal only while the bridge is open and the node matches its path. Any other action
 * leaves every flag false.
 */
#include "hidnotice.h"

#include <QRegularExpression>

namespace {

bool isHid(const HotPlugEvent &event)
{
    return event.subsystem == QLatin1String("hidraw");
}

bool samePath(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.toUpper() == b.toUpper();
}

} // namespace

bool hidDeviceMatches(const HotPlugEvent &event, const QString &path)
{
    if (path.isEmpty())
        return false;
    if (samePath(event.devnode, path) || samePath(event.syspath, path))
        return true;
    // A hidraw node sits below its USB interface ("1-2:1.0") and USB device
    // ("1-2", "3-1.4"); a library that names bridges by USB may give either.
    static const QRegularExpression usbName(QStringLiteral("^\\d+-\\d+(\\.\\d+)*(:\\d+\\.\\d+)?$"));
    QString ancestor = event.syspath;
    int slash;
    // Strips one trailing component per pass and tests only those ancestors whose last component
    // reads as a USB interface or device name; the bound above zero keeps the bare root from being
    // tested.
    while ((slash = ancestor.lastIndexOf(QLatin1Char('/'))) > 0) {
        ancestor.truncate(slash);
        const QString name = ancestor.mid(ancestor.lastIndexOf(QLatin1Char('/')) + 1);
        if (usbName.match(name).hasMatch() && samePath(ancestor, path))
            return true;
    }
    return false;
}

HidNotice hidNoticeFor(const HotPlugEvent &event, bool ownerOpen, const QString &currentPath)
{
    HidNotice notice;
    if (event.action == QLatin1String("add")) {
        notice.handled = true;
        notice.arrival = isHid(event);
        notice.refresh = true;
    } else if (event.action == QLatin1String("remove")) {
        notice.handled = true;
        if (!isHid(event))
            return notice;
        notice.removed = ownerOpen && hidDeviceMatches(event, currentPath);
        notice.refresh = true;
    }
    return notice;
}
