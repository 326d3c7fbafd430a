/*
 * RTCM 3 input throughput: a real caster stream (mostly MSM4..MSM7 of five
 * systems, with station and ephemeris messages) repeated to about 1 MiB and
 * fed byte by byte to input_rtcm3, as the correction relay does.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

std::vector<uint8> msmstream()
{
    std::ifstream in(std::string(MARLITE_TEST_DATA) + "/pygpsdata-NTRIP-USCL00CHL0.log",
                     std::ios::binary);
    std::vector<uint8> one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8> all;
    while (!one.empty() && all.size() < (1u << 20)) all.insert(all.end(), one.begin(), one.end());
    return all;
}

} // namespace

static void BM_input_rtcm3(benchmark::State &state)
{
    std::vector<uint8> d = msmstream();
    rtcmdecoder_t *rtcm = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
    if (d.empty() || !rtcm || !init_rtcm(rtcm)) {
        state.SkipWithError("no stream or no decoder");
        free(rtcm);
        return;
    }
    for (auto _ : state) {
        int sum = 0;
        for (uint8 b : d) sum += input_rtcm3(rtcm, b);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
    free_rtcm(rtcm);
    free(rtcm);
}
BENCHMARK(BM_input_rtcm3)->Unit(benchmark::kMillisecond);
