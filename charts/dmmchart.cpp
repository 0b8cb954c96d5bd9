#include "dmmchart.h"

DMMChart::DMMChart(QWidget *parent)
    : QFrame(parent)
{
}
