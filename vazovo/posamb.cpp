/*
 * Integer ambiguity resolution of the relative filter: single-differenced
 * phase biases turned into double differences per system group, the LAMBDA
 * search with the ratio test, the fixed solution conditioned on the
 * integers, and "fix and hold" feedback of the fixed ambiguities.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Upper bound of the ratio stored in sol.ratio.
static const double RATIO_CAP = 999.9;
// Variance on the diagonal of R for each held double difference in holdamb: the smaller it is, the
// more tightly the filter is pulled toward the fixed values.
static const double VAR_HOLDAMB = 0.001;

// A satellite and frequency may join the fixed set only with a lock count above zero, bit 1 (value
// 2) of its slip flag clear and an elevation at or above arelevmask.
static int sat_qualifies(const rtkstate_t *rtk, int s, int f)
{
    const satstatus_t *st = rtk->satstat + s;
    return st->lockcount[f] > 0 && !(st->slipflag[f] & 2) && st->azel[1] >= rtk->opts.arelevmask;
}

// Fills D, an nx-by-nx column-major matrix the caller has zeroed, so that D' x gives the na
// non-ambiguity states unchanged followed by nb double differences, and returns nb. For each
// system group m (0-3) and frequency, the first usable satellite in index order that qualifies
// becomes the reference (fixflag 2). Each later qualifying satellite adds a column with +1 at the
// reference's bias and -1 at its own. Satellites 3, 5 and 9 all qualifying give x[b3]-x[b5] and
// x[b3]-x[b9], so nb = 2.
int ddmat(rtkstate_t *rtk, double *D)
{
    const procopts_t *opt = &rtk->opts;
    int nx = rtk->nstates, na = rtk->nfixstates, nb = 0, NF = rel_nf(opt);

    dbgprint(3, "ddmat   :\n");
    // Flags are cleared for every satellite first, so restamb and holdamb, which look for fixflag
    // 2, see only this epoch's choices.
    for (int s = 0; s < MAXSAT; s++) {
        for (int f = 0; f < NAV_NFREQ; f++) rtk->satstat[s].fixflag[f] = 0;
    }
    // The identity over the first na columns carries the non-ambiguity states into y unchanged.
    for (int i = 0; i < na; i++) D[i + i * nx] = 1.0;
    for (int m = 0; m < 4; m++) {
        // Groups 1 and 3 stay float unless ambglo or ambbds is set: their satellites get fixflag 1
        // and no columns.
        int nofix = (m == 1 && opt->ambglo == 0) || (m == 3 && opt->ambbds == 0);
        for (int f = 0; f < NF; f++) {
            int ref = -1;
            for (int s = 0; s < MAXSAT; s++) {
                satstatus_t *st = rtk->satstat + s;
                int j = rel_ib(opt, s + 1, f);
                // A bias index beyond the state vector or a zero bias state excludes the satellite
                // entirely; the reference must also have halfvalid set.
                if (j >= nx || sysgroupmatch(s + 1) != m || rtk->state[j] == 0.0 ||
                    !st->usedflag[f] || !st->halfvalid[f]) {
                    continue;
                }
                if (sat_qualifies(rtk, s, f) && !nofix) {
                    st->fixflag[f] = 2;
                    ref = s;
                    break;
                }
                // Satellites passed over before the reference is found are marked float.
                st->fixflag[f] = 1;
            }
            /* every other satellite of the group: float (1) without a
             * reference, and before it (half-cycle satellites: restamb and
             * holdamb take the first fixed one for the reference) */
            for (int s = 0; s < MAXSAT; s++) {
                satstatus_t *st = rtk->satstat + s;
                int j = rel_ib(opt, s + 1, f);
                if (s == ref || j >= nx || sysgroupmatch(s + 1) != m || rtk->state[j] == 0.0 ||
                    !st->usedflag[f]) {
                    continue;
                }
                if (ref >= 0 && s > ref && sat_qualifies(rtk, s, f) && !nofix) {
                    int col = na + nb;
                    // Stops adding columns once all nx columns of D are in use.
                    if (col >= nx) break;
                    // Column col is the reference minus this satellite, the order that restamb
                    // assumes when it rebuilds xa.
                    D[rel_ib(opt, ref + 1, f) + col * nx] = 1.0;
                    D[j + col * nx] = -1.0;
                    nb++;
                    st->fixflag[f] = 2;
                } else {
                    st->fixflag[f] = 1;
                }
            }
        }
    }
    return nb;
}

// Builds the fixed state xa from the float states, with the first na taken from fixstate. For each
// group and frequency, the biases of the fixflag-2 satellites are rebuilt as the reference's float
// value minus the integer in bias. The loops visit groups, frequencies and satellites in the same
// order in which ddmat made its columns, so bias[used] lands on its own satellite. Returns the
// number of integers used.
int restamb(rtkstate_t *rtk, const double *bias, int nb, double *xa)
{
    const procopts_t *opt = &rtk->opts;
    int nx = rtk->nstates, na = rtk->nfixstates, NF = rel_nf(opt), used = 0;

    for (int i = 0; i < nx; i++) xa[i] = rtk->state[i];
    for (int i = 0; i < na; i++) xa[i] = rtk->fixstate[i];
    for (int m = 0; m < 4; m++) {
        for (int f = 0; f < NF; f++) {
            int idx[MAXSAT], n = 0;
            for (int s = 0; s < MAXSAT; s++) {
                if (sysgroupmatch(s + 1) != m || rtk->satstat[s].fixflag[f] != 2) continue;
                idx[n++] = rel_ib(opt, s + 1, f);
            }
            // A reference without partners has no double difference, so no integer is consumed.
            if (n < 2) continue;
            xa[idx[0]] = rtk->state[idx[0]];
            // E.g. a reference float of 10.3 and a bias of 4 give 6.3, so the fixed double
            // difference is exactly 4.
            for (int i = 1; i < n && used < nb; i++) xa[idx[i]] = xa[idx[0]] - bias[used++];
        }
    }
    return used;
}

// Feeds the fixed double differences back to the float filter as pseudo-measurements. Each held
// satellite after the first of its group and frequency gives v = fixed minus float double
// difference, with +1 and -1 in H at the two biases. kalmanupdate then corrects state and cov.
// E.g. a fixed difference of 4 against a float one of 4.3 gives v = -0.3.
void holdamb(rtkstate_t *rtk, const double *xa)
{
    const procopts_t *opt = &rtk->opts;
    int nx = rtk->nstates, NF = rel_nf(opt), nv = 0;
    /* one row per held satellite but the first of each group and frequency:
     * counted first, so the design matrix is not sized (and cleared) for
     * every satellite */
    int rows = 0;
    for (int m = 0; m < 4; m++) {
        for (int f = 0; f < NF; f++) {
            int n = 0;
            for (int s = 0; s < MAXSAT; s++) {
                const satstatus_t *st = rtk->satstat + s;
                if (sysgroupmatch(s + 1) == m && st->fixflag[f] == 2 &&
                    !(st->azel[1] < opt->holdelevmask)) {
                    n++;
                }
            }
            if (n > 1) rows += n - 1;
        }
    }
    // Capped at the row bound and raised to at least 1, so the allocation is never zero-sized.
    if (rows > MAXSAT * NF) rows = MAXSAT * NF;
    if (rows < 1) rows = 1;
    double *v = mtxalloc(rows, 1), *H = mtxzeroalloc(nx, rows);
    // When memory runs out, nothing is held and no flag changes.
    if (!v || !H) {
        free(v);
        free(H);
        return;
    }
    for (int m = 0; m < 4; m++) {
        for (int f = 0; f < NF; f++) {
            int idx[MAXSAT], n = 0;
            for (int s = 0; s < MAXSAT; s++) {
                satstatus_t *st = rtk->satstat + s;
                if (sysgroupmatch(s + 1) != m || st->fixflag[f] != 2 ||
                    st->azel[1] < opt->holdelevmask) {
                    continue;
                }
                idx[n++] = rel_ib(opt, s + 1, f);
                // Marked 3 as held; ddmat clears the flag again at the next epoch.
                st->fixflag[f] = 3;
            }
            for (int i = 1; i < n && nv < rows; i++) {
                v[nv] = (xa[idx[0]] - xa[idx[i]]) - (rtk->state[idx[0]] - rtk->state[idx[i]]);
                // Each measurement is one column of H, which has nx rows.
                H[idx[0] + nv * nx] = 1.0;
                H[idx[i] + nv * nx] = -1.0;
                nv++;
            }
        }
    }
    if (nv > 0) {
        double *R = mtxzeroalloc(nv, nv);
        if (R) {
            for (int i = 0; i < nv; i++) R[i + i * nv] = VAR_HOLDAMB;
            int info = kalmanupdate(rtk->state, rtk->cov, H, v, R, nx, nv);
            if (info) errtextadd(rtk, "filter error (info=%d)\n", info);
            free(R);
        }
    }
    free(v);
    free(H);
}

/* y = D' x, DP = D' P and Qy = D' P D for the D of ddmat, which holds one
 * or two non-zero values per column: the sums of the dense products with the
 * zero terms left out (the full state layout makes the dense D' P the
 * largest cost of an epoch). 0, or -1 when memory runs out. */
static int ddproject(const double *D, const double *x, const double *P, int nx, int ny, double *y,
                     double *DP, double *Qy)
{
    // start[c] to start[c+1]-1 index the non-zero entries of column c in idx (row numbers) and
    // val; the room for 2*ny entries matches ddmat's at most two per column.
    int *start = imtxalloc(ny + 1, 1), *idx = imtxalloc(2 * ny + 1, 1);
    double *val = mtxalloc(2 * ny + 1, 1);
    if (!start || !idx || !val) {
        free(start);
        free(idx);
        free(val);
        return -1;
    }
    int nz = 0;
    for (int c = 0; c < ny; c++) {
        start[c] = nz;
        for (int i = 0; i < nx && nz < 2 * ny; i++) {
            if (D[i + c * nx] == 0.0) continue;
            idx[nz] = i;
            val[nz++] = D[i + c * nx];
        }
    }
    start[ny] = nz;
    for (int r = 0; r < ny; r++) {
        double d = 0.0;
        // y[r] sums val times x over the entries of column r.
        for (int k = start[r]; k < start[r + 1]; k++) d += val[k] * x[idx[k]];
        y[r] = d;
        for (int j = 0; j < nx; j++) {
            d = 0.0;
            // Each element of D'P (ny by nx, column-major) costs one or two products instead of
            // nx.
            for (int k = start[r]; k < start[r + 1]; k++) d += val[k] * P[idx[k] + j * nx];
            DP[r + j * ny] = d;
        }
    }
    for (int c = 0; c < ny; c++) {
        for (int r = 0; r < ny; r++) {
            double d = 0.0;
            // Qy[r,c] picks the columns of D'P at the rows of column c's entries and weights them
            // by val.
            for (int k = start[c]; k < start[c + 1]; k++) d += DP[r + idx[k] * ny] * val[k];
            Qy[r + c * ny] = d;
        }
    }
    free(start);
    free(idx);
    free(val);
    return 0;
}

// Resolves the ambiguities of the current float state. ddmat forms D, ddproject gives the float
// double differences and their covariance, and lambda gives the best and second-best integer sets
// with residual sums s[0] and s[1]. When the ratio passes, fixstate and fixcov hold the
// non-ambiguity states conditioned on the best set, restamb rebuilds xa and nb is returned;
// otherwise the result is 0.
int resamb_LAMBDA(rtkstate_t *rtk, double *bias, double *xa)
{
    const procopts_t *opt = &rtk->opts;
    int nx = rtk->nstates, na = rtk->nfixstates;

    // Cleared first, so every early return leaves a ratio of 0.
    rtk->sol.ratio = 0.0f;
    // A fix is tried only in kinematic or later modes, with ambiguity resolution on and a ratio
    // threshold of at least 1.
    if (opt->posmode < PMODE_KINEMA || opt->ambres == 0 || opt->arthres[0] < 1.0) return 0;
    // Zeroed because ddmat writes only the non-zero entries.
    double *D = mtxzeroalloc(nx, nx);
    if (!D) return 0;
    int nb = ddmat(rtk, D);
    if (nb <= 0) {
        errtextadd(rtk, "no valid double-difference\n");
        free(D);
        return 0;
    }
    int ny = na + nb, result = 0;
    double *y = mtxalloc(ny, 1), *Qy = mtxalloc(ny, ny), *DP = mtxalloc(ny, nx);
    double *b = mtxalloc(nb, 2), *db = mtxalloc(nb, 1), *Qb = mtxalloc(nb, nb);
    double *Qab = mtxalloc(na, nb), *QQ = mtxalloc(na, nb), s[2];
    // Every buffer is freed at done; free accepts the null pointers left by failed allocations.
    if (!y || !Qy || !DP || !b || !db || !Qb || !Qab || !QQ) goto done;

    /* y = D' x, Qy = D' P D */
    if (ddproject(D, rtk->state, rtk->cov, nx, ny, y, DP, Qy)) goto done;
    for (int j = 0; j < nb; j++) {
        // Qb is the lower-right nb-by-nb block of Qy (the double differences) and Qab the na-by-nb
        // block that couples them to the other states.
        for (int i = 0; i < nb; i++) Qb[i + j * nb] = Qy[na + i + (na + j) * ny];
        for (int i = 0; i < na; i++) Qab[i + j * na] = Qy[i + (na + j) * ny];
    }
    {
        // info sits inside braces so that the goto to done does not jump over its initialisation;
        // b receives the two best candidate sets as its two columns.
        int info = lambda(nb, 2, y + na, Qb, b, s);
        if (info) {
            errtextadd(rtk, "lambda error (info=%d)\n", info);
            goto done;
        }
    }
    {
        // E.g. s = 2.0 and 7.0 give 3.5, which is accepted for a threshold of 3; s = 0.001 and 5
        // give 5000, stored as RATIO_CAP, while the test below uses the uncapped value.
        double ratio = s[0] > 0.0 ? s[1] / s[0] : 0.0;
        if (ratio > RATIO_CAP) ratio = RATIO_CAP;
        rtk->sol.ratio = (float)ratio;
        // A best sum of zero or less counts as accepted.
        if (s[0] <= 0.0 || s[1] / s[0] >= opt->arthres[0]) {
            for (int i = 0; i < na; i++) {
                rtk->fixstate[i] = rtk->state[i];
                for (int j = 0; j < na; j++) rtk->fixcov[i + j * na] = rtk->cov[i + j * nx];
            }
            for (int i = 0; i < nb; i++) {
                bias[i] = b[i];
                // The ambiguity part of y becomes the float minus the fixed double differences.
                y[na + i] -= b[i];
            }
            // On a zero return, Qb holds its inverse: the states shift by Qab Qb^-1 (y - b) and
            // fixcov drops by Qab Qb^-1 Qab'. On any other return the result stays 0, with
            // fixstate left at the float values.
            if (!mtxinverse(Qb, nb)) {
                mtxmul("NN", nb, 1, nb, 1.0, Qb, y + na, 0.0, db);
                mtxmul("NN", na, 1, nb, -1.0, Qab, db, 1.0, rtk->fixstate);
                mtxmul("NN", na, nb, nb, 1.0, Qab, Qb, 0.0, QQ);
                mtxmul("NT", na, na, nb, -1.0, QQ, Qab, 1.0, rtk->fixcov);
                dbgprint(3, "resamb : validation ok (nb=%d ratio=%.2f s=%.2f/%.2f)\n", nb,
                         s[0] == 0.0 ? 0.0 : s[1] / s[0], s[0], s[1]);
                restamb(rtk, bias, nb, xa);
                result = nb;
            }
        } else {
            errtextadd(rtk, "ambiguity validation failed (nb=%d ratio=%.2f s=%.2f/%.2f)\n", nb,
                       s[1] / s[0], s[0], s[1]);
        }
    }
done:
    free(D);
    free(y);
    free(Qy);
    free(DP);
    free(b);
    free(db);
    free(Qb);
    free(Qab);
    free(QQ);
    return result;
}
