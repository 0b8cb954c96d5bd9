// The reading table's view against a plain QTableView as the window had it
// (default scrolling, an empty row header; both shown, offscreen platform):
// CPU time of one recording batch, 22 rows inserted at the end, scrolled to
// the bottom and repainted, with 10^4 to 10^7 rows held. The model is a
// bare table of six text columns without row titles, like the reading
// model, so only the views' own cost is measured. Then the one turn in
// which each view takes 10^7 rows at once (a model reset, as when an item
// is shown), the first time and again, with the page faults it causes:
// QTableView's row header writes an entry per row into fresh memory.
//
//   bench_tableview [--max 10000000]

#include "readingtableview.h"

#include "benchsupport.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

using benchsupport::cpuSeconds;

class Rows : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 6; }
    QVariant headerData(int, Qt::Orientation, int) const override { return QVariant(); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        return index.column() == 0 ? QVariant(index.row() + 1) : QVariant(QStringLiteral("0.%1").arg(index.row() % 100));
    }
    void reset(int count)
    {
        beginResetModel();
        rows = count;
        endResetModel();
    }
    void grow(int count)
    {
        beginInsertRows(QModelIndex(), rows, rows + count - 1);
        rows += count;
        endInsertRows();
    }

private:
    int rows = 0;
};

// Median CPU milliseconds of one batch, after growing to `held` rows.
double batchCost(QTableView *view, int held)
{
    Rows model;
    view->setModel(&model);
    while (model.rowCount() < held) {
        model.grow(qMin(1000000, held - model.rowCount()));
        view->scrollToBottom();
        QCoreApplication::processEvents();
    }
    QVector<double> costs;
    for (int i = 0; i < 41; ++i) {
        const double start = cpuSeconds();
        model.grow(22);
        view->scrollToBottom();
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        costs << (cpuSeconds() - start) * 1000;
    }
    view->setModel(nullptr);
    std::sort(costs.begin(), costs.end());
    return costs.at(costs.size() / 2);
}

long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Wall milliseconds and minor page faults of one turn that resets the
// view's model to `count` rows and lets the view lay them out.
double showWhole(Rows *model, int count, const QByteArray &what)
{
    const long faults = minorFaults();
    QElapsedTimer clock;
    clock.start();
    model->reset(count);
    QCoreApplication::processEvents();
    const double ms = clock.nsecsElapsed() / 1e6;
    std::printf("%s | %d | %.1f | %ld\n", what.constData(), count, ms, minorFaults() - faults);
    std::fflush(stdout);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = benchsupport::start(argc, argv);
    const QStringList args = app->arguments();
    const int maxHeld = args.contains("--max") ? args.value(args.indexOf("--max") + 1).toInt() : 10000000;

    ReadingTableView fast;
    QTableView plain;
    for (QTableView *view : { static_cast<QTableView *>(&fast), &plain }) {
        view->resize(800, 600);
        view->show();
    }
    QCoreApplication::processEvents();

    std::printf("\nrows held | ReadingTableView ms/batch | QTableView ms/batch | ratio\n---|---|---|---\n");
    double fastSmallest = 0, fastLargest = 0, plainLargest = 0;
    int largest = 0;
    for (int held : { 10000, 100000, 1000000, 10000000 }) {
        if (held > maxHeld)
            break;
        const double f = batchCost(&fast, held);
        const double p = batchCost(&plain, held);
        std::printf("%d | %.2f | %.2f | %.1fx\n", held, f, p, p / f);
        std::fflush(stdout);
        if (fastSmallest == 0)
            fastSmallest = f;
        fastLargest = f;
        plainLargest = p;
        largest = held;
    }
    // The turn that shows an item of 10^7 readings, in each view.
    double fastFirst = 0, plainFirst = 0;
    if (maxHeld >= 10000000) {
        std::printf("\nshown at once | rows | ms in the turn | minor page faults\n---|---|---|---\n");
        ReadingTableView fastWhole;
        QTableView plainWhole;
        struct {
            QTableView *view;
            const char *name;
            double *first;
        } const runs[] = { { &fastWhole, "ReadingTableView", &fastFirst }, { &plainWhole, "QTableView", &plainFirst } };
        for (const auto &run : runs) {
            Rows model;
            run.view->setModel(&model);
            run.view->resize(800, 600);
            run.view->show();
            QCoreApplication::processEvents();
            const QByteArray name(run.name);
            *run.first = showWhole(&model, 10000000, name + ", first time");
            showWhole(&model, 1000, name + ", a small item");
            showWhole(&model, 10000000, name + ", again");
            run.view->setModel(nullptr);
            run.view->hide();
        }
    }

    const double growth = fastLargest / fastSmallest;
    const double gain = plainLargest / fastLargest;
    const bool growthOk = growth <= 2.0;
    const bool gainOk = largest < 10000000 || gain >= 2.0;
    std::printf("\n%s  batch cost at %d rows <= 2x the cost at 10000 (%.2fx)\n", growthOk ? "PASS" : "FAIL", largest,
                growth);
    std::printf("%s  at 10^7 rows at least 2x cheaper than QTableView (%.1fx)\n", gainOk ? "PASS" : "FAIL", gain);
    const bool showOk = maxHeld < 10000000 || fastFirst * 4 <= plainFirst;
    std::printf("%s  10^7 rows shown at once the first time in at most 1/4 of QTableView's turn (%.1f / %.1f ms)\n",
                showOk ? "PASS" : "FAIL", fastFirst, plainFirst);
    return growthOk && gainOk && showOk ? 0 : 1;
}
