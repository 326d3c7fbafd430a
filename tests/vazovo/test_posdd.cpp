// Double-difference residuals at known rover and base positions (mode 13)
// on synthetic GPS L1/L2 observations made from the real broadcast
// ephemerides of 2021-04-28: whole-cycle reduction against the generator's
// integer ambiguities, the used flags, the failure messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pos_fixture.h"
#include "tests/support/obsgen.h"

namespace
{

// ECEF base coordinates in metres. The generator places the rover relative to them, and they are
// copied into opt.basepos, so ddpos differences against exactly the positions the observations
// were made from.
const double kBase[3] = { 3924687.7020, 301132.7660, 5001910.7750 };

// Holds the navigation data, the generator options, a base/rover pair and the processing options;
// rtk stays null until init(), so ddpos may be called only after it. Refusals edits opt before
// init(), so rtkinit sees the changed options.
struct DdFixture {
    posfix::Nav n;
    obsgen::Options go;
    obsgen::Receiver base, rover;
    procopts_t opt = procopts_default;
    rtkstate_t *rtk = nullptr;

    DdFixture()
    {
        // EXPECT rather than ASSERT: a failed read is recorded and construction goes on, and the
        // tests then fail on their own checks.
        EXPECT_TRUE(posfix::readnav(posfix::data("rinex/brdc1180.21n"), n));
        // Each double difference combines four ranges, so its noise is twice the single sigma; the
        // residual bounds of 3 and 0.02 below are five times that.
        go.elmask_deg = 15.0;
        go.code_sigma = 0.3;
        go.phase_sigma = 0.002;
        // Rover offset east, north and up from the base, a baseline of about 1.5 km.
        const double enu[3] = { 1000.0, 1100.0, 8.0 };
        obsgen::baselinepair(kBase, enu, &base, &rover);
        // Only models 1 are used here; Refusals shows ionomodel 4 and tropmodel 3 being refused in
        // this mode.
        opt.posmode = PMODE_DDRES;
        opt.nfreq = 2;
        opt.navisys = SYS_GPS;
        opt.ionomodel = 1;
        opt.tropmodel = 1;
        // Both positions must be non-zero, or ddpos fails with a position error (see Refusals).
        memcpy(opt.basepos, kBase, sizeof(kBase));
        memcpy(opt.roverpos, rover.pos, sizeof(rover.pos));
    }
    ~DdFixture() { release(); }
    // Setting rtk to null after freeing makes a second release, from init() or the destructor, do
    // nothing.
    void release()
    {
        if (rtk) {
            rtkfree(rtk);
            free(rtk);
            rtk = nullptr;
        }
    }
    // Releasing first lets a fixture be re-initialised without leaking the previous state.
    void init()
    {
        release();
        rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
        rtkinit(rtk, &opt);
    }
    /* rover records then base records of an epoch */
    std::vector<satobs_t> epoch(obsgen::Generator &gen, epochtime_t t)
    {
        // Visibility is taken at the base only and the same list is used for both receivers, so
        // every satellite has a record at each end.
        std::vector<int> sats = obsgen::visible(n.nav, t, base.pos, go);
        auto all = gen.epoch(t, rover, sats, base.pos);
        auto bo = gen.epoch(t, base, sats, base.pos);
        // Rover records come first and base records after; Refusals finds the split by counting
        // leading records with rcv == 1.
        all.insert(all.end(), bo.begin(), bo.end());
        return all;
    }
};

TEST(DdPos, ResidualsAtKnownPositions)
{
    DdFixture f;
    obsgen::Generator gen(f.n.nav, f.go);
    f.init();
    epochtime_t t0 = posfix::gpst(2021, 4, 28, 19, 0, 0);
    // The integer of each satellite and frequency from epoch 0, indexed (sat-1)*2+q; later epochs
    // must match it, since the generator keeps its ambiguities fixed.
    std::vector<int> cycles0(MAXSAT * 2, 0);
    const int kEpochs = 12;
    for (int k = 0; k < kEpochs; k++) {
        // Twelve epochs, 10 s apart: 0 to 110 s after t0.
        std::vector<satobs_t> all = f.epoch(gen, etimeadd(t0, 10.0 * k));
        /* the last satellite's base record loses its L2 phase */
        all.back().phase[1] = 0.0;
        int lastsat = all.back().sat;
        // ASSERT stops the epoch loop at the first failure, and errtext shows the reason.
        ASSERT_EQ(ddpos(f.rtk, all.data(), (int)all.size(), f.n.nav), 1) << f.rtk->errtext;
        EXPECT_EQ(f.rtk->sol.status, SOLQ_FIX);
        // Rover and base records share one time, so the differential age is zero.
        EXPECT_EQ(f.rtk->sol.diff_age, 0.0f);
        EXPECT_EQ(etimediff(f.rtk->sol.time, all[0].time), 0.0);
        int rows = 0;
        for (int sat = 1; sat <= MAXSAT; sat++) {
            const satstatus_t &st = f.rtk->satstat[sat - 1];
            if (st.coderes[0] == 0.0) continue; /* not seen, or the reference */
            rows++;
            EXPECT_TRUE(st.valid);
            for (int q = 0; q < 2; q++) {
                /* code: the noise of four ranges; phase: reduced to the noise,
                 * with the double-differenced integer ambiguity removed */
                bool nophase = sat == lastsat && q == 1;
                /* a double difference of either kind needs the phase of
                 * that frequency at both ends */
                EXPECT_EQ(st.usedflag[q], nophase ? 0 : 3) << sat;
                // Without the L2 phase at the base, neither the L2 code nor the L2 phase residual
                // is formed, so both stay zero.
                if (nophase) {
                    EXPECT_EQ(st.phaseres[q], 0.0);
                    EXPECT_EQ(st.coderes[q], 0.0);
                    continue;
                }
                EXPECT_LT(fabs(st.coderes[q]), 3.0) << sat;
                EXPECT_LT(fabs(st.phaseres[q]), 0.02) << sat;
                // refprn holds a PRN, converted to a satellite index before querying the
                // generator.
                int ref = satindex(SYS_GPS, st.refprn[q]);
                // Receiver 1 is the rover and 2 the base. For example, with rover/base ambiguities
                // of 10/4 on the reference and 7/3 on the satellite, (10-4)-(7-3) gives 2 cycles.
                double ddn = (gen.ambiguity(1, ref, q) - gen.ambiguity(2, ref, q)) -
                             (gen.ambiguity(1, sat, q) - gen.ambiguity(2, sat, q));
                EXPECT_EQ(st.ddcycles[q], (int)ddn) << sat;
                if (k == 0) cycles0[(sat - 1) * 2 + q] = st.ddcycles[q];
                EXPECT_EQ(st.ddcycles[q], cycles0[(sat - 1) * 2 + q]) << "epoch " << k;
            }
            // In quarter dB-Hz units this is 45 dB-Hz.
            EXPECT_EQ(st.cn0[0], 180);
            EXPECT_EQ(st.phasetime[1][0].time, all[0].time.time);
        }
        // At least five non-reference satellites must give residuals at every epoch.
        EXPECT_GE(rows, 5);
    }
}

// Each case builds a fresh fixture, edits options or records before init, and expects ddpos to
// return 0 with the matching message and the preset status unchanged.
TEST(DdPos, Refusals)
{
    DdFixture f;
    obsgen::Generator gen(f.n.nav, f.go);
    epochtime_t t0 = posfix::gpst(2021, 4, 28, 19, 0, 0);
    std::vector<satobs_t> all = f.epoch(gen, t0);
    // nu counts the rover records; the base records start at index nu.
    int nu = 0;
    while (all[nu].rcv == 1) nu++;

    struct Case {
        const char *what;
        void (*set)(procopts_t *, std::vector<satobs_t> &, int nu);
        const char *message;
    } cases[] = {
        { "base a second late, ddmaxage 0",
          [](procopts_t *, std::vector<satobs_t> &v, int nu) {
              // Moving the base one second back gives an age of 1.0, which the fixture's default
              // ddmaxage refuses.
              for (size_t i = nu; i < v.size(); i++) v[i].time = etimeadd(v[i].time, -1.0);
          },
          "age of differential error (age=1.0)" },
        { "no base records", [](procopts_t *, std::vector<satobs_t> &v, int nu) { v.resize(nu); },
          "not enough observation data for double difference residual" },
        { "base position zero",
          [](procopts_t *o, std::vector<satobs_t> &, int) { memset(o->basepos, 0, 24); },
          "initial base station position error" },
        { "rover position zero",
          [](procopts_t *o, std::vector<satobs_t> &, int) { memset(o->roverpos, 0, 24); },
          "rover initial position error" },
        { "no common satellite",
          [](procopts_t *, std::vector<satobs_t> &v, int nu) {
              /* the rover sees only a satellite the base does not */
              v[0].sat = (uint8)satindex(SYS_QZS, 193);
              // Only the QZSS record is left at the rover, and GPS-only processing shares nothing
              // with the base.
              v.erase(v.begin() + 1, v.begin() + nu);
          },
          "no common satellite" },
        { "ionosphere states",
          [](procopts_t *o, std::vector<satobs_t> &, int) { o->ionomodel = 4; },
          "options not supported" },
        { "troposphere states",
          [](procopts_t *o, std::vector<satobs_t> &, int) { o->tropmodel = 3; },
          "options not supported" },
    };
    for (const Case &c : cases) {
        DdFixture g;
        std::vector<satobs_t> v = all;
        c.set(&g.opt, v, nu);
        g.init();
        // Status is preset so the check below shows that a refusal does not change it.
        g.rtk->sol.status = SOLQ_SINGLE;
        EXPECT_EQ(ddpos(g.rtk, v.data(), (int)v.size(), g.n.nav), 0) << c.what;
        EXPECT_NE(std::string(g.rtk->errtext).find(c.message), std::string::npos)
            << c.what << ": " << g.rtk->errtext;
        EXPECT_EQ(g.rtk->sol.status, SOLQ_SINGLE) << c.what;
    }
    /* a second's difference is accepted once ddmaxage allows it */
    DdFixture g;
    // 1.5 s covers the one-second gap, so the same shifted records are accepted.
    g.opt.ddmaxage = 1.5;
    g.init();
    std::vector<satobs_t> v = all;
    for (size_t i = nu; i < v.size(); i++) v[i].time = etimeadd(v[i].time, -1.0);
    EXPECT_EQ(ddpos(g.rtk, v.data(), (int)v.size(), g.n.nav), 1) << g.rtk->errtext;
    EXPECT_FLOAT_EQ(g.rtk->sol.diff_age, 1.0f);
}

} // namespace
