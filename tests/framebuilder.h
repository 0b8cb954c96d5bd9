#ifndef FRAMEBUILDER_H
#define FRAMEBUILDER_H

// Meter frames made to order, for the tests, the benchmarks and the
// manual's pictures (bench/ and tools/ include it by its relative path).
// A frame is AB CD, its length byte, its type, the payload and the byte sum
// of everything before the sum, high byte first: what the meter sends.

#include <QByteArray>

namespace framebuilder {

inline quint16 byteSum(const QByteArray &bytes, int length)
{
    quint16 sum = 0;
    for (int i = 0; i < length; ++i)
        sum = quint16(sum + uchar(bytes.at(i)));
    return sum;
}

inline QByteArray frame(quint8 type, const QByteArray &payload)
{
    QByteArray f = QByteArray::fromHex("ABCD");
    f.append(char(payload.size() + 6));
    f.append(char(type));
    f.append(payload);
    const quint16 sum = byteSum(f, f.size());
    f.append(char(sum >> 8));
    f.append(char(sum & 0xFF));
    return f;
}

// A reading frame; unless told otherwise a steady reading: band 10-10kHz,
// no indicators, cm/s, function code 2, full battery.
//
//   ReadingFrame(" 1.23").unit(4).battery(2).live()
class ReadingFrame
{
public:
    // The display's five characters; a shorter text is padded with blanks
    // at its end, a longer one cut.
    explicit ReadingFrame(const QByteArray &value) : text(value.leftJustified(5, ' ', true)) {}

    ReadingFrame &band(int code) { bandCode = code; return *this; }
    ReadingFrame &indicators(int bits) { indicatorBits = bits; return *this; } // bit 0: max hold
    ReadingFrame &unit(int code) { unitCode = code; return *this; }
    ReadingFrame &function(int code) { functionCode = code; return *this; }
    ReadingFrame &battery(int code) { batteryCode = code; return *this; }

    QByteArray live() const { return frame(0, payload(0)); }
    // A reading from the meter's memory, record 0 to 9999.
    QByteArray stored(int record) const { return frame(1, payload(record)); }

private:
    QByteArray payload(int record) const
    {
        QByteArray p = text;
        for (int divisor : { 1000, 100, 10, 1 })
            p.append(char(record / divisor % 10));
        p.append(char(bandCode));
        p.append(char(indicatorBits));
        p.append(char(unitCode));
        p.append(char(functionCode));
        p.append(char(batteryCode));
        return p;
    }

    QByteArray text;
    int bandCode = 1;
    int indicatorBits = 0;
    int unitCode = 2;
    int functionCode = 2;
    int batteryCode = 8;
};

} // namespace framebuilder

#endif // FRAMEBUILDER_H
