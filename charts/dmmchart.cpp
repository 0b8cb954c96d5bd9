#include "dmmchart.h"

#include "chartline.h"
#include "chartpoint.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <climits>
#include <cmath>
#include <limits>

namespace {
const int kIndicatorMs = 3000;
// Below this many pixels per sample a column holds several samples and the
// polyline is reduced to first/min/max/last per column.
const double kReduceBelow = 0.5;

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
    : QFrame(parent), indicatorTimer(new QTimer(this))
{
    setAttribute(Qt::WA_MouseTracking);
    lines.append(new ChartLine(this, QColor(250, 150, 0)));
    indicatorTimer->setSingleShot(true);
    connect(indicatorTimer, &QTimer::timeout, this, &DMMChart::slotTmrIndicatorTimeout);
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
        // The window and the cursor referred to the points just deleted.
        zoomed = false;
        firstIndex = lastIndex = 0;
        indicatorIndex = -1;
        indicatorShown = false;
    }
    requestFullRedraw();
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

bool DMMChart::savePicture(const QString &fileName)
{
    return finalLayer.save(fileName);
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
        return int(plot.top() + yScale * maxValue);
    return plot.top();
}

int DMMChart::firstAtOrRight(int x, int count, double xScale)
{
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (sampleX(mid, xScale) >= x)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

int DMMChart::indexAt(int x, int count, double xScale, int plotWidth)
{
    if (x < 0)
        return 0;
    if (x > plotWidth)
        return count - 1;
    const int k = firstAtOrRight(x, count, xScale);
    if (k == count)
        return count - 1;
    const int sx = sampleX(k, xScale);
    if (sx == x)
        return k;
    const int before = qMax(k - 1, 0);
    return x - sampleX(before, xScale) <= sx - x ? before : k;
}

QPair<int, int> DMMChart::zoomSpan(int startX, int endX, int count, double xScale)
{
    int f = firstAtOrRight(startX, count, xScale);
    if (f >= count)
        f = 0;
    const int i = firstAtOrRight(endX, count, xScale);
    int l = i < count ? qMax(i - 1, 1) : count - 1;
    if (l > count - 1)
        l = count - 1;
    return qMakePair(f, l);
}

QVector<QPoint> DMMChart::polylinePoints(const ChartLine &line, int first, int count, double xScale,
                                         double yScale, int left, int zeroY, bool reduce)
{
    QVector<QPoint> out;
    if (count <= 0 || first < 0 || first + count > line.count())
        return out;
    const double *values = line.valueData() + first;
    auto xOf = [=](int k) { return int(k * xScale + left); };
    auto yOf = [=](double v) { return int(zeroY - yScale * v); };
    if (!reduce) {
        out.resize(count);
        for (int k = 0; k < count; ++k)
            out[k] = QPoint(xOf(k), yOf(values[k]));
        return out;
    }
    out.reserve(int(std::min<double>(count, 4.0 * (count * xScale + 2))));
    int k = 0;
    while (k < count) {
        const int column = xOf(k);
        // End of this column's run: estimate, then settle with the same
        // expression the vertices use.
        const double guess = (column + 1 - left) / xScale;
        int e = guess >= count ? count : qMax(k + 1, int(guess));
        while (e < count && xOf(e) <= column)
            ++e;
        while (e > k + 1 && xOf(e - 1) > column)
            --e;
        const double firstValue = values[k];
        const double lastValue = values[e - 1];
        out.append(QPoint(column, yOf(firstValue)));
        if (e - k > 1) {
            double mn = firstValue;
            double mx = firstValue;
            if (e - k <= 32) {
                for (int j = k + 1; j < e; ++j) {
                    mn = std::min(mn, values[j]);
                    mx = std::max(mx, values[j]);
                }
            } else {
                line.valueRange(first + k, first + e - 1, &mn, &mx);
            }
            out.append(QPoint(column, yOf(mn)));
            out.append(QPoint(column, yOf(mx)));
            out.append(QPoint(column, yOf(lastValue)));
        }
        k = e;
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

void DMMChart::drawAxes(QPainter &painter)
{
    const QFontMetrics fm(painter.font());
    const int fmH = fm.height();
    const QRect &p = plotRect;
    painter.save();

    painter.drawLine(p.left() - 1, p.bottom() + 1, p.right() + 1, p.bottom() + 1);
    for (int i = 0; i < xDivisions; ++i) {
        const int x = int(p.left() + i * xGridPx + 0.5);
        painter.drawLine(x, p.bottom(), x, p.bottom() + 5);
    }
    painter.setPen(gridPen());
    for (int i = 0; i < xDivisions; ++i) {
        const int x = int(p.left() + i * xGridPx + 0.5);
        painter.drawLine(x, p.top(), x, p.bottom());
    }
    painter.setPen(QPen());
    const ChartLine *first = lines.first();
    for (int i = 0; i < xDivisions; ++i) {
        const qint64 index = qint64(pointsPerDivision) * i + firstIndex;
        if (index >= first->count())
            break;
        const int x = int(p.left() + i * xGridPx + 0.5);
        const QString text = first->point(int(index))->time.toString(QStringLiteral("yyyy-MM-dd\nhh:mm:ss"));
        const int w = fm.size(0, text).width();
        painter.drawText(QRect(x - w / 2, p.bottom() + 7, w, 2 * fmH), Qt::AlignCenter, text);
    }

    painter.drawLine(leftMargin - 1, topMargin - 1, leftMargin - 1, p.bottom() + 1);
    const int zeroY = zeroLineY(p, minValue, maxValue, yScale);
    auto valueTicks = [&](int steps, int sign) {
        for (int j = 0; j <= steps; ++j) {
            const int y = int(zeroY - sign * j * yGridPx);
            painter.drawLine(p.left(), y, p.left() - 5, y);
        }
        painter.setPen(gridPen());
        for (int j = 0; j <= steps; ++j) {
            const int y = int(zeroY - sign * j * yGridPx);
            painter.drawLine(p.left(), y, p.left() + p.width(), y);
        }
        painter.setPen(QPen());
        for (int j = 0; j <= steps; ++j) {
            const int y = int(zeroY - sign * j * yGridPx);
            const QString text = axisLabel(sign * j * valueStep, labelDecimals);
            const int w = fm.horizontalAdvance(text);
            painter.drawText(QRect(p.left() - 5 - w - 2, y - fmH / 2, w, fmH), Qt::AlignCenter, text);
        }
    };
    valueTicks(yDivisionsUp, 1);
    valueTicks(yDivisionsDown, -1);

    const int yw = fm.horizontalAdvance(yTitleText);
    const int tx = (leftMargin - fm.horizontalAdvance(QStringLiteral("000.0k"))) / 2 - fmH / 2;
    const int ty = yw / 2 + p.height() / 2 + p.top();
    painter.save();
    painter.translate(tx, ty);
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, yw, fmH), Qt::AlignCenter, yTitleText);
    painter.restore();

    // The horizontal title is moved left by the width of the vertical one.
    const QRect xTitleRect(p.left() + p.width() / 2 - yw, p.bottom() + fmH + (bottomMargin - fmH) / 2,
                           fm.horizontalAdvance(xTitleText), fmH);
    painter.drawText(xTitleRect, Qt::AlignCenter, xTitleText);
    painter.restore();
}

void DMMChart::drawLine(QPainter &painter, const ChartLine *line, int zeroY)
{
    const int visible = qMin(lastIndex, line->count() - 1) - firstIndex + 1;
    if (visible <= 0)
        return;
    const QVector<QPoint> vertices = polylinePoints(*line, firstIndex, visible, xScale, yScale,
                                                    plotRect.x(), zeroY, xScale < kReduceBelow);
    painter.setPen(line->color());
    painter.drawPolyline(vertices.constData(), vertices.size());
}

QPixmap DMMChart::newLayer() const
{
    const qreal dpr = devicePixelRatioF();
    QPixmap layer(size() * dpr);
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
    const ChartPoint *point = line->point(index);
    return QStringLiteral("%1:%2")
        .arg(point->time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), point->data.toString());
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
        const int x = p.left() + lines.first()->screenX(index);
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
        const int x = p.left() + lines.first()->screenX(index);
        painter.drawLine(x, p.top(), x, p.bottom());
        const QString text = indicatorText();
        painter.drawText(indicatorLabelRect(painter.fontMetrics(), x, text), Qt::AlignCenter, text);
    }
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
        bool changed = false;
        const QSize pixels = size() * devicePixelRatioF();
        if (axesDirty || axesLayer.size() != pixels) {
            axesDirty = false;
            computeScales();
            computeGrid();
            axesLayer = newLayer();
            QPainter layer(&axesLayer);
            layer.setFont(font());
            layer.fillRect(0, 0, width(), height(), backgroundColor);
            drawAxes(layer);
            changed = true;
            ++redraws;
        }
        if (linesDirty || changed) {
            linesDirty = false;
            linesLayer = axesLayer;
            if (hasPoints()) {
                QPainter layer(&linesLayer);
                const int zeroY = zeroLineY(plotRect, minValue, maxValue, yScale);
                for (const ChartLine *line : qAsConst(lines))
                    drawLine(layer, line, zeroY);
            }
            changed = true;
        }
        // The final layer is the lines layer plus the overlay; only the
        // pixels the overlay covered or covers now are rebuilt.
        QRegion refresh = overlayRegion();
        if (changed || finalLayer.size() != linesLayer.size()) {
            finalLayer = linesLayer;
        } else {
            refresh |= overlayDrawn;
        }
        if (!refresh.isEmpty()) {
            QPainter layer(&finalLayer);
            layer.setFont(font());
            layer.setClipRegion(refresh);
            layer.setCompositionMode(QPainter::CompositionMode_Source);
            layer.drawPixmap(0, 0, linesLayer);
            layer.setCompositionMode(QPainter::CompositionMode_SourceOver);
            drawOverlay(layer);
        }
        overlayDrawn = overlayRegion();
        stale = (changed ? QRegion(rect()) : refresh) - event->region();
    }
    painter.drawPixmap(0, 0, finalLayer);
    QFrame::paintEvent(event);
    if (!stale.isEmpty())
        update(stale);
}

void DMMChart::resizeEvent(QResizeEvent *event)
{
    plotRect = QRect(leftMargin, topMargin, width() - rightMargin - leftMargin,
                     height() - bottomMargin - topMargin);
    axesLayer = QPixmap();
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
        const int idx = indexAt(x, lines.first()->screenCount(), xScale, plotRect.width());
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
            const QPair<int, int> span = zoomSpan(selectionStartX, selectionEndX,
                                                  lines.first()->screenCount(), xScale);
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
