/*
 * Single-point positioning, measurement model: broadcast (Klobuchar,
 * IS-GPS-200 20.3.3.5.2.5; BeiDou and QZSS coefficient sets) ionosphere and
 * Saastamoinen troposphere corrections, group-delay corrected pseudoranges
 * (TGD/BGD of IS-GPS-200, Galileo OS SIS ICD and BDS-SIS-ICD), the code
 * residuals with the receiver-clock groups, a robust outlier screen for code
 * and Doppler residuals, and the receiver velocity from Doppler.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Reference wavelength: rescode rescales ionocorr's L1 delay by (lam/LAMBDA_L1)^2 to each
// satellite's first wavelength, and both residual screens use it to turn errfactor[4] into metres.
static const double LAMBDA_L1 = 0.19029367279836487;   /* GPS L1 wavelength (m) */
// Scales the earth-rotation term that resdop adds to the range rate.
static const double OMGE_C = 2.4323877909897254e-13;   /* earth rotation rate / c (1/m) */
// Ionospheric delay goes as 1/f^2, so a delay computed from the BeiDou coefficients at B1 is
// multiplied by this ratio to give the L1 delay.
static const double BDS_B1_L1_SQ = 0.9819008264462811; /* (1561.098 / 1575.42)^2 */
// Factor applied to the NavIC group delay before it is taken from the first code.
static const double NAVIC_S_L5_SQ = 4.487029111531191; /* (2492.028 / 1176.45)^2 */
// Codes 1C and 2C pick up the cbias corrections; 7I/7Q and 1I/1Q select which BeiDou TGD entry
// bdsgroupdelay returns.
static const int CODE_1C = 1, CODE_2C = 14, CODE_7I = 27, CODE_7Q = 28, CODE_1I = 47, CODE_1Q = 48;
// Floor for the mode 0 half-spread tp, so a tight cluster of code residuals still accepts
// neighbours within 3 * 15 = 45 m.
static const double CODE_SCREEN_MIN = 15.0; /* smallest code screen threshold (m) */

static double sqr(double x)
{
    return x * x;
}

// An all-zero coefficient set counts as not broadcast.
static int vec_nonzero(const double *v, int n)
{
    return veclen(v, n) > 0.0;
}

int ionocorr(epochtime_t time, const navdata_t *nav, int sat, const double *pos, const double *azel,
             int model, double *delay, double *var)
{
    (void)sat;
    dbgprint(4, "ionocorr: model=%d", model);
    // Model 6 uses the Klobuchar branch only when QZSS coefficients exist; otherwise it falls
    // through to the zero-delay, zero-variance ending.
    if (model == 1 || (model == 6 && vec_nonzero(nav->ionqzs, 8))) {
        // For model 1 the BeiDou set is tried first, then GPS, and the QZSS set is the unchecked
        // last resort; the variance is always (delay / 2)^2.
        if (model == 6) {
            *delay = klobucharion(time, nav->ionqzs, pos, azel);
        } else if (vec_nonzero(nav->ionbds, 8)) {
            *delay = klobucharion(time, nav->ionbds, pos, azel) * BDS_B1_L1_SQ;
        } else if (vec_nonzero(nav->iongps, 8)) {
            *delay = klobucharion(time, nav->iongps, pos, azel);
        } else {
            *delay = klobucharion(time, nav->ionqzs, pos, azel);
        }
        *var = sqr(0.5 * *delay);
        return 1;
    }
    // Only these two models can return 0, which makes rescode skip the satellite.
    if (model == 2) return sbsioncorr(time, nav, pos, azel, delay, var);
    if (model == 7) return lexioncorr(time, nav, pos, azel, delay, var);
    *delay = 0.0;
    *var = model == 0 ? 25.0 : 0.0;
    // Model 0 leaves the delay uncorrected with 25 m^2 variance; any other model without a branch
    // gets 0 delay and 0 variance.
    return 1;
}

int tropcorr(epochtime_t time, const navdata_t *nav, const double *pos, const double *azel,
             int model, double *delay, double *var)
{
    (void)nav;
    // Saastamoinen with relative humidity 0.7; the variance grows at low elevation: at 90 degrees
    // (0.3 / 1.1)^2 = 0.074 m^2, at 10 degrees (0.3 / 0.274)^2 = 1.20 m^2.
    if (model == 1 || model == 3 || model == 4) {
        *delay = tropsaast(time, pos, azel, 0.7);
        *var = sqr(0.3 / (sin(azel[1]) + 0.1));
        return 1;
    }
    if (model == 2) {
        *delay = sbstropcorr(time, pos, azel, var);
        return 1;
    }
    *delay = 0.0;
    *var = model == 0 ? 9.0 : 0.0;
    return 1;
}

double satgroupdelay(int sat, const navdata_t *nav)
{
    for (int i = 0; i < nav->n; i++) {
        // Uses the first matching ephemeris record, not the one nearest the epoch; 0 when the
        // satellite has none.
        if (nav->eph[i].sat == sat) return VZ_CLIGHT * nav->eph[i].tgd[0];
    }
    return 0.0;
}

double bdsgroupdelay(int sat, const navdata_t *nav, int code)
{
    for (int i = 0; i < nav->n; i++) {
        if (nav->eph[i].sat != sat) continue;
        // Only the first record of the satellite is consulted; codes outside both pairs get no
        // group delay.
        if (code == CODE_7I || code == CODE_7Q) return VZ_CLIGHT * nav->eph[i].tgd[1];
        if (code == CODE_1I || code == CODE_1Q) return VZ_CLIGHT * nav->eph[i].tgd[0];
        return 0.0;
    }
    return 0.0;
}

double codevariance(const procopts_t *opt, double el, double cn0, int sys)
{
    // The GLONASS and SBAS factors are squared below, so they give 2.25 and 9 times the variance.
    double f = sys == SYS_GLO ? 1.5 : (sys == SYS_SBS ? 3.0 : 1.0);
    double base =
        sqr(opt->errfactor[0]) * (sqr(opt->errfactor[1]) + sqr(opt->errfactor[2]) / sin(el));
    // Ionosphere-free combinations amplify noise, so the variance is scaled by 9.
    if (opt->ionomodel == 3) base *= 9.0;
    // The C/N0 term is 1 at 10*log10(11000) = 40.4 dB-Hz; at 45 dB-Hz it is 11000 * 10^-4.5 =
    // 0.35.
    return sqr(f) * base * 11000.0 * pow(10.0, -cn0 / 10.0);
}

/* Slot of the code table, bounded to the record's three slots. */
static double code_of_slot(const satobs_t *obs, int slot)
{
    // A slot outside the record yields 0, which callers treat as a missing code.
    return slot >= 0 && slot < NAV_NFREQ ? obs->range[slot] : 0.0;
}

double corrpseudorange(const satobs_t *obs, const navdata_t *nav, const double *azel, int iter,
                       const procopts_t *opt, double *var)
{
    int sat = obs->sat;
    *var = 0.0;
    // Returning 0 with variance 0 marks the observation as unusable for every caller.
    if (sat < 1 || sat > MAXSAT) return 0.0;
    const double *lam = nav->wavelen[sat - 1];
    int sys = satindexsys(sat, NULL);
    if (!sys) return 0.0;

    // NavIC takes only the first code, with a fixed 0.09 m^2 variance, and is dropped in
    // ionosphere-free mode.
    if (sys == SYS_IRN) {
        if (opt->ionomodel == 3 || obs->code[0] == 0) return 0.0;
        *var = 0.09;
        return obs->range[0] - NAVIC_S_L5_SQ * satgroupdelay(sat, nav);
    }
    // g selects the row of sppcodeslots (0 GPS and the rest, 1 GLONASS, 2 Galileo, 3 BeiDou); j is
    // the second-frequency slot, 2 for Galileo and SBAS and 1 otherwise.
    int g = sys == SYS_GLO ? 1 : (sys == SYS_GAL ? 2 : (sys == SYS_BDS ? 3 : 0));
    int j = (sys == SYS_GAL || sys == SYS_SBS) ? 2 : 1;
    // Both wavelengths are needed because gamma is their squared ratio.
    if (lam[0] == 0.0 || lam[j] == 0.0) return 0.0;

    if (iter >= 1) {
        // SNR is stored in 0.25 dB-Hz units; the mask is skipped on iteration 0 so the first
        // solution is not thinned by elevation-dependent masks.
        if (snrmaskcheck(0, 0, azel[1], obs->snr[0] * 0.25, &opt->cn0mask)) {
            dbgprint(4, "snr mask: %s sat=%2d el=%.1f snr=%.1f", etimetext(obs->time, 0), sat,
                     azel[1] * VZ_R2D, obs->snr[0] * 0.25);
            return 0.0;
        }
        if (opt->ionomodel == 3 && snrmaskcheck(0, j, azel[1], obs->snr[j] * 0.25, &opt->cn0mask)) {
            return 0.0;
        }
    }
    // gamma = (f0/fj)^2; for GPS L1/L2 (1575.42 / 1227.60)^2 = 1.647.
    double gamma = sqr(lam[j]) / sqr(lam[0]);
    int s1 = opt->sppcodeslots[g][0], s2 = opt->sppcodeslots[g][1];
    /* An all-zero slot row would make the ionosphere-free pair the first code
     * twice; the pair is then slot 0 and the system's second slot. */
    if (opt->ionomodel == 3 && s1 == 0 && s2 == 0) s2 = j;
    double P1 = code_of_slot(obs, s1), P2 = code_of_slot(obs, s2);

    double b12 = nav->cbias[sat - 1][0], b1C = nav->cbias[sat - 1][1];
    double b2C = nav->cbias[sat - 1][2], bR = nav->rbias[0][0][0];
    // Without a P1-P2 bias the broadcast TGD stands in: b12 = (1 - gamma) * TGD makes the later
    // b12 / (1 - gamma) equal to TGD, so single-frequency P1 loses c*TGD.
    if (b12 == 0.0 && (sys == SYS_GPS || sys == SYS_GAL || sys == SYS_QZS || sys == SYS_BDS)) {
        b12 = (1.0 - gamma) * satgroupdelay(sat, nav);
    }
    double PC;
    int weakslot = 0;
    if (opt->ionomodel == 3) {
        // The ionosphere-free combination needs both codes.
        if (P1 == 0.0 || P2 == 0.0) return 0.0;
        if (obs->code[0] == CODE_1C) P1 += b1C;
        if (obs->code[j] == CODE_2C) P2 += b2C;
        if (sys == SYS_BDS) {
            double d1 = bdsgroupdelay(sat, nav, obs->code[0]);
            double d2 = bdsgroupdelay(sat, nav, obs->code[j]);
            // Each BeiDou code has its own TGD entry, removed before combining.
            PC = (gamma * (P1 - d1) - (P2 - d2)) / (gamma - 1.0);
        } else if (sys == SYS_GLO) {
            const gloeph_t *ge = NULL;
            for (int i = 0; i < nav->ng; i++) {
                if (nav->geph[i].sat == sat) {
                    ge = nav->geph + i;
                    break;
                }
            }
            // GLONASS needs its ephemeris dtaun; a missing record or NaN rejects the observation.
            if (!ge || std::isnan(ge->dtaun)) return 0.0;
            PC = (gamma * P1 - P2) / (gamma - 1.0) + VZ_CLIGHT * ge->dtaun / (gamma - 1.0);
        } else {
            // Example with gamma 1.647, P1 = 20000000 and P2 = 20000004: (1.647 * 20000000 -
            // 20000004) / 0.647 = 19999993.8, cancelling the first-order ionosphere.
            PC = (gamma * P1 - P2) / (gamma - 1.0);
        }
    } else if (P1 == 0.0) {
        if (P2 == 0.0) return 0.0;
        // Only the second code is present: it is used with the receiver bias, and weakslot makes
        // the variance use that slot's SNR.
        PC = P2 + bR;
        weakslot = j;
    } else {
        if (obs->code[0] == CODE_1C) P1 += b1C;
        PC = P1 - b12 / (1.0 - gamma);
    }
    // Applies after whichever branch built PC.
    if (opt->ephsrc == 2) PC -= b1C;
    *var = codevariance(opt, azel[1], obs->snr[weakslot] * 0.25, sys);
    return PC;
}

/* ---- outlier screen ------------------------------------------------------- */

static int cmpresidual(const void *a, const void *b)
{
    double d = *(const double *)a - *(const double *)b;
    // Residuals closer than 1e-9 sort as equal.
    if (fabs(d) < 1e-9) return 0;
    return d < 0.0 ? -1 : 1;
}

void rejectoutliers(const double *y, int n, const int *sats, double thres, satstatus_t *ssat,
                    int *ok, const procopts_t *opt, int mode)
{
    if (n <= 0) return;
    // A lone residual cannot be checked against others, so it is rejected.
    if (n == 1) {
        ok[0] = 0;
        return;
    }
    double *s = (double *)malloc(sizeof(double) * n);
    if (!s) {
        // Without memory for the sorted copy every residual is accepted.
        for (int i = 0; i < n; i++) ok[i] = 1;
        return;
    }
    memcpy(s, y, sizeof(double) * n);
    qsort(s, n, sizeof(double), cmpresidual);

    int found = 0, m = n;
    double lo = 0.0, hi = 0.0, tp = 0.0, first = s[0];
    if (mode == 0) {
        // Windows must hold at least w = min(n/2 + 1, 3) residuals, e.g. 2 for n = 2, 3 for n >=
        // 4.
        int w = n / 2 + 1 < 3 ? n / 2 + 1 : 3;
        int best = 0, ba = -1, bb = -1;
        // For each start a, the end b walks down from the top until the spread drops below thres;
        // both loops stop once no window can beat the best size.
        for (int a = 0; a <= n - w; a++) {
            if (n - a - 1 <= best) break;
            for (int b = n - 1; b >= a + w - 1;) {
                double spread = s[b] - s[a];
                if (spread < thres) {
                    int size = b - a + 1;
                    // Equal or larger windows replace the best only if their spread is under 10
                    // times the best's spread. Sorted [-100, 1, 2, 3, 4] with thres 30: a = 0
                    // never fits, a = 1, b = 4 gives size 4, spread 3.
                    if (size >= best && (ba < 0 || spread < 10.0 * (s[bb] - s[ba]))) {
                        best = size;
                        ba = a;
                        bb = b;
                    }
                    break;
                }
                if (b - a > best)
                    b--;
                else
                    break;
            }
        }
        if (ba >= 0) {
            found = 1;
            tp = (s[bb] - s[ba]) / 2.0;
            if (tp < CODE_SCREEN_MIN) tp = CODE_SCREEN_MIN;
            // Windows of more than six residuals drop their end members from lo and hi.
            if (bb - ba > 5) {
                lo = s[ba + 1];
                hi = s[bb - 1];
            } else {
                lo = s[ba];
                hi = s[bb];
            }
            first = s[ba];
        }
    } else {
        // Doppler mode keeps the middle m residuals: n = 8 gives m = round(6.4) = 6, st = 1, e =
        // 6, w = 4, and shrinks both ends in step until the spread fits.
        double f = n < 10 ? 0.8 : 0.7;
        m = (int)(n * f + 0.5);
        int st = (n - m) / 2, e = st + m - 1;
        int w = m / 2 + 1 < 4 ? m / 2 + 1 : 4;
        for (int i = 0; i <= m / 2 - 1; i++) {
            if ((e - i) - (st + i) + 1 < w) break;
            if (s[e - i] - s[st + i] < thres) {
                found = 1;
                lo = s[st + i];
                hi = s[e - i];
                double h = (hi - lo) / 2.0, floor = LAMBDA_L1 * opt->errfactor[4];
                // tp is three times the larger of the half-spread and the L1-scaled error floor;
                // acceptance below uses k = 1.
                tp = 3.0 * (h > floor ? h : floor);
                first = s[st + i];
                break;
            }
        }
    }
    // No window fitted: centre on the median and use three times the spread of the m residuals
    // around it, capped at thres; in mode 0 m = n, so this is the full range.
    if (!found) {
        int c = n / 2;
        lo = hi = s[c];
        int iu = c + m / 2;
        double upper = iu >= n ? s[n - 1] : s[iu];
        double lower = s[c - m / 2 < 0 ? 0 : c - m / 2];
        tp = 3.0 * (upper - lower);
        if (thres < tp) tp = thres;
        first = s[c];
    }
    double k = mode == 0 ? 3.0 : 1.0;
    for (int i = 0; i < n; i++) {
        // A residual is kept when within k * tp of either bound; first only serves the logged
        // deviation.
        ok[i] = fabs(y[i] - lo) < k * tp || fabs(y[i] - hi) < k * tp;
        if (ok[i]) continue;
        if (mode == 0) {
            if (ssat && sats[i] >= 1 && sats[i] <= MAXSAT) ssat[sats[i] - 1].rejectcount[0]++;
            dbgprint(2, "estpos outlier rejected sat=%2d dv=%7.3f", sats[i], y[i] - first);
        } else {
            dbgprint(2, "estvel outlier rejected sat=%2d dv=%7.3f", sats[i], y[i] - first);
        }
    }
    free(s);
}

/* Removes row k of nv rows (residuals, variances, design rows of nx). */
static void remove_row(double *v, double *H, double *var, int *rowobs, int nv, int k, int nx)
{
    int rest = nv - k - 1;
    // Removing the last row moves nothing; the caller's count decrement drops it.
    if (rest <= 0) return;
    memmove(v + k, v + k + 1, sizeof(double) * rest);
    if (var) memmove(var + k, var + k + 1, sizeof(double) * rest);
    memmove(H + k * nx, H + (k + 1) * nx, sizeof(double) * rest * nx);
    memmove(rowobs + k, rowobs + k + 1, sizeof(int) * rest);
}

static int screencoderes(double *v, double *H, double *var, int nv, const satobs_t *obs, int *used,
                         int *ns, int *rowobs, satstatus_t *ssat, const procopts_t *opt,
                         int screenflag)
{
    if (screenflag <= 0 || nv <= 0) return nv;
    // Screen flag 7 widens the threshold a thousandfold.
    double thres = opt->maxinnov * (screenflag == 7 ? 1000.0 : 1.0);
    int sats[SPP_MAXOBS], ok[SPP_MAXOBS];
    for (int r = 0; r < nv; r++) sats[r] = obs[rowobs[r]].sat;
    rejectoutliers(v, nv, sats, thres, ssat, ok, opt, 0);
    // Rows are removed from the end back so that ok[r] and rowobs still refer to the rows not yet
    // visited.
    for (int r = nv - 1; r >= 0; r--) {
        if (ok[r]) continue;
        used[rowobs[r]] = 0;
        remove_row(v, H, var, rowobs, nv, r, SPP_NX);
        nv--;
        (*ns)--;
    }
    return nv;
}

int rescode(int iter, const satobs_t *obs, int n, const double *rs, const double *dts,
            const double *vare, const int *svh, const navdata_t *nav, const double *x,
            const procopts_t *opt, double *v, double *H, double *var, double *azel, int *used,
            double *resid, int *ns, satstatus_t *ssat, int screenflag)
{
    double pos[3], rr[3] = { x[0], x[1], x[2] }, e[3];
    int observed[5] = { 0 }, rowobs[SPP_MAXROWS], nv = 0;

    xyztogeo(rr, pos);
    *ns = 0;
    // Caps n at the size of the local and caller arrays.
    if (n > SPP_MAXOBS) n = SPP_MAXOBS;
    for (int i = 0; i < n; i++) {
        used[i] = 0;
        resid[i] = 0.0;
        azel[i * 2] = azel[i * 2 + 1] = 0.0;
    }
    for (int i = 0; i < n; i++) {
        int sat = obs[i].sat;
        int sys = satindexsys(sat, NULL);
        if (!sys) continue;
        if (satunusable(sat, svh[i], opt)) continue;
        // Observations are taken as sorted by satellite; when two share a satellite both are
        // skipped.
        if (i < n - 1 && obs[i + 1].sat == sat) {
            dbgprint(2, "duplicated observation data %s sat=%2d", etimetext(obs[i].time, 3), sat);
            i++;
            continue;
        }
        double r = sagnacrange(rs + i * 6, rr, e);
        if (r <= 0.0) continue;
        if (sightazel(pos, e, azel + i * 2) < opt->elevmask) continue;
        double vmeas;
        double P = corrpseudorange(obs + i, nav, azel + i * 2, iter, opt, &vmeas);
        if (P == 0.0) continue;
        double dion, vion, dtrp, vtrp;
        // Before the first iteration the broadcast models (1) are forced whatever the options say.
        if (!ionocorr(obs[i].time, nav, sat, pos, azel + i * 2, iter < 1 ? 1 : opt->ionomodel,
                      &dion, &vion)) {
            continue;
        }
        double lam = nav->wavelen[sat - 1][0];
        if (lam > 0.0) dion *= sqr(lam / LAMBDA_L1);
        if (!tropcorr(obs[i].time, nav, pos, azel + i * 2, iter < 1 ? 1 : opt->tropmodel, &dtrp,
                      &vtrp)) {
            continue;
        }
        if (ssat) {
            ssat[sat - 1].ionodelay = dion;
            ssat[sat - 1].tropdelay = dtrp;
        }
        int g = sysclockslot(sat, NULL);
        double *h = H + nv * SPP_NX;
        // Residual: corrected pseudorange minus geometric range, receiver clock, satellite clock,
        // ionosphere and troposphere.
        v[nv] = P - (r + x[3] - VZ_CLIGHT * dts[i * 2] + dion + dtrp);
        for (int k = 0; k < SPP_NX; k++) h[k] = k < 3 ? -e[k] : (k == 3 ? 1.0 : 0.0);
        // Groups 1 to 4 add their inter-system clock offset x[3 + g] on top of the common clock
        // x[3].
        if (g >= 1 && g <= 4) {
            v[nv] -= x[3 + g];
            h[3 + g] = 1.0;
        }
        observed[g >= 0 && g <= 4 ? g : 0] = 1;
        used[i] = 1;
        resid[i] = v[nv];
        (*ns)++;
        var[nv] = vare[i] + vmeas + vion + vtrp;
        rowobs[nv] = i;
        if (dbggetlevel() >= 3) {
            dbgprint(iter == 0 && x[0] != 0.0 ? 3 : 4,
                     "sat=%3d %s pr=%10.1f azel=%4.1f res=%7.3f sig=%5.3f", sat,
                     etimetext(obs[i].time, 3), P, azel[i * 2 + 1] * VZ_R2D, v[nv], sqrt(var[nv]));
        }
        nv++;
    }
    if (iter >= 0) nv = screencoderes(v, H, var, nv, obs, used, ns, rowobs, ssat, opt, screenflag);

    // With no group-0 satellite, the first observed other group is pinned by a pseudo-row instead,
    // so x[3] takes its clock.
    if (!observed[0]) {
        for (int g = 1; g <= 4; g++) {
            if (observed[g]) {
                observed[g] = 0;
                observed[0] = 1;
                break;
            }
        }
    }
    // Each unobserved clock state gets a zero pseudo-observation with 0.01 m^2 variance, keeping
    // the normal matrix invertible; at most five such rows follow the up to SPP_MAXOBS satellite
    // rows, within SPP_MAXROWS.
    for (int g = 0; g <= 4; g++) {
        if (observed[g]) continue;
        double *h = H + nv * SPP_NX;
        for (int k = 0; k < SPP_NX; k++) h[k] = 0.0;
        h[3 + g] = 1.0;
        v[nv] = 0.0;
        var[nv] = 0.01;
        nv++;
    }
    return nv;
}

/* ---- Doppler velocity ----------------------------------------------------- */

int resdop(const satobs_t *obs, int n, const double *rs, const double *dts, const navdata_t *nav,
           const double *rr, const double *x, const double *azel, const int *used, double *v,
           double *H)
{
    double pos[3], E[9];
    int nv = 0;

    xyztogeo(rr, pos);
    enurotation(pos, E);
    if (n > SPP_MAXOBS) n = SPP_MAXOBS;
    for (int i = 0; i < n; i++) {
        int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        double lam = nav->wavelen[sat - 1][0];
        // Only satellites used in the position and with Doppler, wavelength and satellite velocity
        // give rows.
        if (obs[i].doppler[0] == 0.0f || lam == 0.0 || !used[i] ||
            veclen(rs + 3 + i * 6, 3) <= 0.0) {
            continue;
        }
        const double *az = azel + i * 2, *s = rs + i * 6, *vs = rs + i * 6 + 3;
        double cosel = cos(az[1]);
        // Line of sight in east-north-up from azimuth and elevation.
        double a[3] = { sin(az[0]) * cosel, cos(az[0]) * cosel, sin(az[1]) }, e[3];
        /* E holds the east, north and up unit vectors as rows: e = E' a */
        for (int k = 0; k < 3; k++)
            e[k] = E[k * 3] * a[0] + E[k * 3 + 1] * a[1] + E[k * 3 + 2] * a[2];
        double vrel[3] = { vs[0] - x[0], vs[1] - x[1], vs[2] - x[2] };
        double rate = vecdot(vrel, e, 3) +
                      OMGE_C * (vs[1] * rr[0] + s[1] * x[0] - vs[0] * rr[1] - s[0] * x[1]);
        // -lam * Doppler is the measured range rate (m/s); dts[1 + 2i] is the satellite clock
        // drift.
        v[nv] = -lam * obs[i].doppler[0] - (rate + x[3] - VZ_CLIGHT * dts[1 + i * 2]);
        double *h = H + nv * 4;
        h[0] = -e[0];
        h[1] = -e[1];
        h[2] = -e[2];
        h[3] = 1.0;
        nv++;
    }
    return nv;
}

static int screendoppler(double *v, double *H, int nv, const satobs_t *obs, int n, const int *used,
                         satstatus_t *ssat, const procopts_t *opt, double dt)
{
    // The threshold grows with the time since the last velocity and is capped by velvarcap.
    double thres = 2.0 * (opt->velvarfactor * dt + LAMBDA_L1 * opt->errfactor[4]);
    if (thres > opt->velvarcap) thres = opt->velvarcap;
    int rowobs[SPP_MAXOBS], cnt = 0;
    if (n > SPP_MAXOBS) n = SPP_MAXOBS;
    for (int i = 0; i < n; i++) {
        if (obs[i].doppler[0] != 0.0f && used[i]) {
            if (cnt < SPP_MAXOBS) rowobs[cnt] = i;
            cnt++;
        }
    }
    // The row map is rebuilt with resdop's main filter; if its count disagrees with nv the rows
    // cannot be matched to satellites, so screening is skipped.
    if (cnt != nv || nv <= 0) return nv;
    int sats[SPP_MAXOBS], ok[SPP_MAXOBS];
    for (int r = 0; r < nv; r++) sats[r] = obs[rowobs[r]].sat;
    rejectoutliers(v, nv, sats, thres, NULL, ok, opt, 1);
    for (int r = nv - 1; r >= 0; r--) {
        if (ok[r]) continue;
        if (ssat) {
            satstatus_t *st = ssat + sats[r] - 1;
            // Rejected satellites have both outage counters set to the limit.
            st->outagecount[0] = st->outagecount[1] = (uint32)opt->outagelimit;
        }
        remove_row(v, H, NULL, rowobs, nv, r, 4);
        nv--;
    }
    return nv;
}

void estvel(const satobs_t *obs, int n, const double *rs, const double *dts, const navdata_t *nav,
            const procopts_t *opt, sol_t *sol, const double *azel, const int *used,
            satstatus_t *ssat, double dt)
{
    double x[4] = { sol->pos[3], sol->pos[4], sol->pos[5], sol->clk_drift }, dx[4], Q[16];
    double v[SPP_MAXOBS], H[SPP_MAXOBS * 4];

    sol->pos[3] = sol->pos[4] = sol->pos[5] = 0.0;
    // With no previous velocity the threshold uses dt = 10 s.
    if (fabs(x[0]) < 1e-9 && fabs(x[1]) < 1e-9 && fabs(x[2]) < 1e-9) dt = 10.0;
    for (int iter = 0; iter < 10; iter++) {
        int nv = resdop(obs, n, rs, dts, nav, sol->pos, x, azel, used, v, H);
        // Four unknowns need at least four rows.
        if (nv < 4) break;
        nv = screendoppler(v, H, nv, obs, n, used, ssat, opt, dt);
        if (nv < 4 || lsqestimate(H, v, 4, nv, dx, Q)) break;
        for (int k = 0; k < 4; k++) x[k] += dx[k];
        // The solution is written only on convergence; otherwise velocity and drift stay zero.
        if (veclen(dx, 4) < 1e-6) {
            sol->pos[3] = x[0];
            sol->pos[4] = x[1];
            sol->pos[5] = x[2];
            sol->clk_drift = x[3];
            // Q is 4x4 row-major: diagonal entries 0, 5 and 10, then the xy (4), yz (9) and zx (8)
            // covariances.
            sol->vel_var[0] = (float)Q[0];
            sol->vel_var[1] = (float)Q[5];
            sol->vel_var[2] = (float)Q[10];
            sol->vel_var[3] = (float)Q[4];
            sol->vel_var[4] = (float)Q[9];
            sol->vel_var[5] = (float)Q[8];
            sol->clk_var[5] = (float)Q[15];
            break;
        }
    }
}
