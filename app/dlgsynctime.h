#ifndef DLGSYNCTIME_H
#define DLGSYNCTIME_H

#include <QDateTime>
#include <QDialog>

namespace Ui {
class dlgSyncTime;
}

/*
 * Lets the user pick a date and time and send it as the meter's clock.
 * Non-modal; the window that opens it connects syncTime. Owns its form.
 */
class dlgSyncTime : public QDialog
{
    Q_OBJECT

public:
    explicit dlgSyncTime(QDateTime dateTime, QWidget *parent = nullptr);
    ~dlgSyncTime() override;

    QDateTime dateTime() const;
    void setDateTime(const QDateTime &dateTime);

signals:
    void syncTime(QDateTime dt);

public slots:
    void on_btnSync_clicked();

private:
    Ui::dlgSyncTime *ui;
};

#endif // DLGSYNCTIME_H
