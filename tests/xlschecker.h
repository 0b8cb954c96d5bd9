/*
 * Checks an .xls byte array and collects faults, all from the constructor: checkContainer() first,
 * then checkWorkbook(), which runs only if the first raised no fault. checkContainer() rebuilds
 * the FAT from the header and DIFAT, follows the directory to the Workbook stream and copies it
 * into stream, reading big or mini sectors by its size. chain() follows every sector chain and
 * marks sectors in owner, so two chains sharing a sector are reported. checkWorkbook() splits
 * stream into Rec views, then checks the globals (fonts, XFs, sheet names, SST and EXTSST) and
 * each worksheet against its BOUNDSHEET, ROW, DBCELL, INDEX and DIMENSIONS records.
 */
#ifndef XLSCHECKER_H
#define XLSCHECKER_H

// A structural checker for the .xls workbooks we write: what readers
// forgive but a strict one may not. It walks the compound file (sector
// chains, allocation marks, mini stream) and the BIFF8 records (sizes,
// absolute positions in BOUNDSHEET, INDEX, DBCELL and EXTSST, shared string
// counts and CONTINUE splits, formats, dimensions). Returns the faults found;
// an empty list means the file passed.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtEndian>

namespace testsupport {

class XlsChecker
{
public:
    // The result, in the order found; it holds at most 50 entries (see fault()).
    QStringList faults;
    // The number of BOUNDSHEET records in the globals, set even when faults were found.
    int sheetCount = 0;
    int sstRecords = 0; // the SST and its CONTINUE records
    // The Workbook stream cut to its directory size; Rec::d points into it.
    QByteArray stream;

    // All checking happens here, so the results are ready once the object exists.
    explicit XlsChecker(const QByteArray &file) : f(file)
    {
        // Record parsing needs a whole, correct stream, so any container fault skips the workbook
        // check.
        if (checkContainer())
            checkWorkbook();
    }

private:
    // A reference to the caller's bytes, read only while the constructor runs.
    const QByteArray &f;

    quint16 u16(const QByteArray &b, qint64 at) const { return qFromLittleEndian<quint16>(b.constData() + at); }
    quint32 u32(const QByteArray &b, qint64 at) const { return qFromLittleEndian<quint32>(b.constData() + at); }
    // Later faults are dropped, so a badly broken file cannot flood the list.
    void fault(const QString &what) { if (faults.size() < 50) faults << what; }

    // --- compound file ---------------------------------------------------
    QVector<quint32> fat;
    // Indexed by sector number; 1 once the FAT, the DIFAT or a marked chain has claimed it.
    QVector<int> owner; // which chain uses each sector

    // Follows table from start until the end mark 0xFFFFFFFE and returns the sectors in order. A
    // number past the table or one already visited ends the walk with a fault, so loops terminate.
    // Mini chains pass markSectors false, since their numbers are not big sectors.
    QVector<quint32> chain(quint32 start, const QVector<quint32> &table, const QString &what, bool markSectors)
    {
        QVector<quint32> out;
        QSet<quint32> seen;
        for (quint32 s = start; s != 0xFFFFFFFE;) {
            if (s >= quint32(table.size()) || seen.contains(s)) {
                fault(what + QStringLiteral(": broken chain at %1").arg(s));
                return out;
            }
            seen.insert(s);
            out << s;
            if (markSectors) {
                // value() yields 0 for numbers beyond owner, so only sectors inside the file are
                // checked for reuse.
                if (owner.value(int(s), 0))
                    fault(what + QStringLiteral(": sector %1 used twice").arg(s));
                if (int(s) < owner.size())
                    owner[int(s)] = 1;
            }
            s = table.at(int(s));
        }
        return out;
    }

    // Sector s starts after the 512-byte header, so sector 0 is bytes 512 to 1023.
    QByteArray sector(quint32 s) const { return f.mid(qint64(s + 1) * 512, 512); }

    bool checkContainer()
    {
        // The file must be the 512-byte header plus at least one whole sector.
        if (f.size() < 1024 || f.size() % 512 || !f.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"))) {
            fault(QStringLiteral("not a compound file of whole sectors"));
            return false;
        }
        // These fixed header values match the 512-byte sectors, 64-byte mini sectors and 4096-byte
        // mini cutoff assumed below.
        if (u16(f, 0x1A) != 3 || u16(f, 0x1C) != 0xFFFE || u16(f, 0x1E) != 9 || u16(f, 0x20) != 6
            || u32(f, 0x28) != 0 || u32(f, 0x38) != 4096)
            fault(QStringLiteral("header fields"));
        // The header is not a sector; a 2048-byte file has 3 sectors, numbered 0 to 2.
        const quint32 sectors = quint32(f.size() / 512 - 1);
        const quint32 fatCount = u32(f, 0x2C), difatCount = u32(f, 0x48);
        QVector<quint32> fatSectors, difatSectors;
        // The header holds the first 109 FAT sector numbers; the rest come from the DIFAT sectors.
        for (quint32 i = 0; i < qMin<quint32>(fatCount, 109); ++i)
            fatSectors << u32(f, 0x4C + 4 * i);
        for (quint32 i = fatCount; i < 109; ++i)
            if (u32(f, 0x4C + 4 * i) != 0xFFFFFFFF)
                fault(QStringLiteral("unused header DIFAT slot not free"));
        quint32 d = u32(f, 0x44);
        // Each DIFAT sector adds up to 127 FAT sector numbers, and its last word, at 508, names
        // the next DIFAT sector.
        for (quint32 k = 0; k < difatCount; ++k) {
            if (d >= sectors) {
                fault(QStringLiteral("DIFAT chain broken"));
                return false;
            }
            difatSectors << d;
            const QByteArray s = sector(d);
            for (int i = 0; i < 127 && quint32(fatSectors.size()) < fatCount; ++i)
                fatSectors << u32(s, 4 * i);
            d = u32(s, 508);
        }
        if (d != 0xFFFFFFFE && difatCount)
            fault(QStringLiteral("DIFAT chain not ended"));
        // One FAT sector maps 128 sectors, so a file of 300 sectors needs at least 3.
        if (quint32(fatSectors.size()) != fatCount || fatCount * 128 < sectors) {
            fault(QStringLiteral("FAT does not cover the file"));
            return false;
        }
        for (quint32 s : fatSectors) {
            if (s >= sectors) {
                fault(QStringLiteral("FAT sector out of range"));
                return false;
            }
            const QByteArray b = sector(s);
            for (int i = 0; i < 128; ++i)
                fat << u32(b, 4 * i);
        }
        // FAT and DIFAT sectors are claimed before any chain is walked, so a stream running
        // through them is reported as used twice.
        owner = QVector<int>(int(sectors), 0);
        for (quint32 s : fatSectors) {
            if (fat.at(int(s)) != 0xFFFFFFFD)
                fault(QStringLiteral("FAT sector %1 not marked FATSECT").arg(s));
            owner[int(s)] = 1;
        }
        for (quint32 s : difatSectors) {
            if (fat.at(int(s)) != 0xFFFFFFFC)
                fault(QStringLiteral("DIFAT sector %1 not marked DIFSECT").arg(s));
            owner[int(s)] = 1;
        }
        // Counted over the whole FAT, including the entries past the end of the file.
        if (fat.count(0xFFFFFFFD) != int(fatCount) || fat.count(0xFFFFFFFC) != int(difatCount))
            fault(QStringLiteral("FATSECT/DIFSECT marks do not match the counts"));
        // Trimmed to the file's sectors so chain() rejects any number past the end.
        fat.resize(int(sectors));

        const QVector<quint32> dir = chain(u32(f, 0x30), fat, QStringLiteral("directory"), true);
        QByteArray entries;
        for (quint32 s : dir)
            entries += sector(s);
        int root = -1, book = -1;
        // Directory entries are 128 bytes: UTF-16 name, its byte length with terminator at 64,
        // type at 66, start sector at 116 and size at 120.
        for (int e = 0; e < entries.size() / 128; ++e) {
            const int type = quint8(entries.at(e * 128 + 66));
            const int len = u16(entries, e * 128 + 64);
            const QString name = len >= 2 ? QString::fromUtf16(reinterpret_cast<const ushort *>(entries.constData() + e * 128), len / 2 - 1) : QString();
            if (type == 5)
                root = e;
            if (type == 2 && name == QLatin1String("Workbook"))
                book = e;
        }
        // The root entry must be the first one in the directory.
        if (root != 0 || book < 0) {
            fault(QStringLiteral("no root entry or no Workbook stream"));
            return false;
        }
        const quint32 size = u32(entries, book * 128 + 120);
        const quint32 start = u32(entries, book * 128 + 116);
        // Streams under 4096 bytes live in 64-byte mini sectors inside the root entry's chain,
        // listed by the mini FAT; a 1000-byte stream needs (1000+63)/64 = 16 of them.
        if (size < 4096) {
            const QVector<quint32> container = chain(u32(entries, 116), fat, QStringLiteral("mini stream"), true);
            const QVector<quint32> miniFatChain = chain(u32(f, 0x3C), fat, QStringLiteral("mini FAT"), true);
            if (quint32(miniFatChain.size()) != u32(f, 0x40))
                fault(QStringLiteral("mini FAT sector count"));
            QVector<quint32> miniFat;
            for (quint32 s : miniFatChain) {
                const QByteArray b = sector(s);
                for (int i = 0; i < 128; ++i)
                    miniFat << u32(b, 4 * i);
            }
            QByteArray containerBytes;
            for (quint32 s : container)
                containerBytes += sector(s);
            // The root entry's size bounds the mini stream, so padding in its last sector is
            // ignored.
            containerBytes.truncate(int(u32(entries, 120)));
            const QVector<quint32> mini = chain(start, miniFat, QStringLiteral("Workbook (mini)"), false);
            if (quint32(mini.size()) != (size + 63) / 64)
                fault(QStringLiteral("mini chain length does not match the stream size"));
            for (quint32 m : mini)
                stream += containerBytes.mid(int(m) * 64, 64);
        } else {
            const QVector<quint32> c = chain(start, fat, QStringLiteral("Workbook"), true);
            if (quint32(c.size()) != (size + 511) / 512)
                fault(QStringLiteral("chain length does not match the stream size"));
            for (quint32 s : c)
                stream += sector(s);
        }
        // Sectors are copied whole, so the stream must at least reach its stated size before being
        // cut to it.
        if (quint32(stream.size()) < size) {
            fault(QStringLiteral("stream shorter than its size"));
            return false;
        }
        stream.truncate(int(size));
        // True only when no fault at all was raised, including the header-field check that does
        // not return early.
        return faults.isEmpty();
    }

    // --- BIFF8 records -----------------------------------------------------
    // Records point into the stream: a copy of each would dominate the
    // check of a large file.
    struct Rec {
        // Offset of the record's 4-byte header in stream; d points just past that header, and len
        // counts the body only.
        int pos;
        quint16 id;
        int len;
        const char *d;
        quint16 at16(int off) const { return qFromLittleEndian<quint16>(d + off); }
        quint32 at32(int off) const { return qFromLittleEndian<quint32>(d + off); }
        QByteArray body() const { return QByteArray(d, len); }
    };
    QVector<Rec> recs;

    void checkWorkbook()
    {
        // Each record is a 2-byte id, a 2-byte body length, then the body.
        for (int p = 0; p + 4 <= stream.size();) {
            const quint16 id = u16(stream, p), len = u16(stream, p + 2);
            // An oversized body is reported, but parsing goes on because the length field still
            // says where the next record starts.
            if (len > 8224)
                fault(QStringLiteral("record 0x%1 of %2 bytes").arg(id, 4, 16, QLatin1Char('0')).arg(len));
            if (p + 4 + len > stream.size()) {
                fault(QStringLiteral("record runs past the stream"));
                return;
            }
            recs.append({ p, id, len, stream.constData() + p + 4 });
            p += 4 + len;
            // After an EOF, anything other than another BOF is treated as padding and stops the
            // split.
            if (id == 0x000A && recs.size() > 1 && p < stream.size() && u16(stream, p) != 0x0809)
                break; // only padding may follow the last EOF
        }
        // Maps stream offsets to record indexes, so the position in INDEX can be resolved to a
        // record.
        QHash<int, int> atPos;
        for (int i = 0; i < recs.size(); ++i)
            atPos.insert(recs.at(i).pos, i);
        // The BOF type word at offset 2 must be 0x0005 for the globals and 0x0010 for each sheet
        // below.
        if (recs.isEmpty() || recs.at(0).id != 0x0809 || recs.at(0).at16(2) != 0x0005) {
            fault(QStringLiteral("no globals BOF"));
            return;
        }
        int i = 1, fonts = 0, styles = 0;
        QVector<QByteArray> xfs;
        QVector<quint32> sheetPos;
        QStringList names;
        QVector<int> sst;
        int extSst = -1;
        // The globals end at the first EOF, and i is left on it for the worksheet loop.
        for (; i < recs.size() && recs.at(i).id != 0x000A; ++i) {
            const Rec &r = recs.at(i);
            if (r.id == 0x0031)
                ++fonts;
            else if (r.id == 0x00E0)
                xfs << r.body();
            else if (r.id == 0x0293)
                ++styles;
            else if (r.id == 0x0085) {
                sheetPos << r.at32(0);
                names << QString::fromLatin1(r.d + 8, quint8(r.d[6]));
            } else if (r.id == 0x00FC || (r.id == 0x003C && !sst.isEmpty() && sst.last() == i - 1))
                sst << i;
            else if (r.id == 0x00FF)
                extSst = i;
        }
        if (fonts < 4 || xfs.size() < 16 || styles < 1)
            fault(QStringLiteral("fonts %1, XFs %2, styles %3").arg(fonts).arg(xfs.size()).arg(styles));
        for (int x = 0; x < xfs.size(); ++x) {
            const quint16 font = u16(xfs.at(x), 0), attr = u16(xfs.at(x), 4);
            const bool style = attr & 4;
            // Index 4 is refused, and indexes may reach fonts itself, so with 5 FONT records 0 to
            // 3 and 5 pass.
            if (font == 4 || font > fonts)
                fault(QStringLiteral("XF %1 uses font %2").arg(x).arg(font));
            // The first 15 XFs must be style XFs and all later ones cell XFs, each with a parent
            // (the bits above the low four) below 15.
            if ((x < 15) != style || (!style && (attr >> 4) >= 15))
                fault(QStringLiteral("XF %1 style/cell split or parent").arg(x));
        }
        QSet<QString> seenNames;
        for (const QString &n : qAsConst(names)) {
            // Names are compared ignoring case, so "Data" after "data" is a duplicate.
            if (n.isEmpty() || n.size() > 31 || seenNames.contains(n.toLower()) || n.contains(QRegExp(QStringLiteral("[\\[\\]:*?/\\\\]"))))
                fault(QStringLiteral("sheet name \"%1\"").arg(n));
            seenNames.insert(n.toLower());
        }
        sheetCount = sheetPos.size();

        // Shared strings, read across CONTINUE boundaries.
        quint32 unique = 0, total = 0;
        QVector<QPair<quint32, quint16>> starts;
        if (sst.isEmpty()) {
            fault(QStringLiteral("no SST"));
        } else {
            // The SST's first word is the total use count, matched against LABELSST cells at the
            // end; the second is the number of unique strings.
            total = recs.at(sst.first()).at32(0);
            unique = recs.at(sst.first()).at32(4);
            int ri = 0, off = 8;
            QByteArray current = recs.at(sst.first()).body();
            auto body = [&]() -> const QByteArray & { return current; };
            auto next = [&]() {
                ++ri;
                off = 0;
                if (ri < sst.size())
                    current = recs.at(sst.at(ri)).body();
                return ri < sst.size();
            };
            quint32 parsed = 0;
            // One string per pass; a record read to its end moves on to the next CONTINUE, and the
            // loop ends when none is left.
            while (ri < sst.size()) {
                if (off == body().size()) {
                    if (!next())
                        break;
                    continue;
                }
                // The character count and flags byte (3 bytes) must lie within one record.
                if (off + 3 > body().size()) {
                    fault(QStringLiteral("string header split across records"));
                    break;
                }
                // Each string's stream position, and its offset within its record counting the
                // 4-byte record header, for the EXTSST check.
                starts.append({ quint32(recs.at(sst.at(ri)).pos + 4 + off), quint16(off + 4) });
                int cch = u16(body(), off);
                quint8 flags = quint8(body().at(off + 2));
                off += 3;
                if (flags & ~1)
                    fault(QStringLiteral("string flags 0x%1").arg(flags, 0, 16));
                // A high surrogate may end a record only when no low one
                // begins the next: a lone one pairs with nothing.
                bool lastHigh = false, splitAfterHigh = false;
                while (cch > 0) {
                    // Bit 0 of the flags selects 2-byte characters; otherwise each takes 1 byte.
                    const int unit = (flags & 1) ? 2 : 1;
                    if (off + unit > body().size()) {
                        // The record ended between characters; note whether the last one read was
                        // a high surrogate.
                        splitAfterHigh = lastHigh;
                        if (!next()) {
                            fault(QStringLiteral("SST ends inside a string"));
                            break;
                        }
                        // A string continued in a new record starts with a fresh flags byte, so
                        // the character width may change there.
                        flags = quint8(body().at(0));
                        off = 1;
                        continue;
                    }
                    const bool low = unit == 2 && QChar::isLowSurrogate(u16(body(), off));
                    if (splitAfterHigh && low)
                        fault(QStringLiteral("surrogate pair split across records"));
                    splitAfterHigh = false;
                    lastHigh = unit == 2 && QChar::isHighSurrogate(u16(body(), off));
                    off += unit;
                    --cch;
                }
                ++parsed;
            }
            sstRecords = sst.size();
            if (parsed != unique)
                fault(QStringLiteral("SST holds %1 strings, says %2").arg(parsed).arg(unique));
        }
        // EXTSST must come right after the last SST or CONTINUE record.
        if (extSst < 0 || (!sst.isEmpty() && extSst != sst.last() + 1)) {
            fault(QStringLiteral("EXTSST missing or not after the SST"));
        } else {
            const QByteArray e = recs.at(extSst).body();
            const quint16 dsst = u16(e, 0);
            // Bucket size is unique/128+1, at least 8: 1000 strings give 8, 2000 give 16, and 1000
            // strings need (1000+7)/8 = 125 buckets.
            const int expected = int(qMax<quint32>(unique / 128 + 1, 8));
            if (dsst != expected || (e.size() - 2) / 8 != (starts.size() + dsst - 1) / dsst)
                fault(QStringLiteral("EXTSST bucket size or count"));
            // Each 8-byte bucket gives the stream position and in-record offset of every dsst-th
            // string; its last two bytes are not checked.
            for (int b = 0; b < (e.size() - 2) / 8 && b * dsst < starts.size(); ++b)
                if (u32(e, 2 + 8 * b) != starts.at(b * dsst).first || u16(e, 6 + 8 * b) != starts.at(b * dsst).second)
                    fault(QStringLiteral("EXTSST bucket %1 points elsewhere").arg(b));
        }

        // Worksheets.
        quint32 labels = 0;
        int s = 0;
        // Sheets follow the globals EOF, and the loop runs while the next record is a BOF; s
        // counts the sheets seen.
        for (++i; i < recs.size() && recs.at(i).id == 0x0809; ++s) {
            // The s-th BOUNDSHEET's first word must be this BOF's stream position.
            if (s >= sheetPos.size() || quint32(recs.at(i).pos) != sheetPos.at(s) || recs.at(i).at16(2) != 0x0010)
                fault(QStringLiteral("BOUNDSHEET %1 does not point at its BOF").arg(s));
            const int first = i;
            int wsbool = 0, dims = -1;
            QVector<int> dbcells;
            QMap<int, QPair<int, int>> rowRecs;    // row -> first col, last col + 1
            QMap<int, QPair<int, int>> cellCols;   // row -> actual range
            QMap<int, int> firstCellPos, rowPos;   // row -> record position
            // Stream position of the first ROW in the current row block, -1 between blocks.
            int blockFirstRow = -1;
            QVector<int> blockRows;
            for (++i; i < recs.size() && recs.at(i).id != 0x000A; ++i) {
                const Rec &r = recs.at(i);
                switch (r.id) {
                case 0x0081: ++wsbool; break;
                case 0x0200: dims = i; break;
                case 0x0208: {
                    const int row = r.at16(0);
                    rowRecs.insert(row, { r.at16(2), r.at16(4) });
                    rowPos.insert(row, r.pos);
                    if (blockFirstRow < 0)
                        blockFirstRow = r.pos;
                    blockRows << row;
                    break;
                }
                // These cell records share row, column and XF in their first three words; cells
                // must use a cell XF, index 15 or above.
                case 0x027E: case 0x0203: case 0x00FD: case 0x0204: {
                    const int row = r.at16(0), col = r.at16(2), xf = r.at16(4);
                    if (xf < 15 || xf >= xfs.size())
                        fault(QStringLiteral("cell uses XF %1").arg(xf));
                    auto it = cellCols.find(row);
                    if (it == cellCols.end()) {
                        cellCols.insert(row, { col, col + 1 });
                        firstCellPos.insert(row, r.pos);
                    } else {
                        it->first = qMin(it->first, col);
                        it->second = qMax(it->second, col + 1);
                    }
                    if (r.id == 0x00FD) {
                        ++labels;
                        // The shared string index at offset 6 must be below the SST's unique
                        // count.
                        if (r.at32(6) >= unique)
                            fault(QStringLiteral("LABELSST index out of range"));
                    }
                    break;
                }
                case 0x00D7: {
                    dbcells << r.pos;
                    // A DBCELL's first word is its distance back to the first ROW of its block.
                    if (blockFirstRow < 0 || quint32(r.pos - blockFirstRow) != r.at32(0))
                        fault(QStringLiteral("DBCELL does not point at its first ROW"));
                    // The first offset runs from the end of the first ROW (taken as 20 bytes) to
                    // that row's first cell; each later one from the previous row's first cell.
                    // ROW at 1000 and first cell at 1100 give 80.
                    int prev = blockRows.isEmpty() ? 0 : rowPos.value(blockRows.first()) + 20;
                    for (int k = 0; k < blockRows.size(); ++k) {
                        const int cell = firstCellPos.value(blockRows.at(k), -1);
                        if (4 + 2 * k + 2 > r.len || cell < 0 || r.at16(4 + 2 * k) != cell - prev)
                            fault(QStringLiteral("DBCELL offset of row %1").arg(blockRows.at(k)));
                        prev = cell;
                    }
                    if (blockRows.size() > 32)
                        fault(QStringLiteral("row block of %1 rows").arg(blockRows.size()));
                    blockFirstRow = -1;
                    blockRows.clear();
                    break;
                }
                default: break;
                }
            }
            // Exactly one WSBOOL is required per sheet.
            if (wsbool != 1)
                fault(QStringLiteral("sheet %1 has %2 WSBOOL").arg(s).arg(wsbool));
            // Every ROW must have cells and every row with cells a ROW, with the same first column
            // and last column + 1.
            if (rowRecs.keys() != cellCols.keys())
                fault(QStringLiteral("sheet %1: ROW records and cells differ").arg(s));
            for (auto it = cellCols.cbegin(); it != cellCols.cend(); ++it)
                if (rowRecs.value(it.key()) != it.value())
                    fault(QStringLiteral("ROW %1 column range").arg(it.key()));
            // The sheet-wide column range starts at 256 and 0 so any cell narrows it.
            int c0 = 256, c1 = 0;
            for (const auto &cc : qAsConst(cellCols)) {
                c0 = qMin(c0, cc.first);
                c1 = qMax(c1, cc.second);
            }
            const int r0 = cellCols.isEmpty() ? 0 : cellCols.firstKey();
            const int r1 = cellCols.isEmpty() ? 0 : cellCols.lastKey() + 1;
            // DIMENSIONS holds first row and last row + 1 as 32-bit words, then columns at 8 and
            // 10; an empty sheet must give rows 0 and 0, and its columns are not compared.
            if (dims < 0 || int(recs.at(dims).at32(0)) != r0 || int(recs.at(dims).at32(4)) != r1
                || (r1 > 0 && (recs.at(dims).at16(8) != c0 || recs.at(dims).at16(10) != c1)))
                fault(QStringLiteral("sheet %1 DIMENSIONS").arg(s));
            // INDEX must be the record right after the sheet's BOF.
            const Rec &index = recs.at(first + 1);
            if (index.id != 0x020B) {
                fault(QStringLiteral("sheet %1: no INDEX after BOF").arg(s));
            } else {
                // INDEX holds the DEFCOLWIDTH position at 12, the row range at 4 and 8, and DBCELL
                // positions from 16, in block order.
                const int def = atPos.value(int(index.at32(12)), -1);
                if (def < 0 || recs.at(def).id != 0x0055)
                    fault(QStringLiteral("INDEX does not point at DEFCOLWIDTH"));
                QVector<int> listed;
                for (int k = 16; k + 4 <= index.len; k += 4)
                    listed << int(index.at32(k));
                if (listed != dbcells)
                    fault(QStringLiteral("INDEX lists other DBCELL positions"));
                if (int(index.at32(4)) != r0 || int(index.at32(8)) != r1)
                    fault(QStringLiteral("INDEX row range"));
            }
            // Stepping past the sheet's EOF puts i on the next sheet's BOF, if any.
            ++i; // past EOF
        }
        // Sheets counted here must match the BOUNDSHEET records in the globals.
        if (s != sheetPos.size())
            fault(QStringLiteral("%1 sheets for %2 BOUNDSHEETs").arg(s).arg(sheetPos.size()));
        // Each LABELSST cell counts once, so a string used in three cells adds three to the total.
        if (labels != total)
            fault(QStringLiteral("SST total %1, LABELSST cells %2").arg(total).arg(labels));
    }
};

} // namespace testsupport

#endif // XLSCHECKER_H
