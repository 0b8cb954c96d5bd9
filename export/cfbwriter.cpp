/*
 * Writes a compound file holding one stream in a single forward pass. begin() lays out every
 * sector from the stream size alone and writes the header. writeStream() passes the stream bytes
 * straight to the device. finish() pads the stream, then writes the mini FAT, FAT, DIFAT and
 * directory in that order. Sector indices follow that order (data, mini FAT, FAT, DIFAT,
 * directory), and begin() and finish() recompute the same positions from the shared counts. A
 * short device write sets failed, after which every later call returns false.
 */
#include "cfbwriter.h"

#include <QIODevice>
#include <QtEndian>

namespace {

// Rounds up: 100 bytes in 64-byte mini sectors gives (100 + 63) / 64 = 2; the result is cut to 32
// bits.
quint32 ceilDiv(quint64 a, quint64 b)
{
    return quint32((a + b - 1) / b);
}

// Stores little-endian at a byte offset; the caller must size the array so the value fits.
void putU16(QByteArray &b, int at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}

void putU32(QByteArray &b, int at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// A sector of u32 entries, all FREESECT.
QByteArray freeSector()
{
    return QByteArray(int(CfbWriter::SectorSize), char(0xFF));
}

} // namespace

CfbWriter::CfbWriter(QIODevice *device)
    : out(device)
{
}

bool CfbWriter::begin(const QString &streamName, quint32 streamSize)
{
    // Thirty-one UTF-16 characters take 62 bytes, leaving room for a zero terminator in the
    // 64-byte name field of a directory entry.
    name = streamName.left(31);
    size = streamSize;
    written = 0;
    failed = false;

    // A zero-size stream is not mini: it gets no data sectors, and its directory entry starts at
    // EndOfChain.
    mini = size > 0 && size < MiniStreamCutoff;
    if (mini) {
        miniSectors = ceilDiv(size, MiniSectorSize);
        // The mini stream container is whole regular sectors: 1000 bytes make 16 mini sectors,
        // 1024 bytes, so 2 sectors.
        dataSectors = ceilDiv(quint64(miniSectors) * MiniSectorSize, SectorSize);
        // Each mini FAT entry is 4 bytes, so one sector maps 128 mini sectors.
        miniFatSectors = ceilDiv(miniSectors, SectorSize / 4);
    } else {
        miniSectors = 0;
        dataSectors = ceilDiv(size, SectorSize);
        miniFatSectors = 0;
    }
    // The allocation tables map themselves too: grow them until they cover
    // every sector including their own and the directory's.
    const quint32 used = dataSectors + miniFatSectors + 1;
    fatSectors = 1;
    difatSectors = 0;
    for (;;) {
        // Each FAT sector maps 128 sectors, and each DIFAT sector lists 127 FAT sectors beyond the
        // header's 109 plus a link. The loop stops at a fixed point: a 1 MiB stream has 2048 data
        // sectors, so used is 2049. That gives ceil(2050 / 128) = 17, then ceil(2066 / 128) = 17,
        // which is stable.
        const quint32 f = ceilDiv(quint64(used) + fatSectors + difatSectors, SectorSize / 4);
        const quint32 d = f > 109 ? ceilDiv(f - 109, SectorSize / 4 - 1) : 0;
        if (f == fatSectors && d == difatSectors)
            break;
        fatSectors = f;
        difatSectors = d;
    }

    const quint32 firstFat = dataSectors + miniFatSectors;
    const quint32 firstDifat = firstFat + fatSectors;
    const quint32 directory = firstDifat + difatSectors;

    QByteArray h(int(SectorSize), '\0');
    static const unsigned char signature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    memcpy(h.data(), signature, 8);
    putU16(h, 0x18, 0x003E);
    putU16(h, 0x1A, 3);
    putU16(h, 0x1C, 0xFFFE);
    putU16(h, 0x1E, 9);
    putU16(h, 0x20, 6);
    putU32(h, 0x2C, fatSectors);
    putU32(h, 0x30, directory);
    putU32(h, 0x38, MiniStreamCutoff);
    // The mini FAT directly follows the data sectors, so its first index equals their count.
    putU32(h, 0x3C, mini ? dataSectors : EndOfChain);
    putU32(h, 0x40, miniFatSectors);
    putU32(h, 0x44, difatSectors ? firstDifat : EndOfChain);
    putU32(h, 0x48, difatSectors);
    // The header lists the first 109 FAT sectors; unused slots are free.
    for (quint32 i = 0; i < 109; ++i)
        putU32(h, int(0x4C + 4 * i), i < fatSectors ? firstFat + i : FreeSect);
    return put(h);
}

bool CfbWriter::writeStream(const char *data, qint64 n)
{
    // Writes beyond the declared size are refused, so written never exceeds size and fits in 32
    // bits.
    if (failed || n < 0 || quint64(written) + quint64(n) > size)
        return false;
    if (out->write(data, n) != n) {
        failed = true;
        return false;
    }
    written += quint32(n);
    return true;
}

bool CfbWriter::finish()
{
    // The header already promised size bytes, so a short stream cannot be finished.
    if (failed || written != size)
        return false;

    // Pad the stream (or the mini stream container) to whole sectors.
    const quint64 padded = quint64(dataSectors) * SectorSize;
    // A 1000-byte mini stream gets 24 zero bytes here to fill 1024.
    if (padded > size && !put(QByteArray(int(padded - size), '\0')))
        return false;

    if (mini) {
        QByteArray table;
        // One chain runs through all mini sectors; entries past miniSectors stay free.
        for (quint32 s = 0; s < miniFatSectors; ++s) {
            QByteArray sector = freeSector();
            for (quint32 i = 0; i < SectorSize / 4; ++i) {
                const quint32 n = s * (SectorSize / 4) + i;
                if (n < miniSectors)
                    putU32(sector, int(4 * i), n + 1 < miniSectors ? n + 1 : EndOfChain);
            }
            table += sector;
        }
        if (!put(table))
            return false;
    }

    const quint32 firstFat = dataSectors + miniFatSectors;
    const quint32 firstDifat = firstFat + fatSectors;
    const quint32 directory = firstDifat + difatSectors;
    // One chain for the stream (or the mini stream container), one for the
    // mini FAT, then the table sectors themselves and the directory.
    auto entry = [&](quint32 n) -> quint32 {
        // Within each run an index points to the next one, and the run's last sector ends the
        // chain.
        if (n < dataSectors)
            return n + 1 < dataSectors ? n + 1 : EndOfChain;
        if (n < firstFat)
            return n + 1 < firstFat ? n + 1 : EndOfChain;
        if (n < firstDifat)
            return FatSect;
        if (n < directory)
            return DifSect;
        if (n == directory)
            return EndOfChain;
        // Entries past the directory, in the rest of the last FAT sector, are free.
        return FreeSect;
    };
    const quint32 perSector = SectorSize / 4;
    // One buffer serves every FAT sector, since each pass overwrites all of its entries.
    QByteArray sector = freeSector();
    for (quint32 s = 0; s < fatSectors; ++s) {
        for (quint32 i = 0; i < perSector; ++i)
            putU32(sector, int(4 * i), entry(s * perSector + i));
        if (!put(sector))
            return false;
    }
    for (quint32 s = 0; s < difatSectors; ++s) {
        QByteArray difat = freeSector();
        for (quint32 i = 0; i < perSector - 1; ++i) {
            // DIFAT sector s continues the header's list at FAT sector 109 + 127 * s; its last
            // slot links the next DIFAT sector.
            const quint32 fat = 109 + s * (perSector - 1) + i;
            if (fat < fatSectors)
                putU32(difat, int(4 * i), firstFat + fat);
        }
        putU32(difat, int(SectorSize - 4), s + 1 < difatSectors ? firstDifat + s + 1 : EndOfChain);
        if (!put(difat))
            return false;
    }
    // The directory is written last, matching the index computed in begin().
    return put(directorySector());
}

QByteArray CfbWriter::directorySector() const
{
    QByteArray d(int(SectorSize), '\0');
    auto entry = [&d](int index, const QString &entryName, quint8 type, quint32 child,
                      quint32 start, quint32 entrySize) {
        // Four 128-byte entries fill the one directory sector.
        const int at = index * 128;
        for (int i = 0; i < entryName.size(); ++i)
            putU16(d, at + 2 * i, entryName.at(i).unicode());
        // Unused entries (type 0) keep a zero name length.
        if (type != 0)
            putU16(d, at + 64, quint16(2 * (entryName.size() + 1)));
        d[at + 66] = char(type);
        d[at + 67] = char(type != 0 ? 1 : 0); // black
        putU32(d, at + 68, NoStream);
        putU32(d, at + 72, NoStream);
        putU32(d, at + 76, child);
        putU32(d, at + 116, start);
        putU32(d, at + 120, entrySize);
    };
    // The root holds the mini stream container when there is one.
    entry(0, QStringLiteral("Root Entry"), 5, 1, mini ? 0 : EndOfChain,
          mini ? miniSectors * MiniSectorSize : 0);
    // Start 0 is mini sector 0 for a mini stream, otherwise regular sector 0.
    entry(1, name, 2, NoStream, size ? 0 : EndOfChain, size);
    entry(2, QString(), 0, NoStream, 0, 0);
    entry(3, QString(), 0, NoStream, 0, 0);
    return d;
}

bool CfbWriter::put(const QByteArray &bytes)
{
    if (failed)
        return false;
    // Once set, failed stays set, so later puts write nothing.
    if (out->write(bytes) != bytes.size())
        failed = true;
    return !failed;
}
