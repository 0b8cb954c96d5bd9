/*
 * Wraps one date-time editor seeded by the constructor. dateTime and setDateTime read and replace
 * its value, and the sync button emits syncTime with the shown value without closing the dialog.
 */
#include "dlgsynctime.h"
#include "ui_dlgsynctime.h"

dlgSyncTime::dlgSyncTime(QDateTime dateTime, QWidget *parent)
    : QDialog(parent), ui(new Ui::dlgSyncTime)
{
    ui->setupUi(this);
    ui->dateTimeEdit->setDateTime(dateTime);
}

dlgSyncTime::~dlgSyncTime()
{
    delete ui;
}

QDateTime dlgSyncTime::dateTime() const
{
    return ui->dateTimeEdit->dateTime();
}

void dlgSyncTime::setDateTime(const QDateTime &dateTime)
{
    ui->dateTimeEdit->setDateTime(dateTime);
}

void dlgSyncTime::on_btnSync_clicked()
{
    emit syncTime(ui->dateTimeEdit->dateTime());
}
