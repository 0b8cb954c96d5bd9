#ifndef CFBWRITER_H
#define CFBWRITER_H

#include <QByteArray>
#include <QString>
#include <QVector>

class QIODevice;

/*
 * Writes a compound file (version 3, 512-byte sectors) that holds exactly
 * one stream below the root, as an .xls workbook needs.
 *
 * The stream's size is given up front, so the whole file goes out in one
 * sequential pass without seeking: header, stream sectors, allocation
 * tables, directory. A stream shorter than the 4096-byte cutoff is placed in
 * the mini stream, as readers require. The device is borrowed.
 */
class CfbWriter
{
public:
    explicit CfbWriter(QIODevice *device);

    // Writes the header; then exactly streamSize bytes must follow through
    // writeStream() before finish().
    bool begin(const QString &streamName, quint32 streamSize);
    bool writeStream(const char *data, qint64 size);
    bool writeStream(const QByteArray &data) { return writeStream(data.constData(), data.size()); }
    bool finish();

    static constexpr quint32 SectorSize = 512;
    static constexpr quint32 MiniSectorSize = 64;
    static constexpr quint32 MiniStreamCutoff = 4096;
    static constexpr quint32 FreeSect = 0xFFFFFFFF;
    static constexpr quint32 EndOfChain = 0xFFFFFFFE;
    static constexpr quint32 FatSect = 0xFFFFFFFD;
    static constexpr quint32 DifSect = 0xFFFFFFFC;
    static constexpr quint32 NoStream = 0xFFFFFFFF;

private:
    bool put(const QByteArray &bytes);
    QByteArray directorySector() const;

    QIODevice *out;
    QString name;
    quint32 size = 0;
    quint32 written = 0;
    bool mini = false;
    quint32 miniSectors = 0;    // mini sectors of the stream
    quint32 dataSectors = 0;    // stream (or mini stream container) sectors
    quint32 miniFatSectors = 0;
    quint32 fatSectors = 0;
    quint32 difatSectors = 0;
    bool failed = false;
};

#endif // CFBWRITER_H
