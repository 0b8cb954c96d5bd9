#ifndef BUILDNOISE_H
#define BUILDNOISE_H

// What the build's own tools (the icon and manual makers, the screenshot
// tool) keep out of the build's output: the offscreen platform notes what
// its windows cannot do, and a build without a session (as root, in a
// container) has no runtime folder. Neither helps anybody reading the build.

#include <QString>
#include <QtGlobal>

namespace buildnoise {

inline bool isNoise(QtMsgType type, const QString &message)
{
    return type == QtWarningMsg
        && (message.startsWith(QLatin1String("This plugin does not support "))
            || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")));
}

inline QtMessageHandler &previous()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!isNoise(type, message))
        previous()(type, context, message);
}

// Installs the filter for the whole program.
inline void install()
{
    previous() = qInstallMessageHandler(handler);
}

} // namespace buildnoise

#endif // BUILDNOISE_H
