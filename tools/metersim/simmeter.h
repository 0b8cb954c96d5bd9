#ifndef SIMMETER_H
#define SIMMETER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QStringList>

class QSocketNotifier;
class QTimer;

/*
 * A KTR-20 at the master side of a pseudo-terminal: sends live readings,
 * answers the stored-readings command, logs the commands it receives and
 * injects line faults on request. Writes its own frames (it shares no code
 * with the application, so the two check each other). Owns the master and
 * a slave descriptor; the program ends when it emits finished().
 */
class SimMeter : public QObject
{
    Q_OBJECT

public:
    struct Options {
        int period = 500;             // ms between live frames, 0 = none
        int startDelay = 0;           // ms before the first live frame
        QStringList values;           // cycled; OL, -OL, ---- are displays; none: the demo signal
        quint32 seed = 0;             // of the demo signal; 0 picks one
        bool zeroBlanks = false;      // pad the value with 0x00 instead of blanks
        int unit = 2;
        int function = 2;
        int band = 1;
        int battery = 8;
        int indicators = 0;           // bit 0 max hold
        QList<QByteArray> fixtureFrames; // replayed instead of generated frames
        int stored = 12;              // readings answered to "12"
        int storedPace = 20;
        int storedPauseAfter = 0;
        int storedPause = 0;
        bool asciiDigits = false;     // record digits as '0'..'9'
        int count = 0;                // live frames to send, 0 = no limit
        int badChecksumEvery = 0;
        int noiseEvery = 0;
        int shortLengthEvery = 0;     // a length byte below the minimum
        int shortFrameEvery = 0;      // a reading frame cut below 20 bytes
        bool split = false;
        int hangupAfterFrames = 0;
        int hangupAfterMs = 0;
        int linger = 300;             // ms to wait before closing after --count
        QString logPath;
    };

    explicit SimMeter(const Options &options, QObject *parent = nullptr);
    ~SimMeter() override;

    // Opens the pseudo-terminal; returns its device path or an empty string.
    QString start(QString *error);

    // Builders of the meter's frames, exposed for the self-check.
    static QByteArray meterFrame(quint8 type, const QByteArray &payload);
    static QByteArray readingPayload(const QByteArray &valueField, int record, const Options &o);
    static bool valueField(const QString &value, bool zeroBlanks, QByteArray *field);

signals:
    void finished(int exitCode);

private:
    void sendLive();
    void sendNextStored();
    void emitFrame(QByteArray frame, bool countsAsLive);
    void writeOut(const QByteArray &bytes);
    void flushOut();
    void readMaster();
    void handleCommand(const QByteArray &frame);
    void hangUp(const char *why);
    void log(const QString &line);
    QString liveValue();
    QString storedValue(int record) const;

    Options opt;
    int master = -1;
    int slave = -1;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QTimer *liveTimer = nullptr;
    QTimer *storedTimer = nullptr;
    QByteArray outBuffer;
    QByteArray inBuffer;
    QFile logFile;
    QElapsedTimer clock;
    int valueIndex = 0;
    // The demo signal: a vibration level that drifts, with some noise and
    // now and then a spike, in the unit the meter is set to.
    QRandomGenerator random;
    double drift = 0.0;
    int liveSent = 0;
    int framesSent = 0;
    int storedNext = 0; // next record number, 0 when no download runs
    bool ending = false;
};

#endif // SIMMETER_H
