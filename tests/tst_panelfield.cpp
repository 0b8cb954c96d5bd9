#include "panelfield.h"

#include "testsupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Counts the layout requests a widget is sent: each one lays its layout
// out again and passes the request on to the widget above.
class LayoutRequests : public QObject
{
public:
    explicit LayoutRequests(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

} // namespace

class tst_PanelField : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
    }
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }
    void newSizeOnlyPassedOn_data();
    void newSizeOnlyPassedOn();
};

void tst_PanelField::newSizeOnlyPassedOn_data()
{
    // A label with `policy` across, in a row of the window's layout, shows
    // `first` and then `second`; the window lays out again only when the
    // label's size as the layout counts it changed.
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("then"); // shown in turn; the last one counts
    QTest::addColumn<bool>("laidOut");
    const int preferred = QSizePolicy::Preferred, ignored = QSizePolicy::Ignored;
    QTest::newRow("same width") << preferred << "1.23" << QStringList { "4.56" } << false;
    QTest::newRow("wider") << preferred << "1.23" << QStringList { "-1234.56" } << true;
    QTest::newRow("same text") << preferred << "1.23" << QStringList { "1.23" } << false;
    QTest::newRow("wider, width ignored")
        << ignored << "n 5  min 1.00" << QStringList { "n 12,345  min 1.00  max 9.99" } << false;
    QTest::newRow("taller, width ignored") << ignored << "n 5" << QStringList { "n 5\nmin 1.00" } << true;
    QTest::newRow("two lines, then one, width ignored") << ignored << "n 5\nmin 1.00" << QStringList { "n 6" } << true;
    QTest::newRow("one line, two, one again, width ignored")
        << ignored << "n 5" << QStringList { "n 6\nmin 1.00", "n 7  min 1.00" } << true;
}

void tst_PanelField::newSizeOnlyPassedOn()
{
    QFETCH(int, policy);
    QFETCH(QString, first);
    QFETCH(QStringList, then);
    QFETCH(bool, laidOut);

    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    auto *label = new QLabel(first);
    label->setSizePolicy(QSizePolicy::Policy(policy), QSizePolicy::Preferred);
    rowLayout->addWidget(label);
    rowLayout->addStretch();
    column->addWidget(row);
    column->addWidget(new QLabel(QStringLiteral("below")));
    auto *field = new PanelField(label);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    LayoutRequests requests(&window);
    for (const QString &text : then) {
        requests.count = 0;
        label->setText(text);
        // Each layer posts its request to the one above.
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::sendPostedEvents();
    }
    QCOMPARE(requests.count > 0, laidOut);
    // The label fills the field, which holds the label's place.
    QCOMPARE(label->parentWidget(), field);
    QCOMPARE(label->geometry(), field->rect());
    QCOMPARE(rowLayout->indexOf(field), 0);
    if (policy == QSizePolicy::Preferred)
        QCOMPARE(field->sizeHint(), label->sizeHint());
    else
        QCOMPARE(field->sizeHint().height(), label->sizeHint().height());
    QCOMPARE(field->minimumSizeHint().height(), label->minimumSizeHint().height());
}

QTEST_MAIN(tst_PanelField)
#include "tst_panelfield.moc"
