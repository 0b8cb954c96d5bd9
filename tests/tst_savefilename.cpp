/*
 * Checks how a save name is completed from the file type chosen in a save dialog and how a picture
 * format is picked, then drives the window's export from start to finish. The first two pairs of
 * slots feed rows straight to SaveFileName's static helpers. windowExport shows a WindowFixture
 * and queues answers to the export dialog, the file dialog and the final message box through
 * whenModal and ModalAnswerer. It then triggers actionExport and inspects the temporary directory.
 * The answers have to be registered before the trigger, because each dialog runs modally inside
 * it.
 */
#include "dlgexport.h"
#include "modalanswerer.h"
#include "savefilename.h"
#include "testsupport.h"
#include "widget.h"
#include "windowfixture.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImageReader>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

// Names as a save dialog returns them, completed from the chosen file type.
class TestSaveFileName : public QObject
{
    Q_OBJECT

private slots:
    void withSuffix_data();
    void withSuffix();
    void pictureFormat_data();
    void pictureFormat();

    // The window's exports, named without a suffix.
    void windowExport_data();
    void windowExport();
};

// Each row gives the typed path, the filter the dialog reports and the name withSuffix must
// return. A suffix is added only when the file name itself has none: "/tmp/v1.2/data" gains ".xls"
// because its only dot is in the folder, while "/tmp/data.txt" stays as it is.
void TestSaveFileName::withSuffix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");

    const QString xls = QStringLiteral("Excel File(*.xls)");
    QTest::newRow("no suffix") << "/tmp/data" << xls << "/tmp/data.xls";
    QTest::newRow("own suffix kept") << "/tmp/data.xls" << xls << "/tmp/data.xls";
    QTest::newRow("other suffix kept") << "/tmp/data.txt" << xls << "/tmp/data.txt";
    QTest::newRow("dot in the folder only") << "/tmp/v1.2/data" << xls << "/tmp/v1.2/data.xls";
    // A trailing dot does not count as a suffix and is not doubled: "/tmp/data." becomes
    // "/tmp/data.xls", not "/tmp/data..xls".
    QTest::newRow("trailing dot") << "/tmp/data." << xls << "/tmp/data.xls";
    // A leading dot marks a hidden file, not a suffix, so ".data" still gains ".xls".
    QTest::newRow("hidden file") << "/tmp/.data" << xls << "/tmp/.data.xls";
    QTest::newRow("report") << "/tmp/report" << "PDF file(*.pdf)" << "/tmp/report.pdf";
    QTest::newRow("picture, second type") << "/tmp/chart" << "PNG File(*.png)" << "/tmp/chart.png";
    // A filter whose pattern has no concrete suffix adds nothing.
    QTest::newRow("filter without suffix") << "/tmp/data" << "All files(*)" << "/tmp/data";
    // An empty name stays empty rather than becoming ".xls".
    QTest::newRow("no name") << "" << xls << "";
}

void TestSaveFileName::withSuffix()
{
    QFETCH(QString, path);
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(SaveFileName::withSuffix(path, filter), expected);
}

// A suffix on the name that names a picture format wins, whatever its case: ".PNG" under a JPG
// filter gives "png". A suffix no reader knows, such as ".v2", gives way to the filter's format.
void TestSaveFileName::pictureFormat_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("filter's") << "/tmp/chart.jpg" << "JPG File(*.jpg)" << QByteArray("jpg");
    QTest::newRow("name's own format") << "/tmp/chart.PNG" << "JPG File(*.jpg)" << QByteArray("png");
    QTest::newRow("unknown suffix") << "/tmp/chart.v2" << "PNG File(*.png)" << QByteArray("png");
}

void TestSaveFileName::pictureFormat()
{
    QFETCH(QString, path);
    QFETCH(QString, filter);
    QFETCH(QByteArray, expected);
    QCOMPARE(SaveFileName::pictureFormat(path, filter), expected);
}

void TestSaveFileName::windowExport_data()
{
    QTest::addColumn<QString>("kind");     // the export dialog's choice
    QTest::addColumn<QString>("filter");   // chosen in the file dialog; empty: its first
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("format"); // a picture's, read back

    // kind is the object name of the radio button to check. written is the only file expected in
    // the directory afterwards. format is what QImageReader detects from the file's content, which
    // is "jpeg" for the file named ".jpg".
    QTest::newRow("workbook") << "rbTable" << "" << "data.xls" << QByteArray();
    QTest::newRow("report") << "rbPdf" << "" << "data.pdf" << QByteArray();
    QTest::newRow("picture") << "rbChart" << "" << "data.jpg" << QByteArray("jpeg");
    QTest::newRow("picture, PNG chosen") << "rbChart" << "PNG File(*.png)" << "data.png" << QByteArray("png");
}

void TestSaveFileName::windowExport()
{
    QFETCH(QString, kind);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(QByteArray, format);

    testsupport::WindowFixture fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.show());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // Both answers are queued before the action fires; each runs once its dialog becomes modal
    // inside the trigger call.
    testsupport::whenModal<dlgExport>([kind](dlgExport *dialog) {
        dialog->findChild<QRadioButton *>(kind)->setChecked(true);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    // Typed without a suffix, so the chosen filter alone decides the name that is written.
    const QString typed = dir.filePath(QStringLiteral("data"));
    testsupport::ModalAnswerer box;
    testsupport::whenModal<QFileDialog>([&](QFileDialog *dialog) {
        if (!filter.isEmpty())
            dialog->selectNameFilter(filter);
        dialog->selectFile(typed);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog's own accept() checks the name
        // Armed only after the file dialog is accepted, so it answers the success message box that
        // follows rather than an earlier dialog.
        box.arm();
    });
    fixture.action("actionExport")->trigger();

    QCOMPARE(box.text, QStringLiteral("The datas is exported successfully."));
    // Exactly one file, which shows the completed name was used and nothing else was left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { written });
    if (!format.isEmpty())
        QCOMPARE(QImageReader(dir.filePath(written)).format(), format);
}

QTEST_MAIN(TestSaveFileName)
#include "tst_savefilename.moc"
