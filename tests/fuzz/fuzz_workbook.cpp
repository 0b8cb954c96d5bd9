// The workbook writer on arbitrary tables: whatever rows it is given, it
// writes a workbook the structural checker passes, with one LABELSST per
// text cell and every row kept.
//
// Input: a head of five bytes (column count and flags, column formats,
// column limit and straddle, a free byte), then cell tokens. A token's low
// three bits give the kind, bit 3 ends the row after the cell, the high
// bits vary the kind.
// For one input in 300 (by a hash of the input) a copy of the rows is moved
// across the 65,535 data rows of a sheet so that continuation sheets are
// written too.

#include "biffwriter.h"
#include "xlschecker.h"

#include <QBuffer>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class Input
{
public:
    Input(const uint8_t *data, size_t size) : p(data), end(data + size) {}
    bool atEnd() const { return p == end; }
    quint8 byte() { return p == end ? 0 : *p++; }
    template<typename T>
    T raw()
    {
        T v {};
        const size_t n = qMin(sizeof(T), size_t(end - p));
        std::memcpy(&v, p, n);
        p += n;
        return v;
    }
    QString utf16(int units)
    {
        QString s;
        for (int i = 0; i < units && !atEnd(); ++i)
            s.append(QChar(raw<quint16>()));
        return s;
    }
    QString latin1(int bytes)
    {
        const int n = qMin(bytes, int(end - p));
        const QString s = QString::fromLatin1(reinterpret_cast<const char *>(p), n);
        p += n;
        return s;
    }

    int longTexts = 0;

private:
    const uint8_t *p;
    const uint8_t *end;
};

// Date texts: mostly of the form the writer converts, some fields out of
// range or a separator off.
QString dateText(Input &in, quint8 variant)
{
    const int year = 1890 + in.byte() % 64 * 160 / 8; // 1890 .. 3150, and 9999 below
    const int month = in.byte() % 14;
    const int day = in.byte() % 33;
    const int hour = in.byte() % 26, minute = in.byte() % 62, second = in.byte() % 62;
    QString s = QStringLiteral("%1-%2-%3 %4:%5:%6")
                    .arg(variant & 1 ? 9999 : year, 4, 10, QLatin1Char('0'))
                    .arg(month, 2, 10, QLatin1Char('0'))
                    .arg(day, 2, 10, QLatin1Char('0'))
                    .arg(hour, 2, 10, QLatin1Char('0'))
                    .arg(minute, 2, 10, QLatin1Char('0'))
                    .arg(second, 2, 10, QLatin1Char('0'));
    if (variant & 2)
        s.truncate(10); // the date alone
    if (variant & 4)
        s[qMin(int(variant >> 3), s.size() - 1)] = QLatin1Char('x');
    return s;
}

QVariant cell(Input &in, quint8 token)
{
    const quint8 hi = token >> 4;
    switch (token & 7) {
    case 0:
        return hi & 1 ? QVariant(QString()) : QVariant();
    case 1:
        if (hi & 1)
            return QVariant(in.raw<qint64>());
        if (hi & 2)
            return QVariant(bool(hi & 4));
        return QVariant(in.raw<qint32>());
    case 2:
        return QVariant(in.raw<double>()); // NaN and infinities included
    case 3:
        return QVariant(dateText(in, in.byte()));
    case 4:
        return QVariant(in.utf16(in.byte())); // lone surrogates, non-BMP pairs
    case 5:
        return QVariant(in.latin1(in.byte()));
    case 6: {
        // A long text: a piece repeated up to about 4,000 characters, to
        // split the shared strings over CONTINUE records (and within a
        // string). A few per input keep a run fast.
        const QString piece = hi & 1 ? in.utf16(1 + hi) : in.latin1(1 + hi);
        const int times = 1 + in.byte() * 16 / qMax(1, piece.size());
        return QVariant(in.longTexts++ < 4 ? piece.repeated(times) : piece);
    }
    default:
        switch (hi % 4) {
        case 0:
            return QVariant(QDate::fromJulianDay(in.raw<qint32>() % 4000000));
        case 1:
            return QVariant(QDateTime::fromMSecsSinceEpoch(in.raw<qint64>() % 400000000000000LL, Qt::UTC));
        case 2:
            return QVariant(in.raw<float>());
        default:
            return QVariant(QStringList { in.latin1(in.byte() % 8) }); // converts to no text
        }
    }
}

[[noreturn]] void fail(const char *what, const QStringList &faults = {})
{
    std::fprintf(stderr, "workbook: %s\n", what);
    for (const QString &f : faults)
        std::fprintf(stderr, "  %s\n", qPrintable(f));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const quint8 shape = in.byte();
    const quint16 formatBits = in.raw<quint16>();
    const quint8 limitByte = in.byte();
    in.byte(); // free: seeds set it to choose their hash
    const int columns = 1 + (shape & 7);

    BiffWriter writer;
    writer.setAutoFit(shape & 8);
    QVector<BiffWriter::CellFormat> formats;
    for (int c = 0; c < 8; ++c)
        formats << BiffWriter::CellFormat((formatBits >> (2 * c)) % 3);
    writer.setColumnFormats(formats);
    if (limitByte & 0x80)
        writer.setColumnLimit(limitByte & 7);
    if (shape & 0x10)
        writer.setDateTimeFormat(in.utf16(in.byte()));

    QVector<QVector<QVariant>> rows;
    QVector<QVariant> row;
    while (!in.atEnd() && rows.size() < 4096) {
        const quint8 token = in.byte();
        row << cell(in, token);
        if ((token & 8) || row.size() >= 2 * columns) {
            rows << row;
            row.clear();
        }
    }
    if (!row.isEmpty())
        rows << row;

    QStringList titles;
    if (shape & 0x20) {
        // The first row as the title row.
        for (const QVariant &v : rows.value(0))
            titles << v.toString();
        if (!rows.isEmpty())
            rows.removeFirst();
    }
    writer.setTitles(titles);

    // About one input in 300 crosses into a continuation sheet (and at
    // times a third): empty rows, cheap to write and check, then the rows
    // again, straddling the boundary. A hash of the whole input decides, so
    // that the slow case stays rare among the mutations of such an input.
    quint32 hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    if (hash % 300 == 0) {
        const QVector<QVector<QVariant>> original = rows;
        const int straddle = qMin(int(limitByte & 0x3F), original.size());
        const int sheetsOver = limitByte & 0x40 ? 2 : 1;
        for (int s = 1; s <= sheetsOver; ++s) {
            rows.resize(s * (BiffWriter::MaxRowsPerSheet - 1) - straddle);
            rows += original;
        }
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!writer.write(&buffer, rows))
        fail(qPrintable(QStringLiteral("write failed: ") + writer.errorString()));
    const testsupport::XlsChecker check(buffer.data());
    if (!check.faults.isEmpty())
        fail("structural faults", check.faults);
    const int sheets = int((rows.size() + BiffWriter::MaxRowsPerSheet - 2) / (BiffWriter::MaxRowsPerSheet - 1));
    if (check.sheetCount != qMax(1, sheets))
        fail(qPrintable(QStringLiteral("%1 sheets for %2 rows").arg(check.sheetCount).arg(rows.size())));
    return 0;
}
