#include "optiondialog.h"
#include "optionsfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <climits>

namespace {

QStringList unexpectedMessages;

void recordMessages(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    // The offscreen platform's note about size hints is no fault of ours.
    if (type != QtDebugMsg && type != QtInfoMsg && !msg.contains("propagateSizeHints"))
        unexpectedMessages << msg;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void writeThenRead();
    void readOddFiles_data();
    void readOddFiles();
    void unwritableProgramDirFallsBack();
    void failedWriteReportsIt();

    void dialogShape();
    void dialogButtons();
    void languageChoice();
};

void TestSettings::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler(recordMessages);
}

void TestSettings::cleanup()
{
    const QStringList messages = unexpectedMessages;
    unexpectedMessages.clear();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
}

void TestSettings::writeThenRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");

    OptionsFile::Values out;
    out.geometry = QByteArray::fromHex("01d9d0cb00030000");
    out.state = QByteArray::fromHex("000000ff00000000fd");
    out.fixedLanguage = true;
    out.language = "OTHER";
    out.samplePoints = 42;
    out.infinite = false;
    out.sampleRate = 0;
    out.skipRepeat = true;
    QVERIFY(OptionsFile::write(path, out));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<options>\n"
        "    <Geometry>01d9d0cb00030000</Geometry>\n"
        "    <State>000000ff00000000fd</State>\n"
        "    <FixedLanguage>1</FixedLanguage>\n"
        "    <Language>OTHER</Language>\n"
        "    <SamplePoints>42</SamplePoints>\n"
        "    <Infinite>0</Infinite>\n"
        "    <SampleRate>0</SampleRate>\n"
        "    <SkipRepeat>1</SkipRepeat>\n"
        "</options>\n";
    QCOMPARE(file.readAll(), expected);

    OptionsFile::Values in;
    QCOMPARE(OptionsFile::read(path, in), OptionsFile::Fields(0xff));
    QCOMPARE(in.geometry, out.geometry);
    QCOMPARE(in.state, out.state);
    QCOMPARE(in.fixedLanguage, true);
    QCOMPARE(in.language, QString("OTHER"));
    QCOMPARE(in.samplePoints, 42);
    QCOMPARE(in.infinite, false);
    QCOMPARE(in.sampleRate, 0);
    QCOMPARE(in.skipRepeat, true);

    // Written again with other values, the file holds only the new ones.
    out.language.clear();
    out.samplePoints = 7;
    QVERIFY(OptionsFile::write(path, out));
    OptionsFile::Values again;
    again.language = "kept";
    const auto found = OptionsFile::read(path, again);
    QVERIFY(!(found & OptionsFile::Language));
    QCOMPARE(again.language, QString("kept"));
    QCOMPARE(again.samplePoints, 7);
}

void TestSettings::readOddFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // a null array: no file
    QTest::addColumn<int>("samplePoints");
    QTest::addColumn<bool>("infinite");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<bool>("skipRepeat");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("found");

    using F = OptionsFile;
    const QString en = "EN"; // the value before reading
    auto file = [](const char *body) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options>") + body + "</options>\n";
    };

    QTest::newRow("missing file") << QByteArray() << 1000 << true << 1000 << false << en << 0;
    QTest::newRow("empty file") << QByteArray("") << 1000 << true << 1000 << false << en << 0;
    QTest::newRow("not XML") << QByteArray("SamplePoints=5\nSampleRate=5\n") << 1000 << true << 1000 << false
                             << en << 0;
    QTest::newRow("truncated inside a value")
        << QByteArray("<options><SamplePoints>5</SamplePoints><Infinite>0</Infinite><SampleRate>25")
        << 5 << false << 1000 << false << en << int(F::SamplePoints | F::Infinite);
    QTest::newRow("truncated before the root ends")
        << QByteArray("<options><SampleRate>25</SampleRate><SkipRepeat>1</SkipRepeat>")
        << 1000 << true << 25 << true << en << int(F::SampleRate | F::SkipRepeat);
    QTest::newRow("malformed in the middle")
        << file("<SampleRate>50</SampleRate><SamplePoints>5</Sample><SkipRepeat>1</SkipRepeat>")
        << 5 << true << 50 << false << en << int(F::SampleRate | F::SamplePoints);
    QTest::newRow("not a number")
        << file("<SamplePoints>many</SamplePoints><Infinite>yes</Infinite><SampleRate>fast</SampleRate>"
                "<Language>OTHER</Language>")
        << 1 << false << 0 << false << "OTHER"
        << int(F::SamplePoints | F::Infinite | F::SampleRate | F::Language);
    QTest::newRow("unknown and nested elements")
        << file("<Colour>3</Colour><Meter><SampleRate>5</SampleRate></Meter><samplepoints>9</samplepoints>")
        << 1000 << true << 5 << false << en << int(F::SampleRate);
    QTest::newRow("any order")
        << file("<SkipRepeat>1</SkipRepeat><SampleRate>20</SampleRate><Infinite>0</Infinite>"
                "<SamplePoints>30</SamplePoints>")
        << 30 << false << 20 << true << en
        << int(F::SkipRepeat | F::SampleRate | F::Infinite | F::SamplePoints);
    QTest::newRow("blank and empty values")
        << file("<SamplePoints>  \n </SamplePoints><SampleRate/><Language></Language><Infinite>\t</Infinite>")
        << 1000 << true << 1000 << false << en << 0;
    QTest::newRow("repeated element, last one wins")
        << file("<SampleRate>10</SampleRate><SampleRate>20</SampleRate>")
        << 1000 << true << 20 << false << en << int(F::SampleRate);
    QTest::newRow("only the first text of an element")
        << file("<SampleRate>10<!-- note -->20</SampleRate>")
        << 1000 << true << 10 << false << en << int(F::SampleRate);
    QTest::newRow("negative numbers")
        << file("<SamplePoints>-5</SamplePoints><SampleRate>-100</SampleRate><Infinite>-1</Infinite>")
        << 1 << true << 0 << false << en << int(F::SamplePoints | F::SampleRate | F::Infinite);
    QTest::newRow("huge numbers")
        << file("<SamplePoints>99999999999</SamplePoints><SampleRate>2147483648</SampleRate>")
        << INT_MAX << true << INT_MAX << false << en << int(F::SamplePoints | F::SampleRate);
    QTest::newRow("number too long for any integer")
        << file("<SamplePoints>99999999999999999999999</SamplePoints>")
        << 1 << true << 1000 << false << en << int(F::SamplePoints);
}

void TestSettings::readOddFiles()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    OptionsFile::Values values;
    values.language = "EN";
    const auto found = OptionsFile::read(path, values);

    QTEST(int(found), "found");
    QTEST(values.samplePoints, "samplePoints");
    QTEST(values.infinite, "infinite");
    QTEST(values.sampleRate, "sampleRate");
    QTEST(values.skipRepeat, "skipRepeat");
    QTEST(values.language, "language");
    QVERIFY(values.geometry.isEmpty());
}

void TestSettings::unwritableProgramDirFallsBack()
{
    QTemporaryDir program;
    QCOMPARE(OptionsFile::locate(program.path()), program.filePath("options.xml"));

    // A read-only directory; root writes anywhere on a normal file system,
    // so it takes one the kernel keeps read-only.
    QTemporaryDir locked;
    QVERIFY(QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner));
    QString unwritable = locked.path();
    if (QFileInfo(unwritable).isWritable())
        unwritable = "/proc/sys";
    QVERIFY2(!QFileInfo(unwritable).isWritable(), "no read-only directory to test with");

    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir(config).removeRecursively();
    const QString path = OptionsFile::locate(unwritable);
    QCOMPARE(path, QDir(config).filePath("options.xml"));

    // The configuration directory need not exist yet.
    OptionsFile::Values out;
    out.sampleRate = 333;
    QVERIFY(OptionsFile::write(path, out));
    OptionsFile::Values in;
    OptionsFile::read(path, in);
    QCOMPARE(in.sampleRate, 333);
    QDir(config).removeRecursively();
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestSettings::failedWriteReportsIt()
{
    // A path below a plain file cannot be written, not even by root.
    QTemporaryFile plain;
    QVERIFY(plain.open());
    QVERIFY(!OptionsFile::write(plain.fileName() + "/options.xml", OptionsFile::Values()));
    QVERIFY(!OptionsFile::write(plain.fileName() + "/sub/options.xml", OptionsFile::Values()));
}

void TestSettings::dialogShape()
{
    OptionDialog dialog(true, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.windowTitle(), QString("Options"));
    QCOMPARE(dialog.spbSamplePoints->minimum(), 1);
    QCOMPARE(dialog.spbSamplePoints->maximum(), INT_MAX);
    QCOMPARE(dialog.spbSampleRate->minimum(), 0);
    QCOMPARE(dialog.spbSampleRate->maximum(), INT_MAX);
    QCOMPARE(dialog.spbSampleRate->suffix(), QString("mS"));
    QCOMPARE(dialog.infinite->text(), QString("Infinite"));
    QVERIFY(dialog.chkSkipRepeat->text().isEmpty());
    QCOMPARE(dialog.cbbLanguage->count(), 2);
    QCOMPARE(dialog.cbbLanguage->itemText(0), QString("English"));
    QCOMPARE(dialog.cbbLanguage->itemText(1), QString("Chinese"));
    QVERIFY(!dialog.cbbLanguage->isVisible());
    QVERIFY(dialog.spbSamplePoints->isVisible());

    dialog.infinite->setChecked(true);
    QVERIFY(!dialog.spbSamplePoints->isEnabled());
    dialog.infinite->setChecked(false);
    QVERIFY(dialog.spbSamplePoints->isEnabled());

    OptionDialog shown(false, nullptr);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QVERIFY(shown.cbbLanguage->isVisible());
}

void TestSettings::dialogButtons()
{
    OptionDialog dialog(true, nullptr);
    QTimer::singleShot(0, [&] { dialog.btnOk->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QTimer::singleShot(0, [&] { dialog.btnCancel->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

void TestSettings::languageChoice()
{
    OptionDialog dialog(true, nullptr);
    QCOMPARE(dialog.languageIndex(), 0);

    // Setting the index never asks for a restart: a box here would block.
    QStringList boxes;
    auto watch = [&boxes] {
        QTimer::singleShot(0, [&boxes] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->accept();
            }
        });
    };
    watch();
    dialog.setLanguageIndex(1);
    QCOMPARE(dialog.languageIndex(), 1);
    QCOMPARE(dialog.cbbLanguage->currentIndex(), 1);
    QTest::qWait(10);
    QVERIFY(boxes.isEmpty());

    // Changing the choice away from where it started does.
    watch();
    dialog.cbbLanguage->setCurrentIndex(0);
    QCOMPARE(dialog.languageIndex(), 0);
    QCOMPARE(boxes, QStringList{"Please restart application for translation to take effect."});
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
