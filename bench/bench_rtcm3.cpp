/*
 * RTCM 3 input throughput: a real caster stream (mostly MSM4..MSM7 of five
 * systems, with station and ephemeris messages) repeated to about 1 MiB and
 * fed byte by byte to input_rtcm3, as the correction relay does, and the
 * same bytes through the receiver server's decoding (decoderaw), which adds
 * the one-epoch passes and the merging into the server's record.
 */
#include "vazovo/vazovo.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    benchdata::ReplayClock clock(benchdata::usclStart());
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

/* The server's decoding of an RTCM 3 MSM rover input as its thread does
 * it: the input buffer filled as far as it has room, one decoding pass per
 * epoch. Compare with BM_input_rtcm3 on the same bytes. */
static void BM_decoderaw_rtcm3(benchmark::State &state)
{
    std::vector<uint8> d = msmstream();
    benchdata::ReplayClock clock(benchdata::usclStart());
    rcvserver_t *svr = (rcvserver_t *)calloc(1, sizeof(rcvserver_t));
    if (d.empty() || !svr || !rtksvrinit(svr)) {
        state.SkipWithError("no stream or no record");
        free(svr);
        return;
    }
    svr->buffsize = 32768;
    svr->format[0] = SVRFMT_RTCM3;
    svr->rtk_slot[0].opts.navisys = SYS_GPS | SYS_GLO | SYS_GAL | SYS_QZS | SYS_BDS;
    init_raw(&svr->raw[0], -1);
    init_rtcm(&svr->rtcm[0]);
    svr->in_buff[0] = (uint8 *)calloc(1, (size_t)svr->buffsize);
    for (auto _ : state) {
        size_t off = 0;
        int ephsat, epochs = 0;
        while (off < d.size() || svr->in_count[0] > 0) {
            int room = svr->buffsize - svr->in_count[0];
            size_t n = std::min<size_t>((size_t)room, d.size() - off);
            memcpy(svr->in_buff[0] + svr->in_count[0], d.data() + off, n);
            svr->in_count[0] += (int)n;
            off += n;
            int e = decoderaw(svr, 0, &ephsat);
            epochs += e;
            if (e == 0 && off >= d.size()) break;
        }
        svr->in_count[0] = 0;
        benchmark::DoNotOptimize(epochs);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
    free(svr->in_buff[0]);
    svr->in_buff[0] = nullptr;
    free_raw(&svr->raw[0]);
    free_rtcm(&svr->rtcm[0]);
    rtksvrdispose(svr);
    free(svr);
}
BENCHMARK(BM_decoderaw_rtcm3)->Unit(benchmark::kMillisecond);
