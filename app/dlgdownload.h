#ifndef DLGDOWNLOAD_H
#define DLGDOWNLOAD_H

#include <QDialog>

namespace Ui {
class DlgDownload;
}

/*
 * Progress of a download of the meter's stored readings. The meter sends
 * no count, so until one is reported the bar only shows activity; the
 * dialog closes when a known count is complete, or after 3 s without
 * progress (counted from its opening when nothing comes at all). Owns its
 * form.
 */
class DlgDownload : public QDialog
{
    Q_OBJECT

public:
    static constexpr int SilenceMs = 3000;

    explicit DlgDownload(QWidget *parent = nullptr);
    ~DlgDownload() override;

public slots:
    // total <= 0: the count is not known; pos is the number received so far.
    void updatePos(int total, int pos);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void restartSilenceTimer();

    Ui::DlgDownload *ui;
    int timerId = 0;
};

#endif // DLGDOWNLOAD_H
