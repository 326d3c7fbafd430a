/*
 * The library clock at a recording's time (GPS) for the life of the object:
 * decoders resolve a receiver's week and take leap seconds from that clock,
 * so a replay reads the same whatever day the tests or benchmarks run.
 */
#ifndef REPLAYCLOCK_H
#define REPLAYCLOCK_H

#include "vazovo/vazovo.h"

struct ReplayClock {
    double shift;
    explicit ReplayClock(epochtime_t gps) : shift(etimediff(etimegps2utc(gps), etimenow()))
    {
        etimesetnow(etimegps2utc(gps));
    }
    ~ReplayClock() { etimesetnow(etimeadd(etimenow(), -shift)); }
    ReplayClock(const ReplayClock &) = delete;
    ReplayClock &operator=(const ReplayClock &) = delete;
};

#endif
