/*
 * Shows a download's progress. updatePos sets the bar from the reported count and restarts the
 * silence timer. The dialog accepts itself once a known count is reached, or when the timer fires
 * first.
 */
#include "dlgdownload.h"
#include "ui_dlgdownload.h"

#include <QTimer>
#include <QTimerEvent>

DlgDownload::DlgDownload(QWidget *parent) : QDialog(parent), ui(new Ui::DlgDownload)
{
    ui->setupUi(this);
    // No count yet: a busy bar.
    ui->progressBar->setRange(0, 0);
    // A meter with an empty memory sends nothing; do not wait for ever.
    restartSilenceTimer();
}

DlgDownload::~DlgDownload()
{
    delete ui;
}

void DlgDownload::updatePos(int total, int pos)
{
    if (total > 0) {
        ui->progressBar->setRange(0, total);
        ui->progressBar->setValue(qBound(0, pos, total));
    } else {
        ui->progressBar->setRange(0, 0);
    }
    restartSilenceTimer();
    if (total > 0 && pos >= total)
        QTimer::singleShot(0, this, &QDialog::accept);
}

void DlgDownload::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId) {
        QDialog::timerEvent(event);
        return;
    }
    // Killing the timer before the queued accept keeps it from firing again meanwhile.
    killTimer(timerId);
    timerId = 0;
    QTimer::singleShot(0, this, &QDialog::accept);
}

void DlgDownload::restartSilenceTimer()
{
    // Each call leaves exactly one timer running, so SilenceMs counts from the latest call.
    if (timerId != 0)
        killTimer(timerId);
    timerId = startTimer(SilenceMs, Qt::CoarseTimer);
}
