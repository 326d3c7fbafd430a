/*
 * Relative positioning (RTK): an extended Kalman filter of the rover
 * position (optionally velocity and acceleration), ionosphere, troposphere
 * and GLONASS hardware-bias states and one single-differenced phase bias per
 * satellite and frequency, updated with double-differenced carrier-phase and
 * code residuals between rover and base; cycle slips from the loss-of-lock
 * indicators and the geometry-free combination.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Reference wavelength for the ionosphere states: ddres scales each ionosphere coefficient by the
// square of the signal's wavelength divided by this value.
static const double LAMBDA_L1 = 0.19029367279836487;
// Time tolerance in seconds. detslp_ll skips a phase whose time is within it of the stored phase
// time, and intpres treats base epochs this close together as the same epoch.
static const double DTTOL = 0.005;
// Variances used when the kinematic states are seeded or reset. INIT_ACC is nonzero because a zero
// state counts as unset everywhere, and udposdynamics only propagates states with a nonzero value.
static const double VAR_POS = 900.0, VAR_VEL = 100.0, VAR_ACC = 100.0, INIT_ACC = 1e-6;
static const double VAR_FIXPOS = 1e-8;
// Epoch count: udion clears a satellite's ionosphere state once the outage counters on both of the
// first two frequencies exceed it.
static const unsigned ION_OUTAGE = 120;
// INIT_GRA, like INIT_HWBIAS below, is a tiny nonzero seed that marks the state as set. PRN_GRA is
// the fraction of the zenith-delay process-noise sigma given to each gradient.
static const double INIT_ZWD = 0.15, INIT_GRA = 1e-6, VAR_GRA = 1e-6, PRN_GRA = 0.3;
static const double INIT_HWBIAS = 1e-6, VAR_HWBIAS = 1.0, PRN_HWBIAS = 1e-12;
// constbl drops the baseline-length row while the mean position variance exceeds (0.1·length)².
// For example, a 100 m baseline needs a variance below 100 m².
static const double BL_NONLINEAR = 0.1;
// Multiplier on the row sigma above which valpos reports a post-fit residual.
static const double POSTFIT_SIGMA = 4.0;
// A solution with fewer satellites used on the first frequency than this loses its status.
static const int MIN_SATS = 4;
// Base frequencies and channel spacings that glochancorr uses to turn a GLONASS wavelength back
// into a channel number.
static const double GLO_F1 = 1602e6, GLO_DF1 = 562.5e3, GLO_F2 = 1246e6, GLO_DF2 = 437.5e3;

static double sqr(double x)
{
    return x * x;
}

/* ---- state layout ----------------------------------------------------------- */

int rel_np(const procopts_t *opt)
{
    // The state vector begins with 3 position states, or 9 states (position, velocity,
    // acceleration) when dynamics is on. The later blocks sit 18 slots after this block.
    return opt->dynamics ? 9 : 3;
}
static int rel_ni(const procopts_t *opt)
{
    // One ionosphere state per satellite, and only under ionosphere model 4.
    return opt->ionomodel == 4 ? MAXSAT : 0;
}
static int rel_nt(const procopts_t *opt)
{
    // Tropospheric model 3 gives one zenith wet delay per receiver (2 states). Model 4 adds two
    // gradients per receiver (6 states).
    return opt->tropmodel == 3 ? 2 : (opt->tropmodel == 4 ? 6 : 0);
}
static int rel_nl(const procopts_t *opt)
{
    // Two receiver hardware-bias states, one for each of the first two frequencies, exist only
    // when ambglo is 2.
    return opt->ambglo == 2 ? 2 : 0;
}
int rel_nf(const procopts_t *opt)
{
    // Frequencies carried per satellite in residuals and bias states: 1 under model 3, because the
    // two frequencies are merged into one combination; otherwise nfreq capped at NAV_NFREQ.
    return opt->ionomodel == 3 ? 1 : (opt->nfreq < NAV_NFREQ ? opt->nfreq : NAV_NFREQ);
}
int rel_ii(const procopts_t *opt, int sat)
{
    // sat is 1-based, so satellite 1 occupies the first ionosphere slot.
    return rel_np(opt) + 18 + sat - 1;
}
int rel_it(const procopts_t *opt, int rcv)
{
    // rcv 0 is the rover and rcv 1 is the base. Under model 4, rcv·6/2 puts the base block 3
    // states after the rover's; under model 3 it is 1 state after.
    return rel_np(opt) + 18 + rel_ni(opt) + rcv * rel_nt(opt) / 2;
}
int rel_il(const procopts_t *opt, int f)
{
    // f is 0 or 1 and indexes the hardware-bias pair placed after the troposphere block.
    return rel_np(opt) + 18 + rel_ni(opt) + rel_nt(opt) + f;
}
int rel_ib(const procopts_t *opt, int sat, int f)
{
    // Phase-bias states come last, MAXSAT per frequency. For example, satellite 5 on frequency
    // index 1 is at the block start + MAXSAT + 4.
    return rel_np(opt) + 18 + rel_ni(opt) + rel_nt(opt) + rel_nl(opt) + MAXSAT * f + sat - 1;
}

int sysgroupmatch(int sat)
{
    // Maps a satellite to one of the five groups ddres loops over. GPS, QZSS and SBAS share group
    // 0 and therefore one reference satellite. -1 matches no group, so such satellites never enter
    // a double difference.
    switch (satindexsys(sat, NULL)) {
    case SYS_GPS:
    case SYS_QZS:
    case SYS_SBS: return 0;
    case SYS_GLO: return 1;
    case SYS_GAL: return 2;
    case SYS_BDS: return 3;
    case SYS_IRN: return 4;
    default: return -1;
    }
}

void initstate(rtkstate_t *rtk, double value, double var, int i)
{
    int n = rtk->nstates;
    // An index outside the state vector is ignored, so layout indices past nstates are harmless.
    if (i < 0 || i >= n) return;
    rtk->state[i] = value;
    // Covariance is column-major n×n. The row and column of state i are zeroed except for the
    // diagonal. Calling this with value 0 and variance 0 is how a state is removed, since zero
    // means unset.
    for (int j = 0; j < n; j++) rtk->cov[i + j * n] = rtk->cov[j + i * n] = i == j ? var : 0.0;
}

double baselinelen(const double *ru, const double *rb, double *dr)
{
    // dr receives the rover-minus-base vector; the return value is its length.
    for (int i = 0; i < 3; i++) dr[i] = ru[i] - rb[i];
    return veclen(dr, 3);
}

/* ---- time update ------------------------------------------------------------ */

void udpos(rtkstate_t *rtk, double tt)
{
    const procopts_t *opt = &rtk->opts;
    double *x = rtk->state, *P = rtk->cov;
    int n = rtk->nstates;

    dbgprint(3, "udpos   : tt=%.3f\n", tt);
    // Fixed mode pins the position to the configured rover coordinates with a near-zero variance
    // every epoch and skips all propagation.
    if (opt->posmode == PMODE_FIXED) {
        for (int i = 0; i < 3; i++) initstate(rtk, opt->roverpos[i], VAR_FIXPOS, i);
        return;
    }
    // A zero position means the filter was never seeded. Position and velocity come from
    // sol.pos[0..5], and acceleration gets the nonzero seed.
    if (veclen(x, 3) <= 0.0) {
        for (int i = 0; i < 3; i++) initstate(rtk, rtk->sol.pos[i], VAR_POS, i);
        if (opt->dynamics) {
            for (int i = 3; i < 6; i++) initstate(rtk, rtk->sol.pos[i], VAR_VEL, i);
            for (int i = 6; i < 9; i++) initstate(rtk, INIT_ACC, VAR_ACC, i);
        }
    }
    // Static mode keeps the filtered position and adds no process noise.
    if (opt->posmode == PMODE_STATIC) return;
    if (!opt->dynamics) {
        // Kinematic mode without dynamics re-seeds the position from sol.pos every epoch, so no
        // position memory carries over between epochs.
        for (int i = 0; i < 3; i++) initstate(rtk, rtk->sol.pos[i], VAR_POS, i);
        return;
    }
    // Mean of the three position variances. Above VAR_POS, all nine kinematic states restart from
    // the current solution instead of being propagated.
    double var = (P[0] + P[1 + n] + P[2 + 2 * n]) / 3.0;
    if (var > VAR_POS) {
        for (int i = 0; i < 3; i++) initstate(rtk, rtk->sol.pos[i], VAR_POS, i);
        for (int i = 3; i < 6; i++) initstate(rtk, rtk->sol.pos[i], VAR_VEL, i);
        for (int i = 6; i < 9; i++) initstate(rtk, INIT_ACC, VAR_ACC, i);
        dbgprint(2, "reset rtk position due to large variance: var=%.3f\n", var);
        return;
    }
    // Only the dynamics case reaches propagation.
    udposdynamics(rtk, tt);
}

void udposdynamics(rtkstate_t *rtk, double tt)
{
    const procopts_t *opt = &rtk->opts;
    double *x = rtk->state, *P = rtk->cov;
    int n = rtk->nstates;

    // Collects the active states (nonzero value and positive variance); the transition is applied
    // only among them.
    int *ix = (int *)malloc(sizeof(int) * n), nx = 0;
    if (!ix) return;
    for (int i = 0; i < n; i++) {
        if (x[i] != 0.0 && P[i + i * n] > 0.0) ix[nx++] = i;
    }
    // The loops below read ix[0..8] as position, velocity and acceleration, so fewer than nine
    // active states skips propagation.
    if (nx < 9) {
        free(ix);
        return;
    }
    /* F = I + tt on (i, i+3) for i < 6 and tt^2/2 on (i, i+6) for i < 3, over
     * the valid states: x = F x; P = F P F' touching rows and columns 0..5 */
    double t2 = tt * tt / 2.0;
    // Constant-acceleration step: each position gains tt·velocity + tt²/2·acceleration, and each
    // velocity gains tt·acceleration. With tt=1, velocity 2 and acceleration 0.5, the position
    // grows by 2.25.
    for (int i = 0; i < 6; i++) x[ix[i]] += tt * x[ix[i + 3]] + (i < 3 ? t2 * x[ix[i + 6]] : 0.0);
    // First pass forms F·P row by row. Ascending order matters: row r reads rows r+3 and r+6, and
    // those are changed only later in the loop or never, so every read sees the pre-update values.
    for (int r = 0; r < 6; r++) {
        for (int c = 0; c < nx; c++) {
            double *p = P + ix[r] + ix[c] * n;
            *p += tt * P[ix[r + 3] + ix[c] * n] + (r < 3 ? t2 * P[ix[r + 6] + ix[c] * n] : 0.0);
        }
    }
    // Second pass multiplies by F' column by column on the result of the first pass. The same
    // ascending-order argument applies to columns.
    for (int c = 0; c < 6; c++) {
        for (int r = 0; r < nx; r++) {
            double *p = P + ix[r] + ix[c] * n;
            *p += tt * P[ix[r] + ix[c + 3] * n] + (c < 3 ? t2 * P[ix[r] + ix[c + 6] * n] : 0.0);
        }
    }
    free(ix);
    // Acceleration process noise: the horizontal variance procnoise[3]²·|tt| is used twice and the
    // vertical variance procnoise[4]²·|tt| once, in local axes.
    double pos[3], Qe[9] = { 0 }, Q[9];
    Qe[0] = sqr(opt->procnoise[3]) * fabs(tt);
    Qe[4] = Qe[0];
    Qe[8] = sqr(opt->procnoise[4]) * fabs(tt);
    xyztogeo(x, pos);
    // The local covariance is rotated into ECEF at the current position, then added to the
    // acceleration block at states 6..8.
    enucovtoxyz(pos, Qe, Q);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) P[i + 6 + (j + 6) * n] += Q[i + j * 3];
    }
}

void udion(rtkstate_t *rtk, double tt, double bl, const int *sat, int ns)
{
    const procopts_t *opt = &rtk->opts;
    int n = rtk->nstates;
    // Removes the ionosphere state of any satellite, not only visible ones, whose first two
    // frequencies have both been missing for more than ION_OUTAGE epochs.
    for (int s = 1; s <= MAXSAT; s++) {
        int j = rel_ii(opt, s);
        if (rtk->state[j] != 0.0 && rtk->satstat[s - 1].outagecount[0] > ION_OUTAGE &&
            rtk->satstat[s - 1].outagecount[1] > ION_OUTAGE) {
            initstate(rtk, 0.0, 0.0, j);
        }
    }
    for (int i = 0; i < ns; i++) {
        int j = rel_ii(opt, sat[i]);
        if (rtk->state[j] == 0.0) {
            // New states start at a nonzero marker. Their sigma grows with baseline per 10 km; for
            // example, initstd[1]=0.03 and bl=5000 m give 0.015 m.
            initstate(rtk, 1e-6, sqr(opt->initstd[1] * bl / 1e4), j);
        } else {
            double el = rtk->satstat[sat[i] - 1].azel[1];
            // Existing states get random-walk noise scaled by baseline and cos(elevation), so low
            // satellites gain more variance.
            rtk->cov[j + j * n] += sqr(opt->procnoise[1] * bl / 1e4 * cos(el)) * fabs(tt);
        }
    }
}

void udtrop(rtkstate_t *rtk, double tt, double bl)
{
    const procopts_t *opt = &rtk->opts;
    int n = rtk->nstates;
    (void)bl;
    // Loops over the rover (r=0) and the base (r=1). Under model 4, the two gradient states sit
    // right after each zenith delay, which ++j walks through.
    for (int r = 0; r < 2; r++) {
        int j = rel_it(opt, r);
        if (rtk->state[j] == 0.0) {
            initstate(rtk, INIT_ZWD, sqr(opt->initstd[2]), j);
            if (opt->tropmodel == 4) {
                for (int k = 0; k < 2; k++) initstate(rtk, INIT_GRA, VAR_GRA, ++j);
            }
        } else {
            rtk->cov[j + j * n] += sqr(opt->procnoise[2]) * fabs(tt);
            if (opt->tropmodel == 4) {
                for (int k = 0; k < 2; k++) {
                    ++j;
                    // Gradients receive PRN_GRA times the zenith-delay sigma.
                    rtk->cov[j + j * n] += sqr(opt->procnoise[2] * PRN_GRA) * fabs(tt);
                }
            }
        }
    }
}

void udrcvbias(rtkstate_t *rtk, double tt)
{
    const procopts_t *opt = &rtk->opts;
    int n = rtk->nstates;
    for (int f = 0; f < 2; f++) {
        int j = rel_il(opt, f);
        if (rtk->state[j] == 0.0) {
            // Hardware biases start at a small nonzero seed with unit variance.
            initstate(rtk, INIT_HWBIAS, VAR_HWBIAS, j);
        } else if (rtk->fixcount >= opt->holdfixmin && rtk->sol.ratio > opt->arthres[0] &&
                   j < rtk->nfixstates) {
            // After at least holdfixmin consecutive fixed epochs with a ratio above the threshold,
            // the bias takes the fixed-solution value and variance, provided the index lies within
            // the fixed state vector.
            initstate(rtk, rtk->fixstate[j], rtk->fixcov[j + j * rtk->nfixstates], j);
        } else {
            // Otherwise the bias gets a very small random-walk noise.
            rtk->cov[j + j * n] += PRN_HWBIAS * fabs(tt);
        }
    }
}

/* Single difference rover minus base of phase (kind 0) or code (1). */
static double sdmeas(const satobs_t *obs, int i, int j, int f, int kind)
{
    // A frequency index out of range yields 0, and zero is the "missing" value throughout, as it
    // is for a missing rover or base value.
    if (f < 0 || f >= NAV_NFREQ) return 0.0;
    double a = kind ? obs[i].range[f] : obs[i].phase[f];
    double b = kind ? obs[j].range[f] : obs[j].phase[f];
    return a == 0.0 || b == 0.0 ? 0.0 : a - b;
}

static double gfmeas(const satobs_t *obs, int iu, int ir, const navdata_t *nav, int f2)
{
    const double *lam = nav->wavelen[obs[iu].sat - 1];
    // Single-differenced phases converted to meters with this satellite's wavelengths. A missing
    // wavelength gives a zero product, which also yields 0.
    double a = lam[0] * sdmeas(obs, iu, ir, 0, 0), b = lam[f2] * sdmeas(obs, iu, ir, f2, 0);
    return a == 0.0 || b == 0.0 ? 0.0 : a - b;
}

/* Single-differenced geometry-free phase L1-L2 and L1-L5 (m); 0 when a
 * phase or a wavelength is missing. */
static double gfmeas12(const satobs_t *obs, int iu, int ir, const navdata_t *nav)
{
    return gfmeas(obs, iu, ir, nav, 1);
}

static double gfmeas15(const satobs_t *obs, int iu, int ir, const navdata_t *nav)
{
    return gfmeas(obs, iu, ir, nav, 2);
}

void detslp_ll(rtkstate_t *rtk, const satobs_t *obs, int i, int rcv)
{
    // Only the configured frequencies, capped at NAV_NFREQ, are checked.
    int sat = obs[i].sat, nf = rtk->opts.nfreq < NAV_NFREQ ? rtk->opts.nfreq : NAV_NFREQ;
    satstatus_t *st = rtk->satstat + sat - 1;
    for (int f = 0; f < nf; f++) {
        // Skips a missing phase, or an epoch already processed for this receiver (phase time equal
        // to the one stored by keepphases), so one loss-of-lock flag is not applied twice.
        if (obs[i].phase[f] == 0.0 ||
            fabs(etimediff(obs[i].time, st->phasetime[rcv - 1][f])) < DTTOL) {
            continue;
        }
        // The previous two LLI bits are kept in a two-bit field at position 0 for the rover and 2
        // for the base.
        int pos = rcv == 1 ? 0 : 2;
        uint32 prev = rdbitsu(st->slipflag + f, pos, 2);
        uint32 lli = obs[i].lli[f] & 3, slip = 0;
        // Forward processing takes the slip from the current LLI. Backward processing (negative
        // gap) takes the LLI stored at the previously processed epoch, which is the later one in
        // time.
        if (rtk->epochgap >= 0.0) {
            if (lli & 1) {
                errtextadd(rtk, "slip detected forward  (sat=%2d rcv=%d F=%d LLI=%x)\n", sat, rcv,
                           f + 1, lli);
            }
            slip = lli;
        } else {
            if (prev & 1) {
                errtextadd(rtk, "slip detected backward (sat=%2d rcv=%d F=%d LLI=%x)\n", sat, rcv,
                           f + 1, prev);
            }
            slip = prev;
        }
        // A change in the half-cycle bit (bit 1) between epochs, in either direction, counts as a
        // slip.
        if (((prev & 2) && !(lli & 2)) || (!(prev & 2) && (lli & 2))) {
            errtextadd(rtk, "slip detected half-cyc (sat=%2d rcv=%d F=%d LLI=%x->%x)\n", sat, rcv,
                       f + 1, prev, lli);
            slip |= 1;
        }
        // Stores this epoch's LLI for the next call, then ORs the slip bits into the flag that
        // udbias tests with &1.
        wrbitsu(st->slipflag + f, pos, 2, lli);
        st->slipflag[f] |= (uint8)slip;
        st->halfvalid[f] = (lli & 2) ? 0 : 1;
    }
}

static void detslp_gf(rtkstate_t *rtk, const satobs_t *obs, int iu, int ir, const navdata_t *nav,
                      int f2)
{
    int sat = obs[iu].sat;
    satstatus_t *st = rtk->satstat + sat - 1;
    double g1 = f2 == 1 ? gfmeas12(obs, iu, ir, nav) : gfmeas15(obs, iu, ir, nav);
    // With no geometry-free value this epoch, the previous value stays stored for the next
    // comparison.
    if (g1 == 0.0) return;
    double *prev = f2 == 1 ? &st->gfprev : &st->gf15prev, g0 = *prev;
    *prev = g1;
    // The first valid epoch (g0 zero) only stores. Otherwise a jump beyond gfslipthres marks both
    // frequencies. For example, a threshold of 0.05 with 1.20→1.30 m is a slip.
    if (g0 != 0.0 && fabs(g1 - g0) > rtk->opts.gfslipthres) {
        st->slipflag[0] |= 1;
        st->slipflag[f2] |= 1;
        errtextadd(rtk,
                   f2 == 1 ? "slip detected GF2_jump (sat=%2d GF_L1_L2=%.3f %.3f)\n"
                           : "slip detected GF5_jump (sat=%2d GF_L1_L5=%.3f %.3f)\n",
                   sat, g0, g1);
    }
}

void detslp_gf_L1L2(rtkstate_t *rtk, const satobs_t *obs, int iu, int ir, const navdata_t *nav)
{
    // The L1-L2 test needs at least two configured frequencies.
    if (rtk->opts.nfreq >= 2) detslp_gf(rtk, obs, iu, ir, nav, 1);
}

void detslp_gf_L1L5(rtkstate_t *rtk, const satobs_t *obs, int iu, int ir, const navdata_t *nav)
{
    // The L1-L5 test needs at least three configured frequencies.
    if (rtk->opts.nfreq >= 3) detslp_gf(rtk, obs, iu, ir, nav, 2);
}

void dopslipcheck(rtkstate_t *, const satobs_t *, int, int) {}

void udbias(rtkstate_t *rtk, double tt, const satobs_t *obs, const int *sat, const int *iu,
            const int *ir, int ns, const navdata_t *nav)
{
    const procopts_t *opt = &rtk->opts;
    int n = rtk->nstates, NF = rel_nf(opt), nf = opt->nfreq < NAV_NFREQ ? opt->nfreq : NAV_NFREQ;

    for (int i = 0; i < ns; i++) {
        satstatus_t *st = rtk->satstat + sat[i] - 1;
        // Clears the two low slip bits so the detectors below set only this epoch's slips.
        for (int k = 0; k < nf; k++) st->slipflag[k] &= 0xFC;
        detslp_ll(rtk, obs, iu[i], 1);
        detslp_ll(rtk, obs, ir[i], 2);
        detslp_gf_L1L2(rtk, obs, iu[i], ir[i], nav);
        detslp_gf_L1L5(rtk, obs, iu[i], ir[i], nav);
        dopslipcheck(rtk, obs, iu[i], 1);
        dopslipcheck(rtk, obs, ir[i], 2);
        for (int k = 0; k < NF; k++) {
            // halfvalid is recomputed from both receivers: a half-cycle flag on either one marks
            // the frequency invalid.
            st->halfvalid[k] = ((obs[iu[i]].lli[k] & 2) || (obs[ir[i]].lli[k] & 2)) ? 0 : 1;
        }
    }
    // One bias estimate per common satellite, refilled for each frequency.
    double *bias = (double *)calloc(ns > 0 ? ns : 1, sizeof(double));
    if (!bias) return;
    for (int k = 0; k < NF; k++) {
        for (int s = 1; s <= MAXSAT; s++) {
            satstatus_t *st = rtk->satstat + s - 1;
            int j = rel_ib(opt, s, k);
            // Every satellite's outage counter rises each epoch; relpos zeroes it for satellites
            // used in the update. reset holds once the count exceeds outagelimit.
            int reset = ++st->outagecount[k] > (uint32)opt->outagelimit;
            // With ambres 2 or fixed mode, every bias state is cleared every epoch, so biases are
            // rebuilt from the measurements below.
            if ((opt->ambres == 2 || opt->posmode == PMODE_FIXED) && rtk->state[j] != 0.0) {
                initstate(rtk, 0.0, 0.0, j);
            } else if (reset && rtk->state[j] != 0.0) {
                initstate(rtk, 0.0, 0.0, j);
                dbgprint(3, "udbias : obs outage counter overflow (sat=%3d L%d n=%d)\n", s, k + 1,
                         st->outagecount[k]);
                st->outagecount[k] = 0;
            }
            // A negative lock count makes the satellite wait lockmin epochs, counted up by relpos,
            // before it is treated as locked.
            if (opt->ambres != 2 && reset) st->lockcount[k] = -opt->lockmin;
        }
        for (int i = 0; i < ns; i++) {
            int j = rel_ib(opt, sat[i], k);
            satstatus_t *st = rtk->satstat + sat[i] - 1;
            // Random-walk noise on each common satellite's bias, applied before any slip reset.
            rtk->cov[j + j * n] += sqr(opt->procnoise[0]) * fabs(tt);
            int slip = st->slipflag[k];
            // The model-3 combination also uses the second frequency, so a slip there resets the
            // combined bias too.
            if (opt->ionomodel == 3) slip |= st->slipflag[1];
            if (opt->ambres != 2 && (slip & 1)) {
                initstate(rtk, 0.0, 0.0, j);
                st->lockcount[k] = -opt->lockmin;
            }
        }
        double offset = 0.0;
        int cnt = 0;
        for (int i = 0; i < ns; i++) {
            const double *lam = nav->wavelen[sat[i] - 1];
            bias[i] = 0.0;
            if (opt->ionomodel != 3) {
                double cp = sdmeas(obs, iu[i], ir[i], k, 0), pr = sdmeas(obs, iu[i], ir[i], k, 1);
                if (cp == 0.0 || pr == 0.0 || lam[k] <= 0.0) continue;
                // Phase-minus-code bias in cycles, from single differences.
                bias[i] = cp - pr / lam[k];
            } else {
                double cp1 = sdmeas(obs, iu[i], ir[i], 0, 0), cp2 = sdmeas(obs, iu[i], ir[i], 1, 0);
                double pr1 = sdmeas(obs, iu[i], ir[i], 0, 1), pr2 = sdmeas(obs, iu[i], ir[i], 1, 1);
                if (cp1 == 0.0 || cp2 == 0.0 || pr1 == 0.0 || pr2 == 0.0 || lam[0] <= 0.0 ||
                    lam[1] <= 0.0) {
                    continue;
                }
                // Model 3 uses the ionosphere-free weights, written with wavelengths, so the bias
                // is in meters. w1+w2=1, and w1 equals f1²/(f1²−f2²) because f∝1/λ.
                double d = sqr(lam[1]) - sqr(lam[0]);
                double w1 = sqr(lam[1]) / d, w2 = -sqr(lam[0]) / d;
                bias[i] = (w1 * lam[0] * cp1 + w2 * lam[1] * cp2) - (w1 * pr1 + w2 * pr2);
            }
            int j = rel_ib(opt, sat[i], k);
            if (rtk->state[j] != 0.0) {
                // Mean disagreement between the measured biases and the existing states, over
                // satellites that already have a state.
                offset += bias[i] - rtk->state[j];
                cnt++;
            }
        }
        // The mean is added to every active bias of this frequency, not only the common
        // satellites, so old states follow a shift shared by all measured biases. For example,
        // differences of 3 and 5 add 4 to each.
        if (cnt > 0) {
            for (int s = 1; s <= MAXSAT; s++) {
                int j = rel_ib(opt, s, k);
                if (rtk->state[j] != 0.0) rtk->state[j] += offset / cnt;
            }
        }
        for (int i = 0; i < ns; i++) {
            int j = rel_ib(opt, sat[i], k);
            // Only satellites with a measured bias and no state are seeded, using the variance
            // initstd[0]².
            if (bias[i] == 0.0 || rtk->state[j] != 0.0) continue;
            initstate(rtk, bias[i], sqr(opt->initstd[0]), j);
        }
    }
    free(bias);
}

void udstate(rtkstate_t *rtk, const satobs_t *obs, const int *sat, const int *iu, const int *ir,
             int ns, const navdata_t *nav)
{
    const procopts_t *opt = &rtk->opts;
    // tt is the epoch gap, which is negative when processing backward. The order is position,
    // ionosphere, troposphere, receiver bias, phase bias; the last runs only in kinematic-class
    // modes.
    double tt = rtk->epochgap, dr[3];

    udpos(rtk, tt);
    if (opt->ionomodel == 4) {
        double bl = baselinelen(rtk->state, rtk->basestate, dr);
        udion(rtk, tt, bl, sat, ns);
    }
    if (opt->tropmodel >= 3) udtrop(rtk, tt, 0.0);
    if (opt->ambglo == 2 && (opt->navisys & SYS_GLO)) udrcvbias(rtk, tt);
    if (opt->posmode >= PMODE_KINEMA) udbias(rtk, tt, obs, sat, iu, ir, ns, nav);
}

/* ---- undifferenced residuals ------------------------------------------------ */

static void zdressat(int base, double r, const satobs_t *obs, const navdata_t *nav,
                     const double *azel, const double *dant, const procopts_t *opt, double *y)
{
    const double *lam = nav->wavelen[obs->sat - 1];
    int NF = rel_nf(opt);
    // Zero marks an invalid residual for ddvalid, so every skipped case leaves zeros.
    for (int i = 0; i < NF * 2; i++) y[i] = 0.0;

    // Model 3 forms one ionosphere-free phase in y[0] and one code in y[1]. A missing wavelength
    // or an SNR-masked frequency on either band drops the satellite entirely.
    if (opt->ionomodel == 3) {
        if (lam[0] == 0.0 || lam[1] == 0.0) return;
        if (snrmaskcheck(base, 0, azel[1], obs->snr[0] * 0.25, &opt->cn0mask) ||
            snrmaskcheck(base, 1, azel[1], obs->snr[1] * 0.25, &opt->cn0mask)) {
            return;
        }
        double f1 = VZ_CLIGHT / lam[0], f2 = VZ_CLIGHT / lam[1];
        // c1+c2=1, so the combination keeps the geometric range, and the antenna offsets are
        // combined with the same weights.
        double c1 = f1 * f1 / (f1 * f1 - f2 * f2), c2 = -f2 * f2 / (f1 * f1 - f2 * f2);
        double dantif = c1 * dant[0] + c2 * dant[1];
        if (obs->phase[0] != 0.0 && obs->phase[1] != 0.0) {
            y[0] = c1 * obs->phase[0] * lam[0] + c2 * obs->phase[1] * lam[1] - r - dantif;
        }
        if (obs->range[0] != 0.0 && obs->range[1] != 0.0) {
            y[1] = c1 * obs->range[0] + c2 * obs->range[1] - r - dantif;
        }
        return;
    }
    // Per-frequency layout: NF phase residuals in meters, then NF code residuals, each being the
    // measurement minus the modelled range minus the antenna offset.
    for (int i = 0; i < NF; i++) {
        if (lam[i] == 0.0) continue;
        if (snrmaskcheck(base, i, azel[1], obs->snr[i] * 0.25, &opt->cn0mask)) continue;
        if (obs->phase[i] != 0.0) y[i] = obs->phase[i] * lam[i] - r - dant[i];
        if (obs->range[i] != 0.0) y[i + NF] = obs->range[i] - r - dant[i];
    }
}

int zdres(int base, const satobs_t *obs, int n, const double *rs, const double *dts, const int *svh,
          const navdata_t *nav, const double *rr, const procopts_t *opt, int index, double *y,
          double *e, double *azel)
{
    int NF = rel_nf(opt);
    double rrr[3], pos[3], disp[3];
    const double zazel[2] = { 0.0, 90.0 * VZ_D2R };

    // Clears every residual first. A zero receiver position returns 0 so callers can report a
    // position error.
    for (int i = 0; i < n * NF * 2; i++) y[i] = 0.0;
    if (n <= 0 || veclen(rr, 3) <= 0.0) return 0;
    for (int i = 0; i < 3; i++) rrr[i] = rr[i];
    // Earth tide displacement is added to a copy of the receiver position before any geometry is
    // formed.
    if (opt->tidecorr) {
        tidedisp(etimegps2utc(obs[0].time), rrr, opt->tidecorr, &nav->erp, opt->oceanload[base],
                 disp);
        for (int i = 0; i < 3; i++) rrr[i] += disp[i];
    }
    xyztogeo(rrr, pos);
    // Hydrostatic zenith delay at elevation 90° with last argument 0. Only this part is modelled
    // here; the wet part comes from the troposphere states.
    double zhd = tropsaast(obs[0].time, pos, zazel, 0.0);
    for (int i = 0; i < n; i++) {
        double r = sagnacrange(rs + i * 6, rrr, e + i * 3);
        // A non-positive range, elevation below the mask, or an unusable satellite leaves that
        // satellite's residuals at zero.
        if (r <= 0.0) continue;
        if (sightazel(pos, e + i * 3, azel + i * 2) < opt->elevmask) continue;
        if (satunusable(obs[i].sat, svh[i], opt)) continue;
        // Subtracts the satellite clock, the first of two values per satellite, and adds the
        // mapped hydrostatic delay to the modelled range.
        r += -VZ_CLIGHT * dts[i * 2];
        r += tropmapf(obs[i].time, pos, azel + i * 2, NULL) * zhd;
        double dant[NAV_NFREQ] = { 0 };
        antmodel(opt->antpcv + index, opt->antdelta[index], azel + i * 2, opt->posflags[1], dant);
        zdressat(base, r, obs + i, nav, azel + i * 2, dant, opt, y + i * NF * 2);
    }
    // Returns 1 even when every satellite was skipped; the caller then finds no double
    // differences.
    return 1;
}

int selsat(const satobs_t *obs, const double *azel, int nu, int nr, const procopts_t *opt, int *sat,
           int *iu, int *ir)
{
    int ns = 0;
    // Merge walk over rover records [0,nu) and base records [nu,nu+nr), both sorted by satellite
    // number. On a mismatch, the smaller side advances alone by undoing the other increment. For
    // example, rover 3,5,7 against base 5,7 pairs 5 and 7. The elevation test uses the base
    // geometry.
    for (int i = 0, j = nu; i < nu && j < nu + nr; i++, j++) {
        if (obs[i].sat < obs[j].sat) {
            j--;
        } else if (obs[i].sat > obs[j].sat) {
            i--;
        } else if (azel[1 + j * 2] >= opt->elevmask) {
            sat[ns] = obs[i].sat;
            iu[ns] = i;
            ir[ns++] = j;
        }
    }
    return ns;
}

/* Base epoch kept for interpolation, shared by all states. */
static struct {
    int n;
    satobs_t obs[REL_MAXBASE];
    double y[REL_MAXBASE * NAV_NFREQ * 2];
} basekeep;

void intpres_reset(void)
{
    // Clears the kept base epoch so the next intpres call stores a new one.
    basekeep.n = 0;
}

double intpres(epochtime_t time, satobs_t *obs, int n, const navdata_t *nav, rtkstate_t *rtk,
               double *y)
{
    const procopts_t *opt = &rtk->opts;
    int NF = rel_nf(opt);
    // tt is the age of the current base epoch relative to the rover time.
    double tt = etimediff(time, obs[0].time);

    if (n > REL_MAXBASE) n = REL_MAXBASE; /* the kept epoch holds 64 records */
    // With nothing kept, or a base epoch coinciding with the rover time, this epoch is stored and
    // used as is.
    if (basekeep.n == 0 || fabs(tt) < DTTOL) {
        basekeep.n = n;
        memcpy(basekeep.obs, obs, sizeof(satobs_t) * n);
        memcpy(basekeep.y, y, sizeof(double) * n * NF * 2);
        return tt;
    }
    double ttb = etimediff(time, basekeep.obs[0].time);
    // No interpolation when the kept epoch is older than twice maxage, or when it is the same
    // epoch as the current one (equal ages would divide by zero below).
    if (fabs(ttb) > opt->maxage * 2.0 || ttb == tt) return tt;

    int nb = basekeep.n;
    double *rs = mtxalloc(6, nb), *dts = mtxalloc(2, nb), *var = mtxalloc(1, nb);
    double *yb = mtxalloc(NF * 2, nb), *e = mtxalloc(3, nb), *azel = mtxzeroalloc(2, nb);
    int *svh = imtxalloc(1, nb);
    int ok = rs && dts && var && yb && e && azel && svh;
    if (ok) {
        // The kept epoch's residuals are recomputed with satellite positions at the current rover
        // time.
        satposs(time, basekeep.obs, nb, nav, opt->ephsrc, rs, dts, var, svh, NULL);
        ok = zdres(1, basekeep.obs, nb, rs, dts, svh, nav, rtk->basestate, opt, 1, yb, e, azel);
    }
    if (ok) {
        for (int i = 0; i < n; i++) {
            int j = 0;
            while (j < nb && basekeep.obs[j].sat != obs[i].sat) j++;
            if (j >= nb) continue;
            for (int k = 0; k < NF * 2; k++) {
                double *p = y + i * NF * 2 + k, q = yb[j * NF * 2 + k];
                *p = (*p == 0.0 || q == 0.0) ? 0.0 : (ttb * *p - tt * q) / (ttb - tt);
            }
        }
    }
    free(rs);
    free(dts);
    free(var);
    free(yb);
    free(e);
    free(azel);
    free(svh);
    if (!ok) return tt;
    // The larger age is returned; relpos uses it as dt for the satellite-clock term in dderrvar.
    return fabs(ttb) > fabs(tt) ? ttb : tt;
}

/* ---- double differences ----------------------------------------------------- */

double dderrvar(int sat, int sys, double el, double bl, double dt, int f, const procopts_t *opt)
{
    // Rows f≥NF are code rows, with k as their frequency index. g picks the external-model row:
    // GLONASS 1, Galileo 2, everything else 0.
    int NF = rel_nf(opt), code = f >= NF, k = code ? f - NF : f;
    int g = sys == SYS_GLO ? 1 : (sys == SYS_GAL ? 2 : 0);
    double a, b;
    (void)sat;
    // The external model applies only to the first three frequencies, and SBAS terms are tripled.
    if (code && opt->exterrmodel.enable[0] && k < 3) {
        a = opt->exterrmodel.code_err[g][2 * k];
        b = opt->exterrmodel.code_err[g][2 * k + 1];
        if (sys == SYS_SBS) {
            a *= 3.0;
            b *= 3.0;
        }
    } else if (!code && opt->exterrmodel.enable[1] && k < 3) {
        a = opt->exterrmodel.phase_err[g][2 * k];
        b = opt->exterrmodel.phase_err[g][2 * k + 1];
        if (sys == SYS_SBS) {
            a *= 3.0;
            b *= 3.0;
        }
    } else {
        double fact = 1.0;
        if (code) {
            // The code-phase ratio of this frequency is used when positive, otherwise the first
            // one. GLONASS is then scaled by 1.5 and SBAS by 3.
            fact = k < NAV_NFREQ && opt->codephaseratio[k] > 0.0 ? opt->codephaseratio[k]
                                                                 : opt->codephaseratio[0];
        }
        fact *= sys == SYS_GLO ? 1.5 : (sys == SYS_SBS ? 3.0 : 1.0);
        a = fact * opt->errfactor[1];
        b = fact * opt->errfactor[2];
    }
    double c = opt->errfactor[3] * bl / 1e4, d = VZ_CLIGHT * opt->satclkstab * dt;
    double sinel = sin(el);
    // Variance is 2·(a² + b²/sin²el + c²) with c per 10 km of baseline, tripled for model 3, plus
    // the clock term (c·satclkstab·dt)². For example, a=b=0.003 at 30° gives 2·(9e-6+3.6e-5) =
    // 9e-5.
    return 2.0 * (opt->ionomodel == 3 ? 3.0 : 1.0) * (a * a + b * b / (sinel * sinel) + c * c) +
           d * d;
}

double glochancorr(int sat1, int sat2, const procopts_t *opt, double lam1, double lam2, int f)
{
    (void)sat1;
    (void)sat2;
    if (!opt->exterrmodel.enable[2] || lam1 <= 0.0 || lam2 <= 0.0) return 0.0;
    int nf = opt->nfreq > 0 ? opt->nfreq : 1, NF = rel_nf(opt);
    int fq = f % nf;
    double base = fq == 0 ? GLO_F1 : GLO_F2, step = fq == 0 ? GLO_DF1 : GLO_DF2;
    // Channel number recovered from the wavelength, rounded. For example, 1602 MHz + 3·562.5 kHz
    // gives 3.
    int k1 = (int)floor((VZ_CLIGHT / lam1 - base) / step + 0.5);
    int k2 = (int)floor((VZ_CLIGHT / lam2 - base) / step + 0.5);
    /* the table covers channels -7..+7: outside it no correction */
    if (k1 < -7 || k1 > 7 || k2 < -7 || k2 > 7) return 0.0;
    // Phase rows use the table row f; code rows use 3 plus the frequency index.
    int row = f < NF ? f : 3 + fq;
    if (row < 0 || row > 5) return 0.0;
    // The correction is the table difference between the two satellites' channels.
    return opt->exterrmodel.glo_channel[row][k1 + 7] - opt->exterrmodel.glo_channel[row][k2 + 7];
}

static double troppartial(epochtime_t time, const double *pos, int r, const double *azel,
                          const procopts_t *opt, const double *x, double *dtdx)
{
    double mw;
    // tropmapf returns the hydrostatic mapping; only its wet mapping output is used here.
    tropmapf(time, pos, azel, &mw);
    int i = rel_it(opt, r);
    double m = mw;
    // Model 4 adds north and east gradient terms mw·cot(el)·cos/sin(az). The elevation test keeps
    // tan away from zero.
    if (opt->tropmodel == 4 && azel[1] > 0.0) {
        double cotz = 1.0 / tan(azel[1]);
        double gn = mw * cotz * cos(azel[0]), ge = mw * cotz * sin(azel[0]);
        m += gn * x[i + 1] + ge * x[i + 2];
        // Partials with respect to the gradient states are the gradient coefficients times the
        // zenith delay, because the slant delay is m·zenith.
        dtdx[1] = gn * x[i];
        dtdx[2] = ge * x[i];
    } else {
        dtdx[1] = dtdx[2] = 0.0;
    }
    dtdx[0] = m;
    // Slant wet delay; dtdx[0] is its partial with respect to the zenith delay.
    return m * x[i];
}

static int ddvalid(int i, int j, int f, int NF, const double *y)
{
    // Both receivers need a nonzero value. Code rows also need the phase of the same frequency on
    // both receivers, so code differences form only where phase ones can.
    return y[f + i * NF * 2] != 0.0 && y[f + j * NF * 2] != 0.0 &&
           (f < NF || (y[f - NF + i * NF * 2] != 0.0 && y[f - NF + j * NF * 2] != 0.0));
}

static int constbl(rtkstate_t *rtk, const double *x, const double *P, double *v, double *H,
                   double *Ri, double *Rj, int row)
{
    const procopts_t *opt = &rtk->opts;
    int n = rtk->nstates;
    // A non-positive configured length disables the constraint.
    if (opt->baseline[0] <= 0.0) return 0;
    double b[3], xb[3];
    for (int i = 0; i < 3; i++) {
        xb[i] = rtk->basestate[i];
        b[i] = x[i] - xb[i];
    }
    double bb = veclen(b, 3);
    double var = P ? (P[0] + P[1 + n] + P[2 + 2 * n]) / 3.0 : 0.0;
    if (var > sqr(BL_NONLINEAR * bb)) {
        dbgprint(3, "constbl : equation nonlinear (bb=%.3f var=%.3f)\n", bb, var);
        return 0;
    }
    // Pseudo-observation: configured length minus computed length, with the unit baseline vector
    // as its position partials.
    v[row] = opt->baseline[0] - bb;
    if (H) {
        double *h = H + row * n;
        for (int i = 0; i < n; i++) h[i] = 0.0;
        for (int i = 0; i < 3; i++) h[i] = b[i] / bb;
    }
    // Ri zero makes this row uncorrelated with the others in ddcov; its variance is baseline[1]².
    Ri[row] = 0.0;
    Rj[row] = sqr(opt->baseline[1]);
    return 1;
}

static void ddcov(const int *nb, int nblocks, const double *Ri, const double *Rj, int nv, double *R)
{
    for (int i = 0; i < nv * nv; i++) R[i] = 0.0;
    // R is block-diagonal, with one block per reference satellite and row type. Inside a block,
    // every entry carries the reference satellite's variance and the diagonal adds the other
    // satellite's. For example, Ri=1 with Rj=2,3 gives [[3,1],[1,4]].
    for (int b = 0, k = 0; b < nblocks; k += nb[b++]) {
        for (int i = 0; i < nb[b]; i++) {
            for (int j = 0; j < nb[b]; j++) {
                R[k + i + (k + j) * nv] = Ri[k + i] + (i == j ? Rj[k + i] : 0.0);
            }
        }
    }
}

namespace
{
/* The work arrays of ddres, released together on every return. */
struct DdWork {
    double *buf = NULL;
    int *nb = NULL;
    ~DdWork()
    {
        free(buf);
        free(nb);
    }
};
} // namespace

int ddres(rtkstate_t *rtk, const navdata_t *nav, double dt, const double *x, const double *P,
          const int *sat, double *y, const double *e, const double *azel, const int *iu,
          const int *ir, int ns, double *v, double *H, double *R, int *vflg)
{
    const procopts_t *opt = &rtk->opts;
    int NF = rel_nf(opt), nx = rtk->nstates, nv = 0, nblk = 0;
    // At most one row per satellite for each phase and code frequency, plus one for the baseline
    // constraint.
    int maxrows = 2 * NF * ns + 1;
    double dr[3], posu[3], posr[3];
    double bl = baselinelen(x, rtk->basestate, dr);

    xyztogeo(x, posu);
    xyztogeo(rtk->basestate, posr);
    /* one block for the variances, ionosphere and troposphere terms */
    int nsz = ns > 0 ? ns : 1;
    DdWork w;
    // One buffer is split into Ri and Rj (maxrows each), then im, tropu and tropr (ns each), then
    // dtdxu and dtdxr (3·ns each).
    w.buf = mtxzeroalloc(2 * maxrows + 3 * nsz + 6 * nsz, 1);
    // Block sizes: 5 groups times 2·NF row types, plus the constraint block.
    w.nb = (int *)calloc(5 * 2 * NF + 1, sizeof(int));
    if (!w.buf || !w.nb) return 0;
    double *Ri = w.buf, *Rj = Ri + maxrows, *im = Rj + maxrows, *tropu = im + nsz;
    double *tropr = tropu + nsz, *dtdxu = tropr + nsz, *dtdxr = dtdxu + 3 * nsz;
    int *nb = w.nb;
    // Residual records of every satellite are cleared, so satellites without rows this epoch show
    // zeros.
    for (int s = 0; s < MAXSAT; s++) {
        for (int f = 0; f < NAV_NFREQ; f++)
            rtk->satstat[s].coderes[f] = rtk->satstat[s].phaseres[f] = 0.0;
    }
    for (int i = 0; i < ns; i++) {
        if (opt->ionomodel >= 4) {
            // Ionosphere slant factor averaged over the rover and base geometry.
            im[i] =
                (ionslantfactor(posu, azel + iu[i] * 2) + ionslantfactor(posr, azel + ir[i] * 2)) /
                2.0;
        }
        if (opt->tropmodel == 3 || opt->tropmodel == 4) {
            tropu[i] = troppartial(rtk->sol.time, posu, 0, azel + iu[i] * 2, opt, x, dtdxu + i * 3);
            tropr[i] = troppartial(rtk->sol.time, posr, 1, azel + ir[i] * 2, opt, x, dtdxr + i * 3);
        }
    }
    int posmode = opt->posmode;
    // Number of troposphere partials per receiver: 1 zenith delay, or zenith plus 2 gradients.
    int ntrop = opt->tropmodel == 3 ? 1 : 3;
    for (int m = 0; m < 5; m++) {
        int refsat = satidparse(opt->refsatids[m]);
        // Below kinematic modes, f starts at NF, so only code rows are formed.
        for (int f = posmode < PMODE_KINEMA ? NF : 0; f < NF * 2; f++) {
            int fq = f % NF, i = -1;
            for (int j = 0; j < ns; j++) {
                // The configured reference satellite wins if it has valid data for this row type.
                // Otherwise the valid satellite with the highest rover elevation is chosen, with
                // later ones winning ties.
                if (sysgroupmatch(sat[j]) != m || !ddvalid(iu[j], ir[j], f, NF, y)) continue;
                if (sat[j] == refsat) {
                    i = j;
                    break;
                }
                if (i < 0 || azel[1 + iu[j] * 2] >= azel[1 + iu[i] * 2]) i = j;
            }
            if (i < 0) continue;
            int refprn;
            satindexsys(sat[i], &refprn);
            if (f < NF) rtk->satstat[sat[i] - 1].refprn[f] = refprn;
            for (int j = 0; j < ns; j++) {
                if (j == i || sysgroupmatch(sat[j]) != m || !ddvalid(iu[j], ir[j], f, NF, y))
                    continue;
                double lami = nav->wavelen[sat[i] - 1][fq], lamj = nav->wavelen[sat[j] - 1][fq];
                if (lami <= 0.0 || lamj <= 0.0) continue;
                // Stops adding rows to this block once only the constraint's row is left.
                if (nv >= maxrows - 1) break;
                double *Hi = H ? H + nv * nx : NULL;
                if (Hi) {
                    for (int k = 0; k < nx; k++) Hi[k] = 0.0;
                }
                const double *yur = y + iu[i] * NF * 2, *ybr = y + ir[i] * NF * 2;
                const double *yuj = y + iu[j] * NF * 2, *ybj = y + ir[j] * NF * 2;
                // Double difference: (rover−base) of the reference minus (rover−base) of satellite
                // j.
                v[nv] = (yur[f] - ybr[f]) - (yuj[f] - ybj[f]);
                if (Hi) {
                    for (int k = 0; k < 3; k++) Hi[k] = -e[k + iu[i] * 3] + e[k + iu[j] * 3];
                }
                if (opt->ionomodel == 4) {
                    // The ionosphere enters phase with a minus sign and code with a plus sign,
                    // scaled by the inverse square of frequency through the wavelength ratio.
                    double s = f < NF ? -1.0 : 1.0;
                    double ki = s * sqr(lami / LAMBDA_L1) * im[i],
                           kj = s * sqr(lamj / LAMBDA_L1) * im[j];
                    int ii = rel_ii(opt, sat[i]), ij = rel_ii(opt, sat[j]);
                    if (ij < nx && ii < nx) {
                        v[nv] -= ki * x[ii] - kj * x[ij];
                        if (Hi) {
                            Hi[ii] = ki;
                            Hi[ij] = -kj;
                        }
                    }
                }
                if (opt->tropmodel == 3 || opt->tropmodel == 4) {
                    // Double difference of the rover and base slant wet delays. The partials fill
                    // only the first ntrop states of each receiver's block.
                    v[nv] -= (tropu[i] - tropu[j]) - (tropr[i] - tropr[j]);
                    for (int k = 0; Hi && k < ntrop; k++) {
                        Hi[rel_it(opt, 0) + k] = dtdxu[k + i * 3] - dtdxu[k + j * 3];
                        Hi[rel_it(opt, 1) + k] = -(dtdxr[k + i * 3] - dtdxr[k + j * 3]);
                    }
                }
                int ddcyc = 0;
                if (f < NF) {
                    int bi = rel_ib(opt, sat[i], f), bj = rel_ib(opt, sat[j], f);
                    int inx = bi < nx && bj < nx;
                    // Under model 3 the bias states are in meters, so their coefficients are ±1.
                    if (opt->ionomodel == 3) {
                        if (inx) {
                            v[nv] -= x[bi] - x[bj];
                            if (Hi) {
                                Hi[bi] = 1.0;
                                Hi[bj] = -1.0;
                            }
                        }
                    } else {
                        // Fixed mode removes the biases rounded to whole cycles. DDRES mode
                        // removes no biases but still fills their partials. Other modes remove the
                        // float biases times their wavelengths.
                        if (posmode == PMODE_FIXED && inx) {
                            v[nv] -= lami * floor(x[bi] + 0.5) - lamj * floor(x[bj] + 0.5);
                        } else if (posmode != PMODE_DDRES && inx) {
                            v[nv] -= lami * x[bi] - lamj * x[bj];
                        }
                        if (Hi && inx) {
                            Hi[bi] = lami;
                            Hi[bj] = -lamj;
                        }
                    }
                    if (posmode == PMODE_FIXED || posmode == PMODE_DDRES) {
                        if (satindexsys(sat[j], NULL) == SYS_GLO) {
                            // For GLONASS, the reference's phase-minus-code in its own cycles is
                            // rounded and that many cycles times the wavelength difference are
                            // removed. For example, 12.4 removes 12·(lami−lamj).
                            double pc = ((yur[f] - ybr[f]) - (yur[f + NF] - ybr[f + NF])) / lami;
                            v[nv] -= floor(pc + 0.5) * (lami - lamj);
                        }
                        // The remaining whole cycles of lamj are taken out and kept in ddcycles,
                        // leaving the fractional part as the residual.
                        ddcyc = (int)floor(v[nv] / lamj + 0.5);
                        v[nv] -= ddcyc * lamj;
                    }
                }
                if (satindexsys(sat[i], NULL) == SYS_GLO && satindexsys(sat[j], NULL) == SYS_GLO) {
                    if (opt->ambglo == 2 && fq < 2) {
                        // The hardware-bias coefficient is the frequency difference in MHz, used
                        // only on the first two frequencies. Otherwise the channel table
                        // correction applies.
                        double df = (VZ_CLIGHT / lami - VZ_CLIGHT / lamj) / 1e6;
                        int il = rel_il(opt, fq);
                        if (il < nx) {
                            v[nv] -= df * x[il];
                            if (Hi) Hi[il] = df;
                        }
                    } else {
                        v[nv] -= glochancorr(sat[i], sat[j], opt, lami, lamj, f);
                    }
                }
                satstatus_t *sj = rtk->satstat + sat[j] - 1, *si = rtk->satstat + sat[i] - 1;
                // Residual records are stored on the non-reference satellite.
                if (f < NF) {
                    sj->phaseres[f] = v[nv];
                    sj->refprn[f] = refprn;
                    sj->ddcycles[f] = ddcyc;
                } else {
                    sj->coderes[f - NF] = v[nv];
                }
                // An outlier row is logged and counted against both satellites. It is not kept,
                // because nv does not advance, so the next row overwrites it.
                if (opt->maxinnov > 0.0 && fabs(v[nv]) > opt->maxinnov) {
                    if (f < NF) {
                        si->rejectcount[f]++;
                        sj->rejectcount[f]++;
                    }
                    char id1[8], id2[8];
                    satidformat(sat[i], id1);
                    satidformat(sat[j], id2);
                    errtextadd(rtk, "outlier rejected (sat=%3s-%3s %s%d v=%.3f)\n", id1, id2,
                               f < NF ? "L" : "P", fq + 1, v[nv]);
                    continue;
                }
                int sysi = satindexsys(sat[i], NULL), sysj = satindexsys(sat[j], NULL);
                Ri[nv] = dderrvar(sat[i], sysi, azel[1 + iu[i] * 2], bl, dt, f, opt);
                Rj[nv] = dderrvar(sat[j], sysj, azel[1 + iu[j] * 2], bl, dt, f, opt);
                // The used flag depends on the mode. DDRES marks satellite j from its code row,
                // with bit 1 for code and 2 for phase. Modes below kinematic mark both satellites
                // from code rows. Other modes mark them from phase rows.
                if (posmode == PMODE_DDRES) {
                    if (f >= NF) {
                        int k = f - NF;
                        sj->usedflag[k] =
                            (sj->coderes[k] != 0.0 ? 1 : 0) | (sj->phaseres[k] != 0.0 ? 2 : 0);
                    }
                } else if (posmode < PMODE_KINEMA) {
                    if (f >= NF) si->usedflag[f - NF] = sj->usedflag[f - NF] = 1;
                } else if (f < NF) {
                    si->usedflag[f] = sj->usedflag[f] = 1;
                }
                // Packed tag: reference satellite <<16, satellite <<8, type (0 phase, 1 code, 3
                // constraint) <<4, frequency index. For example, satellites 5 and 12 with code on
                // frequency index 1 give 0x050C11.
                if (vflg) vflg[nv] = (sat[i] << 16) | (sat[j] << 8) | ((f < NF ? 0 : 1) << 4) | fq;
                nv++;
                nb[nblk]++;
            }
            // A block is counted only if it received rows.
            if (nb[nblk] > 0) nblk++;
        }
    }
    // The moving-base constraint is appended as its own single-row block, only when a covariance
    // is given.
    if (posmode == PMODE_MOVEB && P && constbl(rtk, x, P, v, H, Ri, Rj, nv)) {
        if (vflg) vflg[nv] = 3 << 4;
        nv++;
        nb[nblk++] = 1;
    }
    if (R) ddcov(nb, nblk, Ri, Rj, nv, R);
    return nv;
}

int valpos(rtkstate_t *rtk, const double *v, const double *R, const int *vflg, int nv, double thres)
{
    for (int i = 0; i < nv; i++) {
        // A row is reported when |v| exceeds thres·sigma. For example, thres 4 with sigma 0.01
        // reports |v|>0.04. Reported rows are still kept.
        if (v[i] * v[i] <= thres * thres * R[i + i * nv]) continue;
        int kind = (vflg[i] >> 4) & 0xF;
        errtextadd(rtk, "large residual (sat=%2d-%2d %s%d v=%6.3f sig=%.3f)\n",
                   (vflg[i] >> 16) & 0xFF, (vflg[i] >> 8) & 0xFF,
                   kind == 0 ? "L" : (kind == 1 ? "P" : "C"), (vflg[i] & 0xF) + 1, v[i],
                   R[i + i * nv] > 0.0 ? sqrt(R[i + i * nv]) : 0.0);
    }
    return 1;
}

int resamb_alt4(rtkstate_t *, const satobs_t *, const int *, const int *, const int *, int,
                const navdata_t *, const double *)
{
    return 0;
}

int resamb_alt5(rtkstate_t *, const satobs_t *, const int *, const int *, const int *, int,
                const navdata_t *, const double *)
{
    return 0;
}

void keepphases(rtkstate_t *rtk, const satobs_t *obs, int n, int NF)
{
    for (int i = 0; i < n; i++) {
        if (obs[i].sat < 1 || obs[i].sat > MAXSAT) continue;
        // Rover records (rcv 1) go to slot 0 and all others to slot 1, matching the
        // phasetime[rcv−1] lookup in detslp_ll.
        int rcv = obs[i].rcv == 1 ? 0 : 1;
        for (int f = 0; f < NF; f++) {
            if (obs[i].phase[f] == 0.0) continue;
            rtk->satstat[obs[i].sat - 1].phasetime[rcv][f] = obs[i].time;
            rtk->satstat[obs[i].sat - 1].phaseprev[rcv][f] = obs[i].phase[f];
        }
    }
}

/* ---- the epoch ---------------------------------------------------------------- */

int relpos(rtkstate_t *rtk, const satobs_t *obs, int nu, int nr, const navdata_t *nav)
{
    procopts_t *opt = &rtk->opts;
    int n = nu + nr, NF = rel_nf(opt), nx = rtk->nstates;
    // Starting quality is DGPS for DGPS and lower modes, float otherwise.
    int stat = opt->posmode <= PMODE_DGPS ? SOLQ_DGPS : SOLQ_FLOAT;
    epochtime_t time = obs[0].time;
    // Age of the base epoch relative to the rover epoch.
    double dt = etimediff(time, obs[nu].time);

    dbgprint(3, "relpos  : nx=%d nu=%d nr=%d\n", nx, nu, nr);
    // Per-epoch satellite records are reset before any residual is formed.
    for (int s = 0; s < MAXSAT; s++) {
        satstatus_t *st = rtk->satstat + s;
        st->system = (uint8)satindexsys(s + 1, NULL);
        for (int f = 0; f < NAV_NFREQ; f++) st->usedflag[f] = 0;
        st->cn0[1] = st->cn0[2] = 0;
    }
    int rows = 2 * NF * n + 2;
    double *rs = mtxalloc(6, n), *dts = mtxalloc(2, n), *var = mtxalloc(1, n);
    double *y = mtxalloc(NF * 2, n), *e = mtxalloc(3, n), *azel = mtxzeroalloc(2, n);
    int *svh = imtxalloc(1, n), *sat = imtxalloc(1, n), *iu = imtxalloc(1, n),
        *ir = imtxalloc(1, n);
    double *v = mtxalloc(rows, 1), *H = mtxalloc(nx, rows), *R = mtxalloc(rows, rows);
    int *vflg = imtxalloc(rows, 1);
    /* P0: the first three columns of a zero covariance, all that ddres reads
     * of the covariance before the first update; Pp: the updated covariance,
     * which becomes the state's only together with xp */
    double *xp = mtxalloc(nx, 1), *P0 = mtxzeroalloc(nx, 3), *Pp = mtxalloc(nx, nx);
    double *xa = mtxalloc(nx, 1);
    double *bias = mtxalloc(nx, 1);
    satobs_t *obsw = (satobs_t *)malloc(sizeof(satobs_t) * n);
    int ok = 0;
    // If any allocation fails, the function goes to cleanup with the filter state untouched and
    // returns 0.
    if (!rs || !dts || !var || !y || !e || !azel || !svh || !sat || !iu || !ir || !v || !H || !R ||
        !vflg || !xp || !P0 || !Pp || !xa || !bias || !obsw) {
        goto done;
    }
    memcpy(obsw, obs, sizeof(satobs_t) * n);
    // Satellite positions and clocks for all rover and base records at the rover time.
    satposs(time, obsw, n, nav, opt->ephsrc, rs, dts, var, svh, NULL);

    // Base residuals are formed once at the base position. They fail only when that position is
    // zero.
    if (!zdres(1, obsw + nu, nr, rs + nu * 6, dts + nu * 2, svh + nu, nav, rtk->basestate, opt, 1,
               y + nu * NF * 2, e + nu * 3, azel + nu * 2)) {
        errtextadd(rtk, "initial base station position error\n");
        goto done;
    }
    // With base interpolation, base residuals are moved to the rover time and dt becomes the
    // returned age.
    if (opt->baseinterp) dt = intpres(time, obsw + nu, nr, nav, rtk, y + nu * NF * 2);
    {
        int ns = selsat(obsw, azel, nu, nr, opt, sat, iu, ir);
        if (ns <= 0) {
            errtextadd(rtk, "no common satellite\n");
            goto done;
        }
        // Time update first, then measurement updates on a copy xp of the predicted state.
        udstate(rtk, obsw, sat, iu, ir, ns, nav);
        mtxcopy(xp, rtk->state, nx, 1);
        // Two extra iterations are added for moving base with a configured length, because constbl
        // refuses the constraint until the position variance is small.
        int niter =
            opt->filteriter + (opt->posmode == PMODE_MOVEB && opt->baseline[0] > 0.0 ? 2 : 0);
        int nv = 0;
        const double *Pv = P0; /* the covariance ddres sees */
        for (int it = 0; it < niter; it++) {
            // Rover residuals are re-formed at each iteration's state, so the linearization
            // follows the estimate.
            if (!zdres(0, obsw, nu, rs, dts, svh, nav, xp, opt, 0, y, e, azel)) {
                errtextadd(rtk, "rover initial position error\n");
                stat = SOLQ_NONE;
                break;
            }
            if ((nv = ddres(rtk, nav, dt, xp, Pv, sat, y, e, azel, iu, ir, ns, v, H, R, vflg)) <
                1) {
                errtextadd(rtk, "no double-differenced residual\n");
                stat = SOLQ_NONE;
                break;
            }
            /* every iteration starts from the state's covariance and updates
             * a copy: state and covariance stay as they were until the
             * residuals after the update have been formed */
            mtxcopy(Pp, rtk->cov, nx, nx);
            // kalmanupdate changes xp and Pp in place; a nonzero info ends the epoch without a
            // solution.
            int info = kalmanupdate(xp, Pp, H, v, R, nx, nv);
            Pv = Pp;
            if (info) {
                errtextadd(rtk, "filter error (info=%d)\n", info);
                stat = SOLQ_NONE;
                break;
            }
        }
        // Post-fit residuals at the updated state are only reported. The state and covariance are
        // committed only when the rover residuals can be formed.
        if (stat != SOLQ_NONE && zdres(0, obsw, nu, rs, dts, svh, nav, xp, opt, 0, y, e, azel)) {
            nv = ddres(rtk, nav, dt, xp, Pv, sat, y, e, azel, iu, ir, ns, v, NULL, R, vflg);
            valpos(rtk, v, R, vflg, nv, POSTFIT_SIGMA);
            mtxcopy(rtk->state, xp, nx, 1);
            /* the updated covariance becomes the state's: the two arrays
             * change places (the old one is released with the work) */
            double *old = rtk->cov;
            rtk->cov = Pp;
            Pp = old;
            rtk->sol.num_sats = 0;
            // Each used frequency gains lock and resets its outage count; num_sats counts
            // satellites used on the first frequency.
            for (int i = 0; i < ns; i++) {
                satstatus_t *st = rtk->satstat + sat[i] - 1;
                for (int f = 0; f < NF; f++) {
                    if (!st->usedflag[f]) continue;
                    st->lockcount[f]++;
                    st->outagecount[f] = 0;
                    if (f == 0) rtk->sol.num_sats++;
                }
            }
            if (rtk->sol.num_sats < MIN_SATS) stat = SOLQ_NONE;
        }
        if (stat != SOLQ_NONE) {
            if (opt->ambres == 4 || opt->ambres == 5) {
                // Their return values are ignored, so the status stays float after these paths.
                if (opt->ambres == 4)
                    resamb_alt4(rtk, obsw, sat, iu, ir, ns, nav, azel);
                else
                    resamb_alt5(rtk, obsw, sat, iu, ir, ns, nav, azel);
            } else if (resamb_LAMBDA(rtk, bias, xa) > 1) {
                if (zdres(0, obsw, nu, rs, dts, svh, nav, xa, opt, 0, y, e, azel)) {
                    nv = ddres(rtk, nav, dt, xa, NULL, sat, y, e, azel, iu, ir, ns, v, NULL, R,
                               vflg);
                    valpos(rtk, v, R, vflg, nv, POSTFIT_SIGMA);
                    // Hold starts only with ambres 3, once fixcount reaches holdfixmin consecutive
                    // fixed epochs.
                    if (++rtk->fixcount >= opt->holdfixmin && opt->ambres == 3) holdamb(rtk, xa);
                    stat = SOLQ_FIX;
                }
            }
        }
        /* solution record */
        sol_t *sol = &rtk->sol;
        if (stat == SOLQ_FIX) {
            int m = rtk->nfixstates;
            // pos_var order: xx, yy, zz, xy, yz, zx, read from the column-major fixed covariance
            // of size m.
            for (int i = 0; i < 3; i++) sol->pos[i] = rtk->fixstate[i];
            sol->pos_var[0] = (float)rtk->fixcov[0];
            sol->pos_var[1] = (float)rtk->fixcov[1 + m];
            sol->pos_var[2] = (float)rtk->fixcov[2 + 2 * m];
            sol->pos_var[3] = (float)rtk->fixcov[1];
            sol->pos_var[4] = (float)rtk->fixcov[1 + 2 * m];
            sol->pos_var[5] = (float)rtk->fixcov[2];
            // Velocity is reported only when the fixed vector includes the kinematic states.
            if (opt->dynamics && m >= 9) {
                for (int i = 3; i < 6; i++) sol->pos[i] = rtk->fixstate[i];
                sol->vel_var[0] = (float)rtk->fixcov[3 + 3 * m];
                sol->vel_var[1] = (float)rtk->fixcov[4 + 4 * m];
                sol->vel_var[2] = (float)rtk->fixcov[5 + 5 * m];
                sol->vel_var[3] = (float)rtk->fixcov[4 + 3 * m];
                sol->vel_var[4] = (float)rtk->fixcov[5 + 4 * m];
                sol->vel_var[5] = (float)rtk->fixcov[5 + 3 * m];
            }
        } else {
            for (int i = 0; i < 3; i++) sol->pos[i] = rtk->state[i];
            sol->pos_var[0] = (float)rtk->cov[0];
            sol->pos_var[1] = (float)rtk->cov[1 + nx];
            sol->pos_var[2] = (float)rtk->cov[2 + 2 * nx];
            sol->pos_var[3] = (float)rtk->cov[1];
            sol->pos_var[4] = (float)rtk->cov[1 + 2 * nx];
            sol->pos_var[5] = (float)rtk->cov[2];
            if (opt->dynamics) {
                for (int i = 3; i < 6; i++) sol->pos[i] = rtk->state[i];
                sol->vel_var[0] = (float)rtk->cov[3 + 3 * nx];
                sol->vel_var[1] = (float)rtk->cov[4 + 4 * nx];
                sol->vel_var[2] = (float)rtk->cov[5 + 5 * nx];
                sol->vel_var[3] = (float)rtk->cov[4 + 3 * nx];
                sol->vel_var[4] = (float)rtk->cov[5 + 4 * nx];
                sol->vel_var[5] = (float)rtk->cov[5 + 3 * nx];
            }
            // A float epoch resets fixcount, so hold needs consecutive fixed epochs.
            rtk->fixcount = 0;
            // Fixed position mode reports fixed quality whenever a solution exists.
            if (opt->posmode == PMODE_FIXED && stat != SOLQ_NONE) stat = SOLQ_FIX;
        }
        // Phases and times are stored for the next epoch's loss-of-lock test.
        keepphases(rtk, obsw, n, NF);
        for (int i = 0; i < ns; i++) {
            satstatus_t *st = rtk->satstat + sat[i] - 1;
            for (int f = 0; f < NF; f++) {
                // Signal strength and phase-quality bytes come from the rover records.
                st->cn0[f] = obsw[iu[i]].snr[f];
                st->phasestdbyte[f] = obsw[iu[i]].phase_std_code[f];
            }
        }
        for (int s = 0; s < MAXSAT; s++) {
            satstatus_t *st = rtk->satstat + s;
            for (int f = 0; f < NF; f++) {
                // A fix flag of 2 drops to 1 on any epoch without a fixed solution, and each slip
                // flagged this epoch is counted.
                if (st->fixflag[f] == 2 && stat != SOLQ_FIX) st->fixflag[f] = 1;
                if (st->slipflag[f] & 1) st->slipcount[f]++;
            }
        }
        // Without a solution, sol.status keeps its previous value.
        if (stat != SOLQ_NONE) sol->status = (uint8)stat;
        ok = stat != SOLQ_NONE;
    }
done:
    free(rs);
    free(dts);
    free(var);
    free(y);
    free(e);
    free(azel);
    free(svh);
    free(sat);
    free(iu);
    free(ir);
    free(v);
    free(H);
    free(R);
    free(vflg);
    free(xp);
    free(P0);
    // After the swap, Pp holds the old covariance, so this frees whichever array is no longer the
    // state's.
    free(Pp);
    free(xa);
    free(bias);
    free(obsw);
    return ok;
}
