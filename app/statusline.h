#ifndef STATUSLINE_H
#define STATUSLINE_H

#include <QElapsedTimer>
#include <QLabel>
#include <QString>
#include <QTime>

class QTimer;

/*
 * The line in the window's status bar: the connection and its port (or
 * when the meter went away and whether it is awaited), recording or not
 * and into which item with how many readings over how long, why recording
 * paused, and whether the readings are saved. The window sets the parts as
 * they change; the text follows within UpdateInterval, and the count of a
 * reading stream once a second. Assistive technology
 * reads it as "Status" with the text as its description.
 */
class StatusLine : public QLabel
{
    Q_OBJECT

public:
    // The window passes the count on with each table update, some five
    // times a second; it shows once a second (the line is long, and the
    // duration beside it counts seconds). Other news shows within
    // UpdateInterval.
    enum { UpdateInterval = 65, CountInterval = 1000, FollowSlack = 250 };

    explicit StatusLine(QWidget *parent = nullptr);

    void setConnected(const QString &port);
    // Not connected; with a valid `at`, the meter went away then.
    void setDisconnected(const QTime &at = QTime());
    void setWaiting(bool waiting);
    void setRecording(bool recording, const QString &item = QString());
    // How many readings the item being recorded holds and the time from
    // its first to its last.
    void setHeld(int count, qint64 msecs);
    void setLimitReached(bool reached);
    // Whether the readings are kept safe, as its owner words it; empty
    // shows nothing.
    void setSaveState(const QString &text);

    // The text as it will be after the next update.
    QString composedText() const;
    // Shows the composed text now.
    void refresh();

    // "0:02:05" for 125 s.
    static QString durationText(qint64 msecs);

private:
    void changed();

    QTimer *timer;
    QElapsedTimer refreshed;
    bool connected = false;
    QString port;
    QTime unpluggedAt;
    bool waiting = false;
    bool recording = false;
    QString item;
    int held = 0;
    qint64 span = 0;
    bool limitReached = false;
    QString saveState;
};

#endif // STATUSLINE_H
