// What a newcomer sees from the meter simulator started without options
// (as the run script attaches it): a varying velocity signal in one unit
// with occasional spikes, and a few readings in the meter's memory. Read
// through the real meter connection.

#include "dmmdata.h"
#include "metersimprocess.h"
#include "mydmm.h"
#include "testsupport.h"

#include <QLoggingCategory>
#include <QtTest>

#include <algorithm>

class TestMeterSimDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void demoSignalVariesInOneUnit();
};

void TestMeterSimDemo::initTestCase()
{
    testsupport::installWarningGuard();
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestMeterSimDemo::cleanup()
{
    qunsetenv(MyDmm::PortOverrideVariable);
    TESTSUPPORT_CHECK_WARNINGS();
}

void TestMeterSimDemo::demoSignalVariesInOneUnit()
{
    MeterSimProcess sim;
    QString error;
    QVERIFY2(sim.start({ "--period", "5", "--seed", "11" }, &error, false), qPrintable(error));
    qputenv(MyDmm::PortOverrideVariable, sim.path.toLocal8Bit());

    MyDmm dmm;
    dmm.setSampleRate(0);
    QList<double> values;
    QSet<QString> texts, units, functions;
    QList<int> records;
    connect(&dmm, &MyDmm::display, this, [&](const DmmData *d) {
        values << d->value(0);
        texts << d->valueText(0);
        units << d->unit().text;
        functions << d->function();
        delete d;
    });
    connect(&dmm, &MyDmm::displayStore, this, [&](const DmmData *d) {
        records << d->recordNumber();
        units << d->unit().text;
        delete d;
    });
    QVERIFY(dmm.open());
    QTRY_VERIFY_WITH_TIMEOUT(values.size() >= 400, 20000);

    // Drifts and is noisy: many different readings, all above zero.
    QVERIFY2(texts.size() >= 40, qPrintable(QString::number(texts.size())));
    QList<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.at(sorted.size() / 2);
    QVERIFY2(sorted.first() > 0 && median > 0.2 && median < 1.0, qPrintable(QString::number(median)));
    // Spikes: a few readings well above the level, none absurd.
    const int spikes = int(std::count_if(values.begin(), values.end(), [&](double v) { return v > 2.5 * median; }));
    QVERIFY2(spikes >= 2 && spikes <= values.size() / 10, qPrintable(QString::number(spikes)));
    QVERIFY(sorted.last() < 10 * median);
    // Slow: neighbouring readings without a spike stay close.
    int jumps = 0;
    for (int i = 1; i < values.size(); ++i) {
        if (values.at(i) < 2 * median && values.at(i - 1) < 2 * median
            && std::abs(values.at(i) - values.at(i - 1)) > 0.25 * median)
            ++jumps;
    }
    QVERIFY2(jumps <= values.size() / 50, qPrintable(QString::number(jumps)));

    // A few readings in the meter's memory.
    dmm.requestStoredReadings();
    QTRY_VERIFY_WITH_TIMEOUT(records.size() >= 12, 10000);
    QTest::qWait(100);
    QCOMPARE(records.size(), 12);
    QCOMPARE(records.first(), 1);
    QCOMPARE(records.last(), 12);

    QCOMPARE(units, QSet<QString> { QStringLiteral("cm/s") });
    QCOMPARE(functions, QSet<QString> { QStringLiteral("Vrms") });
    dmm.close();
}

QTEST_GUILESS_MAIN(TestMeterSimDemo)
#include "tst_metersimdemo.moc"
