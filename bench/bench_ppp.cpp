/*
 * Precise point positioning: static epochs of 30 GPS, GLONASS, Galileo and
 * BeiDou satellites synthesised from the broadcast ephemerides of ESBC
 * (2020-06-25) at the station, after a short warm-up, with the
 * ionosphere-free model and with estimated ionosphere, gradients and three
 * frequencies (the largest state); the memory of such a state.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/obsgen.h"

namespace
{

// Bundles what one benchmark run needs: the navigation data, the synthetic epochs, the options and
// the filter state. next is the shared cursor into epochs; restart() and RunBench both move it,
// and step() only reads it.
struct PppBench {
    // Zeroed by calloc; readrnxt fills it and the destructor releases it with navrelease before
    // freeing it.
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    std::vector<std::vector<satobs_t>> epochs;
    procopts_t opt = procopts_default;
    // Zeroed by calloc because restart() calls rtkfree before rtkinit, so the first rtkfree acts
    // on this all-zero state.
    rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
    size_t next = 0;

    PppBench(int ionomodel, int tropmodel, int nfreq, int dynamics)
    {
        epochtime_t t0{};
        std::string path =
            std::string(MARLITE_TEST_DATA) + "/pos/ESBC00DNK_R_20201770000_01D_MN.rnx.gz";
        readrnxt(path.c_str(), 0, t0, t0, 0.0, "", nullptr, nav, nullptr);
        uniqnav(nav);
        const double llh[3] = { 55.4913 * VZ_D2R, 8.4620 * VZ_D2R, 60.0 };
        obsgen::Receiver rcv;
        geotoxyz(llh, rcv.pos);
        rcv.clock = 2500.0;
        obsgen::Options go;
        go.sysmask = SYS_GPS | SYS_GLO | SYS_GAL | SYS_BDS;
        go.elmask_deg = 10.0;
        // Observations are always generated on three frequencies; opt.nfreq then decides how many
        // of them the engine uses.
        go.nfreq = 3;
        double ep[6] = { 2020, 6, 25, 11, 0, 0 };
        epochtime_t t = caltoetime(ep);
        std::vector<int> sats = obsgen::visible(nav, t, rcv.pos, go);
        // At most 30 satellites are used; if fewer are visible, the "sats" counter reports the
        // smaller number.
        if (sats.size() > 30) sats.resize(30);
        obsgen::Generator gen(nav, go);
        // 120 epochs 30 s apart, so 3600 s of data. Each epoch uses the same receiver position and
        // clock, which keeps the solution static.
        for (int k = 0; k < 120; k++) epochs.push_back(gen.epoch(etimeadd(t, 30.0 * k), rcv, sats));
        opt.posmode = PMODE_PPP_STATIC;
        opt.navisys = go.sysmask;
        opt.nfreq = nfreq;
        opt.ionomodel = ionomodel;
        opt.tropmodel = tropmodel;
        opt.dynamics = dynamics;
        opt.elevmask = 10.0 * VZ_D2R;
        restart();
    }
    ~PppBench()
    {
        rtkfree(rtk);
        free(rtk);
        navrelease(nav, 0xFF);
        free(nav);
    }
    void restart()
    {
        rtkfree(rtk);
        rtkinit(rtk, &opt);
        // The loop variable is next itself, so restart() leaves it at 10. The timed loop then
        // carries on from epoch 10 with a filter that has already processed 300 s of data.
        for (next = 0; next < 10; next++) step(); /* biases started, filter settled */
    }
    void step()
    {
        // step() does not advance next; the caller must increment it. Taken by reference so the
        // epoch is not copied.
        std::vector<satobs_t> &o = epochs[next];
        rtkpos(rtk, o.data(), (int)o.size(), nav);
    }
};

void RunBench(benchmark::State &state, int ionomodel, int tropmodel, int nfreq, int dynamics)
{
    PppBench b(ionomodel, tropmodel, nfreq, dynamics);
    int solved = 0;
    for (auto _ : state) {
        // Once all 120 epochs are used, the filter is rebuilt outside the timing. Each cycle
        // therefore times epochs 10 to 119, which is 110 steps.
        if (b.next >= b.epochs.size()) {
            state.PauseTiming();
            b.restart();
            state.ResumeTiming();
        }
        b.step();
        b.next++;
        solved += b.rtk->sol.status == SOLQ_PPP;
    }
    // Counts n*(n+1) doubles for each set of states. For example, with nstates = 100 that is 10100
    // doubles, or 80800 bytes, added to the struct.
    size_t bytes =
        sizeof(rtkstate_t) + sizeof(double) * ((size_t)b.rtk->nstates * (b.rtk->nstates + 1) +
                                               (size_t)b.rtk->nfixstates * (b.rtk->nfixstates + 1));
    state.counters["sats"] = (double)b.epochs[0].size();
    state.counters["states"] = (double)b.rtk->nstates;
    state.counters["state_MiB"] = (double)bytes / (1024.0 * 1024.0);
    // The fraction of timed epochs whose status was SOLQ_PPP, from 0 to 1.
    state.counters["ppp_epochs"] = (double)solved / (double)state.iterations();
}

/* one whole epoch through the driver: single point first, then the engine */
void BM_pppos_static_30sat_ionofree(benchmark::State &state)
{
    RunBench(state, 3, 3, 2, 0);
}
BENCHMARK(BM_pppos_static_30sat_ionofree)->Unit(benchmark::kMillisecond);

void BM_pppos_static_30sat_iono_grad_3freq(benchmark::State &state)
{
    // Differs from the case above in its iono and tropo model numbers, its three frequencies and
    // dynamics 1.
    RunBench(state, 4, 4, 3, 1);
}
BENCHMARK(BM_pppos_static_30sat_iono_grad_3freq)->Unit(benchmark::kMillisecond);

} // namespace
