// Frame assembly throughput: MyDmm::slotSerialDevRead fed with a long stream
// of meter frames (1 % with a bad checksum) in chunks of several sizes and as
// one backlog. Frames of type 2 are cut and checked but not decoded, which
// gives the cutting figure; type-0 frames are decoded into readings too.
//
// Goals: cutting and checking at least 100,000 times the line rate of
// 96 frames/s (19200 baud, 20-byte frames), and a doubled backlog costing at
// most 2.2 times as much. The rate goal is judged on reads of 64 bytes and
// more and on the backlog; 1- and 7-byte reads are shown for information,
// as there one slot call per byte or two sets the pace. Build Release.

#include "benchsupport.h"
#include "dmmdata.h"
#include "../tests/framefixtures.h"
#include "mydmm.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double LineRate = 96.0;          // frames per second on the wire
constexpr double GoalFactor = 100000.0;
constexpr double MaxDoublingRatio = 2.2;

// Counts frames that survive the checksum; readings are deleted as the
// main window deletes the ones it does not record.
class CountingDmm : public MyDmm
{
public:
    CountingDmm()
    {
        setSampleRate(0);
        connect(this, &MyDmm::display, this, [this](const DmmData *d) {
            ++readings;
            delete d;
        });
    }
    int dispatchFrame(const QByteArray &frame) override
    {
        ++dispatched;
        return MyDmm::dispatchFrame(frame);
    }
    qint64 dispatched = 0;
    qint64 readings = 0;
};

QByteArray stream(const QByteArray &frame, int frames, int *corrupted)
{
    QByteArray bad = frame;
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x01);
    QByteArray out;
    out.reserve(frame.size() * frames);
    *corrupted = 0;
    for (int i = 0; i < frames; ++i) {
        const bool corrupt = i % 100 == 37;
        *corrupted += corrupt;
        out.append(corrupt ? bad : frame);
    }
    return out;
}

struct Run {
    double seconds = 0;
    qint64 dispatched = 0;
    qint64 readings = 0;
};

// Best of a few runs, each on a fresh connection.
Run feed(const QByteArray &bytes, int chunk, int repeats)
{
    Run best;
    best.seconds = 1e30;
    for (int r = 0; r < repeats; ++r) {
        CountingDmm dmm;
        QElapsedTimer t;
        t.start();
        const int size = bytes.size();
        const int step = chunk > 0 ? chunk : size;
        for (int i = 0; i < size; i += step)
            dmm.slotSerialDevRead(QByteArray::fromRawData(bytes.constData() + i, std::min(step, size - i)));
        const double s = t.nsecsElapsed() / 1e9;
        if (s < best.seconds)
            best = Run{ s, dmm.dispatched, dmm.readings };
    }
    return best;
}

const char *verdict(bool ok)
{
    return ok ? "PASS" : "FAIL";
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = benchsupport::start<QCoreApplication>(argc, argv);
    QString error;
    const QList<FrameFixture> fixtures = framefixtures::load(framefixtures::defaultPath(), &error);
    QByteArray live;
    QByteArray other;
    for (const FrameFixture &f : fixtures) {
        if (f.name == QLatin1String("live example"))
            live = f.frame;
        else if (f.name == QLatin1String("type 2"))
            other = f.frame;
    }
    if (live.isEmpty() || other.isEmpty()) {
        fprintf(stderr, "bench_framing: fixtures: %s\n", qPrintable(error.isEmpty() ? QStringLiteral("rows missing") : error));
        return 1;
    }

    const int frames = 1000000;
    int corrupted = 0;
    const QByteArray cutStream = stream(other, frames, &corrupted);
    const QByteArray decodeStream = stream(live, frames, &corrupted);
    const qint64 good = frames - corrupted;
    const double goal = GoalFactor * LineRate;

    printf("Frame assembly: %d frames of %d bytes, %d with a bad checksum\n", frames, int(live.size()), corrupted);
    printf("goal for cutting and checking: %.0f frames/s\n\n", goal);
    printf("%-10s %18s %18s\n", "chunk", "cut+check fr/s", "decode fr/s");

    bool cutOk = true;
    bool countsOk = true;
    const int chunks[] = { 1, 7, 64, 4096, 0 };
    for (int chunk : chunks) {
        const Run cut = feed(cutStream, chunk, 3);
        const Run dec = feed(decodeStream, chunk, 3);
        countsOk = countsOk && cut.dispatched == good && dec.readings == good;
        const double cutRate = frames / cut.seconds;
        const double decRate = frames / dec.seconds;
        const bool judged = chunk == 0 || chunk >= 64;
        if (judged)
            cutOk = cutOk && cutRate >= goal;
        const QByteArray label = chunk > 0 ? QByteArray::number(chunk) + " B" : QByteArray("backlog");
        printf("%-10s %18.0f %18.0f   %s\n", label.constData(), cutRate, decRate,
               judged ? verdict(cutRate >= goal) : "(info)");
    }

    // Growth with the backlog: the same stream once and twice over, runs
    // interleaved so that a busy machine hurts both alike.
    const QByteArray doubled = cutStream + cutStream;
    Run once;
    Run twice;
    once.seconds = twice.seconds = 1e30;
    for (int r = 0; r < 5; ++r) {
        once.seconds = std::min(once.seconds, feed(cutStream, 0, 1).seconds);
        twice.seconds = std::min(twice.seconds, feed(doubled, 0, 1).seconds);
    }
    const double ratio = twice.seconds / once.seconds;
    printf("\nbacklog %d frames: %.1f ms, doubled: %.1f ms, ratio %.2f (goal <= %.1f)   %s\n", frames,
           once.seconds * 1e3, twice.seconds * 1e3, ratio, MaxDoublingRatio, verdict(ratio <= MaxDoublingRatio));
    printf("frame counts as expected: %s\n", verdict(countsOk));
    printf("cutting and checking >= %.0f frames/s (reads of 64 B and more, backlog): %s\n", goal, verdict(cutOk));
    return (cutOk && countsOk && ratio <= MaxDoublingRatio) ? 0 : 1;
}
