// On a screen at a device pixel ratio of 2 the icons come from their @2x
// drawings, not from the 1x pictures blown up.

#include "testsupport.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtTest>

class TestHiDpiIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(resources);
        testsupport::installWarningGuard();
        // The factor comes from QT_SCALE_FACTOR, which main sets before the application object
        // exists. If it did not take effect, every row would compare the wrong sizes, so the whole
        // run stops here.
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
    }
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }

    void sharpAtTwo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("logical");
        // Each row pairs a picture name with its logical size in units. The battery row uses its
        // own file name and 16 units instead of 32.
        for (const char *name : {"connect", "play", "stop", "export", "options", "measure", "item",
                                 "chart", "table", "delete", "rename", "new", "active", "live"})
            QTest::newRow(name) << QString(name) << 32;
        QTest::newRow("battery") << QString("bat2a") << 16;
    }
    void sharpAtTwo()
    {
        QFETCH(QString, name);
        QFETCH(int, logical);
        const QIcon icon(":/image/" + name + ".png");
        const QPixmap pixmap = icon.pixmap(logical, logical);
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        // The pixmap must be drawn at device pixels: 32 units at ratio 2 gives 64x64.
        QCOMPARE(pixmap.size(), QSize(2 * logical, 2 * logical));

        const QImage want(":/image/" + name + "@2x.png");
        QVERIFY(!want.isNull());
        // Both sides are brought to one format, so the comparison is pixel by pixel and not by
        // storage layout. A 1x picture scaled up would differ here.
        QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32),
                 want.convertToFormat(QImage::Format_ARGB32));
    }
};

int main(int argc, char *argv[])
{
    // This must come before the QApplication constructor, because the factor is read when the
    // application is made.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    TestHiDpiIcons test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpiicons.moc"
