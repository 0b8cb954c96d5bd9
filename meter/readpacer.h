#ifndef READPACER_H
#define READPACER_H

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QSerialPort;
class QSocketNotifier;
class QTimer;

/*
 * Reads a port that streams in ticks rather than on every arrival. At
 * 19200 baud the meter's frames come about 96 a second, and waking the
 * event loop for each costs the process more than all that is done with
 * them. When bytes come in less than StreamGap after the ones before, the
 * port's read notifier is switched off and the port read every Tick ms;
 * a tick that finds nothing gives the port back to its notifier, so an
 * idle line costs no wake-ups and a slow one is read as its bytes come
 * (and its frames dated exactly).
 * The pacer reads the port's descriptor itself (non-blocking) while the
 * port's own buffer is empty; an error or the end of the line is left to
 * the port's notifier, which reports it as usual. Without a notifier of
 * its own to switch off (another platform), the port stays as it is.
 */
class ReadPacer : public QObject
{
    Q_OBJECT

public:
    // Frames wait at most this long for their turn, some twenty of them a
    // tick at the meter's pace: the views show readings five times a
    // second, once a tick.
    enum { Tick = 200, StreamGap = 40 };

    explicit ReadPacer(QObject *parent = nullptr);

    // Paces `port`, which is open; detach() before it closes.
    void attach(QSerialPort *port);
    void detach();
    // The port's notifier has just delivered bytes: read by ticks from now
    // if the line streams.
    void arrived();
    bool isTicking() const;
    // Reads the pacer made since construction (ticks that found bytes).
    int tickReads() const { return reads; }

signals:
    void received(const QByteArray &data);

private:
    void tick();
    void handBack();
    bool hungUp() const;

    QPointer<QSocketNotifier> notifier;
    int descriptor = -1;
    QTimer *timer;
    QElapsedTimer lastArrival;
    int reads = 0;
};

#endif // READPACER_H
