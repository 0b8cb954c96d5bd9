#include "blockaggregates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Blocks of 16^1 .. 16^7 samples.
constexpr size_t kLevels = 7;
constexpr size_t kShift = 4;
constexpr size_t kMask = (size_t(1) << kShift) - 1;
}

void BlockAggregates::Summary::merge(const Summary &other)
{
    if (other.count == 0)
        return;
    if (count == 0) {
        *this = other;
        return;
    }
    // The pairwise update: the two means' difference carries the spread
    // between the parts, with no large sums to cancel.
    const double n = count + other.count;
    const double delta = other.mean - mean;
    mean += delta * (other.count / n);
    m2 += other.m2 + delta * delta * (count * other.count / n);
    count = n;
    if (other.minimum < minimum)
        minimum = other.minimum;
    if (other.maximum > maximum)
        maximum = other.maximum;
}

double BlockAggregates::Summary::variance() const
{
    return count > 1 ? m2 / (count - 1) : 0.0;
}

BlockAggregates::Summary BlockAggregates::scan(const double *values, size_t first, size_t last)
{
    Summary s;
    double sum = 0;
    double mn = std::numeric_limits<double>::infinity();
    double mx = -mn;
    size_t n = 0;
    for (size_t i = first; i <= last; ++i) {
        const double v = values[i];
        if (!std::isfinite(v))
            continue;
        ++n;
        sum += v;
        if (v < mn)
            mn = v;
        if (v > mx)
            mx = v;
    }
    if (n == 0)
        return s;
    // Deviations from the first pass's mean; their sum corrects the mean
    // for what the first sum rounded away.
    double mean = sum / double(n);
    double m2 = 0;
    double drift = 0;
    for (size_t i = first; i <= last; ++i) {
        const double v = values[i];
        if (!std::isfinite(v))
            continue;
        const double d = v - mean;
        drift += d;
        m2 += d * d;
    }
    m2 -= drift * drift / double(n);
    mean += drift / double(n);
    s.count = double(n);
    s.mean = mean;
    s.m2 = m2 > 0 ? m2 : 0;
    s.minimum = mn;
    s.maximum = mx;
    return s;
}

void BlockAggregates::grow(const double *values, size_t count)
{
    if (levels.empty())
        levels.resize(kLevels);
    for (size_t i = noted; i < count; ++i) {
        if (((i + 1) & kMask) == 0)
            addBlock(0, scan(values, i - kMask, i));
    }
    noted = count;
}

void BlockAggregates::addBlock(size_t level, const Summary &s)
{
    Level &l = levels[level];
    const size_t i = l.block.size();
    l.block.push_back(s);
    Summary prefix = s;
    if (i & kMask) {
        prefix = l.prefix[i - 1];
        prefix.merge(s);
    }
    l.prefix.push_back(prefix);
    l.suffix.push_back(Summary());
    if ((i & kMask) != kMask)
        return;
    // The group is full: its suffixes, and it is one block a level up.
    Summary suffix;
    for (size_t j = i + 1; j-- > i - kMask;) {
        suffix.merge(l.block[j]);
        l.suffix[j] = suffix;
    }
    if (level + 1 < levels.size())
        addBlock(level + 1, prefix);
}

void BlockAggregates::clear()
{
    std::vector<Level>().swap(levels);
    noted = 0;
}

BlockAggregates::Summary BlockAggregates::summary(const double *values, size_t first, size_t last) const
{
    Summary total;
    if (first > last || last >= noted)
        return total;
    // The run's parts: at most two per level and one group's blocks where
    // the ends meet (the top level has at most 2^31 / 16^7 = 8 blocks).
    // Left uninitialised: filling the array would cost more than the query.
    struct Part {
        double count, mean, m2, minimum, maximum;
    };
    Part parts[2 * kLevels + 2 * (kMask + 1) + 2];
    size_t count = 0;
    size_t a = first;
    size_t b = last;
    // Units of level k: samples at k = -1, blocks of levels[k] above. At
    // each level the unaligned ends are a suffix and a prefix of their
    // groups; the whole groups between are units of the next level.
    for (int k = -1;; ++k) {
        const Level *l = k < 0 ? nullptr : &levels[size_t(k)];
        const bool top = size_t(k + 1) >= levels.size();
        auto add = [&](const Summary &s) {
            parts[count++] = Part { s.count, s.mean, s.m2, s.minimum, s.maximum };
        };
        auto run = [&](size_t from, size_t to) {
            if (!l)
                add(scan(values, from, to));
            else if ((from & kMask) == 0 && !top)
                add(l->prefix[to]);
            else if ((to & kMask) == kMask && !top)
                add(l->suffix[from]);
            else
                for (size_t i = from; i <= to; ++i)
                    add(l->block[i]);
        };
        if (top || (a >> kShift) == (b >> kShift)) {
            run(a, b);
            break;
        }
        if (a & kMask) {
            run(a, a | kMask);
            a = (a | kMask) + 1;
        }
        if ((b + 1) & kMask) {
            run(b & ~kMask, b);
            b = (b & ~kMask) - 1;
        }
        if (a > b)
            break;
        a >>= kShift;
        b = ((b + 1) >> kShift) - 1;
    }
    // Joined in two passes, as scan() joins samples: the weighted mean,
    // then the spread within and between the parts about it. No division
    // per part, and no large sums that cancel.
    double n = 0;
    double weighted = 0;
    double mn = std::numeric_limits<double>::infinity();
    double mx = -mn;
    for (size_t i = 0; i < count; ++i) {
        n += parts[i].count;
        weighted += parts[i].count * parts[i].mean;
        if (parts[i].count > 0) {
            mn = std::min(mn, parts[i].minimum);
            mx = std::max(mx, parts[i].maximum);
        }
    }
    if (n == 0)
        return total;
    const double mean = weighted / n;
    double m2 = 0;
    double drift = 0;
    for (size_t i = 0; i < count; ++i) {
        const double d = parts[i].mean - mean;
        drift += parts[i].count * d;
        m2 += parts[i].m2 + parts[i].count * d * d;
    }
    m2 -= drift * drift / n;
    total.count = n;
    total.mean = mean + drift / n;
    total.m2 = m2 > 0 ? m2 : 0;
    total.minimum = mn;
    total.maximum = mx;
    return total;
}
