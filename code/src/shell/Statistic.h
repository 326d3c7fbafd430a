/*
 * Running statistics of a series: count, mean, population standard
 * deviation, minimum, maximum, spread and last value, without keeping the
 * samples. The floor of the first sample is subtracted before the sums so
 * that samples sharing a large common part keep their precision.
 */
#ifndef STATISTIC_H
#define STATISTIC_H

class Statistic
{
public:
    Statistic();
    virtual ~Statistic();

    /* Adds a sample; returns the new running mean of (sample - offset). */
    double add(double x);
    /* Back to the initial state; the last sample stays readable by value(). */
    void reset();

    double max() const { return maximum; }
    double min() const { return minimum; }
    double peak() const { return maximum - minimum; }
    double mean() const { return offset + runMean; }
    int count() const { return sampleCount; }
    double stdDev() const;
    double value() const { return last; }

private:
    double runMean;
    double runMeanSquare;
    int sampleCount;
    double maximum;
    double minimum;
    double offset;
    bool offsetSet;
    double last;
};

#endif
