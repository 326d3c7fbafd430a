/*
 * Input data shared by the decoder benchmarks: a file of the test data folder
 * and a unit repeated to a stream of the benchmark's size.
 */
#ifndef MARLITE_BENCH_SUPPORT_H
#define MARLITE_BENCH_SUPPORT_H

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

} // namespace benchdata

#endif
