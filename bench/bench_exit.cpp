// Close with a long session held: the program's own end (main()'s path
// after the event loop, endProcess) against tearing the window down with
// its readings, each in a child process holding 10^7 readings (item and
// reading table) with the settings written to a temporary folder. The
// time runs from the close of the window to the end of the child as its
// parent sees it.
//
//   bench_exit [--held 10000000]

#include "datamodel.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "processend.h"
#include "widget.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

double monotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Readings as a recording leaves them: their own object each, texts shared
// as the decoder shares them.
void fill(Widget &window, int n)
{
    ItemData *item = window.currentActiveItem();
    QStringList texts;
    for (int i = 0; i < 1000; ++i)
        texts << QString::number(i / 100.0, 'f', 2).rightJustified(5, QLatin1Char(' '));
    const QString function = QStringLiteral("Vrms");
    const QString band = QStringLiteral("10-1kHz");
    const QString unit = QStringLiteral("mm/s");
    const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).toMSecsSinceEpoch();
    QList<DmmData *> batch;
    for (int i = 0; i < n; ++i) {
        auto *reading = new DmmData;
        reading->setDateTime(QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 10));
        reading->appendValue((i % 1000) / 100.0);
        reading->appendValueText(texts.at(i % 1000));
        reading->setUnit(2, unit);
        reading->setFunction(function);
        reading->setBand(band);
        item->appendReading(reading);
        batch.append(reading);
        if (batch.size() == 65536 || i == n - 1) {
            window.tableModel()->appendReadings(batch);
            batch.clear();
        }
    }
}

int child(int argc, char **argv, int held, bool fast)
{
    QApplication app(argc, argv);
    Widget window;
    window.show();
    fill(window, held);
    QCoreApplication::processEvents();
    QTimer::singleShot(0, &window, [&] {
        std::printf("closing %.3f\n", monotonicMs());
        std::fflush(stdout);
        window.close();
    });
    const int code = app.exec();
    if (fast)
        endProcess(window, code);
    return code;
}

// Milliseconds from the child's Close to its end, or -1.
double run(const QString &program, int held, bool fast, const QString &configDir)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, { QStringLiteral("--child"), QString::number(held),
                             fast ? QStringLiteral("fast") : QStringLiteral("teardown") });
    if (!process.waitForFinished(600000))
        return -1;
    const double ended = monotonicMs();
    double closing = -1;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("closing "))
            closing = line.mid(8).toDouble();
    }
    if (closing < 0 || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return ended - closing;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 2 < argc; ++i) {
        if (qstrcmp(argv[i], "--child") == 0) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            tuneAllocator();
            return child(argc, argv, atoi(argv[i + 1]), qstrcmp(argv[i + 2], "fast") == 0);
        }
    }
    const auto app = benchsupport::start(argc, argv, benchsupport::Allocator::AsProgram);
    const QStringList args = app->arguments();
    const int held = args.contains("--held") ? args.value(args.indexOf("--held") + 1).toInt() : 10000000;
    QTemporaryDir config;
    const QString program = QCoreApplication::applicationFilePath();
    const double teardown = run(program, held, false, config.path());
    const double fast = run(program, held, true, config.path());
    std::printf("%d readings held: Close to process end %.0f ms (window torn down: %.0f ms, %.1fx)\n", held, fast,
                teardown, fast > 0 ? teardown / fast : 0.0);
    const bool ok = fast >= 0 && teardown >= 0 && fast <= 1000;
    std::printf("%s  the process ends within 1000 ms of Close (%.0f ms)\n", ok ? "PASS" : "FAIL", fast);
    return ok ? 0 : 1;
}
