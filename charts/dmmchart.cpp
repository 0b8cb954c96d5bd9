#include "dmmchart.h"

#include "chartline.h"
#include "chartpoint.h"
#include "chartseries.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSaveFile>
#include <QElapsedTimer>
#include <QTimer>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
const int kIndicatorMs = 3000;
// Below this many pixels per sample a column holds several samples and the
// polyline is reduced to first/min/max/last per column.
const double kReduceBelow = 0.5;
// A series is taken in slices of about this long, so that the window
// answers in between.
const int kSliceMs = 8;
const int kSliceStep = 16384;

QPen gridPen()
{
    return QPen(Qt::black, 1, Qt::DotLine);
}

// The smallest of 50, 100, 150, ... whose product with scale reaches span,
// computed rather than counted up to: a reading of extreme magnitude makes
// the multiple so large that adding 50 no longer changes the double. The
// estimate is then settled, in a few bounded steps, against the very
// product a count would test, so ordinary scales give the same step.
double multipleOf50Reaching(double span, double scale)
{
    const double top = std::numeric_limits<double>::max();
    double n = 50 * std::max(1.0, std::ceil(span / (50 * scale)));
    if (!(n <= top))
        return top;
    for (int i = 0; i < 4 && n * scale < span && n < top; ++i)
        n = n + 50 > n ? n + 50 : std::nextafter(n, top);
    for (int i = 0; i < 4 && n > 50 && n - 50 < n && (n - 50) * scale >= span; ++i)
        n -= 50;
    return n;
}

// A count of grid steps; never more than an int holds, none for a NaN.
int stepCount(double steps)
{
    if (!(steps > 0))
        return 0;
    return steps >= INT_MAX ? INT_MAX : int(steps);
}
}

DMMChart::DMMChart(QWidget *parent)
    : QFrame(parent), indicatorTimer(new QTimer(this)), seriesTimer(new QTimer(this))
{
    setAttribute(Qt::WA_MouseTracking);
    // Every paint covers its region with the picture: nothing underneath
    // needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    lines.append(new ChartLine(this, QColor(250, 150, 0)));
    indicatorTimer->setSingleShot(true);
    connect(indicatorTimer, &QTimer::timeout, this, &DMMChart::slotTmrIndicatorTimeout);
    seriesTimer->setSingleShot(true);
    connect(seriesTimer, &QTimer::timeout, this, &DMMChart::takeSeries);
}

DMMChart::~DMMChart()
{
    qDeleteAll(lines);
}

// ---- public operations ----------------------------------------------------

void DMMChart::addPoint(ChartPoint *point, int line)
{
    if (line < 0 || line >= lines.size()) {
        delete point; // ours once handed over; there is no line to keep it
        return;
    }
    lines.at(line)->append(point);
    if (!selecting && !zoomed)
        requestFullRedraw();
}

void DMMChart::addPoints(const QList<ChartPoint *> &points, int line)
{
    if (line < 0 || line >= lines.size()) {
        qDeleteAll(points);
        return;
    }
    ChartLine *target = lines.at(line);
    for (ChartPoint *point : points)
        target->append(point);
    if (!selecting && !zoomed)
        requestFullRedraw();
}

void DMMChart::clearPoints()
{
    {
        QMutexLocker locker(&mutex);
        for (ChartLine *line : qAsConst(lines))
            line->clear();
        ++samplesGeneration;
        // The window and the cursor referred to the points just deleted.
        zoomed = false;
        firstIndex = lastIndex = 0;
        indicatorIndex = -1;
        indicatorShown = false;
    }
    seriesTimer->stop();
    requestFullRedraw();
}

void DMMChart::setSeries(const ChartSeries *series, int line)
{
    if (line < 0 || line >= lines.size())
        return;
    {
        QMutexLocker locker(&mutex);
        lines.at(line)->setSeries(series);
        ++samplesGeneration;
        zoomed = false;
        firstIndex = lastIndex = 0;
        indicatorIndex = -1;
        indicatorShown = false;
    }
    requestFullRedraw();
    // A short series is shown at once; of a long one the first slice too is
    // taken from the event loop, as the caller may have more to do before
    // the window answers again.
    if (series && series->size() <= kSliceStep)
        takeSeries();
    else
        seriesTimer->start(0);
}

void DMMChart::seriesGrown()
{
    if (!seriesTimer->isActive())
        takeSeries();
}

bool DMMChart::isLoading() const
{
    for (const ChartLine *line : lines) {
        if (line->pending() > 0)
            return true;
    }
    return false;
}

void DMMChart::takeSeries()
{
    QElapsedTimer clock;
    clock.start();
    int taken = 0;
    bool more = false;
    for (ChartLine *line : qAsConst(lines)) {
        while (line->pending() > 0 && clock.elapsed() < kSliceMs)
            taken += line->take(kSliceStep);
        more = more || line->pending() > 0;
    }
    if (taken > 0 && !selecting && !zoomed)
        requestFullRedraw();
    if (more)
        seriesTimer->start(0);
}

void DMMChart::setXTitle(const QString &title)
{
    if (title == xTitleText)
        return;
    xTitleText = title;
    requestFullRedraw();
}

void DMMChart::setYTitle(const QString &title)
{
    if (title == yTitleText)
        return;
    yTitleText = title;
    requestFullRedraw();
}

void DMMChart::setLeftMargin(int px)
{
    leftMargin = px;
    requestFullRedraw();
}

void DMMChart::setBottomMargin(int px)
{
    bottomMargin = px;
}

void DMMChart::setDecimals(int n)
{
    labelDecimals = n;
}

bool DMMChart::savePicture(const QString &fileName, const QByteArray &format)
{
    // Encoded first, then written through a temporary file that replaces
    // the target only when every byte is on disk: an image writer saving to
    // the file directly loses the error of its last buffered block (a full
    // disk) and leaves a truncated picture behind.
    const QByteArray type = format.isEmpty() ? QFileInfo(fileName).suffix().toLatin1() : format;
    // A chart resized, or on a page never shown, has no picture of its
    // present size until it is painted: it is painted first.
    bool stale;
    {
        QMutexLocker locker(&mutex);
        stale = axesDirty || linesDirty || linesLayer.isNull() || linesLayer.size() != size() * devicePixelRatioF();
    }
    if (stale)
        grab();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The picture as shown, the cursor or the zoom rectangle included.
    if (type.isEmpty() || !buffer.open(QIODevice::WriteOnly) || !linesLayer.save(&buffer, type.constData()))
        return false;
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true); // in place where the folder takes no new file
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() && file.commit();
}

void DMMChart::slotTmrIndicatorTimeout()
{
    indicatorShown = false;
    updateOverlay();
}

// ---- geometry ---------------------------------------------------------------

int DMMChart::pointsPerDivisionFor(double xScale)
{
    if (!(xScale > 0))
        return 0;
    static const int steps[] = {1, 2, 3, 5, 10, 20, 30, 40};
    for (int c : steps) {
        if (c * xScale >= 80)
            return c;
    }
    const double n = multipleOf50Reaching(80, xScale);
    return n >= INT_MAX ? INT_MAX : int(n);
}

double DMMChart::valueStepFor(double yScale)
{
    if (!(yScale > 0))
        return 0;
    static const double steps[] = {0.00001, 0.0001, 0.001, 0.01, 0.1, 0.2, 0.3, 0.5, 0.8,
                                   1, 2, 3, 5, 10, 20, 30, 40};
    for (double c : steps) {
        if (c * yScale >= 30)
            return c;
    }
    return multipleOf50Reaching(30, yScale);
}

QString DMMChart::axisLabel(double value, int decimals)
{
    if (value == 0)
        value = 0; // the zero line reads "0", never "-0"
    // The suffix follows the magnitude, so labels below zero shorten too.
    const double magnitude = std::fabs(value);
    QString suffix;
    if (magnitude >= 1000000) {
        suffix = QStringLiteral("M");
        value /= 1000000;
    } else if (magnitude >= 1000) {
        suffix = QStringLiteral("k");
        value /= 1000;
    }
    return QString::number(value, 'f', decimals) + suffix;
}

int DMMChart::zeroLineY(const QRect &plot, double minValue, double maxValue, double yScale)
{
    if (minValue >= 0 && maxValue >= 0)
        return plot.bottom();
    if (minValue <= 0 && maxValue >= 0)
        return plot.top() + ScaleMap::pixel(yScale * maxValue);
    return plot.top();
}

QVector<DMMChart::TimeLabel> DMMChart::layoutTimeLabels(const ChartLine &line, int first, int perDivision,
                                                       int divisions, const ScaleMap &map, int top,
                                                       const QFontMetrics &fm)
{
    QVector<TimeLabel> all;
    for (int i = 0; i < divisions; ++i) {
        const qint64 index = qint64(perDivision) * i + first;
        if (index >= line.count())
            break;
        const QString text = line.time(int(index)).toString(QStringLiteral("yyyy-MM-dd\nhh:mm:ss"));
        const int w = fm.size(0, text).width();
        const int x = map.x(qint64(perDivision) * i);
        all.append(TimeLabel{int(index), QRect(x - w / 2, top, w, 2 * fm.height()), text});
    }
    // A label is wider than the least grid spacing in most fonts: only
    // every n-th grid line is labelled, the smallest n that leaves a blank
    // between neighbours, so the labels stay evenly spaced and the first
    // one stays at the plot's left edge. The grid lines all stay.
    const int blank = fm.horizontalAdvance(QLatin1Char(' '));
    auto separated = [&](int stride) {
        for (int i = stride; i < all.size(); i += stride) {
            if (all.at(i - stride).rect.right() + blank >= all.at(i).rect.left())
                return false;
        }
        return true;
    };
    int stride = 1;
    while (stride < all.size() && !separated(stride))
        ++stride;
    QVector<TimeLabel> out;
    for (int i = 0; i < all.size(); i += stride)
        out.append(all.at(i));
    return out;
}

QVector<DMMChart::TimeLabel> DMMChart::timeLabels(const QFontMetrics &fm) const
{
    return layoutTimeLabels(*lines.first(), firstIndex, pointsPerDivision, xDivisions, scales,
                            plotRect.bottom() + 7, fm);
}

QVector<DMMChart::Column> DMMChart::columns(const ChartLine &line, int first, int count, const ScaleMap &map)
{
    QVector<Column> out;
    if (count <= 0 || first < 0 || first + count > line.count() || !(map.xScale() > 0))
        return out;
    const double *values = line.valueData() + first;
    auto yOf = [&](double v) { return map.y(v); };
    out.reserve(int(std::min<double>(count, count * map.xScale() + 2)));
    bool previousEndsFinite = false;
    // The line is not joined into a sample that follows missing ones.
    const QVector<int> gaps = line.gapStarts();
    auto gap = gaps.cbegin();
    int k = 0;
    while (k < count) {
        const int column = map.x(k);
        // End of this column's run: the first sample of the next column.
        const int e = qMax(k + 1, map.firstAtOrRight(column + 1 - map.left(), count));
        int f = k;
        while (f < e && !std::isfinite(values[f]))
            ++f;
        if (f < e) {
            int l = e - 1;
            while (!std::isfinite(values[l]))
                --l;
            double mn = values[f];
            double mx = mn;
            if (l - f <= 32) {
                for (int j = f + 1; j <= l; ++j) {
                    // NaN compares false and stays out.
                    if (values[j] < mn)
                        mn = values[j];
                    if (values[j] > mx)
                        mx = values[j];
                }
            } else {
                line.valueRange(first + f, first + l, &mn, &mx);
            }
            while (gap != gaps.cend() && *gap < first + k)
                ++gap;
            const bool afterGap = gap != gaps.cend() && *gap == first + k;
            const bool joined = previousEndsFinite && f == k && !afterGap && !out.isEmpty()
                && out.last().x == column - 1;
            out.append(Column{column, yOf(values[f]), yOf(mx), yOf(mn), yOf(values[l]), joined});
        }
        previousEndsFinite = f < e && std::isfinite(values[e - 1]);
        k = e;
    }
    return out;
}

QVector<QPoint> DMMChart::polylinePoints(const ChartLine &line, int first, int count, const ScaleMap &map,
                                         bool reduce)
{
    QVector<QPoint> out;
    if (count <= 0 || first < 0 || first + count > line.count())
        return out;
    const double *values = line.valueData() + first;
    if (!reduce) {
        out.reserve(count);
        for (int k = 0; k < count; ++k) {
            if (std::isfinite(values[k]))
                out.append(QPoint(map.x(k), map.y(values[k])));
        }
        return out;
    }
    const QVector<Column> cols = columns(line, first, count, map);
    out.reserve(4 * cols.size());
    for (const Column &c : cols) {
        out.append(QPoint(c.x, c.yFirst));
        out.append(QPoint(c.x, c.yBottom));
        out.append(QPoint(c.x, c.yTop));
        out.append(QPoint(c.x, c.yLast));
    }
    return out;
}

// ---- full redraw -------------------------------------------------------------

bool DMMChart::hasPoints() const
{
    for (const ChartLine *line : lines) {
        if (line->count() > 0)
            return true;
    }
    return false;
}

void DMMChart::requestFullRedraw()
{
    axesDirty = true;
    // Readings that arrive before the pending repaint has run share it.
    if (!repaintPending) {
        repaintPending = true;
        update();
    }
}

void DMMChart::computeScales()
{
    const int count = lines.first()->count();
    if (!zoomed) {
        firstIndex = 0;
        lastIndex = count - 1;
    } else if (lastIndex > count - 1) {
        // Never read beyond the list: keep what is left of the window, or
        // return to the full view when nothing is.
        lastIndex = count - 1;
        if (firstIndex > lastIndex || firstIndex < 0) {
            zoomed = false;
            firstIndex = 0;
            lastIndex = count - 1;
        }
    }
    minValue = -1.0;
    maxValue = 1.0;
    for (ChartLine *line : qAsConst(lines)) {
        line->setWindow(firstIndex, lastIndex);
        if (line->maxValue() > maxValue)
            maxValue = line->maxValue();
        if (line->minValue() < minValue)
            minValue = line->minValue();
    }
    // Headroom and span of readings near the largest double stay finite.
    const double top = std::numeric_limits<double>::max();
    maxValue = std::min(maxValue + std::fabs(maxValue) / 10, top);
    minValue = std::max(minValue - std::fabs(minValue) / 10, -top);
    if (std::isfinite(maxValue - minValue))
        yScale = plotRect.height() / (maxValue - minValue);
    else
        yScale = plotRect.height() / 2.0 / (maxValue / 2 - minValue / 2);
    xScale = 0;
    if (lastIndex - firstIndex >= 0)
        xScale = double(plotRect.width()) / (lastIndex - firstIndex + 1);
    for (ChartLine *line : qAsConst(lines))
        line->setScales(xScale, yScale);
    scales = ScaleMap(xScale, yScale, plotRect.left(), zeroLineY(plotRect, minValue, maxValue, yScale));
}

void DMMChart::computeGrid()
{
    if (!hasPoints()) {
        xDivisions = yDivisionsUp = yDivisionsDown = 0;
        return;
    }
    pointsPerDivision = pointsPerDivisionFor(xScale);
    xGridPx = pointsPerDivision * xScale;
    xDivisions = xGridPx > 0 ? stepCount(plotRect.width() / xGridPx) : 0;

    valueStep = valueStepFor(yScale);
    yGridPx = yScale * valueStep;
    if (!(yGridPx > 0)) {
        yDivisionsUp = yDivisionsDown = 0;
        return;
    }
    const int up = stepCount(maxValue * yScale / yGridPx);
    const int down = stepCount(std::fabs(minValue) * yScale / yGridPx);
    if (minValue >= 0 && maxValue >= 0) {
        yDivisionsUp = up;
        yDivisionsDown = 0;
    } else if (minValue <= 0 && maxValue >= 0) {
        yDivisionsUp = up;
        yDivisionsDown = down;
    } else {
        yDivisionsUp = 0;
        yDivisionsDown = down;
    }
}

const DMMChart::DotPattern &DMMChart::dotPattern(bool vertical, int length, qreal dpr)
{
    DotPattern &pattern = dotPatterns[vertical ? 1 : 0];
    if (pattern.length == length && pattern.dpr == dpr)
        return pattern;
    pattern = DotPattern();
    pattern.vertical = vertical;
    pattern.length = length;
    pattern.dpr = dpr;
    // The line from logical (1, 1), as the grid's painter would draw it.
    const QSize logical = vertical ? QSize(3, length + 3) : QSize(length + 3, 3);
    QImage strip(logical * dpr, QImage::Format_RGB32);
    strip.setDevicePixelRatio(dpr);
    strip.fill(0xffffffffu);
    {
        QPainter painter(&strip);
        painter.setPen(gridPen());
        painter.drawLine(1, 1, vertical ? 1 : 1 + length, vertical ? 1 + length : 1);
    }
    for (int y = 0; y < strip.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(strip.constScanLine(y));
        for (int x = 0; x < strip.width(); ++x) {
            if (row[x] != 0xffffffffu) {
                pattern.ink.append(QPoint(x, y));
                pattern.colors.append(row[x]);
            }
        }
    }
    return pattern;
}

void DMMChart::drawDottedLine(QPainter &painter, QImage &layer, int x1, int y1, int x2, int y2)
{
    // Grid lines are vertical or horizontal and run down or right; every
    // one of a kind has the same length, so the stroker's pixels are worked
    // out once and moved into place. A move by a fraction of a device pixel
    // (some fractional scales) would round otherwise: QPainter draws those.
    const qreal dpr = layer.devicePixelRatioF();
    const bool vertical = x1 == x2;
    const double ox = (x1 - 1) * dpr;
    const double oy = (y1 - 1) * dpr;
    if ((!vertical && y1 != y2) || x2 < x1 || y2 < y1 || ox != std::floor(ox) || oy != std::floor(oy)) {
        painter.save();
        painter.setPen(gridPen());
        painter.drawLine(x1, y1, x2, y2);
        painter.restore();
        return;
    }
    const DotPattern &pattern = dotPattern(vertical, vertical ? y2 - y1 : x2 - x1, dpr);
    const int dx = int(ox);
    const int dy = int(oy);
    const int w = layer.width();
    const int h = layer.height();
    uchar *bits = layer.bits();
    const qsizetype stride = layer.bytesPerLine();
    for (int i = 0; i < pattern.ink.size(); ++i) {
        const int x = pattern.ink.at(i).x() + dx;
        const int y = pattern.ink.at(i).y() + dy;
        if (x >= 0 && x < w && y >= 0 && y < h)
            reinterpret_cast<QRgb *>(bits + y * stride)[x] = pattern.colors.at(i);
    }
}

void DMMChart::drawGrid(QPainter &painter, QImage &layer)
{
    const QFontMetrics fm(painter.font());
    const int fmH = fm.height();
    const QRect &p = plotRect;
    painter.save();

    // A grid line sits on the column of the sample its label names.
    auto gridX = [&](int i) { return scales.x(qint64(pointsPerDivision) * i); };
    painter.drawLine(p.left() - 1, p.bottom() + 1, p.right() + 1, p.bottom() + 1);
    for (int i = 0; i < xDivisions; ++i)
        painter.drawLine(gridX(i), p.bottom(), gridX(i), p.bottom() + 5);
    for (int i = 0; i < xDivisions; ++i)
        drawDottedLine(painter, layer, gridX(i), p.top(), gridX(i), p.bottom());
    if (hasPoints()) {
        for (const TimeLabel &label : timeLabels(fm))
            painter.drawText(label.rect, Qt::AlignCenter, label.text);
    }

    painter.drawLine(leftMargin - 1, topMargin - 1, leftMargin - 1, p.bottom() + 1);
    // A value's grid row is the row its vertex is drawn on.
    auto valueTicks = [&](int steps, int sign) {
        for (int j = 0; j <= steps; ++j) {
            const int y = scales.y(sign * j * valueStep);
            painter.drawLine(p.left(), y, p.left() - 5, y);
        }
        for (int j = 0; j <= steps; ++j) {
            const int y = scales.y(sign * j * valueStep);
            drawDottedLine(painter, layer, p.left(), y, p.left() + p.width(), y);
        }
        for (int j = 0; j <= steps; ++j) {
            const int y = scales.y(sign * j * valueStep);
            const QString text = axisLabel(sign * j * valueStep, labelDecimals);
            const int w = fm.horizontalAdvance(text);
            painter.drawText(QRect(p.left() - 5 - w - 2, y - fmH / 2, w, fmH), Qt::AlignCenter, text);
        }
    };
    valueTicks(yDivisionsUp, 1);
    valueTicks(yDivisionsDown, -1);
    painter.restore();
}

void DMMChart::drawTitles(QPainter &painter)
{
    const QFontMetrics fm(painter.font());
    const int fmH = fm.height();
    const QRect &p = plotRect;
    const qreal dpr = painter.device()->devicePixelRatioF();
    // Glyphs may reach a little past their box; a margin is put back too.
    const int m = 3;
    auto mark = [&](const QRect &r) {
        markDrawn(int(std::floor((r.left() - m) * dpr)), int(std::floor((r.top() - m) * dpr)),
                  int(std::ceil((r.right() + 1 + m) * dpr)), int(std::ceil((r.bottom() + 1 + m) * dpr)));
    };

    const int yw = fm.horizontalAdvance(yTitleText);
    const int tx = (leftMargin - fm.horizontalAdvance(QStringLiteral("000.0k"))) / 2 - fmH / 2;
    const int ty = yw / 2 + p.height() / 2 + p.top();
    painter.save();
    painter.translate(tx, ty);
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, yw, fmH), Qt::AlignCenter, yTitleText);
    painter.restore();
    mark(QRect(tx, ty - yw, fmH, yw));

    // The horizontal title is moved left by the width of the vertical one.
    const QRect xTitleRect(p.left() + p.width() / 2 - yw, p.bottom() + fmH + (bottomMargin - fmH) / 2,
                           fm.horizontalAdvance(xTitleText), fmH);
    painter.drawText(xTitleRect, Qt::AlignCenter, xTitleText);
    mark(xTitleRect);
}

void DMMChart::markDrawn(int dx0, int dy0, int dx1, int dy1)
{
    dx0 = qMax(dx0, 0);
    dx1 = qMin(dx1, drawnTop.size());
    dy0 = qMax(dy0, 0);
    dy1 = qMin(dy1, linesLayer.height());
    if (dy0 >= dy1)
        return;
    for (int x = dx0; x < dx1; ++x) {
        drawnTop[x] = qMin(drawnTop[x], dy0);
        drawnBottom[x] = qMax(drawnBottom[x], dy1 - 1);
    }
}

void DMMChart::restoreDrawn()
{
    // Outside what was drawn the picture is the grid, so each block of
    // columns is put back over the rows any of its columns was drawn on: a
    // cache line or so per row, and only the rows the block needs (a spike
    // costs its own block the full height, not every block).
    const int block = 16;
    const int columns = drawnTop.size();
    const uchar *from = gridLayer.constBits();
    uchar *to = linesLayer.bits();
    const qsizetype stride = linesLayer.bytesPerLine();
    for (int x0 = 0; x0 < columns; x0 += block) {
        const int x1 = qMin(x0 + block, columns);
        int top = INT_MAX;
        int bottom = INT_MIN;
        for (int x = x0; x < x1; ++x) {
            top = qMin(top, drawnTop[x]);
            bottom = qMax(bottom, drawnBottom[x]);
            drawnTop[x] = INT_MAX;
            drawnBottom[x] = INT_MIN;
        }
        const size_t bytes = size_t(x1 - x0) * 4;
        for (int y = top; y <= bottom; ++y)
            std::memcpy(to + y * stride + x0 * 4, from + y * stride + x0 * 4, bytes);
    }
}

bool DMMChart::GridKey::operator==(const GridKey &o) const
{
    return pixels == o.pixels && dpr == o.dpr && font == o.font && plot == o.plot && leftMargin == o.leftMargin
        && valueStep == o.valueStep && zeroY == o.zeroY && perDivision == o.perDivision
        && xDivisions == o.xDivisions && stepsUp == o.stepsUp && stepsDown == o.stepsDown && decimals == o.decimals
        && first == o.first && labelled == o.labelled && generation == o.generation && points == o.points
        && columns == o.columns && rows == o.rows;
}

void DMMChart::redrawPicture()
{
    computeScales();
    computeGrid();
    const qreal dpr = devicePixelRatioF();
    GridKey key;
    key.pixels = size() * dpr;
    key.dpr = dpr;
    key.font = font();
    key.plot = plotRect;
    key.leftMargin = leftMargin;
    key.valueStep = valueStep;
    // Where drawGrid() puts the vertical grid lines (and the time labels
    // under them) and the value rows.
    key.columns.reserve(xDivisions);
    for (int i = 0; i < xDivisions; ++i)
        key.columns.append(scales.x(qint64(pointsPerDivision) * i));
    key.rows.reserve(yDivisionsUp + yDivisionsDown + 2);
    for (int j = 0; j <= yDivisionsUp; ++j)
        key.rows.append(scales.y(j * valueStep));
    for (int j = 0; j <= yDivisionsDown; ++j)
        key.rows.append(scales.y(-j * valueStep));
    // Grid lines that name a sample get a time label.
    const qint64 shown = qint64(lines.first()->count()) - firstIndex;
    key.labelled = pointsPerDivision > 0 && shown > 0
        ? int(qMin<qint64>(xDivisions, (shown - 1) / pointsPerDivision + 1))
        : 0;
    key.zeroY = scales.zeroY();
    key.perDivision = pointsPerDivision;
    key.xDivisions = xDivisions;
    key.stepsUp = yDivisionsUp;
    key.stepsDown = yDivisionsDown;
    key.decimals = labelDecimals;
    key.first = firstIndex;
    key.generation = samplesGeneration;
    key.points = hasPoints();

    // The layers keep their buffers from redraw to redraw: a fresh image of
    // a few megabytes costs a page fault per 4 KiB on first touch.
    const bool gridChanged = !gridValid || !(key == gridKey) || gridLayer.size() != key.pixels;
    if (gridChanged) {
        if (gridLayer.size() != key.pixels || !gridLayer.isDetached())
            gridLayer = newLayer();
        QPainter layer(&gridLayer);
        layer.setFont(font());
        layer.fillRect(0, 0, width(), height(), backgroundColor);
        drawGrid(layer, gridLayer);
        gridKey = key;
        gridValid = true;
    }
    if (gridChanged || linesLayer.size() != gridLayer.size() || drawnTop.size() != gridLayer.width()) {
        copyLayer(linesLayer, gridLayer);
        drawnTop.fill(INT_MAX, gridLayer.width());
        drawnBottom.fill(INT_MIN, gridLayer.width());
    } else {
        restoreDrawn();
    }
    {
        QPainter layer(&linesLayer);
        layer.setFont(font());
        drawTitles(layer);
    }
    markedGaps.clear();
    if (hasPoints()) {
        for (const ChartLine *line : qAsConst(lines)) {
            drawLine(linesLayer, line);
            drawGapMarks(linesLayer, line);
        }
    }
}

void DMMChart::drawLine(QImage &layer, const ChartLine *line)
{
    const int visible = qMin(lastIndex, line->count() - 1) - firstIndex + 1;
    if (visible <= 0)
        return;
    const qreal dpr = layer.devicePixelRatioF();
    if (xScale >= kReduceBelow) {
        // At most two samples a column: a polyline per finite run. A
        // one-pixel pen is the stroker's fast path only without scaling;
        // on a scaled layer the line is laid down as hairlines side by side.
        QPainter painter(&layer);
        const int passes = dpr == 1 ? 1 : int(std::ceil(dpr));
        QPen pen(line->color(), passes == 1 ? 1 : 0);
        pen.setCosmetic(passes != 1);
        painter.setPen(pen);
        const double *values = line->valueData() + firstIndex;
        const QVector<int> gaps = line->gapStarts();
        auto gap = gaps.cbegin();
        int k = 0;
        while (k < visible) {
            while (k < visible && !std::isfinite(values[k]))
                ++k;
            // A run ends before the next sample that follows missing ones.
            while (gap != gaps.cend() && *gap <= firstIndex + k)
                ++gap;
            const int runEnd = gap != gaps.cend() ? qMin(visible, *gap - firstIndex) : visible;
            int e = k;
            while (e < runEnd && std::isfinite(values[e]))
                ++e;
            if (e > k) {
                QVector<QPoint> run(e - k);
                for (int j = k; j < e; ++j)
                    run[j - k] = QPoint(scales.x(j), scales.y(values[j]));
                // A segment stays in its box; the hairline passes on a
                // scaled layer add less than a pixel.
                for (int j = 0; j < run.size(); ++j) {
                    const QPoint &a = run.at(j);
                    const QPoint &b = run.at(j + 1 < run.size() ? j + 1 : j);
                    markDrawn(int(std::floor((qMin(a.x(), b.x()) - 1) * dpr)),
                              int(std::floor((qMin(a.y(), b.y()) - 1) * dpr)),
                              int(std::ceil((qMax(a.x(), b.x()) + 2) * dpr)),
                              int(std::ceil((qMax(a.y(), b.y()) + 2) * dpr)));
                }
                for (int pass = 0; pass < passes * passes; ++pass) {
                    painter.save();
                    if (passes > 1)
                        painter.translate((pass % passes) / dpr, (pass / passes) / dpr);
                    painter.drawPolyline(run.constData(), run.size());
                    painter.restore();
                }
            }
            k = e;
        }
        return;
    }

    // Several samples a column: one span per column, written into the image.
    // A column's own span covers its vertical segments; the segment to its
    // right neighbour is a run in this column too.
    const QVector<Column> cols = columns(*line, firstIndex, visible, scales);
    const QRgb rgb = line->color().rgba() | 0xff000000u;
    const int w = layer.width();
    const int h = layer.height();
    // The image is detached once here, not for every row (scanLine()).
    uchar *const bits = layer.bits();
    const qsizetype stride = layer.bytesPerLine();
    auto fill = [&](int x, int y0, int y1) {
        const int dx0 = qMax(int(x * dpr), 0);
        const int dx1 = qMin(int((x + 1) * dpr), w);
        const int dy0 = qMax(int(y0 * dpr), 0);
        const int dy1 = qMin(int((y1 + 1) * dpr), h);
        markDrawn(dx0, dy0, dx1, dy1);
        for (int y = dy0; y < dy1; ++y) {
            auto *row = reinterpret_cast<QRgb *>(bits + y * stride);
            for (int dx = dx0; dx < dx1; ++dx)
                row[dx] = rgb;
        }
    };
    for (int i = 0; i < cols.size(); ++i) {
        const Column &c = cols.at(i);
        int top = c.yTop;
        int bottom = c.yBottom;
        // The segment to the next column is laid down in this one, up to
        // the pixel before the next column's first, as the stroker does.
        if (i + 1 < cols.size() && cols.at(i + 1).joined) {
            const int next = cols.at(i + 1).yFirst;
            if (next > c.yLast)
                bottom = qMax(bottom, next - 1);
            else if (next < c.yLast)
                top = qMin(top, next + 1);
        }
        fill(c.x, top, bottom);
    }
}

void DMMChart::drawGapMarks(QImage &layer, const ChartLine *line)
{
    // A dashed vertical line between the last sample before the missing
    // ones and the first after them.
    const QVector<int> gaps = line->gapStarts();
    if (gaps.isEmpty())
        return;
    QPainter painter(&layer);
    QPen pen(gapColor, 1, Qt::DashLine);
    pen.setCosmetic(true);
    painter.setPen(pen);
    for (int g : gaps) {
        if (g <= firstIndex || g > lastIndex)
            continue;
        const int x = (scales.x(g - 1 - firstIndex) + scales.x(g - firstIndex) + 1) / 2;
        painter.drawLine(x, plotRect.top(), x, plotRect.bottom());
        // Put back from the grid before the next redraw, like the line.
        const qreal dpr = layer.devicePixelRatioF();
        markDrawn(int(std::floor((x - 1) * dpr)), int(std::floor((plotRect.top() - 1) * dpr)),
                  int(std::ceil((x + 2) * dpr)), int(std::ceil((plotRect.bottom() + 2) * dpr)));
        markedGaps.append(g);
    }
}

void DMMChart::copyLayer(QImage &to, const QImage &from)
{
    if (to.size() != from.size() || to.format() != from.format() || !to.isDetached()
        || to.bytesPerLine() != from.bytesPerLine()) {
        to = from.copy();
        return;
    }
    std::memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes()));
    to.setDevicePixelRatio(from.devicePixelRatioF());
}

QImage DMMChart::newLayer() const
{
    const qreal dpr = devicePixelRatioF();
    QImage layer(size() * dpr, QImage::Format_RGB32);
    layer.setDevicePixelRatio(dpr);
    return layer;
}

// ---- overlay: zoom rectangle and cursor -------------------------------------

int DMMChart::clampedIndicator() const
{
    const int count = lines.first()->screenCount();
    return indicatorIndex >= count ? count - 1 : indicatorIndex;
}

QString DMMChart::indicatorText() const
{
    const ChartLine *line = lines.first();
    const int index = firstIndex + clampedIndicator();
    if (index < 0 || index >= line->count())
        return QString();
    return QStringLiteral("%1:%2")
        .arg(line->time(index).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), line->label(index).toString());
}

QRect DMMChart::indicatorLabelRect(const QFontMetrics &fm, int x, const QString &text) const
{
    const int w = fm.horizontalAdvance(text);
    const int left = x + 2 + w >= plotRect.right() ? x - 2 - w : x + 2;
    return QRect(left, plotRect.top() - fm.height(), w, fm.height());
}

QRegion DMMChart::overlayRegion() const
{
    QRegion region;
    const QRect &p = plotRect;
    if (selecting) {
        const int x1 = p.left() + qMin(selectionStartX, selectionEndX);
        const int x2 = p.left() + qMax(selectionStartX, selectionEndX);
        const int y1 = p.top() + qMin(selectionStartY, selectionEndY);
        const int y2 = p.top() + qMax(selectionStartY, selectionEndY);
        region += QRect(QPoint(x1 - 1, y1 - 1), QPoint(x2 + 1, y1 + 1));
        region += QRect(QPoint(x1 - 1, y2 - 1), QPoint(x2 + 1, y2 + 1));
        region += QRect(QPoint(x1 - 1, y1 - 1), QPoint(x1 + 1, y2 + 1));
        region += QRect(QPoint(x2 - 1, y1 - 1), QPoint(x2 + 1, y2 + 1));
    }
    const int index = clampedIndicator();
    if (indicatorShown && hasPoints() && indicatorIndex != -1 && index >= 0) {
        const int x = scales.x(index);
        region += QRect(QPoint(x - 1, p.top() - 1), QPoint(x + 1, p.bottom() + 1));
        const QFontMetrics fm(font());
        region += indicatorLabelRect(fm, x, indicatorText()).adjusted(-3, -3, 3, 3);
    }
    return region;
}

void DMMChart::drawOverlay(QPainter &painter) const
{
    const QRect &p = plotRect;
    if (selecting) {
        const QPoint corners[4] = {
            QPoint(p.left() + selectionStartX, p.top() + selectionStartY),
            QPoint(p.left() + selectionEndX, p.top() + selectionStartY),
            QPoint(p.left() + selectionEndX, p.top() + selectionEndY),
            QPoint(p.left() + selectionStartX, p.top() + selectionEndY),
        };
        painter.setPen(gridPen());
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(corners, 4);
    }
    const int index = clampedIndicator();
    if (indicatorShown && hasPoints() && indicatorIndex != -1 && index >= 0) {
        painter.setPen(indicatorColor);
        const int x = scales.x(index);
        painter.drawLine(x, p.top(), x, p.bottom());
        const QString text = indicatorText();
        painter.drawText(indicatorLabelRect(painter.fontMetrics(), x, text), Qt::AlignCenter, text);
    }
}

void DMMChart::putOverlay()
{
    // The pixels the overlay will cover are kept aside, then it is drawn
    // where it belongs and nowhere else.
    const QRegion region = overlayRegion();
    const qreal dpr = linesLayer.devicePixelRatioF();
    const QRect bounds = linesLayer.rect();
    for (const QRect &r : region) {
        const QRect device = QRect(QPoint(int(std::floor(r.left() * dpr)) - 1, int(std::floor(r.top() * dpr)) - 1),
                                   QPoint(int(std::ceil((r.right() + 1) * dpr)), int(std::ceil((r.bottom() + 1) * dpr))))
                                 & bounds;
        if (device.isEmpty())
            continue;
        hiddenRects.append(device);
        hiddenPixels.append(linesLayer.copy(device));
    }
    if (!region.isEmpty()) {
        QPainter layer(&linesLayer);
        layer.setFont(font());
        layer.setClipRegion(region);
        drawOverlay(layer);
    }
    overlayDrawn = region;
}

void DMMChart::takeOverlay()
{
    // Every rectangle was kept before the overlay was drawn, so overlapping
    // ones hold the same pixels.
    for (int i = 0; i < hiddenRects.size(); ++i) {
        const QRect &r = hiddenRects.at(i);
        const QImage &pixels = hiddenPixels.at(i);
        if (!linesLayer.rect().contains(r) || pixels.format() != linesLayer.format())
            continue;
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(linesLayer.scanLine(r.top() + y) + r.left() * 4, pixels.constScanLine(y), size_t(r.width()) * 4);
    }
    hiddenRects.clear();
    hiddenPixels.clear();
}

void DMMChart::updateOverlay()
{
    update(overlayDrawn | overlayRegion());
}

// ---- events ------------------------------------------------------------------

void DMMChart::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QRegion stale;
    {
        QMutexLocker locker(&mutex);
        repaintPending = false;
        const QSize pixels = size() * devicePixelRatioF();
        takeOverlay();
        if (axesDirty || linesDirty || linesLayer.size() != pixels) {
            axesDirty = false;
            linesDirty = false;
            redrawPicture();
            ++redraws;
            stale = QRegion(rect()) - event->region();
        }
        // What the overlay covered before was asked for with it.
        putOverlay();
        painter.drawImage(0, 0, linesLayer);
    }
    QFrame::paintEvent(event);
    if (!stale.isEmpty())
        update(stale);
}

void DMMChart::resizeEvent(QResizeEvent *event)
{
    plotRect = QRect(leftMargin, topMargin, width() - rightMargin - leftMargin,
                     height() - bottomMargin - topMargin);
    linesLayer = QImage();
    hiddenRects.clear();
    hiddenPixels.clear();
    axesDirty = true;
    QFrame::resizeEvent(event);
}

void DMMChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && hasPoints()) {
        indicatorIndex = -1;
        indicatorShown = false;
        if (!selecting) {
            selecting = true;
            selectionStartX = qBound(0, event->pos().x() - plotRect.left(), plotRect.width());
            selectionStartY = qBound(0, event->pos().y() - plotRect.top(), plotRect.height());
            // A click without a move is then an empty drag, not a comparison
            // with where the previous drag ended.
            selectionEndX = selectionStartX;
            selectionEndY = selectionStartY;
        }
        updateOverlay();
    }
    QFrame::mousePressEvent(event);
}

void DMMChart::mouseMoveEvent(QMouseEvent *event)
{
    const int x = qBound(0, event->pos().x() - plotRect.left(), plotRect.width());
    if (selecting) {
        const QRegion before = overlayDrawn | overlayRegion();
        selectionEndX = x;
        selectionEndY = qBound(0, event->pos().y() - plotRect.top(), plotRect.height());
        update(before | overlayRegion());
    } else {
        const int idx = scales.sampleAt(x, lines.first()->screenCount(), plotRect.width());
        indicatorShown = idx != indicatorIndex && idx != -1;
        if (indicatorShown) {
            const QRegion before = overlayDrawn;
            indicatorIndex = idx;
            indicatorTimer->start(kIndicatorMs);
            update(before | overlayRegion());
        }
    }
    QFrame::mouseMoveEvent(event);
}

void DMMChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (selecting) {
        if (selectionEndX > selectionStartX && selectionEndY > selectionStartY) {
            const QPair<int, int> span = scales.zoomSpan(selectionStartX, selectionEndX,
                                                         lines.first()->screenCount());
            if (span.second - span.first > 0) {
                zoomed = true;
                lastIndex = firstIndex + span.second;
                firstIndex = firstIndex + span.first;
            }
        } else if (selectionEndX != selectionStartX || selectionEndY != selectionStartY) {
            zoomed = false;
        }
        selecting = false;
        axesDirty = true;
        update();
    }
    QFrame::mouseReleaseEvent(event);
}
