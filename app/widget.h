#ifndef WIDGET_H
#define WIDGET_H

#include "itemdata.h"

#include <QAccessible>
#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QString>
#include <QStringList>

class ColumnHeader;
class DataModel;
class DmmData;
class Histogram;
class MyDmm;
class ItemTree;
class QAction;
class RecordingFeed;
class Reconnector;
class RecordingSession;
class StatusLine;
class RecordingStore;
class StoreBinding;
class StoredDownload;
class TvItemModel;

namespace Ui {
class Widget;
}

/*
 * The main window. Owns the form, the meter connection (created without
 * parent), the table model, the column headers and the item tree with its
 * measurement items; the chart and histogram are widgets of the form.
 */
class Widget : public QMainWindow, private QAccessible::ActivationObserver
{
    Q_OBJECT

public:
    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

    // Before the application object is made: scale with the screen
    // (fractional factors too) and use sharp pictures at 2x.
    static void prepareApplication();

    // For tests and tools that drive the window from outside.
    MyDmm *meter() const { return dmm; }
    ItemData *currentActiveItem() const;
    bool isRecording() const;
    DataModel *tableModel() const { return dataModel; }
    TvItemModel *itemTreeModel() const;
    RecordingSession *recordingSession() const { return session; }
    Reconnector *reconnector() const { return meterReconnector; }
    StatusLine *statusLine() const { return status; }
    RecordingStore *recordingStore() const { return store; }
    StoreBinding *recordingStoreBinding() const { return storeBinding; }

    // The user manual: the first of manualFolders() that holds it.
    static QString manualFileName();
    static QStringList manualFolders();

    // Where options.xml is read and written, decided when the window is
    // made; tests point it elsewhere before the window is first shown.
    QString settingsPath() const;
    void setSettingsPath(const QString &path) { optionsPath = path; }

    // Export of the item shown: the PDF report and the Excel workbook;
    // delay() waits while the event loop runs.
    void exportPdf();
    void exportExcel();
    void delay(int ms);

signals:
    void updateDowndPos(int total, int pos);

public slots:
    void initObj();
    void initConnec();
    void initWidget();
    void initSelf();
    void saveSettings();
    void restoreSettings();
    void newItem(QString name, ItemData::DataType type);
    void slotAction();
    void slotDmmOpened();
    void slotDmmClosed();
    void slotUSBRefreshed(int num);
    void on_actionTest_triggered();
    void on_actionManual_triggered();
    void on_actionClearMsg_triggered();
    void on_actionItemNew_triggered();
    void on_actionItemDelete_triggered();
    void on_actionItemRename_triggered();
    void on_actionItemSetToActive_triggered();
    void on_actionItemDownload_triggered();
    void on_actionStart_triggered();
    void on_actionStop_triggered();
    void on_actionExport_triggered();
    void on_actionImport_triggered();
    void on_cbbChartUnit_currentTextChanged(QString text);
    void on_actionSyncTime_triggered();
    void slotMessage(QString msg);
    void itemSetToActive(QModelIndex index);
    void on_tvItems_activated(QModelIndex index);
    void slotItemModeleditDataChanged(QModelIndex index);
    void slotCurrentRowChanged(QModelIndex current, QModelIndex previous);
    void slotDmmDisplay(const DmmData *data);
    void slotStoreNum(int total, int num);
    void slotDisplayStore(const DmmData *data);
    void slotSyncTime(QDateTime dt);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Names and descriptions for assistive technology are kept current
    // only while one listens; they are made when one starts.
    void accessibilityActiveChanged(bool active) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateItemView();
    // Widens the table's number column when the last row's number
    // outgrows it (the numbers have one digit more); never narrows it.
    void fitNumberColumn();
    // Keeps the window inside the screen's free area; centred on it when
    // asked.
    void fitToScreen(bool centre);
    ItemData *storeDataItem() const;
    void clearViews();
    void showStoreBatch(ItemData *store);
    void showStartedItem(ItemData *item);
    void runOptionDialog();
    void showOpenFailure();
    void updatePanelAccessibility();
    void updateChartDescription(bool always = false);
    void showHeld(const ItemData *item);
    void pauseAtLimit();
    void resumed(ItemData *item);
    void updateChartStatistics();

    // Recording and the item view.
    void showPanel();
    void stopRecording();
    QList<QAction *> itemActions(const QModelIndex &index) const;

    Ui::Widget *ui = nullptr;
    MyDmm *dmm = nullptr;
    DataModel *dataModel = nullptr;
    QList<ColumnHeader *> columnHeaders;
    // The measurement items and the active one.
    ItemTree *items = nullptr;
    Histogram *histogram = nullptr;
    bool fixedLanguage = false;
    QString language;
    QString optionsPath;
    bool settingsApplied = false; // options.xml has been read (first show)

    // Recording: the rules, the stored-reading batches, the feed that
    // carries recorded readings to the views; the battery picture shown.
    RecordingSession *session = nullptr;
    StoredDownload *download = nullptr;
    RecordingFeed *feed = nullptr;
    int shownBatteryLevel = -1;
    // Assistive technology listens (the panel's names and the chart's
    // description are kept current).
    bool accessibilityListens = false;

    // Reconnects a lost meter; the status line; the Meter menu's entries
    // for the download and clock commands.
    Reconnector *meterReconnector = nullptr;
    StatusLine *status = nullptr;
    QAction *meterDownload = nullptr;
    QAction *meterSyncTime = nullptr;
    // Digits of the widest number the number column was fitted to.
    int numberDigits = 0;
    // The full redraw and decimals the statistics label shows.
    int statisticsRedraw = -1;
    int statisticsDecimals = -1;
    bool statisticsDue = false;
    // What the chart's description was made from: the chart repaints for
    // every cursor move, the description changes only with these.
    struct ChartDescribed {
        const ItemData *item = nullptr;
        int count = -1;
        int first = -1;
        int last = -1;
        int decimals = -1;
        bool zoomed = false;
        bool operator==(const ChartDescribed &o) const
        {
            return item == o.item && count == o.count && first == o.first && last == o.last
                && decimals == o.decimals && zoomed == o.zoomed;
        }
    } chartDescribed;
    // The recordings file: items and readings written through, restored
    // at start.
    RecordingStore *store = nullptr;
    StoreBinding *storeBinding = nullptr;
};

#endif // WIDGET_H
