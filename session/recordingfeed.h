#ifndef RECORDINGFEED_H
#define RECORDINGFEED_H

#include "itemchartseries.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

class DataModel;
class DMMChart;
class DmmData;
class ItemData;
class QTableView;
class QTimer;

/*
 * Carries recorded readings to the views while recording: the reading
 * table and the trend chart take them in batches a few times a second (a
 * view update costs about the same for one reading as for a hundred), and
 * the live panel is redrawn at most at display rate. The feed decides when;
 * the window draws the panel when panelDue() arrives.
 *
 * The chart reads the shown item's readings through a series rather than
 * points of its own. Readings are borrowed, like the views' own.
 */
class RecordingFeed : public QObject
{
    Q_OBJECT

public:
    // The table shows a reading within ViewInterval, or FollowSlack later
    // when no reading follows it; the chart in view, whose redraw costs
    // most, redraws at most once per ChartInterval; the panel ten times a
    // second, faster than anyone reads digits (each redraw costs the
    // process a turn of its event loop). While readings flow, the table
    // and the panel are updated on the readings' own wake-ups.
    enum { ViewInterval = 210, FollowSlack = 25, ChartInterval = 500, PanelInterval = 100 };

    RecordingFeed(DataModel *model, QTableView *table, DMMChart *chart, QObject *parent = nullptr);

    // `reading` has just been appended to `item`, the item shown.
    void recorded(ItemData *item, DmmData *reading);
    // The panel's content changed; panelDue() follows now, with a later
    // reading, or within PanelInterval and FollowSlack.
    void panelChanged();
    // Shows every reading recorded so far at once.
    void flush();
    // Forgets the readings not shown yet (the views are being cleared).
    void drop();
    // Fills the table and the chart with all readings of `item`: the table
    // at once, the chart in slices between events.
    void showItem(ItemData *item);

signals:
    void panelDue();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showRecorded();
    void showChart();
    void scrollTableToBottom();
    void attachChart(ItemData *item, int first);

    DataModel *model;
    QTableView *table;
    DMMChart *chart;
    ItemChartSeries series;
    QList<DmmData *> unshownRows;
    bool chartBehind = false;
    bool tableScrollDue = false;
    QTimer *viewTimer;
    QTimer *chartTimer;
    QTimer *panelTimer;
    QElapsedTimer panelClock;
    QElapsedTimer viewClock;   // since the first reading not shown yet
};

#endif // RECORDINGFEED_H
