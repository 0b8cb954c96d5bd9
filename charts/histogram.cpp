#include "histogram.h"

Histogram::Histogram(QWidget *parent)
    : QWidget(parent)
{
}
