/*
 * Serializes rows of QVariant values into a BIFF8 workbook stream and hands it to CfbWriter as one
 * stream named Workbook. writeRows first builds every sheet, each holding one title row plus at
 * most 65,535 data rows: it turns 32-row blocks into Cell entries, then into ROW, cell and DBCELL
 * records, and wraps them in a head and a tail. Along the way, shared strings from all sheets
 * collect in sst and sstIndex. Only after the sheets exist does globals build the workbook
 * globals, because its SST comes from those strings and its BOUNDSHEET positions come from the
 * finished sheet sizes. Positions in each sheet's INDEX are first written relative to the sheet,
 * then shifted by the globals size and the sizes of the sheets before it, and only then is
 * anything written to the device.
 */
#include "biffwriter.h"

#include "cfbwriter.h"

#include <QDateTime>
#include <QIODevice>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Record type numbers, each written as the first u16 of a record header; the header's second u16
// is the body length.
enum : quint16 {
    RecBof = 0x0809, RecEof = 0x000A, RecInterfaceHdr = 0x00E1, RecMms = 0x00C1,
    RecInterfaceEnd = 0x00E2, RecWriteAccess = 0x005C, RecCodePage = 0x0042, RecDsf = 0x0161,
    RecRrTabId = 0x013D, RecWinProtect = 0x0019, RecProtect = 0x0012, RecPassword = 0x0013,
    RecProt4Rev = 0x01AF, RecProt4RevPass = 0x01BC, RecWindow1 = 0x003D, RecBackup = 0x0040,
    RecHideObj = 0x008D, RecDate1904 = 0x0022, RecCalcPrecision = 0x000E, RecRefreshAll = 0x01B7,
    RecBookBool = 0x00DA, RecFont = 0x0031, RecFormat = 0x041E, RecXf = 0x00E0, RecStyle = 0x0293,
    RecUsesElfs = 0x0160, RecBoundSheet = 0x0085, RecCountry = 0x008C, RecSst = 0x00FC,
    RecContinue = 0x003C, RecExtSst = 0x00FF, RecIndex = 0x020B, RecCalcMode = 0x000D,
    RecCalcCount = 0x000C, RecCalcRefMode = 0x000F, RecCalcIter = 0x0011, RecCalcDelta = 0x0010,
    RecCalcSaveRecalc = 0x005F, RecPrintRowCol = 0x002A, RecPrintGrid = 0x002B, RecGridSet = 0x0082,
    RecGuts = 0x0080, RecDefaultRowHeight = 0x0225, RecWsBool = 0x0081, RecHeader = 0x0014,
    RecFooter = 0x0015, RecHCenter = 0x0083, RecVCenter = 0x0084, RecSetup = 0x00A1,
    RecDefColWidth = 0x0055, RecColInfo = 0x007D, RecDimensions = 0x0200, RecRow = 0x0208,
    RecRk = 0x027E, RecNumber = 0x0203, RecLabelSst = 0x00FD, RecDbCell = 0x00D7, RecWindow2 = 0x023E
};

// Cell formats 0-14 are style formats, 15 the default cell format; ours
// follow it.
enum : quint16 { XfGeneral = 15, XfDateTime = 16, XfText = 17, XfCount = 18 };
// Number-format index under which globals writes the dateCode FORMAT record and which the
// XfDateTime cell format points at.
constexpr quint16 CustomFormat = 164;
constexpr quint16 TextFormat = 49; // built-in "@"
// Rows per block; each block that holds cells is closed by one DBCELL, and each DBCELL gets one
// INDEX entry.
constexpr int RowsPerBlock = 32;
// Default cap for cellText, in UTF-16 units.
constexpr int MaxText = 32767;

// Little-endian record building on a byte array.
class Bytes
{
public:
    // Appends to the referenced array, so several Bytes objects, or direct appends, can interleave
    // on the same array; the array must outlive the Bytes.
    explicit Bytes(QByteArray &target) : b(target) {}
    void u8(quint8 v) { b.append(char(v)); }
    // Each value is written low byte first, whatever the host byte order.
    void u16(quint16 v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); }
    void u32(quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); }
    void f64(double v) { quint64 u; memcpy(&u, &v, 8); char c[8]; qToLittleEndian(u, c); b.append(c, 8); }
    void zeros(int n) { b.append(n, '\0'); }
    // The length field is the body size cast to u16, so callers keep bodies within one record.
    void record(quint16 id, const QByteArray &body) { u16(id); u16(quint16(body.size())); b.append(body); }
    // A record whose body is a single u16: id, length 2, value.
    void recordU16(quint16 id, quint16 v) { u16(id); u16(2); u16(v); }
    void empty(quint16 id) { u16(id); u16(0); }

private:
    QByteArray &b;
};

// True when any UTF-16 unit is above 0xFF; only then are characters stored as two bytes each. For
// example, "café" stays one byte per character, while "€" (0x20AC) makes the whole string wide.
bool isWide(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF)
            return true;
    return false;
}

// Reserves the n characters in one resize, then fills them in place; the narrow branch keeps only
// each unit's low byte, which is lossless only because callers pass wide from isWide on the same
// text.
void appendChars(QByteArray &out, const QChar *chars, int n, bool wide)
{
    if (!wide) {
        const int at = out.size();
        out.resize(at + n);
        char *p = out.data() + at;
        for (int i = 0; i < n; ++i)
            p[i] = char(chars[i].unicode());
        return;
    }
    const int at = out.size();
    out.resize(at + 2 * n);
    char *p = out.data() + at;
    for (int i = 0; i < n; ++i)
        qToLittleEndian(chars[i].unicode(), p + 2 * i);
}

// XLUnicodeString: u16 count, flags, characters.
QByteArray unicodeString(const QString &s)
{
    // The count is in UTF-16 units, not bytes. For example, "Ab" becomes 02 00, flag 00, then 41
    // 62.
    QByteArray out;
    Bytes b(out);
    const bool wide = isWide(s);
    b.u16(quint16(s.size()));
    b.u8(wide ? 1 : 0);
    appendChars(out, s.constData(), s.size(), wide);
    return out;
}

// ShortXLUnicodeString: u8 count, flags, characters.
QByteArray shortUnicodeString(const QString &s)
{
    // Same layout as unicodeString but with a one-byte count; it is used here for the font name
    // and the sheet names.
    QByteArray out;
    const bool wide = isWide(s);
    out.append(char(s.size()));
    out.append(char(wide ? 1 : 0));
    appendChars(out, s.constData(), s.size(), wide);
    return out;
}

// BOF body; callers vary only the type, passing 0x0005 for the globals and 0x0010 for each
// worksheet.
QByteArray bof(quint16 type)
{
    QByteArray body;
    Bytes b(body);
    b.u16(0x0600);
    b.u16(type);
    b.u16(0x0DBB);
    b.u16(0x07CC);
    b.u32(0);
    b.u32(6);
    return body;
}

// XF body of 20 bytes, all on font 0. style selects the style or cell form of the third word, and
// used is the byte globals passes (0x00, 0xF4 or 0x04).
QByteArray xf(quint16 format, bool style, quint8 used)
{
    QByteArray body;
    Bytes b(body);
    b.u16(0); // font 0
    b.u16(format);
    b.u16(style ? 0xFFF5 : 0x0001);
    b.u8(0x20); // bottom aligned
    b.u8(0);
    b.u8(0);
    b.u8(used);
    b.zeros(8);
    b.u16(0x20C0);
    return body;
}

// A text as the workbook holds it: at most max UTF-16 units, cut between
// two characters, and half a surrogate pair (from a damaged source) as
// U+FFFD. A reader decoding the strings as UTF-16 refuses the whole
// workbook over either.
QString cellText(const QString &text, int max = MaxText)
{
    // Cuts at max, but steps back one unit when the cut would split a pair. For example, with max
    // 3, "ab" followed by a surrogate pair (4 units) keeps only "ab", not "ab" plus a lone high
    // surrogate.
    int n = qMin(text.size(), max);
    if (n < text.size() && n > 0 && text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
        --n;
    QString s = n < text.size() ? text.left(n) : text;
    // Walks the kept text: a valid pair is skipped as a whole, and any other surrogate becomes
    // U+FFFD, so the result never holds an unpaired half.
    for (int i = 0; i < s.size(); ++i) {
        if (!s.at(i).isSurrogate())
            continue;
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else
            s[i] = QChar::ReplacementCharacter;
    }
    return s;
}

// Counts decimal characters including a minus sign, for column widths. For example, -42 gives 3.
int digits(qint64 v)
{
    int n = v < 0 ? 2 : 1;
    // Negating v+1 and adding 1 in unsigned arithmetic keeps the most negative qint64 from
    // overflowing on negation.
    quint64 u = v < 0 ? quint64(-(v + 1)) + 1 : quint64(v);
    while (u >= 10) {
        u /= 10;
        ++n;
    }
    return n;
}

// Shifting the year to start in March puts the leap day last. era is the 400-year cycle, rounded
// toward minus infinity for negative years. Trace for 1970-01-01: y=1969, era=4, yoe=369, doy=306,
// doe=135080, and 4*146097+135080-719468 = 0.
qint64 daysFromCivil(int y, int m, int d)
{
    // Proleptic Gregorian day count with 1970-01-01 as day 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// One cell of a block between reading and writing. kind picks the record written: none for Empty,
// RK, NUMBER or LABELSST.
struct Cell {
    enum Kind : quint8 { Empty, Rk, Number, Label } kind = Empty;
    quint16 xf = XfGeneral;
    // For Rk, the encoded RK value; for Label, the index into sst.
    quint32 word = 0; // RK value or shared string index
    double number = 0;
};

} // namespace

bool BiffWriter::dateSerial(const QString &text, double *serial)
{
    const int n = text.size();
    // Only the two exact lengths are taken, so "2020-1-5" or a text with a trailing space is not a
    // date.
    if (n != 10 && n != 19)
        return false;
    const QChar *c = text.constData();
    // Parses exactly len ASCII digits starting at at; any other character fails the whole text.
    auto num = [c](int at, int len, int *out) {
        int v = 0;
        for (int i = at; i < at + len; ++i) {
            const ushort u = c[i].unicode();
            if (u < '0' || u > '9')
                return false;
            v = v * 10 + (u - '0');
        }
        *out = v;
        return true;
    };
    // A date-only text keeps the time at midnight.
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (!num(0, 4, &y) || c[4] != QLatin1Char('-') || !num(5, 2, &mo) || c[7] != QLatin1Char('-')
        || !num(8, 2, &d))
        return false;
    if (n == 19
        && (c[10] != QLatin1Char(' ') || !num(11, 2, &h) || c[13] != QLatin1Char(':')
            || !num(14, 2, &mi) || c[16] != QLatin1Char(':') || !num(17, 2, &s)))
        return false;
    // February allows 29 here, and the leap test below rejects 29 February in other years. The
    // four-digit year already keeps dates past 9999 out.
    static const int monthDays[12] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || (mo == 2 && d == 29 && !leap)
        || h > 23 || mi > 59 || s > 59)
        return false;
    // Serials before March 1900 are off by Lotus' phantom 29 February.
    if (y < 1900 || (y == 1900 && mo < 3))
        return false;
    // Day difference from 1899-12-30, with the time as a fraction of a day. For example,
    // "1900-03-01 12:00:00" gives 2+31+28 = 61 days, so the serial is 61.5.
    const qint64 days = daysFromCivil(y, mo, d) - daysFromCivil(1899, 12, 30);
    *serial = double(days) + (h * 3600 + mi * 60 + s) / 86400.0;
    return true;
}

// Counts each character as 1 or 2 columns. A supplementary character counts through its high
// surrogate as 2, and its low surrogate adds nothing. For example, "a한" gives 3.
int BiffWriter::displayWidth(const QString &text)
{
    int w = 0;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (QChar::isLowSurrogate(u))
            continue; // the pair counts once, below
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF)
                          || (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF)
                          || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
                          || (u >= 0xFFE0 && u <= 0xFFE6) || QChar::isHighSurrogate(u);
        w += wide ? 2 : 1;
    }
    return w;
}

int BiffWriter::columnWidthFor(int characters)
{
    // Arial 10 at 96 dpi: 7 px per digit, 5 px of cell padding, plus one
    // character of slack for letters wider than a digit.
    const double px = (characters + 1) * 7.0 + 5.0;
    // Capped at 255 digits. For example, 10 characters gives px 82, and 82/7*256 rounds to 2999; 0
    // characters still gives 439.
    return qMin(int(std::lround(px / 7.0 * 256.0)), 255 * 256);
}

// Returns the existing index for a text seen before, or appends it. The index is always the text's
// position in sst, and sst and sstIndex grow together.
quint32 BiffWriter::sharedString(const QString &s)
{
    auto it = sstIndex.constFind(s);
    if (it != sstIndex.constEnd())
        return it.value();
    const quint32 index = quint32(sst.size());
    sstIndex.insert(s, index);
    sst.append(s);
    return index;
}

bool BiffWriter::write(QIODevice *device, const QVariantList &rows)
{
    // toList builds a new list per row; writeRows binds that return value to a const reference,
    // which keeps it alive for the row.
    return writeRows(device, rows.size(), [&rows](int i) { return rows.at(i).toList(); });
}

bool BiffWriter::write(QIODevice *device, const QVector<QVector<QVariant>> &rows)
{
    // Returns a reference, so the row is used where it lies.
    return writeRows(device, rows.size(), [&rows](int i) -> const QVector<QVariant> & { return rows.at(i); });
}

template<typename RowAt>
bool BiffWriter::writeRows(QIODevice *device, int rowCount, RowAt rowAt)
{
    // All per-write state is reset, so the same writer can write again.
    error.clear();
    sstIndex.clear();
    sst.clear();
    sstTotal = 0;
    // Display width per SST index, kept in step with sst so that each distinct string is measured
    // once.
    QVector<int> sstWidth;

    const int dataPerSheet = MaxRowsPerSheet - 1; // row 1 of every sheet holds the titles
    // Rounded up, and at least 1, so an empty row list still gives one sheet with the titles. For
    // example, 65,536 rows give 2 sheets, the second with one data row.
    const int sheetCount = qMax(1, (rowCount + dataPerSheet - 1) / dataPerSheet);
    // Titles are capped only by MaxColumns, not by columnLimit.
    const int titleColumns = qMin(titleRow.size(), MaxColumns);
    const int limit = columnLimit < 0 ? MaxColumns : qMin(columnLimit, MaxColumns);

    // Each sheet as its head, its cell table and its tail: the cell table
    // is the bulk and is never copied.
    struct SheetBytes {
        QByteArray head, cells, tail;
        quint32 size() const { return quint32(head.size() + cells.size() + tail.size()); }
    };
    QVector<SheetBytes> sheets;
    sheets.reserve(sheetCount);
    // The cells of a block of rows, row after row, each as wide as it is:
    // a block sized for 256 columns would be mostly zeroed for nothing.
    std::vector<Cell> block;
    // Per column, the last text stored and its SST index. They live across sheets and are shared
    // by the title row and the data rows.
    QVector<QString> lastText(MaxColumns);
    QVector<quint32> lastIndex(MaxColumns, 0);

    for (int sheet = 0; sheet < sheetCount; ++sheet) {
        const int firstData = sheet * dataPerSheet;
        const int dataRows = qMin(dataPerSheet, rowCount - firstData);
        const int sheetRows = 1 + dataRows;
        // Widest display width per column, reset for each sheet so that each sheet's COLINFO fits
        // its own rows.
        QVector<int> widest(MaxColumns, 0);

        auto textCell = [&](Cell &cell, const QString &text, quint16 xfIndex, int col) {
            cell.kind = Cell::Label;
            cell.xf = xfIndex;
            // Texts repeat down a column, usually as the very same shared
            // string: skip the lookup then.
            if (text.constData() == lastText[col].constData() && text.size() == lastText[col].size()) {
                cell.word = lastIndex[col];
            } else {
                cell.word = sharedString(cellText(text));
                lastText[col] = text;
                lastIndex[col] = cell.word;
            }
            // The index equals sstWidth's size only when sharedString has just appended this text,
            // which is then sst.last(). A cached or repeated text already has its width.
            if (int(cell.word) == sstWidth.size())
                sstWidth.append(displayWidth(sst.last()));
            widest[col] = qMax(widest[col], sstWidth.at(int(cell.word)));
            // Counts every label cell, repeats included, for the SST header's total.
            ++sstTotal;
        };
        auto numberCell = [&](Cell &cell, double v, quint16 xfIndex, int col, int width) {
            cell.xf = xfIndex;
            const double whole = std::floor(v);
            // Whole numbers in the signed 30-bit range go into an RK word: the value shifted left
            // 2, with bit 1 marking an integer. For example, 5 becomes 22. Anything else becomes
            // an 8-byte NUMBER.
            if (whole == v && v >= -536870912.0 && v <= 536870911.0) {
                cell.kind = Cell::Rk;
                cell.word = (quint32(qint32(v)) << 2) | 2u;
            } else {
                cell.kind = Cell::Number;
                cell.number = v;
            }
            widest[col] = qMax(widest[col], width);
        };

        QByteArray cells;
        // A size guess per row, capped at 64 MiB, so a huge sheet does not reserve everything at
        // once.
        cells.reserve(int(qMin<qint64>(qint64(sheetRows) * 112, 64 << 20)));
        QVector<quint32> dbcells;
        // Used area of the sheet; -1 for the rows and MaxColumns for the first column mean no cell
        // yet.
        int usedFirstRow = -1, usedLastRow = -1, usedFirstCol = MaxColumns, usedLastCol = -1;

        for (int top = 0; top < sheetRows; top += RowsPerBlock) {
            const int n = qMin(RowsPerBlock, sheetRows - top);
            // Per row of the block: the first non-empty column, one past the last, and where the
            // row's cells begin in block.
            int firstCol[RowsPerBlock], endCol[RowsPerBlock], rowStart[RowsPerBlock];
            // clear keeps the capacity, so later blocks reuse the memory.
            block.clear();
            for (int k = 0; k < n; ++k) {
                const int r = top + k;
                rowStart[k] = int(block.size());
                firstCol[k] = MaxColumns;
                endCol[k] = 0;
                int cols;
                Cell *rowCells;
                if (r == 0) {
                    cols = titleColumns;
                    // resize may move the storage, so rowCells is taken after it, and earlier rows
                    // are reached through rowStart rather than through pointers.
                    block.resize(block.size() + size_t(cols));
                    rowCells = block.data() + rowStart[k];
                    for (int c = 0; c < cols; ++c) {
                        rowCells[c] = Cell();
                        if (!titleRow.at(c).isEmpty())
                            textCell(rowCells[c], titleRow.at(c), XfGeneral, c);
                    }
                } else {
                    // Sheet row r holds data row firstData + r - 1, because row 0 is the titles.
                    const auto &values = rowAt(firstData + r - 1);
                    cols = qMin(values.size(), limit);
                    block.resize(block.size() + size_t(cols));
                    rowCells = block.data() + rowStart[k];
                    for (int c = 0; c < cols; ++c) {
                        Cell &cell = rowCells[c];
                        cell = Cell();
                        const CellFormat format = columnFormats.value(c, General);
                        const quint16 x = format == DateTime ? XfDateTime : format == Text ? XfText : XfGeneral;
                        const QVariant &v = values.at(c);
                        switch (v.userType()) {
                        // An invalid variant leaves the cell empty.
                        case QMetaType::UnknownType:
                            break;
                        case QMetaType::Int:
                        case QMetaType::UInt:
                        case QMetaType::LongLong:
                        case QMetaType::ULongLong:
                        case QMetaType::Short:
                        case QMetaType::UShort:
                        case QMetaType::Long:
                        case QMetaType::ULong:
                        case QMetaType::Bool: {
                            // Bool goes through the same path, as 0 or 1.
                            const qint64 i = v.toLongLong();
                            numberCell(cell, double(i), x, c, digits(i));
                            break;
                        }
                        case QMetaType::Double:
                        case QMetaType::Float: {
                            const double d = v.toDouble();
                            // NaN and infinities cannot be numbers here, so they are stored as
                            // their text.
                            if (std::isfinite(d))
                                numberCell(cell, d, x, c, QString::number(d, 'g', 10).size());
                            else
                                textCell(cell, v.toString(), x, c);
                            break;
                        }
                        case QMetaType::QString: {
                            const QString s = v.toString();
                            double serial;
                            // An empty string gives no cell, not an empty label.
                            if (s.isEmpty())
                                break;
                            // Only a DateTime column parses text as a date; a date text elsewhere
                            // stays text but keeps the column's format.
                            if (format == DateTime && dateSerial(s, &serial))
                                numberCell(cell, serial, x, c, s.size());
                            else
                                textCell(cell, s, x, c);
                            break;
                        }
                        case QMetaType::QDateTime:
                        case QMetaType::QDate: {
                            // Going through the same text form lets dateSerial range-check the
                            // value. A date before March 1900 falls back to text. In a General
                            // column, a date still gets the date-time format.
                            const QString s = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
                            double serial;
                            if (dateSerial(s, &serial))
                                numberCell(cell, serial, format == General ? quint16(XfDateTime) : x, c, s.size());
                            else if (!v.toString().isEmpty()) // an invalid one has no text
                                textCell(cell, v.toString(), x, c);
                            break;
                        }
                        default: {
                            const QString s = v.toString();
                            if (!s.isEmpty())
                                textCell(cell, s, x, c);
                        }
                        }
                    }
                }
                // Trims empty cells at both ends of the row. endCol 0 marks a row with no cells,
                // which gets no ROW record.
                for (int c = 0; c < cols; ++c) {
                    if (rowCells[c].kind == Cell::Empty)
                        continue;
                    firstCol[k] = qMin(firstCol[k], c);
                    endCol[k] = c + 1;
                }
            }

            // ROW records of the rows that hold cells, then their cells, then
            // the block's DBCELL.
            const int blockStart = cells.size();
            int firstRowEnd = -1;
            // All ROW records of the block come first, and firstRowEnd marks the end of the first
            // one, where the DBCELL offsets start counting.
            for (int k = 0; k < n; ++k) {
                if (endCol[k] == 0)
                    continue;
                const int r = top + k;
                char rec[20];
                qToLittleEndian<quint16>(RecRow, rec);
                qToLittleEndian<quint16>(16, rec + 2);
                qToLittleEndian<quint16>(quint16(r), rec + 4);
                qToLittleEndian<quint16>(quint16(firstCol[k]), rec + 6);
                qToLittleEndian<quint16>(quint16(endCol[k]), rec + 8);
                qToLittleEndian<quint16>(0x00FF, rec + 10);
                qToLittleEndian<quint32>(0, rec + 12);
                rec[16] = 0;
                rec[17] = 1;
                qToLittleEndian<quint16>(XfGeneral, rec + 18);
                cells.append(rec, 20);
                if (firstRowEnd < 0)
                    firstRowEnd = cells.size();
                if (usedFirstRow < 0)
                    usedFirstRow = r;
                usedLastRow = r;
                usedFirstCol = qMin(usedFirstCol, firstCol[k]);
                usedLastCol = qMax(usedLastCol, endCol[k] - 1);
            }
            // A block without cells writes nothing, so it has no DBCELL and no INDEX entry.
            if (firstRowEnd < 0)
                continue; // no cells in this block
            // Each offset runs from the previous mark to the start of this row's cells: the first
            // from the end of the first ROW record, then row start to row start. For example, two
            // ROW records and then 3 RK cells give the offsets 20 and 42.
            QVector<quint16> offsets;
            int previous = firstRowEnd;
            for (int k = 0; k < n; ++k) {
                if (endCol[k] == 0)
                    continue;
                offsets.append(quint16(cells.size() - previous));
                previous = cells.size();
                const quint16 r = quint16(top + k);
                const Cell *rowCells = block.data() + rowStart[k];
                for (int c = firstCol[k]; c < endCol[k]; ++c) {
                    const Cell &cell = rowCells[c];
                    // Shared layout: row at 4, column at 6, xf at 8, value from 10. RK and
                    // LABELSST use 14 bytes, NUMBER 18.
                    char rec[18];
                    qToLittleEndian<quint16>(r, rec + 4);
                    qToLittleEndian<quint16>(quint16(c), rec + 6);
                    qToLittleEndian<quint16>(cell.xf, rec + 8);
                    switch (cell.kind) {
                    case Cell::Empty:
                        // Inside the switch, continue moves to the next column, so a gap within a
                        // row writes no record.
                        continue;
                    case Cell::Rk:
                    case Cell::Label:
                        qToLittleEndian<quint16>(cell.kind == Cell::Rk ? RecRk : RecLabelSst, rec);
                        qToLittleEndian<quint16>(10, rec + 2);
                        qToLittleEndian<quint32>(cell.word, rec + 10);
                        cells.append(rec, 14);
                        break;
                    case Cell::Number: {
                        qToLittleEndian<quint16>(RecNumber, rec);
                        qToLittleEndian<quint16>(14, rec + 2);
                        quint64 u;
                        memcpy(&u, &cell.number, 8);
                        qToLittleEndian<quint64>(u, rec + 10);
                        cells.append(rec, 18);
                        break;
                    }
                    }
                }
            }
            // Position of the DBCELL within cells; it later becomes sheet-relative and then
            // absolute in INDEX.
            dbcells.append(quint32(cells.size()));
            Bytes b(cells);
            b.u16(RecDbCell);
            b.u16(quint16(4 + 2 * offsets.size()));
            // After the id and length, size minus 4 is the DBCELL's own start, so this is the
            // distance back to the block's first ROW record.
            b.u32(quint32(cells.size() - 4 - blockStart)); // position of the record's header
            for (quint16 o : offsets)
                b.u16(o);
        }

        // The sheet's head, with positions relative to the sheet's BOF;
        // INDEX is made absolute once the sheet's place is known.
        QByteArray s;
        Bytes b(s);
        b.record(RecBof, bof(0x0010));
        // INDEX body: reserved, first row, last row + 1, DEFCOLWIDTH position, and one u32 per
        // DBCELL. At most 2,048 blocks keep the body within MaxRecordBody.
        const int indexAt = s.size();
        b.u16(RecIndex);
        b.u16(quint16(16 + 4 * dbcells.size()));
        b.u32(0);
        // An empty sheet writes rows 0 to 0.
        b.u32(quint32(qMax(usedFirstRow, 0)));
        b.u32(quint32(usedLastRow + 1));
        b.u32(0); // DEFCOLWIDTH, below
        b.zeros(4 * dbcells.size());
        b.recordU16(RecCalcMode, 1);
        b.recordU16(RecCalcCount, 100);
        b.recordU16(RecCalcRefMode, 1);
        b.recordU16(RecCalcIter, 0);
        b.u16(RecCalcDelta);
        b.u16(8);
        b.f64(0.001);
        b.recordU16(RecCalcSaveRecalc, 1);
        b.recordU16(RecPrintRowCol, 0);
        b.recordU16(RecPrintGrid, 0);
        b.recordU16(RecGridSet, 1);
        b.record(RecGuts, QByteArray(8, '\0'));
        b.u16(RecDefaultRowHeight);
        b.u16(4);
        b.u16(0);
        b.u16(0x00FF);
        b.recordU16(RecWsBool, 0x04C1);
        b.empty(RecHeader);
        b.empty(RecFooter);
        b.recordU16(RecHCenter, 0);
        b.recordU16(RecVCenter, 0);
        {
            QByteArray setup;
            Bytes p(setup);
            for (quint16 v : { 9, 100, 1, 1, 1, 0x0004, 0, 0 })
                p.u16(v);
            p.f64(0.5);
            p.f64(0.5);
            p.u16(1);
            b.record(RecSetup, setup);
        }
        // Sheet-relative position of DEFCOLWIDTH, patched into INDEX below.
        const quint32 defColWidthAt = quint32(s.size());
        b.recordU16(RecDefColWidth, 8);
        if (autoFit) {
            // Only the used column span gets COLINFO, and a column in the span with no text still
            // gets the width for zero characters.
            for (int c = 0; c <= usedLastCol; ++c) {
                if (c < usedFirstCol)
                    continue;
                b.u16(RecColInfo);
                b.u16(12);
                b.u16(quint16(c));
                b.u16(quint16(c));
                b.u16(quint16(columnWidthFor(widest[c])));
                b.u16(XfGeneral);
                b.u16(0x0002); // width set, not the default
                b.u16(0);
            }
        }
        b.u16(RecDimensions);
        b.u16(14);
        // For an empty sheet, every bound comes out 0.
        b.u32(quint32(qMax(usedFirstRow, 0)));
        b.u32(quint32(usedLastRow + 1));
        b.u16(quint16(usedLastCol < 0 ? 0 : usedFirstCol));
        b.u16(quint16(usedLastCol + 1));
        b.u16(0);
        // The head's final size, which is where the cell table starts within the sheet.
        const quint32 cellsAt = quint32(s.size());
        // +4 skips the INDEX header and +12 the reserved word and the row bounds, reaching the
        // DEFCOLWIDTH field; the DBCELL fields follow it.
        qToLittleEndian<quint32>(defColWidthAt, s.data() + indexAt + 4 + 12);
        for (int i = 0; i < dbcells.size(); ++i)
            qToLittleEndian<quint32>(cellsAt + dbcells.at(i), s.data() + indexAt + 4 + 16 + 4 * i);
        QByteArray tail;
        Bytes t(tail);
        t.u16(RecWindow2);
        t.u16(18);
        t.u16(sheet == 0 ? 0x06B6 : 0x00B6);
        t.u16(0);
        t.u16(0);
        t.u16(0x40);
        t.zeros(10);
        t.empty(RecEof);
        // QByteArray is implicitly shared, so appending shares the three buffers rather than
        // copying their bytes.
        sheets.append({ s, cells, tail });
        cells = QByteArray();
    }

    QVector<quint32> sizes;
    quint64 total = 0;
    for (const SheetBytes &s : qAsConst(sheets)) {
        sizes.append(s.size());
        total += quint64(s.size());
    }
    quint32 globalsSize = 0;
    // globals needs every sheet's size for the BOUNDSHEET positions, so it runs only now.
    const QByteArray head = globals(sizes, &globalsSize);
    total += quint64(head.size());
    // The whole stream must stay under 2^31 bytes; every position is also stored as a u32.
    if (total > 0x7FFFFFFFu) {
        error = QStringLiteral("The workbook is too large.");
        return false;
    }

    // Absolute positions in INDEX: everything from DEFCOLWIDTH on.
    quint32 base = globalsSize;
    for (SheetBytes &s : sheets) {
        // The BOF record is 20 bytes, so INDEX's header starts there. Length minus 12, divided by
        // 4, counts the DEFCOLWIDTH field plus one field per DBCELL. For example, 3 DBCELLs give
        // length 28, so there are 4 fields.
        const int count = (qFromLittleEndian<quint16>(s.head.constData() + 20 + 2) - 12) / 4;
        for (int i = 0; i < count; ++i) {
            char *p = s.head.data() + 20 + 4 + 12 + 4 * i;
            qToLittleEndian<quint32>(qFromLittleEndian<quint32>(p) + base, p);
        }
        // base follows the same order and sizes as the BOUNDSHEET positions in globals.
        base += quint32(s.size());
    }

    CfbWriter cfb(device);
    // total is the sum of every piece written below, in that order.
    bool ok = cfb.begin(QStringLiteral("Workbook"), quint32(total)) && cfb.writeStream(head);
    for (int i = 0; ok && i < sheets.size(); ++i) {
        ok = cfb.writeStream(sheets.at(i).head) && cfb.writeStream(sheets.at(i).cells)
             && cfb.writeStream(sheets.at(i).tail);
        // Each sheet's buffers are dropped once written, freeing memory as the write goes on.
        sheets[i] = SheetBytes();
    }
    ok = ok && cfb.finish();
    if (!ok)
        error = device->errorString();
    return ok;
}

QByteArray BiffWriter::globals(const QVector<quint32> &sheetSizes, quint32 *sizeOut) const
{
    QByteArray g;
    Bytes b(g);
    b.record(RecBof, bof(0x0005));
    b.recordU16(RecInterfaceHdr, 1200);
    b.recordU16(RecMms, 0);
    b.empty(RecInterfaceEnd);
    {
        // WRITEACCESS: an empty user name, padded with spaces to 112 bytes.
        QByteArray user = unicodeString(QString());
        user.append(112 - user.size(), ' ');
        b.record(RecWriteAccess, user);
    }
    b.recordU16(RecCodePage, 1200);
    b.recordU16(RecDsf, 0);
    {
        QByteArray tabs;
        Bytes t(tabs);
        // One 1-based id per sheet, in sheet order.
        for (int i = 0; i < sheetSizes.size(); ++i)
            t.u16(quint16(i + 1));
        b.record(RecRrTabId, tabs);
    }
    b.recordU16(RecWinProtect, 0);
    b.recordU16(RecProtect, 0);
    b.recordU16(RecPassword, 0);
    b.recordU16(RecProt4Rev, 0);
    b.recordU16(RecProt4RevPass, 0);
    {
        QByteArray w;
        Bytes t(w);
        for (quint16 v : { 0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 600 })
            t.u16(v);
        b.record(RecWindow1, w);
    }
    b.recordU16(RecBackup, 0);
    b.recordU16(RecHideObj, 0);
    b.recordU16(RecDate1904, 0);
    b.recordU16(RecCalcPrecision, 1);
    b.recordU16(RecRefreshAll, 0);
    b.recordU16(RecBookBool, 0);
    // Four identical FONT records for Arial; every XF here uses font 0.
    for (int i = 0; i < 4; ++i) {
        QByteArray f;
        Bytes t(f);
        t.u16(200);
        t.u16(0);
        t.u16(0x7FFF);
        t.u16(400);
        t.u16(0);
        t.zeros(4);
        f.append(shortUnicodeString(QStringLiteral("Arial")));
        b.record(RecFont, f);
    }
    // The built-in currency and accounting formats Excel always lists, then ours.
    const QList<QPair<quint16, QString>> formats = {
        { 5, QStringLiteral("\"$\"#,##0_);\\(\"$\"#,##0\\)") },
        { 6, QStringLiteral("\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)") },
        { 7, QStringLiteral("\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)") },
        { 8, QStringLiteral("\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)") },
        { 41, QStringLiteral("_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)") },
        { 42, QStringLiteral("_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)") },
        { 43, QStringLiteral("_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)") },
        { 44, QStringLiteral("_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)") },
        { CustomFormat, cellText(dateCode, 255) },
    };
    // Each FORMAT record holds its index and then the code as an XLUnicodeString; dateCode is cut
    // to 255 units.
    for (const auto &f : formats) {
        QByteArray body;
        Bytes t(body);
        t.u16(f.first);
        body.append(unicodeString(f.second));
        b.record(RecFormat, body);
    }
    // XFs are written in index order: 0 to 14 as style XFs, then 15, 16 and 17 as the cell
    // formats. Cells refer to them by position, so this order must match XfGeneral, XfDateTime and
    // XfText.
    b.record(RecXf, xf(0, true, 0x00));
    for (int i = 1; i < 15; ++i)
        b.record(RecXf, xf(0, true, 0xF4));
    b.record(RecXf, xf(0, false, 0x00));
    b.record(RecXf, xf(CustomFormat, false, 0x04));
    b.record(RecXf, xf(TextFormat, false, 0x04));
    static_assert(XfCount == 18, "style and cell formats");
    {
        QByteArray st;
        Bytes t(st);
        t.u16(0x8000);
        t.u8(0);
        t.u8(0xFF);
        b.record(RecStyle, st);
    }
    b.recordU16(RecUsesElfs, 0);
    QVector<int> sheetPositions;
    // The first 4 body bytes hold the sheet's stream position, which is unknown until the SST has
    // set the globals size, so only their offset is kept here.
    for (int i = 0; i < sheetSizes.size(); ++i) {
        QByteArray body(4, '\0');
        body.append(char(0));
        body.append(char(0));
        body.append(shortUnicodeString(QStringLiteral("Sheet%1").arg(i + 1)));
        sheetPositions.append(g.size() + 4);
        b.record(RecBoundSheet, body);
    }
    {
        QByteArray c;
        Bytes t(c);
        t.u16(1);
        t.u16(1);
        b.record(RecCountry, c);
    }
    QByteArray extSst;
    // streamBase is 0 because the globals open the stream, so offsets in g are already stream
    // offsets. EXTSST is built aside and follows the SST and its CONTINUEs.
    appendSst(g, 0, extSst);
    g.append(extSst);
    b.empty(RecEof);

    // After EOF, g's size is the globals size, and each sheet follows the one before. For example,
    // 5,000 bytes of globals and sheets of 100,000 and 300 bytes give positions 5,000 and 105,000.
    quint32 position = quint32(g.size());
    for (int i = 0; i < sheetSizes.size(); ++i) {
        qToLittleEndian<quint32>(position, g.data() + sheetPositions.at(i));
        position += sheetSizes.at(i);
    }
    *sizeOut = quint32(g.size());
    return g;
}

void BiffWriter::appendSst(QByteArray &out, quint32 streamBase, QByteArray &extSst) const
{
    // recordStart is the header of the record being filled. closeRecord patches its length, and
    // room is what its body can still take under MaxRecordBody.
    int recordStart = out.size();
    auto closeRecord = [&] {
        qToLittleEndian<quint16>(quint16(out.size() - recordStart - 4), out.data() + recordStart + 2);
    };
    auto openRecord = [&](quint16 id) {
        recordStart = out.size();
        Bytes b(out);
        b.u16(id);
        b.u16(0);
    };
    auto room = [&] { return MaxRecordBody - (out.size() - recordStart - 4); };

    openRecord(RecSst);
    Bytes b(out);
    b.u32(sstTotal);
    b.u32(quint32(sst.size()));

    // Strings per EXTSST bucket: at least 8, and more as the table grows. For example, 2,000
    // strings give 16 per bucket.
    const quint16 perBucket = quint16(qMax(sst.size() / 128 + 1, 8));
    Bytes e(extSst);
    e.u16(RecExtSst);
    e.u16(0);
    e.u16(perBucket);

    for (int i = 0; i < sst.size(); ++i) {
        const QString &s = sst.at(i);
        const bool wide = isWide(s);
        const int unit = wide ? 2 : 1;
        // The string's header stays in one record with at least one character.
        if (room() < 3 + (s.isEmpty() ? 0 : unit)) {
            closeRecord();
            openRecord(RecContinue);
        }
        // Written after any switch of record, so the bucket points where the string's header
        // actually starts: as a stream position and as an offset from its record's header.
        if (i % perBucket == 0) {
            e.u32(streamBase + quint32(out.size()));
            e.u16(quint16(out.size() - recordStart));
            e.u16(0);
        }
        b.u16(quint16(s.size()));
        b.u8(wide ? 1 : 0);
        int done = 0;
        while (done < s.size()) {
            // room counts bytes, so for wide strings it is halved into characters.
            int take = qMin(room() / unit, s.size() - done);
            // A surrogate pair never straddles two records.
            if (take > 0 && done + take < s.size() && s.at(done + take - 1).isHighSurrogate())
                --take;
            if (take <= 0) {
                // The characters run on in a CONTINUE that repeats the flags.
                closeRecord();
                openRecord(RecContinue);
                b.u8(wide ? 1 : 0);
                continue;
            }
            appendChars(out, s.constData() + done, take, wide);
            done += take;
        }
    }
    // The last record is left open by the loop, so only its length is still missing.
    closeRecord();
    // The EXTSST length is known only once every bucket has been written.
    qToLittleEndian<quint16>(quint16(extSst.size() - 4), extSst.data() + 2);
}
