#include "statusline.h"

#include "testsupport.h"

#include <QElapsedTimer>
#include <QTest>

class tst_StatusLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::installWarningGuard(); }
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }
    void countFollowsTheReadings();
};

void tst_StatusLine::countFollowsTheReadings()
{
    // The count changes with every reading. It shows on a reading's own
    // turn once a second has passed since the last update; a count that
    // comes sooner waits for a later reading, or for the timer when none
    // follows. Other news shows at once, whatever the count waits for.
    StatusLine line;
    line.setRecording(true, QStringLiteral("Measure1"));
    line.refresh();
    QVERIFY(line.text().contains(QStringLiteral("0 readings")));

    line.setHeld(5, 1000);
    QVERIFY(!line.text().contains(QStringLiteral("5 readings")));
    QTRY_VERIFY_WITH_TIMEOUT(line.text().contains(QStringLiteral("5 readings over 0:00:01")), 5000);

    QTest::qWait(StatusLine::CountInterval);
    line.setHeld(6, 2000);
    QVERIFY(line.text().contains(QStringLiteral("6 readings over 0:00:02")));

    line.setHeld(7, 2100);
    QVERIFY(line.text().contains(QStringLiteral("6 readings")));
    QElapsedTimer news;
    news.start();
    line.setRecording(false);
    QVERIFY(line.text().contains(QStringLiteral("6 readings")));
    QTRY_VERIFY_WITH_TIMEOUT(line.text().contains(QStringLiteral("Not recording")), 5000);
    QVERIFY2(news.elapsed() < StatusLine::CountInterval / 2, qPrintable(QString::number(news.elapsed())));
}

QTEST_MAIN(tst_StatusLine)
#include "tst_statusline.moc"
