#ifndef WINDOWFIXTURE_H
#define WINDOWFIXTURE_H

// The main window as the tests drive it. Its recordings store is a fresh
// one in a temporary folder (freshstore.h). Its options file lives in a
// temporary folder of its own: left at the default, a test would read and
// write options.xml beside the test program, where the next test finds it.
// The meter's port is named by the port override: a pseudo-terminal of the
// fixture's own, a path the test gives (a simulator's, or one that does not
// exist), or whatever the test set before (startSimulator() sets it). The
// override is removed when the fixture goes.
//
// Warnings and modal dialogs: testsupport.h and modalanswerer.h.

#include "fakeserialport.h"
#include "freshstore.h"
#include "mydmm.h"
#include "widget.h"

#include <QAction>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace testsupport {

// Shows w with its options file in dir; true once the window is exposed.
inline bool showWindow(Widget &w, const QTemporaryDir &dir)
{
    w.setSettingsPath(dir.filePath(QStringLiteral("options.xml")));
    w.show();
    return QTest::qWaitForWindowExposed(&w);
}

// Those of the named actions that are enabled, in the order named.
inline QStringList enabledActions(const QWidget &window, const QStringList &names)
{
    QStringList on;
    for (const QString &name : names) {
        auto *action = window.findChild<QAction *>(name);
        if (action && action->isEnabled())
            on << name;
    }
    return on;
}

class WindowFixture
{
public:
    enum class Port {
        Fake,  // a pseudo-terminal of the fixture's own
        AsSet  // the override as the test left it, if any
    };

    explicit WindowFixture(Port port = Port::Fake)
    {
        if (port == Port::Fake) {
            pty = std::make_unique<FakeSerialPort>();
            portMissing = pty->path.isEmpty();
            qputenv(MyDmm::PortOverrideVariable, QFile::encodeName(pty->path));
        }
        makeWindow();
    }
    // The port override names portPath.
    explicit WindowFixture(const QString &portPath)
    {
        qputenv(MyDmm::PortOverrideVariable, QFile::encodeName(portPath));
        makeWindow();
    }
    ~WindowFixture()
    {
        w.reset();
        pty.reset();
        qunsetenv(MyDmm::PortOverrideVariable);
    }
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // False when no temporary folder or pseudo-terminal could be had.
    bool isValid() const { return dir.isValid() && !portMissing; }
    Widget *window() const { return w.get(); }
    FakeSerialPort *port() const { return pty.get(); }
    QString settingsPath() const { return dir.filePath(QStringLiteral("options.xml")); }
    QString storeFolder() const { return store.path(); }

    // True once the window is exposed.
    bool show()
    {
        w->show();
        return QTest::qWaitForWindowExposed(w.get());
    }

    template<typename T> T *find(const char *name) const { return w->findChild<T *>(QLatin1String(name)); }
    QAction *action(const char *name) const { return find<QAction>(name); }

private:
    void makeWindow()
    {
        w = std::make_unique<Widget>();
        w->setSettingsPath(settingsPath());
    }

    QTemporaryDir dir;
    FreshStore store;
    std::unique_ptr<FakeSerialPort> pty;
    bool portMissing = false;
    std::unique_ptr<Widget> w;
};

} // namespace testsupport

#endif // WINDOWFIXTURE_H
