#ifndef HISTOGRAMBAR_H
#define HISTOGRAMBAR_H

#include <QRectF>

class HistogramGroup;

/*
 * The painted bar of one histogram group, in plot coordinates (origin at the
 * bottom-left of the plot, bars at negative y). Borrows its group; both are
 * owned by the Histogram.
 */
class HistogramBar
{
public:
    explicit HistogramBar(HistogramGroup *group);

    QRectF rect;
    HistogramGroup *group;
};

#endif // HISTOGRAMBAR_H
