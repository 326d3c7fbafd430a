/*
 * Positioning engines: single-point epochs of 30 GPS, GLONASS, Galileo and
 * BeiDou satellites and kinematic RTK epochs of 20 GPS, GLONASS and Galileo
 * satellites, synthesised from the broadcast ephemerides of ESBC
 * (2020-06-25) at the station; the integer search over 20 ambiguities.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/obsgen.h"

namespace
{

// Owns a navdata_t read from a file in the test-data folder and releases it in the destructor, so
// a NavSet must not be copied, since both copies would release the same data.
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
    // The station lies at 55.4913° N, 8.4620° E and 60 m height, converted to ECEF for the
    // generator.
    const double llh[3] = { 55.4913 * VZ_D2R, 8.4620 * VZ_D2R, 60.0 };
    obsgen::Receiver rcv;
    geotoxyz(llh, rcv.pos);
    obsgen::Options go;
    go.sysmask = SYS_GPS | SYS_GLO | SYS_GAL | SYS_BDS;
    go.elmask_deg = 15.0;
    double ep[6] = { 2020, 6, 25, 11, 0, 0 };
    epochtime_t t = caltoetime(ep);
    // Takes the satellites above 15° at 2020-06-25 11:00:00, keeping the first 30 if there are
    // more.
    std::vector<int> sats = obsgen::visible(ns.nav, t, rcv.pos, go);
    if (sats.size() > 30) sats.resize(30);
    obsgen::Generator gen(ns.nav, go);
    // A single synthesised epoch is solved again on every iteration.
    std::vector<satobs_t> obs = gen.epoch(t, rcv, sats);
    procopts_t opt = procopts_default;
    opt.navisys = go.sysmask;
    opt.ionomodel = opt.tropmodel = 1;
    sol_t sol;
    memset(&sol, 0, sizeof(sol));
    sppwork_t *work = (sppwork_t *)calloc(1, sizeof(sppwork_t));
    std::vector<satstatus_t> ssat(MAXSAT);
    char msg[128];
    // ok sums the pntpos returns; "solved" divides this by the iterations and is 1.0 when every
    // call succeeded.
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

namespace
{

/* RTK epochs: a rover 1.5 km from a base at ESBC, GPS, GLONASS and Galileo
 * on two frequencies, 20 satellites, 1 s apart; the state restarts when the prepared
 * epochs run out. */
void BM_rtkpos_kinematic_20sat(benchmark::State &state)
{
    NavSet ns("pos/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
    const double llh[3] = { 55.4913 * VZ_D2R, 8.4620 * VZ_D2R, 60.0 };
    obsgen::Receiver base, rover;
    // The rover sits 1000 m east, 1100 m north and 8 m up, which is about 1,487 m horizontally
    // from the base.
    const double enu[3] = { 1000.0, 1100.0, 8.0 };
    double bpos[3];
    geotoxyz(llh, bpos);
    obsgen::baselinepair(bpos, enu, &base, &rover);
    obsgen::Options go;
    go.sysmask = SYS_GPS | SYS_GAL | SYS_GLO;
    go.elmask_deg = 10.0;
    go.phase_sigma = 0.0015;
    obsgen::Generator gen(ns.nav, go);
    double ep[6] = { 2020, 6, 25, 11, 0, 0 };
    epochtime_t t0 = caltoetime(ep);
    std::vector<int> sats = obsgen::visible(ns.nav, t0, base.pos, go);
    if (sats.size() > 20) sats.resize(20);
    const int kPrepared = 60;
    std::vector<std::vector<satobs_t>> epochs;
    // Prepares 60 epochs 1 s apart, each vector holding the rover's observations followed by the
    // base's.
    for (int k = 0; k < kPrepared; k++) {
        epochtime_t t = etimeadd(t0, 1.0 * k);
        std::vector<satobs_t> all = gen.epoch(t, rover, sats, base.pos);
        std::vector<satobs_t> bo = gen.epoch(t, base, sats, base.pos);
        all.insert(all.end(), bo.begin(), bo.end());
        epochs.push_back(all);
    }
    procopts_t opt = procopts_default;
    opt.posmode = PMODE_KINEMA;
    opt.nfreq = 2;
    opt.navisys = go.sysmask;
    opt.elevmask = 10.0 * VZ_D2R;
    opt.ionomodel = opt.tropmodel = 1;
    memcpy(opt.basepos, base.pos, sizeof(base.pos));
    rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
    rtkinit(rtk, &opt);
    int k = 0, fixed = 0;
    for (auto _ : state) {
        // The prepared epochs restart at t0, so the filter is freed and set up again before time
        // runs backwards. Timing is paused so the reset stays out of the figures.
        if (k == kPrepared) {
            state.PauseTiming();
            rtkfree(rtk);
            rtkinit(rtk, &opt);
            k = 0;
            state.ResumeTiming();
        }
        std::vector<satobs_t> &e = epochs[k++];
        rtkpos(rtk, e.data(), (int)e.size(), ns.nav);
        // fixed counts epochs solved to SOLQ_FIX; its counter is the fixed share of all
        // iterations.
        fixed += rtk->sol.status == SOLQ_FIX;
    }
    rtkfree(rtk);
    free(rtk);
    state.counters["sats"] = (double)sats.size();
    state.counters["fixed"] = (double)fixed / (double)state.iterations();
}
BENCHMARK(BM_rtkpos_kinematic_20sat)->Unit(benchmark::kMillisecond);

/* The integer search over 20 ambiguities with the covariance of a single
 * epoch: the position uncertainty (0.3 m) projected through random
 * double-difference line-of-sight vectors, plus 0.01 cycle of phase noise. */
void BM_lambda_20(benchmark::State &state)
{
    const int n = 20, m = 2;
    std::mt19937 rng(7);
    std::normal_distribution<double> n01(0.0, 1.0);
    // A holds 20 line-of-sight rows of 3, Q is 20×20, a holds the float ambiguities, F receives
    // the m = 2 best integer vectors and s their residuals.
    std::vector<double> A(n * 3), Q(n * n, 0.0), a(n), F(n * m), s(m);
    for (int i = 0; i < n; i++) {
        // A random direction with a non-negative third component, normalised; dividing by 0.19
        // turns metres into cycles, so each row has length about 5.26.
        double u[3] = { n01(rng), n01(rng), std::fabs(n01(rng)) };
        double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (int k = 0; k < 3; k++) A[i * 3 + k] = u[k] / len / 0.19; /* cycles per metre */
    }
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            double q = 0.0;
            for (int k = 0; k < 3; k++) q += A[i * 3 + k] * A[j * 3 + k] * 0.09;
            // Q is 0.09·A·Aᵀ (0.3 m position error per axis) plus 1e-4 on the diagonal (0.01 cycle
            // of noise). It is symmetric, so the column-major index yields the same matrix either
            // way.
            Q[i + j * n] = q + (i == j ? 1e-4 : 0.0);
        }
        // Each float ambiguity is an integer near 1000·N(0,1) plus about 0.1 cycle of noise.
        a[i] = std::floor(1000.0 * n01(rng)) + 0.1 * n01(rng);
    }
    int fails = 0;
    for (auto _ : state) {
        // The inputs are the same on every iteration; fails counts the calls with a nonzero
        // return.
        fails += lambda(n, m, a.data(), Q.data(), F.data(), s.data()) != 0;
        benchmark::DoNotOptimize(s.data());
    }
    // The ratio is the second-best over the best residual from the last call, or 0 when the best
    // residual is not positive.
    state.counters["ratio"] = s[0] > 0.0 ? s[1] / s[0] : 0.0;
    state.counters["failed"] = (double)fails;
}
BENCHMARK(BM_lambda_20)->Unit(benchmark::kMicrosecond);

} // namespace
