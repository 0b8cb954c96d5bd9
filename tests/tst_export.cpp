/*
 * Tests the export paths: the export dialog's kind choice, PdfReport's cell text, paging, page
 * text and drawn geometry, failure on targets that cannot be written, cancelling, and the window's
 * export action with its modal dialogs. PDFs are checked by running the pdfinfo, pdftotext and
 * pdftoppm tools through QProcess, and initTestCase requires all three. The Table fixture owns
 * readings from newReading and lists them in a DataModel built over Columns. a4Layout asks
 * PdfReport for its A4 layout, so tests derive rows per page (R) rather than fix it. Window tests
 * register answers with whenModal before triggering, since the action blocks in modal dialogs, and
 * FileSizeLimit caps file size to make a save meet a full disk.
 */
#include "columnheader.h"
#include "dmmchart.h"
#include "datamodel.h"
#include "dlgexport.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "modalanswerer.h"
#include "pdfreport.h"
#include "filesizelimit.h"
#include "testsupport.h"
#include "widget.h"
#include "windowfixture.h"
#include "xlsapplication.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QIdentityProxyModel>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::ModalAnswerer;
using testsupport::showWindow;
using testsupport::whenModal;

// The window's six columns, as the exports see them.
struct Columns {
    // The headers are on the heap and owned by the struct, which deletes them. The numbers 2, 3,
    // 3, 3, 2, 3 are the column proportions that pageGeometry checks, 16 in total.
    QList<ColumnHeader *> list;
    Columns()
    {
        list << new ColumnHeader(QStringLiteral("No."), 2) << new ColumnHeader(QStringLiteral("Date/Time"), 3)
             << new ColumnHeader(QStringLiteral("Function"), 3) << new ColumnHeader(QStringLiteral("Value"), 3)
             << new ColumnHeader(QStringLiteral("Unit"), 2) << new ColumnHeader(QStringLiteral("Frequency(Hz)"), 3);
    }
    ~Columns() { qDeleteAll(list); }
};

// Reading i is stamped 08:00 plus i seconds on 2024-03-01, with value i/10 shown to one decimal
// place; i = 25 gives 08:00:25 and "2.5". pageTexts recomputes rows from this.
DmmData *newReading(int i)
{
    auto *r = new DmmData;
    r->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(8, 0)).addSecs(i));
    r->appendValue(i / 10.0);
    r->appendValueText(QString::number(i / 10.0, 'f', 1));
    r->setUnit(1, QStringLiteral("m/s2"));
    r->setFunction(QStringLiteral("AP"));
    r->setBand(QStringLiteral("10-1k"));
    return r;
}

// Readings owned by the fixture, listed by a table model.
struct Table {
    Columns columns;
    // Members are built in declaration order, so columns.list already exists when the model is
    // constructed from it.
    DataModel model { columns.list };
    QList<DmmData *> readings;
    explicit Table(int count)
    {
        for (int i = 0; i < count; ++i)
            readings.append(newReading(i));
        model.setReadings(readings);
    }
    ~Table()
    {
        // The model's readings are cleared before they are deleted, so the model never holds
        // deleted pointers.
        model.clearReadings();
        qDeleteAll(readings);
    }
};

// A painter on an A4 PDF writer that writes into a memory buffer gives layoutFor a page to measure
// without creating a file.
PdfReport::Layout a4Layout(int rows)
{
    Columns columns;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    return PdfReport::layoutFor(painter, rows, columns.list, columns.list.size());
}

// Returns the tool's standard output, or a null string if the tool is not done within 60 s or
// exits non-zero; callers' comparisons then fail.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes N from the "Pages: N" line of pdfinfo, or returns -1 if the tool failed or printed no
// count.
int pdfPages(const QString &path)
{
    const QString info = run(QStringLiteral("pdfinfo"), { path });
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pdfPageText(const QString &path, int page)
{
    const QString n = QString::number(page);
    // -f and -l with the same n extract one page, "-" sends the text to standard output, and
    // -layout keeps each table row on one line.
    return run(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), QStringLiteral("-f"), n, QStringLiteral("-l"), n,
                                              path, QStringLiteral("-") });
}

// The page's non-blank lines.
QStringList pdfPageLines(const QString &path, int page)
{
    QStringList lines;
    for (const QString &line : pdfPageText(path, page).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines.append(line);
    return lines;
}

const int renderDpi = 100;

QImage pdfPageImage(const QString &path, int page, const QString &dir)
{
    const QString n = QString::number(page);
    const QString base = dir + QStringLiteral("/page") + n;
    // Renders one page at renderDpi in grey, with anti-aliasing off so edges fall cleanly on one
    // side of dark()'s threshold; -singlefile makes the output file exactly base + ".pgm".
    run(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QString::number(renderDpi), QStringLiteral("-gray"),
                                      QStringLiteral("-aa"), QStringLiteral("no"), QStringLiteral("-aaVector"), QStringLiteral("no"),
                                      QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-singlefile"),
                                      path, base });
    return QImage(base + QStringLiteral(".pgm"));
}

bool dark(const QImage &image, int x, int y)
{
    // A grey value below the midpoint, 128, counts as ink.
    return qGray(image.pixel(x, y)) < 128;
}

// Lowest dark row in [top, bottom) of the columns [left, right).
int lowestDark(const QImage &image, int left, int right, int top, int bottom)
{
    // Scans upward from the bottom, clamped to the image height, so the first row found with ink
    // is the lowest one; -1 means none.
    for (int y = qMin(bottom, image.height()) - 1; y >= top; --y)
        for (int x = left; x < right; ++x)
            if (dark(image, x, y))
                return y;
    return -1;
}

// Gives the active item readings and lists them in the table.
void fillActiveItem(Widget &w, int count)
{
    // The readings are appended to the active item, and the table is then pointed at the item's
    // list.
    ItemData *item = w.currentActiveItem();
    for (int i = 0; i < count; ++i)
        item->appendReading(newReading(i));
    w.tableModel()->setReadings(item->readings());
}

// Answers the next file dialog with a path, or cancels it with a null one.
void answerFileDialog(const QString &path, QString *caption = nullptr)
{
    whenModal<QFileDialog>([path, caption](QFileDialog *dialog) {
        if (caption)
            *caption = dialog->windowTitle();
        // A null path cancels the dialog instead of choosing a file.
        if (path.isNull()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog's own accept() checks the name
    });
}

// Answers the export dialog: `choice` is the radio button to check before
// OK, "-" presses OK untouched, empty cancels.
void answerExportDialog(const QString &choice)
{
    whenModal<dlgExport>([choice](dlgExport *dialog) {
        if (choice.isEmpty()) {
            dialog->reject();
            return;
        }
        if (choice != QLatin1String("-"))
            dialog->findChild<QRadioButton *>(choice)->setChecked(true);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void dialogForm();
    void dialogKind_data();
    void dialogKind();

    void cellText_data();
    void cellText();
    void pageCount_data();
    void pageCount();
    void pageTexts();
    void pageGeometry();
    void unwritablePathWritesNothing_data();
    void unwritablePathWritesNothing();
    void cancelKeepsExistingFile();
    void fullDiskStopsAtOnce();
    void unwritableFolder_data();
    void unwritableFolder();

    void windowCancelPaths_data();
    void windowCancelPaths();
    void windowPicture_data();
    void windowPicture();
    void windowPdf_data();
    void windowPdf();
    void windowPdfProgressCancel();
};

void TestExport::initTestCase()
{
    testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
    // The PDF checks shell out to these tools, so a missing one fails here under its own name.
    for (const char *tool : { "pdfinfo", "pdftotext", "pdftoppm" })
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);
}

void TestExport::cleanup()
{
    // Every export must restore any cursor it overrides, whether it succeeds, fails or is
    // cancelled.
    QVERIFY(!QGuiApplication::overrideCursor());
    TESTSUPPORT_CHECK_WARNINGS();
}

void TestExport::dialogForm()
{
    dlgExport dialog;
    // Defaults: a fixed size, an empty title, and kind 0 (the table).
    QCOMPARE(dialog.size(), QSize(264, 148));
    QCOMPARE(dialog.windowTitle(), QString());
    QCOMPARE(dialog.exportKind(), 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto *table = dialog.findChild<QRadioButton *>(QStringLiteral("rbTable"));
    auto *chart = dialog.findChild<QRadioButton *>(QStringLiteral("rbChart"));
    auto *pdf = dialog.findChild<QRadioButton *>(QStringLiteral("rbPdf"));
    QVERIFY(table && chart && pdf);
    QCOMPARE(table->text(), QStringLiteral("Table(XLS)"));
    QCOMPARE(chart->text(), QStringLiteral("Chart(JPG)"));
    QCOMPARE(pdf->text(), QStringLiteral("PDF"));
    QVERIFY(table->isChecked());
    QVERIFY(table->isVisible() && chart->isVisible());
    // The PDF button exists but stays hidden; dialogKind shows that checking it still selects kind
    // 2.
    QVERIFY(!pdf->isVisible());

    // Keyboard: Down moves to the chart, Enter accepts with it.
    QApplication::setActiveWindow(&dialog);
    QTRY_VERIFY(table->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QVERIFY(chart->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.exportKind(), 1);
}

void TestExport::dialogKind_data()
{
    // Steps: a button name checks it; "-name" calls its slot with false,
    // as an un-check would.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("kind");
    QTest::newRow("untouched") << QStringList() << 0;
    QTest::newRow("chart") << QStringList { "rbChart" } << 1;
    QTest::newRow("chart then table") << QStringList { "rbChart", "rbTable" } << 0;
    QTest::newRow("hidden pdf") << QStringList { "rbPdf" } << 2;
    QTest::newRow("pdf then chart") << QStringList { "rbPdf", "rbChart" } << 1;
    // Calling the slots with false leaves the kind at 1, so only checking a button changes the
    // kind.
    QTest::newRow("un-check keeps kind") << QStringList { "rbChart", "-rbChart", "-rbTable" } << 1;
}

void TestExport::dialogKind()
{
    QFETCH(QStringList, steps);
    QFETCH(int, kind);
    dlgExport dialog;
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('-'))) {
            // Builds a slot name such as "on_rbChart_toggled" and calls it by name; the test fails
            // if no such slot exists.
            const QByteArray slot = "on_" + step.mid(1).toLatin1() + "_toggled";
            QVERIFY(QMetaObject::invokeMethod(&dialog, slot.constData(), Q_ARG(bool, false)));
        } else {
            dialog.findChild<QRadioButton *>(step)->setChecked(true);
        }
    }
    QCOMPARE(dialog.exportKind(), kind);
}

void TestExport::cellText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("int") << QVariant(42) << "42";
    QTest::newRow("unsigned") << QVariant(7u) << "7";
    QTest::newRow("64-bit") << QVariant(qlonglong(-3)) << "-3";
    // Doubles print as whole numbers: 2.75 becomes 3.
    QTest::newRow("double as toInt() gives it") << QVariant(2.75) << "3";
    QTest::newRow("string") << QVariant(QStringLiteral("12.5")) << "12.5";
    QTest::newRow("date time") << QVariant(QDateTime(QDate(2024, 3, 1), QTime(8, 5, 9))) << "2024-03-01 08:05:09";
    QTest::newRow("other") << QVariant(true) << "true";
    // An invalid value gives an empty cell.
    QTest::newRow("invalid") << QVariant() << "";
}

void TestExport::cellText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(PdfReport::cellText(value), text);
}

void TestExport::pageCount_data()
{
    // Page 1 carries only the page number, and each later page holds up to R rows. So 0 readings
    // give 1 page, 1 to R give 2, R+1 give 3, and 3R give 4.
    const int R = a4Layout(0).rowsPerPage;
    QVERIFY(R > 10);
    QTest::addColumn<int>("readings");
    QTest::addColumn<int>("pages");
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("one") << 1 << 2;
    QTest::newRow("R") << R << 2;
    QTest::newRow("R + 1") << R + 1 << 3;
    QTest::newRow("3R") << 3 * R << 4;
}

void TestExport::pageCount()
{
    QFETCH(int, readings);
    QFETCH(int, pages);
    Table table(readings);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    PdfReport report(&table.model, table.columns.list);
    QSignalSpy progress(&report, &PdfReport::pageWritten);
    QCOMPARE(report.save(path), PdfReport::Written);
    QCOMPARE(pdfPages(path), pages);
    QVERIFY(!progress.isEmpty());
    // The last pageWritten signal reports the final page and the total, both equal to the page
    // count.
    QCOMPARE(progress.last(), (QVariantList { pages, pages }));
    // Only the page number on the first page, and the last page's number.
    QCOMPARE(pdfPageText(path, 1).simplified(), QStringLiteral("1/%1").arg(pages));
    QVERIFY(pdfPageText(path, pages).contains(QStringLiteral("%1/%1").arg(pages)));
}

void TestExport::pageTexts()
{
    const int R = a4Layout(0).rowsPerPage;
    // R+1 readings fill page 2 with R rows and leave one row for page 3.
    Table table(R + 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    PdfReport report(&table.model, table.columns.list);
    QCOMPARE(report.save(path), PdfReport::Written);

    const QStringList page2 = pdfPageLines(path, 2);
    // Date stamp, titles, R rows, page number.
    QVERIFY2(page2.size() == R + 3, qPrintable(page2.join(QLatin1Char('\n'))));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\s+\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(page2.at(0)).hasMatch(),
             qPrintable(page2.at(0)));
    QCOMPARE(page2.at(1).simplified(), QStringLiteral("No. Date/Time Function Value Unit Frequency(Hz)"));
    // Reading 0 is listed as number 1, so numbering starts at 1.
    QCOMPARE(page2.at(2).simplified(), QStringLiteral("1 2024-03-01 08:00:00 AP 0.0 m/s2 10-1k"));
    // The last row of page 2 is number R, which is reading R-1, stamped R-1 seconds after 08:00.
    QCOMPARE(page2.at(R + 1).simplified(),
             QStringLiteral("%1 %2 AP %3 m/s2 10-1k")
                 .arg(R)
                 .arg(QDateTime(QDate(2024, 3, 1), QTime(8, 0)).addSecs(R - 1).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                 .arg(QString::number((R - 1) / 10.0, 'f', 1)));
    QCOMPARE(page2.last().simplified(), QStringLiteral("2/3"));

    const QStringList page3 = pdfPageLines(path, 3);
    // Page 3 has the date stamp, the titles, the single row R+1 and the page number, four lines in
    // all.
    QCOMPARE(page3.size(), 4);
    QVERIFY(page3.at(2).simplified().startsWith(QStringLiteral("%1 ").arg(R + 1)));
    QCOMPARE(page3.last().simplified(), QStringLiteral("3/3"));
}

void TestExport::pageGeometry()
{
    const PdfReport::Layout l = a4Layout(0);
    const int R = l.rowsPerPage;
    Table table(R + 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    PdfReport report(&table.model, table.columns.list);
    QCOMPARE(report.save(path), PdfReport::Written);

    // Device pixels of the writer (inside its default margins) to pixels of
    // the rendered page.
    QPdfWriter writer(QStringLiteral("/dev/null"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // px and py add the paint rectangle's origin (the writer's margins), scale by 100 dpi over the
    // writer's resolution and round to the nearest pixel.
    const double s = double(renderDpi) / writer.resolution();
    const QPoint origin = writer.pageLayout().paintRectPixels(writer.resolution()).topLeft();
    auto px = [s, origin](int x) { return int((origin.x() + x) * s + 0.5); };
    auto py = [s, origin](int y) { return int((origin.y() + y) * s + 0.5); };
    const QImage first = pdfPageImage(path, 1, dir.path());
    const QImage full = pdfPageImage(path, 2, dir.path());
    const QImage last = pdfPageImage(path, 3, dir.path());
    QVERIFY(!first.isNull() && !full.isNull() && !last.isNull());
    // The rendered width matches the full A4 width at 100 dpi to within a pixel, which confirms
    // the scale.
    QVERIFY(qAbs(full.width() - writer.pageLayout().fullRectPixels(writer.resolution()).width() * s) <= 1);

    // The page number sits in its box, at the same height on every page.
    const int boxTop = py((R + 4) * l.rowH);
    const int boxBottom = py((R + 5) * l.rowH);
    // The number is searched for within 4 rowH of the right edge, plus 2 px for rounding.
    const int numberLeft = px(l.right - 4 * l.rowH);
    const int numberRight = px(l.right) + 2;
    // Each search starts 2 px above the box and runs to the bottom of the page.
    const int low1 = lowestDark(first, numberLeft, numberRight, boxTop - 2, full.height());
    const int low2 = lowestDark(full, numberLeft, numberRight, boxTop - 2, full.height());
    const int low3 = lowestDark(last, numberLeft, numberRight, boxTop - 2, full.height());
    QVERIFY2(low1 > boxTop && low1 <= boxBottom,
             qPrintable(QStringLiteral("%1 not in %2..%3").arg(low1).arg(boxTop).arg(boxBottom)));
    QCOMPARE(low2, low1);
    QCOMPARE(low3, low1);
    // Nothing but the number on page 1.
    QCOMPARE(lowestDark(first, 0, first.width(), 0, boxTop - 2), -1);

    // The column lines lie at the proportions 2:3:3:3:2:3 of the table
    // width and, like the right edge, end at the bottom of the last data row.
    const int tableW = l.right - l.margin;
    // These are the weights that come before each column, out of 16. For example, Function starts
    // at margin + 5/16 of the table width, within 6 device pixels of integer rounding.
    const QVector<int> weightsBefore { 0, 2, 5, 8, 11, 13 };
    for (int i = 0; i < 6; ++i)
        QVERIFY(qAbs(l.columnX.at(i) - (l.margin + tableW * weightsBefore.at(i) / 16)) <= 6);
    const QVector<int> lineXs = l.columnX + QVector<int> { l.right };
    for (int x : lineXs) {
        const int col = px(x);
        // Each vertical line has ink in the header band just below row 3 on the last page.
        QVERIFY(lowestDark(last, col - 1, col + 2, py(3 * l.rowH) + 3, py(3 * l.rowH) + 4) >= 0);
        // A full page's last row ends where the page-number box begins.
        const int end = lowestDark(last, col - 1, col + 2, 0, boxTop + 3);
        // Page 3 has one data row, so its lines end at row 5, the bottom of that row.
        QVERIFY2(qAbs(end - py(5 * l.rowH)) <= 1, qPrintable(QStringLiteral("x %1 ends at %2").arg(x).arg(end)));
        // On the full page 2 the lines reach R+4, the top of the page-number box.
        QVERIFY(qAbs(lowestDark(full, col - 1, col + 2, 0, boxTop + 3) - py((R + 4) * l.rowH)) <= 1);
    }
    // Rules at the top and bottom of the header row and under the data row.
    const int mid = px(l.columnX.at(1) + 10);
    for (int y : { 3, 4, 5 })
        QVERIFY2(dark(last, mid, py(y * l.rowH)) || dark(last, mid, py(y * l.rowH) - 1), qPrintable(QString::number(y)));
    // In that column, nothing above the box lies lower than the data row's bottom rule.
    QCOMPARE(lowestDark(last, mid, mid + 1, 0, boxTop - 2), py(5 * l.rowH));

    // The date and time, wider than its column at 12 points, stays whole
    // inside it: nothing of it at the column's edges, something between.
    const int bandTop = py(4 * l.rowH) + 3, bandBottom = py(5 * l.rowH) - 2;
    const int left = px(l.columnX.at(1)), right = px(l.columnX.at(2));
    QCOMPARE(lowestDark(last, left + 2, left + 5, bandTop, bandBottom), -1);
    QCOMPARE(lowestDark(last, right - 4, right - 1, bandTop, bandBottom), -1);
    QVERIFY(lowestDark(last, left + 5, right - 4, bandTop, bandBottom) > bandTop);
}

void TestExport::unwritablePathWritesNothing_data()
{
    // diskRoom as in windowPicture: 0 no limit, -1 all but the last
    // kilobyte, which only the final flush writes.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("diskRoom");
    QTest::newRow("missing folder") << "missing/report.pdf" << 0;
    QTest::newRow("disk full") << "report.pdf" << 20000;
    QTest::newRow("disk full at the last block") << "report.pdf" << -1;
}

void TestExport::unwritablePathWritesNothing()
{
    QFETCH(QString, name);
    QFETCH(int, diskRoom);
    Table table(100);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    PdfReport report(&table.model, table.columns.list);
    // For -1, the room is measured from a real save of the same report: its size less 1024 bytes,
    // after which the file is removed.
    if (diskRoom < 0) {
        QCOMPARE(report.save(path), PdfReport::Written);
        // The date stamp changes the size a little from run to run.
        diskRoom = int(QFileInfo(path).size()) - 1024;
        QFile::remove(path);
    }
    PdfReport::Result result;
    {
        // The limit lasts only for this scope, so the checks that follow run without it; a room of
        // 0 means no limit.
        const testsupport::FileSizeLimit limit(rlim_t(qMax(diskRoom, 0)));
        result = report.save(path);
    }
    QCOMPARE(result, PdfReport::Failed);
    QVERIFY(!report.errorString().isEmpty());
    // Neither the report nor any temporary file, hidden ones included, is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

namespace {

// The table as the report sees it, noting the last row the report asked for.
class RowWatch : public QIdentityProxyModel
{
public:
    // mutable because data() is const. It keeps the highest row index the report has read, or -1
    // if none.
    mutable int lastRow = -1;
    QVariant data(const QModelIndex &index, int role) const override
    {
        lastRow = qMax(lastRow, index.row());
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

// A disk that fills up early ends the report there, not after drawing every
// page of it.
void TestExport::fullDiskStopsAtOnce()
{
    const int R = a4Layout(0).rowsPerPage;
    const int pages = 1000;
    // 1000 pages' worth of rows, far more than the limit allows.
    Table table(pages * R);
    RowWatch watch;
    watch.setSourceModel(&table.model);
    QTemporaryDir dir;
    PdfReport report(&watch, table.columns.list);
    PdfReport::Result result;
    {
        const testsupport::FileSizeLimit limit(20000);
        result = report.save(dir.filePath(QStringLiteral("report.pdf")));
    }
    QCOMPARE(result, PdfReport::Failed);
    QVERIFY(!report.errorString().isEmpty());
    // Under a 20000-byte limit, the report must stop before reading 20 pages of rows. The message
    // converts lastRow to pages as lastRow / R + 1.
    QVERIFY2(watch.lastRow < 20 * R, qPrintable(QStringLiteral("drew %1 of %2 pages").arg(watch.lastRow / R + 1).arg(pages)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

namespace {

// While alive, file access is that of the user nobody: a folder of root's
// then refuses new files, as a folder of someone else's does to a user.
class AsNobody
{
public:
    // Switches the group before the user, since setegid is refused once the effective user is no
    // longer root. If seteuid fails, the group goes back to 0 and active stays false. A null user
    // changes nothing.
    explicit AsNobody(const passwd *user)
    {
        if (!user || setegid(user->pw_gid) != 0)
            return;
        if (seteuid(user->pw_uid) != 0) {
            (void)setegid(0);
            return;
        }
        active = true;
    }
    // Regains root as the user first, then resets the group, reversing the order used to switch.
    ~AsNobody()
    {
        if (active && seteuid(0) == 0)
            (void)setegid(0);
    }
    AsNobody(const AsNobody &) = delete;
    AsNobody &operator=(const AsNobody &) = delete;
    // True only when both the group and the user switches succeeded.
    bool active = false;
};

} // namespace

void TestExport::unwritableFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("workbook") << "readings.xls";
    QTest::newRow("report") << "report.pdf";
    QTest::newRow("picture") << "chart.jpg";
}

// A writable file in a folder that refuses the temporary file beside it is
// written in place.
void TestExport::unwritableFolder()
{
    QFETCH(QString, name);
    QTemporaryDir settings;
    Widget w;
    QVERIFY(showWindow(w, settings));
    fillActiveItem(w, 3);
    w.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(1); // the chart drawn
    QTest::qWait(20);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // Root passes every permission check: it takes the part of nobody, who
    // owns the file but may not write into the folder. Another user needs
    // only the folder made read-only.
    const bool root = geteuid() == 0;
    const passwd *nobody = getpwnam("nobody");
    if (root && !nobody)
        QSKIP("no user nobody to take the part of a user who may not write into the folder");
    const uid_t uid = root ? nobody->pw_uid : geteuid();
    if (root)
        QVERIFY(::chown(QFile::encodeName(path).constData(), uid, gid_t(-1)) == 0);
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Root owns the folder and keeps owner write, which nobody, not being the owner, does not get.
    // Any other user gets a read-only folder.
    QVERIFY(QFile::setPermissions(dir.path(), root ? readOnly | QFileDevice::WriteOwner : readOnly));
    // The folder's write permission is restored when the scope exits, early returns included, so
    // QTemporaryDir can delete it.
    struct Restore {
        QString dir;
        ~Restore() { QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }
    } restore { dir.path() };

    bool saved = false;
    {
        const AsNobody as(root ? nobody : nullptr);
        QVERIFY(!root || as.active);
        // The test skips when the setup did not produce a folder that refuses new files while
        // holding a file that can be written.
        if (::euidaccess(QFile::encodeName(dir.path()).constData(), W_OK) == 0
            || ::euidaccess(QFile::encodeName(path).constData(), W_OK) != 0)
            QSKIP("cannot make a folder that refuses new files and holds a writable file");
        if (name.endsWith(QLatin1String(".xls"))) {
            XlsApplication excel;
            // A minimal workbook: one header cell and one value, saved as a normal workbook.
            saved = excel.start() && excel.addWorkbook() && excel.setCell(1, 1, QStringLiteral("No."))
                    && excel.setValue(QStringLiteral("A2:A2"), QVariantList { QVariantList { 1 } })
                    && excel.saveAs(path, XlsApplication::NormalWorkbook);
        } else if (name.endsWith(QLatin1String(".pdf"))) {
            const Columns columns;
            PdfReport report(w.tableModel(), columns.list);
            saved = report.save(path) == PdfReport::Written;
        } else {
            saved = w.findChild<DMMChart *>(QStringLiteral("chart"))->savePicture(path);
        }
    }
    QVERIFY(saved);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    if (name.endsWith(QLatin1String(".xls")))
        QVERIFY(bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));
    else if (name.endsWith(QLatin1String(".pdf")))
        QCOMPARE(pdfPages(path), 2);
    else
        QVERIFY(!QImage::fromData(bytes).isNull());
    // Only the exported file remains, with no temporary file beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { name });
}

void TestExport::cancelKeepsExistingFile()
{
    const int R = a4Layout(0).rowsPerPage;
    Table table(20 * R);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old report");
    }
    PdfReport report(&table.model, table.columns.list);
    // Cancelling on the first page signal makes the save return Cancelled and leaves the old file
    // untouched.
    connect(&report, &PdfReport::pageWritten, &report, &PdfReport::cancel);
    QCOMPARE(report.save(path), PdfReport::Cancelled);
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old report"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("report.pdf") });

    // The next run replaces it.
    disconnect(&report, &PdfReport::pageWritten, &report, &PdfReport::cancel);
    QCOMPARE(report.save(path), PdfReport::Written);
    // 20R rows fill 20 pages, and page 1 makes 21.
    QCOMPARE(pdfPages(path), 21);
}

void TestExport::windowCancelPaths_data()
{
    // Where the export is cancelled: the export dialog, or the file dialog
    // of the chart picture or of the PDF report.
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("fileDialog"); // its caption, empty if none
    QTest::newRow("export dialog") << QString() << QString();
    QTest::newRow("untouched: workbook file dialog") << "-" << "Export the datas to a excel file.";
    QTest::newRow("picture file dialog") << "rbChart" << "Export the chart to a picture.";
    QTest::newRow("pdf file dialog") << "rbPdf" << "Export the datas to a pdf file.";
}

void TestExport::windowCancelPaths()
{
    QFETCH(QString, choice);
    QFETCH(QString, fileDialog);
    QTemporaryDir dir;
    testsupport::FreshStore freshStore;
    Widget w;
    QVERIFY(showWindow(w, dir));

    answerExportDialog(choice);
    QString caption;
    if (!fileDialog.isEmpty())
        answerFileDialog(QString(), &caption);
    // It counts message boxes it answers; the count must stay 0, since a cancel shows no message.
    ModalAnswerer box; // must see nothing
    QTimer::singleShot(0, &w, [&box] { box.arm(); });
    w.findChild<QAction *>(QStringLiteral("actionExport"))->trigger();
    QTest::qWait(50);
    QCOMPARE(caption, fileDialog);
    QCOMPARE(box.seen, 0);
    QVERIFY(!QGuiApplication::overrideCursor());
    QStringList written = QDir(dir.path()).entryList(QDir::Files);
    // options.xml is not an export and is removed from the list; showWindow was given this folder.
    written.removeAll(QStringLiteral("options.xml"));
    QCOMPARE(written, QStringList());
    // Nothing lands in the working directory either.
    QCOMPARE(QDir::current().entryList({ QStringLiteral("*.jpg"), QStringLiteral("*.pdf") }), QStringList());
}

void TestExport::windowPicture_data()
{
    // diskRoom: bytes a file may grow to (0: no limit), standing in for a
    // disk that fills up while the picture is written.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("chartShown");
    QTest::addColumn<int>("diskRoom");
    QTest::addColumn<QString>("message");
    QTest::newRow("chart page never shown") << "chart.jpg" << false << 0 << "The datas is exported successfully.";
    QTest::newRow("chart page in front") << "chart.jpg" << true << 0 << "The datas is exported successfully.";
    QTest::newRow("missing folder") << "missing/chart.jpg" << false << 0 << "The datas is exported failed.";
    QTest::newRow("disk full") << "chart.jpg" << true << 4096 << "The datas is exported failed.";
    QTest::newRow("disk full at the last block") << "chart.jpg" << true << -1 << "The datas is exported failed.";
}

void TestExport::windowPicture()
{
    QFETCH(QString, name);
    QFETCH(bool, chartShown);
    QFETCH(int, diskRoom);
    QFETCH(QString, message);
    QTemporaryDir dir;
    testsupport::FreshStore freshStore;
    Widget w;
    QVERIFY(showWindow(w, dir));
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    if (chartShown) {
        tabs->setCurrentIndex(1);
        QTest::qWait(20);
    }

    const QString path = dir.filePath(name);
    answerExportDialog(QStringLiteral("rbChart"));
    QString caption;
    answerFileDialog(path, &caption);
    ModalAnswerer box;
    Qt::CursorShape cursorAtMessage = Qt::ArrowCursor;
    // Notes the cursor shape while the message is up: a wait cursor must still be set then and
    // must be gone afterwards.
    whenModal<QMessageBox>([&](QMessageBox *b) {
        cursorAtMessage = QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        box.text = b->text();
        ++box.seen;
        b->accept();
    });
    {
        // -1: room for all but the last kilobyte of the picture.
        if (diskRoom < 0) {
            auto *chart = w.findChild<DMMChart *>(QStringLiteral("chart"));
            // The probe saves the same chart to learn the picture's size, and is then removed.
            QVERIFY(chart->savePicture(dir.filePath(QStringLiteral("probe.jpg"))));
            diskRoom = int(QFileInfo(dir.filePath(QStringLiteral("probe.jpg"))).size()) - 1024;
            QFile::remove(dir.filePath(QStringLiteral("probe.jpg")));
        }
        // The limit covers only the triggered export and ends with this scope.
        const testsupport::FileSizeLimit limit(rlim_t(qMax(diskRoom, 0)));
        w.findChild<QAction *>(QStringLiteral("actionExport"))->trigger();
    }

    QCOMPARE(caption, QStringLiteral("Export the chart to a picture."));
    QCOMPARE(box.seen, 1);
    QCOMPARE(box.text, message);
    QCOMPARE(cursorAtMessage, Qt::WaitCursor);
    QVERIFY(!QGuiApplication::overrideCursor());
    const QImage picture(path);
    // A failed export leaves no file, not even a truncated one.
    QCOMPARE(QFileInfo::exists(path), !message.contains(QLatin1String("failed")));
    QCOMPARE(picture.isNull(), message.contains(QLatin1String("failed")));
    if (!picture.isNull())
        QCOMPARE(picture.size(), w.findChild<QWidget *>(QStringLiteral("chart"))->size());
}

void TestExport::windowPdf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::newRow("written") << "report.pdf" << true;
    QTest::newRow("missing folder") << "missing/report.pdf" << false;
}

void TestExport::windowPdf()
{
    QFETCH(QString, name);
    QFETCH(bool, written);
    QTemporaryDir dir;
    testsupport::FreshStore freshStore;
    Widget w;
    QVERIFY(showWindow(w, dir));
    fillActiveItem(w, 3);
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    // The chart tab is in front, and the test checks it is still there after the PDF export.
    tabs->setCurrentIndex(1);

    const QString path = dir.filePath(name);
    answerExportDialog(QStringLiteral("rbPdf"));
    QString caption;
    answerFileDialog(path, &caption);
    QString message;
    int pagesAtMessage = -1;
    whenModal<QMessageBox>([&](QMessageBox *b) {
        message = b->text();
        // The document is complete when the user is told so.
        pagesAtMessage = QFileInfo::exists(path) ? pdfPages(path) : 0;
        b->accept();
    });
    w.findChild<QAction *>(QStringLiteral("actionExport"))->trigger();

    QCOMPARE(caption, QStringLiteral("Export the datas to a pdf file."));
    QCOMPARE(tabs->currentIndex(), 1);
    QVERIFY(!QGuiApplication::overrideCursor());
    if (written) {
        QCOMPARE(message, QStringLiteral("The datas is exported successfully."));
        // Three readings give 2 pages: page 1 holds only the number, and page 2 holds the rows,
        // the third stamped 08:00:02.
        QCOMPARE(pagesAtMessage, 2);
        QVERIFY(pdfPageText(path, 2).contains(QLatin1String("2024-03-01 08:00:02")));
    } else {
        QCOMPARE(message, QStringLiteral("The datas is exported failed."));
        QCOMPARE(pagesAtMessage, 0);
    }
}

void TestExport::windowPdfProgressCancel()
{
    QTemporaryDir dir;
    testsupport::FreshStore freshStore;
    Widget w;
    QVERIFY(showWindow(w, dir));
    // Thousands of pages: long enough for the progress dialog to show.
    const int pages = 4000;
    // (pages − 1)·R readings fill pages 2 to 4000 exactly, so the progress dialog's maximum must
    // be 4000.
    fillActiveItem(w, (pages - 1) * a4Layout(0).rowsPerPage);

    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    answerFileDialog(path);
    int progressMaximum = 0;
    whenModal<QProgressDialog>([&](QProgressDialog *progress) {
        progressMaximum = progress->maximum();
        // Clicks the progress dialog's only push button, which cancels the report.
        progress->findChild<QPushButton *>()->click();
    });
    int messages = 0;
    // The message-box handler is tied to this object, so it cannot fire in a later test.
    QObject context;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        ++messages;
        box->accept();
    }, &context);
    // Calls exportPdf directly, so no export dialog appears. After the cancel, no message is shown
    // and no report file remains.
    w.exportPdf();
    QCOMPARE(progressMaximum, pages);
    QCOMPARE(messages, 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("report")), QStringList());
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
