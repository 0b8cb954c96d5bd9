// A generic Qt plug-in that the store's kill test loads into the real
// program (QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=recordprobe), so the
// program itself carries no test hooks. Once every item has its readings
// back it has the meter take every frame (no sample interval, no limit,
// repeats kept), presses Connect and Start, then prints "rows <ms since 1970>
// <rows of the reading table>" every 20 ms on standard output. With
// MD_PROBE_CLOSE_AT=N it closes the window, recording, once the item holds N
// readings, and prints "closed <readings the item held>" first.

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QTimer>

#include "mydmm.h"
#include "itemdata.h"
#include "widget.h"

#include <cstdio>

class RecordProbe : public QObject
{
    Q_OBJECT

public:
    RecordProbe()
    {
        connect(&poll, &QTimer::timeout, this, &RecordProbe::step);
        poll.start(20);
    }

private:
    static bool anyLoading(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
    {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (!index.data(Qt::ToolTipRole).toString().isEmpty() || anyLoading(model, index))
                return true;
        }
        return false;
    }

    void step()
    {
        QMainWindow *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<QMainWindow *>(w); main && main->isVisible())
                window = main;
        if (!window)
            return;
        auto *tree = window->findChild<QAbstractItemView *>(QStringLiteral("tvItems"));
        auto *table = window->findChild<QAbstractItemView *>(QStringLiteral("tv"));
        auto *connectAction = window->findChild<QAction *>(QStringLiteral("actionConnect"));
        auto *start = window->findChild<QAction *>(QStringLiteral("actionStart"));
        if (!tree || !table || !connectAction || !start)
            return;
        if (!started) {
            if (anyLoading(tree->model()))
                return;
            if (!connected) {
                connected = true;
                if (auto *main = qobject_cast<Widget *>(window)) {
                    main->meter()->setSampleRate(0);
                    main->meter()->setInfinite(true);
                    main->meter()->setSkipRepeat(false);
                }
                connectAction->trigger();
                return;
            }
            if (!start->isEnabled())
                return;
            start->trigger();
            started = true;
        }
        std::printf("rows %lld %d\n", QDateTime::currentMSecsSinceEpoch(), table->model()->rowCount());
        std::fflush(stdout);
        const int closeAt = qEnvironmentVariableIntValue("MD_PROBE_CLOSE_AT");
        auto *main = qobject_cast<Widget *>(window);
        if (closeAt > 0 && main && main->currentActiveItem()
            && main->currentActiveItem()->readingCount() >= closeAt) {
            std::printf("closed %d\n", main->currentActiveItem()->readingCount());
            std::fflush(stdout);
            poll.stop();
            window->close();
        }
    }

    QTimer poll;
    bool connected = false;
    bool started = false;
};

class RecordProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "recordprobe.json")

public:
    QObject *create(const QString &, const QString &) override { return new RecordProbe; }
};

#include "recordprobe.moc"
