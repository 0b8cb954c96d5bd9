// The main window and the dialogs at the screen scale factors users have
// (1, 1.5 and 2): nothing clipped. The scale factor is fixed when the
// application object is made, so each factor runs in a child process of
// this test (QT_SCALE_FACTOR), which does the checks and reports them.

#include "dlgdownload.h"
#include "dlgsynctime.h"
#include "dmmdata.h"
#include "framebuilder.h"
#include "mydmm.h"
#include "optiondialog.h"
#include "testsupport.h"
#include "widget.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

namespace {

// nothingClipped sets this in a child's environment to the factor text, for example "1.5". When it
// is present, the parent-only slots skip and childCheck runs.
const char ChildVariable[] = "MD_HIGHDPI_CHILD";
// It plays the same role for desktopScale and placementCheck, carrying the factor the window is
// expected to get.
const char PlacementVariable[] = "MD_HIGHDPI_PLACEMENT";

// An X server of the test's own, gone with the object.
class XServer
{
public:
    // Xvfb is started with -displayfd 1, so it writes its display number to standard output. The
    // constructor reads that number into display, for example "99\n" becomes ":99". If the server
    // fails to start within 5 s or prints nothing, display stays empty, and desktopScale checks
    // for that.
    XServer()
    {
        server.setProgram(QStringLiteral("Xvfb"));
        server.setArguments({ QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-dpi"),
                              QStringLiteral("100"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              // Keeps the resources when xrdb disconnects.
                              QStringLiteral("-noreset") });
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start();
        if (!server.waitForStarted(5000))
            return;
        QByteArray number;
        // Output may arrive in pieces, so it is gathered until a newline. Reading gives up after
        // 10 s with no new data.
        while (!number.endsWith('\n') && server.waitForReadyRead(10000))
            number += server.readAllStandardOutput();
        if (!number.trimmed().isEmpty())
            display = ':' + QString::fromLatin1(number.trimmed());
    }
    // The server is stopped and waited for up to 5 s, so it does not outlive the test row that
    // made it.
    ~XServer()
    {
        server.terminate();
        server.waitForFinished(5000);
    }
    QString display;

private:
    QProcess server;
};

// This builds the text used in failure messages: the object name, the shown text for labels and
// buttons (empty for other widgets), and the class name.
QString describe(const QWidget *w)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    return QStringLiteral("%1 \"%2\" (%3)").arg(w->objectName(), text, QLatin1String(w->metaObject()->className()));
}

// Every visible field of top that shows text and is smaller than the least
// it needs to show it whole.
QStringList clippedFields(QWidget *top)
{
    QStringList clipped;
    const auto widgets = top->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // Dialogs parented to the window are separate top-level windows. They are skipped here and
        // checked by a call of their own.
        if (!w->isVisible() || w->window() != top)
            continue;
        // Only labels, buttons, combo boxes and spin boxes count as fields. Containers and views
        // are left out.
        const bool field = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)
            || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w);
        if (!field)
            continue;
        auto *label = qobject_cast<QLabel *>(w);
        // A label with no text and no pixmap has nothing that could be clipped.
        if (label && label->text().trimmed().isEmpty() && !label->pixmap(Qt::ReturnByValue))
            continue;
        // minimumSizeHint is the least the widget says it needs. Falling short in either width or
        // height is reported with both sizes.
        const QSize need = w->minimumSizeHint();
        if (w->width() < need.width() || w->height() < need.height())
            clipped << QStringLiteral("%1: %2x%3, needs %4x%5").arg(describe(w)).arg(w->width()).arg(w->height())
                           .arg(need.width()).arg(need.height());
    }
    return clipped;
}

// The panel with the widest texts a reading brings.
void showWidestReading(Widget &w)
{
    // The window is connected and started before the frame is sent. The frame is decoded by the
    // meter and emitted as a display, just as a live reading would be.
    w.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    w.findChild<QAction *>(QStringLiteral("actionStart"))->trigger();
    emit w.meter()->display(w.meter()->decodeLiveReading(
        framebuilder::ReadingFrame("-8.88").unit(1).function(2).band(1).indicators(1).live()));
    // QTRY_COMPARE waits until the value label shows the reading. processEvents then lets pending
    // layout changes reach the widgets before sizes are measured.
    QTRY_COMPARE(w.findChild<QLabel *>(QStringLiteral("lcdValue"))->text().trimmed(), QStringLiteral("-8.88"));
    QCoreApplication::processEvents();
}

} // namespace

class TestHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingClipped_data();
    void nothingClipped();

    // The checks, run in the child at one scale factor.
    void childCheck();

    // On an X server (Xvfb, 1920x1080 at 100 dpi): the factor is the
    // desktop's, and the window opens inside the screen.
    void desktopScale_data();
    void desktopScale();
    void placementCheck();
};

void TestHighDpi::initTestCase()
{
    testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
}

void TestHighDpi::nothingClipped_data()
{
    QTest::addColumn<QString>("factor");
    QTest::newRow("1x") << "1";
    QTest::newRow("1.5x") << "1.5";
    QTest::newRow("2x") << "2";
}

void TestHighDpi::nothingClipped()
{
    // When the variable is set, this process is itself a child and must not start further
    // children.
    if (qEnvironmentVariableIsSet(ChildVariable))
        QSKIP("runs in the parent only");
    QFETCH(QString, factor);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same factor text both marks the child and sets its scale. The offscreen platform needs
    // no display.
    env.insert(QLatin1String(ChildVariable), factor);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("childCheck") });
    // The child gets up to two minutes. Its merged output becomes the failure message, so the
    // child's own findings show in the parent's log.
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    // A child whose childCheck skipped would also exit with 0. Only the PASS line proves the
    // checks ran and held.
    QVERIFY2(output.contains(QLatin1String("PASS   : TestHighDpi::childCheck()")), qPrintable(output));
}

void TestHighDpi::childCheck()
{
    const QString factorText = qEnvironmentVariable(ChildVariable);
    if (factorText.isEmpty())
        QSKIP("runs in a child process at one scale factor");
    // For example, "1.5" becomes 1.5, which is compared against the window's device pixel ratio.
    const qreal factor = factorText.toDouble();

    testsupport::WindowFixture fixture;
    QVERIFY(fixture.isValid());
    Widget &w = *fixture.window();
    QVERIFY(fixture.show());
    // The factor applies on top of the screen's own (the offscreen screen
    // says 100 dpi, a little above 1x).
    QVERIFY2(w.devicePixelRatioF() >= factor - 0.01, qPrintable(QString::number(w.devicePixelRatioF())));
    // The offscreen screen (800x600) is smaller than the window's first
    // size, which the window would shrink to fit: check the fields at that
    // size. desktopScale checks the placement on a screen of a usual size.
    w.resize(1000, 600);

    showWidestReading(w);
    // A failed QTRY_COMPARE returns only from showWidestReading. This check stops childCheck as
    // well, so it does not measure a window without its reading.
    if (QTest::currentTestFailed())
        return;

    // Findings are gathered rather than failed one at a time, so a single run reports every
    // clipped field at this factor.
    QStringList clipped = clippedFields(&w);

    // Item names: each row has the room its delegate asks for.
    auto *tree = w.findChild<QTreeView *>(QStringLiteral("tvItems"));
    // Top-level rows and their direct children are collected; deeper levels are not walked. For
    // example, 2 groups with 3 items each give 8 indexes.
    QAbstractItemModel *items = tree->model();
    QList<QModelIndex> rows;
    for (int r = 0; r < items->rowCount(); ++r) {
        rows << items->index(r, 0);
        for (int c = 0; c < items->rowCount(rows.last()); ++c)
            rows << items->index(c, 0, items->index(r, 0));
    }
    for (const QModelIndex &index : qAsConst(rows)) {
        // The needed size is the delegate's size hint with a default style option. A row is also
        // reported if its right edge reaches past the viewport, where it would be cut off.
        const QRect shown = tree->visualRect(index);
        const QSize need = tree->itemDelegate()->sizeHint(QStyleOptionViewItem(), index);
        if (shown.width() < need.width() || shown.height() < need.height()
            || shown.right() >= tree->viewport()->width())
            clipped << QStringLiteral("tree row \"%1\": %2x%3, needs %4x%5").arg(index.data().toString())
                           .arg(shown.width()).arg(shown.height()).arg(need.width()).arg(need.height());
    }

    // Table titles fit their columns and the header's height.
    auto *table = w.findChild<QTableView *>(QStringLiteral("tv"));
    QHeaderView *header = table->horizontalHeader();
    // The header margin applies on both sides of a title. For example, a 60 px title with a metric
    // of 4 needs 68 px.
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < header->count(); ++c) {
        const QString title = table->model()->headerData(c, Qt::Horizontal).toString();
        const int need = header->fontMetrics().horizontalAdvance(title) + margin;
        if (header->sectionSize(c) < need)
            clipped << QStringLiteral("column \"%1\": %2 wide, needs %3").arg(title).arg(header->sectionSize(c)).arg(need);
    }
    // The header's height is checked separately against its own size hint, because the column loop
    // tests only widths.
    if (header->height() < header->sizeHint().height())
        clipped << QStringLiteral("table header: %1 high, needs %2").arg(header->height()).arg(header->sizeHint().height());

    // The dialogs, as the window opens them.
    OptionDialog options(true, &w);
    // The dialogs are built with the same kinds of arguments the window passes, the clock dialog
    // with a fixed date and time. Each is shown in turn, waited for until exposed, checked while
    // visible, and hidden again.
    dlgSyncTime clock(QDateTime(QDate(2024, 12, 28), QTime(23, 58, 59)), &w);
    DlgDownload download(&w);
    for (QDialog *dialog : { static_cast<QDialog *>(&options), static_cast<QDialog *>(&clock),
                             static_cast<QDialog *>(&download) }) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        clipped += clippedFields(dialog);
        dialog->hide();
    }

    // All findings are joined into one message prefixed with the factor, for example "at 1.5x:
    // lcdValue ... needs 120x30".
    QVERIFY2(clipped.isEmpty(), qPrintable(QStringLiteral("at %1x: ").arg(factorText) + clipped.join(QStringLiteral("; "))));
}

void TestHighDpi::desktopScale_data()
{
    QTest::addColumn<QString>("xftDpi");      // the desktop's setting, if any
    QTest::addColumn<QString>("scaleFactor"); // QT_SCALE_FACTOR, if set
    QTest::addColumn<QString>("factor");      // the window's

    // The rows expect the window's factor to equal Xft.dpi divided by 96: 144 / 96 = 1.5 and 192 /
    // 96 = 2. With no setting, the factor is 1.
    QTest::newRow("no desktop scale") << "" << "" << "1";
    QTest::newRow("Xft.dpi 144") << "144" << "" << "1.5";
    QTest::newRow("Xft.dpi 192") << "192" << "" << "2";
    QTest::newRow("QT_SCALE_FACTOR 2") << "" << "2" << "2";
}

void TestHighDpi::desktopScale()
{
    // Both kinds of child skip here, so neither starts an X server of its own.
    if (qEnvironmentVariableIsSet(ChildVariable) || qEnvironmentVariableIsSet(PlacementVariable))
        QSKIP("runs in the parent only");
    QFETCH(QString, xftDpi);
    QFETCH(QString, scaleFactor);
    QFETCH(QString, factor);
    // A missing Xvfb skips the row instead of failing it, because the check needs a real X server.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("needs Xvfb (package xvfb)");
    // Each row gets a fresh server, so an Xft.dpi merged for one row cannot leak into the next.
    // The destructor stops the server when the row returns.
    XServer x;
    QVERIFY2(!x.display.isEmpty(), "Xvfb did not start");
    if (!xftDpi.isEmpty()) {
        QProcess xrdb;
        xrdb.start(QStringLiteral("xrdb"), { QStringLiteral("-nocpp"), QStringLiteral("-display"), x.display,
                                             QStringLiteral("-merge") });
        QVERIFY2(xrdb.waitForStarted(), "needs xrdb (package x11-xserver-utils)");
        // The single resource line is written through standard input. Closing the write channel
        // ends that input so xrdb can finish.
        xrdb.write(QStringLiteral("Xft.dpi: %1\n").arg(xftDpi).toLatin1());
        xrdb.closeWriteChannel();
        QVERIFY(xrdb.waitForFinished());
        QCOMPARE(xrdb.exitCode(), 0);
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Scale and display settings inherited from the test's own environment are removed. Only the
    // row's Xft.dpi or QT_SCALE_FACTOR then decides the child's factor.
    for (const char *name : { "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                              "QT_FONT_DPI", "WAYLAND_DISPLAY" })
        env.remove(QLatin1String(name));
    if (!scaleFactor.isEmpty())
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
    // This variable carries the expected factor, not a setting, and also makes the child run
    // placementCheck.
    env.insert(QLatin1String(PlacementVariable), factor);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x.display);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("placementCheck") });
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("PASS   : TestHighDpi::placementCheck()")), qPrintable(output));
}

void TestHighDpi::placementCheck()
{
    const QString factorText = qEnvironmentVariable(PlacementVariable);
    if (factorText.isEmpty())
        QSKIP("runs in a child process on its own X server");
    const qreal factor = factorText.toDouble();

    testsupport::WindowFixture fixture;
    QVERIFY(fixture.isValid());
    Widget &w = *fixture.window();
    QVERIFY(fixture.show());
    // Exactly the desktop's: pictures are not resampled at 1x.
    QVERIFY2(qAbs(w.devicePixelRatioF() - factor) < 0.001, qPrintable(QString::number(w.devicePixelRatioF())));
    // The available geometry excludes any desktop panels. The message gives the frame's position
    // and size against the area.
    const QRect area = w.screen()->availableGeometry();
    QVERIFY2(area.contains(w.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
        .arg(w.frameGeometry().x()).arg(w.frameGeometry().y()).arg(w.frameGeometry().width())
        .arg(w.frameGeometry().height()).arg(area.width()).arg(area.height())));
    // The size is pinned only at 1x. At 2x the 1920x1080 screen is 960x540 in logical units, so a
    // 1000x600 window could not fit there.
    if (factor == 1)
        QCOMPARE(w.size(), QSize(1000, 600));
}

int main(int argc, char *argv[])
{
    Widget::prepareApplication();
    QApplication app(argc, argv);
    TestHighDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
