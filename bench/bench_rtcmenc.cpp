/*
 * RTCM encoders: gen_rtcm3 of an MSM7 epoch of 64 cells (16 GPS satellites,
 * four signals each), of SSR orbit and clock corrections of 32 satellites,
 * gen_rtcm2 of type 18 and 19 messages of 15 satellites, and a real caster
 * stream repeated to about 4 MiB decoded by input_rtcm3 with every decoded
 * message encoded again, as a base station relaying its own corrections
 * would.
 */
#include "vazovo/vazovo.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

struct State {
    rtcmdecoder_t *r = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
    bool ok = r && init_rtcm(r);
    ~State()
    {
        if (ok) free_rtcm(r);
        free(r);
    }
    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
};

/* An epoch of 16 GPS satellites with L1 C/A, L2 P(Y), L2C(L) and L5 (Q). */
void gpsepoch(rtcmdecoder_t *r)
{
    static const char *const codes[4] = { "1C", "2W", "2L", "5Q" };
    static const double freqs[4] = { 1575.42e6, 1227.60e6, 1227.60e6, 1176.45e6 };
    r->time = gpsweektoetime(2250, 345600.0);
    r->obs.count = 16;
    for (int i = 0; i < 16; i++) {
        satobs_t *o = r->obs.records + i;
        memset(o, 0, sizeof(*o));
        o->time = r->time;
        o->sat = (uint8)satindex(SYS_GPS, 2 * i + 1);
        /* three slots of the record hold three of the signals; the fourth
         * signal of odd satellites replaces the second */
        for (int k = 0; k < 3; k++) {
            int s = k == 1 && (i & 1) ? 3 : k;
            double range = 20000000.0 + 150000.0 * i + 3.0 * s;
            o->code[k] = (uint8)obscodeparse(codes[s], nullptr);
            o->range[k] = range;
            o->phase[k] = range / (299792458.0 / freqs[s]) + 0.25 * k;
            o->doppler[k] = (float)(-1200.0 + 150.0 * i);
            o->snr[k] = (uint8)(160 + 4 * k);
        }
    }
}

std::vector<uint8> stream(size_t atleast)
{
    std::ifstream in(std::string(MARLITE_TEST_DATA) + "/pygpsdata-NTRIP-USCL00CHL0.log",
                     std::ios::binary);
    std::vector<uint8> one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8> all;
    while (!one.empty() && all.size() < atleast) all.insert(all.end(), one.begin(), one.end());
    return all;
}

} // namespace

static void BM_gen_rtcm3_msm7_64cells(benchmark::State &state)
{
    State e;
    if (!e.ok) {
        state.SkipWithError("no encoder");
        return;
    }
    gpsepoch(e.r);
    if (!gen_rtcm3(e.r, 1077, 0)) {
        state.SkipWithError("MSM7 not encoded");
        return;
    }
    for (auto _ : state) {
        int ok = gen_rtcm3(e.r, 1077, 0);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(e.r->msgbuf[0]);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    state.SetBytesProcessed((int64_t)state.iterations() * e.r->bufcount);
}
BENCHMARK(BM_gen_rtcm3_msm7_64cells);

static void BM_gen_rtcm3_ssr_orbitclock_32sats(benchmark::State &state)
{
    State e;
    if (!e.ok) {
        state.SkipWithError("no encoder");
        return;
    }
    e.r->time = gpsweektoetime(2250, 345600.0);
    for (int prn = 1; prn <= 32; prn++) {
        ssrcorr_t *c = e.r->ssr + satindex(SYS_GPS, prn) - 1;
        c->updated = 1;
        c->udi[0] = c->udi[1] = 5.0;
        c->iode = prn * 3;
        for (int k = 0; k < 3; k++) {
            c->orbitcorr[k] = 0.1234 * (k + 1) - 0.01 * prn;
            c->orbitrate[k] = 0.0001 * (k - 1);
            c->clockcorr[k] = k == 0 ? 1.5 - 0.1 * prn : 0.0;
        }
    }
    for (auto _ : state) {
        int ok = gen_rtcm3(e.r, 1060, 0);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(e.r->msgbuf[0]);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_gen_rtcm3_ssr_orbitclock_32sats);

/* Type 18 (phases) and 19 (ranges) of 15 GPS satellites, in turn. */
static void BM_gen_rtcm2_types18_19(benchmark::State &state)
{
    State e;
    if (!e.ok) {
        state.SkipWithError("no encoder");
        return;
    }
    gpsepoch(e.r);
    e.r->obs.count = 15;
    e.r->staid = 100;
    e.r->enc2sys = SYS_GPS;
    int type = 18;
    for (auto _ : state) {
        int ok = gen_rtcm2(e.r, type, type == 18);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(e.r->msgbuf[0]);
        type = 37 - type;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_gen_rtcm2_types18_19);

/* Every message of a real caster stream decoded and encoded again from a
 * second record that the decoder's results are copied into. */
static void BM_rtcm3_decode_reencode(benchmark::State &state)
{
    std::vector<uint8> d = stream(4u << 20);
    benchdata::ReplayClock clock(benchdata::usclStart());
    /* the frames' ends, found once */
    std::vector<size_t> ends;
    for (size_t i = 0; i + 6 <= d.size();) {
        size_t n = (size_t)((d[i + 1] & 3) << 8 | d[i + 2]) + 6;
        if (d[i] != 0xD3 || i + n > d.size()) {
            i++;
            continue;
        }
        ends.push_back(i + n);
        i += n;
    }
    State dec, enc;
    if (ends.empty() || !dec.ok || !enc.ok) {
        state.SkipWithError("no stream or no state");
        return;
    }
    int64_t made = 0;
    for (auto _ : state) {
        size_t i = 0;
        for (size_t end : ends) {
            int ret = 0;
            for (; i < end; i++) ret |= input_rtcm3(dec.r, d[i]);
            if (ret <= 0) continue;
            int type = (int)rdbitsu(dec.r->lastframe, 24, 12);
            enc.r->time = dec.r->time;
            enc.r->staid = dec.r->staid;
            if (ret == 5 || ret == 32 || ret == 42) {
                enc.r->station = dec.r->station;
            } else if (ret == 2) {
                int s = dec.r->lastephsat, prn = 0;
                enc.r->lastephsat = s;
                if (s >= 1 && s <= MAXSAT) enc.r->nav.eph[s - 1] = dec.r->nav.eph[s - 1];
                if (satindexsys(s, &prn) == SYS_GLO && prn >= 1 && prn <= dec.r->nav.ng)
                    enc.r->nav.geph[prn - 1] = dec.r->nav.geph[prn - 1];
            } else if (ret == 1 || ret == 4) {
                enc.r->obs.count = dec.r->obs.count;
                memcpy(enc.r->obs.records, dec.r->obs.records,
                       sizeof(satobs_t) * (size_t)dec.r->obs.count);
            }
            made += gen_rtcm3(enc.r, type, ret == 4);
        }
    }
    benchmark::DoNotOptimize(made);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
    state.counters["frames_made"] = benchmark::Counter((double)made, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_rtcm3_decode_reencode)->Unit(benchmark::kMillisecond);
