#ifndef OPTIONDIALOG_H
#define OPTIONDIALOG_H

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace Ui {
class OptionDialog;
}

/*
 * Edits the four acquisition settings and whether a lost meter is
 * reconnected. The caller fills the public fields,
 * runs the dialog and reads them back when it is accepted. The language
 * choice exists but, with hideLanguage, is never shown. The dialog owns its
 * form and every widget below.
 */
class OptionDialog : public QDialog
{
    Q_OBJECT

public:
    OptionDialog(bool hideLanguage, QWidget *parent = nullptr);
    ~OptionDialog() override;

    void setLanguageIndex(int index);
    int languageIndex() const { return currentLanguageIndex; }

    QSpinBox *spbSamplePoints;
    QSpinBox *spbSampleRate;
    QCheckBox *chkSkipRepeat;
    QCheckBox *chkReconnect;
    QCheckBox *infinite;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QComboBox *cbbLanguage;

public slots:
    void slotBtnClicked();
    void on_infinite_toggled(bool checked);
    void on_cbbLanguage_currentIndexChanged(int index);

private:
    Ui::OptionDialog *ui;
    bool hideLanguage;
    int initialLanguageIndex = 0;
    int currentLanguageIndex = 0;
};

#endif // OPTIONDIALOG_H
