#ifndef HISTOGRAM_H
#define HISTOGRAM_H

#include <QWidget>

// Counts of values per range, painted as bars.
class Histogram : public QWidget
{
    Q_OBJECT

public:
    explicit Histogram(QWidget *parent = nullptr);
};

#endif // HISTOGRAM_H
