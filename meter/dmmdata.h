#ifndef DMMDATA_H
#define DMMDATA_H

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

/*
 * One decoded reading of the meter, live or from its memory.
 *
 * Created complete by the connection's decoders with no parent; whoever
 * receives it through display() or displayStore() owns it (a measurement
 * item, or the receiver deletes it at once).
 */
class DmmData : public QObject
{
    Q_OBJECT

public:
    // The reading's unit: the code as received and the text it stands for.
    struct Unit {
        int code = 0;
        QString text;
    };

    enum Status {
        UnderRange = -1,
        Number = 0,
        OverRange = 1,
        NoReading = 2
    };

    explicit DmmData(QObject *parent = nullptr);
    ~DmmData() override;

    QDateTime dateTime() const { return time; }
    void setDateTime(const QDateTime &dt) { time = dt; }

    double value(int i) const;
    void appendValue(double v);
    QString valueText(int i) const;
    void appendValueText(const QString &text);

    int status() const { return statusCode; }
    void setStatus(int s) { statusCode = s; }

    bool isStored() const { return stored; }
    void setStored(bool s) { stored = s; }
    int recordNumber() const { return recNumber; }
    void setRecordNumber(int n) { recNumber = n; }

    const Unit &unit() const { return unitRecord; }
    void setUnit(int code, const QString &text);

    QString band() const { return bandText; }
    void setBand(const QString &text) { bandText = text; }
    QString function() const { return functionText; }
    void setFunction(const QString &text) { functionText = text; }

    bool isMaxHold() const { return maxHold; }
    void setMaxHold(bool on) { maxHold = on; }
    bool isFlag1() const { return flag1; }
    void setFlag1(bool on) { flag1 = on; }
    bool isFlag2() const { return flag2; }
    void setFlag2(bool on) { flag2 = on; }
    bool isFlag3() const { return flag3; }
    void setFlag3(bool on) { flag3 = on; }

    int batteryLevel() const { return battery; }
    void setBatteryLevel(int level) { battery = level; }

private:
    // A recording keeps millions of readings and each has exactly one value:
    // the first value and text are held inline, further ones (never sent by
    // the meter today) in lists allocated on demand.
    struct MoreValues {
        QList<double> values;
        QStringList texts;
    };

    QDateTime time;
    double firstValue = 0.0;
    QString firstText;
    MoreValues *more = nullptr;
    Unit unitRecord;
    QString bandText;
    QString functionText;
    int statusCode = Number;
    int recNumber = 0;
    int battery = 0;
    quint8 valueCount = 0;
    quint8 textCount = 0;
    bool stored = false;
    bool maxHold = false;
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
};

#endif // DMMDATA_H
