/*
 * Solution series: storage, time derivative and difference.
 */
#include "plot/SolSeries.h"

#include <algorithm>
#include <cmath>

namespace
{

// Rate skips neighbours farther apart than this, so a gap in the data does not become one averaged
// rate across it.
constexpr double kMaxRateGap = 60.0;     // s: neighbours farther apart give no rate
// Difference pairs samples whose times differ by no more than this; e.g. 10.002 s and 10.004 s
// pair, but 10.000 s and 10.006 s do not.
constexpr double kPairTolerance = 0.005; // s: samples of two series taken as one epoch

} // namespace

SolSeries::SolSeries(int cap, bool withVariances)
{
    reset(cap, withVariances);
}

void SolSeries::reset(int cap, bool withVariances)
{
    // A negative capacity is taken as 0, and append then accepts no samples.
    capacity = std::max(cap, 0);
    count = 0;
    withVar = withVariances;
    // Room for the capacity at once: a day of 10 Hz samples is never moved
    // while it is filled.
    for (std::vector<double> *v : { &x, &y, &z, &varX, &varY, &varZ, &covXY, &axis }) v->clear();
    time.clear();
    quality.clear();
    time.reserve(capacity);
    x.reserve(capacity);
    y.reserve(capacity);
    z.reserve(capacity);
    quality.reserve(capacity);
    if (withVar) {
        varX.reserve(capacity);
        varY.reserve(capacity);
        varZ.reserve(capacity);
        covXY.reserve(capacity);
    }
}

void SolSeries::append(epochtime_t t, const double v[3], const double var[4], int q)
{
    // Samples past the capacity are dropped silently; because reset reserved that capacity,
    // push_back below it never reallocates.
    if (count >= capacity) return;
    time.push_back(t);
    x.push_back(v[0]);
    y.push_back(v[1]);
    z.push_back(v[2]);
    quality.push_back(q);
    if (withVar) {
        // A null var records zeros, so the variance arrays stay as long as the others.
        varX.push_back(var ? var[0] : 0.0);
        varY.push_back(var ? var[1] : 0.0);
        varZ.push_back(var ? var[2] : 0.0);
        covXY.push_back(var ? var[3] : 0.0);
    }
    count++;
}

double SolSeries::variance(int i, int k) const
{
    if (!withVar) return 0.0;
    // Any i other than 0 or 1 selects z.
    return i == 0 ? varX[k] : i == 1 ? varY[k] : varZ[k];
}

SolSeries SolSeries::Rate() const
{
    // Room for count samples is enough, since count - 1 neighbouring pairs give at most count - 1
    // rates.
    SolSeries out(count, withVar);
    for (int i = 0; i + 1 < count; ++i) {
        const double dt = etimediff(time[i + 1], time[i]);
        // A zero gap would divide by zero; fabs means a backward step of up to 60 s still passes
        // and gives a rate with negative dt.
        if (dt == 0.0 || std::fabs(dt) > kMaxRateGap) continue;
        const double v[3] = { (x[i + 1] - x[i]) / dt, (y[i + 1] - y[i]) / dt,
                              (z[i + 1] - z[i]) / dt };
        double var[4] = { 0.0, 0.0, 0.0, 0.0 };
        if (withVar) {
            const double dt2 = dt * dt;
            // The two variances are summed, as for independent values, then scaled by 1/dt^2; e.g.
            // 0.01 + 0.01 with dt 0.1 s gives 2.0.
            var[0] = (varX[i] + varX[i + 1]) / dt2;
            var[1] = (varY[i] + varY[i + 1]) / dt2;
            var[2] = (varZ[i] + varZ[i + 1]) / dt2;
            var[3] = (covXY[i] + covXY[i + 1]) / dt2;
        }
        // E.g. samples at 10.0 s and 10.2 s give a rate stamped 10.1 s, carrying the larger of
        // their two quality codes.
        out.append(etimeadd(time[i], dt / 2.0), v, var, std::max(quality[i], quality[i + 1]));
    }
    return out;
}

SolSeries SolSeries::Difference(const SolSeries &other, int q) const
{
    // Each pair uses one sample from each side, so the result cannot outgrow the shorter series;
    // variances are carried only when both series have them.
    SolSeries out(std::min(count, other.count), withVar && other.withVar);
    int i = 0, j = 0;
    // This merge walk needs ascending times in both series: the side whose sample is earlier by
    // more than the tolerance advances alone.
    while (i < count && j < other.count) {
        const double d = etimediff(time[i], other.time[j]);
        if (d < -kPairTolerance) {
            ++i;
            continue;
        }
        if (d > kPairTolerance) {
            ++j;
            continue;
        }
        const int code = std::max(quality[i], other.quality[j]);
        // A quality of 0 keeps every pair, otherwise only pairs whose larger code equals it; a
        // pair that is not kept still uses up both samples.
        if (q == 0 || q == code) {
            const double v[3] = { x[i] - other.x[j], y[i] - other.y[j], z[i] - other.z[j] };
            double var[4] = { 0.0, 0.0, 0.0, 0.0 };
            if (out.withVar) {
                var[0] = varX[i] + other.varX[j];
                var[1] = varY[i] + other.varY[j];
                var[2] = varZ[i] + other.varZ[j];
                var[3] = covXY[i] + other.covXY[j];
            }
            // The difference is stamped with this series' time, not a mean of the two times.
            out.append(time[i], v, var, code);
        }
        ++i;
        ++j;
    }
    return out;
}
