// The window on a real recordings store: an item out of use lets go of its
// readings once the file holds them and shows them again, equal (table,
// gaps, chart, workbook, CSV), when it is made active; nothing is let go of
// when the store cannot write its file.

#include "columnheader.h"
#include "csvexport.h"
#include "datamodel.h"
#include "dmmchart.h"
#include "framebuilder.h"
#include "freshstore.h"
#include "itemdata.h"
#include "itemunloader.h"
#include "modalanswerer.h"
#include "mydmm.h"
#include "recordingsession.h"
#include "recordingstore.h"
#include "storebinding.h"
#include "testsupport.h"
#include "tvitemmodel.h"
#include "widget.h"
#include "windowfixture.h"
#include "workbookexport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

// What the window shows of its active item, and what it exports of it.
struct Shown
{
    QStringList table;
    QVector<int> gaps;
    QImage chart;
    QByteArray workbook;
    QByteArray csv;
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Shown shown(Widget &w, const QString &folder)
{
    Shown s;
    const DataModel *table = w.tableModel();
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->index(row, column).data().toString();
        s.table << cells.join('|');
    }
    s.gaps = w.currentActiveItem()->gaps();
    s.chart = w.findChild<DMMChart *>(QStringLiteral("chart"))->grab().toImage();
    QList<ColumnHeader *> headers;
    headers << new ColumnHeader(QStringLiteral("No."), 2) << new ColumnHeader(QStringLiteral("Date/Time"), 3)
            << new ColumnHeader(QStringLiteral("Function"), 3) << new ColumnHeader(QStringLiteral("Value"), 3)
            << new ColumnHeader(QStringLiteral("Unit"), 2) << new ColumnHeader(QStringLiteral("Frequency(Hz)"), 3);
    const QString workbook = folder + QStringLiteral("/shown.xls");
    const QString csv = folder + QStringLiteral("/shown.csv");
    QFile::remove(workbook);
    QFile::remove(csv);
    if (WorkbookExport(table, headers).save(workbook) == WorkbookExport::Written)
        s.workbook = fileBytes(workbook);
    if (CsvExport(table, w.currentActiveItem()->name()).save(csv))
        s.csv = fileBytes(csv);
    qDeleteAll(headers);
    return s;
}

void feed(Widget &w, int i)
{
    const QByteArray value = QByteArray::number(i % 97 * 0.37, 'f', 2).rightJustified(5, ' ');
    emit w.meter()->display(
        w.meter()->decodeLiveReading(framebuilder::ReadingFrame(value).unit(2).function(2).live()));
}

// Records `count` readings into the active item, with gaps before the
// given ones (as a meter that went away and came back leaves them).
void record(Widget &w, int count, const QList<int> &gapsBefore = {})
{
    QVERIFY(w.recordingSession()->start());
    for (int i = 0; i < count; ++i) {
        if (gapsBefore.contains(i))
            w.currentActiveItem()->markGap();
        feed(w, i);
    }
    w.recordingSession()->stop();
}

QModelIndex measureRow(const Widget &w, int row)
{
    const QAbstractItemModel *tree = w.itemTreeModel();
    return tree->index(row, 0, tree->index(1, 0));
}

} // namespace

class TestStoreUnload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
    }
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }

    void releasedAndReadBackEqual();
    void keptWhenTheFileIsNotOurs();
};

void TestStoreUnload::releasedAndReadBackEqual()
{
    testsupport::WindowFixture f;
    QVERIFY(f.isValid());
    QVERIFY(f.show());
    Widget &w = *f.window();
    RecordingStore *store = w.recordingStore();
    ItemUnloader *unloader = w.recordingStoreBinding()->unloader();
    unloader->setReleaseDelay(60000);
    w.meter()->setSampleRate(0);
    w.meter()->setInfinite(true);

    ItemData *first = w.currentActiveItem();
    record(w, 3000, { 1000, 2500 });
    w.newItem(QStringLiteral("Second"), ItemData::LiveMeasure);
    ItemData *second = w.currentActiveItem();
    record(w, 20);
    const QModelIndex firstRow = measureRow(w, 0);
    const QModelIndex secondRow = measureRow(w, 1);

    // Back to the first within the delay: still in memory, shown at once.
    w.itemSetToActive(firstRow);
    QVERIFY(!store->isUnloaded(first));
    QCOMPARE(w.tableModel()->rowCount(), 3000);
    QTest::qWait(300);
    shown(w, f.storeFolder());
    // The reference is the first shown after a plain switch, as the read
    // back will be: the chart's picture can sit a pixel apart after a live
    // recording was painted in it.
    w.itemSetToActive(secondRow);
    QTest::qWait(300);
    w.itemSetToActive(firstRow);
    QTest::qWait(300);
    const Shown before = shown(w, f.storeFolder());
    QCOMPARE(before.gaps, QVector<int>({ 1000, 2500 }));
    QVERIFY(!before.workbook.isEmpty() && !before.csv.isEmpty());

    // Neither active nor the tree's current row (the second's), and more
    // than may be kept for a while: let go of at once.
    unloader->setKeepReadings(1000);
    w.itemSetToActive(secondRow);
    QTRY_VERIFY(store->isUnloaded(first));
    QCOMPARE(first->readingCount(), 0);
    QCOMPARE(first->heldCount(), 3000);
    QCOMPARE(second->readingCount(), 20);

    // Made active again: read back, the row saying so meanwhile, and an
    // export asked for meanwhile says so rather than write half the item.
    w.itemSetToActive(firstRow);
    QCOMPARE(firstRow.data(Qt::ToolTipRole).toString(), QStringLiteral("Loading readings..."));
    testsupport::ModalAnswerer box;
    box.arm();
    f.action("actionExport")->trigger();
    QCOMPARE(box.seen, 1);
    QVERIFY2(box.text.contains(QStringLiteral("still loading")), qPrintable(box.text));
    QTRY_COMPARE(firstRow.data(Qt::ToolTipRole).toString(), QString());
    QTRY_COMPARE(w.tableModel()->rowCount(), 3000);
    QTest::qWait(300);
    const Shown after = shown(w, f.storeFolder());
    QCOMPARE(after.table, before.table);
    QCOMPARE(after.gaps, before.gaps);
    QVERIFY2(after.chart == before.chart, "the chart pictures differ");
    QVERIFY2(after.workbook == before.workbook, "the workbooks differ");
    QCOMPARE(after.csv, before.csv);

    // The second item is the tree's current row still: kept until the row
    // moves on (and the delay is over).
    unloader->setReleaseDelay(0);
    QTest::qWait(300);
    QCOMPARE(second->readingCount(), 20);
    f.find<QTreeView>("tvItems")->setCurrentIndex(firstRow);
    QTRY_VERIFY(store->isUnloaded(second));
    QCOMPARE(first->readingCount(), 3000);
}

void TestStoreUnload::keptWhenTheFileIsNotOurs()
{
    // A second window on the same folder keeps its recordings in memory:
    // there is nothing to read them back from.
    testsupport::WindowFixture f;
    QVERIFY(f.isValid());
    QTemporaryDir options;
    Widget w;
    w.setSettingsPath(options.filePath(QStringLiteral("options.xml")));
    QCOMPARE(w.recordingStore()->state(), RecordingStore::InMemory);
    w.recordingStoreBinding()->unloader()->setReleaseDelay(0);
    w.meter()->setSampleRate(0);
    w.meter()->setInfinite(true);
    ItemData *first = w.currentActiveItem();
    record(w, 50);
    w.newItem(QStringLiteral("Second"), ItemData::LiveMeasure);
    QTest::qWait(1500);
    QCOMPARE(first->readingCount(), 50);
    QVERIFY(!w.recordingStore()->isUnloaded(first));
    w.itemSetToActive(measureRow(w, 0));
    QCOMPARE(w.tableModel()->rowCount(), 50);
}

QTEST_MAIN(TestStoreUnload)
#include "tst_storeunload.moc"
