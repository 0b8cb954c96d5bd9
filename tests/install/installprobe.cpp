// A generic Qt plug-in that the install test loads into the installed
// program (QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=installprobe), so the
// program itself carries no test hooks. Once the main window is shown it
// reports the window and the core library the program loaded, triggers
// Help > Manual, waits until the viewer has been started (the test's
// stand-in for xdg-open creates INSTALLPROBE_VIEWER_LOG and exits) and
// closes the window. A message box instead of a viewer, or no window, ends the program
// with a non-zero status.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGenericPlugin>
#include <QProcess>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cstdio>

class InstallProbe : public QObject
{
    Q_OBJECT

public:
    InstallProbe()
    {
        clock.start();
        connect(&poll, &QTimer::timeout, this, &InstallProbe::step);
        poll.start(50);
    }

private:
    static void report(const QString &line)
    {
        std::fprintf(stderr, "installprobe: %s\n", qPrintable(line));
        std::fflush(stderr);
    }

    void fail(const QString &why, int status)
    {
        report(why);
        poll.stop();
        qApp->exit(status);
    }

    static QString coreLibrary()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return QString();
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const int slash = line.indexOf('/');
            if (slash >= 0 && line.contains("libmeterdeskcore"))
                return QString::fromLocal8Bit(line.mid(slash));
        }
        return QString();
    }

    void step()
    {
        if (!window) {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qstrcmp(w->metaObject()->className(), "Widget") == 0 && w->isVisible())
                    window = w;
            }
            if (!window) {
                if (clock.elapsed() > 20000)
                    fail(QStringLiteral("no main window"), 3);
                return;
            }
            report(QStringLiteral("window shown: %1").arg(window->windowTitle()));
            report(QStringLiteral("core library: %1").arg(coreLibrary()));
            auto *manual = window->findChild<QAction *>(QStringLiteral("actionManual"));
            if (!manual)
                return fail(QStringLiteral("no Help > Manual action"), 4);
            manual->trigger();
            clock.restart();
            return;
        }
        if (QWidget *modal = QApplication::activeModalWidget()) {
            report(QStringLiteral("message instead of the manual: %1 %2")
                       .arg(modal->property("text").toString(),
                            modal->property("informativeText").toString()));
            modal->close();
            return fail(QStringLiteral("manual not opened"), 5);
        }
        const auto processes = window->findChildren<QProcess *>();
        const bool viewerRunning = std::any_of(processes.begin(), processes.end(), [](QProcess *p) {
            return p->state() != QProcess::NotRunning;
        });
        if (QFile::exists(qEnvironmentVariable("INSTALLPROBE_VIEWER_LOG")) && !viewerRunning) {
            report(QStringLiteral("viewer started"));
            poll.stop();
            window->close(); // the last window: the program quits as after a user's close
            return;
        }
        if (clock.elapsed() > 20000)
            fail(QStringLiteral("no viewer started for the manual"), 6);
    }

    QTimer poll;
    QElapsedTimer clock;
    QWidget *window = nullptr;
};

class InstallProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "installprobe.json")

public:
    QObject *create(const QString &, const QString &) override { return new InstallProbe; }
};

#include "installprobe.moc"
