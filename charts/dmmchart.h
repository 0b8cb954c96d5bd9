#ifndef DMMCHART_H
#define DMMCHART_H

#include <QFrame>

// The trend chart of the active item's readings.
class DMMChart : public QFrame
{
    Q_OBJECT

public:
    explicit DMMChart(QWidget *parent = nullptr);
};

#endif // DMMCHART_H
