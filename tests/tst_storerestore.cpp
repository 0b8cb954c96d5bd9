// The window and its recordings store: a first start is as it always was,
// and a start on a store brings back the tree (names, order, active item)
// and the readings, so that the table, the chart and the exported workbook
// equal what the closed window showed.

#include "chartline.h"
#include "columnheader.h"
#include "datamodel.h"
#include "dmmchart.h"
#include "dlgdownload.h"
#include "dmmdata.h"
#include "fakeserialport.h"
#include "framebuilder.h"
#include "freshstore.h"
#include "itemdata.h"
#include "modalanswerer.h"
#include "mydmm.h"
#include "recordingsession.h"
#include "testsupport.h"
#include "tvitemmodel.h"
#include "widget.h"
#include "workbookexport.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {


// What a window shows: the tree with the active row marked, every cell of
// the table, and the chart's picture.
struct Shown
{
    QStringList tree;
    QStringList table;
    QImage chart;
    QByteArray workbook;
};

// Depth-first over column 0 at every level: true as soon as any row carries a non-empty tooltip,
// which is how the tree shows an item whose readings are still being read back from the store
// ("Loading readings..." is checked in restartShowsTheSame). False for an empty model.
bool loading(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (!index.data(Qt::ToolTipRole).toString().isEmpty() || loading(model, index))
            return true;
    }
    return false;
}

// The item behind the first top-level row. emptyDownloadStaysEmpty uses it as the item that a
// download empties.
ItemData *storeItem(const Widget &w)
{
    return w.itemTreeModel()->index(0, 0).data(TvItemModel::ItemDataRole).value<ItemData *>();
}

} // namespace

class TestStoreRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Warnings are collected rather than failing at once, with the offscreen platform's own
        // warnings passed in; cleanup checks what was collected after each test function.
        testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
    }
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }

    void firstStartIsFresh();
    void restartShowsTheSame();
    void emptyDownloadStaysEmpty();

private:
    // Builds a live frame with function 2 and the given unit, decodes it through the meter and
    // emits display, so the reading takes the same path as one from the port. The value is text
    // padded to five characters, e.g. " 3.70".
    static void feed(Widget &w, const QByteArray &value, int unit = 2)
    {
        emit w.meter()->display(
            w.meter()->decodeLiveReading(framebuilder::ReadingFrame(value).unit(unit).function(2).live()));
    }
    // Takes the whole picture of a window, then exports its table to `workbookPath` so that two
    // windows can be compared byte for byte.
    Shown shown(Widget &w, const QString &workbookPath);
    // Shared by all test functions for the settings file and the workbooks; each test gets its own
    // store from FreshStore.
    QTemporaryDir dir;
};

Shown TestStoreRestore::shown(Widget &w, const QString &workbookPath)
{
    Shown s;
    const QAbstractItemModel *tree = w.itemTreeModel();
    for (int row = 0; row < tree->rowCount(); ++row) {
        const QModelIndex top = tree->index(row, 0);
        // Each top row and, indented by two spaces, its children; a trailing "*" marks the active
        // one.
        s.tree << top.data().toString() + (top.data(TvItemModel::ActiveRole).toBool() ? "*" : "");
        for (int child = 0; child < tree->rowCount(top); ++child) {
            const QModelIndex index = tree->index(child, 0, top);
            s.tree << "  " + index.data().toString() + (index.data(TvItemModel::ActiveRole).toBool() ? "*" : "");
        }
    }
    const DataModel *table = w.tableModel();
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->index(row, column).data().toString();
        s.table << cells.join('|');
    }
    auto *chart = w.findChild<DMMChart *>(QStringLiteral("chart"));
    s.chart = chart->grab().toImage();

    QList<ColumnHeader *> headers;
    // The headers are owned here and deleted after the export.
    headers << new ColumnHeader(QStringLiteral("No."), 2) << new ColumnHeader(QStringLiteral("Date/Time"), 3)
            << new ColumnHeader(QStringLiteral("Function"), 3) << new ColumnHeader(QStringLiteral("Value"), 3)
            << new ColumnHeader(QStringLiteral("Unit"), 2) << new ColumnHeader(QStringLiteral("Frequency(Hz)"), 3);
    WorkbookExport workbook(table, headers);
    // The workbook bytes stay empty unless the save reports Written and the file reads back.
    if (workbook.save(workbookPath) == WorkbookExport::Written) {
        QFile f(workbookPath);
        if (f.open(QIODevice::ReadOnly))
            s.workbook = f.readAll();
    }
    qDeleteAll(headers);
    return s;
}

void TestStoreRestore::firstStartIsFresh()
{
    testsupport::FreshStore store;
    Widget w;
    w.setSettingsPath(dir.filePath(QStringLiteral("options.xml")));
    const QAbstractItemModel *tree = w.itemTreeModel();
    // A first start has one child under the second top row, "Measure1", active and without
    // readings.
    QCOMPARE(tree->rowCount(tree->index(1, 0)), 1);
    QCOMPARE(w.currentActiveItem()->name(), QStringLiteral("Measure1"));
    QCOMPARE(w.currentActiveItem()->readingCount(), 0);
    w.close();
    // Polled because the items reach the file after close, not at once: Store Data first by
    // position, inactive, then Measure1, active.
    QTRY_COMPARE(testsupport::sqlite(store.path() + "/recordings.sqlite",
                        "SELECT kind, name, active FROM items ORDER BY position"),
                 QStringLiteral("3|Store Data|0\n1|Measure1|1"));
}

void TestStoreRestore::restartShowsTheSame()
{
    testsupport::FreshStore store;
    Shown before;
    int second = 0;
    {
        Widget w;
        w.setSettingsPath(dir.filePath(QStringLiteral("options.xml")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Set before recording starts, so that all 400 fed frames are taken and the table ends
        // with 400 rows.
        w.meter()->setSampleRate(0);
        w.meter()->setInfinite(true);
        QVERIFY(w.recordingSession()->start());
        // Gaps are marked just before readings 150 and 380, and must come back as exactly those
        // indices at 471 and 472.
        for (int i = 0; i < 400; ++i) {
            // The meter was away for a while: the chart marks the gap.
            if (i == 150 || i == 380)
                w.currentActiveItem()->markGap();
            feed(w, QByteArray::number(i % 97 * 0.37, 'f', 2).rightJustified(5, ' '));
        }
        // A second item gets 50 readings in unit 1; its count is kept to check the read-back
        // below.
        w.newItem(QStringLiteral("Second"), ItemData::LiveMeasure);
        QVERIFY(w.recordingSession()->start());
        for (int i = 0; i < 50; ++i)
            feed(w, QByteArray::number(i * 0.5, 'f', 2).rightJustified(5, ' '), 1);
        second = w.currentActiveItem()->readingCount();
        w.newItem(QStringLiteral("Third"), ItemData::LiveMeasure);
        // Back to the first, renamed, which stays active.
        const QModelIndex first = w.itemTreeModel()->index(0, 0, w.itemTreeModel()->index(1, 0));
        w.itemSetToActive(first);
        w.itemTreeModel()->setData(first, QStringLiteral("Pump"), Qt::EditRole);
        QTRY_COMPARE(w.tableModel()->rowCount(), 400);
        // The table has its 400 rows, but the chart is given time to draw before it is grabbed.
        QTest::qWait(300);
        before = shown(w, dir.filePath(QStringLiteral("before.xls")));
        // Closed inside the block, so the first window is gone before the second opens on the same
        // store.
        QVERIFY(w.close());
    }
    QCOMPARE(before.table.size(), 400);

    Widget w;
    w.setSettingsPath(dir.filePath(QStringLiteral("options.xml")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The tree must have no pending loads before the comparison; otherwise the active item could
    // still be empty.
    QTRY_VERIFY(!loading(w.itemTreeModel()));
    QTRY_COMPARE(w.tableModel()->rowCount(), 400);
    QTest::qWait(300);
    const Shown after = shown(w, dir.filePath(QStringLiteral("after.xls")));
    QCOMPARE(after.tree, before.tree);
    QCOMPARE(after.table, before.table);
    // An empty workbook on both sides would compare equal, so it is ruled out first.
    QVERIFY(!before.workbook.isEmpty());
    QVERIFY2(after.workbook == before.workbook, "the workbooks differ");
    QVERIFY2(after.chart == before.chart, "the chart pictures differ");
    QCOMPARE(w.currentActiveItem()->gaps(), QVector<int>({ 150, 380 }));
    QCOMPARE(w.findChild<DMMChart *>(QStringLiteral("chart"))->gapMarks(), QVector<int>({ 150, 380 }));

    const QModelIndex secondRow = w.itemTreeModel()->index(1, 0, w.itemTreeModel()->index(1, 0));
    // Read back when made active; until then in the file alone, and counted.
    QCOMPARE(w.itemTreeModel()->data(secondRow, Qt::ToolTipRole).toString(), QString());
    w.itemSetToActive(secondRow);
    QCOMPARE(w.itemTreeModel()->data(secondRow, Qt::ToolTipRole).toString(), QStringLiteral("Loading readings..."));
    QCOMPARE(w.currentActiveItem()->name(), QStringLiteral("Second"));
    // heldCount already equals the stored count while readingCount only reaches it once the
    // read-back ends.
    QCOMPARE(w.currentActiveItem()->heldCount(), second);
    QTRY_COMPARE(w.currentActiveItem()->readingCount(), second);
    // The unit restored for the item matches the unit of its first reading.
    QCOMPARE(w.currentActiveItem()->unit(), w.currentActiveItem()->reading(0)->unit().text);
}

void TestStoreRestore::emptyDownloadStaysEmpty()
{
    // A download empties "Store Data" before it asks the meter; when the
    // meter has nothing stored, the item stays empty, after a restart too.
    testsupport::FreshStore store;
    testsupport::FakeSerialPort port;
    QVERIFY(!port.path.isEmpty());
    // The override makes the meter open the fake port when Connect is triggered.
    qputenv(MyDmm::PortOverrideVariable, QFile::encodeName(port.path));
    {
        Widget w;
        w.setSettingsPath(dir.filePath(QStringLiteral("options.xml")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int record = 1; record <= 3; ++record) {
            auto *r = new DmmData;
            r->setStored(true);
            r->setRecordNumber(record);
            r->setDateTime(QDateTime::currentDateTime());
            // Three stored records put readings into the first item before the download.
            w.slotDisplayStore(r);
        }
        QCOMPARE(storeItem(w)->readingCount(), 3);
        w.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
        QVERIFY(w.meter()->isOpen());
        // Nothing comes: the user dismisses the progress dialog.
        testsupport::whenModal<DlgDownload>([](DlgDownload *d) { d->reject(); });
        w.findChild<QAction *>(QStringLiteral("actionItemDownload"))->trigger();
        // The item is already empty although the download was cancelled.
        QCOMPARE(storeItem(w)->readingCount(), 0);
        QVERIFY(w.close());
    }
    // Unset so the second window and later tests use no override.
    qunsetenv(MyDmm::PortOverrideVariable);
    QCOMPARE(testsupport::sqlite(store.path() + "/recordings.sqlite", "SELECT count(*) FROM reading_list"),
             QStringLiteral("0"));

    Widget w;
    w.setSettingsPath(dir.filePath(QStringLiteral("options.xml")));
    // This window is never shown; only the store's contents are checked, once the tree is done
    // loading.
    QTRY_VERIFY(!loading(w.itemTreeModel()));
    QCOMPARE(storeItem(w)->readingCount(), 0);
}

QTEST_MAIN(TestStoreRestore)
#include "tst_storerestore.moc"
