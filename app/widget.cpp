#include "widget.h"
#include "ui_widget.h"

#include "chartline.h"
#include "chartpoint.h"
#include "chartdescription.h"
#include "chartstatistics.h"
#include "csvexport.h"
#include "columnheader.h"
#include "datamodel.h"
#include "desktopscale.h"
#include "dlgdownload.h"
#include "dlgexport.h"
#include "dlgsynctime.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "histogram.h"
#include "itemtree.h"
#include "manual.h"
#include "mydmm.h"
#include "optiondialog.h"
#include "optionsfile.h"
#include "reconnector.h"
#include "panelfield.h"
#include "recordingfeed.h"
#include "recordingsession.h"
#include "recordingstore.h"
#include "reportexport.h"
#include "savefilename.h"
#include "statusline.h"
#include "storebinding.h"
#include "storeddownload.h"
#include "tvitemmodel.h"
#include "workbookexport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QFileDialog>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <limits>

Widget::Widget(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::Widget)
{
    ui->setupUi(this);
    initObj();
    initWidget();
    initSelf();
    initConnec();
    // Decided once: the file is written at close where it was read at start.
    optionsPath = OptionsFile::defaultPath();
}

void Widget::prepareApplication()
{
    DesktopScale::prepare();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

Widget::~Widget()
{
    QAccessible::removeActivationObserver(this);
    // What is still queued is committed before the items go.
    store->close();
    dmm->close();
    delete dmm;
    delete dataModel;
    delete items;
    qDeleteAll(columnHeaders);
    delete ui;
}

// ---------------------------------------------------------------------------
// Start-up

void Widget::initObj()
{
    dmm = new MyDmm;

    columnHeaders << new ColumnHeader(tr("No."), 2)
                  << new ColumnHeader(tr("Date/Time"), 3)
                  << new ColumnHeader(tr("Function"), 3)
                  << new ColumnHeader(tr("Value"), 3)
                  << new ColumnHeader(tr("Unit"), 2)
                  << new ColumnHeader(tr("Frequency(Hz)"), 3);
    dataModel = new DataModel(columnHeaders);
    feed = new RecordingFeed(dataModel, ui->tv, ui->chart, this);
    items = new ItemTree(this);
    session = new RecordingSession(dmm, items, this);
    download = new StoredDownload(items, this);
    meterReconnector = new Reconnector(dmm, session, items, this);
    store = new RecordingStore(this);
    storeBinding = new StoreBinding(store, items, session, download, this);

    histogram = ui->Histogram1;
    histogram->setMargins(QMargins(30, 20, 20, 30));
    const double lowest = std::numeric_limits<double>::lowest();
    const double highest = std::numeric_limits<double>::max();
    histogram->setRanges({ { lowest, 0 }, { 0, 200 }, { 200, 400 }, { 400, 600 },
                           { 600, 800 }, { 800, 1000 }, { 1000, 1250 }, { 1250, highest } });
}

void Widget::initWidget()
{
    ui->tv->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    ui->tv->horizontalHeader()->setSectionsClickable(false);
    ui->tv->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tv->setModel(dataModel);
    const int widths[] = { 80, 150, 100, 80, 100 };
    for (int column = 0; column < 5; ++column)
        ui->tv->setColumnWidth(column, widths[column]);
    // The last title is the longest; its column is as wide as it needs.
    QHeaderView *header = ui->tv->horizontalHeader();
    header->resizeSection(5, qMax(header->defaultSectionSize(), header->sectionSizeHint(5)));
    connect(dataModel, &QAbstractItemModel::rowsInserted, this, &Widget::fitNumberColumn);
    connect(dataModel, &QAbstractItemModel::modelReset, this, &Widget::fitNumberColumn);

    ui->tvItems->installEventFilter(this);
    ui->tv->installEventFilter(this);
    ui->listWidget->installEventFilter(this);

    ui->actionConnect->setEnabled(true);

    QMenu *fileMenu = new QMenu(tr("&File"), ui->menuBar);
    fileMenu->addAction(ui->actionConnect);
    fileMenu->addAction(ui->actionDisconnect);
    fileMenu->addAction(ui->actionStart);
    fileMenu->addAction(ui->actionStop);
    fileMenu->addSeparator();
    fileMenu->addAction(ui->actionExport);
    fileMenu->addAction(ui->actionOption);
    fileMenu->addSeparator();
    fileMenu->addAction(ui->actionClose);
    ui->menuBar->addMenu(fileMenu);
    // The meter's own commands. The entries stand for the actions, whose
    // texts stay short; a download needs the connection, like the clock.
    QMenu *meterMenu = new QMenu(tr("&Meter"), ui->menuBar);
    meterMenu->setObjectName(QStringLiteral("menuMeter"));
    meterDownload = meterMenu->addAction(ui->actionItemDownload->icon(), tr("&Download stored readings\u2026"),
                                         ui->actionItemDownload, &QAction::trigger);
    meterDownload->setObjectName(QStringLiteral("actionMeterDownload"));
    meterDownload->setEnabled(false);
    meterSyncTime = meterMenu->addAction(ui->actionSyncTime->icon(), tr("Set meter &clock\u2026"),
                                         ui->actionSyncTime, &QAction::trigger);
    meterSyncTime->setObjectName(QStringLiteral("actionMeterSyncTime"));
    meterSyncTime->setEnabled(ui->actionSyncTime->isEnabled());
    connect(ui->actionSyncTime, &QAction::changed, meterSyncTime,
            [this] { meterSyncTime->setEnabled(ui->actionSyncTime->isEnabled()); });
    ui->menuBar->addMenu(meterMenu);
    QMenu *helpMenu = new QMenu(tr("&Help"), ui->menuBar);
    helpMenu->addAction(ui->actionManual);
    ui->menuBar->addMenu(helpMenu);

    ui->tvItems->setHeaderHidden(true);
    ui->tvItems->setAnimated(true);
    ui->tvItems->header()->setStretchLastSection(true);
    ui->tvItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tvItems->setModel(items->model());

    status = new StatusLine(ui->statusBar);
    // Its count changes a few times a second while recording; held in a
    // field, it re-lays the status bar and the window only when its size
    // changes.
    ui->statusBar->addWidget(new PanelField(status), 1);
    // Filled with its background (the window's, which is what lies beneath:
    // the status bar draws none), it hides the status bar and the window
    // behind it, which are then not repainted with each new count.
    status->setAutoFillBackground(true);
    // The store's messages (whether the readings are saved, and where) show
    // in the status line and the message list: nothing that would stop a
    // recording waits for an answer.
    connect(store, &RecordingStore::message, this, [this](const QString &text) {
        slotMessage(text);
        status->setSaveState(text);
    });
    QModelIndex first = storeBinding->restore(RecordingStore::defaultFolder());
    if (!first.isValid())
        first = items->newItem(QStringLiteral("Measure%1").arg(1));
    ui->tvItems->expandAll();
    itemSetToActive(first);
    ui->tvItems->setCurrentIndex(first);
    slotCurrentRowChanged(first, QModelIndex());

    ui->tabWidget->setStyleSheet(QStringLiteral("QTabBar::tab{min-width:100px}"));
    ui->tabWidget->setTabText(0, tr("Table"));
    ui->tabWidget->setTabText(1, tr("Histogram"));
    ui->tabWidget->setTabText(2, tr("Chart"));
    ui->tabWidget->setTabIcon(0, QIcon(QStringLiteral(":/image/table.png")));
    ui->tabWidget->setTabIcon(1, QIcon(QStringLiteral(":/image/item.png")));
    ui->tabWidget->setTabIcon(2, QIcon(QStringLiteral(":/image/chart.png")));
    ui->tabWidget->removeTab(1);
    ui->tabWidget->setCurrentIndex(0);

    ui->chart->setLeftMargin(70);
    ui->chart->setBottomMargin(68);
    ui->chart->setXTitle(tr("Date Time"));

    histogram->setMargins(QMargins(100, 20, 20, 50));
    histogram->setYTitle(tr("Thickness(um)"));
    histogram->setXTitle(tr("Rate"));

    ui->listWidget->hide();
    ui->lcdUnit->setText(QString());
    // Pushes Close to the right end of the tool bar.
    auto *spacer = new QWidget(ui->mainToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->mainToolBar->insertWidget(ui->actionClose, spacer);
    ui->lcdMax->hide();
    ui->lcdHold->hide();
    // The value changes with every reading; its label alone re-lays the
    // panel, not the window.
    new PanelField(ui->lcdValue);
    // It is redrawn up to ten times a second. Filled with its background
    // (the panel's style sheet paints the same opaque white over it), it
    // hides what lies beneath, so the panel and the window behind it are
    // not repainted with it.
    ui->lcdValue->setAutoFillBackground(true);
    // The chart's statistics change with its redraws, once a second while
    // recording.
    new PanelField(ui->lblChartStatistics);

    // What assistive technology reads for the views and the panel; the
    // panel's fields and the chart's description follow the readings.
    ui->lcd->setAccessibleName(tr("Live reading"));
    ui->tvItems->setAccessibleName(tr("Measurement items"));
    ui->tv->setAccessibleName(tr("Readings"));
    ui->chart->setAccessibleName(tr("Trend chart"));
    ui->lblChartStatistics->setAccessibleName(tr("Statistics of the readings shown"));
    ui->cbbChartUnit->setAccessibleName(tr("Unit"));
    ui->label->setBuddy(ui->cbbChartUnit);
    ui->chart->installEventFilter(this);
    accessibilityListens = QAccessible::isActive();
    updatePanelAccessibility();
    QAccessible::installActivationObserver(this);
}

void Widget::initSelf()
{
    setWindowTitle(QStringLiteral("%1 v%2 ").arg(QStringLiteral("KTR-20"), QStringLiteral("2.0")));
    setWindowIcon(QIcon(QStringLiteral(":image/LOGO.ico")));
    resize(1000, 600);
    fitToScreen(true);
}

void Widget::fitToScreen(bool centre)
{
    if (isMaximized() || isFullScreen())
        return;
    QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    // The whole window, title bar and all, stays inside the screen's free
    // area. Before the first show the frame is not known: leave room for
    // the usual one.
    const QRect area = shown->availableGeometry();
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    if (frame.isNull()) {
        const int border = 4;
        frame = QMargins(border, border + style()->pixelMetric(QStyle::PM_TitleBarHeight), border, border);
    }
    const QSize room = area.size().shrunkBy(frame);
    const QSize fitted = size().boundedTo(room);
    if (fitted != size())
        resize(fitted);
    const QSize outer = size().grownBy(frame);
    QPoint at = centre ? area.topLeft() + QPoint((area.width() - outer.width()) / 2, (area.height() - outer.height()) / 2)
                       : frameGeometry().topLeft();
    // Too large still (the window's least size): the title bar stays.
    at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - outer.width())));
    at.setY(qMax(area.top(), qMin(at.y(), area.bottom() + 1 - outer.height())));
    if (at != frameGeometry().topLeft())
        move(at);
}

void Widget::initConnec()
{
    connect(dmm, &MyDmm::opened, this, &Widget::slotDmmOpened);
    connect(dmm, &MyDmm::closed, this, &Widget::slotDmmClosed);
    connect(dmm, &MyDmm::message, this, &Widget::slotMessage);
    connect(dmm, &MyDmm::display, this, &Widget::slotDmmDisplay);
    connect(feed, &RecordingFeed::panelDue, this, &Widget::showPanel);
    connect(session, &RecordingSession::panelChanged, feed, &RecordingFeed::panelChanged);
    connect(session, &RecordingSession::itemStarted, this, &Widget::showStartedItem);
    connect(session, &RecordingSession::unitChanged, this, [this](ItemData *, const QString &unit, int decimals) {
        histogram->setYTitle(unit);
        ui->chart->setYTitle(unit);
        ui->chart->setDecimals(decimals);
    });
    connect(session, &RecordingSession::recorded, feed, &RecordingFeed::recorded);
    // The count follows the table, in the same repaint.
    connect(feed, &RecordingFeed::shown, this, [this] { showHeld(currentActiveItem()); });
    connect(session, &RecordingSession::recordingChanged, this, [this](bool on) {
        ItemData *item = currentActiveItem();
        status->setRecording(on, item ? item->name() : QString());
        showHeld(item);
    });
    connect(session, &RecordingSession::limitReached, this, &Widget::pauseAtLimit);
    connect(meterReconnector, &Reconnector::watchingChanged, status, &StatusLine::setWaiting);
    connect(meterReconnector, &Reconnector::reconnected, this, &Widget::resumed);
    connect(store, &RecordingStore::readingsLoaded, this, [this](ItemData *item, const QList<DmmData *> &readings) {
        if (item != currentActiveItem())
            return;
        // The first readings decide the chart's decimals: the item is shown
        // afresh with them, and once more when all are back. In between the
        // views are left alone: each update of a table of millions of rows
        // costs more than the slice it would add.
        if (item->readingCount() == readings.size())
            updateItemView();
    });
    connect(store, &RecordingStore::loadingFinished, this, [this](ItemData *item) {
        if (item == currentActiveItem())
            updateItemView();
    });
    connect(dmm, &MyDmm::displayStore, this, &Widget::slotDisplayStore);
    connect(dmm, &MyDmm::storeNum, this, &Widget::slotStoreNum);
    connect(download, &StoredDownload::batchStarting, this, [this](ItemData *store) {
        if (store == currentActiveItem())
            clearViews();
    });
    connect(download, &StoredDownload::batchStarted, this, &Widget::showStoreBatch);
    connect(download, &StoredDownload::filed, this, [this](ItemData *store, DmmData *reading) {
        if (store == currentActiveItem()) {
            dataModel->appendReading(reading);
            ui->tv->scrollToBottom();
        }
    });
    connect(download, &StoredDownload::progress, this, &Widget::updateDowndPos);
    connect(items->model(), &TvItemModel::editDataChanged, this, &Widget::slotItemModeleditDataChanged);
    connect(ui->tvItems->selectionModel(), &QItemSelectionModel::currentRowChanged,
            this, &Widget::slotCurrentRowChanged);
    for (QAction *action : { ui->actionConnect, ui->actionDisconnect, ui->actionOption, ui->actionClose })
        connect(action, &QAction::triggered, this, &Widget::slotAction);
}

// ---------------------------------------------------------------------------
// Connection and window commands

void Widget::slotAction()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    if (action == ui->actionConnect) {
        if (!dmm->open())
            showOpenFailure();
    } else if (action == ui->actionDisconnect) {
        dmm->close();
    } else if (action == ui->actionOption) {
        runOptionDialog();
    } else if (action == ui->actionClose) {
        close();
    }
}

void Widget::showOpenFailure()
{
    // The port exists but did not open: say why below the usual text, with
    // what the user can do about it.
    QString why;
    const QString port = dmm->lastOpenErrorPort();
    switch (dmm->lastOpenError()) {
    case MyDmm::PermissionDenied:
        why = tr("You may not use the serial port %1. Install meterdesk's udev rule and plug the meter in "
                 "again, or join the group \"dialout\" and log in again.").arg(port);
        break;
    case MyDmm::PortBusy:
        why = tr("The serial port %1 is in use by another program. Close that program and connect again.")
                  .arg(port);
        break;
    case MyDmm::OpenFailed:
        why = tr("The serial port %1 could not be opened: %2").arg(port, dmm->lastOpenErrorText());
        break;
    default:
        break;
    }
    QMessageBox box(QMessageBox::Critical, QString(), tr("Failed to open device."), QMessageBox::Ok, this);
    box.setInformativeText(why);
    box.exec();
}

ItemData *Widget::storeDataItem() const
{
    return items->storeItem();
}

ItemData *Widget::currentActiveItem() const
{
    return items->activeItem();
}

bool Widget::isRecording() const
{
    return session->isRecording();
}

TvItemModel *Widget::itemTreeModel() const
{
    return items->model();
}

void Widget::clearViews()
{
    dataModel->clearReadings();
    ui->chart->clearPoints();
}

void Widget::slotDmmOpened()
{
    ui->actionConnect->setEnabled(false);
    ui->actionDisconnect->setEnabled(!ui->actionConnect->isEnabled());
    ui->actionStart->setEnabled(currentActiveItem() != storeDataItem());
    ui->actionStop->setEnabled(false);
    ui->actionSyncTime->setEnabled(true);
    meterDownload->setEnabled(true);
    status->setConnected(dmm->lastPort().systemLocation);
}

void Widget::slotDmmClosed()
{
    ItemData *recordingInto = session->isRecording() ? currentActiveItem() : nullptr;
    ui->actionConnect->setEnabled(true);
    ui->actionDisconnect->setEnabled(false);
    session->stop();
    ui->actionStart->setEnabled(false);
    ui->actionStop->setEnabled(false);
    ui->actionSyncTime->setEnabled(false);
    meterDownload->setEnabled(false);
    // Then, when the meter went away, wait for it to come back.
    if (dmm->lastCloseWasLoss()) {
        status->setDisconnected(QTime::currentTime());
        meterReconnector->watch(recordingInto);
    } else {
        status->setDisconnected();
    }
}

void Widget::resumed(ItemData *item)
{
    if (!item)
        return;
    ui->actionStart->setEnabled(false);
    ui->actionStop->setEnabled(true);
}

void Widget::pauseAtLimit()
{
    ui->actionStart->setEnabled(dmm->isOpen());
    ui->actionStop->setEnabled(false);
    feed->flush();
    status->setLimitReached(true);
}

void Widget::showHeld(const ItemData *item)
{
    if (!item || item->readingCount() == 0) {
        status->setHeld(0, 0);
        return;
    }
    const DmmData *first = item->reading(0);
    const DmmData *last = item->reading(item->readingCount() - 1);
    status->setHeld(item->readingCount(), first->dateTime().msecsTo(last->dateTime()));
}

void Widget::slotUSBRefreshed(int num)
{
    ui->actionConnect->setEnabled(num > 0);
}

void Widget::slotMessage(QString msg)
{
    ui->listWidget->addItem(msg);
    ui->listWidget->scrollToBottom();
}

void Widget::on_actionClearMsg_triggered()
{
    ui->listWidget->clear();
}

QStringList Widget::manualFolders()
{
    return Manual::folders();
}

QString Widget::manualFileName()
{
    return Manual::fileName();
}

void Widget::on_actionManual_triggered()
{
    Manual::open(this);
}

void Widget::on_actionTest_triggered()
{
}

void Widget::on_actionImport_triggered()
{
}

// ---------------------------------------------------------------------------
// Live display and recording

void Widget::slotDmmDisplay(const DmmData *data)
{
    // The reading is ours now: the session records it or deletes it.
    session->takeReading(const_cast<DmmData *>(data));
}

void Widget::showPanel()
{
    const RecordingSession::Panel &panel = session->panel();
    ui->lcdValue->setText(panel.text);
    ui->lcdUnit->setText(panel.unit);
    if (panel.battery != shownBatteryLevel) {
        shownBatteryLevel = panel.battery;
        ui->lcdBat->setPixmap(QPixmap(QStringLiteral(":/image/bat%1a.png").arg(shownBatteryLevel)));
    }
    ui->lcdFunction->setText(panel.function);
    ui->lcdFreq->setText(panel.band);
    ui->lcdMax->setText(panel.maxHold ? tr("MAX") : QStringLiteral("   "));
    ui->lcdHold->setText(panel.maxHold ? tr("HOLD") : QStringLiteral("    "));
    updatePanelAccessibility();
}

void Widget::accessibilityActiveChanged(bool active)
{
    accessibilityListens = active;
    if (!active)
        return;
    updatePanelAccessibility();
    updateChartDescription(true);
}

void Widget::updatePanelAccessibility()
{
    // Runs with the panel's redraw, so at most at display rate, and only
    // while assistive technology listens.
    if (!accessibilityListens)
        return;
    const auto name = [](QWidget *field, const QString &text) {
        if (field->accessibleName() != text)
            field->setAccessibleName(text);
    };
    const QString value = ui->lcdValue->text().trimmed();
    const QString unit = ui->lcdUnit->text();
    name(ui->lcdValue, unit.isEmpty() ? tr("Value %1").arg(value) : tr("Value %1 %2").arg(value, unit));
    name(ui->lcdUnit, tr("Unit %1").arg(unit));
    name(ui->lcdFunction, tr("Function %1").arg(ui->lcdFunction->text()));
    name(ui->lcdFreq, tr("Frequency band %1").arg(ui->lcdFreq->text()));
    name(ui->lcdBat, shownBatteryLevel < 0 ? tr("Battery") : tr("Battery %1 of 3").arg(shownBatteryLevel));
    name(ui->lcdMax, tr("Max hold"));
    name(ui->lcdHold, tr("Hold"));
}

void Widget::updateChartDescription(bool always)
{
    if (!accessibilityListens)
        return;
    const QList<ChartLine *> &lines = ui->chart->chartLines();
    const ChartDescribed now { currentActiveItem(), lines.isEmpty() ? 0 : lines.first()->count(),
                               ui->chart->visibleFirst(), ui->chart->visibleLast(), ui->chart->decimals(),
                               ui->chart->isZoomed() };
    if (!always && now == chartDescribed)
        return;
    chartDescribed = now;
    const QString text = ChartDescription::text(ui->chart, currentActiveItem());
    if (ui->chart->accessibleDescription() != text)
        ui->chart->setAccessibleDescription(text);
}

void Widget::fitNumberColumn()
{
    // A recording's rows count into the millions; the column set for a few
    // thousand would cut their numbers short.
    int rows = dataModel->rowCount();
    int digits = 0;
    for (; rows > 0; rows /= 10)
        ++digits;
    if (digits <= numberDigits)
        return;
    numberDigits = digits;
    const QModelIndex last = dataModel->index(dataModel->rowCount() - 1, DataModel::NumberColumn);
    const auto *delegate = qobject_cast<const QStyledItemDelegate *>(ui->tv->itemDelegate());
    QString text = delegate ? delegate->displayText(last.data(), ui->tv->locale()) : last.data().toString();
    // As wide as the widest number of as many digits.
    const QFontMetrics metrics(ui->tv->font());
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d) {
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    }
    for (QChar &c : text) {
        if (c.isDigit())
            c = widest;
    }
    // The cell's text keeps a margin each side; the grid line takes one
    // pixel of the column.
    const int margin = ui->tv->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ui->tv) + 1;
    const int needed = metrics.horizontalAdvance(text) + 2 * margin + (ui->tv->showGrid() ? 1 : 0);
    if (ui->tv->columnWidth(DataModel::NumberColumn) < needed)
        ui->tv->setColumnWidth(DataModel::NumberColumn, needed);
}

void Widget::updateChartStatistics()
{
    statisticsDue = false;
    // Only a full redraw changes what the chart shows; one gathers a batch
    // of readings or a zoom, so the figures never follow single readings.
    if (ui->chart->fullRedrawCount() == statisticsRedraw && ui->chart->decimals() == statisticsDecimals)
        return;
    statisticsRedraw = ui->chart->fullRedrawCount();
    statisticsDecimals = ui->chart->decimals();
    const QString text = ChartStatistics::of(*ui->chart).text(statisticsDecimals);
    if (ui->lblChartStatistics->text() != text)
        ui->lblChartStatistics->setText(text);
}

void Widget::stopRecording()
{
    session->stop();
    ui->actionStart->setEnabled(dmm->isOpen());
    ui->actionStop->setEnabled(false);
}

void Widget::on_actionStart_triggered()
{
    if (!session->start())
        return;
    ui->actionStart->setEnabled(false);
    ui->actionStop->setEnabled(true);
}

void Widget::on_actionStop_triggered()
{
    stopRecording();
    feed->flush();
}

// ---------------------------------------------------------------------------
// Item commands and item view

QList<QAction *> Widget::itemActions(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    if (index.parent().isValid())
        return { ui->actionItemSetToActive, ui->actionItemRename, ui->actionItemNew, ui->actionItemDelete };
    if (index.row() == 0)
        return { ui->actionItemSetToActive };
    if (index.row() == 1)
        return { ui->actionItemNew };
    return {};
}

void Widget::newItem(QString name, ItemData::DataType type)
{
    if (name.isEmpty())
        return;
    stopRecording();
    const QModelIndex index = items->newItem(name, type);
    itemSetToActive(index);
    ui->tvItems->setCurrentIndex(index);
    slotCurrentRowChanged(index, QModelIndex());
}

void Widget::on_actionItemNew_triggered()
{
    const QString name = QInputDialog::getText(this, QString(), tr("Name:"), QLineEdit::Normal,
                                               items->proposedName()).trimmed();
    if (name.isEmpty())
        return;
    newItem(name, ItemData::LiveMeasure);
}

void Widget::on_actionItemDelete_triggered()
{
    // Readings keep arriving while the question is open; the row is held
    // by a persistent index so that it is still the right one afterwards.
    const QPersistentModelIndex index = ui->tvItems->currentIndex();
    if (!ItemTree::isMeasureRow(index))
        return;
    if (QMessageBox::question(this, QString(), tr("Are you sure delete this item?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!ItemTree::isMeasureRow(index))
        return;

    // The views borrow the active item's readings only: they let go when
    // that is the item deleted, and go on showing it otherwise.
    const bool wasActive = items->itemAt(index) == currentActiveItem();
    if (wasActive) {
        feed->drop();
        dataModel->clearReadings();
        histogram->clearValues();
        ui->chart->clearPoints();
    }
    items->remove(index);
    if (wasActive)
        itemSetToActive(ui->tvItems->currentIndex());
}

void Widget::on_actionItemRename_triggered()
{
    const QPersistentModelIndex index = ui->tvItems->currentIndex();
    if (!ItemTree::isMeasureRow(index))
        return;
    const QString name = QInputDialog::getText(this, QString(), tr("New name:"), QLineEdit::Normal,
                                               index.data().toString()).trimmed();
    if (!items->rename(index, name))
        return;
    updateChartDescription(true);
    stopRecording();
}

void Widget::on_actionItemSetToActive_triggered()
{
    itemSetToActive(ui->tvItems->currentIndex());
}

void Widget::itemSetToActive(QModelIndex index)
{
    if (!items->activate(index))
        return;
    stopRecording();
    if (currentActiveItem() == storeDataItem())
        ui->actionStart->setEnabled(false);
    updateItemView();
}

void Widget::showStartedItem(ItemData *item)
{
    // The session made the item and made it active; the tree and the views
    // follow it, and recording goes on.
    const QModelIndex index = items->indexOf(item);
    ui->tvItems->expand(index.parent());
    ui->tvItems->setCurrentIndex(index);
    updateItemView();
    status->setRecording(session->isRecording(), item->name());
    showHeld(item);
}

void Widget::on_tvItems_activated(QModelIndex index)
{
    itemSetToActive(index);
}

void Widget::slotItemModeleditDataChanged(QModelIndex index)
{
    if (index.row() != 0)
        qDebug() << "slotItemModeleditDataChanged  " << index.data(Qt::DisplayRole);
}

void Widget::slotCurrentRowChanged(QModelIndex current, QModelIndex previous)
{
    Q_UNUSED(previous)
    if (!current.isValid())
        return;
    storeBinding->setCurrentItem(items->itemAt(current));
    ui->itemToolBar->clear();
    ui->itemToolBar->addActions(itemActions(current));
}

void Widget::on_cbbChartUnit_currentTextChanged(QString text)
{
    Q_UNUSED(text)
    updateItemView();
}

void Widget::updateItemView()
{
    ItemData *activeItem = currentActiveItem();
    if (!activeItem)
        return;

    int decimals = 1;
    if (const DmmData *first = activeItem->reading(0)) {
        const QString function = first->function().toLower();
        if (function.contains(QLatin1String("ap")))
            decimals = 1;
        else if (function.contains(QLatin1String("vrms")))
            decimals = 2;
        else if (function.contains(QLatin1String("dp")))
            decimals = 3;
    }

    // The table lists the item's readings at once; the chart reads them in
    // slices between events and shows what it has, so that an item of
    // millions of readings does not hold the window.
    ui->chart->clearPoints();
    ui->chart->setDecimals(decimals);
    // The value axis is titled with the shown item's unit.
    if (!activeItem->unit().isEmpty())
        ui->chart->setYTitle(activeItem->unit());
    feed->showItem(activeItem);
}

bool Widget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->chart) {
        // Every change of what the chart shows (readings, zoom) repaints it.
        if (event->type() == QEvent::Paint) {
            updateChartDescription();
            // The paint about to happen may redraw in full: read the chart
            // once it has.
            if (!statisticsDue) {
                statisticsDue = true;
                QTimer::singleShot(0, this, &Widget::updateChartStatistics);
            }
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == ui->tvItems && event->type() == QEvent::KeyPress) {
        // The item commands by keyboard, where the current row offers them.
        const auto *key = static_cast<QKeyEvent *>(event);
        QAction *command = nullptr;
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            switch (key->key()) {
            case Qt::Key_Insert: command = ui->actionItemNew; break;
            case Qt::Key_F2: command = ui->actionItemRename; break;
            case Qt::Key_Delete: command = ui->actionItemDelete; break;
            default: break;
            }
        }
        if (command && itemActions(ui->tvItems->currentIndex()).contains(command)) {
            command->trigger();
            return true;
        }
        // Shift+F10 asks for the item's menu as the menu key does; the
        // platform turns only the latter into a request.
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), ui->tvItems->mapToGlobal(QPoint()));
            QCoreApplication::sendEvent(ui->tvItems, &request);
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu) {
        const QString name = watched->objectName();
        if (name == QLatin1String("tv"))
            return false;
        QList<QAction *> actions;
        if (name == QLatin1String("listWidget"))
            actions = { ui->actionClearMsg };
        else if (name == QLatin1String("tvItems"))
            actions = itemActions(ui->tvItems->currentIndex());
        if (!actions.isEmpty()) {
            auto *menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addActions(actions);
            auto *request = static_cast<QContextMenuEvent *>(event);
            QPoint at = request->globalPos();
            // From the keyboard (menu key, Shift+F10) the menu opens at the row.
            if (request->reason() == QContextMenuEvent::Keyboard && watched == ui->tvItems) {
                const QRect row = ui->tvItems->visualRect(ui->tvItems->currentIndex());
                if (row.isValid())
                    at = ui->tvItems->viewport()->mapToGlobal(row.bottomLeft());
            }
            menu->exec(at);
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Stored readings and the meter's clock

void Widget::on_actionItemDownload_triggered()
{
    if (!dmm->isOpen())
        return;
    dataModel->clearReadings();
    histogram->clearValues();
    ui->chart->clearPoints();
    download->clearStore();
    itemSetToActive(items->storeIndex());
    dmm->requestStoredReadings();

    auto *dialog = new DlgDownload(this);
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &Widget::updateDowndPos, dialog, &DlgDownload::updatePos);
    dialog->exec();
}

void Widget::slotStoreNum(int total, int num)
{
    emit updateDowndPos(total, num);
}

void Widget::slotDisplayStore(const DmmData *data)
{
    // The reading is ours from here on.
    download->takeReading(const_cast<DmmData *>(data));
}

void Widget::showStoreBatch(ItemData *store)
{
    // A new batch shows the store, whichever item was active.
    if (store != currentActiveItem()) {
        ui->tvItems->setCurrentIndex(items->storeIndex());
        clearViews();
        itemSetToActive(items->storeIndex());
    }
    clearViews();
}

void Widget::on_actionSyncTime_triggered()
{
    auto *dialog = new dlgSyncTime(QDateTime::currentDateTime(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &dlgSyncTime::syncTime, this, &Widget::slotSyncTime);
    dialog->show();
}

void Widget::slotSyncTime(QDateTime dt)
{
    dmm->setMeterClock(dt);
}

// ---------------------------------------------------------------------------
// Settings

QString Widget::settingsPath() const
{
    return optionsPath;
}

void Widget::saveSettings()
{
    OptionsFile::Values values;
    values.geometry = saveGeometry();
    values.state = saveState(0);
    values.fixedLanguage = fixedLanguage;
    values.language = language;
    values.samplePoints = dmm->samplePoints();
    values.infinite = dmm->isInfinite();
    values.sampleRate = dmm->sampleRate();
    values.skipRepeat = dmm->isSkipRepeat();
    values.reconnect = meterReconnector->isEnabled();
    if (!OptionsFile::write(settingsPath(), values))
        QMessageBox::warning(this, QString(), tr("Can not open file."), QMessageBox::Ok);
}

void Widget::restoreSettings()
{
    OptionsFile::Values values;
    const OptionsFile::Fields found = OptionsFile::read(settingsPath(), values);
    if (found & OptionsFile::Geometry) {
        restoreGeometry(values.geometry);
        fitToScreen(false);
    }
    if (found & OptionsFile::State)
        restoreState(values.state, 0);
    if (found & OptionsFile::FixedLanguage)
        fixedLanguage = values.fixedLanguage;
    if (found & OptionsFile::Language)
        language = values.language;
    if (found & OptionsFile::SamplePoints)
        dmm->setSamplePoints(values.samplePoints);
    if (found & OptionsFile::Infinite)
        dmm->setInfinite(values.infinite);
    if (found & OptionsFile::SampleRate)
        dmm->setSampleRate(values.sampleRate);
    if (found & OptionsFile::SkipRepeat)
        dmm->setSkipRepeat(values.skipRepeat);
    meterReconnector->setEnabled(values.reconnect);
}

void Widget::runOptionDialog()
{
    auto *dialog = new OptionDialog(true, this);
    dialog->spbSamplePoints->setValue(dmm->samplePoints());
    dialog->infinite->setChecked(dmm->isInfinite());
    dialog->spbSampleRate->setValue(dmm->sampleRate());
    dialog->chkSkipRepeat->setChecked(dmm->isSkipRepeat());
    dialog->chkReconnect->setChecked(meterReconnector->isEnabled());
    dialog->spbSamplePoints->setEnabled(!dmm->isInfinite());
    dialog->setLanguageIndex(language == QLatin1String("OTHER") ? 1 : 0);

    if (dialog->exec() == QDialog::Accepted) {
        dmm->setSampleRate(dialog->spbSampleRate->value());
        dmm->setInfinite(dialog->infinite->isChecked());
        dmm->setSkipRepeat(dialog->chkSkipRepeat->isChecked());
        dmm->setSamplePoints(dialog->spbSamplePoints->value());
        meterReconnector->setEnabled(dialog->chkReconnect->isChecked());
        const QString chosen = dialog->languageIndex() == 1 ? QStringLiteral("OTHER") : QStringLiteral("EN");
        if (chosen != language)
            language = chosen;
    }
    delete dialog;
}

void Widget::closeEvent(QCloseEvent *event)
{
    // A window that was never shown never read the file; writing its
    // defaults would wipe the user's settings.
    if (settingsApplied)
        saveSettings();
    store->commit();
    QMainWindow::closeEvent(event);
}

void Widget::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show applies the file: later ones (restoring from
    // minimized, say) would undo options accepted since and move the
    // window back to where it was at the last close.
    if (!settingsApplied) {
        settingsApplied = true;
        restoreSettings();
    }
}

// ---------------------------------------------------------------------------
// Export

void Widget::on_actionExport_triggered()
{
    // Half an item is no export: it waits until all readings are back.
    const ItemData *shown = currentActiveItem();
    if (shown && store->isLoading(shown)) {
        QMessageBox::information(this, QString(), tr("The readings of %1 are still loading. Export them once "
                                                     "they are all shown.").arg(shown->name()));
        return;
    }
    dlgExport dialog(nullptr);
    const bool accepted = dialog.exec() == QDialog::Accepted;

    // The wait cursor goes again however the export ends.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct CursorRestorer {
        ~CursorRestorer() { QGuiApplication::restoreOverrideCursor(); }
    } restorer;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!accepted)
        return;

    switch (dialog.exportKind()) {
    case dlgExport::Table:
        exportExcel();
        break;
    case dlgExport::Chart: {
        QString filter;
        QString path = QFileDialog::getSaveFileName(this, tr("Export the chart to a picture."), QStringLiteral("."),
                                                    QStringLiteral("JPG File(*.jpg);;PNG File(*.png)"), &filter);
        if (path.isEmpty())
            return;
        path = SaveFileName::withSuffix(path, filter);
        const bool saved = ui->chart->savePicture(path, SaveFileName::pictureFormat(path, filter));
        QMessageBox::information(this, QString(), saved ? tr("The datas is exported successfully.")
                                                        : tr("The datas is exported failed."));
        break;
    }
    case dlgExport::Pdf: {
        // Every page is shown once, as the views lay out their contents
        // only when shown.
        const int current = ui->tabWidget->currentIndex();
        for (int i = 0; i < ui->tabWidget->count(); ++i) {
            ui->tabWidget->setCurrentIndex(i);
            delay(10);
        }
        ui->tabWidget->setCurrentIndex(current);
        exportPdf();
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// PDF report

void Widget::exportPdf()
{
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, tr("Export the datas to a pdf file."), QString(),
                                                QStringLiteral("PDF file(*.pdf)"), &filter);
    if (path.isEmpty())
        return;
    path = SaveFileName::withSuffix(path, filter);

    ReportExport report(dataModel, columnHeaders);
    const PdfReport::Result result = report.save(path, this);
    if (result == PdfReport::Cancelled)
        return;
    if (result == PdfReport::Failed)
        qDebug() << "PDF report" << path << "not written:" << report.errorString();
    QMessageBox::information(this, QString(), result == PdfReport::Written ? tr("The datas is exported successfully.")
                                                                           : tr("The datas is exported failed."));
}

void Widget::delay(int ms)
{
    const QTime target = QTime::currentTime().addMSecs(ms);
    while (QTime::currentTime() < target)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

// ---------------------------------------------------------------------------
// Excel workbook

void Widget::exportExcel()
{
    // Comma-separated values are the table's second file type, chosen by
    // the filter or by a name ending in .csv.
    const QString workbookFilter = QStringLiteral("Excel File(*.xls)");
    const QString csvFilter = QStringLiteral("CSV File(*.csv)");
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, tr("Export the datas to a excel file."), QString(),
                                                workbookFilter + QStringLiteral(";;") + csvFilter, &filter);
    if (path.isEmpty())
        return;
    path = SaveFileName::withSuffix(path, filter);
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
                     || (filter == csvFilter && !path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive));
    if (csv) {
        const ItemData *item = currentActiveItem();
        CsvExport table(dataModel, item ? item->name() : QString());
        const bool saved = table.save(path);
        if (!saved)
            qDebug() << "CSV file" << path << "not written:" << table.errorString();
        QMessageBox::information(this, QString(), saved ? tr("The datas is exported successfully.")
                                                        : tr("The datas is exported failed."));
        return;
    }

    WorkbookExport workbook(dataModel, columnHeaders);
    const WorkbookExport::Result result = workbook.save(path);
    if (result == WorkbookExport::NoSpreadsheet) {
        QMessageBox::information(this, QString(), tr("The datas is exported failed, your computer may not have installed excel."));
        return;
    }
    if (result == WorkbookExport::Failed)
        qDebug() << "workbook" << path << "not written:" << workbook.errorString();
    QMessageBox::information(this, QString(), result == WorkbookExport::Written ? tr("The datas is exported successfully.")
                                                                                : tr("The datas is exported failed."));
}
