#include "widget.h"
#include "ui_widget.h"

#include "chartline.h"
#include "chartpoint.h"
#include "columnheader.h"
#include "datamodel.h"
#include "dlgdownload.h"
#include "dlgexport.h"
#include "dlgsynctime.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "histogram.h"
#include "mydmm.h"
#include "optiondialog.h"
#include "optionsfile.h"
#include "pdfreport.h"
#include "recordingfeed.h"
#include "tvitemmodel.h"
#include "xlsapplication.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopWidget>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStandardItem>
#include <QTimer>
#include <QTimerEvent>

#include <limits>
#include <malloc.h>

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
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

Widget::~Widget()
{
    dmm->close();
    delete dmm;
    delete dataModel;
    // The tree's rows only point at their items; the window owns them.
    for (int row = 0; row < itemModel->rowCount(); ++row) {
        const QModelIndex parentIndex = itemModel->index(row, 0);
        for (int child = 0; child < itemModel->rowCount(parentIndex); ++child)
            delete itemModel->index(child, 0, parentIndex).data(TvItemModel::ItemDataRole).value<ItemData *>();
        delete parentIndex.data(TvItemModel::ItemDataRole).value<ItemData *>();
    }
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
    QMenu *helpMenu = new QMenu(tr("&Help"), ui->menuBar);
    helpMenu->addAction(ui->actionManual);
    ui->menuBar->addMenu(helpMenu);

    measureIcon = QIcon(QStringLiteral(":/image/measure.png"));

    ui->tvItems->setHeaderHidden(true);
    ui->tvItems->setAnimated(true);
    ui->tvItems->header()->setStretchLastSection(true);
    ui->tvItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    itemModel = new TvItemModel(this);
    itemModel->setHorizontalHeaderLabels({ QStringLiteral("Name") });
    ui->tvItems->setModel(itemModel);

    auto *storeRow = new QStandardItem(QIcon(QStringLiteral(":/image/rom.png")), tr("Store Data"));
    itemModel->appendRow(storeRow);
    itemModel->setData(storeRow->index(),
                       QVariant::fromValue(new ItemData(tr("Store Data"), ItemData::StoreCategory)),
                       TvItemModel::ItemDataRole);

    liveDataItem = new QStandardItem(QIcon(QStringLiteral(":/image/live.png")), tr("Live Data"));
    itemModel->appendRow(liveDataItem);
    itemModel->setData(liveDataItem->index(),
                       QVariant::fromValue(new ItemData(tr("Live Data"), ItemData::LiveCategory)),
                       TvItemModel::ItemDataRole);

    const QString firstName = QStringLiteral("Measure%1").arg(1);
    auto *measureRow = new QStandardItem(measureIcon, firstName);
    liveDataItem->appendRow(measureRow);
    itemModel->setData(measureRow->index(),
                       QVariant::fromValue(new ItemData(firstName, ItemData::LiveMeasure)),
                       TvItemModel::ItemDataRole);

    ui->tvItems->expandAll();
    const QModelIndex first = itemModel->index(0, 0, itemModel->index(1, 0));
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

    // What assistive technology reads for the views and the panel; the
    // panel's fields and the chart's description follow the readings.
    ui->lcd->setAccessibleName(tr("Live reading"));
    ui->tvItems->setAccessibleName(tr("Measurement items"));
    ui->tv->setAccessibleName(tr("Readings"));
    ui->chart->setAccessibleName(tr("Trend chart"));
    ui->cbbChartUnit->setAccessibleName(tr("Unit"));
    ui->label->setBuddy(ui->cbbChartUnit);
    ui->chart->installEventFilter(this);
    updatePanelAccessibility();
}

void Widget::initSelf()
{
    setWindowTitle(QStringLiteral("%1 v%2 ").arg(QStringLiteral("KTR-20"), QStringLiteral("2.0")));
    setWindowIcon(QIcon(QStringLiteral(":image/LOGO.ico")));
    resize(1000, 600);
    const QSize desktop = QApplication::desktop()->size();
    move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
}

void Widget::initConnec()
{
    connect(dmm, &MyDmm::opened, this, &Widget::slotDmmOpened);
    connect(dmm, &MyDmm::closed, this, &Widget::slotDmmClosed);
    connect(dmm, &MyDmm::message, this, &Widget::slotMessage);
    connect(dmm, &MyDmm::display, this, &Widget::slotDmmDisplay);
    connect(feed, &RecordingFeed::panelDue, this, &Widget::showPanel);
    connect(dmm, &MyDmm::displayStore, this, &Widget::slotDisplayStore);
    connect(dmm, &MyDmm::storeNum, this, &Widget::slotStoreNum);
    connect(itemModel, &TvItemModel::editDataChanged, this, &Widget::slotItemModeleditDataChanged);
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
    const QModelIndex storeIndex = itemModel->index(0, 0);
    return storeIndex.data(TvItemModel::ItemDataRole).value<ItemData *>();
}

void Widget::slotDmmOpened()
{
    ui->actionConnect->setEnabled(false);
    ui->actionDisconnect->setEnabled(!ui->actionConnect->isEnabled());
    ui->actionStart->setEnabled(activeItem != storeDataItem());
    ui->actionStop->setEnabled(false);
    ui->actionSyncTime->setEnabled(true);
}

void Widget::slotDmmClosed()
{
    ui->actionConnect->setEnabled(true);
    ui->actionDisconnect->setEnabled(false);
    recording = false;
    ui->actionStart->setEnabled(false);
    ui->actionStop->setEnabled(false);
    ui->actionSyncTime->setEnabled(false);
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

void Widget::tuneAllocator()
{
#ifdef M_MMAP_THRESHOLD
    // glibc refuses an mmap threshold above 32 MB on 64-bit systems.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}

QStringList Widget::manualFolders()
{
    // The working directory first, as always; then beside the program (a
    // build tree, a portable copy); then where the installation puts it,
    // so the menu entry's meterdesk finds it too. The installed folder is
    // found from the program's own, wherever the install was put.
    const QString programDir = QCoreApplication::applicationDirPath();
    return { QDir::currentPath(), programDir,
             QDir::cleanPath(programDir + QLatin1Char('/') + QStringLiteral(MD_DOCDIR_FROM_BINDIR)) };
}

QString Widget::manualFileName()
{
    const QString name = QStringLiteral("Software User Manual.pdf");
    const QStringList folders = manualFolders();
    for (const QString &folder : folders) {
        const QString path = QDir(folder).absoluteFilePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    // None there: the viewer is asked for the working directory's file and
    // fails silently, as before.
    return QDir(folders.first()).absoluteFilePath(name);
}

void Widget::on_actionManual_triggered()
{
    // The desktop's default viewer opens the manual. QDesktopServices cannot
    // tell a failure apart, an owned process can; failures stay silent for
    // the user either way.
    auto *opener = new QProcess(this);
    connect(opener, &QProcess::errorOccurred, opener, [opener](QProcess::ProcessError error) {
        qDebug() << "manual viewer failed to start:" << error;
        if (error == QProcess::FailedToStart)
            opener->deleteLater();
    });
    connect(opener, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), opener,
            [opener](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || exitCode != 0)
                    qDebug() << "manual viewer failed with exit code" << exitCode;
                opener->deleteLater();
            });
    opener->start(QStringLiteral("xdg-open"), { manualFileName() });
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
    // The reading is ours now: it goes to the active item or is deleted.
    auto *reading = const_cast<DmmData *>(data);
    if (!recording || !activeItem || activeItem->type() != ItemData::LiveMeasure) {
        delete reading;
        return;
    }

    const QString text = reading->valueText(0);
    const QString unit = reading->unit().text;

    panel.text = text;
    panel.unit = unit;
    panel.function = reading->function();
    panel.band = reading->band();
    panel.battery = reading->batteryLevel();
    panel.maxHold = reading->isMaxHold();
    feed->panelChanged();

    if (unit != activeItem->unit()) {
        // A new unit starts the item afresh: the views forget the readings
        // before the item deletes them.
        feed->drop();
        dataModel->clearReadings();
        ui->chart->clearPoints();
        activeItem->deleteReadings();
        activeItem->setUnit(unit);
        histogram->setYTitle(unit);
        ui->chart->setYTitle(unit);
        const int code = reading->unit().code;
        ui->chart->setDecimals(code == 1 ? 1 : code == 2 ? 2 : code == 4 ? 3 : 0);
    }

    if (!dmm->isInfinite() && activeItem->readingCount() >= dmm->samplePoints()) {
        delete reading;
        return;
    }
    if (dmm->isSkipRepeat() && text == lastRecordedText) {
        delete reading;
        return;
    }

    lastRecordedText = text;
    activeItem->appendReading(reading);
    feed->recorded(activeItem, reading);
}

void Widget::showPanel()
{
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

void Widget::updatePanelAccessibility()
{
    // Runs with the panel's redraw, so at most at display rate.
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

void Widget::updateChartDescription()
{
    // Item, reading count and the span the chart shows (all of it, or the
    // zoomed part), from the chart's own view of its readings.
    QString text = activeItem ? activeItem->name() : QString();
    const QList<ChartLine *> &lines = ui->chart->chartLines();
    const int count = lines.isEmpty() ? 0 : lines.first()->count();
    if (count == 0) {
        text = tr("%1: no readings").arg(text);
    } else {
        int first = 0;
        int last = count - 1;
        if (ui->chart->isZoomed()) {
            first = qBound(0, ui->chart->visibleFirst(), count - 1);
            last = qBound(first, ui->chart->visibleLast(), count - 1);
        }
        const QString format = QStringLiteral("yyyy/M/d H:mm:ss");
        const QString readings = count == 1 ? tr("1 reading") : tr("%1 readings").arg(count);
        text = tr("%1: %2, shown %3 to %4 (%5 to %6)")
                   .arg(text, readings)
                   .arg(first + 1)
                   .arg(last + 1)
                   .arg(lines.first()->time(first).toString(format),
                        lines.first()->time(last).toString(format));
        double lowest = 0;
        double highest = 0;
        if (lines.first()->valueRange(first, last, &lowest, &highest)) {
            const int decimals = ui->chart->decimals();
            text += tr(", values %1 to %2 %3")
                        .arg(QString::number(lowest, 'f', decimals), QString::number(highest, 'f', decimals),
                             activeItem ? activeItem->unit() : QString())
                        .trimmed();
        }
    }
    if (ui->chart->accessibleDescription() != text)
        ui->chart->setAccessibleDescription(text);
}

void Widget::stopRecording()
{
    recording = false;
    ui->actionStart->setEnabled(dmm->isOpen());
    ui->actionStop->setEnabled(false);
}

void Widget::on_actionStart_triggered()
{
    if (activeItem == storeDataItem())
        return;
    recording = true;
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

ItemData *Widget::itemAt(const QModelIndex &index) const
{
    return index.data(TvItemModel::ItemDataRole).value<ItemData *>();
}

bool Widget::isMeasureRow(const QModelIndex &index) const
{
    // Measurement items are the only rows with a parent; the two category
    // rows are never deleted or renamed.
    return index.isValid() && index.parent().isValid();
}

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

    auto *row = new QStandardItem(measureIcon, name);
    liveDataItem->appendRow(row);
    row->setData(QVariant::fromValue(new ItemData(name, type)), TvItemModel::ItemDataRole);

    const QModelIndex index = row->index();
    itemSetToActive(index);
    ui->tvItems->setCurrentIndex(index);
    slotCurrentRowChanged(index, QModelIndex());
}

void Widget::on_actionItemNew_triggered()
{
    int count = 1;
    for (int row = 0; row < itemModel->rowCount(); ++row) {
        const QModelIndex top = itemModel->index(row, 0);
        const ItemData *item = itemAt(top);
        if (item && item->name().startsWith(QLatin1String("Measure")))
            ++count;
        for (int child = 0; child < itemModel->rowCount(top); ++child) {
            item = itemAt(itemModel->index(child, 0, top));
            if (item && item->name().startsWith(QLatin1String("Measure")))
                ++count;
        }
    }
    const QString proposal = QStringLiteral("%1%2").arg(QStringLiteral("Measure")).arg(count);
    const QString name = QInputDialog::getText(this, QString(), tr("Name:"), QLineEdit::Normal, proposal).trimmed();
    if (name.isEmpty())
        return;
    newItem(name, ItemData::LiveMeasure);
}

void Widget::on_actionItemDelete_triggered()
{
    // Readings keep arriving while the question is open; the row is held
    // by a persistent index so that it is still the right one afterwards.
    const QPersistentModelIndex index = ui->tvItems->currentIndex();
    if (!isMeasureRow(index))
        return;
    if (QMessageBox::question(this, QString(), tr("Are you sure delete this item?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!isMeasureRow(index))
        return;

    feed->drop();
    dataModel->clearReadings();
    histogram->clearValues();
    ui->chart->clearPoints();

    ItemData *item = itemAt(index);
    const bool wasActive = item == activeItem;
    if (wasActive)
        activeItem = nullptr;
    // The row goes first, so that the tree never shows a destroyed item.
    itemModel->removeRow(index.row(), index.parent());
    delete item;

    if (wasActive)
        itemSetToActive(ui->tvItems->currentIndex());
}

void Widget::on_actionItemRename_triggered()
{
    const QPersistentModelIndex index = ui->tvItems->currentIndex();
    if (!isMeasureRow(index))
        return;
    const QString name = QInputDialog::getText(this, QString(), tr("New name:"), QLineEdit::Normal,
                                               index.data().toString()).trimmed();
    if (name.isEmpty() || !isMeasureRow(index))
        return;
    // The item takes the name first, then the row's text goes through the
    // model, whose dataChanged tells the views and assistive technology.
    if (ItemData *item = itemAt(index))
        item->setName(name);
    itemModel->setData(index, name, Qt::EditRole);
    updateChartDescription();
    stopRecording();
}

void Widget::on_actionItemSetToActive_triggered()
{
    itemSetToActive(ui->tvItems->currentIndex());
}

void Widget::itemSetToActive(QModelIndex index)
{
    if (!index.isValid() || index == liveDataItem->index())
        return;
    ItemData *item = itemAt(index);
    if (!item || item == activeItem)
        return;
    activeItem = item;

    for (int row = 0; row < itemModel->rowCount(); ++row) {
        const QModelIndex top = itemModel->index(row, 0);
        itemModel->setData(top, false, TvItemModel::ActiveRole);
        for (int child = 0; child < itemModel->rowCount(top); ++child)
            itemModel->setData(itemModel->index(child, 0, top), false, TvItemModel::ActiveRole);
    }
    itemModel->setData(index, true, TvItemModel::ActiveRole);

    stopRecording();
    if (activeItem == storeDataItem())
        ui->actionStart->setEnabled(false);
    updateItemView();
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
    feed->showItem(activeItem);
}

bool Widget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->chart) {
        // Every change of what the chart shows (readings, zoom) repaints it.
        if (event->type() == QEvent::Paint)
            updateChartDescription();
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

namespace {
// Stored readings further apart than this belong to different downloads.
constexpr int StoreBatchGapMs = 300;
} // namespace

void Widget::on_actionItemDownload_triggered()
{
    if (!dmm->isOpen())
        return;
    dataModel->clearReadings();
    histogram->clearValues();
    ui->chart->clearPoints();
    if (ItemData *store = storeDataItem())
        store->deleteReadings();
    itemSetToActive(itemModel->index(0, 0));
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
    auto *reading = const_cast<DmmData *>(data);
    const QModelIndex storeIndex = itemModel->index(0, 0);
    ItemData *store = storeDataItem();
    if (!storeIndex.isValid() || !store) {
        delete reading;
        return;
    }

    if (newStoreBatch) {
        newStoreBatch = false;
        // The views let go of the old batch before it is deleted.
        if (store == activeItem) {
            dataModel->clearReadings();
            ui->chart->clearPoints();
        }
        store->deleteReadings();
        if (store != activeItem) {
            ui->tvItems->setCurrentIndex(storeIndex);
            dataModel->clearReadings();
            ui->chart->clearPoints();
            itemSetToActive(storeIndex);
        }
        dataModel->clearReadings();
        ui->chart->clearPoints();
    }

    store->appendReading(reading);
    if (store == activeItem) {
        dataModel->appendReading(reading);
        ui->tv->scrollToBottom();
    }

    if (storeTimerId != 0)
        killTimer(storeTimerId);
    storeTimerId = startTimer(StoreBatchGapMs, Qt::CoarseTimer);

    // The meter announces no count: report the readings so far, total
    // unknown, which keeps the progress dialog open while they come.
    emit updateDowndPos(0, store->readingCount());
}

void Widget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != storeTimerId || storeTimerId == 0) {
        QMainWindow::timerEvent(event);
        return;
    }
    newStoreBatch = true;
    killTimer(storeTimerId);
    storeTimerId = 0;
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
    if (!OptionsFile::write(settingsPath(), values))
        QMessageBox::warning(this, QString(), tr("Can not open file."), QMessageBox::Ok);
}

void Widget::restoreSettings()
{
    OptionsFile::Values values;
    const OptionsFile::Fields found = OptionsFile::read(settingsPath(), values);
    if (found & OptionsFile::Geometry)
        restoreGeometry(values.geometry);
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
}

void Widget::runOptionDialog()
{
    auto *dialog = new OptionDialog(true, this);
    dialog->spbSamplePoints->setValue(dmm->samplePoints());
    dialog->infinite->setChecked(dmm->isInfinite());
    dialog->spbSampleRate->setValue(dmm->sampleRate());
    dialog->chkSkipRepeat->setChecked(dmm->isSkipRepeat());
    dialog->spbSamplePoints->setEnabled(!dmm->isInfinite());
    dialog->setLanguageIndex(language == QLatin1String("OTHER") ? 1 : 0);

    if (dialog->exec() == QDialog::Accepted) {
        dmm->setSampleRate(dialog->spbSampleRate->value());
        dmm->setInfinite(dialog->infinite->isChecked());
        dmm->setSkipRepeat(dialog->chkSkipRepeat->isChecked());
        dmm->setSamplePoints(dialog->spbSamplePoints->value());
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
        const QString path = QFileDialog::getSaveFileName(this, tr("Export the chart to a picture."),
                                                          QStringLiteral("."), QStringLiteral("JPG File(*.jpg)"));
        if (path.isEmpty())
            return;
        // A chart on a page never shown has no picture yet: paint it first.
        if (!ui->chart->isVisible())
            ui->chart->grab();
        const bool saved = ui->chart->savePicture(path);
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
    const QString path = QFileDialog::getSaveFileName(this, tr("Export the datas to a pdf file."), QString(),
                                                      QStringLiteral("PDF file(*.pdf)"));
    if (path.isEmpty())
        return;

    // A long recording makes thousands of pages: show how far the writer
    // is and let the user stop it.
    PdfReport report(dataModel, columnHeaders);
    QProgressDialog progress(tr("Writing the PDF report..."), tr("Cancel"), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    connect(&report, &PdfReport::pageWritten, &progress, [&progress, &report](int page, int pages) {
        if (progress.maximum() != pages) {
            progress.setMaximum(pages);
            progress.setValue(0); // starts the clock that decides on showing
        }
        progress.setValue(page); // runs the event loop once shown
        if (progress.wasCanceled())
            report.cancel();
    });

    const PdfReport::Result result = report.save(path);
    progress.reset();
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
    const QString path = QFileDialog::getSaveFileName(this, tr("Export the datas to a excel file."), QString(),
                                                      QStringLiteral("Excel File(*.xls)"));
    if (path.isEmpty())
        return;

    XlsApplication excel;
    if (!excel.start()) {
        QMessageBox::information(this, QString(), tr("The datas is exported failed, your computer may not have installed excel."));
        return;
    }
    excel.setVisible(false);
    excel.setDisplayAlerts(false);
    bool ok = excel.addWorkbook();

    for (int i = 0; i < columnHeaders.size(); ++i)
        ok = excel.setCell(1, i + 1, columnHeaders.at(i)->title) && ok;

    const int rows = dataModel->rowCount();
    const int columns = dataModel->columnCount();
    const QChar lastColumn(64 + columns);
    ok = excel.setNumberFormat(QStringLiteral("B2:%1%2").arg(QStringLiteral("B")).arg(rows + 1),
                               QStringLiteral("yyyy-MM-dd hh:mm:ss")) && ok;
    ok = excel.setNumberFormat(QStringLiteral("C2:%1%2").arg(lastColumn).arg(rows + 1), QStringLiteral("@")) && ok;

    // One list per row, in a vector: the cells of a million rows without a
    // heap node per cell.
    QVector<QVector<QVariant>> table;
    table.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QVector<QVariant> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(dataModel->data(dataModel->index(r, c), Qt::DisplayRole));
        table.append(row);
    }
    ok = excel.setValue(QStringLiteral("A2:%1%2").arg(lastColumn).arg(rows + 1), QVariant::fromValue(table)) && ok;
    table.clear();

    excel.autoFitColumns();
    const bool saved = ok && excel.saveAs(QDir::toNativeSeparators(path), XlsApplication::NormalWorkbook);
    excel.closeWorkbook();
    excel.quit();

    QMessageBox::information(this, QString(), saved ? tr("The datas is exported successfully.")
                                                    : tr("The datas is exported failed."));
}
