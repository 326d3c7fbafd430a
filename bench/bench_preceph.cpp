/*
 * Precise-orbit interpolation: peph2pos over the 116-satellite SP3 file of
 * the tests (73 epochs at 5 minutes), at times spread over the day and
 * across every satellite, as a PPP engine calls it per observation.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static void BM_peph2pos(benchmark::State &state)
{
    std::string path = "/tmp/bench_preceph_" + std::to_string(getpid()) + ".SP3";
    gzFile in =
        gzopen((std::string(MARLITE_TEST_DATA) + "/peph/COD0MGXFIN_20211180000_01D_05M_ORB.SP3.gz")
                   .c_str(),
               "rb");
    FILE *out = fopen(path.c_str(), "wb");
    char buf[65536];
    int n;
    while (in && out && (n = gzread(in, buf, sizeof(buf))) > 0) fwrite(buf, 1, (size_t)n, out);
    if (in) gzclose(in);
    if (out) fclose(out);
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    readpephs(path.c_str(), nav, 0);
    remove(path.c_str());
    if (nav->ne < 11) {
        state.SkipWithError("no precise orbits");
        free(nav->peph);
        free(nav);
        return;
    }
    int sats[MAXSAT], ns = 0;
    for (int s = 1; s <= MAXSAT; s++) {
        if (nav->peph[0].pos[s - 1][0] != 0.0) sats[ns++] = s;
    }
    double span = etimediff(nav->peph[nav->ne - 1].time, nav->peph[0].time);
    long k = 0;
    for (auto _ : state) {
        double rs[6], dts[2], var;
        epochtime_t t = etimeadd(nav->peph[0].time, (double)(k * 37 % (long)span) + 0.25);
        benchmark::DoNotOptimize(peph2pos(t, sats[k % ns], nav, 0, rs, dts, &var));
        k++;
    }
    state.SetItemsProcessed(state.iterations());
    free(nav->peph);
    free(nav);
}
BENCHMARK(BM_peph2pos);
