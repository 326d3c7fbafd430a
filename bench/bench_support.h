/*
 * Input data shared by the decoder benchmarks: a file of the test data folder,
 * a unit repeated to a stream of the benchmark's size, and the library clock
 * at a recording's time while it is replayed.
 */
#ifndef MARLITE_BENCH_SUPPORT_H
#define MARLITE_BENCH_SUPPORT_H

#include "tests/support/ReplayClock.h"
#include "vazovo/vazovo.h"

#include <cstdio>
#include <string>
#include <vector>

namespace benchdata
{

typedef std::vector<uint8> Bytes;

/* the whole file, or nothing when it cannot be read */
inline Bytes readData(const char *name)
{
    Bytes out;
    FILE *fp = fopen((std::string(MARLITE_TEST_DATA) + "/" + name).c_str(), "rb");
    if (!fp) return out;
    int c;
    while ((c = fgetc(fp)) != EOF) out.push_back((uint8)c);
    fclose(fp);
    return out;
}

/* unit written again and again until the stream holds at least size bytes */
inline Bytes repeat(const Bytes &unit, size_t size = 8u << 20)
{
    Bytes out;
    if (unit.empty()) return out;
    while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

using ::ReplayClock;

/* The first epoch of the NTRIP capture pygpsdata-NTRIP-USCL00CHL0.log. */
inline epochtime_t usclStart()
{
    return gpsweektoetime(2305, 318945.0);
}

} // namespace benchdata

#endif
