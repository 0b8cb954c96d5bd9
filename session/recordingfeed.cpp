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
    , panelTimer(new QTimer(this))
{
    // A reading waits at most one interval for the views: an update costs
    // about the same for one reading as for a hundred, so they are updated
    // a few times a second, not per reading.
    table->installEventFilter(this);
    viewTimer->setSingleShot(true);
    connect(viewTimer, &QTimer::timeout, this, &RecordingFeed::showRecorded);
    chartTimer->setSingleShot(true);
    chartTimer->setInterval(ChartInterval);
    connect(chartTimer, &QTimer::timeout, this, &RecordingFeed::showChart);
    panelTimer->setSingleShot(true);
    connect(panelTimer, &QTimer::timeout, this, [this] {
        panelClock.start();
        emit panelDue();
    });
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
    // Once PanelInterval has passed, a reading is shown on its own wake-up;
    // one that follows the last redraw closely waits for the next reading
    // to come after the interval, and the timer, a little later, shows it
    // only when none does. So while readings flow the panel costs the
    // event loop no wake-ups of its own.
    if (!panelClock.isValid() || panelClock.elapsed() >= PanelInterval) {
        panelTimer->stop();
        panelClock.start();
        emit panelDue();
    } else if (!panelTimer->isActive()) {
        panelTimer->start(int(PanelInterval - panelClock.elapsed()) + FollowSlack);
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
    // As the panel: the views take their batch on the wake-up of the first
    // reading after ViewInterval, the timer only when no reading follows.
    if (!viewClock.isValid()) {
        viewClock.start();
        viewTimer->start(ViewInterval + FollowSlack);
    } else if (viewClock.elapsed() >= ViewInterval) {
        showRecorded();
    }
}

void RecordingFeed::showChart()
{
    chartTimer->stop();
    if (!chartBehind)
        return;
    chartBehind = false;
    chart->seriesGrown();
    // A chart in view redraws at most once an interval; a hidden one only
    // takes the samples, which costs next to nothing.
    if (chart->isVisible())
        chartTimer->start();
}

void RecordingFeed::showRecorded()
{
    viewTimer->stop();
    viewClock.invalidate();
    if (!chartTimer->isActive())
        showChart();
    if (!unshownRows.isEmpty()) {
        model->appendReadings(unshownRows);
        unshownRows.clear();
        scrollTableToBottom();
    }
}

void RecordingFeed::flush()
{
    showRecorded();
    showChart();
}

void RecordingFeed::drop()
{
    unshownRows.clear();
    chartBehind = false;
    viewTimer->stop();
    viewClock.invalidate();
    chartTimer->stop();
}

void RecordingFeed::showItem(ItemData *item)
{
    drop();
    model->replaceReadings(item->readings());
    scrollTableToBottom();
    attachChart(item, 0);
}
