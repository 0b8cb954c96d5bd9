/*
 * Counts values into ranges and paints the counts as horizontal bars. setRanges builds one group
 * and one bar per range; each value setter changes the list, copies it into every group, recounts,
 * marks the picture dirty and schedules a paint. Each paint first runs layout, which derives bar
 * lengths from the counts and bar heights from the plot height and the number of ranges. Only when
 * the picture is dirty or its device size changed does it redraw the axes layer and paint the bars
 * on a copy of it. The plot size comes from resizeEvent, so layout reads a zero-sized plot until
 * the first resize.
 */
#include "histogram.h"

#include "histogrambar.h"
#include "histogramgroup.h"

#include <QFontMetrics>
#include <QPainter>

#include <climits>
#include <cmath>

namespace {
const QColor barColor(250, 150, 0);
const QColor countColor(0, 100, 250);
}

Histogram::Histogram(QWidget *parent)
    : QWidget(parent), plotMargins(20, 20, 20, 20)
{
}

Histogram::~Histogram()
{
    deleteGroups();
}

void Histogram::deleteGroups()
{
    // Bars hold pointers into the group list, so both lists are emptied together and no bar is
    // left pointing at a deleted group.
    qDeleteAll(barList);
    barList.clear();
    qDeleteAll(groupList);
    groupList.clear();
}

void Histogram::setRanges(const QList<QPair<double, double>> &ranges)
{
    rangeList = ranges;
    deleteGroups();
    for (const auto &range : ranges) {
        // The new group copies the current values and counts them at once, so the new ranges show
        // counts before any further values arrive.
        auto *group = new HistogramGroup(range, valueList);
        groupList.append(group);
        barList.append(new HistogramBar(group));
    }
}

void Histogram::recountAll()
{
    for (HistogramGroup *group : qAsConst(groupList)) {
        // Each group keeps its own copy of the whole list, so every change copies all values into
        // every group before recounting.
        group->values = valueList;
        group->recount();
    }
    // The tick labels follow the largest count, so the axes layer must be redrawn along with the
    // bars.
    dirty = true;
    update();
}

void Histogram::clearValues()
{
    valueList.clear();
    recountAll();
}

void Histogram::setValues(const QList<double> &values)
{
    valueList = values;
    recountAll();
}

void Histogram::addValues(const QList<double> &values)
{
    valueList.append(values);
    recountAll();
}

void Histogram::addValue(double value)
{
    valueList.append(value);
    recountAll();
}

void Histogram::setMargins(const QMargins &margins)
{
    plotMargins = margins;
}

void Histogram::setXTitle(const QString &title)
{
    if (title == xTitleText)
        return;
    xTitleText = title;
    dirty = true;
    update();
}

void Histogram::setYTitle(const QString &title)
{
    if (title == yTitleText)
        return;
    yTitleText = title;
    dirty = true;
    update();
}

int Histogram::tickStepFor(double unitWidth)
{
    // Returns the count step between ticks, so that ticks are at least 50 pixels apart. The
    // negated test also sends NaN to 1. For example, 12 pixels per count gives sums 24, 36, 48 and
    // 60, so n is 5, the same as ceil(50 / 12).
    if (!(unitWidth < 50) || unitWidth <= 0)
        return 1;
    // The running sum decides, as it always has, while it is short; a unit
    // so small that it would take millions of additions (or more than an int
    // counts) gets the quotient, saturated.
    const double estimate = std::ceil(50 / unitWidth);
    // Past 2^20 counts the loop is skipped.
    if (estimate > (1 << 20))
        return estimate >= INT_MAX ? INT_MAX : int(estimate);
    double sum = unitWidth;
    int n = 1;
    do {
        sum += unitWidth;
        ++n;
    } while (sum < 50);
    return n;
}

QString Histogram::lowLabel(int bar, int barCount, double lower, int decimals)
{
    // The bottom bar is open below and the top bar is open above, so each shows only its bounded
    // edge.
    if (bar == 0)
        return QStringLiteral("-OL");
    if (bar == barCount - 1)
        return QString();
    return QString::number(lower, 'f', decimals) + QLatin1Char('x');
}

QString Histogram::highLabel(int bar, int barCount, double upper, int decimals)
{
    if (bar == 0)
        return QString();
    if (bar == barCount - 1)
        return QStringLiteral("OL ");
    return QString::number(upper, 'f', decimals) + QLatin1Char(' ');
}

bool Histogram::showsSeparator(int bar, int barCount, double barHeight, int fontHeight)
{
    // A separator needs room for three text lines: the low label, the bar and the high label. A
    // font 14 pixels high needs a bar at least 42 high.
    return bar > 0 && bar < barCount - 1 && 3 * fontHeight <= barHeight;
}

QRectF Histogram::countLabelRect(const QRectF &bar, int textWidth, int blankWidth)
{
    // A label that fits goes inside the bar. Otherwise it goes beside the bar, half a blank past
    // its end; for a bar 10 wide and text 30 wide, the box starts 12 past the bar's left edge and
    // is 40 wide.
    if (bar.width() >= textWidth)
        return bar;
    return QRectF(bar.x() + bar.width() + blankWidth / 2.0, bar.y(),
                  bar.width() + textWidth, bar.height());
}

void Histogram::layout()
{
    int largest = 0;
    for (const HistogramGroup *group : qAsConst(groupList))
        largest = qMax(largest, group->count());
    // Keeping this at least 1 avoids dividing by zero when no values have been counted.
    maxCountValue = largest > 0 ? largest : 1;
    // The largest bar spans the plot width less one pixel. For example, a 401-pixel plot with a
    // largest count of 8 gives 50 pixels per count and a tick step of 1.
    unitWidthValue = (plotArea.width() - 1) / maxCountValue;
    tickStepValue = tickStepFor(unitWidthValue);
    groupCount = rangeList.size();
    pitchValue = groupCount > 0 ? plotArea.height() / groupCount : 1.0;
    for (int k = 0; k < barList.size(); ++k) {
        HistogramBar *bar = barList.at(k);
        // A group with no values still gets a 1-pixel bar; longer bars are truncated to whole
        // pixels.
        const int w = qMax(1, int(bar->group->count() * unitWidthValue));
        // Bar k fills the middle 80% of its slot between -(k+1) and -k pitches, so bar 0 sits just
        // above the axis. With a pitch of 50, bar 0 spans y from -45 to -5.
        bar->rect = QRectF(0, pitchValue * (1 - 0.8) / 2 - (k + 1) * pitchValue,
                           w, 0.8 * pitchValue);
    }
}

void Histogram::resizeEvent(QResizeEvent *)
{
    plotArea = QRectF(0, 0, width() - plotMargins.left() - plotMargins.right(),
                      height() - plotMargins.bottom() - plotMargins.top());
    dirty = true;
}

void Histogram::setPlotWindow(QPainter &painter) const
{
    // Origin at the bottom-left of the plot, one unit per pixel. The viewport
    // is given in the widget's units: a layer's own default counts its
    // device pixels, which would scale a high-density layer twice.
    painter.setViewport(0, 0, width(), height());
    // The window's corner maps to the widget's corner, so logical (0,0) lands at (left margin,
    // height minus bottom margin), and y grows downward.
    painter.setWindow(-plotMargins.left(), plotMargins.bottom() - height(), width(), height());
}

QPixmap Histogram::newLayer() const
{
    // At the screen's pixels, like the chart: sharp on a high-density screen,
    // the same picture at one pixel per unit.
    const qreal dpr = devicePixelRatioF();
    QPixmap layer(size() * dpr);
    layer.setDevicePixelRatio(dpr);
    return layer;
}

void Histogram::drawAxes()
{
    axesLayer = newLayer();
    QPainter painter(&axesLayer);
    painter.setFont(font());
    const QFontMetrics fm(painter.font());
    const int fmH = fm.height();
    painter.fillRect(0, 0, width(), height(), Qt::white);
    painter.save();
    setPlotWindow(painter);

    // The axes lie one unit outside the plot, so bars, which start at x 0 and end above y 0, never
    // cover them.
    painter.drawLine(QPointF(-1, 1), QPointF(plotArea.width(), 1));
    painter.drawLine(QPointF(-1, 1), QPointF(-1, -plotArea.height()));

    const double s = tickStepValue * unitWidthValue;
    if (s > 0) {
        // r is the width still to be labelled; the tick at 0 does not use any up. A 400-wide plot
        // with 100 between ticks gets ticks at counts 0 to 4.
        int r = int(plotArea.width());
        for (int i = 0; r >= s; ++i) {
            const QString text = QString::number(qint64(tickStepValue) * i);
            // Shifted by one so that the tick at zero falls on the vertical axis.
            const int x = int(i * s - 1.0);
            const int tw = fm.horizontalAdvance(text);
            painter.drawLine(x, 1, x, 6);
            painter.drawText(QRect(x + 1 - tw / 2, 7, tw, fmH), Qt::AlignCenter, text);
            if (i > 0)
                r = int(r - s);
        }
    }

    painter.setPen(Qt::black);
    // All labels share one right-aligned column, sized from sample text and ending one blank left
    // of the bars.
    const int lw = fm.horizontalAdvance(QStringLiteral("0000.0 "));
    const int blank = fm.horizontalAdvance(QLatin1Char(' '));
    const int n = barList.size();
    for (int i = 0; i < n; ++i) {
        const QRectF &rect = barList.at(i)->rect;
        const QPair<double, double> range = barList.at(i)->group->range;
        const int x = int(rect.x() - lw - blank);
        // The low label is aligned with the bar's bottom edge and the high label with its top
        // edge.
        painter.drawText(QRect(x, int(rect.y() + rect.height() - fmH), lw, fmH),
                         Qt::AlignRight | Qt::AlignVCenter, lowLabel(i, n, range.first, decimals));
        painter.drawText(QRect(x, int(rect.y()), lw, fmH), Qt::AlignRight | Qt::AlignVCenter,
                         highLabel(i, n, range.second, decimals));
        if (showsSeparator(i, n, rect.height(), fmH))
            painter.drawText(QRect(x, int(rect.y() + rect.height() * 0.5 - fmH / 2), lw, fmH),
                             Qt::AlignCenter, QStringLiteral("|"));
    }
    painter.restore();

    const int yw = fm.horizontalAdvance(yTitleText);
    const int tx = (plotMargins.left() - fm.horizontalAdvance(QStringLiteral("0000.1"))) / 2 - fmH / 2;
    const int ty = yw / 2 + (height() - plotMargins.bottom() - plotMargins.top()) / 2 + plotMargins.top();
    painter.save();
    // The title is rotated to read upward. Its anchor is lowered by half its width, so the text
    // centres on the plot's middle.
    painter.translate(tx, ty);
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, yw, fmH), Qt::AlignCenter, yTitleText);
    painter.restore();

    // Placed left by the width of the vertical title, as the chart does.
    const int xx = (width() - plotMargins.left() - plotMargins.right()) / 2 + plotMargins.left() - yw;
    const int xy = height() - plotMargins.bottom() + fmH + (plotMargins.bottom() - fmH) / 2;
    painter.drawText(QRect(xx, xy, fm.horizontalAdvance(xTitleText), fmH), Qt::AlignCenter, xTitleText);
}

void Histogram::drawBars()
{
    // The bars are drawn on a copy, which keeps the axes layer free of bars.
    barsLayer = axesLayer.copy();
    QPainter painter(&barsLayer);
    painter.setFont(font());
    const QFontMetrics fm(painter.font());
    const int blank = fm.horizontalAdvance(QLatin1Char(' '));
    setPlotWindow(painter);
    for (const HistogramBar *bar : qAsConst(barList)) {
        // A transparent pen leaves only the fill, so a bar's edge does not grow by a stroke.
        painter.setPen(Qt::transparent);
        painter.setBrush(barColor);
        painter.drawRect(bar->rect);
        painter.setPen(countColor);
        const QString text = QStringLiteral("%1 ").arg(bar->group->count());
        painter.drawText(countLabelRect(bar->rect, fm.horizontalAdvance(text), blank),
                         Qt::AlignCenter, text);
    }
}

void Histogram::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Layout runs on every paint because the bar rectangles depend on both the counts and the plot
    // size.
    layout();
    // The size is compared in device pixels, so a change of screen density also forces a redraw,
    // as does the empty layer before the first paint.
    if (dirty || finalLayer.size() != size() * devicePixelRatioF()) {
        drawAxes();
        dirty = false;
        drawBars();
        finalLayer = barsLayer;
    }
    painter.drawPixmap(0, 0, finalLayer);
}
