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
 * table, the live panel and the status line are updated together a few
 * times a second (a view update costs about the same for one reading as
 * for a hundred), the trend chart in view at most twice a second. The feed
 * decides when; the window draws the panel when panelDue() arrives and the
 * count when shown() does.
 *
 * The chart reads the shown item's readings through a series rather than
 * points of its own. Readings are borrowed, like the views' own.
 */
class RecordingFeed : public QObject
{
    Q_OBJECT

public:
    // The views are updated together, in one repaint: the table, the
    // panel and whoever follows shown() (the status line). A change that
    // comes ViewInterval or more after the last update is shown at the end
    // of its turn of the event loop;
    // one that follows closer waits for the next change to come after the
    // interval, and a timer FollowSlack later shows it only when none does.
    // A streaming line is read by ticks (ReadPacer::Tick, 200 ms): each
    // tick's readings are shown as its turn ends, five times a second on
    // the readings' own wake-ups: the interval is well below a tick (room
    // for a tick that comes late), and the timer comes after the next tick
    // would (as when a stream starts: its first readings come one by one,
    // the rest by ticks). The chart in view, whose redraw costs most,
    // takes part in an update at most once per ChartInterval (every fifth
    // tick: once a second, as its statistics); when no update follows, a
    // timer ChartSlack later shows what it has not.
    enum { ViewInterval = 75, FollowSlack = 150, ChartInterval = 950, ChartSlack = 250 };

    RecordingFeed(DataModel *model, QTableView *table, DMMChart *chart, QObject *parent = nullptr);

    // `reading` has just been appended to `item`, the item shown.
    void recorded(ItemData *item, DmmData *reading);
    // The panel's content changed; panelDue() follows with the next update.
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
    // Readings recorded since the last update are in the table now.
    void shown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void changed();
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
    bool panelBehind = false;
    bool tableScrollDue = false;
    QTimer *viewTimer;
    QTimer *chartTimer;
    QElapsedTimer viewClock;  // since the last update
    QElapsedTimer chartClock; // since the chart in view last took readings
};

#endif // RECORDINGFEED_H
