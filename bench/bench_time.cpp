/*
 * Time text forms: etimetostr is called for every line of every solution
 * and observation text the library writes.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

static void BM_etimetostr(benchmark::State &state)
{
    const int decimals = (int)state.range(0);
    epochtime_t t = gpsweektoetime(2300, 345600.125);
    char text[32];
    for (auto _ : state) {
        etimetostr(t, text, decimals);
        benchmark::DoNotOptimize(text);
        t = etimeadd(t, 0.05);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_etimetostr)->Arg(0)->Arg(3);

static void BM_etimegps2utc(benchmark::State &state)
{
    epochtime_t t = gpsweektoetime(2300, 0.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(etimegps2utc(t));
        t = etimeadd(t, 1.0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_etimegps2utc);
