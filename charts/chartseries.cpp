/*
 * Gives the abstract sample source its virtual destructor, defaulted here.
 */
#include "chartseries.h"

ChartSeries::~ChartSeries() = default;
