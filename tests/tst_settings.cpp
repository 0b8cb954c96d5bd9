/*
 * Tests OptionsFile, the XML options store, and the way OptionDialog and Widget use it. The
 * OptionsFile tests write, serialize, parse and read values. They feed damaged, oversized and
 * non-regular files, check where locate puts the file, and check how write copes with unwritable
 * paths, leftovers and a full disk. The window tests give each Widget a path through
 * setSettingsPath before show, because the file is applied at the first show and written at close,
 * and they queue OptionDialog answers through whenModal before triggering actionOption. Two tests
 * run themselves again as root inside a private mount namespace so they can mount file systems.
 */
#include "freshstore.h"
#include "metersimprocess.h"
#include "dmmdata.h"
#include "mydmm.h"
#include "optiondialog.h"
#include "optionsfile.h"
#include "modalanswerer.h"
#include "testsupport.h"
#include "reconnector.h"
#include "widget.h"

#include <QAction>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <climits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

namespace {

// QVERIFY here returns from this helper only. The failure is still recorded against the running
// test function, but the caller carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Gives an empty array when the file cannot be opened, so a missing file compares equal to one
// with no content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks the action up by object name among the window's children.
void triggerAction(Widget &w, const char *name)
{
    auto *action = w.findChild<QAction *>(name);
    QVERIFY(action);
    action->trigger();
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void writeThenRead();
    void languageTextRoundTrip_data();
    void languageTextRoundTrip();
    void lonelySurrogateKeepsFileWhole();
    void readOddFiles_data();
    void readOddFiles();
    void notAFileOrTooLarge_data();
    void notAFileOrTooLarge();
    void unwritableProgramDirFallsBack();
    void installedProgramUsesUserFolder();
    void failedWriteReportsIt();
    void interruptedWriteLeftoversRemoved();
    void fullDiskKeepsOldFile();
    void locationKeptAtClose();

    void dialogShape();
    void dialogButtons();
    void languageChoice();

    void windowAppliesFileOnFirstShowOnly();
    void windowKeepsGeometry();
    void optionsFromWindow_data();
    void optionsFromWindow();
    void reconnectOption();
    void unwritableFileOnClose();
    void neverShownWindowLeavesFileAlone();
    void badRateKeepsReadingsFlowing();
};

void TestSettings::initTestCase()
{
    // With test mode on, writableLocation points into a test-only directory, so locate's per-user
    // fallback never touches the real configuration.
    QStandardPaths::setTestModeEnabled(true);
    // Warnings are collected and checked after each test function by cleanup. The offscreen
    // platform's own warnings are passed in along with the mode.
    testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
}

void TestSettings::cleanup()
{
    // Cleared after every test so a port override set by one test cannot reach the next.
    qunsetenv(MyDmm::PortOverrideVariable);
    TESTSUPPORT_CHECK_WARNINGS();
}

void TestSettings::writeThenRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");

    // Several of these differ from the defaults the missing-file row of readOddFiles shows: 1000
    // points, infinite on, a rate of 1000 and skip off. A read that silently kept the defaults
    // would therefore fail.
    OptionsFile::Values out;
    // Geometry and state are stored as lowercase hex text, as the expected file below shows.
    out.geometry = QByteArray::fromHex("01d9d0cb00030000");
    out.state = QByteArray::fromHex("000000ff00000000fd");
    out.fixedLanguage = true;
    out.language = "OTHER";
    out.samplePoints = 42;
    out.infinite = false;
    out.sampleRate = 0;
    out.skipRepeat = true;
    out.reconnect = false;
    QVERIFY(OptionsFile::write(path, out));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The exact bytes are compared: a four-space indent, a fixed element order, booleans as 1 and
    // 0, and a closing newline.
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
        "    <Reconnect>0</Reconnect>\n"
        "</options>\n";
    QCOMPARE(file.readAll(), expected);

    OptionsFile::Values in;
    // read returns a mask of the elements it found; here all nine written elements are expected.
    QCOMPARE(OptionsFile::read(path, in), OptionsFile::Fields(0x1ff));
    QCOMPARE(in.geometry, out.geometry);
    QCOMPARE(in.state, out.state);
    QCOMPARE(in.fixedLanguage, true);
    QCOMPARE(in.language, QString("OTHER"));
    QCOMPARE(in.samplePoints, 42);
    QCOMPARE(in.infinite, false);
    QCOMPARE(in.sampleRate, 0);
    QCOMPARE(in.skipRepeat, true);
    QCOMPARE(in.reconnect, false);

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

void TestSettings::languageTextRoundTrip_data()
{
    // Each row is text the reader must get back exactly, including characters that need escaping
    // or character references.
    QTest::addColumn<QString>("language");
    QTest::newRow("markup characters") << QString("<&>\"'");
    QTest::newRow("blanks around") << QString("  EN \t");
    QTest::newRow("line feed") << QString("E\nN");
    // A reader turns a bare carriage return into a line feed.
    QTest::newRow("carriage return") << QString("E\rN\r\n");
    QTest::newRow("tab reference") << QString("E\tN");
    // A character beyond the basic plane is held in QString as a surrogate pair.
    QTest::newRow("beyond the basic plane") << QString::fromUtf8("EN \xf0\x9f\x98\x80");
}

void TestSettings::languageTextRoundTrip()
{
    QFETCH(QString, language);
    // What the reader takes from a file, character references included, is
    // written so that it reads back the same.
    OptionsFile::Values in;
    QString escaped = language;
    // "&" is replaced first so the "&lt;" added next is not escaped a second time.
    escaped.replace("&", "&amp;").replace("<", "&lt;");
    QString referenced;
    for (const QChar c : qAsConst(escaped))
        referenced += c.unicode() < 0x20 ? QString("&#%1;").arg(c.unicode()) : QString(c);
    OptionsFile::parse("<options><Language>" + referenced.toUtf8() + "</Language></options>", in);
    QCOMPARE(in.language, language);

    OptionsFile::Values out;
    // The serialized text must parse back with Language found and the same string, so the writer
    // has to escape or reference whatever it emits.
    QCOMPARE(OptionsFile::parse(OptionsFile::serialize(in), out) & OptionsFile::Language,
             OptionsFile::Fields(OptionsFile::Language));
    QCOMPARE(out.language, language);
}

void TestSettings::lonelySurrogateKeepsFileWhole()
{
    // "+2D3-" in UTF-7 is half of a surrogate pair. Written as it is, the
    // writer's encoder fails and the rest of the file loses its markup.
    OptionsFile::Values in;
    // The UTF-7 declaration makes the parser decode the value itself, so a lone surrogate ends up
    // in the language.
    OptionsFile::parse("<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n"
                       "<options><Language>E+2D3-N</Language><SamplePoints>7</SamplePoints></options>\n",
                       in);
    QCOMPARE(in.samplePoints, 7);

    const QByteArray written = OptionsFile::serialize(in);
    OptionsFile::Values out;
    const OptionsFile::Fields found = OptionsFile::parse(written, out);
    // On failure the serialized bytes are printed, to show where the markup broke.
    QVERIFY2(found & OptionsFile::SamplePoints, written.constData());
    QCOMPARE(out.samplePoints, 7);
    QCOMPARE(out.language, in.language);
    QVERIFY(out.language.startsWith('E') && out.language.endsWith('N'));
    // The half pair comes back as the replacement character between "E" and "N".
    QVERIFY(out.language.contains(QChar::ReplacementCharacter));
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

    // The first three rows show the defaults left by a file that gives nothing: 1000 points,
    // infinite on, a rate of 1000, skip off, language untouched and no bits found.
    QTest::newRow("missing file") << QByteArray() << 1000 << true << 1000 << false << en << 0;
    QTest::newRow("empty file") << QByteArray("") << 1000 << true << 1000 << false << en << 0;
    QTest::newRow("not XML") << QByteArray("SamplePoints=5\nSampleRate=5\n") << 1000 << true << 1000 << false
                             << en << 0;
    // Elements closed before the cut are taken. The unfinished SampleRate is not, and keeps its
    // default of 1000.
    QTest::newRow("truncated inside a value")
        << QByteArray("<options><SamplePoints>5</SamplePoints><Infinite>0</Infinite><SampleRate>25")
        << 5 << false << 1000 << false << en << int(F::SamplePoints | F::Infinite);
    QTest::newRow("truncated before the root ends")
        << QByteArray("<options><SampleRate>25</SampleRate><SkipRepeat>1</SkipRepeat>")
        << 1000 << true << 25 << true << en << int(F::SampleRate | F::SkipRepeat);
    // Reading stops at the mismatched end tag. SampleRate and the SamplePoints value before that
    // tag count, but SkipRepeat after it does not.
    QTest::newRow("malformed in the middle")
        << file("<SampleRate>50</SampleRate><SamplePoints>5</Sample><SkipRepeat>1</SkipRepeat>")
        << 5 << true << 50 << false << en << int(F::SampleRate | F::SamplePoints);
    // Text that is no number still counts as found and reads as 0, raised to the field's minimum:
    // 1 for SamplePoints, 0 for SampleRate, and false for Infinite.
    QTest::newRow("not a number")
        << file("<SamplePoints>many</SamplePoints><Infinite>yes</Infinite><SampleRate>fast</SampleRate>"
                "<Language>OTHER</Language>")
        << 1 << false << 0 << false << "OTHER"
        << int(F::SamplePoints | F::Infinite | F::SampleRate | F::Language);
    // Unknown elements are skipped. A SampleRate nested inside another element is still taken.
    // Names are matched case-sensitively, so "samplepoints" is ignored.
    QTest::newRow("unknown and nested elements")
        << file("<Colour>3</Colour><Meter><SampleRate>5</SampleRate></Meter><samplepoints>9</samplepoints>")
        << 1000 << true << 5 << false << en << int(F::SampleRate);
    QTest::newRow("any order")
        << file("<SkipRepeat>1</SkipRepeat><SampleRate>20</SampleRate><Infinite>0</Infinite>"
                "<SamplePoints>30</SamplePoints>")
        << 30 << false << 20 << true << en
        << int(F::SkipRepeat | F::SampleRate | F::Infinite | F::SamplePoints);
    // Blank or empty values count as not found and leave every default, the language included.
    QTest::newRow("blank and empty values")
        << file("<SamplePoints>  \n </SamplePoints><SampleRate/><Language></Language><Infinite>\t</Infinite>")
        << 1000 << true << 1000 << false << en << 0;
    QTest::newRow("repeated element, last one wins")
        << file("<SampleRate>10</SampleRate><SampleRate>20</SampleRate>")
        << 1000 << true << 20 << false << en << int(F::SampleRate);
    // Only the text before the comment is used: 10, not 1020 or 20.
    QTest::newRow("only the first text of an element")
        << file("<SampleRate>10<!-- note -->20</SampleRate>")
        << 1000 << true << 10 << false << en << int(F::SampleRate);
    // Negative values are raised to the minimum: -5 gives 1 and -100 gives 0. Infinite -1 is
    // non-zero and reads as true.
    QTest::newRow("negative numbers")
        << file("<SamplePoints>-5</SamplePoints><SampleRate>-100</SampleRate><Infinite>-1</Infinite>")
        << 1 << true << 0 << false << en << int(F::SamplePoints | F::SampleRate | F::Infinite);
    // Values past the int range are capped: 2147483648 is INT_MAX + 1 and gives INT_MAX.
    QTest::newRow("huge numbers")
        << file("<SamplePoints>99999999999</SamplePoints><SampleRate>2147483648</SampleRate>")
        << INT_MAX << true << INT_MAX << false << en << int(F::SamplePoints | F::SampleRate);
    // Digit strings longer than any 64-bit integer still cap at INT_MAX. Surrounding blanks and a
    // leading "+" are accepted, and a long negative Infinite is non-zero and so true.
    QTest::newRow("numbers too long for any integer")
        << file("<SamplePoints>99999999999999999999999</SamplePoints><SampleRate> +99999999999999999999 </SampleRate>"
                "<Infinite>-99999999999999999999</Infinite>")
        << INT_MAX << true << INT_MAX << false << en << int(F::SamplePoints | F::SampleRate | F::Infinite);
    // Long negative strings are raised to the minimum, as short ones are.
    QTest::newRow("negative number too long")
        << file("<SamplePoints>-99999999999999999999</SamplePoints><SampleRate>-18446744073709551616</SampleRate>")
        << 1 << true << 0 << false << en << int(F::SamplePoints | F::SampleRate);
    // A trailing letter makes the whole value no number, so it reads as 0 like "fast", despite the
    // leading digits.
    QTest::newRow("long digits with a letter")
        << file("<SampleRate>99999999999999999999x</SampleRate>")
        << 1000 << true << 0 << false << en << int(F::SampleRate);
}

void TestSettings::readOddFiles()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");
    // A null array means no file is created at all, which is the missing-file case.
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    OptionsFile::Values values;
    // Preset so the rows can show whether read replaced the language or left it alone.
    values.language = "EN";
    const auto found = OptionsFile::read(path, values);

    QTEST(int(found), "found");
    QTEST(values.samplePoints, "samplePoints");
    QTEST(values.infinite, "infinite");
    QTEST(values.sampleRate, "sampleRate");
    QTEST(values.skipRepeat, "skipRepeat");
    QTEST(values.language, "language");
    // No row writes Geometry, so it must stay empty.
    QVERIFY(values.geometry.isEmpty());
}

void TestSettings::notAFileOrTooLarge_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("found");
    QTest::newRow("named pipe") << "fifo" << 0;
    // A symbolic link to /dev/zero, a device that never ends.
    QTest::newRow("link to an endless device") << "zero" << 0;
    QTest::newRow("over 1 GiB") << "huge" << 0;
    QTest::newRow("over the size cap") << "large" << 0;
    // The valid text plus MaxFileSize - valid.size() spaces makes exactly MaxFileSize bytes, which
    // is still read.
    QTest::newRow("padded, under the cap") << "padded" << int(OptionsFile::SampleRate);
}

// Only a regular file of a sane size is read; anything else leaves the
// defaults, as a missing file does, without blocking or exhausting memory.
void TestSettings::notAFileOrTooLarge()
{
    QFETCH(QString, kind);
    QFETCH(int, found);
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");
    const QByteArray valid = "<options><SampleRate>5</SampleRate></options>";
    if (kind == "fifo") {
        // Opening a FIFO for reading blocks until a writer appears.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(valid);
        if (kind == "huge")
            QVERIFY(file.resize((qint64(1) << 30) + 1)); // sparse
        else if (kind == "large")
            file.write(QByteArray(int(OptionsFile::MaxFileSize), ' '));
        else
            file.write(QByteArray(int(OptionsFile::MaxFileSize) - valid.size(), ' '));
    }

    OptionsFile::Values values;
    std::atomic<bool> done { false };
    OptionsFile::Fields fields;
    // read runs on its own thread so a blocking open or read shows up as a timeout rather than
    // hanging the test.
    std::thread reader([&] {
        fields = OptionsFile::read(path, values);
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    // Polls for up to 10 seconds.
    while (!done && waited.elapsed() < 10000)
        QThread::msleep(5);
    const bool returned = done;
    if (!returned) {
        // Lets a reader stuck on the pipe go.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // Joined on every path, because destroying a joinable std::thread terminates the program.
    // values and fields are only read after the join.
    reader.join();
    QVERIFY2(returned, "reading the file blocked");
    QCOMPARE(int(fields), found);
    // Expects 5 when the file was read, and otherwise the rate of a default-constructed Values.
    QCOMPARE(values.sampleRate, found ? 5 : OptionsFile::Values().sampleRate);
}

void TestSettings::unwritableProgramDirFallsBack()
{
    QTemporaryDir program;
    // A writable program directory keeps the file beside the program.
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
    // Removed first, so the write below has to create the directory itself.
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
    // Write permission is restored so QTemporaryDir can delete the directory.
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// An installed program keeps its settings in the per-user folder even where
// it could write beside itself (run as root, say): there no package owns
// the file and removing the program would leave it behind. A build tree or
// a portable copy, without the installed layout around it, keeps them
// beside the program.
void TestSettings::installedProgramUsesUserFolder()
{
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    QVERIFY(QDir().mkpath(bin));
    // Without the marker, a bare bin directory counts as a build tree or portable copy.
    QCOMPARE(OptionsFile::locate(bin), QDir(bin).filePath("options.xml"));

    // installMarker names a file inside the prefix. Creating it, even empty, makes the layout look
    // installed, and locate then switches to the per-user folder although bin is still writable.
    const QString marker = OptionsFile::installMarker(bin);
    QVERIFY2(QDir::cleanPath(marker).startsWith(prefix.path() + '/'), qPrintable(marker));
    QVERIFY(QDir().mkpath(QFileInfo(marker).absolutePath()));
    QFile library(marker);
    QVERIFY(library.open(QIODevice::WriteOnly));
    library.close();
    QVERIFY(QFileInfo(bin).isWritable());
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QCOMPARE(OptionsFile::locate(bin), QDir(config).filePath("options.xml"));
}

void TestSettings::failedWriteReportsIt()
{
    // A path below a plain file cannot be written, not even by root.
    QTemporaryFile plain;
    QVERIFY(plain.open());
    QVERIFY(!OptionsFile::write(plain.fileName() + "/options.xml", OptionsFile::Values()));
    // Neither a direct child nor a deeper path below a file can be written; write does not get
    // past the file to create folders.
    QVERIFY(!OptionsFile::write(plain.fileName() + "/sub/options.xml", OptionsFile::Values()));
}

void TestSettings::dialogShape()
{
    // Built with true, the dialog hides the language box; with false, as below, the box is shown.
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
    // Checking Infinite disables the point count; unchecking it enables the count again.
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
    // The click is queued so it runs inside exec's own event loop and ends it with the button's
    // result.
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
    // Queues a check of the active modal widget. A message box found there is recorded and
    // accepted, so a restart prompt cannot block the test.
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
    // Gives the queued check time to run before asserting that no box appeared.
    QTest::qWait(10);
    QVERIFY(boxes.isEmpty());

    // Changing the choice away from where it started does.
    watch();
    // The box opens inside this call, through the combo box's signal. The check queued just above
    // answers it from the box's event loop.
    dialog.cbbLanguage->setCurrentIndex(0);
    QCOMPARE(dialog.languageIndex(), 0);
    QCOMPARE(boxes, QStringList{"Please restart application for translation to take effect."});
}

void TestSettings::windowAppliesFileOnFirstShowOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");
    writeFile(path, "<?xml version=\"1.0\"?><options><SampleRate>250</SampleRate><SamplePoints>30</SamplePoints>"
                    "<Infinite>0</Infinite><SkipRepeat>1</SkipRepeat><Language>OTHER</Language></options>");

    testsupport::FreshStore freshStore;

    Widget w;
    w.setSettingsPath(path);
    MyDmm *dmm = w.meter();
    // Before the first show the meter still has its default rate; the file is applied only on
    // showing.
    QCOMPARE(dmm->sampleRate(), 1000);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(dmm->sampleRate(), 250);
    QCOMPARE(dmm->samplePoints(), 30);
    QCOMPARE(dmm->isInfinite(), false);
    QCOMPARE(dmm->isSkipRepeat(), true);

    // Options accepted now survive the window being hidden and shown.
    testsupport::whenModal<OptionDialog>([](OptionDialog *d) {
        d->spbSampleRate->setValue(40);
        d->btnOk->click();
    }, &w);
    triggerAction(w, "actionOption");
    QCOMPARE(dmm->sampleRate(), 40);
    w.hide();
    // Showing the window again does not re-read the file, which would reset the rate to 250.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(dmm->sampleRate(), 40);

    QVERIFY(w.close());
    OptionsFile::Values saved;
    // After close, every field is written, now including geometry and state.
    QCOMPARE(OptionsFile::read(path, saved), OptionsFile::Fields(0x1ff));
    QCOMPARE(saved.sampleRate, 40);
    QCOMPARE(saved.samplePoints, 30);
    QCOMPARE(saved.infinite, false);
    QCOMPARE(saved.skipRepeat, true);
    QCOMPARE(saved.language, QString("OTHER"));
    QVERIFY(!saved.geometry.isEmpty());
    QVERIFY(!saved.state.isEmpty());
}

void TestSettings::windowKeepsGeometry()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");
    // Inside the offscreen screen (800x600): a restored window is kept on
    // the screen.
    const QRect placed(40, 50, 720, 500);
    {
        testsupport::FreshStore freshStore;
        Widget w;
        w.setSettingsPath(path);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setGeometry(placed);
        // QTRY_COMPARE waits, because the window system applies geometry asynchronously.
        QTRY_COMPARE(w.geometry(), placed);
        QVERIFY(w.close());
    }
    testsupport::FreshStore freshStore;
    Widget again;
    again.setSettingsPath(path);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QTRY_COMPARE(again.geometry(), placed);

    // Moved afterwards, the window stays put when shown again.
    const QRect moved(200, 150, 700, 480);
    again.setGeometry(moved);
    QTRY_COMPARE(again.geometry(), moved);
    // The second show keeps the moved geometry instead of restoring the saved one.
    again.hide();
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.geometry(), moved);
}

void TestSettings::optionsFromWindow_data()
{
    QTest::addColumn<QString>("languageInFile"); // null: no Language element
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("languageAfter"); // null: still none written

    // With no language element, OK writes "EN" and Cancel writes none. An unknown name shows as
    // index 0; OK replaces it with "EN", and Cancel keeps it as written.
    QTest::newRow("no language, OK") << QString() << true << "EN";
    QTest::newRow("no language, Cancel") << QString() << false << QString();
    QTest::newRow("OTHER, OK") << "OTHER" << true << "OTHER";
    QTest::newRow("OTHER, Cancel") << "OTHER" << false << "OTHER";
    QTest::newRow("unknown, OK") << "Klingon" << true << "EN";
    QTest::newRow("unknown, Cancel") << "Klingon" << false << "Klingon";
}

void TestSettings::optionsFromWindow()
{
    QFETCH(QString, languageInFile);
    QFETCH(bool, accept);
    QFETCH(QString, languageAfter);

    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");
    // There is no Infinite element, so the default of on applies, and the dialog should open with
    // the point count disabled.
    QByteArray content = "<options><SampleRate>700</SampleRate><SamplePoints>12</SamplePoints>";
    if (!languageInFile.isNull())
        content += "<Language>" + languageInFile.toUtf8() + "</Language>";
    writeFile(path, content + "</options>");

    testsupport::FreshStore freshStore;

    Widget w;
    w.setSettingsPath(path);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    MyDmm *dmm = w.meter();

    // Records what the dialog shows when it opens, before the handler changes anything.
    struct Shown { int points, rate; bool pointsEnabled, infinite, skip, languageVisible; int language; } shown {};
    testsupport::whenModal<OptionDialog>([&](OptionDialog *d) {
        shown = { d->spbSamplePoints->value(), d->spbSampleRate->value(), d->spbSamplePoints->isEnabled(),
                  d->infinite->isChecked(), d->chkSkipRepeat->isChecked(), d->cbbLanguage->isVisible(),
                  d->languageIndex() };
        d->spbSampleRate->setValue(0);
        d->infinite->setChecked(false);
        d->spbSamplePoints->setValue(5);
        d->chkSkipRepeat->setChecked(true);
        (accept ? d->btnOk : d->btnCancel)->click();
    }, &w);
    triggerAction(w, "actionOption");

    QCOMPARE(shown.points, 12);
    QCOMPARE(shown.rate, 700);
    QCOMPARE(shown.infinite, true);
    QCOMPARE(shown.pointsEnabled, false);
    QCOMPARE(shown.skip, false);
    QCOMPARE(shown.languageVisible, false);
    // Only "OTHER" selects the second entry; a missing or unknown name shows the first.
    QCOMPARE(shown.language, languageInFile == "OTHER" ? 1 : 0);
    // No OptionDialog is left as a child of the window once it has closed.
    QVERIFY(!w.findChild<OptionDialog *>());

    // Cancel leaves the meter with the values loaded from the file.
    QCOMPARE(dmm->sampleRate(), accept ? 0 : 700);
    QCOMPARE(dmm->isInfinite(), !accept);
    QCOMPARE(dmm->samplePoints(), accept ? 5 : 12);
    QCOMPARE(dmm->isSkipRepeat(), accept);

    QVERIFY(w.close());
    OptionsFile::Values saved;
    const auto found = OptionsFile::read(path, saved);
    QCOMPARE(bool(found & OptionsFile::Language), !languageAfter.isNull());
    if (!languageAfter.isNull())
        QCOMPARE(saved.language, languageAfter);
}

void TestSettings::interruptedWriteLeftoversRemoved()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");
    // What a write killed half-way leaves, and files that only look alike.
    const QStringList leftovers{"options.xml.aB3xYz", "options.xml.Q1w2E3"};
    const QStringList kept{"options.xml.bak", "options.xml.aB3xY", "options.xml.aB3xYz1", "other.xml.aB3xYz"};
    for (const QString &name : leftovers + kept)
        writeFile(dir.filePath(name), "<?xml");
    QDir(dir.path()).mkdir("options.xml.dir123");

    QVERIFY(OptionsFile::write(path, OptionsFile::Values()));
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    left.sort();
    QStringList expected = kept + QStringList{"options.xml", "options.xml.dir123"};
    expected.sort();
    QCOMPARE(left, expected);
}

namespace {

const char InNamespaceVariable[] = "MD_TEST_IN_MOUNT_NAMESPACE";

// Runs the test function again in a private mount namespace, where it may
// mount and remount at will; skips with the reason when that is not to be
// had. Returns true when the caller is that inner run.
bool runInMountNamespace(const char *function)
{
    // The inner run sees the variable and goes straight on to the test body.
    if (qEnvironmentVariableIsSet(InNamespaceVariable))
        return true;
    if (geteuid() != 0) {
        QTest::qSkip("needs root to mount a file system in a private mount namespace", __FILE__, __LINE__);
        return false;
    }
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty()) {
        QTest::qSkip("unshare(1) not found; cannot make a private mount namespace", __FILE__, __LINE__);
        return false;
    }
    QProcess probe;
    // Probes whether this system allows a new mount namespace before running the real child.
    probe.start(unshare, {"--mount", "true"});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        QTest::qSkip(qPrintable("cannot make a private mount namespace: " + why), __FILE__, __LINE__);
        return false;
    }
    QTemporaryDir config;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(InNamespaceVariable, "1");
    // A private configuration home, so the child's per-user folder lies in a temporary directory.
    env.insert("XDG_CONFIG_HOME", config.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test binary with only the named function, inside a fresh mount namespace.
    child.start(unshare, {"--mount", QCoreApplication::applicationFilePath(), function});
    // The lambdas let QVERIFY's bare return work inside a function that returns bool. On failure
    // the lambda returns, and the failure is still recorded.
    [&] { QVERIFY(child.waitForFinished(120000)); }();
    const QString output = QString::fromLocal8Bit(child.readAll());
    [&] {
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        // A PASS line is required, because a child that skipped also exits with 0.
        QVERIFY2(output.contains(QStringLiteral("PASS   : TestSettings::%1()").arg(function)), qPrintable(output));
    }();
    // The outer run returns false so its caller stops without running the body a second time.
    return false;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Forwarded channels put mount and umount messages into the test log.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Shows the window and closes it; message is the text of the message box
// the close brought up, empty when there was none.
void showAndClose(Widget &w, QString *message)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    testsupport::ModalAnswerer box;
    // Armed before close, because the close itself raises the box.
    box.arm();
    QVERIFY(w.close());
    *message = box.text;
}

// Unmounts at the end of the scope, whatever the test's outcome.
struct Unmount
{
    QString path;
    // Runs whether or not the test failed, so the mount is never left behind.
    ~Unmount() { run("umount", {path}); }
};

} // namespace

void TestSettings::fullDiskKeepsOldFile()
{
    if (!runInMountNamespace("fullDiskKeepsOldFile"))
        return;
    QTemporaryDir dir;
    // A 64k tmpfs fills up quickly and lies only in this namespace.
    QVERIFY(run("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir.path()}));
    const Unmount unmount{dir.path()};
    const QString path = dir.filePath("options.xml");
    OptionsFile::Values old;
    old.sampleRate = 250;
    old.language = "EN";
    QVERIFY(OptionsFile::write(path, old));
    const QByteArray before = readFile(path);
    QVERIFY(before.contains("<SampleRate>250</SampleRate>"));

    // Fill every block that is left.
    QFile filler(dir.filePath("filler"));
    // Unbuffered, so each write reaches the file system and the loop ends at the first short or
    // failed write.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    filler.close();

    OptionsFile::Values changed = old;
    changed.sampleRate = 500;
    // The failed write must leave the old bytes in place and no other file behind, as the listing
    // at the end checks.
    QVERIFY(!OptionsFile::write(path, changed));
    QCOMPARE(readFile(path), before);

    // Closing the window says so and leaves the file as it was.
    testsupport::FreshStore freshStore;
    Widget w;
    w.setSettingsPath(path);
    QString message;
    showAndClose(w, &message);
    QCOMPARE(message, QString("Can not open file."));
    QCOMPARE(readFile(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"filler", "options.xml"}));
}

void TestSettings::locationKeptAtClose()
{
    if (!runInMountNamespace("locationKeptAtClose"))
        return;
    // The window decides where the file lives when it is made: the program's
    // directory while writable. That directory turning read-only later does
    // not send the file elsewhere at close, where the next start would not
    // look first; the user is told instead.
    const QString programDir = QCoreApplication::applicationDirPath();
    testsupport::FreshStore freshStore;
    Widget w;
    // Without setSettingsPath, the window fixes its path when it is constructed.
    QCOMPARE(w.settingsPath(), QDir(programDir).filePath("options.xml"));
    // Binding the directory onto itself gives a mount that can be remounted read-only without
    // touching anything outside the namespace.
    QVERIFY(run("mount", {"--bind", programDir, programDir}));
    const Unmount unmount{programDir};
    QVERIFY(run("mount", {"-o", "remount,bind,ro", programDir}));
    QVERIFY(!QFileInfo(programDir).isWritable());
    QString message;
    showAndClose(w, &message);
    QCOMPARE(message, QString("Can not open file."));
    QCOMPARE(w.settingsPath(), QDir(programDir).filePath("options.xml"));
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY2(!QFile::exists(QDir(config).filePath("options.xml")), qPrintable(config));
}

void TestSettings::unwritableFileOnClose()
{
    QTemporaryFile plain;
    QVERIFY(plain.open());
    testsupport::FreshStore freshStore;
    Widget w;
    w.setSettingsPath(plain.fileName() + "/options.xml");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    testsupport::ModalAnswerer box;
    box.arm();
    QVERIFY(w.close());
    QCOMPARE(box.text, QString("Can not open file."));
    // The window still closes after the failure is reported.
    QVERIFY(!w.isVisible());
}

void TestSettings::neverShownWindowLeavesFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");
    const QByteArray content = "<options><SampleRate>5</SampleRate></options>";
    writeFile(path, content);
    testsupport::FreshStore freshStore;
    Widget w;
    w.setSettingsPath(path);
    // A window that was never shown writes nothing on close, so the file's bytes are unchanged.
    w.close();
    QCOMPARE(readFile(path), content);
}

void TestSettings::badRateKeepsReadingsFlowing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");
    // The negative values are raised to their minimums: a rate of 0 and 1 point, as checked below.
    writeFile(path, "<options><SampleRate>-100</SampleRate><SamplePoints>-3</SamplePoints>"
                    "<Infinite>0</Infinite></options>");
    MeterSimProcess sim;
    // With a 40 ms period, the simulator sends about 25 frames a second.
    QVERIFY(startSimulator(sim, { "--period", "40" }));

    testsupport::FreshStore freshStore;

    Widget w;
    w.setSettingsPath(path);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    MyDmm *dmm = w.meter();
    QCOMPARE(dmm->sampleRate(), 0);
    QCOMPARE(dmm->samplePoints(), 1);

    int live = 0;
    connect(dmm, &MyDmm::display, this, [&live] { ++live; });
    triggerAction(w, "actionConnect");
    QVERIFY(dmm->isOpen());
    // Every frame passes with a rate of 0: about 25 a second, not just one.
    QTest::qWait(800);
    // 800 ms at 40 ms is about 20 frames; the test asks for at least 8.
    QVERIFY2(live >= 8, qPrintable(QString::number(live)));
    dmm->close();
}

void TestSettings::reconnectOption()
{
    // A file from before the option reads as on; turned off in the dialog
    // it is written off and read back off.
    QTemporaryDir dir;
    const QString path = dir.filePath("options.xml");
    // The file has no Reconnect element, so reconnecting starts enabled.
    writeFile(path, "<options><SampleRate>700</SampleRate></options>");
    {
        Widget w;
        w.setSettingsPath(path);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.reconnector()->isEnabled());
        bool shown = false;
        testsupport::whenModal<OptionDialog>([&](OptionDialog *d) {
            shown = d->chkReconnect->isChecked();
            QCOMPARE(d->chkReconnect->text(), QString("Reconnect and resume when the meter comes back"));
            d->chkReconnect->setChecked(false);
            d->btnOk->click();
        }, &w);
        triggerAction(w, "actionOption");
        QVERIFY(shown);
        QVERIFY(!w.reconnector()->isEnabled());
        QVERIFY(w.close());
    }
    OptionsFile::Values saved;
    // Once turned off in the dialog, the Reconnect element is written and found on reading.
    QVERIFY(OptionsFile::read(path, saved) & OptionsFile::Reconnect);
    QCOMPARE(saved.reconnect, false);

    Widget again;
    again.setSettingsPath(path);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QVERIFY(!again.reconnector()->isEnabled());
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
