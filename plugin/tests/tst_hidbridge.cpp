#include "fakehotplugsource.h"
#include "hidbridge.h"
#include "hidnotice.h"
#include "privatenamespace.h"
#include "testsupport.h"
#include "udevsender.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Set in the rerun of realUdevMonitor inside the private namespace, so that the rerun takes the
// in-namespace branch instead of starting yet another rerun.
const char *const InNamespaceVariable = "HB_HOTPLUG_IN_NETNS";
// Set only in the child process that runIsolated starts; HB_RUN_ISOLATED sees it there and runs
// the case body instead of spawning another child.
const char *const IsolatedVariable = "HB_ISOLATED_CASE";
// A case run on its own normally ends within seconds, also under the
// sanitizers; one that runs this long has hung.
constexpr int IsolatedTimeoutMs = 90000;

// The stand-in vendor library's set-up and inspection calls, resolved from
// the same file the plug-in loads, so both see one library.
struct FakeUart
{
    // If the library cannot be loaded, every function pointer stays null and ok() reports false,
    // which initTestCase and failures turn into a failed check.
    explicit FakeUart(const QString &path)
        : library(path)
    {
        if (!library.load())
            return;
        // Each name is looked up separately; a name the loaded build does not export leaves its
        // pointer null, which is how the reduced builds used by failures and initWhileOpen are
        // told apart.
        reset = resolve<void (*)()>("fakeuart_reset");
        dwordBits = resolve<int (*)()>("fakeuart_dword_bits");
        addDevice = resolve<void (*)(const char *, const char *)>("fakeuart_add_device");
        fail = resolve<void (*)(const char *, int)>("fakeuart_fail");
        setWriteStatus = resolve<void (*)(int)>("fakeuart_set_write_status");
        receive = resolve<void (*)(const void *, size_t)>("fakeuart_receive");
        pending = resolve<size_t (*)()>("fakeuart_pending");
        // writtenFn and logFn copy into a caller's buffer and return the number of bytes copied;
        // written() and log() wrap them.
        writtenFn = resolve<size_t (*)(void *, size_t)>("fakeuart_written");
        logFn = resolve<size_t (*)(char *, size_t)>("fakeuart_log");
        clearLog = resolve<void (*)()>("fakeuart_clear_log");
        openCount = resolve<int (*)()>("fakeuart_open_count");
        foreignCalls = resolve<int (*)()>("fakeuart_foreign_calls");
        setReadAnswer = resolve<void (*)(int, size_t)>("fakeuart_set_read_answer");
        readCalls = resolve<int (*)(int *)>("fakeuart_read_calls");
    }

    template<typename Fn>
    Fn resolve(const char *name)
    {
        return reinterpret_cast<Fn>(library.resolve(name));
    }

    // Only three pointers are tested; the others are called later without a check, so a build
    // meant for these tests has to export them all.
    bool ok() const { return reset && foreignCalls && readCalls; }

    QStringList log() const
    {
        // A 64 KiB zero-filled buffer is cut down to the returned count. The text is then split
        // into one entry per line with empty lines dropped, so "Open 0 ...\nClose 0\n" becomes two
        // entries.
        QByteArray text(65536, '\0');
        text.truncate(int(logFn(text.data(), size_t(text.size()))));
        return QString::fromLatin1(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QByteArray written() const
    {
        // Same scheme for the bytes the plug-in passed to Write since the last reset, kept as raw
        // bytes rather than lines.
        QByteArray bytes(65536, '\0');
        bytes.truncate(int(writtenFn(bytes.data(), size_t(bytes.size()))));
        return bytes;
    }

    QLibrary library;
    void (*reset)() = nullptr;
    int (*dwordBits)() = nullptr;
    void (*addDevice)(const char *, const char *) = nullptr;
    void (*fail)(const char *, int) = nullptr;
    void (*setWriteStatus)(int) = nullptr;
    void (*receive)(const void *, size_t) = nullptr;
    size_t (*pending)() = nullptr;
    size_t (*writtenFn)(void *, size_t) = nullptr;
    size_t (*logFn)(char *, size_t) = nullptr;
    void (*clearLog)() = nullptr;
    int (*openCount)() = nullptr;
    int (*foreignCalls)() = nullptr;
    void (*setReadAnswer)(int, size_t) = nullptr;
    int (*readCalls)(int *) = nullptr;
};

// Host-visible signals in the order they came, with the device count.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    // Signals are named by string because the bridge's type comes from the plug-in. Each of the
    // four parameterless signals goes to record(), which recovers the name of whichever one fired.
    explicit SignalRecorder(QObject *bridge)
    {
        for (const char *signal : { SIGNAL(opened()), SIGNAL(closed()), SIGNAL(removed()), SIGNAL(arrival()) })
            connect(bridge, signal, this, SLOT(record()));
        connect(bridge, SIGNAL(usbRefreshed(int)), this, SLOT(recordCount(int)));
    }

    // Shared by every slot, so one list shows the relative order of all five signals.
    QStringList names;

public slots:
    // Stores the bare method name without parentheses, e.g. "opened", taken from the sender's
    // meta-object at the index of the signal that fired.
    void record() { names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()); }
    // Folds the count into the text, e.g. "usbRefreshed(2)", so a test can compare the whole
    // sequence with one string list.
    void recordCount(int count) { names << QStringLiteral("usbRefreshed(%1)").arg(count); }
};

// Receives read() and, the first time, runs a nested event loop for a
// while, as a modal dialog would; onFirst runs just before it.
class NestedLoopReceiver : public QObject
{
    Q_OBJECT

public:
    QByteArray got;
    // depth counts how many onRead calls are active at once; maxDepth keeps the largest value
    // seen, so 1 means no read() was delivered while an earlier one was still inside this slot.
    int depth = 0;
    int maxDepth = 0;
    std::function<void()> onFirst;

public slots:
    // The hook is moved out and cleared before it runs, so a read that arrives during the inner
    // loop neither runs it again nor starts a second loop.
    void onRead(const QByteArray &data)
    {
        got += data;
        maxDepth = qMax(maxDepth, ++depth);
        if (onFirst) {
            const auto hook = std::move(onFirst);
            onFirst = nullptr;
            hook();
            QEventLoop loop;
            // 400 ms is long enough for several of the plug-in's 100 ms polls to fall inside the
            // nested loop.
            QTimer::singleShot(400, &loop, &QEventLoop::quit);
            loop.exec();
        }
        --depth;
    }
};

// Debug lines, for the read thread's give-up message.
QStringList debugLines;
// The handler that was installed before, so other output and the warning guard still see every
// message.
QtMessageHandler chainedHandler = nullptr;

// Keeps only debug-level text, which is where the read thread's give-up message is reported;
// cleanup checks for it after each test.
void debugCollector(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (type == QtDebugMsg)
        debugLines << msg;
    if (chainedHandler)
        chainedHandler(type, context, msg);
}

// Starts at methodOffset, so only methods the given class itself declares are listed, not those
// inherited from its base.
QStringList methodSignatures(const QMetaObject *meta)
{
    QStringList out;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        out << QString::fromLatin1(meta->method(i).methodSignature());
    return out;
}

// The short name is the last path section of the node, so "/dev/hidraw0" gives "hidraw0"; syspath
// stays empty unless one is given.
HotPlugEvent hidEvent(const QString &action, const QString &node, const QString &syspath = QString())
{
    HotPlugEvent event { action, QStringLiteral("hidraw"), node.section(QLatin1Char('/'), -1), node };
    event.syspath = syspath;
    return event;
}

// Runs the current test function and data row again in a child process of
// this program, so that a crash or a hang there fails that case alone.
bool runIsolated(QString *failure)
{
    // An empty data tag means the function has no data rows; then only the function name is
    // passed.
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(IsolatedVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // QTest accepts "function:tag" on the command line to run just that row, so the child repeats
    // exactly the current case.
    child.start(QCoreApplication::applicationFilePath(), { tag.isEmpty() ? function : function + ':' + tag });
    // On timeout the child is killed and waited for, so its merged output can still be read for
    // the failure text.
    if (!child.waitForFinished(IsolatedTimeoutMs)) {
        child.kill();
        child.waitForFinished();
        *failure = QStringLiteral("hung; killed after %1 s:\n%2")
                       .arg(IsolatedTimeoutMs / 1000)
                       .arg(QString::fromLocal8Bit(child.readAll()));
        return false;
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    // The line QTest prints for a passing row, e.g. "PASS   :
    // tst_HidBridge::boundedDeviceList(most a DWORD holds)". A clean exit without it, such as a
    // skipped case, still counts as failure.
    const QString passLine = QStringLiteral("PASS   : tst_HidBridge::%1(%2)").arg(function, tag);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !output.contains(passLine)) {
        *failure = output;
        return false;
    }
    return true;
}

// A hidraw node's sysfs path. noticeMapping cuts it at different depths to get the USB device, the
// USB interface and the HID parent.
const QString HidSyspath = QStringLiteral(
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:10C4:EA80.0001/hidraw/hidraw0");

} // namespace

// At the top of a case whose fault could crash or hang this program.
#define HB_RUN_ISOLATED()                                                                                            \
    do {                                                                                                             \
        if (!qEnvironmentVariableIsSet(IsolatedVariable)) {                                                          \
            QString failure;                                                                                         \
            QVERIFY2(runIsolated(&failure), qPrintable(failure));                                                    \
            return;                                                                                                  \
        }                                                                                                            \
    } while (false)

// Each private slot is one test; the fields below hold the loaded module and its two interface
// views, and cleanup clears them after every test.
class tst_HidBridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entryPointsAndMetadata();
    void interfacesAndMetaObject();
    void vendorCallsOfAHostSession_data();
    void vendorCallsOfAHostSession();
    void readsArriveInChunks();
    void closeRightAfterOpen();
    void failures_data();
    void failures();
    void refreshWhileOpenChangesNothing();
    void receiverWithNestedEventLoop();
    void boundedDeviceList_data();
    void boundedDeviceList();
    void slowReadLeavesHostRunning();
    void initWhileOpen_data();
    void initWhileOpen();
    void readAnswers_data();
    void readAnswers();
    void noticeMapping_data();
    void noticeMapping();
    void notificationOrders_data();
    void notificationOrders();
    void deleteAndUnloadWhileOpen();
    void realUdevMonitor();

private:
    // Loads the plug-in and casts it as a host does (steps 1 and 2).
    bool loadHost();
    // init() with the library of this run, after listing the given bridges.
    void initWith(const QStringList &serialsAndPaths);
    // Finds the top-level widget whose class name is "USBNotification", which init() on the bridge
    // creates; returns null if there is none.
    QWidget *notificationWindow() const;
    void realUdevMonitorInNamespace();

    // Taken from HB_FAKE_LIBRARY once; init() on the bridge gets this path in every case except
    // those that pass another build.
    QString libraryPath;
    std::unique_ptr<FakeUart> fake;
    std::unique_ptr<QPluginLoader> loader;
    QObject *instance = nullptr;
    // QPointer, so cleanup deletes only an instance that the test has not already deleted or
    // unloaded.
    QPointer<QObject> hostInstance;
    // Two casts of one object that sit at different addresses, as interfacesAndMetaObject checks;
    // neither owns anything.
    HidBridgeInf *bridge = nullptr;
    SerialDeviceInf *device = nullptr;
};

void tst_HidBridge::initTestCase()
{
    testsupport::installWarningGuard();
    // Registered here first, so the type's entry never points into the
    // plug-in, which the tests unload.
    qRegisterMetaType<HotPlugEvent>("HotPlugEvent");
    // Installed once for the whole run and chained to the previous handler.
    chainedHandler = qInstallMessageHandler(debugCollector);
    libraryPath = qEnvironmentVariable("HB_FAKE_LIBRARY");
    QVERIFY2(!libraryPath.isEmpty(), "HB_FAKE_LIBRARY names the stand-in vendor library");
    fake = std::make_unique<FakeUart>(libraryPath);
    QVERIFY2(fake->ok(), qPrintable(fake->library.errorString()));
    QCOMPARE(fake->dwordBits(), qEnvironmentVariableIntValue("HB_FAKE_BITS"));
}

void tst_HidBridge::init()
{
    // Clears devices, failure switches, logs and counters left by the previous test; the plug-in
    // sees this state because it loads the same file.
    fake->reset();
    debugLines.clear();
    // A new loader each time, so that cleanup's unload really drops the module and the next test
    // gets a fresh static instance.
    loader = std::make_unique<QPluginLoader>(QStringLiteral(HB_PLUGIN));
}

void tst_HidBridge::cleanup()
{
    // Each test starts with a new instance and a freshly loaded plug-in.
    delete hostInstance;
    if (loader) {
        // The instance is deleted before the unload, so no plug-in code is left running when the
        // module goes.
        loader->unload();
        loader.reset();
    }
    instance = nullptr;
    bridge = nullptr;
    device = nullptr;
    // The read thread's stop must never give up in any test; a message logged in one test is
    // caught in that test's cleanup.
    QVERIFY(!debugLines.contains(QStringLiteral("Failed to stop the ThreadTask.")));
    TESTSUPPORT_CHECK_WARNINGS();
}

bool tst_HidBridge::loadHost()
{
    // The loader creates the instance once; later calls return the same object, which
    // entryPointsAndMetadata checks.
    instance = loader->instance();
    hostInstance = instance;
    if (!instance) {
        qWarning("%s", qPrintable(loader->errorString()));
        return false;
    }
    bridge = qobject_cast<HidBridgeInf *>(instance);
    device = qobject_cast<SerialDeviceInf *>(instance);
    // Both casts are needed: the host drives the library side through bridge and the serial side
    // through device.
    return bridge && device;
}

void tst_HidBridge::initWith(const QStringList &serialsAndPaths)
{
    // Takes entries two at a time as serial then path; a trailing odd entry is ignored. {"SN-A",
    // "/dev/hidraw3"} adds one device.
    for (int i = 0; i + 1 < serialsAndPaths.size(); i += 2)
        fake->addDevice(serialsAndPaths[i].toUtf8().constData(), serialsAndPaths[i + 1].toUtf8().constData());
    bridge->init(libraryPath);
}

QWidget *tst_HidBridge::notificationWindow() const
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "USBNotification") == 0)
            return widget;
    }
    return nullptr;
}

void tst_HidBridge::entryPointsAndMetadata()
{
    const QJsonObject meta = loader->metaData();
    QCOMPARE(meta.value(QStringLiteral("IID")).toString(), QStringLiteral("com.lorvane.HidBridgeInf"));
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("HidBridge"));
    // The plug-in declares no custom metadata block.
    QVERIFY(meta.value(QStringLiteral("MetaData")).toObject().isEmpty());
    // moc records the major and minor version the module was built with.
    QCOMPARE(meta.value(QStringLiteral("version")).toInt() >> 8, QT_VERSION >> 8);
#ifdef QT_NO_DEBUG
    QCOMPARE(meta.value(QStringLiteral("debug")).toBool(), false);
#endif

    QVERIFY(loadHost());
    // A second QLibrary on the same file shares the module the loader already mapped, so its entry
    // point returns the loader's instance.
    QLibrary module(QStringLiteral(HB_PLUGIN));
    QVERIFY(module.load());
    using InstanceFn = QObject *(*)();
    const auto entry = reinterpret_cast<InstanceFn>(module.resolve("qt_plugin_instance"));
    const auto query = reinterpret_cast<const char *(*)()>(module.resolve("qt_plugin_query_metadata"));
    QVERIFY(entry && query);
    // Qt 5.15's moc writes the marker "QTMETADATA !" before its CBOR form.
    QVERIFY(qstrncmp(query(), "QTMETADATA", 10) == 0);
    QCOMPARE(entry(), instance);
    QCOMPARE(loader->instance(), instance);
    // Only the entry points leave the module.
    QVERIFY(!module.resolve("_ZN9HidBridge7refreshEv"));

    QPointer<QObject> first(instance);
    // Deleting the instance clears the entry point's guarded pointer, so the next call builds a
    // new instance and the call after that returns the same one.
    delete instance;
    QVERIFY(first.isNull());
    QObject *second = entry();
    QVERIFY(second);
    QCOMPARE(entry(), second);
    QVERIFY(qobject_cast<HidBridgeInf *>(second));
    delete second;
    // The loader still holds the module, so this unload only drops this handle's reference.
    module.unload();
}

void tst_HidBridge::interfacesAndMetaObject()
{
    QVERIFY(loadHost());
    // The two interfaces are separate subobjects; a C-style cast between them would give a wrong
    // pointer.
    QVERIFY(static_cast<void *>(bridge) != static_cast<void *>(device));
    QCOMPARE(device->object(), instance);
    // qt_metacast answers both the IID and the plain interface name with the matching subobject,
    // and class names with the object itself.
    QCOMPARE(instance->qt_metacast("com.lorvane.HidBridgeInf"), static_cast<void *>(bridge));
    QCOMPARE(instance->qt_metacast("HidBridgeInf"), static_cast<void *>(bridge));
    QCOMPARE(instance->qt_metacast("com.lorvane.SerialDeviceInf"), static_cast<void *>(device));
    QCOMPARE(instance->qt_metacast("SerialDeviceInf"), static_cast<void *>(device));
    QCOMPARE(instance->qt_metacast("HidBridge"), static_cast<void *>(instance));
    QCOMPARE(instance->qt_metacast("SerialDev"), static_cast<void *>(instance));
    QCOMPARE(instance->qt_metacast("QObject"), static_cast<void *>(instance));
    // A null name and an unknown IID both give null rather than any subobject.
    QCOMPARE(instance->qt_metacast(nullptr), nullptr);
    QCOMPARE(instance->qt_metacast("com.lorvane.Other"), nullptr);

    const QMetaObject *meta = instance->metaObject();
    QCOMPARE(meta->className(), "HidBridge");
    QCOMPARE(meta->superClass()->className(), "SerialDev");
    // Declaration order: three signals, then the slots. readData appears here and in the base list
    // because each class declares it.
    QCOMPARE(methodSignatures(meta),
             QStringList({ "usbRefreshed(int)", "removed()", "arrival()", "slotUsbRemoved()", "slotUsbArrival()",
                           "readData()" }));
    QCOMPARE(methodSignatures(meta->superClass()),
             QStringList({ "opened()", "closed()", "read(QByteArray)", "readData()" }));

    // The base's flag setter changes the state and says nothing.
    auto *serial = static_cast<SerialDev *>(instance);
    SignalRecorder recorder(instance);
    // setOpen only flips the flag: opened() and closed() come from open() and close(), not from
    // here.
    serial->setOpen(true);
    QVERIFY(serial->isOpen());
    serial->setOpen(false);
    QVERIFY(recorder.names.isEmpty());

    // connectSignal: Qt's signature strings, both ways.
    auto *hid = static_cast<HidBridge *>(serial);
    // The last argument chooses connect (true) or disconnect (false). The recorder is already
    // connected to arrival() by its constructor, so one more connection makes slotUsbArrival
    // record "arrival" twice.
    QVERIFY(hid->connectSignal(SIGNAL(arrival()), &recorder, SLOT(record()), true));
    testsupport::allowWarning(QStringLiteral("^QObject::connect: No such signal HidBridge::noSuchSignal\\(\\)"));
    // A missing signal is reported by QObject::connect as a warning, which allowWarning marks as
    // expected; connectSignal returns false.
    QVERIFY(!hid->connectSignal(SIGNAL(noSuchSignal()), &recorder, SLOT(record()), true));
    QMetaObject::invokeMethod(instance, "slotUsbArrival");
    QCOMPARE(recorder.names, QStringList({ "arrival", "arrival" }));
    QVERIFY(hid->connectSignal(SIGNAL(arrival()), &recorder, SLOT(record()), false));
    // The first disconnect removes the matching connection, so this second one finds none and
    // returns false.
    QVERIFY(!hid->connectSignal(SIGNAL(arrival()), &recorder, SLOT(record()), false));
}

void tst_HidBridge::vendorCallsOfAHostSession_data()
{
    QTest::addColumn<bool>("configure");
    QTest::addColumn<QStringList>("bridges");
    QTest::addColumn<QStringList>("listCalls");
    QTest::addColumn<QString>("configCall");

    const QStringList one { "SN-A", "/dev/hidraw3" };
    const QStringList listOne { "GetNumDevices 0x10c4 0xea80", "GetString 0 0x10c4 0xea80 4",
                                "GetString 0 0x10c4 0xea80 3" };
    QTest::newRow("defaults") << false << one << listOne << "SetUartConfig 0 9600 3 0 0 0";
    // setUartConfig(19200, 3, 1, 2) is logged as "19200 3 2 1 0": the last two arguments come out
    // swapped in the vendor call.
    QTest::newRow("19200 even, long stop bit") << true << one << listOne << "SetUartConfig 0 19200 3 2 1 0";
    // Listing reaches index 1, but open still uses index 0.
    QTest::newRow("two bridges: the first opens")
        << false << QStringList { "SN-A", "/dev/hidraw3", "SN-B", "/dev/hidraw4" }
        << (listOne + QStringList { "GetString 1 0x10c4 0xea80 4", "GetString 1 0x10c4 0xea80 3" })
        << "SetUartConfig 0 9600 3 0 0 0";
}

void tst_HidBridge::vendorCallsOfAHostSession()
{
    QFETCH(bool, configure);
    QFETCH(QStringList, bridges);
    QFETCH(QStringList, listCalls);
    QFETCH(QString, configCall);

    QVERIFY(loadHost());
    SignalRecorder recorder(device->object());
    if (configure)
        bridge->setUartConfig(19200, 3, 1, 2);
    initWith(bridges);
    QCOMPARE(fake->log(), listCalls);
    // One usbRefreshed per init, carrying the number of listed pairs: 2 entries give 1, 4 entries
    // give 2.
    QCOMPARE(recorder.names, QStringList { QStringLiteral("usbRefreshed(%1)").arg(bridges.size() / 2) });
    QCOMPARE(bridge->deviceCount(), bridges.size() / 2);

    fake->clearLog();
    QVERIFY(device->open());
    // A second open while already open fails and makes no vendor call, since the log below shows
    // just one open sequence.
    QVERIFY(!device->open());
    // Settings given while open wait for the next open.
    bridge->setUartConfig(115200, 2, 0, 1);
    QCOMPARE(fake->log(),
             QStringList({ "Open 0 0x10c4 0xea80", configCall, "SetTimeouts 0 0 500", "FlushBuffers 0 1 1" }));

    fake->clearLog();
    fake->setWriteStatus(0x12);
    QCOMPARE(device->write(QByteArrayLiteral("\xAB\xCD\x01")), 0x12);
    fake->setWriteStatus(0);
    // An empty write still reaches the library as "Write 0 0".
    QCOMPARE(device->write(QByteArray()), 0);
    QCOMPARE(fake->log().filter(QStringLiteral("Write")), QStringList({ "Write 0 3", "Write 0 0" }));
    QCOMPARE(fake->written(), QByteArrayLiteral("\xAB\xCD\x01"));

    fake->clearLog();
    device->close();
    QCOMPARE(fake->log(), QStringList { "Close 0" });
    QCOMPARE(fake->openCount(), 0);
    // Once closed, write returns 3 without any vendor call, as the unchanged log below shows.
    QCOMPARE(device->write(QByteArrayLiteral("x")), 3);
    // No read thread left, and any poll still queued finds the bridge closed.
    QTest::qWait(300);
    QCOMPARE(fake->log(), QStringList { "Close 0" });
    // mid(1) skips the usbRefreshed from init.
    QCOMPARE(recorder.names.mid(1), QStringList({ "opened", "closed" }));
    QCOMPARE(fake->foreignCalls(), 0);
}

void tst_HidBridge::readsArriveInChunks()
{
    QVERIFY(loadHost());
    initWith({ "SN-A", "/dev/hidraw3" });
    QSignalSpy reads(device->object(), SIGNAL(read(QByteArray)));
    QVERIFY(device->open());

    QByteArray sent;
    // 2500 bytes with values i*7 truncated to a byte, so a lost or reordered chunk shows in the
    // comparison.
    for (int i = 0; i < 2500; ++i)
        sent.append(char(i * 7));
    fake->receive(sent.constData(), size_t(sent.size()));
    // Three polls at 100 ms; allow for a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(fake->pending(), size_t(0), 5000);
    // Reads take at most 1024 bytes, so 2500 bytes arrive as 1024 + 1024 + 452: three signals.
    QTRY_COMPARE(reads.count(), 3);
    QByteArray got;
    for (const QList<QVariant> &args : qAsConst(reads)) {
        const QByteArray chunk = args.at(0).toByteArray();
        QVERIFY(!chunk.isEmpty() && chunk.size() <= 1024);
        got += chunk;
    }
    QCOMPARE(got, sent);
    QVERIFY(fake->log().contains(QStringLiteral("Read 0 1024")));

    // Empty polls say nothing.
    QTest::qWait(300);
    QCOMPARE(reads.count(), 3);
    device->close();
    QCOMPARE(fake->foreignCalls(), 0);
}

void tst_HidBridge::closeRightAfterOpen()
{
    QVERIFY(loadHost());
    initWith({ "SN-A", "/dev/hidraw3" });
    SignalRecorder recorder(device->object());
    // Close straight after open, three times: the signals must pair up with no stray poll between
    // them.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(device->open());
        device->close();
    }
    QCOMPARE(recorder.names, QStringList({ "opened", "closed", "opened", "closed", "opened", "closed" }));
    fake->clearLog();
    // A poll queued by an earlier open must make no vendor call once the bridge is closed.
    QTest::qWait(250);
    QCOMPARE(fake->log(), QStringList());
}

void tst_HidBridge::failures_data()
{
    // An empty library means this run's build; otherwise a path to another build, or one that does
    // not exist.
    QTest::addColumn<QString>("library"); // empty: this run's
    QTest::addColumn<QStringList>("bridges");
    QTest::addColumn<QString>("switchOn");
    QTest::addColumn<QStringList>("signalsAfterInit");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("writeStatus");

    const QStringList one { "SN-A", "/dev/hidraw3" };
    const QString mine;
    // A path that does not exist: nothing loads, so init lists nothing and emits nothing.
    QTest::newRow("no library") << "/nonexistent/libslabhidtouart.so" << one << QString() << QStringList() << 0
                                << false << 3;
    QTest::newRow("GetString missing") << HB_FAKE_NOSTRING << one << QString() << QStringList() << 0 << false << 3;
    QTest::newRow("SetTimeouts missing") << HB_FAKE_NOCONFIG << one << QString() << QStringList { "usbRefreshed(1)" }
                                         << 1 << false << 3;
    QTest::newRow("Read and Write missing")
        << HB_FAKE_NOIO << one << QString() << QStringList { "usbRefreshed(1)" } << 1 << true << 3;
    // When the count call fails, init emits no usbRefreshed at all, unlike "no bridge", which
    // reports 0.
    QTest::newRow("GetNumDevices fails") << mine << one << "GetNumDevices" << QStringList() << 0 << false << 3;
    QTest::newRow("Open fails") << mine << one << "Open" << QStringList { "usbRefreshed(1)" } << 1 << false << 3;
    QTest::newRow("null handle") << mine << one << "NullHandle" << QStringList { "usbRefreshed(1)" } << 1 << false
                                 << 3;
    QTest::newRow("no bridge") << mine << QStringList() << QString() << QStringList { "usbRefreshed(0)" } << 0
                               << false << 3;
    // Pairs with an empty serial or path are skipped, so only SN-C is listed.
    QTest::newRow("empty serial or path left out")
        << mine << QStringList { "", "/dev/hidraw1", "SN-B", "", "SN-C", "/dev/hidraw5" } << QString()
        << QStringList { "usbRefreshed(1)" } << 1 << true << 0;
    // The second bridge's strings cannot be read: it must not be listed
    // with the first one's.
    QTest::newRow("unreadable strings") << mine << QStringList { "SN-A", "/dev/hidraw3", "\x01", "\x01" } << QString()
                                        << QStringList { "usbRefreshed(1)" } << 1 << true << 0;
    // 300- and 600-character strings must still be listed and the bridge must still open.
    QTest::newRow("strings filling their buffers")
        << mine << QStringList { QString(300, QLatin1Char('S')), QString(600, QLatin1Char('P')) } << QString()
        << QStringList { "usbRefreshed(1)" } << 1 << true << 0;
}

void tst_HidBridge::failures()
{
    QFETCH(QString, library);
    QFETCH(QStringList, bridges);
    QFETCH(QString, switchOn);
    QFETCH(QStringList, signalsAfterInit);
    QFETCH(int, count);
    QFETCH(bool, opens);
    QFETCH(int, writeStatus);

    // The other builds have their own copy of the state: set that one up.
    std::unique_ptr<FakeUart> other;
    FakeUart *lib = fake.get();
    // Only an existing build gets its own FakeUart; for the missing path the devices go into this
    // run's library, which init then never uses.
    if (!library.isEmpty() && QFile::exists(library)) {
        other = std::make_unique<FakeUart>(library);
        QVERIFY(other->ok());
        lib = other.get();
        lib->reset();
    }
    for (int i = 0; i + 1 < bridges.size(); i += 2) {
        // "\x01" stands for a string the library cannot give.
        const QByteArray serial = bridges[i].toUtf8(), path = bridges[i + 1].toUtf8();
        lib->addDevice(serial == "\x01" ? nullptr : serial.constData(), path == "\x01" ? nullptr : path.constData());
    }
    if (!switchOn.isEmpty())
        lib->fail(switchOn.toLatin1().constData(), 1);

    QVERIFY(loadHost());
    SignalRecorder recorder(device->object());
    bridge->init(library.isEmpty() ? libraryPath : library);
    QCOMPARE(recorder.names, signalsAfterInit);
    QCOMPARE(bridge->deviceCount(), count);
    QCOMPARE(device->open(), opens);
    QCOMPARE(recorder.names.contains(QStringLiteral("opened")), opens);
    QCOMPARE(device->write(QByteArrayLiteral("ping")), writeStatus);
    if (opens) {
        // 150 ms lets at least one poll run before close.
        QTest::qWait(150);
        device->close();
    }
    // No handle is left open after a failed open or after close.
    QCOMPARE(lib->openCount(), 0);
    // Nothing the library lacks and nothing on a closed bridge was called.
    if (!opens) {
        const QStringList calls = lib->log();
        // The log must show no transfer or configuration call made on a bridge that never opened.
        QVERIFY2(calls.filter(QRegularExpression("^(Write|Read|SetUartConfig|SetTimeouts|FlushBuffers)")).isEmpty(),
                 qPrintable(calls.join(" | ")));
    }
}

void tst_HidBridge::refreshWhileOpenChangesNothing()
{
    QVERIFY(loadHost());
    initWith({ "SN-A", "/dev/hidraw3" });
    QVERIFY(device->open());
    // Added after open, so only a refresh that actually re-lists would see it.
    fake->addDevice("SN-B", "/dev/hidraw4");
    SignalRecorder recorder(device->object());
    fake->clearLog();
    // refresh returns false while open and leaves the list as it was, without asking the library
    // for the count.
    QVERIFY(!bridge->refresh());
    QCOMPARE(bridge->deviceCount(), 1);
    QVERIFY(recorder.names.isEmpty());
    QVERIFY(fake->log().filter(QStringLiteral("GetNumDevices")).isEmpty());
    device->close();
    QVERIFY(bridge->refresh());
    // After close, the refresh lists both bridges.
    QCOMPARE(recorder.names, QStringList({ "closed", "usbRefreshed(2)" }));
}

void tst_HidBridge::receiverWithNestedEventLoop()
{
    // A host slot that shows a modal dialog runs an event loop of its own
    // while the plug-in is still inside read(); polls keep arriving there.
    QVERIFY(loadHost());
    initWith({ "SN-A", "/dev/hidraw3" });
    NestedLoopReceiver receiver;
    // Runs during the first delivery, queuing "second" so that it is polled while the nested loop
    // runs.
    receiver.onFirst = [this] { fake->receive("second", 6); };
    // A direct connection makes onRead run inside the plug-in's emit, so the nested loop runs
    // while read() is still being delivered.
    QVERIFY(QObject::connect(device->object(), SIGNAL(read(QByteArray)), &receiver, SLOT(onRead(QByteArray)),
                             Qt::DirectConnection));
    QVERIFY(device->open());
    fake->receive("first", 5);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.got, QByteArrayLiteral("firstsecond"), 5000);
    // The second chunk must reach onRead only after the first call has returned, not inside the
    // nested loop.
    QCOMPARE(receiver.maxDepth, 1);
    device->close();
}

void tst_HidBridge::boundedDeviceList_data()
{
    QTest::addColumn<bool>("slowStrings");
    QTest::addColumn<int>("most");

    // Every number answers with strings, as far as the count reaches.
    QTest::newRow("most a DWORD holds") << false << HidBridge::MaxDevices;
    // 60 ms a bridge: the list stops once a refresh has held the thread
    // for 100 ms.
    QTest::newRow("most a DWORD holds, slow strings") << true << 2;
}

void tst_HidBridge::boundedDeviceList()
{
    // A count that is not bounded could hang or exhaust memory, so this case runs in a child
    // process.
    HB_RUN_ISOLATED();
    QFETCH(bool, slowStrings);
    QFETCH(int, most);

    // A real bridge first, so that the listed one opens.
    fake->addDevice("SN-A", "/dev/hidraw3");
    fake->fail("HugeCount", 1);
    fake->fail("SlowGetString", slowStrings);
    QVERIFY(loadHost());
    SignalRecorder recorder(device->object());
    for (int round = 0; round < 2; ++round) {
        fake->clearLog();
        if (round == 0)
            bridge->init(libraryPath);
        else
            QVERIFY(bridge->refresh());
        const int listed = bridge->deviceCount();
        // At least the real bridge, and never more than the row allows.
        QVERIFY2(listed >= 1 && listed <= most, qPrintable(QString::number(listed)));
        QCOMPARE(recorder.names, QStringList { QStringLiteral("usbRefreshed(%1)").arg(listed) });
        // No number past the listed ones was asked about.
        QCOMPARE(fake->log().filter(QStringLiteral("GetString")).size(), 2 * listed);
        recorder.names.clear();
    }
    fake->clearLog();
    QVERIFY(device->open());
    // Index 0 is the real bridge added first, so open goes to it.
    QCOMPARE(fake->log().value(0), QStringLiteral("Open 0 0x10c4 0xea80"));
    device->close();
}

void tst_HidBridge::slowReadLeavesHostRunning()
{
    HB_RUN_ISOLATED();
    fake->fail("SlowRead", 1);
    QVERIFY(loadHost());
    initWith({ "SN-A", "/dev/hidraw3" });
    QSignalSpy reads(device->object(), SIGNAL(read(QByteArray)));
    QVERIFY(device->open());
    fake->receive("slow", 4);

    // The host's own timer, over two seconds with 150 ms reads: a read
    // never follows straight on the last one, so the host gets its turns.
    int ticks = 0;
    QTimer host;
    host.setInterval(10);
    QObject::connect(&host, &QTimer::timeout, [&ticks] { ++ticks; });
    host.start();
    QTest::qWait(2000);
    host.stop();
    int backToBack = -1;
    // Returns the number of reads made so far, and through the pointer how many came straight
    // after the previous one with no gap.
    const int calls = fake->readCalls(&backToBack);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY2(calls >= 2, qPrintable(QString::number(calls)));
    QCOMPARE(backToBack, 0);
    // Only the read that carried data emits; empty slow reads emit nothing.
    QCOMPARE(reads.count(), 1);
    QCOMPARE(reads.at(0).at(0).toByteArray(), QByteArrayLiteral("slow"));
    device->close();
    QCOMPARE(fake->foreignCalls(), 0);
}

void tst_HidBridge::initWhileOpen_data()
{
    QTest::addColumn<QString>("library");

    // Two other builds, each lacking a name that an open bridge needs.
    QTest::newRow("library lacking the names") << HB_FAKE_NOOPEN;
    QTest::newRow("another library") << HB_FAKE_NOCONFIG;
}

void tst_HidBridge::initWhileOpen()
{
    HB_RUN_ISOLATED();
    QFETCH(QString, library);

    // Loaded separately so its own device list can be set before the bridge switches to it.
    FakeUart other(library);
    QVERIFY(other.ok());
    other.reset();
    other.addDevice("SN-Z", "/dev/hidraw9");
    QVERIFY(loadHost());
    initWith({ "SN-A", "/dev/hidraw3" });
    QVERIFY(device->open());
    SignalRecorder recorder(device->object());
    fake->clearLog();

    // init while open first closes the bridge through the library that opened it, then lists with
    // the new one.
    bridge->init(library);
    // Closed through the library that opened it, then listed by the new one.
    QCOMPARE(fake->log(), QStringList { "Close 0" });
    QCOMPARE(fake->openCount(), 0);
    QCOMPARE(recorder.names, QStringList({ "closed", "usbRefreshed(1)" }));
    QTest::qWait(300);
    // After the switch the bridge is closed, so write gives 3 with no vendor call.
    QCOMPARE(device->write(QByteArrayLiteral("x")), 3);
    // Both lack a name an open bridge needs.
    QVERIFY(!device->open());
    device->close();
    const QStringList calls = other.log();
    // The new library must receive no open, close, transfer or configuration call.
    QVERIFY2(calls.filter(QRegularExpression("^(Open|Close|Read|Write|SetUartConfig|SetTimeouts|FlushBuffers)")).isEmpty(),
             qPrintable(calls.join(" | ")));
    QCOMPARE(fake->log(), QStringList { "Close 0" });
}

void tst_HidBridge::readAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("count");
    // A null value means no read signal is expected; otherwise every read carries exactly these
    // bytes.
    QTest::addColumn<QByteArray>("delivered"); // per read; null: nothing

    // The library writes no byte: what a read delivers is what the
    // plug-in's buffer held before the call.
    QTest::newRow("read error with a count") << 0x10 << 512 << QByteArray();
    QTest::newRow("device failure with a full count") << 0x14 << 1024 << QByteArray();
    QTest::newRow("success") << 0x00 << 16 << QByteArray(16, '\0');
    QTest::newRow("timed out") << 0x12 << 16 << QByteArray(16, '\0');
    // A reported count of 5000 is clipped to the 1024-byte buffer.
    QTest::newRow("count beyond the buffer") << 0x00 << 5000 << QByteArray(1024, '\0');
}

void tst_HidBridge::readAnswers()
{
    QFETCH(int, status);
    QFETCH(int, count);
    QFETCH(QByteArray, delivered);

    QVERIFY(loadHost());
    initWith({ "SN-A", "/dev/hidraw3" });
    QSignalSpy reads(device->object(), SIGNAL(read(QByteArray)));
    // Set before open so every poll gets this answer.
    fake->setReadAnswer(status, size_t(count));
    QVERIFY(device->open());
    // Waits for three vendor reads, up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(fake->readCalls(nullptr) >= 3, 10000);
    device->close();
    if (delivered.isNull()) {
        QCOMPARE(reads.count(), 0);
        return;
    }
    QVERIFY(reads.count() >= 3);
    for (const QList<QVariant> &args : qAsConst(reads))
        QCOMPARE(args.at(0).toByteArray(), delivered);
}

void tst_HidBridge::noticeMapping_data()
{
    QTest::addColumn<HotPlugEvent>("event");
    QTest::addColumn<bool>("open");
    // The path of the device the bridge has open, compared against the event's node and sysfs
    // path.
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<bool>("arrival");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("refresh");

    const QString node = QStringLiteral("/dev/hidraw0");
    const HotPlugEvent removal = hidEvent(QStringLiteral("remove"), node, HidSyspath);
    const HotPlugEvent volume { QStringLiteral("remove"), QStringLiteral("block"), QStringLiteral("sdb"),
                                QStringLiteral("/dev/sdb") };
    const HotPlugEvent volumeAdded { QStringLiteral("add"), QStringLiteral("block"), QStringLiteral("sdb"),
                                     QStringLiteral("/dev/sdb") };
    // Splitting on '/' makes section 0 empty, so sections 0 to 6 give ".../usb1/1-2" (the USB
    // device), 0 to 7 add "1-2:1.0" (the interface), and 0 to 8 add the HID parent.
    const QString usbDevice = HidSyspath.section(QLatin1Char('/'), 0, 6);
    const QString usbInterface = HidSyspath.section(QLatin1Char('/'), 0, 7);

    // A removal of the open bridge is handled, marks it removed and asks for a refresh.
    QTest::newRow("open bridge removed, by node") << removal << true << node << true << false << true << true;
    QTest::newRow("by node in other case") << removal << true << "/DEV/HIDRAW0" << true << false << true << true;
    QTest::newRow("by sysfs path in lower case") << removal << true << HidSyspath.toLower() << true << false << true
                                                 << true;
    QTest::newRow("by USB interface") << removal << true << usbInterface << true << false << true << true;
    QTest::newRow("by USB device") << removal << true << usbDevice << true << false << true << true;
    // The HID parent and the bus are not treated as the open device, so these removals only
    // refresh.
    QTest::newRow("not by the HID parent") << removal << true << HidSyspath.section(QLatin1Char('/'), 0, 8) << true
                                           << false << false << true;
    QTest::newRow("not by the bus") << removal << true << "/sys/devices/pci0000:00" << true << false << false << true;
    QTest::newRow("another HID device") << removal << true << "/dev/hidraw1" << true << false << false << true;
    // A removal while closed refreshes but reports nothing removed.
    QTest::newRow("removal while closed") << removal << false << node << true << false << false << true;
    QTest::newRow("no current device") << removal << true << QString() << true << false << false << true;
    QTest::newRow("HID arrival") << hidEvent(QStringLiteral("add"), node) << false << node << true << true << false
                                 << true;
    // A block device removed while open is handled but causes no refresh.
    QTest::newRow("other type removed") << volume << true << "/dev/sdb" << true << false << false << false;
    QTest::newRow("other type added") << volumeAdded << false << QString() << true << false << false << true;
    // "change" is not handled at all.
    QTest::newRow("change") << hidEvent(QStringLiteral("change"), node) << true << node << false << false << false
                            << false;
}

void tst_HidBridge::noticeMapping()
{
    QFETCH(HotPlugEvent, event);
    QFETCH(bool, open);
    QFETCH(QString, current);

    // hidNoticeFor is called directly, without a loaded plug-in; QTEST compares each field with
    // its column.
    const HidNotice notice = hidNoticeFor(event, open, current);
    QTEST(notice.handled, "handled");
    QTEST(notice.arrival, "arrival");
    QTEST(notice.removed, "removed");
    QTEST(notice.refresh, "refresh");
}

void tst_HidBridge::notificationOrders_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<HotPlugEvent>("event");
    QTest::addColumn<QStringList>("expected");

    const HotPlugEvent unplugBridge = hidEvent(QStringLiteral("remove"), QStringLiteral("/dev/hidraw3"));
    const HotPlugEvent unplugOther = hidEvent(QStringLiteral("remove"), QStringLiteral("/dev/hidraw7"));
    const HotPlugEvent plug = hidEvent(QStringLiteral("add"), QStringLiteral("/dev/hidraw7"));
    QTest::newRow("open bridge unplugged") << true << unplugBridge
                                           << QStringList { "closed", "removed", "usbRefreshed(1)" };
    // While closed an arrival also refreshes, giving 2 bridges; while open it only announces the
    // arrival.
    QTest::newRow("plugged while closed") << false << plug << QStringList { "arrival", "usbRefreshed(2)" };
    QTest::newRow("plugged while open") << true << plug << QStringList { "arrival" };
    // Another device going away while open produces no signal.
    QTest::newRow("other unplugged while open") << true << unplugOther << QStringList();
    QTest::newRow("other unplugged while closed") << false << unplugOther << QStringList { "usbRefreshed(2)" };
}

void tst_HidBridge::notificationOrders()
{
    QFETCH(bool, open);
    QFETCH(HotPlugEvent, event);
    QFETCH(QStringList, expected);

    QVERIFY(loadHost());
    initWith({ "SN-A", "/dev/hidraw3" });
    // init created the window hidden; it reacts to events without being shown.
    QWidget *window = notificationWindow();
    QVERIFY(window);
    QVERIFY(window->isHidden());
    // Events come in through the seam the desktop program's detector uses.
    FakeHotPlugSource source;
    QVERIFY(QObject::connect(&source, SIGNAL(deviceChanged(HotPlugEvent)), window,
                             SLOT(onDeviceChanged(HotPlugEvent))));
    if (open)
        QVERIFY(device->open());
    // What the library reports after the change.
    if (event.action == QLatin1String("add") || event.devnode != QLatin1String("/dev/hidraw3"))
        fake->addDevice("SN-B", "/dev/hidraw7");
    SignalRecorder recorder(device->object());

    source.send(event);
    // Compared right after send with no wait, so every expected signal has to be emitted before
    // send returns.
    QCOMPARE(recorder.names, expected);
    const bool closedByIt = expected.contains(QStringLiteral("closed"));
    // Only an event that closed the bridge leaves it closed.
    QCOMPARE(static_cast<SerialDev *>(instance)->isOpen(), open && !closedByIt);
    if (closedByIt)
        QCOMPARE(fake->openCount(), 0);
    device->close();
}

void tst_HidBridge::deleteAndUnloadWhileOpen()
{
    QVERIFY(loadHost());
    initWith({ "SN-A", "/dev/hidraw3" });
    QVERIFY(device->open());
    fake->receive("pending", 7);
    QPointer<QObject> gone(instance);
    QPointer<QWidget> window(notificationWindow());
    QVERIFY(window);

    // Unloading the module deletes the instance and its window, and the open handle is closed on
    // the way.
    QVERIFY(loader->unload());
    QVERIFY(gone.isNull());
    QVERIFY(window.isNull());
    QCOMPARE(fake->openCount(), 0);
    QVERIFY(fake->log().contains(QStringLiteral("Close 0")));
    fake->clearLog();
    // Polls that were queued die with the instance.
    QTest::qWait(250);
    QCOMPARE(fake->log(), QStringList());

    // Loaded again, a new instance starts closed and works; a second init
    // replaces its notification window.
    QVERIFY(loadHost());
    QVERIFY(!static_cast<SerialDev *>(instance)->isOpen());
    bridge->init(libraryPath);
    // The second init replaces the window rather than adding one; the count below checks that one
    // remains.
    bridge->init(libraryPath);
    int windows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows += qstrcmp(widget->metaObject()->className(), "USBNotification") == 0;
    QCOMPARE(windows, 1);
    QVERIFY(device->open());
    // Pending data drains, so the reads of the new instance run.
    QTRY_COMPARE(fake->pending(), size_t(0));
    // Deleting the instance while open must close its handle; cleanup then finds hostInstance
    // null.
    delete instance;
    QCOMPARE(fake->openCount(), 0);
}

void tst_HidBridge::realUdevMonitor()
{
    // The namespaced rerun sets InNamespaceVariable, so it takes this branch instead of rerunning
    // again.
    if (qEnvironmentVariableIsSet(InNamespaceVariable)) {
        realUdevMonitorInNamespace();
        return;
    }
    PRIVATENAMESPACE_CHECK(
        privatenamespace::rerun(InNamespaceVariable, QStringLiteral("tst_HidBridge"), QStringLiteral("realUdevMonitor")));
}

void tst_HidBridge::realUdevMonitorInNamespace()
{
    // Sets up the namespace so that the plug-in's udev monitor receives the messages multicast
    // below.
    PRIVATENAMESPACE_CHECK(privatenamespace::pretendUdevDaemon());
    QVERIFY(loadHost());
    initWith({ "SN-A", "/dev/hidraw3" });
    QVERIFY(device->open());
    SignalRecorder recorder(device->object());
    // Builds a hidraw message's properties under the same sysfs path as HidSyspath; name sets both
    // DEVPATH's last part and DEVNAME.
    auto hidraw = [](const QByteArray &action, const QByteArray &name, quint64 seqnum) {
        return UdevSender::Properties {
            { "ACTION", action },
            { "DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:10C4:EA80.0001/hidraw/" + name },
            { "SUBSYSTEM", "hidraw" },
            { "DEVNAME", "/dev/" + name },
            { "SEQNUM", QByteArray::number(seqnum) },
            { "MAJOR", "243" },
            { "MINOR", "0" } };
    };
    QString error;
    // A serial port and another HID device go away: nothing for the bridge.
    QVERIFY2(UdevSender::multicast(UdevSender::message(UdevSender::ttyProperties("remove", "ttyUSB0", 1)), &error),
             qPrintable(error));
    QVERIFY2(UdevSender::multicast(UdevSender::message(hidraw("remove", "hidraw5", 2)), &error), qPrintable(error));
    // Then the open bridge.
    QVERIFY2(UdevSender::multicast(UdevSender::message(hidraw("remove", "hidraw3", 3)), &error), qPrintable(error));
    // The messages come in through a socket, so the check waits for the signals instead of
    // expecting them at once.
    QTRY_COMPARE(recorder.names, QStringList({ "closed", "removed", "usbRefreshed(1)" }));
    QCOMPARE(fake->openCount(), 0);
}

// Creates the application object and runs the private slots in order; the "function:tag" argument
// that runIsolated passes selects one row.
QTEST_MAIN(tst_HidBridge)
#include "tst_hidbridge.moc"
