/*
 * Checks the tree model behind the window's item list, where each row is tied through ItemDataRole
 * to an ItemData, and the display role returns that item's name rather than the row's own text.
 * Before each test, init builds a fresh three-row tree with a QAbstractItemModelTester watching
 * every change. After each test, cleanup deletes the tester, then the model, then the ItemData
 * objects; the items list deletes those, not the model. The tests cover shown names, rows with no
 * item, the active row's font and colour, when editDataChanged fires, and that an ItemData
 * destroys the readings handed to it.
 */
#include "dmmdata.h"
#include "itemdata.h"
#include "testsupport.h"
#include "tvitemmodel.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// The tree as the main window builds it: Store Data, Live Data, Measure1.
class TestTvItemModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void namesComeFromTheItems();
    void rowWithoutItemShowsNoName();
    void activeRowIsBoldOrange();
    void editRoleEmitsOnlyForANewText();
    void itemOwnsItsReadings();

private:
    TvItemModel *model = nullptr;
    QAbstractItemModelTester *tester = nullptr;
    // Every ItemData made by addRow, in creation order: 0 is Store Data, 1 is Live Data, 2 is
    // Measure1, and the tests reach them by these positions.
    QList<ItemData *> items;
    // Indexes into the tree built by init; they are valid only until cleanup deletes the model.
    QModelIndex storeIndex, liveIndex, measureIndex;

    QStandardItem *addRow(QStandardItem *parent, const QString &text, ItemData::DataType type);
};

void TestTvItemModel::initTestCase()
{
    testsupport::installWarningGuard(testsupport::WarningMode::FailAtOnce);
}

// Appends a row under parent and attaches a new ItemData of the same name to it, so row text and
// item name start equal; the tests later set them apart by renaming the item.
QStandardItem *TestTvItemModel::addRow(QStandardItem *parent, const QString &text, ItemData::DataType type)
{
    auto *row = new QStandardItem(QIcon(QStringLiteral(":/image/measure.png")), text);
    parent->appendRow(row);
    items << new ItemData(text, type);
    model->setData(row->index(), QVariant::fromValue(items.last()), TvItemModel::ItemDataRole);
    return row;
}

void TestTvItemModel::init()
{
    model = new TvItemModel;
    // Created before any row is added, so it also checks every insertion that init makes.
    tester = new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model->setHorizontalHeaderLabels({QStringLiteral("Name")});
    // Store Data becomes top-level row 0 and Live Data row 1, with Measure1 as Live Data's only
    // child.
    storeIndex = addRow(model->invisibleRootItem(), QStringLiteral("Store Data"), ItemData::StoreCategory)->index();
    QStandardItem *live = addRow(model->invisibleRootItem(), QStringLiteral("Live Data"), ItemData::LiveCategory);
    liveIndex = live->index();
    measureIndex = addRow(live, QStringLiteral("Measure1"), ItemData::LiveMeasure)->index();
}

void TestTvItemModel::cleanup()
{
    // The tester is attached to the model, so it goes first and never outlives it.
    delete tester;
    delete model;
    qDeleteAll(items);
    items.clear();
}

void TestTvItemModel::namesComeFromTheItems()
{
    QCOMPARE(model->data(storeIndex).toString(), QStringLiteral("Store Data"));
    QCOMPARE(model->data(measureIndex).toString(), QStringLiteral("Measure1"));
    QCOMPARE(qvariant_cast<ItemData *>(model->data(liveIndex, TvItemModel::ItemDataRole)), items.at(1));

    QSignalSpy changed(model, &TvItemModel::editDataChanged);
    // Renaming the ItemData changes the display role at once, while the QStandardItem's own text
    // stays Measure1 and no editDataChanged is emitted.
    items.at(2)->setName(QStringLiteral("Pump bearing"));
    QCOMPARE(model->data(measureIndex).toString(), QStringLiteral("Pump bearing"));
    QCOMPARE(model->itemFromIndex(measureIndex)->text(), QStringLiteral("Measure1"));
    QCOMPARE(changed.count(), 0);
}

void TestTvItemModel::rowWithoutItemShowsNoName()
{
    // A row added straight to the model carries no ItemData and lands at top-level row 2; its
    // display role is an empty string, not its text "bare".
    model->appendRow(new QStandardItem(QStringLiteral("bare")));
    const QModelIndex bare = model->index(2, 0);
    QVERIFY(!qvariant_cast<ItemData *>(model->data(bare, TvItemModel::ItemDataRole)));
    QCOMPARE(model->data(bare), QVariant(QString()));
}

void TestTvItemModel::activeRowIsBoldOrange()
{
    QSignalSpy changed(model, &TvItemModel::editDataChanged);
    // The ActiveRole flag decides the shown font weight and foreground; rows without it get normal
    // weight and no foreground value at all.
    QVERIFY(model->setData(measureIndex, true, TvItemModel::ActiveRole));

    const QFont bold = qvariant_cast<QFont>(model->data(measureIndex, Qt::FontRole));
    QCOMPARE(bold.weight(), int(QFont::Bold));
    QCOMPARE(qvariant_cast<QColor>(model->data(measureIndex, Qt::ForegroundRole)), QColor("#d57d00"));

    for (const QModelIndex &other : {storeIndex, liveIndex}) {
        QCOMPARE(qvariant_cast<QFont>(model->data(other, Qt::FontRole)).weight(), int(QFont::Normal));
        QVERIFY(!model->data(other, Qt::ForegroundRole).isValid());
    }

    // A font set on the row keeps its family; only the weight follows.
    QFont family(QStringLiteral("Courier"));
    family.setItalic(true);
    model->setData(storeIndex, family, Qt::FontRole);
    const QFont kept = qvariant_cast<QFont>(model->data(storeIndex, Qt::FontRole));
    QVERIFY(kept.italic());
    QCOMPARE(kept.weight(), int(QFont::Normal));

    // Clearing the flag brings the normal weight back; none of the role changes in this test
    // counts as an edit.
    model->setData(measureIndex, false, TvItemModel::ActiveRole);
    QCOMPARE(qvariant_cast<QFont>(model->data(measureIndex, Qt::FontRole)).weight(), int(QFont::Normal));
    QCOMPARE(changed.count(), 0);
}

void TestTvItemModel::editRoleEmitsOnlyForANewText()
{
    QSignalSpy changed(model, &TvItemModel::editDataChanged);
    // Writing the text the row already shows emits nothing.
    QVERIFY(model->setData(measureIndex, QStringLiteral("Measure1"), Qt::EditRole));
    QCOMPARE(changed.count(), 0);

    // The row text is not what is shown: the item's name is.
    items.at(2)->setName(QStringLiteral("Gearbox"));
    // The same text now differs from the shown name Gearbox, so one signal carries the row's
    // index, and the display still follows the item's name.
    QVERIFY(model->setData(measureIndex, QStringLiteral("Measure1"), Qt::EditRole));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), measureIndex);
    QCOMPARE(model->data(measureIndex).toString(), QStringLiteral("Gearbox"));

    // Attaching an item through ItemDataRole is not an edit, so the count stays at one.
    QVERIFY(model->setData(measureIndex, QVariant::fromValue(items.at(2)), TvItemModel::ItemDataRole));
    QCOMPARE(changed.count(), 1);
}

void TestTvItemModel::itemOwnsItsReadings()
{
    ItemData *item = items.at(2);
    // A QPointer turns null once its DmmData is deleted, which shows what the item destroyed
    // without touching freed memory.
    QList<QPointer<DmmData>> readings;
    for (int i = 0; i < 3; ++i) {
        readings << new DmmData;
        item->appendReading(readings.last());
    }
    QCOMPARE(item->readingCount(), 3);
    QCOMPARE(item->readings().at(1), readings.at(1).data());

    // deleteReadings destroys every reading and empties the list, but keeps the item's name and
    // type.
    item->deleteReadings();
    QCOMPARE(item->readingCount(), 0);
    QVERIFY(item->readings().isEmpty());
    for (const QPointer<DmmData> &r : readings)
        QVERIFY(r.isNull());
    QCOMPARE(item->name(), QStringLiteral("Measure1"));
    QCOMPARE(item->type(), ItemData::LiveMeasure);

    readings.clear();
    for (int i = 0; i < 2; ++i) {
        readings << new DmmData;
        item->appendReading(readings.last());
    }
    // Taken out of items first so that cleanup does not delete it a second time.
    items.removeAt(2);
    delete item;
    for (const QPointer<DmmData> &r : readings)
        QVERIFY(r.isNull());
    // The row must not keep a pointer to the destroyed item.
    model->removeRow(measureIndex.row(), liveIndex);
}

QTEST_MAIN(TestTvItemModel)
#include "tst_tvitemmodel.moc"
