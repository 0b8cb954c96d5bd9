#ifndef BLOCKAGGREGATES_H
#define BLOCKAGGREGATES_H

#include <cstddef>
#include <vector>

/*
 * Count, mean, spread and range of any run of a growing list of samples,
 * at a cost that does not grow with the list.
 *
 * The samples themselves are the caller's (a chart line's value store); this
 * keeps, for blocks of 16, 256, ... samples, the aggregate of each finished
 * block and, within each group of 16 sibling blocks, the running aggregate
 * from the group's start (prefix) and to its end (suffix). A run is then its
 * loose samples at both ends (at most 15 each, scanned), one prefix and one
 * suffix per level, and at most 15 blocks where the run's two ends meet.
 *
 * Aggregates hold the mean and the sum of squared deviations from it and
 * are joined by the pairwise update, never by subtracting sums: the spread
 * of 1e6 +- 0.01 comes out as exactly as that of 0 +- 0.01. Non-finite
 * samples are gaps: left out of every aggregate.
 */
class BlockAggregates
{
public:
    struct Summary {
        double count = 0;   // finite samples
        double mean = 0;
        double m2 = 0;      // sum of squared deviations from the mean
        double minimum = 0; // meaningful when count > 0
        double maximum = 0;

        void merge(const Summary &other);
        // Sample variance (n - 1); 0 with fewer than two samples.
        double variance() const;
    };

    // Takes note of the samples appended to `values` since the last call
    // (`values` holds `count` samples now, from the first ever noted).
    void grow(const double *values, size_t count);
    void clear();
    size_t size() const { return noted; }

    // Of samples first..last (inclusive) of `values`, the store grow() saw.
    Summary summary(const double *values, size_t first, size_t last) const;

    // Of a plain run of samples, by two passes (tests and loose ends).
    static Summary scan(const double *values, size_t first, size_t last);

private:
    struct Level {
        std::vector<Summary> block;
        std::vector<Summary> prefix;
        std::vector<Summary> suffix; // valid once the block's group is full
    };
    void addBlock(size_t level, const Summary &s);

    // levels[k]: blocks of 16^(k+1) samples.
    std::vector<Level> levels;
    size_t noted = 0;
};

#endif // BLOCKAGGREGATES_H
