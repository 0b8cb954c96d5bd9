// The user manual as the build makes it: the pictures of the real window,
// and the PDF typeset with them, read back with poppler's tools.

#include "testsupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs a program to its end; its exit code, and its output in *output.
int run(const QString &program, const QStringList &args, QString *output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Qt's offscreen platform leaks at exit; the tools' own code is tested elsewhere.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        *output = p.errorString();
        return -1;
    }
    *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestManual : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::installWarningGuard(); }
    void picturesAndPdf();
    void missingPictureFailsTheBuild();
};

void TestManual::picturesAndPdf()
{
    QTemporaryDir dir;
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    QString out;
    QCOMPARE(run(QStringLiteral(MD_MKSHOTS), { pictures }, &out), 0);

    // The window pictures show the window at its start-up size; the
    // failure picture is the message box with its reason.
    const QStringList names = { "window-table.png", "window-chart.png", "chart-zoomed.png", "options.png",
                                "connect-failed.png" };
    for (const QString &name : names) {
        const QImage image(QDir(pictures).filePath(name));
        QVERIFY2(!image.isNull(), qPrintable(name));
        if (name.startsWith(QLatin1String("window-")))
            QVERIFY2(image.width() >= 1000 && image.height() >= 600, qPrintable(name));
        // Not a blank grab: many colours.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours << image.pixel(x, y);
        QVERIFY2(colours.size() > 20, qPrintable(name));
    }

    const QString pdf = dir.filePath(QStringLiteral("manual.pdf"));
    QCOMPARE(run(QStringLiteral(MD_MKMANUAL), { QStringLiteral(MD_MANUAL_HTML), pdf, pictures }, &out), 0);
    QCOMPARE(run(QStringLiteral("pdfimages"), { QStringLiteral("-list"), pdf }, &out), 0);
    // A header of two lines, then one line per picture placed.
    const QStringList placed = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QVERIFY2(placed.size() >= names.size(), qPrintable(out));

    QCOMPARE(run(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") }, &out), 0);
    const QString text = out.simplified();
    for (const char *topic : { "Connecting the meter", "dialout", "udev rule", "METERDESK_PORT", "meterdesk-simulator",
                               "Recording readings", "Measurement items", "Zoom", "Cursor", "Table(XLS)",
                               "Chart(JPG)", "Options", "Troubleshooting", "options.xml" })
        QVERIFY2(text.contains(QLatin1String(topic)), topic);
}

void TestManual::missingPictureFailsTheBuild()
{
    QTemporaryDir dir;
    QString out;
    QVERIFY(run(QStringLiteral(MD_MKMANUAL), { QStringLiteral(MD_MANUAL_HTML), dir.filePath(QStringLiteral("m.pdf")),
                                                dir.path() }, &out) != 0);
    QVERIFY2(out.contains(QLatin1String("no picture")), qPrintable(out));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("m.pdf"))));
}

QTEST_GUILESS_MAIN(TestManual)
#include "tst_manual.moc"
