// The reading table's view lays rows out by arithmetic; it must paint, hit
// and place items exactly as QTableView does in the same state.

#include "readingtableview.h"

#include "testsupport.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>

#include <cmath>

namespace {

// Six columns of text; cells of column 3 in rows divisible by 5 disabled.
// With `repeat`, the texts repeat every `repeat` rows, as a recording's
// units and values do.
class TextTable : public QAbstractTableModel
{
public:
    explicit TextTable(int rows, int repeat = 0) : rows(rows), repeat(repeat) {}
    // Texts of plain characters as a recording's numbers and times are,
    // some with letters that a font may kern, aligned left, centred and
    // right by turns.
    bool plainCharacters = false;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 6; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const int row = (repeat ? index.row() % repeat : index.row()) + 1;
        if (role == Qt::DisplayRole && plainCharacters)
            return QStringLiteral("%1%2 %3:%4").arg(row % 7 == 0 ? QStringLiteral("To") : QString()).arg(row % 100)
                .arg(index.column()).arg(row % 60, 2, 10, QLatin1Char('0'));
        if (role == Qt::DisplayRole)
            return QStringLiteral("%1·%2").arg(row).arg(index.column());
        if (role == Qt::TextAlignmentRole && plainCharacters) {
            const Qt::Alignment across[] = { Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight };
            return int(across[index.column() % 3] | Qt::AlignVCenter);
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.column() == 3 && index.row() % 5 == 0)
            f &= ~Qt::ItemIsEnabled;
        return f;
    }
    void grow(int count)
    {
        beginInsertRows(QModelIndex(), rows, rows + count - 1);
        rows += count;
        endInsertRows();
    }
    void drop(int count)
    {
        beginRemoveRows(QModelIndex(), rows - count, rows - 1);
        rows -= count;
        endRemoveRows();
    }

private:
    int rows;
    int repeat;
};

// The stock view set up as the reading table's is: the reference.
void likeReadingTable(QTableView &plain)
{
    plain.verticalHeader()->hide();
    plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// The view under test beside its reference, both shown on one model.
struct Twins {
    ReadingTableView fast;
    QTableView plain;
    QList<QTableView *> both() { return { &fast, &plain }; }
    bool show(QAbstractItemModel *model)
    {
        likeReadingTable(plain);
        for (QTableView *view : both()) {
            view->setModel(model);
            view->resize(420, 300);
            view->show();
            if (!QTest::qWaitForWindowExposed(view))
                return false;
        }
        return true;
    }
};

enum Setup {
    Plain = 0,
    Selection = 1,
    Alternate = 2,
    NoGrid = 4,
    HiddenColumn = 8,
    RightToLeft = 16,
    Focus = 32,
    DottedGrid = 64,
    // Texts that repeat, so that cells are kept and copied, and once they
    // are, the view's font changed.
    Repeated = 128,
    FontChanged = 256,
};

// A style that draws item texts its own way (a little lower): the view
// must leave them to it.

class LowerItemTexts : public QProxyStyle
{
public:
    LowerItemTexts() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element != CE_ItemViewItem) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->translate(0, 3);
        QProxyStyle::drawControl(element, option, painter, widget);
        painter->restore();
    }
};

} // namespace

class tst_ReadingTableView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::installWarningGuard(); }
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }
    void samePictureAsTableView_data();
    void samePictureAsTableView();
    void hitsAndRectsAsTableView();
    void rowsAddedWhileShown_data();
    void rowsAddedWhileShown();
    void movesAsTableView_data();
    void movesAsTableView();
    void noRowHeaderMemory();
    void barRepaintsWhenItsSliderMoves();
    void barsStillServeTheView();
};

void tst_ReadingTableView::samePictureAsTableView_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("scroll"); // -1: to the bottom
    QTest::addColumn<int>("setup");
    QTest::addColumn<bool>("uniform");

    QTest::newRow("top") << 100 << 0 << int(Plain) << true;
    QTest::newRow("partial row at the top") << 100 << 37 << int(Plain) << true;
    QTest::newRow("bottom") << 100 << -1 << int(Plain) << true;
    QTest::newRow("fewer rows than fit") << 3 << 0 << int(Plain) << true;
    QTest::newRow("selected rows, current cell with focus") << 100 << 37 << int(Selection | Focus) << true;
    QTest::newRow("alternating colours") << 100 << 53 << int(Alternate) << true;
    QTest::newRow("no grid") << 100 << 53 << int(NoGrid | Selection) << true;
    QTest::newRow("dotted grid") << 100 << 11 << int(DottedGrid) << true;
    QTest::newRow("hidden column") << 100 << 20 << int(HiddenColumn | Alternate) << true;
    QTest::newRow("right to left: the table's own layout") << 100 << 20 << int(RightToLeft | Selection) << false;
    QTest::newRow("a million rows, bottom") << 1000000 << -1 << int(Selection | Alternate) << true;
    QTest::newRow("a million rows, middle") << 1000000 << 12345679 << int(Plain) << true;
    QTest::newRow("repeated texts") << 100 << 37 << int(Repeated) << true;
    QTest::newRow("repeated texts, alternating, selection, focus")
        << 100 << 53 << int(Repeated | Alternate | Selection | Focus) << true;
    QTest::newRow("repeated texts, then another font") << 100 << 37 << int(Repeated | FontChanged) << true;
}

void tst_ReadingTableView::samePictureAsTableView()
{
    QFETCH(int, rows);
    QFETCH(int, scroll);
    QFETCH(int, setup);
    QFETCH(bool, uniform);

    TextTable model(rows, setup & Repeated ? 3 : 0);
    ReadingTableView fast;
    QTableView plain;
    likeReadingTable(plain);

    QImage pictures[2];
    QTableView *views[2] = { &fast, &plain };
    for (int i = 0; i < 2; ++i) {
        QTableView *view = views[i];
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setModel(&model);
        view->resize(420, 300);
        view->setColumnWidth(1, 90);
        view->setAlternatingRowColors(setup & Alternate);
        view->setShowGrid(!(setup & NoGrid));
        if (setup & DottedGrid)
            view->setGridStyle(Qt::DotLine);
        if (setup & HiddenColumn)
            view->hideColumn(2);
        if (setup & RightToLeft)
            view->setLayoutDirection(Qt::RightToLeft);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        if (setup & Selection) {
            view->selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            view->selectionModel()->select(model.index(rows - 1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            view->selectionModel()->setCurrentIndex(model.index(rows > 5 ? 5 : 1, 4), QItemSelectionModel::NoUpdate);
        }
        if (setup & Focus) {
            view->activateWindow();
            view->setFocus();
            QVERIFY(QTest::qWaitForWindowActive(view));
            QTRY_VERIFY(view->hasFocus());
        }
        if (scroll < 0)
            view->scrollToBottom();
        else
            view->verticalScrollBar()->setValue(scroll);
        QCoreApplication::processEvents();
        if (setup & Repeated) {
            // Seen, then kept.
            for (int paint = 0; paint < 2; ++paint)
                view->viewport()->grab();
        }
        if (setup & FontChanged) {
            QFont font = view->font();
            font.setPointSizeF(font.pointSizeF() * 1.5);
            font.setItalic(true);
            view->setFont(font);
            QCoreApplication::processEvents();
        }
        pictures[i] = view->viewport()->grab().toImage();
        view->hide();
    }
    QCOMPARE(fast.hasUniformRows(), uniform);
    QCOMPARE(fast.verticalScrollBar()->value(), plain.verticalScrollBar()->value());
    if (pictures[0] != pictures[1]) {
        pictures[0].save(QDir::temp().filePath("readingtableview-fast.png"));
        pictures[1].save(QDir::temp().filePath("readingtableview-plain.png"));
        QFAIL("the pictures differ (both saved in the temporary folder)");
    }
}

void tst_ReadingTableView::hitsAndRectsAsTableView()
{
    TextTable model(500);
    Twins views;
    QVERIFY(views.show(&model));
    ReadingTableView &fast = views.fast;
    QTableView &plain = views.plain;
    for (QTableView *view : views.both()) {
        view->hideColumn(4);
        view->verticalScrollBar()->setValue(1234);
    }
    QCoreApplication::processEvents();
    QVERIFY(fast.hasUniformRows());
    for (int y = -5; y < 320; y += 7) {
        for (int x = -3; x < 440; x += 23) {
            const QPoint p(x, y);
            QCOMPARE(fast.indexAt(p), plain.indexAt(p));
        }
    }
    for (int row : { 0, 40, 41, 45, 60, 499 }) {
        for (int column = 0; column < 6; ++column) {
            const QModelIndex index = model.index(row, column);
            QCOMPARE(fast.visualRect(index), plain.visualRect(index));
        }
    }
    QCOMPARE(fast.visualRect(QModelIndex()), plain.visualRect(QModelIndex()));
}

void tst_ReadingTableView::rowsAddedWhileShown_data()
{
    QTest::addColumn<int>("repeat");
    QTest::addColumn<bool>("ownStyle");
    QTest::addColumn<bool>("plainCharacters");
    QTest::newRow("texts of their own") << 0 << false << false;
    QTest::newRow("texts that repeat: kept cells") << 4 << false << false;
    QTest::newRow("a style that draws item texts its own way") << 0 << true << false;
    QTest::newRow("plain characters: texts set from runs") << 0 << false << true;
    QTest::newRow("plain characters, a style of its own") << 0 << true << true;
}

void tst_ReadingTableView::rowsAddedWhileShown()
{
    // As while recording: rows arrive in batches and the view follows the
    // bottom; the newest row is painted where the plain view paints it.
    QFETCH(int, repeat);
    QFETCH(bool, ownStyle);
    QFETCH(bool, plainCharacters);
    TextTable model(1000, repeat);
    model.plainCharacters = plainCharacters;
    LowerItemTexts style;
    Twins views;
    if (ownStyle) {
        for (QTableView *view : views.both())
            view->setStyle(&style);
    }
    QVERIFY(views.show(&model));
    ReadingTableView &fast = views.fast;
    QTableView &plain = views.plain;
    QScreen *screen = QGuiApplication::primaryScreen();
    for (int batch = 0; batch < 5; ++batch) {
        model.grow(7 + batch);
        fast.scrollToBottom();
        plain.scrollToBottom();
        QCoreApplication::processEvents();
        QVERIFY(fast.hasUniformRows());
        const QModelIndex newest = model.index(model.rowCount() - 1, 0);
        QVERIFY(fast.viewport()->rect().contains(fast.visualRect(newest)));
        // (A grab paints on a device of its own, after which the view
        // checks its texts again: not while plain texts are to be set
        // unchecked.)
        if (!plainCharacters)
            QCOMPARE(fast.viewport()->grab().toImage(), plain.viewport()->grab().toImage());
        // What the batch's own paint put on the screen: a grab paints again,
        // by then with texts seen before.
        QCOMPARE(screen->grabWindow(fast.winId()).toImage(), screen->grabWindow(plain.winId()).toImage());
    }
    // Texts new in every row are laid out once, by the view itself, where
    // that draws what the style draws (on whole device pixels).
    const qreal ratio = fast.devicePixelRatioF();
    if (repeat == 0 && ratio == std::round(ratio)) {
        QCOMPARE(fast.textsDrawnDirectly() > 0, !ownStyle);
        QCOMPARE(fast.textsDrawnFromRuns() > 0, !ownStyle && plainCharacters);
    }
}

void tst_ReadingTableView::movesAsTableView_data()
{
    // Keys pressed, mouse clicks ("click x y", "shift-click x y"), scrolls
    // to a row ("top/bottom/center/ensure row"), a resize ("size w h"),
    // rows taken off the end ("drop n") or added there ("grow n"), one
    // after another; after each both views must agree on the current cell,
    // the selection, the scroll bars and the viewport's size. (Only one of
    // the two windows has the focus, which shows in the current cell, so
    // pictures are compared by the tests above.)
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("behaviour");
    const int rows = QAbstractItemView::SelectRows, items = QAbstractItemView::SelectItems;

    QTest::newRow("down and up") << "Down,Down,Down,Up" << rows;
    QTest::newRow("pages down and up") << "PgDown,PgDown,PgDown,PgUp,Down" << rows;
    QTest::newRow("to the end and back") << "Ctrl+End,Up,Ctrl+Home,Down" << rows;
    QTest::newRow("along a row, end and home") << "Right,Right,Left,End,Home,Right" << items;
    QTest::newRow("past the last column and back (tab)") << "End,Tab,Tab,Backtab,Backtab,Backtab" << items;
    QTest::newRow("down a column with disabled cells") << "Right,Right,Right,Down,Down,Down,Down,Down,Up" << items;
    QTest::newRow("extended by shift") << "Down,Shift+Down,Shift+Down,Shift+PgDown" << rows;
    QTest::newRow("click, then shift-click below") << "click 30 40;shift-click 60 200;Shift+Down" << rows;
    QTest::newRow("scrolled to rows") << "top 400;bottom 20;center 700;ensure 650;ensure 999" << rows;
    QTest::newRow("narrow: columns scroll") << "size 190 200;End;Right;Home;Ctrl+End" << items;
    QTest::newRow("rows dropped below the view") << "Ctrl+End;drop 300;Down;Up" << rows;
    QTest::newRow("grown to fit, then shrunk") << "size 420 900;Down;size 420 120;Ctrl+End" << rows;
    QTest::newRow("rows dropped until they fit, then added past the view")
        << "drop 995;Down;grow 40;Ctrl+End;drop 44;grow 1" << rows;
}

void tst_ReadingTableView::movesAsTableView()
{
    QFETCH(QString, steps);
    QFETCH(int, behaviour);
    TextTable model(1000);
    ReadingTableView fast;
    QTableView plain;
    likeReadingTable(plain);
    QTableView *views[2] = { &fast, &plain };
    for (QTableView *view : views) {
        view->setSelectionBehavior(QAbstractItemView::SelectionBehavior(behaviour));
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setModel(&model);
        view->resize(420, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->setFocus();
    }

    for (const QString &step : steps.split(QRegularExpression("[;,]"))) {
        const QStringList words = step.split(' ');
        for (QTableView *view : views) {
            const int a = words.value(1).toInt();
            const int b = words.value(2).toInt();
            const QString &what = words.first();
            if (what == "click" || what == "shift-click") {
                QTest::mouseClick(view->viewport(), Qt::LeftButton,
                                  what == "click" ? Qt::NoModifier : Qt::ShiftModifier, QPoint(a, b));
            } else if (what == "top" || what == "bottom" || what == "center" || what == "ensure") {
                const QAbstractItemView::ScrollHint hint = what == "top" ? QAbstractItemView::PositionAtTop
                    : what == "bottom"                               ? QAbstractItemView::PositionAtBottom
                    : what == "center"                               ? QAbstractItemView::PositionAtCenter
                                                                     : QAbstractItemView::EnsureVisible;
                view->scrollTo(model.index(a, 2), hint);
            } else if (what == "size") {
                view->resize(a, b);
            } else if (what == "drop" || what == "grow") {
                if (view == views[0] && what == "drop")
                    model.drop(a);
                else if (view == views[0])
                    model.grow(a);
            } else {
                const QKeySequence keys(what);
                QVERIFY2(!keys.isEmpty(), qPrintable(what));
                const int combined = keys[0];
                QTest::keyClick(view, Qt::Key(combined & ~Qt::KeyboardModifierMask),
                                Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
            }
            QCoreApplication::processEvents();
        }
        const QString at = QStringLiteral("after \"%1\"").arg(step);
        QVERIFY2(fast.currentIndex() == plain.currentIndex(),
                 qPrintable(at + QStringLiteral(": current %1,%2 against %3,%4")
                                     .arg(fast.currentIndex().row())
                                     .arg(fast.currentIndex().column())
                                     .arg(plain.currentIndex().row())
                                     .arg(plain.currentIndex().column())));
        QVERIFY2(fast.selectionModel()->selection() == plain.selectionModel()->selection(), qPrintable(at));
        for (Qt::Orientation o : { Qt::Horizontal, Qt::Vertical }) {
            const QScrollBar *f = o == Qt::Horizontal ? fast.horizontalScrollBar() : fast.verticalScrollBar();
            const QScrollBar *p = o == Qt::Horizontal ? plain.horizontalScrollBar() : plain.verticalScrollBar();
            const QString bar = at + (o == Qt::Horizontal ? " horizontal: " : " vertical: ");
            QVERIFY2(f->value() == p->value(), qPrintable(bar + QStringLiteral("value %1 against %2").arg(f->value()).arg(p->value())));
            QVERIFY2(f->maximum() == p->maximum(), qPrintable(bar + QStringLiteral("maximum %1 against %2").arg(f->maximum()).arg(p->maximum())));
            QVERIFY2(f->pageStep() == p->pageStep() && f->singleStep() == p->singleStep(), qPrintable(bar + "steps"));
            QVERIFY2(f->isVisible() == p->isVisible(), qPrintable(bar + "shown"));
        }
        QVERIFY2(fast.viewport()->size() == plain.viewport()->size(), qPrintable(at + " viewport size"));
    }
}

void tst_ReadingTableView::noRowHeaderMemory()
{
    // Ten million rows shown at once and grown: the row header holds
    // nothing, so the turn costs next to no memory.
    TextTable model(0);
    ReadingTableView view;
    view.setModel(&model);
    view.resize(420, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    model.grow(10000000);
    view.scrollToBottom();
    QCoreApplication::processEvents();
    QCOMPARE(view.verticalHeader()->count(), 0);
    QCOMPARE(view.verticalScrollBar()->maximum(),
             10000000 * view.verticalHeader()->defaultSectionSize() - view.viewport()->height());
    QCOMPARE(view.indexAt(QPoint(5, view.viewport()->height() - 2)).row(), 9999999);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view.currentIndex().row(), 0);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
}

namespace {

// Fusion, counting the scroll bars it draws.
class CountingStyle : public QProxyStyle
{
public:
    CountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        if (control == CC_ScrollBar)
            ++bars;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    mutable int bars = 0;
};

} // namespace

void tst_ReadingTableView::barRepaintsWhenItsSliderMoves()
{
    // A long recording: each batch sets a new range and value, and the
    // slider, at the bottom, stays where it is to the pixel: the style
    // draws no new bar. Whatever moves the slider draws it again, and what
    // is on the screen is what a stock bar in the same state shows.
    TextTable model(1000000);
    ReadingTableView view;
    CountingStyle style;
    QScrollBar *bar = view.verticalScrollBar();
    bar->setStyle(&style);
    view.setModel(&model);
    view.resize(420, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.scrollToBottom();
    QTest::qWait(20);

    CountingStyle stockStyle;
    QScrollBar stock(Qt::Vertical);
    stock.setStyle(&stockStyle);
    stock.setAttribute(Qt::WA_DontShowOnScreen);
    stock.show();
    const auto sameAsStock = [&] {
        stock.resize(bar->size());
        stock.setRange(bar->minimum(), bar->maximum());
        stock.setPageStep(bar->pageStep());
        stock.setSingleStep(bar->singleStep());
        stock.setValue(bar->value());
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(view.winId()).toImage();
        const QImage expected = stock.grab().toImage();
        const qreal ratio = shown.devicePixelRatio();
        const QRect at(QRectF(QPointF(bar->mapTo(&view, QPoint(0, 0))) * ratio, QSizeF(bar->size()) * ratio).toRect());
        return shown.copy(at) == expected.convertToFormat(shown.format());
    };
    QVERIFY(sameAsStock());

    style.bars = 0;
    for (int batch = 0; batch < 5; ++batch) {
        model.grow(19);
        view.scrollToBottom();
        QCoreApplication::processEvents();
    }
    QCOMPARE(style.bars, 0);
    QVERIFY(sameAsStock());

    // Away from the bottom the slider creeps up as rows come, a pixel now
    // and then; and it jumps to the top and back.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    QVERIFY(style.bars > 0);
    for (int batch = 0; batch < 40; ++batch) {
        model.grow(20000);
        // The view lays the new rows out on a timer.
        QTest::qWait(5);
        QVERIFY2(sameAsStock(), qPrintable(QString::number(batch)));
    }
    style.bars = 0;
    bar->setValue(0);
    QCoreApplication::processEvents();
    QVERIFY(style.bars > 0);
    QVERIFY(sameAsStock());
    view.scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY(sameAsStock());
}

void tst_ReadingTableView::barsStillServeTheView()
{
    // The view hears of its bars' moves: it asks the model for more rows
    // once the bottom is reached.
    class Lazy : public TextTable
    {
    public:
        Lazy() : TextTable(100) {}
        bool canFetchMore(const QModelIndex &) const override { return true; }
        void fetchMore(const QModelIndex &) override { ++fetched; }
        int fetched = 0;
    } model;
    ReadingTableView view;
    view.setModel(&model);
    view.resize(420, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int before = model.fetched;
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QVERIFY(model.fetched > before);
}

QTEST_MAIN(tst_ReadingTableView)
#include "tst_readingtableview.moc"
