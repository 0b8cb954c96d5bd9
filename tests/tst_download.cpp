#include "dlgdownload.h"
#include "dlgsynctime.h"

#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

QStringList unexpectedMessages;

void recordMessages(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    // The offscreen platform's note about size hints is no fault of ours.
    if (type != QtDebugMsg && type != QtInfoMsg && !msg.contains("propagateSizeHints"))
        unexpectedMessages << msg;
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void progressDialogForm();
    void progressDialogCloses_data();
    void progressDialogCloses();
    void syncDialog();
};

void TestDownload::initTestCase()
{
    qInstallMessageHandler(recordMessages);
}

void TestDownload::cleanup()
{
    const QStringList messages = unexpectedMessages;
    unexpectedMessages.clear();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
}

void TestDownload::progressDialogForm()
{
    DlgDownload dialog;
    auto *bar = dialog.findChild<QProgressBar *>("progressBar");
    auto *label = dialog.findChild<QLabel *>("label");
    QVERIFY(bar && label);
    QCOMPARE(label->text(), QString(" Downloading data...   "));
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
    QVERIFY(!bar->isTextVisible());

    // No count known: a busy bar; a known count: a plain one.
    QCOMPARE(bar->maximum(), 0);
    dialog.updatePos(0, 5);
    QCOMPARE(bar->maximum(), 0);
    dialog.updatePos(10, 4);
    QCOMPARE(bar->maximum(), 10);
    QCOMPARE(bar->value(), 4);
}

void TestDownload::progressDialogCloses_data()
{
    QTest::addColumn<QList<int>>("reports"); // total, pos pairs, 100 ms apart
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    QTest::newRow("nothing arrives") << QList<int>{} << 2900 << 4500;
    QTest::newRow("count unknown") << QList<int>{0, 1, 0, 2, 0, 3} << 3100 << 4800;
    QTest::newRow("known count reached") << QList<int>{3, 1, 3, 2, 3, 3} << 150 << 1500;
    QTest::newRow("known count short") << QList<int>{3, 1, 3, 2} << 3050 << 4800;
}

void TestDownload::progressDialogCloses()
{
    QFETCH(QList<int>, reports);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    QPointer<DlgDownload> dialog = new DlgDownload;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i + 1 < reports.size(); i += 2) {
        const int total = reports.at(i), pos = reports.at(i + 1);
        QTimer::singleShot(100 * (i / 2 + 1), dialog, [dialog, total, pos] { dialog->updatePos(total, pos); });
    }
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, dialog, &QDialog::reject);
    watchdog.start(10000);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    QTRY_VERIFY(dialog.isNull());
}

void TestDownload::syncDialog()
{
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    dlgSyncTime dialog(when, nullptr);
    auto *edit = dialog.findChild<QDateTimeEdit *>("dateTimeEdit");
    auto *button = dialog.findChild<QPushButton *>("btnSync");
    QVERIFY(edit && button);
    QCOMPARE(edit->text(), QString("2024/3/5 7:08:09"));
    QCOMPARE(button->text(), QString("Synchronize"));
    QVERIFY(dialog.windowTitle().isEmpty());

    QSignalSpy spy(&dialog, &dlgSyncTime::syncTime);
    const QDateTime edited(QDate(2031, 12, 24), QTime(18, 30, 0));
    edit->setDateTime(edited);
    button->click();
    button->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toDateTime(), edited);
    QCOMPARE(spy.at(1).at(0).toDateTime(), edited);
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
