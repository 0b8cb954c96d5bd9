// Every picture the program names is in the resource tree that
// meterdeskcore registers when it loads, and has the size the windows
// lay out for.

#include "testsupport.h"

#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QtTest>

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // This test calls nothing else in meterdeskcore, so an as-needed link
        // would drop the library and its resources with it.
        Q_INIT_RESOURCE(resources);
        // An image that fails to decode usually only says so as a warning.
        testsupport::installWarningGuard();
    }
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }

    void picture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        const QSize icon(32, 32);
        const char *icons[] = {
            "sync.png", "print.png", "live.png", "active.png", "play.png", "new.png",
            "function.png", "pcdownload.png", "close.png", "import.png", "export.png",
            "options.png", "about.png", "rename.png", "chart.png", "save.png", "table.png",
            "rom.png", "disconnect.png", "item.png", "stop.png", "connect.png",
            "documentation.png", "calculate.png", "help.png", "measure.png", "picture.png",
            "delete.png", "text.png", "exit.png"};
        // each also drawn at twice the size for screens at a device pixel ratio of 2
        auto atTwoX = [](const char *name) {
            return QString(":/image/") + QString(name).replace(".png", "@2x.png");
        };
        for (const char *name : icons) {
            QTest::newRow(name) << QString(":/image/") + name << icon;
            QTest::addRow("%s @2x", name) << atTwoX(name) << icon * 2;
        }
        for (const char *name : {"bat0a.png", "bat1a.png", "bat2a.png", "bat3a.png"}) {
            QTest::newRow(name) << QString(":/image/") + name << QSize(16, 16);
            QTest::addRow("%s @2x", name) << atTwoX(name) << QSize(32, 32);
        }
        QTest::newRow("logo") << QString(":/image/LOGO.ico") << QSize(224, 148);
        QTest::newRow("logo, window-icon spelling") << QString(":image/LOGO.ico") << QSize(224, 148);
    }
    void picture()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), size);
        QVERIFY(image.hasAlphaChannel());
        // not a blank canvas: something is drawn, and the background shows
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        QVERIFY(opaque > image.width() * image.height() / 8);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);

        const QPixmap pixmap(path);
        QCOMPARE(pixmap.size(), size);
    }

    // The tool bars ask icons for 16 by 16.
    void toolBarSize()
    {
        const QIcon icon(":/image/connect.png");
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(16, 16).size(), QSize(16, 16));
    }
};

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
