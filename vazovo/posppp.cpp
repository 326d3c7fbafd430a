/*
 * Precise point positioning: an extended Kalman filter of one receiver's
 * undifferenced carrier phases and codes against precise orbits and clocks.
 * The state holds the position (and velocity and acceleration), six
 * receiver clocks, the zenith troposphere (with gradients), slant
 * ionosphere delays, a third-frequency code bias and one phase bias per
 * satellite and frequency. Slips come from the loss-of-lock indicators and
 * the geometry-free and Melbourne-Wuebbena combinations. Phase wind-up
 * follows Wu et al. (1993) with the nominal yaw attitude (Kouba 2009); the
 * troposphere uses the Saastamoinen zenith delay, Niell mapping and the
 * gradient model of Chen and Herring (1997).
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Start variances of the position (3600, a 60 m sigma), velocity and acceleration. The
// acceleration starts at 1e-6 rather than 0.
static const double VAR_POS = 3600.0, VAR_VEL = 100.0, VAR_ACC = 100.0, INIT_ACC = 1e-6;
// VAR_FIXPOS pins the position in fixed mode. VAR_CLK is the variance every clock slot restarts
// with at each epoch.
static const double VAR_FIXPOS = 1e-8, VAR_CLK = 3600.0;
// The gradients start at 1e-6 with variance 1e-4. Their random-walk noise is 0.1 of the zenith
// delay noise, so its variance rate is 1% of the zenith one.
static const double INIT_GRA = 1e-6, VAR_GRA = 1e-4, GRA_NOISE_RATIO = 0.1;
// IONO_MINEL floors the elevation in the ionosphere process noise. At 5 degrees, 1/sin(el) is
// about 11.5, which caps the noise amplification of low satellites.
static const double VAR_IONO = 3600.0, IONO_MINEL = 5.0 * VZ_D2R;
// Default number of epochs a satellite may miss on the first frequency before its ionosphere state
// is dropped; "-GAP_RESION=" overrides it.
static const int ION_OUTAGE = 120;
// The nonzero start value keeps uddcb_ppp's zero test from restarting the state at the next epoch.
static const double INIT_DCB = 1e-6, VAR_DCB = 900.0;
static const double VAR_BIAS = 3600.0;
// Melbourne-Wuebbena jump limit in metres; the geometry-free limit comes from the options instead.
static const double MW_SLIPTHRES = 10.0;
static const double FIX_STDTHRES = 0.15;
// Fewer satellites used on the first frequency than this makes the epoch's status SOLQ_NONE.
static const int MIN_SATS = 4;
// A postfit residual counts as an outlier only beyond 4 sigma of its own variance.
static const double POSTFIT_SIGMA = 4.0;
// Extra code variance for GLONASS (a 0.6 m sigma).
static const double VAR_GLOCODE = 0.36;
// Saastamoinen relative humidity and variance (0.3 m sigma) for model 1, and the variance reported
// for an estimated delay.
static const double SAAS_HUMI = 0.7, VAR_SAAS = 0.09, VAR_TROPEST = 1e-4;
// The broadcast ionosphere variance is (0.5 x delay) squared, so a 4 m delay gets a 2 m sigma.
static const double IONO_BRDC_ERR = 0.5;
// External ionosphere values are used as a model only up to a 0.1 m std, and as filter constraints
// up to 0.5 m.
static const double EXTIONO_MODEL_STD = 0.1, EXTIONO_CONSTR_STD = 0.5;
// Error factors for GLONASS, SBAS, the third GPS/QZSS frequency and the ionosphere-free
// combination; they multiply both terms of measvar_ppp.
static const double ERR_GLO = 1.5, ERR_SBS = 3.0, ERR_L5 = 10.0, ERR_IFLC = 3.0;

static double sqr(double x)
{
    return x * x;
}

/* ---- state layout ----------------------------------------------------------- */

int ppp_np(const procopts_t *opt)
{
    // Position-block size: 3, or 9 with dynamics (position, velocity, acceleration).
    return opt->dynamics ? 9 : 3;
}
static int ppp_nt(const procopts_t *opt)
{
    // Troposphere states: the zenith delay for model 3, plus two gradients for model 4, none
    // otherwise.
    return opt->tropmodel == 3 ? 1 : (opt->tropmodel == 4 ? 3 : 0);
}
static int ppp_ni(const procopts_t *opt)
{
    // One ionosphere state per satellite number, only for ionosphere model 4.
    return opt->ionomodel == 4 ? MAXSAT : 0;
}
static int ppp_nd(const procopts_t *opt)
{
    // One code-bias state for the third frequency when three or more frequencies are used.
    return opt->nfreq >= 3 ? 1 : 0;
}
int ppp_nf(const procopts_t *opt)
{
    // Frequencies with phase-bias states. The ionosphere-free model 3 keeps one; otherwise nfreq
    // is clamped to 0..NAV_NFREQ.
    if (opt->ionomodel == 3) return 1;
    return opt->nfreq < NAV_NFREQ ? (opt->nfreq > 0 ? opt->nfreq : 0) : NAV_NFREQ;
}
int ppp_ic(const procopts_t *opt, int slot)
{
    // Layout: position, six clocks, troposphere, ionosphere, third-frequency code bias, then phase
    // biases. Clock slot k sits right after the position block.
    return ppp_np(opt) + slot;
}
int ppp_it(const procopts_t *opt)
{
    return ppp_np(opt) + 6;
}
int ppp_ii(const procopts_t *opt, int sat)
{
    // Satellites are numbered from 1, so satellite 1 takes the first ionosphere index.
    return ppp_np(opt) + 6 + ppp_nt(opt) + sat - 1;
}
int ppp_id(const procopts_t *opt)
{
    return ppp_np(opt) + 6 + ppp_nt(opt) + ppp_ni(opt);
}
int ppp_ib(const procopts_t *opt, int sat, int f)
{
    // Phase biases are grouped by frequency, MAXSAT per group. Example with no dynamics, model-3
    // troposphere, model-4 ionosphere and three frequencies: ppp_id = 3+6+1+MAXSAT, so bias(sat,
    // f) = 11+MAXSAT+MAXSAT*f+sat-1.
    return ppp_id(opt) + ppp_nd(opt) + MAXSAT * f + sat - 1;
}

/* frequencies of the per-satellite records (at most three slots) */
static int nfreq_of(const procopts_t *opt)
{
    // Unlike ppp_nf, this ignores the ionosphere-free reduction, because the per-satellite status
    // arrays keep one slot per observed frequency.
    return opt->nfreq < NAV_NFREQ ? (opt->nfreq > 0 ? opt->nfreq : 0) : NAV_NFREQ;
}

/* receiver clock slot of a satellite's rows */
static int clockslot(int sys)
{
    // GPS and any system not listed use clock slot 0; GLONASS, Galileo and BeiDou use slots 1, 2
    // and 3. Slots 4 and 5 are never picked here.
    return sys == SYS_GLO ? 1 : (sys == SYS_GAL ? 2 : (sys == SYS_BDS ? 3 : 0));
}

/* second slot of the two-frequency combinations */
static int secondslot(int sys)
{
    // Galileo and SBAS pair slot 0 with slot 2; every other system pairs it with slot 1.
    return (sys == SYS_GAL || sys == SYS_SBS) ? 2 : 1;
}

// Standard deviation of state i, taken from the fixed covariance when the solution is fixed and
// from the float covariance otherwise.
double statestd_ppp(const rtkstate_t *rtk, int i)
{
    int n = rtk->nstates;
    if (i < 0 || i >= n) return 0.0;
    const double *P = rtk->cov;
    if (rtk->sol.status == SOLQ_FIX) {
        // The fixed covariance is indexed with the float stride n, so it is read only when it
        // holds at least n states; otherwise the result is 0.
        if (i >= rtk->nfixstates || rtk->nfixstates < n) return 0.0;
        P = rtk->fixcov;
    }
    if (!P) return 0.0;
    double var = P[i + i * n];
    return var > 0.0 ? sqrt(var) : 0.0; /* NaN fails the test */
}

void initstate_ppp(rtkstate_t *rtk, double value, double var, int i)
{
    initstate(rtk, value, var, i);
}

/* ---- time update ------------------------------------------------------------ */

void udpos_ppp(rtkstate_t *rtk)
{
    const procopts_t *opt = &rtk->opts;
    double *x = rtk->state, *P = rtk->cov, tt = rtk->epochgap;
    int n = rtk->nstates;

    dbgprint(3, "udpos_ppp:\n");
    if (opt->posmode == PMODE_PPP_FIXED) {
        // Fixed mode overwrites the position with the configured rover coordinates at every epoch,
        // with a near-zero variance.
        for (int i = 0; i < 3; i++) initstate_ppp(rtk, opt->roverpos[i], VAR_FIXPOS, i);
        return;
    }
    // A zero-length position means the state was never started, so it takes the current solution
    // position (and velocity) with loose variances.
    if (veclen(x, 3) <= 0.0) {
        for (int i = 0; i < 3; i++) initstate_ppp(rtk, rtk->sol.pos[i], VAR_POS, i);
        if (opt->dynamics) {
            for (int i = 3; i < 6; i++) initstate_ppp(rtk, rtk->sol.pos[i], VAR_VEL, i);
            for (int i = 6; i < 9; i++) initstate_ppp(rtk, INIT_ACC, VAR_ACC, i);
        }
    }
    if (opt->posmode == PMODE_PPP_STATIC) {
        // Static mode: the position random-walks. Each axis variance grows by procnoise[5]^2 x
        // |gap|; for example 0.01 and a 30 s gap add 0.003 m^2.
        for (int i = 0; i < 3; i++) P[i + i * n] += sqr(opt->procnoise[5]) * fabs(tt);
        return;
    }
    if (!opt->dynamics) {
        // Kinematic mode without dynamics restarts the position from the solution at every epoch,
        // so no position information carries over.
        for (int i = 0; i < 3; i++) initstate_ppp(rtk, rtk->sol.pos[i], VAR_POS, i);
        return;
    }
    // With dynamics, udposdynamics propagates position, velocity and acceleration over the gap.
    udposdynamics(rtk, tt);
}

void udclk_ppp(rtkstate_t *rtk)
{
    const procopts_t *opt = &rtk->opts;
    dbgprint(3, "udclk_ppp:\n");
    /* white-noise clocks: a fresh start every epoch */
    for (int i = 0; i < 6; i++) {
        // Every slot starts from slot 0's solution clock. Other slots add their stored offset
        // unless ephsrc is 1. updatestat_ppp saves slot 1 minus slot 0 in clk_bias[1], so that
        // difference carries into the next epoch.
        double dtr = rtk->sol.clk_bias[0];
        if (opt->ephsrc != 1 && i > 0) dtr += rtk->sol.clk_bias[i];
        initstate_ppp(rtk, dtr, VAR_CLK, ppp_ic(opt, i));
    }
}

void udtrop_ppp(rtkstate_t *rtk)
{
    const procopts_t *opt = &rtk->opts;
    int i = ppp_it(opt), n = rtk->nstates;
    double tt = fabs(rtk->epochgap);

    dbgprint(3, "udtrop_ppp:\n");
    // A zero zenith delay means the state is unset. It starts from the SBAS-model delay at 90
    // degrees elevation with that model's variance.
    if (rtk->state[i] == 0.0) {
        double pos[3], azel[2] = { 0.0, VZ_PI / 2.0 }, var = 0.0;
        xyztogeo(rtk->sol.pos, pos);
        double ztd = sbstropcorr(rtk->sol.time, pos, azel, &var);
        initstate_ppp(rtk, ztd, var, i);
        if (opt->tropmodel == 4) {
            for (int j = i + 1; j < i + 3; j++) initstate_ppp(rtk, INIT_GRA, VAR_GRA, j);
        }
    } else {
        // Otherwise a random walk: for example, procnoise[2] = 1e-4 and a 1 s gap add 1e-8 m^2 to
        // the zenith variance and 1e-10 to each gradient.
        rtk->cov[i + i * n] += sqr(opt->procnoise[2]) * tt;
        if (opt->tropmodel == 4) {
            for (int j = i + 1; j < i + 3; j++) {
                rtk->cov[j + j * n] += sqr(GRA_NOISE_RATIO * opt->procnoise[2]) * tt;
            }
        }
    }
}

/* Outage limit of the ionosphere states: the "-GAP_RESION=" option or 120. */
static int ionoutagelimit(const procopts_t *opt)
{
    int limit = ION_OUTAGE;
    const char *p = strstr(opt->pppoptions, "-GAP_RESION=");
    // sscanf leaves limit unchanged when no number follows the key, so a bad value keeps the
    // default of 120.
    if (p) sscanf(p, "-GAP_RESION=%d", &limit);
    return limit;
}

void udiono_ppp(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav)
{
    const procopts_t *opt = &rtk->opts;
    int nx = rtk->nstates;
    double tt = fabs(rtk->epochgap);

    dbgprint(3, "udiono_ppp:\n");
    int limit = ionoutagelimit(opt);
    // Drops the state value of any satellite whose first-frequency outage count exceeds the limit.
    // This runs before udbias_ppp increments the counts, so it sees the previous epoch's count.
    // The satellite is then restarted by the zero test below when it is seen again.
    for (int s = 1; s <= MAXSAT; s++) {
        int j = ppp_ii(opt, s);
        if (rtk->state[j] != 0.0 && (int)rtk->satstat[s - 1].outagecount[0] > limit) {
            rtk->state[j] = 0.0;
        }
    }
    double pos[3];
    xyztogeo(rtk->sol.pos, pos);
    for (int i = 0; i < n && i < PPP_MAXOBS; i++) {
        int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        int j = ppp_ii(opt, sat);
        const double *azel = rtk->satstat[sat - 1].azel;
        // An existing state random-walks, with noise scaled by 1/sin(elevation) and the elevation
        // floored at 5 degrees.
        if (rtk->state[j] != 0.0) {
            double el = azel[1] >= IONO_MINEL ? azel[1] : IONO_MINEL;
            rtk->cov[j + j * nx] += sqr(opt->procnoise[1] / sin(el)) * tt;
            continue;
        }
        int k = satindexsys(sat, NULL) == SYS_GAL ? 2 : 1;
        double lam0 = nav->wavelen[sat - 1][0], lamk = nav->wavelen[sat - 1][k];
        if (obs[i].range[0] == 0.0 || obs[i].range[k] == 0.0 || lam0 == 0.0 || lamk == 0.0) {
            continue;
        }
        // First-frequency slant delay from the geometry-free code difference. With the GPS
        // wavelength ratio 1.283 (squared 1.647) and P1-P2 = -2 m, ion = -2/(1-1.647) = 3.09 m. It
        // is stored divided by the slant factor, which the residual rows multiply back.
        double ion = (obs[i].range[0] - obs[i].range[k]) / (1.0 - sqr(lamk / lam0));
        initstate_ppp(rtk, ion / ionslantfactor(pos, azel), VAR_IONO, j);
    }
}

void uddcb_ppp(rtkstate_t *rtk)
{
    int i = ppp_id(&rtk->opts);
    dbgprint(3, "uddcb_ppp:\n");
    // Started once; the nonzero start value keeps later epochs from restarting it.
    if (rtk->state[i] == 0.0) initstate_ppp(rtk, INIT_DCB, VAR_DCB, i);
}

void detslp_ll_ppp(rtkstate_t *rtk, const satobs_t *obs, int n)
{
    int nf = nfreq_of(&rtk->opts);
    dbgprint(3, "detslp_ll: n=%d\n", n);
    for (int i = 0; i < n && i < PPP_MAXOBS; i++) {
        int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        for (int f = 0; f < nf; f++) {
            // A slot with no phase or without bit 0 or 1 of its loss-of-lock indicator is skipped.
            // A flagged slot gets slip flag 1.
            if (obs[i].phase[f] == 0.0 || !(obs[i].lli[f] & 3)) continue;
            dbgprint(3, "detslp_ll: slip detected sat=%2d f=%d\n", sat, f + 1);
            rtk->satstat[sat - 1].slipflag[f] = 1;
        }
    }
}

double gfcomb(const satobs_t *obs, const navdata_t *nav)
{
    int sat = obs->sat;
    if (sat < 1 || sat > MAXSAT) return 0.0;
    int i = secondslot(satindexsys(sat, NULL));
    double lam0 = nav->wavelen[sat - 1][0], lami = nav->wavelen[sat - 1][i];
    // Returns metres, in which geometry and clocks cancel and ionosphere plus ambiguity remain. A
    // return of 0 means unavailable, and callers skip it.
    if (lam0 == 0.0 || lami == 0.0 || obs->phase[0] == 0.0 || obs->phase[i] == 0.0) return 0.0;
    return lam0 * obs->phase[0] - lami * obs->phase[i];
}

double mwcomb(const satobs_t *obs, const navdata_t *nav)
{
    int sat = obs->sat;
    if (sat < 1 || sat > MAXSAT) return 0.0;
    int i = secondslot(satindexsys(sat, NULL));
    double lam0 = nav->wavelen[sat - 1][0], lami = nav->wavelen[sat - 1][i];
    if (lam0 == 0.0 || lami == 0.0 || obs->phase[0] == 0.0 || obs->phase[i] == 0.0 ||
        obs->range[0] == 0.0 || obs->range[i] == 0.0) {
        return 0.0;
    }
    // Wide-lane phase (wavelength lam0*lami/(lami-lam0)) minus the frequency-weighted narrow-lane
    // code. The ionosphere and geometry cancel, leaving the wide-lane ambiguity in metres plus
    // code noise.
    return lam0 * lami * (obs->phase[0] - obs->phase[i]) / (lami - lam0) -
           (lami * obs->range[0] + lam0 * obs->range[i]) / (lami + lam0);
}

/* Jump test shared by the two combination detectors. */
static void combslip(rtkstate_t *rtk, int sat, double *prev, double now, double thres,
                     const char *name)
{
    // The new value is stored even on a jump, so each epoch is compared with the one before. A
    // first value (previous 0) never raises a slip.
    double before = *prev;
    *prev = now;
    // For example, previous 1.200 and now 1.260 with threshold 0.05: the 0.06 jump sets bit 0 of
    // every frequency slot of the satellite.
    if (before == 0.0 || fabs(now - before) <= thres) return;
    dbgprint(3, "detslip_%s: slip detected sat=%2d %s=%8.3f->%8.3f\n", name, sat, name, before,
             now);
    int nf = nfreq_of(&rtk->opts);
    for (int f = 0; f < nf; f++) rtk->satstat[sat - 1].slipflag[f] |= 1;
}

void detslp_gf(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav)
{
    dbgprint(3, "detslp_gf: n=%d\n", n);
    for (int i = 0; i < n && i < PPP_MAXOBS; i++) {
        double g1 = gfcomb(obs + i, nav);
        if (g1 == 0.0) continue;
        int sat = obs[i].sat;
        combslip(rtk, sat, &rtk->satstat[sat - 1].gfprev, g1, rtk->opts.gfslipthres, "gf");
    }
}

void detslp_mw(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav)
{
    dbgprint(3, "detslp_mw: n=%d\n", n);
    for (int i = 0; i < n && i < PPP_MAXOBS; i++) {
        double m1 = mwcomb(obs + i, nav);
        if (m1 == 0.0) continue;
        int sat = obs[i].sat;
        combslip(rtk, sat, &rtk->satstat[sat - 1].mwprev, m1, MW_SLIPTHRES, "mw");
    }
}

void udbias_ppp(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav)
{
    const procopts_t *opt = &rtk->opts;
    int nf = nfreq_of(opt), nbf = ppp_nf(opt), nx = rtk->nstates;
    double tt = fabs(rtk->epochgap);
    double bias[PPP_MAXOBS];
    int slip[PPP_MAXOBS];

    dbgprint(3, "udbias  : n=%d\n", n);
    // The local bias and slip arrays hold PPP_MAXOBS entries, so extra observations are ignored.
    if (n > PPP_MAXOBS) n = PPP_MAXOBS;
    int dayboundary = 0;
    if (opt->posflags[5] && n > 0) {
        double tow = etimetogpsweek(obs[0].time, NULL);
        // Day boundary test in tenths of a second: tow 86400.03 rounds to 864000, a multiple of
        // 864000, so it counts; 86400.06 rounds to 864001 and does not.
        dayboundary = (long long)floor(tow * 10.0 + 0.5) % 864000 == 0;
    }
    // Flags are cleared before the detectors run. The loss-of-lock test sets them and the two
    // combination tests OR in bit 0, so the flags describe this epoch only.
    for (int s = 0; s < MAXSAT; s++) {
        for (int f = 0; f < nf; f++) rtk->satstat[s].slipflag[f] = 0;
    }
    detslp_ll_ppp(rtk, obs, n);
    detslp_gf(rtk, obs, n, nav);
    detslp_mw(rtk, obs, n, nav);

    for (int f = 0; f < nbf; f++) {
        for (int s = 1; s <= MAXSAT; s++) {
            // Every satellite's outage count rises each epoch; updatestat_ppp sets it back to 0
            // for the slots actually used.
            uint32 outage = ++rtk->satstat[s - 1].outagecount[f];
            int j = ppp_ib(opt, s, f);
            /* a cleared state (value and variance 0) has nothing left to clear */
            if (rtk->state[j] == 0.0 && rtk->cov[j + j * nx] == 0.0) continue;
            // A bias state is cleared when the outage exceeds the limit, when ambres is 2, or at a
            // day boundary with posflags[5] set. A cleared state is restarted below.
            if (outage > (uint32)opt->outagelimit || opt->ambres == 2 || dayboundary) {
                initstate_ppp(rtk, 0.0, 0.0, j);
            }
        }
        double sum = 0.0;
        int count = 0;
        for (int i = 0; i < n; i++) {
            int sat = obs[i].sat;
            bias[i] = 0.0;
            slip[i] = 0;
            if (sat < 1 || sat > MAXSAT) continue;
            int j = ppp_ib(opt, sat, f);
            double L[NAV_NFREQ], P[NAV_NFREQ], Lc, Pc, zero[NAV_NFREQ] = { 0 };
            const satstatus_t *st = rtk->satstat + sat - 1;
            // Zero antenna offsets and zero wind-up give the plain phase and code in metres.
            correctobs_ppp(obs + i, nav, st->azel, opt, zero, zero, 0.0, L, P, &Lc, &Pc);
            if (opt->ionomodel == 3) {
                /* a bias from one missing combination would be the bare code */
                if (Lc != 0.0 && Pc != 0.0) bias[i] = Lc - Pc;
                slip[i] = (st->slipflag[0] & 3) || (st->slipflag[1] & 3);
            } else if (L[f] != 0.0 && P[f] != 0.0) {
                slip[i] = st->slipflag[f] & 3;
                int k = satindexsys(sat, NULL) == SYS_GAL ? 2 : 1;
                const double *lam = nav->wavelen[sat - 1];
                if (obs[i].range[0] == 0.0 || obs[i].range[k] == 0.0 || lam[0] == 0.0 ||
                    lam[k] == 0.0 || lam[f] == 0.0) {
                    continue;
                }
                double ion = (obs[i].range[0] - obs[i].range[k]) / (1.0 - sqr(lam[k] / lam[0]));
                // Phase advances and code is delayed by the same ionosphere, so the code is
                // corrected by twice the delay. For f=0 with ion = 3 m, the bias is L-P+6 m.
                bias[i] = L[f] - P[f] + 2.0 * ion * sqr(lam[f] / lam[0]);
            }
            // Only continuing, slip-free states vote on the common jump, each with the gap between
            // its new estimate and its state.
            if (rtk->state[j] != 0.0 && !slip[i] && bias[i] != 0.0) {
                sum += bias[i] - rtk->state[j];
                count++;
            }
        }
        /* a receiver clock jump moves every phase against its code alike */
        if (count >= 2 && fabs(sum / count) > PPP_JUMPTHRES) {
            // For example, three satellites all showing about 299792 m average to 1 ms of clock
            // jump (jump/c in the message). It is added to every set bias of this frequency, so
            // the states follow without a restart.
            double jump = sum / count;
            for (int s = 1; s <= MAXSAT; s++) {
                int j = ppp_ib(opt, s, f);
                if (rtk->state[j] != 0.0) rtk->state[j] += jump;
            }
            dbgprint(2, "phase-code jump corrected: n=%2d dt=%12.9fs\n", count, jump / VZ_CLIGHT);
        }
        for (int i = 0; i < n; i++) {
            int sat = obs[i].sat;
            if (sat < 1 || sat > MAXSAT) continue;
            int j = ppp_ib(opt, sat, f);
            // Each observed satellite's bias variance grows by procnoise[0]^2 x |gap|.
            rtk->cov[j + j * nx] += sqr(opt->procnoise[0]) * tt;
            // A bias is restarted only when one was derived and the state is new, cleared or
            // slipped. A restart also clears the satellite's pair flags, so holdtest_ppp starts
            // counting again.
            if (bias[i] == 0.0 || (rtk->state[j] != 0.0 && !slip[i])) continue;
            initstate_ppp(rtk, bias[i], VAR_BIAS, j);
            memset(rtk->ambctl[sat - 1].pairflags, 0, sizeof(rtk->ambctl[sat - 1].pairflags));
            dbgprint(3, "udbias_ppp: sat=%2d bias=%.3f\n", sat, bias[i]);
        }
    }
}

void udstate_ppp(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav)
{
    const procopts_t *opt = &rtk->opts;
    dbgprint(3, "udstate_ppp: n=%d\n", n);
    // The order matters: the ionosphere outage test must see the counts before udbias_ppp
    // increments them.
    udpos_ppp(rtk);
    udclk_ppp(rtk);
    if (opt->tropmodel == 3 || opt->tropmodel == 4) udtrop_ppp(rtk);
    if (opt->ionomodel == 4) udiono_ppp(rtk, obs, n, nav);
    if (opt->nfreq > 2) uddcb_ppp(rtk);
    udbias_ppp(rtk, obs, n, nav);
}

void testeclipse(const satobs_t *obs, int n, const navdata_t *nav, double *rs)
{
    double rsun[3], es[3], erpv[5] = { 0 };
    dbgprint(3, "testeclipse:\n");
    if (n <= 0) return;
    // The sun position in ECEF is taken at UTC with zero earth rotation parameters; a zero vector
    // aborts the test.
    sunmoonpos(etimegps2utc(obs[0].time), erpv, rsun, NULL, NULL);
    if (!vecunit3(rsun, es)) return;
    for (int i = 0; i < n && i < PPP_MAXOBS; i++) {
        int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        const char *type = nav->pcvs[sat - 1].type;
        double *r = rs + i * 6, len = veclen(r, 3);
        if (len <= 0.0) continue;
        /* only Block IIA satellites yaw unpredictably in the shadow */
        if (type[0] && !strstr(type, "BLOCK IIA")) continue;
        double cosa = vecdot(r, es, 3) / len;
        cosa = cosa < -1.0 ? -1.0 : (cosa > 1.0 ? 1.0 : cosa);
        double ang = acos(cosa);
        // The satellite is in shadow when it lies more than 90 degrees from the sun direction and
        // its distance from the earth-sun axis (len x sin(ang)) is within the earth radius. Its
        // position is then zeroed.
        if (ang < VZ_PI / 2.0 || len * sin(ang) > VZ_RE_WGS84) continue;
        dbgprint(3, "eclipsing sat excluded sat=%2d\n", sat);
        r[0] = r[1] = r[2] = 0.0;
    }
}

void updatestat_ppp(rtkstate_t *rtk, const satobs_t *obs, int n, int stat)
{
    const procopts_t *opt = &rtk->opts;
    int nf = nfreq_of(opt), count = 0;
    if (n > PPP_MAXOBS) n = PPP_MAXOBS;

    // For each slot the residuals marked as used, the lock count rises and the outage count
    // resets. Satellites are counted on the first slot only.
    for (int i = 0; i < n; i++) {
        int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        satstatus_t *st = rtk->satstat + sat - 1;
        for (int f = 0; f < nf; f++) {
            if (!st->usedflag[f]) continue;
            st->lockcount[f]++;
            st->outagecount[f] = 0;
            if (f == 0) count++;
        }
    }
    rtk->sol.status = (uint8)(count < MIN_SATS ? SOLQ_NONE : stat);
    rtk->sol.num_sats = (uint8)count;

    // The fixed arrays are used for the position only when the status is fixed. The clock below
    // always comes from the float state.
    int nx = stat == SOLQ_FIX ? rtk->nfixstates : rtk->nstates;
    const double *x = stat == SOLQ_FIX ? rtk->fixstate : rtk->state;
    const double *P = stat == SOLQ_FIX ? rtk->fixcov : rtk->cov;
    for (int i = 0; i < 3; i++) {
        rtk->sol.pos[i] = x[i];
        rtk->sol.pos_var[i] = (float)P[i + i * nx];
    }
    // The off-diagonal covariances go into pos_var[3..5] in the order xy, yz, zx.
    rtk->sol.pos_var[3] = (float)P[0 + 1 * nx];
    rtk->sol.pos_var[4] = (float)P[1 + 2 * nx];
    rtk->sol.pos_var[5] = (float)P[0 + 2 * nx];

    int np = ppp_np(opt);
    rtk->sol.clk_bias[0] = rtk->state[np];
    // Stores slot 1 minus slot 0, the offset udclk_ppp adds when restarting slot 1 next epoch.
    rtk->sol.clk_bias[1] = rtk->state[np + 1] - rtk->state[np];

    for (int i = 0; i < n; i++) {
        int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        for (int f = 0; f < nf; f++) rtk->satstat[sat - 1].cn0[f] = obs[i].snr[f];
    }
    for (int s = 0; s < MAXSAT; s++) {
        satstatus_t *st = rtk->satstat + s;
        for (int f = 0; f < nf; f++) {
            if (st->slipflag[f] & 3) st->slipcount[f]++;
            // A fixflag of 2 on a non-fixed epoch drops back to 1.
            if (st->fixflag[f] == 2 && stat != SOLQ_FIX) st->fixflag[f] = 1;
        }
    }
}

int holdtest_ppp(rtkstate_t *rtk, const satobs_t *obs, int n)
{
    (void)obs;
    (void)n;
    // Hold applies only with ambres 3.
    if (rtk->opts.ambres != 3) return 0;
    int cleared = 0;
    for (int i = 0; i < MAXSAT; i++) {
        const uint8 *fi = rtk->satstat[i].fixflag;
        // Only satellites with fixflag 2 on one of their first two slots take part. Each such pair
        // is marked in both directions.
        if (fi[0] != 2 && fi[1] != 2) continue;
        for (int j = i + 1; j < MAXSAT; j++) {
            const uint8 *fj = rtk->satstat[j].fixflag;
            if (fj[0] != 2 && fj[1] != 2) continue;
            if (!rtk->ambctl[i].pairflags[j] || !rtk->ambctl[j].pairflags[i]) cleared = 1;
            rtk->ambctl[i].pairflags[j] = rtk->ambctl[j].pairflags[i] = 1;
        }
    }
    // Any pair marked for the first time resets the count. Holding therefore needs holdfixmin
    // consecutive epochs with the same fixed pairs; for example 10 epochs when holdfixmin is 10.
    if (cleared) {
        rtk->fixcount = 0;
        return 0;
    }
    return ++rtk->fixcount >= rtk->opts.holdfixmin;
}

int fixamb_ppp(rtkstate_t *rtk, const satobs_t *obs, int n, const int *exc, const navdata_t *nav,
               const double *azel, double *x, double *P)
{
    (void)rtk;
    (void)obs;
    (void)n;
    (void)exc;
    (void)nav;
    (void)azel;
    (void)x;
    (void)P;
    return 0;
}

/* ---- epoch ------------------------------------------------------------------ */

void pppos(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav)
{
    const procopts_t *opt = &rtk->opts;
    int need = statecount_ppp(opt);

    dbgprint(3, "pppos   : nx=%d n=%d\n", rtk->nstates, n);
    // Both the float and fixed arrays must hold every state the options lay out, because the fixed
    // copies below use the float size.
    if (!rtk->state || !rtk->cov || rtk->nstates < need || rtk->nfixstates < need) {
        errtextadd(rtk, "ppp: positioning state holds %d states, the options need %d\n",
                   rtk->nstates, need);
        rtk->sol.status = SOLQ_NONE;
        return;
    }
    if (!obs || n <= 0) return;
    if (n > PPP_MAXOBS) {
        errtextadd(rtk, "ppp: %d observations beyond %d left out\n", n - PPP_MAXOBS, PPP_MAXOBS);
        n = PPP_MAXOBS;
    }
    int nf = nfreq_of(opt), nx = rtk->nstates;
    for (int s = 0; s < MAXSAT; s++) {
        for (int f = 0; f < nf; f++) rtk->satstat[s].fixflag[f] = 0;
    }
    udstate_ppp(rtk, obs, n, nav);

    double *rs = mtxalloc(6, n), *dts = mtxalloc(2, n), *var = mtxalloc(1, n);
    // The angles start at zero because residuals_ppp writes them only for satellites that pass the
    // range check.
    double *azel = mtxzeroalloc(2, n);
    int *svh = imtxalloc(1, n), *exc = (int *)calloc(n, sizeof(int));
    satposs(obs[0].time, obs, n, nav, opt->ephsrc, rs, dts, var, svh, NULL);
    if (opt->posflags[3]) testeclipse(obs, n, nav, rs);

    double dr[3] = { 0, 0, 0 };
    if (opt->tidecorr) {
        // tidecorr 1 selects the first tide mode and any other nonzero value selects mode 7. The
        // displacement dr is added to the position inside the residuals.
        tidedisp(etimegps2utc(obs[0].time), rtk->state, opt->tidecorr == 1 ? 1 : 7, &nav->erp,
                 opt->oceanload[0], dr);
    }
    // Room for one phase and one code row per observation and frequency, plus the constraint rows;
    // for example 10 observations on 2 frequencies give 40 + PPP_NCONSTR.
    int nmax = n * (nf > 0 ? nf : 1) * 2 + PPP_NCONSTR;
    double *v = mtxalloc(nmax, 1), *H = mtxalloc(nx, nmax), *R = mtxalloc(nmax, nmax);
    double *xp = mtxalloc(nx, 1), *Pp = mtxalloc(nx, nx);
    int stat = SOLQ_SINGLE, i;
    // Each pass restarts from the stored prior. Prefit residuals feed the update, and postfit
    // residuals either accept it or exclude the worst observation through exc for the next pass.
    for (i = 0; i < PPP_MAXITER; i++) {
        mtxcopy(xp, rtk->state, nx, 1);
        mtxcopy(Pp, rtk->cov, nx, nx);
        int nv = residuals_ppp(0, obs, n, rs, dts, var, svh, dr, exc, nav, xp, rtk, v, H, R, azel);
        if (nv <= 0) {
            dbgprint(2, "ppp (%d) no valid obs data\n", i + 1);
            break;
        }
        int info = kalmanupdate(xp, Pp, H, v, R, nx, nv);
        if (info) {
            dbgprint(2, "ppp (%d) filter error info=%d\n", i + 1, info);
            break;
        }
        if (residuals_ppp(i + 1, obs, n, rs, dts, var, svh, dr, exc, nav, xp, rtk, v, H, R, azel)) {
            // The filter state changes only when an update passes the postfit test; otherwise the
            // previous state is kept and the status stays single.
            mtxcopy(rtk->state, xp, nx, 1);
            mtxcopy(rtk->cov, Pp, nx, nx);
            stat = SOLQ_PPP;
            break;
        }
    }
    if (i >= PPP_MAXITER) dbgprint(2, "ppp (%d) iteration overflows\n", i);

    if (stat == SOLQ_PPP) {
        if (fixamb_ppp(rtk, obs, n, exc, nav, azel, xp, Pp) &&
            residuals_ppp(9, obs, n, rs, dts, var, svh, dr, exc, nav, xp, rtk, v, H, R, azel)) {
            mtxcopy(rtk->fixstate, xp, nx, 1);
            mtxcopy(rtk->fixcov, Pp, nx, nx);
            double std[3];
            // Negative variances count as zero.
            for (int k = 0; k < 3; k++) std[k] = sqrt(Pp[k + k * nx] > 0.0 ? Pp[k + k * nx] : 0.0);
            if (veclen(std, 3) < FIX_STDTHRES) stat = SOLQ_FIX;
        } else {
            rtk->fixcount = 0;
        }
        updatestat_ppp(rtk, obs, n, stat);
        // When the hold test passes, the fixed state and covariance replace the float ones.
        if (rtk->sol.status == SOLQ_FIX && holdtest_ppp(rtk, obs, n)) {
            mtxcopy(rtk->state, xp, nx, 1);
            mtxcopy(rtk->cov, Pp, nx, nx);
            dbgprint(2, "hold ambiguity\n");
            rtk->fixcount = 0;
        }
    }
    free(rs);
    free(dts);
    free(var);
    free(azel);
    free(svh);
    free(exc);
    free(v);
    free(H);
    free(R);
    free(xp);
    free(Pp);
}

/* ---- status lines ----------------------------------------------------------- */

/* Appends a formatted line when it fits whole in the room left. */
static void statline(char *buff, int size, int *len, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
static void statline(char *buff, int size, int *len, const char *fmt, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    int k = vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    // A line cut by the 256-byte buffer, or one that leaves no room for the terminating NUL, is
    // dropped whole. With size 100, len 90 and k 12, 102 >= 100, so it is skipped.
    if (k <= 0 || k >= (int)sizeof(line) || *len + k >= size) return;
    memcpy(buff + *len, line, k + 1);
    *len += k;
}

int pppoutstatn(const rtkstate_t *rtk, char *buff, int size)
{
    const procopts_t *opt = &rtk->opts;
    int len = 0, week;

    dbgprint(3, "pppoutstat:\n");
    if (size <= 0) return 0;
    buff[0] = '\0';
    if (rtk->sol.status == SOLQ_NONE || !rtk->state) return 0;
    int stat = rtk->sol.status, n = rtk->nstates, np = ppp_np(opt);
    // Fixed values are printed only when the fixed state holds at least as many states as the
    // float one.
    const double *X =
        stat == SOLQ_FIX && rtk->fixstate && rtk->nfixstates >= n ? rtk->fixstate : rtk->state;
    if (n < statecount_ppp(opt)) return 0;
    double tow = etimetogpsweek(rtk->sol.time, &week);

    statline(buff, size, &len, "$POS,%d,%.3f,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n", week, tow, stat,
             X[0], X[1], X[2], statestd_ppp(rtk, 0), statestd_ppp(rtk, 1), statestd_ppp(rtk, 2));
    if (opt->dynamics) {
        double pos[3], vel[3], acc[3];
        xyztogeo(rtk->sol.pos, pos);
        // Velocity and acceleration are rotated to east-north-up at the solution position; the
        // trailing six fields are zeros.
        enufromxyz(pos, rtk->state + 3, vel);
        enufromxyz(pos, rtk->state + 6, acc);
        statline(buff, size, &len,
                 "$VELACC,%d,%.3f,%d,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f\n",
                 week, tow, stat, vel[0], vel[1], vel[2], acc[0], acc[1], acc[2], 0.0, 0.0, 0.0,
                 0.0, 0.0, 0.0);
    }
    // Converts metres to nanoseconds, about 3.336 ns per metre. Clock slots 0 and 1 are printed.
    double ns = 1e9 / VZ_CLIGHT;
    statline(buff, size, &len, "$CLK,%d,%.3f,%d,%d,%.3f,%.3f,%.3f,%.3f\n", week, tow, stat, 1,
             X[np] * ns, X[np + 1] * ns, statestd_ppp(rtk, np) * ns,
             statestd_ppp(rtk, np + 1) * ns);
    if (opt->tropmodel == 3 || opt->tropmodel == 4) {
        int i = ppp_it(opt);
        statline(buff, size, &len, "$TROP,%d,%.3f,%d,%d,%.4f,%.4f\n", week, tow, stat, 1, X[i],
                 statestd_ppp(rtk, i));
    }
    if (opt->tropmodel == 4) {
        int i = ppp_it(opt);
        statline(buff, size, &len, "$TRPG,%d,%.3f,%d,%d,%.5f,%.5f,%.5f,%.5f\n", week, tow, stat, 1,
                 X[i + 1], X[i + 2], statestd_ppp(rtk, i + 1), statestd_ppp(rtk, i + 2));
    }
    if (opt->ionomodel == 4) {
        for (int s = 1; s <= MAXSAT; s++) {
            const satstatus_t *st = rtk->satstat + s - 1;
            int j = ppp_ii(opt, s);
            // One line per satellite that is valid and has a set ionosphere state, with its angles
            // in degrees.
            if (!st->valid || rtk->state[j] == 0.0) continue;
            char id[8];
            satidformat(s, id);
            statline(buff, size, &len, "$ION,%d,%.3f,%d,%s,%.1f,%.1f,%.4f,%.4f\n", week, tow, stat,
                     id, st->azel[0] * VZ_R2D, st->azel[1] * VZ_R2D, X[j], statestd_ppp(rtk, j));
        }
    }
    // Returns the length written; lines that did not fit are missing from it.
    return len;
}

int pppoutstat(const rtkstate_t *rtk, char *buff)
{
    return pppoutstatn(rtk, buff, STATBUFLEN);
}

/* ---- measurement model ------------------------------------------------------ */

void correctobs_ppp(const satobs_t *obs, const navdata_t *nav, const double *azel,
                    const procopts_t *opt, const double *dantr, const double *dants, double windup,
                    double *L, double *P, double *Lc, double *Pc)
{
    int sat = obs->sat;
    *Lc = *Pc = 0.0;
    // Outputs are cleared first, so any slot left out stays 0, which callers read as missing.
    for (int i = 0; i < NAV_NFREQ; i++) L[i] = P[i] = 0.0;
    if (sat < 1 || sat > MAXSAT) return;
    const double *lam = nav->wavelen[sat - 1];
    for (int i = 0; i < NAV_NFREQ; i++) {
        if (lam[i] == 0.0 || obs->phase[i] == 0.0 || obs->range[i] == 0.0) continue;
        /* the rover's first-frequency mask serves every slot */
        if (snrmaskcheck(0, 0, azel[1], obs->snr[i] * 0.25, &opt->cn0mask)) continue;
        // Phase in metres, less both antenna corrections and the wind-up in cycles times the
        // wavelength.
        L[i] = obs->phase[i] * lam[i] - dants[i] - dantr[i] - windup * lam[i];
        P[i] = obs->range[i] - dants[i] - dantr[i];
        /* precise clocks refer to the P codes: move C/A and civil L2 codes there */
        const char *code = obscodetext(obs->code[i], NULL);
        if (!strcmp(code, "1C")) {
            P[i] += nav->cbias[sat - 1][1];
        } else if (!strcmp(code, "2C") || !strcmp(code, "2S") || !strcmp(code, "2L") ||
                   !strcmp(code, "2X")) {
            P[i] += nav->cbias[sat - 1][2];
        }
    }
    int i2 = secondslot(satindexsys(sat, NULL));
    if (lam[0] == 0.0 || lam[i2] == 0.0) return;
    // Ionosphere-free weights with k1+k2 = 1, which keeps geometry and cancels first-order
    // ionosphere. For GPS L1/L2 (ratio^2 1.647), k1 = 2.546 and k2 = -1.546.
    double d = sqr(lam[i2]) - sqr(lam[0]);
    double k1 = sqr(lam[i2]) / d, k2 = -sqr(lam[0]) / d;
    if (L[0] != 0.0 && L[i2] != 0.0) *Lc = k1 * L[0] + k2 * L[i2];
    if (P[0] != 0.0 && P[i2] != 0.0) *Pc = k1 * P[0] + k2 * P[i2];
}

double measvar_ppp(int sat, int sys, double el, int freq, int kind, const procopts_t *opt)
{
    (void)sat;
    double fact = 1.0;
    // Code rows are scaled by the code-phase ratio: entry 0 for the first frequency, entry 1 for
    // the others.
    if (kind == 1) fact *= opt->codephaseratio[freq == 0 ? 0 : 1];
    fact *= sys == SYS_GLO ? ERR_GLO : (sys == SYS_SBS ? ERR_SBS : 1.0);
    if ((sys == SYS_GPS || sys == SYS_QZS) && freq == 2) fact *= ERR_L5;
    if (opt->ionomodel == 3) fact *= ERR_IFLC;
    // Variance = (fact x a)^2 + (fact x b / sin el)^2. With a = b = 0.003, fact 1 and 30 degrees
    // elevation, that is 9e-6 + 3.6e-5 = 4.5e-5 m^2.
    return sqr(fact * opt->errfactor[1]) + sqr(fact * opt->errfactor[2] / sin(el));
}

double tropest_ppp(epochtime_t time, const double *pos, const double *azel, const double *trp,
                   double *dtdx, double *var)
{
    double zazel[2] = { 0.0, VZ_PI / 2.0 }, m_w = 0.0;
    // Hydrostatic zenith delay from Saastamoinen with zero humidity.
    double zhd = tropsaast(time, pos, zazel, 0.0);
    // Returns the hydrostatic mapping and writes the wet one to m_w.
    double m_h = tropmapf(time, pos, azel, &m_w);
    if (azel[1] > 0.0) {
        /* Chen and Herring (1997) gradients on the wet mapping */
        double cotz = 1.0 / tan(azel[1]);
        double grn = m_w * cotz * cos(azel[0]), gre = m_w * cotz * sin(azel[0]);
        // Gradients are applied only above the horizon. They enlarge the wet mapping, and
        // dtdx[1..2] are the partials by the north and east gradients.
        m_w += grn * trp[1] + gre * trp[2];
        dtdx[1] = grn * (trp[0] - zhd);
        dtdx[2] = gre * (trp[0] - zhd);
    }
    dtdx[0] = m_w;
    *var = VAR_TROPEST;
    // The state holds the total zenith delay, so its wet part is trp[0]-zhd.
    return m_h * zhd + m_w * (trp[0] - zhd);
}

int tropdelay_ppp(epochtime_t time, const double *pos, const double *azel, const procopts_t *opt,
                  const double *x, double *dtdx, const navdata_t *nav, double *delay, double *var)
{
    double trp[3] = { 0, 0, 0 }, std[3] = { 0, 0, 0 };
    dtdx[0] = dtdx[1] = dtdx[2] = 0.0;
    *delay = *var = 0.0;
    // Model 1 is Saastamoinen, 2 is SBAS, 3 and 4 are estimated, and 5 is the external source. Any
    // other model returns 0, and residuals_ppp then skips the satellite.
    switch (opt->tropmodel) {
    case 1:
        *delay = tropsaast(time, pos, azel, SAAS_HUMI);
        *var = VAR_SAAS;
        return 1;
    case 2: *delay = sbstropcorr(time, pos, azel, var); return 1;
    case 3:
    case 4: {
        int i = ppp_it(opt);
        trp[0] = x[i];
        if (opt->tropmodel == 4) {
            trp[1] = x[i + 1];
            trp[2] = x[i + 2];
        }
        *delay = tropest_ppp(time, pos, azel, trp, dtdx, var);
        return 1;
    }
    case 5:
        if (!corrsrc_trop(&nav->corr, time, pos, trp, std)) return 0;
        *delay = tropest_ppp(time, pos, azel, trp, dtdx, var);
        *var = sqr(dtdx[0] * std[0]);
        return 1;
    default: return 0;
    }
}

/* External slant ionosphere of the current epoch, one set per process. */
static struct {
    // Delays and stds fetched for this time; ionodelay_ppp_reset zeroes them all.
    epochtime_t time;
    double delay[MAXSAT];
    double std[MAXSAT];
} extiono;

void ionodelay_ppp_reset(void)
{
    memset(&extiono, 0, sizeof(extiono));
}

int ionodelay_ppp(epochtime_t time, const double *pos, const double *azel, const procopts_t *opt,
                  int sat, const double *x, const navdata_t *nav, double *delay, double *var)
{
    *delay = *var = 0.0;
    if (sat < 1 || sat > MAXSAT) return 0;
    switch (opt->ionomodel) {
    case 1:
        *delay = klobucharion(time, nav->iongps, pos, azel);
        *var = sqr(IONO_BRDC_ERR * *delay);
        return 1;
    case 2: return sbsioncorr(time, nav, pos, azel, delay, var);
    // The ionosphere-free combination needs no delay, so it returns 0 with success.
    case 3: return 1;
    // Model 4 reads the estimated state.
    case 4: *delay = x[ppp_ii(opt, sat)]; return 1;
    case 5: return iontec(time, nav, pos, azel, 1, delay, var);
    case 8:
        // The set is fetched again when the time moves by more than 1 ns or when the cache was
        // never filled.
        if (fabs(etimediff(time, extiono.time)) > 1e-9 || extiono.time.time == 0) {
            if (!corrsrc_iono(&nav->corr, time, pos, extiono.delay, extiono.std)) return 0;
        }
        if (extiono.delay[sat - 1] == 0.0 || extiono.std[sat - 1] > EXTIONO_MODEL_STD) return 0;
        // The time is recorded only when a satellite passes, so a set in which every satellite
        // fails is fetched again on the next call.
        extiono.time = time;
        *delay = extiono.delay[sat - 1];
        *var = sqr(extiono.std[sat - 1]);
        return 1;
    default: return 0;
    }
}

void satpcv_ppp(const double *rs, const double *rr, const antpcv_t *pcv, double *dants)
{
    double ru[3], rz[3], eu[3], ez[3];
    // ru points from satellite to receiver and rz to the earth centre. The angle between them is
    // the nadir angle, clamped against rounding before acos.
    for (int i = 0; i < 3; i++) {
        ru[i] = rr[i] - rs[i];
        rz[i] = -rs[i];
    }
    if (!vecunit3(ru, eu) || !vecunit3(rz, ez)) return;
    double cosa = vecdot(eu, ez, 3);
    cosa = cosa < -1.0 ? -1.0 : (cosa > 1.0 ? 1.0 : cosa);
    antmodel_s(pcv, acos(cosa), dants);
}

double nominalyaw(double beta, double mu)
{
    // Returns pi at once when both angles are zero. Otherwise, for example, beta 0 and mu 90
    // degrees give atan2(0,1)+pi = pi, and mu -90 degrees gives 2 pi.
    if (fabs(beta) < 1e-12 && fabs(mu) < 1e-12) return VZ_PI;
    return atan2(-tan(beta), sin(mu)) + VZ_PI;
}

int satyawangle(int sat, const char *type, int opt, double beta, double mu, double *yaw)
{
    (void)sat;
    (void)type;
    (void)opt;
    *yaw = nominalyaw(beta, mu);
    return 1;
}

int satattitude(epochtime_t time, int sat, const char *type, int opt, const double *rs, double *exs,
                double *eys)
{
    double rsun[3], erpv[5] = { 0 }, vi[3], nrm[3], p[3], es[3], esun[3], en[3], ep[3], ex[3];
    sunmoonpos(etimegps2utc(time), erpv, rsun, NULL, NULL);
    /* velocity in the inertial frame: add the earth's rotation back */
    vi[0] = rs[3] - VZ_OMGE * rs[1];
    vi[1] = rs[4] + VZ_OMGE * rs[0];
    vi[2] = rs[5];
    // nrm is the orbit normal and p = sun x normal lies in the orbit plane.
    veccross3(rs, vi, nrm);
    veccross3(rsun, nrm, p);
    if (!vecunit3(rs, es) || !vecunit3(rsun, esun) || !vecunit3(nrm, en) || !vecunit3(p, ep)) {
        return 0;
    }
    // beta is the sun's angle above the orbit plane. mu is the satellite's angle along the orbit,
    // signed by whether it is on the sun side, then wrapped into [-pi/2, 3pi/2).
    double beta = VZ_PI / 2.0 - acos(vecdot(esun, en, 3));
    double E = acos(vecdot(es, ep, 3));
    double mu = VZ_PI / 2.0 + (vecdot(es, esun, 3) <= 0.0 ? -E : E);
    if (mu < -VZ_PI / 2.0) {
        mu += 2.0 * VZ_PI;
    } else if (mu >= VZ_PI / 2.0) {
        mu -= 2.0 * VZ_PI;
    }
    double yaw = 0.0;
    if (!satyawangle(sat, type, opt, beta, mu, &yaw)) return 0;
    // The body x and y axes are the along-track and normal directions rotated by the yaw.
    veccross3(en, es, ex);
    double cosy = cos(yaw), siny = sin(yaw);
    for (int i = 0; i < 3; i++) {
        exs[i] = -siny * en[i] + cosy * ex[i];
        eys[i] = -cosy * en[i] - siny * ex[i];
    }
    return 1;
}

int windupangle(const double *ek, const double *exs, const double *eys, const double *exr,
                const double *eyr, double *windup)
{
    double eks[3], ekr[3], ds[3], dr[3], c[3];
    // Effective dipoles of satellite and receiver, with the cross terms entering with opposite
    // signs.
    veccross3(ek, eys, eks);
    veccross3(ek, eyr, ekr);
    double ks = vecdot(ek, exs, 3), kr = vecdot(ek, exr, 3);
    for (int i = 0; i < 3; i++) {
        ds[i] = exs[i] - ek[i] * ks - eks[i];
        dr[i] = exr[i] - ek[i] * kr + ekr[i];
    }
    double ls = veclen(ds, 3), lr = veclen(dr, 3);
    if (ls <= 0.0 || lr <= 0.0) return 0;
    double cosp = vecdot(ds, dr, 3) / (ls * lr);
    cosp = cosp < -1.0 ? -1.0 : (cosp > 1.0 ? 1.0 : cosp);
    // The angle between the dipoles as a fraction of a cycle, signed by the direction of their
    // cross product along the line of sight.
    double ph = acos(cosp) / (2.0 * VZ_PI);
    veccross3(ds, dr, c);
    if (vecdot(ek, c, 3) < 0.0) ph = -ph;
    *windup = ph + floor(*windup - ph + 0.5);
    return 1;
}

int windup_ppp(epochtime_t time, int sat, const char *type, int opt, const double *rs,
               const double *rr, double *windup)
{
    double exs[3], eys[3], r[3], ek[3], pos[3], E[9];
    // A non-positive option leaves the wind-up as it was and reports success.
    if (opt <= 0) return 1;
    if (!satattitude(time, sat, type, opt, rs, exs, eys)) return 0;
    for (int i = 0; i < 3; i++) r[i] = rr[i] - rs[i];
    if (!vecunit3(r, ek)) return 0;
    xyztogeo(rr, pos);
    enurotation(pos, E);
    /* receiver dipole axes: north and west */
    double exr[3] = { E[1], E[4], E[7] }, eyr[3] = { -E[0], -E[3], -E[6] };
    return windupangle(ek, exs, eys, exr, eyr, windup);
}

int constraints_ppp(const satobs_t *obs, int n, const int *exc, const navdata_t *nav,
                    const double *x, const double *pos, const double *azel, rtkstate_t *rtk,
                    double *v, double *H, double *var)
{
    const procopts_t *opt = &rtk->opts;
    int nx = rtk->nstates, nv = 0;
    (void)azel;
    if (n <= 0) return 0;
    epochtime_t time = obs[0].time;
    // For an estimated troposphere, each external component with a nonzero std adds a
    // pseudo-observation row with 1 at its state, residual external minus state, and variance
    // std^2.
    if (opt->tropmodel == 3 || opt->tropmodel == 4) {
        double trp[3] = { 0 }, std[3] = { 0 };
        if (corrsrc_trop(&nav->corr, time, pos, trp, std)) {
            for (int i = 0; i < (opt->tropmodel == 3 ? 1 : 3); i++) {
                if (std[i] == 0.0) continue;
                int j = ppp_it(opt) + i;
                double *h = H + nv * nx;
                memset(h, 0, sizeof(double) * nx);
                h[j] = 1.0;
                v[nv] = trp[i] - x[j];
                var[nv++] = sqr(std[i]);
            }
        }
    }
    // For ionosphere model 4, each included satellite with an external value and std up to 0.5 m
    // adds a similar row on its ionosphere state.
    if (opt->ionomodel == 4) {
        double ion[MAXSAT] = { 0 }, std[MAXSAT] = { 0 };
        if (corrsrc_iono(&nav->corr, time, pos, ion, std)) {
            for (int i = 0; i < n && i < PPP_MAXOBS; i++) {
                int sat = obs[i].sat;
                if (exc[i] || sat < 1 || sat > MAXSAT) continue;
                if (ion[sat - 1] == 0.0 || std[sat - 1] > EXTIONO_CONSTR_STD) continue;
                int j = ppp_ii(opt, sat);
                double *h = H + nv * nx;
                memset(h, 0, sizeof(double) * nx);
                h[j] = 1.0;
                v[nv] = ion[sat - 1] - x[j];
                var[nv++] = sqr(std[sat - 1]);
            }
        }
    }
    return nv;
}

int residuals_ppp(int mode, const satobs_t *obs, int n, const double *rs, const double *dts,
                  const double *vare, const int *svh, const double *dr, int *exc,
                  const navdata_t *nav, const double *x, rtkstate_t *rtk, double *v, double *H,
                  double *R, double *azel)
{
    const procopts_t *opt = &rtk->opts;
    int nx = rtk->nstates, nf = nfreq_of(opt), nbf = ppp_nf(opt);
    // Mode 0 is the prefit pass and returns the row count. A positive mode is the postfit pass and
    // returns 1 on acceptance or 0 after excluding an outlier.
    int post = mode > 0, nv = 0;
    double rr[3], pos[3];
    int maxobs = -1, maxrow = 0;
    double maxres = 0.0;

    if (n > PPP_MAXOBS) n = PPP_MAXOBS;
    // The variance buffer has room for a phase and a code row for each observation and bias
    // frequency, plus the constraint rows.
    double *var = (double *)malloc(sizeof(double) * (n * nbf * 2 + PPP_NCONSTR));
    if (!var) return 0;
    for (int s = 0; s < MAXSAT; s++) {
        for (int f = 0; f < nf; f++) rtk->satstat[s].usedflag[f] = 0;
    }
    // The geometry uses the state position plus the tide displacement.
    for (int i = 0; i < 3; i++) rr[i] = x[i] + dr[i];
    xyztogeo(rr, pos);

    for (int i = 0; i < n; i++) {
        int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        const double *lam = nav->wavelen[sat - 1];
        satstatus_t *st = rtk->satstat + sat - 1;
        if (lam[0] == 0.0) continue;

        double e[3], *ae = azel + i * 2;
        double r = sagnacrange(rs + i * 6, rr, e);
        // Satellites below the elevation mask, or whose range is not positive, are excluded for
        // the rest of the epoch's passes.
        if (r <= 0.0 || sightazel(pos, e, ae) < opt->elevmask) {
            exc[i] = 1;
            continue;
        }
        int sys = satindexsys(sat, NULL);
        if (!sys || !st->valid || satunusable(sat, svh[i], opt) || exc[i]) {
            exc[i] = 1;
            continue;
        }
        double dtdx[3], dtrp = 0.0, vart = 0.0, dion = 0.0, vari = 0.0;
        if (!tropdelay_ppp(obs[i].time, pos, ae, opt, x, dtdx, nav, &dtrp, &vart) ||
            !ionodelay_ppp(obs[i].time, pos, ae, opt, sat, x, nav, &dion, &vari)) {
            // A satellite without a troposphere or ionosphere value is skipped for this pass but
            // not marked as excluded.
            continue;
        }
        double dants[NAV_NFREQ] = { 0 }, dantr[NAV_NFREQ] = { 0 };
        if (opt->posflags[0]) satpcv_ppp(rs + i * 6, rr, nav->pcvs + sat - 1, dants);
        antmodel(opt->antpcv, opt->antdelta[0], ae, opt->posflags[1], dantr);
        // The wind-up is kept in the satellite status, so each epoch continues from the last one.
        if (!windup_ppp(rtk->sol.time, sat, nav->pcvs[sat - 1].type, opt->posflags[2] ? 2 : 0,
                        rs + i * 6, rr, &st->windup)) {
            continue;
        }
        double L[NAV_NFREQ], P[NAV_NFREQ], Lc, Pc;
        correctobs_ppp(obs + i, nav, ae, opt, dantr, dants, st->windup, L, P, &Lc, &Pc);
        double mapi = ionslantfactor(pos, ae);
        int ks = clockslot(sys);

        // Even j gives the phase row and odd j the code row of frequency j/2; for example j = 3 is
        // the code of the second frequency.
        for (int j = 0; j < 2 * nbf; j++) {
            int f = j / 2, code = j % 2;
            double y, dcb = 0.0, bias = 0.0;
            if (opt->ionomodel == 3) {
                y = code ? Pc : Lc;
            } else {
                y = code ? P[f] : L[f];
                if (f == 1) dcb = -nav->rbias[0][sys == SYS_GLO ? 1 : 0][0];
            }
            if (y == 0.0) continue;
            // Ionosphere scale for frequency f: the squared wavelength ratio times the slant
            // factor, positive for code and negative for phase. For GPS L2 it is 1.647 x mapi.
            double C = sqr(lam[f] / lam[0]) * mapi * (code ? 1.0 : -1.0);
            double *h = H + nv * nx;
            memset(h, 0, sizeof(double) * nx);
            for (int k = 0; k < 3; k++) h[k] = -e[k];
            int ic = ppp_ic(opt, ks);
            double cdtr = x[ic];
            h[ic] = 1.0;
            if (opt->tropmodel == 3 || opt->tropmodel == 4) {
                int it = ppp_it(opt);
                h[it] = dtdx[0];
                if (opt->tropmodel == 4) {
                    h[it + 1] = dtdx[1];
                    h[it + 2] = dtdx[2];
                }
            }
            if (opt->ionomodel == 4) {
                int ii = ppp_ii(opt, sat);
                // With estimated ionosphere, a satellite whose state is unset contributes no rows.
                if (rtk->state[ii] == 0.0) continue;
                h[ii] = C;
            }
            // The third-frequency code row also depends on the code-bias state.
            if (f == 2 && code) {
                int id = ppp_id(opt);
                dcb += rtk->state[id];
                h[id] = 1.0;
            }
            if (!code) {
                int ib = ppp_ib(opt, sat, f);
                bias = x[ib];
                // Phase rows need a set bias state; one not yet started adds no row.
                if (bias == 0.0) continue;
                h[ib] = 1.0;
            }
            // Observed minus modelled: geometric range, receiver clock less satellite clock,
            // troposphere, scaled ionosphere, code bias and phase bias.
            double res = y - (r + cdtr - VZ_CLIGHT * dts[i * 2] + dtrp + C * dion + dcb + bias);
            if (code) {
                st->coderes[f] = res;
            } else {
                st->phaseres[f] = res;
            }
            // The variance adds troposphere, scaled ionosphere and ephemeris terms to the
            // measurement noise.
            double vr = measvar_ppp(sat, sys, ae[1], f, code, opt) + vart + sqr(C) * vari + vare[i];
            if (sys == SYS_GLO && code) vr += VAR_GLOCODE;
            if (dbggetlevel() >= 4) {
                dbgprint(4,
                         "sat=%2d %s%d res=%9.4f obs=%14.6f el=%5.2f r=%13.6f dts=%13.6f "
                         "dtr=%11.4f dion=%5.2f dTrp=%9.6f bias=%6.4f\n",
                         sat, code ? "P" : "L", f + 1, res, y, ae[1] * VZ_R2D, r,
                         VZ_CLIGHT * dts[i * 2], cdtr, dion, dtrp, bias);
            }
            // A prefit row beyond maxinnov is dropped and the satellite is marked excluded; its
            // remaining rows in this pass are still tried.
            if (!post && opt->maxinnov > 0.0 && fabs(res) > opt->maxinnov) {
                dbgprint(2, "outlier (%d) rejected sat=%2d %s%d res=%9.4f el=%4.1f\n", mode, sat,
                         code ? "P" : "L", f + 1, res, ae[1] * VZ_R2D);
                exc[i] = 1;
                st->rejectcount[code]++;
                continue;
            }
            // Postfit residuals track the largest one beyond 4 sigma; with vr = 0.01 the limit is
            // 0.4 m.
            if (post && fabs(res) > sqrt(vr) * POSTFIT_SIGMA && fabs(res) > maxres) {
                maxres = fabs(res);
                maxobs = i;
                maxrow = j;
            }
            if (!code) st->usedflag[f] = 1;
            v[nv] = res;
            var[nv++] = vr;
        }
    }
    int stat = 1;
    // Only the single worst satellite is excluded per pass, and the 0 return makes pppos repeat
    // the update without it.
    if (post && maxobs >= 0) {
        dbgprint(2, "outlier (%d) rejected sat=%2d %s%d res=%9.4f el=%4.1f\n", mode,
                 obs[maxobs].sat, maxrow % 2 ? "P" : "L", maxrow / 2 + 1, maxres,
                 azel[maxobs * 2 + 1] * VZ_R2D);
        exc[maxobs] = 1;
        rtk->satstat[obs[maxobs].sat - 1].rejectcount[maxrow % 2]++;
        stat = 0;
    }
    nv += constraints_ppp(obs, n, exc, nav, x, pos, azel, rtk, v + nv, H + nv * nx, var + nv);
    // R is diagonal, nv by nv, in the order the rows were built.
    for (int i = 0; i < nv; i++) {
        for (int j = 0; j < nv; j++) R[i + j * nv] = i == j ? var[i] : 0.0;
    }
    free(var);
    return post ? stat : nv;
}

/* ---- external correction source -------------------------------------------- */

int corrsrc_read(corrsrc_t *, const char *)
{
    return 0;
}

void corrsrc_free(corrsrc_t *) {}

int corrsrc_trop(const corrsrc_t *, epochtime_t, const double *, double *, double *)
{
    return 0;
}

int corrsrc_iono(const corrsrc_t *, epochtime_t, const double *, double *, double *)
{
    return 0;
}
