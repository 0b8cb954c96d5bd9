/*
 * Keeps one chart line's samples, taken either from owned points or from a borrowed series, in a
 * flat value store, and keeps three indexes over it: the all-time range, a min/max pyramid of
 * blocks of 16^(l+1) samples, and block aggregates. append() and take() both go through
 * appendValue(), which updates the store and all three indexes together, so every stored value is
 * indexed. valueRange() and summary() answer queries on a run of samples from these indexes.
 * setWindow() turns one such run into the visible range the chart scales by, and clear() empties
 * everything at once.
 */
#include "chartline.h"

#include "chartpoint.h"
#include "chartseries.h"

#include <cmath>
#include <limits>

namespace {
// Pyramid levels of 16, 256, ... 16^7 samples per block.
constexpr int kLevels = 7;
constexpr int kShift = 4;
constexpr int kMask = (1 << kShift) - 1;
// Interning stops growing beyond this many distinct texts.
constexpr int kMaxLabels = 1 << 16;
constexpr double kInf = std::numeric_limits<double>::infinity();
}

// The all-time range starts empty (+inf .. -inf). The pyramid gets all its levels at once, so
// appendValue() can index every level without checking.
ChartLine::ChartLine(DMMChart *ownerChart, const QColor &color)
    : allMin(kInf), allMax(-kInf), lineColor(color), owner(ownerChart)
{
    levelMin.resize(kLevels);
    levelMax.resize(kLevels);
}

ChartLine::~ChartLine()
{
    clear();
}

void ChartLine::internStrings(ChartPoint *point)
{
    // Only a string payload is interned; other QVariant types are left as they are.
    if (point->data.userType() == QMetaType::QString) {
        const QString label = point->data.toString();
        auto it = labels.constFind(label);
        // An equal text seen before is shared, so many points hold one copy. Past kMaxLabels
        // distinct texts, new ones stay unshared, but texts already known are still shared.
        if (it != labels.constEnd())
            point->data = QVariant(*it);
        else if (labels.size() < kMaxLabels)
            labels.insert(label);
    }
    auto it = labels.constFind(point->text);
    if (it != labels.constEnd())
        point->text = *it;
    else if (labels.size() < kMaxLabels)
        labels.insert(point->text);
}

QDateTime ChartLine::time(int i) const
{
    // A series answers for its own samples. Otherwise an index outside the points gives a null
    // time rather than failing.
    if (source)
        return source->time(i);
    const ChartPoint *p = pointList.value(i, nullptr);
    return p ? p->time : QDateTime();
}

QVariant ChartLine::label(int i) const
{
    if (source)
        return source->label(i);
    const ChartPoint *p = pointList.value(i, nullptr);
    return p ? p->data : QVariant();
}

void ChartLine::append(ChartPoint *point)
{
    // Points and a series cannot be mixed: adding a point drops the series and every sample taken
    // from it.
    if (source)
        clear();
    internStrings(point);
    pointList.append(point);
    appendValue(point->value);
}

void ChartLine::setSeries(const ChartSeries *series)
{
    // Clearing first means the store, pyramid and aggregates are empty before the series is read
    // from index 0.
    clear();
    source = series;
    // What the series holds now is taken in full; later samples grow the
    // store as points do.
    if (source)
        valueStore.reserve(size_t(qMax(source->size(), 0)));
}

int ChartLine::pending() const
{
    // The number taken is the store's count, so the series' size minus it is what remains. qMax
    // keeps the result at 0 if the series reports fewer.
    return source ? qMax(source->size() - count(), 0) : 0;
}

QVector<int> ChartLine::gapStarts() const
{
    QVector<int> out;
    if (!source)
        return out;
    const QVector<int> all = source->gapStarts();
    for (int g : all) {
        // Index 0 has nothing before it to break from, and starts at or beyond count() refer to
        // samples not taken yet.
        if (g > 0 && g < count())
            out.append(g);
    }
    return out;
}

int ChartLine::take(int most)
{
    const int n = qMin(pending(), most);
    if (n <= 0)
        return 0;
    // The series is read in order from the first index not yet stored, so store index i always
    // holds series sample i.
    const int from = count();
    for (int i = from; i < from + n; ++i)
        appendValue(source->value(i));
    return n;
}

void ChartLine::appendValue(double v)
{
    // A gap is NaN in the store and leaves every range as it was (the
    // blocks' empty range is +inf .. -inf).
    const bool finite = std::isfinite(v);
    if (!finite)
        v = std::numeric_limits<double>::quiet_NaN();
    const size_t index = valueStore.size();
    valueStore.push_back(v);
    if (finite) {
        if (v < allMin)
            allMin = v;
        if (v > allMax)
            allMax = v;
    }
    // At level l a sample belongs to block index >> 4(l+1): sample 300 is in block 18 of level 0
    // and block 1 of level 1. A block is created by its first sample, gap or not, so block b
    // always sits at position b.
    for (int l = 0; l < kLevels; ++l) {
        const size_t block = index >> (kShift * (l + 1));
        std::vector<double> &mins = levelMin[size_t(l)];
        std::vector<double> &maxs = levelMax[size_t(l)];
        if (block == mins.size()) {
            mins.push_back(finite ? v : kInf);
            maxs.push_back(finite ? v : -kInf);
        } else if (finite) {
            if (v < mins[block])
                mins[block] = v;
            if (v > maxs[block])
                maxs[block] = v;
        }
    }
    // grow() looks only at samples added since its last call, so calling it for each sample costs
    // a 16-sample scan only when a block completes.
    aggregates.grow(valueStore.data(), valueStore.size());
}

void ChartLine::clear()
{
    qDeleteAll(pointList);
    pointList.clear();
    source = nullptr;
    // Swapping with empty vectors frees their capacity, which clear() would keep. The pyramid
    // keeps its level vectors, emptied.
    std::vector<double>().swap(valueStore);
    for (int l = 0; l < kLevels; ++l) {
        std::vector<double>().swap(levelMin[size_t(l)]);
        std::vector<double>().swap(levelMax[size_t(l)]);
    }
    aggregates.clear();
    labels.clear();
    allMin = kInf;
    allMax = -kInf;
    minVal = maxVal = 0;
    visibleCount = 0;
}

bool ChartLine::valueRange(int first, int last, double *minimum, double *maximum) const
{
    // The int bounds are checked here because the walk below works in size_t.
    if (first < 0 || last >= count() || first > last)
        return false;
    // NaN (a gap) compares false and so never enters the range.
    double mn = kInf;
    double mx = -kInf;
    size_t a = size_t(first);
    size_t b = size_t(last);
    // Walk up the pyramid: take the unaligned ends at this level, then the
    // whole blocks in between one level higher.
    for (int level = -1;; ++level) {
        const double *lo = level < 0 ? valueStore.data() : levelMin[size_t(level)].data();
        const double *hi = level < 0 ? valueStore.data() : levelMax[size_t(level)].data();
        auto take = [&](size_t i) {
            if (lo[i] < mn)
                mn = lo[i];
            if (hi[i] > mx)
                mx = hi[i];
        };
        // The top level has no higher level to pass to, so whatever remains of the run is taken
        // block by block.
        if (level + 1 >= kLevels) {
            for (size_t i = a; i <= b; ++i)
                take(i);
            break;
        }
        // For example, with first 5 and last 40, samples 5..15 and 32..40 are taken one by one.
        // Then a and b both become block 1 of level 0, which covers samples 16..31.
        while (a <= b && (a & kMask)) {
            take(a);
            ++a;
        }
        while (a <= b && ((b + 1) & kMask)) {
            take(b);
            // Stopping at index 0 keeps the unsigned b from wrapping below it.
            if (b == 0)
                break;
            --b;
        }
        // The walk ends once the loose ends have used up the run. Otherwise a and b become group
        // indices one level up.
        if (a > b || ((b + 1) & kMask))
            break;
        a >>= kShift;
        b = ((b + 1) >> kShift) - 1;
    }
    // The range is still +inf .. -inf when every sample in the run was a gap.
    if (!(mn <= mx))
        return false;
    *minimum = mn;
    *maximum = mx;
    return true;
}

BlockAggregates::Summary ChartLine::summary(int first, int last) const
{
    // The check is made here because BlockAggregates::summary() takes size_t indices.
    if (first < 0 || last >= count() || first > last)
        return BlockAggregates::Summary();
    return aggregates.summary(valueStore.data(), size_t(first), size_t(last));
}

void ChartLine::setWindow(int first, int last)
{
    // The range starts at 0 .. 0, so the range found below only widens it and always includes
    // zero. A window with no finite value leaves it at 0 .. 0.
    minVal = maxVal = 0;
    first = qMax(first, 0);
    last = qMin(last, count() - 1);
    visibleCount = last >= first ? last - first + 1 : 0;
    if (visibleCount == 0)
        return;
    double mn = 0;
    double mx = 0;
    // The whole list needs no walk: the all-time range kept by appendValue() answers it.
    if (first == 0 && last == count() - 1) {
        mn = allMinimum();
        mx = allMaximum();
    } else if (!valueRange(first, last, &mn, &mx)) {
        return;
    }
    if (mn < minVal)
        minVal = mn;
    if (mx > maxVal)
        maxVal = mx;
}

void ChartLine::setScales(double xScale, double yScale)
{
    xScl = xScale;
    yScl = yScale;
}
