// metersim: a KTR-20 vibration meter on a pseudo-terminal.
//
// Prints the device path of the terminal (or, with --link, of the symbolic
// link made to it) as the first line of standard output; everything else (received commands, clock settings, events) goes
// to standard error and, with --log, to a file, one line each:
//   CLOCK 2024-03-15 14:07:09 frame=AABB093024031514070901FE
//   CMD 12 frame=AABB04313201CC
// Ends on SIGINT/SIGTERM, after --count live frames or at --hangup-after.
// With no value options it plays a demo: a slowly drifting vibration level
// with noise and an occasional spike, and twelve readings in its memory.

#include "simmeter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The self-pipe that turns SIGINT and SIGTERM into an event-loop event: index 1 is the write end
// used by onSignal, index 0 the read end watched by the socket notifier in main.
int signalPipe[2] = { -1, -1 };

// Only writes one byte to the pipe; all real work (leaving the event loop) happens later in the
// notifier's slot on the main thread. The result of write is deliberately discarded.
void onSignal(int)
{
    const char c = 1;
    const ssize_t ignored = ::write(signalPipe[1], &c, 1);
    (void)ignored;
}

// Counts digits after the first dot, e.g. "0.05" gives dot 1, size 4, so 2; "3" has no dot and
// gives 0.
int decimalsOf(const QString &number)
{
    const int dot = number.indexOf(QLatin1Char('.'));
    return dot < 0 ? 0 : number.size() - dot - 1;
}

// "from:to:step" → the values of one sweep, formatted like the meter.
bool rampValues(const QString &sweep, QStringList *out, QString *error)
{
    // Worked example "0.00:2.00:0.05": from 0, to 2, step 0.05, (to-from)/step is 40, so 41 values
    // "0.00" through "2.00" with two decimals; "5:1:-1" also passes because the quotient is 4,
    // giving 5,4,3,2,1.
    const QStringList parts = sweep.split(QLatin1Char(':'));
    bool ok[3] = { false, false, false };
    if (parts.size() == 3) {
        const double from = parts[0].toDouble(&ok[0]);
        const double to = parts[1].toDouble(&ok[1]);
        const double step = parts[2].toDouble(&ok[2]);
        // The quotient must be non-negative (step points towards to) and under 100000, which
        // bounds the list; a zero step is refused before dividing.
        if (ok[0] && ok[1] && ok[2] && step != 0.0 && (to - from) / step >= 0 && (to - from) / step < 100000) {
            // The precision follows whichever of from and step is written with more decimals, so
            // "0:1:0.25" prints as 0.00, 0.25 and so on.
            const int decimals = qMax(decimalsOf(parts[0]), decimalsOf(parts[2]));
            // The tiny epsilon keeps a quotient such as 39.9999999 from truncating to 39 and
            // losing the last value.
            const int steps = int((to - from) / step + 1e-9);
            for (int i = 0; i <= steps; ++i)
                out->append(QString::number(from + i * step, 'f', decimals));
            return true;
        }
    }
    *error = QStringLiteral("--ramp wants from:to:step with step towards to, e.g. 0.00:2.00:0.05");
    return false;
}

// An option that was not given leaves *out at the default already in Options and counts as
// success. A "0x" prefix reads hex, so "0x1F" yields 31; anything else is decimal.
bool intOption(const QCommandLineParser &p, const QString &name, int min, int max, int *out, QString *error)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const QString text = p.value(name);
    const int v = text.startsWith(QLatin1String("0x")) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
    // Out-of-range values are refused rather than clamped, with a message that names the option
    // and its bounds.
    if (!ok || v < min || v > max) {
        *error = QStringLiteral("--%1 wants a whole number from %2 to %3, not \"%4\"").arg(name).arg(min).arg(max).arg(text);
        return false;
    }
    *out = v;
    return true;
}

// Frames of a fixture file: kind, hex bytes, then "|" and expectations.
bool fixtureFrames(const QString &path, QList<QByteArray> *out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        // Blank lines and lines starting with '#' are comments in the fixture format.
        QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int bar = line.indexOf('|');
        // Everything from '|' on is expectations for other readers of the file and is not sent.
        if (bar >= 0)
            line.truncate(bar);
        QList<QByteArray> tokens = line.simplified().split(' ');
        // The first token names the frame's kind and is not part of the bytes; a line holding only
        // the kind yields an empty frame, which is skipped below.
        tokens.removeFirst(); // kind
        QByteArray frame;
        for (const QByteArray &t : tokens) {
            bool ok = false;
            const uint b = t.toUInt(&ok, 16);
            // The first bad token aborts the whole file; frames already appended to out stay
            // there, but main stops on the false result.
            if (!ok || b > 0xFF) {
                *error = QStringLiteral("%1:%2: bad hex byte \"%3\"").arg(path).arg(lineNo).arg(QString::fromLatin1(t));
                return false;
            }
            frame.append(char(b));
        }
        if (!frame.isEmpty())
            out->append(frame);
    }
    // A file with only comments or empty frames is an error, so the replay loop never cycles over
    // an empty list.
    if (out->isEmpty()) {
        *error = QStringLiteral("%1: no frames").arg(path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("metersim"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "KTR-20 meter on a pseudo-terminal. Prints the device path as the first line of standard output."));
    p.addHelpOption();
    const QList<QCommandLineOption> options = {
        { QStringLiteral("period"), QStringLiteral("ms between live frames, 0 = none (default 500)"), QStringLiteral("ms") },
        { QStringLiteral("start-delay"), QStringLiteral("ms before the first live frame (default 0)"), QStringLiteral("ms") },
        { QStringLiteral("value"), QStringLiteral("value text of every reading; OL, -OL, ---- show over-range, under-range, no reading (default: a drifting level with noise and spikes, in Vrms unless --function is given)"), QStringLiteral("text") },
        { QStringLiteral("seed"), QStringLiteral("seed of the default drifting signal, for a repeatable run"), QStringLiteral("n") },
        { QStringLiteral("values"), QStringLiteral("comma-separated value texts, cycled"), QStringLiteral("list") },
        { QStringLiteral("ramp"), QStringLiteral("sweep values from:to:step, repeated"), QStringLiteral("from:to:step") },
        { QStringLiteral("zero-blanks"), QStringLiteral("pad value texts with 00 bytes instead of blanks") },
        { QStringLiteral("unit"), QStringLiteral("unit code (1 m/S2, 2 cm/s, 4 mm; default 2)"), QStringLiteral("code") },
        { QStringLiteral("function"), QStringLiteral("function code (1 Ap, 2 Dp-p, 4 Vrms; default 2)"), QStringLiteral("code") },
        { QStringLiteral("band"), QStringLiteral("band code (1 10-10kHz, 2 10-1kHz, 4 10-500Hz; default 1)"), QStringLiteral("code") },
        { QStringLiteral("battery"), QStringLiteral("battery code (1, 2, 4, 8 = empty..full; default 8)"), QStringLiteral("code") },
        { QStringLiteral("maxhold"), QStringLiteral("set the max-hold indicator") },
        { QStringLiteral("indicators"), QStringLiteral("indicator byte (bit 0 max hold)"), QStringLiteral("bits") },
        { QStringLiteral("fixtures"), QStringLiteral("replay the frames of a fixture file as the live stream"), QStringLiteral("file") },
        { QStringLiteral("stored"), QStringLiteral("stored readings sent in answer to command 12 (records 1..N, default 12)"), QStringLiteral("n") },
        { QStringLiteral("stored-pace"), QStringLiteral("ms between stored readings (default 20)"), QStringLiteral("ms") },
        { QStringLiteral("stored-pause-after"), QStringLiteral("pause after every K stored readings"), QStringLiteral("k") },
        { QStringLiteral("stored-pause"), QStringLiteral("length of that pause in ms"), QStringLiteral("ms") },
        { QStringLiteral("ascii-digits"), QStringLiteral("send record digits as ASCII characters") },
        { QStringLiteral("log"), QStringLiteral("also write the event log to this file"), QStringLiteral("file") },
        { QStringLiteral("bad-checksum-every"), QStringLiteral("corrupt the checksum of every Nth frame"), QStringLiteral("n") },
        { QStringLiteral("noise-every"), QStringLiteral("send noise bytes after every Nth frame"), QStringLiteral("n") },
        { QStringLiteral("split"), QStringLiteral("write every frame in two parts") },
        { QStringLiteral("short-length-every"), QStringLiteral("before every Nth frame send a header with length byte 5"), QStringLiteral("n") },
        { QStringLiteral("short-frame-every"), QStringLiteral("before every Nth frame send a 12-byte reading frame"), QStringLiteral("n") },
        { QStringLiteral("hangup-after"), QStringLiteral("hang up after N frames"), QStringLiteral("n") },
        { QStringLiteral("hangup-after-ms"), QStringLiteral("hang up after this many ms"), QStringLiteral("ms") },
        { QStringLiteral("count"), QStringLiteral("stop after N live frames"), QStringLiteral("n") },
        { QStringLiteral("linger"), QStringLiteral("ms to keep the line open after --count (default 300)"), QStringLiteral("ms") },
        { QStringLiteral("link"), QStringLiteral("make a symbolic link at this path to the terminal, replacing an earlier one, so that a fixed name finds the meter across runs; removed at the end"), QStringLiteral("path") },
    };
    p.addOptions(options);
    p.process(app);

    // Options starts with its own defaults; each intOption below overwrites a field only when that
    // option was given.
    SimMeter::Options o;
    QString error;
    const int big = 100000000;
    // The && chain stops at the first invalid option so error holds exactly one message.
    bool ok = intOption(p, QStringLiteral("period"), 0, big, &o.period, &error)
        && intOption(p, QStringLiteral("start-delay"), 0, big, &o.startDelay, &error)
        && intOption(p, QStringLiteral("unit"), 0, 255, &o.unit, &error)
        && intOption(p, QStringLiteral("function"), 0, 255, &o.function, &error)
        && intOption(p, QStringLiteral("band"), 0, 255, &o.band, &error)
        && intOption(p, QStringLiteral("battery"), 0, 255, &o.battery, &error)
        && intOption(p, QStringLiteral("indicators"), 0, 255, &o.indicators, &error)
        && intOption(p, QStringLiteral("stored"), 0, 9999, &o.stored, &error)
        && intOption(p, QStringLiteral("stored-pace"), 0, big, &o.storedPace, &error)
        && intOption(p, QStringLiteral("stored-pause-after"), 0, 9999, &o.storedPauseAfter, &error)
        && intOption(p, QStringLiteral("stored-pause"), 0, big, &o.storedPause, &error)
        && intOption(p, QStringLiteral("bad-checksum-every"), 0, big, &o.badChecksumEvery, &error)
        && intOption(p, QStringLiteral("noise-every"), 0, big, &o.noiseEvery, &error)
        && intOption(p, QStringLiteral("short-length-every"), 0, big, &o.shortLengthEvery, &error)
        && intOption(p, QStringLiteral("short-frame-every"), 0, big, &o.shortFrameEvery, &error)
        && intOption(p, QStringLiteral("hangup-after"), 0, big, &o.hangupAfterFrames, &error)
        && intOption(p, QStringLiteral("hangup-after-ms"), 0, big, &o.hangupAfterMs, &error)
        && intOption(p, QStringLiteral("count"), 0, big, &o.count, &error)
        && intOption(p, QStringLiteral("linger"), 0, big, &o.linger, &error);
    int seed = 0;
    // A seed of 0 (also the value when --seed is absent) makes SimMeter draw a random seed, so
    // only a non-zero seed repeats a run.
    ok = ok && intOption(p, QStringLiteral("seed"), 0, 2147483647, &seed, &error);
    o.seed = quint32(seed);
    // --maxhold only ORs bit 0 into whatever --indicators set, so both can be combined.
    if (ok && p.isSet(QStringLiteral("maxhold")))
        o.indicators |= 0x1;
    o.zeroBlanks = p.isSet(QStringLiteral("zero-blanks"));
    o.asciiDigits = p.isSet(QStringLiteral("ascii-digits"));
    o.split = p.isSet(QStringLiteral("split"));
    o.logPath = p.value(QStringLiteral("log"));

    // Precedence is --ramp, then --values, then --value; the clear is needed because rampValues
    // appends.
    if (ok && p.isSet(QStringLiteral("ramp"))) {
        o.values.clear();
        ok = rampValues(p.value(QStringLiteral("ramp")), &o.values, &error);
    } else if (ok && p.isSet(QStringLiteral("values"))) {
        o.values = p.value(QStringLiteral("values")).split(QLatin1Char(','));
    } else if (ok && p.isSet(QStringLiteral("value"))) {
        o.values = QStringList{ p.value(QStringLiteral("value")) };
    }
    // The demo signal is a velocity: shown as Vrms unless told otherwise.
    if (o.values.isEmpty() && !p.isSet(QStringLiteral("fixtures")) && !p.isSet(QStringLiteral("function")))
        o.function = 4;
    // Every value text is checked against the five-character field now, so a bad value fails with
    // exit code 2 before any terminal is opened.
    for (int i = 0; ok && i < o.values.size(); ++i) {
        QByteArray field;
        if (!SimMeter::valueField(o.values.at(i), o.zeroBlanks, &field)) {
            error = QStringLiteral("value \"%1\" does not fit the meter's five characters").arg(o.values.at(i));
            ok = false;
        }
    }
    if (ok && p.isSet(QStringLiteral("fixtures")))
        ok = fixtureFrames(p.value(QStringLiteral("fixtures")), &o.fixtureFrames, &error);
    // Exit code 2 marks bad arguments; 1 below marks failures of the system calls.
    if (!ok) {
        fprintf(stderr, "metersim: %s\n", qPrintable(error));
        return 2;
    }

    // Ignoring SIGPIPE makes a write to a closed peer return an error to the caller instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    if (::pipe(signalPipe) != 0) {
        perror("metersim: pipe");
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    // Runs in the event loop when onSignal has written its byte; reading it empties the pipe, and
    // exit(0) makes app.exec return 0.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char c;
        const ssize_t ignored = ::read(signalPipe[0], &c, 1);
        (void)ignored;
        QCoreApplication::exit(0);
    });
    // The handlers are installed only after the pipe and notifier exist, so a signal never writes
    // to an unopened pipe.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // Only a link (of an earlier run) is replaced, never a file.
    const QString link = p.value(QStringLiteral("link"));
    // Checked before the meter starts so a refused --link leaves no terminal behind.
    if (!link.isEmpty()) {
        const QFileInfo at(link);
        if (!at.isSymLink() && at.exists()) {
            fprintf(stderr, "metersim: %s exists and is no symbolic link\n", qPrintable(link));
            return 2;
        }
    }

    // start opens the log file and the pseudo-terminal and returns the slave's device path, or an
    // empty string with error set.
    SimMeter meter(o);
    const QString path = meter.start(&error);
    if (path.isEmpty()) {
        fprintf(stderr, "metersim: %s\n", qPrintable(error));
        return 1;
    }
    // The old link is removed first because symlink fails when the path already exists.
    if (!link.isEmpty()) {
        const QByteArray linkName = QFile::encodeName(link);
        ::unlink(linkName.constData());
        if (::symlink(QFile::encodeName(path).constData(), linkName.constData()) != 0) {
            perror("metersim: symlink");
            return 1;
        }
    }
    // Queued, so the event loop exits only after hangUp has returned; the int in finished becomes
    // the exit status.
    QObject::connect(&meter, &SimMeter::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    // The first stdout line is the only thing printed there; flushing at once lets a script
    // reading the pipe get the path before the meter produces any frames.
    printf("%s\n", qPrintable(link.isEmpty() ? path : link));
    fflush(stdout);
    const int status = app.exec();
    // The link goes with the terminal, unless a later run took it over.
    if (!link.isEmpty() && QFileInfo(link).symLinkTarget() == path)
        ::unlink(QFile::encodeName(link).constData());
    return status;
}
