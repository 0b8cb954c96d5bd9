// The reading table as CSV, read back by Python's csv module and by pandas:
// the same rows, numbers as numbers, times at their instant; names that
// need quoting; failures that leave an existing file intact; and the
// choice of file type in the window's export.

#include "csvexport.h"
#include "datamodel.h"
#include "dmmdata.h"
#include "filesizelimit.h"
#include "itemdata.h"
#include "modalanswerer.h"
#include "testsupport.h"
#include "widget.h"
#include "windowfixture.h"

#include <QtTest>

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <ctime>

namespace {

// A comma, quotes, CR LF and non-ASCII together, so the item field of every row needs quoting and
// encoding to read back equal.
const QString awkwardName = QStringLiteral("Läufer \"A\", 3\r\nzweite Zeile µm/s");

struct Sample {
    double value;
    QString text;
    int status;
};

// Readings in Europe/Berlin across the night summer time ends (02:00 to
// 03:00 comes twice), over-range and no-reading rows among them.
QList<DmmData *> makeReadings(int count)
{
    // Cycled by i % 8. Rows that are not Number carry 0 as their value, but they must export an
    // empty value field.
    const Sample samples[] = {
        { 1.25, QStringLiteral("  1.25"), DmmData::Number },
        { -0.003, QStringLiteral("-0.003"), DmmData::Number },
        { 0.0, QStringLiteral("    OL"), DmmData::OverRange },
        { 1234.5, QStringLiteral("1234.5"), DmmData::Number },
        { 0.0, QStringLiteral("----"), DmmData::NoReading },
        { 0.1, QStringLiteral("0.1"), DmmData::Number },
        { 0.0, QStringLiteral("   -OL"), DmmData::UnderRange },
        { 1e6 + 0.01, QStringLiteral("1000000.01"), DmmData::Number },
    };
    // 2026-10-25 00:59:59.877 UTC: 02:59:59.877 summer time, then the hour
    // again in winter time.
    const qint64 start = qint64(1792889999) * 1000 + 877;
    QList<DmmData *> list;
    for (int i = 0; i < count; ++i) {
        const Sample &s = samples[i % 8];
        auto *r = new DmmData;
        // Steps of 600001 ms, 10 minutes plus 1 ms, so 24 readings span 230 minutes and leave the
        // repeated hour. Millisecond parts differ from row to row.
        r->setDateTime(QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 600001));
        r->appendValue(s.value);
        r->appendValueText(s.text);
        r->setStatus(s.status);
        // Every third reading has a different unit, even ones get a function with quotes, and
        // every fourth gets a band with a comma, so quoting is exercised throughout.
        r->setUnit(1, i % 3 ? QStringLiteral("mm/s") : QStringLiteral("µm"));
        r->setFunction(i % 2 ? QStringLiteral("Velocity") : QStringLiteral("Acc \"peak\""));
        r->setBand(i % 4 ? QStringLiteral("10-1k") : QStringLiteral("10,1k"));
        // A stored reading exports its record number, 77, instead of its position, 6.
        if (i == 5) {
            r->setStored(true);
            r->setRecordNumber(77);
        }
        // This row is left without a valid time, which must export as an empty field and read back
        // as null.
        if (i == 6)
            r->setDateTime(QDateTime());
        list << r;
    }
    return list;
}

// Runs csvdump.py with the system Python for up to a minute. The JSON it prints holds the raw
// "csv" rows and a "pandas" object with rows, dtypes and times. Any failure logs stderr and gives
// an empty object, which callers check for.
QJsonObject readBack(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(MD_TESTDATA "/../csvdump.py"), path });
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("csvdump.py: %s", p.readAllStandardError().constData());
        return QJsonObject();
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

class TestCsvExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }

    void readBackByBoth_data();
    void readBackByBoth();
    void quoting_data();
    void quoting();
    void failures_data();
    void failures();
    void windowFileType_data();
    void windowFileType();

private:
    // One directory for every row. File names carry the row's count or name so rows do not share a
    // file.
    QTemporaryDir dir;
};

void TestCsvExport::initTestCase()
{
    // This is set before any reading is built, so local times fall across the end of Berlin summer
    // time.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QVERIFY(dir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/python3")), "python3 and python3-pandas read the files back");
    testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
}

void TestCsvExport::readBackByBoth_data()
{
    QTest::addColumn<int>("count");
    // With no readings, only the header row remains.
    QTest::newRow("no readings") << 0;
    QTest::newRow("across the end of summer time") << 24;
    // Several pieces of the write buffer.
    QTest::newRow("30,000 readings") << 30000;
}

void TestCsvExport::readBackByBoth()
{
    QFETCH(int, count);
    const QList<DmmData *> readings = makeReadings(count);
    DataModel model({});
    model.setReadings(readings);
    const QString path = dir.filePath(QStringLiteral("both%1.csv").arg(count));
    CsvExport csv(&model, awkwardName);
    QVERIFY2(csv.save(path), qPrintable(csv.errorString()));
    const QJsonObject back = readBack(path);
    // The readings are freed here. The comparisons use a fresh makeReadings(count), which is
    // deterministic.
    qDeleteAll(readings);
    QVERIFY(!back.isEmpty());

    const QJsonArray rows = back.value(QStringLiteral("csv")).toArray();
    // One header row plus one row per reading, while pandas counts only the data rows.
    QCOMPARE(rows.size(), count + 1);
    QCOMPARE(rows.at(0).toArray().toVariantList(),
             QVariantList({ "number", "time", "value", "text", "unit", "function", "band", "item" }));
    const QJsonObject frame = back.value(QStringLiteral("pandas")).toObject();
    QCOMPARE(frame.value(QStringLiteral("rows")).toArray().size(), count);
    if (count == 0)
        return;
    const QJsonObject types = frame.value(QStringLiteral("dtypes")).toObject();
    // int64 for number and float64 for value mean no text crept into those columns; empty value
    // fields must read as missing.
    QCOMPARE(types.value(QStringLiteral("number")).toString(), QStringLiteral("int64"));
    QCOMPARE(types.value(QStringLiteral("value")).toString(), QStringLiteral("float64"));

    const QList<DmmData *> expected = makeReadings(count);
    const QJsonArray frameRows = frame.value(QStringLiteral("rows")).toArray();
    const QJsonArray times = frame.value(QStringLiteral("times")).toArray();
    for (int i = 0; i < count; ++i) {
        const DmmData *r = expected.at(i);
        const QJsonArray row = rows.at(i + 1).toArray();
        const QJsonArray typed = frameRows.at(i).toArray();
        QCOMPARE(row.size(), 8);
        // For example, reading 5 gives 77, and every other reading gives its 1-based position.
        const int number = r->isStored() ? r->recordNumber() : i + 1;
        QCOMPARE(row.at(0).toString(), QString::number(number));
        QCOMPARE(typed.at(0).toInt(), number);
        // Qt's own ISO form, of the time with its offset fixed.
        const QDateTime t = r->dateTime();
        // The time text is the instant with its own offset fixed, so each of the two 02:xx hours
        // keeps its offset.
        QCOMPARE(row.at(1).toString(),
                 t.isValid() ? t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs) : QString());
        // pandas' parsed time must land on the same millisecond since the epoch.
        if (r->dateTime().isValid())
            QCOMPARE(qint64(times.at(i).toDouble()), r->dateTime().toMSecsSinceEpoch());
        else
            QVERIFY(times.at(i).isNull());
        if (r->status() == DmmData::Number) {
            QCOMPARE(row.at(2).toString().toDouble(), r->value(0));
            QCOMPARE(typed.at(2).toDouble(), r->value(0));
        } else {
            QCOMPARE(row.at(2).toString(), QString());
            QVERIFY(typed.at(2).isNull());
        }
        // The text is trimmed, so "  1.25" exports as "1.25" and "    OL" as "OL".
        QCOMPARE(row.at(3).toString(), r->valueText(0).trimmed());
        QCOMPARE(row.at(4).toString(), r->unit().text);
        QCOMPARE(row.at(5).toString(), r->function());
        QCOMPARE(row.at(6).toString(), r->band());
        QCOMPARE(row.at(7).toString(), awkwardName);
        // Text columns read back the same through both readers.
        for (int c = 3; c < 8; ++c)
            QCOMPARE(typed.at(c).toString(), row.at(c).toString());
    }
    // Both offsets of the repeated hour are there.
    QVERIFY(rows.at(1).toArray().at(1).toString().endsWith(QLatin1String("+02:00")));
    QVERIFY(rows.at(24).toArray().at(1).toString().endsWith(QLatin1String("+01:00")));
    qDeleteAll(expected);
}

void TestCsvExport::quoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    // A field is quoted only for a comma, quote or line end. Quotes inside are doubled, line ends
    // are kept inside the quotes, and blanks and the empty string are left as they are.
    QTest::newRow("plain") << "Measure1" << QByteArray("Measure1");
    QTest::newRow("empty") << "" << QByteArray("");
    QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
    QTest::newRow("quotes doubled") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("line ends kept") << "a\r\nb\nc" << QByteArray("\"a\r\nb\nc\"");
    QTest::newRow("non-ASCII as UTF-8") << "µm/s Ü" << QByteArray("\xc2\xb5m/s \xc3\x9c");
    QTest::newRow("blanks kept") << " x " << QByteArray(" x ");
}

void TestCsvExport::quoting()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QByteArray out;
    CsvExport::appendField(out, text);
    QCOMPARE(out, field);
}

// A file that cannot be written in full reports failure and leaves what
// was there.
void TestCsvExport::failures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit");
    QTest::newRow("no such folder") << "missing/out.csv" << 0;
    // The path names the directory itself, so opening it as a file fails.
    QTest::newRow("a folder") << "." << 0;
    QTest::newRow("disk full") << "full.csv" << 100000;
}

void TestCsvExport::failures()
{
    QFETCH(QString, name);
    QFETCH(int, limit);
    const QString path = dir.filePath(name);
    // For the disk-full row, an older file comes first, which the failed save must leave
    // untouched.
    if (limit > 0) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older file");
    }
    const QList<DmmData *> readings = makeReadings(2000);
    DataModel model({});
    model.setReadings(readings);
    CsvExport csv(&model, QStringLiteral("Measure1"));
    bool saved = true;
    {
        // The size limit lives only in this block, so it is gone before the checks below read the
        // file.
        std::unique_ptr<testsupport::FileSizeLimit> full;
        if (limit > 0) {
            full = std::make_unique<testsupport::FileSizeLimit>(rlim_t(limit));
            QVERIFY(full->isActive());
        }
        saved = csv.save(path);
    }
    qDeleteAll(readings);
    QVERIFY(!saved);
    QVERIFY(!csv.errorString().isEmpty());
    if (limit > 0) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an older file"));
        // No other file whose name starts with full.csv, hidden ones included, may be left beside
        // the old one.
        QCOMPARE(QDir(dir.path()).entryList({ QStringLiteral("full.csv*") }, QDir::Files | QDir::Hidden),
                 QStringList { QStringLiteral("full.csv") });
    }
}

// The export dialog's file types: CSV by its filter (with or without the
// suffix typed) or by a name ending in .csv; the workbook otherwise.
void TestCsvExport::windowFileType_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QString>("written");
    QTest::newRow("CSV filter") << "CSV File(*.csv)" << "a.csv" << true << "a.csv";
    QTest::newRow("CSV filter, no suffix typed") << "CSV File(*.csv)" << "b" << true << "b.csv";
    QTest::newRow("workbook filter, .CSV typed") << "Excel File(*.xls)" << "c.CSV" << true << "c.CSV";
    QTest::newRow("CSV filter, .xls typed") << "CSV File(*.csv)" << "d.xls" << false << "d.xls";
    QTest::newRow("workbook filter") << "Excel File(*.xls)" << "e.xls" << false << "e.xls";
}

void TestCsvExport::windowFileType()
{
    QFETCH(QString, filter);
    QFETCH(QString, name);
    QFETCH(bool, csv);
    testsupport::WindowFixture fixture;
    QVERIFY(fixture.isValid());
    Widget &w = *fixture.window();
    QVERIFY(fixture.show());
    ItemData *item = w.currentActiveItem();
    item->setName(awkwardName);
    const QList<DmmData *> readings = makeReadings(5);
    for (DmmData *r : readings)
        item->appendReading(r);
    w.tableModel()->setReadings(readings);

    const QString path = dir.filePath(name);
    QStringList filters;
    // A QPointer, so the lambda and the test can tell whether the answerer is still there.
    QPointer<testsupport::ModalAnswerer> answerer = new testsupport::ModalAnswerer;
    // The handler answers the export's file dialog. It records the offered filters, chooses this
    // row's filter and path, and accepts.
    testsupport::whenModal<QFileDialog>([&, answerer](QFileDialog *dialog) {
        filters = dialog->nameFilters();
        dialog->selectNameFilter(filter);
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        // Armed only after the file dialog is answered, so it takes the next modal box, the result
        // message checked below.
        answerer->arm();
    });
    w.exportExcel();
    QCOMPARE(filters, QStringList({ QStringLiteral("Excel File(*.xls)"), QStringLiteral("CSV File(*.csv)") }));
    QVERIFY(answerer->seen);
    QCOMPARE(answerer->text, QStringLiteral("The datas is exported successfully."));
    delete answerer;

    QFETCH(QString, written);
    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Eight bytes are enough to tell the workbook from the CSV header.
    const QByteArray head = file.read(8);
    if (!csv) {
        QCOMPARE(head.left(4), QByteArray("\xd0\xcf\x11\xe0")); // a compound document: the workbook
        return;
    }
    QCOMPARE(head, QByteArray("number,t"));
    const QJsonArray rows = readBack(file.fileName()).value(QStringLiteral("csv")).toArray();
    // One header row plus the 5 readings; the awkward item name must survive in the last column.
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.at(5).toArray().at(7).toString(), awkwardName);
}

QTEST_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
