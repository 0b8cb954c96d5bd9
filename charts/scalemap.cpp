#include "scalemap.h"

#include <cmath>

namespace {
// Far beyond any screen, far inside int: coordinates built from these stay
// representable.
const double kPixelLimit = 1 << 28;
}

int ScaleMap::pixel(double offset)
{
    const double rounded = std::round(offset);
    if (rounded >= kPixelLimit)
        return int(kPixelLimit);
    if (!(rounded > -kPixelLimit)) // also NaN
        return -int(kPixelLimit);
    return int(rounded);
}

int ScaleMap::firstAtOrRight(int offset, int count) const
{
    if (count <= 0)
        return 0;
    if (!(xScl > 0))
        return xOffset(0) >= offset ? 0 : count;
    // round(k × xScale) >= offset exactly when k × xScale >= offset - 0.5;
    // the estimate from that is settled against the very offsets drawn, a
    // step or two at most since both sides are monotonic in k.
    const double guess = std::ceil((offset - 0.5) / xScl);
    int k = guess <= 0 ? 0 : guess >= count ? count : int(guess);
    while (k > 0 && xOffset(k - 1) >= offset)
        --k;
    while (k < count && xOffset(k) < offset)
        ++k;
    return k;
}

int ScaleMap::sampleAt(int offset, int count, int plotWidth) const
{
    if (offset < 0)
        return 0;
    if (offset > plotWidth)
        return count - 1;
    const int k = firstAtOrRight(offset, count);
    if (k == count)
        return count - 1;
    const int at = xOffset(k);
    if (at == offset)
        return k;
    const int before = qMax(k - 1, 0);
    return offset - xOffset(before) <= at - offset ? before : k;
}

QPair<int, int> ScaleMap::zoomSpan(int startOffset, int endOffset, int count) const
{
    int f = firstAtOrRight(startOffset, count);
    if (f >= count)
        f = 0;
    const int i = firstAtOrRight(endOffset, count);
    int l = i < count ? qMax(i - 1, 1) : count - 1;
    if (l > count - 1)
        l = count - 1;
    return qMakePair(f, l);
}
