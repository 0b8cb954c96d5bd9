/*
 * Turns a run of a chart line's samples into figures and one line of text. of() clamps the run to
 * the line, takes count, mean, variance and range from ChartLine::summary(), and takes the times
 * from the run's first and last sample. text() then formats the figures with number() and
 * spanText(), giving a small deviation extra decimals.
 */
#include "chartstatistics.h"

#include "chartline.h"
#include "dmmchart.h"

#include <cmath>

ChartStatistics ChartStatistics::of(const ChartLine &line, int first, int last)
{
    ChartStatistics s;
    // Clamping lets callers pass a window that reaches past the list; if nothing is left, the
    // all-zero default is returned.
    first = qMax(first, 0);
    last = qMin(last, line.count() - 1);
    if (first > last)
        return s;
    const BlockAggregates::Summary sum = line.summary(first, last);
    // shown counts every index in the run, while count covers only finite values, so their
    // difference is the number of gaps.
    s.shown = last - first + 1;
    s.count = int(sum.count);
    // With no finite value the figures stay 0 rather than taking the summary's meaningless minimum
    // and maximum.
    if (s.count > 0) {
        s.minimum = sum.minimum;
        s.maximum = sum.maximum;
        s.mean = sum.mean;
        s.standardDeviation = std::sqrt(sum.variance());
    }
    s.firstTime = line.time(first);
    s.lastTime = line.time(last);
    // A point or series sample without a valid time leaves the span at 0.
    if (s.firstTime.isValid() && s.lastTime.isValid())
        s.spanMs = s.firstTime.msecsTo(s.lastTime);
    return s;
}

ChartStatistics ChartStatistics::of(const DMMChart &chart)
{
    if (chart.chartLines().isEmpty())
        return ChartStatistics();
    return of(*chart.chartLines().first(), chart.visibleFirst(), chart.visibleLast());
}

QString ChartStatistics::number(double value, int fewest, int most)
{
    fewest = qBound(0, fewest, 12);
    most = qBound(fewest, most, 12);
    QString text = QString::number(value, 'f', most);
    // For example, 2 with fewest 0 and most 3 is "2.000". Zeros are trimmed back to keep, the
    // length at fewest decimals, and then the bare point is dropped, giving "2".
    if (most > fewest) {
        int end = text.size();
        const int keep = text.size() - (most - fewest);
        while (end > keep && text.at(end - 1) == QLatin1Char('0'))
            --end;
        if (end > 0 && text.at(end - 1) == QLatin1Char('.'))
            --end;
        text.truncate(end);
    }
    // A small negative value rounded to zero, such as -0.0001 with fewest 0, trims to "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString ChartStatistics::spanText(qint64 ms)
{
    const bool negative = ms < 0;
    // The fields are taken from the absolute value and the sign is put in front, so a negative
    // span reads like a positive one with a leading minus.
    ms = qAbs(ms);
    const qint64 days = ms / 86400000;
    const QString clock = QStringLiteral("%1:%2:%3.%4")
                              .arg(ms / 3600000 % 24, 2, 10, QLatin1Char('0'))
                              .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                              .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                              .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    QString text = days > 0 ? tr("%1 d %2").arg(days).arg(clock) : clock;
    return negative ? QLatin1Char('-') + text : text;
}

QString ChartStatistics::text(int decimals) const
{
    if (shown == 0)
        return tr("No readings shown");
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    const QString times = tr("from %1 to %2 (%3)")
                              .arg(firstTime.toString(format), lastTime.toString(format), spanText(spanMs));
    QString readings = shown == 1 ? tr("1 reading") : tr("%1 readings").arg(shown);
    // Gaps are reported as readings without a value.
    if (count < shown)
        readings = tr("%1, %2 without a value").arg(readings).arg(shown - count);
    if (count == 0)
        return tr("%1 %2").arg(readings, times);
    // A deviation far below the readings' resolution still shows two
    // significant digits.
    int deviationDecimals = decimals + 2;
    // Two significant digits need 1 - floor(log10(sd)) decimals: 0.000043 gives floor -5 and so 6
    // decimals. The > 0 test keeps log10 away from zero.
    if (standardDeviation > 0)
        deviationDecimals = qMax(deviationDecimals, 1 - int(std::floor(std::log10(standardDeviation))));
    return tr("%1: min %2, max %3, mean %4, std. dev. %5, %6")
        .arg(readings, number(minimum, decimals, 6), number(maximum, decimals, 6),
             number(mean, decimals, decimals + 3), number(standardDeviation, decimals, deviationDecimals), times);
}
