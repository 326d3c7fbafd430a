// RTK on a synthetic short baseline: observations of a base at the DELF
// station and of a rover about 1.5 km away, made from the real broadcast
// ephemerides of 2021-04-28 with integer ambiguities, noise and one cycle
// slip on a satellite tracked throughout; and the filter's pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pos_fixture.h"
#include "tests/support/obsgen.h"

namespace
{

const double kBase[3] = { 3924687.7020, 301132.7660, 5001910.7750 };

struct RtkRun {
    int epochs = 0, fixed = 0, firstfix = -1;
    double maxfixerr = 0.0, minratio = 1e9, lasterr = 0.0, sumsq = 0.0;
    int nerr = 0;
    int slipsat = 0;        /* the satellite that slipped */
    unsigned slipcount = 0; /* slips the filter counted on it (L1) */
    int fixedafterslip = 0; /* fixed epochs from the slip on */
    double maxerrafterslip = 0.0;
};

struct RtkCase {
    int posmode;
    bool slip; /* a satellite tracked throughout slips 7 cycles on rover L1 at epoch 40 */
    bool lli;  /* the slip carries the loss-of-lock bit */
};

const int kEpochs = 80, kSlipEpoch = 40;

RtkRun RunRtk(const RtkCase &c, double *truebl = nullptr)
{
    RtkRun out;
    posfix::Nav n;
    EXPECT_TRUE(posfix::readnav(posfix::data("rinex/brdc1180.21n"), n));
    obsgen::Options go;
    go.elmask_deg = 15.0;
    go.code_sigma = 0.3;
    go.phase_sigma = 0.0015;
    obsgen::Generator gen(n.nav, go);
    obsgen::Receiver base, rover;
    const double enu[3] = { 1000.0, 1100.0, 8.0 };
    double d[3];
    obsgen::baselinepair(kBase, enu, &base, &rover, d);
    if (truebl) memcpy(truebl, d, sizeof(d));

    procopts_t opt = procopts_default;
    opt.posmode = c.posmode;
    opt.nfreq = 2;
    opt.navisys = SYS_GPS;
    opt.ionomodel = 1;
    opt.tropmodel = 1;
    memcpy(opt.basepos, kBase, sizeof(kBase));
    rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
    rtkinit(rtk, &opt);
    epochtime_t t0 = posfix::gpst(2021, 4, 28, 19, 0, 0);
    if (c.slip) {
        /* a satellite above the mask from the first to the last epoch, and
         * not the highest one (the reference of the double differences) */
        std::vector<int> first = obsgen::visible(n.nav, t0, base.pos, go);
        std::vector<int> last =
            obsgen::visible(n.nav, etimeadd(t0, 5.0 * (kEpochs - 1)), base.pos, go);
        double pos0[3], maxel = -1.0;
        int top = 0;
        xyztogeo(base.pos, pos0);
        for (int sat : first) {
            double range, e[3], rs[6], dts[2], azel[2];
            obsgen::geometry(n.nav, t0, sat, base.pos, &range, e, rs, dts);
            if (sightazel(pos0, e, azel) > maxel) {
                maxel = azel[1];
                top = sat;
            }
        }
        for (int sat : first) {
            if (sat != top && std::count(last.begin(), last.end(), sat)) {
                out.slipsat = sat;
                break;
            }
        }
        EXPECT_NE(out.slipsat, 0);
    }
    for (int k = 0; k < kEpochs; k++) {
        epochtime_t t = etimeadd(t0, 5.0 * k);
        std::vector<int> sats = obsgen::visible(n.nav, t, base.pos, go);
        auto ro = gen.epoch(t, rover, sats, base.pos);
        auto bo = gen.epoch(t, base, sats, base.pos);
        for (satobs_t &r : ro) {
            if (r.sat == out.slipsat && k >= kSlipEpoch) r.phase[0] += 7.0;
            if (r.sat == out.slipsat && k == kSlipEpoch && c.lli) r.lli[0] |= 1;
        }
        std::vector<satobs_t> all(ro);
        all.insert(all.end(), bo.begin(), bo.end());
        out.epochs++;
        rtkpos(rtk, all.data(), (int)all.size(), n.nav);
        double bl[3];
        for (int i = 0; i < 3; i++) bl[i] = rtk->sol.pos[i] - kBase[i];
        double err = vecdist(bl, d, 3);
        out.lasterr = err;
        if (rtk->sol.status == SOLQ_FIX) {
            out.fixed++;
            if (out.firstfix < 0) out.firstfix = k;
            if (k >= 5) { /* after the first epochs */
                out.maxfixerr = std::max(out.maxfixerr, err);
                out.sumsq += err * err;
                out.nerr++;
            }
            out.minratio = std::min(out.minratio, (double)rtk->sol.ratio);
            if (k >= kSlipEpoch) {
                out.fixedafterslip++;
                out.maxerrafterslip = std::max(out.maxerrafterslip, err);
            }
        }
    }
    if (out.slipsat) out.slipcount = rtk->satstat[out.slipsat - 1].slipcount[0];
    rtkfree(rtk);
    free(rtk);
    return out;
}

TEST(Rtk, ShortBaselineFixes)
{
    const RtkCase cases[] = {
        { PMODE_KINEMA, false, false }, { PMODE_STATIC, false, false },
        { PMODE_KINEMA, true, false }, /* slip found by the geometry-free jump */
        { PMODE_STATIC, true, true },  /* slip flagged by the receiver */
        { PMODE_KINEMA, true, true },   { PMODE_STATIC, true, false },
    };
    for (const RtkCase &c : cases) {
        intpres_reset();
        RtkRun r = RunRtk(c);
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.posmode << " slip " << r.slipsat << " lli " << c.lli);
        if (c.slip) {
            /* the slip is seen once (the geometry-free jump and the loss-of-
             * lock bit of the same epoch count one slip) and the fix holds
             * on or comes back with the ambiguity reset */
            EXPECT_EQ(r.slipcount, 1u);
            EXPECT_GE(r.fixedafterslip, kEpochs - kSlipEpoch - 3);
            EXPECT_LT(r.maxerrafterslip, c.posmode == PMODE_STATIC ? 0.01 : 0.02);
        } else {
            EXPECT_EQ(r.slipcount, 0u);
        }
        EXPECT_GE(r.firstfix, 0);
        EXPECT_LE(r.firstfix, 10);
        EXPECT_GE(r.fixed, r.epochs - 12);
        double rms = r.nerr ? std::sqrt(r.sumsq / r.nerr) : 1.0;
        /* kinematic: every epoch on its own carries the phase noise */
        EXPECT_LT(rms, 0.01);
        EXPECT_LT(r.maxfixerr, c.posmode == PMODE_STATIC ? 0.01 : 0.02);
        EXPECT_GT(r.minratio, 3.0);
        printf("rtk mode %d slip %s%s: fixed %d/%d from epoch %d, fixed error rms %.4f max %.4f m, "
               "min ratio %.1f, slips counted %u, fixed after the slip %d/%d\n",
               c.posmode, r.slipsat ? satidtext(r.slipsat) : "none", c.lli ? " (LLI)" : "", r.fixed,
               r.epochs, r.firstfix, rms, r.maxfixerr, r.minratio, r.slipcount, r.fixedafterslip,
               kEpochs - kSlipEpoch);
    }
}

/* Zero-difference residuals carry the receiver antenna of a real ANTEX
 * record (JPSLEGANT_E NONE of igs14): offset north/east/up and the
 * elevation-dependent variation, L1 and L2, as read from the file. */
TEST(Rtk, ZeroDifferenceResidualsWithAntexAntenna)
{
    std::string path = posfix::gunzipfixture("peph/igs14_small.atx.gz", "igs14.atx");
    ASSERT_NE(path, "");
    antpcvset_t set = { 0, 0, nullptr };
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    remove(path.c_str());
    epochtime_t t = posfix::gpst(2021, 4, 28, 19, 0, 0);
    const antpcv_t *ant = searchpcv(0, "JPSLEGANT_E NONE", t, &set);
    ASSERT_TRUE(ant);

    /* the file's numbers (mm): north, east, up, then the NOAZI row 0..80 deg */
    const double neu[2][3] = { { 1.36, -0.43, 35.44 }, { 1.41, -1.76, 54.15 } };
    const double row[2][17] = {
        { 0.00, -1.73, -2.61, -2.84, -2.84, -2.63, -2.48, -2.21, -2.00, -1.74, -1.58, -1.42, -1.26,
          -0.98, -0.21, 1.26, 3.73 },
        { 0.00, -0.23, -0.31, -0.28, -0.29, -0.18, -0.10, -0.07, -0.02, -0.02, 0.04, 0.34, 0.57,
          0.77, 0.87, 0.77, 0.52 },
    };
    posfix::Nav n;
    ASSERT_TRUE(posfix::readnav(posfix::data("rinex/brdc1180.21n"), n));
    obsgen::Options go;
    go.code_sigma = go.phase_sigma = 0.0;
    obsgen::Generator gen(n.nav, go);
    obsgen::Receiver r;
    memcpy(r.pos, kBase, sizeof(kBase));
    std::vector<satobs_t> obs = gen.epoch(t, r, obsgen::visible(n.nav, t, r.pos, go));
    int ns = (int)obs.size();
    ASSERT_GE(ns, 5);
    std::vector<double> rs(6 * ns), dts(2 * ns), var(ns), e(3 * ns), azel(2 * ns);
    std::vector<double> y0(4 * ns), y1(4 * ns);
    std::vector<int> svh(ns);
    satposs(t, obs.data(), ns, n.nav, 0, rs.data(), dts.data(), var.data(), svh.data(), nullptr);
    procopts_t opt = procopts_default;
    opt.nfreq = 2;
    opt.posflags[1] = 1; /* with the variation */
    ASSERT_EQ(zdres(0, obs.data(), ns, rs.data(), dts.data(), svh.data(), n.nav, kBase, &opt, 0,
                    y0.data(), e.data(), azel.data()),
              1);
    opt.antpcv[0] = *ant;
    ASSERT_EQ(zdres(0, obs.data(), ns, rs.data(), dts.data(), svh.data(), n.nav, kBase, &opt, 0,
                    y1.data(), e.data(), azel.data()),
              1);
    int checked = 0;
    for (int i = 0; i < ns; i++) {
        double az = azel[2 * i], el = azel[2 * i + 1];
        if (y0[4 * i] == 0.0) continue; /* below the mask */
        double zen = 90.0 - el * 180.0 / M_PI, x = zen / 5.0;
        int k = std::min((int)x, 15);
        for (int f = 0; f < 2; f++) {
            double los =
                neu[f][0] * cos(az) * cos(el) + neu[f][1] * sin(az) * cos(el) + neu[f][2] * sin(el);
            double pcv = row[f][k] + (x - k) * (row[f][k + 1] - row[f][k]);
            double want = (los - pcv) * 1e-3; /* the antenna moves the phase centre up */
            EXPECT_NEAR(y1[4 * i + f] - y0[4 * i + f], want, 1e-9) << obs[i].sat << " L" << f + 1;
            EXPECT_NEAR(y1[4 * i + 2 + f] - y0[4 * i + 2 + f], want, 1e-9);
        }
        checked++;
    }
    EXPECT_GE(checked, 5);
    free(set.records);
}

/* Which satellites the double differences take: per group, the first
 * satellite with a whole-cycle phase that is locked and high enough is the
 * reference; every other biased satellite in use is fixed against it when
 * it qualifies and comes after it, and marked float otherwise. */
TEST(Rtk, DoubleDifferenceSelection)
{
    procopts_t opt = procopts_default;
    opt.posmode = PMODE_KINEMA;
    opt.nfreq = 1;
    opt.ambglo = 0;
    rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
    rtkinit(rtk, &opt);
    struct Sat {
        int sys, prn;
        double bias;
        int half, lock;
        uint8 expect;
    } sats[] = {
        { SYS_GPS, 1, 5.0, 0, 3, 1 }, /* half-cycle, before the reference */
        { SYS_GPS, 2, 6.0, 1, 0, 1 }, /* not locked, before the reference */
        { SYS_GPS, 3, 7.0, 1, 3, 2 }, /* the reference */
        { SYS_GPS, 4, 8.0, 0, 3, 2 }, /* half-cycle after it: fixed */
        { SYS_GPS, 5, 9.0, 1, 0, 1 }, /* not locked */
        { SYS_GPS, 6, 0.0, 1, 3, 0 }, /* no bias state */
        { SYS_GAL, 1, 5.0, 0, 3, 1 }, /* a group without reference */
        { SYS_GAL, 2, 6.0, 1, 0, 1 }, { SYS_GLO, 1, 5.0, 1, 3, 1 }, /* GLONASS not resolved */
        { SYS_GLO, 2, 6.0, 1, 3, 1 },
    };
    for (const Sat &c : sats) {
        int sat = satindex(c.sys, c.prn);
        satstatus_t *st = rtk->satstat + sat - 1;
        st->usedflag[0] = 1;
        st->halfvalid[0] = (uint8)c.half;
        st->lockcount[0] = c.lock;
        st->azel[1] = 1.0;
        rtk->state[rel_ib(&opt, sat, 0)] = c.bias;
    }
    const int nx = rtk->nstates;
    std::vector<double> D((size_t)nx * nx, 0.0);
    ASSERT_EQ(ddmat(rtk, D.data()), 1);
    for (const Sat &c : sats) {
        int sat = satindex(c.sys, c.prn);
        EXPECT_EQ(rtk->satstat[sat - 1].fixflag[0], c.expect) << c.sys << " " << c.prn;
    }
    const int col = rtk->nfixstates;
    EXPECT_EQ(D[rel_ib(&opt, satindex(SYS_GPS, 3), 0) + col * nx], 1.0);
    EXPECT_EQ(D[rel_ib(&opt, satindex(SYS_GPS, 4), 0) + col * nx], -1.0);

    /* the fixed biases are taken against the reference */
    std::vector<double> xa(nx);
    const double bias[1] = { 2.0 };
    EXPECT_EQ(restamb(rtk, bias, 1, xa.data()), 1);
    EXPECT_EQ(xa[rel_ib(&opt, satindex(SYS_GPS, 3), 0)], 7.0);
    EXPECT_EQ(xa[rel_ib(&opt, satindex(SYS_GPS, 4), 0)], 5.0);
    rtkfree(rtk);
    free(rtk);
}

/* One differential epoch of two GPS satellites, a rover whose position
 * state starts at (a, 0, 0) and a base at DELF, with the rover's range to
 * the second satellite lengthened by dp. Only the first position state is
 * set, so only it moves in the update. */
struct PostFitRun {
    bool residualsformed = false; /* the residuals after the update were formed */
    double xafter = 0.0;          /* first state after the epoch */
    std::vector<double> xbefore, Pbefore, x, P;
};

PostFitRun RunPostFitEpoch(const navdata_t *nav, epochtime_t t, const int sats[2], double a,
                           double dp)
{
    procopts_t opt = procopts_default;
    opt.posmode = PMODE_DGPS;
    opt.nfreq = 1;
    opt.maxinnov = 0.0; /* the update moves the rover thousands of kilometres */
    /* small measurement variances: the update lands where the residuals
     * point, whatever the starting position */
    opt.errfactor[1] = opt.errfactor[2] = 1e-4;
    opt.satclkstab = 0.0;
    rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
    rtkinit(rtk, &opt);
    memcpy(rtk->basestate, kBase, sizeof(kBase));
    const double rover[3] = { a, 0.0, 0.0 };
    /* the time update takes the position from the solution with variance
     * 900: set it beforehand, so the state before the epoch is the one the
     * filter starts from */
    for (int i = 0; i < 3; i++) {
        rtk->sol.pos[i] = rover[i];
        initstate(rtk, rover[i], 900.0, i);
    }
    const int nx = rtk->nstates;
    PostFitRun out;
    out.xbefore.assign(rtk->state, rtk->state + nx);
    out.Pbefore.assign(rtk->cov, rtk->cov + nx * nx);

    satobs_t obs[4];
    memset(obs, 0, sizeof(obs));
    for (int r = 0; r < 2; r++) {
        for (int k = 0; k < 2; k++) {
            satobs_t &o = obs[r * 2 + k];
            double range = 0.0, e[3], rs[6], dts[2] = { 0.0, 0.0 };
            EXPECT_TRUE(obsgen::geometry(nav, t, sats[k], r ? kBase : rover, &range, e, rs, dts));
            o.time = t;
            o.sat = (uint8)sats[k];
            o.rcv = (uint8)(r + 1);
            o.range[0] = range - VZ_CLIGHT * dts[0] + (r == 0 && k == 1 ? dp : 0.0);
            o.phase[0] = range / nav->wavelen[sats[k] - 1][0]; /* code rows need a phase */
            o.code[0] = (uint8)slotobscode(sats[k], 0);
            o.snr[0] = 45 * 4;
        }
    }
    relpos(rtk, obs, 2, 2, nav);
    out.residualsformed = rtk->satstat[sats[0] - 1].lockcount[0] > 0;
    out.xafter = rtk->state[0];
    out.x.assign(rtk->state, rtk->state + nx);
    out.P.assign(rtk->cov, rtk->cov + nx * nx);
    rtkfree(rtk);
    free(rtk);
    return out;
}

/* An update that puts the rover on the earth's centre leaves no position to
 * form the residuals after it: the epoch keeps the filter as it was, state
 * and covariance both, and not a covariance of an update whose state was
 * thrown away. The rover's range is steered until the update lands there
 * exactly, the last steps through the smallest changes of the starting
 * position. */
TEST(Rtk, FailedResidualsAfterTheUpdateLeaveStateAndCovariance)
{
    posfix::Nav n;
    ASSERT_TRUE(posfix::readnav(posfix::data("rinex/brdc1180.21n"), n));
    const epochtime_t t = posfix::gpst(2021, 4, 28, 19, 0, 0);
    obsgen::Options go;
    go.elmask_deg = 20.0;
    double a = 6400000.0; /* on the equator at 0 deg, 22 km up: no troposphere */
    const double rover[3] = { a, 0.0, 0.0 };
    std::vector<int> atbase = obsgen::visible(n.nav, t, kBase, go);
    std::vector<int> atrover = obsgen::visible(n.nav, t, rover, go);
    int sats[2], ns = 0;
    for (int s : atbase) {
        if (ns < 2 && std::count(atrover.begin(), atrover.end(), s)) sats[ns++] = s;
    }
    ASSERT_EQ(ns, 2);

    /* Secant steps on the range bring the update within 1e-7 m of the
     * centre, where rounding scatters it over a few dozen representable
     * values: small random moves of the starting position (a few units in
     * its last place) then draw from that scatter until one is the centre
     * itself. */
    double dp0 = 0.0, dp = 1e6, slope = 0.0;
    PostFitRun r0 = RunPostFitEpoch(n.nav, t, sats, a, dp0);
    PostFitRun r = RunPostFitEpoch(n.nav, t, sats, a, dp);
    ASSERT_TRUE(r0.residualsformed && r.residualsformed);
    std::mt19937 rng(39);
    std::uniform_int_distribution<int> units(-16, 16);
    bool found = false;
    for (int trial = 0; trial < 5000 && !found; trial++) {
        if (std::fabs(r.xafter) > 1e-7) {
            double s = (r.xafter - r0.xafter) / (dp - dp0);
            if (s != 0.0 && std::isfinite(s)) slope = s;
            ASSERT_NE(slope, 0.0);
            r0 = r;
            dp0 = dp;
            dp -= r.xafter / slope;
        } else {
            for (int k = units(rng); k != 0; k += k > 0 ? -1 : 1) {
                a = std::nextafter(a, k > 0 ? HUGE_VAL : -HUGE_VAL);
            }
        }
        r = RunPostFitEpoch(n.nav, t, sats, a, dp);
        found = !r.residualsformed;
    }
    ASSERT_TRUE(found) << "the update never landed on the centre; last " << r.xafter;
    EXPECT_EQ(r.x, r.xbefore);
    EXPECT_EQ(r.P, r.Pbefore);
    EXPECT_EQ(r.x[0], a);
    EXPECT_EQ(r.P[0], 900.0);
}

TEST(Rtk, ErrorModelAndLayout)
{
    procopts_t opt = procopts_default;
    opt.posmode = PMODE_KINEMA;
    /* zero-length baseline: only the elevation terms */
    double el = 30.0 * VZ_D2R;
    double vp = dderrvar(1, SYS_GPS, el, 0.0, 0.0, 0, &opt);
    EXPECT_NEAR(vp, 2.0 * (0.003 * 0.003 + 0.003 * 0.003 / 0.25), 1e-12);
    double vc = dderrvar(1, SYS_GPS, el, 0.0, 0.0, 2, &opt); /* code of L1 */
    EXPECT_NEAR(vc / vp, 100.0 * 100.0, 1e-6);
    EXPECT_NEAR(dderrvar(40, SYS_GLO, el, 0.0, 0.0, 0, &opt) / vp, 2.25, 1e-9);
    /* GLONASS channel table: outside -7..+7 no correction */
    opt.exterrmodel.enable[2] = 1;
    for (int k = 0; k < 15; k++) opt.exterrmodel.glo_channel[0][k] = 0.01 * k;
    double lam = [](int k) { return VZ_CLIGHT / (1602e6 + 562.5e3 * k); }(3);
    double lam0 = VZ_CLIGHT / 1602e6, lamfar = VZ_CLIGHT / (1602e6 + 562.5e3 * 9);
    EXPECT_NEAR(glochancorr(40, 41, &opt, lam, lam0, 0), 0.03, 1e-12);
    EXPECT_EQ(glochancorr(40, 41, &opt, lamfar, lam0, 0), 0.0);
    /* bias state index */
    EXPECT_EQ(rel_ib(&opt, 5, 1), 3 + 18 + MAXSAT + 4);
    EXPECT_EQ(biasindex(5, 1, &opt), rel_ib(&opt, 5, 1));
    EXPECT_EQ(sysgroupmatch(satindex(SYS_QZS, 193)), 0);
    EXPECT_EQ(sysgroupmatch(satindex(SYS_IRN, 2)), 4);
}

} // namespace
