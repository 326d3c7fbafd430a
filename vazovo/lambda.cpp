/*
 * Integer ambiguity resolution by the LAMBDA method (Teunissen 1995; de Jonge
 * and Tiberius 1996; the modified search of Chang, Yang and Zhou, "MLAMBDA",
 * J. Geodesy 79, 2005): LtDL factorisation of the covariance, decorrelation
 * by integer Gauss transformations and permutations, and a depth-first
 * search for the m best integer vectors.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static const double REDUCE_TOL = 1e-6;   /* permutation tolerance */
static const int SEARCH_LOOPMAX = 10000; /* search steps */

// Element (i, j) of a column-major n x n matrix.
#define LIJ(L, n, i, j) (L)[(i) + (j) * (n)]

// Rounds halves upward: 2.5 becomes 3 and -2.5 becomes -2.
static double roundhalf(double x)
{
    return floor(x + 0.5);
}

static double stepsign(double x)
{
    // Zero counts as negative, so the search first steps down from an exact integer.
    return x <= 0.0 ? -1.0 : 1.0;
}

/* A message of the module on the standard error stream. */
static void lambda_message(const char *text)
{
    fprintf(stderr, "%s : %s\n", "lambda", text);
}

// Factors Q = L' diag(D) L, with L unit lower triangular, working from the last row up on a copy
// of Q. It returns -1 when a pivot is not positive or the copy cannot be allocated; L and D may
// then be partly written.
int ambldfactor(int n, const double *Q, double *L, double *D)
{
    double *A = mtxalloc(n, n);
    if (!A) return -1;
    mtxcopy(A, Q, n, n);
    int info = 0;
    for (int i = n - 1; i >= 0; i--) {
        if ((D[i] = LIJ(A, n, i, i)) <= 0.0) {
            info = -1;
            break;
        }
        double a = sqrt(D[i]);
        for (int j = 0; j <= i; j++) LIJ(L, n, i, j) = LIJ(A, n, i, j) / a;
        for (int j = 0; j <= i - 1; j++) {
            for (int k = 0; k <= j; k++) LIJ(A, n, j, k) -= LIJ(L, n, i, k) * LIJ(L, n, i, j);
        }
        for (int j = 0; j <= i; j++) LIJ(L, n, i, j) /= LIJ(L, n, i, i);
    }
    free(A);
    if (info) lambda_message("LD factorization error");
    return info;
}

// Subtracts mu times column i from column j of L (rows i and below) and of Z. Here mu is L(i,j)
// rounded, which brings L(i,j) into [-0.5, 0.5]. Z stays integer because mu is an integer.
void ambgauss(int n, double *L, double *Z, int i, int j)
{
    double mu = roundhalf(LIJ(L, n, i, j));
    if (mu == 0.0) return;
    for (int k = i; k < n; k++) LIJ(L, n, k, j) -= mu * LIJ(L, n, k, i);
    for (int k = 0; k < n; k++) LIJ(Z, n, k, j) -= mu * LIJ(Z, n, k, i);
}

// Swaps ambiguities j and j+1. It updates D, with del becoming the new D[j+1], then the rows of L
// left of j, the columns below, and the two columns of Z.
void ambperm(int n, double *L, double *D, int j, double del, double *Z)
{
    double eta = D[j] / del, lam = D[j + 1] * LIJ(L, n, j + 1, j) / del;
    D[j] = eta * D[j + 1];
    D[j + 1] = del;
    for (int k = 0; k <= j - 1; k++) {
        double a0 = LIJ(L, n, j, k), a1 = LIJ(L, n, j + 1, k);
        LIJ(L, n, j, k) = -LIJ(L, n, j + 1, j) * a0 + a1;
        LIJ(L, n, j + 1, k) = eta * a0 + lam * a1;
    }
    LIJ(L, n, j + 1, j) = lam;
    for (int k = j + 2; k < n; k++) {
        double t = LIJ(L, n, k, j);
        LIJ(L, n, k, j) = LIJ(L, n, k, j + 1);
        LIJ(L, n, k, j + 1) = t;
    }
    for (int k = 0; k < n; k++) {
        double t = LIJ(Z, n, k, j);
        LIJ(Z, n, k, j) = LIJ(Z, n, k, j + 1);
        LIJ(Z, n, k, j + 1) = t;
    }
}

// Works from the last pair back to the first. Column j is decorrelated while j is at or below the
// last swap point k. A swap happens when del + REDUCE_TOL is below D[j+1], and the scan then
// restarts at n - 2. The loop ends when the scan passes j = 0 with no swap.
void ambreduce(int n, double *L, double *D, double *Z)
{
    int j = n - 2, k = n - 2;
    while (j >= 0) {
        if (j <= k) {
            for (int i = j + 1; i < n; i++) ambgauss(n, L, Z, i, j);
        }
        double del = D[j] + LIJ(L, n, j + 1, j) * LIJ(L, n, j + 1, j) * D[j + 1];
        if (del + REDUCE_TOL < D[j + 1]) {
            ambperm(n, L, D, j, del, Z);
            k = j;
            j = n - 2;
        } else {
            j--;
        }
    }
}

// A depth-first search from the last ambiguity down to the first. dist holds partial squared
// distances, and zb holds the conditional estimates. At each level, the integers are visited
// zig-zag around the rounded estimate: zb = 2.3 visits 2, 3, 1, 4 and so on.
int ambsearch(int n, int m, const double *L, const double *D, const double *zs, double *zn,
              double *s)
{
    double *S = mtxzeroalloc(n, n), *dist = mtxalloc(n, 1), *zb = mtxalloc(n, 1);
    double *z = mtxalloc(n, 1), *step = mtxalloc(n, 1);
    if (!S || !dist || !zb || !z || !step) {
        free(S);
        free(dist);
        free(zb);
        free(z);
        free(step);
        return -1;
    }
    int k = n - 1, nn = 0, imax = 0, c;
    double maxdist = 1e99, y;

    dist[k] = 0.0;
    zb[k] = zs[k];
    z[k] = roundhalf(zb[k]);
    y = zb[k] - z[k];
    step[k] = stepsign(y);
    for (c = 0; c < SEARCH_LOOPMAX; c++) {
        double newdist = dist[k] + y * y / D[k];
        // maxdist stays at 1e99 until m candidates are held. After that it is the largest kept
        // distance, which prunes every branch that cannot beat it.
        if (newdist < maxdist) {
            if (k != 0) {
                dist[--k] = newdist;
                for (int i = 0; i <= k; i++) {
                    LIJ(S, n, k, i) =
                        LIJ(S, n, k + 1, i) + (z[k + 1] - zb[k + 1]) * LIJ(L, n, k + 1, i);
                }
                zb[k] = zs[k] + LIJ(S, n, k, k);
                z[k] = roundhalf(zb[k]);
                y = zb[k] - z[k];
                step[k] = stepsign(y);
            } else {
                if (nn < m) {
                    // imax tracks the kept candidate with the largest distance, the one to
                    // replace.
                    if (nn == 0 || newdist > s[imax]) imax = nn;
                    for (int i = 0; i < n; i++) zn[i + nn * n] = z[i];
                    s[nn++] = newdist;
                } else {
                    if (newdist < s[imax]) {
                        for (int i = 0; i < n; i++) zn[i + imax * n] = z[i];
                        s[imax] = newdist;
                        imax = 0;
                        for (int i = 0; i < m; i++) {
                            if (s[imax] < s[i]) imax = i;
                        }
                    }
                    maxdist = s[imax];
                }
                z[0] += step[0];
                y = zb[0] - z[0];
                step[0] = -step[0] - stepsign(step[0]);
            }
        } else {
            // Every value at the top level has been exhausted, so the search is complete.
            if (k == n - 1) break;
            k++;
            z[k] += step[k];
            y = zb[k] - z[k];
            step[k] = -step[k] - stepsign(step[k]);
        }
    }
    /* ascending distances */
    for (int i = 0; i < m - 1; i++) {
        for (int j = i + 1; j < m; j++) {
            if (s[i] < s[j]) continue;
            double t = s[i];
            s[i] = s[j];
            s[j] = t;
            for (int r = 0; r < n; r++) {
                t = zn[r + i * n];
                zn[r + i * n] = zn[r + j * n];
                zn[r + j * n] = t;
            }
        }
    }
    free(S);
    free(dist);
    free(zb);
    free(z);
    free(step);
    // The candidates found so far are sorted and left in zn and s even though -1 is returned.
    if (c >= SEARCH_LOOPMAX) {
        lambda_message("search loop count overflow");
        return -1;
    }
    return 0;
}

// Returns in F the m best integer vectors, as columns, for the float ambiguities a, and in s their
// squared distances. The search runs on Z'a, and E is mapped back by solving Z' F = E.
int lambda(int n, int m, const double *a, const double *Q, double *F, double *s)
{
    if (n <= 0 || m <= 0) return -1;
    double *L = mtxzeroalloc(n, n), *D = mtxalloc(n, 1), *Z = mtxidentity(n);
    double *z = mtxalloc(n, 1), *E = mtxalloc(n, m);
    int info = -1;
    if (L && D && Z && z && E && !ambldfactor(n, Q, L, D)) {
        ambreduce(n, L, D, Z);
        mtxmul("TN", n, 1, n, 1.0, Z, a, 0.0, z);
        if (!ambsearch(n, m, L, D, z, E, s)) {
            info = mtxsolve("T", Z, E, n, m, F);
        }
    }
    free(L);
    free(D);
    free(Z);
    free(z);
    free(E);
    return info;
}

int ambreduceonly(int n, const double *Q, double *Z)
{
    if (n < 1) return -1;
    double *L = mtxzeroalloc(n, n), *D = mtxalloc(n, 1);
    int info = -1;
    if (L && D && !ambldfactor(n, Q, L, D)) {
        // Sets Z to the identity: in column-major order, the diagonal entries sit at multiples of
        // n + 1.
        for (int i = 0; i < n * n; i++) Z[i] = (i % (n + 1)) == 0 ? 1.0 : 0.0;
        ambreduce(n, L, D, Z);
        info = 0;
    }
    free(L);
    free(D);
    return info;
}

int ambsearchonly(int n, int m, const double *a, const double *Q, double *F, double *s)
{
    if (n <= 0 || m <= 0) return -1;
    double *L = mtxzeroalloc(n, n), *D = mtxalloc(n, 1);
    int info = -1;
    // Searches on a and Q directly, without decorrelation.
    if (L && D && !ambldfactor(n, Q, L, D)) info = ambsearch(n, m, L, D, a, F, s);
    free(L);
    free(D);
    return info;
}
