#ifndef SERIALDEV_H
#define SERIALDEV_H

#include <QByteArray>
#include <QObject>

class ReadThread;

/*
 * Base of the serial devices: the opened state, its signals and the polling
 * thread that, while the device is open, has readData() run in this object's
 * thread every 100 ms, one call at a time. Subclasses do the device work and
 * finish their own open() and close() with the base's.
 */
class SerialDev : public QObject
{
    Q_OBJECT

public:
    explicit SerialDev(QObject *parent);
    ~SerialDev() override;

    // Starts the read thread, marks the device open, emits opened().
    virtual bool open();
    // Stops the read thread; if open, marks it closed and emits closed().
    virtual void close();
    virtual int write(const QByteArray &data) = 0;
    Q_INVOKABLE virtual void readData() = 0;
    virtual bool isOpen() const;
    // Only stores the flag; emits nothing.
    virtual void setOpen(bool open);

signals:
    void opened();
    void closed();
    void read(QByteArray data);

private:
    void stopReadThread();

    bool openFlag = false;
    ReadThread *readThread = nullptr;
};

#endif // SERIALDEV_H
