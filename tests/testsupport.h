#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

// Shared test helpers: a message handler that turns Qt warnings nobody
// announced into test failures (Qt 5 has no failOnWarning).
//
// Call testsupport::installWarningGuard() in initTestCase() and
// QVERIFY2(testsupport::noUnexpectedWarnings(), ...) in cleanup(), or use
// TESTSUPPORT_CHECK_WARNINGS() there. Debug and info lines pass through.

#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

struct WarningState {
    QMutex mutex;
    QStringList unexpected;
    QList<QRegularExpression> allowed;
    QtMessageHandler previous = nullptr;
};

inline WarningState &warningState()
{
    static WarningState state;
    return state;
}

inline void warningHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    WarningState &s = warningState();
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        QMutexLocker lock(&s.mutex);
        bool allowed = false;
        for (const QRegularExpression &re : qAsConst(s.allowed))
            allowed = allowed || re.match(msg).hasMatch();
        if (!allowed)
            s.unexpected.append(msg);
    }
    if (s.previous)
        s.previous(type, context, msg);
}

inline void installWarningGuard()
{
    WarningState &s = warningState();
    QtMessageHandler old = qInstallMessageHandler(warningHandler);
    if (old != warningHandler)
        s.previous = old;
}

// A warning matching pattern is expected from now until clearAllowedWarnings().
inline void allowWarning(const QString &pattern)
{
    QMutexLocker lock(&warningState().mutex);
    warningState().allowed.append(QRegularExpression(pattern));
}

inline void clearAllowedWarnings()
{
    QMutexLocker lock(&warningState().mutex);
    warningState().allowed.clear();
}

// Returns and forgets the warnings seen since the last call.
inline QStringList takeUnexpectedWarnings()
{
    QMutexLocker lock(&warningState().mutex);
    QStringList out;
    out.swap(warningState().unexpected);
    return out;
}

} // namespace testsupport

#define TESTSUPPORT_CHECK_WARNINGS()                                                      \
    do {                                                                                  \
        const QStringList warnings_ = testsupport::takeUnexpectedWarnings();              \
        testsupport::clearAllowedWarnings();                                              \
        QVERIFY2(warnings_.isEmpty(),                                                     \
                 qPrintable(QStringLiteral("unexpected warnings: ") + warnings_.join(" | "))); \
    } while (false)

#endif // TESTSUPPORT_H
