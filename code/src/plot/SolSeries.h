/*
 * A series of solution samples built for one drawing: times, three values
 * (east, north, up of a position, their rates, or satellite count, age and
 * ratio), their variances and quality codes, with the time derivative and
 * the sample-by-sample difference of two series.
 */
#ifndef SOLSERIES_H
#define SOLSERIES_H

#include <vector>

#include "vazovo/vazovo.h"

class SolSeries
{
public:
    /* Empty arrays with room for the capacity, count 0; the variance arrays
     * are filled only when withVariances is set. */
    SolSeries(int capacity, bool withVariances);

    /* Empties the series for a new fill of up to capacity samples, keeping
     * the arrays' storage (and clearing the axis positions). */
    void reset(int capacity, bool withVariances);

    /* Appends a sample (none once the count reaches the capacity); variances
     * are taken only when the series has them (0 without var). Each array
     * holds count values. */
    void append(epochtime_t t, const double v[3], const double var[4], int q);

    /* Time derivative: one sample per neighbouring pair at the pair's
     * midpoint, pairs 0 s or more than 60 s apart skipped; quality the
     * larger code; variances (var(i) + var(i + 1)) / dt^2. */
    SolSeries Rate() const;
    /* This minus other on samples at most 0.005 s apart (one merge walk),
     * quality the larger code, kept when quality is 0 or equal to that code;
     * variances added. */
    SolSeries Difference(const SolSeries &other, int quality) const;

    bool hasVariances() const { return withVar; }

    int capacity = 0;
    int count = 0;
    std::vector<epochtime_t> time;
    std::vector<double> x, y, z;
    std::vector<double> varX, varY, varZ, covXY;
    std::vector<int> quality;
    /* Time-axis positions of the samples, filled by the plot that draws the
     * series (kept with a cached series). */
    std::vector<double> axis;

    /* Value i (0 x, 1 y, 2 z) and its variance (0 without variances). */
    const double *value(int i) const { return i == 0 ? x.data() : i == 1 ? y.data() : z.data(); }
    double variance(int i, int k) const;

private:
    bool withVar = false;
};

#endif
