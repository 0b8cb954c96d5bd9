/*
 * Builds the options form and exposes its widgets through public pointers, which the caller sets
 * and reads. OK and Cancel share one slot that tells them apart by sender. The language combo
 * records each choice and warns whenever it differs from the index given to setLanguageIndex.
 */
#include "optiondialog.h"
#include "ui_optiondialog.h"

#include <QMessageBox>

OptionDialog::OptionDialog(bool hideLanguage, QWidget *parent)
    : QDialog(parent), ui(new Ui::OptionDialog), hideLanguage(hideLanguage)
{
    ui->setupUi(this);
    spbSamplePoints = ui->spbSamplePoints;
    spbSampleRate = ui->spbSampleRate;
    chkSkipRepeat = ui->chkSkipRepeat;
    chkReconnect = ui->chkReconnect;
    infinite = ui->infinite;
    btnOk = ui->btnOk;
    btnCancel = ui->btnCancel;
    cbbLanguage = ui->cbbLanguage;

    // Only one language ships, so the choice stays out of sight.
    if (hideLanguage)
        cbbLanguage->hide();
    else
        ui->gridLayout->addWidget(cbbLanguage, 4, 1);

    // Both buttons reach slotBtnClicked; only btnOk as sender accepts, and any other sender
    // rejects.
    connect(btnOk, &QPushButton::clicked, this, &OptionDialog::slotBtnClicked);
    connect(btnCancel, &QPushButton::clicked, this, &OptionDialog::slotBtnClicked);
}

OptionDialog::~OptionDialog()
{
    delete ui;
}

void OptionDialog::setLanguageIndex(int index)
{
    // The initial index is set first, so this never asks for a restart.
    initialLanguageIndex = currentLanguageIndex = index;
    cbbLanguage->setCurrentIndex(index);
}

void OptionDialog::slotBtnClicked()
{
    if (sender() == btnOk)
        accept();
    else
        reject();
}

void OptionDialog::on_infinite_toggled(bool checked)
{
    spbSamplePoints->setEnabled(!checked);
}

void OptionDialog::on_cbbLanguage_currentIndexChanged(int index)
{
    currentLanguageIndex = index;
    // Returning to the initial index shows no message, yet languageIndex still reports the latest
    // choice.
    if (index != initialLanguageIndex)
        QMessageBox::information(this, QString(),
                                 tr("Please restart application for translation to take effect."),
                                 QMessageBox::Ok);
}
