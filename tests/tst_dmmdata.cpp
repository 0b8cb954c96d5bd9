// Decoding of reading frames into DmmData, driven by tests/data/frames.txt.

#include "dmmdata.h"
#include "framebuilder.h"
#include "framefixtures.h"
#include "mydmm.h"
#include "testsupport.h"

#include <QtTest>

#include <memory>

// Checks how MyDmm turns byte frames into DmmData readings, using fixture rows loaded once in
// initTestCase plus frames built in place with framebuilder. The data functions pick fixtures by
// kind: "live" and "stored" rows feed decode, and "short" rows feed shortFramesGiveNoReading.
// decode can first decode an earlier row on the same MyDmm, then compares only the expected fields
// that row lists. A warning guard is installed before any test runs, and cleanup checks it after
// each test function.
Q_DECLARE_METATYPE(FrameFixture)

class tst_DmmData : public QObject
{
    Q_OBJECT

private slots:
    // Any test failing here stops the rest, so an empty or unreadable fixture file fails here with
    // the loader's error text instead of producing zero rows.
    void initTestCase();
    void cleanup();
    void decode_data();
    void decode();
    void shortFramesGiveNoReading_data();
    void shortFramesGiveNoReading();
    void nonFiniteTexts_data();
    void nonFiniteTexts();
    void repeatedTextsShareStorage();

private:
    static std::unique_ptr<DmmData> decodeFixture(MyDmm &dmm, const FrameFixture &f);
    const FrameFixture *fixture(const QString &name) const;

    // Filled once in initTestCase and only read afterwards, so pointers returned by fixture() stay
    // valid for the whole run.
    QList<FrameFixture> fixtures;
};

void tst_DmmData::initTestCase()
{
    testsupport::installWarningGuard();
    QString error;
    fixtures = framefixtures::load(framefixtures::defaultPath(), &error);
    QVERIFY2(!fixtures.isEmpty(), qPrintable(error));
}

void tst_DmmData::cleanup()
{
    TESTSUPPORT_CHECK_WARNINGS();
}

// Linear search that returns the first row with a matching name, or null if there is none.
const FrameFixture *tst_DmmData::fixture(const QString &name) const
{
    for (const FrameFixture &f : fixtures) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

// Only kind "stored" uses the stored decoder; every other kind goes through the live one. The raw
// result is wrapped so it is freed, and null means the frame gave no reading.
std::unique_ptr<DmmData> tst_DmmData::decodeFixture(MyDmm &dmm, const FrameFixture &f)
{
    return std::unique_ptr<DmmData>(f.kind == QLatin1String("stored") ? dmm.decodeStoredReading(f.frame)
                                                                      : dmm.decodeLiveReading(f.frame));
}

void tst_DmmData::decode_data()
{
    QTest::addColumn<FrameFixture>("fixture");
    for (const FrameFixture &f : qAsConst(fixtures)) {
        // Rows of other kinds are left out, since they are not expected to decode.
        if (f.kind == QLatin1String("live") || f.kind == QLatin1String("stored"))
            QTest::newRow(qPrintable(f.name)) << f;
    }
}

void tst_DmmData::decode()
{
    QFETCH(FrameFixture, fixture);
    const bool stored = fixture.kind == QLatin1String("stored");
    // Checks the fixture itself before decoding: byte 3 must be 1 for stored frames and 0 for live
    // ones.
    QCOMPARE(int(fixture.frame.at(3)), stored ? 1 : 0);

    MyDmm dmm;
    // The row named by "after" is decoded first on the same dmm, so this row may depend on state
    // left by the earlier frame. That earlier decode must also succeed.
    if (fixture.has(QStringLiteral("after"))) {
        const FrameFixture *before = this->fixture(fixture.value(QStringLiteral("after")));
        QVERIFY2(before, "row named by after= is missing");
        QVERIFY(decodeFixture(dmm, *before));
    }

    // Taken before decoding so that the reading's timestamp must fall between start and the moment
    // of the check.
    const QDateTime start = QDateTime::currentDateTime();
    const std::unique_ptr<DmmData> r = decodeFixture(dmm, fixture);
    QVERIFY(r);
    // The unique_ptr must be the reading's only owner.
    QVERIFY(!r->parent());
    QCOMPARE(r->isStored(), stored);
    QVERIFY(r->dateTime() >= start && r->dateTime() <= QDateTime::currentDateTime());
    // Exactly one value: the next index falls back to the defaults.
    QCOMPARE(r->value(1), 0.0);
    QCOMPARE(r->valueText(1), QStringLiteral("0.0"));
    QCOMPARE(r->value(-1), 0.0);

    // Each expect key is optional, and a missing key skips that check.
    const auto &e = fixture.expect;
    if (e.contains("text"))
        QCOMPARE(r->valueText(0), e.value("text"));
    if (e.contains("value"))
        QCOMPARE(r->value(0), e.value("value").toDouble());
    if (e.contains("status"))
        QCOMPARE(r->status(), e.value("status").toInt());
    if (e.contains("band"))
        QCOMPARE(r->band(), e.value("band"));
    if (e.contains("function"))
        QCOMPARE(r->function(), e.value("function"));
    if (e.contains("maxhold"))
        QCOMPARE(r->isMaxHold(), e.value("maxhold") == QLatin1String("1"));
    if (e.contains("flags")) {
        // Bit 0 maps to flag1, bit 1 to flag2 and bit 2 to flag3. For example, flags=5 expects
        // flag1 and flag3 set and flag2 clear.
        const int flags = e.value("flags").toInt();
        QCOMPARE(r->isFlag1(), bool(flags & 1));
        QCOMPARE(r->isFlag2(), bool(flags & 2));
        QCOMPARE(r->isFlag3(), bool(flags & 4));
    }
    if (e.contains("unit")) {
        const QString unit = e.value("unit");
        // The text is split at the first colon, so "3:mV" expects code 3 and text "mV". A leading
        // colon is rejected because it would leave no code.
        const int colon = unit.indexOf(QLatin1Char(':'));
        QVERIFY2(colon > 0, "unit=code:text");
        QCOMPARE(r->unit().code, unit.left(colon).toInt());
        QCOMPARE(r->unit().text, unit.mid(colon + 1));
    }
    if (e.contains("battery"))
        QCOMPARE(r->batteryLevel(), e.value("battery").toInt());
    // Without a record key, only live readings are checked, and they must report record 0.
    if (e.contains("record"))
        QCOMPARE(r->recordNumber(), e.value("record").toInt());
    else if (!stored)
        QCOMPARE(r->recordNumber(), 0);
}

void tst_DmmData::shortFramesGiveNoReading_data()
{
    QTest::addColumn<FrameFixture>("fixture");
    for (const FrameFixture &f : qAsConst(fixtures)) {
        if (f.kind == QLatin1String("short"))
            QTest::newRow(qPrintable(f.name)) << f;
    }
}

// A frame that lacks fields must not be read past its end.
void tst_DmmData::shortFramesGiveNoReading()
{
    QFETCH(FrameFixture, fixture);
    MyDmm dmm;
    // Both decoders must return null for the same short frame.
    QVERIFY(!std::unique_ptr<DmmData>(dmm.decodeLiveReading(fixture.frame)));
    QVERIFY(!std::unique_ptr<DmmData>(dmm.decodeStoredReading(fixture.frame)));
}

void tst_DmmData::nonFiniteTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("sign"); // 0 for NaN
    QTest::newRow("nan") << QByteArray(" nan ") << 0;
    QTest::newRow("inf") << QByteArray("  inf") << 1;
    QTest::newRow("-inf") << QByteArray("-inf ") << -1;
}

void tst_DmmData::nonFiniteTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(int, sign);
    MyDmm dmm;
    const std::unique_ptr<DmmData> r(dmm.decodeLiveReading(framebuilder::ReadingFrame(text).live()));
    QVERIFY(r);
    // The text is kept verbatim, padding spaces included.
    QCOMPARE(r->valueText(0), QString::fromLatin1(text));
    // Non-finite texts still count as numbers.
    QCOMPARE(r->status(), int(DmmData::Number));
    if (sign == 0)
        QVERIFY(std::isnan(r->value(0)));
    else
        QCOMPARE(r->value(0), sign * std::numeric_limits<double>::infinity());
}

// Decoding identical text twice on one dmm must give strings that share storage, while different
// text must not.
void tst_DmmData::repeatedTextsShareStorage()
{
    MyDmm dmm;
    const std::unique_ptr<DmmData> a(dmm.decodeLiveReading(framebuilder::ReadingFrame(" 1.23").live()));
    const std::unique_ptr<DmmData> b(dmm.decodeLiveReading(framebuilder::ReadingFrame(" 4.56").live()));
    const std::unique_ptr<DmmData> c(dmm.decodeLiveReading(framebuilder::ReadingFrame(" 1.23").live()));
    QCOMPARE(c->valueText(0), QStringLiteral(" 1.23"));
    QCOMPARE(c->value(0), 1.23);
    QCOMPARE(b->valueText(0), QStringLiteral(" 4.56"));
    // Comparing data pointers checks that the storage is shared, not merely equal. b is decoded
    // between a and c, so the sharing does not come from simply reusing the last text.
    QVERIFY(a->valueText(0).constData() == c->valueText(0).constData());
    QVERIFY(a->valueText(0).constData() != b->valueText(0).constData());
}

QTEST_MAIN(tst_DmmData)
#include "tst_dmmdata.moc"
