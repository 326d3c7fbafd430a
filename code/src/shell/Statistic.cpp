/*
 * Running statistics (Welford-style running means).
 */
#include "shell/Statistic.h"

#include <cmath>

// The extreme starting values let the first sample become both minimum and maximum.
Statistic::Statistic()
    : runMean(0.0), runMeanSquare(0.0), sampleCount(0), maximum(-1e100), minimum(1e100),
      offset(0.0), offsetSet(false), last(0.0)
{
}

Statistic::~Statistic() = default;

double Statistic::add(double x)
{
    last = x;
    if (x < minimum) minimum = x;
    if (x > maximum) maximum = x;
    if (!offsetSet) {
        offset = std::floor(x);
        offsetSet = true;
    }
    ++sampleCount;
    const double d = x - offset;
    // Example: 100.2 then 100.4 gives offset 100, runMean 0.2 then 0.3, and mean() 100.3.
    runMean += (d - runMean) / sampleCount;
    runMeanSquare += (d * d - runMeanSquare) / sampleCount;
    return runMean;
}

void Statistic::reset()
{
    const double keep = last;
    *this = Statistic();
    last = keep;
}

double Statistic::stdDev() const
{
    // fabs keeps the square root's argument non-negative when rounding makes the mean square
    // slightly smaller than the squared mean.
    return std::sqrt(std::fabs(runMeanSquare - runMean * runMean));
}
