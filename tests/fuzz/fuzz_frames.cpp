// Frame assembly and decoding fed arbitrary chunks, with every decoded
// reading handed to the table, the chart and the histogram the way the main
// window does it while recording.
//
// Input: one control byte, which seeds the chunk sizes (1 to 64 bytes),
// then the bytes as the port delivers them.
//
// Painting costs milliseconds, a run without it a fraction of one, so the
// views are laid out and painted (at a small size) in the first run and
// every 64th after it. Were it left to the input, the inputs that paint
// would soon fill the corpus; counting runs keeps every finding
// reproducible, since a single input given to the target is its first run.
//
// One connection serves every run (making one opens a hot-plug monitor,
// which costs more than a run); each run starts it from the same state: a
// flush of bytes no frame begins with empties the receive buffer, and one
// known frame sets the unit a frame without a known unit code inherits.

#include "chartpoint.h"
#include "columnheader.h"
#include "datamodel.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "histogram.h"
#include "itemdata.h"
#include "mydmm.h"

#include <QApplication>
#include <QPixmap>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

class Recording;

struct Views
{
    QList<ColumnHeader *> headers;
    DataModel *model = nullptr;
    DMMChart *chart = nullptr;
    Histogram *histogram = nullptr;
};

Views *views = nullptr;
MyDmm *dmm = nullptr;
Recording *recording = nullptr;

// A live reading of 1.23 cm/s, checksum included.
const char ResetFrame[] = "\xAB\xCD\x14\x00\x20\x31\x2E\x32\x33\x00\x00\x00\x00\x01\x01\x02\x02\x08\x02\x7E";

void dropDebugOutput(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// One recording: the item owns the readings, the views borrow them and take
// them in batches, a new unit starts the item afresh.
class Recording
{
public:
    ~Recording()
    {
        views->model->clearReadings();
        views->chart->clearPoints();
        views->histogram->clearValues();
    }

    void take(const DmmData *data)
    {
        auto *reading = const_cast<DmmData *>(data);
        const QString unit = reading->unit().text;
        if (unit != item.unit()) {
            pending.clear();
            views->model->clearReadings();
            views->chart->clearPoints();
            item.deleteReadings();
            item.setUnit(unit);
            views->histogram->setYTitle(unit);
            views->chart->setYTitle(unit);
            const int code = reading->unit().code;
            views->chart->setDecimals(code == 1 ? 1 : code == 2 ? 2 : code == 4 ? 3 : 0);
        }
        item.appendReading(reading);
        pending.append(reading);
        if (pending.size() >= 16)
            flush();
    }

    void flush()
    {
        if (pending.isEmpty())
            return;
        QList<ChartPoint *> points;
        for (const DmmData *reading : qAsConst(pending)) {
            const QString text = reading->valueText(0);
            points.append(new ChartPoint(reading->value(0), text, reading->dateTime(), -1, -1,
                                         QVariant(QStringLiteral("%1 %2").arg(text, reading->unit().text))));
        }
        views->chart->addPoints(points, 0);
        views->model->appendReadings(pending);
        pending.clear();
    }

    void show()
    {
        flush();
        const int rows = views->model->rowCount();
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < views->model->columnCount(); ++column)
                views->model->data(views->model->index(row, column), Qt::DisplayRole);
        QList<double> values;
        for (const DmmData *reading : item.readings())
            values.append(reading->value(0));
        views->histogram->setValues(values);
        views->chart->grab();
        views->histogram->grab();
    }

private:
    ItemData item{QStringLiteral("Measure1"), ItemData::LiveMeasure};
    QList<DmmData *> pending;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A fixed zone: without TZ the C library looks at /etc/localtime again
    // for every time stamp made, which would be most of a run.
    qputenv("TZ", "UTC");
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    new QApplication(qtArgc, qtArgv); // lives for the whole run
    views = new Views;
    const char *titles[] = {"No.", "Date/Time", "Function", "Value", "Unit", "Frequency(Hz)"};
    const int weights[] = {2, 3, 3, 3, 2, 3};
    for (int i = 0; i < 6; ++i)
        views->headers.append(new ColumnHeader(QString::fromLatin1(titles[i]), weights[i]));
    views->model = new DataModel(views->headers);
    views->chart = new DMMChart;
    views->chart->setLeftMargin(70);
    views->chart->setBottomMargin(68);
    views->chart->setXTitle(QStringLiteral("Date Time"));
    views->chart->resize(240, 180);
    views->histogram = new Histogram;
    const double lowest = std::numeric_limits<double>::lowest();
    const double highest = std::numeric_limits<double>::max();
    views->histogram->setRanges({{lowest, 0}, {0, 200}, {200, 400}, {400, 600}, {600, 800},
                                 {800, 1000}, {1000, 1250}, {1250, highest}});
    views->histogram->setMargins(QMargins(100, 20, 20, 50));
    views->histogram->resize(240, 180);

    qInstallMessageHandler(dropDebugOutput);
    dmm = new MyDmm;
    dmm->setSampleRate(0); // every live reading passes, as it may at rate 0
    QObject::connect(dmm, &MyDmm::display, [](const DmmData *r) {
        if (recording)
            recording->take(r);
        else
            delete r;
    });
    QObject::connect(dmm, &MyDmm::displayStore, [](const DmmData *r) {
        if (recording)
            recording->take(r);
        else
            delete r;
    });
    // Fonts and glyph caches are set up once, not inside a run.
    views->chart->grab();
    views->histogram->grab();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    static unsigned runs = 0;
    const bool paint = runs++ % 64 == 0;
    uint32_t state = 0x9e3779b9u ^ control;
    auto nextChunk = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state % 64) + 1;
    };

    dmm->slotSerialDevRead(QByteArray(256, '\0'));
    dmm->slotSerialDevRead(QByteArray(ResetFrame, sizeof ResetFrame - 1));

    Recording run;
    recording = &run;
    size_t at = 1;
    while (at < size) {
        const size_t n = qMin(size - at, size_t(nextChunk()));
        dmm->slotSerialDevRead(QByteArray(reinterpret_cast<const char *>(data + at), int(n)));
        at += n;
    }
    if (paint)
        run.show();
    else
        run.flush();
    recording = nullptr;
    return 0;
}
