/*
 * Simulates the meter on a pseudo-terminal whose master side is served from the Qt event loop.
 * start opens the pair, keeps the slave open in raw mode, and sets up the read and write notifiers
 * and the timers. On the live timer, sendLive builds frames with valueField, readingPayload and
 * meterFrame. readMaster cuts incoming bytes into command frames for handleCommand, where a "12"
 * command pauses live sending while sendNextStored streams the stored records, and the live timer
 * restarts when they are done. Every frame passes through emitFrame, which adds the configured
 * faults, and then through writeOut and flushOut's bounded, non-blocking buffer. hangUp closes
 * both ends once; the ending flag keeps timer callbacks that are still queued from sending.
 */
#include "simmeter.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Once pending output would pass this many bytes, writeOut drops the whole new chunk, so a
// terminal with no reader cannot grow memory without bound.
constexpr int MaxPending = 64 * 1024; // what a meter with no listener drops

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Decodes one packed BCD byte, 0x25 giving 25. A nibble above 9 only clears *ok, never sets it, so
// a caller sets ok once and tests it after all bytes.
int fromBcd(uchar b, bool *ok)
{
    const int hi = b >> 4;
    const int lo = b & 0x0F;
    if (hi > 9 || lo > 9)
        *ok = false;
    return hi * 10 + lo;
}

} // namespace

// A zero seed takes a fresh value from the global generator; a non-zero seed makes the demo signal
// repeat exactly.
SimMeter::SimMeter(const Options &options, QObject *parent)
    : QObject(parent)
    , opt(options)
    , random(options.seed != 0 ? options.seed : QRandomGenerator::global()->generate())
{
    clock.start();
}

// Configured values cycle by valueIndex: with three values the frames show v0, v1, v2, v0 and so
// on.
QString SimMeter::liveValue()
{
    if (!opt.values.isEmpty())
        return opt.values.at(valueIndex++ % opt.values.size());
    // The index still advances in the demo so the sine below moves forward one step per frame.
    ++valueIndex;
    // A level around 0.5 that swings slowly (about two minutes at two
    // readings a second) and wanders, a few per cent of noise, and about
    // one reading in forty a spike of three to five times the level.
    drift = qBound(-0.15, drift + (random.generateDouble() - 0.5) * 0.02, 0.15);
    // The period is 240 frames, two minutes at the default 500 ms period.
    const double swing = 0.15 * std::sin(valueIndex * 2 * M_PI / 240.0);
    double level = 0.5 + swing + drift;
    level *= 1.0 + (random.generateDouble() - 0.5) * 0.06;
    if (random.bounded(40) == 0)
        level *= 3.0 + 2.0 * random.generateDouble();
    // The clamp keeps the level within "99.99", the widest text with two decimals that fits five
    // characters.
    return QString::number(qBound(0.0, level, 99.99), 'f', 2);
}

// Records count from 1, so record 1 takes values[0]. The demo depends only on the record number,
// e.g. record 6 gives 0.4 + 0.3*sin(pi/2) + 0.01*0 = "0.70", so a repeated download returns
// identical records.
QString SimMeter::storedValue(int record) const
{
    if (!opt.values.isEmpty())
        return opt.values.at((record - 1) % opt.values.size());
    // Readings taken on a machine that ran up and settled again.
    return QString::number(0.4 + 0.3 * std::sin(record * M_PI / 12.0) + 0.01 * (record % 3), 'f', 2);
}

// Closes only descriptors still open; hangUp sets each to -1 after closing it.
SimMeter::~SimMeter()
{
    if (master >= 0)
        ::close(master);
    if (slave >= 0)
        ::close(slave);
}

QString SimMeter::start(QString *error)
{
    // The log file is opened first, so a bad --log path fails before any terminal exists.
    if (!opt.logPath.isEmpty()) {
        logFile.setFileName(opt.logPath);
        if (!logFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            *error = QStringLiteral("cannot write %1: %2").arg(opt.logPath, logFile.errorString());
            return {};
        }
    }

    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        *error = QStringLiteral("pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    const char *name = ptsname(master);
    if (!name) {
        *error = QStringLiteral("ptsname: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    const QString path = QString::fromLocal8Bit(name);

    // Holding the slave open keeps the master readable before the
    // application connects and after it disconnects, and sets raw mode once.
    slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    // If tcgetattr fails, the slave keeps its current settings and start still succeeds.
    termios tio;
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B19200);
        cfsetospeed(&tio, B19200);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // Non-blocking, so flushOut and readMaster never stall the event loop; they see EAGAIN
    // instead.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &SimMeter::readMaster);
    writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    // The write notifier stays off until flushOut leaves bytes pending, otherwise it would fire
    // constantly on a writable terminal.
    writeNotifier->setEnabled(false);
    connect(writeNotifier, &QSocketNotifier::activated, this, &SimMeter::flushOut);

    liveTimer = new QTimer(this);
    liveTimer->setTimerType(Qt::PreciseTimer);
    connect(liveTimer, &QTimer::timeout, this, &SimMeter::sendLive);
    if (opt.period > 0) {
        // The timer's first timeout comes one period after it starts, so the first frame arrives
        // at startDelay plus period; if a stored download is running by then, sendNextStored
        // starts the timer instead.
        QTimer::singleShot(opt.startDelay, this, [this] {
            if (!ending && storedNext == 0)
                liveTimer->start(opt.period);
        });
    }

    storedTimer = new QTimer(this);
    storedTimer->setSingleShot(true);
    storedTimer->setTimerType(Qt::PreciseTimer);
    connect(storedTimer, &QTimer::timeout, this, &SimMeter::sendNextStored);

    if (opt.hangupAfterMs > 0)
        QTimer::singleShot(opt.hangupAfterMs, this, [this] { hangUp("time"); });

    log(QStringLiteral("READY %1").arg(path));
    return path;
}

// The length byte is payload+6, the whole frame: two header bytes, length, type, payload and two
// checksum bytes; a 14-byte reading payload gives 20. The checksum is a 16-bit sum, wrapping, of
// all preceding bytes, high byte first.
QByteArray SimMeter::meterFrame(quint8 type, const QByteArray &payload)
{
    QByteArray f;
    f.append(char(0xAB));
    f.append(char(0xCD));
    f.append(char(payload.size() + 6));
    f.append(char(type));
    f.append(payload);
    quint16 sum = 0;
    for (char c : qAsConst(f))
        sum = quint16(sum + uchar(c));
    f.append(char(sum >> 8));
    f.append(char(sum & 0xFF));
    return f;
}

bool SimMeter::valueField(const QString &value, bool zeroBlanks, QByteArray *field)
{
    // The meter's own renderings of its special displays.
    if (value == QLatin1String("OL")) {
        *field = QByteArrayLiteral(" OL  ");
        return true;
    }
    if (value == QLatin1String("-OL")) {
        *field = QByteArrayLiteral("  -OL");
        return true;
    }
    if (value == QLatin1String("----")) {
        *field = QByteArrayLiteral(" ----");
        return true;
    }
    const QByteArray text = value.toLatin1();
    // Rejects empty text, text over five characters and text that does not survive the Latin-1
    // round trip. Shorter text is right-aligned, "1.5" becoming two pad bytes then "1.5".
    if (text.isEmpty() || text.size() > 5 || QString::fromLatin1(text) != value)
        return false;
    *field = QByteArray(5 - text.size(), zeroBlanks ? '\0' : ' ') + text;
    return true;
}

// Builds a 14-byte payload: five value bytes, four record digits, then band, indicators, unit,
// function and battery.
QByteArray SimMeter::readingPayload(const QByteArray &valueField, int record, const Options &o)
{
    QByteArray p = valueField.left(5).leftJustified(5, ' ');
    // Record 123 gives digits 0,1,2,3, sent as raw values or, with asciiDigits, as
    // '0','1','2','3'; live frames use record 0 and always send raw zeros.
    const int digits[] = { record / 1000 % 10, record / 100 % 10, record / 10 % 10, record % 10 };
    for (int d : digits)
        p.append(char(record > 0 && o.asciiDigits ? '0' + d : d));
    p.append(char(o.band));
    p.append(char(o.indicators));
    p.append(char(o.unit));
    p.append(char(o.function));
    p.append(char(o.battery));
    return p;
}

void SimMeter::sendLive()
{
    if (ending)
        return;
    QByteArray frame;
    // Fixture frames go out verbatim, sharing valueIndex with the value cycle.
    if (!opt.fixtureFrames.isEmpty()) {
        frame = opt.fixtureFrames.at(valueIndex++ % opt.fixtureFrames.size());
    } else {
        QByteArray field;
        valueField(liveValue(), opt.zeroBlanks, &field);
        frame = meterFrame(0, readingPayload(field, 0, opt));
    }
    emitFrame(frame, true);
}

// storedNext holds the next record to send, 1 to opt.stored; 0 means no download is running, which
// also gates live sending.
void SimMeter::sendNextStored()
{
    if (ending || storedNext <= 0)
        return;
    QByteArray field;
    valueField(storedValue(storedNext), opt.zeroBlanks, &field);
    emitFrame(meterFrame(1, readingPayload(field, storedNext, opt)), false);
    // After the last record the counter resets, so another "12" command can start a new download,
    // and live frames resume.
    if (storedNext >= opt.stored) {
        log(QStringLiteral("STORED %1 sent").arg(storedNext));
        storedNext = 0;
        if (opt.period > 0 && !ending)
            liveTimer->start(opt.period);
        return;
    }
    int delay = opt.storedPace;
    // With storedPauseAfter 5, the gap after records 5, 10, 15 is storedPause instead of
    // storedPace.
    if (opt.storedPauseAfter > 0 && storedNext % opt.storedPauseAfter == 0)
        delay = opt.storedPause;
    ++storedNext;
    storedTimer->start(delay);
}

// framesSent counts live and stored frames alike; every(n) holds on its multiples, so with n 3
// frames 3, 6, 9 are affected. The injected short header and short frame go out before the real
// frame and are not counted.
void SimMeter::emitFrame(QByteArray frame, bool countsAsLive)
{
    ++framesSent;
    auto every = [this](int n) { return n > 0 && framesSent % n == 0; };

    if (every(opt.shortLengthEvery))
        writeOut(QByteArrayLiteral("\xAB\xCD\x05\x00\x00"));
    if (every(opt.shortFrameEvery))
        writeOut(meterFrame(0, QByteArrayLiteral(" 9.99\0")));
    // frame is a copy, so flipping the last checksum byte leaves the fixture list and later frames
    // untouched.
    if (every(opt.badChecksumEvery))
        frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x5A);

    if (opt.split && frame.size() > 1) {
        const int half = frame.size() / 2;
        writeOut(frame.left(half));
        // Give the reader a chance to see the first half on its own.
        QThread::msleep(5);
        writeOut(frame.mid(half));
    } else {
        writeOut(frame);
    }
    if (every(opt.noiseEvery))
        writeOut(QByteArrayLiteral("\x55\x00\xFF"));

    if (countsAsLive) {
        ++liveSent;
        // Only live frames count towards --count; ending stops further sends at once, and the
        // linger delay lets the reader drain before the hang-up.
        if (opt.count > 0 && liveSent >= opt.count) {
            liveTimer->stop();
            ending = true;
            log(QStringLiteral("COUNT %1 reached").arg(liveSent));
            QTimer::singleShot(opt.linger, this, [this] { hangUp("count"); });
        }
    }
    // Checked after every frame, stored ones included; hangUp ignores a second call.
    if (opt.hangupAfterFrames > 0 && framesSent >= opt.hangupAfterFrames)
        hangUp("frames");
}

void SimMeter::writeOut(const QByteArray &bytes)
{
    // After hangUp there is no terminal and bytes are silently discarded.
    if (master < 0)
        return;
    if (outBuffer.size() + bytes.size() > MaxPending) {
        log(QStringLiteral("DROP %1 bytes, nobody reads").arg(bytes.size()));
        return;
    }
    outBuffer.append(bytes);
    flushOut();
}

void SimMeter::flushOut()
{
    while (master >= 0 && !outBuffer.isEmpty()) {
        // Partial writes remove only what was accepted; the rest waits for the write notifier.
        const ssize_t n = ::write(master, outBuffer.constData(), size_t(outBuffer.size()));
        if (n > 0) {
            outBuffer.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN leaves the data queued for the notifier; any other error discards everything
        // pending, since retrying it would fail the same way.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            log(QStringLiteral("WRITE error %1").arg(QString::fromLocal8Bit(strerror(errno))));
            outBuffer.clear();
        }
        break;
    }
    if (writeNotifier)
        writeNotifier->setEnabled(master >= 0 && !outBuffer.isEmpty());
}

void SimMeter::readMaster()
{
    char buf[4096];
    // A zero read or a hard error disables the read notifier for good, while EAGAIN and EINTR just
    // wait for the next activation.
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        log(QStringLiteral("READ error %1").arg(QString::fromLocal8Bit(strerror(errno))));
        readNotifier->setEnabled(false);
        return;
    }
    inBuffer.append(buf, int(n));

    // Commands: AA BB n+2 payload sum-hi sum-lo. Anything else is skipped
    // up to the next header, as a lenient device would.
    for (;;) {
        const int start = inBuffer.indexOf(QByteArrayLiteral("\xAA\xBB"));
        if (start < 0) {
            // A trailing 0xAA may be the first half of a header split across reads, so it is kept
            // and everything before it is logged as noise.
            const int keep = inBuffer.endsWith(char(0xAA)) ? 1 : 0;
            if (inBuffer.size() > keep)
                log(QStringLiteral("NOISE %1").arg(hex(inBuffer.left(inBuffer.size() - keep))));
            inBuffer = inBuffer.right(keep);
            return;
        }
        if (start > 0) {
            log(QStringLiteral("NOISE %1").arg(hex(inBuffer.left(start))));
            inBuffer.remove(0, start);
        }
        if (inBuffer.size() < 3)
            return;
        // The length byte is payload plus two, and the header and length byte add three more: a
        // 2-byte payload has length 4 and a 7-byte frame.
        const int total = uchar(inBuffer.at(2)) + 3;
        // A length below 2 leaves no room for the checksum; only the two header bytes are dropped
        // so the search resumes just after them.
        if (total < 5) {
            log(QStringLiteral("BADFRAME %1").arg(hex(inBuffer.left(3))));
            inBuffer.remove(0, 2);
            continue;
        }
        if (inBuffer.size() < total)
            return;
        const QByteArray frame = inBuffer.left(total);
        quint16 sum = 0;
        for (int i = 0; i < total - 2; ++i)
            sum = quint16(sum + uchar(frame.at(i)));
        const quint16 got = quint16((uchar(frame.at(total - 2)) << 8) | uchar(frame.at(total - 1)));
        if (sum != got) {
            log(QStringLiteral("BADFRAME %1").arg(hex(frame)));
            // Dropping only the header, not the whole claimed frame, lets a real header inside the
            // rejected bytes still be found.
            inBuffer.remove(0, 2);
            continue;
        }
        inBuffer.remove(0, total);
        handleCommand(frame);
    }
}

void SimMeter::handleCommand(const QByteArray &frame)
{
    // The payload is everything between the length byte and the two checksum bytes.
    const QByteArray payload = frame.mid(3, frame.size() - 5);
    // A clock-setting command is '0' followed by six BCD bytes: year since 2000, month, day, hour,
    // minute, second.
    if (payload.size() == 7 && payload.at(0) == '0') {
        bool ok = true;
        int f[6];
        for (int i = 0; i < 6; ++i)
            f[i] = fromBcd(uchar(payload.at(i + 1)), &ok);
        if (ok) {
            log(QStringLiteral("CLOCK %1-%2-%3 %4:%5:%6 frame=%7")
                    .arg(2000 + f[0])
                    .arg(f[1], 2, 10, QLatin1Char('0'))
                    .arg(f[2], 2, 10, QLatin1Char('0'))
                    .arg(f[3], 2, 10, QLatin1Char('0'))
                    .arg(f[4], 2, 10, QLatin1Char('0'))
                    .arg(f[5], 2, 10, QLatin1Char('0'))
                    .arg(hex(frame)));
        } else {
            log(QStringLiteral("CLOCK invalid frame=%1").arg(hex(frame)));
        }
        return;
    }
    QString text = QString::fromLatin1(payload);
    // Bytes outside printable ASCII become '?' so a command with control bytes stays one readable
    // log line.
    for (QChar &c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            c = QLatin1Char('?');
    }
    log(QStringLiteral("CMD %1 frame=%2").arg(text, hex(frame)));
    // A "12" during a running download is logged but otherwise ignored; with stored 0 the command
    // is only logged and live frames continue.
    if (payload == "12" && opt.stored > 0 && storedNext == 0) {
        liveTimer->stop();
        storedNext = 1;
        storedTimer->start(opt.storedPace);
    }
}

// Returns early once master is closed, so the count, frames and time triggers can all fire without
// hanging up twice.
void SimMeter::hangUp(const char *why)
{
    if (master < 0)
        return;
    log(QStringLiteral("HANGUP %1").arg(QLatin1String(why)));
    ending = true;
    liveTimer->stop();
    storedTimer->stop();
    // The notifiers are deleted before their descriptor is closed; flushOut checks for a null
    // writeNotifier afterwards.
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    // Closing the master hangs up every open slave, like a pulled cable.
    ::close(master);
    master = -1;
    ::close(slave);
    slave = -1;
    // The exit status is always 0, whatever the reason; main's queued connection ends the event
    // loop with it.
    emit finished(0);
}

void SimMeter::log(const QString &line)
{
    // Each line is flushed to stderr and the file at once, so both stay complete up to the last
    // event if the process is killed.
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
    if (logFile.isOpen()) {
        logFile.write(bytes);
        logFile.flush();
    }
}
