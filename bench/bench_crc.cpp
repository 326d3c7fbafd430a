/*
 * Checksums over 1 MiB: CRC-32 checks every OEM-style binary frame, CRC-24Q
 * every RTCM 3 frame, CRC-16 one receiver format. Also the bit-field reader
 * that every decoder runs for each field.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

const int kMiB = 1 << 20;

std::vector<uint8> makedata()
{
    std::vector<uint8> d(kMiB);
    uint32 x = 0x12345678u;
    for (auto &b : d) {
        x = x * 1664525u + 1013904223u;
        b = (uint8)(x >> 24);
    }
    return d;
}

} // namespace

static void BM_crc32(benchmark::State &state)
{
    std::vector<uint8> d = makedata();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtk_crc32(d.data(), kMiB));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kMiB);
}
BENCHMARK(BM_crc32)->Unit(benchmark::kMillisecond);

static void BM_crc24q(benchmark::State &state)
{
    std::vector<uint8> d = makedata();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtk_crc24q(d.data(), kMiB));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kMiB);
}
BENCHMARK(BM_crc24q)->Unit(benchmark::kMillisecond);

static void BM_crc16(benchmark::State &state)
{
    std::vector<uint8> d = makedata();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtk_crc16(d.data(), kMiB));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kMiB);
}
BENCHMARK(BM_crc16)->Unit(benchmark::kMillisecond);

/* 1 MiB read as consecutive fields of the given width. */
static void BM_rdbitsu(benchmark::State &state)
{
    std::vector<uint8> d = makedata();
    const int width = (int)state.range(0);
    const int nfields = (kMiB * 8) / width;
    for (auto _ : state) {
        uint32 sum = 0;
        for (int i = 0, pos = 0; i < nfields; i++, pos += width) {
            sum += rdbitsu(d.data(), pos, width);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kMiB);
}
BENCHMARK(BM_rdbitsu)->Arg(12)->Arg(30)->Unit(benchmark::kMillisecond);
