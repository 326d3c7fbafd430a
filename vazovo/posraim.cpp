/*
 * Single-point positioning, estimator: the epoch is screened against the
 * solution predicted from the last one and solved by iterated weighted least
 * squares; when the screened set gives no solution, subsets of the strongest
 * satellites are tried in the order of Chase's TWIDDLE (CACM Algorithm 382),
 * each scored by the residuals of all satellites, and the exclusions of the
 * near-best subsets are merged (receiver autonomous integrity monitoring in
 * the fault-detection-and-exclusion style). The solution is checked with a
 * chi-square test of the normalised residuals and the GDOP.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

/* Upper 0.1 % points of the chi-square distribution for 1 to 100 degrees of
 * freedom as tabulated: the 0.999 quantiles to one decimal up to 41, the
 * table's own rounding from 42 on (from 61 to whole numbers). */
const double chisqr001[100] = {
    10.8,  13.8,  16.3,  18.5,  20.5,  22.5,  24.3,  26.1,  27.9,  29.6,  31.3,  32.9,  34.5,
    36.1,  37.7,  39.3,  40.8,  42.3,  43.8,  45.3,  46.8,  48.3,  49.7,  51.2,  52.6,  54.1,
    55.5,  56.9,  58.3,  59.7,  61.1,  62.5,  63.9,  65.2,  66.6,  68.0,  69.3,  70.7,  72.1,
    73.4,  74.7,  76.0,  77.3,  78.6,  80.0,  81.3,  82.6,  84.0,  85.4,  86.7,  88.0,  89.3,
    90.6,  91.9,  93.3,  94.7,  96.0,  97.4,  98.7,  100.0, 101.0, 102.0, 103.0, 104.0, 105.0,
    107.0, 108.0, 109.0, 110.0, 112.0, 113.0, 114.0, 115.0, 116.0, 118.0, 119.0, 120.0, 122.0,
    123.0, 125.0, 126.0, 127.0, 128.0, 129.0, 131.0, 132.0, 133.0, 134.0, 135.0, 137.0, 138.0,
    139.0, 140.0, 142.0, 143.0, 144.0, 145.0, 147.0, 148.0, 149.0
};

// Also bounds the TWIDDLE array p[STRONG_MAX + 2] in pntpos_epoch, because combinit(M, N, p)
// writes p[0] through p[N + 1] and N never exceeds the strong list.
static const int STRONG_MAX = 13;                 /* satellites of the strong list */
// A score at or above this value counts as no solution: best starts here, and pntpos_epoch fails
// when no candidate scores below it.
static const double SCORE_NONE = 100.0;           /* score of no candidate */
static const double SCREEN_TIGHT = 7.0;           /* first screen against the prediction (m) */
// Also the limit in candscore: a residual of 15 m or more adds a fixed penalty instead of its
// size.
static const double SCREEN_WIDE = 15.0;           /* second screen and residual limit (m) */
// need = 0.6 * usable observations; e.g. 10 usable gives need 6, so a screened set or a stopping
// candidate must exceed 6.
static const double GOOD_FRACTION = 0.6;          /* share of good residuals of a solution */
// Used with the 6378137 m semi-major axis for the prime vertical radius in heightconstraint.
static const double ECC2 = 0.0066943799901413165; /* WGS 84 first eccentricity squared */

// One tried satellite subset: its exclusion mask, the fitted state and covariance, and the score
// of all satellites' residuals at that state.
typedef struct {
    // Indexed by satellite number minus 1.
    uint8 mask[MAXSAT]; /* 0 let in, 1 kept out */
    // Set to the candidate's index just before the candidates are sorted by score, so the best one
    // can still be recognised afterwards.
    int slot;           /* the candidate's slot in the search order */
    int nlist;          /* satellites let in */
    // Besides the fitted states, x[8] and x[9] carry the predicted height and its variance used by
    // the height constraint.
    double x[10];       /* state */
    double Q[SPP_NX * SPP_NX];
    double score;
    // Residuals under 15 m whose variance exceeds 0.1.
    int count; /* good residuals */
} sppcand_t;

void sppworkarrays(sppwork_t *work, double **rs, double **dts, double **azel, int **svh,
                   double **var, double **resp, int **ephint)
{
    // Two buffer sets live in work; selector 1 picks the second, any other value the first.
    int k = work->selector == 1 ? 1 : 0;
    *rs = work->rs[k];
    *dts = work->dts[k];
    *azel = work->azel[k];
    *svh = work->svh[k];
    *var = work->var[k];
    *resp = work->resp[k];
    *ephint = work->ephint[k];
}

// qsort order: by time when epochs differ by more than DTTOL_OBS, then by receiver, then by
// ascending satellite number.
int cmpobssat(const void *a, const void *b)
{
    const satobs_t *p = (const satobs_t *)a, *q = (const satobs_t *)b;
    double tt = etimediff(p->time, q->time);
    if (fabs(tt) > DTTOL_OBS) return tt < 0.0 ? -1 : 1;
    if (p->rcv != q->rcv) return (int)p->rcv - (int)q->rcv;
    return (int)p->sat - (int)q->sat;
}

// Same order as cmpobssat, but within an epoch and receiver by descending first-slot C/N0, so
// rejected observations with C/N0 zeroed sort last.
int cmpobssnr(const void *a, const void *b)
{
    const satobs_t *p = (const satobs_t *)a, *q = (const satobs_t *)b;
    double tt = etimediff(p->time, q->time);
    if (fabs(tt) > DTTOL_OBS) return tt < 0.0 ? -1 : 1;
    if (p->rcv != q->rcv) return (int)p->rcv - (int)q->rcv;
    return (int)q->snr[0] - (int)p->snr[0];
}

// Ascending score; differences under 1e-9 count as ties.
static int cmpcandscore(const void *a, const void *b)
{
    double d = ((const sppcand_t *)a)->score - ((const sppcand_t *)b)->score;
    if (fabs(d) < 1e-9) return 0;
    return d < 0.0 ? -1 : 1;
}

/* ---- combinations (TWIDDLE) ----------------------------------------------- */

void combinit(int M, int N, int *p)
{
    // p[0] = N + 1 is the end sentinel that combnext tests, p[1..N-M] = 0 marks unchosen places,
    // and p[N-M+1..N] = 1..M marks chosen ones; e.g. M 6, N 8 gives p = {9,0,0,1,2,3,4,5,6,-2}, so
    // the first subset is strong[2..7].
    p[0] = N + 1;
    for (int i = 1; i <= N - M; i++) p[i] = 0;
    for (int i = N - M + 1; i <= N; i++) p[i] = i + M - N;
    p[N + 1] = -2;
    // With no element chosen, a positive entry is still needed so that combnext's scan for one
    // stops.
    if (M == 0) p[1] = 1;
}

// Advances p to the next M-of-N subset, moving one element in and one out; returns 1 once every
// subset has been visited. Callers read only p, through combapply.
int combnext(int *x, int *y, int *z, int *p)
{
    int i, j = 1, k;
    while (p[j] <= 0) j++;
    if (p[j - 1] == 0) {
        for (i = j - 1; i != 1; i--) p[i] = -1;
        p[j] = 0;
        *x = *z = 0;
        p[1] = 1;
        *y = j - 1;
        return 0;
    }
    if (j > 1) p[j - 1] = 0;
    do {
        j++;
    } while (p[j] > 0);
    k = j - 1;
    i = j;
    while (p[i] == 0) p[i++] = -1;
    if (p[i] == -1) {
        p[i] = p[k];
        *z = p[k] - 1;
        *x = i - 1;
        *y = k - 1;
        p[k] = -1;
        return 0;
    }
    // Reaching index p[0] = N + 1 means the last subset was already produced.
    if (i == p[0]) return 1;
    p[j] = p[i];
    *z = p[i] - 1;
    p[i] = 0;
    *x = j - 1;
    *y = i - 1;
    return 0;
}

// Lets in (mask 0) each listed satellite whose place in p is positive; the caller first sets every
// satellite to excluded, so the mask holds exactly the subset.
void combapply(const int *list, int N, const int *p, uint8 *satexclude)
{
    for (int i = 0; i < N; i++) {
        if (p[i + 1] > 0 && p[i + 1] <= N && list[i] >= 1 && list[i] <= MAXSAT) {
            satexclude[list[i] - 1] = 0;
        }
    }
}

/* ---- pseudo-observations and validation ----------------------------------- */

int heightconstraint(const double *x, double height, double *v, double *H, int nx, int row)
{
    // A zero height means no prior, so no row is added.
    if (height == 0.0) return 0;
    double pos[3];
    xyztogeo(x, pos);
    double sinp = sin(pos[0]);
    double N = 6378137.0 / sqrt(1.0 - ECC2 * sinp * sinp);
    // The point where the ellipsoid normal through x crosses the polar axis, at z = -N e^2
    // sin(lat); the unit vector toward it points down the normal, so -u is the partial of height
    // by position.
    double axis[3] = { 0.0, 0.0, -N * ECC2 * sinp }, d[3], u[3];
    for (int k = 0; k < 3; k++) d[k] = axis[k] - x[k];
    if (!vecunit3(d, u)) return 0;
    double *h = H + row * nx;
    for (int k = 0; k < nx; k++) h[k] = k < 3 ? -u[k] : 0.0;
    // Residual is the prior height minus the current geodetic height; the caller appends the
    // variance x[9].
    v[row] = height - pos[2];
    return 1;
}

int constfixedpos(const procopts_t *opt, const double *x, double *v, double *H, double *var, int nx,
                  int row)
{
    // No configured rover position, or no position yet in x, gives no rows.
    if (opt->roverpos[0] == 0.0 || x[0] == 0.0) return 0;
    for (int k = 0; k < 3; k++) {
        double *h = H + (row + k) * nx;
        for (int c = 0; c < nx; c++) h[c] = c == k ? 1.0 : 0.0;
        v[row + k] = opt->roverpos[k] - x[k];
        // 0.01 m^2, i.e. 10 cm standard deviation on each coordinate.
        var[row + k] = 0.01;
        dbgprint(3, "constfixedpos%02d : v=%10.3f", k, v[row + k]);
    }
    return 3;
}

// v must already be divided by its standard deviations: vv is then chi-square distributed with nv
// - nx degrees of freedom, and factor widens the tabulated threshold.
static int valsol_factor(const double *azel, const int *used, int n, const procopts_t *opt,
                         const double *v, int nv, int nx, char *msg, double factor)
{
    double vv = vecdot(v, v, nv);
    if (nv > nx) {
        // Table index is the degrees of freedom minus 1, capped at the last entry; e.g. nv - nx =
        // 4 gives 18.5, and factor 3 a limit of 55.5.
        int k = nv - nx - 1;
        if (k > 99) k = 99;
        if (vv > factor * chisqr001[k]) {
            if (msg) {
                snprintf(msg, 128, "chi-square error nv=%d vv=%.1f cs=%.1f", nv, vv, chisqr001[k]);
            }
            return 0;
        }
    }
    double ae[SPP_MAXOBS * 2], dop[4];
    int ns = 0;
    // The azimuth/elevation buffer holds SPP_MAXOBS pairs.
    if (n > SPP_MAXOBS) n = SPP_MAXOBS;
    for (int i = 0; i < n; i++) {
        if (!used[i]) continue;
        ae[ns * 2] = azel[i * 2];
        ae[ns * 2 + 1] = azel[i * 2 + 1];
        ns++;
    }
    dopcompute(ns, ae, opt->elevmask, dop);
    // A non-positive GDOP means the geometry could not be formed.
    if (dop[0] <= 0.0 || dop[0] > opt->gdoplimit) {
        if (msg) snprintf(msg, 128, "gdop error nv=%d gdop=%.1f", nv, dop[0]);
        return 0;
    }
    return 1;
}

int valsol_raim(const double *azel, const int *used, int n, const procopts_t *opt, const double *v,
                int nv, int nx, char *msg)
{
    dbgprint(3, "valsol_raim  : n=%d nv=%d", n, nv);
    return valsol_factor(azel, used, n, opt, v, nv, nx, msg, 6.0);
}

int valsol(const double *azel, const int *used, int n, const procopts_t *opt, const double *v,
           int nv, int nx, char *msg)
{
    dbgprint(3, "valsol  : n=%d nv=%d", n, nv);
    return valsol_factor(azel, used, n, opt, v, nv, nx, msg, 3.0);
}

// Each positive-variance row adds |v| / var; a row at 15 m or more adds 15 / var when positive and
// 45 / var when negative. E.g. v 2, var 4 adds 0.5; v -20, var 4 adds 11.25. count is only
// incremented; candstore clears it.
double candscore(const double *v, const double *var, int nv, int *count)
{
    double score = 0.0;
    for (int i = 0; i < nv; i++) {
        if (var[i] <= 0.0) continue;
        if (fabs(v[i]) < SCREEN_WIDE) {
            score += fabs(v[i]) / var[i];
            if (var[i] > 0.1) (*count)++;
        } else {
            score += (v[i] > 0.0 ? 15.0 : 45.0) / var[i];
        }
    }
    return score;
}

static void candstore(sppcand_t *c, const double *x, const double *v, const double *var,
                      const double *Q, int nv)
{
    // Copies all 10 entries, so x must hold 10 doubles.
    memcpy(c->x, x, sizeof(c->x));
    memcpy(c->Q, Q, sizeof(c->Q));
    c->count = 0;
    c->score = candscore(v, var, nv, &c->count);
    dbgprint(2, "sc= %.2f", c->score);
}

/* ---- least squares --------------------------------------------------------- */

typedef struct {
    double *v, *H, *var;
} spprows_t;

// Gauss-Newton iterations of code residuals: each pass rebuilds rows at x, appends any constraint
// rows, solves for dx and steps x; returns 1 only when it stops by convergence with q within
// gdoplimit.
static int estposlsq_rows(const satobs_t *obs, int n, const navdata_t *nav, const procopts_t *opt,
                          double *x, const double *rs, const double *dts, const double *vare,
                          const int *svh, double *azel, int *used, double *resid, double *Q,
                          spprows_t *w)
{
    double dx[SPP_NX];
    int ok = 0;
    for (int iter = 0; iter < 10; iter++) {
        int ns;
        int nv = rescode(iter, obs, n, rs, dts, vare, svh, nav, x, opt, w->v, w->H, w->var, azel,
                         used, resid, &ns, NULL, 0);
        // Constraint mode 1 adds a height row using x[8] and variance x[9]; mode 3 adds three
        // fixed-position rows.
        if (opt->sppconstraint == 1 && heightconstraint(x, x[8], w->v, w->H, SPP_NX, nv)) {
            w->var[nv++] = x[9];
        } else if (opt->sppconstraint == 3) {
            nv += constfixedpos(opt, x, w->v, w->H, w->var, SPP_NX, nv);
        }
        /* the unweighted normal matrix decides the geometry check */
        mtxmul("NT", SPP_NX, SPP_NX, nv, 1.0, w->H, w->H, 0.0, Q);
        // Compared with gdoplimit below; computed before the rows are weighted.
        double q = sqrt(Q[0] + Q[9] + Q[18]);
        /* weighted least squares with the diagonal variances: rows scaled by
         * their standard deviations */
        for (int k = 0; k < nv; k++) {
            double sig = sqrt(w->var[k]);
            w->v[k] /= sig;
            for (int c = 0; c < SPP_NX; c++) w->H[c + k * SPP_NX] /= sig;
        }
        // A failed solve leaves ok at 0.
        if (lsqestimate(w->H, w->v, SPP_NX, nv, dx, Q)) break;
        for (int k = 0; k < SPP_NX; k++) x[k] += dx[k];
        // Stops at a step under 0.5 m or once q exceeds the limit; in the latter case ok comes out
        // 0. Ten passes without either also give 0.
        if (veclen(dx, SPP_NX) < 0.5 || q > opt->gdoplimit) {
            // An inter-group clock state beyond 30 in size forces q to 100, failing the epoch
            // unless gdoplimit is at least 100.
            if (opt->sppisbcheck == 1) {
                for (int k = 4; k < 8; k++) {
                    if (fabs(x[k]) > 30.0) q = 100.0;
                }
            }
            ok = q <= opt->gdoplimit;
            break;
        }
    }
    return ok;
}

static int rows_alloc(spprows_t *w, int n)
{
    // Spare rows beyond the observations hold the appended constraint rows.
    int rows = (n < SPP_MAXOBS ? n : SPP_MAXOBS) + 8;
    w->v = (double *)calloc(rows, sizeof(double));
    w->var = (double *)calloc(rows, sizeof(double));
    w->H = (double *)calloc((size_t)rows * SPP_NX, sizeof(double));
    // Any failed allocation returns 0; rows_free still frees whichever buffers exist.
    return w->v && w->var && w->H;
}

static void rows_free(spprows_t *w)
{
    free(w->v);
    free(w->H);
    free(w->var);
}

// Standalone form of the iteration with its own row buffers.
int estposlsq(const satobs_t *obs, int n, const navdata_t *nav, const procopts_t *opt, double *x,
              const double *rs, const double *dts, const double *vare, const int *svh, double *azel,
              int *used, double *resid, double *Q)
{
    spprows_t w;
    int ok = rows_alloc(&w, n) &&
             estposlsq_rows(obs, n, nav, opt, x, rs, dts, vare, svh, azel, used, resid, Q, &w);
    rows_free(&w);
    return ok;
}

/* ---- the estimator -------------------------------------------------------- */

/* Per-call working set of pntpos_cs. */
typedef struct {
    // A copy, so the masks and models changed during the search never reach the caller.
    procopts_t opt;           /* options copy: ionomodel, tropmodel, satexclude, constraint */
    satobs_t obs[SPP_MAXOBS]; /* sorted copy */
    int n;                    /* observations in the copy */
    sppcand_t *cand;          /* SPP_NCAND candidates */
    int ncand;                /* candidate slots used */
    // Kept because rejected observations get snr[0] zeroed, while the status output reports the
    // received value.
    uint8 snr0[SPP_MAXOBS];   /* first-slot C/N0 as received */
    int used[SPP_MAXOBS];
    double resid[SPP_MAXOBS];
    double *rs, *dts, *azel, *var, *resp;
    int *svh, *ephint;
    spprows_t w;
} sppcall_t;

static void mask_all(procopts_t *opt, uint8 value)
{
    memset(opt->satexclude, value, sizeof(opt->satexclude));
}

/* Residuals of all satellites at x, then the candidate's score. */
static void score_candidate(sppcall_t *c, const navdata_t *nav, sppcand_t *cand, const double *x,
                            const double *Q)
{
    // Every satellite is let in for the scoring pass so subsets are compared on the same residual
    // set; the search mask is restored before storing.
    uint8 keep[MAXSAT];
    int ns;
    memcpy(keep, c->opt.satexclude, sizeof(keep));
    mask_all(&c->opt, 0);
    int nv = rescode(-1, c->obs, c->n, c->rs, c->dts, c->var, c->svh, nav, x, &c->opt, c->w.v,
                     c->w.H, c->w.var, c->azel, c->used, c->resid, &ns, NULL, 0);
    memcpy(c->opt.satexclude, keep, sizeof(keep));
    candstore(cand, x, c->w.v, c->w.var, Q, nv);
}

static int count_letin(const uint8 *mask)
{
    int m = 0;
    // Counts mask-0 entries over all satellites, which equals the let-in count for masks built
    // from an all-excluded start.
    for (int s = 0; s < MAXSAT; s++) m += mask[s] == 0;
    return m;
}

static int estimate(sppcall_t *c, const navdata_t *nav, double *x, double *Q)
{
    return estposlsq_rows(c->obs, c->n, nav, &c->opt, x, c->rs, c->dts, c->var, c->svh, c->azel,
                          c->used, c->resid, Q, &c->w);
}

static int pntpos_epoch(sppcall_t *c, const navdata_t *nav, const procopts_t *opt_in, sol_t *sol,
                        satstatus_t *ssat, char *msg)
{
    procopts_t *opt = &c->opt;
    // nmin starts at 6 and grows by one per clock group that needs a new clock state.
    int n = c->n, nrej = 0, nmin = 6, strong[STRONG_MAX], nstrong = 0;
    double x[10] = { 0 }, x0[SPP_NX], Q[SPP_NX * SPP_NX], best = SCORE_NONE;
    int ibest = -1;
    epochtime_t t0 = c->obs[0].time;

    if (dbggetlevel() >= 2) {
        dbgprint(2, "pntpos_cs %s %9.2f", etimetext(t0, 3), etimetogpsweek(t0, NULL));
    }

    /* prior: the last solution moved on by its velocity */
    double dt = etimediff(t0, sol->time) + sol->time_offset;
    for (int k = 0; k < 3; k++) x[k] = sol->pos[k];
    for (int k = 0; k < 5; k++) x[3 + k] = sol->clk_bias[k];
    // The prior is only moved forward when a solution exists and it is at most 300 s old; position
    // advances by velocity sol->pos[3..5] and the clock by its drift.
    if (sol->status != SOLQ_NONE && dt > 0.0 && dt < 300.0) {
        double pos[3], P[9], Qe[9];
        for (int k = 0; k < 3; k++) x[k] += sol->pos[3 + k] * dt;
        x[3] += sol->clk_drift * dt;
        xyztogeo(x, pos);
        x[8] = pos[2];
        solcovmatrix(sol, P);
        enucov(pos, P, Qe);
        // Height prior variance is the up variance plus max((q dt^2)^2, q), capped at 100; e.g. q
        // 1, dt 2 gives a = 4 and w = 16.
        double q = opt->procnoise[4], a = q * dt * dt;
        double w = a * a > q ? a * a : q;
        if (w > 100.0) w = 100.0;
        x[9] = Qe[8] + w;
        // Marks the solution as dead reckoning, so a failed epoch still leaves the predicted
        // position.
        sol->status = SOLQ_DR;
        sol->num_sats = 0;
    }
    // Every subset fit starts again from this prior.
    memcpy(x0, x, sizeof(x0));
    if (opt->posmode != PMODE_SINGLE) opt->ionomodel = opt->tropmodel = 1;

    satposs(t0, c->obs, n, nav, opt->ephsrc, c->rs, c->dts, c->var, c->svh, (uint32 *)c->ephint);

    /* clock groups: a group not in the last solution costs one more satellite;
     * a group seen alone cannot be solved */
    int gcount[5] = { 0 };
    for (int i = 0; i < n; i++) {
        int g = sysclockslot(c->obs[i].sat, NULL);
        if (g >= 0 && g <= 4) gcount[g]++;
    }
    // A group absent from the last solution needs its clock estimated: two or more observations
    // cost one more satellite in nmin, a single one has its group cleared so it is rejected below.
    // E.g. 3 observations of a new group raise nmin to 7.
    for (int g = 0; g < 5; g++) {
        if (sol->rcv_status & (1u << g)) continue;
        if (gcount[g] >= 2)
            nmin++;
        else if (gcount[g] == 1)
            gcount[g] = 0;
    }
    for (int i = 0; i < n; i++) {
        int sat = c->obs[i].sat, g = sysclockslot(sat, NULL);
        int reject = 0;
        if (veclen(c->rs + i * 6, 3) <= 0.0) {
            dbgprint(2, "sv %3d no satpos snr=%.2f ", sat, c->obs[i].snr[0] * 0.25);
            reject = 1;
        } else if (!(satindexsys(sat, NULL) & opt->navisys) || g < 0 || g > 4 || !gcount[g]) {
            reject = 1;
        }
        if (reject) {
            // Zeroed C/N0 marks the rejection and moves the observation to the end of the strong
            // ordering.
            c->obs[i].snr[0] = 0;
            nrej++;
        }
    }
    /* the strong list: the first observations by C/N0 */
    satobs_t keep[SPP_MAXOBS];
    // The strong list is taken from a sorted copy so c->obs keeps its satellite order.
    memcpy(keep, c->obs, sizeof(satobs_t) * n);
    qsort(keep, n, sizeof(satobs_t), cmpobssnr);
    for (int i = 0; i < n && nstrong < STRONG_MAX; i++) strong[nstrong++] = keep[i].sat;

    int nuse = n - nrej;
    double need = GOOD_FRACTION * nuse;

    /* screen against the prediction */
    mask_all(opt, 0);
    int ns;
    rescode(-1, c->obs, n, c->rs, c->dts, c->var, c->svh, nav, x, opt, c->w.v, c->w.H, c->w.var,
            c->azel, c->used, c->resid, &ns, NULL, 0);
    double r[SPP_MAXOBS];
    int rused[SPP_MAXOBS];
    // Saved because later rescode calls overwrite resid and used.
    memcpy(r, c->resid, sizeof(double) * n);
    memcpy(rused, c->used, sizeof(int) * n);
    mask_all(opt, 1);
    int L = 0;
    for (int i = 0; i < n; i++) {
        if (rused[i] && fabs(r[i]) <= SCREEN_TIGHT) {
            opt->satexclude[c->obs[i].sat - 1] = 0;
            L++;
        }
    }
    // Too few within 7 m (not above need, or at most 4) retries at 15 m; e.g. 10 usable gives need
    // 6, so 5 close satellites trigger the wider screen.
    if (L <= need || L <= 4) {
        L = 0;
        for (int i = 0; i < n; i++) {
            if (rused[i] && fabs(r[i]) <= SCREEN_WIDE) {
                opt->satexclude[c->obs[i].sat - 1] = 0;
                L++;
            }
        }
    }
    // Satellites of groups absent from the last solution are compared after removing a clock:
    // their group's stored bias, or for group 0 the first group 1..4 in the last solution.
    for (int i = 0; i < n; i++) {
        int g = sysclockslot(c->obs[i].sat, NULL);
        if (g < 0 || g > 4 || (sol->rcv_status & (1u << g))) continue;
        double clk = 0.0;
        if (g > 0) {
            clk = sol->clk_bias[g];
        } else {
            for (int h = 1; h <= 4; h++) {
                if (sol->rcv_status & (1u << h)) {
                    clk = sol->clk_bias[h];
                    break;
                }
            }
        }
        if (rused[i] && fabs(r[i] - clk) <= SCREEN_WIDE) {
            opt->satexclude[c->obs[i].sat - 1] = 0;
            L++;
        }
    }
    int solved = 0;
    // The screened set is fitted directly; a fit scoring below best becomes a candidate and skips
    // the subset search.
    if (L > need && L >= 5) {
        if (estimate(c, nav, x, Q)) {
            sppcand_t *cd = c->cand + c->ncand;
            memcpy(cd->mask, opt->satexclude, MAXSAT);
            cd->nlist = count_letin(cd->mask);
            score_candidate(c, nav, cd, x, Q);
            if (cd->score < best) {
                best = cd->score;
                ibest = c->ncand;
                c->ncand++;
                solved = 1;
            }
        }
    } else if (nuse < nmin) {
        snprintf(msg, 128, "not enough observation data n=%d", nuse);
        return 0;
    }
    // Subsets are drawn from at most nmin + 2 of the strongest satellites; e.g. nmin 6 and 12
    // usable gives pool 8, i.e. 28 subsets of 6, bounded by SPP_NCAND slots.
    int pool = nmin + 2 < nuse ? nmin + 2 : nuse;
    if (pool > nstrong) pool = nstrong;

    /* subset search */
    if (!solved && pool > nmin) {
        int p[STRONG_MAX + 2], cx, cy, cz;
        // Pseudo-observation constraints are off for every subset fit.
        opt->sppconstraint = 0;
        combinit(nmin, pool, p);
        for (;;) {
            if (c->ncand >= SPP_NCAND) break;
            sppcand_t *cd = c->cand + c->ncand;
            memcpy(x, x0, sizeof(x0));
            mask_all(opt, 1);
            combapply(strong, pool, p, opt->satexclude);
            cd->score = SCORE_NONE;
            dbgprint(2, "iter=%2d |", c->ncand);
            int stop = 0;
            // A subset that fits is widened to all satellites within 15 m of its solution; the
            // widened set is refitted and scored only if it exceeds nmin and no earlier candidate
            // has the same mask.
            if (estimate(c, nav, x, Q)) {
                dbgmatrix(3, x, 1, SPP_NX, 13, 4);
                mask_all(opt, 0);
                rescode(0, c->obs, n, c->rs, c->dts, c->var, c->svh, nav, x, opt, c->w.v, c->w.H,
                        c->w.var, c->azel, c->used, c->resid, &ns, NULL, 0);
                mask_all(opt, 1);
                L = 0;
                for (int i = 0; i < n; i++) {
                    if (c->used[i] && fabs(c->resid[i]) <= SCREEN_WIDE) {
                        opt->satexclude[c->obs[i].sat - 1] = 0;
                        L++;
                    }
                }
                int seen = 0;
                for (int k = 0; k < c->ncand && !seen; k++) {
                    seen = !memcmp(c->cand[k].mask, opt->satexclude, MAXSAT);
                }
                if (L > nmin && !seen && estimate(c, nav, x, Q)) {
                    memcpy(cd->mask, opt->satexclude, MAXSAT);
                    cd->nlist = count_letin(cd->mask);
                    score_candidate(c, nav, cd, x, Q);
                    if (cd->score < best) {
                        best = cd->score;
                        ibest = c->ncand;
                        // A new best with more good residuals than need ends the search.
                        if (cd->count > need) stop = 1;
                    }
                } else {
                    // A failed or duplicate widening still stores the mask, with the score left at
                    // SCORE_NONE, so later identical sets are skipped.
                    memcpy(cd->mask, opt->satexclude, MAXSAT);
                }
            }
            // Each subset consumes a slot even when its fit failed.
            c->ncand++;
            if (stop || combnext(&cx, &cy, &cz, p)) break;
        }
    }
    // No candidate scored, so the epoch fails; msg is not written here.
    if (best >= SCORE_NONE || ibest < 0) return 0;

    /* merge the exclusions of the near-best candidates */
    for (int k = 0; k < c->ncand; k++) c->cand[k].slot = k;
    // Copied before sorting, which moves the entries.
    sppcand_t bestc = c->cand[ibest];
    qsort(c->cand, c->ncand, sizeof(sppcand_t), cmpcandscore);
    memcpy(opt->satexclude, bestc.mask, MAXSAT);
    int m = bestc.nlist;
    for (int k = 0; k < c->ncand; k++) {
        const sppcand_t *o = c->cand + k;
        // Candidates scoring within 1.5 times the best also contribute their exclusions; e.g. best
        // 10 merges a 14 but not a 16.
        if (o->score >= 1.5 * best || o->score >= SCORE_NONE || o->slot == ibest) continue;
        for (int s = 0; s < MAXSAT; s++) {
            if (o->mask[s] == 1 && opt->satexclude[s] == 0) {
                opt->satexclude[s] = 1;
                m--;
            }
        }
    }
    // Merging left fewer than nmin satellites, so the best candidate's state is kept; otherwise
    // the merged set is refitted from the prior, falling back to that state on failure.
    if (m < nmin) {
        memcpy(x, bestc.x, sizeof(x));
    } else {
        memcpy(x, x0, sizeof(x0));
        if (estimate(c, nav, x, Q))
            memcpy(bestc.x, x, sizeof(x));
        else
            memcpy(x, bestc.x, sizeof(x));
    }

    /* output */
    sol->sol_type = SOLTYPE_POS;
    // x[3] is the receiver clock in metres; dividing by the speed of light gives the time
    // correction.
    sol->time = etimeadd(t0, -x[3] / VZ_CLIGHT);
    for (int k = 0; k < 3; k++) sol->pos[k] = x[k];
    for (int k = 0; k < 5; k++) sol->clk_bias[k] = x[3 + k];
    sol->status = SOLQ_SINGLE;
    dbgmatrix(2, x, 1, SPP_NX, 13, 4);
    const double *Qb = bestc.Q;
    // Order xx, yy, zz, xy, yz, zx from the best candidate's covariance.
    sol->pos_var[0] = (float)Qb[0];
    sol->pos_var[1] = (float)Qb[1 + 1 * SPP_NX];
    sol->pos_var[2] = (float)Qb[2 + 2 * SPP_NX];
    sol->pos_var[3] = (float)Qb[0 + 1 * SPP_NX];
    sol->pos_var[4] = (float)Qb[1 + 2 * SPP_NX];
    sol->pos_var[5] = (float)Qb[0 + 2 * SPP_NX];
    for (int k = 0; k < 5; k++) sol->clk_var[k] = (float)Qb[(3 + k) * (SPP_NX + 1)];
    // Capped to fit uint8.
    sol->num_sats = (uint8)(bestc.count > 255 ? 255 : bestc.count);
    sol->diff_age = 0.0f;
    sol->ratio = 0.0f;

    // Final residuals use the best candidate's mask and fill ssat; normalised rows then go to the
    // chi-square test at factor 6, whose result is returned.
    memcpy(opt->satexclude, bestc.mask, MAXSAT);
    int nv = rescode(-1, c->obs, n, c->rs, c->dts, c->var, c->svh, nav, x, opt, c->w.v, c->w.H,
                     c->w.var, c->azel, c->used, c->resid, &ns, ssat, 0);
    for (int k = 0; k < nv; k++) c->w.v[k] /= sqrt(c->w.var[k]);
    int stat = valsol_raim(c->azel, c->used, n, opt, c->w.v, nv, SPP_NX, msg);

    estvel(c->obs, n, c->rs, c->dts, nav, opt, sol, c->azel, c->used, ssat, dt);

    double ae[SPP_MAXOBS * 2];
    int na = 0;
    for (int i = 0; i < n; i++) {
        if (!c->used[i]) continue;
        ae[na * 2] = c->azel[i * 2];
        ae[na * 2 + 1] = c->azel[i * 2 + 1];
        na++;
    }
    // DOP of the used satellites with the caller's elevation mask.
    dopcompute(na, ae, opt_in->elevmask, sol->dop);

    if (ssat) {
        // First-slot status is cleared for every satellite before the used ones are marked again.
        for (int s = 0; s < MAXSAT; s++) {
            satstatus_t *st = ssat + s;
            st->valid = 0;
            st->usedflag[0] = 0;
            st->azel[0] = st->azel[1] = 0.0;
            st->coderes[0] = st->phaseres[0] = 0.0;
            st->cn0[0] = 0;
            if (opt->posmode == PMODE_FIXED) st->coderes[1] = st->phaseres[1] = 0.0;
        }
        // Rebuilt from the groups actually used; the next epoch's nmin and clock screening read
        // it.
        sol->rcv_status = 0;
        for (int i = 0; i < n; i++) {
            if (!c->used[i]) continue;
            int sat = c->obs[i].sat;
            ssat[sat - 1].valid = 1;
            ssat[sat - 1].usedflag[0] = 1;
            sol->rcv_status |= 1u << sysclockslot(sat, NULL);
        }
        // Fixed mode recomputes residuals with every satellite let in, so code residuals cover
        // excluded satellites too.
        if (opt->posmode == PMODE_FIXED) {
            mask_all(opt, 0);
            rescode(-1, c->obs, n, c->rs, c->dts, c->var, c->svh, nav, x, opt, c->w.v, c->w.H,
                    c->w.var, c->azel, c->used, c->resid, &ns, NULL, 0);
        }
        for (int i = 0; i < n; i++) {
            satstatus_t *st = ssat + c->obs[i].sat - 1;
            st->azel[0] = c->azel[i * 2];
            st->azel[1] = c->azel[i * 2 + 1];
            st->cn0[0] = c->snr0[i];
            st->glochannel = c->obs[i].freq_channel;
            st->coderes[0] = c->resid[i];
        }
    }
    return stat;
}

int pntpos_cs(const satobs_t *obs, int n, const navdata_t *nav, const procopts_t *opt, sol_t *sol,
              sppwork_t *work, satstatus_t *ssat, char *msg)
{
    // Heap allocated: the working set holds SPP_MAXOBS observations and a copy of the options.
    sppcall_t *c = (sppcall_t *)malloc(sizeof(sppcall_t));
    if (!c) {
        snprintf(msg, 128, "memory allocation error");
        return 0;
    }
    c->opt = *opt;
    c->ncand = 0;
    /* cleared: a slot whose first fit failed keeps an empty mask, which no
     * later subset can match */
    c->cand = (sppcand_t *)calloc(SPP_NCAND, sizeof(sppcand_t));
    if (!c->cand) {
        free(c);
        snprintf(msg, 128, "memory allocation error");
        return 0;
    }
    c->w.v = c->w.H = c->w.var = NULL;

    /* an epoch is at most 64 observations: the copy holds the first 64 as
     * given, then it is sorted */
    if (n > SPP_MAXOBS) {
        dbgprint(2, "pntpos_cs: %d observations left out", n - SPP_MAXOBS);
        n = SPP_MAXOBS;
    }
    memcpy(c->obs, obs, sizeof(satobs_t) * n);
    qsort(c->obs, n, sizeof(satobs_t), cmpobssat);
    c->n = n;
    for (int i = 0; i < n; i++) c->snr0[i] = c->obs[i].snr[0];
    sppworkarrays(work, &c->rs, &c->dts, &c->azel, &c->svh, &c->var, &c->resp, &c->ephint);

    int stat = 0;
    if (rows_alloc(&c->w, n)) {
        stat = pntpos_epoch(c, nav, opt, sol, ssat, msg);
    } else {
        snprintf(msg, 128, "memory allocation error");
    }
    rows_free(&c->w);
    free(c->cand);
    free(c);
    return stat;
}

int pntpos(const satobs_t *obs, int n, const navdata_t *nav, const procopts_t *opt, sol_t *sol,
           sppwork_t *work, satstatus_t *ssat, char *msg)
{
    // Empty input: an existing solution is downgraded to dead reckoning; none stays none.
    if (n <= 0 || !obs) {
        snprintf(msg, 128, "no observation data");
        if (sol->status != SOLQ_NONE) sol->status = SOLQ_DR;
        return 0;
    }
    if (dbggetlevel() >= 2) dbgprint(2, "pntpos  : tobs=%s n=%d", etimetext(obs[0].time, 3), n);
    return pntpos_cs(obs, n, nav, opt, sol, work, ssat, msg);
}
