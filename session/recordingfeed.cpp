#include "recordingfeed.h"

#include "chartline.h"
#include "datamodel.h"
#include "dmmchart.h"
#include "itemdata.h"

#include <QEvent>
#include <QTableView>
#include <QTimer>

RecordingFeed::RecordingFeed(DataModel *model, QTableView *table, DMMChart *chart, QObject *parent)
    : QObject(parent)
    , model(model)
    , table(table)
    , chart(chart)
    , viewTimer(new QTimer(this))
    , chartTimer(new QTimer(this))
{
    // A reading waits at most one interval for the views: an update costs
    // about the same for one reading as for a hundred, so they are updated
    // a few times a second, not per reading.
    table->installEventFilter(this);
    viewTimer->setSingleShot(true);
    connect(viewTimer, &QTimer::timeout, this, &RecordingFeed::showRecorded);
    chartTimer->setSingleShot(true);
    connect(chartTimer, &QTimer::timeout, this, &RecordingFeed::showChart);
}

bool RecordingFeed::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table && event->type() == QEvent::Show && tableScrollDue)
        scrollTableToBottom();
    return QObject::eventFilter(watched, event);
}

void RecordingFeed::scrollTableToBottom()
{
    // A table that is not shown has nothing to follow; it is scrolled when
    // it is shown.
    tableScrollDue = !table->isVisible();
    if (!tableScrollDue)
        table->scrollToBottom();
}

void RecordingFeed::panelChanged()
{
    panelBehind = true;
    changed();
}

void RecordingFeed::changed()
{
    // While readings flow, the update follows on a reading's own wake-up
    // and costs the event loop no wake-up of its own. It runs once this
    // turn is over, with every reading the turn brought (a read brings
    // several, each changing the panel before it is recorded).
    if (!viewClock.isValid() || viewClock.elapsed() >= ViewInterval) {
        if (!viewTimer->isActive() || viewTimer->interval() != 0)
            viewTimer->start(0);
    } else if (!viewTimer->isActive()) {
        viewTimer->start(int(ViewInterval - viewClock.elapsed()) + FollowSlack);
    }
}

void RecordingFeed::attachChart(ItemData *item, int first)
{
    series.reset(item, first);
    chart->setSeries(&series, 0);
}

void RecordingFeed::recorded(ItemData *item, DmmData *reading)
{
    unshownRows.append(reading);
    // A chart that was cleared since (the item shown was deleted)
    // shows the readings recorded from here on.
    const ChartLine *line = chart->chartLines().value(0, nullptr);
    if (line && (line->series() != &series || series.item() != item))
        attachChart(item, item->readingCount() - 1);
    chartBehind = true;
    changed();
}

void RecordingFeed::showChart()
{
    chartTimer->stop();
    if (!chartBehind)
        return;
    chartBehind = false;
    chart->seriesGrown();
    // A hidden chart only takes the samples, which costs next to nothing.
    if (chart->isVisible())
        chartClock.start();
    else
        chartClock.invalidate();
}

void RecordingFeed::showRecorded()
{
    viewTimer->stop();
    viewClock.start();
    if (!chartClock.isValid() || chartClock.elapsed() >= ChartInterval)
        showChart();
    else if (chartBehind)
        chartTimer->start(int(ChartInterval - chartClock.elapsed()) + ChartSlack);
    if (!unshownRows.isEmpty()) {
        model->appendReadings(unshownRows);
        unshownRows.clear();
        scrollTableToBottom();
        emit shown();
    }
    if (panelBehind) {
        panelBehind = false;
        emit panelDue();
    }
}

void RecordingFeed::flush()
{
    showRecorded();
    showChart();
}

void RecordingFeed::drop()
{
    // An update still due shows the panel.
    unshownRows.clear();
    chartBehind = false;
    chartTimer->stop();
}

void RecordingFeed::showItem(ItemData *item)
{
    drop();
    model->replaceReadings(item->readings());
    scrollTableToBottom();
    attachChart(item, 0);
}
