// Precise point positioning: static and kinematic runs on observations made
// by the generator from the real CODE final orbits and clocks of 2021-04-28
// with the broadcast ephemerides of the day (GPS, 18:30 to 23:00), the slip, jump, outage and outlier
// paths, and the parts of the measurement model (wind-up, attitude, satellite
// antenna offset, troposphere partials, ionosphere-free combination,
// variances, status lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pos_fixture.h"
#include "tests/support/obsgen.h"

namespace
{

// Tests the precise-point-positioning engine both end to end and one stage at a time, using
// observations generated at a fixed site with a known zenith delay. The Ppp fixture reads
// broadcast ephemerides once, adds precise orbits and clocks, and fills GPS and Galileo
// wavelengths. RunPpp then feeds generated epochs through rtkpos on one Engine. Before each
// update, an edit callback can change the records or read the filter, and the run records each
// epoch's status and position errors. The other tests call the engine's stage functions on freshly
// initialised states, so each relies on rtkinit having sized the state for the options set just
// before it.
const double kSite[3] = { 3924687.7020, 301132.7660, 5001910.7750 }; /* DELF */
// Passed to the generator as the true delay, and checked as the value the estimated zenith-delay
// state must reach in the convergence runs.
const double kZtd = 2.45;                                            /* true zenith delay (m) */
const double kClight = VZ_CLIGHT;

double sqr(double x)
{
    return x * x;
}

// Slot 0, 1 or 2 picks the carrier. Any system other than Galileo gets the GPS table, and slot
// must stay within 0..2 because it indexes a three-entry array.
double Freq(int sys, int slot)
{
    static const double gps[3] = { 1575.42e6, 1227.60e6, 1176.45e6 };
    static const double gal[3] = { 1575.42e6, 1207.14e6, 1176.45e6 }; /* E1, E5b, E5a */
    return sys == SYS_GAL ? gal[slot] : gps[slot];
}

/* The precise orbits and clocks of the whole shared SP3 file (18:00 to
 * 24:00), read once for the suite. */
class Ppp : public testing::Test
{
protected:
    // Shared by every test of the fixture. It holds the broadcast records plus the precise
    // ephemerides read in SetUpTestSuite, and TearDownTestSuite releases it.
    static navdata_t *nav;

    static void SetUpTestSuite()
    {
        /* the engines take transmission times from the broadcast clocks */
        posfix::Nav brdc;
        ASSERT_TRUE(posfix::readnav(posfix::data("rinex/brdc1180.21n"), brdc));
        nav = brdc.nav;
        // brdc gets a fresh zeroed block, so it no longer points at the navdata now kept in nav.
        brdc.nav = (navdata_t *)calloc(1, sizeof(navdata_t));
        char unc[1024];
        std::string gz = posfix::data("peph/COD0MGXFIN_20211180000_01D_05M_ORB.SP3.gz");
        // The precise file must be uncompressed first. The test stops unless rtk_uncompress
        // returns 1, and then readpephs reads the copy named in unc.
        ASSERT_EQ(rtk_uncompress(gz.c_str(), unc), 1);
        readpephs(unc, nav, 0);
        rtk_uncompress_remove(unc);
        // 73 precise epochs are expected: 18:00 to 24:00 at five-minute spacing is 72 intervals
        // plus one. Any other count stops the suite before a run can use partial orbits.
        ASSERT_EQ(nav->ne, 73);
        // Every GPS and Galileo satellite index gets all three wavelengths, because the correction
        // and combination code scales by nav->wavelen. Other systems keep zero.
        for (int sat = 1; sat <= MAXSAT; sat++) {
            int sys = satindexsys(sat, nullptr);
            if (sys != SYS_GPS && sys != SYS_GAL) continue;
            for (int f = 0; f < 3; f++) nav->wavelen[sat - 1][f] = kClight / Freq(sys, f);
        }
    }
    static void TearDownTestSuite()
    {
        navrelease(nav, 0xFF);
        free(nav);
        nav = nullptr;
    }
};
navdata_t *Ppp::nav = nullptr;

// Start of every run. Epoch k of RunPpp is T0 plus step times k.
epochtime_t T0()
{
    return posfix::gpst(2021, 4, 28, 18, 30, 0);
}

/* The GPS satellite highest above the site half an hour into the runs. */
int HighSat(const navdata_t *nav)
{
    // best starts below any elevation, so the first satellite with geometry always wins. out stays
    // 0 if geometry fails for all 32 PRNs.
    double pos[3], best = -1.0;
    int out = 0;
    xyztogeo(kSite, pos);
    for (int prn = 1; prn <= 32; prn++) {
        int sat = satindex(SYS_GPS, prn);
        double r, e[3], rs[6], dts[2], azel[2];
        // Satellites the generator cannot place at T0 + 1800 s are skipped.
        if (!obsgen::geometry(nav, etimeadd(T0(), 1800.0), sat, kSite, &r, e, rs, dts, 1)) continue;
        // The comparison is strict, so on equal elevations the lower PRN is kept.
        if (sightazel(pos, e, azel) > best) {
            best = azel[1];
            out = sat;
        }
    }
    return out;
}

// Dual-frequency GPS PPP with a 10 degree mask and ionosphere and troposphere models 3, matching
// the first convergence case. The outage limit of 5 epochs is what the outage test counts against.
procopts_t PppOptions(int posmode)
{
    procopts_t opt = procopts_default;
    opt.posmode = posmode;
    opt.nfreq = 2;
    opt.navisys = SYS_GPS;
    opt.elevmask = 10.0 * VZ_D2R;
    opt.ephsrc = 1;
    opt.ionomodel = 3;
    opt.tropmodel = 3;
    opt.outagelimit = 5;
    opt.procnoise[5] = 0.0; /* a static site does not move */
    return opt;
}

// The generator makes three frequencies while the engine uses two. Codes get 0.3 m noise and
// phases 2 mm noise on top of the fixed zenith delay. System, mask and ephemeris source match
// PppOptions.
obsgen::Options GenOptions()
{
    obsgen::Options go;
    go.sysmask = SYS_GPS;
    go.elmask_deg = 10.0;
    go.nfreq = 3;
    go.ephsrc = 1;
    go.ztd = kZtd;
    go.code_sigma = 0.3;
    go.phase_sigma = 0.002;
    return go;
}

/* One run: epochs every step seconds; edit may change an epoch's records. */
struct PppRun {
    std::vector<double> err3d, errh, errv; /* per epoch, m (-1 when no PPP solution) */
    // sol.status after each epoch. There is one entry per epoch whether it was solved or not, so
    // indices line up with the error series.
    std::vector<int> status;
    // The final zenith-delay state, read only for troposphere models 3 and 4. It stays 0
    // otherwise.
    double ztd = 0.0;
};

using EditFn = std::function<void(int k, std::vector<satobs_t> &obs, rtkstate_t *rtk)>;

// Owns one rtkstate_t for its whole life: calloc and rtkinit in the constructor, rtkfree and free
// in the destructor.
struct Engine {
    rtkstate_t *rtk;
    explicit Engine(const procopts_t &opt) : rtk((rtkstate_t *)calloc(1, sizeof(rtkstate_t)))
    {
        rtkinit(rtk, &opt);
    }
    ~Engine()
    {
        rtkfree(rtk);
        free(rtk);
    }
};

// When keep is given, the caller's Engine carries the filter, so its state can be examined after
// the run. Otherwise a local Engine is used and discarded on return, and only the recorded series
// come back.
PppRun RunPpp(const navdata_t *nav, const procopts_t &opt, int epochs, double step,
              const EditFn &edit = nullptr, Engine *keep = nullptr)
{
    PppRun out;
    obsgen::Options go = GenOptions();
    obsgen::Generator gen(nav, go);
    obsgen::Receiver rcv;
    memcpy(rcv.pos, kSite, sizeof(kSite));
    Engine local(opt);
    Engine &eng = keep ? *keep : local;
    double pos[3];
    xyztogeo(kSite, pos);
    for (int k = 0; k < epochs; k++) {
        epochtime_t t = etimeadd(T0(), step * k);
        // For example, epoch 10 uses 1500 + 350 = 1850.
        rcv.clock = 1500.0 + 35.0 * k; /* white-noise clock states follow any clock */
        std::vector<int> sats = obsgen::visible(nav, t, kSite, go);
        std::vector<satobs_t> obs = gen.epoch(t, rcv, sats);
        // edit runs before this epoch's update, so anything it reads from rtk is the result of
        // epoch k-1.
        if (edit) edit(k, obs, eng.rtk);
        rtkpos(eng.rtk, obs.data(), (int)obs.size(), nav);
        printf("k %d nobs %zu status %d err %s\n", k, obs.size(), eng.rtk->sol.status,
               eng.rtk->errtext);
        out.status.push_back(eng.rtk->sol.status);
        // Epochs without a PPP solution store -1 in all three error series, which MaxFrom turns
        // into a failing bound.
        if (eng.rtk->sol.status != SOLQ_PPP) {
            out.err3d.push_back(-1.0);
            out.errh.push_back(-1.0);
            out.errv.push_back(-1.0);
            continue;
        }
        double d[3], enu[3];
        for (int i = 0; i < 3; i++) d[i] = eng.rtk->sol.pos[i] - kSite[i];
        // The error vector is rotated into east, north and up at the site. Horizontal error is the
        // east-north length and vertical error the absolute up part.
        enufromxyz(pos, d, enu);
        out.err3d.push_back(veclen(d, 3));
        out.errh.push_back(std::hypot(enu[0], enu[1]));
        out.errv.push_back(std::fabs(enu[2]));
    }
    // Read from the state after the last epoch, and only when the options give the filter a
    // zenith-delay state.
    if (opt.tropmodel == 3 || opt.tropmodel == 4) out.ztd = eng.rtk->state[ppp_it(&opt)];
    return out;
}

// Gives the largest value from index from onward. A negative entry (no solution) counts as 1e9, so
// any unsolved epoch breaks an upper bound. A from at or past the end gives 0.
double MaxFrom(const std::vector<double> &v, size_t from)
{
    double m = 0.0;
    for (size_t i = from; i < v.size(); i++) m = std::max(m, v[i] < 0.0 ? 1e9 : v[i]);
    return m;
}

/* ---- convergence -------------------------------------------------------- */

struct ConvCase {
    const char *name;
    int posmode, ionomodel, tropmodel, dynamics;
    double limit_1h, limit_end; /* 3D error bounds (m) after 1 h and in the last half hour */
};

// Each case runs 270 one-minute epochs. The one-hour bound applies from index 60 (minute 61) on,
// and the end bound to the last 30 epochs, indices 240 to 269.
TEST_F(Ppp, StaticAndKinematicRunsConverge)
{
    /* 4.5 hours at 60 s: the orbits cover 18:00 to 24:00 */
    const int epochs = 270;
    const ConvCase cases[] = {
        { "static, ionosphere-free, zenith delay", PMODE_PPP_STATIC, 3, 3, 0, 0.05, 0.02 },
        { "static, estimated ionosphere, gradients", PMODE_PPP_STATIC, 4, 4, 0, 0.20, 0.03 },
        { "kinematic, ionosphere-free", PMODE_PPP_KINEMA, 3, 3, 0, 0.30, 0.10 },
    };
    for (const ConvCase &c : cases) {
        SCOPED_TRACE(c.name);
        procopts_t opt = PppOptions(c.posmode);
        opt.ionomodel = c.ionomodel;
        opt.tropmodel = c.tropmodel;
        opt.dynamics = c.dynamics;
        PppRun r = RunPpp(nav, opt, epochs, 60.0);
        // Counts the PPP epochs out of the 270.
        int solved = (int)std::count(r.status.begin(), r.status.end(), SOLQ_PPP);
        EXPECT_GE(solved, epochs - 1); /* the first epoch may start without phase biases */
        printf("ppp %s:", c.name);
        // Minute m is printed from index m-1, so minute 1 is epoch 0 and minute 270 is the last
        // epoch.
        for (int m : { 1, 10, 30, 60, 120, 180, 270 }) {
            int k = m - 1;
            printf(" %dmin %.3f/%.3f", m, r.errh[k], r.errv[k]);
        }
        printf(" (horizontal/vertical m), ztd %.4f m\n", r.ztd);
        EXPECT_LT(MaxFrom(r.err3d, 60), c.limit_1h);
        EXPECT_LT(MaxFrom(r.err3d, epochs - 30), c.limit_end);
        // The zenith delay is checked only where a troposphere state exists. Kinematic runs get a
        // wider 5 cm tolerance than the 2 cm for static runs.
        if (c.tropmodel >= 3) {
            EXPECT_NEAR(r.ztd, kZtd, c.posmode == PMODE_PPP_STATIC ? 0.02 : 0.05);
        }
    }
}

/* ---- slips, jumps, outages, outliers ------------------------------------- */

TEST_F(Ppp, SlipsResetOnlyTheirBias)
{
    // The slip is put on the satellite highest at half an hour into the run, so the satellite
    // being tested is well in view.
    const int g = HighSat(nav);
    struct SlipCase {
        const char *name;
        double dl1, dl2; /* cycles added from epoch 40 on */
        uint8 lli;       /* loss-of-lock bits at epoch 40 */
    };
    // In the second case, 77 L1 cycles (about 14.653 m) and 60 L2 cycles (about 14.653 m) differ
    // by well under a millimetre. The geometry-free combination barely moves, so only the
    // wide-lane test can see the slip.
    const SlipCase cases[] = {
        { "7 cycles on L1, no indicator: geometry-free", 7.0, 0.0, 0 },
        { "77/60 cycles: Melbourne-Wuebbena only", 77.0, 60.0, 0 },
        { "indicator without a jump", 0.0, 0.0, 1 },
    };
    for (const SlipCase &c : cases) {
        SCOPED_TRACE(c.name);
        procopts_t opt = PppOptions(PMODE_PPP_STATIC);
        // A fresh Engine per case, kept by RunPpp, so slip and reject counters start at zero and
        // can be read after the run.
        Engine eng(opt);
        uint32 slips_before = 0;
        double var_after = 0.0, gfjump = 0.0;
        // Index of g's first-frequency bias, used to read its variance right after the slip epoch.
        int ib = ppp_ib(&opt, g, 0);
        PppRun r = RunPpp(
            nav, opt, 60, 30.0,
            [&](int k, std::vector<satobs_t> &obs, rtkstate_t *rtk) {
                for (satobs_t &o : obs) {
                    if (o.sat != g) continue;
                    // Cycles are added at every epoch from 40 on, not at 40 only, so the phase
                    // stays shifted after the slip as it would in real data.
                    if (k >= 40) {
                        o.phase[0] += c.dl1;
                        o.phase[1] += c.dl2;
                    }
                    // The loss-of-lock bit is set at epoch 40 only. In the third case it is the
                    // only sign of a slip.
                    if (k == 40) o.lli[0] |= c.lli;
                    if (k == 40)
                        gfjump = c.dl1 * nav->wavelen[g - 1][0] - c.dl2 * nav->wavelen[g - 1][1];
                }
                // Read before epoch 40's update, so the run must end with exactly one more slip
                // counted.
                if (k == 40) slips_before = rtk->satstat[g - 1].slipcount[0];
                // At k == 41 the callback runs before epoch 41's update. This is the bias variance
                // after the restart and the single update at epoch 40.
                if (k == 41) var_after = rtk->cov[ib + ib * rtk->nstates];
            },
            &eng);
        // Guards the unsigned check below against slips_before being the largest uint32, where
        // adding 1 would wrap to 0.
        ASSERT_GT(slips_before + 1, 0u);
        EXPECT_EQ(eng.rtk->satstat[g - 1].slipcount[0], slips_before + 1);
        /* the bias restarted at 3600 m^2 in epoch 40: after one update it is
         * still far above the converged bias variance */
        EXPECT_GT(var_after, 1e-3);
        // From the slip epoch on, the 3D error must stay under 10 cm. The geometry-free jump is
        // printed only on failure.
        EXPECT_LT(MaxFrom(r.err3d, 40), 0.10) << "gf jump " << gfjump;
        // A slip must restart the bias, not get the shifted phase rejected as an outlier.
        EXPECT_EQ(eng.rtk->satstat[g - 1].rejectcount[0], 0u);
    }
}

TEST(PppState, PhaseCodeJumpShiftsEveryBias)
{
    /* phases 1 ms of light travel off the codes they were started with: the
     * biases of the satellites without a slip follow by the mean jump; one
     * satellite alone is not enough to call it a jump */
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    // A zeroed navdata holds only the wavelengths set below, so correctobs_ppp works from
    // observations alone.
    procopts_t opt = procopts_default;
    opt.posmode = PMODE_PPP_STATIC;
    opt.nfreq = 2;
    opt.ionomodel = 3;
    // 1 ms of light travel, about 299792 m, added to every phase but to no code.
    const double jump = 1e-3 * kClight;
    for (int nsat : { 3, 1 }) {
        SCOPED_TRACE(nsat);
        rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
        rtkinit(rtk, &opt);
        std::vector<satobs_t> obs(nsat);
        std::vector<double> truebias(nsat);
        for (int i = 0; i < nsat; i++) {
            // Satellite indices start at 4 and each iteration sets its own two wavelengths.
            int sat = i + 4;
            nav->wavelen[sat - 1][0] = kClight / 1575.42e6;
            nav->wavelen[sat - 1][1] = kClight / 1227.60e6;
            satobs_t &o = obs[i];
            o.sat = (uint8)sat;
            o.time = gpsweektoetime(2155, 300000.0);
            double rho = 2.1e7 + 1e5 * i;
            o.range[0] = o.range[1] = rho;
            // Besides the jump, each phase carries a different whole-cycle offset per satellite
            // and frequency, 100(i+1) and 70(i+1), so the biases differ.
            o.phase[0] = (rho + jump) / nav->wavelen[sat - 1][0] + 100.0 * (i + 1);
            o.phase[1] = (rho + jump) / nav->wavelen[sat - 1][1] + 70.0 * (i + 1);
            double L[3], P[3], Lc, Pc, zero[3] = { 0 };
            // With zero antenna offsets and wind-up, Lc minus Pc is exactly the bias including the
            // jump.
            correctobs_ppp(&o, nav, rtk->satstat[sat - 1].azel, &opt, zero, zero, 0.0, L, P, &Lc,
                           &Pc);
            truebias[i] = Lc - Pc;
            // Each bias starts at its value without the jump, with variance 0.01, as if it had
            // been set up before the phases moved.
            initstate_ppp(rtk, truebias[i] - jump, 0.01, ppp_ib(&opt, sat, 0));
        }
        // A single bias time update on this epoch must detect and handle the common jump.
        udbias_ppp(rtk, obs.data(), nsat, nav);
        for (int i = 0; i < nsat; i++) {
            int j = ppp_ib(&opt, i + 4, 0);
            // With three satellites each bias must move to the true value. A variance still below
            // 1 shows a shift, not a restart. With one satellite the bias must stay where it was.
            if (nsat >= 2) {
                EXPECT_NEAR(rtk->state[j], truebias[i], 1e-6);
                EXPECT_LT(rtk->cov[j + j * rtk->nstates], 1.0); /* shifted, not restarted */
            } else {
                EXPECT_NEAR(rtk->state[j], truebias[i] - jump, 1e-6);
            }
        }
        rtkfree(rtk);
        free(rtk);
    }
    free(nav);
}

TEST_F(Ppp, OutageAndInstantaneousModeRestartBiases)
{
    const int g = HighSat(nav);
    procopts_t opt = PppOptions(PMODE_PPP_STATIC);
    // Index of g's first-frequency bias, sampled by the callback before each epoch's update.
    int ib = ppp_ib(&opt, g, 0);
    /* absent from epoch 20 to 26 (7 epochs, outage limit 5) */
    std::vector<double> state;
    Engine eng(opt);
    RunPpp(
        nav, opt, 30, 30.0,
        [&](int k, std::vector<satobs_t> &obs, rtkstate_t *rtk) {
            // state[k] holds the bias as left after epoch k-1's update.
            state.push_back(rtk->state[ib]);
            if (k >= 20 && k <= 26) {
                // Removes all of g's records from epochs 20 to 26, leaving the other satellites.
                obs.erase(std::remove_if(obs.begin(), obs.end(),
                                         [&](const satobs_t &o) { return o.sat == g; }),
                          obs.end());
            }
        },
        &eng);
    ASSERT_EQ(state.size(), 30u);
    EXPECT_NE(state[20], 0.0);          /* kept through the first epochs of the outage */
    EXPECT_NE(state[25], 0.0);          /* five epochs missed: still held */
    EXPECT_EQ(state[27], 0.0);          /* six missed: reset */
    // After g returns at epoch 27, the kept Engine's final state must hold a new non-zero bias.
    EXPECT_NE(eng.rtk->state[ib], 0.0); /* a fresh bias once back */

    /* instantaneous mode: the time update restarts every bias every epoch */
    opt.ambres = 2;
    Engine inst(opt);
    RunPpp(nav, opt, 5, 30.0, nullptr, &inst);
    // Called with no observations, so only the restart in the time update acts.
    udbias_ppp(inst.rtk, nullptr, 0, nav);
    // Every satellite index is checked, including satellites never observed.
    for (int s = 1; s <= MAXSAT; s++) EXPECT_EQ(inst.rtk->state[ppp_ib(&opt, s, 0)], 0.0);
}

TEST_F(Ppp, OutliersAreRejectedBeforeAndAfterTheUpdate)
{
    const int g = HighSat(nav);
    struct OutlierCase {
        double blunder; /* m on the second code at epoch 40 (the single point uses the first) */
        bool prefit;
    };
    // The blunder goes only on g's second code at epoch 40. Either size must leave exactly one
    // rejection on that code and epoch 40 still a PPP solution.
    for (OutlierCase c : { OutlierCase{ 25.0, true }, OutlierCase{ 5.0, false } }) {
        SCOPED_TRACE(c.blunder);
        procopts_t opt = PppOptions(PMODE_PPP_STATIC);
        // Kept by RunPpp so the reject counter can be read after the run.
        Engine eng(opt);
        PppRun r = RunPpp(
            nav, opt, 45, 30.0,
            [&](int k, std::vector<satobs_t> &obs, rtkstate_t *) {
                for (satobs_t &o : obs) {
                    if (o.sat == g && k == 40) o.range[1] += c.blunder;
                }
            },
            &eng);
        EXPECT_EQ(eng.rtk->satstat[g - 1].rejectcount[1], 1u);
        EXPECT_EQ(r.status[40], SOLQ_PPP);
        // From index 35, which includes the blunder epoch, the 3D error must stay under 15 cm.
        EXPECT_LT(MaxFrom(r.err3d, 35), 0.15);
    }
}

/* ---- the engine's guards -------------------------------------------------- */

/* Rows of one epoch at the true position for the model choices. */
TEST_F(Ppp, ResidualRowsFollowTheStates)
{
    // One epoch an hour into the data. Noise is zero below, so residuals at the true state come
    // from the model only.
    epochtime_t t = etimeadd(T0(), 3600.0);
    obsgen::Options go = GenOptions();
    go.code_sigma = go.phase_sigma = 0.0;
    obsgen::Generator gen(nav, go);
    obsgen::Receiver rcv;
    memcpy(rcv.pos, kSite, sizeof(kSite));
    rcv.clock = 1500.0;
    std::vector<satobs_t> obs = gen.epoch(t, rcv, obsgen::visible(nav, t, kSite, go));
    int n = (int)obs.size();
    ASSERT_GE(n, 6);
    std::vector<double> rs(6 * n), dts(2 * n), var(n), azel(2 * n);
    std::vector<int> svh(n);
    // Satellite positions and clocks for the n records: six values per satellite in rs, two in
    // dts. residuals_ppp uses them as given.
    satposs(t, obs.data(), n, nav, 1, rs.data(), dts.data(), var.data(), svh.data(), nullptr);

    struct RowCase {
        const char *name;
        int ionomodel;
        bool biases, ionostates;
        int drop_code2; /* observations without a second code */
        double blunder, maxinnov;
        int rows_per_sat, rows_less; /* expected rows: n x per sat - less */
        int excluded;
    };
    // Expected rows are n times rows_per_sat minus rows_less. Ionosphere-free with biases gives
    // two rows per satellite. A missing second code removes both of that satellite's rows (2n-2).
    // A 60 m blunder drops one code row (2n-1). Estimated ionosphere with its states gives four
    // rows per satellite.
    const RowCase cases[] = {
        { "ionosphere-free, no biases yet: codes only", 3, false, false, 0, 0, 30, 1, 0, 0 },
        { "ionosphere-free with biases", 3, true, false, 0, 0, 30, 2, 0, 0 },
        { "no second code: no combination at all", 3, true, false, 1, 0, 30, 2, 2, 0 },
        { "60 m code blunder: its row dropped before the update", 3, true, false, 0, 60, 30, 2, 1,
          1 },
        { "no innovation test with maxinnov 0", 3, true, false, 0, 60, 0, 2, 0, 0 },
        { "estimated ionosphere without its states: nothing", 4, true, false, 0, 0, 0, 0, 0, 0 },
        { "estimated ionosphere with states", 4, true, true, 0, 0, 0, 4, 0, 0 },
        { "missing code takes its phase along", 4, true, true, 1, 0, 0, 4, 2, 0 },
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.name);
        procopts_t opt = PppOptions(PMODE_PPP_STATIC);
        opt.ionomodel = c.ionomodel;
        opt.maxinnov = c.maxinnov;
        // A fresh engine per case, so the states and reject counters of earlier cases do not carry
        // over.
        Engine eng(opt);
        rtkstate_t *rtk = eng.rtk;
        int nx = rtk->nstates;
        std::vector<satobs_t> o(obs);
        // Only the first record loses its second code, and only the second record gets the
        // blunder, on its first code.
        if (c.drop_code2) o[0].range[1] = 0.0;
        if (c.blunder != 0.0) o[1].range[0] += c.blunder;
        double pos[3];
        xyztogeo(kSite, pos);
        // Position, clock 1500 (the generator's receiver clock) and zenith delay start at their
        // true values, so code residuals show only how well the model agrees.
        for (int i = 0; i < 3; i++) initstate_ppp(rtk, kSite[i], 1.0, i);
        initstate_ppp(rtk, 1500.0, 1.0, ppp_ic(&opt, 0));
        initstate_ppp(rtk, kZtd, 0.01, ppp_it(&opt));
        for (int i = 0; i < n; i++) {
            int sat = o[i].sat;
            // Every observed satellite is marked valid before the residuals are formed.
            rtk->satstat[sat - 1].valid = 1;
            for (int f = 0; f < ppp_nf(&opt); f++) {
                if (c.biases) initstate_ppp(rtk, 10.0 + sat, 100.0, ppp_ib(&opt, sat, f));
            }
            if (c.ionostates) initstate_ppp(rtk, 3.0, 100.0, ppp_ii(&opt, sat));
        }
        // Room for n satellites times two frequencies times code and phase, plus PPP_NCONSTR
        // further rows.
        int nmax = n * 2 * 2 + PPP_NCONSTR;
        std::vector<double> v(nmax), H((size_t)nx * nmax), R((size_t)nmax * nmax);
        std::vector<int> exc(n);
        double dr[3] = { 0, 0, 0 };
        // For ionosphere-free cases with biases, a first pass over the unedited records, with the
        // innovation test off, gives each satellite's phase residual. That residual is added to
        // its bias, so the phase rows of the real pass start near zero.
        if (c.biases && c.ionomodel == 3) {
            /* start the biases at their true values (the first phase residuals) */
            rtk->opts.maxinnov = 0.0;
            std::vector<double> x0(rtk->state, rtk->state + nx);
            residuals_ppp(0, obs.data(), n, rs.data(), dts.data(), var.data(), svh.data(), dr,
                          exc.data(), nav, x0.data(), rtk, v.data(), H.data(), R.data(),
                          azel.data());
            for (int i = 0; i < n; i++) {
                // o is a copy of obs, so both list satellites in the same order and the phase
                // residual left in satstat belongs to the same satellite.
                rtk->state[ppp_ib(&opt, o[i].sat, 0)] += rtk->satstat[o[i].sat - 1].phaseres[0];
            }
            rtk->opts.maxinnov = c.maxinnov;
            // Exclusions from the first pass are cleared so they do not count toward c.excluded.
            std::fill(exc.begin(), exc.end(), 0);
        }
        std::vector<double> x(rtk->state, rtk->state + nx);
        // The second pass uses the edited records o and a copy of the state, so residuals_ppp
        // works on x rather than rtk->state.
        int nv = residuals_ppp(0, o.data(), n, rs.data(), dts.data(), var.data(), svh.data(), dr,
                               exc.data(), nav, x.data(), rtk, v.data(), H.data(), R.data(),
                               azel.data());
        // For example, n = 8 with rows_per_sat 2 and rows_less 1 expects 15 rows.
        int expect = n * c.rows_per_sat - c.rows_less;
        EXPECT_EQ(nv, expect);
        EXPECT_EQ(std::count(exc.begin(), exc.end(), 1), c.excluded);
        /* the code rows of a noiseless epoch at the true state are small */
        if (c.ionomodel == 3 && !c.drop_code2 && c.blunder == 0.0) {
            for (int i = 0; i < nv; i++) EXPECT_LT(std::fabs(v[i]), 0.5) << i;
        }
        // The blunder shows in rejectcount only when the innovation test is active.
        if (c.blunder != 0.0 && c.maxinnov > 0.0) {
            EXPECT_EQ(rtk->satstat[o[1].sat - 1].rejectcount[1], 1u);
        }
    }
}

TEST_F(Ppp, StateSizeObservationCapAndModes)
{
    epochtime_t t = etimeadd(T0(), 3600.0);
    obsgen::Options go = GenOptions();
    obsgen::Generator gen(nav, go);
    obsgen::Receiver rcv;
    memcpy(rcv.pos, kSite, sizeof(kSite));
    rcv.clock = 1500.0;
    std::vector<satobs_t> obs = gen.epoch(t, rcv, obsgen::visible(nav, t, kSite, go));
    // At least eight records, so copies of them can fill the 70-record epoch below.
    ASSERT_GE(obs.size(), 8u);

    /* a state sized for other options is refused, not overrun */
    procopts_t opt = PppOptions(PMODE_PPP_STATIC);
    Engine small(opt);
    small.rtk->opts.ionomodel = 4; /* would index 198 more states */
    // rtkinit sized the state for ionomodel 3. Changing the option afterwards must give SOLQ_NONE
    // and an error text saying what the options need.
    rtkpos(small.rtk, obs.data(), (int)obs.size(), nav);
    EXPECT_EQ(small.rtk->sol.status, SOLQ_NONE);
    EXPECT_NE(strstr(small.rtk->errtext, "the options need"), nullptr) << small.rtk->errtext;

    /* more than 64 records: the rest is named in the error text */
    std::vector<satobs_t> many;
    while (many.size() < 70) many.insert(many.end(), obs.begin(), obs.end());
    // Copies of the epoch are appended until there are at least 70 records, then cut to exactly
    // 70, which is 6 over the 64-record cap.
    many.resize(70);
    Engine big(opt);
    // pppos is called directly, and only its error text is checked.
    pppos(big.rtk, many.data(), (int)many.size(), nav);
    EXPECT_NE(strstr(big.rtk->errtext, "6 observations beyond 64"), nullptr) << big.rtk->errtext;

    /* fixed mode pins the position to the option's */
    procopts_t fix = PppOptions(PMODE_PPP_FIXED);
    // A 0.5 m offset on each axis keeps the pinned position apart from the site the observations
    // come from.
    for (int i = 0; i < 3; i++) fix.roverpos[i] = kSite[i] + 0.5;
    Engine fixed(fix);
    rtkpos(fixed.rtk, obs.data(), (int)obs.size(), nav);
    // The position states must stay at the option's position within 1 mm after an epoch of
    // observations made at kSite.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(fixed.rtk->state[i], kSite[i] + 0.5, 1e-3);

    /* models without a source give no rows: the driver's status stays */
    for (int which = 0; which < 2; which++) {
        procopts_t o = PppOptions(PMODE_PPP_KINEMA);
        // Troposphere model 5 in one case, ionosphere model 8 in the other. Each must leave the
        // status at SOLQ_NONE.
        if (which)
            o.tropmodel = 5;
        else
            o.ionomodel = 8;
        // Reset before each engine is built, so both cases start from the same ionosphere-module
        // state.
        ionodelay_ppp_reset();
        Engine e(o);
        rtkpos(e.rtk, obs.data(), (int)obs.size(), nav);
        EXPECT_EQ(e.rtk->sol.status, SOLQ_NONE) << which;
    }
}

TEST(PppState, StatusNeedsFourSatellitesWithPhase)
{
    procopts_t opt = procopts_default;
    opt.posmode = PMODE_PPP_STATIC;
    opt.ionomodel = 3;
    rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
    rtkinit(rtk, &opt);
    satobs_t obs[4] = {};
    for (int i = 0; i < 4; i++) obs[i].sat = (uint8)(i + 1);
    for (int used : { 3, 4 }) {
        // The first used satellites get usedflag[0]. With 3 the status must fall to SOLQ_NONE,
        // with 4 it must stay SOLQ_PPP. num_sats counts the used satellites either way.
        for (int i = 0; i < 4; i++) rtk->satstat[i].usedflag[0] = i < used;
        updatestat_ppp(rtk, obs, 4, SOLQ_PPP);
        EXPECT_EQ(rtk->sol.status, used < 4 ? SOLQ_NONE : SOLQ_PPP) << used;
        EXPECT_EQ(rtk->sol.num_sats, used);
    }
    rtkfree(rtk);
    free(rtk);
}

TEST(PppState, TimeUpdateStartsPositionClocksAndTroposphere)
{
    struct StartCase {
        int posmode, dynamics, ephsrc;
    };
    for (StartCase c :
         { StartCase{ PMODE_PPP_KINEMA, 1, 0 }, StartCase{ PMODE_PPP_STATIC, 0, 1 } }) {
        SCOPED_TRACE(c.posmode);
        procopts_t opt = procopts_default;
        opt.posmode = c.posmode;
        opt.dynamics = c.dynamics;
        opt.ephsrc = c.ephsrc;
        opt.ionomodel = 3;
        opt.tropmodel = 4;
        rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
        rtkinit(rtk, &opt);
        // n is the state count and np the index of the first receiver clock state.
        int n = rtk->nstates, np = ppp_np(&opt);
        for (int i = 0; i < 3; i++) {
            rtk->sol.pos[i] = kSite[i];
            rtk->sol.pos[3 + i] = 0.1 * (i + 1);
        }
        rtk->sol.clk_bias[0] = 250.0;
        rtk->sol.clk_bias[2] = 7.5; /* Galileo against GPS */
        rtk->sol.time = posfix::gpst(2021, 4, 28, 20, 0, 0);
        rtk->epochgap = c.dynamics ? 0.0 : 30.0; /* a first epoch has no gap */
        // Each update starts its states from sol, since the state vector is still all zero after
        // rtkinit.
        udpos_ppp(rtk);
        udclk_ppp(rtk);
        udtrop_ppp(rtk);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(rtk->state[i], kSite[i]);
            // Static adds the 30 s gap to 3600, giving 3630. Kinematic restarts at 3600 because
            // its gap is 0.
            EXPECT_EQ(rtk->cov[i * (n + 1)],
                      c.posmode == PMODE_PPP_STATIC ? 3600.0 + 30.0 : 3600.0);
        }
        if (c.dynamics) {
            for (int i = 3; i < 6; i++) {
                // Velocities are copied from sol.pos[3..5] (0.1, 0.2, 0.3) with variance 100.
                // Accelerations start at 1e-6.
                EXPECT_NEAR(rtk->state[i], 0.1 * (i - 2), 1e-12);
                EXPECT_EQ(rtk->cov[i * (n + 1)], 100.0);
            }
            for (int i = 6; i < 9; i++) EXPECT_EQ(rtk->state[i], 1e-6);
        }
        EXPECT_EQ(rtk->state[np], 250.0);
        // np + 2 is the Galileo clock. With source 1 it equals the GPS clock, 250. Otherwise it is
        // 250 + 7.5 = 257.5, with variance 3600 either way.
        EXPECT_EQ(rtk->state[np + 2], c.ephsrc == 1 ? 250.0 : 257.5);
        EXPECT_EQ(rtk->cov[(np + 2) * (n + 1)], 3600.0);
        int it = ppp_it(&opt);
        EXPECT_GT(rtk->state[it], 2.0); /* the SBAS model's zenith delay */
        EXPECT_LT(rtk->state[it], 2.7);
        // Gradients start at 1e-6, and the second gradient's variance must be 1e-4.
        EXPECT_EQ(rtk->state[it + 1], 1e-6);
        EXPECT_EQ(rtk->cov[(it + 2) * (n + 1)], 1e-4);
        /* the next epoch only adds process noise to the zenith delay */
        double ztd = rtk->state[it], var = rtk->cov[it * (n + 1)];
        rtk->epochgap = 30.0;
        udtrop_ppp(rtk);
        EXPECT_EQ(rtk->state[it], ztd);
        // The time update adds 1e-8 per second of gap to the zenith-delay variance, so 30 s adds
        // 3e-7 and leaves the state unchanged.
        EXPECT_NEAR(rtk->cov[it * (n + 1)], var + 1e-8 * 30.0, 1e-15);
        rtkfree(rtk);
        free(rtk);
    }
}

TEST(PppState, DayBoundaryAndIonosphereGap)
{
    procopts_t opt = procopts_default;
    opt.posmode = PMODE_PPP_STATIC;
    opt.nfreq = 2;
    opt.ionomodel = 4;
    // An outage limit of 1000 keeps outages from restarting biases, so only the day boundary acts.
    opt.outagelimit = 1000;
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    const int a = 3, b = 9;
    for (int s : { a, b }) {
        nav->wavelen[s - 1][0] = kClight / 1575.42e6;
        nav->wavelen[s - 1][1] = kClight / 1227.60e6;
    }
    satobs_t ob = {};
    ob.sat = a;
    // Codes 3 m and 5 m above 2.2e7, with phases equal to the codes in cycles.
    ob.range[0] = 2.2e7 + 3.0;
    ob.range[1] = 2.2e7 + 5.0;
    ob.phase[0] = ob.range[0] / nav->wavelen[a - 1][0];
    ob.phase[1] = ob.range[1] / nav->wavelen[a - 1][1];
    const double week_day4 = 4 * 86400.0; /* Thursday 00:00 */
    // boundary 1 puts the epoch exactly at the start of the day, boundary 0 puts it 30 s later.
    for (int boundary : { 1, 0 }) {
        SCOPED_TRACE(boundary);
        rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
        rtk->opts = opt;
        rtk->opts.posflags[5] = 1;
        rtkinit(rtk, &rtk->opts);
        ob.time = gpsweektoetime(2155, week_day4 + (boundary ? 0.0 : 30.0));
        initstate_ppp(rtk, 12.5, 0.01, ppp_ib(&opt, a, 0));
        initstate_ppp(rtk, -7.5, 0.01, ppp_ib(&opt, b, 0));
        // Only satellite a is observed. b has a bias but no observation.
        udbias_ppp(rtk, &ob, 1, nav);
        // At the boundary both biases restart: the unobserved b goes to 0, and a gets a new value
        // from its observation with variance 3600. Thirty seconds later both are left alone.
        if (boundary) {
            EXPECT_EQ(rtk->state[ppp_ib(&opt, b, 0)], 0.0);
            EXPECT_NE(rtk->state[ppp_ib(&opt, a, 0)], 12.5); /* restarted from the observation */
            EXPECT_EQ(rtk->cov[ppp_ib(&opt, a, 0) * (rtk->nstates + 1)], 3600.0);
        } else {
            EXPECT_EQ(rtk->state[ppp_ib(&opt, b, 0)], -7.5);
            EXPECT_EQ(rtk->state[ppp_ib(&opt, a, 0)], 12.5);
        }
        rtkfree(rtk);
        free(rtk);
    }

    /* ionosphere states end after the gap limit, 120 by default */
    struct GapCase {
        const char *options;
        uint32 outage;
        bool kept;
    };
    // Each limit is inclusive: an outage equal to it keeps the state, one more ends it. The option
    // is found when it sits among other options.
    const GapCase gaps[] = {
        { "", 120, true },
        { "", 121, false },
        { "-GAP_RESION=30", 30, true },
        { "-GAP_RESION=30", 31, false },
        { "-X -GAP_RESION=30 -Y", 31, false },
    };
    for (const GapCase &g : gaps) {
        rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
        procopts_t o = opt;
        // The gap option must be in pppoptions before rtkinit.
        snprintf(o.pppoptions, sizeof(o.pppoptions), "%s", g.options);
        rtkinit(rtk, &o);
        initstate_ppp(rtk, 4.2, 1.0, ppp_ii(&o, b));
        rtk->satstat[b - 1].outagecount[0] = g.outage;
        // With no observations, only outagecount decides whether b's ionosphere state survives.
        udiono_ppp(rtk, nullptr, 0, nav);
        EXPECT_EQ(rtk->state[ppp_ii(&o, b)] != 0.0, g.kept) << g.options << " " << g.outage;
        rtkfree(rtk);
        free(rtk);
    }
    free(nav);
}

/* ---- status lines --------------------------------------------------------- */

TEST(PppState, StatusLinesFollowTheOptions)
{
    struct LineCase {
        int tropmodel, ionomodel, dynamics;
        bool velacc, trop, trpg, ion;
    };
    // $TROP needs troposphere model 3 or 4, $TRPG only 4, $ION only ionosphere model 4, and
    // $VELACC only dynamics.
    const LineCase cases[] = {
        { 0, 3, 0, false, false, false, false },
        { 3, 3, 1, true, true, false, false },
        { 4, 4, 0, false, true, true, true },
    };
    for (const LineCase &c : cases) {
        procopts_t opt = procopts_default;
        opt.posmode = PMODE_PPP_KINEMA;
        opt.tropmodel = c.tropmodel;
        opt.ionomodel = c.ionomodel;
        opt.dynamics = c.dynamics;
        rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
        rtkinit(rtk, &opt);
        char buff[STATBUFLEN];
        // Before any solution nothing is written and 0 is returned.
        EXPECT_EQ(pppoutstat(rtk, buff), 0); /* status none */
        EXPECT_STREQ(buff, "");
        rtk->sol.status = SOLQ_PPP;
        // Week 2155 and 302400 s, which appear in every line's time fields.
        rtk->sol.time = gpsweektoetime(2155, 302400.0);
        // A position variance of 0.0004 prints as a 0.0200 m standard deviation on each axis.
        for (int i = 0; i < 3; i++) initstate_ppp(rtk, kSite[i], 0.0004, i);
        // The 300 m clock state prints in $CLK as 1000.692, which is 300 m divided by the speed of
        // light, in nanoseconds.
        initstate_ppp(rtk, 300.0, 1.0, ppp_np(&opt));
        // Zenith delay 2.4 with variance 0.0001 prints as 2.4000 and 0.0100.
        if (c.tropmodel >= 3) initstate_ppp(rtk, 2.4, 0.0001, ppp_it(&opt));
        for (int s = 1; s <= MAXSAT; s++) {
            rtk->satstat[s - 1].valid = 1;
            // Every satellite gets an ionosphere state in the ionosphere case, so its lines
            // overflow the buffer.
            if (c.ionomodel == 4) initstate_ppp(rtk, 1.25, 0.01, ppp_ii(&opt, s));
        }
        int n = pppoutstat(rtk, buff);
        std::string s(buff);
        EXPECT_EQ(n, (int)s.size());
        EXPECT_EQ(s.rfind("$POS,2155,302400.000,6,3924687.7020,301132.7660,5001910.7750,"
                          "0.0200,0.0200,0.0200\n",
                          0),
                  0u)
            << s.substr(0, 120);
        EXPECT_NE(s.find("$CLK,2155,302400.000,6,1,1000.692,"), std::string::npos);
        EXPECT_EQ(s.find("$VELACC") != std::string::npos, c.velacc);
        EXPECT_EQ(s.find("$TROP,2155,302400.000,6,1,2.4000,0.0100\n") != std::string::npos, c.trop);
        EXPECT_EQ(s.find("$TRPG") != std::string::npos, c.trpg);
        EXPECT_EQ(s.find("$ION,2155,302400.000,6,G01,") != std::string::npos, c.ion);
        /* 198 ionosphere lines do not fit: only whole lines, within the room */
        EXPECT_LT(n, STATBUFLEN);
        EXPECT_EQ(s.back(), '\n');
        char small[100];
        // A 100-byte buffer must come back as a terminated string whose length is returned.
        int m = pppoutstatn(rtk, small, sizeof(small));
        EXPECT_EQ(m, (int)strlen(small));
        EXPECT_LT(m, 100);
        rtkfree(rtk);
        free(rtk);
    }
}

/* ---- measurement model ------------------------------------------------------ */

void Rotate(const double *axis, double ang, const double *v, double *out)
{
    /* Rodrigues' rotation of v about the unit axis */
    double c = cos(ang), s = sin(ang), k[3], d = vecdot(axis, v, 3);
    // k is the axis crossed with v. d is v's component along the axis, the part the rotation
    // keeps.
    veccross3(axis, v, k);
    for (int i = 0; i < 3; i++) out[i] = v[i] * c + k[i] * s + axis[i] * d * (1.0 - c);
}

TEST(PppModel, WindupFollowsTheSatelliteRotationContinuously)
{
    /* satellite straight overhead: the wind-up is the angle between the
     * satellite's and the receiver's dipoles, and turning the satellite
     * about the line of sight winds it up by the same angle */
    const double ek[3] = { 0, 0, -1 };
    const double exr[3] = { 1, 0, 0 }, eyr[3] = { 0, 1, 0 };
    double w = 0.0;
    std::vector<double> seen;
    for (int step = 0; step <= 72; step++) { /* two whole turns in 10 degree steps */
        double ang = step * 10.0 * VZ_D2R, exs[3], eys[3];
        const double x0[3] = { 1, 0, 0 }, y0[3] = { 0, -1, 0 }; /* x cross y = ek */
        Rotate(ek, ang, x0, exs);
        Rotate(ek, ang, y0, eys);
        // w is passed back on every call, so the returned value keeps running across both turns
        // instead of folding back into one cycle.
        ASSERT_EQ(windupangle(ek, exs, eys, exr, eyr, &w), 1);
        seen.push_back(w);
    }
    for (size_t i = 1; i < seen.size(); i++) {
        // Each 10 degree step must move the wind-up by 10/360 of a cycle.
        EXPECT_NEAR(std::fabs(seen[i] - seen[i - 1]), 10.0 / 360.0, 1e-9) << i;
    }
    // Two turns add up to two whole cycles.
    EXPECT_NEAR(std::fabs(seen.back() - seen.front()), 2.0, 1e-9);
    /* a degenerate line of sight along the dipole gives no value */
    const double along[3] = { 1, 0, 0 };
    double keep = 0.25;
    // A line of sight along the dipoles must return 0 and leave w as it was.
    EXPECT_EQ(windupangle(along, along, along, exr, eyr, &keep), 0);
    EXPECT_EQ(keep, 0.25);
}

TEST_F(Ppp, AttitudeAndWindupOverAPass)
{
    const int g = HighSat(nav);
    double w = 0.0, prev = 0.0, pos[3];
    xyztogeo(kSite, pos);
    int n = 0;
    // 240 one-minute epochs. Attitude is checked at every epoch, wind-up only while g is visible.
    for (int k = 0; k < 240; k++) {
        epochtime_t t = etimeadd(T0(), 60.0 * k);
        double rs[6], dts[2], var;
        ASSERT_EQ(peph2pos(t, g, nav, 0, rs, dts, &var), 1);
        double exs[3], eys[3], rsun[3], esun[3], es[3];
        // The attitude with an empty type and option 2 must be available at every epoch.
        ASSERT_EQ(satattitude(t, g, "", 2, rs, exs, eys), 1);
        sunmoonpos(etimegps2utc(t), nullptr, rsun, nullptr, nullptr);
        for (int i = 0; i < 3; i++) esun[i] = rsun[i] - rs[i];
        vecunit3(esun, esun);
        vecunit3(rs, es);
        /* nominal yaw: z to the earth, y across the sun, x toward the sun's side */
        EXPECT_NEAR(vecdot(exs, es, 3), 0.0, 1e-9);
        EXPECT_NEAR(vecdot(eys, es, 3), 0.0, 1e-9);
        EXPECT_NEAR(vecdot(exs, eys, 3), 0.0, 1e-9);
        // The y axis must be perpendicular to the sun direction within 0.01.
        EXPECT_NEAR(vecdot(eys, esun, 3), 0.0, 0.01);
        double e[3];
        // Epochs with a non-positive range or g below the horizon are skipped.
        if (sagnacrange(rs, kSite, e) <= 0.0 || sightazel(pos, e, nullptr) < 0.0) continue;
        ASSERT_EQ(windup_ppp(t, g, "", 2, rs, kSite, &w), 1);
        // Consecutive visible epochs must differ by under 0.1 cycle. The first visible epoch only
        // sets prev.
        if (n++ > 0) {
            EXPECT_LT(std::fabs(w - prev), 0.1) << k; /* no cycle jumps in a pass */
        }
        prev = w;
    }
    // More than 30 visible minutes, so the continuity check covers a real pass.
    EXPECT_GT(n, 30);
    double keep = 0.3;
    // Option 0 must return 1 and leave w unchanged.
    EXPECT_EQ(windup_ppp(T0(), g, "", 0, kSite, kSite, &keep), 1); /* option off: untouched */
    EXPECT_EQ(keep, 0.3);
}

TEST_F(Ppp, SatelliteAntennaOffsetFollowsTheBodyAxes)
{
    const int g = HighSat(nav);
    // A copy of the shared navdata, so the antenna offset does not reach other tests.
    navdata_t *n2 = (navdata_t *)malloc(sizeof(navdata_t));
    memcpy(n2, nav, sizeof(navdata_t));
    const double off[3] = { 0.3, 0.0, 1.2 }; /* x, y, z in the body frame (m) */
    // The same body-frame offset for all three slots.
    for (int f = 0; f < 3; f++) memcpy(n2->pcvs[g - 1].offset[f], off, sizeof(off));
    epochtime_t t = etimeadd(T0(), 1800.0);
    double com[6], apc[6], dts[2], var;
    // The fourth argument 0 gives the position used as the centre of mass, 1 the antenna position.
    // Their difference is the offset in the earth frame.
    ASSERT_EQ(peph2pos(t, g, n2, 0, com, dts, &var), 1);
    ASSERT_EQ(peph2pos(t, g, n2, 1, apc, dts, &var), 1);
    double d[3], ez[3], rsun[3], tosun[3];
    for (int i = 0; i < 3; i++) d[i] = apc[i] - com[i];
    for (int i = 0; i < 3; i++) ez[i] = -com[i] / veclen(com, 3);
    sunmoonpos(etimegps2utc(t), nullptr, rsun, nullptr, nullptr);
    for (int i = 0; i < 3; i++) tosun[i] = rsun[i] - com[i];
    /* the sun's direction without its earthward part is the x axis */
    double ex[3], k = vecdot(tosun, ez, 3);
    for (int i = 0; i < 3; i++) ex[i] = tosun[i] - k * ez[i];
    vecunit3(ex, ex);
    // The z part must be 1.2 m within 1e-6. The x part is 0.3 m within 2 mm, since the x axis here
    // is built only from the sun direction. The length must be hypot(0.3, 1.2), about 1.237 m.
    EXPECT_NEAR(vecdot(d, ez, 3), 1.2, 1e-6);
    EXPECT_NEAR(vecdot(d, ex, 3), 0.3, 0.002);
    EXPECT_NEAR(veclen(d, 3), std::hypot(0.3, 1.2), 1e-6);
    free(n2);

    /* satellite phase-centre variation by nadir angle: 1 mm per degree */
    antpcv_t pcv = {};
    for (int f = 0; f < 3; f++) {
        // Entries 0..18 of every slot hold 1 mm times their index.
        for (int j = 0; j < 19; j++) pcv.variation[f][j] = 0.001 * j; /* by degree */
    }
    // Satellite on the z axis at a radius of 26560 km.
    const double rs[3] = { 0.0, 0.0, 26560e3 };
    struct NadirCase {
        double rr[3];
        double nadir_deg;
    };
    // Nadir angle to the earth's limb, asin(6371/26560), about 13.9 degrees, so about 13.9 mm is
    // expected.
    double limb = asin(6371e3 / 26560e3) * VZ_R2D;
    const NadirCase nc[] = {
        { { 0.0, 0.0, 6371e3 }, 0.0 },
        { { 0.0, 6371e3 * cos(asin(6371e3 / 26560e3)), 6371e3 * sin(asin(6371e3 / 26560e3)) },
          limb },
    };
    for (const NadirCase &c : nc) {
        double dants[3] = { 0 };
        satpcv_ppp(rs, c.rr, &pcv, dants);
        // dants[0] must be 1 mm per degree of nadir angle, which is 0 directly below the
        // satellite.
        EXPECT_NEAR(dants[0], 0.001 * c.nadir_deg, 1e-6) << c.nadir_deg;
    }
}

TEST(PppModel, TroposphereMappingAndGradientPartials)
{
    const double pos[3] = { 52.0 * VZ_D2R, 4.4 * VZ_D2R, 80.0 };
    epochtime_t t = posfix::gpst(2021, 4, 28, 20, 0, 0);
    double dtdx[3] = { 0 }, var;
    /* at the zenith the delay is the zenith delay, gradients do nothing */
    const double zenith[2] = { 0.0, VZ_PI / 2.0 }, trp[3] = { 2.4, 0.002, -0.001 };
    // At the zenith the delay must be 2.4 within 2 mm, and the zenith-delay partial 1.
    EXPECT_NEAR(tropest_ppp(t, pos, zenith, trp, dtdx, &var), 2.4, 2e-3);
    EXPECT_NEAR(dtdx[0], 1.0, 2e-3);
    EXPECT_DOUBLE_EQ(var, 1e-4);
    /* partials agree with finite differences at several azimuths */
    for (double az : { 0.0, 90.0, 200.0, 315.0 }) {
        for (double el : { 12.0, 35.0, 70.0 }) {
            const double azel[2] = { az * VZ_D2R, el * VZ_D2R };
            double d0 = tropest_ppp(t, pos, azel, trp, dtdx, &var);
            for (int k = 0; k < 3; k++) {
                double tp[3] = { trp[0], trp[1], trp[2] }, dd[3];
                // Step 1e-4 for the zenith delay and 1e-6 for the gradients.
                double h = k == 0 ? 1e-4 : 1e-6;
                tp[k] += h;
                double d1 = tropest_ppp(t, pos, azel, tp, dd, &var);
                // The tolerance is 1e-4, taken relative for partials above 1 and absolute below.
                EXPECT_NEAR((d1 - d0) / h, dtdx[k], 1e-4 * std::max(1.0, std::fabs(dtdx[k])))
                    << "az " << az << " el " << el << " k " << k;
            }
        }
    }
    /* a north gradient lengthens the northern paths and shortens the southern */
    const double ng[3] = { 2.4, 0.001, 0.0 }, none[3] = { 2.4, 0.0, 0.0 };
    const double north[2] = { 0.0, 15.0 * VZ_D2R }, south[2] = { VZ_PI, 15.0 * VZ_D2R };
    double dn =
        tropest_ppp(t, pos, north, ng, dtdx, &var) - tropest_ppp(t, pos, north, none, dtdx, &var);
    double ds =
        tropest_ppp(t, pos, south, ng, dtdx, &var) - tropest_ppp(t, pos, south, none, dtdx, &var);
    // At equal elevation, azimuths 0 and pi must change by equal and opposite amounts.
    EXPECT_GT(dn, 0.0);
    EXPECT_NEAR(dn, -ds, 1e-9);

    /* the model choices */
    procopts_t opt = procopts_default;
    const double azel[2] = { 1.0, 20.0 * VZ_D2R };
    double x[16] = { 0 }, delay;
    // A zeroed navdata is enough for models 1 and 3.
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    opt.tropmodel = 1;
    // Model 1 must give the tropsaast value with humidity 0.7 and variance 0.09.
    ASSERT_EQ(tropdelay_ppp(t, pos, azel, &opt, x, dtdx, nav, &delay, &var), 1);
    EXPECT_DOUBLE_EQ(delay, tropsaast(t, pos, azel, 0.7));
    EXPECT_DOUBLE_EQ(var, 0.09);
    opt.tropmodel = 3;
    // Model 3 reads the zenith delay from x at ppp_it and must match tropest_ppp with zero
    // gradients.
    x[ppp_it(&opt)] = 2.3;
    ASSERT_EQ(tropdelay_ppp(t, pos, azel, &opt, x, dtdx, nav, &delay, &var), 1);
    const double trp3[3] = { 2.3, 0, 0 };
    double tmp[3];
    EXPECT_DOUBLE_EQ(delay, tropest_ppp(t, pos, azel, trp3, tmp, &var));
    // Models 0, 5 and 9 must return 0.
    for (int m : { 0, 5, 9 }) {
        opt.tropmodel = m;
        EXPECT_EQ(tropdelay_ppp(t, pos, azel, &opt, x, dtdx, nav, &delay, &var), 0) << m;
    }
    free(nav);
}

TEST(PppModel, CorrectedObservationsAndIonosphereFreeCombination)
{
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    procopts_t opt = procopts_default;
    const double azel[2] = { 0.0, 40.0 * VZ_D2R }, zero[3] = { 0 };
    const double rho = 22345678.9, ion1 = 4.2; /* first-frequency ionosphere (m) */
    struct IfCase {
        int sys, prn;
        int second; /* slot paired with the first */
    };
    for (IfCase c : { IfCase{ SYS_GPS, 3, 1 }, IfCase{ SYS_GAL, 11, 2 } }) {
        int sat = satindex(c.sys, c.prn);
        satobs_t ob = {};
        ob.sat = (uint8)sat;
        for (int f = 0; f < 3; f++) {
            double lam = kClight / Freq(c.sys, f);
            nav->wavelen[sat - 1][f] = lam;
            // The ionosphere scales with the squared wavelength ratio: 4.2 m on the first slot and
            // more on lower frequencies. Codes get +ion and phases -ion.
            double ion = ion1 * sqr(lam / nav->wavelen[sat - 1][0]);
            ob.range[f] = rho + ion;
            // Phases carry 1000(f+1) whole cycles.
            ob.phase[f] = (rho - ion) / lam + 1000.0 * (f + 1);
            ob.code[f] = (uint8)obscodeparse(f == 0 ? "1W" : (f == 1 ? "2W" : "5Q"), nullptr);
        }
        double L[3], P[3], Lc, Pc;
        correctobs_ppp(&ob, nav, azel, &opt, zero, zero, 0.0, L, P, &Lc, &Pc);
        // The ionosphere-free code must come back to rho.
        EXPECT_NEAR(Pc, rho, 1e-6) << c.sys;
        double lam0 = nav->wavelen[sat - 1][0], lam2 = nav->wavelen[sat - 1][c.second];
        // amb is the ionosphere-free combination of the two slots' cycle offsets converted to
        // metres. Taking it from Lc must leave rho.
        double amb = (sqr(lam2) * 1000.0 * lam0 - sqr(lam0) * 1000.0 * (c.second + 1) * lam2) /
                     (sqr(lam2) - sqr(lam0));
        EXPECT_NEAR(Lc - amb, rho, 1e-6) << c.sys;
        /* the other slot does not enter: zeroing it leaves Lc, Pc alone */
        satobs_t other = ob;
        // 3 - c.second is the slot that is not paired: 2 for GPS, 1 for Galileo.
        other.range[3 - c.second] = other.phase[3 - c.second] = 0.0;
        double Lc2, Pc2;
        correctobs_ppp(&other, nav, azel, &opt, zero, zero, 0.0, L, P, &Lc2, &Pc2);
        EXPECT_EQ(Lc2, Lc);
        EXPECT_EQ(Pc2, Pc);
        /* no code: no phase either */
        other = ob;
        // A missing first code must also zero L[0] and Lc.
        other.range[0] = 0.0;
        correctobs_ppp(&other, nav, azel, &opt, zero, zero, 0.0, L, P, &Lc2, &Pc2);
        EXPECT_EQ(L[0], 0.0);
        EXPECT_EQ(Lc2, 0.0);
    }
    /* C/A and civil L2 codes move to the P codes by the satellite's biases;
     * antenna terms and wind-up come off */
    int sat = satindex(SYS_GPS, 3);
    nav->cbias[sat - 1][1] = 0.25;
    nav->cbias[sat - 1][2] = -0.5;
    struct CodeCase {
        const char *c1, *c2;
        double d1, d2;
    };
    // 1C must get +0.25 from cbias[1], and 2L, 2X and 2S must get -0.5 from cbias[2]. 1W and 2W
    // are unchanged.
    for (CodeCase c : { CodeCase{ "1C", "2L", 0.25, -0.5 }, CodeCase{ "1W", "2W", 0, 0 },
                        CodeCase{ "1C", "2X", 0.25, -0.5 }, CodeCase{ "1C", "2S", 0.25, -0.5 } }) {
        satobs_t ob = {};
        ob.sat = (uint8)sat;
        ob.range[0] = ob.range[1] = rho;
        ob.phase[0] = ob.phase[1] = 1e8;
        ob.code[0] = (uint8)obscodeparse(c.c1, nullptr);
        ob.code[1] = (uint8)obscodeparse(c.c2, nullptr);
        const double dant[3] = { 0.01, 0.02, 0.0 }, dants[3] = { 0.1, 0.2, 0.0 };
        double L[3], P[3], Lc, Pc;
        correctobs_ppp(&ob, nav, azel, &opt, dant, dants, 0.25, L, P, &Lc, &Pc);
        // 0.11 and 0.22 are the per-slot sums of dant and dants, for example 0.01 + 0.1 on the
        // first slot.
        EXPECT_NEAR(P[0], rho - 0.11 + c.d1, 1e-7) << c.c1;
        EXPECT_NEAR(P[1], rho - 0.22 + c.d2, 1e-7) << c.c2;
        double lam0 = nav->wavelen[sat - 1][0];
        // The phase in metres loses the same 0.11 plus the 0.25-cycle wind-up times the
        // wavelength.
        EXPECT_NEAR(L[0], 1e8 * lam0 - 0.11 - 0.25 * lam0, 1e-6);
    }
    free(nav);
}

TEST(PppModel, MeasurementVariances)
{
    procopts_t opt = procopts_default; /* phase 3 mm + 3 mm/sin(el), code x 100 */
    double el = 30.0 * VZ_D2R;
    // 3 mm squared plus (3 mm / sin 30°) = 6 mm squared gives 4.5e-5 m².
    double base = sqr(0.003) + sqr(0.003 / sin(el));
    struct VarCase {
        int sys, freq, kind, ionomodel;
        double factor;
    };
    // Each case expects factor squared times base: code 100, GLONASS 1.5, SBAS 3, third GPS slot
    // 10, and QZSS third-slot code 1000 = 10 x 100. Galileo's third slot stays 1, and ionosphere
    // model 3 multiplies by 3, so GLONASS second-slot code gives 450 = 1.5 x 100 x 3.
    const VarCase cases[] = {
        { SYS_GPS, 0, 0, 0, 1.0 }, { SYS_GPS, 0, 1, 0, 100.0 }, { SYS_GLO, 0, 0, 0, 1.5 },
        { SYS_SBS, 1, 0, 0, 3.0 }, { SYS_GPS, 2, 0, 0, 10.0 },  { SYS_QZS, 2, 1, 0, 1000.0 },
        { SYS_GAL, 2, 0, 0, 1.0 }, { SYS_GPS, 0, 0, 3, 3.0 },   { SYS_GLO, 1, 1, 3, 450.0 },
    };
    for (const VarCase &c : cases) {
        opt.ionomodel = c.ionomodel;
        EXPECT_NEAR(measvar_ppp(1, c.sys, el, c.freq, c.kind, &opt), sqr(c.factor) * base,
                    1e-12 * sqr(c.factor))
            << c.sys << " f" << c.freq << " kind " << c.kind << " iono " << c.ionomodel;
    }
}

TEST(PppModel, EclipsingBlockIIASatellitesAreDropped)
{
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    epochtime_t t = posfix::gpst(2021, 4, 28, 20, 0, 0);
    double rsun[3], es[3];
    sunmoonpos(etimegps2utc(t), nullptr, rsun, nullptr, nullptr);
    vecunit3(rsun, es);
    satobs_t obs[3] = {};
    obs[0].time = obs[1].time = obs[2].time = t;
    const char *types[3] = { "BLOCK IIA", "BLOCK IIR-M", "" };
    double rs[18];
    for (int i = 0; i < 3; i++) {
        obs[i].sat = (uint8)(i + 1);
        snprintf(nav->pcvs[i].type, sizeof(nav->pcvs[i].type), "%s", types[i]);
        for (int k = 0; k < 3; k++) rs[i * 6 + k] = -26560e3 * es[k]; /* behind the earth */
    }
    // A dropped satellite has its position zeroed, while a kept one still sits at 26560 km.
    testeclipse(obs, 3, nav, rs);
    EXPECT_EQ(veclen(rs, 3), 0.0);
    EXPECT_GT(veclen(rs + 6, 3), 2e7);  /* other blocks keep their yaw: kept */
    EXPECT_EQ(veclen(rs + 12, 3), 0.0); /* unknown antenna: treated as Block IIA */
    /* beside the shadow: kept */
    double side[3] = { es[1], -es[0], 0.0 };
    vecunit3(side, side);
    for (int k = 0; k < 3; k++) rs[k] = 26560e3 * side[k];
    // Only the first record, a Block IIA satellite, is tested in this position.
    testeclipse(obs, 1, nav, rs);
    EXPECT_GT(veclen(rs, 3), 2e7);
    free(nav);
}

} // namespace
