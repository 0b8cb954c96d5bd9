// Statistics of the chart's visible range and CSV export of the table.
//
// Statistics: a chart line of 10^3 .. 10^7 samples (1e6 +- 0.01, a gap in
// every 97), and the update the window makes when what the chart shows
// changes: the figures of the visible range (ChartStatistics::of) and the
// label's text, for the whole line and for 64 zoomed ranges at the same
// relative places at every size. Median of 9 rounds, microseconds per
// update.
//
// CSV: 10^6 readings of the table model written to a file by CsvExport, end
// to end (QSaveFile, commit), against a plain reference in the same run:
// QTextStream with a QString per cell (QString::number, QDateTime's own ISO
// text, quoting by replace).
//
// Goals (exit status 1 when one is missed), decided on ratios of this run:
//   - update at 10^7 <= 2x the update at 10^3, and so the figures alone
//   - CSV export >= 3x the reference's readings per second
// The absolute figures are printed beside the targets (each update
// <= 1 ms, >= 1,000,000 readings/s).
//
//   bench_stats [--csv-readings 1000000]

#include "benchsupport.h"
#include "chartline.h"
#include "chartseries.h"
#include "chartstatistics.h"
#include "csvexport.h"
#include "datamodel.h"
#include "dmmdata.h"

#include <QElapsedTimer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

const QDateTime startTime(QDate(2026, 12, 17), QTime(10, 32, 5, 123));

class BenchSeries : public ChartSeries
{
public:
    std::vector<double> values;
    int size() const override { return int(values.size()); }
    double value(int i) const override { return values[size_t(i)]; }
    QDateTime time(int i) const override { return startTime.addMSecs(qint64(i) * 250); }
    QVariant label(int) const override { return QVariant(); }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds per statistics update at `samples`: the median over rounds
// of the mean over the ranges.
double updateMicroseconds(int samples, double *queryOnly, volatile double *sink)
{
    BenchSeries series;
    series.values.reserve(size_t(samples));
    for (int i = 0; i < samples; ++i)
        series.values.push_back(i % 97 == 5 ? std::numeric_limits<double>::quiet_NaN()
                                            : 1e6 + 0.01 * std::sin(i * 0.7));
    ChartLine line(nullptr, Qt::red);
    line.setSeries(&series);
    line.take(samples);

    // The whole line, then zooms of 1 % .. 90 % at fixed relative places.
    std::vector<std::pair<int, int>> ranges { { 0, samples - 1 } };
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1 << 24);
    };
    for (int k = 0; k < 63; ++k) {
        const double width = 0.01 + 0.89 * next();
        const double from = (1 - width) * next();
        const int a = int(from * (samples - 1));
        const int b = std::min(samples - 1, a + std::max(1, int(width * samples)));
        ranges.emplace_back(a, b);
    }
    std::vector<double> full;
    std::vector<double> query;
    for (int round = 0; round < 9; ++round) {
        QElapsedTimer t;
        t.start();
        for (int rep = 0; rep < 20; ++rep) {
            for (const auto &r : ranges)
                *sink = *sink + ChartStatistics::of(line, r.first, r.second).text(2).size();
        }
        full.push_back(double(t.nsecsElapsed()) / 1e3 / (20.0 * ranges.size()));
        t.restart();
        for (int rep = 0; rep < 200; ++rep) {
            for (const auto &r : ranges)
                *sink = *sink + line.summary(r.first, r.second).m2;
        }
        query.push_back(double(t.nsecsElapsed()) / 1e3 / (200.0 * ranges.size()));
    }
    *queryOnly = median(query);
    return median(full);
}

QList<DmmData *> makeReadings(int count)
{
    const QString texts[] = { QStringLiteral("  1.25"), QStringLiteral(" 12.50"), QStringLiteral("    OL"),
                              QStringLiteral("  0.03") };
    const QString unit = QStringLiteral("mm/s");
    const QString function = QStringLiteral("Velocity");
    const QString band = QStringLiteral("10-1k");
    const qint64 start = QDateTime(QDate(2026, 12, 17), QTime(10, 32)).toMSecsSinceEpoch();
    QList<DmmData *> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto *r = new DmmData;
        r->setDateTime(QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 125));
        const int k = i % 4;
        r->appendValue(k == 2 ? 0.0 : texts[k].toDouble() + i * 1e-6);
        r->appendValueText(texts[k]);
        r->setStatus(k == 2 ? DmmData::OverRange : DmmData::Number);
        r->setUnit(1, unit);
        r->setFunction(function);
        r->setBand(band);
        list << r;
    }
    return list;
}

// What a first attempt would write: a QString per cell through QTextStream.
bool writeReference(const DataModel &model, const QString &item, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    auto field = [](const QString &s) {
        if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n'))
            || s.contains(QLatin1Char('\r')))
            return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        return s;
    };
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "number,time,value,text,unit,function,band,item\r\n";
    for (int i = 0; i < model.rowCount(); ++i) {
        const DmmData *r = model.reading(i);
        const QDateTime t = r->dateTime();
        out << QString::number(r->isStored() ? r->recordNumber() : i + 1) << ','
            << t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs) << ','
            << (r->status() == DmmData::Number ? QString::number(r->value(0), 'g', 17) : QString()) << ','
            << field(r->valueText(0).trimmed()) << ',' << field(r->unit().text) << ',' << field(r->function())
            << ',' << field(r->band()) << ',' << field(item) << "\r\n";
    }
    out.flush();
    return out.status() == QTextStream::Ok && file.commit();
}

} // namespace

int main(int argc, char **argv)
{
    auto app = benchsupport::start(argc, argv);
    int csvReadings = 1000000;
    const QStringList args = app->arguments();
    const int at = args.indexOf(QStringLiteral("--csv-readings"));
    if (at > 0 && at + 1 < args.size())
        csvReadings = args.at(at + 1).toInt();

    bool pass = true;
    volatile double sink = 0;
    std::printf("\nStatistics update of the visible range (us per update, median of 9 rounds of 64 ranges)\n");
    std::printf("%10s %12s %12s\n", "samples", "update", "figures only");
    std::vector<double> updates;
    std::vector<double> queries;
    for (int samples = 1000; samples <= 10000000; samples *= 10) {
        double query = 0;
        const double update = updateMicroseconds(samples, &query, &sink);
        updates.push_back(update);
        queries.push_back(query);
        std::printf("%10d %12.3f %12.3f\n", samples, update, query);
    }
    const double ratio = updates.back() / updates.front();
    const double worst = *std::max_element(updates.begin(), updates.end());
    const double queryRatio = queries.back() / queries.front();
    std::printf("%s: update at 10^7 <= 2x the update at 10^3 (%.2fx)\n", ratio <= 2 ? "PASS" : "FAIL", ratio);
    std::printf("%s: figures only at 10^7 <= 2x those at 10^3 (%.2fx)\n", queryRatio <= 2 ? "PASS" : "FAIL",
                queryRatio);
    std::printf("info: worst update %.3f us (target <= 1000 us: %s)\n", worst, worst <= 1000 ? "met" : "missed");
    pass = pass && ratio <= 2 && queryRatio <= 2;

    std::printf("\nCSV export of %d readings, end to end (median of 3)\n", csvReadings);
    QTemporaryDir dir;
    const QList<DmmData *> readings = makeReadings(csvReadings);
    DataModel model({});
    model.setReadings(readings);
    const QString item = QStringLiteral("Measure1");
    std::vector<double> ours;
    std::vector<double> reference;
    qint64 bytes = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        CsvExport csv(&model, item);
        if (!csv.save(dir.filePath(QStringLiteral("ours.csv")))) {
            std::printf("FAIL: export: %s\n", qPrintable(csv.errorString()));
            return 1;
        }
        ours.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        if (!writeReference(model, item, dir.filePath(QStringLiteral("reference.csv")))) {
            std::printf("FAIL: reference not written\n");
            return 1;
        }
        reference.push_back(t.nsecsElapsed() / 1e9);
        bytes = QFileInfo(dir.filePath(QStringLiteral("ours.csv"))).size();
    }
    const double rate = csvReadings / median(ours);
    const double referenceRate = csvReadings / median(reference);
    std::printf("CsvExport:  %.3f s, %.0f readings/s, %.1f bytes per reading\n", median(ours), rate,
                double(bytes) / csvReadings);
    std::printf("reference:  %.3f s, %.0f readings/s\n", median(reference), referenceRate);
    std::printf("%s: CSV export >= 3x the reference (%.2fx)\n", rate >= 3 * referenceRate ? "PASS" : "FAIL",
                rate / referenceRate);
    std::printf("info: %.0f readings/s (target >= 1,000,000: %s)\n", rate, rate >= 1e6 ? "met" : "missed");
    pass = pass && rate >= 3 * referenceRate;
    qDeleteAll(readings);
    return pass ? 0 : 1;
}
