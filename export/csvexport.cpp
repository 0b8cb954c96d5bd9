#include "csvexport.h"

#include "datamodel.h"
#include "dmmdata.h"

#include <QDateTime>
#include <QIODevice>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The buffer goes to the device whenever it holds this much.
constexpr int kChunk = 1 << 20;
constexpr int kMsPerSlot = 15 * 60 * 1000;

char *putDigits2(char *p, int v)
{
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
    return p + 2;
}

char *putOffset(char *p, int seconds)
{
    *p++ = seconds < 0 ? '-' : '+';
    const int minutes = std::abs(seconds) / 60;
    p = putDigits2(p, minutes / 60);
    *p++ = ':';
    return putDigits2(p, minutes % 60);
}

// The shortest text that reads back as the same double; plain decimals
// over the range a meter shows, exponent form far outside it.
char *putNumber(char *p, char *end, double v)
{
    if (v == 0) {
        *p++ = '0';
        return p;
    }
    const double magnitude = std::fabs(v);
    const bool plain = magnitude >= 1e-5 && magnitude < 1e16;
    const std::to_chars_result r = plain ? std::to_chars(p, end, v, std::chars_format::fixed)
                                         : std::to_chars(p, end, v);
    return r.ec == std::errc() ? r.ptr : p;
}

// ISO 8601 local times with their offset. Working out a local time's UTC
// offset costs a time-zone look-up, far more than the rest of a row; so the
// offset is looked up once per quarter hour of local time, and reused within
// it unless a change of offset (daylight saving) lies within four hours,
// where each reading gets its own.
class TimeWriter
{
public:
    char *put(char *p, const QDateTime &dt)
    {
        if (!dt.isValid())
            return p;
        const QDate date = dt.date();
        const int ms = dt.time().msecsSinceStartOfDay();
        const qint64 slot = date.toJulianDay() * (86400000 / kMsPerSlot) + ms / kMsPerSlot;
        if (slot != currentSlot || dt.timeSpec() != currentSpec)
            enterSlot(dt, date, slot);
        if (!datePlain)
            return putFallback(p, dt);
        std::memcpy(p, datePrefix, 11);
        p += 11;
        p = putDigits2(p, ms / 3600000);
        *p++ = ':';
        p = putDigits2(p, ms / 60000 % 60);
        *p++ = ':';
        p = putDigits2(p, ms / 1000 % 60);
        *p++ = '.';
        *p++ = char('0' + ms % 1000 / 100);
        p = putDigits2(p, ms % 100);
        return putOffset(p, offsetSettled ? slotOffset : dt.offsetFromUtc());
    }

private:
    void enterSlot(const QDateTime &dt, const QDate &date, qint64 slot)
    {
        currentSlot = slot;
        currentSpec = dt.timeSpec();
        int y = 0, m = 0, d = 0;
        date.getDate(&y, &m, &d);
        datePlain = y >= 0 && y <= 9999;
        if (!datePlain)
            return;
        char *p = datePrefix;
        p = putDigits2(p, y / 100);
        p = putDigits2(p, y % 100);
        *p++ = '-';
        p = putDigits2(p, m);
        *p++ = '-';
        p = putDigits2(p, d);
        *p = 'T';
        slotOffset = dt.offsetFromUtc();
        if (currentSpec != Qt::LocalTime) {
            offsetSettled = true;
            return;
        }
        const qint64 utc = dt.toMSecsSinceEpoch();
        const qint64 window = 4 * 3600 * 1000;
        offsetSettled = QDateTime::fromMSecsSinceEpoch(utc - window).offsetFromUtc() == slotOffset
                        && QDateTime::fromMSecsSinceEpoch(utc + window).offsetFromUtc() == slotOffset;
    }

    static char *putFallback(char *p, const QDateTime &dt)
    {
        const QByteArray text = dt.toString(Qt::ISODateWithMs).toLatin1();
        std::memcpy(p, text.constData(), size_t(qMin(text.size(), 40)));
        return p + qMin(text.size(), 40);
    }

    qint64 currentSlot = std::numeric_limits<qint64>::min();
    Qt::TimeSpec currentSpec = Qt::LocalTime;
    bool datePlain = false;
    bool offsetSettled = false;
    int slotOffset = 0;
    char datePrefix[11] = {};
};

// A text column: readings share their texts, so the field of the last text
// seen is kept and a repeat costs one comparison.
class TextColumn
{
public:
    explicit TextColumn(bool trim = false) : trim(trim) {}

    void put(QByteArray &out, const QString &text)
    {
        if (!primed || !(text.size() == last.size() && (text.constData() == last.constData() || text == last))) {
            primed = true;
            last = text;
            field.clear();
            CsvExport::appendField(field, trim ? text.trimmed() : text);
        }
        out.append(field);
    }

private:
    bool trim;
    bool primed = false;
    QString last;
    QByteArray field;
};

} // namespace

CsvExport::CsvExport(const DataModel *model, const QString &itemName)
    : model(model)
    , itemName(itemName)
{
}

QByteArray CsvExport::headerRow()
{
    return QByteArrayLiteral("number,time,value,text,unit,function,band,item\r\n");
}

void CsvExport::appendField(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    bool quote = false;
    for (char c : utf8) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out.append(utf8);
        return;
    }
    out.append('"');
    for (char c : utf8) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

bool CsvExport::write(QIODevice *device)
{
    QByteArray buffer;
    buffer.reserve(kChunk + 4096);
    auto drain = [&]() {
        if (device->write(buffer) != buffer.size()) {
            error = device->errorString();
            return false;
        }
        buffer.resize(0);
        return true;
    };

    buffer.append(headerRow());
    QByteArray itemField;
    appendField(itemField, itemName);
    itemField.append("\r\n");
    TimeWriter times;
    TextColumn texts(true);
    TextColumn units;
    TextColumn functions;
    TextColumn bands;
    const int rows = model->rowCount();
    char row[160];
    for (int i = 0; i < rows; ++i) {
        const DmmData *r = model->reading(i);
        // Numbered as the table numbers them.
        char *p = std::to_chars(row, row + 16, r->isStored() ? r->recordNumber() : i + 1).ptr;
        *p++ = ',';
        p = times.put(p, r->dateTime());
        *p++ = ',';
        const double v = r->value(0);
        if (r->status() == DmmData::Number && std::isfinite(v))
            p = putNumber(p, row + sizeof(row) - 1, v);
        *p++ = ',';
        buffer.append(row, int(p - row));
        texts.put(buffer, r->valueText(0));
        buffer.append(',');
        units.put(buffer, r->unit().text);
        buffer.append(',');
        functions.put(buffer, r->function());
        buffer.append(',');
        bands.put(buffer, r->band());
        buffer.append(',');
        buffer.append(itemField);
        if (buffer.size() >= kChunk && !drain())
            return false;
    }
    return drain();
}

bool CsvExport::save(const QString &path)
{
    error.clear();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (!write(&file)) {
        file.cancelWriting();
        return false;
    }
    // A full disk may show only when the last piece leaves the buffer.
    if (!file.flush() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
