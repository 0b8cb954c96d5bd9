#ifndef SCALEMAP_H
#define SCALEMAP_H

#include <QPair>
#include <QtGlobal>

/*
 * Where the trend chart's samples and values land on the screen: the one
 * mapping the line, the cursor, pointer hit-testing and both axes use, so
 * that a sample's vertex, the grid line under it and the cursor naming it
 * fall on the same pixel column, and a value's vertex on its grid row.
 *
 * Visible sample k lies k × xScale pixels right of the plot's left edge,
 * value v lies v × yScale pixels above the zero line. Both offsets are
 * rounded to the nearest pixel, halves away from the origin (pixel()); the
 * origins are whole pixels, so an offset and its screen coordinate agree.
 * A plain value, copied freely.
 */
class ScaleMap
{
public:
    ScaleMap() = default;
    ScaleMap(double xScale, double yScale, int left, int zeroY)
        : xScl(xScale), yScl(yScale), leftX(left), zeroRow(zeroY)
    {
    }

    double xScale() const { return xScl; }
    double yScale() const { return yScl; }
    int left() const { return leftX; }
    int zeroY() const { return zeroRow; }

    // The rounding rule: nearest whole pixel, halves away from zero;
    // bounded well inside int so that sums of pixels cannot overflow.
    static int pixel(double offset);

    // Offset of visible sample k from the plot's left edge, and its column.
    int xOffset(qint64 k) const { return pixel(double(k) * xScl); }
    int x(qint64 k) const { return leftX + xOffset(k); }
    // Offset of value v above the zero line, and its row.
    int yOffset(double v) const { return pixel(v * yScl); }
    int y(double v) const { return zeroRow - yOffset(v); }

    // Hit-testing among `count` visible samples; offsets are relative to the
    // plot's left edge.
    // First sample whose offset is at least `offset`; count if none.
    int firstAtOrRight(int offset, int count) const;
    // Sample under `offset`: the one on it, else the nearer neighbour (the
    // left one on a tie); the first left of the plot, the last right of
    // `plotWidth`; -1 on the plot without samples.
    int sampleAt(int offset, int count, int plotWidth) const;
    // Samples picked by a drag from startOffset to endOffset: {f, l}; the
    // drag zooms only when l - f > 0.
    QPair<int, int> zoomSpan(int startOffset, int endOffset, int count) const;

private:
    double xScl = 0;
    double yScl = 0;
    int leftX = 0;
    int zeroRow = 0;
};

#endif // SCALEMAP_H
