// PDF report and chart picture timings: the report of 10^2 to 10^5
// readings through the real table model, in pages per second and bytes per
// page, and the chart picture at 1600 x 900 holding 10^5 readings.
// Goals: at least 300 pages/s from 10^3 readings (43 pages) up, where the
// writing rate is what the user waits for (the 6-page report is dominated by
// the fixed cost of embedding the font and is shown for information); at
// most 6 KB per page at every size; the time per page at 10^5 readings no
// more than 1.5 times that at 10^3 (nothing grows with the report); the
// picture in at most 20 ms of CPU and of wall time (a bare JPEG encoding of
// the same pixels is shown beside it). Rates come from the CPU time of the
// writing thread, the wall time is printed beside it. Exits non-zero when a
// goal is missed.

#include "benchsupport.h"
#include "chartpoint.h"
#include "columnheader.h"
#include "datamodel.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "pdfreport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {


double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Best of `runs`: wall time and the CPU time of this thread, both in ms.
// The CPU time is what the goals use: the machine is shared, and other
// work on it stretches the wall time but not the CPU time.
struct Times {
    double wall = 1e300;
    double cpu = 1e300;
};

Times bestMs(int runs, const std::function<void()> &work)
{
    Times best;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = threadCpuMs();
        work();
        best.cpu = std::min(best.cpu, threadCpuMs() - cpu0);
        best.wall = std::min(best.wall, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

DmmData *newReading(int i)
{
    auto *r = new DmmData;
    r->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(8, 0)).addSecs(i));
    const double v = std::round((40 * std::sin(i / 500.0) + 5 * std::sin(i / 3.0)) * 10) / 10;
    r->appendValue(v);
    r->appendValueText(QString::number(v, 'f', 1));
    r->setUnit(1, QStringLiteral("m/s2"));
    r->setFunction(QStringLiteral("AP"));
    r->setBand(QStringLiteral("10-1k"));
    return r;
}

struct Row {
    int readings;
    int pages;
    double ms;     // CPU time
    double wallMs;
    qint64 bytes;
};

} // namespace

int main(int argc, char **argv)
{
    const auto app = benchsupport::start(argc, argv, benchsupport::Allocator::AsProgram);

    QList<ColumnHeader *> headers;
    headers << new ColumnHeader(QStringLiteral("No."), 2) << new ColumnHeader(QStringLiteral("Date/Time"), 3)
            << new ColumnHeader(QStringLiteral("Function"), 3) << new ColumnHeader(QStringLiteral("Value"), 3)
            << new ColumnHeader(QStringLiteral("Unit"), 2) << new ColumnHeader(QStringLiteral("Frequency(Hz)"), 3);
    QList<DmmData *> readings;
    const int largest = 100000;
    for (int i = 0; i < largest; ++i)
        readings.append(newReading(i));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    std::vector<Row> rows;
    bool ok = true;
    bool written = true;
    for (int n : { 100, 1000, 10000, 100000 }) {
        DataModel model(headers);
        model.setReadings(readings.mid(0, n));
        PdfReport report(&model, headers);
        int pages = 0;
        QObject::connect(&report, &PdfReport::pageWritten, [&pages](int, int total) { pages = total; });
        const Times t = bestMs(n >= 100000 ? 1 : 3, [&] { written = written && report.save(path) == PdfReport::Written; });
        rows.push_back({ n, pages, t.cpu, t.wall, QFileInfo(path).size() });
        std::printf("%7d readings: %5d pages, CPU %8.1f ms = %5.0f pages/s, wall %8.1f ms = %5.0f pages/s, %5.0f bytes/page\n",
                    n, pages, t.cpu, pages / (t.cpu / 1000), t.wall, pages / (t.wall / 1000), double(rows.back().bytes) / pages);
        model.clearReadings();
    }

    // The chart as the window shows it, with a day of readings.
    DMMChart chart;
    chart.setLeftMargin(70);
    chart.setBottomMargin(68);
    chart.resize(1600, 900);
    chart.show();
    QList<ChartPoint *> points;
    for (int i = 0; i < largest; ++i)
        points.append(new ChartPoint(readings.at(i)->value(0), readings.at(i)->valueText(0), readings.at(i)->dateTime(),
                                     -1, -1, QVariant()));
    chart.addPoints(points, 0);
    chart.repaint();
    QCoreApplication::processEvents();
    const QString picture = dir.filePath(QStringLiteral("chart.jpg"));
    bool saved = true;
    const Times pictureT = bestMs(10, [&] { saved = saved && chart.savePicture(picture); });
    const QImage pixels = chart.grab().toImage();
    const Times bareT = bestMs(10, [&] { pixels.save(dir.filePath(QStringLiteral("bare.jpg"))); });
    const double pictureMs = pictureT.cpu, bareMs = bareT.cpu;
    std::printf("chart picture 1600x900: CPU %.2f ms, wall %.2f ms (bare JPEG encoding: CPU %.2f ms, wall %.2f ms), %lld bytes\n",
                pictureT.cpu, pictureT.wall, bareT.cpu, bareT.wall, QFileInfo(picture).size());

    QStringList lines;
    auto goal = [&lines, &ok](bool pass, const QString &text) {
        ok = ok && pass;
        lines << QStringLiteral("- %1: %2").arg(pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), text);
    };
    double worstRate = 1e300, worstSize = 0;
    for (const Row &r : rows) {
        if (r.readings >= 1000)
            worstRate = std::min(worstRate, r.pages / (r.ms / 1000));
        worstSize = std::max(worstSize, double(r.bytes) / r.pages);
    }
    goal(written, QStringLiteral("every report written"));
    goal(worstRate >= 300,
         QStringLiteral("PDF at least 300 pages/s from 10^3 readings up (slowest %1 pages/s)").arg(worstRate, 0, 'f', 0));
    goal(worstSize <= 6 * 1024, QStringLiteral("PDF at most 6 KB per page (largest %1 bytes)").arg(worstSize, 0, 'f', 0));
    const double perPageSmall = rows.at(1).ms / rows.at(1).pages;
    const double perPageLarge = rows.back().ms / rows.back().pages;
    goal(perPageLarge <= 1.5 * perPageSmall, QStringLiteral("time per page at 10^5 readings at most 1.5x that at 10^3 (%1x)")
                                                 .arg(perPageLarge / perPageSmall, 0, 'f', 2));
    goal(saved && pictureMs <= 20 && pictureT.wall <= 20,
         QStringLiteral("chart picture at 1600x900 in at most 20 ms (CPU %1 ms, wall %2 ms)").arg(pictureMs, 0, 'f', 2).arg(pictureT.wall, 0, 'f', 2));
    std::printf("(info) chart picture %.2fx the bare JPEG encoding, which leaves out the temporary file and its sync\n",
                pictureMs / bareMs);
    for (const QString &line : qAsConst(lines))
        std::printf("%s\n", qPrintable(line));

    qDeleteAll(readings);
    qDeleteAll(headers);
    return ok ? 0 : 1;
}
