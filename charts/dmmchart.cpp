#include "dmmchart.h"

#include "chartline.h"
#include "chartpoint.h"

#include <QPainter>
#include <QTimer>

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

void DMMChart::addPoint(ChartPoint *point, int line)
{
    if (line < 0 || line >= lines.size()) {
        delete point;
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
    for (ChartPoint *point : points)
        lines.at(line)->append(point);
    if (!selecting && !zoomed)
        requestFullRedraw();
}

void DMMChart::clearPoints()
{
    {
        QMutexLocker locker(&mutex);
        for (ChartLine *line : qAsConst(lines))
            line->clear();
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
    update();
}

void DMMChart::requestFullRedraw()
{
    axesDirty = true;
    update();
}

void DMMChart::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.fillRect(rect(), backgroundColor);
    }
    QFrame::paintEvent(event);
}

void DMMChart::resizeEvent(QResizeEvent *event)
{
    plotRect = QRect(leftMargin, topMargin, width() - rightMargin - leftMargin,
                     height() - bottomMargin - topMargin);
    axesDirty = true;
    QFrame::resizeEvent(event);
}

void DMMChart::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
}

void DMMChart::mouseMoveEvent(QMouseEvent *event)
{
    QFrame::mouseMoveEvent(event);
}

void DMMChart::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
}
