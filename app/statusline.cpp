#include "statusline.h"

#include <QAccessible>
#include <QTimer>

StatusLine::StatusLine(QWidget *parent)
    : QLabel(parent)
    , timer(new QTimer(this))
{
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &StatusLine::refresh);
    setObjectName(QStringLiteral("statusLine"));
    setAccessibleName(tr("Status"));
    setTextFormat(Qt::PlainText);
    // The status bar gives the line the width it has: a long line is cut at
    // the window's edge (the window never grew for it), and a new count
    // needs no new size, which would lay the text out twice more.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    refresh();
}

void StatusLine::setConnected(const QString &portName)
{
    connected = true;
    port = portName;
    unpluggedAt = QTime();
    waiting = false;
    changed();
}

void StatusLine::setDisconnected(const QTime &at)
{
    connected = false;
    unpluggedAt = at;
    if (!at.isValid())
        waiting = false;
    changed();
}

void StatusLine::setWaiting(bool on)
{
    waiting = on;
    changed();
}

void StatusLine::setRecording(bool on, const QString &itemName)
{
    recording = on;
    item = itemName;
    if (on)
        limitReached = false;
    changed();
}

void StatusLine::setHeld(int count, qint64 msecs)
{
    held = count;
    span = msecs;
    // The count changes with every reading and shows once a second, with
    // the duration, on the wake-up of a table update; the timer, a little
    // later, only shows the last count when no reading follows.
    if (!refreshed.isValid() || refreshed.elapsed() >= CountInterval)
        refresh();
    else if (!timer->isActive())
        timer->start(int(CountInterval - refreshed.elapsed()) + FollowSlack);
}

void StatusLine::setLimitReached(bool reached)
{
    limitReached = reached;
    changed();
}

void StatusLine::setSaveState(const QString &text)
{
    saveState = text;
    changed();
}

QString StatusLine::durationText(qint64 msecs)
{
    const qint64 s = qMax<qint64>(msecs, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString StatusLine::composedText() const
{
    QStringList parts;
    if (connected) {
        parts << tr("Connected to %1").arg(port);
    } else if (unpluggedAt.isValid()) {
        parts << tr("Meter unplugged at %1").arg(unpluggedAt.toString(QStringLiteral("HH:mm:ss")));
        if (waiting)
            parts << tr("Waiting for it to come back");
    } else {
        parts << tr("Not connected");
    }
    if (recording) {
        const QString count = held == 1 ? tr("1 reading") : tr("%1 readings").arg(held);
        parts << tr("Recording into %1: %2 over %3").arg(item, count, durationText(span));
    } else if (limitReached) {
        parts << tr("Sample-point limit reached: recording paused");
    } else {
        parts << tr("Not recording");
    }
    if (!saveState.isEmpty())
        parts << saveState;
    return parts.join(QStringLiteral(" \u2014 "));
}

void StatusLine::changed()
{
    // Other news does not wait for the count's turn.
    if (!timer->isActive() || timer->remainingTime() > UpdateInterval)
        timer->start(UpdateInterval);
}

void StatusLine::refresh()
{
    timer->stop();
    refreshed.start();
    const QString now = composedText();
    if (now == text())
        return;
    setText(now);
    setAccessibleDescription(now);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}
