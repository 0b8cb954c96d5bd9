/*
 * Exercises DataModel, a table of DmmData readings, under QAbstractItemModelTester, which checks
 * every signal and row count the model reports while it changes. Readings are made by makeReading
 * and appended first to an ItemData, which owns and deletes them, and then to the model, which
 * only refers to them. The tests check cell contents per column, header data, the bounds of row
 * removal, the notifications of batch appends, replacements and clears, and that nothing the model
 * does frees a reading. init builds a fresh item, model and tester for each test, and cleanup
 * deletes them, so a test that deletes one itself sets the pointer to null.
 */
#include "columnheader.h"
#include "datamodel.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QStandardItemModel>
#include <QtTest>

#include <climits>

namespace {

// A null text leaves the reading with no value and no value text, and the "no value text" row
// expects "0.0" in the Value column for that case. Any other text is stored both as the parsed
// double and verbatim, so a leading space survives into the cell. Function, unit and band are
// fixed, so rows differ only in value and, for stored readings, in record number.
DmmData *makeReading(const QString &text, const QDateTime &time = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)))
{
    auto *r = new DmmData;
    r->setDateTime(time);
    if (!text.isNull()) {
        r->appendValue(text.toDouble());
        r->appendValueText(text);
    }
    r->setFunction(QStringLiteral("Dp-p"));
    r->setUnit(2, QStringLiteral("cm/s"));
    r->setBand(QStringLiteral("10-1kHz"));
    return r;
}

} // namespace

class TestDataModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // The headers are made once in initTestCase and shared by every per-test model, so they are
    // freed only here, after the last test.
    void cleanupTestCase() { qDeleteAll(headers); }
    void init();
    void cleanup();

    void emptyModelShowsHeadersOnly();
    void cells_data();
    void cells();
    void everyCellIsCentred();
    void outOfRangeIndexesGiveNothing();
    void setReadingsWithEmptyListKeepsRows();
    void setReadingsOnFilledModelAnnouncesReplacement();
    void clearReadingsOnEmptyModelIsSilent();
    void removeRows_data();
    void removeRows();
    void removingLiveRowsRenumbersTheRest();
    void batchAppendIsOneNotification();
    void replaceIsOneReset();
    void clearingLeavesReadingsToTheirItem();

private:
    // Six headers, in the order that emptyModelShowsHeadersOnly expects as column titles.
    QList<ColumnHeader *> headers;
    ItemData *item = nullptr;
    DataModel *model = nullptr;
    // Reports any inconsistency between the model's signals and its later answers as a QtTest
    // failure; it is deleted before the model it watches.
    QAbstractItemModelTester *tester = nullptr;

    // Appends n readings whose values are 0 to n-1 to both the item and the model. Stored readings
    // get record numbers 100 + i and live ones 0, so the number column of a stored row differs
    // from its position.
    void fill(int n, bool stored = false);
};

void TestDataModel::initTestCase()
{
    // Any warning from Qt or the tester is a failure of the test at hand.
    testsupport::installWarningGuard(testsupport::WarningMode::FailAtOnce);
    headers = {new ColumnHeader(QStringLiteral("No."), 2), new ColumnHeader(QStringLiteral("Date/Time"), 3),
               new ColumnHeader(QStringLiteral("Function"), 3), new ColumnHeader(QStringLiteral("Value"), 3),
               new ColumnHeader(QStringLiteral("Unit"), 2), new ColumnHeader(QStringLiteral("Frequency(Hz)"), 3)};
}

void TestDataModel::init()
{
    item = new ItemData(QStringLiteral("Measure1"), ItemData::LiveMeasure);
    model = new DataModel(headers);
    // Created while the model is still empty, so the tester follows every change a test makes.
    tester = new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestDataModel::cleanup()
{
    // The tester goes first because it watches the model, and the item goes last because it owns
    // the readings the model still points at.
    delete tester;
    delete model;
    delete item;
}

void TestDataModel::fill(int n, bool stored)
{
    for (int i = 0; i < n; ++i) {
        DmmData *r = makeReading(QString::number(i));
        r->setStored(stored);
        r->setRecordNumber(stored ? 100 + i : 0);
        item->appendReading(r);
        model->appendReading(r);
    }
}

// Only horizontal DisplayRole headers of the six columns have data; a vertical header, another
// role or column 6 gives an invalid QVariant.
void TestDataModel::emptyModelShowsHeadersOnly()
{
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 6);
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, QStringList({"No.", "Date/Time", "Function", "Value", "Unit", "Frequency(Hz)"}));
    QVERIFY(!model->headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QVERIFY(!model->headerData(6, Qt::Horizontal).isValid());
}

void TestDataModel::cells_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("valueText");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("expected");

    // The reading under test sits in row 4, behind four others.
    QTest::newRow("live number is row + 1") << false << "1.23" << 0 << QVariant(5);
    QTest::newRow("stored number is the meter's") << true << "1.23" << 0 << QVariant(123);
    QTest::newRow("date, two-digit fields") << false << "1.23" << 1 << QVariant("2024-03-05 07:08:09");
    QTest::newRow("function") << false << "1.23" << 2 << QVariant("Dp-p");
    QTest::newRow("value text as decoded") << false << " 1.23" << 3 << QVariant(" 1.23");
    QTest::newRow("no value text") << false << QString() << 3 << QVariant("0.0");
    QTest::newRow("unit") << false << "1.23" << 4 << QVariant("cm/s");
    QTest::newRow("band") << false << "1.23" << 5 << QVariant("10-1kHz");
}

void TestDataModel::cells()
{
    QFETCH(bool, stored);
    QFETCH(QString, valueText);
    QFETCH(int, column);
    QFETCH(QVariant, expected);

    fill(4);
    DmmData *r = makeReading(valueText);
    r->setStored(stored);
    r->setRecordNumber(stored ? 123 : 0);
    item->appendReading(r);
    // appendReading returns the new row count, 5 after fill(4).
    QCOMPARE(model->appendReading(r), 5);

    const QVariant shown = model->data(model->index(4, column));
    QCOMPARE(shown, expected);
    // Comparing the types as well means column 0 must hold an int and the other columns strings,
    // not just values that convert to the same text.
    QCOMPARE(shown.type(), expected.type());
}

void TestDataModel::everyCellIsCentred()
{
    fill(2);
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(row, c);
            QCOMPARE(model->data(index, Qt::TextAlignmentRole).toInt(), 0x84);
            QVERIFY(!model->data(index, Qt::EditRole).isValid());
            // ItemNeverHasChildren is masked out so either choice passes; otherwise cells are only
            // selectable and enabled, never editable, in line with the invalid EditRole.
            QCOMPARE(model->flags(index) & ~Qt::ItemNeverHasChildren, Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        }
    }
}

void TestDataModel::outOfRangeIndexesGiveNothing()
{
    fill(2);
    // An index of another model with a row and column this one lacks.
    QStandardItemModel other(5, 8);
    QVERIFY(!model->data(other.index(4, 0)).isValid());
    QVERIFY(!model->data(other.index(0, 7)).isValid());
    QVERIFY(!model->data(QModelIndex(), Qt::TextAlignmentRole).isValid());
}

void TestDataModel::setReadingsWithEmptyListKeepsRows()
{
    fill(3);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    // An empty list returns the current count, 3, and leaves the rows as they are with no
    // insertion.
    QCOMPARE(model->setReadings({}), 3);
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(inserted.count(), 0);
}

void TestDataModel::setReadingsOnFilledModelAnnouncesReplacement()
{
    fill(3);
    QList<DmmData *> list;
    for (int i = 0; i < 2; ++i) {
        list << makeReading(QStringLiteral("9.%1").arg(i));
        item->appendReading(list.last());
    }
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

    // The rows become the list: the tester checks that what is announced
    // is what the model then reports.
    QCOMPARE(model->setReadings(list), 2);
    // rowsRemoved and rowsInserted carry the parent, first and last row: rows 0 to 2 go and rows 0
    // to 1 arrive, as two notifications and no reset.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 0);
    QCOMPARE(removed.at(0).at(2).toInt(), 2);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 1);
    QCOMPARE(model->data(model->index(1, 3)).toString(), QStringLiteral("9.1"));
}

void TestDataModel::clearReadingsOnEmptyModelIsSilent()
{
    QSignalSpy aboutToRemove(model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    // Clearing an empty model emits neither a removal nor a reset; with two rows it emits a single
    // rowsAboutToBeRemoved.
    model->clearReadings();
    QCOMPARE(aboutToRemove.count(), 0);
    QCOMPARE(reset.count(), 0);

    fill(2);
    model->clearReadings();
    QCOMPARE(aboutToRemove.count(), 1);
    QCOMPARE(model->rowCount(), 0);
}

void TestDataModel::removeRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("underCell");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("left");

    const QStringList all = {"0", "1", "2", "3", "4", "5"};
    // The rows hold values 0 to 5. A run past the end is clipped to the last row, also when count
    // is INT_MAX and row + count would overflow an int. A start outside 0 to 5, a zero count or a
    // cell as parent returns false and removes nothing.
    QTest::newRow("middle run") << 2 << 3 << false << true << QStringList({"0", "1", "5"});
    QTest::newRow("run past the end") << 4 << 5 << false << true << QStringList({"0", "1", "2", "3"});
    QTest::newRow("last row") << 5 << 1 << false << true << QStringList({"0", "1", "2", "3", "4"});
    QTest::newRow("largest count") << 1 << INT_MAX << false << true << QStringList({"0"});
    QTest::newRow("largest count from the end") << 5 << INT_MAX << false << true
                                                << QStringList({"0", "1", "2", "3", "4"});
    QTest::newRow("first row beyond the end") << 6 << 1 << false << false << all;
    QTest::newRow("largest row") << INT_MAX << INT_MAX << false << false << all;
    QTest::newRow("negative row") << -1 << 2 << false << false << all;
    QTest::newRow("nothing to remove") << 1 << 0 << false << false << all;
    // A cell has no rows of its own, as rowCount says.
    QTest::newRow("under a cell") << 0 << 2 << true << false << all;
}

void TestDataModel::removeRows()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(bool, underCell);
    QFETCH(bool, result);
    QFETCH(QStringList, left);

    // Stored readings keep their numbers, so the tester can follow the rows.
    fill(6, true);
    // Row 1, column 1 is a cell, used as a parent that has no rows.
    const QModelIndex parent = underCell ? model->index(1, 1) : QModelIndex();
    QCOMPARE(model->removeRows(row, count, parent), result);
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->data(model->index(r, 3)).toString();
    QCOMPARE(texts, left);
    // The item keeps all six readings whatever the model removes.
    QCOMPARE(item->readingCount(), 6);
}

void TestDataModel::removingLiveRowsRenumbersTheRest()
{
    // The tester expects a moved row to keep its column 0; a live row's
    // number is its position, so it does not, and the model says so.
    delete tester;
    tester = nullptr;
    fill(6);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // Removing rows 2 to 4 of six leaves the old row 5 at row 2, whose number falls from 6 to 3;
    // one dataChanged covering only column 0 of that row announces it.
    QVERIFY(model->removeRows(2, 3));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model->index(2, 0));
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model->index(2, 0));
    QCOMPARE(model->data(model->index(2, 0)).toInt(), 3);
    QCOMPARE(model->data(model->index(2, 3)).toString(), QStringLiteral("5"));

    QVERIFY(model->removeRows(2, 1));
    // Removing the last row leaves no row behind it to renumber, so no further dataChanged
    // follows.
    QCOMPARE(changed.count(), 1);
}

void TestDataModel::batchAppendIsOneNotification()
{
    fill(2);
    QList<DmmData *> batch;
    for (int i = 0; i < 3; ++i) {
        batch << makeReading(QStringLiteral("7.%1").arg(i));
        item->appendReading(batch.last());
    }
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    // The batch returns the new count, 5, with one rowsInserted for rows 2 to 4; the last of them
    // is live, so its number is 5. An empty batch returns the count unchanged and emits nothing.
    QCOMPARE(model->appendReadings(batch), 5);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 2);
    QCOMPARE(inserted.at(0).at(2).toInt(), 4);
    QCOMPARE(model->data(model->index(4, 0)).toInt(), 5);
    QCOMPARE(model->appendReadings({}), 5);
    QCOMPARE(inserted.count(), 1);
}

void TestDataModel::replaceIsOneReset()
{
    fill(4);
    // A view on the model checks that the reset reaches its vertical header, not only rowCount.
    QTableView view;
    view.setModel(model);
    const QList<DmmData *> other = { makeReading(QStringLiteral("8.0")), makeReading(QStringLiteral("9.0")) };
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    // One modelReset and no row removal. The new readings belong to neither the item nor the
    // model, so the test frees them only after replacing them with an empty list.
    model->replaceReadings(other);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(view.verticalHeader()->count(), 2);
    QCOMPARE(model->data(model->index(1, DataModel::ValueColumn)).toString(), QStringLiteral("9.0"));
    // Borrowed: the replaced readings are still their item's.
    QCOMPARE(item->readingCount(), 4);
    QCOMPARE(item->reading(3)->valueText(0), QStringLiteral("3"));
    model->replaceReadings({});
    QCOMPARE(view.verticalHeader()->count(), 0);
    qDeleteAll(other);
}

void TestDataModel::clearingLeavesReadingsToTheirItem()
{
    fill(6, true);
    // QPointer turns null once its DmmData is deleted, so the list shows which readings are still
    // alive.
    QList<QPointer<DmmData>> watched;
    for (DmmData *r : item->readings())
        watched << r;

    // Removing rows, clearing, and deleting both the model and the tester must all leave the six
    // readings alive.
    model->removeRows(1, 2);
    model->clearReadings();
    delete model;
    model = nullptr;
    delete tester;
    tester = nullptr;

    QCOMPARE(item->readingCount(), 6);
    for (const QPointer<DmmData> &r : watched)
        QVERIFY(!r.isNull());

    // Only deleting their item frees the readings, which turns every watched pointer null.
    delete item;
    item = nullptr;
    for (const QPointer<DmmData> &r : watched)
        QVERIFY(r.isNull());
}

QTEST_MAIN(TestDataModel)
#include "tst_datamodel.moc"
