#ifndef DLGEXPORT_H
#define DLGEXPORT_H

#include <QDialog>

namespace Ui {
class dlgExport;
}

/*
 * Asks which export to make: the reading table as a workbook (0), the trend
 * chart as a picture (1) or the readings as a PDF report (2, its choice
 * hidden). The kind follows the last choice checked. Owns its form.
 */
class dlgExport : public QDialog
{
    Q_OBJECT

public:
    enum Kind { Table = 0, Chart = 1, Pdf = 2 };

    explicit dlgExport(QWidget *parent = nullptr);
    ~dlgExport() override;

    int exportKind() const { return kind; }

public slots:
    void on_rbTable_toggled(bool checked);
    void on_rbChart_toggled(bool checked);
    void on_rbPdf_toggled(bool checked);

private:
    Ui::dlgExport *ui;
    int kind = Table;
};

#endif // DLGEXPORT_H
