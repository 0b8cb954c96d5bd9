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
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

namespace {

const char ChildVariable[] = "MD_HIGHDPI_CHILD";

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
        if (!w->isVisible() || w->window() != top)
            continue;
        const bool field = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)
            || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w);
        if (!field)
            continue;
        auto *label = qobject_cast<QLabel *>(w);
        if (label && label->text().trimmed().isEmpty() && !label->pixmap(Qt::ReturnByValue))
            continue;
        const QSize need = w->minimumSizeHint();
        if (w->width() < need.width() || w->height() < need.height())
            clipped << QStringLiteral("%1: %2x%3, needs %4x%5").arg(describe(w)).arg(w->width()).arg(w->height())
                           .arg(need.width()).arg(need.height());
    }
    return clipped;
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
    if (qEnvironmentVariableIsSet(ChildVariable))
        QSKIP("runs in the parent only");
    QFETCH(QString, factor);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(ChildVariable), factor);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("childCheck") });
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("PASS   : TestHighDpi::childCheck()")), qPrintable(output));
}

void TestHighDpi::childCheck()
{
    const QString factorText = qEnvironmentVariable(ChildVariable);
    if (factorText.isEmpty())
        QSKIP("runs in a child process at one scale factor");
    const qreal factor = factorText.toDouble();

    testsupport::WindowFixture fixture;
    QVERIFY(fixture.isValid());
    Widget &w = *fixture.window();
    QVERIFY(fixture.show());
    // The factor applies on top of the screen's own (the offscreen screen
    // says 100 dpi, a little above 1x).
    QVERIFY2(w.devicePixelRatioF() >= factor - 0.01, qPrintable(QString::number(w.devicePixelRatioF())));

    // The panel with the widest texts a reading brings.
    w.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    w.findChild<QAction *>(QStringLiteral("actionStart"))->trigger();
    emit w.meter()->display(w.meter()->decodeLiveReading(
        framebuilder::ReadingFrame("-8.88").unit(1).function(2).band(1).indicators(1).live()));
    QTRY_COMPARE(w.findChild<QLabel *>(QStringLiteral("lcdValue"))->text().trimmed(), QStringLiteral("-8.88"));
    QCoreApplication::processEvents();

    QStringList clipped = clippedFields(&w);

    // Item names: each row has the room its delegate asks for.
    auto *tree = w.findChild<QTreeView *>(QStringLiteral("tvItems"));
    QAbstractItemModel *items = tree->model();
    QList<QModelIndex> rows;
    for (int r = 0; r < items->rowCount(); ++r) {
        rows << items->index(r, 0);
        for (int c = 0; c < items->rowCount(rows.last()); ++c)
            rows << items->index(c, 0, items->index(r, 0));
    }
    for (const QModelIndex &index : qAsConst(rows)) {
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
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < header->count(); ++c) {
        const QString title = table->model()->headerData(c, Qt::Horizontal).toString();
        const int need = header->fontMetrics().horizontalAdvance(title) + margin;
        if (header->sectionSize(c) < need)
            clipped << QStringLiteral("column \"%1\": %2 wide, needs %3").arg(title).arg(header->sectionSize(c)).arg(need);
    }
    if (header->height() < header->sizeHint().height())
        clipped << QStringLiteral("table header: %1 high, needs %2").arg(header->height()).arg(header->sizeHint().height());

    // The dialogs, as the window opens them.
    OptionDialog options(true, &w);
    dlgSyncTime clock(QDateTime(QDate(2024, 12, 28), QTime(23, 58, 59)), &w);
    DlgDownload download(&w);
    for (QDialog *dialog : { static_cast<QDialog *>(&options), static_cast<QDialog *>(&clock),
                             static_cast<QDialog *>(&download) }) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        clipped += clippedFields(dialog);
        dialog->hide();
    }

    QVERIFY2(clipped.isEmpty(), qPrintable(QStringLiteral("at %1x: ").arg(factorText) + clipped.join(QStringLiteral("; "))));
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
