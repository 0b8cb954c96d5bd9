/*
 * Dialog that records the chosen export kind from the radio button last checked; it starts on the
 * table choice, with the PDF choice hidden.
 */
#include "dlgexport.h"
#include "ui_dlgexport.h"

#include <QPushButton>

dlgExport::dlgExport(QWidget *parent)
    : QDialog(parent), ui(new Ui::dlgExport)
{
    ui->setupUi(this);
    ui->rbTable->setChecked(true);
    ui->rbPdf->hide();
    // Enter accepts whichever choice has the focus; the choices come first.
    QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    ui->rbTable->setFocus();
}

dlgExport::~dlgExport()
{
    delete ui;
}

void dlgExport::on_rbTable_toggled(bool checked)
{
    // Unchecking is ignored; the newly checked button's slot sets kind.
    if (checked)
        kind = Table;
}

void dlgExport::on_rbChart_toggled(bool checked)
{
    if (checked)
        kind = Chart;
}

void dlgExport::on_rbPdf_toggled(bool checked)
{
    if (checked)
        kind = Pdf;
}
