// Excel workbook export through the main window: the table holds 10^3 to
// 10^6 readings of the real model and Widget::exportExcel() runs end to end
// (file dialog and message box answered at once). Prints the time, rows per
// second and file bytes per reading, and the CPU model.
//
// Goals (exit status 1 when one is missed):
//   - 10^6 readings in <= 5 s, >= 200,000 rows/s end to end
//   - <= 120 bytes of file per reading at 10^6
//   - cost per reading at 10^6 <= 1.5x the cost at 10^5 (no worse than linear)
//
//   bench_workbook [--max 1000000]

#include "benchsupport.h"
#include "datamodel.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

using benchsupport::cpuSeconds;

long peakResidentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Answers the file dialog with path and then the message box.
void answerDialogs(const QString &path)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            std::printf("    message: %s\n", qPrintable(box->text()));
            box->accept();
            poll->deleteLater();
        }
    });
    poll->start(1);
}

void fill(Widget &w, int from, int to)
{
    const QDateTime start(QDate(2026, 12, 17), QTime(8, 0, 0));
    QList<DmmData *> batch;
    static const char *functions[] = { "Acceleration", "Velocity", "Displacement" };
    for (int i = from; i < to; ++i) {
        auto *r = new DmmData;
        r->setDateTime(start.addSecs(i));
        const double v = (i % 1000) / 100.0;
        r->appendValue(v);
        r->appendValueText(QString::number(v, 'f', 2));
        r->setUnit(2, QStringLiteral("m/s²"));
        r->setFunction(QString::fromLatin1(functions[(i / 5000) % 3]));
        r->setBand(QStringLiteral("10-1k"));
        w.currentActiveItem()->appendReading(r);
        batch << r;
    }
    w.tableModel()->appendReadings(batch);
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = benchsupport::start(argc, argv);
    int max = 1000000;
    const QStringList args = app->arguments();
    const int at = args.indexOf(QStringLiteral("--max"));
    if (at > 0 && at + 1 < args.size())
        max = args.at(at + 1).toInt();

    QTemporaryDir dir;
    Widget w;
    w.show();

    struct Result { int n; double seconds; qint64 bytes; };
    QList<Result> results;
    int filled = 0;
    for (int n = 1000; n <= max; n *= 10) {
        fill(w, filled, n);
        filled = n;
        const QString path = dir.filePath(QStringLiteral("bench%1.xls").arg(n));
        answerDialogs(path);
        QElapsedTimer t;
        const double cpu0 = cpuSeconds();
        t.start();
        w.exportExcel();
        const double s = t.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - cpu0;
        const qint64 bytes = QFileInfo(path).size();
        results << Result { n, s, bytes };
        std::printf("%8d readings: %7.3f s (CPU %7.3f s)  %9.0f rows/s  %6.1f bytes/reading  peak RSS %ld MB\n", n, s,
                    cpu, n / s, double(bytes) / n, peakResidentKb() / 1024);
        QFile::remove(path);
    }

    bool ok = true;
    auto goal = [&ok](bool pass, const char *what, const QString &figure) {
        std::printf("%s: %s (%s)\n", pass ? "PASS" : "FAIL", what, qPrintable(figure));
        ok = ok && pass;
    };
    const Result &last = results.last();
    if (last.n == 1000000) {
        goal(last.seconds <= 5.0, "10^6 readings in <= 5 s", QString::number(last.seconds, 'f', 2) + " s");
        goal(last.n / last.seconds >= 200000, ">= 200,000 rows/s end to end",
             QString::number(last.n / last.seconds, 'f', 0) + " rows/s");
        goal(double(last.bytes) / last.n <= 120, "<= 120 bytes of file per reading",
             QString::number(double(last.bytes) / last.n, 'f', 1) + " bytes");
    }
    if (results.size() >= 2) {
        const Result &prev = results.at(results.size() - 2);
        const double ratio = (last.seconds / last.n) / (prev.seconds / prev.n);
        goal(ratio <= 1.5, "cost per reading at the largest size <= 1.5x the size below",
             QString::number(ratio, 'f', 2) + "x");
    }
    return ok ? 0 : 1;
}
