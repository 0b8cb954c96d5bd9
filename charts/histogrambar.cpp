/*
 * Binds a bar to its borrowed group; layout fills rect later.
 */
#include "histogrambar.h"

HistogramBar::HistogramBar(HistogramGroup *group)
    : group(group)
{
}
