#ifndef MYDMM_H
#define MYDMM_H

#include "hiddeviceinfo.h"
#include "portfinder.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class DmmData;
class QSerialPort;
class ReadPacer;
class USBPNPDetector;

/*
 * The link to the meter: finds the adapter's serial port, cuts the byte
 * stream into checksummed frames, decodes readings and paces live ones with
 * the sample rate, and frames the commands sent to the meter. Holds the
 * acquisition settings. Created once by the main window, without parent;
 * owns its port while open and one hot-plug detector. Every DmmData it
 * emits belongs to the receiver.
 */
class MyDmm : public QObject
{
    Q_OBJECT

public:
    // Environment variable naming a port to use instead of the USB search.
    static const char *const PortOverrideVariable;
    static constexpr quint16 AdapterVendorId = 0x1A86;
    static constexpr quint16 AdapterProductId = 0x7523;

    explicit MyDmm(QObject *parent = nullptr);
    ~MyDmm() override;

    // Why the last open() failed, so the user can be told what to do.
    enum OpenError {
        NoOpenError,      // the last open() succeeded, or none was tried
        AlreadyOpen,
        NoPortFound,      // no adapter with the meter's USB identifiers
        PermissionDenied, // the port exists, this user may not open it
        PortBusy,         // another program holds the port
        OpenFailed        // any other failure, see lastOpenErrorText()
    };

    virtual bool open();
    // Opens the port the finder listed (its location, else its name).
    bool openPort(const PortFinder::Port &port);
    virtual void close();
    bool isOpen() const { return portOpen; }
    QString portName() const;
    OpenError lastOpenError() const { return openError; }
    // The port the failed open() tried (empty when none was found) and the
    // system's description of the failure.
    QString lastOpenErrorPort() const { return openErrorPort; }
    QString lastOpenErrorText() const { return openErrorText; }
    // The port last opened, as the finder listed it (for a port named by
    // the override: that name as name and location); kept after it
    // closes, so that the same adapter can be found again.
    PortFinder::Port lastPort() const { return openedPort; }
    // Whether the last close came from the port going away (a pulled
    // cable, the adapter removed) rather than from close().
    bool lastCloseWasLoss() const { return closedByLoss; }

    virtual void setMeterClock(const QDateTime &dt);
    virtual bool sendCommand10();
    virtual void requestStoredReadings();
    virtual int dispatchFrame(const QByteArray &frame);
    bool sendFrame(const QByteArray &payload);

    int samplePoints() const { return samplePointsSetting; }
    void setSamplePoints(int points) { samplePointsSetting = points; }
    bool isInfinite() const { return infiniteSetting; }
    void setInfinite(bool on) { infiniteSetting = on; }
    int sampleRate() const { return sampleRateSetting; }
    void setSampleRate(int ms);
    bool isSkipRepeat() const { return skipRepeatSetting; }
    void setSkipRepeat(bool on) { skipRepeatSetting = on; }

    // Takes ownership; replaces how ports are listed (tests, other adapters).
    void setPortFinder(PortFinder *finder);
    const PortFinder *portFinder() const { return finder.get(); }
    USBPNPDetector *hotPlugDetector() const { return detector; }

    DmmData *decodeLiveReading(const QByteArray &frame);
    DmmData *decodeStoredReading(const QByteArray &frame);

    // A reading frame carries every field up to offset 17 and the checksum.
    static constexpr int MinReadingFrameLength = 20;
    // One byte on the line: ten bits at 19200 baud.
    static constexpr qint64 LineByteNs = 520833;

    // Reads the open port by ticks while bytes stream in.
    const ReadPacer *readPacer() const { return pacer; }

signals:
    void opened();
    void closed();
    void message(QString msg);
    void display(const DmmData *data);
    void displayStore(const DmmData *data);
    void storeNum(int total, int num);

public slots:
    void portReadyRead();
    void slotSerialDevRead(QByteArray data);
    void slotUSBRemoved(HIDDeviceInfo info);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // The command framing is checked byte for byte by its test, through
    // this accessor (defined there).
    friend struct MyDmmTestAccess;
    static QByteArray buildFrame(const QByteArray &payload);
    static QByteArray clockPayload(const QDateTime &dt);

    static int valueKind(const QByteArray &frame);
    static QString fieldText(const QByteArray &frame, int offset, int length);
    static int batteryLevelForCode(int code);
    void decodeCommon(const QByteArray &frame, DmmData *reading);
    void startSampleTimer();
    void stopSampleTimer();
    void onPortError(int error);
    void deliver(const QByteArray &data, bool spread);
    QDateTime frameTime() const;
    void loseConnection();
    bool failOpen(OpenError error, const QString &portName = QString(), const QString &text = QString());

    QSerialPort *port = nullptr;
    // A port closed from inside one of its own signals is deleted later.
    QPointer<QSerialPort> retiredPort;
    bool portOpen = false;
    QByteArray rxBuffer;
    int rxPos = 0; // bytes of rxBuffer already consumed
    QByteArray lastFrame;
    QString unitText;
    // Value texts decoded so far, shared by the readings that carry them.
    QHash<QByteArray, QString> valueTexts;
    int sampleTimerId = 0;
    bool sampleDue = true;
    qint64 sampleDueNs = -1; // when the sample timer last fired, on readClock
    USBPNPDetector *detector = nullptr;
    std::unique_ptr<PortFinder> finder;
    OpenError openError = NoOpenError;
    QString openErrorPort;
    QString openErrorText;
    PortFinder::Port openedPort;
    bool closedByLoss = false;
    bool losingPort = false;

    ReadPacer *pacer = nullptr;
    // A frame read from the port is dated by when its last byte came: the
    // bytes of one read are spread over the time since the previous read,
    // at the line's pace at the most. Set while a read is cut into frames.
    struct ReadStamp
    {
        bool valid = false;
        qint64 ns = 0;        // the read, on readClock
        qint64 perByteNs = 0; // the time a byte of it took to come
        qint64 wallMs = 0;    // the read, on the wall clock (ms since the epoch)
    };
    QElapsedTimer readClock;
    ReadStamp stamp;
    qint64 lastReadNs = -1;
    qint64 lastFrameNs = 0;
    qint64 frameNs = -1; // the frame being dispatched came then; -1: now

    int samplePointsSetting = 1000;
    bool infiniteSetting = true;
    int sampleRateSetting = 1000;
    bool skipRepeatSetting = false;
};

#endif // MYDMM_H
