// Takes the pictures of the user manual: drives the real main window on the
// platform it is started on (the build runs it offscreen), records readings
// into it through the meter connection and grabs the window and dialogs.
//
//   mkshots OUTPUT-FOLDER
//
// Writes window-table.png, window-chart.png, chart-zoomed.png, options.png
// and connect-failed.png.

#include "../buildnoise.h"
#include "../../tests/framebuilder.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "mydmm.h"
#include "optiondialog.h"
#include "widget.h"

#include <QAction>
#include <QCheckBox>
#include <QSpinBox>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <cmath>
#include <pty.h>
#include <unistd.h>

namespace {

// A live reading frame as the KTR-20 sends it: velocity in cm/s, Vrms,
// band 10-1kHz, full battery.
QByteArray liveFrame(const QString &value)
{
    return framebuilder::ReadingFrame(value.toLatin1().rightJustified(5, ' ', true)).band(2).function(4).live();
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Lines this run causes on purpose stay out of the build's output: the
// busy port's picture makes the connection log its failed open; the rest
// is the tools' common noise.
bool quietPortErrors = false;
QtMessageHandler previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (quietPortErrors && type == QtDebugMsg && message.startsWith(QLatin1String("cannot open")))
        return;
    if (buildnoise::isNoise(type, message))
        return;
    previousHandler(type, context, message);
}

bool save(QWidget *widget, const QString &path)
{
    settle(100);
    const bool ok = widget->grab().save(path);
    if (!ok)
        QTextStream(stderr) << "mkshots: cannot write " << path << '\n';
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    previousHandler = qInstallMessageHandler(messageHandler);
    Widget::prepareApplication();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: mkshots OUTPUT-FOLDER\n";
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path())) {
        QTextStream(stderr) << "mkshots: cannot make " << out.path() << '\n';
        return 1;
    }

    // A terminal for the connection to open, so Start is offered.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        QTextStream(stderr) << "mkshots: no pseudo-terminal\n";
        return 1;
    }
    qputenv(MyDmm::PortOverrideVariable, name);

    QTemporaryDir settings;
    // An empty recordings store of its own, never the user's.
    qputenv("METERDESK_DATA_DIR", QFile::encodeName(settings.filePath(QStringLiteral("data"))));
    bool ok = true;
    {
        Widget w;
        w.setSettingsPath(settings.filePath(QStringLiteral("options.xml")));
        w.show();
        // The pictures show the window at its usual size, which the
        // offscreen screen (800x600) is too small to hold.
        w.resize(1000, 600);
        w.move(0, 0);
        settle(200);

        w.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
        w.findChild<QAction *>(QStringLiteral("actionStart"))->trigger();
        // Three minutes of a machine's vibration, a reading a second: a
        // level that swings slowly, some noise, two spikes.
        const QDateTime start(QDate(2026, 3, 2), QTime(10, 15, 0));
        for (int i = 0; i < 180; ++i) {
            double level = 0.5 + 0.15 * std::sin(i * 2 * M_PI / 120.0) + 0.03 * std::sin(i * 1.7) + 0.02 * std::cos(i * 3.1);
            if (i == 61 || i == 137)
                level *= 3.6;
            DmmData *reading = w.meter()->decodeLiveReading(liveFrame(QString::number(level, 'f', 2)));
            reading->setDateTime(start.addSecs(i));
            emit w.meter()->display(reading);
        }
        w.findChild<QAction *>(QStringLiteral("actionStop"))->trigger();
        settle(200);
        ok = save(&w, out.filePath(QStringLiteral("window-table.png"))) && ok;

        auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        tabs->setCurrentWidget(w.findChild<QWidget *>(QStringLiteral("tabChart")));
        ok = save(&w, out.filePath(QStringLiteral("window-chart.png"))) && ok;

        // A zoom by dragging over the plot, as the manual describes it.
        auto *chart = w.findChild<DMMChart *>(QStringLiteral("chart"));
        const QRect plot = chart->plotArea();
        const QPoint from(plot.left() + plot.width() * 3 / 10, plot.top() + 4);
        const QPoint to(plot.left() + plot.width() * 4 / 10, plot.bottom() - 4);
        const auto send = [chart](QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, pos, chart->mapToGlobal(pos), button, held, Qt::NoModifier);
            QApplication::sendEvent(chart, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        ok = save(chart, out.filePath(QStringLiteral("chart-zoomed.png"))) && ok;

        OptionDialog options(true, &w);
        options.spbSamplePoints->setValue(w.meter()->samplePoints());
        options.infinite->setChecked(w.meter()->isInfinite());
        options.spbSamplePoints->setEnabled(!w.meter()->isInfinite());
        options.spbSampleRate->setValue(w.meter()->sampleRate());
        options.chkSkipRepeat->setChecked(w.meter()->isSkipRepeat());
        options.show();
        ok = save(&options, out.filePath(QStringLiteral("options.png"))) && ok;
        options.hide();

        // Connect while another program holds the port.
        w.findChild<QAction *>(QStringLiteral("actionDisconnect"))->trigger();
        MyDmm otherProgram;
        otherProgram.open();
        QTimer::singleShot(0, [&] {
            settle(100);
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box) {
                ok = save(box, out.filePath(QStringLiteral("connect-failed.png"))) && ok;
                box->accept();
            } else {
                QTextStream(stderr) << "mkshots: no message box on a failed connect\n";
                ok = false;
            }
        });
        quietPortErrors = true;
        w.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
        quietPortErrors = false;
        otherProgram.close();
        w.close();
    }
    ::close(slave);
    ::close(master);
    return ok ? 0 : 1;
}
