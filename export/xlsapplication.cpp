/*
 * Collects a worksheet in memory and writes it on saveAs. start() must come before addWorkbook(),
 * which clears earlier state, and every setter fails until a workbook is open. Titles and formats
 * are held per zero-based column in maps, and the value block is held as one QVariant with row and
 * column limits taken from its range. saveAs turns these into BiffWriter settings and writes
 * through a QSaveFile. closeWorkbook() drops the collected state, and quit() also requires a new
 * start().
 */
#include "xlsapplication.h"

#include "biffwriter.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

XlsApplication::XlsApplication(QObject *parent)
    : QObject(parent)
{
}

XlsApplication::~XlsApplication() = default;

bool XlsApplication::start()
{
    // Nothing external to launch: the writer is part of the program.
    running = true;
    return running;
}

bool XlsApplication::addWorkbook()
{
    if (!running)
        return false;
    open = true;
    autoFit = false;
    titles.clear();
    formats.clear();
    rows = QVariant();
    return true;
}

bool XlsApplication::parseRange(const QString &address, QRect *cells)
{
    static const QRegularExpression re(QStringLiteral("^([A-Z]{1,2})([0-9]{1,7})(?::([A-Z]{1,2})([0-9]{1,7}))?$"));
    const QRegularExpressionMatch m = re.match(address.toUpper());
    if (!m.hasMatch())
        return false;
    // Letters count in base 26 with A as 1: "AA" gives 1*26+1 = 27, which is column 26 zero-based.
    auto column = [](const QString &letters) {
        int c = 0;
        for (QChar ch : letters)
            c = c * 26 + (ch.unicode() - 'A' + 1);
        return c - 1;
    };
    const int c1 = column(m.captured(1));
    const int r1 = m.captured(2).toInt() - 1;
    const int c2 = m.captured(3).isEmpty() ? c1 : column(m.captured(3));
    const int r2 = m.captured(4).isEmpty() ? r1 : m.captured(4).toInt() - 1;
    // Row "0" becomes -1 and is rejected. A single cell gives a rect whose two corners are equal.
    if (r1 < 0 || r2 < 0)
        return false;
    *cells = QRect(QPoint(qMin(c1, c2), qMin(r1, r2)), QPoint(qMax(c1, c2), qMax(r1, r2)));
    return true;
}

bool XlsApplication::setCell(int row, int column, const QVariant &value)
{
    // Only the title row can be set, and setting the same column again replaces the earlier value.
    if (!open || row != 1 || column < 1 || column > BiffWriter::MaxColumns)
        return false;
    titles.insert(column - 1, value);
    return true;
}

bool XlsApplication::setNumberFormat(const QString &range, const QString &format)
{
    QRect cells;
    if (!open || !parseRange(range, &cells) || cells.right() >= BiffWriter::MaxColumns)
        return false;
    // The range's rows are ignored: the format covers the whole column, and a later call on the
    // same column replaces it.
    for (int c = cells.left(); c <= cells.right(); ++c)
        formats.insert(c, format);
    return true;
}

bool XlsApplication::setValue(const QString &range, const QVariant &value)
{
    QRect cells;
    const int type = value.userType();
    if (!open || !parseRange(range, &cells)
        || (type != QMetaType::QVariantList && type != qMetaTypeId<QVector<QVector<QVariant>>>()))
        return false;
    const bool empty = type == QMetaType::QVariantList ? value.toList().isEmpty()
                                                       : value.value<QVector<QVector<QVariant>>>().isEmpty();
    // An empty block clears any earlier one and succeeds, whatever the range names.
    if (empty) {
        rows = QVariant();
        return true;
    }
    // The block always starts at A2; the range clips it as a spreadsheet does.
    if (cells.left() != 0 || cells.top() != 1)
        return false;
    rows = value;
    // "A2:E1001" gives rowLimit 1000 and columnLimit 5; the column count is capped at MaxColumns.
    rowLimit = cells.height();
    columnLimit = qMin(cells.width(), int(BiffWriter::MaxColumns));
    return true;
}

bool XlsApplication::saveAs(const QString &path, int fileFormat)
{
    error.clear();
    if (!open || fileFormat != NormalWorkbook || path.isEmpty()) {
        error = tr("Nothing to save in this format.");
        return false;
    }

    BiffWriter writer;
    QStringList titleTexts;
    // Columns without a title, up to the highest one set, are written as empty texts.
    const int titleCount = titles.isEmpty() ? 0 : titles.lastKey() + 1;
    for (int c = 0; c < titleCount; ++c)
        titleTexts << titles.value(c).toString();
    writer.setTitles(titleTexts);
    QVector<BiffWriter::CellFormat> columnFormats;
    QString dateCode;
    const int formatCount = formats.isEmpty() ? 0 : formats.lastKey() + 1;
    // "@" marks text, and a code containing y or h marks a date and time; the last such code sets
    // the writer's format. Anything else, including unset gaps, is General.
    for (int c = 0; c < formatCount; ++c) {
        const QString f = formats.value(c);
        if (f == QLatin1String("@")) {
            columnFormats << BiffWriter::Text;
        } else if (f.contains(QLatin1Char('y'), Qt::CaseInsensitive)
                   || f.contains(QLatin1Char('h'), Qt::CaseInsensitive)) {
            columnFormats << BiffWriter::DateTime;
            dateCode = f;
        } else {
            columnFormats << BiffWriter::General;
        }
    }
    writer.setColumnFormats(columnFormats);
    if (!dateCode.isEmpty())
        writer.setDateTimeFormat(dateCode);
    writer.setAutoFit(autoFit);
    writer.setColumnLimit(columnLimit);


    // Converts native separators back to the '/' form.
    QSaveFile file(QDir::fromNativeSeparators(path));
    // A writable file in a folder that takes no new file is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    // A list longer than the assigned range is clipped to it.
    bool written;
    if (rows.userType() == QMetaType::QVariantList) {
        const QVariantList list = rows.toList();
        written = writer.write(&file, list.size() > rowLimit ? list.mid(0, rowLimit) : list);
    } else {
        const QVector<QVector<QVariant>> table = rows.value<QVector<QVector<QVariant>>>();
        written = writer.write(&file, table.size() > rowLimit ? table.mid(0, rowLimit) : table);
    }
    if (!written) {
        error = writer.errorString();
        // cancelWriting() discards the unfinished temporary file, so the target stays as it was.
        file.cancelWriting();
        return false;
    }
    // A small workbook is still all in the write buffer: it goes out here,
    // and Qt 5.15's commit() would not see that fail (a full disk).
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void XlsApplication::closeWorkbook()
{
    open = false;
    titles.clear();
    formats.clear();
    rows = QVariant();
}

void XlsApplication::quit()
{
    // quit() also drops the workbook, so addWorkbook() fails until start() runs again.
    closeWorkbook();
    running = false;
}
