// The Excel workbook export: the writer read back by an independent reader
// (python3-xlrd) and by our structural checker, LibreOffice's converter on
// a multi-sheet workbook, and the export driven through the main window.

#include "biffwriter.h"
#include "datamodel.h"
#include "fulldisk.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "modalanswerer.h"
#include "testsupport.h"
#include "widget.h"
#include "windowfixture.h"
#include "xlsapplication.h"
#include "xlschecker.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The six column titles the writer puts in row 0 of each sheet; readingCounts and
// libreOfficeConverts expect them back there verbatim.
const QStringList titles = { QStringLiteral("No."), QStringLiteral("Date/Time"), QStringLiteral("Function"),
                             QStringLiteral("Value"), QStringLiteral("Unit"), QStringLiteral("Frequency(Hz)") };
// In UTC: local times would cost a time-zone look-up per row.
const QDateTime firstTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);

// A row as the reading table shows it: number, date text, four texts.
QVariantList readingRow(int i)
{
    // Function names cycle with i % 3, and the value column repeats every 1000 rows: i = 1234
    // gives 234 / 100 = "2.34".
    static const QStringList functions = { QStringLiteral("Acceleration"), QStringLiteral("Velocity"),
                                           QStringLiteral("Displacement") };
    // The number stays an int, so cellMismatch expects a numeric cell. The date is text, one
    // second later per row, which the writer must turn into a date value.
    return { i + 1, firstTime.addSecs(i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
             functions.at(i % 3), QString::number((i % 1000) / 100.0, 'f', 2), QStringLiteral("m/s²"),
             QStringLiteral("10-1k") };
}

// Sets up a writer as the window's table needs it. It is returned by value, so each caller gets
// its own copy.
BiffWriter tableWriter()
{
    BiffWriter w;
    w.setTitles(titles);
    // One format per title: column 0 General, column 1 DateTime parsed with the pattern below, and
    // the rest Text, which readingCounts checks as the "@" format.
    w.setColumnFormats({ BiffWriter::General, BiffWriter::DateTime, BiffWriter::Text, BiffWriter::Text,
                         BiffWriter::Text, BiffWriter::Text });
    w.setDateTimeFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // readingCounts checks the auto-fit through the date column's width.
    w.setAutoFit(true);
    return w;
}

// The rows as the window hands them to the writer.
QVector<QVector<QVariant>> table(const QVector<QVariantList> &rows)
{
    // Reserving once avoids regrowth in the 131,071-row case.
    QVector<QVector<QVariant>> out;
    out.reserve(rows.size());
    for (const QVariantList &row : rows)
        out << row.toVector();
    return out;
}

// The writer is taken by value, so the default argument gives each call a fresh tableWriter(). The
// result is true only if the file opens and write() reports success.
bool writeFile(const QString &path, const QVector<QVariantList> &rows, BiffWriter writer = tableWriter())
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && writer.write(&f, table(rows));
}

// The workbook as xlrd reads it; rows limits the cells to those rows.
QJsonArray readBack(const QString &path, const QList<int> &rows = {})
{
    // The script sits one level above MD_TESTDATA. Any row numbers follow the path as extra
    // arguments.
    QStringList args { QStringLiteral(MD_TESTDATA "/../xlsdump.py"), path };
    for (int r : rows)
        args << QString::number(r);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    // The 240 s limit covers the largest workbooks. A timeout or a non-zero exit logs the script's
    // stderr and yields an empty array, which then fails the caller's sheet count.
    if (!p.waitForFinished(240000) || p.exitCode() != 0) {
        qWarning("xlrd failed: %s", p.readAllStandardError().constData());
        return {};
    }
    // Output that is not a JSON array also gives an empty array.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QStringList structuralFaults(const QString &path)
{
    QFile f(path);
    // An unreadable file becomes a single fault naming it, so callers fail rather than pass on an
    // empty list.
    if (!f.open(QIODevice::ReadOnly))
        return { QStringLiteral("cannot read ") + path };
    const QByteArray bytes = f.readAll();
    return testsupport::XlsChecker(bytes).faults;
}

// Compares an xlrd cell with what was assigned: numbers as numbers, date
// text as a date value, other text as text.
QString cellMismatch(const QJsonObject &cell, const QVariant &expected, bool dateColumn)
{
    // type is xlrd's cell type code: 0 empty, 1 text, 2 number, 3 date.
    const int type = cell.value(QStringLiteral("type")).toInt();
    const QJsonValue v = cell.value(QStringLiteral("value"));
    if (expected.userType() == QMetaType::Int) {
        if (type == 2 && v.toDouble() == expected.toInt())
            return {};
    } else if (dateColumn) {
        // The date text is parsed with the same pattern the writer was given. The date must come
        // back as six parts, year to second, and the cell's number format must be that same
        // pattern.
        const QDateTime t = QDateTime::fromString(expected.toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QJsonArray a = v.toArray();
        if (type == 3 && a.size() == 6 && a.at(0).toInt() == t.date().year() && a.at(1).toInt() == t.date().month()
            && a.at(2).toInt() == t.date().day() && a.at(3).toInt() == t.time().hour()
            && a.at(4).toInt() == t.time().minute() && a.at(5).toInt() == t.time().second()
            && cell.value(QStringLiteral("format")).toString() == QLatin1String("yyyy-MM-dd hh:mm:ss"))
            return {};
    } else if (type == 1 && v.toString() == expected.toString()) {
        return {};
    }
    // The message quotes the whole xlrd cell as compact JSON, so a failure shows type, value and
    // format together.
    return QStringLiteral("expected %1, read %2").arg(expected.toString(),
                                                      QString::fromUtf8(QJsonDocument(cell).toJson(QJsonDocument::Compact)));
}

// Fails on device writes past a limit, as a full disk does.
class FullDevice : public QIODevice
{
public:
    // The device opens itself write-only. room is the number of bytes it will still accept.
    explicit FullDevice(qint64 room) : room(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        // A write larger than what is left fails as a whole and takes nothing, so a room of 0
        // refuses the first non-empty write.
        if (len > room)
            return -1;
        room -= len;
        return len;
    }

private:
    qint64 room;
};

} // namespace

// Qt Test class: each data-driven slot pairs with its _data table. Workbooks go into the one
// temporary dir, and the window tests drive Widget::exportExcel() through runExport().
class TestXlsExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void readingCounts_data();
    void readingCounts();
    void sharedStrings_data();
    void sharedStrings();
    void dateSerial_data();
    void dateSerial();
    void invalidDateCell_data();
    void invalidDateCell();
    void loneSurrogates_data();
    void loneSurrogates();
    void fullDevice_data();
    void fullDevice();
    void fullDiskKeepsWorkbook();
    void textsReadBack_data();
    void textsReadBack();
    void libreOfficeConverts();
    void checkerCatches_data();
    void checkerCatches();
    void rangeAddress_data();
    void rangeAddress();
    void layerClipsToRange();

    void windowExport_data();
    void windowExport();
    void windowCancel();
    void windowUnwritablePath();

private:
    void fillWindow(Widget &w, int count);
    // Runs exportExcel() with the file dialog answered by path (empty:
    // cancelled); returns the message boxes' texts.
    QStringList runExport(Widget &w, const QString &path);

    // Shared by all tests and removed with the test object. Rows of one test reuse a file name,
    // e.g. every textsReadBack row overwrites texts.xls.
    QTemporaryDir dir;
};

void TestXlsExport::initTestCase()
{
    // Warnings are collected from here on, and cleanup() checks them after every test function.
    testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
    QVERIFY(dir.isValid());
    // Without python3 every readBack would fail, so the run stops here with the reason.
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/python3")), "python3-xlrd reads the workbooks back");
}

void TestXlsExport::cleanup()
{
    TESTSUPPORT_CHECK_WARNINGS();
}

void TestXlsExport::readingCounts_data()
{
    QTest::addColumn<int>("count");
    // The counts straddle 32 rows and the 65,535-row sheet: 65535 fills one sheet exactly, 65536
    // spills one reading onto a second, and 131071 leaves a single reading on a third.
    for (int n : { 0, 1, 31, 32, 33, 65535, 65536, 131071 })
        QTest::addRow("%d readings", n) << n;
}

// Sheets of 65,535 readings each under the title row, nothing dropped.
void TestXlsExport::readingCounts()
{
    QFETCH(int, count);
    QVector<QVariantList> rows;
    for (int i = 0; i < count; ++i)
        rows << readingRow(i);
    const QString path = dir.filePath(QStringLiteral("count%1.xls").arg(count));
    QVERIFY(writeFile(path, rows));
    const QStringList faults = structuralFaults(path);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

    // For large counts only the title row, the first rows, rows on either side of 32 and the last
    // two of a full sheet are dumped, which keeps xlrd's output small.
    const bool small = count <= 33;
    const QJsonArray sheets = readBack(path, small ? QList<int>() : QList<int> { 0, 1, 32, 33, 65534, 65535 });
    const int perSheet = 65535;
    // Ceiling division with at least one sheet: 0 readings still give one sheet with only titles,
    // and 65536 gives (65536 + 65534) / 65535 = 2.
    const int expectedSheets = qMax(1, (count + perSheet - 1) / perSheet);
    QCOMPARE(sheets.size(), expectedSheets);
    int seen = 0;
    for (int s = 0; s < sheets.size(); ++s) {
        const QJsonObject sheet = sheets.at(s).toObject();
        QCOMPARE(sheet.value(QStringLiteral("name")).toString(), QStringLiteral("Sheet%1").arg(s + 1));
        const int nrows = sheet.value(QStringLiteral("nrows")).toInt();
        // Every sheet but the last is full: for 65536 readings sheet 1 has 1 + 65535 rows and
        // sheet 2 has 1 + 1.
        QCOMPARE(nrows, 1 + qMin(perSheet, count - s * perSheet));
        seen += nrows - 1;
        const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            const int r = it.key().toInt();
            const QJsonArray row = it.value().toArray();
            QCOMPARE(row.size(), 6);
            // Each sheet restarts under its own title row, so row r > 0 on sheet s holds reading s
            // * 65535 + r - 1.
            const QVariantList expected = r == 0 ? QVariantList(titles.begin(), titles.end())
                                                 : readingRow(s * perSheet + r - 1);
            for (int c = 0; c < 6; ++c) {
                const QString why = cellMismatch(row.at(c).toObject(), expected.at(c), r > 0 && c == 1);
                QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("sheet %1 row %2 col %3: ").arg(s).arg(r).arg(c) + why));
                // Text columns must carry the "@" format, which cellMismatch does not check for
                // them.
                if (r > 0 && c >= 2)
                    QCOMPARE(row.at(c).toObject().value(QStringLiteral("format")).toString(), QStringLiteral("@"));
            }
        }
        // The cell count can be compared with nrows only when every row was dumped.
        if (small)
            QCOMPARE(cells.size(), nrows);
        // Auto-fitted: the date column fits its 19 characters, wider than the default.
        if (nrows > 1)
            QVERIFY(sheet.value(QStringLiteral("widths")).toArray().at(1).toInt() > 19 * 256);
    }
    // Summed over the sheets, no reading is dropped or written twice.
    QCOMPARE(seen, count);
}

void TestXlsExport::sharedStrings_data()
{
    QTest::addColumn<QString>("text");
    // Each script ends in a space or an ASCII letter. The last row uses characters outside the
    // BMP, two UTF-16 units each.
    QTest::newRow("Latin-1") << QStringLiteral("Grüße àéîõü ÿ±µ ");
    QTest::newRow("Greek") << QStringLiteral("Ωμέγα επιτάχυνση ");
    QTest::newRow("CJK") << QStringLiteral("振動加速度測定値 ");
    QTest::newRow("outside the BMP") << QStringLiteral("😀𝄞🎵x");
}

// Long strings of each script cross SST/CONTINUE boundaries at every offset
// and alignment (an ASCII prefix of 0-6 characters shifts them).
void TestXlsExport::sharedStrings()
{
    QFETCH(QString, text);
    QVector<QVariantList> rows;
    for (int i = 0; i < 120; ++i) {
        // A prefix of i % 7 letters, then the script until at least 200 + i units, then i itself.
        // Every string is distinct, and both its length and its start offset vary.
        QString s = QString(i % 7, QLatin1Char('a'));
        while (s.size() < 200 + i)
            s += text;
        s += QString::number(i);
        QVariantList row = readingRow(i);
        row[2] = s;
        // Whole characters only: a lone surrogate is no text at all.
        int cut = i % (text.size() + 1);
        // cut runs from 0 to the text's length. For the seven-unit text outside the BMP, cut = 1
        // would split the first pair, so it drops to 0 and the cell is empty.
        if (cut > 0 && text.at(cut - 1).isHighSurrogate())
            --cut;
        row[3] = text.left(cut);
        rows << row;
    }
    const QString path = dir.filePath(QStringLiteral("strings.xls"));
    QVERIFY(writeFile(path, rows));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const testsupport::XlsChecker check(f.readAll());
    QVERIFY2(check.faults.isEmpty(), qPrintable(check.faults.join(QStringLiteral("; "))));
    // At least three records hold the shared strings, so the strings really span record
    // boundaries.
    QVERIFY(check.sstRecords >= 3);

    const QJsonArray sheets = readBack(path);
    QCOMPARE(sheets.size(), 1);
    const QJsonObject cells = sheets.at(0).toObject().value(QStringLiteral("cells")).toObject();
    for (int i = 0; i < rows.size(); ++i) {
        // Data starts at row 1 under the titles. xlrd's cells are keyed by the row number as text.
        const QJsonArray row = cells.value(QString::number(i + 1)).toArray();
        QCOMPARE(row.at(2).toObject().value(QStringLiteral("value")).toString(), rows.at(i).at(2).toString());
        // An empty text leaves the cell empty, as a spreadsheet does.
        const QString short_ = rows.at(i).at(3).toString();
        QCOMPARE(row.at(3).toObject().value(QStringLiteral("type")).toInt(), short_.isEmpty() ? 0 : 1);
        QCOMPARE(row.at(3).toObject().value(QStringLiteral("value")).toString(), short_);
    }
}

void TestXlsExport::dateSerial_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("serial");
    // The fraction is the second of the day over 86,400: 07:08:09 is 25,689 s, giving 45356 +
    // 25689 / 86400.
    QTest::newRow("date and time") << "2024-03-05 07:08:09" << true << 45356 + (7 * 3600 + 8 * 60 + 9) / 86400.0;
    QTest::newRow("date only") << "2024-03-05" << true << 45356.0;
    QTest::newRow("leap day") << "2024-02-29 00:00:00" << true << 45351.0;
    QTest::newRow("first valid day") << "1900-03-01 00:00:00" << true << 61.0;
    QTest::newRow("last day") << "9999-12-31 23:59:59" << true << 2958465 + 86399 / 86400.0;
    // Refused: days before 1 March 1900, and text that is no valid date in the pattern, such as a
    // missing 29 February, hour 24, slashes or a word.
    QTest::newRow("before March 1900") << "1900-02-28 12:00:00" << false << 0.0;
    QTest::newRow("no leap day") << "2023-02-29 00:00:00" << false << 0.0;
    QTest::newRow("hour 24") << "2024-03-05 24:00:00" << false << 0.0;
    QTest::newRow("other separators") << "2024/03/05 07:08:09" << false << 0.0;
    QTest::newRow("text") << "Acceleration" << false << 0.0;
}

void TestXlsExport::dateSerial()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, serial);
    // got starts at -1, so a call that returns true without setting it fails the comparison.
    double got = -1;
    QCOMPARE(BiffWriter::dateSerial(text, &got), ok);
    if (ok)
        QCOMPARE(got, serial);
}

void TestXlsExport::invalidDateCell_data()
{
    QTest::addColumn<QVariant>("value");
    // Invalid values: a null date, a null date-time, and a date built from a very negative Julian
    // day.
    QTest::newRow("date") << QVariant(QDate());
    QTest::newRow("date and time") << QVariant(QDateTime());
    QTest::newRow("date out of range") << QVariant(QDate::fromJulianDay(-1000000000));
}

// An invalid date or time has no text: its cell stays empty, rather than
// showing a text written before it.
void TestXlsExport::invalidDateCell()
{
    QFETCH(QVariant, value);
    QVector<QVariantList> rows;
    // Six rows of six identical invalid values. With every cell empty, xlrd must see only the
    // title row.
    for (int c = 0; c < titles.size(); ++c)
        rows << QVector<QVariant>(titles.size(), value).toList();
    const QString path = dir.filePath(QStringLiteral("invalid-date.xls"));
    QVERIFY(writeFile(path, rows));
    QVERIFY2(structuralFaults(path).isEmpty(), qPrintable(structuralFaults(path).join(QStringLiteral("; "))));
    const QJsonArray sheets = readBack(path);
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets.at(0).toObject().value(QStringLiteral("nrows")).toInt(), 1);

    // Without titles the shared strings are still empty when it comes.
    BiffWriter bare;
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    // One row of one cell is enough, and the checker reads the bytes from memory with no file
    // involved.
    QVERIFY(bare.write(&buffer, QVector<QVector<QVariant>> { { value } }));
    const testsupport::XlsChecker check(buffer.data());
    QVERIFY2(check.faults.isEmpty(), qPrintable(check.faults.join(QStringLiteral("; "))));
}

void TestXlsExport::loneSurrogates_data()
{
    QTest::addColumn<QString>("piece");
    QTest::newRow("lone high") << QString(QChar(0xD800));
    // A lone high surrogate sits right before a real pair, so only the two units of the real pair
    // may be joined.
    QTest::newRow("lone high, then a pair") << QString::fromUtf16(u"\xD800\xD83D\xDE00");
    QTest::newRow("lone low") << QString(QChar(0xDC00));
}

// Texts with lone surrogates (as any UTF-16 text may hold) cross CONTINUE
// boundaries at every offset: only a real pair must stay in one record.
void TestXlsExport::loneSurrogates()
{
    QFETCH(QString, piece);
    QVector<QVariantList> rows;
    for (int i = 0; i < 12; ++i)
        rows << QVariantList { QString(i, QLatin1Char('a')) + piece.repeated(3000 / piece.size()) };
    BiffWriter writer;
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(writer.write(&buffer, table(rows)));
    const testsupport::XlsChecker check(buffer.data());
    QVERIFY2(check.faults.isEmpty(), qPrintable(check.faults.join(QStringLiteral("; "))));
    // At least four records means the strings are split across record boundaries several times.
    QVERIFY(check.sstRecords >= 4);
}

void TestXlsExport::fullDevice_data()
{
    QTest::addColumn<qint64>("room");
    // The limits are zero bytes, 512 bytes, 100,000 bytes and 225 KB, so writes of the
    // 2000-reading workbook fail at different stages.
    QTest::newRow("nothing") << qint64(0);
    QTest::newRow("header only") << qint64(512);
    QTest::newRow("inside the stream") << qint64(100000);
    QTest::newRow("before the directory") << qint64(225 * 1024);
}

void TestXlsExport::fullDevice()
{
    QFETCH(qint64, room);
    QVector<QVariantList> rows;
    for (int i = 0; i < 2000; ++i)
        rows << readingRow(i);
    // No file is involved, so only write()'s own return value can report the refused write.
    FullDevice device(room);
    BiffWriter w = tableWriter();
    // Every room tested lies below the workbook's size, so write() must return false.
    QVERIFY(!w.write(&device, table(rows)));
}

// A small workbook fits the file's write buffer: the disk's refusal comes
// only when that buffer is flushed, and must not pass for success nor
// replace the old workbook.
void TestXlsExport::fullDiskKeepsWorkbook()
{
    // The body runs only where runInMountNamespace returns true; otherwise the test returns
    // without checks.
    if (!fulldisk::runInMountNamespace("TestXlsExport", "fullDiskKeepsWorkbook"))
        return;
    fulldisk::Disk disk;
    QVERIFY(disk.mount());
    const QString path = disk.filePath(QStringLiteral("readings.xls"));
    QVector<QVariantList> rows;
    for (int i = 0; i < 20; ++i)
        rows << readingRow(i);
    // The workbook is written before the disk is filled, so before holds a valid file of more than
    // 1000 bytes to compare with.
    QVERIFY(writeFile(path, rows));
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    QVERIFY(before.size() > 1000);
    QVERIFY(disk.fill());

    // Saving a tiny workbook over the existing file through XlsApplication must fail with a
    // message and leave the old bytes as they were.
    XlsApplication excel;
    QVERIFY(excel.start() && excel.addWorkbook());
    QVERIFY(excel.setCell(1, 1, QStringLiteral("No.")));
    QVERIFY(excel.setValue(QStringLiteral("A2:A3"), QVariantList { QVariantList { 1 }, QVariantList { 2 } }));
    QVERIFY(!excel.saveAs(path, XlsApplication::NormalWorkbook));
    QVERIFY(!excel.errorString().isEmpty());
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
    old.close();

    // The window says so.
    Widget w;
    w.show();
    fillWindow(w, 3);
    // Three readings exported through the window hit the same full disk, and the single message
    // box must report the failure.
    QCOMPARE(runExport(w, path), QStringList { QStringLiteral("The datas is exported failed.") });
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
    // Hidden files are listed too: only the filler and the old workbook may remain, with no
    // partial or temporary file.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({ QStringLiteral("filler"), QStringLiteral("readings.xls") }));
}

// Texts an independent reader takes: cut to the cell's 32,767 characters
// between two characters, never inside a pair, and half a pair (from a
// damaged source) as the replacement character.
void TestXlsExport::textsReadBack_data()
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const QChar fffd = QChar::ReplacementCharacter;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // 32,766 letters plus the two-unit pair would make 32,768 units, so the whole pair goes. With
    // 32,765 letters the pair ends at unit 32,767 and stays.
    QTest::newRow("pair across the limit") << QString(32766, QLatin1Char('a')) + smile + QStringLiteral("bc") << QString(32766, QLatin1Char('a'));
    QTest::newRow("pair before the limit") << QString(32765, QLatin1Char('a')) + smile + QStringLiteral("bc")
                                           << QString(32765, QLatin1Char('a')) + smile;
    QTest::newRow("lone high surrogate") << QStringLiteral("x") + QChar(0xD83D) + QStringLiteral("y")
                                         << QStringLiteral("x") + fffd + QStringLiteral("y");
    QTest::newRow("lone low surrogate") << QStringLiteral("x") + QChar(0xDE00) << QStringLiteral("x") + fffd;
    QTest::newRow("high surrogate last") << QStringLiteral("Ω") + QChar(0xD83D) << QStringLiteral("Ω") + fffd;
    // A lone high surrogate in the last allowed unit still becomes one replacement character,
    // keeping the length at 32,767.
    QTest::newRow("lone high at the limit") << QString(32766, QLatin1Char('a')) + QChar(0xD83D) << QString(32766, QLatin1Char('a')) + fffd;
}

void TestXlsExport::textsReadBack()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString path = dir.filePath(QStringLiteral("texts.xls"));
    BiffWriter writer;
    // The text is both the only title and the first cell, so it is checked in row 0 and in row 1.
    writer.setTitles({ text });
    // The "after" cell shows that a long or damaged text does not spill into the cell beside it.
    QVERIFY(writeFile(path, { QVariantList { text, QStringLiteral("after") } }, writer));
    const QJsonArray book = readBack(path);
    QCOMPARE(book.size(), 1);
    const QJsonObject cells = book.at(0).toObject().value(QStringLiteral("cells")).toObject();
    for (const QString &row : { QStringLiteral("0"), QStringLiteral("1") }) {
        const QString read = cells.value(row).toArray().at(0).toObject().value(QStringLiteral("value")).toString();
        // Comparing sizes first gives a short failure message, and QVERIFY then avoids printing
        // two strings of 32,767 characters.
        QCOMPARE(read.size(), expected.size());
        QVERIFY(read == expected);
    }
    QCOMPARE(cells.value(QStringLiteral("1")).toArray().at(1).toObject().value(QStringLiteral("value")).toString(),
             QStringLiteral("after"));
    QCOMPARE(structuralFaults(path), QStringList());
}

// LibreOffice shows every sheet's cells as written, dates with their format.
void TestXlsExport::libreOfficeConverts()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("soffice is not installed (Debian libreoffice-calc-nogui)");
    // 65,537 readings fill the first sheet and put two on a second.
    const int count = 65537;
    QVector<QVariantList> rows;
    for (int i = 0; i < count; ++i)
        rows << readingRow(i);
    // The first reading's function text holds a comma, quotes and a character outside the BMP, so
    // both CSV quoting and non-Latin text are exercised.
    rows[0][2] = QStringLiteral("Ωμέγα, \"振動\" 😀");
    const QString path = dir.filePath(QStringLiteral("lo.xls"));
    QVERIFY(writeFile(path, rows));

    QProcess p;
    // A profile inside the temporary dir keeps LibreOffice off the user's own profile. The CSV
    // files are read below as one per sheet, named after the workbook and the sheet.
    p.start(soffice, { QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo-profile")),
                       QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                       QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
                       QStringLiteral("--outdir"), dir.filePath(QStringLiteral("lo")), path });
    QVERIFY(p.waitForFinished(240000));
    QCOMPARE(p.exitCode(), 0);

    // Builds the line LibreOffice must write: a field with a comma or quote is quoted and each
    // quote doubled, so a"b becomes "a""b".
    auto csvLine = [](const QVariantList &cells) {
        QStringList out;
        for (const QVariant &v : cells) {
            QString s = v.toString();
            if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')))
                s = QLatin1Char('"') + s.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
            out << s;
        }
        return out.join(QLatin1Char(','));
    };
    for (int s = 0; s < 2; ++s) {
        QFile csv(dir.filePath(QStringLiteral("lo/lo-Sheet%1.csv").arg(s + 1)));
        QVERIFY2(csv.open(QIODevice::ReadOnly), qPrintable(csv.fileName()));
        // Empty lines are skipped, so a trailing newline adds no row.
        const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Sheet 1 holds readings 0 to 65534, and sheet 2 holds readings 65535 and 65536.
        const int dataRows = s == 0 ? 65535 : 2;
        QCOMPARE(lines.size(), 1 + dataRows);
        QCOMPARE(lines.at(0), csvLine(QVariantList(titles.begin(), titles.end())));
        for (int r = 1; r <= dataRows; ++r)
            QCOMPARE(lines.at(r), csvLine(rows.at(s * 65535 + r - 1)));
    }
}

// The checker must see what readers forgive: each row breaks one thing in
// a good file (stream at offset 512, as written for more than 4 KB).
void TestXlsExport::checkerCatches_data()
{
    // Each row names a record type, a byte offset into that record's body and an amount added to
    // the 16-bit value there. Record 0 selects the FAT change instead.
    QTest::addColumn<quint16>("record");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("delta");
    QTest::newRow("BOUNDSHEET position") << quint16(0x0085) << 0 << 4;
    QTest::newRow("SST total") << quint16(0x00FC) << 0 << 1;
    QTest::newRow("EXTSST bucket offset") << quint16(0x00FF) << 6 << 2;
    QTest::newRow("INDEX DBCELL position") << quint16(0x020B) << 16 << 1;
    QTest::newRow("INDEX DEFCOLWIDTH position") << quint16(0x020B) << 12 << 4;
    QTest::newRow("DBCELL back offset") << quint16(0x00D7) << 0 << 20;
    QTest::newRow("DBCELL cell offset") << quint16(0x00D7) << 6 << 14;
    QTest::newRow("DIMENSIONS last row") << quint16(0x0200) << 4 << 1;
    QTest::newRow("ROW last column") << quint16(0x0208) << 4 << 1;
    QTest::newRow("XF font 4") << quint16(0x00E0) << 0 << 4;
    QTest::newRow("FAT sector mark") << quint16(0) << 0 << 0;
}

void TestXlsExport::checkerCatches()
{
    QFETCH(quint16, record);
    QFETCH(int, offset);
    QFETCH(int, delta);
    QVector<QVariantList> rows;
    for (int i = 0; i < 100; ++i)
        rows << readingRow(i);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    BiffWriter w = tableWriter();
    QVERIFY(w.write(&buffer, table(rows)));
    QByteArray file = buffer.data();
    // The untouched file must pass first, so the fault found afterwards comes from the one change.
    QVERIFY(testsupport::XlsChecker(file).faults.isEmpty());

    if (record == 0) {
        // The FAT's entry for its own sector: FATSECT no more.
        const quint32 fatSector = qFromLittleEndian<quint32>(file.constData() + 0x4C);
        qToLittleEndian<quint32>(0xFFFFFFFF, file.data() + 512 * (fatSector + 1) + 4 * fatSector);
    } else {
        // Records are walked from offset 512 as two bytes of type and two of body length, so the
        // next header lies 4 + length further on. The first matching record is the one changed.
        int at = 512;
        while (qFromLittleEndian<quint16>(file.constData() + at) != record)
            at += 4 + qFromLittleEndian<quint16>(file.constData() + at + 2);
        char *field = file.data() + at + 4 + offset;
        // The sum is cast back to quint16, so it wraps at 65,536.
        qToLittleEndian<quint16>(quint16(qFromLittleEndian<quint16>(field) + delta), field);
    }
    QVERIFY(!testsupport::XlsChecker(file).faults.isEmpty());
}

void TestXlsExport::rangeAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QRect>("cells");
    // Results are QRect(column, row, width, height), zero-based. "B2:B1001" is column 1 from row 1
    // with 1000 rows, and "AB7" is column 26 + 2 - 1 = 27 at row 6.
    QTest::newRow("column range") << "B2:B1001" << true << QRect(1, 1, 1, 1000);
    QTest::newRow("block") << "A2:F1001" << true << QRect(0, 1, 6, 1000);
    // The reversed range is normalised: rows 1 and 0 become rows 0 to 1, and columns C to F become
    // 2 to 5, width 4.
    QTest::newRow("reversed, as with no readings") << "C2:F1" << true << QRect(2, 0, 4, 2);
    QTest::newRow("one cell, two letters") << "AB7" << true << QRect(27, 6, 1, 1);
    // Row 0 does not exist in this notation, and a leading digit is malformed.
    QTest::newRow("row 0") << "A0:B3" << false << QRect();
    QTest::newRow("malformed") << "2B:C" << false << QRect();
}

void TestXlsExport::rangeAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, ok);
    QFETCH(QRect, cells);
    QRect got;
    QCOMPARE(XlsApplication::parseRange(address, &got), ok);
    if (ok)
        QCOMPARE(got, cells);
}

// A list of lists assigned to a smaller range is cut to the range.
void TestXlsExport::layerClipsToRange()
{
    XlsApplication excel;
    QVERIFY(excel.start());
    QVERIFY(excel.addWorkbook());
    QVERIFY(excel.setCell(1, 1, QStringLiteral("No.")));
    QVERIFY(excel.setCell(1, 2, QStringLiteral("Date/Time")));
    QVERIFY(excel.setNumberFormat(QStringLiteral("B2:B3"), QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    QVariantList rows;
    for (int i = 0; i < 3; ++i)
        rows << QVariant(QVariantList { i + 1, firstTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QStringLiteral("cut") });
    QVERIFY(excel.setValue(QStringLiteral("A2:B3"), QVariant(rows)));
    const QString path = dir.filePath(QStringLiteral("layer.xls"));
    QVERIFY(excel.saveAs(path, XlsApplication::NormalWorkbook));
    const QJsonArray sheets = readBack(path);
    QCOMPARE(sheets.size(), 1);
    // The title row plus two data rows, in two columns: the third value of each row and the third
    // row are dropped.
    QCOMPARE(sheets.at(0).toObject().value(QStringLiteral("nrows")).toInt(), 3);
    QCOMPARE(sheets.at(0).toObject().value(QStringLiteral("ncols")).toInt(), 2);
    const QJsonObject cells = sheets.at(0).toObject().value(QStringLiteral("cells")).toObject();
    // Row 2's date cell must be a real date with the B2:B3 format, matching the second source row.
    QVERIFY(cellMismatch(cells.value(QStringLiteral("2")).toArray().at(1).toObject(), rows.at(1).toList().at(1), true).isEmpty());
}

void TestXlsExport::fillWindow(Widget &w, int count)
{
    // As recording files readings: the item owns them, the table shows them.
    for (int i = 0; i < count; ++i) {
        auto *r = new DmmData;
        // Readings are 61 s apart and alternate between two functions, so minutes, seconds and
        // texts all vary between rows.
        r->setDateTime(firstTime.addSecs(i * 61));
        r->appendValue(i / 10.0);
        r->appendValueText(QString::number(i / 10.0, 'f', 2));
        r->setUnit(1, QStringLiteral("mm/s"));
        r->setFunction(i % 2 ? QStringLiteral("Velocity") : QStringLiteral("Acceleration"));
        r->setBand(QStringLiteral("10-1k"));
        w.currentActiveItem()->appendReading(r);
        // windowExport later compares the workbook with this model, so every reading must reach it
        // too.
        w.tableModel()->appendReading(r);
    }
}

QStringList TestXlsExport::runExport(Widget &w, const QString &path)
{
    QStringList messages;
    QPointer<testsupport::ModalAnswerer> answerer = new testsupport::ModalAnswerer;
    // The file dialog is answered inside its modal loop. An empty path rejects it; any other path
    // is selected and accepted, and the answerer is armed to record the message box that follows.
    testsupport::whenModal<QFileDialog>([&, answerer](QFileDialog *dialog) {
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted); // past the overwrite question
        answerer->arm();
    });
    // exportExcel() returns only after the dialog and any message box are answered.
    w.exportExcel();
    // When the dialog is cancelled no message box comes, so the list stays empty.
    if (answerer->seen)
        messages << answerer->text;
    delete answerer;
    return messages;
}

// The table's cells as the model shows them, under the titles, and an
// existing file replaced without a further question.
void TestXlsExport::windowExport_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("no readings") << 0;
    // With no readings only the title row is written.
    QTest::newRow("five readings") << 5;
}

void TestXlsExport::windowExport()
{
    QFETCH(int, count);
    testsupport::WindowFixture fixture(testsupport::WindowFixture::Port::AsSet);
    Widget &w = *fixture.window();
    w.show();
    fillWindow(w, count);
    const QString path = dir.filePath(QStringLiteral("window%1.xls").arg(count));
    {
        QFile old(path);
        // The old content is no workbook, so the structural and read-back checks fail if it
        // survives.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older file");
    }
    QCOMPARE(runExport(w, path), QStringList { QStringLiteral("The datas is exported successfully.") });
    QVERIFY(structuralFaults(path).isEmpty());
    const QJsonArray sheets = readBack(path);
    QCOMPARE(sheets.size(), 1);
    const QJsonObject cells = sheets.at(0).toObject().value(QStringLiteral("cells")).toObject();
    // One title row plus one row per reading: xlrd keys only rows that hold cells.
    QCOMPARE(cells.size(), 1 + count);
    DataModel *model = w.tableModel();
    // Titles are compared with the model's header texts, not with the titles list.
    for (int c = 0; c < 6; ++c)
        QCOMPARE(cells.value(QStringLiteral("0")).toArray().at(c).toObject().value(QStringLiteral("value")).toString(),
                 model->headerData(c, Qt::Horizontal).toString());
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < 6; ++c) {
            // Column 1 is the date column; other cells follow cellMismatch's rules, with ints as
            // numbers and the rest as text.
            const QString why = cellMismatch(cells.value(QString::number(r + 1)).toArray().at(c).toObject(),
                                             model->data(model->index(r, c)), c == 1);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
}

void TestXlsExport::windowCancel()
{
    testsupport::WindowFixture fixture(testsupport::WindowFixture::Port::AsSet);
    Widget &w = *fixture.window();
    w.show();
    fillWindow(w, 3);
    // Listed before the export, so the comparison shows that a cancelled dialog creates no file.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(runExport(w, QString()), QStringList());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
}

// A save that cannot happen says so and leaves nothing behind.
void TestXlsExport::windowUnwritablePath()
{
    testsupport::WindowFixture fixture(testsupport::WindowFixture::Port::AsSet);
    Widget &w = *fixture.window();
    w.show();
    fillWindow(w, 3);
    QTemporaryDir here;
    const QString blocker = here.filePath(QStringLiteral("not-a-folder"));
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A plain file stands where a folder should be, so out.xls cannot be created.
    const QString path = blocker + QStringLiteral("/out.xls");
    QCOMPARE(runExport(w, path), QStringList { QStringLiteral("The datas is exported failed.") });
    QVERIFY(!QFile::exists(path));
    // Hidden files are listed too, so no temporary file may be left beside the blocker.
    QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("not-a-folder") });
}

// QTEST_MAIN creates the application object that Widget and the dialogs need, then runs every
// private slot in order.
QTEST_MAIN(TestXlsExport)
#include "tst_xlsexport.moc"
