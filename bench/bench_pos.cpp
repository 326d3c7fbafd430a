/*
 * Positioning engines: single-point epochs of 30 GPS, GLONASS, Galileo and
 * BeiDou satellites synthesised from the broadcast ephemerides of ESBC
 * (2020-06-25) at the station; the integer search over 20 ambiguities.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/obsgen.h"

namespace
{

struct NavSet {
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    NavSet(const char *name)
    {
        epochtime_t t0{};
        std::string path = std::string(MARLITE_TEST_DATA) + "/" + name;
        readrnxt(path.c_str(), 0, t0, t0, 0.0, "", nullptr, nav, nullptr);
        uniqnav(nav);
    }
    ~NavSet()
    {
        navrelease(nav, 0xFF);
        free(nav);
    }
};

void BM_pntpos_30sat(benchmark::State &state)
{
    NavSet ns("pos/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
    const double llh[3] = { 55.4913 * VZ_D2R, 8.4620 * VZ_D2R, 60.0 };
    obsgen::Receiver rcv;
    geotoxyz(llh, rcv.pos);
    obsgen::Options go;
    go.sysmask = SYS_GPS | SYS_GLO | SYS_GAL | SYS_BDS;
    go.elmask_deg = 15.0;
    double ep[6] = { 2020, 6, 25, 11, 0, 0 };
    epochtime_t t = caltoetime(ep);
    std::vector<int> sats = obsgen::visible(ns.nav, t, rcv.pos, go);
    if (sats.size() > 30) sats.resize(30);
    obsgen::Generator gen(ns.nav, go);
    std::vector<satobs_t> obs = gen.epoch(t, rcv, sats);
    procopts_t opt = procopts_default;
    opt.navisys = go.sysmask;
    opt.ionomodel = opt.tropmodel = 1;
    sol_t sol;
    memset(&sol, 0, sizeof(sol));
    sppwork_t *work = (sppwork_t *)calloc(1, sizeof(sppwork_t));
    std::vector<satstatus_t> ssat(MAXSAT);
    char msg[128];
    int ok = 0;
    for (auto _ : state) {
        ok += pntpos(obs.data(), (int)obs.size(), ns.nav, &opt, &sol, work, ssat.data(), msg);
    }
    free(work);
    state.counters["sats"] = (double)obs.size();
    state.counters["solved"] = (double)ok / (double)state.iterations();
    state.counters["epochs/s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_pntpos_30sat);

} // namespace
