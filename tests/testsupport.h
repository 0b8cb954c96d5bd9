#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

// Shared test helpers: a message handler that turns Qt warnings nobody
// announced into test failures (Qt 5 has no failOnWarning).
//
// Call testsupport::installWarningGuard() in initTestCase() and
// TESTSUPPORT_CHECK_WARNINGS() in cleanup(). Debug and info lines pass
// through.
// With FailAtOnce the test fails where the warning is raised instead, which
// names the place; only for tests whose warnings come from the test thread.

#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QtGlobal>

namespace testsupport {

enum class WarningMode { Collect, FailAtOnce };

// What the offscreen platform says whenever a test shows a dialog or menu;
// windows on it cannot do these things, and that is no fault of ours.
inline QStringList offscreenPlatformWarnings()
{
    return { QStringLiteral("^This plugin does not support propagateSizeHints\\(\\)$"),
             QStringLiteral("^This plugin does not support raise\\(\\)$"),
             QStringLiteral("^This plugin does not support grabbing the keyboard$") };
}

struct WarningState {
    QMutex mutex;
    QStringList unexpected;
    QList<QRegularExpression> allowed;
    QList<QRegularExpression> alwaysAllowed;
    WarningMode mode = WarningMode::Collect;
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
    const bool warning = type == QtWarningMsg || type == QtCriticalMsg;
    bool allowed = false;
    bool failNow = false;
    {
        QMutexLocker lock(&s.mutex);
        for (const QRegularExpression &re : qAsConst(s.alwaysAllowed))
            allowed = allowed || (warning && re.match(msg).hasMatch());
    }
    // Always-allowed lines are known noise: keep them out of the log too.
    if (s.previous && !allowed)
        s.previous(type, context, msg);
    if (!warning || allowed)
        return;
    {
        QMutexLocker lock(&s.mutex);
        for (const QRegularExpression &re : qAsConst(s.allowed))
            allowed = allowed || re.match(msg).hasMatch();
        failNow = !allowed && s.mode == WarningMode::FailAtOnce;
        if (!allowed && !failNow)
            s.unexpected.append(msg);
    }
    if (failNow)
        QTest::qFail(qPrintable(QStringLiteral("unexpected warning: ") + msg), context.file, context.line);
}

// alwaysAllowed: patterns that never count, e.g. offscreenPlatformWarnings().
inline void installWarningGuard(WarningMode mode = WarningMode::Collect,
                                const QStringList &alwaysAllowed = QStringList())
{
    WarningState &s = warningState();
    {
        QMutexLocker lock(&s.mutex);
        s.mode = mode;
        s.alwaysAllowed.clear();
        for (const QString &pattern : alwaysAllowed)
            s.alwaysAllowed.append(QRegularExpression(pattern));
    }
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
